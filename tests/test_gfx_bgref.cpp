// Background layers against a slow per-pixel model written straight from
// the layer rules: random video memory, map and tile bases, map sizes, tile
// sizes and scroll offsets, one layer at a time in 8-bit output (so every
// pixel is its palette index and 0 the backdrop); then all layers of a mode
// at once against the depth table, and colour math of whole screens.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/render_harness.h"

namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

// Recomputes each pixel of a rendered frame from video memory and the PPU registers and compares
// it with what the renderer drew. A test fills memory and registers through RandomLayers, turns
// layers on with $212C, runs a frame and hands each pixel position to a model function. The models
// share one path: scroll offsets give a layer position, MapEntry fetches the tile word there,
// SubTile picks the 8 by 8 tile and TilePixel decodes it. They read the live global state, so a
// comparison must finish before the registers are written again. Windowed checks also take the
// clip ranges that the frame left in IPPU.
struct LayerFormat {
    uint32_t Bpp, Shift, PalShift, PalMask;
};

// The format follows from the bit depth alone. Shift is the power of two of a tile's size in
// bytes: 16, 32 or 64 for 2, 4 or 8 bits. A table entry of 0 means that the mode lacks the layer,
// and the result is then meaningless.
LayerFormat FormatOf(uint32_t mode, uint32_t layer)
{
    static const uint8_t bpp[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                      {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};
    const uint32_t b = bpp[mode][layer];
    const uint32_t shift = b == 2 ? 4 : b == 4 ? 5 : 6;
    // A palette holds 2^b colours, so the palette number is shifted by b: palette 3 of a 4-bit
    // layer starts at 48. In 8-bit layers the mask 0 drops the palette bits, as one tile already
    // reaches all 256 colours.
    return {b, shift, b == 8 ? 0u : b, b == 8 ? 0u : 7u};
}

// Low byte first. Both addresses wrap at 64 KB on their own, so the word at $FFFF takes its high
// byte from address 0. Callers may therefore pass sums that run past either end of video memory.
uint32_t Word(uint32_t a) { return Memory.VRAM[a & 0xFFFF] | uint32_t(Memory.VRAM[(a + 1) & 0xFFFF]) << 8; }

// Map entry of tile row `row`, entry column `col` of layer n (both modulo 64).
uint32_t MapEntry(uint32_t n, uint32_t row, uint32_t col)
{
    // MapAddress counts words, hence the doubling to bytes. In the size, bit 0 makes the map two
    // screens wide and bit 1 two screens high.
    const uint32_t b = PPU.BG[n].MapAddress * 2u, size = PPU.BG[n].MapSize & 3;
    row &= 63;
    col &= 63;
    uint32_t screen = b;
    if (col >= 32 && (size & 1))
        screen += 0x800;
    // A screen is 32 by 32 words, $800 bytes. The lower screens follow the upper ones, which are
    // two in size 3 but one in size 2. In size 3, row 40 and column 35 give $800 + $1000 + 8 * 64
    // + 3 * 2 = $1A06 past the base.
    if (row >= 32 && (size & 2))
        screen += size == 3 ? 0x1000 : 0x800;
    return Word(screen + (row & 31) * 64 + (col & 31) * 2);
}

// Palette index of pixel (px, r) of tile word t, 0 when transparent.
uint32_t TilePixel(uint32_t mode, uint32_t n, uint32_t t, uint32_t px, uint32_t r)
{
    const LayerFormat f = FormatOf(mode, n);
    // Flips mirror the position inside the 8 by 8 tile only; SubTile has already swapped the tiles
    // of a larger block.
    if (t & 0x8000)
        r = 7 - r;
    if (t & 0x4000)
        px = 7 - px;
    const uint32_t a = (((t & 0x3FF) << f.Shift) + PPU.BG[n].TileAddress * 2u) & 0xFFFF;
    uint32_t c = 0;
    // Bit planes are stored in pairs of 16 bytes, two bytes per row, with the leftmost pixel in
    // bit 7. Plane 3 of row 5 is thus at byte 16 + 10 + 1 = 27 of the tile.
    for (uint32_t j = 0; j < f.Bpp; j++)
        c |= ((Memory.VRAM[(a + 16 * (j / 2) + 2 * r + (j & 1)) & 0xFFFF] >> (7 - px)) & 1) << j;
    // Transparency is decided on the tile's own colour number, before the palette is added, so
    // colour 0 of every palette is transparent.
    if (!c)
        return 0;
    // In mode 0 each layer has 32 colours of its own. Colour 1 of palette 3 on layer 2 becomes 3 *
    // 4 + 64 + 1 = 77.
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
    // The sum is made on the whole word, so a tile number can carry into the attribute bits: $1FFF
    // + 1 is $2000, which has another palette and the priority bit set. Callers must take flips,
    // palette and priority from this result and not from the entry.
    return t & 0xFFFF;
}

// Priority: bit 13 of the tile word the pixel comes from.
uint32_t PlainPixel(uint32_t mode, uint32_t n, uint32_t x, uint32_t y, bool *priority = nullptr)
{
    const bool large = PPU.BG[n].LargeTiles;
    const uint32_t L = y + uint16_t(PPU.BG[n].VOffset + 1);
    // The layer wraps after 64 entries, which is 512 pixels or 1024 with large tiles. With x = 250
    // and an offset of 300, H is 550 - 512 = 38: column 4, pixel 6.
    const uint32_t H = (x + PPU.BG[n].HOffset) & (large ? 0x3FF : 0x1FF), c = H >> 3;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, large ? c >> 1 : c);
    const uint32_t t = SubTile(e, c, L, large, false);
    if (priority)
        *priority = (t & 0x2000) != 0;
    return TilePixel(mode, n, t, H & 7, L & 7);
}

// Blocks are aligned to column 0; one cut by the left edge x0 of a clip
// range shows the pixel at x0.
uint32_t MosaicPixel(uint32_t mode, uint32_t n, uint32_t x, uint32_t y, uint32_t x0 = 0)
{
    const uint32_t m = PPU.MosaicSize;
    const bool large = PPU.BG[n].LargeTiles;
    // Only the frame line is snapped to its block and the scroll is added afterwards, so blocks
    // stay fixed on the screen while the layer moves beneath them.
    const uint32_t L = y - y % m + uint16_t(PPU.BG[n].VOffset + 1);
    // With size 5, x = 13 samples column 10; in a clip range that starts at 12 it samples column
    // 12.
    const uint32_t xb = x - x % m < x0 ? x0 : x - x % m;
    const uint32_t H = (xb + PPU.BG[n].HOffset) & (large ? 0x3FF : 0x1FF), c = H >> 3;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, large ? c >> 1 : c);
    return TilePixel(mode, n, SubTile(e, c, L, large, false), H & 7, L & 7);
}

// Hi-res: column X of the 512-pixel line, buffer line h (the frame line
// when not interlaced).
uint32_t HiResPixel(uint32_t mode, uint32_t n, uint32_t X, uint32_t h)
{
    const bool large = PPU.BG[n].LargeTiles;
    // In interlace h runs to 447 and each buffer line moves one layer line on, so the frame shows
    // twice as many layer lines.
    const uint32_t L = h + uint16_t(PPU.BG[n].VOffset + 1);
    // The scroll offset counts 256-pixel columns, so it is doubled for the 512-pixel line. A map
    // entry is always 16 of these columns wide, even with small tiles, which is why the entry is c
    // >> 1 and SubTile is told to pair.
    const uint32_t H = (X + 2 * PPU.BG[n].HOffset) & 0x3FF, c = H >> 3;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, c >> 1);
    return TilePixel(mode, n, SubTile(e, c, L, large, true), H & 7, L & 7);
}

// Offset-per-tile: the slice of clip range [x0, ...) that holds column x
// takes its offsets from the BG3 table (the first slice only when x0 > 7),
// its tile from the slice's start.
uint32_t OffsetPixel(uint32_t mode, uint32_t n, uint32_t x, uint32_t y, bool *priority = nullptr, uint32_t x0 = 0)
{
    const bool large = PPU.BG[n].LargeTiles;
    // Bit 13 of a table word makes it apply to the first layer, bit 14 to the second.
    const uint32_t mask = large ? 0x3FF : 0x1FF, enable = n == 0 ? 0x2000 : 0x4000;
    const uint32_t V = uint16_t(PPU.BG[n].VOffset + 1), Hs = PPU.BG[n].HOffset;
    const uint32_t V3 = uint16_t(PPU.BG[2].VOffset + 1), H3 = PPU.BG[2].HOffset;
    const uint32_t b3 = PPU.BG[2].MapAddress * 2u, size3 = PPU.BG[2].MapSize & 3;
    // The table is one row of the BG3 map, chosen by BG3's vertical scroll. Rows 32 to 63 lie in
    // the lower left screen, whose place depends on the map size; without a lower screen they fall
    // back on the upper one.
    const uint32_t bottomLeft = size3 == 3 ? b3 + 0x1000 : size3 == 2 ? b3 + 0x800 : b3;
    const uint32_t rowBase = (((V3 >> 3) & 0x3F) > 31 ? bottomLeft : b3) + ((V3 >> 3) & 31) * 64;
    // The column wraps at 32 for the start of the range only; later slices step on from here in
    // address order.
    const uint32_t p0 = rowBase + (((H3 + x0) >> 3) & 31) * 2;
    // Offsets of slice k: the layer's own scroll unless an enabled table word replaces it.
    auto offsets = [&](uint32_t k, uint32_t &sv, uint32_t &sh) {
        sv = V;
        sh = Hs;
        const uint32_t p = p0 + 2 * k;
        // Slice k uses the entry before its own position, so slice 1 reads the table's first
        // entry. Mode 2 keeps vertical offsets in the next map row, 64 bytes on: p - 2 + 64 = p +
        // 62. Mode 4 has a single word.
        const uint32_t hs = Word(p - 2), vs = mode == 2 ? Word(p + 62) : hs;
        if (mode == 2) {
            if (vs & enable)
                sv = (vs + 1) & mask;
            if (hs & enable)
                sh = hs & mask;
        } else if (hs & enable) {
            // In mode 4 bit 15 says which direction the one word replaces, so a slice cannot have
            // both. The vertical value gets the same + 1 as the layer's own offset.
            if (hs & 0x8000)
                sv = (hs + 1) & mask;
            else
                sh = hs & mask;
        }
    };
    uint32_t fv = V, fh = Hs;
    if (x0 > 7)
        offsets(0, fv, fh);
    // The fine scroll of the range's first slice sets the slice borders for the whole range. Later
    // table words change which tile is fetched but do not move the borders.
    const uint32_t h = (x0 + fh) & 7, rel = x - x0;
    uint32_t k, xs;
    // With x0 = 0 and h = 3 the first slice has 5 pixels, columns 0 to 4. Column 5 starts slice 1,
    // and column 13 gives k = 1 + 8 / 8 = 2 with xs = 13.
    if (h && rel < 8 - h) {
        k = 0;
        xs = x0;
    } else if (h) {
        k = 1 + (rel - (8 - h)) / 8;
        xs = x0 + 8 - h + 8 * (k - 1);
    } else {
        k = rel / 8;
        xs = x0 + 8 * k;
    }
    uint32_t sv = fv, sh = fh;
    if (k)
        offsets(k, sv, sh);
    const uint32_t L = y + sv;
    const uint32_t H = (xs + sh) & mask, c = H >> 3;
    // The first slice begins h pixels into its tile, later ones at pixel 0. H & 7 is not used
    // here: low bits of a table offset can affect the tile column but not the pixel within the
    // slice.
    const uint32_t px = k == 0 ? h + rel : x - xs;
    const uint32_t e = MapEntry(n, large ? L >> 4 : L >> 3, large ? c >> 1 : c);
    const uint32_t t = SubTile(e, c, L, large, false);
    if (priority)
        *priority = (t & 0x2000) != 0;
    return TilePixel(mode, n, t, px, L & 7);
}

// Overwrites all of video memory and the mode, map, tile base and scroll registers. Windows,
// mosaic, interlace and the screen switches keep their values, so a test that sets them must
// restore them. The order of the random draws matters: an added draw changes all later rounds of a
// seed.
void RandomLayers(RenderHarness &s, std::mt19937 &rng, uint32_t mode)
{
    std::vector<uint8_t> v(0x10000);
    for (auto &b : v)
        b = uint8_t(rng());
    s.PokeVramBytes(0, v.data(), v.size());
    // The high nibble gives each layer a random tile size. Bit 3, the BG3 priority, stays clear.
    s.Write(0x2105, uint8_t(mode | (rng() & 0xF0)));
    for (uint16_t r = 0x2107; r <= 0x210C; r++)
        s.Write(r, uint8_t(rng()));
    // Scroll registers take two writes, low byte first. Three random bits in the high byte go
    // beyond the layer size, so wrapping is exercised too.
    for (uint16_t r = 0x210D; r <= 0x2114; r++) {
        s.Write(r, uint8_t(rng()));
        s.Write(r, uint8_t(rng() & 7));
    }
}

// Matches the nonzero entries of FormatOf's table for modes 0 to 6.
uint32_t LayersOf(uint32_t mode) { return mode == 0 ? 4 : mode == 1 ? 3 : mode == 6 ? 1 : 2; }

// Compares a whole frame with model(x, y). Only the first five differences are printed, but all
// are counted, so a broken layer does not flood the output.
template <typename F>
void ExpectFrame(const RenderHarness &s, uint32_t width, uint32_t height, F model, const char *what)
{
    uint32_t bad = 0, drawn = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t want = model(x, y), got = s.Pixel(x, y);
            drawn += want != 0;
            if (got != want && ++bad <= 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << got << ", the model says " << want;
        }
    EXPECT_EQ(bad, 0u) << what;
    // Random tiles leave few pixels transparent: a blank frame proves nothing.
    EXPECT_GT(drawn, width * height / 2) << what;
}

// Columns of layer n in a clip record (count 0: the whole line).
std::vector<bool> Columns(const SClipRecord &rec, uint32_t n)
{
    // Ranges include Left and exclude Right, so one with Left >= Right adds nothing. The result is
    // the union and forgets where each range began; mosaic and offset-per-tile pixels depend on
    // that start, and their tests walk the ranges themselves.
    std::vector<bool> c(256, rec.Count[n] == 0);
    for (uint32_t r = 0; r < rec.Count[n] && r < 6; r++)
        for (uint32_t x = rec.Left[r][n]; x < rec.Right[r][n] && x < 256; x++)
            c[x] = true;
    return c;
}

TEST(GfxBackgroundModel, PlainLayersOfModes0To6)
{
    std::mt19937 rng(0x6b67);
    RenderHarness s(HarnessOptions{false, false, false});
    // Modes 2 and 4 are left to the offset-per-tile test, since their layers do not follow
    // PlainPixel. Modes 5 and 6 do so here because this harness draws them 256 pixels wide, which
    // the width check confirms.
    for (uint32_t mode : {0u, 1u, 3u, 5u, 6u}) {
        for (int round = 0; round < 3; round++) {
            RandomLayers(s, rng, mode);
            for (uint32_t n = 0; n < LayersOf(mode); n++) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " round " << round);
                s.Write(0x212C, uint8_t(1u << n));
                s.RunFrame();
                ASSERT_EQ(s.Width(), 256u);
                ExpectFrame(
                    s, 256, 224, [&](uint32_t x, uint32_t y) { return PlainPixel(mode, n, x, y); }, "plain");
            }
        }
    }
}

TEST(GfxBackgroundModel, MosaicBlocks)
{
    std::mt19937 rng(0x305a);
    RenderHarness s(HarnessOptions{false, false, false});
    // Mode 2 is checked with the plain mosaic model: its blocks take the layer's own scroll and
    // ignore the offset table.
    for (uint32_t mode : {1u, 2u, 5u}) {
        RandomLayers(s, rng, mode);
        const uint32_t size = 2 + rng() % 15;
        // The high nibble holds the size less one and the low nibble turns mosaic on for all four
        // layers: size 7 writes $6F.
        s.Write(0x2106, uint8_t((size - 1) << 4 | 0x0F));
        for (uint32_t n = 0; n < LayersOf(mode); n++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " size " << size);
            s.Write(0x212C, uint8_t(1u << n));
            s.RunFrame();
            ExpectFrame(
                s, 256, 224, [&](uint32_t x, uint32_t y) { return MosaicPixel(mode, n, x, y); }, "mosaic");
            for (uint16_t r = 0x2123; r <= 0x212B; r++)
                s.Write(r, uint8_t(rng()));
            // Written again after the random values so that window 1 is on for the first two
            // layers: bit 1 for layer 0, bit 5 for layer 1. $212E then applies the windows to the
            // main screen.
            s.Write(0x2123, uint8_t(rng() | 0x02u << (4 * n)));
            s.Write(0x212E, uint8_t(1u << n));
            s.RunFrame();
            const SClipRecord &clip = IPPU.MainClip;
            uint32_t bad = 0;
            for (uint32_t y = 0; y < 224; y++)
                for (uint32_t x = 0; x < 256; x++) {
                    uint32_t want = clip.Count[n] == 0 ? MosaicPixel(mode, n, x, y) : 0;
                    // Ranges may overlap, and each has its own left edge and so its own cut block.
                    // The first range with an opaque pixel decides.
                    for (uint32_t r = 0; r < clip.Count[n] && !want; r++)
                        if (clip.Left[r][n] <= x && x < clip.Right[r][n])
                            want = MosaicPixel(mode, n, x, y, clip.Left[r][n]);
                    if (s.Pixel(x, y) != want && ++bad <= 5)
                        ADD_FAILURE() << "windowed: pixel (" << x << ", " << y << ") is " << s.Pixel(x, y)
                                      << ", the model says " << want;
                }
            EXPECT_EQ(bad, 0u);
            // Windows go off again, or the next layer's unclipped comparison would fail.
            s.Write(0x212E, 0);
        }
        s.Write(0x2106, 0);
    }
}

TEST(GfxBackgroundModel, OffsetPerTile)
{
    std::mt19937 rng(0x0f57);
    RenderHarness s(HarnessOptions{false, false, false});
    // Counts nonempty ranges that start past column 7, the case in which OffsetPixel reads the
    // table for the first slice. The check at the end fails if the random windows hardly reach it.
    uint32_t laterStarts = 0;
    for (uint32_t mode : {2u, 4u}) {
        for (int round = 0; round < 4; round++) {
            RandomLayers(s, rng, mode);
            for (uint32_t n = 0; n < 2; n++) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " layer " << n << " round " << round);
                s.Write(0x212C, uint8_t(1u << n));
                s.RunFrame();
                ExpectFrame(
                    s, 256, 224, [&](uint32_t x, uint32_t y) { return OffsetPixel(mode, n, x, y); }, "offset-per-tile");
                // Windows on the layer: each clip range starts its own run of
                // slices; where ranges overlap the first one that draws keeps
                // the pixel.
                for (uint16_t r = 0x2123; r <= 0x212B; r++)
                    s.Write(r, uint8_t(rng()));
                s.Write(0x2123, uint8_t(rng() | 0x02u << (4 * n)));  // window 1 on for the layer
                s.Write(0x212E, uint8_t(1u << n));
                s.RunFrame();
                const SClipRecord &clip = IPPU.MainClip;
                for (uint32_t r = 0; r < clip.Count[n]; r++)
                    laterStarts += clip.Left[r][n] > 7 && clip.Left[r][n] < clip.Right[r][n];
                uint32_t bad = 0;
                for (uint32_t y = 0; y < 224; y++)
                    for (uint32_t x = 0; x < 256; x++) {
                        uint32_t want = 0;
                        if (clip.Count[n] == 0)
                            want = OffsetPixel(mode, n, x, y);
                        for (uint32_t r = 0; r < clip.Count[n] && !want; r++)
                            if (clip.Left[r][n] <= x && x < clip.Right[r][n])
                                want = OffsetPixel(mode, n, x, y, nullptr, clip.Left[r][n]);
                        if (s.Pixel(x, y) != want && ++bad <= 5)
                            ADD_FAILURE() << "windowed: pixel (" << x << ", " << y << ") is " << s.Pixel(x, y)
                                          << ", the model says " << want;
                    }
                EXPECT_EQ(bad, 0u);
                s.Write(0x212E, 0);
            }
        }
    }
    // Ranges that start past the first column apply the table to their first slice.
    EXPECT_GT(laterStarts, 4u);
}

TEST(GfxBackgroundModel, HiResModes5And6)
{
    std::mt19937 rng(0x51e5);
    // The third option makes modes 5 and 6 come out 512 pixels wide.
    RenderHarness s(HarnessOptions{false, false, true});
    for (uint32_t mode : {5u, 6u}) {
        for (uint8_t interlace : {0, 1}) {
            RandomLayers(s, rng, mode);
            s.Write(0x2133, interlace);
            for (uint32_t n = 0; n < LayersOf(mode); n++) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " layer " << n << " interlace " << int(interlace));
                s.Write(0x212C, uint8_t(1u << n));
                s.RunFrame();
                ASSERT_EQ(s.Width(), 512u);
                ASSERT_EQ(s.Height(), interlace ? 448u : 224u);
                ExpectFrame(
                    s, 512, s.Height(), [&](uint32_t x, uint32_t h) { return HiResPixel(mode, n, x, h); }, "hi-res");
                // Windows on the layer: the clip edges are doubled like the layer.
                for (uint16_t r = 0x2123; r <= 0x212B; r++)
                    s.Write(r, uint8_t(rng()));
                s.Write(0x212E, uint8_t(1u << n));
                s.RunFrame();
                // A union of columns is enough here, because HiResPixel does not depend on where a
                // range starts. Clip column 10 covers frame columns 20 and 21, hence cols[x / 2].
                const std::vector<bool> cols = Columns(IPPU.MainClip, n);
                uint32_t bad = 0;
                for (uint32_t h = 0; h < s.Height(); h++)
                    for (uint32_t x = 0; x < 512; x++) {
                        const uint32_t want = cols[x / 2] ? HiResPixel(mode, n, x, h) : 0;
                        if (s.Pixel(x, h) != want && ++bad <= 5)
                            ADD_FAILURE() << "windowed: pixel (" << x << ", " << h << ") is " << s.Pixel(x, h)
                                          << ", the model says " << want;
                    }
                EXPECT_EQ(bad, 0u);
                s.Write(0x212E, 0);
            }
            s.Write(0x2133, 0);
        }
    }
}

// Layer priorities: every background of the mode and the sprites at once.
// The winner of each pixel is the layer with the highest depth value of the
// mode's table (sprites 4, 8, 12, 16 by priority); the sprite layer alone
// comes from a frame of its own, its depths from the depth buffer.
TEST(GfxBackgroundModel, LayerPrioritiesPerMode)
{
    struct Case {
        uint32_t Mode;
        bool BG3Priority;
    };
    const Case cases[] = {{0, false}, {1, false}, {1, true},  {2, false},
                          {3, false}, {4, false}, {5, false}, {6, false}};
    // Low and high depth of each background, by mode.
    auto depths = [](uint32_t mode, uint32_t n, bool bg3) -> std::pair<uint32_t, uint32_t> {
        // clang-format off
        static const uint8_t t[7][4][2] = {
            {{10, 14}, {9, 13}, {3, 6}, {2, 5}}, {{10, 14}, {9, 13}, {3, 6}, {0, 0}}, {{5, 13}, {2, 9}, {0, 0}, {0, 0}},
            {{5, 13}, {2, 9}, {0, 0}, {0, 0}},   {{5, 13}, {2, 9}, {0, 0}, {0, 0}},   {{5, 13}, {2, 9}, {0, 0}, {0, 0}},
            {{5, 13}, {0, 0}, {0, 0}, {0, 0}}};
        // clang-format on
        if (mode == 1 && n == 2 && bg3)
            return {3, 17};
        // No two depths in a mode are equal and none is a sprite depth, so the order of comparison
        // cannot change the winner. In mode 1, BG1 at high priority has 14, above sprites of
        // priority 2 (12) and below those of priority 3 (16); BG3 priority lifts BG3 to 17, above
        // all sprites.
        return {t[mode][n][0], t[mode][n][1]};
    };
    for (bool sixteen : {false, true}) {
        std::mt19937 rng(sixteen ? 0x9a1 : 0x9a0);
        RenderHarness s(HarnessOptions{sixteen, sixteen, false});
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << (sixteen ? "16-bit" : "8-bit") << " mode " << k.Mode
                                            << (k.BG3Priority ? " with BG3 priority" : ""));
            RandomLayers(s, rng, k.Mode);
            // Sparse backgrounds, so that lower layers show through: tiles at
            // odd names blank.
            for (uint32_t n = 0; n < 4; n++)
                s.Write(uint16_t(0x2107 + n), uint8_t((0x10 + 8 * n) << 2));
            // These writes replace RandomLayers' values. All tile bases are 0, so the layers share
            // the tile data that is thinned out below; the $2105 write also clears the tile size
            // bits.
            s.Write(0x210B, 0x00);
            s.Write(0x210C, 0x00);
            s.Write(0x2105, uint8_t(k.Mode | (k.BG3Priority ? 8 : 0)));
            std::vector<uint8_t> zero(64, 0);
            // Clears every second 64-byte block of the first 16 KB. Such a block is one 8-bit
            // tile, two 4-bit tiles or four 2-bit tiles. The names wrap after 256, so the blocks
            // are simply cleared again.
            for (uint32_t name = 1; name < 1024; name += 2)
                s.PokeVramBytes(name * 64 % 0x4000, zero.data(), 64);
            // Sprites: 8 and 16 pixels, names from the first 16 KB, random priorities.
            s.Write(0x2101, 0x00);
            // 512 bytes of sprite entries and 32 bytes of extra bits. The address is set to 0
            // first so that the writes fill the table from its start.
            uint8_t oam[544];
            for (auto &b : oam)
                b = uint8_t(rng());
            s.Write(0x2102, 0);
            s.Write(0x2103, 0);
            for (uint8_t b : oam)
                s.Write(0x2104, b);

            const uint32_t layers = LayersOf(k.Mode);
            // Sprites alone first. Pixels and depths are copied because the next frame overwrites
            // both buffers; the depth buffer has its own line length, GFX.PixelsPerLine.
            s.Write(0x212C, 0x10);
            s.RunFrame();
            std::vector<uint32_t> objPixel(256 * 224), objDepth(256 * 224);
            for (uint32_t y = 0; y < 224; y++)
                for (uint32_t x = 0; x < 256; x++) {
                    objPixel[y * 256 + x] = s.Pixel(x, y);
                    objDepth[y * 256 + x] = s.MainDepth.Data()[y * GFX.PixelsPerLine + x];
                }
            s.Write(0x212C, uint8_t(0x10 | ((1u << layers) - 1)));
            s.RunFrame();

            uint32_t bad = 0, spritesShown = 0, lowShown = 0;
            for (uint32_t y = 0; y < 224; y++)
                for (uint32_t x = 0; x < 256; x++) {
                    // The sprite result is the starting point and layer 4 stands for it. Depth 0
                    // means no sprite, so any opaque background pixel beats it.
                    uint32_t best = objDepth[y * 256 + x], want = objPixel[y * 256 + x], layer = 4;
                    if (best) {
                        ASSERT_TRUE(best == 4 || best == 8 || best == 12 || best == 16) << best;
                    }
                    for (uint32_t n = 0; n < layers; n++) {
                        bool high = false;
                        const uint32_t c = k.Mode == 2 || k.Mode == 4 ? OffsetPixel(k.Mode, n, x, y, &high)
                                                                      : PlainPixel(k.Mode, n, x, y, &high);
                        const auto [lo, hi] = depths(k.Mode, n, k.BG3Priority);
                        if (c && (high ? hi : lo) > best) {
                            best = high ? hi : lo;
                            // 16-bit frames hold native colours where 8-bit frames hold palette
                            // indexes, so the model's index is converted.
                            want = sixteen ? IPPU.NativeColours[c] : c;
                            layer = n;
                        }
                    }
                    if (!best)
                        want = sixteen ? IPPU.NativeColours[0] : 0;
                    // Together with lowShown this proves that the scene tests something: sprites
                    // and the mode's last background must each win at least one pixel.
                    spritesShown += layer == 4 && best;
                    lowShown += layer == layers - 1;
                    if (s.Pixel(x, y) != want && ++bad <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << s.Pixel(x, y) << ", the model says "
                                      << want << " (layer " << layer << ", depth " << best << ")";
                }
            EXPECT_EQ(bad, 0u);
            EXPECT_GT(spritesShown, 0u);
            EXPECT_GT(lowShown, 0u);
        }
    }
}

// Colour math of whole frames: mode 1 with random main and sub screens,
// $2130, $2131 and fixed colours, no windows. Each pixel is worked out from
// the two screens' winning layers, the math condition and the six rules.
TEST(GfxBackgroundModel, ColourMathOfRandomScreens)
{
    std::mt19937 rng(0xc01a);
    RenderHarness s(HarnessOptions{true, true, false});
    for (int i = 0; i < 256; i++)
        s.PokeColour(uint8_t(i), uint16_t(rng() & 0x7FFF));
    uint32_t mathRounds = 0;
    for (int round = 0; round < 40; round++) {
        RandomLayers(s, rng, 1);
        for (uint32_t n = 0; n < 3; n++)
            s.Write(uint16_t(0x2107 + n), uint8_t((0x10 + 8 * n) << 2));
        s.Write(0x210B, 0x00);
        s.Write(0x210C, 0x00);
        std::vector<uint8_t> zero(64, 0);
        for (uint32_t name = 1; name < 1024; name += 2)
            s.PokeVramBytes(name * 64 % 0x4000, zero.data(), 64);
        const uint8_t mainOn = uint8_t(rng() & 7), subOn = uint8_t(rng() & 7);
        // Prevention modes 0 and 2 only: without windows mode 1 always prevents.
        const uint8_t control = uint8_t((rng() & 0x02) | (rng() & 1 ? 0x20 : 0));
        // $E7 leaves out bits 3 and 4, the math switches of BG4 and the sprites, which this scene
        // does not show.
        const uint8_t select = uint8_t(rng() & 0xE7);
        const uint32_t fr = rng() % 3 ? rng() & 31 : 0, fg = rng() & 31, fb = rng() & 31;
        s.Write(0x212C, mainOn);
        s.Write(0x212D, subOn);
        s.Write(0x2130, control);
        s.Write(0x2131, select);
        // Bits 5, 6 and 7 of $2132 select red, green and blue, so three writes set the three parts
        // separately.
        s.Write(0x2132, uint8_t(0x20 | fr));
        s.Write(0x2132, uint8_t(0x40 | fg));
        s.Write(0x2132, uint8_t(0x80 | fb));
        s.RunFrame();
        SCOPED_TRACE(testing::Message() << std::hex << "round " << round << " $212C " << int(mainOn) << " $212D "
                                        << int(subOn) << " $2130 " << int(control) << " $2131 " << int(select)
                                        << " fixed " << fr << "," << fg << "," << fb);

        const bool fixedBlack = !(fr | fg | fb);
        // Math needs a selected layer and something to combine with: a sub screen with a layer on,
        // or a fixed colour other than black. With $2130 = 2, no sub layers and black, the frame
        // stays plain.
        const bool math = (select & 0x3F) && ((control & 2) ? ((subOn & 0x1F) || !fixedBlack) : !fixedBlack);
        mathRounds += math;
        const uint32_t fixed = GFX.BuildPixel(fr, fg, fb);
        // The winning layer of a screen at (x, y): its bit and colour, or 0.
        auto winner = [&](uint8_t on, uint32_t x, uint32_t y, uint32_t &colour) -> uint32_t {
            // When no layer wins, colour is left untouched and the result is 0. The caller relies
            // on this by loading the backdrop into a beforehand.
            uint32_t best = 0, bit = 0;
            for (uint32_t n = 0; n < 3; n++) {
                if (!(on & (1u << n)))
                    continue;
                bool high = false;
                const uint32_t c = PlainPixel(1, n, x, y, &high);
                static const uint8_t d[3][2] = {{10, 14}, {9, 13}, {3, 6}};
                if (c && d[n][high] > best) {
                    best = d[n][high];
                    bit = 1u << n;
                    colour = IPPU.NativeColours[c];
                }
            }
            return bit;
        };
        const bool sub = (select & 0x80) != 0, half = (select & 0x40) != 0, subScreen = (control & 2) != 0;
        uint32_t bad = 0;
        for (uint32_t y = 0; y < 224; y++)
            for (uint32_t x = 0; x < 256; x++) {
                uint32_t a = IPPU.NativeColours[0], b = 0;
                const uint32_t mainBit = winner(mainOn, x, y, a);
                uint32_t want = a;
                if (math) {
                    const uint32_t subBit = subScreen ? winner(subOn, x, y, b) : 0;
                    // Halving with the sub screen only where a sub pixel lies
                    // beneath; the fixed-colour halving forms (the sub screen not
                    // drawn) halve with the fixed colour; the backdrop always uses
                    // the sub-screen forms, so it never halves the fixed colour.
                    const bool withSub = subBit != 0;
                    const uint32_t other = withSub ? b : fixed;
                    // A main pixel is subject to math if its own layer bit is set in $2131; the
                    // backdrop has bit 5.
                    const bool applies = mainBit ? (select & mainBit) != 0 : (select & 0x20) != 0;
                    const bool halve = half && (withSub || (mainBit && !subScreen));
                    if (applies)
                        want = sub ? (halve ? ColourSubHalf(a, other) : ColourSub(a, other))
                                   : (halve ? ColourAddHalf(a, other) : ColourAdd(a, other));
                }
                if (s.Pixel(x, y) != (want & 0xFFFF) && ++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << s.Pixel(x, y)
                                  << ", the model says 0x" << want;
            }
        EXPECT_EQ(bad, 0u);
    }
    // Guards against a run in which random controls switch math off: it must happen in more than
    // 20 of the 40 rounds.
    EXPECT_GT(mathRounds, 20u);
}

// The compositions with random windows: the clip records (checked against
// the window hardware elsewhere) give each layer's columns; this model
// works out the black-out, the prevention of colour math, the sub screen
// beneath the clipped main screen and the backdrop, pixel by pixel.
TEST(GfxBackgroundModel, CompositionsWithRandomWindows)
{
    std::mt19937 rng(0x3d1e);
    RenderHarness s(HarnessOptions{true, true, false});
    for (int i = 0; i < 256; i++)
        s.PokeColour(uint8_t(i), uint16_t(rng() & 0x7FFF));
    uint32_t compositionC = 0;
    for (int round = 0; round < 60; round++) {
        RandomLayers(s, rng, 1);
        for (uint32_t n = 0; n < 3; n++)
            s.Write(uint16_t(0x2107 + n), uint8_t((0x10 + 8 * n) << 2));
        s.Write(0x210B, 0x00);
        s.Write(0x210C, 0x00);
        std::vector<uint8_t> zero(64, 0);
        for (uint32_t name = 1; name < 1024; name += 2)
            s.PokeVramBytes(name * 64 % 0x4000, zero.data(), 64);
        for (uint16_t r = 0x2123; r <= 0x212B; r++)
            s.Write(r, uint8_t(rng()));
        const uint8_t mainOn = uint8_t(rng() & 7), subOn = uint8_t(rng() & 7);
        // The two high bit pairs of $2130 are random here, unlike in the test without windows, so
        // black-out and prevention both vary.
        const uint8_t control = uint8_t(rng() & 0xF2), select = uint8_t(rng() & 0xE7);
        const uint32_t fr = rng() & 31, fg = rng() & 31, fb = rng() & 31;
        s.Write(0x212C, mainOn);
        s.Write(0x212D, subOn);
        s.Write(0x212E, uint8_t(rng() & 7));
        s.Write(0x212F, uint8_t(rng() & 7));
        s.Write(0x2130, control);
        s.Write(0x2131, select);
        s.Write(0x2132, uint8_t(0x20 | fr));
        s.Write(0x2132, uint8_t(0x40 | fg));
        s.Write(0x2132, uint8_t(0x80 | fb));
        s.RunFrame();
        SCOPED_TRACE(testing::Message() << std::hex << "round " << round << " $212C " << int(mainOn) << " $212D "
                                        << int(subOn) << " $2130 " << int(control) << " $2131 " << int(select));

        const SClipRecord &mainClip = IPPU.MainClip, &subClip = IPPU.SubClip;
        // Index 5 of a clip record is the colour window. The main record says where the screen is
        // kept, the sub record where math is allowed; a count of 0 means no limit.
        const bool mainWindow = mainClip.Count[5] != 0, subWindow = subClip.Count[5] != 0;
        // On top of the need for something to combine with, prevention value 3 rules math out, and
        // value 1 does so unless the sub record has ranges. $2130 = $12 without such ranges
        // therefore gives a plain frame.
        const bool math = (select & 0x3F) && ((control & 2) ? ((subOn & 0x1F) || (fr | fg | fb)) : (fr | fg | fb)) &&
                          (control & 0x30) != 0x30 && ((control & 0x30) != 0x10 || subWindow);
        compositionC += math;
        const bool subDrawn = math && (control & 2) && (subOn & 0x1F);
        const uint32_t fixed = GFX.BuildPixel(fr, fg, fb), back = IPPU.NativeColours[0];
        std::vector<bool> mainCols[3], subCols[3];
        for (uint32_t n = 0; n < 3; n++) {
            // Clip ranges hold for the whole frame, as no register changes while it runs, so the
            // columns are worked out once per round.
            mainCols[n] = Columns(mainClip, n);
            subCols[n] = Columns(subClip, n);
        }
        const std::vector<bool> mainKeep = Columns(mainClip, 5), subMath = Columns(subClip, 5);
        static const uint8_t depth[3][2] = {{10, 14}, {9, 13}, {3, 6}};
        auto winner = [&](uint8_t on, const std::vector<bool> *cols, uint32_t x, uint32_t y, uint32_t &colour) {
            uint32_t best = 0, bit = 0;
            for (uint32_t n = 0; n < 3; n++) {
                if (!(on & (1u << n)) || !cols[n][x])
                    continue;
                bool high = false;
                const uint32_t c = PlainPixel(1, n, x, y, &high);
                if (c && depth[n][high] > best) {
                    best = depth[n][high];
                    bit = 1u << n;
                    colour = IPPU.NativeColours[c];
                }
            }
            return bit;
        };
        const bool sub = (select & 0x80) != 0, half = (select & 0x40) != 0, subScreen = (control & 2) != 0;
        uint32_t bad = 0;
        for (uint32_t y = 0; y < 224; y++)
            for (uint32_t x = 0; x < 256; x++) {
                uint32_t want;
                uint32_t a = 0;
                // The colour starts at 0 and not at the backdrop, because here the backdrop
                // depends on the colour window and is chosen separately below.
                const uint32_t mainBit = winner(mainOn, mainCols, x, y, a);
                if (!math) {
                    // Composition B: black outside the main colour window, the
                    // main layers over the backdrop inside it.
                    want = mainBit ? a : (!mainWindow || mainKeep[x]) ? back : 0;
                } else {
                    // What lies beneath: 0 no math, 1 the fixed colour, 2 a sub pixel.
                    uint32_t b = 0, under = subWindow ? (subMath[x] ? 1 : 0) : 1;
                    // A sub pixel sets 2 even in a column that the colour window excludes; only
                    // its own layer's columns limit it. Elsewhere the window chooses between the
                    // fixed colour and no math.
                    if (subDrawn && winner(subOn, subCols, x, y, b))
                        under = 2;
                    const uint32_t other = under == 2 ? b : fixed;
                    if (mainBit) {
                        want = a;
                        // With the sub screen selected but no sub pixel beneath, the fixed colour
                        // is used at full strength. With the fixed colour selected it is halved
                        // under main pixels.
                        const bool halve = half && (under == 2 || !subScreen);
                        const bool keep = half && !subScreen && under == 2;
                        if ((select & mainBit) && under && !keep)
                            want = sub ? (halve ? ColourSubHalf(a, other) : ColourSub(a, other))
                                       : (halve ? ColourAddHalf(a, other) : ColourAdd(a, other));
                    } else if (!mainWindow || mainKeep[x]) {
                        // The backdrop is halved only against a sub pixel, so a fixed colour is
                        // added to it or subtracted from it in full.
                        want = back;
                        if ((select & 0x20) && under)
                            want = sub ? (half && under == 2 ? ColourSubHalf(back, other) : ColourSub(back, other))
                                       : (half && under == 2 ? ColourAddHalf(back, other) : ColourAdd(back, other));
                    } else {
                        // Outside the main colour window: the sub screen over black.
                        want = under == 2 ? b : under == 1 ? fixed : 0;
                    }
                }
                if (s.Pixel(x, y) != (want & 0xFFFF) && ++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << s.Pixel(x, y)
                                  << ", the model says 0x" << want;
            }
        EXPECT_EQ(bad, 0u);
    }
    // Math must have applied in more than 15 of the 60 rounds, or the second branch was hardly
    // tested.
    EXPECT_GT(compositionC, 15u);
}

}  // namespace
