// The 65c816 opcode grid: the one list from which the handler tables, the
// named handlers and the opcode descriptions are all generated.
//
// OP(opcode, mnemonic, width kind, addressing mode)
//   width kind M: two handlers by accumulator width (suffix M1 / M0)
//              X: two handlers by index width (suffix X1 / X0)
//              N: one handler for every width
#pragma once

#include <cstdint>

// clang-format off
#define TAV_65C816_OPCODES(OP) \
/* 0x */ \
    OP(00, BRK, N, Sig) OP(01, ORA, M, DpIndX) OP(02, COP, N, Sig) OP(03, ORA, M, Sr) \
    OP(04, TSB, M, Dp) OP(05, ORA, M, Dp) OP(06, ASL, M, Dp) OP(07, ORA, M, DpIndL) \
    OP(08, PHP, N, Imp) OP(09, ORA, M, Imm) OP(0A, ASL, M, Acc) OP(0B, PHD, N, Imp) \
    OP(0C, TSB, M, Abs) OP(0D, ORA, M, Abs) OP(0E, ASL, M, Abs) OP(0F, ORA, M, Long) \
/* 1x */ \
    OP(10, BPL, N, Rel) OP(11, ORA, M, DpIndY) OP(12, ORA, M, DpInd) OP(13, ORA, M, SrIndY) \
    OP(14, TRB, M, Dp) OP(15, ORA, M, DpX) OP(16, ASL, M, DpX) OP(17, ORA, M, DpIndLY) \
    OP(18, CLC, N, Imp) OP(19, ORA, M, AbsY) OP(1A, INC, M, Acc) OP(1B, TCS, N, Imp) \
    OP(1C, TRB, M, Abs) OP(1D, ORA, M, AbsX) OP(1E, ASL, M, AbsX) OP(1F, ORA, M, LongX) \
/* 2x */ \
    OP(20, JSR, N, Abs) OP(21, AND, M, DpIndX) OP(22, JSL, N, Long) OP(23, AND, M, Sr) \
    OP(24, BIT, M, Dp) OP(25, AND, M, Dp) OP(26, ROL, M, Dp) OP(27, AND, M, DpIndL) \
    OP(28, PLP, N, Imp) OP(29, AND, M, Imm) OP(2A, ROL, M, Acc) OP(2B, PLD, N, Imp) \
    OP(2C, BIT, M, Abs) OP(2D, AND, M, Abs) OP(2E, ROL, M, Abs) OP(2F, AND, M, Long) \
/* 3x */ \
    OP(30, BMI, N, Rel) OP(31, AND, M, DpIndY) OP(32, AND, M, DpInd) OP(33, AND, M, SrIndY) \
    OP(34, BIT, M, DpX) OP(35, AND, M, DpX) OP(36, ROL, M, DpX) OP(37, AND, M, DpIndLY) \
    OP(38, SEC, N, Imp) OP(39, AND, M, AbsY) OP(3A, DEC, M, Acc) OP(3B, TSC, N, Imp) \
    OP(3C, BIT, M, AbsX) OP(3D, AND, M, AbsX) OP(3E, ROL, M, AbsX) OP(3F, AND, M, LongX) \
/* 4x */ \
    OP(40, RTI, N, Imp) OP(41, EOR, M, DpIndX) OP(42, WDM, N, Imm8) OP(43, EOR, M, Sr) \
    OP(44, MVP, X, Blk) OP(45, EOR, M, Dp) OP(46, LSR, M, Dp) OP(47, EOR, M, DpIndL) \
    OP(48, PHA, M, Imp) OP(49, EOR, M, Imm) OP(4A, LSR, M, Acc) OP(4B, PHK, N, Imp) \
    OP(4C, JMP, N, Abs) OP(4D, EOR, M, Abs) OP(4E, LSR, M, Abs) OP(4F, EOR, M, Long) \
/* 5x */ \
    OP(50, BVC, N, Rel) OP(51, EOR, M, DpIndY) OP(52, EOR, M, DpInd) OP(53, EOR, M, SrIndY) \
    OP(54, MVN, X, Blk) OP(55, EOR, M, DpX) OP(56, LSR, M, DpX) OP(57, EOR, M, DpIndLY) \
    OP(58, CLI, N, Imp) OP(59, EOR, M, AbsY) OP(5A, PHY, X, Imp) OP(5B, TCD, N, Imp) \
    OP(5C, JML, N, Long) OP(5D, EOR, M, AbsX) OP(5E, LSR, M, AbsX) OP(5F, EOR, M, LongX) \
/* 6x */ \
    OP(60, RTS, N, Imp) OP(61, ADC, M, DpIndX) OP(62, PER, N, RelL) OP(63, ADC, M, Sr) \
    OP(64, STZ, M, Dp) OP(65, ADC, M, Dp) OP(66, ROR, M, Dp) OP(67, ADC, M, DpIndL) \
    OP(68, PLA, M, Imp) OP(69, ADC, M, Imm) OP(6A, ROR, M, Acc) OP(6B, RTL, N, Imp) \
    OP(6C, JMP, N, AbsInd) OP(6D, ADC, M, Abs) OP(6E, ROR, M, Abs) OP(6F, ADC, M, Long) \
/* 7x */ \
    OP(70, BVS, N, Rel) OP(71, ADC, M, DpIndY) OP(72, ADC, M, DpInd) OP(73, ADC, M, SrIndY) \
    OP(74, STZ, M, DpX) OP(75, ADC, M, DpX) OP(76, ROR, M, DpX) OP(77, ADC, M, DpIndLY) \
    OP(78, SEI, N, Imp) OP(79, ADC, M, AbsY) OP(7A, PLY, X, Imp) OP(7B, TDC, N, Imp) \
    OP(7C, JMP, N, AbsIndX) OP(7D, ADC, M, AbsX) OP(7E, ROR, M, AbsX) OP(7F, ADC, M, LongX) \
/* 8x */ \
    OP(80, BRA, N, Rel) OP(81, STA, M, DpIndX) OP(82, BRL, N, RelL) OP(83, STA, M, Sr) \
    OP(84, STY, X, Dp) OP(85, STA, M, Dp) OP(86, STX, X, Dp) OP(87, STA, M, DpIndL) \
    OP(88, DEY, X, Imp) OP(89, BIT, M, Imm) OP(8A, TXA, M, Imp) OP(8B, PHB, N, Imp) \
    OP(8C, STY, X, Abs) OP(8D, STA, M, Abs) OP(8E, STX, X, Abs) OP(8F, STA, M, Long) \
/* 9x */ \
    OP(90, BCC, N, Rel) OP(91, STA, M, DpIndY) OP(92, STA, M, DpInd) OP(93, STA, M, SrIndY) \
    OP(94, STY, X, DpX) OP(95, STA, M, DpX) OP(96, STX, X, DpY) OP(97, STA, M, DpIndLY) \
    OP(98, TYA, M, Imp) OP(99, STA, M, AbsY) OP(9A, TXS, N, Imp) OP(9B, TXY, X, Imp) \
    OP(9C, STZ, M, Abs) OP(9D, STA, M, AbsX) OP(9E, STZ, M, AbsX) OP(9F, STA, M, LongX) \
/* Ax */ \
    OP(A0, LDY, X, Imm) OP(A1, LDA, M, DpIndX) OP(A2, LDX, X, Imm) OP(A3, LDA, M, Sr) \
    OP(A4, LDY, X, Dp) OP(A5, LDA, M, Dp) OP(A6, LDX, X, Dp) OP(A7, LDA, M, DpIndL) \
    OP(A8, TAY, X, Imp) OP(A9, LDA, M, Imm) OP(AA, TAX, X, Imp) OP(AB, PLB, N, Imp) \
    OP(AC, LDY, X, Abs) OP(AD, LDA, M, Abs) OP(AE, LDX, X, Abs) OP(AF, LDA, M, Long) \
/* Bx */ \
    OP(B0, BCS, N, Rel) OP(B1, LDA, M, DpIndY) OP(B2, LDA, M, DpInd) OP(B3, LDA, M, SrIndY) \
    OP(B4, LDY, X, DpX) OP(B5, LDA, M, DpX) OP(B6, LDX, X, DpY) OP(B7, LDA, M, DpIndLY) \
    OP(B8, CLV, N, Imp) OP(B9, LDA, M, AbsY) OP(BA, TSX, X, Imp) OP(BB, TYX, X, Imp) \
    OP(BC, LDY, X, AbsX) OP(BD, LDA, M, AbsX) OP(BE, LDX, X, AbsY) OP(BF, LDA, M, LongX) \
/* Cx */ \
    OP(C0, CPY, X, Imm) OP(C1, CMP, M, DpIndX) OP(C2, REP, N, Imm8) OP(C3, CMP, M, Sr) \
    OP(C4, CPY, X, Dp) OP(C5, CMP, M, Dp) OP(C6, DEC, M, Dp) OP(C7, CMP, M, DpIndL) \
    OP(C8, INY, X, Imp) OP(C9, CMP, M, Imm) OP(CA, DEX, X, Imp) OP(CB, WAI, N, Imp) \
    OP(CC, CPY, X, Abs) OP(CD, CMP, M, Abs) OP(CE, DEC, M, Abs) OP(CF, CMP, M, Long) \
/* Dx */ \
    OP(D0, BNE, N, Rel) OP(D1, CMP, M, DpIndY) OP(D2, CMP, M, DpInd) OP(D3, CMP, M, SrIndY) \
    OP(D4, PEI, N, DpInd) OP(D5, CMP, M, DpX) OP(D6, DEC, M, DpX) OP(D7, CMP, M, DpIndLY) \
    OP(D8, CLD, N, Imp) OP(D9, CMP, M, AbsY) OP(DA, PHX, X, Imp) OP(DB, STP, N, Imp) \
    OP(DC, JML, N, AbsIndL) OP(DD, CMP, M, AbsX) OP(DE, DEC, M, AbsX) OP(DF, CMP, M, LongX) \
/* Ex */ \
    OP(E0, CPX, X, Imm) OP(E1, SBC, M, DpIndX) OP(E2, SEP, N, Imm8) OP(E3, SBC, M, Sr) \
    OP(E4, CPX, X, Dp) OP(E5, SBC, M, Dp) OP(E6, INC, M, Dp) OP(E7, SBC, M, DpIndL) \
    OP(E8, INX, X, Imp) OP(E9, SBC, M, Imm) OP(EA, NOP, N, Imp) OP(EB, XBA, N, Imp) \
    OP(EC, CPX, X, Abs) OP(ED, SBC, M, Abs) OP(EE, INC, M, Abs) OP(EF, SBC, M, Long) \
/* Fx */ \
    OP(F0, BEQ, N, Rel) OP(F1, SBC, M, DpIndY) OP(F2, SBC, M, DpInd) OP(F3, SBC, M, SrIndY) \
    OP(F4, PEA, N, Imm16) OP(F5, SBC, M, DpX) OP(F6, INC, M, DpX) OP(F7, SBC, M, DpIndLY) \
    OP(F8, SED, N, Imp) OP(F9, SBC, M, AbsY) OP(FA, PLX, X, Imp) OP(FB, XCE, N, Imp) \
    OP(FC, JSR, N, AbsIndX) OP(FD, SBC, M, AbsX) OP(FE, INC, M, AbsX) OP(FF, SBC, M, LongX)
// clang-format on

// Addressing modes, as the handlers form their operands.
enum class TavAddrMode : uint8_t {
    Imp,      // no operand
    Acc,      // A
    Imm,      // #imm, one or two bytes by the handler's width
    Imm8,     // #imm, always one byte (REP, SEP, WDM)
    Imm16,    // #imm, always two bytes (PEA)
    Sig,      // signature byte of BRK and COP
    Dp,       // dp
    DpX,      // dp,X
    DpY,      // dp,Y
    DpInd,    // (dp)
    DpIndX,   // (dp,X)
    DpIndY,   // (dp),Y
    DpIndL,   // [dp]
    DpIndLY,  // [dp],Y
    Abs,      // abs
    AbsX,     // abs,X
    AbsY,     // abs,Y
    Long,     // long
    LongX,    // long,X
    Sr,       // sr,S
    SrIndY,   // (sr,S),Y
    Rel,      // 8-bit branch offset
    RelL,     // 16-bit branch offset
    AbsInd,   // (abs)
    AbsIndX,  // (abs,X)
    AbsIndL,  // [abs]
    Blk,      // destination bank, source bank
};

// Which width picks an opcode's handler.
enum class TavOpWidth : uint8_t { None, Accumulator, Index };

struct TavOpcodeInfo {
    const char* Mnemonic;
    TavAddrMode Mode;
    TavOpWidth Width;
};

namespace tav816_list {
constexpr TavOpWidth WidthOf(char k)
{
    return k == 'M' ? TavOpWidth::Accumulator : k == 'X' ? TavOpWidth::Index : TavOpWidth::None;
}

// Every table built from the list is indexed by position, so entry i must
// be opcode i, for all 256.
#define TAV_816_NUMBER(h, mn, k, mode) 0x##h,
inline constexpr uint8_t kOrder[] = {TAV_65C816_OPCODES(TAV_816_NUMBER)};
#undef TAV_816_NUMBER
constexpr int EntriesInOrder()
{
    int i = 0;
    while (i < int(sizeof kOrder) && kOrder[i] == i)
        i++;
    return i;
}
static_assert(sizeof kOrder == 256, "the 65c816 list has one entry per opcode");
static_assert(EntriesInOrder() == 256, "the 65c816 list runs in opcode order");
}  // namespace tav816_list

// Descriptions by opcode, for disassemblers, tracers and tests.
inline constexpr TavOpcodeInfo TavOpcodeInfoTable[256] = {
#define TAV_INFO_ENTRY(h, mn, k, mode) {#mn, TavAddrMode::mode, tav816_list::WidthOf(#k[0])},
    TAV_65C816_OPCODES(TAV_INFO_ENTRY)
#undef TAV_INFO_ENTRY
};

// Operand bytes after the opcode, given the width the handler runs at.
constexpr int TavOperandLength(TavAddrMode mode, bool wide)
{
    switch (mode) {
    case TavAddrMode::Imp:
    case TavAddrMode::Acc: return 0;
    case TavAddrMode::Imm: return wide ? 2 : 1;
    case TavAddrMode::Imm16:
    case TavAddrMode::Abs:
    case TavAddrMode::AbsX:
    case TavAddrMode::AbsY:
    case TavAddrMode::RelL:
    case TavAddrMode::AbsInd:
    case TavAddrMode::AbsIndX:
    case TavAddrMode::AbsIndL:
    case TavAddrMode::Blk: return 2;
    case TavAddrMode::Long:
    case TavAddrMode::LongX: return 3;
    default: return 1;
    }
}
