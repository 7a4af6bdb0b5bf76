// Mode 7 drawers against a direct per-pixel evaluation of the transform.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gfx/mode7.h"
#include "test_sprites_fixture.h"

namespace {

using gfx2test::kWidth;

int32_t Sign13(uint32_t v) { return static_cast<int32_t>((v & 0x1FFF) ^ 0x1000) - 0x1000; }

struct M7Case {
    const char *name;
    int16_t A, B, C, D, X, Y;
    uint16_t H, V;     // as latched: V is the register value plus one
    uint8_t repeat, hflip, vflip, extbg;
    int32_t x0, x1;    // one clip range, or 0..0 for the whole line
};

class Mode7Test : public gfx2test::RenderFixture, public ::testing::WithParamInterface<bool> {
protected:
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

    std::vector<uint8_t> before;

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
        const int32_t h = Sign13(c.H), v = Sign13(c.V), cx = Sign13(static_cast<uint16_t>(c.X)),
                      cy = Sign13(static_cast<uint16_t>(c.Y));
        const int32_t l = c.vflip ? v + 261 - y : y + v;
        const int32_t s = c.hflip ? x0 + x1 - 1 - x : x;
        int32_t X = (c.A * (h + s - cx) + c.B * (l - cy) + (cx << 8)) >> 8;
        int32_t Y = (c.C * (h + s - cx) + c.D * (l - cy) + (cy << 8)) >> 8;
        uint8_t texel;
        if ((X | Y) & ~1023) {
            if (c.repeat == 0) {
                X &= 1023;
                Y &= 1023;
            } else if (c.repeat == 3) {
                texel = Memory.VRAM[(((l & 7) << 4) + (((s + h) & 7) << 1)) + 1];
                return texel ? texel : -1;
            } else {
                return -1;
            }
        }
        const uint8_t tile = Memory.VRAM[(Y >> 3) * 256 + (X >> 3) * 2];
        texel = Memory.VRAM[tile * 128 + (Y & 7) * 16 + (X & 7) * 2 + 1];
        return texel ? texel : -1;
    }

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
        EXPECT_GT(drawn, 0) << c.name;
    }

    void Draw(const M7Case &c)
    {
        before = mainDepth;
        if (bytes == 1)
            DrawBGMode7Background(GFX.FrameBuffer, c.extbg ? 1 : 0);
        else
            DrawBGMode7Background16(GFX.FrameBuffer, c.extbg ? 1 : 0);
    }
};

const int16_t kCos = static_cast<int16_t>(std::lround(256 * std::cos(0.5)));
const int16_t kSin = static_cast<int16_t>(std::lround(256 * std::sin(0.5)));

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

TEST(Mode7Average, FourEqualPixelsAverageToThemselves)
{
    TavSetRenderPixelFormat(0);
    for (uint32_t a : {0x0000u, 0xFFFFu, 0x1234u, 0xF81Fu, 0x07E0u, 0x8421u})
        EXPECT_EQ(Q_INTERPOLATE(a, a, a, a) & 0xFFFF, a) << std::hex << a;
    // Red 31 and red 0, twice each, average to red 15 (quarter sums truncate).
    EXPECT_EQ(Q_INTERPOLATE(0xF800, 0xF800, 0, 0) & 0xFFFF, 0x7800u);
}

} // namespace
