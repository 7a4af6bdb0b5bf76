#include "tests/support/machine_fixture.h"

#include <cstring>

#include "core/globals.h"

namespace tavtest {

void DefaultSettings()
{
    std::memset(&Settings, 0, sizeof(Settings));
    Settings.LineCycles = 1362;
    Settings.HBlankCycle = 1362 * 256 / 341;
    Settings.SpeedHacks = 1;
    Settings.FrameTimePal = 20000;
    Settings.FrameTimeNtsc = 16667;
    Settings.FrameTimeInUse = 16667;
    Settings.MultiPlayer5Wanted = 1;
    Settings.MouseWanted = 1;
    Settings.SuperScopeWanted = 1;
    Settings.SramSaveDelay = 30;
    Settings.CheatsOn = 1;
    Settings.SoundQuality = 4;
    Settings.Stereo = 1;
}

void InitMachine()
{
    static bool done = false;
    if (!done || !Memory.RAM) {
        if (!Memory.Init())
            __builtin_trap();
        done = true;
    }
    DefaultSettings();
}

uint8_t ImagePattern(uint32_t i)
{
    return static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16) ^ 0x5A);
}

void FillImagePattern(uint32_t size)
{
    for (uint32_t i = 0; i < size; i++)
        Memory.ROM[i] = ImagePattern(i);
}

bool InsideAllocation(uintptr_t lo, uintptr_t hi)
{
    struct Range {
        const uint8_t* raw;
        size_t size;
    };
    const Range ranges[] = {
        {Memory.RamAlloc, TAV_RAM_SIZE + 2 * TAV_GUARD_SIZE},
        {Memory.SramAlloc, TAV_SRAM_SIZE + 2 * TAV_GUARD_SIZE},
        {Memory.ImageAlloc, TAV_IMAGE_ALLOC_SIZE + 2 * TAV_GUARD_SIZE},
    };
    for (const Range& r : ranges) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(r.raw);
        if (lo >= start && hi < start + r.size)
            return true;
    }
    return false;
}

} // namespace tavtest
