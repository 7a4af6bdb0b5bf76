// Background layers against a slow per-pixel model written straight from
// the layer rules: random video memory, map and tile bases, map sizes, tile
// sizes and scroll offsets, one layer at a time in 8-bit output (so every
// pixel is its palette index and 0 the backdrop).
#include <gtest/gtest.h>

#include <random>

#include "test_gfx_harness.h"

namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

struct LayerFormat {
    uint32_t Bpp, Shift, PalShift, PalMask;
};

LayerFormat FormatOf(uint32_t mode, uint32_t layer)
{
    static const uint8_t bpp[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                      {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};
    const uint32_t b = bpp[mode][layer];
    const uint32_t shift = b == 2 ? 4 : b == 4 ? 5 : 6;
    return {b, shift, b == 8 ? 0u : b, b == 8 ? 0u : 7u};
}

uint32_t Word(uint32_t a) { return Memory.VRAM[a & 0xFFFF] | uint32_t(Memory.VRAM[(a + 1) & 0xFFFF]) << 8; }

// Map entry of tile row `row`, entry column `col` of layer n (both modulo 64).
uint32_t MapEntry(uint32_t n, uint32_t row, uint32_t col)
{
    const uint32_t b = PPU.BG[n].MapAddress * 2u, size = PPU.BG[n].MapSize & 3;
    row &= 63;
    col &= 63;
    uint32_t screen = b;
    if (col >= 32 && (size & 1))
        screen += 0x800;
    if (row >= 32 && (size & 2))
        screen += size == 3 ? 0x1000 : 0x800;
    return Word(screen + (row & 31) * 64 + (col & 31) * 2);
}

// Palette index of pixel (px, r) of tile word t, 0 when transparent.
uint32_t TilePixel(uint32_t mode, uint32_t n, uint32_t t, uint32_t px, uint32_t r)
{
    const LayerFormat f = FormatOf(mode, n);
    if (t & 0x8000)
        r = 7 - r;
    if (t & 0x4000)
        px = 7 - px;
    const uint32_t a = (((t & 0x3FF) << f.Shift) + PPU.BG[n].TileAddress * 2u) & 0xFFFF;
    uint32_t c = 0;
    for (uint32_t j = 0; j < f.Bpp; j++)
        c |= ((Memory.VRAM[(a + 16 * (j / 2) + 2 * r + (j & 1)) & 0xFFFF] >> (7 - px)) & 1) << j;
    if (!c)
        return 0;
    const uint32_t start = mode == 0 ? n * 32 : 0;
    return ((((t >> 10) & f.PalMask) << f.PalShift) + start + c) & 0xFF;
}

// The tile word of 8-pixel column c on layer line L (16-pixel blocks, or
// the 16-pixel entries of the hi-res drawer).
uint32_t SubTile(uint32_t e, uint32_t c, uint32_t L, bool large, bool pairs)
{
    uint32_t t = e;
    if (large || pairs)
        t += (e & 0x4000) ? 1 - (c & 1) : (c & 1);
    if (large && ((e & 0x8000) ? (L & 15) <= 7 : (L & 15) > 7))
        t += 16;
    return t & 0xFFFF;
}

uint32_t PlainPixel(uint32_t mode, uint32_t n, uint32_t x, uint32_t y)
{
    const bool large = PPU.BG[n].LargeTiles;
    const uint32_t L = y + uint16_t(PPU.BG[n].VOffset + 1);
    const uint32_t H = (x + PPU.BG[n].HOffset) & (large ? 0x3FF : 0x1FF), c = H >> 3;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, large ? c >> 1 : c);
    return TilePixel(mode, n, SubTile(e, c, L, large, false), H & 7, L & 7);
}

uint32_t MosaicPixel(uint32_t mode, uint32_t n, uint32_t x, uint32_t y)
{
    const uint32_t m = PPU.MosaicSize;
    const bool large = PPU.BG[n].LargeTiles;
    const uint32_t L = y - y % m + uint16_t(PPU.BG[n].VOffset + 1);
    const uint32_t H = (x - x % m + PPU.BG[n].HOffset) & (large ? 0x3FF : 0x1FF), c = H >> 3;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, large ? c >> 1 : c);
    return TilePixel(mode, n, SubTile(e, c, L, large, false), H & 7, L & 7);
}

// Hi-res: column X of the 512-pixel line, buffer line h (the frame line
// when not interlaced).
uint32_t HiResPixel(uint32_t mode, uint32_t n, uint32_t X, uint32_t h)
{
    const bool large = PPU.BG[n].LargeTiles;
    const uint32_t L = h + uint16_t(PPU.BG[n].VOffset + 1);
    const uint32_t H = (X + 2 * PPU.BG[n].HOffset) & 0x3FF, c = H >> 3;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, c >> 1);
    return TilePixel(mode, n, SubTile(e, c, L, large, true), H & 7, L & 7);
}

// Offset-per-tile: the slice that holds column x takes its offsets from
// the BG3 table (all but the first slice), its tile from the slice's start.
uint32_t OffsetPixel(uint32_t mode, uint32_t n, uint32_t x, uint32_t y)
{
    const bool large = PPU.BG[n].LargeTiles;
    const uint32_t mask = large ? 0x3FF : 0x1FF, enable = n == 0 ? 0x2000 : 0x4000;
    const uint32_t V = uint16_t(PPU.BG[n].VOffset + 1), Hs = PPU.BG[n].HOffset;
    const uint32_t V3 = uint16_t(PPU.BG[2].VOffset + 1), H3 = PPU.BG[2].HOffset;
    const uint32_t b3 = PPU.BG[2].MapAddress * 2u, size3 = PPU.BG[2].MapSize & 3;
    const uint32_t bottomLeft = size3 == 3 ? b3 + 0x1000 : size3 == 2 ? b3 + 0x800 : b3;
    const uint32_t rowBase = (((V3 >> 3) & 0x3F) > 31 ? bottomLeft : b3) + ((V3 >> 3) & 31) * 64;

    const uint32_t h = Hs & 7;  // the first slice's shift (x0 = 0)
    uint32_t k, xs;
    if (h && x < 8 - h) {
        k = 0;
        xs = 0;
    } else if (h) {
        k = 1 + (x - (8 - h)) / 8;
        xs = 8 - h + 8 * (k - 1);
    } else {
        k = x / 8;
        xs = 8 * k;
    }
    uint32_t sv = V, sh = Hs;
    if (k) {
        const uint32_t p = rowBase + ((H3 >> 3) & 31) * 2 + 2 * k;
        const uint32_t hs = Word(p - 2), vs = mode == 2 ? Word(p + 62) : hs;
        if (mode == 2) {
            if (vs & enable)
                sv = (vs + 1) & mask;
            if (hs & enable)
                sh = hs & mask;
        } else if (hs & enable) {
            if (hs & 0x8000)
                sv = (hs + 1) & mask;
            else
                sh = hs & mask;
        }
    }
    const uint32_t L = y + sv;
    const uint32_t H = (xs + sh) & mask, c = H >> 3;
    const uint32_t px = k == 0 ? (x + Hs) & 7 : x - xs;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, large ? c >> 1 : c);
    return TilePixel(mode, n, SubTile(e, c, L, large, false), px, L & 7);
}

void RandomLayers(RenderHarness &s, std::mt19937 &rng, uint32_t mode)
{
    std::vector<uint8_t> v(0x10000);
    for (auto &b : v)
        b = uint8_t(rng());
    s.PokeVramBytes(0, v.data(), v.size());
    s.Write(0x2105, uint8_t(mode | (rng() & 0xF0)));
    for (uint16_t r = 0x2107; r <= 0x210C; r++)
        s.Write(r, uint8_t(rng()));
    for (uint16_t r = 0x210D; r <= 0x2114; r++) {
        s.Write(r, uint8_t(rng()));
        s.Write(r, uint8_t(rng() & 7));
    }
}

uint32_t LayersOf(uint32_t mode) { return mode == 0 ? 4 : mode == 1 ? 3 : mode == 6 ? 1 : 2; }

template <typename F>
void ExpectFrame(const RenderHarness &s, uint32_t width, uint32_t height, F model, const char *what)
{
    uint32_t bad = 0, drawn = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t want = model(x, y), got = s.Pixel(x, y);
            drawn += want != 0;
            if (got != want && ++bad <= 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << got << ", the model says "
                              << want;
        }
    EXPECT_EQ(bad, 0u) << what;
    // Random tiles leave few pixels transparent: a blank frame proves nothing.
    EXPECT_GT(drawn, width * height / 2) << what;
}

TEST(GfxBackgroundModel, PlainLayersOfModes0To6)
{
    std::mt19937 rng(0x6b67);
    RenderHarness s(HarnessOptions{false, false, false});
    for (uint32_t mode : {0u, 1u, 3u, 5u, 6u}) {
        for (int round = 0; round < 3; round++) {
            RandomLayers(s, rng, mode);
            for (uint32_t n = 0; n < LayersOf(mode); n++) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " round " << round);
                s.Write(0x212C, uint8_t(1u << n));
                s.RunFrame();
                ASSERT_EQ(s.Width(), 256u);
                ExpectFrame(s, 256, 224, [&](uint32_t x, uint32_t y) { return PlainPixel(mode, n, x, y); }, "plain");
            }
        }
    }
}

TEST(GfxBackgroundModel, MosaicBlocks)
{
    std::mt19937 rng(0x305a);
    RenderHarness s(HarnessOptions{false, false, false});
    for (uint32_t mode : {1u, 2u, 5u}) {
        RandomLayers(s, rng, mode);
        const uint32_t size = 2 + rng() % 15;
        s.Write(0x2106, uint8_t((size - 1) << 4 | 0x0F));
        for (uint32_t n = 0; n < LayersOf(mode); n++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " size " << size);
            s.Write(0x212C, uint8_t(1u << n));
            s.RunFrame();
            ExpectFrame(s, 256, 224, [&](uint32_t x, uint32_t y) { return MosaicPixel(mode, n, x, y); }, "mosaic");
        }
        s.Write(0x2106, 0);
    }
}

TEST(GfxBackgroundModel, OffsetPerTile)
{
    std::mt19937 rng(0x0f57);
    RenderHarness s(HarnessOptions{false, false, false});
    for (uint32_t mode : {2u, 4u}) {
        for (int round = 0; round < 4; round++) {
            RandomLayers(s, rng, mode);
            for (uint32_t n = 0; n < 2; n++) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " round " << round);
                s.Write(0x212C, uint8_t(1u << n));
                s.RunFrame();
                ExpectFrame(s, 256, 224, [&](uint32_t x, uint32_t y) { return OffsetPixel(mode, n, x, y); },
                            "offset-per-tile");
            }
        }
    }
}

TEST(GfxBackgroundModel, HiResModes5And6)
{
    std::mt19937 rng(0x51e5);
    RenderHarness s(HarnessOptions{false, false, true});
    for (uint32_t mode : {5u, 6u}) {
        for (uint8_t interlace : {0, 1}) {
            RandomLayers(s, rng, mode);
            s.Write(0x2133, interlace);
            for (uint32_t n = 0; n < LayersOf(mode); n++) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " interlace " << int(interlace));
                s.Write(0x212C, uint8_t(1u << n));
                s.RunFrame();
                ASSERT_EQ(s.Width(), 512u);
                ASSERT_EQ(s.Height(), interlace ? 448u : 224u);
                ExpectFrame(s, 512, s.Height(), [&](uint32_t x, uint32_t h) { return HiResPixel(mode, n, x, h); },
                            "hi-res");
            }
            s.Write(0x2133, 0);
        }
    }
}

}  // namespace
