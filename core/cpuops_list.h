// The 65c816 opcode grid: the one list from which the handler tables, the
// named handlers and the opcode descriptions are all generated.
//
// X(opcode, mnemonic, width kind, addressing mode)
//   width kind M: two handlers by accumulator width (suffix M1 / M0)
//              X: two handlers by index width (suffix X1 / X0)
//              N: one handler for every width
#pragma once

#include <cstdint>

#define TAV_65C816_OPCODES(X) \
/* 0x */ \
    X(00, BRK, N, Sig) X(01, ORA, M, DpIndX) X(02, COP, N, Sig) X(03, ORA, M, Sr) \
    X(04, TSB, M, Dp) X(05, ORA, M, Dp) X(06, ASL, M, Dp) X(07, ORA, M, DpIndL) \
    X(08, PHP, N, Imp) X(09, ORA, M, Imm) X(0A, ASL, M, Acc) X(0B, PHD, N, Imp) \
    X(0C, TSB, M, Abs) X(0D, ORA, M, Abs) X(0E, ASL, M, Abs) X(0F, ORA, M, Long) \
/* 1x */ \
    X(10, BPL, N, Rel) X(11, ORA, M, DpIndY) X(12, ORA, M, DpInd) X(13, ORA, M, SrIndY) \
    X(14, TRB, M, Dp) X(15, ORA, M, DpX) X(16, ASL, M, DpX) X(17, ORA, M, DpIndLY) \
    X(18, CLC, N, Imp) X(19, ORA, M, AbsY) X(1A, INC, M, Acc) X(1B, TCS, N, Imp) \
    X(1C, TRB, M, Abs) X(1D, ORA, M, AbsX) X(1E, ASL, M, AbsX) X(1F, ORA, M, LongX) \
/* 2x */ \
    X(20, JSR, N, Abs) X(21, AND, M, DpIndX) X(22, JSL, N, Long) X(23, AND, M, Sr) \
    X(24, BIT, M, Dp) X(25, AND, M, Dp) X(26, ROL, M, Dp) X(27, AND, M, DpIndL) \
    X(28, PLP, N, Imp) X(29, AND, M, Imm) X(2A, ROL, M, Acc) X(2B, PLD, N, Imp) \
    X(2C, BIT, M, Abs) X(2D, AND, M, Abs) X(2E, ROL, M, Abs) X(2F, AND, M, Long) \
/* 3x */ \
    X(30, BMI, N, Rel) X(31, AND, M, DpIndY) X(32, AND, M, DpInd) X(33, AND, M, SrIndY) \
    X(34, BIT, M, DpX) X(35, AND, M, DpX) X(36, ROL, M, DpX) X(37, AND, M, DpIndLY) \
    X(38, SEC, N, Imp) X(39, AND, M, AbsY) X(3A, DEC, M, Acc) X(3B, TSC, N, Imp) \
    X(3C, BIT, M, AbsX) X(3D, AND, M, AbsX) X(3E, ROL, M, AbsX) X(3F, AND, M, LongX) \
/* 4x */ \
    X(40, RTI, N, Imp) X(41, EOR, M, DpIndX) X(42, WDM, N, Imm8) X(43, EOR, M, Sr) \
    X(44, MVP, X, Blk) X(45, EOR, M, Dp) X(46, LSR, M, Dp) X(47, EOR, M, DpIndL) \
    X(48, PHA, M, Imp) X(49, EOR, M, Imm) X(4A, LSR, M, Acc) X(4B, PHK, N, Imp) \
    X(4C, JMP, N, Abs) X(4D, EOR, M, Abs) X(4E, LSR, M, Abs) X(4F, EOR, M, Long) \
/* 5x */ \
    X(50, BVC, N, Rel) X(51, EOR, M, DpIndY) X(52, EOR, M, DpInd) X(53, EOR, M, SrIndY) \
    X(54, MVN, X, Blk) X(55, EOR, M, DpX) X(56, LSR, M, DpX) X(57, EOR, M, DpIndLY) \
    X(58, CLI, N, Imp) X(59, EOR, M, AbsY) X(5A, PHY, X, Imp) X(5B, TCD, N, Imp) \
    X(5C, JML, N, Long) X(5D, EOR, M, AbsX) X(5E, LSR, M, AbsX) X(5F, EOR, M, LongX) \
/* 6x */ \
    X(60, RTS, N, Imp) X(61, ADC, M, DpIndX) X(62, PER, N, RelL) X(63, ADC, M, Sr) \
    X(64, STZ, M, Dp) X(65, ADC, M, Dp) X(66, ROR, M, Dp) X(67, ADC, M, DpIndL) \
    X(68, PLA, M, Imp) X(69, ADC, M, Imm) X(6A, ROR, M, Acc) X(6B, RTL, N, Imp) \
    X(6C, JMP, N, AbsInd) X(6D, ADC, M, Abs) X(6E, ROR, M, Abs) X(6F, ADC, M, Long) \
/* 7x */ \
    X(70, BVS, N, Rel) X(71, ADC, M, DpIndY) X(72, ADC, M, DpInd) X(73, ADC, M, SrIndY) \
    X(74, STZ, M, DpX) X(75, ADC, M, DpX) X(76, ROR, M, DpX) X(77, ADC, M, DpIndLY) \
    X(78, SEI, N, Imp) X(79, ADC, M, AbsY) X(7A, PLY, X, Imp) X(7B, TDC, N, Imp) \
    X(7C, JMP, N, AbsIndX) X(7D, ADC, M, AbsX) X(7E, ROR, M, AbsX) X(7F, ADC, M, LongX) \
/* 8x */ \
    X(80, BRA, N, Rel) X(81, STA, M, DpIndX) X(82, BRL, N, RelL) X(83, STA, M, Sr) \
    X(84, STY, X, Dp) X(85, STA, M, Dp) X(86, STX, X, Dp) X(87, STA, M, DpIndL) \
    X(88, DEY, X, Imp) X(89, BIT, M, Imm) X(8A, TXA, M, Imp) X(8B, PHB, N, Imp) \
    X(8C, STY, X, Abs) X(8D, STA, M, Abs) X(8E, STX, X, Abs) X(8F, STA, M, Long) \
/* 9x */ \
    X(90, BCC, N, Rel) X(91, STA, M, DpIndY) X(92, STA, M, DpInd) X(93, STA, M, SrIndY) \
    X(94, STY, X, DpX) X(95, STA, M, DpX) X(96, STX, X, DpY) X(97, STA, M, DpIndLY) \
    X(98, TYA, M, Imp) X(99, STA, M, AbsY) X(9A, TXS, N, Imp) X(9B, TXY, X, Imp) \
    X(9C, STZ, M, Abs) X(9D, STA, M, AbsX) X(9E, STZ, M, AbsX) X(9F, STA, M, LongX) \
/* Ax */ \
    X(A0, LDY, X, Imm) X(A1, LDA, M, DpIndX) X(A2, LDX, X, Imm) X(A3, LDA, M, Sr) \
    X(A4, LDY, X, Dp) X(A5, LDA, M, Dp) X(A6, LDX, X, Dp) X(A7, LDA, M, DpIndL) \
    X(A8, TAY, X, Imp) X(A9, LDA, M, Imm) X(AA, TAX, X, Imp) X(AB, PLB, N, Imp) \
    X(AC, LDY, X, Abs) X(AD, LDA, M, Abs) X(AE, LDX, X, Abs) X(AF, LDA, M, Long) \
/* Bx */ \
    X(B0, BCS, N, Rel) X(B1, LDA, M, DpIndY) X(B2, LDA, M, DpInd) X(B3, LDA, M, SrIndY) \
    X(B4, LDY, X, DpX) X(B5, LDA, M, DpX) X(B6, LDX, X, DpY) X(B7, LDA, M, DpIndLY) \
    X(B8, CLV, N, Imp) X(B9, LDA, M, AbsY) X(BA, TSX, X, Imp) X(BB, TYX, X, Imp) \
    X(BC, LDY, X, AbsX) X(BD, LDA, M, AbsX) X(BE, LDX, X, AbsY) X(BF, LDA, M, LongX) \
/* Cx */ \
    X(C0, CPY, X, Imm) X(C1, CMP, M, DpIndX) X(C2, REP, N, Imm8) X(C3, CMP, M, Sr) \
    X(C4, CPY, X, Dp) X(C5, CMP, M, Dp) X(C6, DEC, M, Dp) X(C7, CMP, M, DpIndL) \
    X(C8, INY, X, Imp) X(C9, CMP, M, Imm) X(CA, DEX, X, Imp) X(CB, WAI, N, Imp) \
    X(CC, CPY, X, Abs) X(CD, CMP, M, Abs) X(CE, DEC, M, Abs) X(CF, CMP, M, Long) \
/* Dx */ \
    X(D0, BNE, N, Rel) X(D1, CMP, M, DpIndY) X(D2, CMP, M, DpInd) X(D3, CMP, M, SrIndY) \
    X(D4, PEI, N, DpInd) X(D5, CMP, M, DpX) X(D6, DEC, M, DpX) X(D7, CMP, M, DpIndLY) \
    X(D8, CLD, N, Imp) X(D9, CMP, M, AbsY) X(DA, PHX, X, Imp) X(DB, STP, N, Imp) \
    X(DC, JML, N, AbsIndL) X(DD, CMP, M, AbsX) X(DE, DEC, M, AbsX) X(DF, CMP, M, LongX) \
/* Ex */ \
    X(E0, CPX, X, Imm) X(E1, SBC, M, DpIndX) X(E2, SEP, N, Imm8) X(E3, SBC, M, Sr) \
    X(E4, CPX, X, Dp) X(E5, SBC, M, Dp) X(E6, INC, M, Dp) X(E7, SBC, M, DpIndL) \
    X(E8, INX, X, Imp) X(E9, SBC, M, Imm) X(EA, NOP, N, Imp) X(EB, XBA, N, Imp) \
    X(EC, CPX, X, Abs) X(ED, SBC, M, Abs) X(EE, INC, M, Abs) X(EF, SBC, M, Long) \
/* Fx */ \
    X(F0, BEQ, N, Rel) X(F1, SBC, M, DpIndY) X(F2, SBC, M, DpInd) X(F3, SBC, M, SrIndY) \
    X(F4, PEA, N, Imm16) X(F5, SBC, M, DpX) X(F6, INC, M, DpX) X(F7, SBC, M, DpIndLY) \
    X(F8, SED, N, Imp) X(F9, SBC, M, AbsY) X(FA, PLX, X, Imp) X(FB, XCE, N, Imp) \
    X(FC, JSR, N, AbsIndX) X(FD, SBC, M, AbsX) X(FE, INC, M, AbsX) X(FF, SBC, M, LongX)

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
constexpr TavOpWidth WidthOf(char k) {
    return k == 'M' ? TavOpWidth::Accumulator : k == 'X' ? TavOpWidth::Index : TavOpWidth::None;
}
}  // namespace tav816_list

// Descriptions by opcode, for disassemblers, tracers and tests.
inline constexpr TavOpcodeInfo TavOpcodeInfoTable[256] = {
#define TAV_INFO_ENTRY(h, mn, k, mode) {#mn, TavAddrMode::mode, tav816_list::WidthOf(#k[0])},
    TAV_65C816_OPCODES(TAV_INFO_ENTRY)
#undef TAV_INFO_ENTRY
};

// Operand bytes after the opcode, given the width the handler runs at.
constexpr int TavOperandLength(TavAddrMode mode, bool wide) {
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
