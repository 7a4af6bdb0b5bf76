// Test support: the main 65c816 instance on a real memory map with every
// block plain memory, and a machine state written as text ("A=$1234 P=$30
// E=1 ($7e0010)=$5a"); no gtest, so the benchmarks use it too.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "sound/apu.h"

namespace cpurig {

// ---------------------------------------------------------------------------
// Machine state as text.

struct State {
    std::map<std::string, uint32_t> regs;  // A X Y P E S D DBR PB
    std::vector<std::pair<uint32_t, uint8_t>> mem;
};

inline uint32_t ParseHex(const std::string& s)
{
    size_t i = (!s.empty() && s[0] == '$') ? 1 : 0;
    return uint32_t(std::stoul(s.substr(i), nullptr, 16));
}

// "A=$1234 X=$3456 ($7e0010)=$5a" -> registers and memory bytes.
inline State ParseState(const std::string& text)
{
    State st;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(uint8_t(text[i])))
            i++;
        if (i >= text.size())
            break;
        size_t j = text.find_first_of(" \t", i);
        if (j == std::string::npos)
            j = text.size();
        std::string tok = text.substr(i, j - i);
        i = j;
        size_t eq = tok.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = tok.substr(0, eq), val = tok.substr(eq + 1);
        if (key.size() > 3 && key[0] == '(')
            st.mem.emplace_back(ParseHex(key.substr(1, key.size() - 2)), uint8_t(ParseHex(val)));
        else
            st.regs[key] = ParseHex(val);
    }
    return st;
}

// ---------------------------------------------------------------------------
// The main instance on a real memory map: every one of the 4096 blocks is
// plain memory over one flat 16 MB buffer, cost 8, RAM mark 0.
class MainRig {
public:
    MainRig() : flat_(static_cast<uint8_t*>(std::calloc(kGuard + 0x1000000 + kGuard, 1))), regs_(0x10000, 0)
    {
        saved_ = new Saved;
        std::memcpy(saved_->read, Memory.ReadMap, sizeof(Memory.ReadMap));
        std::memcpy(saved_->write, Memory.WriteMap, sizeof(Memory.WriteMap));
        std::memcpy(saved_->cost, Memory.BlockCost, sizeof(Memory.BlockCost));
        std::memcpy(saved_->ram, Memory.RamBlock, sizeof(Memory.RamBlock));
        saved_->regram = Memory.RegRAM;
        saved_->settings = Settings;
        for (int b = 0; b < TAV_BLOCKS; b++) {
            Memory.ReadMap[b] = Memory.WriteMap[b] = reinterpret_cast<uintptr_t>(Mem() + ((b >> 4) << 16));
            Memory.BlockCost[b] = 8;
            Memory.RamBlock[b] = 0;
        }
        Memory.RegRAM = regs_.data();
        CPU = SCpuRunState{};
        ICPU = SCpuInterp{};
        Registers = SRegisterFile{};
        Settings.SpeedHacks = 0;
        Settings.NoIrq = 0;
        Settings.HasSA1 = 0;
        Settings.SoundSkip = 0;
        CPU.EventCycle = 0x7FFFFFFF;
        ICPU.Executing = 1;
        saved_->apu_running = IAPU.Running;
        IAPU.Running = 0;
    }
    ~MainRig()
    {
        std::memcpy(Memory.ReadMap, saved_->read, sizeof(Memory.ReadMap));
        std::memcpy(Memory.WriteMap, saved_->write, sizeof(Memory.WriteMap));
        std::memcpy(Memory.BlockCost, saved_->cost, sizeof(Memory.BlockCost));
        std::memcpy(Memory.RamBlock, saved_->ram, sizeof(Memory.RamBlock));
        Memory.RegRAM = saved_->regram;
        Settings = saved_->settings;
        IAPU.Running = saved_->apu_running;
        // No pointer into the flat buffer outlives it.
        CPU.PcPtr = CPU.OpcodePc = CPU.IdleAddress = nullptr;
        CPU.PcOrigin = 0;
        CPU.RunFlags = 0;
        delete saved_;
        std::free(flat_);
    }
    MainRig(const MainRig&) = delete;
    MainRig& operator=(const MainRig&) = delete;

    uint8_t* Mem() { return flat_ + kGuard; }
    uint8_t& At(uint32_t a) { return Mem()[a & 0xFFFFFF]; }
    uint8_t* RegArea() { return regs_.data(); }
    void Poke(uint32_t a, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            At(a++) = b;
    }
    uint16_t Word(uint32_t a) { return uint16_t(At(a) | (At(a + 1) << 8)); }

    // Registers and memory from text; P is unpacked and the table chosen as
    // the processor would after setting it (high index bytes cleared).
    void Load(const State& st, uint32_t pb, uint16_t pc)
    {
        auto get = [&](const char* k, uint32_t d) {
            auto it = st.regs.find(k);
            return it == st.regs.end() ? d : it->second;
        };
        Registers.A = uint16_t(get("A", 0));
        Registers.X = uint16_t(get("X", 0));
        Registers.Y = uint16_t(get("Y", 0));
        Registers.D = uint16_t(get("D", 0));
        Registers.S = uint16_t(get("S", 0x01EF));
        Registers.DB = uint8_t(get("DBR", 0));
        Registers.PB = uint8_t(pb);
        Registers.P = uint16_t((get("P", 0) & 0xFF) | (get("E", 0) ? 0x100 : 0));
        if (Registers.P & 0x100) {
            Registers.P |= 0x30;
            Registers.S = uint16_t(0x0100 | (Registers.S & 0xFF));
        }
        ICPU.DataBank24 = uint32_t(Registers.DB) << 16;
        ICPU.ProgramBank24 = pb << 16;
        UnpackStatus();
        SelectOpcodeTable();
        for (auto& [a, v] : st.mem)
            At(a) = v;
        TavSetPCBase((pb << 16) | pc);
    }

    // One pass of the frame loop's fetch and dispatch.
    void Step()
    {
        CPU.OpcodePc = CPU.PcPtr;
        CPU.CycleCount += CPU.FetchCost;
        uint8_t op = *CPU.PcPtr++;
        ICPU.OpTable[op]();
    }

    uint32_t Pc() { return uint32_t(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin); }
    uint8_t PackedP()
    {
        PackStatus();
        return uint8_t(Registers.P);
    }

private:
    static constexpr size_t kGuard = 0x10000;
    struct Saved {
        uintptr_t read[TAV_BLOCKS], write[TAV_BLOCKS];
        uint8_t cost[TAV_BLOCKS], ram[TAV_BLOCKS];
        uint8_t* regram;
        SRunConfig settings;
        uint8_t apu_running;
    };
    uint8_t* flat_;  // calloc: the untouched pages cost nothing
    std::vector<uint8_t> regs_;
    Saved* saved_;
};

}  // namespace cpurig
