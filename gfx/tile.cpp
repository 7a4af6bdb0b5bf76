// Tile cache and tile plotters. Every plotter is one rule: look the tile up
// in the cache, walk its rows (flipped or not), and for each non-zero pixel
// that passes the depth test store its colour and the layer's depth. The
// variants (pixel size, doubling, clipping, colour math) are template
// parameters; the named functions below are one-line instantiations.
#include "gfx/tile.h"

#include <bit>
#include <cstring>

#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"

const uint32_t HeadMask[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
const uint32_t TailMask[5] = {0x00000000u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu, 0xFFFFFFFFu};

uint8_t ConvertTile(uint8_t *Cache, uint32_t TileAddr)
{
    uint32_t pairs;
    switch (BG.BitsPerPixel) {
    case 2: pairs = 1; break;
    case 4: pairs = 2; break;
    case 8: pairs = 4; break;
    default: return 2;
    }
    const uint8_t *vram = Memory.VRAM;
    uint32_t any = 0;
    for (uint32_t r = 0; r < 8; r++) {
        uint32_t left = 0, right = 0;
        for (uint32_t k = 0; k < pairs; k++) {
            // Tiles never straddle the end of video memory, but a stray base
            // must not read past it either.
            uint8_t p1 = vram[(TileAddr + 16 * k + 2 * r) & 0xFFFF];
            uint8_t p2 = vram[(TileAddr + 16 * k + 2 * r + 1) & 0xFFFF];
            if (p1) {
                left |= odd_high[k][p1 >> 4];
                right |= odd_low[k][p1 & 0xF];
            }
            if (p2) {
                left |= even_high[k][p2 >> 4];
                right |= even_low[k][p2 & 0xF];
            }
        }
        std::memcpy(Cache + 8 * r, &left, 4);
        std::memcpy(Cache + 8 * r + 4, &right, 4);
        any |= left | right;
    }
    return any ? 1 : 2;
}

namespace {

// 1: one output pixel per tile pixel; 2: two side by side; 4: a 2 x 2 block.
enum Scale { One = 1, Two = 2, Four = 4 };

// Identity colour map: 8-bit direct colour stores the colour number itself,
// as the 8-bit Mode 7 drawer does.
struct SIdentityMap {
    uint16_t Map[256];
    constexpr SIdentityMap() : Map()
    {
        for (int i = 0; i < 256; i++)
            Map[i] = uint16_t(i);
    }
};
constexpr SIdentityMap IdentityMap;

// Four pixel bytes of a cache row with pixel k in bits 8k..8k+7, the layout
// the clip masks are written for, whatever the host byte order.
inline uint32_t LoadGroup(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// Byte-lane tests over eight pixels, the high bit of each byte answering.
constexpr uint64_t kLaneHigh = 0x8080808080808080ull, kLaneLow7 = 0x7F7F7F7F7F7F7F7Full,
                   kLaneOnes = 0x0101010101010101ull;
inline uint64_t NonZeroBytes(uint64_t g) { return (g | ((g & kLaneLow7) + kLaneLow7)) & kLaneHigh; }
inline uint64_t LessBytes(uint64_t x, uint64_t y)
{
    // No lane borrows: (x | 0x80) - (y & 0x7F) stays within its byte.
    const uint64_t low7AtLeast = (x | kLaneHigh) - (y & kLaneLow7);
    const uint64_t differ = x ^ y;
    return ((differ & y) | (~differ & ~low7AtLeast)) & kLaneHigh;
}

// Common tile lookup: converts a stale tile, rejects a blank one, and
// points the colour map at the tile's palette. Returns the cache entry.
template <bool Sixteen> inline const uint8_t *LookupTile(uint32_t Tile)
{
    uint32_t addr = (Tile & 0x3FF) << BG.TileShift;
    addr += BG.TileAddress;
    if (Tile & 0x100)
        addr += BG.NameSelect;
    addr &= 0xFFFF;
    const uint32_t n = addr >> BG.TileShift;
    uint8_t *entry = BG.Cache + 64 * n;
    uint8_t mark = BG.Marks[n];
    if (mark == 0)
        BG.Marks[n] = mark = ConvertTile(entry, addr);
    if (mark == 2)
        return nullptr;
    const uint32_t pal = (Tile >> 10) & BG.PaletteMask;
    if (BG.DirectColour) {
        if (Sixteen) {
            if (IPPU.DirectColourMapsStale)
                TavBuildDirectColourMaps();
            GFX.ColourMap = DirectColourMaps[pal];
        } else {
            GFX.ColourMap = IdentityMap.Map;
        }
    } else {
        GFX.ColourMap = IPPU.NativeColours + (pal << BG.PaletteShift) + BG.StartPalette;
    }
    return entry;
}

// The globals one call needs, copied into locals once per call.
template <typename Pixel, Scale S, ColourRule M> struct Plotter {
    Pixel *Screen;
    uint8_t *Depth;
    const uint16_t *Map;
    uint32_t Test, Write;
    int32_t LineStep;
    int32_t Below;  // pixels to the second buffer line of the 2 x 2 forms
    const uint16_t *SubScreen;
    const uint8_t *SubDepth;
    uint32_t Fixed;
    SColourMathRegs Regs;

    Plotter()
    {
        Screen = reinterpret_cast<Pixel *>(GFX.TargetScreen);
        // The colour-math forms always draw the main screen and test its depth.
        Depth = M == ColourRule::None ? GFX.TargetDepth : GFX.MainDepth;
        Map = GFX.ColourMap;
        Test = GFX.DepthTest;
        Write = GFX.DepthWrite;
        LineStep = int32_t(GFX.PixelsPerLine);
        Below = int32_t(sizeof(Pixel) == 1 ? GFX.InitialPitch : GFX.InitialPitch / 2);
        if constexpr (M != ColourRule::None) {
            // The sub screen lies at the same offset of its own buffers.
            SubScreen = reinterpret_cast<const uint16_t *>(GFX.SubFrameBuffer);
            SubDepth = GFX.SubDepth;
            Fixed = GFX.FixedColour;
            Regs = ColourMathRegs();
        }
    }

    inline uint32_t Blend(int32_t o, uint32_t a) const
    {
        const uint8_t s = SubDepth[o];
        if (s == 0)
            return a;
        if (s == 1) {
            switch (M) {
            case ColourRule::Add:
            case ColourRule::Add1_2: return ColourAdd(Regs, a, Fixed);
            case ColourRule::Sub:
            case ColourRule::Sub1_2: return ColourSub(Regs, a, Fixed);
            case ColourRule::FixedAdd1_2: return ColourAddHalf(Regs, a, Fixed);
            case ColourRule::FixedSub1_2: return ColourSubHalf(Regs, a, Fixed);
            default: return a;
            }
        }
        switch (M) {
        case ColourRule::Add: return ColourAdd(Regs, a, SubScreen[o]);
        case ColourRule::Add1_2: return ColourAddHalf(Regs, a, SubScreen[o]);
        case ColourRule::Sub: return ColourSub(Regs, a, SubScreen[o]);
        case ColourRule::Sub1_2: return ColourSubHalf(Regs, a, SubScreen[o]);
        default: return a;
        }
    }

    // Output position o (already doubled for the x2 forms) gets colour a.
    inline void Put(int32_t o, uint32_t a) const
    {
        if (Depth[o] >= Test)
            return;
        if constexpr (M != ColourRule::None)
            a = Blend(o, a);
        const Pixel p = Pixel(a);
        Screen[o] = p;
        Depth[o] = uint8_t(Write);
        if constexpr (S != One) {
            Screen[o + 1] = p;
            Depth[o + 1] = uint8_t(Write);
        }
        if constexpr (S == Four) {
            Screen[o + Below] = p;
            Screen[o + Below + 1] = p;
            Depth[o + Below] = uint8_t(Write);
            Depth[o + Below + 1] = uint8_t(Write);
        }
    }

    // Plain one-to-one pixels: busy layers make the colour-0 and depth tests
    // unpredictable, so a row's eight pixels are decided at once.
    inline void RowLanes(uint64_t g, int32_t o) const
    {
        uint64_t d;
        std::memcpy(&d, Depth + o, 8);
        const uint64_t draw = NonZeroBytes(g) & LessBytes(d, Test * kLaneOnes);
        if (!draw)
            return;
        const uint64_t m = (draw >> 7) * 0xFF;
        d = (d & ~m) | ((Write * kLaneOnes) & m);
        std::memcpy(Depth + o, &d, 8);
        if constexpr (sizeof(Pixel) == 1) {
            uint64_t px, fresh = 0;
            std::memcpy(&px, Screen + o, 8);
            for (int k = 0; k < 8; k++)
                fresh |= uint64_t(Map[(g >> (8 * k)) & 0xFF] & 0xFF) << (8 * k);
            px = (px & ~m) | (fresh & m);
            std::memcpy(Screen + o, &px, 8);
        } else {
            for (int half = 0; half < 2; half++) {
                const uint32_t gh = uint32_t(g >> (32 * half)), mh = uint32_t(m >> (32 * half));
                if (!mh)
                    continue;
                uint64_t px;
                std::memcpy(&px, Screen + o + 4 * half, 8);
                const uint64_t fresh = uint64_t(Map[gh & 0xFF]) | uint64_t(Map[(gh >> 8) & 0xFF]) << 16 |
                                       uint64_t(Map[(gh >> 16) & 0xFF]) << 32 | uint64_t(Map[gh >> 24]) << 48;
                const uint64_t m64 = uint64_t(mh & 0xFF) * 0x0101u | uint64_t((mh >> 8) & 0xFF) * 0x0101u << 16 |
                                     uint64_t((mh >> 16) & 0xFF) * 0x0101u << 32 | uint64_t(mh >> 24) * 0x0101u << 48;
                px = (px & ~m64) | (fresh & m64);
                std::memcpy(Screen + o + 4 * half, &px, 8);
            }
        }
    }

    // Colour math: the lanes choose the pixels, each drawn one is blended.
    inline void RowLanesMath(uint64_t g, int32_t o) const
    {
        uint64_t d;
        std::memcpy(&d, Depth + o, 8);
        uint64_t draw = NonZeroBytes(g) & LessBytes(d, Test * kLaneOnes);
        while (draw) {
            const int k = __builtin_ctzll(draw) >> 3;
            draw &= draw - 1;
            const int32_t q = o + k;
            Screen[q] = Pixel(Blend(q, Map[(g >> (8 * k)) & 0xFF]));
            Depth[q] = uint8_t(Write);
        }
    }

    inline void Group(uint32_t g, int32_t o) const
    {
        constexpr int32_t step = S == One ? 1 : 2;
        if (uint32_t c = g & 0xFF)
            Put(o, Map[c]);
        if (uint32_t c = (g >> 8) & 0xFF)
            Put(o + step, Map[c]);
        if (uint32_t c = (g >> 16) & 0xFF)
            Put(o + 2 * step, Map[c]);
        if (uint32_t c = g >> 24)
            Put(o + 3 * step, Map[c]);
    }

    // One row of the slice; m0 and m1 select screen positions 0-3 and 4-7.
    // Only a whole slice may touch all eight positions at once: a clipped one
    // can start before the buffer or end past it.
    template <bool HFlip, bool Whole> inline void Row(const uint8_t *row, int32_t o, uint32_t m0, uint32_t m1) const
    {
        constexpr int32_t step = S == One ? 1 : 2;
        uint32_t g0 = LoadGroup(row), g1 = LoadGroup(row + 4);
        if constexpr (HFlip) {
            const uint32_t t = g0;
            g0 = __builtin_bswap32(g1);
            g1 = __builtin_bswap32(t);
        }
        g0 &= m0;
        g1 &= m1;
        if constexpr (Whole && S == One && std::endian::native == std::endian::little) {
            if constexpr (M == ColourRule::None)
                RowLanes(uint64_t(g0) | uint64_t(g1) << 32, o);
            else
                RowLanesMath(uint64_t(g0) | uint64_t(g1) << 32, o);
            return;
        }
        if (g0)
            Group(g0, o);
        if (g1)
            Group(g1, o + 4 * step);
    }

    template <bool HFlip, bool Whole>
    inline void Rows(const uint8_t *row, int32_t rowStep, int32_t o, uint32_t count, uint32_t m0, uint32_t m1) const
    {
        for (uint32_t i = 0; i < count; i++, row += rowStep, o += LineStep)
            Row<HFlip, Whole>(row, o, m0, m1);
    }

    template <bool Whole>
    inline void Slice(uint32_t Tile, const uint8_t *entry, int32_t Offset, uint32_t StartLine, uint32_t LineCount,
                      uint32_t m0, uint32_t m1) const
    {
        const uint8_t *row;
        int32_t rowStep;
        if (Tile & 0x8000) {
            row = entry + 56 - StartLine;
            rowStep = -8;
        } else {
            row = entry + StartLine;
            rowStep = 8;
        }
        if (Tile & 0x4000)
            Rows<true, Whole>(row, rowStep, Offset, LineCount, m0, m1);
        else
            Rows<false, Whole>(row, rowStep, Offset, LineCount, m0, m1);
    }
};

// Rows past the tile would read the next cache entry; callers never ask
// for them, and a stray call draws only the rows the tile has.
inline bool ClampRows(uint32_t StartLine, uint32_t &LineCount)
{
    if (StartLine > 56 || (StartLine & 7))
        return false;
    const uint32_t left = 8 - StartLine / 8;
    if (LineCount > left)
        LineCount = left;
    return LineCount != 0;
}

template <typename Pixel, Scale S, ColourRule M>
inline void DrawTileT(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount)
{
    const uint8_t *entry = LookupTile<sizeof(Pixel) == 2>(Tile);
    if (!entry || !ClampRows(StartLine, LineCount))
        return;
    const Plotter<Pixel, S, M> p;
    p.template Slice<true>(Tile, entry, Offset, StartLine, LineCount, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

template <typename Pixel, Scale S, ColourRule M>
inline void DrawClippedTileT(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                             uint32_t LineCount)
{
    const uint8_t *entry = LookupTile<sizeof(Pixel) == 2>(Tile);
    if (!entry || !ClampRows(StartLine, LineCount) || StartPixel > 7)
        return;
    uint32_t end = StartPixel + (Width > 8 ? 8 : Width);
    if (end > 8)
        end = 8;
    uint32_t m0 = 0, m1 = 0;
    if (StartPixel <= 3) {
        m0 = HeadMask[StartPixel];
        if (end <= 3)
            m0 &= TailMask[end];
    }
    if (end > 4) {
        m1 = TailMask[end - 4];
        if (StartPixel > 4)
            m1 &= HeadMask[StartPixel - 4];
    }
    if (!(m0 | m1))
        return;
    const Plotter<Pixel, S, M> p;
    p.template Slice<false>(Tile, entry, Offset, StartLine, LineCount, m0, m1);
}

template <typename Pixel, ColourRule M>
inline void DrawLargePixelT(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                            uint32_t LineCount)
{
    const uint8_t *entry = LookupTile<sizeof(Pixel) == 2>(Tile);
    if (!entry || StartPixel > 7 || StartLine > 56)
        return;
    const uint32_t x = (Tile & 0x4000) ? 7 - StartPixel : StartPixel;
    const uint32_t line = (Tile & 0x8000) ? 56 - StartLine : StartLine;
    const uint32_t c = entry[line + x];
    if (!c)
        return;
    const Plotter<Pixel, One, M> p;
    const uint32_t a = p.Map[c];
    int32_t o = Offset;
    for (uint32_t i = 0; i < LineCount; i++, o += p.LineStep)
        for (uint32_t k = 0; k < Pixels; k++)
            p.Put(o + int32_t(k), a);
}

}  // namespace

// Plain plotters.
void DrawTile(uint32_t T, int32_t O, uint32_t SL, uint32_t LC)
{
    DrawTileT<uint8_t, One, ColourRule::None>(T, O, SL, LC);
}
void DrawTilex2(uint32_t T, int32_t O, uint32_t SL, uint32_t LC)
{
    DrawTileT<uint8_t, Two, ColourRule::None>(T, O, SL, LC);
}
void DrawTilex2x2(uint32_t T, int32_t O, uint32_t SL, uint32_t LC)
{
    DrawTileT<uint8_t, Four, ColourRule::None>(T, O, SL, LC);
}
void DrawTile16(uint32_t T, int32_t O, uint32_t SL, uint32_t LC)
{
    DrawTileT<uint16_t, One, ColourRule::None>(T, O, SL, LC);
}
void DrawTile16x2(uint32_t T, int32_t O, uint32_t SL, uint32_t LC)
{
    DrawTileT<uint16_t, Two, ColourRule::None>(T, O, SL, LC);
}
void DrawTile16x2x2(uint32_t T, int32_t O, uint32_t SL, uint32_t LC)
{
    DrawTileT<uint16_t, Four, ColourRule::None>(T, O, SL, LC);
}

void DrawClippedTile(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC)
{
    DrawClippedTileT<uint8_t, One, ColourRule::None>(T, O, SP, W, SL, LC);
}
void DrawClippedTilex2(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC)
{
    DrawClippedTileT<uint8_t, Two, ColourRule::None>(T, O, SP, W, SL, LC);
}
void DrawClippedTilex2x2(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC)
{
    DrawClippedTileT<uint8_t, Four, ColourRule::None>(T, O, SP, W, SL, LC);
}
void DrawClippedTile16(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC)
{
    DrawClippedTileT<uint16_t, One, ColourRule::None>(T, O, SP, W, SL, LC);
}
void DrawClippedTile16x2(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC)
{
    DrawClippedTileT<uint16_t, Two, ColourRule::None>(T, O, SP, W, SL, LC);
}
void DrawClippedTile16x2x2(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC)
{
    DrawClippedTileT<uint16_t, Four, ColourRule::None>(T, O, SP, W, SL, LC);
}

void DrawLargePixel(uint32_t T, int32_t O, uint32_t SP, uint32_t P, uint32_t SL, uint32_t LC)
{
    DrawLargePixelT<uint8_t, ColourRule::None>(T, O, SP, P, SL, LC);
}
void DrawLargePixel16(uint32_t T, int32_t O, uint32_t SP, uint32_t P, uint32_t SL, uint32_t LC)
{
    DrawLargePixelT<uint16_t, ColourRule::None>(T, O, SP, P, SL, LC);
}

// Colour-math plotters.
#define TAV_MATH_PLOTTERS(Name) \
    void DrawTile16##Name(uint32_t T, int32_t O, uint32_t SL, uint32_t LC) \
    { \
        DrawTileT<uint16_t, One, ColourRule::Name>(T, O, SL, LC); \
    } \
    void DrawClippedTile16##Name(uint32_t T, int32_t O, uint32_t SP, uint32_t W, uint32_t SL, uint32_t LC) \
    { \
        DrawClippedTileT<uint16_t, One, ColourRule::Name>(T, O, SP, W, SL, LC); \
    }
TAV_MATH_PLOTTERS(Add)
TAV_MATH_PLOTTERS(Add1_2)
TAV_MATH_PLOTTERS(Sub)
TAV_MATH_PLOTTERS(Sub1_2)
TAV_MATH_PLOTTERS(FixedAdd1_2)
TAV_MATH_PLOTTERS(FixedSub1_2)
#undef TAV_MATH_PLOTTERS

void DrawLargePixel16Add(uint32_t T, int32_t O, uint32_t SP, uint32_t P, uint32_t SL, uint32_t LC)
{
    DrawLargePixelT<uint16_t, ColourRule::Add>(T, O, SP, P, SL, LC);
}
void DrawLargePixel16Add1_2(uint32_t T, int32_t O, uint32_t SP, uint32_t P, uint32_t SL, uint32_t LC)
{
    DrawLargePixelT<uint16_t, ColourRule::Add1_2>(T, O, SP, P, SL, LC);
}
void DrawLargePixel16Sub(uint32_t T, int32_t O, uint32_t SP, uint32_t P, uint32_t SL, uint32_t LC)
{
    DrawLargePixelT<uint16_t, ColourRule::Sub>(T, O, SP, P, SL, LC);
}
void DrawLargePixel16Sub1_2(uint32_t T, int32_t O, uint32_t SP, uint32_t P, uint32_t SL, uint32_t LC)
{
    DrawLargePixelT<uint16_t, ColourRule::Sub1_2>(T, O, SP, P, SL, LC);
}

namespace {

struct SPlotterSet {
    NormalTileRenderer Tile;
    ClippedTileRenderer Clipped;
    LargePixelRenderer Large;
};

const SPlotterSet Plain16 = {DrawTile16, DrawClippedTile16, DrawLargePixel16};
const SPlotterSet Plain8 = {DrawTile, DrawClippedTile, DrawLargePixel};

// By $2131 bits 7-6 and $2130 bit 1: [subtract][half][sub screen operand].
const SPlotterSet MathSets[2][2][2] = {
    {{{DrawTile16Add, DrawClippedTile16Add, DrawLargePixel16Add},
      {DrawTile16Add, DrawClippedTile16Add, DrawLargePixel16Add}},
     {{DrawTile16FixedAdd1_2, DrawClippedTile16FixedAdd1_2, DrawLargePixel16Add1_2},
      {DrawTile16Add1_2, DrawClippedTile16Add1_2, DrawLargePixel16Add1_2}}},
    {{{DrawTile16Sub, DrawClippedTile16Sub, DrawLargePixel16Sub},
      {DrawTile16Sub, DrawClippedTile16Sub, DrawLargePixel16Sub}},
     {{DrawTile16FixedSub1_2, DrawClippedTile16FixedSub1_2, DrawLargePixel16Sub1_2},
      {DrawTile16Sub1_2, DrawClippedTile16Sub1_2, DrawLargePixel16Sub1_2}}},
};

}  // namespace

void SelectTilePlotters(bool Sixteen, bool Math)
{
    const SPlotterSet &s =
        Math      ? MathSets[(GFX.MathSelect >> 7) & 1][(GFX.MathSelect >> 6) & 1][(GFX.MathControl >> 1) & 1]
        : Sixteen ? Plain16
                  : Plain8;
    DrawTilePtr = s.Tile;
    DrawClippedTilePtr = s.Clipped;
    DrawLargePixelPtr = s.Large;
}
