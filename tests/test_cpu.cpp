// The main 65c816 instance on a real memory map: tiny programs, one row per
// case {registers, P, E, memory} -> {registers, P, memory, cycle delta}.
// With every block plain memory at cost 8, an opcode or operand byte costs
// 8, a data byte 8, an internal cycle 6.
#include <random>

#include "sound/apu.h"
#include "sound/spc700.h"
#include "tools/debug.h"
#include "tests/support/cpu_rig.h"

namespace {

using cpurig::MainRig;

// One table row: RunCase assembles code, loads input, runs the steps and compares with output.
// Rows whose bytes are written out in input have no instructions in code and give steps
// themselves.
struct Case {
    const char* name;
    const char* code;    // instructions separated by '|', assembled at PB:PC
    const char* input;   // registers and memory; PB and PC place the code ($00:8000)
    const char* output;  // what must hold afterwards (T: table in use as M X digits)
    // For example lda #$12 costs 16, opcode 8 and operand 8, while an implied instruction such as
    // xce costs 14, opcode 8 and one internal 6.
    int cycles;          // master-clock units from the first opcode fetch, -1 unchecked
    // Zero stands for the number of instructions in code. A row gives its own count when that
    // differs, as for a block move that runs three passes from one instruction.
    int steps = 0;       // instructions to run (default: one per instruction of code)
};

// Cuts at '|' and trims spaces, so "plp | lda #$12" gives "plp" and "lda #$12".
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    // The bound includes the size: a string that ends in '|' makes one more pass with an empty
    // part. The last pass sets j to the size and so i to one past it, which ends the loop before
    // substr could be given a position out of range.
    while (i <= s.size()) {
        size_t j = s.find('|', i);
        if (j == std::string::npos)
            j = s.size();
        std::string part = s.substr(i, j - i);
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        // An empty part must not stay, since RunCase uses the number of parts as its default step
        // count.
        if (!part.empty())
            out.push_back(part);
        i = j + 1;
    }
    return out;
}

// Runs one case on a fresh machine; returns the differences.
std::string RunCase(MainRig& rig, const Case& c)
{
    // A copy that can be changed, because the lookups below use operator[].
    cpurig::State in = cpurig::ParseState(c.input);
    uint32_t pb = in.regs.count("PB") ? in.regs["PB"] : 0;
    uint32_t pc = in.regs.count("PC") ? in.regs["PC"] : 0x8000;
    // Emulation forces both widths to 8 bits; otherwise bit $20 of P decides for the accumulator
    // and $10 for the index registers. The widths are taken once from the input, so an instruction
    // that changes them does not alter how later ones in the row are assembled.
    bool e = in.regs["E"], m8 = e || (in.regs["P"] & 0x20), x8 = e || (in.regs["P"] & 0x10);
    uint32_t at = (pb << 16) | pc;
    auto parts = Split(c.code);
    for (auto& line : parts) {
        cpurig::Assembled a = cpurig::Assemble(line, m8, x8);
        // Returned as a difference, so a typing error in a row fails that row with its own text
        // and the other rows still run.
        if (!a.ok)
            return "cannot assemble " + line;
        for (int k = 0; k < a.length; k++)
            rig.At(at++) = a.bytes[k];
    }
    rig.Load(in, pb, uint16_t(pc));
    // Cleared after loading and just before the first step, so that only the row's instructions
    // are counted.
    CPU.CycleCount = 0;
    int steps = c.steps ? c.steps : int(parts.size());
    for (int i = 0; i < steps; i++)
        rig.Step();
    std::string diff = cpurig::Differences(rig, cpurig::ParseState(c.output));
    // Appended to the register and memory differences, so one failure shows both.
    if (c.cycles >= 0 && CPU.CycleCount != c.cycles)
        diff += "cycles=" + std::to_string(CPU.CycleCount) + " (want " + std::to_string(c.cycles) + ")";
    return diff;
}

// A new machine for each row keeps memory, registers and flags from leaking into the next.
// Comparing with an empty string makes googletest print the differences themselves when a row
// fails.
void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        MainRig rig;
        EXPECT_EQ(RunCase(rig, c), "") << c.name;
    }
}

// ---------------------------------------------------------------------------

TEST(CpuModes, EffectiveAddressesWrapsAndCosts)
{
    // Direct page addresses stay in bank 0: $fff0 + $20 = $10010 becomes $0010. A pointer read
    // there may still run on, so its next byte after $00FFFF comes from $010000. Absolute indexed
    // addresses carry into the bank: $7e:ffff + 1 is $7f0000. The first row costs 24, three bytes
    // at 8, with nothing added for the nonzero low byte of D; dp,X adds one internal 6 for 30.
    RunCases({
        {"dp wraps within bank 0", "lda $20", "P=$30 D=$fff0 ($000010)=$5a", "A=$005a", 24},
        {"dp,X wraps within bank 0", "lda $f0,x", "P=$20 D=$ff00 X=$0020 ($000010)=$5b", "A=$005b", 30},
        {"dp,Y", "ldx $f0,y", "P=$10 D=$0100 Y=$0005 ($0001f5)=$5c", "X=$005c", 30},
        {"sr,S in emulation does not wrap into page 1", "lda $02,s", "E=1 S=$01ff ($000201)=$77", "A=$0077", 30},
        {"(dp),Y pointer high byte from $000100 in emulation", "lda ($ff),y",
         "E=1 Y=$03 ($0000ff)=$00 ($000100)=$20 ($002003)=$44", "A=$0044", 40},
        {"[dp] bank byte past the end of bank 0", "lda [$00]",
         "P=$30 D=$fffe ($00fffe)=$34 ($00ffff)=$12 ($010000)=$7f ($7f1234)=$99", "A=$0099", 48},
        {"[dp],Y carries into the next bank", "lda [$10],y",
         "P=$20 Y=$0010 ($000010)=$f0 ($000011)=$ff ($000012)=$7e ($7f0000)=$46", "A=$0046", 48},
        {"(dp) pointer at $00FFFF takes its high byte from $010000", "lda ($ff)",
         "P=$30 D=$ff00 DBR=$7e ($00ffff)=$34 ($010000)=$12 ($7e1234)=$66", "A=$0066", 40},
        {"16-bit data at $00FFFF reads $010000", "lda $ffff", "P=$00 ($00ffff)=$cd ($010000)=$ab", "A=$abcd", 40},
        {"abs,X carries into the next bank", "lda $ffff,x", "P=$30 DBR=$7e X=$0001 ($7f0000)=$42", "A=$0042", 32},
        {"abs,X from bank $FF wraps to bank 0", "lda $ffff,x", "P=$30 DBR=$ff X=$0001 ($000000)=$43", "A=$0043", 32},
        {"long,X wraps the 24-bit space", "lda $ffffff,x", "P=$30 X=$0002 ($000001)=$44", "A=$0044", 40},
        {"(sr,S),Y wraps the 24-bit space", "lda ($01,s),y",
         "P=$20 DBR=$ff Y=$0002 ($0001f0)=$ff ($0001f1)=$ff ($000001)=$45", "A=$0045", 52},
        {"(dp,X)", "lda ($10,x)", "P=$30 X=$04 DBR=$12 ($000014)=$00 ($000015)=$90 ($129000)=$47", "A=$0047", 46},
        {"immediate keeps the hidden half of A", "lda #$12", "P=$30 A=$ab00", "A=$ab12 P=$30", 16},
        {"16-bit immediate", "lda #$8001", "P=$00", "A=$8001 P=$80", 24},
        {"8-bit STX writes one byte", "stx $10", "P=$10 X=$00aa ($000011)=$55", "($000010)=$aa ($000011)=$55", 24},
        {"16-bit STZ writes two bytes", "stz $10", "P=$00 ($000010)=$55 ($000011)=$55", "($000010)=$00 ($000011)=$00",
         32},
        {"8-bit LDX leaves the high byte of X at 0", "ldx #$ff", "P=$10", "X=$00ff P=$90", 16},
        {"no page-crossing penalty", "lda $10ff,y", "P=$30 Y=$0001 ($001100)=$01", "A=$0001", 32},
    });
}

// T shows the opcode table by its M and X digits, which need not follow P in emulation mode: after
// PLP has cleared both bits P is $00 but T stays 11. XCE exchanges carry and E, so leaving
// emulation with carry clear turns P=$30 into $31.
TEST(CpuModes, WidthAndTableChanges)
{
    // In the two-instruction row PLP costs 28 and the LDA 16, together 44. The LDA is at $8001 and
    // takes two bytes, so PC=$8003 proves the 8-bit form was used.
    RunCases({
        {"XCE into emulation", "xce", "P=$01 X=$1234 Y=$5678 S=$1234", "E=1 P=$30 X=$0034 Y=$0078 S=$0134 T=11", 14},
        {"XCE out of emulation keeps M and X", "xce", "E=1 P=$30", "E=0 P=$31 T=11", 14},
        {"REP #$30 in emulation keeps M and X", "rep #$30", "E=1 P=$30", "E=1 P=$30 T=11", 22},
        {"REP #$10 with M set selects M1X0", "rep #$10", "P=$30", "P=$20 T=10", 22},
        {"REP #$20 with X set selects M0X1", "rep #$20", "P=$30", "P=$10 T=01", 22},
        {"SEP #$30 clears the high index bytes", "sep #$30", "P=$00 X=$1234 Y=$5678", "P=$30 X=$0034 Y=$0078 T=11", 22},
        {"REP #$C3 clears C, N, V and Z", "rep #$c3", "P=$f3", "P=$30", 22},
        {"SEP #$02 sets Z", "sep #$02", "P=$30 A=$0001", "P=$32", 22},
        {"SEP #$80 sets N", "sep #$80", "P=$30", "P=$b0", 22},
        {"PLP in emulation may clear M and X; the table stays 8-bit", "plp", "E=1 ($0001f0)=$00", "P=$00 T=11 S=$01f0",
         28},
        {"PLP in native mode selects by the pulled bits", "plp", "P=$30 ($0001f0)=$10 X=$00ff", "P=$10 T=01 X=$00ff",
         28},
        {"after PLP clears M in emulation, LDA # is one byte", "plp | lda #$12", "E=1 A=$ab00 ($0001f0)=$00",
         "A=$ab12 PC=$8003", 44},
        {"PLP with X set clears the high index bytes", "plp", "P=$00 X=$1234 ($0001f0)=$30", "X=$0034 T=11", 28},
    });
    // The marks in missing are not part of the processor state that a row can describe, so they
    // are zeroed and read around RunCase. Both runs share this machine; the second one writes its
    // code over the first.
    MainRig rig;
    missing.EmulationMode = 0;
    EXPECT_EQ(RunCase(rig, {"REP marks emulation mode", "rep #$30", "E=1 P=$30", "", -1}), "");
    EXPECT_EQ(missing.EmulationMode, 1);
    missing.DecimalMode = 0;
    EXPECT_EQ(RunCase(rig, {"SED marks decimal mode", "sed", "P=$30", "P=$38", 14}), "");
    EXPECT_EQ(missing.DecimalMode, 1);
}

// In 8-bit mode the upper half of A must survive: INC A turns $12ff into $1200 and sets Z from the
// low byte alone. CMP works as a subtraction, so $7f against $80 gives $ff with N set and C clear.
TEST(CpuAlu, DataInstructionsInBothWidths)
{
    // Read-modify-write costs are the least obvious. TSB on a byte is opcode 8, operand 8, read 8,
    // internal 6 and write 8, or 38. DEC of a word moves 16 each way, which makes 54. ASL dp,X
    // adds a second internal 6 for the index and reaches 44.
    RunCases({
        {"INC A keeps the high byte", "inc a", "P=$30 A=$12ff", "A=$1200 P=$32", 14},
        {"DEC of a word $0000", "dec $10", "P=$00 ($000010)=$00 ($000011)=$00", "P=$80 ($000010)=$ff ($000011)=$ff",
         54},
        {"CMP #$80 with A=$7F", "cmp #$80", "P=$30 A=$007f", "P=$b0", 16},
        {"CPX #$0001 with X=0", "cpx #$0001", "P=$20 X=$0000", "P=$a0", 24},
        {"CMP equal", "cmp $10", "P=$30 A=$0042 ($000010)=$42", "P=$33", 24},
        {"BIT # changes Z only", "bit #$c0", "P=$f0 A=$0000", "P=$f2", 16},
        {"BIT memory takes N and V from the operand", "bit $10", "P=$30 A=$0000 ($000010)=$c0", "P=$f2", 24},
        {"16-bit BIT takes N and V from bits 15 and 14", "bit $10", "P=$00 A=$0001 ($000010)=$01 ($000011)=$40",
         "P=$40", 32},
        {"TSB", "tsb $10", "P=$30 A=$00f0 ($000010)=$0f", "P=$32 ($000010)=$ff", 38},
        {"TRB", "trb $10", "P=$30 A=$000f ($000010)=$ff", "P=$30 ($000010)=$f0", 38},
        {"ROL with carry", "rol $10", "P=$31 ($000010)=$80", "P=$31 ($000010)=$01", 38},
        {"ROR with carry", "ror $10", "P=$31 ($000010)=$01", "P=$b1 ($000010)=$80", 38},
        {"LSR to zero", "lsr $10", "P=$b0 ($000010)=$01", "P=$33 ($000010)=$00", 38},
        {"16-bit ASL A", "asl a", "P=$00 A=$8000", "A=$0000 P=$03", 14},
        {"16-bit ROR A", "ror a", "P=$01 A=$0002", "A=$8001 P=$80", 14},
        {"ASL dp,X costs 12 internal", "asl $10,x", "P=$30 X=$01 ($000011)=$40", "P=$b0 ($000011)=$80", 44},
        {"INC abs,X", "inc $1000,x", "P=$30 X=$01 ($001001)=$ff ($001002)=$00", "P=$32 ($001001)=$00 ($001002)=$00",
         46},
        {"AND 16-bit", "and #$0ff0", "P=$00 A=$1234", "A=$0230 P=$00", 24},
        {"EOR to zero", "eor $10", "P=$30 A=$005a ($000010)=$5a", "A=$0000 P=$32", 24},
        {"ORA long", "ora $7e0010", "P=$30 A=$0001 ($7e0010)=$80", "A=$0081 P=$b0", 40},
    });
}

// Carry set before SBC means no borrow, and carry set after it means none was needed: 46 - 12 with
// carry clear is 33. In the decimal rows V stays clear, even for 58 + 46 + 1, which gives 05 and a
// carry.
TEST(CpuAlu, AdcSbcEdgeCases)
{
    // Digits above 9 are corrected one at a time. For $0f + $0f the low digits make 30; less 10
    // that leaves 20, whose low four bits are 4 with a carry into the high digit, so the result is
    // $14. For $fa + $0b the low digit is 21 - 10 = 11, written $b, and the high one 16 - 10 = 6,
    // giving $6b with carry.
    RunCases({
        {"decimal 58 + 46 + 1", "adc #$46", "P=$39 A=$0058", "A=$0005 P=$39", 16},
        {"decimal 99 + 01", "adc #$01", "P=$38 A=$0099", "A=$0000 P=$3b", 16},
        {"decimal 00 - 01", "sbc #$01", "P=$39 A=$0000", "A=$0099 P=$b8", 16},
        {"decimal 46 - 12 - borrow", "sbc #$12", "P=$38 A=$0046", "A=$0033 P=$39", 16},
        {"decimal 9999 + 0001", "adc #$0001", "P=$08 A=$9999", "A=$0000 P=$0b", 24},
        {"decimal 1234 + 8766", "adc #$8766", "P=$08 A=$1234", "A=$0000 P=$0b", 24},
        {"decimal 0000 - 0001", "sbc #$0001", "P=$09 A=$0000", "A=$9999 P=$88", 24},
        {"non-decimal digits 0F + 0F", "adc #$0f", "P=$38 A=$000f", "A=$0014 P=$38", 16},
        {"non-decimal digits keep the hidden half", "adc #$0b", "P=$38 A=$12fa", "A=$126b P=$39", 16},
        {"binary 7F + 01 overflows", "adc #$01", "P=$30 A=$007f", "A=$0080 P=$f0", 16},
        {"binary FF + 01 carries", "adc #$01", "P=$30 A=$00ff", "A=$0000 P=$33", 16},
        {"binary 80 - 01 overflows", "sbc #$01", "P=$31 A=$0080", "A=$007f P=$71", 16},
        {"binary 00 - 01 borrows", "sbc #$01", "P=$31 A=$0000", "A=$00ff P=$b0", 16},
        {"binary 05 - 03 - borrow", "sbc #$03", "P=$30 A=$0005", "A=$0001 P=$31", 16},
        {"binary 7FFF + 0001", "adc #$0001", "P=$00 A=$7fff", "A=$8000 P=$c0", 24},
        {"binary 8000 - 0001", "sbc #$0001", "P=$01 A=$8000", "A=$7fff P=$41", 24},
        {"ADC dp", "adc $10", "P=$30 A=$0001 ($000010)=$02", "A=$0003 P=$30", 24},
        {"SBC (sr,S),Y 16-bit", "sbc ($01,s),y",
         "P=$01 A=$0005 Y=$0001 ($0001f0)=$00 ($0001f1)=$20 ($002001)=$02 ($002002)=$00", "A=$0003 P=$01", 60},
    });
}

// The immediate forms of ADC and SBC read through the bus, at the cost of
// the block that holds the operand.
TEST(CpuAlu, AdcImmediateReadsThroughTheBus)
{
    MainRig rig;
    // The index is the address shifted right by 12, so this makes $008000 to $008FFF cost 6 a
    // byte. With the usual 8, an operand charged at a fixed rate could not be told from one read
    // through the map.
    Memory.BlockCost[0x008] = 6;
    rig.Poke(0x008000, {0x69, 0x05});
    rig.Load(cpurig::ParseState("P=$30 A=$0001"), 0, 0x8000);
    CPU.CycleCount = 0;
    rig.Step();
    EXPECT_EQ(Registers.A, 6);
    EXPECT_EQ(CPU.CycleCount, 12);  // opcode 6, operand through the bus 6
    EXPECT_EQ(rig.Pc(), 0x8002u);
}

// Decimal ADC and SBC of valid BCD operands against plain BCD arithmetic.
TEST(CpuAlu, DecimalModeAgreesWithBcdArithmetic)
{
    // Packs one decimal digit into each four bits, lowest first: 46 becomes $46. A number with
    // more digits than asked for loses its upper ones.
    auto bcd = [](uint32_t n, int digits) {
        uint32_t r = 0;
        for (int k = 0; k < digits; k++, n /= 10)
            r |= (n % 10) << (4 * k);
        return r;
    };
    // The inverse, from the highest digit down: $46 gives 4 * 10 + 6 = 46.
    auto bin = [](uint32_t v, int digits) {
        uint32_t r = 0;
        for (int k = digits - 1; k >= 0; k--)
            r = r * 10 + ((v >> (4 * k)) & 0xF);
        return r;
    };
    MainRig rig;
    // The seed is fixed, so a failing pair comes up again on the next run.
    std::mt19937 rng(816);
    for (int wide = 0; wide < 2; wide++) {
        int digits = wide ? 4 : 2;
        uint32_t range = wide ? 10000 : 100;
        for (int n = 0; n < 6000; n++) {
            uint32_t a = rng() % range, m = rng() % range, c = rng() & 1;
            bool sub = rng() & 1;
            uint32_t mb = bcd(m, digits);
            // Three bytes are written in both widths. With an 8-bit accumulator the instruction
            // ends after the second, and the third is not run because the PC is put back before
            // the next step.
            rig.Poke(0x008000, {uint8_t(sub ? 0xE9 : 0x69), uint8_t(mb), uint8_t(mb >> 8)});
            Registers.A = uint16_t(bcd(a, digits));
            Registers.P = uint16_t(0x08 | (wide ? 0 : 0x30) | c);
            // The machine is reused for 12000 runs without Load, so each write to P needs these
            // calls: the flags are kept split while running, as in ICPU.Carry, and the opcode
            // table depends on the widths in P. With the old table the 16-bit operands would be
            // read as 8-bit ones.
            UnpackStatus();
            SelectOpcodeTable();
            // The last step left the PC behind its instruction, so it goes back to the bytes just
            // written.
            TavSetPCBase(0x008000);
            rig.Step();
            // SBC takes away one more when carry is clear. With a=0, m=1, c=1 this is -1, and with
            // c=0 it is -2.
            int32_t want = sub ? int32_t(a) - int32_t(m) - int32_t(1 - c) : int32_t(a + m + c);
            // For SBC carry means the result did not go below zero; for ADC it means the sum no
            // longer fits the digits.
            uint32_t want_carry = sub ? want >= 0 : want >= int32_t(range);
            // Brings the result back into range after carry has been judged: -1 becomes 99 for two
            // digits, and 105 becomes 5. The lowest difference is -range, so adding range once is
            // enough to keep the left side from being negative.
            want = (want + int32_t(range)) % int32_t(range);
            uint32_t got = Registers.A & (wide ? 0xFFFF : 0xFF);
            // ASSERT ends the test at the first wrong pair, where EXPECT could print thousands.
            ASSERT_EQ(bin(got, digits), uint32_t(want)) << (sub ? "sbc " : "adc ") << a << " " << m << " c" << c;
            ASSERT_EQ(ICPU.Carry, want_carry) << (sub ? "sbc " : "adc ") << a << " " << m << " c" << c;
        }
    }
}

// Branch offsets count from the next instruction: $8002 + $10 is $8012, and $fe goes back two
// bytes to the branch itself. The sum keeps its bank, so in bank $7e $fff2 + $20 lands on $0012. A
// taken branch costs 6 more than the 16 of one not taken.
TEST(CpuControl, BranchesJumpsCallsAndReturns)
{
    // JSR at $8000 pushes $8002, its own last byte, and RTS adds one to reach $8003. Its row with
    // two steps costs 46 + 42 = 88. For JMP ($fffe,x) the pointer address $fffe + 4 wraps to $0002
    // and is read in program bank $12, whereas JMP (abs) reads in bank 0.
    RunCases({
        {"BNE taken forward", "", "P=$30 ($008000)=$d0 ($008001)=$10", "PC=$8012", 22, 1},
        {"BNE not taken", "", "P=$32 ($008000)=$d0 ($008001)=$10", "PC=$8002", 16, 1},
        {"BMI backward", "", "P=$b0 ($008000)=$30 ($008001)=$fe", "PC=$8000", 22, 1},
        {"BRA wraps within the bank", "", "PB=$7e PC=$fff0 ($7efff0)=$80 ($7efff1)=$20", "PC=$0012 PB=$7e", 22, 1},
        {"BRL", "", "P=$30 ($008000)=$82 ($008001)=$00 ($008002)=$10", "PC=$9003", 30, 1},
        {"BRL wraps within the bank", "", "P=$30 ($008000)=$82 ($008001)=$00 ($008002)=$80", "PC=$0003", 30, 1},
        {"JMP abs stays in the program bank", "jmp $9000", "PB=$12", "PB=$12 PC=$9000", 24},
        {"JMP (abs) reads its pointer in bank 0", "jmp ($1234)", "PB=$12 ($001234)=$00 ($001235)=$90",
         "PB=$12 PC=$9000", 40},
        {"JMP (abs,X) reads in the program bank with a 16-bit wrap", "jmp ($fffe,x)",
         "PB=$12 P=$20 X=$0004 ($120002)=$00 ($120003)=$a0", "PB=$12 PC=$a000", 46},
        {"JML long", "jml $7e9000", "", "PB=$7e PC=$9000", 32},
        {"JML [abs] reads in bank 0", "jml [$1234]", "PB=$12 ($001234)=$00 ($001235)=$90 ($001236)=$7e",
         "PB=$7e PC=$9000", 60},
        {"JSR pushes the address of its last byte", "jsr $9000", "", "PC=$9000 S=$01ed ($0001ef)=$80 ($0001ee)=$02",
         46},
        {"JSR (abs,X)", "jsr ($1000,x)", "PB=$12 P=$20 X=$0002 ($121002)=$00 ($121003)=$a0",
         "PB=$12 PC=$a000 S=$01ed ($0001ef)=$80 ($0001ee)=$02", 62},
        {"JSL pushes the bank, then the return address", "jsl $7e9000", "",
         "PB=$7e PC=$9000 S=$01ec ($0001ef)=$00 ($0001ee)=$80 ($0001ed)=$03", 56},
        {"RTS", "rts", "S=$01ed ($0001ee)=$02 ($0001ef)=$80", "PC=$8003 S=$01ef", 42},
        {"RTL reads the bank at S + 3", "rtl", "S=$01f0 ($0001f1)=$ff ($0001f2)=$8f ($0001f3)=$12",
         "PB=$12 PC=$9000 S=$01f3", 44},
        {"JSR then RTS", "jsr $9000", "($009000)=$60", "PC=$8003 S=$01ef", 88, 2},
    });
}

// Pushes and pulls of a word do not wrap inside bank 0. With S=0 the low byte goes to S - 1, which
// is $FFFFFF in 24 bits; a pull with S=$ffff starts at S + 1 = $010000. S itself keeps 16 bits, so
// it ends at $fffe and $0001.
TEST(CpuControl, StackAndTransfers)
{
    // PER pushes the address of the next instruction plus its operand, $8003 + $10 = $8013. The
    // WDM row runs two steps: the $ea behind it is executed as an instruction of its own, which
    // costs 8 + 14 = 22. In the last row P goes $78, $79, $39, $3d, $35.
    RunCases({
        {"word push with S=0 writes at $FFFFFF", "pha", "P=$00 A=$1234 S=$0000", "S=$fffe ($ffffff)=$34 ($000000)=$12",
         30},
        {"word pull with S=$FFFF reads at $010000", "pla", "P=$00 S=$ffff ($010000)=$34 ($010001)=$12",
         "A=$1234 S=$0001", 36},
        {"PHA 8-bit", "pha", "P=$30 A=$1234", "S=$01ee ($0001ef)=$34", 22},
        {"PLX 16-bit", "plx", "P=$00 ($0001f0)=$00 ($0001f1)=$80", "X=$8000 P=$80 S=$01f1", 36},
        {"PLB", "plb", "($0001f0)=$7e", "DBR=$7e S=$01f0", 28},
        {"PLD", "pld", "($0001f0)=$00 ($0001f1)=$00 D=$1234", "D=$0000 P=$02", 36},
        {"PHP packs the split flags", "sec | php", "P=$30", "($0001ef)=$31", 36},
        {"PHB PHK PHD", "phb | phk | phd", "PB=$12 PC=$8000 DBR=$34 D=$5678",
         "S=$01eb ($0001ef)=$34 ($0001ee)=$12 ($0001ed)=$56 ($0001ec)=$78", 74},
        {"PEA", "pea $abcd", "", "S=$01ed ($0001ef)=$ab ($0001ee)=$cd", 40},
        {"PEI reads at D + operand", "pei ($10)", "D=$0200 ($000210)=$cd ($000211)=$ab",
         "S=$01ed ($0001ef)=$ab ($0001ee)=$cd", 48},
        {"PER", "", "($008000)=$62 ($008001)=$10 ($008002)=$00", "S=$01ed ($0001ef)=$80 ($0001ee)=$13", 46, 1},
        {"TXS in emulation holds page 1", "txs", "E=1 X=$22", "S=$0122", 14},
        {"TCS in native mode copies all of A", "tcs", "P=$30 A=$1234", "S=$1234", 14},
        {"TSC with an 8-bit accumulator replaces all 16 bits", "tsc", "P=$30 S=$01ef A=$ffff", "A=$01ef P=$30", 14},
        {"TDC", "tdc", "P=$30 D=$8000", "A=$8000 P=$b0", 14},
        {"TCD", "tcd", "P=$30 A=$0000 D=$1234", "D=$0000 P=$32", 14},
        {"XBA takes flags from the new low byte", "xba", "P=$30 A=$8000", "A=$0080 P=$b0", 20},
        {"TAX 8-bit", "tax", "P=$30 A=$12f0", "X=$00f0 P=$b0", 14},
        {"TXA 16-bit A from 8-bit X", "txa", "P=$10 A=$1234 X=$0080", "A=$0080 P=$10", 14},
        {"TSX 8-bit", "tsx", "P=$30 S=$01ef", "X=$00ef P=$b0", 14},
        {"TYX 16-bit", "tyx", "P=$00 Y=$0000 X=$1234", "X=$0000 P=$02", 14},
        {"DEX wraps at 8 bits", "dex", "P=$30 X=$0000", "X=$00ff P=$b0", 14},
        {"INY wraps at 16 bits", "iny", "P=$00 Y=$ffff", "Y=$0000 P=$02", 14},
        {"WDM does not skip its byte", "", "($008000)=$42 ($008001)=$ea", "PC=$8002", 22, 2},
        {"flag instructions", "clc | sec | clv | sei | cld", "P=$78", "P=$35", 70},
    });
}

TEST(CpuInterrupts, EntriesVectorsAndChecks)
{
    RunCases({
        {"BRK in native mode", "", "PB=$12 PC=$8000 S=$01f0 P=$08 ($128000)=$00 ($00ffe6)=$00 ($00ffe7)=$90",
         "PB=$00 PC=$9000 S=$01ec P=$04 ($0001f0)=$12 ($0001ef)=$80 ($0001ee)=$02 ($0001ed)=$08", 68, 1},
        {"BRK in emulation mode", "", "E=1 S=$01f0 P=$38 ($008000)=$00 ($00fffe)=$00 ($00ffff)=$90",
         "PC=$9000 S=$01ed P=$34 ($0001f0)=$80 ($0001ef)=$02 ($0001ee)=$38", 54, 1},
        {"COP in native mode", "", "P=$00 ($008000)=$02 ($00ffe4)=$00 ($00ffe5)=$a0",
         "PC=$a000 S=$01eb ($0001ec)=$00 ($0001ed)=$02 ($0001ee)=$80", 68, 1},
        {"COP in emulation mode", "", "E=1 ($008000)=$02 ($00fff4)=$00 ($00fff5)=$a0", "PC=$a000 S=$01ec", 54, 1},
        {"RTI native", "rti", "P=$00 ($0001f0)=$30 ($0001f1)=$00 ($0001f2)=$90 ($0001f3)=$12",
         "PB=$12 PC=$9000 P=$30 S=$01f3 T=11", 52},
        {"RTI in emulation pulls no bank and keeps M and X", "rti",
         "E=1 PB=$00 ($0001f0)=$00 ($0001f1)=$00 ($0001f2)=$90", "PB=$00 PC=$9000 P=$30 S=$01f2 T=11", 44},
        {"STP stays on its opcode", "stp", "", "PC=$8000", 8},
    });
}

// IRQ and NMI entries, the SA-1 vector override and the IRQ check of the
// instructions that clear I.
TEST(CpuInterrupts, HardwareEntriesAndIrqCheck)
{
    {
        MainRig rig;
        rig.Poke(0x00FFEE, {0x00, 0xB0});
        rig.Load(cpurig::ParseState("P=$00"), 0x12, 0x8005);
        CPU.CycleCount = 0;
        // The entry is called directly instead of through Step, so no opcode fetch is counted.
        TavOpcode_IRQ();
        EXPECT_EQ(rig.Pc(), 0xB000u);
        EXPECT_EQ(Registers.PB, 0);
        // The stack pointer starts at $01EF, so the bank lies there and the return address in the
        // two bytes below.
        EXPECT_EQ(rig.At(0x01EF), 0x12);
        EXPECT_EQ(rig.Word(0x01ED), 0x8005);  // the next instruction, not + 1
        // Bank 8, return address 16, P 8 and vector 16, then 12 internal. BRK in native mode costs
        // the same plus its opcode fetch, 68.
        EXPECT_EQ(CPU.CycleCount, 8 + 16 + 8 + 16 + 12);
    }
    {
        MainRig rig;
        rig.Poke(0x00FFFA, {0x00, 0xC0});
        rig.Load(cpurig::ParseState("E=1 P=$38"), 0, 0x8005);
        TavOpcode_NMI();
        EXPECT_EQ(rig.Pc(), 0xC000u);
        // In emulation mode no bank is pushed, so the return address sits one byte higher than in
        // the native case.
        EXPECT_EQ(rig.Word(0x01EE), 0x8005);
        EXPECT_EQ(Registers.P & 0x0C, 0x04);  // D cleared, I set
    }
    // SA-1 cartridge: bit 6 of $2209 replaces the IRQ vector; the NMI still
    // uses the cartridge vector until bit 5 is set too.
    {
        MainRig rig;
        Settings.HasSA1 = 1;
        rig.RegArea()[0x2209] = 0x40;
        // The replacement vectors are stored low byte first: $34 and $92 make $9234 for the IRQ,
        // $78 and $95 make $9578 for the NMI.
        rig.RegArea()[0x220E] = 0x34;
        rig.RegArea()[0x220F] = 0x92;
        rig.RegArea()[0x220C] = 0x78;
        rig.RegArea()[0x220D] = 0x95;
        rig.Poke(0x00FFEE, {0x00, 0xB0});
        rig.Poke(0x00FFEA, {0x00, 0xC0});
        rig.Load(cpurig::ParseState("P=$00"), 0, 0x8000);
        TavOpcode_IRQ();
        EXPECT_EQ(rig.Pc(), 0x9234u);
        TavOpcode_NMI();
        EXPECT_EQ(rig.Pc(), 0xC000u);
        // With bit 5 alone the roles are exchanged: the NMI takes the replacement and the IRQ goes
        // back to the cartridge vector. The two bits act independently.
        rig.RegArea()[0x2209] = 0x20;
        TavOpcode_NMI();
        EXPECT_EQ(rig.Pc(), 0x9578u);
        TavOpcode_IRQ();
        EXPECT_EQ(rig.Pc(), 0xB000u);
    }
    // CLI, REP #$04, PLP and RTI enter a waiting IRQ inside the instruction.
    struct Check {
        const char* name;
        const char* code;
        const char* input;
    };
    const Check checks[] = {
        {"CLI", "cli", "P=$04"},
        {"REP #$04", "rep #$04", "P=$04"},
        {"PLP", "plp", "P=$04 ($0001f0)=$00"},
        {"RTI", "rti", "P=$04 ($0001f0)=$00 ($0001f1)=$00 ($0001f2)=$90 ($0001f3)=$00"},
    };
    for (const Check& c : checks) {
        for (int noirq = 0; noirq < 2; noirq++) {
            MainRig rig;
            Settings.NoIrq = uint8_t(noirq);
            rig.Poke(0x00FFEE, {0x00, 0xB0});
            // The 8-bit widths passed here do not matter, as none of the four instructions has an
            // operand that depends on them.
            cpurig::Assembled a = cpurig::Assemble(c.code, true, true);
            for (int k = 0; k < a.length; k++)
                rig.At(0x8000 + k) = a.bytes[k];
            rig.Load(cpurig::ParseState(c.input), 0, 0x8000);
            CPU.IrqSources = IRQ_VTIMER;
            rig.Step();
            // A single step has to run the instruction and also reach the handler at $B000. With
            // NoIrq set the same step must end elsewhere.
            EXPECT_EQ(rig.Pc() == 0xB000u, noirq == 0) << c.name << " noirq " << noirq;
            // Entering the interrupt does not acknowledge it; the source stays pending.
            EXPECT_EQ(CPU.IrqSources, IRQ_VTIMER) << c.name;
        }
    }
    // WAI with a source pending does not wait, whatever I holds.
    MainRig rig;
    rig.Poke(0x008000, {0xCB});
    rig.Load(cpurig::ParseState("P=$34"), 0, 0x8000);
    CPU.IrqSources = IRQ_HTIMER;
    CPU.CycleCount = 0;
    rig.Step();
    EXPECT_EQ(rig.Pc(), 0x8001u);
    // Opcode 8 plus two internal cycles, 12, the price of a WAI that goes straight on.
    EXPECT_EQ(CPU.CycleCount, 20);
    EXPECT_EQ(CPU.InWai, 0);
    // With no source, WAI waits on its own opcode; each pass costs only the fetch.
    CPU.IrqSources = 0;
    // Loaded again because the WAI above moved on to $8001.
    rig.Load(cpurig::ParseState("P=$30"), 0, 0x8000);
    CPU.CycleCount = 0;
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.Pc(), 0x8000u);
    EXPECT_EQ(CPU.InWai, 1);
    EXPECT_EQ(CPU.CycleCount, 16);
    // STP sets the stop flag.
    rig.Poke(0x008000, {0xDB});
    // WAI left the PC on its own opcode, so the byte just written there is what runs now. STP
    // stays in place as well, which lets the BRK below be written to the same address.
    rig.Step();
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    // BRK marks itself for the interleave retry.
    CPU.BrkSeen = 0;
    rig.Poke(0x008000, {0x00});
    rig.Step();
    EXPECT_EQ(CPU.BrkSeen, 1);
}

// Each step moves one byte and takes one from A; as long as A has not reached $ffff the PC goes
// back to the opcode. A=2 therefore means three passes, 3 * 52 = 156. One pass is three
// instruction bytes, a read and a write at 8 each, and 12 internal. DBR ends as the destination
// bank.
TEST(CpuBlockMove, MovesOneBytePerPass)
{
    RunCases({
        {"MVN with A=0 copies one byte and ends", "mvn #$7e, #$7f", "P=$00 A=$0000 X=$0010 Y=$0020 ($7e0010)=$5a",
         "A=$ffff X=$0011 Y=$0021 DBR=$7f PC=$8003 ($7f0020)=$5a", 52},
        {"MVN steps back onto its opcode while A is not 0", "mvn #$7e, #$7f",
         "P=$00 A=$0002 X=$0010 Y=$0020 ($7e0010)=$5a", "A=$0001 PC=$8000 ($7f0020)=$5a", 52},
        {"MVN runs A + 1 times", "mvn #$7e, #$7f",
         "P=$00 A=$0002 X=$0010 Y=$0020 ($7e0010)=$01 ($7e0011)=$02 ($7e0012)=$03",
         "A=$ffff X=$0013 Y=$0023 PC=$8003 ($7f0020)=$01 ($7f0021)=$02 ($7f0022)=$03", 156, 3},
        {"MVP with 8-bit index wraps the low byte", "mvp #$7e, #$7f", "P=$10 A=$0000 X=$0000 Y=$0005",
         "X=$00ff Y=$0004 A=$ffff", 52},
    });
}

// A taken branch back onto a polling loop counts the scan-line events down
// and then skips to the next one.
TEST(CpuIdleLoop, SkipsToTheNextEventOnTheThirdPass)
{
    MainRig rig;
    Settings.SpeedHacks = 1;
    Memory.RamBlock[0x7E0] = 1;                  // reads of $7E:0xxx arm the loop
    // The byte at $7E0010 is zero, so BEQ is taken: $8006 - 6 = $8000.
    rig.Poke(0x008000, {0xAF, 0x10, 0x00, 0x7E,  // loop: lda $7e0010
                        0xF0, 0xFA});            //       beq loop
    rig.Load(cpurig::ParseState("P=$30"), 0, 0x8000);
    IAPU.Running = 0;
    // This start value must not last: the first pass has to leave 1 and the second 0, whatever was
    // here before.
    CPU.IdleCount = 5;
    CPU.EventCycle = 5000;
    for (int pass = 0; pass < 2; pass++) {
        rig.Step();
        // A host pointer into the machine's memory, not a 65c816 address. The load in the loop has
        // set it to the loop's first instruction, and the branch that follows needs it.
        EXPECT_EQ(CPU.IdleAddress, rig.Mem() + 0x8000);
        rig.Step();
        EXPECT_EQ(CPU.IdleCount, pass == 0 ? 1 : 0);
    }
    rig.Step();
    rig.Step();
    // The clock is moved to the event, and the 6 of the taken branch comes on top.
    EXPECT_EQ(CPU.CycleCount, 5000 + 6);
    EXPECT_EQ(CPU.IdleAddress, nullptr);
    EXPECT_EQ(ICPU.Executing, 1);
    EXPECT_EQ(rig.Pc(), 0x8000u);

    // Without speed hacks the count is left alone.
    Settings.SpeedHacks = 0;
    CPU.IdleCount = 5;
    CPU.CycleCount = 0;
    // Six steps are three passes, as many as led to the skip above. At 40 for the load and 22 for
    // the branch they cost 186, far from the event.
    for (int k = 0; k < 6; k++)
        rig.Step();
    EXPECT_EQ(CPU.IdleCount, 5);
    EXPECT_LT(CPU.CycleCount, 5000);
}

TEST(CpuIdleLoop, WaiRunsAheadWithSpeedHacks)
{
    MainRig rig;
    Settings.SpeedHacks = 1;
    rig.Poke(0x008000, {0xCB});
    rig.Load(cpurig::ParseState("P=$30"), 0, 0x8000);
    CPU.EventCycle = 700;
    CPU.CycleCount = 0;
    rig.Step();
    // The clock ends exactly on the event, with no fetch cost added, and the PC stays on the WAI.
    EXPECT_EQ(CPU.CycleCount, 700);
    EXPECT_EQ(CPU.InWai, 1);
    EXPECT_EQ(rig.Pc(), 0x8000u);
}

// The run-ahead brings a running sound CPU up to the event, at least one
// instruction even when its clock is already past it.
TEST(CpuIdleLoop, RunAheadCatchesTheSoundCpuUp)
{
    ASSERT_TRUE(TavInitAPU());
    // One start lies before the event at 700 and one beyond it, so both the catching up and the
    // minimum of one instruction are tried.
    for (int32_t start : {0, 900}) {
        MainRig rig;
        Settings.SpeedHacks = 1;
        Settings.APUEnabled = 1;
        Settings.SoundOn = 1;
        // Reset comes before the clock and the running flag are set, so that it cannot undo them,
        // and before the PC is noted for the comparison.
        TavResetAPU();
        IAPU.Running = 1;
        APU.Clock = start;
        uint16_t pc = IAPU.PC;
        rig.Poke(0x008000, {0xCB});
        rig.Load(cpurig::ParseState("P=$30"), 0, 0x8000);
        CPU.EventCycle = 700;
        rig.Step();
        EXPECT_NE(IAPU.PC, pc);
        // From 0 the sound CPU runs whole instructions and may pass 700 a little, so only a lower
        // bound holds. From 900 exactly one runs, and its length is looked up by the opcode at the
        // old PC.
        if (start < 700)
            EXPECT_GE(APU.Clock, 700);
        else
            EXPECT_EQ(APU.Clock, start + TavAPUCycles[IAPU.RAM[pc]]);
        EXPECT_EQ(ICPU.Executing, 1);
        EXPECT_EQ(CPU.CycleCount, 700);
    }
    // The flag is global and would otherwise stay set for the tests that follow.
    IAPU.Running = 0;
}

// While the trace flag is set, the interrupt entries write their line.
TEST(CpuInterrupts, EntriesWriteTraceLines)
{
    MainRig rig;
    // Kept so that the global can be put back once the temporary file is closed.
    FILE* saved = trace;
    trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    // A BRK and a COP, each with its second byte.
    rig.Poke(0x008000, {0x00, 0x00, 0x02, 0x00});
    rig.Load(cpurig::ParseState("P=$30"), 0, 0x8000);
    CPU.RunFlags = RUNFLAG_TRACE;
    rig.Step();
    // BRK has gone to its vector, so the PC is placed on the COP by hand.
    TavSetPCBase(0x008002);
    rig.Step();
    TavOpcode_IRQ();
    TavOpcode_NMI();
    // The last IRQ entry runs with the flag clear and must add no line, which is why the expected
    // text has *** IRQ only once.
    CPU.RunFlags = 0;
    TavOpcode_IRQ();
    std::fflush(trace);
    // A stream that was written needs a flush or a repositioning before it is read, and reading
    // has to begin at the top.
    std::rewind(trace);
    char text[128] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, trace);
    std::fclose(trace);
    trace = saved;
    EXPECT_EQ(std::string(text, n), "*** BRK\n*** COP\n*** IRQ\n*** NMI\n");
}

// After a sound-port read while the sound CPU is off, the next conditional
// branch follows the chosen method.
TEST(CpuSoundSkip, MethodsDecideTheNextConditionalBranch)
{
    struct Row {
        // Goes into Settings.SoundSkip.
        int method;
        uint8_t opcode;
        bool backward;
        uint8_t p;    // flags going in
        uint32_t pc;  // where it ends
        int cycles;
    };
    // Branch at $8000 with offset +$10 (target $8012) or -$10 (target $7ff2).
    // clang-format off
    const Row rows[] = {
        {0, 0xD0, true, 0x30, 0x8002, 16},   // BNE backward: not taken although Z is clear
        {0, 0xD0, false, 0x30, 0x8012, 22},  // BNE forward: follows Z
        {0, 0xD0, false, 0x32, 0x8002, 16},
        {0, 0x90, true, 0x30, 0x8002, 16},   // BCC backward: not taken
        {1, 0xF0, false, 0x30, 0x8012, 16},  // BEQ taken whatever Z says, 6 more only when Z is set
        {1, 0xF0, false, 0x32, 0x8012, 22},
        {1, 0xF0, true, 0x30, 0x7FF2, 16},
        {1, 0xD0, false, 0x30, 0x8002, 16},  // BNE, BMI, BPL not taken
        {1, 0x30, false, 0xB0, 0x8002, 16},
        {1, 0x10, true, 0x30, 0x8002, 16},
        {1, 0x90, false, 0x30, 0x8012, 22},  // BCC, BCS, BVC, BVS as usual
        {1, 0xB0, false, 0x30, 0x8002, 16},
        {2, 0xD0, true, 0x30, 0x7FF2, 22},   // method 2 changes nothing
        {3, 0x30, true, 0xB0, 0x8002, 16},   // BMI backward: not taken
        {3, 0x30, false, 0x30, 0x8012, 16},  // BMI forward, N clear: moved, no 6
        {3, 0x30, false, 0xB0, 0x8012, 22},  // BMI forward, N set: taken with 6
        {3, 0x50, true, 0x30, 0x7FF2, 22},   // BVC as usual
        {7, 0xD0, true, 0x30, 0x7FF2, 22},   // other values change nothing
    };
    // clang-format on
    for (const Row& r : rows) {
        MainRig rig;
        Settings.SoundSkip = uint8_t(r.method);
        // As a signed byte $F0 is -16, and $8002 - 16 = $7FF2.
        rig.Poke(0x008000, {r.opcode, uint8_t(r.backward ? 0xF0 : 0x10)});
        rig.Load(cpurig::ParseState(""), 0, 0x8000);
        // P is written after Load, so the split flags and the opcode table have to be brought into
        // line with it before the step.
        Registers.P = r.p;
        UnpackStatus();
        SelectOpcodeTable();
        CPU.SkipNextBranch = 1;
        CPU.CycleCount = 0;
        rig.Step();
        SCOPED_TRACE(testing::Message() << "method " << r.method << " opcode " << int(r.opcode));
        EXPECT_EQ(rig.Pc(), r.pc);
        EXPECT_EQ(CPU.CycleCount, r.cycles);
        // A conditional branch uses the mark up, also under the methods that change nothing.
        EXPECT_EQ(CPU.SkipNextBranch, 0);
    }
    // BRA with the mark set is taken, keeps the mark and makes no idle check.
    MainRig rig;
    Settings.SpeedHacks = 1;
    rig.Poke(0x008000, {0x80, 0xFE});
    rig.Load(cpurig::ParseState(""), 0, 0x8000);
    CPU.SkipNextBranch = 1;
    // Together with a count of 0 and speed hacks on, this is the state in which a polling loop
    // would jump to its event. A clock of 22 instead of some 5000 shows that BRA did not look at
    // it.
    CPU.IdleAddress = rig.Mem() + 0x8000;
    CPU.IdleCount = 0;
    CPU.EventCycle = 5000;
    CPU.CycleCount = 0;
    rig.Step();
    EXPECT_EQ(rig.Pc(), 0x8000u);
    EXPECT_EQ(CPU.SkipNextBranch, 1);
    EXPECT_EQ(CPU.CycleCount, 22);
    EXPECT_NE(CPU.IdleAddress, nullptr);
}

// Straight-line code that runs past $FFFF is put back at the start of its
// bank by the scan-line check, through the map.
TEST(CpuProgramCounter, RebasedAfterRunningPastTheBankEnd)
{
    MainRig rig;
    // Memory is flat, so after this last byte of the bank the code pointer stands on $7F0000 until
    // the check moves it.
    rig.Poke(0x7EFFFF, {0xEA});
    rig.Poke(0x7E0000, {0xEA});
    rig.Load(cpurig::ParseState("P=$30"), 0x7E, 0xFFFF);
    rig.Step();
    // Measured from the start of bank $7E, so it can exceed 16 bits for a while.
    EXPECT_EQ(rig.Pc(), 0x10000u);
    TavCheckPCBank();
    EXPECT_EQ(rig.Pc(), 0x0000u);
    // The pointer must really have moved back to the start of bank $7E; the next step then runs
    // the byte placed there.
    EXPECT_EQ(CPU.PcPtr, rig.Mem() + 0x7E0000);
    rig.Step();
    EXPECT_EQ(rig.Pc(), 0x0001u);
    TavCheckPCBank();  // within the bank: left alone
    EXPECT_EQ(rig.Pc(), 0x0001u);
}

}  // namespace

namespace {

// Every handler that does not move the PC elsewhere consumes exactly the
// operand bytes the opcode grid gives for its width, in all four width
// combinations and in emulation mode.
TEST(CpuTables, OperandLengthsMatchTheGridAtEveryWidth)
{
    // These end at an address their length does not give. WAI and STP stay on their opcode, MVN
    // and MVP may step back to it, and WDM does not skip its byte. Relative branches are left out
    // by addressing mode further down.
    static const char* const kMovesPc[] = {"BRK", "COP", "JMP", "JML", "JSR", "JSL", "RTS",
                                           "RTL", "RTI", "WAI", "STP", "WDM", "MVN", "MVP"};
    MainRig rig;
    // Bit $100 of P is the emulation flag, so the last entry is emulation mode with M and X set.
    const uint16_t modes[] = {0x030, 0x020, 0x010, 0x000, 0x130};
    for (int op = 0; op < 256; op++) {
        const TavOpcodeInfo& info = TavOpcodeInfoTable[op];
        bool skip = info.Mode == TavAddrMode::Rel || info.Mode == TavAddrMode::RelL;
        for (const char* mn : kMovesPc)
            skip |= std::string(mn) == info.Mnemonic;
        if (skip)
            continue;
        for (uint16_t p : modes) {
            // Code, P, S and PC are set afresh for each run, because the handler before may have
            // moved the stack, changed the widths or written to memory.
            rig.Poke(0x008000, {uint8_t(op), 0x00, 0x00, 0x00});
            Registers.P = p;
            Registers.S = 0x01F0;
            UnpackStatus();
            SelectOpcodeTable();
            TavSetPCBase(0x008000);
            bool e = p & 0x100;
            // Only the register an opcode works with decides its width. An accumulator immediate
            // takes two operand bytes with M clear, so the PC must end at $8003, and one with M or
            // E set, which gives $8002.
            bool wide = info.Width == TavOpWidth::Accumulator ? !(e || (p & 0x20))
                        : info.Width == TavOpWidth::Index     ? !(e || (p & 0x10))
                                                              : false;
            rig.Step();
            EXPECT_EQ(rig.Pc(), 0x8001u + uint32_t(TavOperandLength(info.Mode, wide)))
                << info.Mnemonic << " opcode " << op << " P " << p;
        }
    }
}

}  // namespace
