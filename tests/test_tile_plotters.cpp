// Every plotter against a slow per-pixel reference written from the
// plotting rules: random tiles, flips, slices, line counts and depths.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gfx/tile.h"
#include "tests/support/render_harness.h"

namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

// The three call shapes: a whole tile row, a slice of one, or one texel spread over a block.
enum Kind { KTile, KClipped, KLarge };
// The two MFixed rules halve against the fixed colour and leave the pixel unblended where the sub
// screen has one; RefBlend holds the exact cases.
enum MathRule { MNone, MAdd, MAdd1_2, MSub, MSub1_2, MFixedAdd1_2, MFixedSub1_2 };

// One row of the table. K tells which of the three function pointers is set; the other two are
// null, so the call must switch on K.
struct PlotterInfo {
    const char *Name;
    Kind K;
    int Bytes;  // bytes per pixel
    int Scale;  // 1, 2 (x2) or 4 (x2x2)
    MathRule Rule;
    NormalTileRenderer Tile;
    ClippedTileRenderer Clipped;
    LargePixelRenderer Large;
};

#define T(name, bytes, scale, rule) \
    { \
#name, KTile, bytes, scale, rule, name, nullptr, nullptr \
    }
#define C(name, bytes, scale, rule) \
    { \
#name, KClipped, bytes, scale, rule, nullptr, name, nullptr \
    }
// Scale is fixed at 1 because a large pixel's size comes from the Width and LineCount arguments.
#define L(name, bytes, rule) \
    { \
#name, KLarge, bytes, 1, rule, nullptr, nullptr, name \
    }
// clang-format off
const PlotterInfo Plotters[] = {
    T(DrawTile, 1, 1, MNone), C(DrawClippedTile, 1, 1, MNone), T(DrawTilex2, 1, 2, MNone),
    C(DrawClippedTilex2, 1, 2, MNone), T(DrawTilex2x2, 1, 4, MNone), C(DrawClippedTilex2x2, 1, 4, MNone),
    L(DrawLargePixel, 1, MNone), T(DrawTile16, 2, 1, MNone), C(DrawClippedTile16, 2, 1, MNone),
    T(DrawTile16x2, 2, 2, MNone), C(DrawClippedTile16x2, 2, 2, MNone), T(DrawTile16x2x2, 2, 4, MNone),
    C(DrawClippedTile16x2x2, 2, 4, MNone), L(DrawLargePixel16, 2, MNone),
    T(DrawTile16Add, 2, 1, MAdd), C(DrawClippedTile16Add, 2, 1, MAdd), T(DrawTile16Add1_2, 2, 1, MAdd1_2),
    C(DrawClippedTile16Add1_2, 2, 1, MAdd1_2), T(DrawTile16Sub, 2, 1, MSub), C(DrawClippedTile16Sub, 2, 1, MSub),
    T(DrawTile16Sub1_2, 2, 1, MSub1_2), C(DrawClippedTile16Sub1_2, 2, 1, MSub1_2),
    T(DrawTile16FixedAdd1_2, 2, 1, MFixedAdd1_2), C(DrawClippedTile16FixedAdd1_2, 2, 1, MFixedAdd1_2),
    T(DrawTile16FixedSub1_2, 2, 1, MFixedSub1_2), C(DrawClippedTile16FixedSub1_2, 2, 1, MFixedSub1_2),
    L(DrawLargePixel16Add, 2, MAdd), L(DrawLargePixel16Add1_2, 2, MAdd1_2), L(DrawLargePixel16Sub, 2, MSub),
    L(DrawLargePixel16Sub1_2, 2, MSub1_2),
};
// clang-format on
#undef T
#undef C
#undef L

// Colour number of pixel x of row r, straight from the bit planes.
uint32_t RefTexel(uint32_t A, uint32_t bpp, uint32_t x, uint32_t r)
{
    // Planes lie in pairs, 16 bytes per pair, two bytes per row. Plane 5 of row 3 is at A + 16 * 2
    // + 2 * 3 + 1 = A + 39. Bit 7 is the leftmost pixel, and addresses wrap at 64 KB.
    uint32_t c = 0;
    for (uint32_t j = 0; j < bpp; j++) {
        const uint32_t k = j / 2;
        const uint8_t plane = Memory.VRAM[(A + 16 * k + 2 * r + (j & 1)) & 0xFFFF];
        c |= ((plane >> (7 - x)) & 1) << j;
    }
    return c;
}

// s is the sub screen depth at the pixel: 0 leaves the colour alone, 1 blends with the fixed
// colour, anything higher blends with the sub screen pixel.
uint32_t RefBlend(MathRule rule, uint32_t a, uint8_t s, uint32_t sub, uint32_t fixed)
{
    if (rule == MNone || s == 0)
        return a;
    if (s == 1) {
        switch (rule) {
        case MAdd:
        // With the fixed colour the plain half rules do not halve; only the MFixed rules do.
        case MAdd1_2: return ColourAdd(a, fixed);
        case MSub:
        case MSub1_2: return ColourSub(a, fixed);
        case MFixedAdd1_2: return ColourAddHalf(a, fixed);
        case MFixedSub1_2: return ColourSubHalf(a, fixed);
        default: return a;
        }
    }
    switch (rule) {
    case MAdd: return ColourAdd(a, sub);
    case MAdd1_2: return ColourAddHalf(a, sub);
    case MSub: return ColourSub(a, sub);
    case MSub1_2: return ColourSubHalf(a, sub);
    default: return a;
    }
}

struct Buffers {
    std::vector<uint8_t> screen, depth, sub, subDepth;
};

class TilePlotters : public ::testing::Test {
protected:
    static constexpr uint32_t kPPL = 512, kLines = 12;
    RenderHarness h{HarnessOptions{true, true, false}};
    std::mt19937 rng{12345};
    // Gives 0 to n - 1; n must not be 0.
    uint32_t Rand(uint32_t n) { return uint32_t(rng() % n); }
    // The multiplication copies the mask into all four bytes: 0x1F becomes 0x1F1F1F1F, so each
    // byte is 0 to 31. Up to three bytes at the end stay unchanged if the size is not a multiple
    // of four.
    void FillRandom(std::vector<uint8_t> &v, uint8_t mask)
    {
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            const uint32_t r = rng() & (0x01010101u * mask);
            std::memcpy(&v[i], &r, 4);
        }
    }
};

TEST_F(TilePlotters, MatchPerPixelReference)
{
    std::vector<uint8_t> screen(kPPL * kLines * 2), depth(kPPL * kLines), sub(kPPL * kLines * 2),
        subDepth(kPPL * kLines);
    uint32_t drawnCases = 0;
    for (int iter = 0; iter < 12000; iter++) {
        // Goes round the 30 plotters in turn, so each gets 400 of the 12000 iterations.
        const PlotterInfo &p = Plotters[iter % (sizeof Plotters / sizeof Plotters[0])];
        SCOPED_TRACE(testing::Message() << p.Name << " iteration " << iter);

        // Layer record: one of the three depths, sometimes direct colour or a name table.
        const uint32_t depthSel = Rand(3);
        // Selections 0, 1 and 2 give 2, 4 and 8 bits per pixel and tiles of 16, 32 and 64 bytes.
        const uint32_t bpp = 2u << depthSel, shift = 4 + depthSel;
        BG.BitsPerPixel = bpp;
        BG.TileShift = shift;
        BG.TileAddress = Rand(4) * 0x4000;
        BG.NameSelect = Rand(2) * 0x2000;
        BG.PaletteShift = bpp == 8 ? 0 : (bpp == 4 ? 4 : 2);
        BG.PaletteMask = bpp == 8 ? 0 : 7;
        // The highest colour entry stays inside the 256: 96 + 7 * 4 + 3 = 127 at 2 bits, 128 + 7 *
        // 16 + 15 = 255 at 4.
        BG.StartPalette = bpp == 2 ? Rand(4) * 32 : (bpp == 4 && Rand(2) ? 128 : 0);
        BG.Cache = depthSel == 0 ? IPPU.TileCache2 : depthSel == 1 ? IPPU.TileCache4 : IPPU.TileCache8;
        BG.Marks = depthSel == 0 ? IPPU.TileMarks2 : depthSel == 1 ? IPPU.TileMarks4 : IPPU.TileMarks8;
        BG.DirectColour = bpp == 8 && Rand(3) == 0;
        BG.TileSize = 8;

        const uint32_t Tile = rng() & 0xFFFF;
        // Bit 8 of the tile number adds the second table's distance, and the sum wraps at 64 KB.
        // Tile 0x3FF at 8 bits, base 0x4000 and NameSelect 0: 0xFFC0 + 0x4000 = 0x13FC0 becomes
        // 0x3FC0, tile n = 0xFF.
        uint32_t A = (((Tile & 0x3FF) << shift) + BG.TileAddress + ((Tile & 0x100) ? BG.NameSelect : 0)) & 0xFFFF;
        const uint32_t n = A >> shift;

        // Tile contents: blank, sparse or dense; sometimes already converted.
        const uint32_t style = Rand(5);
        // Style 0 is blank, style 1 zeroes about two bytes in three, and styles 2 to 4 keep every
        // random byte.
        for (uint32_t i = 0; i < (1u << shift); i++) {
            uint8_t b = uint8_t(rng());
            if (style == 0 || (style == 1 && Rand(3)))
                b = 0;
            Memory.VRAM[(A + i) & 0xFFFF] = b;
        }
        // The bytes were changed without the ports, so the marks are cleared by hand. Clearing the
        // ones at A is enough, since each iteration clears the mark that its own plot will read.
        IPPU.TileMarks2[A >> 4] = IPPU.TileMarks4[A >> 5] = IPPU.TileMarks8[A >> 6] = 0;
        // Converting beforehand in a third of the cases tests the path where the plotter finds the
        // tile already marked.
        if (Rand(3) == 0)
            BG.Marks[n] = ConvertTile(BG.Cache + 64 * n, A);
        // Random colours so that every entry matters.
        for (int i = 0; i < 256; i++)
            IPPU.NativeColours[i] = uint16_t(rng());
        IPPU.DirectColourMapsStale = 1;

        // Geometry and depths.
        FillRandom(screen, 0xFF);
        // Depths run from 0 to 31 and the test value from 0 to 23, so some pixels pass and others
        // fail; a test value of 0 draws nothing.
        FillRandom(depth, 0x1F);
        FillRandom(sub, 0xFF);
        // Values 0 to 3 reach every branch of RefBlend: no blend, fixed colour and sub screen
        // pixel.
        FillRandom(subDepth, 3);
        GFX.TargetScreen = screen.data();
        GFX.FrameBuffer = screen.data();
        GFX.SubFrameBuffer = sub.data();
        GFX.TargetDepth = GFX.MainDepth = depth.data();
        GFX.SubDepth = subDepth.data();
        GFX.DepthTest = uint8_t(Rand(24));
        GFX.DepthWrite = uint8_t(Rand(24));
        GFX.FixedColour = rng() & 0xFFFF;
        // The 2 x 2 forms draw into an interlaced frame: a line spans two buffer lines.
        GFX.PixelsPerLine = p.Scale == 4 || Rand(2) ? kPPL : kPPL / 2;
        GFX.InitialPitch = (p.Scale == 4 ? kPPL / 2 : kPPL) * uint32_t(p.Bytes);
        // The generator's address serves purely as a recognisable value that no real colour map
        // has, to show later whether the plotter set the pointer.
        const uint16_t *mapBefore = GFX.ColourMap = reinterpret_cast<const uint16_t *>(&rng);

        const uint32_t startRow = Rand(8);
        // Rows are passed as offsets into the converted tile, eight bytes per row, so row 3 is 24.
        const uint32_t StartLine = startRow * 8;
        // Start row plus count never passes 8, and a count of 0 is among the cases.
        const uint32_t LineCount = Rand(8 - startRow + 1);
        const uint32_t StartPixel = Rand(8);
        // A slice may be empty but ends within the tile's 8 pixels; a large pixel is 1 to 16 wide.
        const uint32_t Width = p.K == KLarge ? 1 + Rand(16) : Rand(8 - StartPixel + 1);
        const uint32_t step = p.Scale == 1 ? 1 : 2;
        const uint32_t yStart = Rand(3);
        // Slices at the left edge start before pixel 0.
        const int32_t x = p.K == KClipped && Rand(4) == 0 ? -int32_t(StartPixel * step) : int32_t(Rand(kPPL / 2 - 40));
        const int32_t Offset = x + int32_t(yStart * GFX.PixelsPerLine);
        if (Offset + int32_t(StartPixel * step) < 0)
            continue;

        // Expected result.
        std::vector<uint8_t> es = screen, ed = depth;
        uint32_t texels[64];
        uint32_t any = 0;
        // Covers all 64 texels, not just the slice: the mark describes the whole tile, 1 for
        // something to draw and 2 for blank.
        for (uint32_t i = 0; i < 64; i++)
            any |= texels[i] = RefTexel(A, bpp, i & 7, i >> 3);
        const uint8_t expectMark = any ? 1 : 2;
        const uint16_t *map = nullptr;
        if (any) {
            const uint32_t pal = (Tile >> 10) & BG.PaletteMask;
            if (BG.DirectColour) {
                if (p.Bytes == 2) {
                    // Built here for the expected colours, then marked stale again so that the
                    // plotter has to do its own rebuild.
                    TavBuildDirectColourMaps();
                    IPPU.DirectColourMapsStale = 1;
                }
                map = p.Bytes == 2 ? DirectColourMaps[pal] : nullptr;
            } else {
                // At 4 bits, palette 5 with StartPalette 128 begins at 128 + 80 = 208, so colour 1
                // reads entry 209.
                map = IPPU.NativeColours + (pal << BG.PaletteShift) + BG.StartPalette;
            }
            const bool hf = Tile & 0x4000, vf = Tile & 0x8000;
            for (uint32_t i = 0; i < LineCount; i++) {
                const int32_t base = Offset + int32_t(i * GFX.PixelsPerLine);
                // A large pixel repeats one texel, so its row stays at startRow on every line.
                const uint32_t rowIdx = p.K == KLarge ? startRow : startRow + i;
                const uint32_t row = vf ? 7 - rowIdx : rowIdx;
                uint32_t from = 0, to = 8;
                if (p.K == KClipped)
                    from = StartPixel, to = StartPixel + Width;
                if (p.K == KLarge)
                    from = 0, to = Width;
                for (uint32_t xx = from; xx < to; xx++) {
                    uint32_t c;
                    int32_t pos;
                    if (p.K == KLarge) {
                        c = texels[row * 8 + (hf ? 7 - StartPixel : StartPixel)];
                        pos = base + int32_t(xx);
                    } else {
                        // Flipping changes which texel is read, never where it goes: with a
                        // horizontal flip, position 3 shows texel 4.
                        c = texels[row * 8 + (hf ? 7 - xx : xx)];
                        pos = base + int32_t(xx * step);
                    }
                    // The depth at pos alone decides for all the copies of a widened pixel, and an
                    // equal depth fails.
                    if (!c || ed[size_t(pos)] >= GFX.DepthTest)
                        continue;
                    uint32_t colour = map ? map[c] : c;
                    // Read for 8-bit plotters too, where it has no effect because their rule is
                    // MNone.
                    uint32_t subPixel = 0;
                    std::memcpy(&subPixel, &sub[size_t(pos) * 2], 2);
                    colour = RefBlend(p.Rule, colour, subDepth[size_t(pos)], subPixel, GFX.FixedColour);
                    auto put = [&](int32_t q) {
                        if (p.Bytes == 2) {
                            const uint16_t v = uint16_t(colour);
                            std::memcpy(&es[size_t(q) * 2], &v, 2);
                        } else {
                            es[size_t(q)] = uint8_t(colour);
                        }
                        ed[size_t(q)] = GFX.DepthWrite;
                    };
                    put(pos);
                    if (p.Scale >= 2)
                        put(pos + 1);
                    if (p.Scale == 4) {
                        // InitialPitch is in bytes, so dividing by the pixel size gives the
                        // distance in pixels: 512 / 2 = 256 at 16 bits.
                        const int32_t below = int32_t(GFX.InitialPitch / uint32_t(p.Bytes));
                        put(pos + below);
                        put(pos + below + 1);
                    }
                }
            }
        }
        switch (p.K) {
        case KTile: p.Tile(Tile, Offset, StartLine, LineCount); break;
        case KClipped: p.Clipped(Tile, Offset, StartPixel, Width, StartLine, LineCount); break;
        case KLarge: p.Large(Tile, Offset, StartPixel, Width, StartLine, LineCount); break;
        }

        // Holds even when no line or pixel was asked for, because conversion does not depend on
        // the slice.
        ASSERT_EQ(BG.Marks[n], expectMark);
        if (!any) {
            ASSERT_EQ(GFX.ColourMap, mapBefore) << "a blank tile leaves the colour map alone";
        } else if (!BG.DirectColour || p.Bytes == 2) {
            ASSERT_EQ(GFX.ColourMap, map);
        }
        ASSERT_TRUE(es == screen) << "screen differs";
        ASSERT_TRUE(ed == depth) << "depth differs";
        if (any)
            drawnCases++;
        // After a blank tile the pointer still holds the generator's address, which must not
        // outlive the test.
        GFX.ColourMap = nullptr;
    }
    // Guards against a run that passes because nearly every tile was blank; style 0 alone makes
    // about one in five blank.
    EXPECT_GT(drawnCases, 5000u);
}

// The rules' own examples, in one fixture each.
TEST_F(TilePlotters, EdgeCases)
{
    std::vector<uint8_t> screen(kPPL * kLines), depth(kPPL * kLines);
    BG = SBgDrawContext{8, 2, 4, 0, 0, 0, 2, 7, IPPU.TileCache2, IPPU.TileMarks2, 0};
    // Tile 1: row r has pixel x = colour 1 at x == r (a diagonal) and colour 3 at x = 7.
    for (uint32_t r = 0; r < 8; r++) {
        // Row 3 gets 0x10 | 1 = 0x11 in plane 0 and 1 in plane 1: pixel 3 is colour 1 and pixel 7
        // is colour 3. In row 7 the two meet and colour 3 wins.
        Memory.VRAM[16 + 2 * r] = uint8_t((0x80 >> r) | 1);
        Memory.VRAM[16 + 2 * r + 1] = 1;
    }
    // Each entry holds its own index, so with palette 0 a screen byte is the colour number.
    for (int i = 0; i < 256; i++)
        IPPU.NativeColours[i] = uint16_t(i);
    GFX.TargetScreen = screen.data();
    GFX.TargetDepth = depth.data();
    GFX.PixelsPerLine = kPPL;
    GFX.DepthTest = 5;
    GFX.DepthWrite = 5;
    IPPU.TileMarks2[1] = 0;

    // Both flips: position 0 of line 0 shows pixel 7 of row 7 (colour 3).
    DrawTile(1 | 0xC000, 0, 0, 1);
    EXPECT_EQ(screen[0], 3);
    EXPECT_EQ(screen[7], 0);  // pixel 0 of row 7
    EXPECT_EQ(depth[0], 5);

    // Depth equal to the test value is not drawn; a second plot draws nothing.
    std::fill(screen.begin(), screen.end(), 0);
    std::fill(depth.begin(), depth.end(), 0);
    DrawTile(1, 0, 0, 8);
    std::vector<uint8_t> once = screen;
    std::fill(screen.begin(), screen.end(), 0);
    // The first plot stored depth 5 and the test value is 5, so every opaque pixel now fails; the
    // colour 0 pixels were never drawn.
    DrawTile(1, 0, 0, 8);
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(once[0], 1);  // row 0: pixel 0 is the diagonal
    EXPECT_EQ(once[7], 3);
    EXPECT_EQ(once[kPPL + 1], 1);  // row 1: pixel 1
    EXPECT_EQ(once[kPPL + 0], 0);  // colour 0 leaves the pixel

    // Clipped 3..4 with a horizontal flip shows row pixels 4 and 3.
    std::fill(screen.begin(), screen.end(), 0);
    std::fill(depth.begin(), depth.end(), 0);
    DrawClippedTile(1 | 0x4000, 0, 3, 2, 24, 2);  // rows 3 and 4
    EXPECT_EQ(screen[3], 0);                      // row 3, pixel 4
    EXPECT_EQ(screen[4], 1);                      // row 3, pixel 3 (the diagonal)
    EXPECT_EQ(screen[kPPL + 3], 1);               // row 4, pixel 4
    EXPECT_EQ(screen[2] | screen[5], 0);

    // A write into video memory makes the next plot convert again.
    IPPU.TileMarks2[1] = 1;
    TavSetPPU(0x80, 0x2115);
    // The port address counts words, so 8 is byte 16, the first byte of tile 1. The byte written
    // is the one already there: the mark drops even when the contents stay the same.
    TavSetPPU(8, 0x2116);
    TavSetPPU(0, 0x2117);
    TavSetPPU(Memory.VRAM[16], 0x2118);
    EXPECT_EQ(IPPU.TileMarks2[1], 0);
    // Byte 16 belongs to tile 0 at 4 and 8 bits per pixel, since 16 >> 5 and 16 >> 6 are both 0.
    EXPECT_EQ(IPPU.TileMarks4[0], 0);
    EXPECT_EQ(IPPU.TileMarks8[0], 0);
    DrawTile(1, 0, 0, 0);  // LineCount 0 still converts
    EXPECT_EQ(IPPU.TileMarks2[1], 1);

    // Large pixel: colour 0 draws nothing over the block; a depth not below the test keeps its pixel.
    std::fill(screen.begin(), screen.end(), 0);
    std::fill(depth.begin(), depth.end(), 0);
    DrawLargePixel(1, 0, 1, 16, 0, 4);  // row 0 pixel 1 is 0
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
    // Blocks a single pixel in the middle of the block, to show that depth is tested per pixel and
    // not once for the whole block.
    depth[3] = 5;
    DrawLargePixel(1, 0, 7, 6, 0, 2);  // pixel 7 is colour 3
    EXPECT_EQ(screen[0], 3);
    EXPECT_EQ(screen[3], 0);
    EXPECT_EQ(screen[5], 3);
    // Width 6 covers positions 0 to 5, so this one is just outside.
    EXPECT_EQ(screen[6], 0);
    EXPECT_EQ(screen[kPPL + 5], 3);
}

TEST_F(TilePlotters, NameSelectWrapsAndPaletteMaskIgnoresPalette)
{
    std::vector<uint8_t> screen(kPPL * kLines * 2), depth(kPPL * kLines);
    // Sprite layout: name 0x1FF with the second table at 0x2000 and a base of 0xC000.
    BG = SBgDrawContext{8, 4, 5, 0xC000, 0x2000, 128, 4, 7, IPPU.TileCache4, IPPU.TileMarks4, 0};
    // 0x3FE0 + 0xC000 + 0x2000 = 0x11FE0, which wraps to 0x1FE0.
    const uint32_t A = ((0x1FF << 5) + 0xC000 + 0x2000) & 0xFFFF;  // 0x1FE0
    std::memset(Memory.VRAM + A, 0, 32);
    Memory.VRAM[A] = 0x80;  // pixel 0 of row 0 = colour 1
    IPPU.TileMarks4[A >> 5] = 0;
    for (int i = 0; i < 256; i++)
        IPPU.NativeColours[i] = uint16_t(0x1000 + i);
    GFX.TargetScreen = screen.data();
    GFX.TargetDepth = depth.data();
    GFX.PixelsPerLine = kPPL;
    GFX.DepthTest = GFX.DepthWrite = 3;
    // The palette sits in bits 10 to 12, above the ten-bit tile number.
    DrawTile16(0x1FF | (5 << 10), 0, 0, 1);
    uint16_t v;
    std::memcpy(&v, screen.data(), 2);
    // Palette 5 starts 5 * 16 = 80 entries after 128, and colour 1 makes it entry 209.
    EXPECT_EQ(v, 0x1000 + 128 + 5 * 16 + 1);
    EXPECT_EQ(IPPU.TileMarks4[A >> 5], 1);

    // 8 bits per pixel: the palette bits choose nothing, also for direct colour.
    BG = SBgDrawContext{8, 8, 6, 0, 0, 0, 0, 0, IPPU.TileCache8, IPPU.TileMarks8, 1};
    std::memset(Memory.VRAM + 64, 0, 64);
    Memory.VRAM[64] = 0x80;  // colour 1
    IPPU.TileMarks8[1] = 0;
    // The plot above left depth 3 at pixel 0, equal to the test value, which would block the next
    // one.
    std::fill(depth.begin(), depth.end(), 0);
    TavBuildDirectColourMaps();
    DrawTile16(1 | (7 << 10), 0, 0, 1);
    std::memcpy(&v, screen.data(), 2);
    // Palette 7 was asked for, but a PaletteMask of 0 reduces it to map 0.
    EXPECT_EQ(v, DirectColourMaps[0][1]);
    // 8-bit direct colour stores the colour number itself.
    std::fill(depth.begin(), depth.end(), 0);
    DrawTile(1 | (7 << 10), 0, 0, 1);
    EXPECT_EQ(screen[0], 1);
}

}  // namespace
