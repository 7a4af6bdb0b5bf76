// Test support: the memory object and sound unit a test starts from.
#include "tests/support/machine_fixture.h"

#include <cstdlib>
#include <cstring>

#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/ppu.h"
#include "core/tavrix.h"
#include "gfx/gfx.h"
#include "sound/apu.h"

namespace tavtest {

void DefaultSettings()
{
    TavSetDefaultSettings();
    // Works from the values the call above has just set, so it runs second.
    TavDeriveSettings();
}

bool AllocateMachine()
{
    // Checked by pointer, not once per process: a test of the exit path
    // frees them, and the next test finds them gone.
    if (!Memory.RAM || !Memory.ROM || !Memory.SRAM || !Memory.VRAM || !Memory.RegRAM || !IPPU.TileCache2) {
        // One missing buffer is enough to run the whole of Init again.
        if (!Memory.Init())
            return false;
    }
    if (!IAPU.RAM || !IAPU.SampleShadow || !IAPU.SampleCache) {
        if (!TavInitAPU())
            return false;
    }
    return true;
}

void InitMachine()
{
    // There is no result to return, so a failed allocation stops the process here before a test
    // can write through a null buffer.
    if (!AllocateMachine())
        __builtin_trap();
    DefaultSettings();
}

void ResetMachine()
{
    InitMachine();
    CPU = SCpuRunState{};
    ICPU = SCpuInterp{};
    Registers = SRegisterFile{};
    missing = SFeatureUse{};
    for (SBreakpointSlot& slot : TavBreakpoint)
        slot = SBreakpointSlot{};
    std::memset(DMA, 0, sizeof DMA);
    ClearSA1();
    std::memset(Memory.ROM, 0, TAV_IMAGE_AREA_SIZE);
    // LoROM shows image offset 0 at $00:8000, so offset 0x7FFC is the reset vector at $00:FFFC;
    // low byte first, 00 80 gives $8000.
    Memory.ROM[0x7FFC] = 0x00;
    Memory.ROM[0x7FFD] = 0x80;
    std::memset(Memory.SRAM, 0xAA, TAV_SRAM_SIZE);
    std::memset(Memory.CartName, 0, sizeof Memory.CartName);
    std::memset(Memory.ROMId, 0, sizeof Memory.ROMId);
    Memory.HiROM = 0;
    Memory.LoROM = 1;
    Memory.SramSizeCode = 0;
    Memory.SramAddressMask = 0x1FFF;
    Memory.FramesPerSecond = 60;
    Memory.BWRAM = nullptr;
    Memory.ImageFilename.clear();
    // The map has to stand before TavReset, as the 65c816 takes its start address from the vector
    // in the mapped image.
    Memory.LoROMMap();
    TavReset();
}

void NopLoROM()
{
    // The buffers must already be allocated. The fill also covers the vector, which would then
    // read $EAEA, hence the two stores after it.
    std::memset(Memory.ROM, 0xEA, 0x10000);
    Memory.ROM[0x7FFC] = 0x00;
    Memory.ROM[0x7FFD] = 0x80;
    Memory.LoROMMap();
    TavReset();
}

void ClearSA1()
{
    SA1 = SSA1State{};
    SA1Registers = SRegisterFile{};
    // Comes after the zeroing, which would otherwise overwrite these entries.
    for (int b = 0; b < TAV_BLOCKS; b++)
        SA1.ReadMap[b] = SA1.WriteMap[b] = BlockNone;
}

void SetDmaChannel(int c, uint8_t control, uint8_t b, uint32_t a, uint16_t count)
{
    // In register order from $43c0: with c = 1, a = $7E2000 and count = $0800, $4312-$4314 get 00
    // 20 7E and $4315-$4316 get 00 08.
    const uint8_t regs[] = {
        control, b, uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(count), uint8_t(count >> 8)};
    for (int i = 0; i < 7; i++)
        TavSetCPU(regs[i], static_cast<uint16_t>(0x4300 + 16 * c + i));
}

// Folding in the upper offset bytes tells blocks apart: offset 0 gives $5A, 0x100 gives $5B and
// 0x8000 gives $DA.
uint8_t ImagePattern(uint32_t i) { return static_cast<uint8_t>(i ^ (i >> 8) ^ (i >> 16) ^ 0x5A); }

// A size above 0x7FFC overwrites the reset vector too.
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
    // The guard areas on both sides count as part of each allocation.
    const Range ranges[] = {
        {Memory.RamAlloc, TAV_RAM_SIZE + 2 * TAV_GUARD_SIZE},
        {Memory.SramAlloc, TAV_SRAM_SIZE + 2 * TAV_GUARD_SIZE},
        {Memory.ImageAlloc, TAV_IMAGE_ALLOC_SIZE + 2 * TAV_GUARD_SIZE},
    };
    for (const Range& r : ranges) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(r.raw);
        // hi is the last byte itself, not one past it, and both ends must fall in the same
        // allocation.
        if (lo >= start && hi < start + r.size)
            return true;
    }
    return false;
}

ScopedEnv::~ScopedEnv()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnv::Remember(const std::string& name)
{
    // The first value seen is kept, so after two Sets of one name the destructor still restores
    // what preceded both.
    for (const auto& s : saved_)
        if (s.first == name)
            return;
    // Copied into a string because a later setenv may invalidate getenv's pointer; nullopt keeps
    // an unset variable distinct from an empty one.
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnv::Set(const std::string& name, const std::string& value)
{
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name)
{
    // Must precede the removal, or the old value is lost.
    Remember(name);
    unsetenv(name.c_str());
}

}  // namespace tavtest
