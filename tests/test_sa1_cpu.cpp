// The SA-1's processor: the same program on the main instance and the SA-1
// instance, three SA-1 instructions per call, the idle-loop sleep and its
// wake-ups, WAI, STP, the interrupt entries and the state-load rebuild.
#include "tests/support/cpu_rig.h"
#include "tests/support/sa1_fixture.h"
#include "tests/support/sa1_flat_rig.h"

#include "core/cpu.h"
#include "tools/debug.h"

#include <cstdio>


namespace {

using sa1test::SA1Cartridge;
using sa1test::SA1FlatRig;

// The instance-comparison program, its tail reached through JMP abs (the
// SA-1's own JMP).
std::vector<std::string> Program()
{
    std::vector<std::string> p = cpurig::kModesProgram;
    p.push_back("jmp $8080");
    return p;
}

TEST(SA1Processor, RunsTheMainInstancesProgramAlikeThreeAtATime)
{
    std::vector<uint8_t> code = cpurig::AssembleProgram(Program(), true, true);
    std::vector<uint8_t> tail = cpurig::AssembleProgram(cpurig::kModesProgramTail, true, true);
    ASSERT_LT(code.size(), 0x80u);
    const auto& sub = cpurig::kModesProgramSub;

    cpurig::MainRig main;
    SA1FlatRig sa1;
    auto place = [&](uint32_t at, const uint8_t* p, size_t n) {
        for (size_t k = 0; k < n; k++)
            main.At(at + uint32_t(k)) = sa1.At(at + uint32_t(k)) = p[k];
    };
    place(0x8000, code.data(), code.size());
    place(0x8080, tail.data(), tail.size());
    place(0x9000, sub, sizeof sub);
    main.Load(cpurig::ParseState("E=1 P=$34 A=$0000 S=$01ff"), 0, 0x8000);
    sa1.Start(0x8000);

    int calls = 0;
    while (!(SA1.Flags & SA1_FLAG_STOPPED) && calls < 400) {
        for (int k = 0; k < 3; k++)
            main.Step();
        TavSA1MainLoop();
        calls++;
        ASSERT_EQ(main.Pc(), sa1.Pc()) << "call " << calls;
        ASSERT_EQ(Registers.A, SA1Registers.A) << "call " << calls;
    }
    ASSERT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    EXPECT_GT(calls, 15);
    EXPECT_EQ(Registers.X, SA1Registers.X);
    EXPECT_EQ(Registers.Y, SA1Registers.Y);
    EXPECT_EQ(Registers.S, SA1Registers.S);
    EXPECT_EQ(Registers.D, SA1Registers.D);
    EXPECT_EQ(Registers.DB, SA1Registers.DB);
    EXPECT_EQ(Registers.P & 0x13C, SA1Registers.P & 0x13C);
    EXPECT_EQ(ICPU.Carry, SA1.Carry);
    EXPECT_EQ(ICPU.Zero == 0, SA1.Zero == 0);
    EXPECT_EQ(ICPU.Negative & 0x80, SA1.Negative & 0x80);
    EXPECT_EQ(ICPU.Overflow, SA1.Overflow);
    EXPECT_EQ(SA1.OpTable, TavSA1OpcodesM1X1);
    for (uint32_t a : {0x000000u, 0x000100u, 0x002000u, 0x7E0000u, 0x7E2000u})
        for (uint32_t k = 0; k < 0x100; k++)
            ASSERT_EQ(main.At(a + k), sa1.At(a + k)) << std::hex << a + k;
    EXPECT_EQ(sa1.At(0x7E0040), 0x34);
    EXPECT_EQ(sa1.At(0x000020), 5);
}

// The main CPU's NMI honours the same switch.
TEST(SA1Processor, MainNmiHonoursTheFlagSwitch)
{
    for (uint8_t on : {0, 1}) {
        SCOPED_TRACE(int(on));
        cpurig::MainRig main;
        main.Poke(0xFFEA, {0x00, 0x90});
        main.Load(cpurig::ParseState("E=0 P=$3c S=$01ff"), 0, 0x8000);
        Settings.NmiClearsFlags = on;
        TavOpcode_NMI();
        EXPECT_EQ(main.Pc(), 0x9000u);
        EXPECT_EQ(main.At(0x01FC), 0x3C);
        EXPECT_EQ(Registers.P & 0x3C, on ? 0x04 : 0x34);
        EXPECT_EQ(ICPU.OpTable, on ? TavOpcodesM0X0 : TavOpcodesM1X1);
    }
}

// ---------------------------------------------------------------------------
// On the SA-1 cartridge.

TEST_F(SA1Cartridge, ThreeInstructionsPerCall)
{
    Code(0x8000, {0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x80, 0xFE});  // inc a x7; bra *
    Start(0x8000);
    SA1Registers.A = 0;
    TavSA1MainLoop();
    EXPECT_EQ(SA1Registers.A & 0xFF, 3);
    TavSA1MainLoop();
    EXPECT_EQ(SA1Registers.A & 0xFF, 6);
    EXPECT_EQ(Pc(), 0x8006);
}

// A branch leaves its target in OpAddress whether it is taken or not.
TEST_F(SA1Cartridge, BranchTargetIsNotedTakenOrNot)
{
    Code(0x8000, {0x38, 0x90, 0x10, 0xB0, 0x7F});  // sec; bcc +$10 (not taken); bcs +$7f
    Start(0x8000);
    SA1.Running = 1;
    TavSA1MainLoop();
    EXPECT_EQ(Pc(), 0x8084);
    OpAddress = 0;
    Code(0x8084, {0xD0, 0xFE, 0xDB});  // bne * with Z set: not taken; stp
    SA1.Zero = 0;
    TavSA1MainLoop();
    EXPECT_EQ(OpAddress, 0x8084u);
}

// A machine reset holds the SA-1 in reset again: neither a watched byte
// nor an IRQ request restarts it at its old PC; the next $2200 reset does.
TEST_F(SA1Cartridge, MachineResetHoldsItUntilItsControlRegister)
{
    Code(0x8000, {0x1A, 0x80, 0xFD});  // inc a; bra back
    Code(0x8100, {0xEA, 0x80, 0xFD});  // nop; bra back
    SA1.WatchedByte1 = Memory.RegRAM + 0x3100;
    Start(0x8000);
    TavSA1MainLoop();
    ASSERT_EQ(SA1.Running, 1);

    TavSA1Init();
    EXPECT_EQ(SA1.OpTable, nullptr);
    TavSetByte(0x01, 0x003100);
    EXPECT_EQ(SA1.Running, 0);
    TavSetSA1(0x80, 0x220A);
    TavSetSA1(0xA0, 0x2200);  // an IRQ request, still held
    EXPECT_EQ(SA1.Running, 0);

    TavSetSA1(0x00, 0x2203);
    TavSetSA1(0x81, 0x2204);
    TavSetSA1(0x00, 0x2200);
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(Pc(), 0x8100);
}

TEST_F(SA1Cartridge, IdleLoopSleepsAndWatchedBytesWake)
{
    Settings.SpeedHacks = 1;
    Code(0x8000, {0xEA, 0xEA, 0x80, 0xFE});  // nop; nop; idle: bra idle
    SA1.IdleAddress = Memory.ROM + 2;        // $00:8002
    SA1.WatchedByte1 = Memory.RegRAM + 0x300A;
    SA1.IdleCount = 0;
    Start(0x8000);
    TavSA1MainLoop();  // nop, nop, first arrival
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(SA1.IdleCount, 1u);
    TavSA1MainLoop();  // the second arrival sleeps
    EXPECT_EQ(SA1.Running, 0);

    // A word write that covers the watched byte only with its high byte wakes nothing.
    TavSetWord(0x1111, 0x003009);
    EXPECT_EQ(SA1.Running, 0);
    TavSetByte(0x01, 0x00300A);
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(SA1.IdleCount, 0u);
    EXPECT_EQ(Memory.RegRAM[0x300A], 0x01);
    TavSA1MainLoop();  // one arrival, then the second: two more to sleep
    EXPECT_EQ(SA1.Running, 0);
    EXPECT_EQ(SA1.IdleCount, 1u);

    // A $2200 IRQ request wakes it with the counter still 1: the first arrival sleeps.
    TavSetSA1(0x80, 0x220A);
    SA1Registers.P |= FLAG_I;
    TavSetSA1(0x80, 0x2200);
    EXPECT_EQ(SA1.Running, 1);
    TavSA1MainLoop();
    EXPECT_EQ(SA1.Running, 0);
    EXPECT_EQ(Pc(), 0x8002);
}

// Only the relative branches and JMP absolute make the idle-loop check.
TEST_F(SA1Cartridge, IdleLoopCheckBelongsToBranchesAndJmpAbsolute)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> loop;  // at the idle-loop address $8000, jumping to itself
        bool sleeps;
    };
    const Case cases[] = {
        {"bra", {0x80, 0xFE}, true},
        {"bne with Z clear", {0xD0, 0xFE}, true},
        {"jmp abs", {0x4C, 0x00, 0x80}, true},
        {"jmp (abs)", {0x6C, 0x10, 0x80}, false},
        {"jml", {0x5C, 0x00, 0x80, 0x00}, false},
        {"brl", {0x82, 0xFD, 0xFF}, false},
    };
    Settings.SpeedHacks = 1;
    Code(0x8010, {0x00, 0x80});  // the pointer of jmp ($8010)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code(0x8000, c.loop);
        SA1.IdleAddress = Memory.ROM;  // $00:8000
        SA1.IdleCount = 0;
        Start(0x8000);
        SA1.Zero = 1;
        for (int k = 0; k < 4 && SA1.Running; k++)
            TavSA1MainLoop();
        EXPECT_EQ(SA1.Running, c.sleeps ? 0 : 1);
        EXPECT_EQ(SA1.IdleCount, c.sleeps ? 1u : 0u);
        EXPECT_EQ(Pc(), 0x8000);
    }
}

TEST_F(SA1Cartridge, WaitLeavesOnAnIrqSource)
{
    Code(0x8000, {0xCB, 0x1A, 0xCB, 0x1A, 0x80, 0xFE});  // wai; inc a; wai; inc a; bra *
    Settings.SpeedHacks = 0;
    Start(0x8000);  // I set after reset
    SA1Registers.A = 0;
    TavSA1MainLoop();
    EXPECT_EQ(SA1.Waiting, 1);
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(Pc(), 0x8000);

    TavSetSA1(0x80, 0x220A);
    TavSetSA1(0x80, 0x2200);
    TavSA1MainLoop();  // out of the WAI, no IRQ entry with I set; the next WAI is a no-op
    EXPECT_EQ(SA1.Waiting, 0);
    EXPECT_EQ(Pc(), 0x8004);
    EXPECT_EQ(SA1Registers.A & 0xFF, 2);

    // With speed hacks the waiting SA-1 also sleeps; a request wakes it.
    TavSetSA1(0x80, 0x220B);
    Start(0x8000);
    Settings.SpeedHacks = 1;
    TavSA1MainLoop();
    EXPECT_EQ(SA1.Waiting, 1);
    EXPECT_EQ(SA1.Running, 0);
    TavSetSA1(0x80, 0x2200);
    EXPECT_EQ(SA1.Running, 1);
    TavSA1MainLoop();
    EXPECT_EQ(SA1.Waiting, 0);
    EXPECT_EQ(Pc(), 0x8004);
}

TEST_F(SA1Cartridge, IrqEntryUsesItsVectorInEmulationMode)
{
    Code(0x8000, {0xEA, 0x58, 0xEA, 0xEA});  // nop; cli; nop; nop
    Code(0x9000, {0xEA});
    TavSetSA1(0x00, 0x2207);
    TavSetSA1(0x90, 0x2208);
    Start(0x8000);
    TavSetSA1(0x80, 0x220A);
    TavSetSA1(0x80, 0x2200);
    TavSA1MainLoop();  // nop; cli takes the IRQ at once; the handler's first nop
    EXPECT_EQ(Pc(), 0x9001);
    EXPECT_EQ(SA1Registers.S, 0x01FC);
    EXPECT_EQ(Iram()[0x1FF], 0x80);  // return address $8002, high byte first
    EXPECT_EQ(Iram()[0x1FE], 0x02);
    EXPECT_EQ(Iram()[0x1FD], 0x30);  // P as it was: I clear, M and X set
    EXPECT_NE(SA1Registers.P & FLAG_I, 0);
}

// BRK and COP read their vectors through the SA-1's map (here unit 1
// switched into bank 0, not the main CPU's view), in native and emulation
// mode, and write their trace line when the SA-1's trace bit is set.
TEST_F(SA1Cartridge, BrkAndCopReadTheirVectorsThroughTheSA1Map)
{
    struct Case {
        uint8_t opcode;
        bool emulation;
        uint16_t vector;
        bool sa1Trace;  // else the main CPU's trace bit, which must not matter
        const char* line;
    };
    const Case cases[] = {
        {0x00, true, 0xFFFE, true, "*** BRK"},
        {0x00, false, 0xFFE6, false, nullptr},
        {0x02, true, 0xFFF4, false, nullptr},
        {0x02, false, 0xFFE4, true, "*** COP"},
    };
    uint8_t* unit1 = Memory.ROM + 0x100000 - 0x8000;  // bank 0 after $2220 = 1
    for (uint16_t v : {0xFFFE, 0xFFE6, 0xFFF4, 0xFFE4}) {
        unit1[v] = uint8_t(v);  // handler at $A0xx, xx the vector's low byte
        unit1[v + 1] = 0xA0;
    }
    TavSetSA1(0x01, 0x2220);
    // The main CPU's view of $F000-$FFFF goes back to unit 0.
    Memory.ReadMap[0x00F] = reinterpret_cast<uintptr_t>(Memory.ROM) - 0x8000;
    FILE* const saved = trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        Iram()[0] = c.opcode;
        Iram()[1] = 0xEA;  // the signature byte
        Start(0x0000);
        if (!c.emulation)
            SA1Registers.P &= uint16_t(~FLAG_E);
        SA1Registers.P &= uint16_t(~FLAG_I);
        trace = std::tmpfile();
        SA1.Flags = c.sa1Trace ? uint32_t(SA1_FLAG_TRACE) : 0u;
        CPU.RunFlags = c.sa1Trace ? 0u : uint32_t(RUNFLAG_TRACE);
        SA1.OpcodePc = SA1.PcPtr;
        const uint8_t op = *SA1.PcPtr++;
        SA1.OpTable[op]();
        CPU.RunFlags = 0;
        SA1.Flags = 0;

        EXPECT_EQ(SA1.PcPtr, unit1 + 0xA000 + (c.vector & 0xFF));
        EXPECT_EQ(SA1Registers.PB, 0);
        EXPECT_EQ(SA1Registers.P & (FLAG_I | FLAG_D), FLAG_I);
        const uint32_t ret = c.emulation ? 0x1FE : 0x1FD;  // native mode pushed PB first
        if (!c.emulation) {
            EXPECT_EQ(Iram()[0x1FF], 0x00);
        }
        EXPECT_EQ(Iram()[ret], 0x02);  // returns past the signature byte
        EXPECT_EQ(Iram()[ret + 1], 0x00);
        EXPECT_EQ(SA1Registers.S, ret - 2);
        EXPECT_EQ(CPU.BrkSeen, 0);

        char text[32] = {};
        std::rewind(trace);
        const size_t n = std::fread(text, 1, sizeof text - 1, trace);
        std::fclose(trace);
        EXPECT_EQ(std::string(text, n), c.line ? std::string(c.line) + "\n" : std::string());
    }
    trace = saved;
}

TEST_F(SA1Cartridge, StopHoldsUntilAnIrq)
{
    Iram()[0] = 0x58;  // cli
    Iram()[1] = 0xDB;  // stp
    Code(0x9000, {0xEA, 0xEA, 0xEA});
    TavSetSA1(0x00, 0x2207);
    TavSetSA1(0x90, 0x2208);
    Start(0x0000);
    for (int k = 0; k < 3; k++)
        TavSA1MainLoop();
    EXPECT_EQ(Pc(), 0x0001);
    EXPECT_NE(SA1.Flags & SA1_FLAG_STOPPED, 0u);
    TavSetSA1(0x80, 0x220A);
    TavSetSA1(0x80, 0x2200);
    TavSA1MainLoop();
    EXPECT_EQ(Pc(), 0x9003);
    EXPECT_EQ(Iram()[0x1FF], 0x00);  // the STP's own address
    EXPECT_EQ(Iram()[0x1FE], 0x01);
}

TEST_F(SA1Cartridge, NmiFlagSwitchClearsWidthsInNativeMode)
{
    TavSetSA1(0x00, 0x2205);
    TavSetSA1(0x91, 0x2206);
    for (uint8_t on : {0, 1}) {
        SCOPED_TRACE(int(on));
        Settings.NmiClearsFlags = on;
        Start(0x8000);
        SA1Registers.P = 0x3C;  // native, 8-bit, decimal, I
        TavFixSA1AfterSnapshotLoad();
        TavSA1Opcode_NMI();
        EXPECT_EQ(Pc(), 0x9100);
        EXPECT_EQ(Iram()[0x1FC], 0x3C);  // P pushed before the switch acts
        EXPECT_EQ(SA1Registers.P & 0x3C, on ? 0x04 : 0x34);
        EXPECT_EQ(SA1.OpTable, on ? TavSA1OpcodesM0X0 : TavSA1OpcodesM1X1);
    }
}

// The main CPU's NMI request, when $220A enables it, is taken through
// $2205-$2206 before the SA-1's next instruction whatever I says; it wakes
// an SA-1 that waits and returns past the WAI. $220B drops a request not
// yet taken; without the enable the request is only latched.
TEST_F(SA1Cartridge, NmiFromTheMainCpu)
{
    struct Case {
        const char* name;
        uint8_t enable;  // $220A
        bool clear;      // $220B bit 4 before the SA-1 runs
    } const cases[] = {
        {"enabled: taken", 0x10, false},
        {"enable clear: only latched", 0x00, false},
        {"dropped by $220B before it is taken", 0x10, true},
    };
    Code(0x8000, {0xCB, 0xEA, 0x80, 0xFE});  // wai; nop; bra *
    Code(0x9100, {0xEA, 0xEA, 0x40});        // nop; nop; rti
    Settings.SpeedHacks = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool taken = c.enable && !c.clear;
        TavSA1Init();
        TavSetSA1(0x00, 0x2205);
        TavSetSA1(0x91, 0x2206);
        Start(0x8000);  // I set after reset
        TavSA1MainLoop();
        ASSERT_EQ(SA1.Waiting, 1);
        ASSERT_EQ(SA1.Running, 0);
        TavSetSA1(c.enable, 0x220A);
        testing::internal::CaptureStdout();
        TavSetSA1(0x10, 0x2200);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "###SA1 NMI\n");
        EXPECT_EQ(TavGetSA1(0x2301) & 0x10, 0x10);
        if (c.clear) {
            TavSetSA1(0x10, 0x220B);
            EXPECT_EQ(TavGetSA1(0x2301) & 0x10, 0);
        }
        if (!taken) {
            if (SA1.Running)
                TavSA1MainLoop();  // woken, it waits again
            EXPECT_EQ(SA1.Waiting, 1);
            EXPECT_EQ(Pc(), 0x8000);
            EXPECT_EQ(SA1Registers.S, 0x01FF);
            continue;
        }
        ASSERT_EQ(SA1.Running, 1);
        TavSA1MainLoop();  // the entry, then nop; nop; rti
        EXPECT_EQ(SA1.Waiting, 0);
        EXPECT_EQ(Iram()[0x1FF], 0x80);  // return address $8001, past the WAI
        EXPECT_EQ(Iram()[0x1FE], 0x01);
        EXPECT_EQ(Pc(), 0x8001);
        EXPECT_EQ(SA1Registers.S, 0x01FF);
        TavSA1MainLoop();  // taken once: nop; bra *; bra *
        EXPECT_EQ(Pc(), 0x8002);

        // A running SA-1 takes it before its next instruction.
        testing::internal::CaptureStdout();
        TavSetSA1(0x10, 0x2200);
        testing::internal::GetCapturedStdout();
        TavSA1MainLoop();
        EXPECT_EQ(Iram()[0x1FE], 0x02);
        EXPECT_EQ(Pc(), 0x8002);
    }
}

TEST_F(SA1Cartridge, StateLoadRebuildsFromTheRegisters)
{
    TavSetSA1(0x01, 0x2220);  // banks switched before the load, not in the loaded registers
    TavSetSA1(0x00, 0x2221);
    SA1Registers = SRegisterFile{};
    SA1Registers.PB = 0x00;
    SA1Registers.DB = 0x7E;
    SA1Registers.PC = 0x9123;
    SA1Registers.P = 0x0011;  // native, 16-bit A, 8-bit index, carry
    Memory.RegRAM[0x2200] = 0x00;
    Memory.RegRAM[0x2220] = 0x02;
    Memory.RegRAM[0x2221] = 0x03;
    Memory.RegRAM[0x2224] = 0x02;
    Memory.RegRAM[0x2225] = 0x82;
    Memory.RegRAM[0x223F] = 0x80;
    SA1.Running = 0;
    TavFixSA1AfterSnapshotLoad();
    EXPECT_EQ(SA1.PcPtr, Memory.ROM + 0x200000 + 0x1123);  // through the loaded bank
    EXPECT_EQ(SA1.DataBank24, 0x7E0000u);
    EXPECT_EQ(SA1.OpTable, TavSA1OpcodesM0X1);
    EXPECT_EQ(SA1.Carry, 1);
    EXPECT_EQ(SA1.VirtualBitmapFormat, 2);
    EXPECT_EQ(Memory.BWRAM, Memory.SRAM + 0x4000);
    EXPECT_EQ(SA1.BWRAM, Memory.SRAM + 0x1000);
    EXPECT_EQ(SA1.ReadMap[0x006], BlockBitmapWindow);
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(SA1.Halted, 0);
    EXPECT_EQ(TavSA1GetByte(0x20C000), 0xB3);  // the maps follow the loaded registers
    EXPECT_EQ(TavGetByte(0xD04000), 0xB3);

    Memory.RegRAM[0x2200] = 0x40;
    TavFixSA1AfterSnapshotLoad();
    EXPECT_EQ(SA1.Halted, 1);
    EXPECT_EQ(SA1.Running, 0);
}

// Every reset, the debugger's R too, shows the units its registers hold:
// no bank switched before it outlives it.
TEST_F(SA1Cartridge, ResetsShowTheBankRegisters)
{
    for (bool debugger : {false, true}) {
        SCOPED_TRACE(debugger ? "the debugger's R" : "machine reset");
        TavSetSA1(0x03, 0x2220);
        TavSetSA1(0x00, 0x2222);
        ASSERT_EQ(TavGetByte(0x00C000), 0xB3);
        if (debugger) {
            char line[] = "R";
            testing::internal::CaptureStdout();
            ProcessDebugCommand(line);
            EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("SNES reset.\n", 0), 0u);
        } else {
            TavReset();
        }
        for (uint32_t u = 0; u < 4; u++) {
            SCOPED_TRACE(u);
            const uint32_t low = (u < 2 ? 0x00 : 0x80) + (u & 1) * 0x20;
            EXPECT_EQ(TavGetByte((low << 16) | 0xC000), 0xB0 + u);
            EXPECT_EQ(TavSA1GetByte((low << 16) | 0xC000), 0xB0 + u);
            EXPECT_EQ(TavGetByte(((0xC0 + 16 * u) << 16) | 0x4000), 0xB0 + u);
            EXPECT_EQ(TavSA1GetByte(((0xC0 + 16 * u) << 16) | 0x4000), 0xB0 + u);
        }
    }
}

// The frame loop runs the SA-1 between main-CPU instructions.
TEST_F(SA1Cartridge, FrameLoopRunsTheSA1)
{
    // SA-1: native, 16-bit A, then inc $10 (I-RAM) for ever.
    Code(0x8100, {0x18, 0xFB, 0xC2, 0x20, 0xE6, 0x10, 0x80, 0xFC});
    // Main CPU: release the SA-1 at $8100, then spin.
    Code(0x8000, {0xA9, 0x00, 0x8D, 0x03, 0x22, 0xA9, 0x81, 0x8D, 0x04, 0x22, 0x9C, 0x00, 0x22, 0x80, 0xFE});
    TavReset();
    TavMainLoop();
    EXPECT_EQ(SA1.Running, 1);
    const uint32_t count = Iram()[0x10] | (Iram()[0x11] << 8);
    EXPECT_GT(count, 1000u);
    EXPECT_EQ(TavGetByte(0x003010), Iram()[0x10]);
}

}  // namespace
