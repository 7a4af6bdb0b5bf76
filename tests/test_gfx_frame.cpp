// The frame pipeline: line latch, render gate, frame-end chores and the
// on-screen text.
#include <gtest/gtest.h>

#include <string>

#include "port/headless/kv_headless.h"
#include "tests/support/render_harness.h"

namespace {

using gfxtest::RenderHarness;

// Whether any pixel of the rectangle is white (text foreground).
bool AnyWhite(const RenderHarness &h, uint32_t x0, uint32_t y0, uint32_t w, uint32_t hgt)
{
    for (uint32_t y = y0; y < y0 + hgt; y++)
        for (uint32_t x = x0; x < x0 + w; x++)
            if (h.Pixel(x, y) == 0xFFFF)
                return true;
    return false;
}

class GfxFrame : public ::testing::Test {
protected:
    RenderHarness h;
    void SetUp() override { h.Write(0x2100, 0x80); }  // forced blank: a black frame
    // Glyph cell k of text row r, as placed by the text routines (16-bit: 1 pixel in).
    bool CellInked(uint32_t row, uint32_t k) { return AnyWhite(h, 1 + 7 * k, h.Height() - 28 + 9 * row, 7, 9); }
};

TEST_F(GfxFrame, InfoStringIsCopiedAndTimesOut)
{
    {
        std::string temporary = "HELLO";
        TavSetInfoString(temporary.c_str());
        temporary.assign("XXXXX");
    }
    h.RunFrame();
    EXPECT_STREQ(GFX.InfoString, "HELLO");
    EXPECT_TRUE(CellInked(0, 0));
    for (int i = 2; i < 120; i++)
        h.RunFrame();
    EXPECT_TRUE(CellInked(0, 4)) << "drawn at the end of the 119th frame";
    h.RunFrame();
    EXPECT_EQ(GFX.InfoString, nullptr) << "removed at the start of the 120th";
    EXPECT_FALSE(CellInked(0, 0));
}

TEST_F(GfxFrame, TextRowsWrapAndStopAfterThree)
{
    TavSetInfoString("ABC\x01"
                     "D");
    h.RunFrame();
    EXPECT_TRUE(CellInked(0, 2));
    EXPECT_FALSE(CellInked(0, 3)) << "the control character is not drawn";
    EXPECT_TRUE(CellInked(1, 0)) << "D starts the next row";
    EXPECT_FALSE(CellInked(1, 1));

    std::string longText(120, 'W');
    TavSetInfoString(longText.c_str());
    h.RunFrame();
    EXPECT_TRUE(CellInked(2, 35));
    EXPECT_FALSE(AnyWhite(h, 0, 0, 256, h.Height() - 28)) << "nothing above the first row";
    EXPECT_TRUE(h.GuardsIntact());
    TavSetInfoString(nullptr);
}

TEST(GfxText, Clipping)
{
    RenderHarness h(gfxtest::HarnessOptions{true, true, true});
    h.Write(0x2100, 0x80);
    h.Write(0x2105, 0x05);
    // 73 characters a row at 512 pixels; the last glyph is cut at the line's end.
    std::string text(3 * 73, '#');
    TavSetInfoString(text.c_str());
    h.RunFrame();
    ASSERT_EQ(h.Width(), 512u);
    EXPECT_TRUE(AnyWhite(h, 1 + 7 * 72, h.Height() - 28, 7, 9));
    EXPECT_TRUE(h.GuardsIntact());
    TavSetInfoString(nullptr);

    // DisplayChar writes no column beyond the room it is given.
    std::vector<uint16_t> line(16 * 9, 0x1234);
    GFX.PixelsPerLine = 16;
    DisplayChar(reinterpret_cast<uint8_t *>(line.data()), 'M', 3);
    bool inked = false;
    for (uint32_t y = 0; y < 9; y++)
        for (uint32_t x = 0; x < 16; x++) {
            if (x >= 3) {
                EXPECT_EQ(line[y * 16 + x], 0x1234) << x << "," << y;
            }
            inked |= line[y * 16 + x] == 0xFFFF;
        }
    EXPECT_TRUE(inked);
}

TEST_F(GfxFrame, FrameRateText)
{
    Settings.DisplayFrameRate = 1;
    IPPU.FramesStarted = 0;
    IPPU.FramesDrawn = 0;
    for (int i = 0; i < 61; i++)
        h.RunFrame();
    EXPECT_EQ(IPPU.FramesLastSecond, 60u);
    // "60/60": five glyphs on line OutputHeight - 10, 7 pixels apart.
    for (uint32_t k = 0; k < 5; k++)
        EXPECT_TRUE(AnyWhite(h, 1 + 7 * k, h.Height() - 10, 7, 9)) << k;
    EXPECT_FALSE(AnyWhite(h, 1 + 7 * 5, h.Height() - 10, 7, 9));
}

TEST_F(GfxFrame, LineLatch)
{
    IPPU.DrawThisFrame = 1;
    PPU.BG[0].VOffset = 0xFFFF;
    PPU.BG[0].HOffset = 7;
    PPU.BG[2].VOffset = 0;
    PPU.BG[2].HOffset = 0xE000;
    PPU.BG[3].VOffset = 4;
    Settings.BG3ScrollFix = 1;
    LineData[5].BG[3].VOffset = 99;
    RenderLine(5);
    EXPECT_EQ(LineData[5].BG[0].VOffset, 0) << "plus one, wrapping";
    EXPECT_EQ(LineData[5].BG[0].HOffset, 7);
    EXPECT_EQ(LineData[5].BG[2].VOffset, 225);
    EXPECT_EQ(LineData[5].BG[2].HOffset, 0);
    EXPECT_EQ(LineData[5].BG[3].VOffset, 99) << "BG4 left as it was";
    EXPECT_EQ(IPPU.BandEnd, 6u);
    Settings.BG3ScrollFix = 0;

    // Mode 7 latches the matrix and leaves BG3 and BG4 alone.
    PPU.BGMode = 7;
    PPU.M7A = 256;
    PPU.M7Y = -3;
    PPU.BG[2].VOffset = 10;
    LineData[6].BG[2].VOffset = 77;
    RenderLine(6);
    EXPECT_EQ(LineMatrixData[6].M7A, 256);
    EXPECT_EQ(LineMatrixData[6].M7Y, -3);
    EXPECT_EQ(LineData[6].BG[2].VOffset, 77);
    PPU.BGMode = 0;

    // With the gate closed nothing is latched.
    IPPU.DrawThisFrame = 0;
    RenderLine(7);
    EXPECT_EQ(IPPU.BandEnd, 7u);
}

TEST_F(GfxFrame, FrameEndChores)
{
    const uint32_t savedFlags = CPU.RunFlags;
    // The battery-RAM timer runs whether or not frames are drawn.
    CPU.SramDirty = 1;
    CPU.SramSaveTimer = 0;
    IPPU.DrawThisFrame = 0;
    TavEndScreenRefresh();
    EXPECT_EQ(CPU.SramSaveTimer, 1800);
    CPU.SramSaveTimer = 2;
    TavEndScreenRefresh();
    EXPECT_EQ(CPU.SramDirty, 1);
    TavEndScreenRefresh();
    EXPECT_EQ(CPU.SramDirty, 0);
    // Frame advance: one more frame drawn, then the debugger stop.
    CPU.RunFlags = 0x200;
    ICPU.AdvanceFrames = 1;
    TavEndScreenRefresh();
    EXPECT_EQ(IPPU.DrawThisFrame, 1);
    EXPECT_EQ(ICPU.AdvanceFrames, 0u);
    IPPU.DrawThisFrame = 0;
    TavEndScreenRefresh();
    EXPECT_EQ(CPU.RunFlags, 1u);
    CPU.RunFlags = savedFlags;
}

TEST_F(GfxFrame, InterlacedHiResPitch)
{
    RenderHarness wide(gfxtest::HarnessOptions{true, true, true});
    wide.Write(0x2105, 0x05);
    wide.Write(0x2133, 0x01);
    IPPU.DrawThisFrame = 1;
    TavStartScreenRefresh();
    EXPECT_EQ(GFX.Pitch, 2 * GFX.InitialPitch);
    EXPECT_EQ(IPPU.OutputHeight, 448u);
    TavEndScreenRefresh();
    EXPECT_EQ(GFX.Pitch, GFX.InitialPitch);
}

}  // namespace


namespace {

// With 8-bit pixels a backdrop that would get the fixed colour added is
// handed to the host in the fixed colour; colour memory keeps its own entry.
TEST(GfxPalette, FixedColourBackdropIn8Bit)
{
    RenderHarness h(gfxtest::HarnessOptions{false, false, false});
    h.PokeColour(0, 0x1234);
    h.Write(0x2131, 0x20);
    h.Write(0x2132, 0x20 | 31);
    h.RunFrame();
    const int32_t f = (IPPU.FrameBrightness >> 1) & 0x7F;
    EXPECT_EQ(kv_headless_screen.palette[0], 31 * f);
    EXPECT_EQ(kv_headless_screen.palette[1], 0);
    EXPECT_EQ(kv_headless_screen.palette[2], 0);
    EXPECT_EQ(PPU.CGRAM[0], 0x1234);
    EXPECT_EQ(IPPU.PaletteChanged, 0);
}

// Maps and offset tables at the top of video memory read across its end
// and wrap instead of leaving it.
TEST(GfxBounds, MapsAtTheEndOfVideoMemory)
{
    for (uint8_t mode : {1, 2, 4, 5}) {
        RenderHarness h(gfxtest::HarnessOptions{true, true, mode == 5});
        for (uint32_t i = 0; i < 0x10000; i++)
            Memory.VRAM[i] = uint8_t(i * 7 + 3);
        for (uint16_t reg = 0x2107; reg <= 0x210A; reg++)
            h.Write(reg, 0x7F);  // map at word 0x7C00, 64 x 64
        h.Write(0x210B, 0x77);
        h.Write(0x210C, 0x77);
        for (int layer = 0; layer < 4; layer++) {
            h.Write(uint16_t(0x210D + 2 * layer), 0xF8);
            h.Write(uint16_t(0x210D + 2 * layer), 0x03);
            h.Write(uint16_t(0x210E + 2 * layer), 0xFF);
            h.Write(uint16_t(0x210E + 2 * layer), 0x03);
        }
        h.Write(0x2105, uint8_t(0xF0 | mode));
        h.Write(0x212C, 0x1F);
        h.RunFrame();
        EXPECT_TRUE(h.GuardsIntact()) << int(mode);
    }
}

}  // namespace
