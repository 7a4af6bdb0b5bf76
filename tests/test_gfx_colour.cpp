// Pixel layouts and the colour-math operations against their per-channel
// meaning, over every value of the drawn operand.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/render_harness.h"

namespace {

// Fields are kept by position, not colour, so one expected formula serves formats that differ only
// in channel order.
struct Channels {
    uint32_t v[3];  // top, middle, low field in native widths
};

// The low field starts at bit 0 and the outer fields are 5 bits wide in the listed layouts, so
// only these values vary.
struct LayoutInfo {
    uint32_t format;
    uint32_t topShift, midShift, midBits;
};

// Format, shift of the top field, shift of the middle field, middle width.
const LayoutInfo Layouts[] = {{0, 11, 5, 6}, {1, 10, 5, 5}, {3, 10, 5, 5}, {5, 10, 5, 5}};

// With the first layout 0x1234 splits into 2, 17 and 20.
Channels Split(const LayoutInfo &l, uint32_t p)
{
    return {{(p >> l.topShift) & 31, (p >> l.midShift) & ((1u << l.midBits) - 1), p & 31}};
}

// Nothing is masked here: a value too wide for its field would spill into the one above, so
// callers must pass values already in range.
uint32_t Join(const LayoutInfo &l, const Channels &c) { return c.v[0] << l.topShift | c.v[1] << l.midShift | c.v[2]; }

class GfxColour : public ::testing::Test {
protected:
    gfxtest::RenderHarness h;
    // The pixel format is global and outlives the fixture; tests that call the RGB565 builders
    // directly rely on format 0 being back.
    void TearDown() override { TavSetRenderPixelFormat(0); }
};

// For the layouts whose low-bits mask holds each channel's lowest bit, every
// operation is exact per channel; checked for all a against a spread of b.
TEST_F(GfxColour, OperationsMatchPerChannelMeaning)
{
    for (const LayoutInfo &l : Layouts) {
        SCOPED_TRACE(l.format);
        ASSERT_EQ(TavSetRenderPixelFormat(l.format), 1);
        TavGraphicsDeinit();
        ASSERT_EQ(TavGraphicsInit(), 1);
        // The 5-5-5 layouts leave bit 15 unused, so their operands stop at 0x7FFF.
        const uint32_t limit = l.format == 0 ? 0x10000 : 0x8000;
        const uint32_t maxes[3] = {31, (1u << l.midBits) - 1, 31};
        uint32_t bs[16];
        for (int i = 0; i < 16; i++)
            bs[i] = (uint32_t(i) * 0x9E3779B1u >> 7) % limit;
        // The two extremes are forced in: all fields zero, and all fields at their maximum.
        bs[0] = 0;
        bs[1] = limit - 1;
        for (uint32_t a = 0; a < limit; a++) {
            const Channels ca = Split(l, a);
            for (uint32_t b : bs) {
                const Channels cb = Split(l, b);
                Channels add, addHalf, sub, subHalf;
                for (int k = 0; k < 3; k++) {
                    // Subtraction drops the lowest bit of the second operand, while addition uses
                    // it whole.
                    const uint32_t x = ca.v[k], y = cb.v[k], y2 = y & ~1u;
                    add.v[k] = std::min(x + y, maxes[k]);
                    // No clamp is needed, since half the sum of two in-range values is in range
                    // again.
                    addHalf.v[k] = (x + y) >> 1;
                    // On underflow the lowest bit of x survives instead of a plain zero: x = 5, y
                    // = 9 gives y2 = 8 and a result of 1. The halved form below gives 0 there.
                    sub.v[k] = x >= y2 ? x - y2 : x & 1;
                    subHalf.v[k] = x >= y2 ? (x - y2) >> 1 : 0;
                }
                ASSERT_EQ(ColourAdd(a, b), Join(l, add)) << std::hex << a << " " << b;
                ASSERT_EQ(ColourAddHalf(a, b), Join(l, addHalf)) << std::hex << a << " " << b;
                ASSERT_EQ(ColourSub(a, b), Join(l, sub)) << std::hex << a << " " << b;
                ASSERT_EQ(ColourSubHalf(a, b), Join(l, subHalf)) << std::hex << a << " " << b;
            }
        }
    }
}

TEST_F(GfxColour, Rgb565Examples)
{
    const uint32_t a = BuildPixel2RGB565(10, 20, 5), b = BuildPixel2RGB565(3, 7, 9);
    EXPECT_EQ(ColourAdd(a, b), BuildPixel2RGB565(13, 27, 14));
    EXPECT_EQ(ColourAddHalf(a, b), BuildPixel2RGB565(6, 13, 7));
    // Per channel: 10 - 2 = 8, 20 - 6 = 14, and 5 is below 8, so only its lowest bit, 1, remains.
    EXPECT_EQ(ColourSub(a, b), BuildPixel2RGB565(8, 14, 1));
    EXPECT_EQ(ColourSubHalf(a, b), BuildPixel2RGB565(4, 7, 0));
    const uint32_t white = BuildPixel2RGB565(31, 63, 31);
    for (uint32_t p : {0u, 0x1234u, 0xFFFFu, a})
        EXPECT_EQ(ColourAdd(white, p), white);
    // Red 35 clamps to 31 and green 65 to 63, with no carry into a neighbouring field.
    EXPECT_EQ(ColourAdd(BuildPixel2RGB565(30, 60, 0), BuildPixel2RGB565(5, 5, 0)), BuildPixel2RGB565(31, 63, 0));
}

TEST_F(GfxColour, LayoutsAndFormatSelection)
{
    struct Row {
        // In the even formats pixel puts a 5-bit middle value one bit higher, at shift 6, while
        // pixel2 takes it in native 6-bit width at shift 5.
        uint32_t format, r, g, b, pixel, pixel2;
    };
    const Row rows[] = {
        {0, 1, 2, 3, 1 << 11 | 2 << 6 | 3, 1 << 11 | 2 << 5 | 3},
        {1, 1, 2, 3, 1 << 10 | 2 << 5 | 3, 1 << 10 | 2 << 5 | 3},
        {2, 1, 2, 3, 3 << 11 | 2 << 6 | 1, 3 << 11 | 2 << 5 | 1},
        {3, 1, 2, 3, 3 << 10 | 2 << 5 | 1, 3 << 10 | 2 << 5 | 1},
        {4, 1, 2, 3, 2 << 11 | 3 << 6 | 1, 2 << 11 | 3 << 5 | 1},
        {5, 1, 2, 3, 2 << 10 | 3 << 5 | 1, 2 << 10 | 3 << 5 | 1},
    };
    for (const Row &row : rows) {
        ASSERT_EQ(TavSetRenderPixelFormat(row.format), 1);
        EXPECT_EQ(GFX.BuildPixel(row.r, row.g, row.b), row.pixel) << row.format;
        EXPECT_EQ(GFX.BuildPixel2(row.r, row.g, row.b), row.pixel2) << row.format;
        uint32_t r, g, b;
        // The input is the BuildPixel form, so the middle channel comes back in its 5-bit scale.
        GFX.DecomposePixel(row.pixel, r, g, b);
        EXPECT_EQ(r, row.r);
        EXPECT_EQ(g, row.g);
        EXPECT_EQ(b, row.b);
    }
    // The masks of the table's rows, derived ones included.
    TavSetRenderPixelFormat(2);
    // Bit 6 marks the middle channel here, against bit 5 in format 0, whose mask is 0x821.
    EXPECT_EQ(RGB_LOW_BITS_MASK, 0x841u);
    EXPECT_EQ(TWO_LOW_BITS_MASK, 0x18C3u);
    EXPECT_EQ(HIGH_BITS_SHIFTED_TWO_MASK, 0x39CFu);
    EXPECT_EQ(FIRST_THIRD_COLOR_MASK, 0xF81Fu);
    TavSetRenderPixelFormat(1);
    EXPECT_EQ(HIGH_BITS_SHIFTED_TWO_MASK, 0x1CE7u);
    EXPECT_EQ(FIRST_THIRD_COLOR_MASK, 0x7C1Fu);
    TavSetRenderPixelFormat(0);
    EXPECT_EQ(RGB_REMOVE_LOW_BITS_MASK, ~0x821u);
    EXPECT_EQ(TWO_LOW_BITS_MASK, 0x1863u);
    EXPECT_EQ(HIGH_BITS_SHIFTED_TWO_MASK, 0x39E7u);
    // An unknown format changes nothing.
    EXPECT_EQ(TavSetRenderPixelFormat(6), 0);
    // Comparing the function pointer shows that the format 0 builder is still selected after the
    // rejected call.
    EXPECT_EQ(GFX.BuildPixel, BuildPixelRGB565);
    EXPECT_EQ(RGB_LOW_BITS_MASK, 0x821u);
}

TEST_F(GfxColour, DirectColourMaps)
{
    TavBuildDirectColourMaps();
    EXPECT_EQ(IPPU.DirectColourMapsStale, 0);
    for (uint32_t g = 0; g < 8; g++)
        for (uint32_t c = 0; c < 256; c += 7) {
            // Each channel joins bits of c with one bit of g placed just below them. For c = 252
            // and g = 7 this gives r = 18, gr = 30 and b = 28.
            const uint32_t r = (c & 7) << 2 | (g & 1) << 1, gr = (c & 0x38) >> 1 | (g & 2),
                           b = (c & 0xC0) >> 3 | (g & 4);
            ASSERT_EQ(DirectColourMaps[g][c], BuildPixelRGB565(r, gr, b));
        }
}

}  // namespace
