// Colour math through the band flush: sub screen, fixed colour, halving,
// the backdrop, pseudo 512-pixel mode and the conditions that turn it off.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/render_harness.h"

namespace {

using gfxtest::RenderHarness;

std::vector<uint8_t> Solid4(uint32_t c)
{
    std::vector<uint8_t> t(32, 0);
    for (uint32_t j = 0; j < 4; j++)
        if (c >> j & 1)
            for (uint32_t y = 0; y < 8; y++)
                t[16 * (j / 2) + 2 * y + (j & 1)] = 0xFF;
    return t;
}

// BG1 (colour 1) over columns 0-31, BG2 (colour 2) over columns 16-47,
// both 4-bit layers of mode 1; BG1 on the main screen, BG2 on the sub screen.
class MathScene : public RenderHarness {
public:
    MathScene()
    {
        for (int i = 0; i < 256; i++)
            PokeColour(uint8_t(i), uint16_t((i * 0x2F1B + 0x1234) & 0x7FFF));
        Write(0x2107, 0x10);  // BG1 map at byte 0x2000
        Write(0x2108, 0x14);  // BG2 map at byte 0x2800
        Write(0x210B, 0x22);  // BG1 and BG2 tiles at byte 0x4000
        const auto one = Solid4(1), two = Solid4(2);
        PokeVramBytes(0x4000 + 32, one.data(), 32);
        PokeVramBytes(0x4000 + 64, two.data(), 32);
        for (uint32_t row = 0; row < 28; row++)
            for (uint32_t col = 0; col < 6; col++) {
                if (col < 4)
                    PokeVram((0x2000 + row * 64 + col * 2) / 2, {1});
                if (col >= 2)
                    PokeVram((0x2800 + row * 64 + col * 2) / 2, {2});
            }
        for (int layer = 0; layer < 2; layer++) {
            Write(uint16_t(0x210E + 2 * layer), 0xFF);
            Write(uint16_t(0x210E + 2 * layer), 0x03);
        }
        Write(0x2105, 0x01);
        Write(0x212C, 0x01);
        Write(0x212D, 0x02);
    }
    void Fixed(uint8_t r, uint8_t g, uint8_t b)
    {
        Write(0x2132, uint8_t(0x20 | r));
        Write(0x2132, uint8_t(0x40 | g));
        Write(0x2132, uint8_t(0x80 | b));
    }
    static uint32_t C(uint32_t i) { return IPPU.NativeColours[i]; }
};

typedef uint32_t (*Op)(uint32_t, uint32_t);
uint32_t Keep(uint32_t a, uint32_t) { return a; }
uint32_t Add(uint32_t a, uint32_t b) { return ColourAdd(a, b); }
uint32_t AddHalf(uint32_t a, uint32_t b) { return ColourAddHalf(a, b); }
uint32_t Sub(uint32_t a, uint32_t b) { return ColourSub(a, b); }
uint32_t SubHalf(uint32_t a, uint32_t b) { return ColourSubHalf(a, b); }

struct MathCase {
    uint8_t select, control;  // $2131, $2130
    // Probes: BG1 over BG2, BG1 over an empty sub screen, backdrop over
    // BG2, backdrop over an empty sub screen; each op(pixel, other).
    Op mainOverSub, mainOverEmpty, backOverSub, backOverEmpty;
};

TEST(GfxMath, SettingsTable)
{
    const MathCase cases[] = {
        {0x21, 0x02, Add, Add, Add, Add},
        {0x61, 0x02, AddHalf, Add, AddHalf, Add},
        {0xA1, 0x02, Sub, Sub, Sub, Sub},
        {0xE1, 0x02, SubHalf, Sub, SubHalf, Sub},
        // Fixed colour as the operand: the sub screen is not drawn.
        {0x21, 0x00, Add, Add, Add, Add},
        {0x61, 0x00, AddHalf, AddHalf, Add, Add},
        {0xE1, 0x00, SubHalf, SubHalf, Sub, Sub},
        // Math on the backdrop only, or on BG1 only.
        {0x20, 0x02, Keep, Keep, Add, Add},
        {0x01, 0x02, Add, Add, Keep, Keep},
    };
    for (const MathCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "$2131=" << int(c.select) << " $2130=" << int(c.control));
        MathScene s;
        s.Fixed(4, 5, 6);
        s.Write(0x2131, c.select);
        s.Write(0x2130, c.control);
        s.RunFrame();
        const uint32_t F = GFX.FixedColour;
        EXPECT_EQ(F, GFX.BuildPixel(4, 5, 6));
        const bool subDrawn = c.control & 2;
        // With the fixed colour as operand, "over BG2" is over the fixed colour too.
        const uint32_t under = subDrawn ? MathScene::C(2) : F;
        EXPECT_EQ(s.Pixel(20, 10), c.mainOverSub(MathScene::C(1), under));
        EXPECT_EQ(s.Pixel(5, 10), c.mainOverEmpty(MathScene::C(1), F));
        EXPECT_EQ(s.Pixel(40, 10), c.backOverSub(MathScene::C(0), under));
        EXPECT_EQ(s.Pixel(100, 10), c.backOverEmpty(MathScene::C(0), F));
        EXPECT_TRUE(s.GuardsIntact());
    }
}

// Cases in which the band is drawn without any math (composition B).
TEST(GfxMath, ConditionsThatTurnMathOff)
{
    struct Off {
        uint8_t select, control;
        bool black;
    };
    const Off cases[] = {
        {0x01, 0x00, true},   // fixed colour black and no sub screen operand
        {0x21, 0x32, false},  // math always prevented
        {0x00, 0x02, false},  // nothing selected
    };
    for (const Off &c : cases) {
        MathScene s;
        if (!c.black)
            s.Fixed(4, 5, 6);
        s.Write(0x2131, c.select);
        s.Write(0x2130, c.control);
        s.RunFrame();
        EXPECT_EQ(s.Pixel(20, 10), MathScene::C(1));
        EXPECT_EQ(s.Pixel(40, 10), MathScene::C(0));
        EXPECT_EQ(s.Pixel(100, 10), MathScene::C(0));
    }
    // Without transparency the sub-screen layer is shown as a main layer.
    MathScene s;
    Settings.Transparency = 0;
    s.Write(0x2131, 0x21);
    s.Write(0x2130, 0x02);
    s.RunFrame();
    EXPECT_EQ(s.Pixel(20, 10), MathScene::C(1));
    EXPECT_EQ(s.Pixel(40, 10), MathScene::C(2));
    // Forced blank fills the band with black.
    s.Write(0x2100, 0x8F);
    s.RunFrame();
    EXPECT_EQ(s.Pixel(20, 10), 0u);

    // A host that gave no sub-screen buffers gets the band without math
    // rather than writes through null pointers.
    MathScene n;
    n.Fixed(4, 5, 6);
    n.Write(0x2131, 0x21);
    n.Write(0x2130, 0x02);
    GFX.SubFrameBuffer = nullptr;
    GFX.SubDepth = nullptr;
    n.RunFrame();
    EXPECT_EQ(n.Pixel(20, 10), MathScene::C(1));
    EXPECT_EQ(n.Pixel(40, 10), MathScene::C(0));
    EXPECT_TRUE(n.GuardsIntact());
}

// $2133 bit 3 with $212C = 0x13, $212D = 0x12: BG1 moves to the sub
// screen, BG2 stays on the main screen and is averaged with it.
TEST(GfxMath, PseudoHiRes)
{
    MathScene s;
    s.Write(0x212C, 0x13);
    s.Write(0x212D, 0x12);
    s.Write(0x2133, 0x08);
    s.RunFrame();
    EXPECT_EQ(GFX.PseudoHiRes, 1);
    EXPECT_EQ(s.Pixel(20, 10), ColourAddHalf(MathScene::C(2), MathScene::C(1)));
    EXPECT_EQ(s.Pixel(40, 10), MathScene::C(2));  // empty sub screen, black fixed colour
    // The main backdrop is averaged with the sub screen like the layers.
    EXPECT_EQ(s.Pixel(5, 10), ColourAddHalf(MathScene::C(0), MathScene::C(1)));
    EXPECT_EQ(s.Pixel(100, 10), MathScene::C(0));  // neither screen draws there
}

// Pseudo 512 pixels with no layer on both screens: BG1 only on the main
// screen, BG2 only on the sub screen, a black backdrop. Both screens show,
// averaged, instead of a black picture.
TEST(GfxMath, PseudoHiResWithoutSharedLayers)
{
    MathScene s;
    s.PokeColour(0, 0x0000);
    s.Write(0x212C, 0x01);
    s.Write(0x212D, 0x02);
    s.Write(0x2133, 0x08);
    s.RunFrame();
    const uint32_t black = MathScene::C(0);
    EXPECT_EQ(black, 0u);
    EXPECT_EQ(s.Pixel(8, 10), ColourAddHalf(black, MathScene::C(1)));   // BG1 over BG2 on the sub screen
    EXPECT_EQ(s.Pixel(40, 10), ColourAddHalf(black, MathScene::C(2)));  // BG2 alone
    EXPECT_NE(s.Pixel(8, 10), 0u);
    EXPECT_NE(s.Pixel(40, 10), 0u);
    EXPECT_EQ(s.Pixel(100, 10), black);
}

// $2133 changed in the middle of a frame: the lines above the change keep
// the value they were latched under, in both directions.
TEST(GfxMath, MidFrame2133FlushesTheBand)
{
    for (uint8_t first : {0x00, 0x08}) {
        MathScene s;
        s.Write(0x212C, 0x13);
        s.Write(0x212D, 0x12);
        s.Write(0x2133, first);
        s.RunFrame([&](int line) {
            if (line == 100)
                s.Write(0x2133, uint8_t(first ^ 0x08));
        });
        const uint32_t plain = MathScene::C(1), averaged = ColourAddHalf(MathScene::C(2), MathScene::C(1));
        EXPECT_EQ(s.Pixel(20, 10), first ? averaged : plain) << "first $2133 " << +first;
        EXPECT_EQ(s.Pixel(20, 150), first ? plain : averaged) << "first $2133 " << +first;
    }

    // Both bits the flush reads, pseudo 512 pixels and EXTBG, end the band;
    // rewriting the stored value does not.
    for (uint8_t bit : {0x08, 0x40}) {
        MathScene s;
        IPPU.DrawThisFrame = 1;
        TavStartScreenRefresh();
        for (int line = 0; line < 50; line++)
            RenderLine(uint8_t(line));
        s.Write(0x2133, bit);
        EXPECT_EQ(IPPU.BandStart, IPPU.BandEnd) << "bit " << +bit;
        const uint32_t flushed = IPPU.BandStart;
        RenderLine(50);
        s.Write(0x2133, bit);
        EXPECT_EQ(IPPU.BandStart, flushed) << "bit " << +bit;
        TavEndScreenRefresh();
    }
}

// A stream of brightness bytes in the middle of a frame (as DMA into $2100
// gives): the lines above keep full brightness, the lines below show the
// last byte's, and a colour written during the stream takes it too.
TEST(GfxMath, BrightnessStreamMidFrame)
{
    MathScene s;
    s.Write(0x2100, 0x0F);
    TavRefreshColours();
    const uint32_t bright = MathScene::C(1);
    s.RunFrame([&](int line) {
        if (line != 100)
            return;
        for (uint8_t b : {0x0E, 0x03, 0x09, 0x0C, 0x07})
            s.Write(0x2100, b);
        s.Write(0x2121, 0x03);
        s.Write(0x2122, 0xFF);
        s.Write(0x2122, 0x7F);
        s.Write(0x2100, 0x06);
    });
    EXPECT_EQ(s.Pixel(20, 10), bright);
    const uint8_t *row = mul_brightness[6];
    EXPECT_EQ(s.Pixel(20, 150),
              GFX.BuildPixel(row[PPU.CGRAM[1] & 31], row[(PPU.CGRAM[1] >> 5) & 31], row[(PPU.CGRAM[1] >> 10) & 31]));
    EXPECT_EQ(IPPU.NativeColours[3], GFX.BuildPixel(row[31], row[31], row[31]));
    EXPECT_EQ(IPPU.ScaledGreen[3], row[31]);
}

// A band that runs past the visible lines draws only the visible ones.
TEST(GfxMath, BandPastVisibleLines)
{
    MathScene s;
    IPPU.DrawThisFrame = 1;
    TavStartScreenRefresh();
    IPPU.BandStart = 200;
    IPPU.BandEnd = 231;
    TavUpdateScreen();
    EXPECT_EQ(IPPU.BandStart, 231u);
    EXPECT_EQ(StartY, 200u);
    EXPECT_EQ(EndY, 223u);
    EXPECT_TRUE(s.GuardsIntact());

    // A stray visible-line count of 0 draws nothing and still consumes the band.
    PPU.VisibleLines = 0;
    IPPU.BandStart = 0;
    IPPU.BandEnd = 10;
    TavUpdateScreen();
    EXPECT_EQ(IPPU.BandStart, 10u);
    EXPECT_TRUE(s.GuardsIntact());
    PPU.VisibleLines = 224;
}

}  // namespace

namespace {

// The colour window (window 1 over columns 40-100) in the compositions.
class WindowScene : public MathScene {
public:
    WindowScene()
    {
        Write(0x2125, 0x20);  // window 1 on the colour window, not inverted
        Write(0x2126, 40);
        Write(0x2127, 100);
        Fixed(4, 5, 6);
    }
};

TEST(GfxWindows, CompositionBBlacksOutTheMainScreen)
{
    WindowScene s;
    s.Write(0x2130, 0x80);  // black inside the colour window
    s.RunFrame();
    EXPECT_EQ(s.Pixel(20, 10), MathScene::C(1));
    EXPECT_EQ(s.Pixel(39, 10), MathScene::C(0));
    EXPECT_EQ(s.Pixel(40, 10), 0u);
    EXPECT_EQ(s.Pixel(100, 10), 0u);
    EXPECT_EQ(s.Pixel(101, 10), MathScene::C(0));
}

// A 512-wide mode 5 band doubles the window edges of the backdrop fill.
TEST(GfxWindows, CompositionBDoublesEdgesAt512)
{
    gfxtest::RenderHarness s(gfxtest::HarnessOptions{true, true, true});
    s.Write(0x2125, 0x20);
    s.Write(0x2126, 40);
    s.Write(0x2127, 100);
    s.Write(0x2130, 0x80);
    s.Write(0x2105, 0x05);
    s.RunFrame();
    ASSERT_EQ(s.Width(), 512u);
    const uint32_t back = IPPU.NativeColours[0];
    EXPECT_EQ(s.Pixel(79, 10), back);
    EXPECT_EQ(s.Pixel(80, 10), 0u);
    EXPECT_EQ(s.Pixel(201, 10), 0u);
    EXPECT_EQ(s.Pixel(202, 10), back);
    EXPECT_EQ(s.Pixel(300, 10), back);
    EXPECT_EQ(s.Pixel(511, 10), back);
    EXPECT_TRUE(s.GuardsIntact());
}

TEST(GfxWindows, CompositionCWithColourWindows)
{
    const uint32_t c0 = 0, c1 = 1, c2 = 2;
    {
        // Math prevented outside the colour window.
        WindowScene s;
        s.Write(0x2131, 0x21);
        s.Write(0x2130, 0x12);
        s.RunFrame();
        const uint32_t F = GFX.FixedColour;
        EXPECT_EQ(s.Pixel(20, 10), MathScene::C(c1));
        EXPECT_EQ(s.Pixel(45, 10), ColourAdd(MathScene::C(c0), MathScene::C(c2)));
        EXPECT_EQ(s.Pixel(60, 10), ColourAdd(MathScene::C(c0), F));
        EXPECT_EQ(s.Pixel(150, 10), MathScene::C(c0));
    }
    {
        // And the main screen black outside it: there the picture is the sub
        // screen, whose layers the sub colour window also limits to 40-100.
        WindowScene s;
        s.Write(0x2131, 0x21);
        s.Write(0x2130, 0x52);
        s.RunFrame();
        const uint32_t F = GFX.FixedColour;
        EXPECT_EQ(s.Pixel(20, 10), 0u);
        EXPECT_EQ(s.Pixel(45, 10), ColourAdd(MathScene::C(c0), MathScene::C(c2)));
        EXPECT_EQ(s.Pixel(60, 10), ColourAdd(MathScene::C(c0), F));
        EXPECT_EQ(s.Pixel(150, 10), 0u);
    }
}

}  // namespace
