// The frame loop and the scan-line scheduler, run over whole frames with a
// trivial handler table: every opcode costs 6 more units and stays in place,
// and records what the scheduler did so far.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/cpuexec.h"
#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "sound/apu.h"
#include "tests/support/machine_fixture.h"

namespace {

struct Step {
    int32_t line;
    int32_t cycle;
    uint32_t flags;
    uint8_t irq;
};

std::vector<Step> steps;

void TrivialOp()
{
    CPU.CycleCount += 6;
    CPU.PcPtr = CPU.OpcodePc;
    steps.push_back({CPU.VLine, CPU.CycleCount, CPU.RunFlags, CPU.IrqSources});
    CPU.IrqSources = 0;  // each raise shows once
}

TavOpcodeHandler trivial_table[256];

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();
        Settings.SoundOn = 0;
        std::memset(Memory.ROM, 0xEA, 0x10000);
        // Reset at $8000; NMI and IRQ vectors (native and emulation) at $9000.
        for (uint32_t v = 0x7FE0; v < 0x8000; v += 2) {
            Memory.ROM[v] = 0x00;
            Memory.ROM[v + 1] = 0x90;
        }
        Memory.ROM[0x7FFC] = 0x00;
        Memory.ROM[0x7FFD] = 0x80;
        Memory.LoROMMap();
        CPU.NmiDelay = 4;
        TavReset();
        for (auto& h : trivial_table)
            h = TrivialOp;
        ICPU.OpTable = trivial_table;
        PPU.VisibleLines = 224;
        PPU.VIrqEnabled = PPU.HIrqEnabled = 0;
        PPU.HIrqCycle = static_cast<int16_t>(Settings.LineCycles + 1);
        Memory.RegRAM[0x4200] = 0;
        steps.clear();
    }

    void TearDown() override { CPU.RunFlags = 0; }

    tavtest::SettingsScope settings_;
};

TEST_F(SchedulerTest, ResetState)
{
    Registers.A = 0x1234;
    Registers.X = 0xABCD;
    Registers.Y = 0x5678;
    CPU.NmiDelay = 25;
    Memory.RAM[5] = 0;
    TavReset();
    EXPECT_EQ(Registers.PC, 0x8000);
    EXPECT_EQ(Registers.P, 0x134);
    EXPECT_EQ(Registers.S, 0x01FF);
    EXPECT_EQ(Registers.A, 0x1234);
    EXPECT_EQ(Registers.X, 0x00CD);
    EXPECT_EQ(Registers.Y, 0x0078);
    EXPECT_EQ(CPU.NmiDelay, 25);
    EXPECT_EQ(CPU.PcPtr, Memory.ROM);
    EXPECT_EQ(CPU.CycleCount, 0);
    EXPECT_EQ(CPU.EventCycle, Settings.HBlankCycle);
    EXPECT_EQ(CPU.EventKind, 0);
    EXPECT_EQ(Memory.RAM[5], 0x55);
    EXPECT_EQ(ICPU.OpTable, TavOpcodesM1X1);
}

TEST_F(SchedulerTest, FrameWrapsAfterLastLine)
{
    for (uint8_t pal : {0, 1}) {
        SCOPED_TRACE(pal);
        Settings.PalTiming = pal;
        const uint32_t frames = ICPU.FramesRun, lines = ICPU.LinesRun;
        TavMainLoop();
        EXPECT_EQ(CPU.VLine, 0);
        EXPECT_EQ(ICPU.FramesRun, frames + 1);
        EXPECT_EQ(ICPU.LinesRun - lines, pal ? 313u : 263u);
        EXPECT_EQ(CPU.RunFlags & RUNFLAG_END_OF_FRAME, 0u);
        int32_t last = 0;
        for (const Step& s : steps)
            last = std::max(last, s.line);
        EXPECT_EQ(last, pal ? 312 : 262);
        steps.clear();
    }
    // Every pass charges the fetch and the handler's cost; the line stays under its length.
    TavMainLoop();
    for (const Step& s : steps)
        ASSERT_LT(s.cycle, Settings.LineCycles + 14);
}

TEST_F(SchedulerTest, VBlankNmiAndItsDelay)
{
    for (uint16_t visible : {224, 239}) {
        SCOPED_TRACE(visible);
        Memory.RegRAM[0x4200] = 0x80;
        TavMainLoop();  // the frame from reset
        PPU.VisibleLines = visible;
        steps.clear();
        TavMainLoop();
        int first_pending = -1, pending_steps = 0, cleared_line = -1;
        for (size_t i = 0; i < steps.size(); i++) {
            if (steps[i].flags & RUNFLAG_NMI_PENDING) {
                if (first_pending < 0)
                    first_pending = steps[i].line;
                pending_steps++;
            } else if (first_pending >= 0 && cleared_line < 0) {
                cleared_line = steps[i].line;
            }
        }
        EXPECT_EQ(first_pending, visible + 1);
        EXPECT_EQ(cleared_line, visible + 1);
        // With a delay of 4, three instructions run between the V-blank event and the entry.
        EXPECT_EQ(pending_steps, 3);
        EXPECT_EQ(CPU.NmiLineActive, 0);  // the wrap ended it
    }
}

// A delay of 0 enters the NMI before the next instruction, instead of
// counting down past 0 and never entering it.
TEST_F(SchedulerTest, NmiWithoutDelayEntersAtOnce)
{
    Memory.RegRAM[0x4200] = 0x80;
    CPU.NmiDelay = 0;
    TavMainLoop();
    steps.clear();
    const uint16_t s = Registers.S;
    TavMainLoop();
    int pending_steps = 0;
    for (const Step& st : steps)
        pending_steps += (st.flags & RUNFLAG_NMI_PENDING) != 0;
    EXPECT_EQ(pending_steps, 0);
    EXPECT_EQ(Registers.S, static_cast<uint16_t>(s - 3));  // PC word and P, emulation mode
    EXPECT_EQ(Registers.PC, 0x9000);
}

TEST_F(SchedulerTest, NmiDisabledOrDroppedAtLineOne)
{
    TavMainLoop();
    steps.clear();
    TavMainLoop();
    for (const Step& s : steps)
        ASSERT_EQ(s.flags & RUNFLAG_NMI_PENDING, 0u);
    // An NMI still pending when line 1 begins is dropped.
    Memory.RegRAM[0x4200] = 0x80;
    CPU.NmiDelay = 100000;
    steps.clear();
    TavMainLoop();
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(steps.back().flags & RUNFLAG_NMI_PENDING);
    EXPECT_EQ(Memory.RegRAM[0x4210], 0x80);
    while (CPU.VLine != 1)
        TavDoHBlankProcessing();
    EXPECT_EQ(CPU.RunFlags & RUNFLAG_NMI_PENDING, 0u);
    EXPECT_EQ(Memory.RegRAM[0x4210], 0);
}

struct TimerCase {
    uint8_t v_enabled, h_enabled;
    int16_t h_cycle;  // 0: off (line length + 1)
    uint32_t v_raises, h_raises;
};

TEST_F(SchedulerTest, TimerIrqCombinations)
{
    // clang-format off
    const TimerCase cases[] = {
        {1, 0, 0, 1, 0},      // V alone: at the end of the line before line 100
        {0, 1, 500, 0, 263},  // H alone: every line
        {1, 1, 500, 0, 1},    // both: only at the H position of line 100
        {0, 0, 0, 0, 0},
        {0, 1, 1100, 0, 263},  // between the H-blank and the line end
    };
    // clang-format on
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.h_cycle);
        PPU.VIrqEnabled = c.v_enabled;
        PPU.HIrqEnabled = c.h_enabled;
        PPU.IrqVLine = 100;
        PPU.HIrqCycle = c.h_cycle ? c.h_cycle : static_cast<int16_t>(Settings.LineCycles + 1);
        TavMainLoop();  // so that line 0's events were chosen with these settings
        steps.clear();
        TavMainLoop();
        uint32_t v = 0, h = 0;
        for (const Step& s : steps) {
            if (s.irq & IRQ_VTIMER) {
                v++;
                EXPECT_EQ(s.line, 100);
                EXPECT_LT(s.cycle, 20);
            }
            if (s.irq & IRQ_HTIMER) {
                h++;
                // Seen by the instruction after the event's.
                EXPECT_GE(s.cycle, c.h_cycle + 14);
                EXPECT_LT(s.cycle, c.h_cycle + 28);
                if (c.v_enabled) {
                    EXPECT_EQ(s.line, 100);
                }
            }
        }
        EXPECT_EQ(v, c.v_raises);
        EXPECT_EQ(h, c.h_raises);
        PPU.VIrqEnabled = PPU.HIrqEnabled = 0;
    }
}

TEST_F(SchedulerTest, NextEventChoice)
{
    struct Case {
        int32_t previous;
        int16_t h_cycle;
        uint8_t v_enabled;
        int32_t line;
        uint8_t kind;
        int32_t cycle;
    } cases[] = {
        {-1, 1363, 0, 5, EVENT_HBLANK_START, 1022}, {1022, 1363, 0, 5, EVENT_LINE_END, 1362},
        {-1, 500, 0, 5, EVENT_HTIMER, 500},         {500, 500, 0, 5, EVENT_HBLANK_START, 1022},
        {1022, 1100, 0, 5, EVENT_HTIMER, 1100},     {1100, 1100, 0, 5, EVENT_LINE_END, 1362},
        {-1, 500, 1, 5, EVENT_HBLANK_START, 1022},  {-1, 500, 1, 100, EVENT_HTIMER, 500},
        {-1, -5, 0, 5, EVENT_HBLANK_START, 1022},   {-1, 1022, 0, 5, EVENT_HBLANK_START, 1022},
        {1022, 1362, 0, 5, EVENT_LINE_END, 1362},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous * 10000 + c.h_cycle);
        CPU.EventCycle = c.previous;
        PPU.HIrqCycle = c.h_cycle;
        PPU.VIrqEnabled = c.v_enabled;
        PPU.IrqVLine = 100;
        CPU.VLine = c.line;
        TavReschedule();
        EXPECT_EQ(CPU.EventKind, c.kind);
        EXPECT_EQ(CPU.EventCycle, c.cycle);
    }
}

// A processor many lines late at the end of a line (lines that -cycles made
// shorter than their H-DMA) is brought back to one line late, so the lateness
// cannot grow without end; inside a transfer the debt is the DMA's to pay.
TEST_F(SchedulerTest, LatenessAtTheEndOfALineStopsAtOneLine)
{
    for (uint8_t dma : {0, 1}) {
        SCOPED_TRACE(+dma);
        const int32_t line = CPU.VLine;
        CPU.DmaActive = dma;
        CPU.CycleCount = 10 * Settings.LineCycles;
        while (CPU.VLine == line)
            TavDoHBlankProcessing();
        EXPECT_EQ(CPU.CycleCount, dma ? 9 * Settings.LineCycles : Settings.LineCycles);
        CPU.DmaActive = 0;
    }
}

TEST_F(SchedulerTest, BreakpointPassOnceThenStop)
{
    TavBreakpoint[0] = {2, 0, 0x8000};
    CPU.RunFlags = RUNFLAG_BREAKPOINTS;
    TavMainLoop();
    EXPECT_EQ(TavBreakpoint[0].State, 1);
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    // While stopped nothing runs.
    TavMainLoop();
    EXPECT_EQ(steps.size(), 1u);
    TavBreakpoint[0] = {};
}

TEST_F(SchedulerTest, SingleStepRunsOneInstruction)
{
    CPU.RunFlags = RUNFLAG_SINGLE_STEP;
    TavMainLoop();
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(CPU.RunFlags & (RUNFLAG_STOP | RUNFLAG_SINGLE_STEP), RUNFLAG_STOP);
    EXPECT_EQ(Registers.PC, 0x8000);
}

TEST_F(SchedulerTest, IrqSourcesAndWai)
{
    // I is set after reset: the source is recorded, WAI is left, nothing entered.
    CPU.InWai = 1;
    uint8_t* pc = CPU.PcPtr;
    TavSetIRQ(IRQ_SA1);
    EXPECT_EQ(CPU.IrqSources, IRQ_SA1);
    EXPECT_EQ(CPU.InWai, 0);
    EXPECT_EQ(CPU.PcPtr, pc + 1);
    EXPECT_EQ(CPU.RunFlags & RUNFLAG_IRQ_PENDING, 0u);

    CPU.RunFlags |= RUNFLAG_IRQ_PENDING;
    TavSetIRQ(IRQ_SA1_DMA);
    TavClearIRQ(IRQ_SA1);
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_IRQ_PENDING);
    TavClearIRQ(IRQ_SA1_DMA);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(CPU.RunFlags & RUNFLAG_IRQ_PENDING, 0u);

    // The pending flag with no source left is dropped before the next instruction.
    CPU.RunFlags = RUNFLAG_IRQ_PENDING;
    CPU.PcPtr = pc;
    CPU.RunFlags |= RUNFLAG_SINGLE_STEP;
    TavMainLoop();
    EXPECT_EQ(CPU.RunFlags & RUNFLAG_IRQ_PENDING, 0u);
}

TEST_F(SchedulerTest, NmiEntryLeavesWai)
{
    Memory.RegRAM[0x4200] = 0x80;
    TavMainLoop();
    while (CPU.VLine != PPU.VisibleLines + 1)
        TavDoHBlankProcessing();
    ASSERT_TRUE(CPU.RunFlags & RUNFLAG_NMI_PENDING);
    CPU.InWai = 1;
    steps.clear();
    TavMainLoop();
    EXPECT_EQ(CPU.InWai, 0);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_TRUE(steps[2].flags & RUNFLAG_NMI_PENDING);
    EXPECT_FALSE(steps[3].flags & RUNFLAG_NMI_PENDING);
}

}  // namespace
