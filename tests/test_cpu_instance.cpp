// The handler family instantiated a second time over its own register file,
// flags, PC, tables and a logging bus: the seam the SA-1 instance uses. It
// also shows the order of bus accesses and the moment each cost lands.
#include "tests/support/cpu_rig.h"

namespace {

using cpurig::Access;
using cpurig::TestCpu;
using cpurig::TestRig;
using cpurig::Twin;

// The main instance and the test instance run the same program; their
// registers, flags and memory agree. The test instance's bus clobbers the
// effective-address global after each write, which no handler may notice.
TEST(CpuInstance, SecondInstanceRunsTheSameProgramAlike)
{
    std::vector<std::string> program = cpurig::kModesProgram;
    program.insert(program.end(), cpurig::kModesProgramTail.begin(), cpurig::kModesProgramTail.end());
    std::vector<uint8_t> code = cpurig::AssembleProgram(program, true, true);
    const auto& sub = cpurig::kModesProgramSub;

    cpurig::MainRig main;
    TestRig second;
    for (size_t k = 0; k < code.size(); k++)
        main.At(0x8000 + uint32_t(k)) = second.At(0x8000 + uint32_t(k)) = code[k];
    for (size_t k = 0; k < sizeof sub; k++)
        main.At(0x9000 + uint32_t(k)) = second.At(0x9000 + uint32_t(k)) = sub[k];
    main.Load(cpurig::ParseState("E=1 P=$34 A=$0000 S=$01ff"), 0, 0x8000);
    second.Jump(0x008000);
    Twin.R.S = 0x01FF;
    second.SetP(0x0134);
    Twin.OnWrite = [](uint32_t) { OpAddress = 0xDEADBE; };

    int steps = 0;
    while (!(CPU.RunFlags & RUNFLAG_STOP) && steps < 1000) {
        main.Step();
        second.Step();
        steps++;
        ASSERT_EQ(main.Pc(), second.Pc()) << "step " << steps;
    }
    ASSERT_TRUE(Twin.Flags & 1) << "the second instance did not stop";
    EXPECT_GT(steps, 40);

    PackStatus();
    tav816::PackStatus<TestCpu>();
    EXPECT_EQ(Registers.A, Twin.R.A);
    EXPECT_EQ(Registers.X, Twin.R.X);
    EXPECT_EQ(Registers.Y, Twin.R.Y);
    EXPECT_EQ(Registers.S, Twin.R.S);
    EXPECT_EQ(Registers.D, Twin.R.D);
    EXPECT_EQ(Registers.DB, Twin.R.DB);
    EXPECT_EQ(Registers.P, Twin.R.P);
    EXPECT_EQ(CPU.CycleCount, Twin.Cycles);
    for (uint32_t a : {0x000000u, 0x000100u, 0x7E0000u, 0x7E2000u})
        for (uint32_t k = 0; k < 0x100; k++)
            ASSERT_EQ(main.At(a + k), second.At(a + k)) << std::hex << a + k;
    // The program did what it says.
    EXPECT_EQ(main.At(0x7E0040), 0x34);
    EXPECT_EQ(main.At(0x7E0043), main.At(0x000013));
    EXPECT_EQ(main.At(0x000020), 5);
    EXPECT_EQ(Registers.P & 0x100, 0x100);
    // The two instances hold their own tables.
    EXPECT_NE(Twin.OpTable, ICPU.OpTable);
    EXPECT_EQ(Twin.OpTable, cpurig::TestOpcodesM1X1);
}

struct OrderCase {
    const char* name;
    std::vector<std::string> code;
    const char* input;  // registers only; memory through `memory`
    std::vector<std::pair<uint32_t, uint8_t>> memory;
    std::vector<Access> log;
    int cycles;
};

// Each access with the count at its moment: opcode 8, operands 8 a byte,
// data 8 a byte, internal cycles 6.
TEST(CpuInstance, BusAccessOrderAndCostMoments)
{
    // clang-format off
    const OrderCase cases[] = {
        {"(dp,X): internal cycle after the pointer read", {"lda ($10,x)"}, "P=$30 X=$04 DBR=$12",
         {{0x14, 0x00}, {0x15, 0x90}, {0x129000, 0x47}},
         {{'R', 0x000014, 0x9000, 16}, {'r', 0x129000, 0x47, 38}}, 46},
        {"(sr,S),Y: 12 before the pointer read", {"lda ($10,s),y"}, "P=$30 Y=$01",
         {{0x1FF, 0x00}, {0x200, 0x30}},
         {{'R', 0x0001FF, 0x3000, 28}, {'r', 0x003001, 0x00, 44}}, 52},
        {"ASL dp,X: one read, one write", {"asl $10,x"}, "P=$30 X=$01", {{0x11, 0x40}},
         {{'r', 0x000011, 0x40, 28}, {'w', 0x000011, 0x80, 36}}, 44},
        {"16-bit INC abs: one word read, one word write", {"inc $1000"}, "P=$00", {{0x1000, 0xFF}, {0x1001, 0xFF}},
         {{'R', 0x001000, 0xFFFF, 30}, {'W', 0x001000, 0x0000, 46}}, 62},
        {"TSB dp", {"tsb $10"}, "P=$30 A=$01", {{0x10, 0x80}},
         {{'r', 0x000010, 0x80, 22}, {'w', 0x000010, 0x81, 30}}, 38},
        {"ADC # reads its operand through the bus", {"adc #$05"}, "P=$30", {},
         {{'r', 0x008001, 0x05, 8}}, 16},
        {"JSR: 6 after the push", {"jsr $9000"}, "P=$30", {}, {{'W', 0x0001EE, 0x8002, 24}}, 46},
        {"JMP (abs,X): 6 after the pointer read", {"jmp ($1000,x)"}, "P=$30 X=$02", {},
         {{'R', 0x001002, 0x0000, 24}}, 46},
        {"JML [abs]: 12 after the pointer", {"jml [$1234]"}, "P=$30", {},
         {{'R', 0x001234, 0x0000, 24}, {'r', 0x001236, 0x00, 40}}, 60},
        {"RTS: 18 before the pull", {"rts"}, "P=$30", {}, {{'R', 0x0001F0, 0x0000, 26}}, 42},
        {"PLA: 12 before the pull", {"pla"}, "P=$30", {}, {{'r', 0x0001F0, 0x00, 20}}, 28},
        {"PHA: 6 after the push", {"pha"}, "P=$30 A=$42", {}, {{'w', 0x0001EF, 0x42, 8}}, 22},
        {"PEI", {"pei ($10)"}, "P=$30", {{0x10, 0x34}, {0x11, 0x12}},
         {{'R', 0x000010, 0x1234, 16}, {'W', 0x0001EE, 0x1234, 32}}, 48},
        {"MVN: read, then write", {"mvn #$7e, #$7f"}, "P=$30 A=$00 X=$10 Y=$20", {{0x7E0010, 0x5A}},
         {{'r', 0x7E0010, 0x5A, 36}, {'w', 0x7F0020, 0x5A, 44}}, 52},
        {"BRK: pushes, vector, then 12", {"brk"}, "P=$30", {{0xFFE6, 0x00}, {0xFFE7, 0x90}},
         {{'w', 0x0001EF, 0x00, 8}, {'W', 0x0001ED, 0x8002, 16}, {'w', 0x0001EC, 0x30, 32},
          {'R', 0x00FFE6, 0x9000, 40}},
         68},
        {"RTI: pulls, then 12", {"rti"}, "P=$30", {{0x1F0, 0x30}, {0x1F1, 0x00}, {0x1F2, 0x90}, {0x1F3, 0x00}},
         {{'r', 0x0001F0, 0x30, 8}, {'R', 0x0001F1, 0x9000, 16}, {'r', 0x0001F3, 0x00, 32}}, 52},
    };
    // clang-format on
    for (const OrderCase& c : cases) {
        TestRig rig;
        cpurig::State in = cpurig::ParseState(c.input);
        std::vector<uint8_t> code = cpurig::AssembleProgram(c.code, (in.regs["P"] & 0x20), (in.regs["P"] & 0x10));
        for (size_t k = 0; k < code.size(); k++)
            rig.At(0x8000 + uint32_t(k)) = code[k];
        for (auto& [a, v] : c.memory)
            rig.At(a) = v;
        rig.Jump(0x008000);
        Twin.R.A = uint16_t(in.regs["A"]);
        Twin.R.X = uint16_t(in.regs["X"]);
        Twin.R.Y = uint16_t(in.regs["Y"]);
        Twin.R.DB = uint8_t(in.regs["DBR"]);
        Twin.DB24 = uint32_t(Twin.R.DB) << 16;
        rig.SetP(uint16_t(in.regs["P"]));
        rig.Step();
        EXPECT_EQ(Twin.Log, c.log) << c.name;
        EXPECT_EQ(Twin.Cycles, c.cycles) << c.name;
    }
}

// A write inside MVN that enters an interrupt (a register raising an IRQ)
// finds the registers and the PC already settled: the interrupt returns to
// the opcode while bytes remain, past the instruction after the last one.
TEST(CpuInstance, InterruptFromInsideBlockMoveWriteReturnsToTheOpcode)
{
    for (uint16_t count : {uint16_t(2), uint16_t(0)}) {
        TestRig rig;
        rig.Poke(0x008000, {0x54, 0x7F, 0x7E});  // mvn #$7e, #$7f
        rig.Poke(0x00FFEE, {0x00, 0xB0});
        rig.Jump(0x008000);
        rig.SetP(0x0000);
        Twin.R.A = count;
        Twin.R.X = 0x0010;
        Twin.R.Y = 0x0020;
        Twin.OnWrite = [](uint32_t a) {
            if ((a >> 16) == 0x7F && Twin.IrqEntries == 0)
                TestCpu::IrqEntry();
        };
        rig.Step();
        ASSERT_EQ(Twin.IrqEntries, 1);
        EXPECT_EQ(rig.Pc(), 0xB000u);
        uint16_t pushed = rig.Word(0x01ED);
        EXPECT_EQ(pushed, count ? 0x8000 : 0x8003) << "count " << count;
        EXPECT_EQ(Twin.R.A, uint16_t(count - 1));
        EXPECT_EQ(Twin.R.X, 0x0011);
        EXPECT_EQ(Twin.R.Y, 0x0021);
    }
}

// A push that enters an interrupt from inside its write leaves S below the
// pushed byte, so the interrupt's own pushes do not land on it.
TEST(CpuInstance, InterruptFromInsidePushKeepsThePushedByte)
{
    TestRig rig;
    rig.Poke(0x008000, {0x48});  // pha
    rig.Poke(0x00FFEE, {0x00, 0xB0});
    rig.Jump(0x008000);
    rig.SetP(0x0030);
    Twin.R.A = 0x42;
    Twin.OnWrite = [](uint32_t) {
        if (Twin.IrqEntries == 0)
            TestCpu::IrqEntry();
    };
    rig.Step();
    EXPECT_EQ(rig.At(0x01EF), 0x42);
    EXPECT_EQ(rig.Word(0x01EC), 0x8001);
}

// An instance that does a few instructions its own way (the SA-1 its
// branches, JMP, BRK, COP, WAI and STP) replaces those entries of the
// generated table; every other entry stays the shared handler.
void OwnStp() { Twin.Flags |= 0x100; }
constexpr tav816::OpcodeTable kOwnStpM1X1 = [] {
    tav816::OpcodeTable t = tav816::MakeOpcodeTable<TestCpu, true, true>();
    t.h[0xDB] = OwnStp;
    return t;
}();
const TavOpcodeHandler OwnStpM1X1[256] = TAV_SPREAD_TABLE(kOwnStpM1X1);
static_assert(kOwnStpM1X1.h[0xA9] == cpurig::kTestM1X1.h[0xA9]);
static_assert(kOwnStpM1X1.h[0xDB] != cpurig::kTestM1X1.h[0xDB]);

TEST(CpuInstance, ReplacedTableEntryRunsInsteadOfTheSharedHandler)
{
    TestRig rig;
    rig.Poke(0x008000, {0xA9, 0x12, 0xDB, 0xEA});  // lda #$12; stp; nop
    rig.Jump(0x008000);
    rig.SetP(0x0030);
    Twin.OpTable = OwnStpM1X1;
    rig.Step();
    rig.Step();
    EXPECT_EQ(Twin.R.A & 0xFF, 0x12);
    EXPECT_EQ(Twin.Flags, 0x100u);  // the shared STP would set bit 0 and step back
    EXPECT_EQ(rig.Pc(), 0x8003u);
}

}  // namespace
