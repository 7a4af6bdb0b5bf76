// The SPC700 opcode grid: the one list from which the handler table, the
// cycle table and the disassembly texts are all generated.
//
// OP(opcode, cycles, argument class, operand text)
//   cycles          SPC700 cycles of the instruction (a taken conditional
//                   branch adds 2 more)
//   argument class  how the disassembler reads the operand bytes, 0-7
//                   (sound/apudebug.h gives the length of each class)
//   operand text    printf format of the disassembly line
#pragma once

// clang-format off
#define TAV_SPC700_OPCODES(OP) \
/* 0x */ \
    OP(00, 2, 2, "NOP") OP(01, 8, 2, "TCALL0") OP(02, 4, 0, "SET0 $%02X") OP(03, 5, 5, "BBS0 $%02X,$%04X") \
    OP(04, 3, 0, "OR A,$%02X") OP(05, 4, 1, "OR A,$%04X") OP(06, 3, 2, "OR A,(X)") OP(07, 6, 0, "OR A,($%02X+X)") \
    OP(08, 2, 0, "OR A,#$%02X") OP(09, 6, 3, "OR $%02X,$%02X") OP(0A, 5, 6, "OR1 C,$%04X,%d") OP(0B, 4, 0, "ASL $%02X") \
    OP(0C, 5, 1, "ASL $%04X") OP(0D, 4, 2, "PUSH PSW") OP(0E, 6, 1, "TSET1 $%04X") OP(0F, 8, 2, "BRK") \
/* 1x */ \
    OP(10, 2, 7, "BPL $%04X") OP(11, 8, 2, "TCALL1") OP(12, 4, 0, "CLR0 $%02X") OP(13, 5, 5, "BBC0 $%02X,$%04X") \
    OP(14, 4, 0, "OR A,$%02X+X") OP(15, 5, 1, "OR A,$%04X+X") OP(16, 5, 1, "OR A,$%04X+Y") OP(17, 6, 0, "OR A,($%02X)+Y") \
    OP(18, 5, 4, "OR $%02X,#$%02X") OP(19, 5, 2, "OR (X),(Y)") OP(1A, 6, 0, "DECW $%02X") OP(1B, 5, 0, "ASL $%02X+X") \
    OP(1C, 2, 2, "ASL A") OP(1D, 2, 2, "DEC X") OP(1E, 4, 1, "CMP X,$%04X") OP(1F, 6, 1, "JMP ($%04X+X)") \
/* 2x */ \
    OP(20, 2, 2, "CLRP") OP(21, 8, 2, "TCALL2") OP(22, 4, 0, "SET1 $%02X") OP(23, 5, 5, "BBS1 $%02X,$%04X") \
    OP(24, 3, 0, "AND A,$%02X") OP(25, 4, 1, "AND A,$%04X") OP(26, 3, 2, "AND A,(X)") OP(27, 6, 0, "AND A,($%02X+X)") \
    OP(28, 2, 0, "AND A,#$%02X") OP(29, 6, 3, "AND $%02X,$%02X") OP(2A, 5, 6, "OR1 C,$%04X, not %d") OP(2B, 4, 0, "ROL $%02X") \
    OP(2C, 5, 1, "ROL $%04X") OP(2D, 4, 2, "PUSH A") OP(2E, 5, 5, "CBNE $%02X,$%04X") OP(2F, 4, 7, "BRA $%04X") \
/* 3x */ \
    OP(30, 2, 7, "BMI $%04X") OP(31, 8, 2, "TCALL3") OP(32, 4, 0, "CLR1 $%02X") OP(33, 5, 5, "BBC1 $%02X,$%04X") \
    OP(34, 4, 0, "AND A,$%02X+X") OP(35, 5, 1, "AND A,$%04X+X") OP(36, 5, 1, "AND A,$%04X+Y") OP(37, 6, 0, "AND A,($%02X)+Y") \
    OP(38, 5, 4, "AND $%02X,#$%02X") OP(39, 5, 2, "AND (X),(Y)") OP(3A, 6, 0, "INCW $%02X") OP(3B, 5, 0, "ROL $%02X+X") \
    OP(3C, 2, 2, "ROL A") OP(3D, 2, 2, "INC X") OP(3E, 3, 0, "CMP X,$%02X") OP(3F, 8, 1, "CALL $%04X") \
/* 4x */ \
    OP(40, 2, 2, "SETP") OP(41, 8, 2, "TCALL4") OP(42, 4, 0, "SET2 $%02X") OP(43, 5, 5, "BBS2 $%02X,$%04X") \
    OP(44, 3, 0, "EOR A,$%02X") OP(45, 4, 1, "EOR A,$%04X") OP(46, 3, 2, "EOR A,(X)") OP(47, 6, 0, "EOR A,($%02X+X)") \
    OP(48, 2, 0, "EOR A,#$%02X") OP(49, 6, 3, "EOR $%02X,$%02X") OP(4A, 4, 6, "AND1 C,$%04X,%d") OP(4B, 4, 0, "LSR $%02X") \
    OP(4C, 5, 1, "LSR $%04X") OP(4D, 4, 2, "PUSH X") OP(4E, 6, 1, "TCLR1 $%04X") OP(4F, 6, 0, "PCALL $%02X") \
/* 5x */ \
    OP(50, 2, 7, "BVC $%04X") OP(51, 8, 2, "TCALL5") OP(52, 4, 0, "CLR2 $%02X") OP(53, 5, 5, "BBC2 $%02X,$%04X") \
    OP(54, 4, 0, "EOR A,$%02X+X") OP(55, 5, 1, "EOR A,$%04X+X") OP(56, 5, 1, "EOR A,$%04X+Y") OP(57, 6, 0, "EOR A,($%02X)+Y") \
    OP(58, 5, 4, "EOR $%02X,#$%02X") OP(59, 5, 2, "EOR (X),(Y)") OP(5A, 4, 0, "CMPW YA,$%02X") OP(5B, 5, 0, "LSR $%02X+X") \
    OP(5C, 2, 2, "LSR A") OP(5D, 2, 2, "MOV X,A") OP(5E, 4, 1, "CMP Y,$%04X") OP(5F, 3, 1, "JMP $%04X") \
/* 6x */ \
    OP(60, 2, 2, "CLRC") OP(61, 8, 2, "TCALL6") OP(62, 4, 0, "SET3 $%02X") OP(63, 5, 5, "BBS3 $%02X,$%04X") \
    OP(64, 3, 0, "CMP A,$%02X") OP(65, 4, 1, "CMP A,$%04X") OP(66, 3, 2, "CMP A,(X)") OP(67, 6, 0, "CMP A,($%02X+X)") \
    OP(68, 2, 0, "CMP A,#$%02X") OP(69, 6, 3, "CMP $%02X,$%02X") OP(6A, 4, 6, "AND1 C, $%04X, not %d") OP(6B, 4, 0, "ROR $%02X") \
    OP(6C, 5, 1, "ROR $%04X") OP(6D, 4, 2, "PUSH Y") OP(6E, 5, 5, "DBNZ $%02X,$%04X") OP(6F, 5, 2, "RET") \
/* 7x */ \
    OP(70, 2, 7, "BVS $%04X") OP(71, 8, 2, "TCALL7") OP(72, 4, 0, "CLR3 $%02X") OP(73, 5, 5, "BBC3 $%02X,$%04X") \
    OP(74, 4, 0, "CMP A,$%02X+X") OP(75, 5, 1, "CMP A,$%04X+X") OP(76, 5, 1, "CMP A,$%04X+Y") OP(77, 6, 0, "CMP A,($%02X)+Y") \
    OP(78, 5, 4, "CMP $%02X,#$%02X") OP(79, 5, 2, "CMP (X),(Y)") OP(7A, 5, 0, "ADDW YA,$%02X") OP(7B, 5, 0, "ROR $%02X+X") \
    OP(7C, 2, 2, "ROR A") OP(7D, 2, 2, "MOV A,X") OP(7E, 3, 0, "CMP Y,$%02X") OP(7F, 6, 2, "RETI") \
/* 8x */ \
    OP(80, 2, 2, "SETC") OP(81, 8, 2, "TCALL8") OP(82, 4, 0, "SET4 $%02X") OP(83, 5, 5, "BBS4 $%02X,$%04X") \
    OP(84, 3, 0, "ADC A,$%02X") OP(85, 4, 1, "ADC A,$%04X") OP(86, 3, 2, "ADC A,(X)") OP(87, 6, 0, "ADC A,($%02X+X)") \
    OP(88, 2, 0, "ADC A,#$%02X") OP(89, 6, 3, "ADC $%02X,$%02X") OP(8A, 5, 6, "EOR1 C,$%04X,%d") OP(8B, 4, 0, "DEC $%02X") \
    OP(8C, 5, 1, "DEC $%04X") OP(8D, 2, 0, "MOV Y,#$%02X") OP(8E, 4, 2, "POP PSW") OP(8F, 5, 4, "MOV $%02X,#$%02X") \
/* 9x */ \
    OP(90, 2, 7, "BCC $%04X") OP(91, 8, 2, "TCALL9") OP(92, 4, 0, "CLR4 $%02X") OP(93, 5, 5, "BBC4 $%02X,$%04X") \
    OP(94, 4, 0, "ADC A,$%02X+X") OP(95, 5, 1, "ADC A,$%04X+X") OP(96, 5, 1, "ADC A,$%04X+Y") OP(97, 6, 0, "ADC A,($%02X)+Y") \
    OP(98, 5, 4, "ADC $%02X,#$%02X") OP(99, 5, 2, "ADC (X),(Y)") OP(9A, 5, 0, "SUBW YA,$%02X") OP(9B, 5, 0, "DEC $%02X+X") \
    OP(9C, 2, 2, "DEC A") OP(9D, 2, 2, "MOV X,SP") OP(9E, 12, 2, "DIV YA,X") OP(9F, 5, 2, "XCN A") \
/* Ax */ \
    OP(A0, 3, 2, "EI") OP(A1, 8, 2, "TCALL10") OP(A2, 4, 0, "SET5 $%02X") OP(A3, 5, 5, "BBS5 $%02X,$%04X") \
    OP(A4, 3, 0, "SBC A,$%02X") OP(A5, 4, 1, "SBC A,$%04X") OP(A6, 3, 2, "SBC A,(X)") OP(A7, 6, 0, "SBC A,($%02X+X)") \
    OP(A8, 2, 0, "SBC A,#$%02X") OP(A9, 6, 3, "SBC $%02X,$%02X") OP(AA, 4, 6, "MOV1 C,$%04X,%d") OP(AB, 4, 0, "INC $%02X") \
    OP(AC, 5, 1, "INC $%04X") OP(AD, 2, 0, "CMP Y,#$%02X") OP(AE, 4, 2, "POP A") OP(AF, 4, 2, "MOV (X)+,A") \
/* Bx */ \
    OP(B0, 2, 7, "BCS $%04X") OP(B1, 8, 2, "TCALL11") OP(B2, 4, 0, "CLR5 $%02X") OP(B3, 5, 5, "BBC5 $%02X,$%04X") \
    OP(B4, 4, 0, "SBC A,$%02X+X") OP(B5, 5, 1, "SBC A,$%04X+X") OP(B6, 5, 1, "SBC A,$%04X+Y") OP(B7, 6, 0, "SBC A,($%02X)+Y") \
    OP(B8, 5, 4, "SBC $%02X,#$%02X") OP(B9, 5, 2, "SBC (X),(Y)") OP(BA, 5, 0, "MOVW YA,$%02X") OP(BB, 5, 0, "INC $%02X+X") \
    OP(BC, 2, 2, "INC A") OP(BD, 2, 2, "MOV SP,X") OP(BE, 3, 2, "DAS") OP(BF, 4, 2, "MOV A,(X)+") \
/* Cx */ \
    OP(C0, 3, 2, "DI") OP(C1, 8, 2, "TCALL12") OP(C2, 4, 0, "SET6 $%02X") OP(C3, 5, 5, "BBS6 $%02X,$%04X") \
    OP(C4, 4, 0, "MOV $%02X,A") OP(C5, 5, 1, "MOV $%04X,A") OP(C6, 4, 2, "MOV (X),A") OP(C7, 7, 0, "MOV ($%02X+X),A") \
    OP(C8, 2, 0, "CMP X,#$%02X") OP(C9, 5, 1, "MOV $%04X,X") OP(CA, 6, 6, "MOV1 $%04X,%d,C") OP(CB, 4, 0, "MOV $%02X,Y") \
    OP(CC, 5, 1, "MOV $%04X,Y") OP(CD, 2, 0, "MOV X,#$%02X") OP(CE, 4, 2, "POP X") OP(CF, 9, 2, "MUL YA") \
/* Dx */ \
    OP(D0, 2, 7, "BNE $%04X") OP(D1, 8, 2, "TCALL13") OP(D2, 4, 0, "CLR6 $%02X") OP(D3, 5, 5, "BBC6 $%02X,$%04X") \
    OP(D4, 5, 0, "MOV $%02X+X,A") OP(D5, 6, 1, "MOV $%04X+X,A") OP(D6, 6, 1, "MOV $%04X+Y,A") OP(D7, 7, 0, "MOV ($%02X)+Y,A") \
    OP(D8, 4, 0, "MOV $%02X,X") OP(D9, 5, 0, "MOV $%02X+Y,X") OP(DA, 4, 0, "MOVW $%02X,YA") OP(DB, 5, 0, "MOV $%02X+X,Y") \
    OP(DC, 2, 2, "DEC Y") OP(DD, 2, 2, "MOV A,Y") OP(DE, 6, 5, "CBNE $%02X+X,$%04X") OP(DF, 3, 2, "DAA") \
/* Ex */ \
    OP(E0, 2, 2, "CLRV") OP(E1, 8, 2, "TCALL14") OP(E2, 4, 0, "SET7 $%02X") OP(E3, 5, 5, "BBS7 $%02X,$%04X") \
    OP(E4, 3, 0, "MOV A,$%02X") OP(E5, 4, 1, "MOV A,$%04X") OP(E6, 3, 2, "MOV A,(X)") OP(E7, 6, 0, "MOV A,($%02X+X)") \
    OP(E8, 2, 0, "MOV A,#$%02X") OP(E9, 4, 1, "MOV X,$%04X") OP(EA, 5, 6, "NOT1 $%04X,%d") OP(EB, 3, 0, "MOV Y,$%02X") \
    OP(EC, 4, 1, "MOV Y,$%04X") OP(ED, 3, 2, "NOTC") OP(EE, 4, 2, "POP Y") OP(EF, 3, 2, "SLEEP") \
/* Fx */ \
    OP(F0, 2, 7, "BEQ $%04X") OP(F1, 8, 2, "TCALL15") OP(F2, 4, 0, "CLR7 $%02X") OP(F3, 5, 5, "BBC7 $%02X,$%04X") \
    OP(F4, 4, 0, "MOV A,$%02X+X") OP(F5, 5, 1, "MOV A,$%04X+X") OP(F6, 5, 1, "MOV A,$%04X+Y") OP(F7, 6, 0, "MOV A,($%02X)+Y") \
    OP(F8, 3, 0, "MOV X,$%02X") OP(F9, 4, 0, "MOV X,$%02X+Y") OP(FA, 5, 3, "MOV $%02X,$%02X") OP(FB, 4, 0, "MOV Y,$%02X+X") \
    OP(FC, 2, 2, "INC Y") OP(FD, 2, 2, "MOV Y,A") OP(FE, 4, 7, "DBNZ Y,$%04X") OP(FF, 3, 2, "STOP")
// clang-format on

#include <cstdint>

namespace tav_spc700_list {
// Turns one list entry into its opcode number followed by a comma, so expanding the whole list
// gives a ready initializer. Pasting 0x in front makes the bare digits hexadecimal: 0A becomes
// 0x0A, and 08, which alone would be a malformed octal number, becomes 0x08. An operand of ## is
// not macro-expanded first, so an unrelated macro named like an opcode, say FF, cannot change the
// number. Cycles, class and text are dropped here, but every entry still has to supply all four
// arguments.
#define TAV_SPC700_NUMBER(h, cycles, mode, text) 0x##h,
// The opcode column of the list in written order, kept only so the checks below can look at it.
// The array has no stated length, so its size follows the number of entries and a lost or doubled
// entry shows up in sizeof. Brace initialization refuses narrowing, so an opcode written with
// three digits, such as 100, fails to compile instead of being cut to 00. Being inline constexpr,
// it can sit in a header that several sources include and still be one object.
inline constexpr uint8_t kOrder[] = {TAV_SPC700_OPCODES(TAV_SPC700_NUMBER)};
#undef TAV_SPC700_NUMBER
// Compares each entry's opcode with its position, so that position i must hold opcode i. A table
// made by expanding the list into a plain initializer takes its index from position alone, and a
// misplaced entry would give two opcodes each other's handler or cost. For example, with 1E and 1F
// swapped, kOrder[0x1E] is 0x1F and the result is false at i = 30. It is constexpr so that the
// assertion below can run it during compilation.
constexpr bool InOrder()
{
    // The bound is the fixed 256, not the array's size. A list missing an entry in the middle
    // fails at the gap: without 10, kOrder[16] is 0x11. A list missing only FF would read past the
    // end at i = 255, which a constant expression does not allow, so compilation still stops.
    // Entries beyond 256 are not looked at here and are left to the size assertion.
    for (int i = 0; i < 256; i++)
        if (kOrder[i] != i)
            return false;
    // Reached only when all 256 positions matched. Together with the size assertion this means
    // each opcode is listed exactly once.
    return true;
}
// An entry takes one byte in kOrder, so sizeof is the entry count; changing the element type would
// break that equality. It stands before the order check so that a wrong count is reported under
// its own message.
static_assert(sizeof kOrder == 256, "the SPC700 list has one entry per opcode");
// Catches swapped, repeated or mistyped opcodes when the count is still 256, such as a copied line
// whose opcode was left unchanged. Only the opcode column is compared. Cycles, argument class and
// text take no part, so an edit to those needs checking by hand.
static_assert(InOrder(), "the SPC700 list runs in opcode order");
}  // namespace tav_spc700_list
