// General DMA and H-DMA, and the decode of their channel registers ($43x0-$43xA).
#include "core/dma.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "coproc/sa1.h"
#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "core/host.h"
#include "sound/apu.h"
#include "tools/snapshot.h"

// Moves bytes between the processor's address space and the registers from $2100 on, either one
// whole general DMA per TavDoDMA call or one line's worth for each masked channel per TavDoHDMA
// call. Both work from the DMA records that TavWriteDmaRegister fills, and store the addresses and
// counts they end with in Memory.RegRAM, where register reads look. A general transfer also runs
// the line events that fall due, so H-DMA can cut in; DMAChannelsToRun is how it takes a channel
// away. TavStartHDMA must prepare the channels before TavDoHDMA steps them. On a state load,
// TavUnpackDMATail comes before TavFixHDMAAfterSnapshotLoad, which turns the kept positions back
// into pointers.
SDmaChannel DMA[8];
uintptr_t HDMAMemPointers[8];
uintptr_t HDMABasePointers[8];
// Indexed by transfer mode and tied to the rows of kUnitRegisters: mode 3 counts 4 and uses all of
// 0, 0, 1, 1, while the zeros that pad a shorter row are never reached.
const uint8_t HDMA_ModeByteCounts[8] = {1, 2, 2, 4, 4, 2, 2, 4};
uint8_t DMAChannelsToRun;

namespace {

// The transfer mode of $43x0 bits 0-2; a channel whose mode was never
// written holds kDmaModeUnset.
constexpr uint8_t kDmaModeMask = 0x07;
// Lies above every real mode, so it fails the mode <= 4 tests of general DMA and no byte is moved.
constexpr uint8_t kDmaModeUnset = 255;

// B-bus register offsets of the bytes of one unit, per mode; modes 5-7
// repeat 1-3 for H-DMA.
// clang-format off
constexpr uint8_t kUnitRegisters[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// clang-format on

// The registers of a unit follow $2100 + base on: past $21FF they run on
// into $2200 and up, which the port handler treats as any other address.
inline uint16_t BRegister(uint8_t base, uint8_t offset) { return static_cast<uint16_t>(0x2100 + base + offset); }

// Half open: end is the first address past the buffer. Integers allow an address to be compared
// with buffers it does not belong to.
struct HostRange {
    uintptr_t start;
    uintptr_t end;
};

// The buffers a map entry can point into.
int MachineRanges(HostRange *r)
{
    int n = 0;
    // A buffer that is not allocated is left out, so the result can be below four; callers pass
    // room for four, one for each add below.
    auto add = [&](const uint8_t *p, size_t size) {
        if (p)
            r[n++] = {reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + size};
    };
    add(Memory.RAM, TAV_RAM_SIZE);
    // The register area runs straight on into the cartridge image.
    add(Memory.RegRAM, TAV_IMAGE_ALLOC_SIZE);
    add(Memory.SRAM, TAV_SRAM_SIZE);
    add(Memory.VRAM, TAV_VRAM_SIZE);
    return n;
}

// Gives a base to which the full 16-bit address is still to be added. HostByte gives the address
// of the byte itself, so the two results cannot be exchanged.
uintptr_t HostBase(uint32_t address) { return GetBasePointer(address); }

uintptr_t HostByte(uint32_t address) { return TavGetMemPointer(address); }

void UnknownMode(const SDmaChannel &d, uint8_t c)
{
    snprintf(String, sizeof String, "Unknown DMA transfer mode: %d on channel %d\n", d.Mode, c);
    TavMessage(0, 11, String);
}

void TraceTransfer(const SDmaChannel &d, uint8_t c)
{
    const char *dir = d.BToA ? "read" : "write";
    const char *step = d.FixedA ? "fixed" : d.DecrementA ? "dec" : "inc";
    // The common part is built in a local buffer because String is the target of the second
    // formatting and cannot be its source too. The count shown is the one requested, as the trace
    // runs before Count is rewritten; 0 there means 65536.
    char text[256];
    snprintf(text, sizeof text, "DMA[%d]: %s Mode: %d 0x%02X%04X->0x21%02X Bytes: %d (%s) V-Line:%ld", c, dir, d.Mode,
             d.ABank, d.AAddress, d.BAddress, d.Count, step, static_cast<long>(CPU.VLine));
    if (d.BAddress == 0x18 || d.BAddress == 0x19)
        snprintf(String, sizeof String, "%s VRAM: %04X (%d,%d) %s", text, PPU.VramAddress, PPU.VramIncrement,
                 PPU.VramRemapCount, PPU.VramIncrementHigh ? "word" : "byte");
    else if (d.BAddress == 0x22)
        snprintf(String, sizeof String, "%s CGRAM: %02X (%x)", text, PPU.CgramAddress, PPU.CgramWritePhase);
    else if (d.BAddress == 0x04)
        snprintf(String, sizeof String, "%s OBJADDR: %04X", text, PPU.OAMAddr);
    else
        snprintf(String, sizeof String, "%s", text);
    TavMessage(0, 11, String);
}

// A-bus source of an A-to-B transfer: a host base and a moving 16-bit
// offset, every byte read through the bounded path.
struct Source {
    uintptr_t base;
    uint32_t offset;
    int32_t step;
    // The buffer that holds the first byte; bytes outside it take the slow
    // path, which knows every buffer.
    HostRange hit;
    // Needs base and offset set first. If no buffer holds the first byte, hit stays empty and
    // every byte takes the slow path, which gives 0 for addresses outside all buffers.
    void Begin()
    {
        HostRange ranges[4];
        const int n = MachineRanges(ranges);
        const uintptr_t first = base + offset;
        hit = {0, 0};
        for (int i = 0; i < n; i++)
            if (first >= ranges[i].start && first < ranges[i].end)
                hit = ranges[i];
    }
    uint8_t Next()
    {
        const uintptr_t p = base + offset;
        // Wraps inside the bank in both directions: 0xFFFF + 1 gives 0, and 0 - 1 gives 0xFFFF.
        // The bank never changes during a transfer.
        offset = (offset + step) & 0xFFFF;
        if (p >= hit.start && p < hit.end)
            return *reinterpret_cast<const uint8_t *>(p);
        return TavDmaReadHost(p);
    }
};

// Bytes of modes 0 and 2, which all go to one register.
void SendToOneRegister(Source &src, uint32_t n, uint8_t b)
{
    // The busiest data ports call their writers directly instead of going through TavSetPPU, so
    // the register copies kept for $2104 and $2180 are stored here. Any other register takes the
    // general handler byte by byte.
    switch (b) {
    case 0x04:
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t v = src.Next();
            if (TavOamDataWrite(v))
                Memory.RegRAM[0x2104] = v;
        }
        break;
    case 0x18:
        IPPU.VramReadPrimed = 1;
        for (uint32_t i = 0; i < n; i++)
            TavVramWriteLow(src.Next());
        break;
    case 0x19:
        IPPU.VramReadPrimed = 1;
        for (uint32_t i = 0; i < n; i++)
            TavVramWriteHigh(src.Next());
        break;
    case 0x22:
        for (uint32_t i = 0; i < n; i++)
            TavCgramDataWrite(src.Next());
        break;
    case 0x80:
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t v = src.Next();
            Memory.RAM[PPU.WramAddress & 0x1FFFF] = v;
            // The address has 17 bits, so after 0x1FFFF it returns to 0. The index above is masked
            // as well, which keeps the store inside work RAM whatever value the address held on
            // entry.
            PPU.WramAddress = (PPU.WramAddress + 1) & 0x1FFFF;
            Memory.RegRAM[0x2180] = v;
        }
        break;
    default:
        for (uint32_t i = 0; i < n; i++)
            TavSetPPU(src.Next(), BRegister(b, 0));
        break;
    }
}

// The scan-line events that fell due during a transfer. Every line that
// passes must shrink the transfer's debt: when one line's H-DMA takes longer
// than the line (lines shortened with -cycles), the debt would only grow and
// the loop never end, so the rest of it is dropped instead.
void CatchUpEvents()
{
    int32_t line = CPU.VLine;
    int32_t owed = CPU.CycleCount;
    while (CPU.CycleCount > CPU.EventCycle) {
        TavDoHBlankProcessing();
        if (CPU.VLine == line)
            continue;
        if (CPU.CycleCount >= owed) {
            // Equality is enough to end the loop, whose test is a strict greater-than.
            CPU.CycleCount = CPU.EventCycle;
            break;
        }
        line = CPU.VLine;
        owed = CPU.CycleCount;
    }
}

void TransferAToB(SDmaChannel &d, uint8_t c, uint32_t n, int32_t step, bool converted)
{
    // The whole cost is charged before any byte moves. The caller has already cut n to what fits
    // before H-DMA, so no check is needed between bytes.
    CPU.CycleCount += static_cast<int32_t>(8 * n);

    Source src{};
    src.step = step;
    if (converted) {
        src.base = reinterpret_cast<uintptr_t>(Memory.ROM + TAV_CONVERSION_OFFSET);
        src.offset = 0;
    } else {
        src.base = HostBase(static_cast<uint32_t>(d.ABank) << 16 | d.AAddress);
        // An address without a host base is read from the start of the ROM image, with the same
        // 16-bit offset.
        if (!src.base)
            src.base = reinterpret_cast<uintptr_t>(Memory.ROM);
        src.offset = d.AAddress;
    }
    src.Begin();
    // The channel's address moves on even when the bytes come from the conversion buffer. It wraps
    // in 16 bits: 0xFFF0 with 0x20 bytes upward ends at 0x0010, and the bank stays.
    d.AAddress = static_cast<uint16_t>(d.AAddress + step * static_cast<int32_t>(n));

    const uint8_t mode = d.Mode;
    if (mode == 0 || mode == 2) {
        SendToOneRegister(src, n, d.BAddress);
    } else if (mode == 1 && d.BAddress == 0x18) {
        // Low and high alternate from the start of the transfer, not by address parity: three
        // bytes go low, high, low.
        IPPU.VramReadPrimed = 1;
        for (uint32_t i = 0; i < n; i++) {
            if (i & 1)
                TavVramWriteHigh(src.Next());
            else
                TavVramWriteLow(src.Next());
        }
    } else if (mode <= 4) {
        // The register offset follows the position in the unit. Mode 4 at base 0x0D with six bytes
        // writes $210D, $210E, $210F, $2110, $210D, $210E.
        const uint32_t unit = HDMA_ModeByteCounts[mode];
        for (uint32_t i = 0; i < n; i++)
            TavSetPPU(src.Next(), BRegister(d.BAddress, kUnitRegisters[mode][i % unit]));
    } else if (Settings.TraceDma) {
        // Modes 5 to 7 and the unset value move nothing here, though the cycles and the address
        // have already advanced. The report appears only while tracing.
        UnknownMode(d, c);
    }

    // Runs before CatchUpEvents, which can lower CPU.CycleCount, so that the sound side is given
    // the full count.
    TavAPUCatchUpWhileRunning(CPU.CycleCount);
    CatchUpEvents();
}

// Returns the bytes left untransferred: the line events run between units,
// and once H-DMA has taken the channel the rest is dropped.
uint32_t TransferBToA(SDmaChannel &d, uint8_t c, uint32_t n, int32_t step)
{
    const uint8_t mode = d.Mode;
    if (mode > 4) {
        // Unlike the other direction, this reports without tracing and leaves the address alone;
        // the 0 returned becomes the channel's count.
        UnknownMode(d, c);
        return 0;
    }
    const uint32_t unit = HDMA_ModeByteCounts[mode];
    while (n) {
        for (uint32_t k = 0; k < unit && n; k++) {
            const uint8_t v = TavGetPPU(BRegister(d.BAddress, kUnitRegisters[mode][k]));
            TavSetByte(v, static_cast<uint32_t>(d.ABank) << 16 | d.AAddress);
            d.AAddress = static_cast<uint16_t>(d.AAddress + step);
            n--;
        }
        if (CPU.CycleCount >= CPU.EventCycle) {
            TavDoHBlankProcessing();
            // TavStartHDMA and TavDoHDMA clear this bit when they take the channel. Testing it
            // after the events, outside the inner loop, means a unit is never split by H-DMA.
            if (!(DMAChannelsToRun & (1 << c)))
                break;
        }
    }
    return n;
}

// The bytes of an A-to-B transfer, 8 cycles each, that end before H-DMA
// next takes channel c: at its next line while it runs this frame, or at the
// frame's set-up while $420C enables it.
uint32_t BytesBeforeHdma(uint8_t c)
{
    // The limit starts as "no claim" and is lowered by each way H-DMA can take the channel. With
    // 1000 cycles left the answer is 125 bytes.
    const uint8_t bit = static_cast<uint8_t>(1 << c);
    int64_t cycles = INT64_MAX;
    if ((IPPU.HDMAChannels & bit) && CPU.VLine <= PPU.VisibleLines) {
        // The pending event decides, not the cycle count: the count may have passed the H-blank
        // point while its event still waits to run. The difference is then negative and the result
        // is 0 bytes.
        if (CPU.EventCycle <= Settings.HBlankCycle)  // this line's H-blank is still to come
            cycles = Settings.HBlankCycle - CPU.CycleCount;
        else if (CPU.VLine < PPU.VisibleLines)
            cycles = Settings.LineCycles - CPU.CycleCount + Settings.HBlankCycle;
    }
    if ((Memory.RegRAM[0x420C] & bit) && !Settings.NoHdma) {
        const int32_t lastLine = Settings.PalTiming ? 312 : 262;
        const int64_t setUp = int64_t{lastLine - CPU.VLine + 1} * Settings.LineCycles - CPU.CycleCount;
        cycles = std::min(cycles, setUp);
    }
    // 524288 cycles cover the longest transfer. This return also keeps INT64_MAX from reaching the
    // narrowing cast below.
    if (cycles >= int64_t{8} * 0x10000)
        return 0x10000;
    return cycles > 0 ? static_cast<uint32_t>(cycles / 8) : 0;
}

// The H-DMA data positions a state carried, until the load's last step
// rebuilds the pointers from them.
struct CarriedHdma {
    uint8_t present;
    uint8_t set;
    uint16_t offset[8];
};
CarriedHdma carried;
// The present mark, the channel bits and eight 16-bit positions, 18 bytes in all. Packing and
// unpacking both do nothing with a shorter tail.
constexpr int kHdmaTailBytes = 2 + 2 * 8;
constexpr uint8_t kHdmaTailPresent = 1;

// Both pointers start at the same address, so their difference is later the number of data bytes
// the entry has consumed. Both are 0 if the address has no host memory.
void HdmaLookUpData(uint8_t c)
{
    const SDmaChannel &d = DMA[c];
    HDMAMemPointers[c] = HDMABasePointers[c] =
        HostByte(static_cast<uint32_t>(d.IndirectBank) << 16 | d.IndirectAddress);
}

void TraceHdma(const SDmaChannel &d, uint8_t c)
{
    snprintf(String, sizeof String,
             "H-DMA[%d] (%d) 0x%02X%04X->0x21%02X %s, Count: %3d, Rep: %s, V-LINE: %3ld %02X%04X", c, d.Mode,
             d.IndirectBank, d.IndirectAddress, d.BAddress, d.Indirect ? "ind" : "abs", d.LineCounter,
             d.Once ? "yes" : "no ", static_cast<long>(CPU.VLine), d.ABank, d.TableAddress);
    TavMessage(0, 12, String);
}

}  // namespace

// Takes an integer since callers may have stepped past their buffer; it becomes a pointer only
// once a range is known to hold it.
uint8_t TavDmaReadHost(uintptr_t address)
{
    HostRange ranges[4];
    const int n = MachineRanges(ranges);
    for (int i = 0; i < n; i++)
        if (address >= ranges[i].start && address < ranges[i].end)
            return *reinterpret_cast<const uint8_t *>(address);
    return 0;
}

uint32_t TavSA1ConvertBitmap(uint8_t bank, uint16_t address, uint32_t count)
{
    if (!Memory.ROM)
        return 0;
    const uint8_t format = Memory.RegRAM[0x2231];
    // With $2231 holding 0x09, the depth is 4 bits and a row is 4 characters wide: a pixel line
    // takes 16 bytes, a row of characters 128 and a tile 32.
    const uint32_t depth = (format & 3) == 0 ? 8 : (format & 3) == 1 ? 4 : 2;
    const uint32_t chars = 1u << ((format >> 2) & 7);
    const uint32_t line = depth * chars;
    const uint32_t row = line * 8;
    const uint32_t tile = depth * 8;
    const uint32_t n = count ? count : 0x10000;

    const uint32_t start = (address / row) * row;
    const uintptr_t base = HostBase(static_cast<uint32_t>(bank) << 16 | start);
    uintptr_t rowStart = base ? base + start : 0;
    uint32_t taken = row - (address % row);
    uint32_t todo = taken / tile;

    uint8_t *const out = Memory.ROM + TAV_CONVERSION_OFFSET;
    uint32_t produced = 0;
    uint32_t total = 0;
    // total counts bitmap bytes and produced counts tile bytes. Tiles are always made whole, so 40
    // bytes at depth 4 produce 64.
    while (total < n) {
        uintptr_t p = rowStart + (chars - todo) * depth;
        for (uint32_t ch = 0; ch < todo && produced < n; ch++) {
            uint8_t planes[64] = {};
            for (uint32_t y = 0; y < 8; y++) {
                uint8_t bits[8] = {};
                const uintptr_t src = p + y * line;
                // Eight pixels of depth bits fill exactly depth bytes, which is one pixel line of
                // one character.
                for (uint32_t b = 0; b < depth; b++) {
                    const uint8_t v = rowStart ? TavDmaReadHost(src + b) : 0;
                    // Pixels of a byte come lowest bits first; each is
                    // shifted into the plane bytes from the right, so the
                    // first pixel ends in bit 7.
                    const uint32_t perByte = 8 / depth;
                    for (uint32_t k = 0; k < perByte; k++) {
                        // At depth 4 the byte 0xA3 yields pixel 3 first and then pixel 0xA.
                        const uint32_t pixel = (v >> (k * depth)) & ((1u << depth) - 1);
                        for (uint32_t plane = 0; plane < depth; plane++)
                            bits[plane] = static_cast<uint8_t>((bits[plane] << 1) | ((pixel >> plane) & 1));
                    }
                }
                for (uint32_t plane = 0; plane < depth; plane++)
                    planes[(plane >> 1) * 16 + 2 * y + (plane & 1)] = bits[plane];
            }
            for (uint32_t i = 0; i < tile && produced + i < TAV_CONVERSION_SIZE; i++)
                out[produced + i] = planes[i];
            produced += tile;
            p += depth;
        }
        total += taken;
        rowStart = rowStart ? rowStart + row : 0;
        taken = row;
        todo = chars;
    }
    return produced;
}

// Runs channel c until its bytes are moved or H-DMA takes it, then writes the final address and
// count back. A call made while another transfer runs has no effect, which keeps events inside a
// transfer from starting a second one.
void TavDoDMA(uint8_t c)
{
    if (c > 7 || CPU.DmaActive)
        return;
    CPU.DmaActive = 1;
    DMAChannelsToRun |= static_cast<uint8_t>(1 << c);
    SDmaChannel &d = DMA[c];
    const uint32_t all = d.Count ? d.Count : 0x10000;
    // A write to the registers is shortened in advance; a read from them starts with its full
    // count and stops itself between units. n can be 0 when H-DMA is already due.
    const uint32_t n = d.BToA ? all : std::min(all, BytesBeforeHdma(c));
    const int32_t step = d.FixedA ? 0 : d.DecrementA ? -1 : 1;

    // Lines still waiting to be drawn are rendered before video memory changes, or they would show
    // the new data.
    if ((d.BAddress == 0x18 || d.BAddress == 0x19) && IPPU.DrawThisFrame && IPPU.BandStart != IPPU.BandEnd)
        TavUpdateScreen();

    bool converted = false;
    // n must not be 0 here, because the conversion takes 0 as 65536 bytes.
    if (d.BAddress == 0x18 && SA1.CharConversion && (d.ABank & 0xF0) == 0x40 && n) {
        TavSA1ConvertBitmap(d.ABank, d.AAddress, n);
        converted = true;
    }

    if (Settings.TraceDma)
        TraceTransfer(d, c);

    // A transfer that H-DMA ends keeps the bytes it did not move in its
    // count, which shares its register with the indirect address.
    if (!d.BToA) {
        // 0x800 requested with 125 bytes moved leaves 0x783. A full 65536 with nothing moved is
        // stored as 0, which again means 65536.
        d.Count = static_cast<uint16_t>(all - n);
        TransferAToB(d, c, n, step, converted);
    } else {
        d.Count = static_cast<uint16_t>(TransferBToA(d, c, n, step));
    }

    Memory.RegRAM[0x4302 + 16 * c] = static_cast<uint8_t>(d.AAddress & 0xFF);
    Memory.RegRAM[0x4303 + 16 * c] = static_cast<uint8_t>(d.AAddress >> 8);
    Memory.RegRAM[0x4305 + 16 * c] = static_cast<uint8_t>(d.Count & 0xFF);
    Memory.RegRAM[0x4306 + 16 * c] = static_cast<uint8_t>(d.Count >> 8);
    d.IndirectAddress = d.Count;
    DMAChannelsToRun &= static_cast<uint8_t>(~(1 << c));
    CPU.DmaActive = 0;
}

void TavStartHDMA()
{
    if (Settings.NoHdma) {
        IPPU.HDMAChannels = 0;
    } else {
        IPPU.HDMAChannels = Memory.RegRAM[0x420C];
        missing.HdmaChannels = IPPU.HDMAChannels;
    }
    // Takes the channels from any general DMA in progress; TransferBToA sees the cleared bit and
    // stops.
    DMAChannelsToRun &= static_cast<uint8_t>(~IPPU.HDMAChannels);
    for (int c = 0; c < 8; c++) {
        if (IPPU.HDMAChannels & (1 << c)) {
            // A zero counter makes the next TavDoHDMA call read a table entry, starting at the
            // address copied here from AAddress, which itself stays unchanged for the next set-up.
            DMA[c].LineCounter = 0;
            DMA[c].TransferNow = 1;
            DMA[c].TableAddress = DMA[c].AAddress;
        }
        HDMAMemPointers[c] = 0;
    }
}

// Handles one line for each channel in mask. Returns the mask without the channels whose table
// ended or whose data has no host address.
uint8_t TavDoHDMA(uint8_t mask)
{
    DMAChannelsToRun &= static_cast<uint8_t>(~mask);
    for (uint8_t c = 0; c < 8; c++) {
        const uint8_t bit = static_cast<uint8_t>(1 << c);
        if (!(mask & bit))
            continue;
        SDmaChannel &d = DMA[c];
        const uint32_t tableBank = static_cast<uint32_t>(d.ABank) << 16;
        if (d.LineCounter == 0) {
            const uint8_t f = TavGetByte(tableBank | d.TableAddress);
            // 0x80 needs its own case, since its low seven bits are 0 and would end the table.
            // Otherwise 0x05 means one transfer followed by four idle lines, 0x85 a transfer on
            // each of five lines, and 0x00 the end.
            if (f == 0x80) {
                d.Once = 1;
                d.LineCounter = 128;
            } else {
                d.Once = (f & 0x80) ? 0 : 1;
                d.LineCounter = f & 0x7F;
            }
            if (d.LineCounter == 0) {
                mask &= static_cast<uint8_t>(~bit);
                // A table that ends before any data was looked up consumed none.
                const uintptr_t used =
                    HDMAMemPointers[c] && HDMABasePointers[c] ? HDMAMemPointers[c] - HDMABasePointers[c] : 0;
                d.IndirectAddress = static_cast<uint16_t>(d.IndirectAddress + used);
                Memory.RegRAM[0x4305 + 16 * c] = static_cast<uint8_t>(d.IndirectAddress & 0xFF);
                Memory.RegRAM[0x4306 + 16 * c] = static_cast<uint8_t>(d.IndirectAddress >> 8);
                continue;
            }
            d.TableAddress++;
            d.TransferNow = 1;
            if (d.Indirect) {
                // Read from the register copy because a direct entry overwrites the record's field
                // with the table's bank.
                d.IndirectBank = Memory.RegRAM[0x4307 + 16 * c];
                d.IndirectAddress = TavGetWord(tableBank | d.TableAddress);
                d.TableAddress = static_cast<uint16_t>(d.TableAddress + 2);
            } else {
                d.IndirectBank = d.ABank;
                d.IndirectAddress = d.TableAddress;
            }
            HdmaLookUpData(c);
        }
        if (!HDMAMemPointers[c]) {
            // Reached when a channel is in the middle of an entry without a pointer, as after a
            // load that carried no position. The data then starts again at the entry's first byte.
            HdmaLookUpData(c);
            if (!HDMAMemPointers[c]) {
                mask &= static_cast<uint8_t>(~bit);
                continue;
            }
        }
        if (!d.Once || d.TransferNow) {
            if (Settings.TraceHdma && d.TransferNow)
                TraceHdma(d, c);
            // A channel whose mode was never written holds 255; the low
            // three bits pick the unit.
            const uint8_t mode = d.Mode & 7;
            const uint32_t unit = HDMA_ModeByteCounts[mode];
            for (uint32_t k = 0; k < unit; k++)
                TavSetPPU(TavDmaReadHost(HDMAMemPointers[c] + k), BRegister(d.BAddress, kUnitRegisters[mode][k]));
            HDMAMemPointers[c] += unit;
            CPU.CycleCount += static_cast<int32_t>(8 * unit);
            // In a direct table the data sits between entries, so the address must step over it to
            // reach the next count byte. Indirect data lies elsewhere and the address is already
            // past the entry.
            if (!d.Indirect)
                d.TableAddress = static_cast<uint16_t>(d.TableAddress + unit);
            d.TransferNow = 0;
        }
        d.LineCounter--;
    }
    return mask;
}

void TavResetDMA()
{
    // Drops a position kept by an unfinished load, so it cannot be applied to the reset channels.
    carried = {};
    for (int c = 0; c < 8; c++) {
        SDmaChannel &d = DMA[c];
        d.BToA = 0;
        d.Indirect = 0;
        d.FixedA = 1;
        d.DecrementA = 0;
        d.Mode = kDmaModeUnset;
        d.ABank = 255;
        d.AAddress = 0xFFFF;
        d.TableAddress = 0xFFFF;
        d.BAddress = 255;
        d.Count = 0xFFFF;
        // The records are reset even if the register area has not been allocated.
        if (Memory.RegRAM) {
            for (int r = 0; r <= 0xB; r++)
                Memory.RegRAM[0x4300 + 16 * c + r] = 0xFF;
            Memory.RegRAM[0x430F + 16 * c] = 0xFF;
        }
    }
}

// Address bits 4 to 6 pick the channel and the low four bits the register: $4325 is register 5 of
// channel 2. Only the record changes here.
void TavWriteDmaRegister(uint8_t byte, uint16_t address)
{
    SDmaChannel &d = DMA[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0:
        d.BToA = (byte >> 7) & 1;
        d.Indirect = (byte >> 6) & 1;
        d.DecrementA = (byte >> 4) & 1;
        d.FixedA = (byte >> 3) & 1;
        d.Mode = byte & kDmaModeMask;
        break;
    case 0x1: d.BAddress = byte; break;
    case 0x2: d.AAddress = static_cast<uint16_t>((d.AAddress & 0xFF00) | byte); break;
    case 0x3: d.AAddress = static_cast<uint16_t>((d.AAddress & 0x00FF) | (byte << 8)); break;
    case 0x4: d.ABank = byte; break;
    case 0x5:
        // The byte count and the indirect address are one register pair, so both fields take each
        // write.
        d.Count = static_cast<uint16_t>((d.Count & 0xFF00) | byte);
        d.IndirectAddress = static_cast<uint16_t>((d.IndirectAddress & 0xFF00) | byte);
        break;
    case 0x6:
        d.Count = static_cast<uint16_t>((d.Count & 0x00FF) | (byte << 8));
        d.IndirectAddress = static_cast<uint16_t>((d.IndirectAddress & 0x00FF) | (byte << 8));
        break;
    case 0x7: d.IndirectBank = byte; break;
    case 0x8: d.TableAddress = static_cast<uint16_t>((d.TableAddress & 0xFF00) | byte); break;
    case 0x9: d.TableAddress = static_cast<uint16_t>((d.TableAddress & 0x00FF) | (byte << 8)); break;
    case 0xA:
        d.LineCounter = byte & 0x7F;
        // Once is the inverse of bit 7: writing 0x85 leaves five lines with a transfer on each.
        // Writing 0x80 leaves a zero counter, so the next H-DMA step reads a new entry, unlike
        // 0x80 in a table.
        d.Once = (byte & 0x80) ? 0 : 1;
        break;
    default: break;
    }
}

uint8_t TavReadDmaRegister(uint16_t address)
{
    const int c = (address >> 4) & 7;
    if ((address & 0xF) == 0x7)
        return DMA[c].IndirectBank;
    // Only a channel H-DMA is running this frame answers with the counter, without the repeat bit;
    // otherwise the stored byte is returned.
    if ((address & 0xF) == 0xA && (IPPU.HDMAChannels & (1 << c)))
        return DMA[c].LineCounter;
    return Memory.RegRAM[address];
}

void TavFixDMAAfterSnapshotLoad()
{
    for (SDmaChannel &d : DMA) {
        // The unset mark must escape the mask, as 255 & 7 would turn it into mode 7.
        if (d.Mode != kDmaModeUnset)
            d.Mode &= kDmaModeMask;
        // The one-bit fields of $43x0 and $43xA, and the H-DMA transfer mark.
        for (uint8_t *bit : {&d.BToA, &d.FixedA, &d.DecrementA, &d.Indirect, &d.Once, &d.TransferNow})
            *bit &= 1;
    }
}

void TavPackDMATail(uint8_t *tail, int bytes)
{
    if (bytes < kHdmaTailBytes)
        return;
    tail[0] = kHdmaTailPresent;
    // Cleared first because the loop only adds bits. A channel without a pointer keeps its bit at
    // 0, and its two position bytes are left untouched.
    tail[1] = 0;
    for (int c = 0; c < 8; c++) {
        if (!HDMAMemPointers[c])
            continue;
        tail[1] |= static_cast<uint8_t>(1 << c);
        uint8_t *p = tail + 2 + 2 * c;
        snapshot::PutBE(p, static_cast<uint16_t>(HDMAMemPointers[c] - HDMABasePointers[c]), 2);
    }
}

void TavUnpackDMATail(const uint8_t *tail, int bytes)
{
    // Cleared before the checks, so a short or unmarked tail leaves nothing carried instead of an
    // earlier load's positions.
    carried = {};
    if (bytes < kHdmaTailBytes || tail[0] != kHdmaTailPresent)
        return;
    carried.present = 1;
    carried.set = tail[1];
    const uint8_t *p = tail + 2;
    for (uint16_t &offset : carried.offset)
        offset = static_cast<uint16_t>(snapshot::GetBE(p, 2));
}

void TavFixHDMAAfterSnapshotLoad()
{
    for (uint8_t c = 0; c < 8; c++) {
        HDMAMemPointers[c] = HDMABasePointers[c] = 0;
        if (!carried.present || !(carried.set & (1 << c)))
            continue;
        // The entry's first data byte is where its look-up found it.
        HdmaLookUpData(c);
        // If the look-up finds no memory both pointers stay 0, and the kept position is not added
        // to a null base.
        if (HDMABasePointers[c])
            HDMAMemPointers[c] = HDMABasePointers[c] + carried.offset[c];
    }
    // The positions serve one load; a second call without a new unpack leaves all pointers at 0.
    carried = {};
}
