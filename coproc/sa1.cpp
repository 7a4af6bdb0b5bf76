// The SA-1's memory side: its bus with the BW-RAM window and bitmap views,
// the bank and window registers, the register file both processors reach,
// the lifecycle routines, DMA, conversion type 2, the arithmetic unit and
// the bit-stream reader.
#include "coproc/sa1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cpuexec.h"
#include "core/dma.h"
#include "tools/snapshot.h"

// Turns each SA-1 memory access into a lookup in SA1.ReadMap or SA1.WriteMap, where an entry is
// either a host base address, served on the spot, or a small block kind, passed to ReadSpecial or
// WriteSpecial. The register block leads from there into TavSetSA1 and TavGetSA1, whose writes and
// reads run the DMA, conversion, arithmetic and bit-stream routines to completion before
// returning. State is split between SA1 and the register image in Memory.RegRAM, and several
// routines compare the two or the old and new register byte, so the moment a byte is stored
// matters. TavSA1Init leaves the processor held in reset, and a write to $2200 that drops bit 5
// starts it through TavSA1Reset. After a state load, TavFixSA1AfterSnapshotLoad derives the
// pointers and tables again from the registers.
SSA1State SA1;

namespace {

// Map entries are handled as integers because a base can lie before its buffer until the 16-bit
// offset is added, which pointer arithmetic does not allow.
inline uintptr_t Host(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); }
inline uint8_t* Ptr(uintptr_t e) { return reinterpret_cast<uint8_t*>(e); }

constexpr uint32_t kIramOffset = 0x3000;  // I-RAM in the register area
constexpr uint32_t kIramMask = 0x7FF;     // 2 KB of I-RAM
constexpr uint32_t kIramSize = 0x800;
constexpr uint8_t kArithmeticModeMask = 3;  // $2250 bits 0-1

// Every BW-RAM window starts inside the battery RAM the cartridge has, by
// the one mask, so that the views of one offset agree.
inline uint8_t* BwramWindowAt(uint32_t offset) { return Memory.SRAM + (offset & Memory.SramAddressMask); }

// Offset of the SA-1's BW-RAM window in battery RAM.
inline uint32_t WindowOffset() { return SA1.BWRAM ? static_cast<uint32_t>(SA1.BWRAM - Memory.SRAM) & 0xFFFF : 0; }

// A window byte stays inside the 64 KB of battery RAM whatever the window.
inline uint8_t& WindowByte(uint32_t offset) { return Memory.SRAM[(WindowOffset() + offset) & 0xFFFF]; }

// Bitmap views: depth 2 packs four pixels in a byte, anything else two.
inline uint8_t& BitmapByte(uint32_t pixel, uint32_t base)
{
    // Pixel 5 is in byte 1 at depth 2 (5 >> 2) and in byte 2 at depth 4 (5 >> 1). The masks on the
    // next line keep any pixel number within 64 KB of battery RAM.
    const uint32_t index = SA1.VirtualBitmapFormat == 2 ? pixel >> 2 : pixel >> 1;
    return Memory.SRAM[(base + (index & 0xFFFF)) & 0xFFFF];
}

// The lowest bits of a byte hold its first pixel. Pixel 5 at depth 2 is bits 2-3 of its byte; at
// depth 4 it is the high nibble.
inline uint8_t ReadPixel(uint32_t pixel, uint32_t base)
{
    const uint8_t v = BitmapByte(pixel, base);
    if (SA1.VirtualBitmapFormat == 2)
        return (v >> (2 * (pixel & 3))) & 0x03;
    return (v >> (4 * (pixel & 1))) & 0x0F;
}

// Read-modify-write through a reference: the neighbouring pixels in the byte keep their bits, and
// the bits of the value above the pixel depth are dropped.
inline void WritePixel(uint32_t pixel, uint32_t base, uint8_t byte)
{
    uint8_t& v = BitmapByte(pixel, base);
    if (SA1.VirtualBitmapFormat == 2) {
        const uint32_t shift = 2 * (pixel & 3);
        v = static_cast<uint8_t>((v & ~(0x03u << shift)) | ((byte & 0x03u) << shift));
    } else {
        const uint32_t shift = 4 * (pixel & 1);
        v = static_cast<uint8_t>((v & ~(0x0Fu << shift)) | ((byte & 0x0Fu) << shift));
    }
}

// In the bitmap window an address counts pixels, not bytes, so the 8 KB at $6000-$7FFF covers 2 KB
// of battery RAM at depth 2 and 4 KB at depth 4.
inline uint32_t WindowPixel(uint32_t address) { return ((address & 0xFFFF) - 0x6000) & 0x1FFF; }
inline uint32_t WindowOffsetOf(uint32_t address) { return ((address & 0x7FFF) - 0x6000) & 0x1FFF; }

// One byte of a special block. Peek leaves the register file alone (a
// read there gives the stored image byte), for the bit-stream reader.
template <bool Peek> uint8_t ReadSpecial(uintptr_t e, uint32_t address)
{
    // Block kinds without a case read as 0, just as WriteSpecial drops writes to them.
    switch (e) {
    // The two forms differ here because TavGetSA1 can advance the bit stream when $230D is read.
    case BlockPpu: return Peek ? Memory.RegRAM[address & 0xFFFF] : TavGetSA1(address & 0xFFFF);
    case BlockLoRomSram:
    case BlockSharedSram: return Memory.SRAM[address & 0xFFFF];
    case BlockBwram: return WindowByte(WindowOffsetOf(address));
    // Address $600005 is pixel 5 counted from the start of battery RAM; the window position plays
    // no part in this view.
    case BlockBitmapSram: return ReadPixel(address - 0x600000, 0);
    case BlockBitmapWindow: return ReadPixel(WindowPixel(address), WindowOffset());
    default: return 0;
    }
}

[[gnu::noinline]] void WriteSpecial(uintptr_t e, uint8_t byte, uint32_t address)
{
    switch (e) {
    case BlockPpu: TavSetSA1(byte, address & 0xFFFF); break;
    case BlockLoRomSram:
    case BlockSharedSram: Memory.SRAM[address & 0xFFFF] = byte; break;
    case BlockBwram: WindowByte(WindowOffsetOf(address)) = byte; break;
    case BlockBitmapSram: WritePixel(address - 0x600000, 0, byte); break;
    case BlockBitmapWindow: WritePixel(WindowPixel(address), WindowOffset(), byte); break;
    default: break;
    }
}

[[gnu::noinline]] uint8_t GetByteSpecial(uintptr_t e, uint32_t address) { return ReadSpecial<false>(e, address); }

uint16_t PeekWord(uint32_t address)
{
    return TavSA1PeekByte(address) | (TavSA1PeekByte((address + 1) & 0xFFFFFF) << 8);
}

// Bytes from a host address to the end of the machine buffer holding it;
// 0 for an address in none of them.
uint32_t RoomInBuffer(uintptr_t p)
{
    struct Range {
        const uint8_t* start;
        uint32_t size;
    };
    const Range ranges[] = {
        {Memory.RAM, TAV_RAM_SIZE},
        {Memory.SRAM, TAV_SRAM_SIZE},
        {Memory.RegRAM, TAV_IMAGE_ALLOC_SIZE},  // the register area, then the image
    };
    // A buffer that is not allocated has a null start and is skipped, so it cannot match a small
    // address.
    for (const Range& r : ranges)
        if (r.start && p >= Host(r.start) && p < Host(r.start) + r.size)
            return static_cast<uint32_t>(Host(r.start) + r.size - p);
    // With no room the DMA copies nothing, which is how a source or destination outside these
    // buffers is kept from touching host memory.
    return 0;
}

// Main-CPU interrupt source for a $2300 latch bit.
inline uint8_t MainSource(uint8_t bit) { return bit == 0x80 ? IRQ_SA1 : IRQ_SA1_DMA; }

void WriteControl(uint8_t v)
{
    uint8_t* r = Memory.RegRAM;
    SA1.Halted = (v & 0x60) ? 1 : 0;
    if (!(v & 0x20) && (r[0x2200] & 0x20))
        TavSA1Reset();
    if (v & 0x80) {
        r[0x2301] |= SA1_IRQ_FROM_MAIN;
        if (r[0x220A] & 0x80) {
            SA1.Flags |= SA1_FLAG_IRQ_PENDING;
            SA1.IrqSources |= SA1_IRQ_FROM_MAIN;
            SA1.Running = (!SA1.Halted && SA1.OpTable) ? 1 : 0;
        }
    }
    if (v & 0x10) {
        r[0x2301] |= SA1_NMI_FROM_MAIN;
        std::printf("###SA1 NMI\n");
        // An enabled request is taken before the next SA-1 instruction; it
        // wakes an SA-1 that waits, but never stops one that runs.
        if (r[0x220A] & SA1_NMI_FROM_MAIN) {
            SA1.Flags |= SA1_FLAG_NMI_PENDING;
            if (!SA1.Halted && SA1.OpTable)
                SA1.Running = 1;
        }
    }
}

void WriteSA1Enables(uint8_t v)
{
    uint8_t* r = Memory.RegRAM;
    // Picks the bits that are newly enabled and already latched. With old enables $00, new $A0 and
    // latch $80 the result is $80, so just the main-CPU request is raised. Depends on $220A still
    // holding the old byte.
    const uint8_t rising = static_cast<uint8_t>((v ^ r[0x220A]) & v & r[0x2301]);
    for (uint8_t bit : {SA1_IRQ_FROM_MAIN, SA1_IRQ_TIMER, SA1_IRQ_DMA}) {
        if (rising & bit) {
            SA1.Flags |= SA1_FLAG_IRQ_PENDING;
            SA1.IrqSources |= bit;
        }
    }
    if (rising & SA1_NMI_FROM_MAIN)
        std::printf("###SA1 NMI\n");
}

void WriteSA1Clear(uint8_t v)
{
    uint8_t* r = Memory.RegRAM;
    const uint8_t irq = v & (SA1_IRQ_FROM_MAIN | SA1_IRQ_TIMER | SA1_IRQ_DMA);
    SA1.IrqSources &= static_cast<uint8_t>(~irq);
    r[0x2301] &= static_cast<uint8_t>(~(irq | (v & SA1_NMI_FROM_MAIN)));
    if (v & SA1_NMI_FROM_MAIN)
        SA1.Flags &= ~SA1_FLAG_NMI_PENDING;
    if (!SA1.IrqSources)
        SA1.Flags &= ~SA1_FLAG_IRQ_PENDING;
}

void WriteMainEnables(uint8_t v)
{
    // The old enables are needed for the same edge test as on the SA-1 side: a request latched
    // while masked reaches the main CPU when its bit goes from 0 to 1.
    const uint8_t old = Memory.RegRAM[0x2201];
    for (uint8_t bit : {uint8_t(0x80), uint8_t(0x20)})
        if (((v ^ old) & bit) && (v & bit) && (Memory.RegRAM[0x2300] & bit))
            TavSetIRQ(MainSource(bit));
}

void WriteMainClear(uint8_t v)
{
    for (uint8_t bit : {uint8_t(0x80), uint8_t(0x20)}) {
        if (v & bit) {
            // Latch and CPU request go together; a latch left set would raise the interrupt again
            // at the next enable edge.
            Memory.RegRAM[0x2300] &= static_cast<uint8_t>(~bit);
            TavClearIRQ(MainSource(bit));
        }
    }
}

void WriteToMain(uint8_t v)
{
    // A write with bit 7 clear changes the message bits but withdraws no earlier request; that
    // takes a write to $2202.
    Memory.RegRAM[0x2209] = v;
    if (v & 0x80) {
        Memory.RegRAM[0x2300] |= 0x80;
        if (v & Memory.RegRAM[0x2201] & 0x80)
            TavSetIRQ(IRQ_SA1);
    }
}

// $2236: a DMA into I-RAM starts here; a type-1 conversion is armed here.
void AfterDestinationMiddle()
{
    uint8_t* r = Memory.RegRAM;
    // Bit 7 enables DMA, bit 5 selects conversion and bit 2 a BW-RAM destination. $80 under this
    // mask is therefore a plain copy into I-RAM; the BW-RAM case waits for $2237, since its
    // address needs the third byte.
    if ((r[0x2230] & 0xA4) == 0x80) {
        TavSA1DMA();
    } else if ((r[0x2230] & 0xB0) == 0xB0) {
        // The main CPU is told through its own latch at $2300, not the SA-1's at $2301, as it is
        // the side that takes the converted data.
        r[0x2300] |= 0x20;
        if (r[0x2201] & 0x20)
            TavSetIRQ(IRQ_SA1_DMA);
        SA1.CharConversion = 1;
    }
}

// $224F: one 16-byte row of a type-2 conversion.
void ConversionRow()
{
    if ((Memory.RegRAM[0x2230] & 0xB0) != 0xA0)
        return;
    // Eight rows of 16 bytes fill a 128-byte buffer, two tiles of 64 one-byte pixels. The low
    // three bits of the counter choose the row, so the copy stays inside it.
    std::memcpy(Memory.ROM + TAV_CONVERSION_OFFSET + 16 * (SA1.CharConversion & 7), Memory.RegRAM + 0x2240, 16);
    SA1.CharConversion = (SA1.CharConversion + 1) & 7;
    // The counter has already moved on: 4 means rows 0-3, the first tile, are complete, and 0
    // means rows 4-7, the second, are. TavSA1CharConv2 tells them apart by the same value.
    if (SA1.CharConversion == 0 || SA1.CharConversion == 4)
        TavSA1CharConv2();
}

void RunArithmetic()
{
    const int32_t a = SA1.OpA;
    const int32_t b = SA1.OpB;
    switch (SA1.ArithmeticMode) {
    // The product of two 16-bit values fits in 32 bits, even -32768 * -32768 = 1073741824, so the
    // multiplication cannot overflow before it is widened.
    case 0: SA1.Sum = int64_t(a * b); break;
    case 1: {
        // The dividend is signed but the divisor is not: $FFFF in OpB divides by 65535, not by -1.
        const int32_t divisor = static_cast<uint16_t>(SA1.OpB);
        uint32_t packed;
        if (divisor == 0) {
            packed = static_cast<uint32_t>(a) << 16;  // quotient 0, remainder A
        } else {
            const int32_t q = a / divisor;
            const int32_t rem = a - q * divisor;
            // Quotient in the low half, remainder in the high half: 7 / 2 gives $00010003, read
            // back from $2306 on as 03 00 01 00.
            packed = (static_cast<uint32_t>(q) & 0xFFFF) | (static_cast<uint32_t>(rem) << 16);
        }
        SA1.Sum = int64_t(static_cast<int32_t>(packed));
        break;
    }
    default: {
        // Unsigned so that a long accumulation wraps instead of overflowing.
        const uint64_t sum = static_cast<uint64_t>(SA1.Sum) + static_cast<uint64_t>(int64_t(a * b));
        SA1.Sum = static_cast<int64_t>(sum);
        if (sum & 0x00FFFFFF00000000ull)
            SA1.SumOverflow = 1;
        break;
    }
    }
}

// Called with n from 0 to 4 for $2306-$230A, the low 40 bits of Sum. The cast to unsigned makes
// the shift bring in zeros.
inline uint8_t ResultByte(uint32_t n) { return static_cast<uint8_t>(static_cast<uint64_t>(SA1.Sum) >> (8 * n)); }

// The slow halves of the word accessors stay out of line, so that the
// plain-memory paths need no saved registers.
[[gnu::noinline]] uint16_t GetWordSplit(uint32_t address)
{
    // Low byte first matters on registers: a word read at $230C must fetch $230C before the read
    // of $230D advances the stream and replaces both.
    const uint8_t low = TavSA1GetByte(address);
    return low | (TavSA1GetByte((address + 1) & 0xFFFFFF) << 8);
}

[[gnu::noinline]] void SetWordSplit(uint16_t word, uint32_t address)
{
    // The order counts here too. A word written to $2253 must set the low half of OpB before the
    // byte at $2254 starts the arithmetic.
    TavSA1SetByte(word & 0xFF, address);
    TavSA1SetByte(word >> 8, (address + 1) & 0xFFFFFF);
}

}  // namespace

// ---------------------------------------------------------------------------
// The bus.

uint8_t TavSA1GetByte(uint32_t address)
{
    // The index is the bank and the top digit of the offset: $018000 uses entry $018. Entries
    // above BlockLast are biased so that adding the whole 16-bit offset gives the host address.
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e > BlockLast) [[likely]]
        return *Ptr(e + (address & 0xFFFF));
    return GetByteSpecial(e, address);
}

uint16_t TavSA1GetWord(uint32_t address)
{
    // Both bytes in one plain block: one read. Otherwise two, the second
    // running on into the next bank.
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    // A word at the last byte of a 4 KB block needs the next block's entry, which may point
    // elsewhere or be a special kind.
    if (e <= BlockLast || (address & 0xFFF) == 0xFFF) [[unlikely]]
        return GetWordSplit(address);
    const uint8_t* p = Ptr(e + (address & 0xFFFF));
    return p[0] | (p[1] << 8);
}

void TavSA1SetByte(uint8_t byte, uint32_t address)
{
    const uintptr_t e = SA1.WriteMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e > BlockLast) [[likely]] {
        *Ptr(e + (address & 0xFFFF)) = byte;
        return;
    }
    WriteSpecial(e, byte, address);
}

void TavSA1SetWord(uint16_t word, uint32_t address)
{
    const uintptr_t e = SA1.WriteMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e <= BlockLast || (address & 0xFFF) == 0xFFF) [[unlikely]] {
        SetWordSplit(word, address);
        return;
    }
    // Bytes are stored one at a time, so the result is little-endian on any host and needs no
    // alignment.
    uint8_t* p = Ptr(e + (address & 0xFFFF));
    p[0] = word & 0xFF;
    p[1] = word >> 8;
}

uint8_t TavSA1PeekByte(uint32_t address)
{
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e > BlockLast)
        return *Ptr(e + (address & 0xFFFF));
    return ReadSpecial<true>(e, address);
}

void TavSA1SetPCBase(uint32_t address)
{
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    uintptr_t base;
    // Code is fetched through a host pointer, not through the bus, so even a special block needs a
    // base here. A plain entry already is one.
    if (e > BlockLast) {
        base = e;
    } else {
        switch (e) {
        case BlockPpu: base = Host(Memory.RegRAM) - 0x2000; break;
        case BlockCpu: base = Host(Memory.RegRAM) - 0x4000; break;
        case BlockDsp1: base = Host(Memory.RegRAM) - 0x6000; break;
        case BlockLoRomSram:
        case BlockSharedSram: base = Host(Memory.SRAM); break;
        case BlockHiRomSram: base = Host(Memory.SRAM) - 0x6000; break;
        // The subtraction cancels the $6000 in the offset, so an address of $6000 lands on the
        // first byte of the window.
        case BlockBwram: base = Host(Memory.SRAM) + WindowOffset() - 0x6000; break;
        case BlockTrace:
            std::printf("SBP %06x\n", address & 0xFFFFFF);
            base = Host(Memory.RAM);
            break;
        default: base = Host(Memory.RAM); break;
        }
    }
    SA1.PcOrigin = base;
    // PcOrigin and PcPtr must change together: their difference is the 16-bit PC.
    SA1.PcPtr = Ptr(base + (address & 0xFFFF));
}

// ---------------------------------------------------------------------------
// Bank switching and the BW-RAM windows.

void TavSetSA1MemMap(uint32_t slot, uint8_t byte)
{
    static constexpr uint32_t kLowBanks[4] = {0x00, 0x20, 0x80, 0xA0};
    slot &= 3;
    // The low three bits choose one of eight 1 MB units. The same unit appears twice below, as 16
    // full banks of 64 KB and as 32 half banks of 32 KB.
    const uintptr_t unit = Host(Memory.ROM) + (byte & 7) * 0x100000u;
    for (uint32_t k = 0; k < 16; k++) {
        const uintptr_t e = unit + k * 0x10000;
        for (uint32_t c = 0; c < 16; c++) {
            const uint32_t block = ((0xC0 + 16 * slot + k) << 4) | c;
            // Both processors' read maps change together. The write maps are left alone.
            SA1.ReadMap[block] = Memory.ReadMap[block] = e;
        }
    }
    for (uint32_t k = 0; k < 32; k++) {
        // The extra $8000 is taken off because these banks show ROM from offset $8000 up. With
        // slot 1 and k = 3, $23:8000 gives unit + $18000, the start of the fourth 32 KB piece.
        const uintptr_t e = unit + k * 0x8000 - 0x8000;
        for (uint32_t c = 8; c < 16; c++) {
            const uint32_t block = ((kLowBanks[slot] + k) << 4) | c;
            SA1.ReadMap[block] = Memory.ReadMap[block] = e;
        }
    }
}

void TavSA1ApplyBankRegisters()
{
    for (uint32_t slot = 0; slot < 4; slot++)
        TavSetSA1MemMap(slot, Memory.RegRAM[0x2220 + slot]);
}

void TavSA1SetBWRAMMemMap(uint8_t byte)
{
    const uintptr_t kind = (byte & 0x80) ? BlockBitmapWindow : BlockBwram;
    for (uint32_t b = 0; b < 0x40; b++) {
        for (uint32_t bank : {b, b + 0x80}) {
            SA1.ReadMap[(bank << 4) | 6] = SA1.WriteMap[(bank << 4) | 6] = kind;
            SA1.ReadMap[(bank << 4) | 7] = SA1.WriteMap[(bank << 4) | 7] = kind;
        }
    }
    // A bitmap window is picked in 2 KB steps, up to 254 KB, a byte window
    // in 8 KB steps, up to 56 KB.
    SA1.BWRAM = BwramWindowAt((byte & 0x80) ? (byte & 0x7Fu) * 0x800 : (byte & 7u) * 0x2000);
}

// ---------------------------------------------------------------------------
// Lifecycle.

namespace {

// What a state's tail says of the SA-1's sleep, for the fix-up that follows.
bool g_asleep_in_state = false;

constexpr uint8_t kSa1TailVersion = 1;
constexpr int kSa1TailBytes = 6;
constexpr uint8_t kTailAsleep = 0x01;

// Stopped without being held in reset or halted through $2200.
bool Asleep() { return !SA1.Running && !(Memory.RegRAM[0x2200] & 0x60); }

}  // namespace

void TavSA1Init()
{
    g_asleep_in_state = false;
    SA1.NmiActive = 0;
    SA1.IrqSources = 0;
    SA1.Waiting = 0;
    SA1.Halted = 0;
    SA1.Flags = 0;
    SA1.Running = 0;
    // Held in reset again: until $2200 restarts it, no watched byte or IRQ
    // request may wake it at the PC it had before this reset (or in the
    // cartridge loaded before this one).
    SA1.OpTable = nullptr;
    if (Memory.RegRAM) {
        std::memset(Memory.RegRAM + 0x2200, 0, 0x200);
        Memory.RegRAM[0x2200] = 0x20;  // held in reset
        for (uint8_t k = 0; k < 4; k++)
            Memory.RegRAM[0x2220 + k] = k;
        Memory.RegRAM[0x2228] = 0xFF;
        // No bank switched before the reset outlives it.
        if (Settings.HasSA1 && Memory.ROM)
            TavSA1ApplyBankRegisters();
    }
    SA1.OpA = SA1.OpB = 0;
    SA1.ArithmeticMode = 0;
    SA1.Sum = 0;
    SA1.SumOverflow = 0;
}

void TavSA1Reset()
{
    SRegisterFile& R = SA1Registers;
    R.PB = 0;
    R.PC = Memory.RegRAM[0x2203] | (Memory.RegRAM[0x2204] << 8);
    R.D = 0;
    R.DB = 0;
    R.S = 0x01FF;
    R.X &= 0x00FF;
    R.Y &= 0x00FF;
    R.P = FLAG_E | FLAG_M | FLAG_X | FLAG_I;
    SA1.ProgramBank24 = 0;
    SA1.DataBank24 = 0;
    SA1.Waiting = 0;
    TavSA1SetPCBase(R.PC);
    SA1.OpcodePc = SA1.PcPtr;
    SA1UnpackStatus();
    SA1SelectOpcodeTable();
    SA1.Running = 1;
    SA1.BWRAM = Memory.SRAM;
    Memory.RegRAM[0x2225] = 0;
}

void TavFixSA1FieldsAfterSnapshotLoad()
{
    SA1.NmiActive &= 1;
    SA1.Waiting &= 1;
    SA1.SumOverflow &= 1;
    SA1.ArithmeticMode &= kArithmeticModeMask;
}

void TavFixSA1AfterSnapshotLoad()
{
    // The maps first: the PC is found through them.
    TavSA1ApplyBankRegisters();
    SRegisterFile& R = SA1Registers;
    SA1.ProgramBank24 = uint32_t(R.PB) << 16;
    SA1.DataBank24 = uint32_t(R.DB) << 16;
    TavSA1SetPCBase(SA1.ProgramBank24 | R.PC);
    SA1.OpcodePc = SA1.PcPtr;
    SA1UnpackStatus();
    SA1.OpTable = SA1OpcodeTableFor(R.P);  // X and Y keep what the state holds
    const uint8_t* r = Memory.RegRAM;
    SA1.VirtualBitmapFormat = (r[0x223F] & 0x80) ? 2 : 4;
    Memory.BWRAM = BwramWindowAt((r[0x2224] & 7) * 0x2000);
    TavSA1SetBWRAMMemMap(r[0x2225]);
    SA1.Halted = (r[0x2200] & 0x60) ? 1 : 0;
    SA1.Running = !SA1.Halted && !g_asleep_in_state;
    g_asleep_in_state = false;
}

void TavPackSA1Tail(uint8_t* tail, int bytes)
{
    if (bytes < kSa1TailBytes || !Memory.RegRAM)
        return;
    tail[0] = kSa1TailVersion;
    tail[1] = Asleep() ? kTailAsleep : 0;
    uint8_t* p = tail + 2;
    snapshot::PutBE32(p, SA1.IdleCount);
}

void TavUnpackSA1Tail(const uint8_t* tail, int bytes)
{
    g_asleep_in_state = false;
    if (bytes < kSa1TailBytes || tail[0] == 0)
        return;
    g_asleep_in_state = (tail[1] & kTailAsleep) != 0;
    const uint8_t* p = tail + 2;
    // The check only tests it against 0.
    SA1.IdleCount = snapshot::GetBE32(p) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The register file.

void TavSetSA1(uint8_t byte, uint32_t address)
{
    address &= 0xFFFF;
    if (address < 0x2200 || address > 0x22FF)
        return;
    uint8_t* r = Memory.RegRAM;
    switch (address) {
    case 0x2200: WriteControl(byte); break;
    case 0x2201: WriteMainEnables(byte); break;
    case 0x2202: WriteMainClear(byte); break;
    case 0x2209: WriteToMain(byte); break;
    case 0x220A: WriteSA1Enables(byte); break;
    case 0x220B: WriteSA1Clear(byte); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223: TavSetSA1MemMap(address - 0x2220, byte); break;
    case 0x2224: Memory.BWRAM = BwramWindowAt((byte & 7) * 0x2000); break;
    case 0x2225:
        if (byte != r[0x2225])
            TavSA1SetBWRAMMemMap(byte);
        break;
    case 0x2231:
        if (byte & 0x80)
            SA1.CharConversion = 0;
        break;
    case 0x2236:
        r[address] = byte;
        AfterDestinationMiddle();
        break;
    case 0x2237:
        r[address] = byte;
        if ((r[0x2230] & 0xA4) == 0x84)
            TavSA1DMA();
        break;
    case 0x223F: SA1.VirtualBitmapFormat = (byte & 0x80) ? 2 : 4; break;
    case 0x224F:
        r[address] = byte;
        ConversionRow();
        break;
    case 0x2250:
        if (byte & 2)
            SA1.Sum = 0;
        SA1.ArithmeticMode = byte & kArithmeticModeMask;
        break;
    case 0x2251: SA1.OpA = static_cast<int16_t>((SA1.OpA & 0xFF00) | byte); break;
    case 0x2252: SA1.OpA = static_cast<int16_t>((SA1.OpA & 0x00FF) | (byte << 8)); break;
    case 0x2253: SA1.OpB = static_cast<int16_t>((SA1.OpB & 0xFF00) | byte); break;
    case 0x2254:
        SA1.OpB = static_cast<int16_t>((SA1.OpB & 0x00FF) | (byte << 8));
        RunArithmetic();
        break;
    case 0x2258:
        r[address] = byte;
        TavSA1ReadVariableLengthData(1, 0);
        break;
    case 0x2259:
    case 0x225A:
    case 0x225B:
        r[address] = byte;
        SA1.BitPosition = 0;
        TavSA1ReadVariableLengthData(0, 1);
        break;
    default: break;
    }
    r[address] = byte;
}

uint8_t TavGetSA1(uint32_t address)
{
    address &= 0xFFFF;
    const uint8_t* r = Memory.RegRAM;
    switch (address) {
    // Bits 7 and 5 come from the requests now raised at the CPU, not from the latch in the image;
    // the rest is the message last written to $2209.
    case 0x2300: return (r[0x2209] & 0x5F) | (CPU.IrqSources & 0xA0);
    case 0x2301: return (r[0x2200] & 0x0F) | (r[0x2301] & 0xF0);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A: return ResultByte(address - 0x2306);
    case 0x230D: {
        // Saved first because the advance below overwrites $230D: the caller gets the current bits
        // and the next read gets the following ones.
        const uint8_t v = r[0x230D];
        if (r[0x2258] & 0x80)
            TavSA1ReadVariableLengthData(1, 0);
        return v;
    }
    default: return r[address];
    }
}

// ---------------------------------------------------------------------------
// The data engines.

void TavSA1DMA()
{
    uint8_t* r = Memory.RegRAM;
    uint32_t s = r[0x2232] | (r[0x2233] << 8) | (r[0x2234] << 16);
    uint32_t d = r[0x2235] | (r[0x2236] << 8) | (r[0x2237] << 16);
    uint32_t n = r[0x2238] | (r[0x2239] << 8);
    const uint32_t sram = Memory.SramAddressMask;
    uint32_t iramRoom = kIramSize;

    uintptr_t from;
    switch (r[0x2230] & 3) {
    case 0: {
        const uintptr_t e = SA1.ReadMap[(s >> TAV_BLOCK_SHIFT) & 0xFFF];
        from = (e > BlockLast ? e : Host(Memory.ROM)) + (s & 0xFFFF);
        break;
    }
    case 1:
        s &= sram;
        n &= sram;
        from = Host(Memory.SRAM) + s;
        break;
    default:
        s &= kIramMask;
        n &= kIramMask;
        from = Host(Memory.RegRAM) + kIramOffset + s;
        iramRoom = kIramSize - s;
        break;
    }
    uintptr_t to;
    if (r[0x2230] & 0x04) {
        d &= sram;
        n &= sram;
        to = Host(Memory.SRAM) + d;
    } else {
        d &= kIramMask;
        n &= kIramMask;
        to = Host(Memory.RegRAM) + kIramOffset + d;
        iramRoom = std::min(iramRoom, kIramSize - d);
    }
    // Neither end runs past the buffer it starts in; an I-RAM end stops at
    // the end of I-RAM, not in the registers behind it.
    const uint32_t room = std::min({RoomInBuffer(from), RoomInBuffer(to), iramRoom});
    if (n > room)
        n = room;
    if (n)
        std::memmove(Ptr(to), Ptr(from), n);

    r[0x2301] |= SA1_IRQ_DMA;
    if (r[0x220A] & SA1_IRQ_DMA) {
        SA1.Flags |= SA1_FLAG_IRQ_PENDING;
        SA1.IrqSources |= SA1_IRQ_DMA;
    }
}

void TavSA1CharConv2()
{
    const uint8_t* r = Memory.RegRAM;
    const uint32_t t = SA1.CharConversion == 0 ? 1 : 0;
    const uint32_t depth = (r[0x2231] & 3) == 0 ? 8 : (r[0x2231] & 3) == 1 ? 4 : 2;
    // One byte a pixel at every depth; only its low depth bits make planes.
    const uint32_t dest = (r[0x2235] | (r[0x2236] << 8)) + depth * 8 * t;
    const uint8_t* src = Memory.ROM + TAV_CONVERSION_OFFSET + 64 * t;
    uint8_t* iram = Memory.RegRAM + kIramOffset;
    for (uint32_t i = 0; i < 8; i++) {
        uint8_t planes[8] = {};
        for (uint32_t k = 0; k < 8; k++) {
            const uint8_t pixel = src[8 * i + k];
            for (uint32_t bit = 0; bit < depth; bit++)
                planes[bit] = static_cast<uint8_t>((planes[bit] << 1) | ((pixel >> bit) & 1));
        }
        // The tile wraps within I-RAM rather than running into the registers beyond.
        for (uint32_t bit = 0; bit < depth; bit++)
            iram[(dest + 2 * i + (bit >> 1) * 16 + (bit & 1)) & kIramMask] = planes[bit];
    }
}

void TavSA1ReadVariableLengthData(uint8_t advance, uint8_t noShift)
{
    uint8_t* r = Memory.RegRAM;
    uint32_t addr = r[0x2259] | (r[0x225A] << 8) | (r[0x225B] << 16);
    uint32_t n = 0;
    if (!noShift) {
        // Four bits cannot hold 16, so a length of 0 stands for it.
        n = r[0x2258] & 0x0F;
        if (n == 0)
            n = 16;
    }
    uint32_t s = (n + SA1.BitPosition) & 0xFF;
    if (s > 15) {
        // Whole 16-bit words move into the address and the rest stays as a shift. From bit 15 a
        // length of 3 gives 18: the address grows by 2 and the shift is 2.
        addr = (addr + (s >> 4) * 2) & 0xFFFFFF;
        s &= 15;
    }
    // The stream is read without side effects: a stream over the register
    // file must not restart the reader from inside itself.
    const uint32_t v = (PeekWord(addr) | (uint32_t(PeekWord((addr + 2) & 0xFFFFFF)) << 16)) >> s;
    // The shift is at most 15, so the 32 bits fetched always supply 16 valid ones.
    r[0x230C] = v & 0xFF;
    r[0x230D] = (v >> 8) & 0xFF;
    if (advance) {
        SA1.BitPosition = static_cast<uint8_t>(s);
        // Stored straight into the image: going through TavSetSA1 would clear BitPosition and
        // start another read.
        r[0x2259] = addr & 0xFF;
        r[0x225A] = (addr >> 8) & 0xFF;
        r[0x225B] = (addr >> 16) & 0xFF;
    }
}

void TavSA1ExecuteDuringSleep() {}
