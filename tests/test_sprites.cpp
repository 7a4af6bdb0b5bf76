// Sprites: the visible list and whole scenes against the per-pixel model of
// tests/support/sprite_model.h, which decodes the sprite tiles straight from
// video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "gfx/sprites.h"
#include "tests/support/render_harness.h"
#include "tests/support/render_fixture.h"
#include "tests/support/sprite_model.h"

namespace {

using gfx2test::kWidth;
using spritetest::Hit;
using spritetest::ModelPixel;

void ClearSprites()
{
    for (auto &o : PPU.OBJ) {
        o = SSpriteAttr{};
        o.VPos = 240;  // below a 224-line screen and too high to show at the top
        o.HPos = -256;
    }
}

void SetSprite(int s, int16_t x, uint16_t y, uint16_t name, uint8_t palette, uint8_t priority, uint8_t large,
               uint8_t hflip = 0, uint8_t vflip = 0)
{
    auto &o = PPU.OBJ[s];
    o.HPos = x;
    o.VPos = y;
    o.Name = name;
    o.Palette = palette;
    o.Priority = priority;
    o.Size = large;
    o.HFlip = hflip;
    o.VFlip = vflip;
}

bool InClip(const SClipRecord &clip, int32_t x)
{
    if (clip.Count[4] == 0)
        return true;
    for (uint32_t r = 0; r < clip.Count[4]; r++)
        if (static_cast<uint32_t>(x) >= clip.Left[r][4] && static_cast<uint32_t>(x) < clip.Right[r][4])
            return true;
    return false;
}

// A slow reference for the plain plotters, pixel by pixel from video memory,
// so the drawer's geometry is checked apart from the fast plotters.
void ModelClippedTile(uint32_t tile, int32_t offset, uint32_t startPixel, uint32_t width, uint32_t startLine,
                      uint32_t lineCount)
{
    uint32_t addr = ((tile & 0x3FF) << BG.TileShift) + BG.TileAddress;
    if (tile & 0x100)
        addr += BG.NameSelect;
    const uint32_t palette = BG.StartPalette + (((tile >> 10) & BG.PaletteMask) << BG.PaletteShift);
    for (uint32_t i = 0; i < lineCount; i++) {
        const uint32_t row = (tile & 0x8000) ? 7 - (startLine / 8 + i) : startLine / 8 + i;
        for (uint32_t x = startPixel; x < startPixel + width; x++) {
            const uint32_t bit = (tile & 0x4000) ? x : 7 - x;
            uint32_t c = 0;
            for (uint32_t plane = 0; plane < BG.BitsPerPixel; plane++) {
                const uint8_t b = Memory.VRAM[(addr + (plane >> 1) * 16 + row * 2 + (plane & 1)) & 0xFFFF];
                c |= ((b >> bit) & 1) << plane;
            }
            const int32_t p = offset + static_cast<int32_t>(i * GFX.PixelsPerLine + x);
            ASSERT_GE(p, 0);
            ASSERT_LT(p, static_cast<int32_t>(GFX.PixelsPerLine * gfx2test::kLines));
            if (!c || GFX.TargetDepth[p] >= GFX.DepthTest)
                continue;
            const uint16_t colour = IPPU.NativeColours[palette + c];
            if (Settings.Sixteen)
                memcpy(GFX.TargetScreen + 2 * p, &colour, 2);
            else
                GFX.TargetScreen[p] = static_cast<uint8_t>(colour);
            GFX.TargetDepth[p] = GFX.DepthWrite;
        }
    }
}

void ModelTile(uint32_t tile, int32_t offset, uint32_t startLine, uint32_t lineCount)
{
    ModelClippedTile(tile, offset, 0, 8, startLine, lineCount);
}

struct SpriteParam {
    bool sixteen;
    bool model;  // reference plotters instead of the fast ones
};

void PrintTo(const SpriteParam &p, std::ostream *os)
{
    *os << (p.sixteen ? "16-bit" : "8-bit") << (p.model ? ", reference plotters" : "");
}

class SpriteTest : public gfx2test::RenderFixture, public ::testing::WithParamInterface<SpriteParam> {
protected:
    void SetUp() override
    {
        SetUpFrame(GetParam().sixteen);
        if (GetParam().model) {
            DrawTilePtr = ModelTile;
            DrawClippedTilePtr = ModelClippedTile;
        }
        std::mt19937 rng(1234);
        for (uint32_t i = 0; i < TAV_VRAM_SIZE; i++)
            Memory.VRAM[i] = static_cast<uint8_t>(rng() & rng());  // plenty of transparent pixels
        ClearSprites();
        PPU.FirstSpriteIndex = 0;
        PPU.VisibleLines = 224;
        PPU.OBJNameBase = 0x4000;
        PPU.OBJNameSelect = 0x2000;
        PPU.BGMode = 1;
        IPPU.SpriteListStale = 1;
        StartY = 0;
        EndY = 223;
    }

    void Render(uint8_t D = 0)
    {
        TavSetupOBJ();
        DrawOBJS(0, D);
    }

    // Compares the whole frame with the model for the band StartY..EndY.
    void CheckScene(const char *what, uint8_t D = 0)
    {
        int drawn = 0;
        for (int32_t y = 0; y < 224; y++) {
            for (int32_t x = 0; x < 256; x++) {
                const uint32_t p = y * kWidth + x;
                Hit h;
                if (y >= static_cast<int32_t>(StartY) && y <= static_cast<int32_t>(EndY) && InClip(clip, x))
                    h = ModelPixel(x, y);
                if (h.sprite < 0) {
                    ASSERT_EQ(Pixel(p), Sentinel()) << what << " at " << x << "," << y;
                    ASSERT_EQ(mainDepth[p], 0) << what << " at " << x << "," << y;
                } else {
                    drawn++;
                    ASSERT_EQ(Pixel(p), Colour(h.colour)) << what << " at " << x << "," << y << " sprite " << h.sprite;
                    ASSERT_EQ(mainDepth[p], D + 4 + 4 * PPU.OBJ[h.sprite].Priority) << what << " at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(drawn, 0) << what;
    }
};

TEST_P(SpriteTest, EdgeScenesInEverySize)
{
    for (uint8_t pair : {0, 1, 4, 6, 7}) {
        for (int flips : {0, 3}) {
            ClearScreen();
            ClearSprites();
            PPU.ObjSizePair = pair;
            const uint8_t h = flips & 1, v = flips >> 1;
            SetSprite(0, -5, 30, 0x010, 1, 0, 1, h, v);     // left edge, large
            SetSprite(1, 250, 60, 0x0F8, 2, 1, 0, h, v);    // right edge, small, crosses into table 2
            SetSprite(2, 100, 240, 0x1E0, 3, 2, 1, h, v);   // top edge: line -16
            SetSprite(3, -60, 130, 0x023, 4, 3, 1, !h, v);  // mostly off the left
            SetSprite(4, 20, 200, 0x140, 5, 0, 1, h, !v);   // runs off the bottom
            SetSprite(5, 240, 250, 0x07F, 6, 1, 1, h, v);   // top right corner
            SetSprite(6, 0, 0, 0x100, 7, 2, 0, h, v);       // at the origin
            SetSprite(7, 5, 35, 0x033, 0, 3, 0, !h, !v);    // under sprite 0
            IPPU.SpriteListStale = 1;
            Render();
            CheckScene(("pair " + std::to_string(pair) + " flips " + std::to_string(flips)).c_str());
            if (HasFatalFailure())
                return;
        }
    }
}

// Pairs 6 and 7 are rectangular: 16x32 small, 32x64 (pair 6) or 32x32
// (pair 7) large. A neighbour one width to the right keeps its own tiles.
TEST_P(SpriteTest, RectangularSizePairs)
{
    struct Case {
        uint8_t pair, large;
        int32_t w, h;
    } cases[] = {{6, 0, 16, 32}, {6, 1, 32, 64}, {7, 0, 16, 32}, {7, 1, 32, 32}};
    const std::vector<uint8_t> random(Memory.VRAM, Memory.VRAM + TAV_VRAM_SIZE);
    for (const Case &c : cases) {
        for (int flips = 0; flips < 4; flips++) {
            const uint8_t hf = flips & 1, vf = flips >> 1;
            const std::string what =
                "pair " + std::to_string(c.pair) + (c.large ? " large" : " small") + " flips " + std::to_string(flips);
            PPU.ObjSizePair = c.pair;

            // Every pixel opaque: the drawn box is the sprite's size.
            memset(Memory.VRAM, 0xFF, TAV_VRAM_SIZE);
            gfx2test::InvalidateTiles();
            ClearScreen();
            ClearSprites();
            SetSprite(0, 60, 40, 0x000, 1, 0, c.large, hf, vf);
            Render();
            int32_t x0 = 256, x1 = -1, y0 = 256, y1 = -1;
            for (int32_t y = 0; y < 224; y++)
                for (int32_t x = 0; x < 256; x++)
                    if (Pixel(y * kWidth + x) != Sentinel()) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x);
                        y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            EXPECT_EQ(x0, 60) << what;
            EXPECT_EQ(x1 - x0 + 1, c.w) << what;
            EXPECT_EQ(y0, 40) << what;
            EXPECT_EQ(y1 - y0 + 1, c.h) << what;

            // A row of sprites side by side, each with its own tiles.
            memcpy(Memory.VRAM, random.data(), TAV_VRAM_SIZE);
            gfx2test::InvalidateTiles();
            ClearScreen();
            ClearSprites();
            for (int n = 0; n < 4; n++)
                SetSprite(n, static_cast<int16_t>(20 + n * c.w), 50, static_cast<uint16_t>(0x004 * n + 0x0A0),
                          static_cast<uint8_t>(n + 1), 0, c.large, hf, vf);
            Render();
            CheckScene(what.c_str());
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_P(SpriteTest, BandAndClipRanges)
{
    // Square pairs and the two rectangular ones, whose widths and heights
    // the band and the clip ranges cut separately.
    for (uint8_t pair : {4, 6, 7}) {
        const std::string what = "pair " + std::to_string(pair) + " band ";
        ClearScreen();
        ClearSprites();
        PPU.ObjSizePair = pair;
        SetSprite(0, 30, 10, 0x000, 2, 1, 1);
        SetSprite(1, 90, 33, 0x044, 3, 0, 0, 1, 1);
        SetSprite(2, 70, 200, 0x188, 4, 2, 1);
        SetSprite(3, 100, 25, 0x0C8, 5, 3, 1, 1, 0);
        StartY = 20;
        EndY = 45;
        clip.Count[4] = 3;
        clip.Left[0][4] = 0;
        clip.Right[0][4] = 35;
        clip.Left[1][4] = 60;
        clip.Right[1][4] = 40;  // empty: skipped
        clip.Left[2][4] = 77;
        clip.Right[2][4] = 103;
        IPPU.SpriteListStale = 1;
        Render();
        CheckScene((what + "20-45").c_str());
        ClearScreen();
        StartY = 200;
        EndY = 223;
        Render();
        CheckScene((what + "200-223").c_str());
        if (HasFatalFailure())
            return;
    }
}

TEST_P(SpriteTest, FirstSpriteRotation)
{
    // Three solid 8x8 sprites on one spot; with rotation at 10 the list
    // runs 10..127 then 0..9, so sprite 10 is on top and sprite 9 last.
    for (uint32_t i = 0; i < 32; i++)
        Memory.VRAM[0x4000 + 0x20 * 0x30 + i] = 0xFF;  // tile 0x30: colour 15 everywhere
    PPU.ObjSizePair = 0;
    PPU.FirstSpriteIndex = 10;
    SetSprite(9, 40, 40, 0x30, 1, 3, 0);
    SetSprite(10, 40, 40, 0x30, 2, 0, 0);
    SetSprite(11, 44, 40, 0x30, 3, 1, 0);
    Render();
    EXPECT_EQ(OBJList[0], 9 + 1);
    EXPECT_EQ(OBJList[1], 11);
    EXPECT_EQ(OBJList[2], 9);
    EXPECT_EQ(OBJList[3], -1);
    EXPECT_EQ(Pixel(40 * kWidth + 40), Colour(128 + 32 + 15));
    EXPECT_EQ(Pixel(40 * kWidth + 47), Colour(128 + 32 + 15));
    EXPECT_EQ(Pixel(40 * kWidth + 48), Colour(128 + 48 + 15));
    EXPECT_EQ(mainDepth[40 * kWidth + 40], 4);
    CheckScene("rotation");
}

TEST_P(SpriteTest, PriorityAgainstBackgrounds)
{
    // A solid priority-2 sprite (depth 12) against background tiles drawn
    // afterwards at the low and high depths of mode 1 BG1 (10 and 14).
    for (uint32_t i = 0; i < 32; i++)
        Memory.VRAM[0x4000 + 0x20 * 0x30 + i] = 0xFF;
    PPU.ObjSizePair = 0;
    SetSprite(0, 16, 16, 0x30, 1, 2, 0);
    const uint8_t D = 32;
    Render(D);
    EXPECT_EQ(mainDepth[16 * kWidth + 16], D + 12);

    // The background reuses the sprite's tile and record for simplicity.
    const uint32_t bgTile = 0x30 | (5 << 10);
    for (uint8_t depth : {10, 14}) {
        GFX.DepthTest = GFX.DepthWrite = D + depth;
        (*DrawTilePtr)(bgTile, 16 * kWidth + 16, 0, 8);
        (*DrawTilePtr)(bgTile, 16 * kWidth + 32, 0, 8);
    }
    EXPECT_EQ(Pixel(16 * kWidth + 16), Colour(128 + 5 * 16 + 15));  // high-priority tile wins
    EXPECT_EQ(mainDepth[16 * kWidth + 16], D + 14);

    ClearScreen();
    Render(D);
    GFX.DepthTest = GFX.DepthWrite = D + 10;
    (*DrawTilePtr)(bgTile, 16 * kWidth + 20, 0, 8);
    EXPECT_EQ(Pixel(16 * kWidth + 16), Colour(128 + 16 + 15));  // the sprite stays above
    EXPECT_EQ(Pixel(16 * kWidth + 24), Colour(128 + 5 * 16 + 15));
    // A second sprite pass cannot draw over the first one's pixels.
    PPU.OBJ[0].Palette = 6;
    DrawOBJS(0, D);
    EXPECT_EQ(Pixel(16 * kWidth + 16), Colour(128 + 16 + 15));
}

TEST_P(SpriteTest, DoubledInHiResModes)
{
    if (GetParam().model)
        return;  // the drawer picks the doubling plotters itself
    std::vector<uint8_t> wide(512 * 478 * 2), wideDepth(512 * 478);
    GFX.FrameBuffer = GFX.TargetScreen = wide.data();
    GFX.MainDepth = GFX.TargetDepth = wideDepth.data();
    GFX.InitialPitch = 512 * bytes;
    Settings.HiRes = 1;
    PPU.BGMode = 5;
    SetSprite(0, -3, 10, 0x021, 1, 0, 1, 1, 0);
    SetSprite(1, 200, 100, 0x0F0, 2, 3, 0);
    SetSprite(2, 240, 230, 0x144, 3, 1, 1, 0, 1);
    SetSprite(3, 100, 150, 0x0A6, 4, 2, 1, 1, 1);
    for (int run = 0; run < 4; run++) {
        // A square pair and the rectangular 16x32 / 32x64 pair.
        PPU.ObjSizePair = run < 2 ? 1 : 6;
        const uint8_t interlace = run & 1;
        IPPU.Interlace = interlace;
        GFX.PixelsPerLine = interlace ? 1024 : 512;
        const uint32_t lineStep = interlace ? 2 : 1;
        std::fill(wideDepth.begin(), wideDepth.end(), 0);
        std::fill(wide.begin(), wide.end(), 0);
        IPPU.SpriteListStale = 1;
        Render();
        EXPECT_EQ(PixSize, 2);
        for (int32_t y = 0; y < 224; y++) {
            for (int32_t x = 0; x < 256; x++) {
                const Hit h = ModelPixel(x, y);
                const uint32_t want = h.sprite < 0 ? 0 : Colour(h.colour);
                for (uint32_t dy = 0; dy < lineStep; dy++) {
                    for (uint32_t dx = 0; dx < 2; dx++) {
                        const uint32_t p = (y * lineStep + dy) * 512 + 2 * x + dx;
                        uint32_t got = wide[p];
                        if (bytes == 2) {
                            uint16_t v;
                            memcpy(&v, &wide[2 * p], 2);
                            got = v;
                        }
                        ASSERT_EQ(got, want)
                            << x << "," << y << " pair " << +PPU.ObjSizePair << " interlace " << +interlace;
                    }
                }
            }
        }
    }
    GFX.FrameBuffer = frame.data();
    GFX.MainDepth = mainDepth.data();
}

INSTANTIATE_TEST_SUITE_P(PixelDepth, SpriteTest,
                         ::testing::Values(SpriteParam{false, false}, SpriteParam{true, false},
                                           SpriteParam{false, true}, SpriteParam{true, true}),
                         [](const auto &info) {
                             return std::string(info.param.sixteen ? "Sixteen" : "Eight") +
                                    (info.param.model ? "Model" : "");
                         });

TEST(SpriteList, VisibilityAndOrder)
{
    gfxtest::RenderMemory memory;
    ClearSprites();
    PPU.VisibleLines = 224;
    PPU.ObjSizePair = 1;                // 8 and 32
    PPU.FirstSpriteIndex = 0x85;        // only the low seven bits count
    SetSprite(3, -31, 10, 0, 0, 0, 1);  // one column of a 32-pixel sprite shows
    SetSprite(4, -32, 10, 0, 0, 0, 1);  // wholly off the left
    SetSprite(5, 255, 10, 0, 0, 0, 0);
    SetSprite(6, 10, 223, 0, 0, 0, 0);
    SetSprite(7, 10, 224, 0, 0, 0, 1);   // 224 - 256 = -32: not visible at 32 pixels
    SetSprite(8, 10, 225, 0, 0, 0, 1);   // -31
    SetSprite(9, 10, 249, 0, 0, 0, 0);   // -7
    SetSprite(10, 10, 248, 0, 0, 0, 0);  // -8: gone
    IPPU.SpriteListStale = 1;
    TavSetupOBJ();
    EXPECT_EQ(IPPU.SpriteListStale, 0);
    const int expected[] = {5, 6, 8, 9, 3, -1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(OBJList[i], expected[i]) << i;
    EXPECT_EQ(VPositions[8], -31);
    EXPECT_EQ(VPositions[9], -7);
    EXPECT_EQ(Sizes[3], 32);
    EXPECT_EQ(Sizes[5], 8);

    // With 239 visible lines, line 224 is on screen.
    PPU.VisibleLines = 239;
    TavSetupOBJ();
    bool found = false;
    for (int i = 0; OBJList[i] >= 0; i++)
        found |= OBJList[i] == 7;
    EXPECT_TRUE(found);
    EXPECT_EQ(VPositions[7], 224);
}

class SpriteMathTest : public gfx2test::RenderFixture {
protected:
    void SetUp() override
    {
        SetUpFrame(true);
        ClearSprites();
        PPU.VisibleLines = 224;
        PPU.ObjSizePair = 0;
        PPU.BGMode = 1;
        StartY = 0;
        EndY = 223;
    }
};

TEST_F(SpriteMathTest, PerSpritePlotterChoice)
{
    struct Case {
        uint8_t mathSelect, mathControl, pseudo, palette;
        NormalTileRenderer tile;
        ClippedTileRenderer clipped;
        LargePixelRenderer large;
    } cases[] = {
        {0x10, 0x00, 0, 3, DrawTile16, DrawClippedTile16, DrawLargePixel16},
        {0x10, 0x00, 0, 4, DrawTile16Add, DrawClippedTile16Add, DrawLargePixel16Add},
        {0x10, 0x00, 1, 3, DrawTile16Add, DrawClippedTile16Add, DrawLargePixel16Add},
        {0x50, 0x02, 0, 7, DrawTile16Add1_2, DrawClippedTile16Add1_2, DrawLargePixel16Add1_2},
        {0x50, 0x00, 0, 7, DrawTile16FixedAdd1_2, DrawClippedTile16FixedAdd1_2, DrawLargePixel16Add1_2},
        {0x90, 0x00, 0, 5, DrawTile16Sub, DrawClippedTile16Sub, DrawLargePixel16Sub},
        {0xD0, 0x02, 0, 5, DrawTile16Sub1_2, DrawClippedTile16Sub1_2, DrawLargePixel16Sub1_2},
        {0xD0, 0x00, 0, 6, DrawTile16FixedSub1_2, DrawClippedTile16FixedSub1_2, DrawLargePixel16Sub1_2},
    };
    for (const Case &c : cases) {
        SetSprite(0, 50, 50, 0x10, c.palette, 0, 0);
        IPPU.SpriteListStale = 1;
        TavSetupOBJ();
        GFX.MathSelect = c.mathSelect;
        GFX.MathControl = c.mathControl;
        GFX.PseudoHiRes = c.pseudo;
        DrawTilePtr = DrawTile;  // neither the plain nor a math set
        DrawClippedTilePtr = DrawClippedTile;
        DrawLargePixelPtr = DrawLargePixel;
        DrawOBJS(1, 32);
        EXPECT_EQ(DrawTilePtr, c.tile) << std::hex << +c.mathSelect << " palette " << +c.palette;
        EXPECT_EQ(DrawClippedTilePtr, c.clipped) << std::hex << +c.mathSelect;
        EXPECT_EQ(DrawLargePixelPtr, c.large) << std::hex << +c.mathSelect;
    }

    // Without OBJ math, or off the main screen, the caller's plotters stay.
    GFX.MathSelect = 0x0F;
    DrawTilePtr = DrawTile16;
    DrawOBJS(1, 32);
    EXPECT_EQ(DrawTilePtr, DrawTile16);
    GFX.MathSelect = 0x10;
    DrawTilePtr = DrawTile;
    DrawOBJS(0, 0);
    EXPECT_EQ(DrawTilePtr, DrawTile);
}

}  // namespace

// Whole frames from register writes: sprites against mode 1 backgrounds.
namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

// 4-bit tile whose every pixel has colour 1.
std::vector<uint8_t> SolidTile4()
{
    std::vector<uint8_t> t(32, 0);
    for (int r = 0; r < 8; r++)
        t[2 * r] = 0xFF;
    return t;
}

// Ends forced blank whatever the reset left in the register area.
void Unblank(RenderHarness &h)
{
    h.Write(0x2100, 0x8F);
    h.Write(0x2100, 0x0F);
}

void BuildMode1Scene(RenderHarness &h, uint8_t r2105)
{
    Unblank(h);
    h.Write(0x2105, r2105);  // mode 1 (BG3 priority in bit 3)
    h.Write(0x2107, 0x04);   // BG1 map at word 0x0400
    h.Write(0x2109, 0x08);   // BG3 map at word 0x0800
    h.Write(0x210B, 0x01);   // BG1 tiles at word 0x1000
    h.Write(0x210C, 0x02);   // BG3 tiles at word 0x2000
    h.Write(0x2101, 0x02);   // sprite tiles at byte 0x8000, sizes 8 and 16
    const auto solid = SolidTile4();
    h.PokeVramBytes(0x2000 + 32, solid.data(), solid.size());  // BG1 tile 1
    h.PokeVramBytes(0x8000, solid.data(), solid.size());       // sprite tile 0
    const uint8_t solid2[16] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
    h.PokeVramBytes(0x4000 + 16, solid2, sizeof solid2);  // BG3 tile 1
    // BG1: lines 0-7 low priority, lines 8-15 high priority; BG3 lines 16-23
    // low, 24-31 high.
    std::vector<uint16_t> bg1(32 * 2), bg3(32 * 4, 0);
    for (int x = 0; x < 32; x++) {
        bg1[x] = 0x0001;
        bg1[32 + x] = 0x2001;
        bg3[64 + x] = 0x0001;
        bg3[96 + x] = 0x2001;
    }
    h.PokeVram(0x0400, bg1);
    h.PokeVram(0x0800, bg3);
    h.PokeColour(0, 0x0000);
    h.PokeColour(1, 0x001F);  // BG1 and BG3 red
    for (int p = 0; p < 4; p++)
        h.PokeColour(uint8_t(128 + 16 * p + 1), uint16_t(0x7C00 | (p * 8)));  // sprites: blues
    // Sprites of each priority on each band of lines, palette = priority.
    for (int p = 0; p < 4; p++)
        for (int band = 0; band < 4; band++)
            h.PokeSprite(band * 4 + p, 40 + 32 * p, 8 * band, 0, uint8_t(p << 1 | p << 4), false);
    for (int n = 16; n < 128; n++)
        h.PokeSprite(n, 0, 240, 0, 0, false);
    h.Write(0x212C, 0x15);  // BG1, BG3 and sprites on the main screen
    h.Write(0x212D, 0x00);
}

TEST(SpriteFrame, PriorityAgainstMode1Backgrounds)
{
    for (uint8_t bg3High : {0, 1}) {
        for (bool sixteen : {true, false}) {
            RenderHarness h{HarnessOptions{sixteen, sixteen, false}};
            BuildMode1Scene(h, uint8_t(0x01 | bg3High << 3));
            h.RunFrame();
            ASSERT_TRUE(h.GuardsIntact());
            auto spriteColour = [&](int p) {
                return sixteen ? uint32_t(IPPU.NativeColours[128 + 16 * p + 1]) : uint32_t(128 + 16 * p + 1);
            };
            const uint32_t bg = sixteen ? IPPU.NativeColours[1] : 1u;
            // Depths: sprites 4, 8, 12, 16; BG1 10 / 14; BG3 3 / 6, or 17 when high.
            const bool spriteWins[3][4] = {
                {false, false, true, true},   // BG1 low
                {false, false, false, true},  // BG1 high
                {true, true, true, true},     // BG3 low
            };
            for (int band = 0; band < 4; band++) {
                for (int p = 0; p < 4; p++) {
                    const uint32_t x = 40 + 32 * p + 3, y = 8 * band + 4;
                    // BG3 high is 6 (beats priority 0 only), or 17 above every sprite.
                    const bool wins = band == 3 ? !bg3High && p > 0 : spriteWins[band][p];
                    EXPECT_EQ(h.Pixel(x, y), wins ? spriteColour(p) : bg)
                        << "band " << band << " priority " << p << " bg3High " << +bg3High << " sixteen " << sixteen;
                }
            }
        }
    }
}

// Colour math on sprites: only palettes 4-7 blend with the fixed colour,
// unless the band is pseudo 512 pixels wide.
TEST(SpriteFrame, OnlyUpperPalettesBlend)
{
    for (uint8_t pseudo : {0, 1}) {
        RenderHarness h{HarnessOptions{true, true, false}};
        Unblank(h);
        h.Write(0x2105, 0x01);
        h.Write(0x2101, 0x02);
        const auto solid = SolidTile4();
        h.PokeVramBytes(0x8000, solid.data(), solid.size());
        for (int p = 0; p < 8; p++) {
            h.PokeColour(uint8_t(128 + 16 * p + 1), uint16_t(0x0C63 * (p + 1) & 0x7FFF));
            h.PokeSprite(p, 16 + 24 * p, 50, 0, uint8_t(p << 1), false);
        }
        for (int n = 8; n < 128; n++)
            h.PokeSprite(n, 0, 240, 0, 0, false);
        h.Write(0x2132, 0x20 | 6);  // fixed red 6
        h.Write(0x2132, 0x40 | 3);  // fixed green 3
        h.Write(0x2132, 0x80 | 9);  // fixed blue 9
        h.Write(0x2131, 0x10);      // add to sprites
        h.Write(0x2130, 0x00);      // with the fixed colour
        h.Write(0x212C, 0x10);
        h.Write(0x212D, pseudo ? 0x01 : 0x00);
        h.Write(0x2133, pseudo ? 0x08 : 0x00);
        h.RunFrame();
        ASSERT_TRUE(h.GuardsIntact());
        const uint32_t fixed = RenderHarness::Rgb(6, 3, 9);
        for (int p = 0; p < 8; p++) {
            const uint32_t c = IPPU.NativeColours[128 + 16 * p + 1];
            // Pseudo 512: halved with the sub screen, which is empty (fixed colour, full add).
            const bool blends = pseudo || p >= 4;
            EXPECT_EQ(h.Pixel(16 + 24 * p + 2, 53), blends ? ColourAdd(c, fixed) : c)
                << "palette " << p << " pseudo " << +pseudo;
        }
    }
}

}  // namespace
