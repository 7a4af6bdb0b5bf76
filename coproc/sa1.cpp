// SA-1 stand-in: the state record, a register image in the register area,
// and a bus over the SA-1 maps. The SA-1 never runs: its handler table stays
// null, so neither the main loop nor a watched byte starts it.
#include "coproc/sa1.h"

#include <cstring>

SSA1State SA1;

void TavSA1Init()
{
    SA1.OpTable = nullptr;
    SA1.Running = 0;
    SA1.Halted = 0;
    SA1.Waiting = 0;
    SA1.IrqSources = 0;
    SA1.Flags = 0;
    SA1.CharConversion = 0;
    SA1.VirtualBitmapFormat = 4;
    SA1.IdleCount = 0;
    SA1.PcPtr = nullptr;
    SA1.PcOrigin = 0;
    SA1.OpcodePc = nullptr;
}

void TavSA1MainLoop() { SA1.Running = 0; }

void TavSA1ExecuteDuringSleep() {}

void TavSetSA1(uint8_t byte, uint32_t address)
{
    address &= 0xFFFF;
    if (address >= 0x2200 && address <= 0x22FF)
        Memory.RegRAM[address] = byte;
}

uint8_t TavGetSA1(uint32_t address)
{
    return Memory.RegRAM[address & 0xFFFF];
}

void TavFixSA1AfterSnapshotLoad() {}

namespace {

uint8_t* BwramWindow()
{
    return SA1.BWRAM ? SA1.BWRAM : (Memory.BWRAM ? Memory.BWRAM : Memory.SRAM);
}

} // namespace

uint8_t TavSA1GetByte(uint32_t address)
{
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e > BlockLast)
        return *reinterpret_cast<const uint8_t*>(e + (address & 0xFFFF));
    switch (e) {
    case BlockPpu: return TavGetSA1(address & 0xFFFF);
    case BlockLoRomSram:
    case BlockSharedSram: return Memory.SRAM[address & 0xFFFF];
    case BlockBwram: return BwramWindow()[((address & 0x7FFF) - 0x6000) & 0x1FFF];
    default: return 0;
    }
}

uint16_t TavSA1GetWord(uint32_t address)
{
    return TavSA1GetByte(address) | (TavSA1GetByte(address + 1) << 8);
}

void TavSA1SetByte(uint8_t byte, uint32_t address)
{
    const uintptr_t e = SA1.WriteMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e > BlockLast) {
        *reinterpret_cast<uint8_t*>(e + (address & 0xFFFF)) = byte;
        return;
    }
    switch (e) {
    case BlockPpu: TavSetSA1(byte, address & 0xFFFF); break;
    case BlockLoRomSram:
    case BlockSharedSram: Memory.SRAM[address & 0xFFFF] = byte; break;
    case BlockBwram: BwramWindow()[((address & 0x7FFF) - 0x6000) & 0x1FFF] = byte; break;
    default: break;
    }
}

void TavSA1SetWord(uint16_t word, uint32_t address)
{
    TavSA1SetByte(word & 0xFF, address);
    TavSA1SetByte(word >> 8, address + 1);
}

void TavSA1SetPCBase(uint32_t address)
{
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    uintptr_t base = e > BlockLast ? e : reinterpret_cast<uintptr_t>(Memory.RAM);
    SA1.PcOrigin = base;
    SA1.PcPtr = reinterpret_cast<uint8_t*>(base + (address & 0xFFFF));
}
