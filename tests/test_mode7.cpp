// Mode 7 drawers against a direct per-pixel evaluation of the transform.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gfx/mode7.h"
#include "tests/support/render_harness.h"
#include "tests/support/render_fixture.h"

namespace {

using gfx2test::kWidth;

// Sign-extends the low 13 bits, the width of the scroll and centre values, and drops the bits
// above them. Flipping bit 12 and subtracting 0x1000 moves the upper half of the range below zero:
// 0x1FF0 becomes 0x0FF0, and less 0x1000 that is -16, while 5 becomes 0x1005 and comes back as 5.
int32_t Sign13(uint32_t v) { return static_cast<int32_t>((v & 0x1FFF) ^ 0x1000) - 0x1000; }

// A to D are 8.8 fixed point, so 256 means a step of one plane pixel per screen pixel. H, V, X and
// Y may be given in raw 13-bit form because Expected sign-extends them: 0x1F80 in V stands for
// -128.
struct M7Case {
    const char *name;
    int16_t A, B, C, D, X, Y;
    uint16_t H, V;  // as latched: V is the register value plus one
    uint8_t repeat, hflip, vflip, extbg;
    // x1 is exclusive. Latch and Expected both take x1 <= x0 to mean no clipping, and they have to
    // agree on that test.
    int32_t x0, x1;  // one clip range, or 0..0 for the whole line
};

class Mode7Test : public gfx2test::RenderFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The first 32 KB hold the whole plane, with map bytes at even addresses and texels at odd
    // ones. About a quarter of the texels are forced to 0 so that transparent pixels turn up all
    // over the picture. Map bytes stay random; even tile 255 ends at 255 * 128 + 127, the last
    // byte filled here. The fixed seed makes a failure repeatable.
    void SetUp() override
    {
        SetUpFrame(GetParam());
        std::mt19937 rng(77);
        for (uint32_t i = 0; i < 0x8000; i++) {
            const uint8_t v = static_cast<uint8_t>(rng());
            Memory.VRAM[i] = (i & 1) && (rng() % 4 == 0) ? 0 : v;
        }
        // A few EXTBG probes in tile 0x00's neighbour tile data.
        GFX.MathControl = 0;
    }

    // Main depth as it was just before the drawer ran. Draw fills it and Check compares against
    // it, so a Check needs a Draw of the same case before it.
    std::vector<uint8_t> before;

    // Matrix and scroll are stored per line, with both ends of the range included; the rest is set
    // once for the band. The scroll goes to BG[0] even for EXTBG, which differs in its layer
    // number, clip column and mask.
    void Latch(const M7Case &c, uint32_t startY, uint32_t endY)
    {
        for (uint32_t y = startY; y <= endY; y++) {
            LineMatrixData[y] = SLineMatrix{c.A, c.B, c.C, c.D, c.X, c.Y};
            LineData[y].BG[0].HOffset = c.H;
            LineData[y].BG[0].VOffset = c.V;
        }
        PPU.M7Repeat = c.repeat;
        PPU.M7HFlip = c.hflip;
        PPU.M7VFlip = c.vflip;
        Mode7Mask = c.extbg ? 0x7F : 0xFF;
        const int layer = c.extbg ? 1 : 0;
        // A Count of 0 stands for a whole, unclipped line. Clearing also drops the range of the
        // previous case, which would otherwise narrow the cases after it.
        memset(&clip, 0, sizeof(clip));
        if (c.x1 > c.x0) {
            clip.Count[layer] = 1;
            clip.Left[0][layer] = c.x0;
            clip.Right[0][layer] = c.x1;
        }
        StartY = startY;
        EndY = endY;
    }

    // The texel a screen pixel shows, or -1 when it is not drawn.
    int Expected(const M7Case &c, int32_t x, int32_t y) const
    {
        const int32_t x0 = c.x1 > c.x0 ? c.x0 : 0, x1 = c.x1 > c.x0 ? c.x1 : 256;
        if (x < x0 || x >= x1)
            return -1;
        // The centre is cut to 13 bits like the scroll: -200 is 0xFF38, its low 13 bits are
        // 0x1F38, and that extends to -200 again, while 0x1F00 in X comes out as -256.
        const int32_t h = Sign13(c.H), v = Sign13(c.V), cx = Sign13(static_cast<uint16_t>(c.X)),
                      cy = Sign13(static_cast<uint16_t>(c.Y));
        const int32_t l = c.vflip ? v + 261 - y : y + v;
        // The mirror lies in the middle of the clip range, not of the screen. For the range 100 to
        // 150, x = 100 samples s = 149; without a clip this is 255 - x.
        const int32_t s = c.hflip ? x0 + x1 - 1 - x : x;
        // The distance from the centre is multiplied and the centre added back in 8.8 form. The
        // shift rounds down, so a position of -0.5 belongs to plane pixel -1 and counts as
        // outside.
        int32_t X = (c.A * (h + s - cx) + c.B * (l - cy) + (cx << 8)) >> 8;
        int32_t Y = (c.C * (h + s - cx) + c.D * (l - cy) + (cy << 8)) >> 8;
        uint8_t texel;
        // One test catches either coordinate outside 0 to 1023, since a negative number has the
        // high bits set too. Repeat 0 wraps and falls through to the ordinary lookup, so 1024
        // reads column 0; repeat 1 and 2 both leave the pixel undrawn.
        if ((X | Y) & ~1023) {
            if (c.repeat == 0) {
                X &= 1023;
                Y &= 1023;
            } else if (c.repeat == 3) {
                // Outside the plane, repeat 3 shows tile 0 addressed by the scrolled screen
                // position, not by X and Y, so this fill is neither rotated nor scaled. It returns
                // at once because X and Y are still out of range for the map lookup below.
                texel = Memory.VRAM[(((l & 7) << 4) + (((s + h) & 7) << 1)) + 1];
                return texel ? texel : -1;
            } else {
                return -1;
            }
        }
        // A map row is 128 entries two bytes apart, or 256 bytes, and a tile is 64 texels spaced
        // the same way, or 128 bytes. For X = 9, Y = 17 the map byte is 2 * 256 + 2 = 514 and the
        // texel is byte 16 + 2 + 1 = 19 of that tile.
        const uint8_t tile = Memory.VRAM[(Y >> 3) * 256 + (X >> 3) * 2];
        texel = Memory.VRAM[tile * 128 + (Y & 7) * 16 + (X & 7) * 2 + 1];
        // All eight bits are returned and Check applies the mask later. Masking here would turn an
        // EXTBG texel of 0x80 into a transparent one.
        return texel ? texel : -1;
    }

    // Walks the full picture rather than the band alone, so a stray pixel outside the band, the
    // clip range or the depth test fails as well. A failed ASSERT leaves just this function, which
    // is why a caller with more cases to run looks at HasFatalFailure.
    void Check(const M7Case &c, uint32_t startY, uint32_t endY)
    {
        const std::vector<uint8_t> &depthBefore = before;
        const uint8_t mask = c.extbg ? 0x7F : 0xFF;
        int drawn = 0;
        for (uint32_t y = 0; y < 224; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint32_t p = y * kWidth + x;
                const int t = (y >= startY && y <= endY && depthBefore[p] < GFX.DepthTest) ? Expected(c, x, y) : -1;
                if (t < 0) {
                    ASSERT_EQ(Pixel(p), Sentinel()) << c.name << " at " << x << "," << y;
                    ASSERT_EQ(mainDepth[p], depthBefore[p]) << c.name << " at " << x << "," << y;
                } else {
                    drawn++;
                    ASSERT_EQ(Pixel(p), Colour(t & mask)) << c.name << " at " << x << "," << y;
                    ASSERT_EQ(mainDepth[p], GFX.DepthWrite) << c.name << " at " << x << "," << y;
                }
            }
        }
        // Without this, a case whose every pixel is expected blank would pass while testing
        // nothing.
        EXPECT_GT(drawn, 0) << c.name;
    }

    // The depth copy has to come first because the drawer overwrites mainDepth. The layer number
    // passed on is the clip column that Latch filled.
    void Draw(const M7Case &c)
    {
        before = mainDepth;
        if (bytes == 1)
            DrawBGMode7Background(GFX.FrameBuffer, c.extbg ? 1 : 0);
        else
            DrawBGMode7Background16(GFX.FrameBuffer, c.extbg ? 1 : 0);
    }
};

// 256 * cos(0.5) is 224.66 and is kept as 225; the sine, 122.73, becomes 123.
const int16_t kCos = static_cast<int16_t>(std::lround(256 * std::cos(0.5)));
const int16_t kSin = static_cast<int16_t>(std::lround(256 * std::sin(0.5)));

// Other tests pick entries by position, so entry 0 has to stay the identity and entry 1 the
// rotation. The four zoom-out cases share one matrix and differ in repeat alone, which isolates
// the handling of pixels outside the plane.
const M7Case kCases[] = {
    {"identity", 256, 0, 0, 256, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {"rotation", kCos, kSin, static_cast<int16_t>(-kSin), kCos, 128, 112, 40, 30, 0, 0, 0, 0, 0, 0},
    {"wrap at H 1020", 256, 0, 0, 256, 0, 0, 1020, 1, 0, 0, 0, 0, 0, 0},
    {"zoom out, repeat 0", 600, 50, -80, 700, 100, 100, 0x1FF0, 0x1F80, 0, 0, 0, 0, 0, 0},
    {"zoom out, repeat 1", 600, 50, -80, 700, 100, 100, 0x1FF0, 0x1F80, 1, 0, 0, 0, 0, 0},
    {"zoom out, repeat 2", 600, 50, -80, 700, 100, 100, 0x1FF0, 0x1F80, 2, 0, 0, 0, 0, 0},
    {"zoom out, repeat 3", 600, 50, -80, 700, 100, 100, 0x1FF0, 0x1F80, 3, 0, 0, 0, 0, 0},
    {"negative centre", -300, 20, 10, 180, 0x1F00, -200, 5, 0x1FF0, 3, 0, 0, 0, 0, 0},
    {"hflip, clip 100-150", kCos, kSin, static_cast<int16_t>(-kSin), kCos, 64, 64, 12, 7, 0, 1, 0, 0, 100, 150},
    {"vflip", 256, 0, 0, 256, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
    {"both flips, repeat 3", 400, -90, 90, 400, 20, 30, 0x1F00, 0x1F00, 3, 1, 1, 0, 17, 203},
    {"EXTBG", 256, 0, 0, 256, 0, 0, 3, 9, 0, 0, 0, 1, 0, 0},
};

TEST_P(Mode7Test, MatchesDirectTransform)
{
    for (const M7Case &c : kCases) {
        ClearScreen();
        // A stripe that already holds a nearer layer.
        for (uint32_t y = 0; y < 224; y++)
            for (uint32_t x = 60; x < 70; x++)
                mainDepth[y * kWidth + x] = 5;
        // The depth test is strict: the stripe's 5 is not below 5, so those ten columns keep their
        // colour and depth. Drawn pixels get depth 5 too, so the screen has to be cleared before
        // the next case or nothing more would pass.
        GFX.DepthTest = 5;
        GFX.DepthWrite = 5;
        Latch(c, 0, 223);
        Draw(c);
        Check(c, 0, 223);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(Mode7Test, DrawsOnlyTheBand)
{
    const M7Case &c = kCases[1];
    ClearScreen();
    GFX.DepthTest = GFX.DepthWrite = 5;
    Latch(c, 0, 223);
    // Latch has just set the range to the full screen, so the narrower band must be stored after
    // it. All 224 lines carry a valid matrix, so a drawer that overran the band would leave pixels
    // for Check to find.
    StartY = 37;
    EndY = 90;
    Draw(c);
    Check(c, 37, 90);
}

TEST_P(Mode7Test, IdentityShowsPlaneOneLineDown)
{
    ClearScreen();
    GFX.DepthTest = GFX.DepthWrite = 5;
    Latch(kCases[0], 0, 223);
    Draw(kCases[0]);
    for (uint32_t y : {0u, 100u, 223u}) {
        for (uint32_t x : {0u, 7u, 255u}) {
            const uint32_t py = y + 1;
            const uint8_t tile = Memory.VRAM[(py >> 3) * 256 + (x >> 3) * 2];
            const uint8_t texel = Memory.VRAM[tile * 128 + (py & 7) * 16 + (x & 7) * 2 + 1];
            EXPECT_EQ(Pixel(y * kWidth + x), texel ? Colour(texel) : Sentinel()) << x << "," << y;
        }
    }
}

TEST_P(Mode7Test, ExtbgMasksAfterTheTransparencyTest)
{
    // Plane pixel (0, 1) is texel 0 of row 1 of the tile named at map (0, 0).
    ClearScreen();
    // Both patched addresses are odd, so the map bytes stay as they are, and screen pixels 0 and 1
    // fall in the same map cell. 0x80 is not zero and so is drawn, depth included, although its
    // low seven bits give colour 0; 0x85 gives colour 5.
    const uint8_t tile = Memory.VRAM[0];
    Memory.VRAM[tile * 128 + 16 + 1] = 0x80;
    Memory.VRAM[tile * 128 + 16 + 3] = 0x85;
    GFX.DepthTest = GFX.DepthWrite = 3;
    M7Case c = kCases[0];
    c.extbg = 1;
    Latch(c, 0, 0);
    Draw(c);
    EXPECT_EQ(Pixel(0), Colour(0));
    EXPECT_EQ(mainDepth[0], 3);
    EXPECT_EQ(Pixel(1), Colour(5));
}

INSTANTIATE_TEST_SUITE_P(PixelDepth, Mode7Test, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Sixteen" : "Eight"; });

// The colour-math and smoothing drawers, 16-bit only.
class Mode7MathTest : public gfx2test::RenderFixture {
protected:
    void SetUp() override
    {
        SetUpFrame(true);
        std::mt19937 rng(99);
        for (uint32_t i = 0; i < 0x8000; i++)
            Memory.VRAM[i] = (i & 1) && rng() % 4 == 0 ? 0 : static_cast<uint8_t>(rng());
        for (uint32_t p = 0; p < kWidth * gfx2test::kLines; p++) {
            const uint16_t v = static_cast<uint16_t>(rng());
            memcpy(&sub[2 * p], &v, 2);
            // Sub depths run 0, 1, then something from 2 to 31, over and over, so the three
            // blending rules all occur on each line.
            subDepth[p] = static_cast<uint8_t>(p % 3 == 2 ? 2 + rng() % 30 : p % 3);
        }
        for (int i = 0; i < 256; i++)
            IPPU.NativeColours[i] = static_cast<uint16_t>(rng());
        GFX.FixedColour = GFX.BuildPixel(9, 20, 31);
        GFX.DepthTest = GFX.DepthWrite = 37;
        Mode7Mask = 0xFF;
        PPU.M7HFlip = PPU.M7VFlip = 0;
        PPU.M7Repeat = 0;
        StartY = 0;
        EndY = 223;
    }

    void LatchAll(int16_t a, int16_t b, int16_t c, int16_t d, int16_t cx, int16_t cy, uint16_t h, uint16_t v)
    {
        for (uint32_t y = 0; y < 224; y++) {
            LineMatrixData[y] = SLineMatrix{a, b, c, d, cx, cy};
            LineData[y].BG[0].HOffset = h;
            LineData[y].BG[0].VOffset = v;
        }
    }

    // Wraps as repeat 0 does, which SetUp selects, so callers may pass negative positions and
    // neighbours past the edge: -1 reads column 1023. A result of 0 means transparent.
    static uint32_t TexelAt(int32_t x, int32_t y)
    {
        x &= 1023;
        y &= 1023;
        const uint8_t tile = Memory.VRAM[(y >> 3) * 256 + (x >> 3) * 2];
        return Memory.VRAM[tile * 128 + (y & 7) * 16 + (x & 7) * 2 + 1];
    }

    // Takes a copy because the next ClearScreen and draw reuse the same buffer.
    std::vector<uint16_t> Frame() const
    {
        std::vector<uint16_t> out(kWidth * 224);
        memcpy(out.data(), frame.data(), out.size() * 2);
        return out;
    }
};

typedef void (*Mode7Drawer)(uint8_t *, int);
typedef uint32_t (*ColourOp)(uint32_t, uint32_t);

TEST_F(Mode7MathTest, RulesFollowTheSubDepth)
{
    struct Case {
        const char *name;
        Mode7Drawer drawer;
        // The halving drawers still use the full operation with the fixed colour; halving applies
        // to blends with a sub-screen pixel alone.
        ColourOp withFixed, withSub;
    } cases[] = {
        {"Add", DrawBGMode7Background16Add, ColourAdd, ColourAdd},
        {"Add1_2", DrawBGMode7Background16Add1_2, ColourAdd, ColourAddHalf},
        {"Sub", DrawBGMode7Background16Sub, ColourSub, ColourSub},
        {"Sub1_2", DrawBGMode7Background16Sub1_2, ColourSub, ColourSubHalf},
    };
    const int16_t c = static_cast<int16_t>(std::lround(256 * std::cos(1.1))),
                  s = static_cast<int16_t>(std::lround(256 * std::sin(1.1)));
    LatchAll(c, s, static_cast<int16_t>(-s), c, 128, 112, 7, 3);
    for (const Case &k : cases) {
        ClearScreen();
        GFX.TargetDepth = GFX.MainDepth;
        k.drawer(GFX.FrameBuffer, 0);
        for (uint32_t y = 0; y < 224; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint32_t p = y * kWidth + x;
                const int32_t l = static_cast<int32_t>(y) + 3;
                // The matrix entries are 116 and 228 here. At x = 0, y = 0 this is (116 * -121 +
                // 228 * -109 + 32768) >> 8 = -24, which TexelAt wraps to column 1000.
                const int32_t X = (c * (7 + static_cast<int32_t>(x) - 128) + s * (l - 112) + (128 << 8)) >> 8;
                const int32_t Y = (-s * (7 + static_cast<int32_t>(x) - 128) + c * (l - 112) + (112 << 8)) >> 8;
                const uint32_t texel = TexelAt(X, Y);
                if (!texel) {
                    ASSERT_EQ(Pixel(p), Sentinel()) << k.name << " at " << x << "," << y;
                    continue;
                }
                const uint32_t colour = IPPU.NativeColours[texel];
                uint16_t under;
                memcpy(&under, &sub[2 * p], 2);
                // Sub depth 0 leaves the main colour unblended, 1 blends it with the fixed colour,
                // and 2 or more with the sub-screen pixel.
                const uint32_t expected = subDepth[p] == 0   ? colour
                                          : subDepth[p] == 1 ? k.withFixed(colour, GFX.FixedColour)
                                                             : k.withSub(colour, under);
                ASSERT_EQ(Pixel(p), expected & 0xFFFF)
                    << k.name << " at " << x << "," << y << " sub depth " << +subDepth[p];
                ASSERT_EQ(mainDepth[p], 37);
            }
        }
    }
}

TEST_F(Mode7MathTest, SmoothingKeepsIdentityBandsAndFiltersTheRest)
{
    // An identity band is drawn unfiltered.
    LatchAll(256, 0, 0, 256, 0, 0, 5, 9);
    DrawBGMode7Background16(GFX.FrameBuffer, 0);
    const auto plain = Frame();
    ClearScreen();
    DrawBGMode7Background16_i(GFX.FrameBuffer, 0);
    EXPECT_EQ(Frame(), plain);

    // Half-size steps: a bilinear filter with 5-bit weights.
    LatchAll(128, 0, 0, 128, 0, 0, 0, 1);
    for (uint8_t flip : {0, 1}) {
        PPU.M7HFlip = flip;
        ClearScreen();
        DrawBGMode7Background16_i(GFX.FrameBuffer, 0);
        int filtered = 0;
        for (uint32_t y = 0; y < 224; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const int32_t sx = flip ? 255 - static_cast<int32_t>(x) : static_cast<int32_t>(x);
                const int32_t fx = 128 * sx, fy = 128 * (static_cast<int32_t>(y) + 1);
                // With the horizontal flip the neighbours lie one step back on both axes, the row
                // as well as the column.
                const int32_t X = fx >> 8, Y = fy >> 8, t = flip ? -1 : 1;
                const uint32_t t0 = TexelAt(X, Y);
                const uint32_t p = y * kWidth + x;
                // The base texel alone decides transparency. A transparent neighbour still adds
                // colour 0 to the mix.
                if (!t0) {
                    ASSERT_EQ(Pixel(p), Sentinel());
                    continue;
                }
                // The four weights add up to 32. Half-way between pixels on both axes wx and wy
                // are 16 and k is 8, giving 8 for each sample; half-way on x alone gives 16, 16,
                // 0, 0.
                const uint32_t wx = (fx & 255) >> 3, wy = (fy & 255) >> 3, k = (wx * wy) >> 5;
                const uint32_t col[4] = {IPPU.NativeColours[t0], IPPU.NativeColours[TexelAt(X + t, Y)],
                                         IPPU.NativeColours[TexelAt(X, Y + t)],
                                         IPPU.NativeColours[TexelAt(X + t, Y + t)]};
                const uint32_t wt[4] = {32 - wx - wy + k, wx - k, wy - k, k};
                // Green is moved up 16 bits so that each field has five free bits above it and the
                // weighted sums cannot run into one another. The largest green sum, 63 * 32 =
                // 2016, just fits bits 21 to 31.
                uint32_t sum = 0;
                for (int i = 0; i < 4; i++)
                    sum += ((col[i] & 0xF81F) | ((col[i] & 0x07E0) << 16)) * wt[i];
                const uint32_t expected = ((sum >> 5) & 0xF81F) | ((sum >> 21) & 0x07E0);
                filtered += wx || wy;
                ASSERT_EQ(Pixel(p), expected) << x << "," << y << " flip " << +flip;
            }
        }
        EXPECT_GT(filtered, 1000);
    }

    // Steep steps in repeat 0: four samples a quarter step apart, averaged.
    PPU.M7HFlip = 0;
    LatchAll(600, 40, -30, 500, 0, 0, 0, 1);
    ClearScreen();
    DrawBGMode7Background16_i(GFX.FrameBuffer, 0);
    for (uint32_t y = 0; y < 224; y += 7) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const int32_t l = static_cast<int32_t>(y) + 1;
            // The first sample lies a quarter step before the pixel on both axes. The shift rounds
            // down, so -30 >> 2 is -8 and not -7; the comparison is exact, so that rounding
            // matters.
            const int32_t aa = 600 * static_cast<int32_t>(x) - (600 >> 2),
                          cc = -30 * static_cast<int32_t>(x) - (-30 >> 2);
            const int32_t bb = 40 * l - (40 >> 2), dd = 500 * l - (500 >> 2);
            const int32_t px = aa + bb, py = cc + dd;
            const uint32_t t0 = TexelAt(px >> 8, py >> 8);
            const uint32_t p = y * kWidth + x;
            if (!t0) {
                ASSERT_EQ(Pixel(p), Sentinel());
                continue;
            }
            // The other samples are half a step on: 300 and -15 along x, 20 and 250 along y, 320
            // and 235 for both together.
            const uint32_t expected =
                Q_INTERPOLATE(IPPU.NativeColours[t0], IPPU.NativeColours[TexelAt((px + 300) >> 8, (py - 15) >> 8)],
                              IPPU.NativeColours[TexelAt((px + 20) >> 8, (py + 250) >> 8)],
                              IPPU.NativeColours[TexelAt((px + 320) >> 8, (py + 235) >> 8)]);
            ASSERT_EQ(Pixel(p), expected & 0xFFFF) << x << "," << y;
        }
    }
}

TEST(Mode7Average, FourEqualPixelsAverageToThemselves)
{
    TavSetRenderPixelFormat(0);
    // A quarter of red 31 is 7, and four of those make just 28, so the low bits lost in each
    // quarter have to be summed and carried to give 31 back.
    for (uint32_t a : {0x0000u, 0xFFFFu, 0x1234u, 0xF81Fu, 0x07E0u, 0x8421u})
        EXPECT_EQ(Q_INTERPOLATE(a, a, a, a) & 0xFFFF, a) << std::hex << a;
    // Red 31 and red 0, twice each, average to red 15 (quarter sums truncate).
    EXPECT_EQ(Q_INTERPOLATE(0xF800, 0xF800, 0, 0) & 0xFFFF, 0x7800u);
}

// Whole frames from register writes: matrix, centre, scroll and $211A
// through the ports, drawn by the band flush.
TEST(Mode7Frame, RegistersToPixels)
{
    using gfxtest::HarnessOptions;
    using gfxtest::RenderHarness;
    struct Case {
        const char *name;
        int16_t a, b, c, d, cx, cy, h, v;  // v is the register value
        uint8_t r211a, r2133, r212c, r2130;
    } cases[] = {
        {"identity", 256, 0, 0, 256, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00},
        {"rotation, wrap", 181, -181, 181, 181, 128, 100, -40, 300, 0x00, 0x00, 0x01, 0x00},
        {"scaled, repeat 2, flips", 300, 20, -20, 340, 64, 64, 700, 50, 0x83, 0x00, 0x01, 0x00},
        {"EXTBG from BG2 alone", 256, 0, 0, 256, 0, 0, 0, 0, 0xC0, 0x40, 0x02, 0x00},
        {"direct colour", 200, 10, -10, 200, 50, 50, 3, 4, 0x00, 0x00, 0x01, 0x01},
    };
    for (bool sixteen : {true, false}) {
        for (const Case &k : cases) {
            RenderHarness h{HarnessOptions{sixteen, sixteen, false}};
            // Two writes are needed because forced blank follows bit 7 only when that bit differs
            // from the stored byte, which is 0 after a reset. 0x8F sets the bit, and 0x0F then
            // clears it and shows the picture at full brightness.
            h.Write(0x2100, 0x8F);
            h.Write(0x2100, 0x0F);
            std::mt19937 rng(5);
            // Each word holds a map byte below and a texel above, and about a third of the texels
            // are 0 to let the backdrop through.
            std::vector<uint16_t> words(0x4000);
            for (auto &w : words)
                w = uint16_t((rng() & 0xFF) | (rng() % 3 ? rng() & 0xFF : 0) << 8);
            h.PokeVram(0, words);
            for (int i = 0; i < 256; i++)
                h.PokeColour(uint8_t(i), uint16_t((i * 0x0421) ^ (i << 3)) & 0x7FFF);
            h.Write(0x2105, 0x07);
            h.Write(0x211A, k.r211a);
            h.Write(0x2133, k.r2133);
            h.Write16(0x211B, uint16_t(k.a));
            h.Write16(0x211C, uint16_t(k.b));
            h.Write16(0x211D, uint16_t(k.c));
            h.Write16(0x211E, uint16_t(k.d));
            h.Write16(0x211F, uint16_t(k.cx));
            h.Write16(0x2120, uint16_t(k.cy));
            h.Write16(0x210D, uint16_t(k.h));
            h.Write16(0x210E, uint16_t(k.v));
            h.Write(0x212C, k.r212c);
            h.Write(0x2130, k.r2130);
            h.RunFrame();
            ASSERT_TRUE(h.GuardsIntact());

            const uint8_t *vram = Memory.VRAM;
            const bool hflip = k.r211a & 1, vflip = k.r211a & 2;
            const int repeat = k.r211a >> 6;
            const uint8_t mask = (k.r2133 & 0x40) ? 0x7F : 0xFF;
            int drawn = 0;
            for (int32_t y = 0; y < 224; y++) {
                for (int32_t x = 0; x < 256; x++) {
                    const int32_t vv = Sign13(uint16_t(k.v + 1)), hh = Sign13(uint16_t(k.h));
                    const int32_t l = vflip ? vv + 261 - y : y + vv;
                    const int32_t s = hflip ? 255 - x : x;
                    int32_t X = (k.a * (hh + s - k.cx) + k.b * (l - k.cy) + (k.cx << 8)) >> 8;
                    int32_t Y = (k.c * (hh + s - k.cx) + k.d * (l - k.cy) + (k.cy << 8)) >> 8;
                    int texel = -1;
                    // Repeat 3 goes to the wrapping branch, which is enough because the one case
                    // using it is an identity that stays inside the plane. A repeat 3 case that
                    // leaves the plane would need the tile 0 rule from Expected.
                    if (((X | Y) & ~1023) && repeat >= 1 && repeat <= 2) {
                        texel = 0;
                    } else {
                        X &= 1023;
                        Y &= 1023;
                        texel = vram[vram[(Y >> 3) * 256 + (X >> 3) * 2] * 128 + (Y & 7) * 16 + (X & 7) * 2 + 1];
                    }
                    // The backdrop is colour 0 whatever the texel's masked value.
                    const uint32_t index = texel ? (texel & mask) : 0;
                    drawn += texel != 0;
                    // 8-bit frames keep the index; 16-bit ones look it up, in the
                    // direct-colour map when $2130 bit 0 asks for it.
                    const uint32_t expected = !sixteen               ? index
                                              : k.r2130 & 1 && texel ? DirectColourMaps[0][index]
                                                                     : IPPU.NativeColours[index];
                    ASSERT_EQ(h.Pixel(uint32_t(x), uint32_t(y)), expected)
                        << k.name << " at " << x << "," << y << " sixteen " << sixteen;
                }
            }
            EXPECT_GT(drawn, 1000) << k.name;
        }
    }
}

}  // namespace
