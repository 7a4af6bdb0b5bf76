// Picture-unit ports ($2100-$21FF and the coprocessor ranges behind them)
// and the picture-unit reset.
#include "core/ppu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/sa1.h"
#include "coproc/fxemu2.h"
#include "core/cpuexec.h"
#include "core/cpuports.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "gfx/gfx.h"
#include "core/host.h"
#include "sound/apu.h"
#include "tools/snapshot.h"

// PPU holds what register writes set and a saved state brings back, while IPPU mostly holds what
// is derived from it: tile marks, scaled colours, stale flags and the band of lines waiting to be
// drawn.
SPpuState PPU;
SPpuDerived IPPU;

namespace {

// Step of the VRAM address for $2115 bits 0-1.
constexpr uint8_t kVramSteps[4] = {1, 32, 128, 128};

// The values the register writes can give, which a loaded state is held to.
constexpr uint8_t kBgModeMask = 0x07;
constexpr uint8_t kBrightnessMask = 0x0F;
constexpr uint16_t kMapBaseMask = 0x7C00;
constexpr uint16_t kMapSizeMask = 0x03;
constexpr uint16_t kTileBaseMask = 0x7000;
constexpr uint16_t kObjNameBaseMask = 0xC000;
constexpr uint16_t kObjNameSelectMask = 0x6000;
constexpr uint8_t kObjSizePairMask = 0x07;
constexpr uint16_t kOamAddrMask = 0x1FF;
constexpr uint8_t kFirstSpriteMask = 0x7F;
constexpr uint16_t kSpriteNameMask = 0x1FF;
constexpr uint8_t kSpritePaletteMask = 0x07;
constexpr uint8_t kSpritePriorityMask = 0x03;
constexpr uint16_t kColourMask = 0x7FFF;
constexpr uint8_t kFixedColourMask = 0x1F;
constexpr uint8_t kWindowLogicMask = 0x03;
constexpr uint8_t kM7RepeatMask = 0x03;
constexpr uint32_t kWramAddressMask = 0x1FFFF;

// The $2115 address remapping n (0 none, 1-3 the three the register selects).
void SetVramRemap(int n)
{
    // n = 1 gives count 32, mask 255 and shift 5. For n = 0 only the count is cleared, and
    // RemapVramAddress tests nothing else; the old mask and shift stay, which
    // TavFixPPUAfterSnapshotLoad allows for.
    if (n) {
        PPU.VramRemapCount = IncCount[n];
        PPU.VramRemapMask = static_cast<uint16_t>(IncCount[n] * 8 - 1);
        PPU.VramRemapShift = Shift[n];
    } else {
        PPU.VramRemapCount = 0;
    }
}

inline const uint8_t *BrightnessRow()
{
    // The row is null from TavResetPPU until TavFixColourBrightness sets it; until then the table
    // is read directly.
    return IPPU.BrightnessRow ? IPPU.BrightnessRow : mul_brightness[PPU.Brightness & 15];
}

inline uint16_t NativeColour(uint32_t r, uint32_t g, uint32_t b)
{
    return GFX.BuildPixel ? static_cast<uint16_t>(GFX.BuildPixel(r, g, b)) : 0;
}

// Word address of a VRAM access after the $2115 address remapping.
inline uint32_t RemapVramAddress(uint32_t a)
{
    const uint32_t c = PPU.VramRemapCount;
    if (!c)
        return a;
    const uint32_t m = PPU.VramRemapMask;
    const uint32_t s = PPU.VramRemapShift;
    // Rotates the bits under the mask left by 3 and keeps those above. For count 32 and address
    // 0x25: 0x25 >> 5 = 1, plus (0x25 & 31) << 3 = 40, gives 0x29.
    return (a & ~m) + ((a & m) >> s) + ((a & (c - 1)) << 3);
}

// offset is a byte address in VRAM and a tile takes 16, 32 or 64 bytes by depth, so offset 0x1234
// clears marks 0x123, 0x91 and 0x48. A cleared mark says that the decoded tile no longer matches
// VRAM, so a new way of writing VRAM has to call this too.
inline void ClearTileMarks(uint32_t offset)
{
    if (IPPU.TileMarks2)
        IPPU.TileMarks2[offset >> 4] = 0;
    if (IPPU.TileMarks4)
        IPPU.TileMarks4[offset >> 5] = 0;
    if (IPPU.TileMarks8)
        IPPU.TileMarks8[offset >> 6] = 0;
}

// High selects the odd byte of the word and Trace the variant with trace output, which the CPU
// port cases use. Both halves share one word address, and only the half chosen by $2115 bit 7
// moves it on, so a pair of writes steps once.
template <bool High, bool Trace> void VramWrite(uint8_t byte)
{
    IPPU.VramReadPrimed = 1;
    const uint32_t a = PPU.VramAddress;
    // Word address to byte offset; the mask wraps it at 64 KB, which also keeps the tile-mark
    // index in range.
    const uint32_t offset = (2 * RemapVramAddress(a) + (High ? 1 : 0)) & 0xFFFF;
    Memory.VRAM[offset] = byte;
    ClearTileMarks(offset);
    if ((PPU.VramIncrementHigh != 0) == High) {
        if (Trace && Settings.TraceVram && !CPU.DmaActive) {
            // The trace line gets its own buffer: String may be what a
            // caller is in the middle of formatting.
            char line[64];
            const uint8_t mode = Memory.RegRAM[0x2115];
            snprintf(line, sizeof line, High ? "VRAM write word: $%04X (%d,%d)\n" : "VRAM write byte: $%04X (%d,%d)\n",
                     static_cast<unsigned>(a), mode & 3, (mode >> 2) & 3);
            fputs(line, stdout);
        }
        PPU.VramAddress = static_cast<uint16_t>(PPU.VramAddress + PPU.VramIncrement);
    }
}

// After an address write the first read is primed and takes the addressed word. The read that
// steps the address ends that, and later reads take the word behind it. With step 1 from 0x1000
// the words come from 0x1000, 0x1000, 0x1001: the one-word delay of the port's read buffer.
template <bool High> uint8_t VramRead()
{
    const uint32_t a = PPU.VramAddress;
    const uint32_t h = High ? 1 : 0;
    uint8_t v;
    if (IPPU.VramReadPrimed)
        v = Memory.VRAM[(2 * a + h) & 0xFFFF];
    else if (!PPU.VramRemapCount)
        v = Memory.VRAM[(2 * a - 2 + h) & 0xFFFF];
    else
        v = Memory.VRAM[(2 * RemapVramAddress((a - 1) & 0xFFFF) - 2 + h) & 0xFFFF];
    if ((PPU.VramIncrementHigh != 0) == High) {
        PPU.VramAddress = static_cast<uint16_t>(PPU.VramAddress + PPU.VramIncrement);
        IPPU.VramReadPrimed = 0;
    }
    missing.VramRead = 1;
    return v;
}

// Scroll and Mode 7 latches keep the previous write in their own low byte.
template <typename T> inline void Latch(T &reg, uint8_t byte)
{
    // Two writes make one value, low byte first: 0x34 is left in the high byte, then 0x12 gives
    // 0x1234.
    reg = static_cast<T>((byte << 8) | ((static_cast<uint16_t>(reg) >> 8) & 0xFF));
}

void UnknownWrite(uint8_t byte, uint16_t address)
{
    missing.UnknownPpuWrite = address;
    if (Settings.TraceUnknownRegisters) {
        snprintf(String, sizeof String, "Unknown register write: $%02X->$%04X\n", byte, address);
        TavMessage(0, 17, String);
    }
}

uint8_t UnknownRead(uint16_t address)
{
    missing.UnknownPpuRead = address;
    if (Settings.TraceUnknownRegisters) {
        snprintf(String, sizeof String, "Unknown register read: $%04X\n", address);
        TavMessage(0, 17, String);
    }
    return 0;
}

// One byte describes two layers, a nibble each: bits 0-1 for window 1 and 2-3 for window 2. The
// lower bit of a pair is stored inverted as Inside, the upper as Enable. 0x03 gives layer first
// W1Inside = 0 and W1Enable = 1. first must be at most 4, since there are six layers.
void SetWindowPair(uint8_t byte, int first)
{
    for (int k = 0; k < 2; k++) {
        const int l = first + k;
        const uint8_t bits = static_cast<uint8_t>(byte >> (4 * k));
        PPU.W1Inside[l] = (bits & 1) ^ 1;
        PPU.W1Enable[l] = (bits >> 1) & 1;
        PPU.W2Inside[l] = ((bits >> 2) & 1) ^ 1;
        PPU.W2Enable[l] = (bits >> 3) & 1;
        if (PPU.W1Enable[l])
            missing.Window1Layers[l] = 1;
        if (PPU.W2Enable[l])
            missing.Window2Layers[l] = 1;
    }
    PPU.ClipStale = 1;
}

// $2100-$2133; the caller stores the byte afterwards.
void WritePictureRegister(uint8_t byte, uint16_t address)
{
    uint8_t *const reg = Memory.RegRAM;
    // Compares with the byte of the last write, which is why TavSetPPU stores only after this
    // call. Cases that skip work on an equal byte test it; address registers, data ports and
    // write-twice registers must not, since a repeated byte has its own effect there.
    const bool changed = byte != reg[address];
    switch (address) {
    case 0x2100:
        if (!changed)
            break;
        // The lines waiting in the band belong to the old setting, so they are drawn before any
        // field changes. The cases below keep the same order.
        TavFlushBand();
        if ((byte & kBrightnessMask) != PPU.Brightness) {
            IPPU.PaletteChanged = 1;
            IPPU.DirectColourMapsStale = 1;
            PPU.Brightness = byte & kBrightnessMask;
            // The 256 colours are built once, at the next band flush, not for
            // every byte of a fade streamed in by DMA or H-DMA.
            IPPU.BrightnessRow = mul_brightness[PPU.Brightness];
            IPPU.ColoursStale = Settings.Sixteen ? 1 : 0;
            // Keeps the highest brightness set so far, not the latest, so a fade to black within a
            // frame does not lower it.
            if (IPPU.FrameBrightness < PPU.Brightness)
                IPPU.FrameBrightness = PPU.Brightness;
        }
        if ((byte & 0x80) != (reg[0x2100] & 0x80)) {
            IPPU.PaletteChanged = 1;
            PPU.ForcedBlank = (byte >> 7) & 1;
        }
        break;
    case 0x2101:
        if (!changed)
            break;
        TavFlushBand();
        // 0x6B gives name base 0xC000 (bits 0-1), name select 0x2000 (bits 3-4) and size pair 3
        // (bits 5-7).
        PPU.OBJNameBase = static_cast<uint16_t>((byte << 14) & kObjNameBaseMask);
        PPU.OBJNameSelect = static_cast<uint16_t>((byte << 10) & kObjNameSelectMask);
        PPU.ObjSizePair = (byte >> 5) & kObjSizePairMask;
        IPPU.SpriteListStale = 1;
        break;
    case 0x2102:
        // This drops address bit 8, which a $2103 write then supplies; both start the next access
        // at the low byte of a word and note the address in OamAddrReload.
        PPU.OAMAddr = byte;
        PPU.OamWritePhase = 0;
        PPU.OamReadPhase = 0;
        PPU.OamAddrReload = PPU.OAMAddr;
        if (PPU.OamPriorityRotation) {
            PPU.FirstSpriteIndex = byte & kFirstSpriteMask;
            missing.SpritePriorityRotation = 1;
        }
        break;
    case 0x2103:
        // After $2102 = 0x10, a write of 0x81 gives address 0x110, turns rotation on and makes
        // sprite 0x10 the first.
        PPU.OAMAddr = static_cast<uint16_t>(((PPU.OAMAddr & 0xFF) | (byte << 8)) & kOamAddrMask);
        PPU.OamPriorityRotation = (byte >> 7) & 1;
        if (PPU.OamPriorityRotation) {
            PPU.FirstSpriteIndex = PPU.OAMAddr & kFirstSpriteMask;
            missing.SpritePriorityRotation = 1;
        }
        PPU.OamWritePhase = 0;
        PPU.OamReadPhase = 0;
        PPU.OamAddrReload = PPU.OAMAddr;
        break;
    case 0x2104: TavOamDataWrite(byte); break;
    case 0x2105:
        // Every write counts as a use of its mode, mode 0 after reset too.
        missing.Modes[byte & kBgModeMask] = 1;
        if (!changed)
            break;
        TavFlushBand();
        PPU.BG3Priority = (byte >> 3) & 1;
        for (int n = 0; n < 4; n++)
            PPU.BG[n].LargeTiles = (byte >> (4 + n)) & 1;
        PPU.BGMode = byte & kBgModeMask;
        break;
    case 0x2106:
        if (!changed)
            break;
        TavFlushBand();
        // 0x31 gives blocks of 4 pixels with only BG[0] on. At size 1 a layer is kept off, because
        // blocks of one pixel change nothing.
        PPU.MosaicSize = static_cast<uint8_t>((byte >> 4) + 1);
        for (int n = 0; n < 4; n++)
            PPU.MosaicOn[n] = ((byte >> n) & 1) && PPU.MosaicSize >= 2;
        if ((byte >> 4) && (byte & 0x0F))
            missing.Mosaic = 1;
        break;
    case 0x2107:
    case 0x2108:
    case 0x2109:
    case 0x210A:
        if (!changed)
            break;
        TavFlushBand();
        // 0x53 gives size 3 and map address 0x5000, a word address.
        PPU.BG[address - 0x2107].MapSize = byte & kMapSizeMask;
        PPU.BG[address - 0x2107].MapAddress = static_cast<uint16_t>((byte << 8) & kMapBaseMask);
        break;
    case 0x210B:
    case 0x210C: {
        if (!changed)
            break;
        TavFlushBand();
        // $210B serves layers 0 and 1, $210C layers 2 and 3, low nibble first: 0x21 puts BG[0] at
        // 0x1000 and BG[1] at 0x2000.
        const int n = (address - 0x210B) * 2;
        PPU.BG[n].TileAddress = static_cast<uint16_t>((byte << 12) & kTileBaseMask);
        PPU.BG[n + 1].TileAddress = static_cast<uint16_t>((byte << 8) & kTileBaseMask);
        break;
    }
    case 0x210D:
    case 0x210F:
    case 0x2111:
    // The horizontal and vertical registers alternate, so half the distance gives the layer:
    // ($2111 - $210D) / 2 = 2.
    case 0x2113: Latch(PPU.BG[(address - 0x210D) >> 1].HOffset, byte); break;
    case 0x210E:
    case 0x2110:
    case 0x2112:
    case 0x2114: Latch(PPU.BG[(address - 0x210E) >> 1].VOffset, byte); break;
    case 0x2115: {
        PPU.VramIncrementHigh = (byte >> 7) & 1;
        PPU.VramIncrement = kVramSteps[byte & 3];
        const int n = (byte >> 2) & 3;
        SetVramRemap(n);
        // A remapping overrides the step chosen just above with 1.
        if (n) {
            PPU.VramIncrement = 1;
            missing.VramFullGraphic = static_cast<uint8_t>(n);
        }
        if (byte & 3)
            missing.VramIncrement = byte & 3;
        break;
    }
    case 0x2116:
        PPU.VramAddress = static_cast<uint16_t>((PPU.VramAddress & 0xFF00) | byte);
        IPPU.VramReadPrimed = 1;
        break;
    case 0x2117:
        PPU.VramAddress = static_cast<uint16_t>((PPU.VramAddress & 0x00FF) | (byte << 8));
        IPPU.VramReadPrimed = 1;
        break;
    case 0x2118: VramWrite<false, true>(byte); break;
    case 0x2119: VramWrite<true, true>(byte); break;
    case 0x211A:
        if (!changed)
            break;
        TavFlushBand();
        PPU.M7Repeat = (byte >> 6) & kM7RepeatMask;
        PPU.M7VFlip = (byte >> 1) & 1;
        PPU.M7HFlip = byte & 1;
        break;
    case 0x211B:
        Latch(PPU.M7A, byte);
        // The product is not worked out here but on the first read of $2134-$2136, so rewriting
        // the matrix without reading it costs nothing more.
        PPU.Mode7MatrixStale = 1;
        break;
    case 0x211C:
        Latch(PPU.M7B, byte);
        PPU.Mode7MatrixStale = 1;
        break;
    case 0x211D: Latch(PPU.M7C, byte); break;
    case 0x211E: Latch(PPU.M7D, byte); break;
    case 0x211F: Latch(PPU.M7X, byte); break;
    case 0x2120: Latch(PPU.M7Y, byte); break;
    case 0x2121:
        PPU.CgramAddress = byte;
        PPU.CgramWritePhase = 0;
        PPU.CgramReadPhase = 0;
        break;
    case 0x2122: TavCgramDataWrite(byte); break;
    case 0x2123:
    case 0x2124:
    case 0x2125:
        if (!changed)
            break;
        TavFlushBand();
        SetWindowPair(byte, (address - 0x2123) * 2);
        break;
    case 0x2126:
    case 0x2127:
    case 0x2128:
    case 0x2129:
        if (!changed)
            break;
        TavFlushBand();
        (address == 0x2126   ? PPU.W1Left
         : address == 0x2127 ? PPU.W1Right
         : address == 0x2128 ? PPU.W2Left
                             : PPU.W2Right) = byte;
        PPU.ClipStale = 1;
        break;
    case 0x212A:
        if (!changed)
            break;
        TavFlushBand();
        for (int n = 0; n < 4; n++)
            PPU.WindowLogic[n] = (byte >> (2 * n)) & kWindowLogicMask;
        PPU.ClipStale = 1;
        break;
    case 0x212B:
        if (!changed)
            break;
        TavFlushBand();
        PPU.WindowLogic[4] = byte & kWindowLogicMask;
        PPU.WindowLogic[5] = (byte >> 2) & kWindowLogicMask;
        PPU.ClipStale = 1;
        break;
    case 0x212C:
    case 0x212E:
    case 0x212F:
        if (!changed)
            break;
        TavFlushBand();
        // For these registers only the stale mark is set here; the byte itself stays in the
        // register area, where TavSetPPU stores it.
        PPU.ClipStale = 1;
        break;
    case 0x212D:
        if (!changed)
            break;
        TavFlushBand();
        PPU.ClipStale = 1;
        if (byte & 0x1F)
            missing.SubScreen = 1;
        break;
    case 0x2130:
        if (!changed)
            break;
        TavFlushBand();
        PPU.ClipStale = 1;
        if ((byte & 1) && (PPU.BGMode == 3 || PPU.BGMode == 4 || PPU.BGMode == 7))
            missing.DirectColour = 1;
        break;
    case 0x2131:
        if (!changed)
            break;
        TavFlushBand();
        if (byte & 0x80) {
            if (reg[0x2130] & 2)
                missing.SubScreenSubtract = 1;
            else
                missing.FixedColourSubtract = 1;
        } else {
            if (reg[0x2130] & 2)
                missing.SubScreenAdd = 1;
            else
                missing.FixedColourAdd = 1;
        }
        break;
    case 0x2132:
        if (!changed)
            break;
        TavFlushBand();
        // Bits 5-7 say which components take the 5-bit value: 0x25 sets red to 5 and 0xE5 sets all
        // three.
        if (byte & 0x80)
            PPU.FixedBlue = byte & kFixedColourMask;
        if (byte & 0x40)
            PPU.FixedGreen = byte & kFixedColourMask;
        if (byte & 0x20)
            PPU.FixedRed = byte & kFixedColourMask;
        break;
    case 0x2133:
        if (!changed)
            break;
        // The band flush reads pseudo 512 pixels and EXTBG here, and clamps
        // the band to the visible lines: the lines so far keep the old value.
        TavFlushBand();
        PPU.VisibleLines = (byte & 4) ? 239 : 224;
        if (byte & 0x01)
            missing.Interlace = 1;
        if (byte & 0x02)
            missing.ObjInterlace = 1;
        if (byte & 0x04)
            missing.Lines240 = 1;
        if (byte & 0x08)
            missing.PseudoHiRes = 1;
        if (byte & 0x40)
            missing.Mode7ExtBg = 1;
        break;
    default: break;
    }
}

// Receives the writes above $2183. Without an SA-1, writes to $3000-$32FF are dropped when there
// is no SuperFX, and the remaining addresses are recorded as unknown but stored all the same, so
// they can be read back from the register area.
void WriteCoprocessorRange(uint8_t byte, uint16_t address)
{
    if (Settings.HasSA1) {
        // The SA-1 stores its own registers; everything else here (I-RAM
        // at $3000-$37FF among it) lives in the register area.
        if (address >= 0x2200 && address <= 0x23FE)
            TavSetSA1(byte, address);
        else
            Memory.RegRAM[address] = byte;
        return;
    }
    if (address >= 0x3000 && address <= 0x32FF) {
        if (!Settings.HasSuperFX)
            return;
        Memory.RegRAM[address] = byte;
        if (address <= 0x303F)
            TavSuperFXWriteReg(byte, address);
        return;
    }
    UnknownWrite(byte, address);
    Memory.RegRAM[address] = byte;
}

// Reads here can act: $3030 marks the current instruction as an idle loop and $3031 takes back the
// SuperFX interrupt. A cartridge with an SA-1 answers for the whole range and reaches none of
// this.
uint8_t ReadCoprocessorRange(uint16_t address)
{
    if (Settings.HasSA1)
        return static_cast<uint8_t>(TavGetSA1(address));
    if (address >= 0x3000 && address <= 0x32FF) {
        if (!Settings.HasSuperFX)
            return 0x30;
        uint8_t v;
        if (address <= 0x303F)
            v = static_cast<uint8_t>(TavSuperFXReadReg(address));
        else
            v = Memory.RegRAM[address];
        if (address == 0x3030) {
            // Polling the status register counts as an idle loop.
            CPU.IdleAddress = CPU.OpcodePc;
        } else if (address == 0x3031) {
            TavClearIRQ(IRQ_SUPERFX);
        }
        return v;
    }
    if (address == 0x21C2)
        return 0x20;
    if (address == 0x21C3)
        return 0;
    return UnknownRead(address);
}

uint8_t ReadSoundPort(uint16_t address)
{
    const uint8_t out = TavAPUPortRead(address);
    if (Settings.APUEnabled)
        return out;
    // Only the methods that decide a branch mark one; 2 and unknown
    // methods leave the branches alone.
    const uint8_t method = Settings.SoundSkip;
    if (method == 0 || method == 1 || method == 3)
        CPU.SkipNextBranch = 1;
    // With the sound processor off, about half the reads give a random byte and the rest the
    // stored one, so a loop waiting for a changed or an echoed value can still end. r = 0x1A has
    // bit 1 set and returns 0x1A >> 3 = 3.
    const int r = rand();
    if (r & 2)
        return static_cast<uint8_t>((r >> 3) & 0xFF);
    return Memory.RegRAM[address];
}

}  // namespace

// Entry [b][c] is c x b / 15, rounded to nearest.
// clang-format off
const uint8_t mul_brightness[16][32] = {
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},
    { 0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  2,  2,  2},
    { 0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4},
    { 0,  0,  0,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  5,  5,  5,  5,  5,  6,  6,  6,  6},
    { 0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  5,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8},
    { 0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9, 10, 10, 10},
    { 0,  0,  1,  1,  2,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,  6,  7,  7,  8,  8,  8,  9,  9, 10, 10, 10, 11, 11, 12, 12, 12},
    { 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  7,  8,  8,  9,  9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 14},
    { 0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 17},
    { 0,  1,  1,  2,  2,  3,  4,  4,  5,  5,  6,  7,  7,  8,  8,  9, 10, 10, 11, 11, 12, 13, 13, 14, 14, 15, 16, 16, 17, 17, 18, 19},
    { 0,  1,  1,  2,  3,  3,  4,  5,  5,  6,  7,  7,  8,  9,  9, 10, 11, 11, 12, 13, 13, 14, 15, 15, 16, 17, 17, 18, 19, 19, 20, 21},
    { 0,  1,  1,  2,  3,  4,  4,  5,  6,  7,  7,  8,  9, 10, 10, 11, 12, 12, 13, 14, 15, 15, 16, 17, 18, 18, 19, 20, 21, 21, 22, 23},
    { 0,  1,  2,  2,  3,  4,  5,  6,  6,  7,  8,  9, 10, 10, 11, 12, 13, 14, 14, 15, 16, 17, 18, 18, 19, 20, 21, 22, 22, 23, 24, 25},
    { 0,  1,  2,  3,  3,  4,  5,  6,  7,  8,  9, 10, 10, 11, 12, 13, 14, 15, 16, 16, 17, 18, 19, 20, 21, 22, 23, 23, 24, 25, 26, 27},
    { 0,  1,  2,  3,  4,  5,  6,  7,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29},
    { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
};
// clang-format on
const uint16_t IncCount[4] = {0, 32, 64, 128};
// Base-2 logarithms of IncCount for entries 1-3: 32 is 1 << 5. SetVramRemap needs the two tables
// to agree.
const uint16_t Shift[4] = {0, 5, 6, 7};
// Indexed by a sprite's X bit 8: with low byte 0xF0 the bit turns 240 into 240 - 256 = -16.
const int16_t SignExtend[2] = {0, -256};

// An empty band returns at once, so callers may flush before every change. The band is drawn from
// the present registers, which is why the flush has to come before the change.
void TavFlushBand()
{
    if (IPPU.BandStart != IPPU.BandEnd)
        TavUpdateScreen();
}

// Returns false, with no step, for word addresses past 271, the end of the 544 bytes. Otherwise it
// updates OAMData and the decoded OBJ entry together; an equal byte skips that but still advances.
bool TavOamDataWrite(uint8_t byte)
{
    const uint32_t a = PPU.OAMAddr;
    if (a > 271)
        return false;
    const uint32_t phase = PPU.OamWritePhase ? 1 : 0;
    const uint32_t index = 2 * a + phase;
    if (byte != PPU.OAMData[index]) {
        TavFlushBand();
        PPU.OAMData[index] = byte;
        IPPU.SpriteListStale = 1;
        if (a >= 256) {
            // Each high-table byte holds X bit 8 and the size bit of four sprites.
            const uint32_t first = (a & 15) * 8 + phase * 4;
            // Address 257 with phase 1 gives first = 1 * 8 + 4 = 12, so the byte covers sprites
            // 12-15, two bits each.
            for (uint32_t k = 0; k < 4; k++) {
                SSpriteAttr &s = PPU.OBJ[first + k];
                s.HPos = static_cast<int16_t>((s.HPos & 0xFF) + SignExtend[(byte >> (2 * k)) & 1]);
                // The size bit keeps its place in the byte, so Size is 0 or one of 2, 8, 32 and
                // 128, not 1.
                s.Size = static_cast<uint8_t>(byte & (2 << (2 * k)));
            }
        } else {
            // A sprite takes two words in the low table: the even one holds X and Y, the odd one
            // the name and the attributes.
            SSpriteAttr &s = PPU.OBJ[a >> 1];
            if (!phase) {
                if (!(a & 1))
                    s.HPos = static_cast<int16_t>((s.HPos & 0xFF00) | byte);
                else
                    s.Name = static_cast<uint16_t>((s.Name & 0x100) | byte);
            } else {
                if (!(a & 1)) {
                    s.VPos = byte;
                } else {
                    // 0x31 sets name bit 8, palette 0 and priority 3; the low name byte is kept.
                    s.Name = static_cast<uint16_t>(((s.Name & 0xFF) | (byte << 8)) & kSpriteNameMask);
                    s.Palette = (byte >> 1) & kSpritePaletteMask;
                    s.Priority = (byte >> 4) & kSpritePriorityMask;
                    s.HFlip = (byte >> 6) & 1;
                    s.VFlip = (byte >> 7) & 1;
                }
            }
        }
    }
    PPU.OamWritePhase = static_cast<uint8_t>(phase ^ 1);
    // The address moves after the second byte of a word. From 271 it reaches 272, where the next
    // write is refused.
    if (!PPU.OamWritePhase)
        PPU.OAMAddr++;
    return true;
}

void TavVramWriteLow(uint8_t byte) { VramWrite<false, false>(byte); }

void TavVramWriteHigh(uint8_t byte) { VramWrite<true, false>(byte); }

// Writes half a colour; two calls fill one entry, low byte first, and the second steps the
// address. Either half takes effect at once. With 16-bit pixels the scaled and native colours are
// brought up to date here, so no full rebuild is needed.
void TavCgramDataWrite(uint8_t byte)
{
    const uint8_t c = PPU.CgramAddress;
    uint16_t &entry = PPU.CGRAM[c];
    const bool sixteen = Settings.Sixteen;
    if (!PPU.CgramWritePhase) {
        if (byte != (entry & 0xFF)) {
            // 8-bit frames take their palette at frame end, so only 16-bit
            // pixels need the lines so far drawn with the old colour.
            if (sixteen)
                TavFlushBand();
            entry = static_cast<uint16_t>((entry & 0x7F00) | byte);
            IPPU.PaletteChanged = 1;
            if (sixteen) {
                const uint8_t *row = BrightnessRow();
                IPPU.ScaledRed[c] = row[byte & 31];
                // Green lies in bits 5-9, across both bytes, so each half works it out again from
                // the whole entry.
                IPPU.ScaledGreen[c] = row[(entry >> 5) & 31];
                IPPU.NativeColours[c] = NativeColour(IPPU.ScaledRed[c], IPPU.ScaledGreen[c], IPPU.ScaledBlue[c]);
            }
        }
    } else {
        // Bit 15 is dropped before comparing, as entries are stored without it.
        const uint16_t high = static_cast<uint16_t>((byte << 8) & kColourMask);
        if (high != (entry & 0xFF00)) {
            if (sixteen)
                TavFlushBand();
            entry = static_cast<uint16_t>((entry & 0x00FF) | high);
            IPPU.PaletteChanged = 1;
            if (sixteen) {
                const uint8_t *row = BrightnessRow();
                IPPU.ScaledBlue[c] = row[(byte >> 2) & 31];
                IPPU.ScaledGreen[c] = row[(entry >> 5) & 31];
                IPPU.NativeColours[c] = NativeColour(IPPU.ScaledRed[c], IPPU.ScaledGreen[c], IPPU.ScaledBlue[c]);
            }
        }
        PPU.CgramAddress++;
    }
    PPU.CgramWritePhase ^= 1;
}

// Sends a write to the code for its range and then stores the byte in the register area.
// $2134-$213F return before the store: these are read ports, and the product TavGetPPU keeps at
// $2134-$2136 must survive such writes.
void TavSetPPU(uint8_t byte, uint16_t address)
{
    if (address > 0x2183) {
        WriteCoprocessorRange(byte, address);
        return;
    }
    if (address < 0x2100) {
        Memory.RegRAM[address] = byte;
        return;
    }
    if (address <= 0x2133) {
        WritePictureRegister(byte, address);
    } else if (address <= 0x213F) {
        return;
    } else if (address <= 0x217F) {
        // Also wakes a sound CPU that its idle-loop check stopped.
        TavAPUPortWrite(byte, address);
    } else if (address == 0x2180) {
        Memory.RAM[PPU.WramAddress & kWramAddressMask] = byte;
        // The 17-bit address wraps from 0x1FFFF to 0.
        PPU.WramAddress = (PPU.WramAddress + 1) & kWramAddressMask;
    } else {
        // $2181-$2183 each replace one byte: with 0x12345, writing 0x7E to $2182 gives 0x17E45. Of
        // $2183 only bit 0 counts.
        const int shift = (address - 0x2181) * 8;
        const uint32_t bits = address == 0x2183 ? (byte & 1u) : byte;
        PPU.WramAddress = ((PPU.WramAddress & ~(0xFFu << shift)) | (bits << shift)) & kWramAddressMask;
    }
    Memory.RegRAM[address] = byte;
}

// Not a plain lookup: many reads step an address, flip a low/high phase, latch the beam or clear
// an interrupt, so a read made just for display would disturb the program.
uint8_t TavGetPPU(uint16_t address)
{
    const uint8_t *const reg = Memory.RegRAM;
    if (address > 0x2190)
        return ReadCoprocessorRange(address);
    if (address < 0x2100)
        return reg[address];
    switch (address) {
    case 0x2102: missing.OamAddressRead = 1; return static_cast<uint8_t>(PPU.OAMAddr & 0xFF);
    case 0x2103: return static_cast<uint8_t>(((PPU.OAMAddr >> 8) & 1) | (PPU.OamPriorityRotation << 7));
    case 0x210D:
    case 0x210E:
    case 0x210F:
    case 0x2110:
    case 0x2111:
    case 0x2112:
    case 0x2113:
    case 0x2114: missing.BgOffsetRead = 1; return reg[address];
    case 0x2116: return static_cast<uint8_t>(PPU.VramAddress & 0xFF);
    case 0x2117: return static_cast<uint8_t>(PPU.VramAddress >> 8);
    case 0x211B:
    case 0x211C:
    case 0x211D:
    case 0x211E:
    case 0x211F:
    case 0x2120: missing.Mode7MatrixRead = 1; return reg[address];
    case 0x2121: return PPU.CgramAddress;
    case 0x2134:
    case 0x2135:
    case 0x2136:
        if (PPU.Mode7MatrixStale) {
            // Signed 16-bit M7A times the signed last byte written to $211C, which Latch left in
            // the high half of M7B. 0x0100 times 0xFE is 256 * -2 = -512, stored as 00, FE, FF.
            const int32_t p = static_cast<int32_t>(PPU.M7A) * static_cast<int8_t>(static_cast<uint16_t>(PPU.M7B) >> 8);
            Memory.RegRAM[0x2134] = static_cast<uint8_t>(p);
            Memory.RegRAM[0x2135] = static_cast<uint8_t>(p >> 8);
            Memory.RegRAM[0x2136] = static_cast<uint8_t>(p >> 16);
            PPU.Mode7MatrixStale = 0;
        }
        missing.MatrixMultiply = 1;
        return reg[address];
    case 0x2137:
        PPU.BeamLatched = 1;
        PPU.LatchedV = static_cast<uint16_t>(CPU.VLine);
        // Scales the position within the line to 341 dots, so half a line gives 170. The product
        // is formed in 64 bits to keep it from overflowing, and a line length of 0 gives 0 instead
        // of a division by zero.
        PPU.LatchedH = Settings.LineCycles
                           ? static_cast<uint16_t>(static_cast<int64_t>(CPU.CycleCount) * 341 / Settings.LineCycles)
                           : 0;
        TavClearIRQ(IRQ_HTIMER | IRQ_VTIMER);
        missing.BeamLatched = 1;
        return 0;
    case 0x2138: {
        // An address past the high table (set through $2102/$2103) reads 0
        // but steps like any other.
        const uint32_t index = 2u * PPU.OAMAddr + (PPU.OamReadPhase ? 1 : 0);
        const uint8_t v = index < sizeof PPU.OAMData ? PPU.OAMData[index] : 0;
        if (PPU.OamReadPhase) {
            PPU.OAMAddr++;
            // Reading wraps from 271 to 0, while writing stops there. An address past the end,
            // such as 300, goes to 0 after its second read.
            if (PPU.OAMAddr > 271)
                PPU.OAMAddr = 0;
        }
        PPU.OamReadPhase ^= 1;
        missing.OamRead = 1;
        return v;
    }
    case 0x2139: return VramRead<false>();
    case 0x213A: return VramRead<true>();
    case 0x213B: {
        const uint16_t entry = PPU.CGRAM[PPU.CgramAddress];
        uint8_t v;
        if (!PPU.CgramReadPhase) {
            v = static_cast<uint8_t>(entry & 0xFF);
        } else {
            v = static_cast<uint8_t>(entry >> 8);
            PPU.CgramAddress++;
        }
        PPU.CgramReadPhase ^= 1;
        missing.CgramRead = 1;
        return v;
    }
    case 0x213C: {
        // The counters come out low byte first, then bit 8. Each has its own phase, which a read
        // of $213F sets back.
        const uint8_t v = static_cast<uint8_t>(PPU.HCounterReadPhase ? PPU.LatchedH >> 8 : PPU.LatchedH & 0xFF);
        PPU.HCounterReadPhase ^= 1;
        missing.HPosRead = 1;
        return v;
    }
    case 0x213D: {
        const uint8_t v = static_cast<uint8_t>(PPU.VCounterReadPhase ? PPU.LatchedV >> 8 : PPU.LatchedV & 0xFF);
        PPU.VCounterReadPhase ^= 1;
        missing.VPosRead = 1;
        return v;
    }
    case 0x213E: return 0;
    case 0x213F:
        PPU.HCounterReadPhase = 0;
        PPU.VCounterReadPhase = 0;
        // Bit 4 tells the program that the machine is a PAL one; the top two bits come from the
        // register area.
        return static_cast<uint8_t>((reg[0x213F] & 0xC0) | (Settings.PalTiming ? 0x10 : 0));
    case 0x2180: {
        const uint8_t v = Memory.RAM[PPU.WramAddress & kWramAddressMask];
        PPU.WramAddress = (PPU.WramAddress + 1) & kWramAddressMask;
        missing.WramRead = 1;
        return v;
    }
    case 0x2190: return 1;
    default: break;
    }
    if (address >= 0x2140 && address <= 0x217F)
        return ReadSoundPort(address);
    // Everything else, $2184-$218F included, answers with the stored byte.
    return reg[address];
}

// Rebuilds the colours after a change of brightness or of the whole CGRAM. In 8-bit mode it only
// sets the row and leaves NativeColours alone, which TavResetPPU relies on for its one-to-one
// table.
void TavFixColourBrightness()
{
    IPPU.ColoursStale = 0;
    IPPU.BrightnessRow = mul_brightness[PPU.Brightness & 15];
    if (!Settings.Sixteen)
        return;
    const uint8_t *row = IPPU.BrightnessRow;
    for (int i = 0; i < 256; i++) {
        const uint16_t e = PPU.CGRAM[i];
        IPPU.ScaledRed[i] = row[e & 31];
        IPPU.ScaledGreen[i] = row[(e >> 5) & 31];
        IPPU.ScaledBlue[i] = row[(e >> 10) & 31];
        IPPU.NativeColours[i] = NativeColour(IPPU.ScaledRed[i], IPPU.ScaledGreen[i], IPPU.ScaledBlue[i]);
    }
}

// Can run without the tile-mark and register buffers, each of which is tested for null.
void TavResetPPU()
{
    PPU.BGMode = 0;
    PPU.BG3Priority = 0;
    PPU.Brightness = 0;
    PPU.VramIncrementHigh = 0;
    PPU.VramIncrement = 1;
    PPU.VramAddress = 0;
    PPU.VramRemapCount = 0;
    PPU.VramRemapShift = 0;
    memset(PPU.BG, 0, sizeof PPU.BG);
    for (int l = 0; l < 6; l++) {
        PPU.WindowLogic[l] = 0;
        PPU.W1Enable[l] = 0;
        PPU.W2Enable[l] = 0;
        // The same value SetWindowPair stores for a byte of 0.
        PPU.W1Inside[l] = 1;
        PPU.W2Inside[l] = 1;
    }
    PPU.CgramWritePhase = 0;

    // A 3-3-2 colour cube until the game loads its own palette.
    for (int i = 0; i < 256; i++) {
        // Red and green have 3 bits and blue 2, spread over 0-31: entry 255 gives r = 28, g = 28,
        // b = 24.
        const uint32_t r = (i & 7) * 4, g = ((i >> 3) & 7) * 4, b = (i >> 6) * 8;
        PPU.CGRAM[i] = static_cast<uint16_t>(r | (g << 5) | (b << 10));
        IPPU.ScaledRed[i] = r;
        IPPU.ScaledGreen[i] = g;
        IPPU.ScaledBlue[i] = b;
    }

    PPU.FirstSpriteIndex = 0;
    memset(PPU.OBJ, 0, sizeof PPU.OBJ);

    PPU.OamPriorityRotation = 0;
    PPU.OamWritePhase = 0;
    PPU.SpareWord = 0;
    PPU.OAMAddr = 0;
    PPU.IrqVLine = 0;
    PPU.IrqHPos = 0;
    PPU.LatchedV = 0;
    PPU.LatchedH = 0;
    PPU.HCounterReadPhase = 0;
    PPU.VCounterReadPhase = 0;
    PPU.BeamLatched = 0;
    PPU.M7A = PPU.M7B = PPU.M7C = PPU.M7D = PPU.M7X = PPU.M7Y = 0;
    PPU.Port1SerialIndex = 0;
    PPU.Port2SerialIndex = 0;
    PPU.MultiTapIndex = 0;
    PPU.CgramAddress = 0;
    PPU.FixedRed = PPU.FixedGreen = PPU.FixedBlue = 0;
    PPU.OamAddrReload = 0;
    PPU.VisibleLines = 224;
    PPU.WramAddress = 0;
    PPU.LayerDisableMask = 0;
    PPU.ForcedBlank = 1;
    PPU.ObjSizePair = 0;
    PPU.OBJNameSelect = 0;
    PPU.OBJNameBase = 0;
    PPU.OamReadPhase = 0;
    memset(PPU.OAMData, 0, sizeof PPU.OAMData);

    PPU.VIrqEnabled = 0;
    TavSetHTimerEnabled(false);
    PPU.MosaicSize = 0;
    memset(PPU.MosaicOn, 0, sizeof PPU.MosaicOn);
    PPU.M7HFlip = PPU.M7VFlip = PPU.M7Repeat = 0;
    // Left beyond right makes both windows empty.
    PPU.W1Left = 1;
    PPU.W1Right = 0;
    PPU.W2Left = 1;
    PPU.W2Right = 0;
    PPU.ClipStale = 1;
    PPU.CgramReadPhase = 0;
    PPU.Mode7MatrixStale = 0;
    PPU.MouseSensitivity[0] = PPU.MouseSensitivity[1] = 0;

    IPPU.PaletteChanged = 1;
    IPPU.HDMAChannels = 0;
    IPPU.FrameBrightness = 0;
    IPPU.BlankAtFrameStart = 0;
    IPPU.SpriteListStale = 1;
    IPPU.DrawThisFrame = 1;
    IPPU.DirectColourMapsStale = 1;
    IPPU.FramesStarted = IPPU.FramesDrawn = IPPU.FramesLastSecond = 0;
    if (IPPU.TileMarks2)
        memset(IPPU.TileMarks2, 0, 4096);
    if (IPPU.TileMarks4)
        memset(IPPU.TileMarks4, 0, 2048);
    if (IPPU.TileMarks8)
        memset(IPPU.TileMarks8, 0, 1024);
    IPPU.VramReadPrimed = 0;
    IPPU.Interlace = 0;
    IPPU.DoubleWidth = 0;
    IPPU.OutputWidth = 256;
    IPPU.OutputHeight = 224;

    IPPU.BrightnessRow = nullptr;
    // An index maps to itself for 8-bit pixels. With 16-bit ones the call below replaces the
    // table, scaled by the brightness of 0 set above.
    for (int i = 0; i < 256; i++)
        IPPU.NativeColours[i] = static_cast<uint16_t>(i);
    TavFixColourBrightness();

    // Equal bounds mean no lines are waiting, so the next flush draws nothing.
    IPPU.BandStart = IPPU.BandEnd = 0;
    memset(IPPU.LatchedPads, 0, sizeof IPPU.LatchedPads);
    IPPU.MouseReport[0] = IPPU.MouseReport[1] = 0;
    IPPU.MouseLastX[0] = IPPU.MouseLastX[1] = 128;
    IPPU.MouseLastY[0] = IPPU.MouseLastY[1] = 112;

    IPPU.ControllerConfig = Settings.FirstController ? Settings.FirstController - 1 : CONTROLLER_SUPERSCOPE;
    TavNextController();

    memset(&IPPU.MainClip, 0, sizeof IPPU.MainClip);
    memset(&IPPU.SubClip, 0, sizeof IPPU.SubClip);

    if (Settings.Mouse) {
        TavProcessMouse(0);
        TavProcessMouse(1);
    }

    // Clears the bytes WritePictureRegister compares with, so the first non-zero write to a
    // register counts as a change.
    if (Memory.RegRAM)
        memset(Memory.RegRAM, 0, 0x8000);
}

void TavFixPPUAfterSnapshotLoad()
{
    // Every field that indexes a table or sizes a walk is held to the
    // values the register writes give it.
    PPU.BGMode &= kBgModeMask;
    PPU.BG3Priority &= 1;
    PPU.Brightness &= kBrightnessMask;
    PPU.VramIncrementHigh &= 1;
    // The loaded count is turned back into the register's n, and a count that is none of 32, 64
    // and 128 means no remapping. With a remapping, mask and shift are then derived, not taken
    // from the file.
    int remap = 0;
    for (int n = 1; n < 4; n++)
        if (PPU.VramRemapCount == IncCount[n])
            remap = n;
    SetVramRemap(remap);
    if (!remap) {
        // Unused while no remapping is in force, but kept as a $2115 write
        // that turned it off left them, so the state saves again unchanged.
        bool mask_left = false, shift_left = false;
        // Accepts what the register can leave: masks 0, 255, 511 and 1023 and shifts 0, 5, 6 and
        // 7. Other values become 0.
        for (int n = 0; n < 4; n++) {
            mask_left |= PPU.VramRemapMask == (n ? IncCount[n] * 8 - 1 : 0);
            shift_left |= PPU.VramRemapShift == Shift[n];
        }
        if (!mask_left)
            PPU.VramRemapMask = 0;
        if (!shift_left)
            PPU.VramRemapShift = 0;
    }
    for (SBgLayer &bg : PPU.BG) {
        bg.MapAddress &= kMapBaseMask;
        bg.TileAddress &= kTileBaseMask;
        bg.LargeTiles &= 1;
        bg.MapSize &= kMapSizeMask;
    }
    PPU.CgramWritePhase &= 1;
    for (uint16_t &c : PPU.CGRAM)
        c &= kColourMask;
    PPU.FirstSpriteIndex &= kFirstSpriteMask;
    for (SSpriteAttr &s : PPU.OBJ) {
        // Folds any value into -256 to 255, the nine bits a sprite position has: 300 becomes (556
        // & 511) - 256 = -212.
        s.HPos = static_cast<int16_t>(((s.HPos + 256) & 511) - 256);
        s.VPos &= 0xFF;
        s.Name &= kSpriteNameMask;
        s.VFlip &= 1;
        s.HFlip &= 1;
        s.Priority &= kSpritePriorityMask;
        s.Palette &= kSpritePaletteMask;
    }
    PPU.OamPriorityRotation &= 1;
    PPU.OAMAddr &= kOamAddrMask;
    PPU.OamAddrReload &= kOamAddrMask;
    PPU.OamWritePhase &= 1;
    PPU.OamReadPhase &= 1;
    PPU.CgramReadPhase &= 1;
    PPU.FixedRed &= kFixedColourMask;
    PPU.FixedGreen &= kFixedColourMask;
    PPU.FixedBlue &= kFixedColourMask;
    if (PPU.VisibleLines != 239)
        PPU.VisibleLines = 224;
    PPU.WramAddress &= kWramAddressMask;
    PPU.ForcedBlank &= 1;
    PPU.OBJNameSelect &= kObjNameSelectMask;
    PPU.ObjSizePair &= kObjSizePairMask;
    PPU.OBJNameBase &= kObjNameBaseMask;
    // 0 is the reset's value, which draws as 1.
    PPU.MosaicSize = std::min<uint8_t>(PPU.MosaicSize, 16);
    for (uint8_t &m : PPU.MosaicOn)
        m &= 1;
    PPU.M7HFlip &= 1;
    PPU.M7VFlip &= 1;
    PPU.M7Repeat &= kM7RepeatMask;
    for (int l = 0; l < 6; l++) {
        PPU.WindowLogic[l] &= kWindowLogicMask;
        PPU.W1Enable[l] &= 1;
        PPU.W2Enable[l] &= 1;
        PPU.W1Inside[l] &= 1;
        PPU.W2Inside[l] &= 1;
    }
    TavFixPortFieldsAfterSnapshotLoad();

    // Colour and sprite caches are stale and the frame in progress is not drawn.
    IPPU.PaletteChanged = 1;
    IPPU.SpriteListStale = 1;
    CPU.DmaActive = 0;
    // Comes after the masking above, since it reads Brightness and CGRAM; it also points
    // BrightnessRow at the loaded brightness.
    TavFixColourBrightness();
    IPPU.DrawThisFrame = 0;
}

// After the H-DMA channels: a marker (0 in files written without it), then
// the five latched controller words, 32-bit each. The serial ports shift
// them out until the next latch, bits past the sixteenth and the mouse's or
// the light gun's report included.
namespace {

// Byte 0 holds the channels, byte 1 this marker and bytes 2-21 the five words, 22 bytes in all.
constexpr uint8_t kPadsTailPresent = 1;
constexpr int kPadsTailAt = 1;
constexpr int kPadsTailBytes = 1 + 4 * 5;

}  // namespace

// A tail too short for marker and words gets the channel byte alone, and one of no bytes is left
// untouched.
void TavPackPPUTail(uint8_t *tail, int bytes)
{
    if (bytes > 0)
        tail[0] = IPPU.HDMAChannels;
    if (bytes < kPadsTailAt + kPadsTailBytes)
        return;
    uint8_t *p = tail + kPadsTailAt;
    *p++ = kPadsTailPresent;
    for (uint32_t word : IPPU.LatchedPads)
        snapshot::PutBE32(p, word);
}

// The channels are restored unless H-DMA is switched off. The marker is checked before any word is
// read, so a tail without it leaves LatchedPads as it was.
void TavUnpackPPUTail(const uint8_t *tail, int bytes)
{
    IPPU.HDMAChannels = bytes > 0 && !Settings.NoHdma ? tail[0] : 0;
    // Without them the ports read the reset's zeros until the next latch.
    if (bytes < kPadsTailAt + kPadsTailBytes || tail[kPadsTailAt] != kPadsTailPresent)
        return;
    const uint8_t *p = tail + kPadsTailAt + 1;
    for (uint32_t &word : IPPU.LatchedPads)
        word = snapshot::GetBE32(p);
}
