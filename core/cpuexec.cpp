// The frame loop, the scan-line scheduler, the IRQ sources and the timer IRQs.
#include "core/cpuexec.h"

#include <cstdint>

#include "coproc/fxemu2.h"
#include "coproc/sa1.h"
#include "core/cpuops.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "core/host.h"
#include "sound/apu.h"
#include "tools/debug.h"

namespace {

// Runs the main processor one instruction at a time and turns its cycle count into scan-line
// events. TavMainLoop catches the sound CPU up, handles RunFlags, runs one opcode, lets the SA-1
// run, then calls TavDoHBlankProcessing once CycleCount reaches EventCycle. That handles H-blank,
// the H-timer or the end of the line, and TavReschedule picks the next event from the cycle of the
// last. EndOfLine takes a line off the clock, so cycle positions are relative to the current line.
inline void LeaveWai()
{
    // WAI holds PcPtr on its own one-byte opcode; the step over it must come before an interrupt
    // entry, which saves the PC as the return address.
    if (CPU.InWai) {
        CPU.InWai = 0;
        CPU.PcPtr++;
    }
}

// The rare checks before an instruction. Returns true when the loop must
// stop. A pass that goes on from a debugger stop counted the NMI down before
// it stopped.
template <bool Resumed> bool RunFlagChecks()
{
    if (!Resumed && (CPU.RunFlags & RUNFLAG_NMI_PENDING)) {
        // A countdown that starts at 0 or below still ends in an entry.
        if (--CPU.NmiCountdown <= 0) {
            CPU.RunFlags &= ~RUNFLAG_NMI_PENDING;
            LeaveWai();
            TavOpcode_NMI();
        }
    }
    if ((CPU.RunFlags & (RUNFLAG_BREAKPOINTS | RUNFLAG_SINGLE_STEP)) == RUNFLAG_BREAKPOINTS) {
        const uint16_t pc = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin);
        for (SBreakpointSlot& slot : TavBreakpoint) {
            if (slot.State && slot.Bank == Registers.PB && slot.Address == pc) {
                if (slot.State == 2) {
                    slot.State = 1;
                } else {
                    CPU.RunFlags |= RUNFLAG_STOP;
                    // The temporary slot of "go to" and "step over" is spent once reached.
                    if (&slot == &TavBreakpoint[TAV_BREAKPOINTS - 1])
                        slot.State = 0;
                }
            }
        }
    }
    if (CPU.RunFlags & RUNFLAG_IRQ_PENDING) {
        if (CPU.IrqSources && !Settings.NoIrq) {
            if (!(Registers.P & FLAG_I))
                TavOpcode_IRQ();
        } else {
            CPU.RunFlags &= ~RUNFLAG_IRQ_PENDING;
        }
    }
    if (CPU.RunFlags & (RUNFLAG_STOP | RUNFLAG_END_OF_FRAME)) {
        CPU.StopAfterChecks = (CPU.RunFlags & RUNFLAG_STOP) ? 1 : 0;
        return true;
    }
    if (CPU.RunFlags & RUNFLAG_TRACE)
        TavTrace();
    if (CPU.RunFlags & RUNFLAG_SINGLE_STEP) {
        CPU.RunFlags &= ~RUNFLAG_SINGLE_STEP;
        CPU.RunFlags |= RUNFLAG_STOP;
    }
    return false;
}

void EndOfLine()
{
    TavSuperFXExec();
    if (Settings.SoundSync)
        TavGenerateSound();

    CPU.CycleCount -= Settings.LineCycles;
    // Outside a transfer the processor is never more than a line late, unless
    // lines shortened with -cycles are outlasted by their H-DMA and an
    // instruction; the lateness would then grow without end, so it is dropped.
    if (!CPU.DmaActive && CPU.CycleCount > Settings.LineCycles)
        CPU.CycleCount = Settings.LineCycles;
    TavAPULineRebase();

    // Lets TavReschedule plan even an H-timer at cycle 0, which must lie after the previous event.
    CPU.EventCycle = -1;
    ICPU.LinesRun++;
    CPU.VLine++;

    if (CPU.VLine > (Settings.PalTiming ? 312 : 262)) {
        PPU.OAMAddr = PPU.OamAddrReload;
        PPU.OamWritePhase = 0;
        CPU.VLine = 0;
        CPU.NmiLineActive = 0;
        ICPU.FramesRun++;
        PPU.BeamLatched = 0;
        CPU.RunFlags |= RUNFLAG_END_OF_FRAME;
        TavStartHDMA();
    }

    // With both timers on, the H-timer event raises the IRQ on this line instead.
    if (PPU.VIrqEnabled && !PPU.HIrqEnabled && CPU.VLine == PPU.IrqVLine)
        TavRaiseIRQ(IRQ_VTIMER);

    const int32_t visible = PPU.VisibleLines;
    if (CPU.VLine == visible + 1) {
        TavEndScreenRefresh();
        PPU.FirstSpriteIndex = 0;
        IPPU.HDMAChannels = 0;
        missing.DmaChannelsUsed = 0;
        IPPU.FrameBrightness = PPU.Brightness;
        PPU.ForcedBlank = (Memory.RegRAM[0x2100] & 0x80) ? 1 : 0;
        Memory.RegRAM[0x4210] = 0x80;
        if (Memory.RegRAM[0x4200] & 0x80) {
            CPU.NmiLineActive = 1;
            CPU.RunFlags |= RUNFLAG_NMI_PENDING;
            CPU.NmiCountdown = CPU.NmiDelay;
        }
    }
    if (CPU.VLine == visible + 3)
        TavUpdateJoypads();
    if (CPU.VLine == 1) {
        Memory.RegRAM[0x4210] = 0;
        CPU.RunFlags &= ~RUNFLAG_NMI_PENDING;
        TavStartScreenRefresh();
    }
    if (CPU.VLine > 0 && CPU.VLine < visible + 1)
        RenderLine(static_cast<uint8_t>(CPU.VLine - 1));

    TavAPUAdvanceTimers(CPU.VLine);
}

}  // namespace

void TavRaiseIRQ(uint8_t source)
{
    CPU.IrqSources |= source;
    LeaveWai();
    if (!Settings.NoIrq && !(Registers.P & FLAG_I))
        TavOpcode_IRQ();
}

void TavSetIRQ(uint8_t source) { TavRaiseIRQ(source); }

void TavClearIRQ(uint8_t source)
{
    CPU.IrqSources &= ~source;
    if (!CPU.IrqSources)
        CPU.RunFlags &= ~RUNFLAG_IRQ_PENDING;
}

void TavReschedule()
{
    const int32_t previous = CPU.EventCycle;
    int32_t cycle;
    uint8_t kind;
    // The last event's cycle tells which fixed event is next. With H-blank at 1100, a line of 1364
    // and the timer at 500, EventCycle goes -1, 500, 1100, 1364; the strict test against previous
    // keeps 500 from being planned twice.
    if (previous >= Settings.HBlankCycle) {
        kind = EVENT_LINE_END;
        cycle = Settings.LineCycles;
    } else {
        kind = EVENT_HBLANK_START;
        cycle = Settings.HBlankCycle;
    }
    const int32_t h = PPU.HIrqCycle;
    if (h < cycle && h > previous && (!PPU.VIrqEnabled || CPU.VLine == PPU.IrqVLine)) {
        kind = EVENT_HTIMER;
        cycle = h;
    }
    CPU.EventCycle = cycle;
    CPU.EventKind = kind;
}

void TavRescheduleAfterSnapshotLoad()
{
    // The loaded cycle is the pending event's own: the schedule is taken up
    // from just before it, so the event due there is the one rebuilt, with
    // its kind (an H-timer only on its line).
    CPU.EventCycle = (CPU.EventCycle < 0 ? 0 : CPU.EventCycle) - 1;
    TavReschedule();
}

namespace {

void ComputeHIrqCycle()
{
    // A 1364-cycle line gives 4 cycles per position: 100 becomes 400, while 341 becomes 1364 and
    // is moved to 1363.
    int32_t cycle = static_cast<int32_t>(PPU.IrqHPos) * Settings.LineCycles / 341;
    // Never on the end of the line or the start of H-blank: those events
    // would hide it.
    if (cycle == Settings.LineCycles || cycle == Settings.HBlankCycle)
        cycle--;
    PPU.HIrqCycle = static_cast<int16_t>(cycle);
}

void RescheduleHIrq()
{
    // A position already passed on this line waits for the next line's TavReschedule.
    if (CPU.CycleCount <= PPU.HIrqCycle && PPU.HIrqCycle < CPU.EventCycle) {
        CPU.EventCycle = PPU.HIrqCycle;
        CPU.EventKind = EVENT_HTIMER;
    }
}

}  // namespace

void TavSetHTimerEnabled(bool on)
{
    PPU.HIrqEnabled = on ? 1 : 0;
    // TavReschedule does not test the enable, so a cycle past the line's end is what keeps a
    // disabled timer from being planned.
    if (on)
        ComputeHIrqCycle();
    else
        PPU.HIrqCycle = static_cast<int16_t>(Settings.LineCycles + 1);
}

void TavUpdateHTimer()
{
    if (!PPU.HIrqEnabled)
        return;
    ComputeHIrqCycle();
    if (!PPU.VIrqEnabled || CPU.VLine == PPU.IrqVLine)
        RescheduleHIrq();
}

void TavUpdateVTimer()
{
    if (!PPU.VIrqEnabled || CPU.VLine != PPU.IrqVLine)
        return;
    if (PPU.HIrqEnabled) {
        RescheduleHIrq();
    } else if (!Settings.TimerIrqFix) {
        // Only marked here; RunFlagChecks makes the entry before the next instruction.
        CPU.RunFlags |= RUNFLAG_IRQ_PENDING;
        CPU.IrqSources |= IRQ_VTIMER;
    }
}

void TavDoHBlankProcessing()
{
    TavCheckPCBank();
    // The loop check tells only 0, 1 and more apart: the count stops at its
    // top rather than wrap into a false 0 after half a day without a poll.
    if (CPU.IdleCount < INT32_MAX)
        CPU.IdleCount++;
    switch (CPU.EventKind) {
    case EVENT_HBLANK_START:
        if (IPPU.HDMAChannels && CPU.VLine <= PPU.VisibleLines)
            IPPU.HDMAChannels = TavDoHDMA(IPPU.HDMAChannels);
        break;
    case EVENT_LINE_END: EndOfLine(); break;
    case EVENT_HTIMER:
        if (!PPU.VIrqEnabled || CPU.VLine == PPU.IrqVLine)
            TavRaiseIRQ(IRQ_HTIMER);
        break;
    default: break;
    }
    TavReschedule();
}

namespace {

[[gnu::always_inline]] inline void ExecuteInstruction()
{
    CPU.OpcodePc = CPU.PcPtr;
    CPU.CycleCount += CPU.FetchCost;
    const uint8_t opcode = *CPU.PcPtr++;
    ICPU.OpTable[opcode]();

    if (SA1.Running)
        TavSA1MainLoop();

    if (CPU.CycleCount >= CPU.EventCycle)
        TavDoHBlankProcessing();
}

}  // namespace

void TavMainLoop()
{
    // The debugger let a stopped machine go: the pass it stopped in caught
    // the sound CPU up and made its checks, so its instruction follows
    // without them. A stop that holds (STP) makes them again, as before.
    bool stopped = false;
    if (CPU.StopAfterChecks && !(CPU.RunFlags & RUNFLAG_STOP)) {
        CPU.StopAfterChecks = 0;
        stopped = CPU.RunFlags && RunFlagChecks<true>();
        if (!stopped)
            ExecuteInstruction();
    }
    while (!stopped) {
        if (IAPU.Running && APU.Clock <= CPU.CycleCount)
            TavAPUCatchUp(CPU.CycleCount);

        if (CPU.RunFlags && RunFlagChecks<false>())
            break;

        ExecuteInstruction();
    }

    Registers.PC = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin);
    PackStatus();
    TavAPUPackRegisters();

    if (CPU.RunFlags & RUNFLAG_END_OF_FRAME) {
        if (!(CPU.RunFlags & RUNFLAG_FRAME_ADVANCE))
            TavSyncSpeed();
        CPU.RunFlags &= ~RUNFLAG_END_OF_FRAME;
    }
    if (CPU.BrkSeen && Settings.HasSuperFX && !CPU.Mode2Tried) {
        CPU.Mode2Tried = 1;
        CPU.BrkSeen = 0;
        TavDeinterleaveMode2();
    }
}
