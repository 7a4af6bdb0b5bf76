// Test support: rigs for the 65c816 core, a tiny assembler, the main
// instance and the machine state as text (main_rig.h), and a second instance
// of the same handlers over its own registers and a logging bus.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cpuops.h"
#include "core/cpuops_core.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "sound/apu.h"
#include "tests/support/main_rig.h"

namespace cpurig {

// ---------------------------------------------------------------------------
// A one-line assembler in the usual syntax ("lda ($12,s),y", "mvn #$7e, #$7f").

struct Assembled {
    bool ok = false;
    uint8_t bytes[4] = {};
    int length = 0;
    TavAddrMode mode = TavAddrMode::Imp;
};

inline std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// m8 / x8: the widths the instruction will run at.
inline Assembled Assemble(const std::string& line, bool m8, bool x8)
{
    using M = TavAddrMode;
    Assembled out;
    std::string text = Lower(line.substr(0, line.find(';')));
    size_t sp = text.find(' ');
    std::string mn = text.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : text.substr(sp + 1);
    std::string a;
    for (char c : arg)
        if (!std::isspace(uint8_t(c)))
            a += c;
    for (auto& c : mn)
        c = char(std::toupper(uint8_t(c)));

    uint32_t value = 0, value2 = 0;
    int digits = 0;
    std::vector<M> modes;
    auto number = [&](const std::string& s) {
        size_t p = s.find('$');
        size_t e = p + 1;
        while (e < s.size() && std::isxdigit(uint8_t(s[e])))
            e++;
        digits = int(e - p - 1);
        value = uint32_t(std::stoul(s.substr(p + 1, digits), nullptr, 16));
        return s.substr(0, p) + "N" + s.substr(e);
    };
    if (a.empty() || a == "a") {
        modes = {M::Imp, M::Acc, M::Sig};
    } else if (a.rfind("#$", 0) == 0 && a.find(",#$") != std::string::npos) {
        size_t c = a.find(',');
        value = ParseHex(a.substr(1, c - 1));
        value2 = ParseHex(a.substr(c + 2));
        modes = {M::Blk};
    } else {
        std::string shape = number(a);
        bool w = digits > 2, l = digits > 4;
        if (shape == "#N")
            modes = {M::Imm, M::Imm8, M::Sig};
        else if (shape == "N")
            modes = l   ? std::vector<M>{M::Long}
                    : w ? std::vector<M>{M::Abs, M::Imm16, M::RelL}
                        : std::vector<M>{M::Dp, M::Imm8, M::Rel};
        else if (shape == "N,x")
            modes = {l ? M::LongX : w ? M::AbsX : M::DpX};
        else if (shape == "N,y")
            modes = {w ? M::AbsY : M::DpY};
        else if (shape == "N,s")
            modes = {M::Sr};
        else if (shape == "(N)")
            modes = {w ? M::AbsInd : M::DpInd};
        else if (shape == "(N,x)")
            modes = {w ? M::AbsIndX : M::DpIndX};
        else if (shape == "(N),y")
            modes = {M::DpIndY};
        else if (shape == "(N,s),y")
            modes = {M::SrIndY};
        else if (shape == "[N]")
            modes = {w ? M::AbsIndL : M::DpIndL};
        else if (shape == "[N],y")
            modes = {M::DpIndLY};
        else
            return out;
    }
    for (M m : modes) {
        for (int op = 0; op < 256; op++) {
            const TavOpcodeInfo& info = TavOpcodeInfoTable[op];
            if (mn != info.Mnemonic || info.Mode != m)
                continue;
            bool wide = info.Width == TavOpWidth::Accumulator ? !m8 : info.Width == TavOpWidth::Index ? !x8 : false;
            out.mode = m;
            out.bytes[0] = uint8_t(op);
            out.length = 1 + TavOperandLength(m, wide);
            if (m == M::Blk) {
                out.bytes[1] = uint8_t(value2);  // destination bank first in the code
                out.bytes[2] = uint8_t(value);
            } else {
                for (int k = 1; k < out.length; k++)
                    out.bytes[k] = uint8_t(value >> (8 * (k - 1)));
            }
            // BRK and WDM carry a signature byte of their own in the vectors.
            if (m == M::Sig && a.empty())
                out.length = 1;
            out.ok = true;
            return out;
        }
    }
    return out;
}

// Assembles lines one after another from `at`, following the widths that
// REP and SEP set; returns the bytes. Branch operands are raw offsets.
inline std::vector<uint8_t> AssembleProgram(const std::vector<std::string>& lines, bool m8, bool x8)
{
    std::vector<uint8_t> out;
    for (const std::string& line : lines) {
        Assembled a = Assemble(line, m8, x8);
        EXPECT_TRUE(a.ok) << line;
        out.insert(out.end(), a.bytes, a.bytes + a.length);
        if (a.bytes[0] == 0xC2) {
            if (a.bytes[1] & 0x20)
                m8 = false;
            if (a.bytes[1] & 0x10)
                x8 = false;
        } else if (a.bytes[0] == 0xE2) {
            if (a.bytes[1] & 0x20)
                m8 = true;
            if (a.bytes[1] & 0x10)
                x8 = true;
        }
    }
    return out;
}

// A program for comparing two instances: it changes widths and modes, does
// decimal and binary arithmetic, shifts, moves a block, calls $9000 and
// returns; run from $8000 in emulation mode with S = $01FF. The tail goes
// back to emulation mode and stops.
// clang-format off
inline const std::vector<std::string> kModesProgram = {
    "clc", "xce",               // native mode
    "rep #$30",                 // 16-bit A and index
    "lda #$1234", "sta $10",
    "sed", "adc #$0999", "cld", // decimal add
    "sta $7e2000",
    "tax", "txy",
    "ldx #$0010", "ldy #$0040",
    "lda #$0003",
    "mvn #$00, #$7e",           // 4 bytes from $00:0010 to $7E:0040
    "sep #$20",                 // 8-bit A
    "lda $11", "asl a", "rol $10", "ror $2000",
    "ldx #$0005",
    "inc $20", "dex", "bne $fb",  // loop 5 times
    "pha", "pla", "xba",
    "rep #$21", "sbc #$0101",
    "jsr $9000",
    "pei ($10)", "plb",
    "lda ($10,s),y",
    "tsb $30", "trb $31",
};
// clang-format on
// clang-format off
inline const std::vector<std::string> kModesProgramTail = {
    "sep #$30", "sec", "xce",   // back to emulation mode
    "lda #$ff", "bit $10",
    "stp",
};
// clang-format on
// The subroutine at $9000 that kModesProgram calls.
inline constexpr uint8_t kModesProgramSub[] = {0x1A, 0x8D, 0x00, 0x21, 0x60};  // inc a; sta $2100; rts

// Compares the registers and memory named in `expected` with the machine.
// Returns a description of every difference (empty when all agree).
inline std::string Differences(MainRig& rig, const State& expected)
{
    std::string out;
    char buf[96];
    uint8_t p = rig.PackedP();
    auto check = [&](const std::string& k, uint32_t have) {
        auto it = expected.regs.find(k);
        if (it != expected.regs.end() && it->second != have) {
            std::snprintf(buf, sizeof buf, "%s=%04x (want %04x) ", k.c_str(), have, it->second);
            out += buf;
        }
    };
    check("A", Registers.A);
    check("X", Registers.X);
    check("Y", Registers.Y);
    check("P", p);
    check("E", (Registers.P >> 8) & 1);
    check("S", Registers.S);
    check("D", Registers.D);
    check("DBR", Registers.DB);
    check("PB", Registers.PB);
    check("PC", rig.Pc());
    // T: the handler table in use, as M and X digits ("T=10" is M1X0).
    uint32_t table = ICPU.OpTable == TavOpcodesM1X1   ? 0x11
                     : ICPU.OpTable == TavOpcodesM1X0 ? 0x10
                     : ICPU.OpTable == TavOpcodesM0X0 ? 0x00
                     : ICPU.OpTable == TavOpcodesM0X1 ? 0x01
                                                      : 0xFF;
    check("T", table);
    for (auto& [a, v] : expected.mem) {
        if (rig.At(a) != v) {
            std::snprintf(buf, sizeof buf, "(%06x)=%02x (want %02x) ", a, rig.At(a), v);
            out += buf;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// A second instance of the same handlers: its own register file, split
// flags, PC and tables, and a flat bus that logs every access with the
// cycle count at the moment it happens.

struct Access {
    char kind;  // 'r' byte read, 'R' word read, 'w' byte write, 'W' word write
    uint32_t address;
    uint32_t value;
    int32_t cycles;  // count when the access was made, before its own cost
    bool operator==(const Access& o) const
    {
        return kind == o.kind && address == o.address && value == o.value && cycles == o.cycles;
    }
};

inline void PrintTo(const Access& a, std::ostream* os)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c %06x=%04x @%d", a.kind, a.address, a.value, a.cycles);
    *os << buf;
}

struct TestMachine {
    SRegisterFile R;
    uint8_t Carry, Zero, Negative, Overflow;
    uint32_t PB24, DB24;
    uint8_t* PcPtr;
    uintptr_t PcOrigin;
    TavOpcodeTable OpTable;
    int32_t Cycles;
    uint8_t IrqSources;
    uint8_t Waiting;
    uint32_t Flags;
    int IrqEntries;
    uint8_t* Memory;  // 16 MB
    std::vector<Access> Log;
    // Called after each write, to stand for a register that raises an IRQ.
    void (*OnWrite)(uint32_t address);
};
inline TestMachine Twin;

struct TestCpu {
    static constexpr int32_t kCost = 8;
    static uint8_t* Mem() { return Twin.Memory; }

    static SRegisterFile& Reg() { return Twin.R; }
    static uint8_t& Carry() { return Twin.Carry; }
    static uint8_t& Zero() { return Twin.Zero; }
    static uint8_t& Negative() { return Twin.Negative; }
    static uint8_t& Overflow() { return Twin.Overflow; }
    static uint32_t& PB24() { return Twin.PB24; }
    static uint32_t& DB24() { return Twin.DB24; }
    static uint32_t Fetch8() { return *Twin.PcPtr++; }
    static uint32_t Fetch16()
    {
        uint32_t v = Twin.PcPtr[0] | (Twin.PcPtr[1] << 8);
        Twin.PcPtr += 2;
        return v;
    }
    static uint32_t Fetch24()
    {
        uint32_t v = Twin.PcPtr[0] | (Twin.PcPtr[1] << 8) | (Twin.PcPtr[2] << 16);
        Twin.PcPtr += 3;
        return v;
    }
    static uint32_t PcOffset() { return uint32_t(reinterpret_cast<uintptr_t>(Twin.PcPtr) - Twin.PcOrigin); }
    static void SetPcInBank(uint32_t pc) { Twin.PcPtr = reinterpret_cast<uint8_t*>(Twin.PcOrigin + pc); }
    static void StepPc(int n) { Twin.PcPtr += n; }

    static uint8_t GetByte(uint32_t a)
    {
        a &= 0xFFFFFF;
        Twin.Log.push_back({'r', a, Mem()[a], Twin.Cycles});
        Twin.Cycles += kCost;
        return Mem()[a];
    }
    static uint16_t GetWord(uint32_t a)
    {
        a &= 0xFFFFFF;
        uint16_t v = uint16_t(Mem()[a] | (Mem()[(a + 1) & 0xFFFFFF] << 8));
        Twin.Log.push_back({'R', a, v, Twin.Cycles});
        Twin.Cycles += 2 * kCost;
        return v;
    }
    static void SetByte(uint8_t v, uint32_t a)
    {
        a &= 0xFFFFFF;
        Twin.Log.push_back({'w', a, v, Twin.Cycles});
        Twin.Cycles += kCost;
        Mem()[a] = v;
        if (Twin.OnWrite)
            Twin.OnWrite(a);
    }
    static void SetWord(uint16_t v, uint32_t a)
    {
        a &= 0xFFFFFF;
        Twin.Log.push_back({'W', a, v, Twin.Cycles});
        Twin.Cycles += 2 * kCost;
        Mem()[a] = uint8_t(v);
        Mem()[(a + 1) & 0xFFFFFF] = uint8_t(v >> 8);
        if (Twin.OnWrite)
            Twin.OnWrite(a);
    }
    static void SetPCBase(uint32_t a)
    {
        a &= 0xFFFFFF;
        Twin.PcOrigin = reinterpret_cast<uintptr_t>(Mem() + (a & 0xFF0000));
        Twin.PcPtr = Mem() + a;
    }

    static void AddCycles(int32_t n) { Twin.Cycles += n; }
    static int32_t FetchCost() { return kCost; }
    static int32_t FetchCost2() { return 2 * kCost; }

    static TavOpcodeTable& OpTable() { return Twin.OpTable; }
    static const TavOpcodeTable TableM1X1, TableM1X0, TableM0X0, TableM0X1;

    static uint8_t IrqSources() { return Twin.IrqSources; }
    static void IrqEntry()
    {
        Twin.IrqEntries++;
        tav816::Interrupt<TestCpu, tav816::IntKind::Irq>();
    }
    static bool NoIrq() { return false; }
    static bool Tracing() { return false; }
    static void TraceMessage(const char*) {}
    static void NoteAddress(uint32_t) {}
    static void MarkEmulationMode() {}
    static void MarkDecimalMode() {}
    static tav816::SkipAction BranchSkip(tav816::BranchKind, bool) { return tav816::SkipAction::Go; }
    static void BranchTaken() { Twin.Cycles += 6; }
    static void JumpTaken() {}
    static uint32_t Vector(tav816::IntKind k, bool emulation) { return tav816::CartridgeVector<TestCpu>(k, emulation); }
    static void OnBrk() {}
    static void Wait() { Twin.Waiting = 1; }
    static void Stop() { Twin.Flags |= 1; }
};

inline constexpr tav816::OpcodeTable kTestM1X1 = tav816::MakeOpcodeTable<TestCpu, true, true>();
inline constexpr tav816::OpcodeTable kTestM1X0 = tav816::MakeOpcodeTable<TestCpu, true, false>();
inline constexpr tav816::OpcodeTable kTestM0X0 = tav816::MakeOpcodeTable<TestCpu, false, false>();
inline constexpr tav816::OpcodeTable kTestM0X1 = tav816::MakeOpcodeTable<TestCpu, false, true>();
inline const TavOpcodeHandler TestOpcodesM1X1[256] = TAV_SPREAD_TABLE(kTestM1X1);
inline const TavOpcodeHandler TestOpcodesM1X0[256] = TAV_SPREAD_TABLE(kTestM1X0);
inline const TavOpcodeHandler TestOpcodesM0X0[256] = TAV_SPREAD_TABLE(kTestM0X0);
inline const TavOpcodeHandler TestOpcodesM0X1[256] = TAV_SPREAD_TABLE(kTestM0X1);
inline const TavOpcodeTable TestCpu::TableM1X1 = TestOpcodesM1X1;
inline const TavOpcodeTable TestCpu::TableM1X0 = TestOpcodesM1X0;
inline const TavOpcodeTable TestCpu::TableM0X0 = TestOpcodesM0X0;
inline const TavOpcodeTable TestCpu::TableM0X1 = TestOpcodesM0X1;

class TestRig {
public:
    TestRig() : mem_(static_cast<uint8_t*>(std::calloc(0x1000000 + 0x10000, 1)))
    {
        Twin = TestMachine{};
        Twin.Memory = mem_;
        Twin.R.S = 0x01EF;
        Twin.R.P = 0x0030;
        tav816::UnpackStatus<TestCpu>();
        tav816::SelectOpcodeTable<TestCpu>();
    }
    ~TestRig()
    {
        Twin = TestMachine{};
        std::free(mem_);
    }
    TestRig(const TestRig&) = delete;
    TestRig& operator=(const TestRig&) = delete;
    uint8_t& At(uint32_t a) { return mem_[a & 0xFFFFFF]; }
    uint16_t Word(uint32_t a) { return uint16_t(At(a) | (At(a + 1) << 8)); }
    void Poke(uint32_t a, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            At(a++) = b;
    }
    void SetP(uint16_t p)
    {
        Twin.R.P = p;
        tav816::UnpackStatus<TestCpu>();
        tav816::SelectOpcodeTable<TestCpu>();
    }
    void Jump(uint32_t a)
    {
        Twin.R.PB = uint8_t(a >> 16);
        Twin.PB24 = a & 0xFF0000;
        TestCpu::SetPCBase(a);
    }
    void Step()
    {
        Twin.Cycles += TestCpu::kCost;
        uint8_t op = *Twin.PcPtr++;
        Twin.OpTable[op]();
    }
    uint32_t Pc() { return TestCpu::PcOffset(); }

private:
    uint8_t* mem_;
};

}  // namespace cpurig
