// The GSU instruction list: what each opcode is in each ALT page, with its mnemonic.
#pragma once

#include <cstddef>
#include <cstdint>

// clang-format off
enum class FxKind : uint8_t {
    Stop, Nop, Cache, Lsr, Rol, Branch, To, With, Stw, Stb, Loop, Alt, Ldw, Ldb, Plot, Rpix,
    Swap, Color, Cmode, Not, Add, Adc, AddI, AdcI, Sub, Sbc, SubI, Cmp, Merge, And, Bic, AndI,
    BicI, Mult, Umult, MultI, UmultI, Sbk, Link, Sex, Asr, Div2, Ror, Jmp, Ljmp, Lob, Fmult, Lmult,
    Ibt, Lms, Sms, From, Hib, Or, Xor, OrI, XorI, Inc, Getc, Ramb, Romb, Dec, Getb, Getbh,
    Getbl, Getbs, Iwt, Lm, Sm,
    Count
};
// clang-format on

// clang-format off
inline constexpr const char* FxKindName[] = {
    "STOP", "NOP", "CACHE", "LSR", "ROL", "Bcc", "TO", "WITH", "STW", "STB", "LOOP", "ALT", "LDW", "LDB", "PLOT", "RPIX",
    "SWAP", "COLOR", "CMODE", "NOT", "ADD", "ADC", "ADD#", "ADC#", "SUB", "SBC", "SUB#", "CMP", "MERGE", "AND", "BIC", "AND#",
    "BIC#", "MULT", "UMULT", "MULT#", "UMULT#", "SBK", "LINK", "SEX", "ASR", "DIV2", "ROR", "JMP", "LJMP", "LOB", "FMULT", "LMULT",
    "IBT", "LMS", "SMS", "FROM", "HIB", "OR", "XOR", "OR#", "XOR#", "INC", "GETC", "RAMB", "ROMB", "DEC", "GETB", "GETBH",
    "GETBL", "GETBS", "IWT", "LM", "SM",
};
// clang-format on
static_assert(sizeof(FxKindName) / sizeof(FxKindName[0]) == size_t(FxKind::Count));

// The instruction of opcode op in ALT page alt (0 none, 1 ALT1, 2 ALT2, 3 ALT3),
// row by row of the opcode map. In the rows whose low nibble names a register,
// it names the immediate in the # forms.
constexpr FxKind FxKindOf(unsigned op, unsigned alt)
{
    using K = FxKind;
    const unsigned lo = op & 15;
    auto pick = [alt](K a0, K a1, K a2, K a3) { return alt == 0 ? a0 : alt == 1 ? a1 : alt == 2 ? a2 : a3; };
    switch (op >> 4) {
    case 0x0:  // STOP NOP CACHE LSR ROL, then the eleven branches
        return lo == 0   ? K::Stop
               : lo == 1 ? K::Nop
               : lo == 2 ? K::Cache
               : lo == 3 ? K::Lsr
               : lo == 4 ? K::Rol
                         : K::Branch;
    case 0x1: return K::To;
    case 0x2: return K::With;
    case 0x3:  // STW/STB (R0-R11), LOOP, ALT1-ALT3
        return lo <= 11 ? pick(K::Stw, K::Stb, K::Stw, K::Stw) : lo == 12 ? K::Loop : K::Alt;
    case 0x4:  // LDW/LDB (R0-R11), PLOT/RPIX, SWAP, COLOR/CMODE, NOT
        if (lo <= 11)
            return pick(K::Ldw, K::Ldb, K::Ldw, K::Ldw);
        if (lo == 12)
            return alt == 1 ? K::Rpix : K::Plot;
        if (lo == 13)
            return K::Swap;
        if (lo == 14)
            return alt == 1 ? K::Cmode : K::Color;
        return K::Not;
    case 0x5: return pick(K::Add, K::Adc, K::AddI, K::AdcI);
    case 0x6: return pick(K::Sub, K::Sbc, K::SubI, K::Cmp);
    case 0x7: return lo == 0 ? K::Merge : pick(K::And, K::Bic, K::AndI, K::BicI);
    case 0x8: return pick(K::Mult, K::Umult, K::MultI, K::UmultI);
    case 0x9:  // SBK, LINK #1-#4, SEX, ASR/DIV2, ROR, JMP/LJMP R8-R13, LOB, FMULT/LMULT
        if (lo == 0)
            return K::Sbk;
        if (lo <= 4)
            return K::Link;
        if (lo == 5)
            return K::Sex;
        if (lo == 6)
            return alt == 1 ? K::Div2 : K::Asr;
        if (lo == 7)
            return K::Ror;
        if (lo <= 13)
            return alt == 1 ? K::Ljmp : K::Jmp;
        if (lo == 14)
            return K::Lob;
        return alt == 1 ? K::Lmult : K::Fmult;
    case 0xA: return pick(K::Ibt, K::Lms, K::Sms, K::Ibt);
    case 0xB: return K::From;
    case 0xC: return lo == 0 ? K::Hib : pick(K::Or, K::Xor, K::OrI, K::XorI);
    case 0xD: return lo == 15 ? pick(K::Getc, K::Getc, K::Ramb, K::Romb) : K::Inc;
    case 0xE: return lo == 15 ? pick(K::Getb, K::Getbh, K::Getbl, K::Getbs) : K::Dec;
    default: return pick(K::Iwt, K::Lm, K::Sm, K::Iwt);
    }
}

// The slots the R15-source and WITH families replace: the branches, TO/MOVE,
// ALT1-ALT3 and FROM/MOVES.
constexpr bool FxFamilyReplaces(unsigned op)
{
    return (op >= 0x05 && op <= 0x1F) || (op >= 0x3D && op <= 0x3F) || (op >= 0xB0 && op <= 0xBF);
}
