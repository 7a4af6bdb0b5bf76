// Test support: the set-up of the sound-CPU tests: a freshly reset sound unit, helpers
// to place programs and registers, and a one-line SPC700 assembler for the
// generated per-instruction vectors.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/spc700.h"
#include "tests/support/machine_fixture.h"

namespace spctest {

constexpr int kClocksPerCycle = 14;

// A reset sound unit with the default settings, running, speed hacks on.
class SpcFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();  // sound on, speed hacks on, 1362 cycles a line
        ICPU.Executing = 1;
        CPU.CycleCount = 0;
        // The next event lies one full line after the clock's start at 0.
        CPU.EventCycle = 1362;
        CPU.RunFlags = 0;
        APU.DebugFlags = 0;
        IAPU.ClocksPerCycle = kClocksPerCycle;
        TavResetAPU();
    }

    // Lives as long as the fixture object, which googletest constructs before SetUp and destroys
    // after TearDown.
    tavtest::SettingsScope settings_;

    static uint8_t* Ram() { return IAPU.RAM; }

    // Hides the IPL image so $FFC0-$FFFF are plain RAM.
    static void HideIpl() { TavSetAPUControl(0x00); }

    static void Load(uint16_t at, const std::vector<uint8_t>& code)
    {
        // The address wraps at 64 KB, so code loaded at $FFFF continues at $0000 and never runs
        // past sound RAM.
        for (size_t i = 0; i < code.size(); i++)
            IAPU.RAM[static_cast<uint16_t>(at + i)] = code[i];
        IAPU.PC = at;
    }

    // Sets A, X, Y, S and the packed P (with the split flags and direct page).
    static void SetRegs(uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p)
    {
        // A is the low byte and Y the high one: A = 0x34 and Y = 0x12 give 0x1234.
        APURegisters.YA = static_cast<uint16_t>(a | (y << 8));
        APURegisters.X = x;
        APURegisters.S = s;
        APURegisters.P = p;
        // Takes over the address that Load left, so call Load first and SetRegs after it;
        // otherwise the register copy holds the earlier program counter.
        APURegisters.PC = IAPU.PC;
        TavAPUUnpackRegisters();
    }

    static uint8_t A() { return static_cast<uint8_t>(APURegisters.YA); }
    static uint8_t Y() { return static_cast<uint8_t>(APURegisters.YA >> 8); }
    static uint8_t PackedP()
    {
        // The flags are kept split while code runs, so they have to be gathered before P is read;
        // without this, P could be out of date.
        TavAPUPackStatus();
        return APURegisters.P;
    }

    // One instruction through the real catch-up loop (every cost is >= 1, so
    // a catch-up to the current clock runs exactly one).
    static void Step()
    {
        // Set again for each step, so that a step does not depend on what an earlier one left
        // here.
        IAPU.Running = 1;
        TavAPUCatchUp(APU.Clock);
    }
};

// Assembles one instruction in the vectors' syntax ("adc a, [$ff+x]",
// "mov1 $102.3, C", "set1 $01.7"). Two hex digits are a direct-page offset,
// more an absolute address. Returns false for forms it does not know.
inline uint32_t HexDigit(char c)
{
    // Does not check its input: the caller must have tested the character with isxdigit. Both
    // cases work, so 'B' and 'b' give 11.
    return std::isdigit(static_cast<unsigned char>(c)) ? static_cast<uint32_t>(c - '0')
                                                       : static_cast<uint32_t>(std::tolower(c) - 'a' + 10);
}

// Replaces each operand in the text with a letter for its kind, looks the resulting shape up in a
// table and emits the opcode with the operand values. "adc a, [$ff+x]" becomes the shape "adc a,
// [D+x]" with the value 0xFF, and gives 87 FF. The match is exact, spaces included, so the text
// has to be spaced as the table keys are.
inline bool Assemble(const std::string& text, std::vector<uint8_t>& out)
{
    struct Pattern {
        uint8_t op;
        // How the operands follow the opcode: Plain in text order, Swap in reverse order, MemBit
        // as one word holding address and bit number, SetClr with the bit number inside the opcode
        // itself.
        enum { Plain, Swap, MemBit, SetClr } enc;
    };
    // Built on the first call and shared, unchanged, by the later ones.
    static const std::map<std::string, Pattern> kPatterns = [] {
        std::map<std::string, Pattern> m;
        // The order of the names matters, as the index gives the opcode row: "or" starts at 0x00,
        // "and" at 0x20 and "adc" at 0x80.
        const char* alu[] = {"or", "and", "eor", "cmp", "adc", "sbc"};
        for (int i = 0; i < 6; i++) {
            std::string n = alu[i];
            uint8_t b = static_cast<uint8_t>(i * 0x20);
            m[n + " a, D"] = {uint8_t(b + 0x04), Pattern::Plain};
            m[n + " a, W"] = {uint8_t(b + 0x05), Pattern::Plain};
            m[n + " a, (x)"] = {uint8_t(b + 0x06), Pattern::Plain};
            m[n + " a, [D+x]"] = {uint8_t(b + 0x07), Pattern::Plain};
            m[n + " a, #I"] = {uint8_t(b + 0x08), Pattern::Plain};
            // The text names the destination first but the machine code holds the source first, so
            // "adc $01, $02" gives 89 02 01.
            m[n + " D, D"] = {uint8_t(b + 0x09), Pattern::Swap};
            m[n + " a, D+x"] = {uint8_t(b + 0x14), Pattern::Plain};
            m[n + " a, W+x"] = {uint8_t(b + 0x15), Pattern::Plain};
            m[n + " a, W+y"] = {uint8_t(b + 0x16), Pattern::Plain};
            m[n + " a, [D]+y"] = {uint8_t(b + 0x17), Pattern::Plain};
            m[n + " D, #I"] = {uint8_t(b + 0x18), Pattern::Swap};
            m[n + " (x), (y)"] = {uint8_t(b + 0x19), Pattern::Plain};
        }
        // clang-format off
        const std::pair<const char*, uint8_t> plain[] = {
            {"mov a, D", 0xE4}, {"mov a, W", 0xE5}, {"mov a, (x)", 0xE6}, {"mov a, [D+x]", 0xE7},
            {"mov a, #I", 0xE8}, {"mov a, D+x", 0xF4}, {"mov a, W+x", 0xF5}, {"mov a, W+y", 0xF6},
            {"mov a, [D]+y", 0xF7}, {"mov a, (x+)", 0xBF},
            {"mov D, a", 0xC4}, {"mov W, a", 0xC5}, {"mov (x), a", 0xC6}, {"mov [D+x], a", 0xC7},
            {"mov D+x, a", 0xD4}, {"mov W+x, a", 0xD5}, {"mov W+y, a", 0xD6}, {"mov [D]+y, a", 0xD7},
            {"mov (x+), a", 0xAF}, {"mov D, x", 0xD8}, {"mov D+y, x", 0xD9}, {"mov W, x", 0xC9},
            {"mov D, y", 0xCB}, {"mov D+x, y", 0xDB}, {"mov W, y", 0xCC}, {"movw D, ya", 0xDA},
            {"mov x, #I", 0xCD}, {"mov x, D", 0xF8}, {"mov x, D+y", 0xF9}, {"mov x, W", 0xE9},
            {"mov y, #I", 0x8D}, {"mov y, D", 0xEB}, {"mov y, D+x", 0xFB}, {"mov y, W", 0xEC},
            {"cmp x, #I", 0xC8}, {"cmp x, D", 0x3E}, {"cmp x, W", 0x1E},
            {"cmp y, #I", 0xAD}, {"cmp y, D", 0x7E}, {"cmp y, W", 0x5E},
            {"mov a, x", 0x7D}, {"mov a, y", 0xDD}, {"mov x, a", 0x5D}, {"mov y, a", 0xFD},
            {"mov x, sp", 0x9D}, {"mov sp, x", 0xBD},
            {"inc a", 0xBC}, {"inc x", 0x3D}, {"inc y", 0xFC}, {"inc D", 0xAB}, {"inc D+x", 0xBB}, {"inc W", 0xAC},
            {"dec a", 0x9C}, {"dec x", 0x1D}, {"dec y", 0xDC}, {"dec D", 0x8B}, {"dec D+x", 0x9B}, {"dec W", 0x8C},
            {"asl D", 0x0B}, {"asl W", 0x0C}, {"asl D+x", 0x1B}, {"asl a", 0x1C},
            {"rol D", 0x2B}, {"rol W", 0x2C}, {"rol D+x", 0x3B}, {"rol a", 0x3C},
            {"lsr D", 0x4B}, {"lsr W", 0x4C}, {"lsr D+x", 0x5B}, {"lsr a", 0x5C},
            {"ror D", 0x6B}, {"ror W", 0x6C}, {"ror D+x", 0x7B}, {"ror a", 0x7C},
            {"movw ya, D", 0xBA}, {"incw D", 0x3A}, {"decw D", 0x1A}, {"addw ya, D", 0x7A},
            {"subw ya, D", 0x9A}, {"cmpw ya, D", 0x5A},
            {"mul ya", 0xCF}, {"div ya, x", 0x9E}, {"daa a", 0xDF}, {"das a", 0xBE}, {"xcn a", 0x9F},
            {"tset1 W", 0x0E}, {"tclr1 W", 0x4E},
            {"clrc", 0x60}, {"setc", 0x80}, {"notc", 0xED}, {"clrv", 0xE0}, {"clrp", 0x20},
            {"setp", 0x40}, {"ei", 0xA0}, {"di", 0xC0}, {"nop", 0x00},
            {"push a", 0x2D}, {"push x", 0x4D}, {"push y", 0x6D}, {"push psw", 0x0D},
            {"pop a", 0xAE}, {"pop x", 0xCE}, {"pop y", 0xEE}, {"pop psw", 0x8E},
            {"ret", 0x6F}, {"ret1", 0x7F}, {"brk", 0x0F},
        };
        // clang-format on
        for (const auto& [t, op] : plain)
            m[t] = {op, Pattern::Plain};
        // These two moves stay out of the plain list because their operands are swapped too: "mov
        // $10, #$7f" gives 8F 7F 10.
        m["mov D, D"] = {0xFA, Pattern::Swap};
        m["mov D, #I"] = {0x8F, Pattern::Swap};
        // clang-format off
        const std::pair<const char*, uint8_t> membit[] = {
            {"or1 c, W.B", 0x0A}, {"or1 c, /W.B", 0x2A}, {"and1 c, W.B", 0x4A}, {"and1 c, /W.B", 0x6A},
            {"eor1 c, W.B", 0x8A}, {"mov1 c, W.B", 0xAA}, {"mov1 W.B, c", 0xCA}, {"not1 W.B", 0xEA},
        };
        // clang-format on
        for (const auto& [t, op] : membit)
            m[t] = {op, Pattern::MemBit};
        // The opcode for bit 0; the bit number is merged in when the instruction is encoded.
        m["set1 D.B"] = {0x02, Pattern::SetClr};
        m["clr1 D.B"] = {0x12, Pattern::SetClr};
        return m;
    }();

    std::string shape;
    // Kept in text order, with a bit number directly after its address; the encodings below rely
    // on that.
    std::vector<std::pair<char, uint32_t>> values;  // kind ('D', 'W', 'I', 'B'), value
    for (size_t i = 0; i < text.size();) {
        // Folding the text to lower case lets "C" match "c", and leaves capitals in the shape to
        // stand for operands only.
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        // A '#' without '$' after it is copied as it is and then matches no pattern, so decimal
        // immediates are refused.
        if (c == '#' && i + 1 < text.size() && text[i + 1] == '$') {
            size_t j = i + 2;
            uint32_t v = 0;
            while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])))
                v = v * 16 + HexDigit(text[j++]);
            shape += "#I";
            values.push_back({'I', v});
            i = j;
        } else if (c == '$') {
            size_t j = i + 1;
            uint32_t v = 0;
            while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])))
                v = v * 16 + HexDigit(text[j++]);
            // The number of digits decides, not the value: "mov a, $12" gives E4 12, while "mov a,
            // $0012" gives E5 12 00.
            char kind = (j - i - 1) <= 2 ? 'D' : 'W';
            shape += kind;
            values.push_back({kind, v});
            // Only a '.' with a digit behind it is a bit number, and just that one digit is taken.
            if (j + 1 < text.size() && text[j] == '.' && std::isdigit(static_cast<unsigned char>(text[j + 1]))) {
                shape += ".B";
                values.push_back({'B', static_cast<uint32_t>(text[j + 1] - '0')});
                j += 2;
            }
            i = j;
        } else {
            shape += c;
            i++;
        }
    }
    auto it = kPatterns.find(shape);
    // Branches, jumps and calls have no pattern and end here; out is cleared only after this test,
    // so a failed call leaves it as it was.
    if (it == kPatterns.end())
        return false;
    const Pattern& p = it->second;
    out.clear();
    auto emit = [&](const std::pair<char, uint32_t>& v) {
        out.push_back(static_cast<uint8_t>(v.second));
        // Absolute addresses go low byte first, so $1234 is emitted as 34 12.
        if (v.first == 'W')
            out.push_back(static_cast<uint8_t>(v.second >> 8));
    };
    switch (p.enc) {
    case Pattern::Plain:
        out.push_back(p.op);
        for (const auto& v : values)
            emit(v);
        break;
    case Pattern::Swap:
        out.push_back(p.op);
        // Reverses whole operands, not bytes; the swapped shapes have only one-byte operands.
        for (auto v = values.rbegin(); v != values.rend(); ++v)
            emit(*v);
        break;
    case Pattern::MemBit: {
        uint32_t w = 0, b = 0;
        for (const auto& v : values)
            (v.first == 'B' ? b : w) = v.second;
        // The address keeps 13 bits and the bit number fills the top three: "mov1 $102.3, C" makes
        // 0x6102 and gives CA 02 61.
        w = (w & 0x1FFF) | (b << 13);
        out = {p.op, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
        break;
    }
    case Pattern::SetClr:
        // Both values exist because the two shapes that lead here end in "D.B". The bit number
        // goes into the opcode's top three bits, so "set1 $01.7" gives 0x02 | 0xE0 and the bytes
        // E2 01.
        out = {static_cast<uint8_t>(p.op | (values[1].second << 5)), static_cast<uint8_t>(values[0].second)};
        break;
    }
    return true;
}

}  // namespace spctest
