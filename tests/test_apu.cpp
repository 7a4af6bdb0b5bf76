// Sound-CPU side of the machine: reset, the I/O page, the IPL area, the ports
// seen from both processors, the timers line by line, the idle stop and the
// stepping the machine core drives. Ends with the IPL booting and taking an
// upload from the main CPU's side through the port registers.
#include <cstdint>
#include <cstring>

#include "core/memmap.h"
#include "core/ppu.h"
#include "port/headless/kv_headless.h"
#include "tests/support/spc_fixture.h"

namespace {

using spctest::kClocksPerCycle;
using spctest::SpcFixture;

class ApuTest : public SpcFixture {
protected:
    // Runs n instructions (fewer if the sound CPU stops); returns how many ran.
    static int RunWhileRunning(int limit)
    {
        int n = 0;
        while (IAPU.Running && n < limit) {
            TavAPUCatchUp(APU.Clock);
            n++;
        }
        return n;
    }
};

// What a program finds after the reset: RAM of $FF (the counters too, until
// read), the IPL image at $FFC0 over RAM that holds the same bytes, the IPL
// shown in $F1, the S-DSP's flags at $60, and timers that do not count. The IPL running from its
// vector is IplSignalsAndTakesAnUpload.
TEST_F(ApuTest, ResetShowsTheIplOverRamOfFF)
{
    for (uint32_t a = 0; a < 0xFFC0; a++) {
        if (a >= 0xF0 && a <= 0xFF)
            continue;  // the I/O page
        ASSERT_EQ(TavAPUGetByte(a), 0xFF) << "at " << a;
    }
    for (uint32_t a = 0; a < 64; a++)
        ASSERT_EQ(TavAPUGetByte(0xFFC0 + a), APUROM[a]) << "at " << a;
    EXPECT_EQ(TavAPUGetByte(0xF1), 0x80);
    TavAPUSetByte(0x6C, 0xF2);
    EXPECT_EQ(TavAPUGetByte(0xF3), 0x60);
    for (uint32_t counter : {0xFDu, 0xFEu, 0xFFu})
        TavAPUGetByte(counter);  // read, they clear
    for (int32_t line = 0; line < 262; line++)
        TavAPUAdvanceTimers(line);
    for (uint32_t counter : {0xFDu, 0xFEu, 0xFFu})
        EXPECT_EQ(TavAPUGetByte(counter), 0) << counter;
    HideIpl();
    for (uint32_t a = 0; a < 64; a++)
        ASSERT_EQ(TavAPUGetByte(0xFFC0 + a), APUROM[a]) << "under the IPL at " << a;
}

TEST_F(ApuTest, ResetTakesTheNextResetSoundSetting)
{
    Settings.SoundOn = 0;
    TavResetAPU();
    EXPECT_EQ(Settings.APUEnabled, 0);
    EXPECT_EQ(IAPU.Running, 0);
    Settings.SoundOn = 1;
}

TEST_F(ApuTest, IplImageAndTheRamBeneathIt)
{
    // Hiding the image right after reset shows the same bytes.
    HideIpl();
    EXPECT_EQ(APU.IplRomShown, 0);
    EXPECT_EQ(std::memcmp(IAPU.RAM + 0xFFC0, APUROM, 64), 0);

    // Shown: a write lands beneath the image only.
    TavSetAPUControl(0x80);
    TavAPUSetByte(0x12, 0xFFC0);
    EXPECT_EQ(TavAPUGetByte(0xFFC0), APUROM[0]);
    EXPECT_EQ(APU.RamUnderIpl[0], 0x12);
    HideIpl();
    EXPECT_EQ(TavAPUGetByte(0xFFC0), 0x12);

    // Hidden: writes reach RAM directly, and showing the image covers them.
    TavAPUSetByte(0x34, 0xFFC1);
    EXPECT_EQ(TavAPUGetByte(0xFFC1), 0x34);
    TavSetAPUControl(0x80);
    EXPECT_EQ(TavAPUGetByte(0xFFC1), APUROM[1]);
    EXPECT_EQ(APU.RamUnderIpl[1], 0x34);
    EXPECT_EQ(TavAPUGetByte(0xF1), 0x80);
}

TEST_F(ApuTest, PortsSeenFromTheSoundCpu)
{
    TavAPUPortWrite(0x33, 0x2141);
    EXPECT_EQ(IAPU.RAM[0xF5], 0x33);

    // Writing $F5 sets the output port and leaves the input port alone.
    TavAPUSetByte(0x77, 0x00F5);
    EXPECT_EQ(APU.OutPorts[1], 0x77);
    EXPECT_EQ(TavAPUGetByte(0x00F5), 0x33);
    EXPECT_EQ(TavAPUPortRead(0x2145), 0x77);  // a mirror of port 1

    // $F1 bit 4 clears the sound CPU's view of ports 0 and 1 only.
    TavAPUPortWrite(0x11, 0x2140);
    TavAPUPortWrite(0x66, 0x2142);
    TavAPUSetByte(0x99, 0x00F4);
    TavSetAPUControl(0x90);
    EXPECT_EQ(IAPU.RAM[0xF4], 0);
    EXPECT_EQ(IAPU.RAM[0xF5], 0);
    EXPECT_EQ(IAPU.RAM[0xF6], 0x66);
    EXPECT_EQ(APU.OutPorts[0], 0x99);
    TavSetAPUControl(0xA0);
    EXPECT_EQ(IAPU.RAM[0xF6], 0);
}

TEST_F(ApuTest, DirectPageOneBypassesTheIoPage)
{
    APURegisters.P = 0x20;
    TavAPUUnpackRegisters();
    TavAPUSetByteZ(0x55, 0xF4);
    EXPECT_EQ(IAPU.RAM[0x01F4], 0x55);
    EXPECT_EQ(APU.OutPorts[0], 0);
    TavAPUSetByte(0x66, 0x00F4);
    EXPECT_EQ(APU.OutPorts[0], 0x66);
    IAPU.RAM[0x01FD] = 7;
    EXPECT_EQ(TavAPUGetByteZ(0xFD), 7);
    EXPECT_EQ(IAPU.RAM[0x01FD], 7);  // plain RAM: not cleared
    EXPECT_EQ(IAPU.PollPC, APU_NO_POLL);
}

TEST_F(ApuTest, IoPageReadsAndWrites)
{
    // Counters clear on read and ignore writes.
    IAPU.RAM[0xFD] = 9;
    TavAPUSetByte(0x03, 0x00FD);
    EXPECT_EQ(IAPU.RAM[0xFD], 9);
    IAPU.PC = 0x0234;
    EXPECT_EQ(TavAPUGetByteZ(0xFD), 9);
    EXPECT_EQ(IAPU.RAM[0xFD], 0);
    EXPECT_EQ(IAPU.PollPC, 0x0234);
    IAPU.PC = 0x0240;
    TavAPUGetByte(0x00F6);
    EXPECT_EQ(IAPU.PollPC, 0x0240);
    EXPECT_EQ(IAPU.PollPCPrevious, 0x0234);

    // Target registers: RAM keeps the byte, the target turns 0 into 256.
    TavAPUSetByte(0x00, 0x00FA);
    EXPECT_EQ(APU.TimerTarget[0], 256);
    TavAPUSetByte(0x20, 0x00FB);
    EXPECT_EQ(APU.TimerTarget[1], 0x20);
    EXPECT_EQ(IAPU.RAM[0xFB], 0x20);
    EXPECT_EQ(APU.TimerEnabled[1], 0);

    // $F2/$F3 reach the S-DSP register file.
    TavAPUSetByte(0x0C, 0x00F2);
    TavAPUSetByte(0x45, 0x00F3);
    EXPECT_EQ(APU.DSPRegisters[0x0C], 0x45);
    EXPECT_EQ(TavAPUGetByte(0x00F3), 0x45);
    EXPECT_EQ(IAPU.RAM[0xF2], 0x0C);
}

TEST_F(ApuTest, TimerEnableRestartsOnlyOnARisingEdge)
{
    TavAPUSetByte(0x02, 0x00FA);
    TavSetAPUControl(0x01);
    TavAPUAdvanceTimers(1);
    EXPECT_EQ(APU.TimerValue[0], 1);
    TavSetAPUControl(0x01);  // already running: no restart
    EXPECT_EQ(APU.TimerValue[0], 1);
    TavAPUAdvanceTimers(3);
    EXPECT_EQ(IAPU.RAM[0xFD], 1);
    TavAPUAdvanceTimers(5);

    // Stopping keeps the count; starting again clears it and reloads $FA.
    TavSetAPUControl(0x00);
    EXPECT_EQ(APU.TimerValue[0], 1);
    TavAPUAdvanceTimers(7);
    EXPECT_EQ(APU.TimerValue[0], 1);
    IAPU.RAM[0xFA] = 5;
    TavSetAPUControl(0x01);
    EXPECT_EQ(APU.TimerValue[0], 0);
    EXPECT_EQ(IAPU.RAM[0xFD], 0);
    EXPECT_EQ(APU.TimerTarget[0], 5);
}

TEST_F(ApuTest, TimersZeroAndOneTickOnOddLines)
{
    TavAPUSetByte(0x01, 0x00FB);
    TavSetAPUControl(0x02);
    for (int line = 0; line < 8; line++)
        TavAPUAdvanceTimers(line);
    EXPECT_EQ(IAPU.RAM[0xFE], 4);
    EXPECT_EQ(APU.TimerValue[1], 0);
}

TEST_F(ApuTest, TargetZeroCountsAs256)
{
    TavAPUSetByte(0x00, 0x00FA);
    TavSetAPUControl(0x01);
    for (int line = 0; line < 511; line++)
        TavAPUAdvanceTimers(line);
    EXPECT_EQ(IAPU.RAM[0xFD], 0);
    TavAPUAdvanceTimers(511);
    EXPECT_EQ(IAPU.RAM[0xFD], 1);
}

TEST_F(ApuTest, TimerTwoPerLineWithRemainderAndWrap)
{
    TavAPUSetByte(0x01, 0x00FC);
    TavSetAPUControl(0x04);
    TavAPUAdvanceTimers(0);
    EXPECT_EQ(IAPU.RAM[0xFF], 4);
    TavAPUAdvanceTimers(1);
    TavAPUAdvanceTimers(2);
    TavAPUAdvanceTimers(3);
    EXPECT_EQ(IAPU.RAM[0xFF], 0);  // 16 wraps to 0

    TavSetAPUControl(0x00);
    TavAPUSetByte(0x03, 0x00FC);
    TavSetAPUControl(0x04);
    TavAPUAdvanceTimers(0);
    EXPECT_EQ(IAPU.RAM[0xFF], 1);
    EXPECT_EQ(APU.TimerValue[2], 1);
    TavAPUAdvanceTimers(1);
    EXPECT_EQ(IAPU.RAM[0xFF], 2);
    EXPECT_EQ(APU.TimerValue[2], 2);
}

// A state file may bring an enabled timer with target 0; the line end must
// still finish, counting it as 256.
TEST_F(ApuTest, LoadedTargetZeroDoesNotStallTheLineEnd)
{
    for (int n = 0; n < 3; n++) {
        APU.TimerEnabled[n] = 1;
        APU.TimerTarget[n] = 0;
        APU.TimerValue[n] = 0;
    }
    IAPU.RAM[0xFD] = IAPU.RAM[0xFE] = IAPU.RAM[0xFF] = 0;
    for (int line = 0; line < 512; line++)
        TavAPUAdvanceTimers(line);
    EXPECT_EQ(IAPU.RAM[0xFF], 8);  // 2048 ticks / 256
    EXPECT_EQ(IAPU.RAM[0xFD], 1);
    EXPECT_EQ(IAPU.RAM[0xFE], 1);
}

TEST_F(ApuTest, TimerOverflowWakesEvenWithTheSoundCpuOff)
{
    Settings.APUEnabled = 0;
    IAPU.Running = 0;
    TavAPUSetByte(0x04, 0x00FC);
    TavSetAPUControl(0x04);
    IAPU.WakeCount = 0;
    TavAPUAdvanceTimers(0);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(IAPU.WakeCount, 1u);
}

// A cost below one clock would never let the catch-up end.
TEST_F(ApuTest, ZeroClocksPerCycleStillAdvancesTheClock)
{
    IAPU.ClocksPerCycle = 0;
    TavResetAPU();
    for (int op = 0; op < 256; op++)
        ASSERT_GT(TavAPUCycles[op], 0);
    EXPECT_GT(IAPU.ClocksPerTwoCycles, 0);
    HideIpl();
    Load(0x0200, {0x2F, 0xFE});  // BRA to itself
    TavAPUCatchUp(1000);
    EXPECT_GT(APU.Clock, 1000);
}

// The line rebase of a sound clock far behind stops at a floor instead of
// overflowing; an ordinary one moves by a line.
TEST_F(ApuTest, LineRebaseNeverOverflows)
{
    const int32_t lineCycles = Settings.LineCycles;
    Settings.LineCycles = 1362;
    IAPU.Running = 1;
    APU.Clock = 5000;
    TavAPULineRebase();
    EXPECT_EQ(APU.Clock, 5000 - 1362);
    APU.Clock = INT32_MIN + 100;
    TavAPULineRebase();
    EXPECT_LT(APU.Clock, 0);
    EXPECT_GE(APU.Clock, INT32_MIN / 2);
    IAPU.Running = 0;
    TavAPULineRebase();
    EXPECT_EQ(APU.Clock, 0);
    Settings.LineCycles = lineCycles;
}

TEST_F(ApuTest, PollingLoopStopsAndWakesAfterPortWrites)
{
    // loop: MOV A,$F4 ; BNE loop
    Load(0x0200, {0xE4, 0xF4, 0xD0, 0xFC});
    IAPU.RAM[0xF4] = 1;
    EXPECT_EQ(RunWhileRunning(100), 2);
    EXPECT_EQ(IAPU.PC, 0x0200);

    // One port access: the loop runs two more rounds.
    TavAPUPortWrite(0x01, 0x2140);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(RunWhileRunning(100), 4);

    // Several: the count drops to 1 on the first round, then as above.
    for (int i = 0; i < 5; i++)
        TavAPUPortRead(0x2140);
    EXPECT_EQ(RunWhileRunning(100), 6);
}

TEST_F(ApuTest, IncAndDecPostponeTheIdleStop)
{
    // INC X ; loop: MOV A,$F4 ; BNE loop
    Load(0x0200, {0x3D, 0xE4, 0xF4, 0xD0, 0xFC});
    IAPU.RAM[0xF4] = 1;
    EXPECT_EQ(RunWhileRunning(100), 1 + 4);
    // Three INCs before the loop.
    Load(0x0200, {0x3D, 0x3D, 0x3D, 0xE4, 0xF4, 0xD0, 0xFC});
    IAPU.Running = 1;
    IAPU.WakeCount = 0;
    EXPECT_EQ(RunWhileRunning(100), 3 + 6);
}

TEST_F(ApuTest, OnlyThePollingBranchesStop)
{
    // A CBNE poll stops; a BRA or DBNZ loop around a port read does not.
    Load(0x0200, {0x2E, 0xF4, 0xFD});  // loop: CBNE $F4,loop
    IAPU.RAM[0xF4] = 1;
    EXPECT_EQ(RunWhileRunning(100), 1);

    SetUp();
    Load(0x0200, {0xE4, 0xF4, 0x2F, 0xFC});  // MOV A,$F4 ; BRA
    EXPECT_EQ(RunWhileRunning(100), 100);

    SetUp();
    Settings.SpeedHacks = 0;
    Load(0x0200, {0xE4, 0xF4, 0xD0, 0xFC});
    IAPU.RAM[0xF4] = 1;
    EXPECT_EQ(RunWhileRunning(100), 100);
    Settings.SpeedHacks = 1;
}

TEST_F(ApuTest, IdleDuringTheMainCpuSkipMovesBothClocks)
{
    Load(0x0200, {0xE4, 0xF4, 0xD0, 0xFC});
    IAPU.RAM[0xF4] = 1;
    APU.Clock = 500;
    CPU.CycleCount = CPU.EventCycle = 1022;
    TavAPURunAhead();
    EXPECT_EQ(APU.Clock, 1022);
    EXPECT_EQ(CPU.CycleCount, 1022);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(ICPU.Executing, 1);
}

TEST_F(ApuTest, RunAheadRunsAtLeastOneInstruction)
{
    HideIpl();
    Load(0x0200, {0x00, 0x00});
    APU.Clock = 2000;
    CPU.EventCycle = 1022;
    TavAPURunAhead();
    EXPECT_EQ(IAPU.PC, 0x0201);
    EXPECT_EQ(APU.Clock, 2000 + 2 * kClocksPerCycle);
}

TEST_F(ApuTest, StoppedSoundCpuCatchesUpFromTheLineStart)
{
    HideIpl();
    std::vector<uint8_t> nops(64, 0x00);
    Load(0x0200, nops);
    IAPU.Running = 0;
    APU.Clock = 900;
    TavAPULineRebase();
    EXPECT_EQ(APU.Clock, 0);
    TavAPUCatchUp(700);  // not running: nothing happens
    EXPECT_EQ(IAPU.PC, 0x0200);

    TavAPUPortWrite(0x00, 0x2140);
    TavAPUCatchUp(700);
    // NOPs of 28 clocks from 0 while the clock is <= 700.
    EXPECT_EQ(IAPU.PC, 0x0200 + 26);
    EXPECT_EQ(APU.Clock, 26 * 28);

    TavAPULineRebase();
    EXPECT_EQ(APU.Clock, 26 * 28 - 1362);
}

TEST_F(ApuTest, SleepDoesNotEndTheCatchUpThatRunsIt)
{
    HideIpl();
    std::vector<uint8_t> code(32, 0x00);
    code[0] = 0xEF;
    Load(0x0200, code);
    TavAPUCatchUp(280);
    EXPECT_EQ(IAPU.Running, 0);
    EXPECT_EQ(APU.Clock, 3 * 14 + 9 * 28);
    EXPECT_EQ(IAPU.PC, 0x0200 + 1 + 9);
}

TEST_F(ApuTest, FrameEndPackingAndStateUnpacking)
{
    IAPU.PC = 0x1234;
    IAPU.CarryFlag = 1;
    IAPU.NZValue = 0;
    IAPU.OverflowFlag = 1;
    APURegisters.P = 0xFF;
    TavAPUPackRegisters();
    EXPECT_EQ(APURegisters.PC, 0x1234);
    EXPECT_EQ(APURegisters.P, 0x7F);

    APURegisters.PC = 0x0456;
    APURegisters.P = 0xA0;
    TavAPUUnpackRegisters();
    EXPECT_EQ(IAPU.PC, 0x0456);
    EXPECT_EQ(IAPU.NZValue, 0x81);
    EXPECT_EQ(IAPU.CarryFlag, 0);
    EXPECT_EQ(IAPU.DirectPageBase, 0x100);
}

TEST_F(ApuTest, StopReportsAndHaltsEverything)
{
    tav_headless_quiet = true;
    tav_headless_messages.clear();
    APU.TimerEnabled[0] = APU.TimerEnabled[2] = 1;
    IAPU.PC = 0x0345;
    STOP("BRK");
    EXPECT_EQ(IAPU.Running, 0);
    EXPECT_EQ(APU.TimerEnabled[0], 0);
    EXPECT_EQ(APU.TimerEnabled[2], 0);
    EXPECT_EQ(CPU.RunFlags & 1u, 1u);
    ASSERT_FALSE(tav_headless_messages.empty());
    EXPECT_EQ(tav_headless_messages.back().rfind("Sound CPU in unknown state executing BRK at 0345\n", 0), 0u);
    tav_headless_quiet = false;
    CPU.RunFlags = 0;
}

TEST_F(ApuTest, SetApuTimerLoadsTheTarget)
{
    TavSetAPUTimer(0xFB, 0x00);
    EXPECT_EQ(APU.TimerTarget[1], 256);
    EXPECT_EQ(APU.TimerTargetSet[1], 1);
    TavSetAPUTimer(0x40, 0x12);
    EXPECT_EQ(IAPU.RAM[0x40], 0x12);
}

// The main CPU's view, through the picture-unit port handlers.
class ApuBoot : public ApuTest {
protected:
    void SetUp() override
    {
        ApuTest::SetUp();  // the memory object too: the port handlers keep a copy in the register area
        CPU.VLine = 0;
    }

    // Lets the main CPU's time pass, with line ends as the scheduler does.
    static void Pass(int clocks)
    {
        CPU.CycleCount += clocks;
        TavAPUCatchUp(CPU.CycleCount);
        while (CPU.CycleCount >= Settings.LineCycles) {
            CPU.CycleCount -= Settings.LineCycles;
            TavAPULineRebase();
            CPU.VLine = (CPU.VLine + 1) % 262;
            TavAPUAdvanceTimers(CPU.VLine);
        }
    }

    static bool WaitPort(uint16_t address, uint8_t value)
    {
        for (int i = 0; i < 20000; i++) {
            if (TavGetPPU(address) == value)
                return true;
            Pass(40);
        }
        return false;
    }
};

TEST_F(ApuBoot, PortsThroughThePictureUnitHandlers)
{
    TavSetPPU(0x5A, 0x2143);
    EXPECT_EQ(IAPU.RAM[0xF7], 0x5A);
    TavSetPPU(0x6B, 0x217C);  // mirror of port 0
    EXPECT_EQ(IAPU.RAM[0xF4], 0x6B);
    APU.OutPorts[2] = 0x44;
    EXPECT_EQ(TavGetPPU(0x2142), 0x44);
    EXPECT_EQ(TavGetPPU(0x217E), 0x44);
    IAPU.Running = 0;
    IAPU.WakeCount = 0;
    TavGetPPU(0x2140);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(IAPU.WakeCount, 1u);
}

TEST_F(ApuBoot, IplSignalsAndTakesAnUpload)
{
    ASSERT_TRUE(WaitPort(0x2140, 0xAA));
    ASSERT_TRUE(WaitPort(0x2141, 0xBB));

    // MOV A,#$5A ; MOV $F6,A ; BRA $
    const uint8_t program[] = {0xE8, 0x5A, 0xC4, 0xF6, 0x2F, 0xFE};
    TavSetPPU(0x00, 0x2142);
    TavSetPPU(0x03, 0x2143);
    TavSetPPU(0x01, 0x2141);
    TavSetPPU(0xCC, 0x2140);
    ASSERT_TRUE(WaitPort(0x2140, 0xCC));
    uint8_t index = 0;
    for (uint8_t byte : program) {
        TavSetPPU(byte, 0x2141);
        TavSetPPU(index, 0x2140);
        ASSERT_TRUE(WaitPort(0x2140, index));
        index++;
    }
    // The IPL echoes an index just before it stores the byte.
    Pass(200);
    EXPECT_EQ(std::memcmp(IAPU.RAM + 0x0300, program, sizeof program), 0);

    TavSetPPU(0x00, 0x2142);
    TavSetPPU(0x03, 0x2143);
    TavSetPPU(0x00, 0x2141);
    TavSetPPU(static_cast<uint8_t>(index + 1), 0x2140);
    ASSERT_TRUE(WaitPort(0x2142, 0x5A));
    EXPECT_GE(IAPU.PC, 0x0300);
    EXPECT_LT(IAPU.PC, 0x0306);
}

}  // namespace
