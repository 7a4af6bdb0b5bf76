// GSU bitmap plotting: line tables, pixel and colour masks, the PLOT routines,
// and the pixel read and colour setting that RPIX, COLOR and GETC use.
#include <cstring>

#include "coproc/sfxproc.h"

// Draws single pixels into GSU RAM as bitplanes and reads them back. InitFxPlotTables must run
// first, since it fills the line tables, the masks and the two arrays of PLOT routines that
// FxSelectPlot picks from. A plot looks up its character number by x and y, turns it into a byte
// offset from SCBRrel, then merges masks already expanded from the colour register. Those masks
// are shared state, so a change of SfxCOLR has no effect on plots until FxSetColourMasks runs.
uint32_t SCBRrel;
const uint32_t* sfxclineloc;
const uint32_t* sfx128lineloc;
const uint32_t* sfx160lineloc;
const uint32_t* sfx192lineloc;
const uint32_t* sfxobjlineloc;
uint32_t fxbit01pcal, fxbit23pcal, fxbit45pcal, fxbit67pcal;
uint32_t fxxand[256], fxbit01[256], fxbit23[256], fxbit45[256], fxbit67[256];
FxHandler PLOTJmpa[64], PLOTJmpb[64];

namespace {

// Marks coordinates outside the screen height; it must be tested before the character number is
// scaled to an address.
constexpr uint32_t kOffScreen = 0xFFFFFFFF;

// Bytes per character of a colour mode (SCMR bits 0-1).
constexpr uint32_t CharBytes(uint32_t bpp) { return bpp * 8; }
constexpr uint32_t ModeBpp(uint32_t scmr)
{
    scmr &= 3;
    return scmr == 0 ? 2 : scmr == 3 ? 8 : 4;
}

// Same bits in the same places, pair by pair: bytes (row + 16 * pair) and
// (row + 16 * pair + 1) are the even and the odd plane. Every byte offset wraps
// inside GSU RAM, so a screen base past 64 KB reads the RAM again.
inline void PlotPair(uint32_t at, uint32_t keep, uint32_t colour)
{
    // keep has a zero only at the pixel's bit in each plane, so its seven neighbours survive. With
    // x = 0 that is bit 7 of both bytes, and colour 0xFF00 clears it in the even plane and sets it
    // in the odd one.
    uint8_t* ram = sfxramdata;
    const uint32_t a0 = at & kGsuRamMask, a1 = (at + 1) & kGsuRamMask;
    const uint32_t w = (ram[a0] | (ram[a1] << 8)) & keep;
    const uint32_t v = w | (colour & ~keep);
    ram[a0] = uint8_t(v);
    ram[a1] = uint8_t(v >> 8);
}

// A handler like the interpreter's, on a cache line of its own.
template <uint32_t Bpp, bool Transparent, bool Dither, bool LowNibble, bool Threaded> [[gnu::aligned(64)]] void FxPlot()
{
    FxFetch();
    const uint32_t x = GSU.SfxR[1] & 0xFF, y = GSU.SfxR[2] & 0xFF;
    const uint32_t k = sfxclineloc[(x << 8) | y];
    const uint32_t c = GSU.SfxCOLR;
    bool draw = k != kOffScreen;
    // A zero colour is skipped, but which bits count depends on the depth: at 8 bits, 0x30 is
    // drawn unless LowNibble is set, when its zero low nibble suppresses it.
    if constexpr (Transparent) {
        if constexpr (Bpp == 2)
            draw = draw && (c & 0x03);
        else if constexpr (Bpp == 4 || LowNibble)
            draw = draw && (c & 0x0F);
        else
            draw = draw && c;
    }
    if (draw) {
        const uint32_t row = SCBRrel + k * CharBytes(Bpp) + ((y & 7) << 1);
        const uint32_t keep = fxxand[x];
        uint32_t m01 = fxbit01pcal, m23 = fxbit23pcal;
        // Where x + y is odd, the masks of the colour's high nibble replace those of the low one,
        // giving a checkerboard.
        if constexpr (Dither && Bpp != 8) {
            if ((GSU.SfxR[1] ^ GSU.SfxR[2]) & 1) {
                m01 = fxbit45pcal;
                m23 = fxbit67pcal;
            }
        }
        PlotPair(row, keep, m01);
        if constexpr (Bpp >= 4)
            PlotPair(row + 16, keep, m23);
        if constexpr (Bpp == 8) {
            PlotPair(row + 32, keep, fxbit45pcal);
            PlotPair(row + 48, keep, fxbit67pcal);
        }
    }
    // R1 advances even when nothing was drawn. It counts in 16 bits while x takes the low 8, so
    // column 255 is followed by column 0.
    GSU.SfxR[1] = (GSU.SfxR[1] + 1) & 0xFFFF;
    FxEndStep<Threaded>();
}

template <bool Threaded> FxHandler PlotFor(uint32_t i)
{
    // The index holds SCMR bits 0-1 below POR bits 0-3, as FxSelectPlot builds it. Index 35 is
    // mode 3 with POR 8: 8 bits, transparent, low nibble tested.
    const uint32_t bpp = ModeBpp(i), por = i >> 2;
    const bool z = !(por & 1), d = por & 2, l = (por & 8) && bpp == 8;
    if (bpp == 2)
        return z ? (d ? FxPlot<2, true, true, false, Threaded> : FxPlot<2, true, false, false, Threaded>)
                 : (d ? FxPlot<2, false, true, false, Threaded> : FxPlot<2, false, false, false, Threaded>);
    if (bpp == 4)
        return z ? (d ? FxPlot<4, true, true, false, Threaded> : FxPlot<4, true, false, false, Threaded>)
                 : (d ? FxPlot<4, false, true, false, Threaded> : FxPlot<4, false, false, false, Threaded>);
    // Dither has no effect at 8 bits per pixel.
    if (z)
        return l ? FxPlot<8, true, false, true, Threaded> : FxPlot<8, true, false, false, Threaded>;
    return l ? FxPlot<8, false, false, true, Threaded> : FxPlot<8, false, false, false, Threaded>;
}

uint32_t Plane2(uint32_t c, uint32_t bit)
{
    // Each colour bit fills a whole plane byte, so one mask serves all eight columns: colour 6
    // gives 0xFF00 for bits 0-1 and 0x00FF for bits 2-3.
    return ((c >> bit) & 1 ? 0x00FFu : 0u) | ((c >> (bit + 1)) & 1 ? 0xFF00u : 0u);
}

}  // namespace

const uint32_t* FxLineTable(uint32_t por, uint32_t scmr)
{
    // POR bit 4 overrides the height chosen in SCMR.
    if (por & 0x10)
        return sfxobjlineloc;
    switch (scmr & 0x24) {
    case 0x00: return sfx128lineloc;
    case 0x04: return sfx160lineloc;
    case 0x20: return sfx192lineloc;
    default: return sfxobjlineloc;
    }
}

void FxSetColourMasks()
{
    const uint32_t c = GSU.SfxCOLR & 0xFF;
    fxbit01pcal = fxbit01[c];
    fxbit23pcal = fxbit23[c];
    fxbit45pcal = fxbit45[c];
    fxbit67pcal = fxbit67[c];
}

void InitFxPlotTables()
{
    for (uint32_t i = 0; i < 64; i++) {
        PLOTJmpa[i] = PlotFor<false>(i);
        PLOTJmpb[i] = PlotFor<true>(i);
    }
    for (uint32_t x = 0; x < 256; x++)
        fxxand[x] = ~(0x0101u << (7 - (x & 7)));
    for (uint32_t c = 0; c < 256; c++) {
        fxbit01[c] = Plane2(c, 0);
        fxbit23[c] = Plane2(c, 2);
        fxbit45[c] = Plane2(c, 4);
        fxbit67[c] = Plane2(c, 6);
    }
    // Four tables of 65,536 character numbers, indexed x * 256 + y.
    auto* t = reinterpret_cast<uint32_t*>(sfxplottable);
    sfx128lineloc = t;
    sfx160lineloc = t + 0x10000;
    sfx192lineloc = t + 0x20000;
    sfxobjlineloc = t + 0x30000;
    for (uint32_t x = 0; x < 256; x++) {
        for (uint32_t y = 0; y < 256; y++) {
            const uint32_t i = (x << 8) | y;
            // Characters are numbered down each column: x = 20, y = 10 gives 2 * 16 + 1 = 33.
            t[i] = y < 128 ? (x >> 3) * 16 + (y >> 3) : kOffScreen;
            t[0x10000 + i] = y < 160 ? (x >> 3) * 20 + (y >> 3) : kOffScreen;
            t[0x20000 + i] = y < 192 ? (x >> 3) * 24 + (y >> 3) : kOffScreen;
            // Four 128 by 128 quadrants of 256 characters, numbered along rows: x = 200, y = 130
            // gives 256 + 512 + 9 + 0 = 777.
            t[0x30000 + i] = (x >= 128 ? 256 : 0) + (y >= 128 ? 512 : 0) + ((x >> 3) & 15) + 16 * ((y >> 3) & 15);
        }
    }
    sfxclineloc = sfx128lineloc;
    FxSetColourMasks();
}

void FxSetColour(uint32_t v)
{
    v &= 0xFF;
    // The order matters when both POR bits are set: 0xA5 first becomes 0xAA, then with 0x30 in
    // COLR ends as 0x3A.
    if (GSU.SfxPOR & 0x04)
        v = (v & 0xF0) | (v >> 4);
    if (GSU.SfxPOR & 0x08)
        v = (v & 0x0F) | (GSU.SfxCOLR & 0xF0);
    if (v != GSU.SfxCOLR) {
        GSU.SfxCOLR = v;
        FxSetColourMasks();
    }
}

uint32_t FxReadPixel()
{
    const uint32_t x = GSU.SfxR[1] & 0xFF, y = GSU.SfxR[2] & 0xFF;
    // Works from the registers rather than from sfxclineloc and SCBRrel, so it doesn't depend on
    // FxPreparePlot.
    const uint32_t k = FxLineTable(GSU.SfxPOR, GSU.SfxSCMR)[(x << 8) | y];
    if (k == kOffScreen)
        return 0xFF;
    const uint32_t bpp = ModeBpp(GSU.SfxSCMR);
    const uint32_t row = (GSU.SfxSCBR & 0xFF) * 1024 + k * CharBytes(bpp) + ((y & 7) << 1);
    const uint32_t bit = 7 - (x & 7);
    uint32_t v = 0;
    for (uint32_t p = 0; p < bpp; p++)
        v |= ((sfxramdata[(row + 16 * (p >> 1) + (p & 1)) & kGsuRamMask] >> bit) & 1) << p;
    return v;
}
