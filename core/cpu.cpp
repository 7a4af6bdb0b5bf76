// Machine reset and main-processor reset.
#include "core/cpu.h"

#include <cstring>

#include "coproc/dsp1.h"
#include "coproc/fxemu2.h"
#include "coproc/sa1.h"
#include "core/cpuops.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "sound/apu.h"
#include "tools/cheats.h"

// Memory is filled before the processor reset, which reads its start address over the bus; a block
// that is null is skipped.
void TavReset()
{
    if (Settings.HasSuperFX)
        TavResetSuperFX();
    WinterGold = Settings.GsuTimeSliceFix;
    if (Memory.RegRAM)
        std::memset(Memory.RegRAM, 0, TAV_REGRAM_SIZE);
    if (Memory.VRAM)
        std::memset(Memory.VRAM, 0, TAV_VRAM_SIZE);
    if (Memory.RAM)
        std::memset(Memory.RAM, 0x55, TAV_RAM_SIZE);
    TavResetCPU();
    TavResetPPU();
    TavResetDMA();
    TavResetAPU();
    TavResetDSP1();
    TavSA1Init();
    TavInitCheatData();
    Settings.Paused = 0;
}

void TavResetCPU()
{
    Registers.PB = 0;
    Registers.PC = TavGetWord(0x00FFFC);
    Registers.D = 0;
    Registers.DB = 0;
    Registers.S = 0x01FF;
    // P gets the X flag below, making the index registers 8 bits wide, so their high bytes are
    // cleared: 0x1234 becomes 0x0034.
    Registers.X &= 0x00FF;
    Registers.Y &= 0x00FF;
    Registers.P = FLAG_E | FLAG_M | FLAG_X | FLAG_I;
    ICPU.ProgramBank24 = 0;
    ICPU.DataBank24 = 0;

    CPU.RunFlags = 0;
    CPU.CycleCount = 0;
    CPU.EventCycle = Settings.HBlankCycle;
    CPU.EventKind = EVENT_HBLANK_START;
    CPU.VLine = 0;
    CPU.SkipNextBranch = 0;
    CPU.NmiLineActive = 0;
    CPU.IrqSources = 0;
    CPU.InWai = 0;
    CPU.DmaActive = 0;
    CPU.PcPtr = nullptr;
    CPU.PcOrigin = 0;
    CPU.OpcodePc = nullptr;
    CPU.IdleAddress = nullptr;
    CPU.IdleCount = 0;
    CPU.Stopped = 0;
    CPU.StopAfterChecks = 0;
    CPU.FetchCost = 8;
    CPU.FetchCost2 = 16;
    CPU.HighBankRomCost = 8;
    CPU.BrkSeen = 0;

    // PB is 0, so the 16-bit PC is already the full address. PcPtr was nulled above and must be
    // set before the first fetch.
    TavSetPCBase(Registers.PC);

    ICPU.OpTable = TavOpcodesM1X1;
    ICPU.Executing = 1;
    // Splits P into the separate ICPU flag bytes, so P must be set first.
    UnpackStatus();
}
