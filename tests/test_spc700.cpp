// SPC700 instructions: a table of one-instruction programs at $0200, the
// instruction lengths, and the behaviours that need more than one step.
#include <cstring>
#include <functional>

#include "tests/support/spc_fixture.h"

namespace {

using spctest::kClocksPerCycle;
using spctest::SpcFixture;

using Mem = std::vector<std::pair<uint16_t, uint8_t>>;

// Runs SPC700 instructions one Step at a time and compares registers, packed flags, PC, clock and
// RAM with expected values. CaseTable does this for the rows of kRows, the length sweep checks PC
// against kLengths for the opcodes that Jumps does not exclude, and the remaining tests run short
// programs or check the cost tables. They all work on the global IAPU, APU and APURegisters state,
// so loops that execute several cases call SetUp again before each one. Execution starts at the
// address of the latest Load, which therefore has to come before Step.
struct Regs {
    // The stack lies in page 1 and s is the low byte of the next free slot: with s = $EF a push
    // writes $01EF and leaves $EE, while a pop reads $01F0 first.
    uint8_t a, x, y, s, p;  // p packed: N V P B H I Z C
};

// One case of the table, filled by position, so the order of the fields must match the rows. The
// in fields describe the machine before the single step and the out fields after it.
struct Row {
    const char* name;
    std::vector<uint8_t> code;  // placed at $0200
    Regs in;
    // Written straight into RAM and not through the bus, so a row can give the counter at $00FD a
    // value such as 5 without the side effects of an access.
    Mem memIn;
    Regs out;
    // Only the addresses listed here are compared. A row that must prove nothing was written lists
    // the old value again, as CMP d,#i does with $05 at $10; an empty list checks no memory.
    Mem memOut;
    // An absolute address, not a length: BNE with offset $10 ends at $0202 + $10 = $0212 when
    // taken and at $0202 when not.
    uint16_t pc;  // after the instruction
    int cycles;   // SPC700 cycles charged, a taken branch's extra included
    // Optional preparation for what memIn cannot express. It runs after memIn is stored and before
    // the code is loaded; the default lets most rows leave it out.
    std::function<void()> setup = nullptr;
};

// Rows marked "differs from hardware" pin a deliberate choice of this program.
// clang-format off
const Row kRows[] = {
    {"ADC overflow to $80 sets V and N and clears H (differs from hardware: H)", {0x88, 0x01},
     {0x7F, 0, 0, 0xEF, 0x08}, {}, {0x80, 0, 0, 0xEF, 0xC0}, {}, 0x0202, 2},
    {"ADC with a low-digit carry leaves H clear (differs from hardware)", {0x88, 0x08},
     {0x08, 0, 0, 0xEF, 0x00}, {}, {0x10, 0, 0, 0xEF, 0x00}, {}, 0x0202, 2},
    {"ADC carry in and carry out", {0x88, 0xFF},
     {0x01, 0, 0, 0xEF, 0x01}, {}, {0x01, 0, 0, 0xEF, 0x01}, {}, 0x0202, 2},
    {"SBC $00-$01 borrows", {0xA8, 0x01},
     {0x00, 0, 0, 0xEF, 0x01}, {}, {0xFF, 0, 0, 0xEF, 0x80}, {}, 0x0202, 2},
    {"SBC $80-$01 overflows", {0xA8, 0x01},
     {0x80, 0, 0, 0xEF, 0x01}, {}, {0x7F, 0, 0, 0xEF, 0x41}, {}, 0x0202, 2},
    {"SBC clears H (differs from hardware)", {0xA8, 0x01},
     {0x10, 0, 0, 0xEF, 0x09}, {}, {0x0F, 0, 0, 0xEF, 0x01}, {}, 0x0202, 2},
    {"CMP A,#i sets C and NZ, keeps A and V", {0x68, 0x20},
     {0x10, 0, 0, 0xEF, 0x40}, {}, {0x10, 0, 0, 0xEF, 0xC0}, {}, 0x0202, 2},
    {"OR dd,ds reads the source first and writes the destination", {0x09, 0x11, 0x10},
     {0, 0, 0, 0xEF, 0}, {{0x10, 0x0F}, {0x11, 0xF0}}, {0, 0, 0, 0xEF, 0x80}, {{0x10, 0xFF}, {0x11, 0xF0}}, 0x0203, 6},
    {"CMP d,#i does not write", {0x78, 0x05, 0x10},
     {0, 0, 0, 0xEF, 0}, {{0x10, 0x05}}, {0, 0, 0, 0xEF, 0x03}, {{0x10, 0x05}}, 0x0203, 5},
    {"SBC (X),(Y) into (X)", {0xB9},
     {0, 0x10, 0x11, 0xEF, 0x01}, {{0x10, 0x09}, {0x11, 0x03}}, {0, 0x10, 0x11, 0xEF, 0x01}, {{0x10, 0x06}, {0x11, 0x03}},
     0x0201, 5},
    {"MUL $01 x $01: Z stays clear though Y ends 0 (differs from hardware)", {0xCF},
     {0x01, 0, 0x01, 0xEF, 0x02}, {}, {0x01, 0, 0x00, 0xEF, 0x00}, {}, 0x0201, 9},
    {"MUL sets Z for a zero product", {0xCF},
     {0x01, 0, 0x00, 0xEF, 0x00}, {}, {0x00, 0, 0x00, 0xEF, 0x02}, {}, 0x0201, 9},
    {"MUL 16-bit product", {0xCF},
     {0x80, 0, 0x02, 0xEF, 0x00}, {}, {0x00, 0, 0x01, 0xEF, 0x00}, {}, 0x0201, 9},
    {"DIV by zero gives $FF,$FF and V", {0x9E},
     {0x34, 0x00, 0x12, 0xEF, 0x00}, {}, {0xFF, 0x00, 0xFF, 0xEF, 0xC0}, {}, 0x0201, 12},
    {"DIV keeps the quotient's low byte, V clear (differs from hardware)", {0x9E},
     {0x00, 0x01, 0x02, 0xEF, 0x00}, {}, {0x00, 0x01, 0x00, 0xEF, 0x02}, {}, 0x0201, 12},
    {"DIV leaves H untouched (differs from hardware)", {0x9E},
     {0x34, 0x10, 0x12, 0xEF, 0x08}, {}, {0x23, 0x10, 0x04, 0xEF, 0x08}, {}, 0x0201, 12},
    {"DAA $0F gives $15 and clears C (differs from hardware)", {0xDF},
     {0x0F, 0, 0, 0xEF, 0x01}, {}, {0x15, 0, 0, 0xEF, 0x00}, {}, 0x0201, 3},
    {"DAA $9A gives $00 with C", {0xDF},
     {0x9A, 0, 0, 0xEF, 0x00}, {}, {0x00, 0, 0, 0xEF, 0x03}, {}, 0x0201, 3},
    {"DAA ignores H and C from an earlier addition (differs from hardware)", {0xDF},
     {0x12, 0, 0, 0xEF, 0x09}, {}, {0x12, 0, 0, 0xEF, 0x08}, {}, 0x0201, 3},
    {"DAS is a one-byte no-op (differs from hardware)", {0xBE},
     {0x1A, 0, 0, 0xEF, 0x01}, {}, {0x1A, 0, 0, 0xEF, 0x01}, {}, 0x0201, 3},
    {"XCN swaps the nibbles", {0x9F},
     {0x12, 0, 0, 0xEF, 0x00}, {}, {0x21, 0, 0, 0xEF, 0x00}, {}, 0x0201, 5},
    {"SUBW sets H on a signed low-byte overflow (differs from hardware)", {0x9A, 0x10},
     {0x00, 0, 0x00, 0xEF, 0x00}, {{0x10, 0x80}, {0x11, 0x00}}, {0x80, 0, 0xFF, 0xEF, 0x88}, {}, 0x0202, 5},
    {"SUBW clears H otherwise", {0x9A, 0x10},
     {0x05, 0, 0x00, 0xEF, 0x08}, {{0x10, 0x01}, {0x11, 0x00}}, {0x04, 0, 0x00, 0xEF, 0x01}, {}, 0x0202, 5},
    {"ADDW clears H (differs from hardware)", {0x7A, 0x10},
     {0xFF, 0, 0x0F, 0xEF, 0x08}, {{0x10, 0x01}, {0x11, 0x00}}, {0x00, 0, 0x10, 0xEF, 0x00}, {}, 0x0202, 5},
    {"CMPW sets C and NZ from the difference", {0x5A, 0x10},
     {0x00, 0, 0x10, 0xEF, 0x40}, {{0x10, 0x01}, {0x11, 0x10}}, {0x00, 0, 0x10, 0xEF, 0xC0}, {}, 0x0202, 4},
    {"MOVW d,YA costs 4 cycles and writes A then Y", {0xDA, 0x10},
     {0x34, 0, 0x12, 0xEF, 0x00}, {}, {0x34, 0, 0x12, 0xEF, 0x00}, {{0x10, 0x34}, {0x11, 0x12}}, 0x0202, 4},
    {"INCW carries into the high byte", {0x3A, 0x10},
     {0, 0, 0, 0xEF, 0x00}, {{0x10, 0xFF}, {0x11, 0x00}}, {0, 0, 0, 0xEF, 0x00}, {{0x10, 0x00}, {0x11, 0x01}}, 0x0202, 6},
    {"TSET1 sets Z from the old byte AND A (differs from hardware)", {0x0E, 0x00, 0x03},
     {0x0F, 0, 0, 0xEF, 0x00}, {{0x0300, 0xF0}}, {0x0F, 0, 0, 0xEF, 0x02}, {{0x0300, 0xFF}}, 0x0203, 6},
    {"TCLR1 clears the bits of A", {0x4E, 0x00, 0x03},
     {0x0F, 0, 0, 0xEF, 0x00}, {{0x0300, 0xFF}}, {0x0F, 0, 0, 0xEF, 0x00}, {{0x0300, 0xF0}}, 0x0203, 6},
    {"OR1 C,m.b with C set does not read the counter", {0x0A, 0xFD, 0x00},
     {0, 0, 0, 0xEF, 0x01}, {{0x00FD, 0x05}}, {0, 0, 0, 0xEF, 0x01}, {{0x00FD, 0x05}}, 0x0203, 5},
    {"AND1 C,m.b with C clear does not read the counter", {0x4A, 0xFD, 0x00},
     {0, 0, 0, 0xEF, 0x00}, {{0x00FD, 0x05}}, {0, 0, 0, 0xEF, 0x00}, {{0x00FD, 0x05}}, 0x0203, 4},
    {"EOR1 C,m.b always reads (and so clears the counter)", {0x8A, 0xFD, 0x00},
     {0, 0, 0, 0xEF, 0x00}, {{0x00FD, 0x01}}, {0, 0, 0, 0xEF, 0x01}, {{0x00FD, 0x00}}, 0x0203, 5},
    {"MOV1 m.b,C sets bit 5 of $0300", {0xCA, 0x00, 0xA3},
     {0, 0, 0, 0xEF, 0x01}, {{0x0300, 0x00}}, {0, 0, 0, 0xEF, 0x01}, {{0x0300, 0x20}}, 0x0203, 6},
    {"NOT1 m.b inverts bit 5 of $0300", {0xEA, 0x00, 0xA3},
     {0, 0, 0, 0xEF, 0x00}, {{0x0300, 0x21}}, {0, 0, 0, 0xEF, 0x00}, {{0x0300, 0x01}}, 0x0203, 5},
    {"CBNE $FD,r reads and clears the counter when it does not branch", {0x2E, 0xFD, 0x05},
     {0x03, 0, 0, 0xEF, 0x00}, {{0x00FD, 0x03}}, {0x03, 0, 0, 0xEF, 0x00}, {{0x00FD, 0x00}}, 0x0203, 5},
    {"MOV A,[d+X] takes the pointer's high byte from the next page", {0xE7, 0xFE},
     {0, 0x01, 0, 0xEF, 0x00}, {{0x00FF, 0x00}, {0x0100, 0x03}, {0x0000, 0x99}, {0x0300, 0x5A}, {0x9900, 0x11}},
     {0x5A, 0x01, 0, 0xEF, 0x00}, {}, 0x0202, 6},
    {"MOV A,[d]+Y adds Y to the pointer", {0xF7, 0x10},
     {0, 0, 0x02, 0xEF, 0x00}, {{0x10, 0xFF}, {0x11, 0x02}, {0x0301, 0x80}}, {0x80, 0, 0x02, 0xEF, 0x80}, {}, 0x0202, 6},
    {"MOV A,!a+X wraps at $FFFF", {0xF5, 0xFF, 0xFF},
     {0, 0x05, 0, 0xEF, 0x00}, {{0x0004, 0x00}}, {0x00, 0x05, 0, 0xEF, 0x02}, {}, 0x0203, 5},
    {"MOV (X)+,A stores and steps X", {0xAF},
     {0x77, 0x10, 0, 0xEF, 0x00}, {}, {0x77, 0x11, 0, 0xEF, 0x00}, {{0x10, 0x77}}, 0x0201, 4},
    {"MOV A,(X)+ loads and steps X", {0xBF},
     {0x00, 0xEE, 0, 0xEF, 0x00}, {{0x00EE, 0x80}}, {0x80, 0xEF, 0, 0xEF, 0x80}, {}, 0x0201, 4},
    {"MOV dd,ds copies without flags", {0xFA, 0x11, 0x10},
     {0, 0, 0, 0xEF, 0x02}, {{0x11, 0x80}}, {0, 0, 0, 0xEF, 0x02}, {{0x10, 0x80}}, 0x0203, 5},
    {"MOV X,SP sets NZ", {0x9D},
     {0, 0x00, 0, 0x80, 0x02}, {}, {0, 0x80, 0, 0x80, 0x80}, {}, 0x0201, 2},
    {"POP PSW with N and Z set keeps N only", {0x8E},
     {0, 0, 0, 0xEF, 0x00}, {{0x01F0, 0x82}}, {0, 0, 0, 0xF0, 0x80}, {}, 0x0201, 4},
    {"PUSH PSW pushes the packed flags", {0x0D},
     {0, 0, 0, 0xEF, 0x43}, {}, {0, 0, 0, 0xEE, 0x43}, {{0x01EF, 0x43}}, 0x0201, 4},
    {"CALL with S=$00 puts the low byte at $00FF", {0x3F, 0x00, 0x04},
     {0, 0, 0, 0x00, 0x00}, {}, {0, 0, 0, 0xFE, 0x00}, {{0x00FF, 0x03}, {0x0100, 0x02}}, 0x0400, 8},
    {"RET with S=$FE reads $00FF and $0100", {0x6F},
     {0, 0, 0, 0xFE, 0x00}, {{0x00FF, 0x34}, {0x0100, 0x12}}, {0, 0, 0, 0x00, 0x00}, {}, 0x1234, 5},
    {"PCALL calls into page $FF", {0x4F, 0x10},
     {0, 0, 0, 0xEF, 0x00}, {}, {0, 0, 0, 0xED, 0x00}, {{0x01EE, 0x02}, {0x01EF, 0x02}}, 0xFF10, 6},
    {"JMP [!a+X] reads the vector through the bus", {0x1F, 0x00, 0x03},
     {0, 0x02, 0, 0xEF, 0x00}, {{0x0302, 0x34}, {0x0303, 0x12}}, {0, 0x02, 0, 0xEF, 0x00}, {}, 0x1234, 6},
    {"TCALL 0 with the IPL shown jumps through the RAM beneath it", {0x01},
     {0, 0, 0, 0xEF, 0x00}, {}, {0, 0, 0, 0xED, 0x00}, {{0x01EE, 0x01}, {0x01EF, 0x02}}, 0x1234, 8,
     [] {
         // The vector goes in through the bus while the IPL is shown, and the jump must find it in
         // the RAM underneath. The low byte $34 comes first, so the target is $1234.
         TavAPUSetByte(0x34, 0xFFDE);
         TavAPUSetByte(0x12, 0xFFDF);
     }},
    {"TCALL 0 after reset uses the IPL bytes copied beneath the image", {0x01},
     {0, 0, 0, 0xEF, 0x00}, {}, {0, 0, 0, 0xED, 0x00}, {}, 0xF5E4, 8},
    {"TCALL 15 uses $FFC0", {0xF1},
     {0, 0, 0, 0xEF, 0x00}, {}, {0, 0, 0, 0xED, 0x00}, {}, 0xEFCD, 8},
    {"BRK takes $FFE0 (differs from hardware's vector), sets B, clears I", {0x0F},
     {0, 0, 0, 0xEF, 0x05}, {}, {0, 0, 0, 0xEC, 0x11}, {{0x01EF, 0x02}, {0x01EE, 0x01}, {0x01ED, 0x05}}, 0x0400, 8,
     [] {
         TavAPUSetByte(0x00, 0xFFE0);
         TavAPUSetByte(0x04, 0xFFE1);
     }},
    {"BNE taken adds two cycles", {0xD0, 0x10},
     {0, 0, 0, 0xEF, 0x00}, {}, {0, 0, 0, 0xEF, 0x00}, {}, 0x0212, 4},
    {"BNE not taken", {0xD0, 0x10},
     {0, 0, 0, 0xEF, 0x02}, {}, {0, 0, 0, 0xEF, 0x02}, {}, 0x0202, 2},
    {"BRA adds nothing beyond its cost", {0x2F, 0xFE},
     {0, 0, 0, 0xEF, 0x00}, {}, {0, 0, 0, 0xEF, 0x00}, {}, 0x0200, 4},
    {"BBS3 branches on bit 3", {0x63, 0x10, 0x80},
     {0, 0, 0, 0xEF, 0x00}, {{0x10, 0x08}}, {0, 0, 0, 0xEF, 0x00}, {}, 0x0183, 7},
    {"MOV SP,X changes no flag", {0xBD},
     {0, 0x00, 0, 0x80, 0x02}, {}, {0, 0x00, 0, 0x00, 0x02}, {}, 0x0201, 2},
    {"DBNZ Y loops", {0xFE, 0xFE},
     {0, 0, 0x02, 0xEF, 0x00}, {}, {0, 0, 0x01, 0xEF, 0x00}, {}, 0x0200, 6},
    {"DBNZ d falls through at zero", {0x6E, 0x10, 0xFD},
     {0, 0, 0, 0xEF, 0x00}, {{0x10, 0x01}}, {0, 0, 0, 0xEF, 0x00}, {{0x10, 0x00}}, 0x0203, 5},
    {"CLRV clears V and H", {0xE0},
     {0, 0, 0, 0xEF, 0x49}, {}, {0, 0, 0, 0xEF, 0x01}, {}, 0x0201, 2},
    {"ROR A rotates the carry in", {0x7C},
     {0x02, 0, 0, 0xEF, 0x01}, {}, {0x81, 0, 0, 0xEF, 0x80}, {}, 0x0201, 2},
    {"ASL !a", {0x0C, 0x00, 0x03},
     {0, 0, 0, 0xEF, 0x00}, {{0x0300, 0x81}}, {0, 0, 0, 0xEF, 0x01}, {{0x0300, 0x02}}, 0x0203, 5},
};
// clang-format on

class SpcOps : public SpcFixture {};

TEST_F(SpcOps, CaseTable)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // GoogleTest calls SetUp once for the whole test, so the loop calls it again to keep RAM,
        // flags and clock changes of one row from reaching the next.
        SetUp();
        for (const auto& [addr, val] : row.memIn)
            IAPU.RAM[addr] = val;
        if (row.setup)
            row.setup();
        // Loading comes after memIn and setup, so the instruction bytes win if a row also touched
        // $0200, and PC is left on the instruction.
        Load(0x0200, row.code);
        SetRegs(row.in.a, row.in.x, row.in.y, row.in.s, row.in.p);
        // The clock is compared as a difference, so a row does not depend on where the clock
        // stands after SetUp or after its own setup function.
        int32_t before = APU.Clock;
        Step();
        EXPECT_EQ(A(), row.out.a);
        EXPECT_EQ(APURegisters.X, row.out.x);
        EXPECT_EQ(Y(), row.out.y);
        EXPECT_EQ(APURegisters.S, row.out.s);
        // The flags are compared as one packed byte, so a row also pins the flags its instruction
        // must leave alone. CLRV turns $49 into $01: V and H go, C stays.
        EXPECT_EQ(PackedP(), row.out.p);
        EXPECT_EQ(IAPU.PC, row.pc);
        // Rows count SPC700 cycles while the clock counts finer units. A taken BNE must advance it
        // by 4 * kClocksPerCycle, an untaken one by 2 * kClocksPerCycle.
        EXPECT_EQ(APU.Clock - before, row.cycles * kClocksPerCycle);
        // RAM is read directly, since a bus read of $00FD would clear the counter being checked.
        for (const auto& [addr, val] : row.memOut)
            EXPECT_EQ(IAPU.RAM[addr], val) << "at $" << std::hex << addr;
    }
}

// Byte counts by the operand forms: 1 for implied, register and (X) forms;
// 2 for #i, d, d+X, d+Y, [d+X], [d]+Y, r and u; 3 for !a forms, m.b, dd,ds,
// d,#i and d,r.
constexpr uint8_t kLengths[256] = {
    /* 0x */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,
    /* 1x */ 2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,
    /* 2x */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,
    /* 3x */ 2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 3,
    /* 4x */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,
    /* 5x */ 2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,
    /* 6x */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,
    /* 7x */ 2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 1,
    /* 8x */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 3,
    /* 9x */ 2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,
    /* Ax */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,
    /* Bx */ 2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,
    /* Cx */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,
    /* Dx */ 2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 3, 1,
    /* Ex */ 1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 1, 1,
    /* Fx */ 2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 3, 2, 1, 1, 2, 1,
};

// Names the opcodes whose PC after one step may not be the next instruction, so the length sweep
// can skip them. Conditional branches count even when they would not be taken. The three patterns
// cover 16 + 16 + 8 opcodes and the switch adds 12, which leaves 204 for the sweep.
bool Jumps(int op)
{
    int lo = op & 0x0F, hi = op >> 4;
    if (lo == 0x01)
        return true;  // TCALL
    if (lo == 0x03)
        return true;  // BBS, BBC
    // Only odd high digits are branches, such as $D0 for BNE. The even ones are flag instructions
    // like $20 CLRP, $40 SETP and $E0 CLRV, which the sweep still checks.
    if (lo == 0x00 && (hi & 1))
        return true;  // conditional branches
    // The jumps, calls, returns and loop instructions that fit no column pattern. SLEEP ($EF) and
    // STOP ($FF) are left out on purpose of the rule: they move PC on by one byte like any other
    // one-byte instruction.
    switch (op) {
    case 0x0F:
    case 0x1F:
    case 0x2E:
    case 0x2F:
    case 0x3F:
    case 0x4F:
    case 0x5F:
    case 0x6E:
    case 0x6F:
    case 0x7F:
    case 0xDE:
    case 0xFE: return true;
    }
    return false;
}

// Checks instruction lengths by stepping each opcode once from $0200. Two operand bytes are loaded
// every time; a shorter instruction leaves the rest unread as code because only one step is made.
TEST_F(SpcOps, EveryNonJumpingOpcodeMovesPcByItsLength)
{
    for (int op = 0; op < 256; op++) {
        if (Jumps(op))
            continue;
        // A fresh machine for each opcode, since SLEEP and STOP clear Running and others change
        // the stack pointer, the flags or memory.
        SetUp();
        // Operands that stay clear of the I/O page: d = $10, !a = $0310.
        Load(0x0200, {static_cast<uint8_t>(op), 0x10, 0x03});
        SetRegs(0x00, 0x00, 0x00, 0xEF, 0x00);
        Step();
        // For example, $E8 (MOV A,#i) has length 2 and must end at $0202. The opcode is printed in
        // hex to find its place in kLengths.
        EXPECT_EQ(IAPU.PC, 0x0200 + kLengths[op]) << "opcode " << std::hex << op;
    }
}

// Checks that the clock costs are the cycle counts scaled by ClocksPerCycle. The reset has to
// follow the assignment, because the scaled values are checked for the new setting right after it.
TEST_F(SpcOps, CostTableFollowsClocksPerCycle)
{
    // Several scales, one of them odd, show that the costs are not tied to a single setting. DIV
    // at 12 cycles must cost 168, 204 and 360 clocks.
    for (int32_t per : {14, 17, 30}) {
        IAPU.ClocksPerCycle = per;
        TavResetAPU();
        EXPECT_EQ(IAPU.ClocksPerTwoCycles, 2 * per);
        for (int op = 0; op < 256; op++) {
            // These are base costs: the two extra cycles of a taken conditional branch are not in
            // the table, so BNE can stand at the lower bound of 2 and still be charged 4.
            EXPECT_GE(TavAPUCycleLengths[op], 2);
            EXPECT_LE(TavAPUCycleLengths[op], 12);
            EXPECT_EQ(TavAPUCycles[op], TavAPUCycleLengths[op] * per);
        }
    }
    // The same costs that the MOVW d,YA and DIV rows of kRows measure on the clock, checked here
    // in the table itself.
    EXPECT_EQ(TavAPUCycleLengths[0xDA], 4);
    EXPECT_EQ(TavAPUCycleLengths[0x9E], 12);
}

TEST_F(SpcOps, FetchWrapsAtTheTopOfRam)
{
    // With the IPL shown, a fetch at $FFFF would see the image and not the RAM byte written below.
    HideIpl();
    IAPU.RAM[0xFFFF] = 0xE8;  // MOV A,#$5A with its operand at $0000
    IAPU.RAM[0x0000] = 0x5A;
    IAPU.PC = 0xFFFF;
    Step();
    EXPECT_EQ(A(), 0x5A);
    // The two-byte instruction starts at $FFFF, so PC must wrap within 16 bits: $FFFF + 2 gives
    // $0001.
    EXPECT_EQ(IAPU.PC, 0x0001);
}

// Reads operand $10 twice with the direct page flag set and then clear. The two candidate
// addresses hold different values, so A tells which page was used: $22 from $0110, $11 from $0010.
TEST_F(SpcOps, ClrpAndSetpSwitchTheDirectPage)
{
    IAPU.RAM[0x0010] = 0x11;
    IAPU.RAM[0x0110] = 0x22;
    Load(0x0200, {0x40, 0xE4, 0x10, 0x20, 0xE4, 0x10});  // SETP; MOV A,$10; CLRP; MOV A,$10
    SetRegs(0, 0, 0, 0xEF, 0);
    Step();
    Step();
    EXPECT_EQ(A(), 0x22);
    Step();
    Step();
    EXPECT_EQ(A(), 0x11);
}

// RETI must restore the flags so that the very next direct page access obeys them. It pops P
// first, then the low and high bytes of PC.
TEST_F(SpcOps, RetiRestoresDirectPageOne)
{
    IAPU.RAM[0x01F0] = 0x20;  // P with bit 5
    IAPU.RAM[0x01F1] = 0x00;  // return to $0400
    IAPU.RAM[0x01F2] = 0x04;
    IAPU.RAM[0x0110] = 0x66;
    IAPU.RAM[0x0010] = 0x99;
    Load(0x0400, {0xE4, 0x10});
    // Loaded last so that execution begins at the RETI; the code at $0400 is reached only through
    // the popped address.
    Load(0x0200, {0x7F});
    SetRegs(0, 0, 0, 0xEF, 0);
    Step();
    EXPECT_EQ(IAPU.PC, 0x0400);
    EXPECT_EQ(APURegisters.PC, 0x0400);
    // Three bytes are popped, so S goes from $EF to $F2.
    EXPECT_EQ(APURegisters.S, 0xF2);
    Step();
    // $66 lies at $0110 and $99 at $0010, so this passes only if bit 5 of the popped P selects
    // page 1 for addressing.
    EXPECT_EQ(A(), 0x66);
}

TEST_F(SpcOps, IncAndDecRaiseTheWakeCountButIncwDoesNot)
{
    // In order: INC A, DEC X, INC Y, INC d, DEC d+X and DEC !a, which must each count, then INCW
    // and DECW, which must not.
    Load(0x0200, {0xBC, 0x1D, 0xFC, 0xAB, 0x10, 0x9B, 0x10, 0x8C, 0x00, 0x03, 0x3A, 0x10, 0x1A, 0x10});
    SetRegs(0, 0, 0, 0xEF, 0);
    for (int i = 0; i < 6; i++)
        Step();
    // Checked between the two groups, so a word instruction that counted could not make up for a
    // byte instruction that did not.
    EXPECT_EQ(IAPU.WakeCount, 6u);
    Step();
    Step();
    EXPECT_EQ(IAPU.WakeCount, 6u);
}

// Runs the same sequence for SLEEP ($EF) and STOP ($FF): the instruction stops the CPU with PC
// already past itself, and a port write from the main CPU's side starts it again.
TEST_F(SpcOps, SleepAndStopClearRunningAndResumeAfterThemselves)
{
    for (uint8_t op : {uint8_t(0xEF), uint8_t(0xFF)}) {
        // The second opcode needs a new start, because the first pass leaves $42 in A and would
        // make the last check pass by itself.
        SetUp();
        Load(0x0200, {op, 0xE8, 0x42});
        SetRegs(0, 0, 0, 0xEF, 0);
        Step();
        EXPECT_EQ(IAPU.Running, 0);
        // PC must already point at the following MOV, otherwise resuming would execute the stop
        // instruction again.
        EXPECT_EQ(IAPU.PC, 0x0201);
        // A port access sets it running again; it carries on after SLEEP.
        TavAPUPortWrite(0x00, 0x2140);
        EXPECT_EQ(IAPU.Running, 1);
        // The target is the current clock, yet MOV A,#$42 must have run by the time this returns.
        TavAPUCatchUp(APU.Clock);
        EXPECT_EQ(A(), 0x42);
    }
}

}  // namespace
