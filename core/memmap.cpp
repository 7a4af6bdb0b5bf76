// The memory object, the block maps and the bus.
#include "core/memmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "core/cpuports.h"
#include "core/globals.h"
#include "core/ppu.h"

// Serves the main processor's memory accesses. Bits 12-23 of an address pick one of 4096 blocks,
// and the block's map entry is either a small handler code or a host base to which the low 16 bits
// are added. The accessors take their entry from ReadMap or WriteMap, charge CPU.CycleCount and
// keep the polling mark, the SA-1 wake-up and the battery-RAM dirty flag up to date. A map builder
// has to run before any access, and after the memory pointers are set, because it stores host
// addresses built from them. Builders fill ReadMap and the per-block tables first, and
// WriteProtectROM then derives WriteMap.
CMemory Memory;
uint8_t* ROM;
uint8_t* SRAM;
uint8_t* RegRAM;
uint8_t* SFXPlotTable;

namespace {

// Bases are handled as integers because many of them point before their buffer, such as RegRAM -
// 0x2000; only the sum with the bank offset is turned back into a pointer.
inline uintptr_t Host(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); }
inline uint8_t* Ptr(uintptr_t e) { return reinterpret_cast<uint8_t*>(e); }

// The BW-RAM window, or battery RAM while no SA-1 map has set one.
inline uint8_t* BwramBase() { return Memory.BWRAM ? Memory.BWRAM : Memory.SRAM; }

// A BW-RAM window byte, kept inside battery RAM whatever the address: the
// window is 8 KB and never reaches past the 64 KB it lives in.
inline uint8_t& BwramByte(uint32_t address)
{
    // The subtraction needs BWRAM to point into battery RAM.
    const uint32_t window = static_cast<uint32_t>(BwramBase() - Memory.SRAM);
    // Bank and bit 15 are dropped, so $00:6123 gives offset 0x0123; with the window at 0x4000 the
    // byte is SRAM[0x4123].
    const uint32_t offset = ((address & 0x7FFF) - 0x6000) & 0x1FFF;
    return Memory.SRAM[(window + offset) & 0xFFFF];
}

// Each bank adds 8 KB: $30:6000 gives 0, $31:6000 gives 0x2000 and $31:7FFF gives 0x3FFF. The
// result can exceed the cartridge's RAM, so callers apply SramAddressMask.
inline uint32_t HiRomSramOffset(uint32_t address) { return (address & 0x7FFF) + ((address & 0xF0000) >> 3) - 0x6000; }

// Each special block's fixed cost per byte, outside DMA.
constexpr uint8_t SpecialCost[BlockLast + 1] = {6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};

inline int32_t SpecialByteCost(uintptr_t e)
{
    // Only the picture ports become free during DMA; the other handler blocks keep their table
    // cost.
    if (e == BlockPpu && CPU.DmaActive)
        return 0;
    return SpecialCost[e];
}

// Comparing host addresses instead of bus addresses catches a write to a watched byte through any
// mirror that maps to the same memory.
inline void WakeWatchedSA1(uintptr_t p)
{
    // p is never 0, so an unset (null) watched byte never matches.
    if (p == Host(SA1.WatchedByte1) || p == Host(SA1.WatchedByte2)) [[unlikely]] {
        // Without an opcode table the SA-1 has nothing to run and stays stopped, even when a
        // watched byte is written.
        SA1.Running = SA1.OpTable != nullptr;
        SA1.IdleCount = 0;
    }
}

// One byte read through a special block, the cost already charged.
uint8_t ReadSpecial(uintptr_t e, uint32_t address)
{
    const uint16_t a = address & 0xFFFF;
    switch (e) {
    case BlockPpu: return TavGetPPU(a);
    case BlockCpu: return TavGetCPU(a);
    case BlockDsp1: return TavGetDSP(a);
    case BlockLoRomSram:
    // The mask repeats a small RAM through the bank: with 0x1FFF, $70:2345 reads SRAM[0x0345].
    // With a mask of 0 every address reads SRAM[0].
    case BlockSharedSram: return Memory.SRAM[address & Memory.SramAddressMask];
    case BlockHiRomSram: return Memory.SRAM[HiRomSramOffset(address) & Memory.SramAddressMask];
    case BlockTrace:
    case BlockBwram: return BwramByte(address);
    case BlockC4Ram: return TavGetC4RAM(a);
    case BlockC4: return TavGetC4(a);
    // BlockNone ends here, so an unmapped block reads as 0.
    default: return 0;
    }
}

// One byte written through a special block, the cost already charged.
// Returns 1 when battery RAM was written.
uint8_t WriteSpecial(uintptr_t e, uint8_t byte, uint32_t address)
{
    const uint16_t a = address & 0xFFFF;
    switch (e) {
    case BlockPpu: TavSetPPU(byte, a); return 0;
    case BlockCpu: TavSetCPU(byte, a); return 0;
    case BlockDsp1: TavSetDSP(byte, a); return 0;
    case BlockLoRomSram:
        // A mask of 0 would send every write to SRAM[0], so the write is dropped and the dirty
        // flag stays as it is.
        if (!Memory.SramAddressMask)
            return 0;
        Memory.SRAM[address & Memory.SramAddressMask] = byte;
        return 1;
    case BlockHiRomSram:
        if (!Memory.SramAddressMask)
            return 0;
        Memory.SRAM[HiRomSramOffset(address) & Memory.SramAddressMask] = byte;
        return 1;
    case BlockBwram: BwramByte(address) = byte; return 1;
    case BlockTrace:
    case BlockSharedSram:
        Memory.SRAM[a] = byte;
        // A write here also restarts the SA-1 unless it is halted. The 0 returned below means that
        // the write does not count as a battery-RAM change.
        SA1.Running = SA1.Halted == 0;
        return 0;
    case BlockC4Ram: TavSetC4RAM(byte, a); return 0;
    case BlockC4: TavSetC4(byte, a); return 0;
    default: return 0;
    }
}

}  // namespace

// The special-block halves of the accessors stay out of line, so that the
// plain-memory paths need no saved registers.
namespace {

[[gnu::noinline]] uint8_t GetByteSpecial(uintptr_t e, uint32_t address)
{
    // Charged before the handler runs, so a port that looks at the clock sees it with this access
    // included.
    CPU.CycleCount += SpecialByteCost(e);
    if (e == BlockTrace)
        std::printf("R(B) %06x\n", address & 0xFFFFFF);
    return ReadSpecial(e, address);
}

[[gnu::noinline]] uint16_t GetWordSplit(uint32_t address)
{
    // The low byte is read in its own statement because C++ does not fix the order in which the
    // two sides of | are evaluated, and port reads can have side effects. Each TavGetByte looks up
    // its own block and charges its own cost; $FF:FFFF wraps to $00:0000.
    const uint8_t low = TavGetByte(address);
    return low | (TavGetByte((address + 1) & 0xFFFFFF) << 8);
}

[[gnu::noinline]] uint16_t GetWordSpecial(uintptr_t e, uint32_t address)
{
    CPU.CycleCount += 2 * SpecialByteCost(e);
    if (e == BlockTrace)
        std::printf("R(W) %06x\n", address & 0xFFFFFF);
    // Read in a separate statement to keep the order low, then high, as in GetWordSplit. Both
    // bytes go to the handler of the low byte's block.
    const uint8_t low = ReadSpecial(e, address);
    return low | (ReadSpecial(e, address + 1) << 8);
}

[[gnu::noinline]] void SetByteSpecial(uintptr_t e, uint8_t byte, uint32_t address)
{
    CPU.CycleCount += SpecialByteCost(e);
    if (e == BlockTrace)
        std::printf("W(B) %06x\n", address & 0xFFFFFF);
    if (WriteSpecial(e, byte, address))
        CPU.SramDirty = 1;
}

// The high byte of a word at $FFFF belongs to the next bank's mapping.
[[gnu::noinline]] void SetWordSplit(uint16_t word, uint32_t address)
{
    // Two full byte writes give each half its own map entry, cost and SA-1 check.
    TavSetByte(word & 0xFF, address);
    TavSetByte(word >> 8, (address + 1) & 0xFFFFFF);
}

[[gnu::noinline]] void SetWordSpecial(uintptr_t e, uint16_t word, uint32_t address)
{
    CPU.CycleCount += 2 * SpecialByteCost(e);
    if (e == BlockTrace)
        std::printf("W(W) %06x\n", address & 0xFFFFFF);
    // The low byte is written first, and either half reaching battery RAM is enough to set the
    // dirty flag.
    uint8_t dirty = WriteSpecial(e, word & 0xFF, address);
    dirty |= WriteSpecial(e, word >> 8, address + 1);
    if (dirty)
        CPU.SramDirty = 1;
}

}  // namespace

uint8_t TavGetByte(uint32_t address)
{
    // $7E:1234 gives block 0x7E1; the mask drops address bits above 23. That block's entry is the
    // start of work RAM, so the byte read is RAM[0x1234].
    const uint32_t block = (address >> TAV_BLOCK_SHIFT) & 0xFFF;
    const uintptr_t e = Memory.ReadMap[block];
    if (e <= BlockLast) [[unlikely]]
        return GetByteSpecial(e, address);
    CPU.CycleCount += Memory.BlockCost[block];
    // Marks the current instruction as a reader of RAM, a possible polling loop. The write
    // accessors clear the mark again.
    if (Memory.RamBlock[block])
        CPU.IdleAddress = CPU.OpcodePc;
    return Ptr(e)[address & 0xFFFF];
}

uint16_t TavGetWord(uint32_t address)
{
    // The high byte may lie under a different entry: $1FFF is work RAM while $2000 is a picture
    // port. The test comes before any charge because the split path charges each byte itself.
    if ((address & 0x1FFF) == 0x1FFF) [[unlikely]]
        return GetWordSplit(address);
    const uint32_t block = (address >> TAV_BLOCK_SHIFT) & 0xFFF;
    const uintptr_t e = Memory.ReadMap[block];
    if (e <= BlockLast) [[unlikely]]
        return GetWordSpecial(e, address);
    CPU.CycleCount += 2 * Memory.BlockCost[block];
    if (Memory.RamBlock[block])
        CPU.IdleAddress = CPU.OpcodePc;
    // Two byte reads give the console's low-byte-first order on any host and need no alignment.
    const uint8_t* p = Ptr(e) + (address & 0xFFFF);
    return p[0] | (p[1] << 8);
}

void TavSetByte(uint8_t byte, uint32_t address)
{
    // An instruction that writes is doing more than waiting, so the polling mark of an earlier
    // read must not survive it.
    CPU.IdleAddress = nullptr;
    const uint32_t block = (address >> TAV_BLOCK_SHIFT) & 0xFFF;
    // ROM blocks hold BlockNone in this map, so a write to ROM takes the handler path, costs 8 and
    // changes nothing.
    const uintptr_t e = Memory.WriteMap[block];
    if (e <= BlockLast) [[unlikely]] {
        SetByteSpecial(e, byte, address);
        return;
    }
    CPU.CycleCount += Memory.BlockCost[block];
    const uintptr_t p = e + (address & 0xFFFF);
    WakeWatchedSA1(p);
    *Ptr(p) = byte;
}

void TavSetWord(uint16_t word, uint32_t address)
{
    CPU.IdleAddress = nullptr;
    const uint32_t block = (address >> TAV_BLOCK_SHIFT) & 0xFFF;
    const uintptr_t e = Memory.WriteMap[block];
    if (e <= BlockLast) [[unlikely]] {
        SetWordSpecial(e, word, address);
        return;
    }
    // Tested before the cost is added, since SetWordSplit charges both bytes through TavSetByte.
    if ((address & 0xFFFF) == 0xFFFF) [[unlikely]] {
        SetWordSplit(word, address);
        return;
    }
    CPU.CycleCount += 2 * Memory.BlockCost[block];
    const uintptr_t p = e + (address & 0xFFFF);
    WakeWatchedSA1(p);
    Ptr(p)[0] = word & 0xFF;
    Ptr(p)[1] = word >> 8;
}

// Prepares direct instruction fetching: code is then read through PcPtr without a map lookup.
// Blocks with a handler get the memory behind them as a base, so fetching there runs no port
// handler. This has to be called again when the program counter moves to a block with another base
// or cost.
void TavSetPCBase(uint32_t address)
{
    const uint32_t block = (address >> TAV_BLOCK_SHIFT) & 0xFFF;
    const uintptr_t e = Memory.ReadMap[block];
    uintptr_t base;
    int32_t cost = 8;
    if (e > BlockLast) {
        base = e;
        cost = Memory.BlockCost[block];
    } else {
        switch (e) {
        case BlockPpu:
            // The bias cancels the port address: $2100 is fetched from RegRAM + 0x100.
            base = Host(Memory.RegRAM) - 0x2000;
            cost = 6;
            break;
        case BlockCpu:
            base = Host(Memory.RegRAM) - 0x4000;
            cost = 6;
            break;
        case BlockDsp1: base = Host(Memory.RegRAM) - 0x6000; break;
        case BlockLoRomSram:
        case BlockSharedSram: base = Host(Memory.SRAM); break;
        case BlockHiRomSram: base = Host(Memory.SRAM) - 0x6000; break;
        case BlockBwram: base = Host(BwramBase()) - 0x6000; break;
        case BlockTrace:
            std::printf("SBP %06x\n", address & 0xFFFFFF);
            base = Host(Memory.RegRAM);
            break;
        case BlockC4Ram:
        case BlockC4: base = Host(Memory.RegRAM); break;
        // Unmapped blocks still need a readable base, so fetching there runs from work RAM.
        default: base = Host(Memory.RAM); break;
        }
    }
    // PcOrigin keeps the base without the offset, so PcPtr - PcOrigin gives the 16-bit program
    // counter back.
    CPU.PcOrigin = base;
    CPU.PcPtr = Ptr(base + (address & 0xFFFF));
    CPU.FetchCost = cost;
    CPU.FetchCost2 = 2 * cost;
}

// Returns a base for the whole bank, not the address of the byte; the caller adds the low 16 bits.
// $2118 has base RegRAM - 0x2000 and so ends at RegRAM + 0x118.
uintptr_t GetBasePointer(uint32_t address)
{
    const uintptr_t e = Memory.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e > BlockLast)
        return e;
    switch (e) {
    case BlockPpu: return Host(Memory.RegRAM) - 0x2000;
    case BlockCpu: return Host(Memory.RegRAM) - 0x4000;
    case BlockDsp1: return Host(Memory.RegRAM) - 0x6000;
    case BlockLoRomSram:
    case BlockSharedSram: return Host(Memory.SRAM);
    case BlockHiRomSram: return Host(Memory.SRAM) - 0x6000;
    case BlockBwram: return Host(BwramBase()) - 0x6000;
    case BlockTrace: std::printf("GBP %06x\n", address & 0xFFFFFF); return 0;
    case BlockC4Ram: return Host(Memory.RegRAM) - 0x6000;
    case BlockC4: return Host(Memory.RegRAM) - 0x7000;
    default: return 0;
    }
}

uintptr_t TavGetMemPointer(uint32_t address)
{
    const uintptr_t e = Memory.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    // Handled before GetBasePointer so that the trace shows this caller's own tag, once.
    if (e == BlockTrace) {
        std::printf("GMP %06x\n", address & 0xFFFFFF);
        return 0;
    }
    const uintptr_t base = e > BlockLast ? e : GetBasePointer(address);
    // A base of 0 must stay 0; adding the offset would turn "nothing here" into a small, invalid,
    // non-null address.
    return base ? base + (address & 0xFFFF) : 0;
}

namespace {

struct SHostMemory {
    uint8_t* start;
    size_t size;
};

// The guarded allocations, by place number (1-3), each with its guard zones.
SHostMemory HostMemory(uint8_t memory)
{
    switch (memory) {
    // These sizes must match the real allocations, as both place functions use them as bounds. For
    // work RAM that is 0x20000 + 2 * 0x10000 = 0x40000.
    case 1: return {Memory.RamAlloc, TAV_RAM_SIZE + 2 * TAV_GUARD_SIZE};
    case 2: return {Memory.SramAlloc, TAV_SRAM_SIZE + 2 * TAV_GUARD_SIZE};
    case 3: return {Memory.ImageAlloc, TAV_IMAGE_ALLOC_SIZE + 2 * TAV_GUARD_SIZE};
    default: return {nullptr, 0};
    }
}

}  // namespace

bool TavHostPlace(const uint8_t* p, uint8_t& memory, uint32_t& offset)
{
    for (uint8_t m = 1; m <= 3; m++) {
        const SHostMemory h = HostMemory(m);
        const uintptr_t at = Host(p), start = Host(h.start);
        // Checking at >= start first keeps the unsigned subtraction from wrapping. The end is
        // exclusive, and a memory not yet allocated is passed over.
        if (h.start && at >= start && at - start < h.size) {
            memory = m;
            offset = uint32_t(at - start);
            return true;
        }
    }
    return false;
}

uint8_t* TavHostAtPlace(uint8_t memory, uint32_t offset)
{
    const SHostMemory h = HostMemory(memory);
    // An unknown memory number has a null start and so gives null, as does an offset equal to the
    // size.
    return h.start && offset < h.size ? h.start + offset : nullptr;
}

uint8_t TavGetC4(uint16_t address) { return Memory.RegRAM[address]; }
uint8_t TavGetC4RAM(uint16_t address) { return Memory.RegRAM[address]; }
void TavSetC4RAM(uint8_t byte, uint16_t address) { Memory.RegRAM[address] = byte; }

void TavSetC4(uint8_t byte, uint16_t address)
{
    std::printf("%04x\n", address);
    Memory.RegRAM[address] = byte;
}

// ---------------------------------------------------------------------------
// Map builders.

namespace {

// Does not touch WriteMap; WriteProtectROM fills that from these entries once the map is complete.
void SetBlock(uint32_t block, uintptr_t entry, uint8_t cost, uint8_t ram, uint8_t rom)
{
    Memory.ReadMap[block] = entry;
    Memory.BlockCost[block] = cost;
    Memory.RamBlock[block] = ram;
    Memory.RomBlock[block] = rom;
}

// Blocks lo..hi (bank offsets >> 12) of a bank.
void SetRange(uint32_t bank, uint32_t lo, uint32_t hi, uintptr_t entry, uint8_t cost, uint8_t ram, uint8_t rom)
{
    // Both ends are included: bank 0x7E with 0x0 to 0xF fills blocks 0x7E0 to 0x7EF.
    for (uint32_t c = lo; c <= hi; c++)
        SetBlock((bank << 4) | c, entry, cost, ram, rom);
}

// $0000-$5FFF of a low bank: work RAM, picture ports, processor ports.
void LowHalf(uint32_t bank)
{
    SetRange(bank, 0x0, 0x1, Host(Memory.RAM), 8, 1, 0);
    SetRange(bank, 0x2, 0x3, BlockPpu, 6, 0, 0);
    // The accessors in this file use BlockCost only for plain memory. A handler block is charged
    // from SpecialCost, here 6 and not the 8 stored.
    SetRange(bank, 0x4, 0x5, BlockCpu, 8, 0, 0);
}

// Places 32 KB per bank in the upper half. Bank 2 gives ROM + 0x8000, so $02:8000 lands on ROM +
// 0x10000. For bank 0 the base lies 0x8000 before ROM and is valid only with offsets from $8000
// up.
uintptr_t LoRomPlace(uint32_t bank, uint32_t offset = 0)
{
    return Host(Memory.ROM) + offset + (bank & 0x3F) * 0x8000 - 0x8000;
}

// Places 64 KB per bank: $C1:2345 gives ROM + 0x10000 + 0x2345.
uintptr_t LinearPlace(uint32_t bank, uint32_t offset = 0)
{
    return Host(Memory.ROM) + offset + (bank & 0x3F) * 0x10000;
}

void WorkRamBanks()
{
    SetRange(0x7E, 0x0, 0xF, Host(Memory.RAM), 8, 1, 0);
    SetRange(0x7F, 0x0, 0xF, Host(Memory.RAM) + 0x10000, 8, 1, 0);
}

}  // namespace

// Overwrites banks $70-$77, $7E and $7F, so builders call it after their ROM loops. It leaves
// BlockCost alone, and those banks keep the 8 the loops stored.
void CMemory::MapRAM()
{
    for (uint32_t c = 0; c < 16; c++) {
        ReadMap[(0x7E << 4) | c] = Host(RAM);
        ReadMap[(0x7F << 4) | c] = Host(RAM) + 0x10000;
        RamBlock[(0x7E << 4) | c] = RamBlock[(0x7F << 4) | c] = 1;
        RomBlock[(0x7E << 4) | c] = RomBlock[(0x7F << 4) | c] = 0;
    }
    for (uint32_t block = 0x700; block < 0x780; block++) {
        ReadMap[block] = BlockLoRomSram;
        RamBlock[block] = 1;
        RomBlock[block] = 0;
    }
}

void CMemory::WriteProtectROM()
{
    // The copy is a snapshot: a ReadMap change made later does not reach writes, which is why
    // builders call this after their last block is set.
    std::memcpy(WriteMap, ReadMap, sizeof(WriteMap));
    for (int block = 0; block < TAV_BLOCKS; block++)
        if (RomBlock[block])
            WriteMap[block] = BlockNone;
}

// Covers banks $80-$FF. The builders store 8 for ROM, so this has to run after them, and again
// after a rebuild.
void CMemory::FixROMSpeed()
{
    for (int block = 0x800; block < TAV_BLOCKS; block++)
        if (RomBlock[block])
            BlockCost[block] = static_cast<uint8_t>(CPU.HighBankRomCost);
}

void CMemory::LoROMMap()
{
    const uintptr_t chip = Settings.HasDSP1 ? BlockDsp1 : BlockNone;
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            SetRange(bank, 0x6, 0x7, chip, 8, 0, 0);
            if (Settings.HasDSP1 && b >= 0x30)
                SetRange(bank, 0x8, 0xF, BlockDsp1, 8, 0, 0);
            else
                SetRange(bank, 0x8, 0xF, LoRomPlace(b), 8, 0, 1);
        }
    }
    for (uint32_t b = 0x40; b < 0x80; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            // Both halves of these banks show the same 32 KB: the second entry is 0x8000 lower, so
            // $40:0000 and $40:8000 both reach ROM + 0x200000.
            const uintptr_t e = Host(ROM) + 0x200000 + (b & 0x3F) * 0x8000;
            SetRange(bank, 0x0, 0x7, e, 8, 0, 1);
            SetRange(bank, 0x8, 0xF, e - 0x8000, 8, 0, 1);
        }
    }
    // Comes after the loop above, which has already filled these banks with ROM.
    if (Settings.HasDSP1)
        for (uint32_t bank = 0xE0; bank < 0xF0; bank++)
            SetRange(bank, 0x0, 0xF, BlockDsp1, 8, 0, 0);
    MapRAM();
    WriteProtectROM();
}

void CMemory::HiROMMap()
{
    const uintptr_t chip = Settings.HasDSP1 ? BlockDsp1 : BlockNone;
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            if (b >= 0x30)
                SetRange(bank, 0x6, 0x7, BlockHiRomSram, 8, 1, 0);
            else
                SetRange(bank, 0x6, 0x7, chip, 8, 0, 0);
            // The base is that of the full 64 KB bank, so $00:8000 shows ROM + 0x8000, the same
            // byte as $40:8000.
            SetRange(bank, 0x8, 0xF, LinearPlace(b), 8, 0, 1);
        }
    }
    for (uint32_t b = 0x40; b < 0x80; b++)
        for (uint32_t bank : {b, b + 0x80})
            SetRange(bank, 0x0, 0xF, LinearPlace(b), 8, 0, 1);
    MapRAM();
    WriteProtectROM();
}

void CMemory::TalesROMMap(bool interleaved)
{
    // Picks which part of the image each bank group shows. Not interleaved, $40:0000 is ROM +
    // 0x400000 and $C0:0000 is ROM; interleaved, they are ROM and ROM + 0x200000.
    const uint32_t low = interleaved ? 0 : 0x400000;
    const uint32_t high = low;
    const uint32_t c0 = interleaved ? 0x200000 : 0;
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            if (b >= 0x30)
                SetRange(bank, 0x6, 0x7, BlockHiRomSram, 8, 1, 0);
            else
                SetRange(bank, 0x6, 0x7, BlockNone, 8, 0, 0);
            SetRange(bank, 0x8, 0xF, LinearPlace(b, low), 8, 0, 1);
        }
    }
    for (uint32_t b = 0x40; b < 0x80; b++) {
        SetRange(b, 0x0, 0xF, LinearPlace(b, high), 8, 0, 1);
        SetRange(b + 0x80, 0x0, 0xF, LinearPlace(b, c0), 8, 0, 1);
    }
    MapRAM();
    WriteProtectROM();
}

void CMemory::AlphaROMMap()
{
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            SetRange(bank, 0x6, 0x7, BlockDsp1, 8, 0, 0);
            SetRange(bank, 0x8, 0xF, LoRomPlace(b), 8, 0, 1);
        }
    }
    for (uint32_t b = 0x40; b < 0x80; b++) {
        // Marked as ROM so that WriteProtectROM turns writes into BlockNone; only reads are then
        // traced. MapRAM replaces $70-$77, $7E and $7F afterwards.
        SetRange(b, 0x0, 0xF, BlockTrace, 8, 0, 1);
        SetRange(b + 0x80, 0x0, 0xF, LinearPlace(b), 8, 0, 1);
    }
    MapRAM();
    WriteProtectROM();
}

void CMemory::SuperFXROMMap()
{
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            // A direct host entry: $6000-$7FFF shows the first 8 KB of battery RAM in every one of
            // these banks, without SramAddressMask.
            SetRange(bank, 0x6, 0x7, Host(SRAM) - 0x6000, 8, 1, 0);
            SetRange(bank, 0x8, 0xF, LoRomPlace(b), 8, 0, 1);
        }
    }
    for (uint32_t b = 0x40; b < 0x80; b++)
        for (uint32_t bank : {b, b + 0x80})
            SetRange(bank, 0x0, 0xF, LinearPlace(b), 8, 0, 1);
    // Battery RAM holds 64 KB, so bank $71 shows the same RAM as bank $70.
    SetRange(0x70, 0x0, 0xF, Host(SRAM), 8, 1, 0);
    SetRange(0x71, 0x0, 0xF, Host(SRAM), 8, 1, 0);
    // MapRAM would not do here, since it would replace the direct entries of banks $70 and $71
    // with masked battery-RAM blocks.
    WorkRamBanks();
    WriteProtectROM();
    // The SuperFX reads its ROM as 64 KB banks: each 32 KB of the first 2 MB twice.
    for (uint32_t k = 0; k < 64; k++) {
        // Sources end at 2 MB and copies fill 2 MB to 6 MB, so they never overlap, but whatever
        // the image held there is overwritten. For k = 3, ROM + 0x18000 goes to ROM + 0x230000 and
        // ROM + 0x238000.
        std::memcpy(ROM + 0x200000 + k * 0x10000, ROM + k * 0x8000, 0x8000);
        std::memcpy(ROM + 0x208000 + k * 0x10000, ROM + k * 0x8000, 0x8000);
    }
}

void CMemory::SA1ROMMap()
{
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            SetRange(bank, 0x2, 0x2, BlockPpu, 6, 0, 0);
            // Replaces the port entry LowHalf set for $3000-$3FFF with plain memory at RegRAM +
            // 0x3000.
            SetRange(bank, 0x3, 0x3, Host(RegRAM), 6, 0, 0);
            SetRange(bank, 0x6, 0x7, BlockBwram, 8, 0, 0);
            SetRange(bank, 0x8, 0xF, LoRomPlace(b), 8, 0, 1);
        }
    }
    for (uint32_t b = 0x40; b < 0x80; b++) {
        // Every bank shows the same 64 KB of battery RAM; WorkRamBanks then takes $7E and $7F
        // back.
        SetRange(b, 0x0, 0xF, Host(SRAM), 8, 0, 0);
        SetRange(b + 0x80, 0x0, 0xF, LinearPlace(b), 8, 0, 1);
    }
    WorkRamBanks();
    WriteProtectROM();

    // Copied after WriteProtectROM, so the SA-1 starts with the same ROM protection. From here on
    // its read and write maps must be changed together.
    std::memcpy(SA1.WriteMap, WriteMap, sizeof(WriteMap));
    std::memcpy(SA1.ReadMap, ReadMap, sizeof(ReadMap));
    std::memcpy(SA1.RamBlock, RamBlock, sizeof(RamBlock));
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            // The SA-1 sees at $0000-$0FFF the bytes the main processor sees at $3000-$3FFF, so
            // both share this memory.
            SA1.ReadMap[bank << 4] = SA1.WriteMap[bank << 4] = Host(RegRAM) + 0x3000;
            SA1.ReadMap[(bank << 4) | 1] = SA1.WriteMap[(bank << 4) | 1] = BlockNone;
            SA1.RamBlock[(bank << 4) | 1] = 0;
            SA1.RamBlock[(bank << 4) | 3] = 1;
        }
    }
    // Banks $60-$6F differ between the processors: the main map keeps plain battery RAM there.
    for (uint32_t block = 0x600; block < 0x700; block++)
        SA1.ReadMap[block] = SA1.WriteMap[block] = BlockBitmapSram;
    for (uint32_t block = 0x400; block < 0x800; block++)
        SA1.RamBlock[block] = 1;
    // Starts the $6000-$7FFF window at the beginning of battery RAM.
    BWRAM = SRAM;
}

void CMemory::LoROM24MBSMap()
{
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            LowHalf(bank);
            SetRange(bank, 0x6, 0x7, BlockNone, 8, 0, 0);
        }
        SetRange(b, 0x8, 0xF, LoRomPlace(b), 8, 0, 1);
        // Banks $A0-$BF repeat $20-$3F, while $80-$9F show the image from 2 MB on: $81:8000 is ROM
        // + 0x208000.
        if (b >= 0x20)
            SetRange(b + 0x80, 0x8, 0xF, LoRomPlace(b), 8, 0, 1);
        else
            SetRange(b + 0x80, 0x8, 0xF, Host(ROM) + 0x200000 + (b & 0x1F) * 0x8000 - 0x8000, 8, 0, 1);
    }
    for (uint32_t b = 0x40; b < 0x80; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            const uintptr_t e = Host(ROM) + 0x200000 + (b & 0x3F) * 0x8000;
            SetRange(bank, 0x0, 0x7, e, 8, 0, 1);
            SetRange(bank, 0x8, 0xF, e - 0x8000, 8, 0, 1);
        }
    }
    MapRAM();
    WriteProtectROM();
}
