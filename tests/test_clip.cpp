// Clip windows: the range lists against a column-by-column model of the
// window hardware, plus the special colour-window modes.
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/clip.h"
#include "tests/support/render_harness.h"
#include "tests/support/render_fixture.h"

namespace {

using Columns = std::bitset<256>;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Register values for one case, used both to set up the code under test and to feed the model.
// Index 0 is BG1 and index 5 the colour window. The defaults show every layer on both screens,
// with no window enabled and no colour-window mode.
struct WindowRegs {
    // Both edges are inclusive, and a left edge greater than the right makes an empty window.
    uint8_t W1Left = 0, W1Right = 0, W2Left = 0, W2Right = 0;
    // An In value of 1 hides the columns inside the window, 0 those outside it.
    uint8_t Logic[6] = {}, E1[6] = {}, E2[6] = {}, In1[6] = {}, In2[6] = {};
    uint8_t MainOn = 0x1F, SubOn = 0x1F, MainWin = 0x1F, SubWin = 0x1F, Math = 0;
    bool NoWindows = false;
};

// Drives ComputeClipWindows directly by filling in the state it reads, without going through the
// register ports.
class ClipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedNoWindows = Settings.NoWindows;
        // Stale garbage in both records: nothing of it may survive.
        for (SClipRecord *rec : {&IPPU.MainClip, &IPPU.SubClip}) {
            for (int n = 0; n < 6; n++) {
                // The planted ranges, such as 7 to 200, are wide and look valid, so any that
                // survive change the coverage visibly.
                rec->Count[n] = 5;
                for (int r = 0; r < 6; r++) {
                    rec->Left[r][n] = 7 + r;
                    rec->Right[r][n] = 200 + r;
                }
            }
        }
    }
    void TearDown() override { Settings.NoWindows = savedNoWindows; }

    gfxtest::RenderMemory memory;

    // Window edges, logic and enables go into the decoded PPU fields, while the screen masks and
    // $2130 go into the raw register image. A new field in WindowRegs has to be copied here as
    // well, or the model and the code see different cases.
    static void Apply(const WindowRegs &w)
    {
        PPU.W1Left = w.W1Left;
        PPU.W1Right = w.W1Right;
        PPU.W2Left = w.W2Left;
        PPU.W2Right = w.W2Right;
        for (int n = 0; n < 6; n++) {
            PPU.WindowLogic[n] = w.Logic[n];
            PPU.W1Enable[n] = w.E1[n];
            PPU.W2Enable[n] = w.E2[n];
            PPU.W1Inside[n] = w.In1[n];
            PPU.W2Inside[n] = w.In2[n];
        }
        Memory.RegRAM[0x212C] = w.MainOn;
        Memory.RegRAM[0x212D] = w.SubOn;
        Memory.RegRAM[0x212E] = w.MainWin;
        Memory.RegRAM[0x212F] = w.SubWin;
        Memory.RegRAM[0x2130] = w.Math;
        Settings.NoWindows = w.NoWindows;
    }

    uint8_t savedNoWindows = 0;
};

// Turns a layer's range list into the set of visible columns. Ranges are half-open, so {40, 101}
// covers 40 to 100. Overlapping, unordered or empty ranges make no difference to the result.
Columns Coverage(const SClipRecord &rec, int n)
{
    Columns c;
    // A count of 0 means no clipping at all. A fully hidden line therefore needs a count of at
    // least 1 with an empty range.
    if (rec.Count[n] == 0)
        return c.set();
    EXPECT_LE(rec.Count[n], 6u);
    for (uint32_t r = 0; r < rec.Count[n] && r < 6; r++) {
        // The upper bound is checked only for ranges that are not empty; an empty one such as {1,
        // 0} passes as 0.
        EXPECT_LE(rec.Right[r][n] > rec.Left[r][n] ? rec.Right[r][n] : 0u, 256u);
        for (uint32_t x = rec.Left[r][n]; x < rec.Right[r][n] && x < 256; x++)
            c.set(x);
    }
    return c;
}

// Returns the list as stored, keeping its order and empty ranges, for tests that fix the exact
// form and not just the coverage.
Ranges RangesOf(const SClipRecord &rec, int n)
{
    Ranges out;
    for (uint32_t r = 0; r < rec.Count[n]; r++)
        out.emplace_back(rec.Left[r][n], rec.Right[r][n]);
    return out;
}

// Column model of the hardware: each enabled window hides its inside (or,
// inverted, its outside); two windows combine their hidden columns by the
// layer's logic.
bool Hidden(const WindowRegs &w, int n, int x, bool &any)
{
    // With left greater than right neither comparison pair can hold, so the column counts as
    // outside everywhere.
    const bool in1 = w.W1Left <= x && x <= w.W1Right, in2 = w.W2Left <= x && x <= w.W2Right;
    const bool h1 = w.In1[n] ? in1 : !in1, h2 = w.In2[n] ? in2 : !in2;
    // Lets the caller tell "not hidden" from "no window enabled", which matters for the colour
    // window.
    any = w.E1[n] || w.E2[n];
    if (w.E1[n] && w.E2[n]) {
        // 0 is OR, 1 AND, 2 XOR and 3 the inverse of XOR, applied to the hidden columns and not to
        // the visible ones.
        switch (w.Logic[n] & 3) {
        case 0: return h1 || h2;
        case 1: return h1 && h2;
        case 2: return h1 != h2;
        default: return h1 == h2;
        }
    }
    // With a single window the logic setting has no effect.
    return w.E1[n] ? h1 : w.E2[n] ? h2 : false;
}

// Columns where the main screen keeps its colours (screen 0) or where colour
// math may happen (screen 1). A colour window without any enabled window
// puts no limit on the screen.
Columns ColourWindow(const WindowRegs &w, int screen)
{
    // The main screen's mode is in bits 6-7 of $2130 and the other one in bits 4-5.
    const int mode = screen == 0 ? (w.Math >> 6) & 3 : (w.Math >> 4) & 3;
    Columns c;
    // Tested before NoWindows, because this mode removes the whole line even when windows are
    // switched off.
    if (mode == 3)
        return c;
    if (mode == 0 || w.NoWindows)
        return c.set();
    for (int x = 0; x < 256; x++) {
        bool any;
        const bool inside = Hidden(w, 5, x, any);
        // Mode 1 keeps the columns that Hidden reports and mode 2 keeps the others. For a window
        // of 40-100 with In set, mode 1 keeps 40-100, while mode 2 keeps 0-39 and 101-255.
        c[x] = !any || (mode == 1 ? inside : !inside);
    }
    return c;
}

// The expected result for one layer: the columns its own windows leave, cut by the screen's colour
// window.
Columns Visible(const WindowRegs &w, int screen, int n)
{
    const Columns cw = ColourWindow(w, screen);
    if (n == 5)
        return cw;
    if (screen == 1 && ((w.Math >> 4) & 3) == 3)
        return Columns{};
    // A layer's windows count only if the layer is shown on that screen and its window mask bit is
    // set too.
    const uint8_t on = screen == 0 ? w.MainOn & w.MainWin : w.SubOn & w.SubWin;
    Columns own;
    for (int x = 0; x < 256; x++) {
        bool any;
        // any is not needed here, since Hidden returns false when neither window is enabled.
        own[x] = w.NoWindows || !(on & (1 << n)) || !Hidden(w, n, x, any);
    }
    return own & cw;
}

// About a third of the draws come from a short list, so extreme edges and equal edges turn up far
// more often than with uniform bytes.
uint8_t EdgeBiased(std::mt19937 &rng)
{
    static const uint8_t edges[] = {0, 1, 254, 255, 40, 100, 128};
    // The entries are one byte wide, so sizeof gives their number.
    if (rng() % 3 == 0)
        return edges[rng() % sizeof(edges)];
    return static_cast<uint8_t>(rng());
}

TEST_F(ClipTest, RandomRegistersMatchColumnModel)
{
    // A fixed seed makes a failing iteration repeatable. Adding or moving a draw changes the cases
    // that follow.
    std::mt19937 rng(20261226);
    for (int iter = 0; iter < 8000; iter++) {
        WindowRegs w;
        w.W1Left = EdgeBiased(rng);
        w.W1Right = EdgeBiased(rng);
        w.W2Left = EdgeBiased(rng);
        w.W2Right = EdgeBiased(rng);
        for (int n = 0; n < 6; n++) {
            w.Logic[n] = rng() & 3;
            w.E1[n] = rng() & 1;
            w.E2[n] = rng() & 1;
            w.In1[n] = rng() & 1;
            w.In2[n] = rng() & 1;
        }
        w.MainOn = rng() & 0x1F;
        w.SubOn = rng() & 0x1F;
        w.MainWin = rng() & 0x1F;
        w.SubWin = rng() & 0x1F;
        // Only the two mode fields in the upper half are varied; the lower bits stay 0.
        w.Math = rng() & 0xF0;
        w.NoWindows = rng() % 16 == 0;
        Apply(w);
        ComputeClipWindows();
        for (int screen = 0; screen < 2; screen++) {
            const SClipRecord &rec = screen ? IPPU.SubClip : IPPU.MainClip;
            for (int n = 0; n < 6; n++) {
                // Compares coverage, not lists, so the order or splitting of ranges is free here.
                // The unary plus prints the bytes as numbers.
                ASSERT_EQ(Coverage(rec, n), Visible(w, screen, n))
                    << "iteration " << iter << " screen " << screen << " layer " << n << " W1 " << +w.W1Left << "-"
                    << +w.W1Right << " W2 " << +w.W2Left << "-" << +w.W2Right << " logic " << +w.Logic[n] << " enable "
                    << +w.E1[n] << +w.E2[n] << " inside " << +w.In1[n] << +w.In2[n] << " $2130 " << std::hex << +w.Math;
            }
        }
    }
}

// Fixes the exact list for one window. 0-255 hidden gives one empty range {1, 0}, because a count
// of 0 would show everything. 10-5 is an empty window that hides nothing, yet it still gives the
// explicit range {0, 256}.
TEST_F(ClipTest, SingleWindowRanges)
{
    struct Case {
        uint8_t left, right, inside;
        Ranges expected;
    } cases[] = {
        {40, 100, 1, {{0, 40}, {101, 256}}}, {40, 100, 0, {{40, 101}}}, {0, 255, 1, {{1, 0}}}, {10, 5, 1, {{0, 256}}},
        {0, 100, 1, {{101, 256}}},           {100, 255, 1, {{0, 100}}},
    };
    for (const Case &c : cases) {
        WindowRegs w;
        w.W1Left = c.left;
        w.W1Right = c.right;
        w.E1[0] = 1;
        w.In1[0] = c.inside;
        Apply(w);
        ComputeClipWindows();
        EXPECT_EQ(RangesOf(IPPU.MainClip, 0), c.expected) << +c.left << "-" << +c.right << " inside " << +c.inside;
        // The defaults apply the same window on both screens, so both lists must agree.
        EXPECT_EQ(RangesOf(IPPU.SubClip, 0), c.expected);
        // BG2 has no window enabled and so stays unclipped.
        EXPECT_EQ(IPPU.MainClip.Count[1], 0u);
    }
}

// In is left at 0, so each window hides its outside: the first shows 40-100 and the second 80-150.
TEST_F(ClipTest, TwoWindowLogic)
{
    struct Case {
        uint8_t logic;
        Ranges expected;
    } cases[] = {
        {1, {{40, 151}}},                       // AND of the hidden sets: visible where either is
        {0, {{80, 101}}},                       // OR: visible where both are
        {2, {{0, 40}, {80, 101}, {151, 256}}},  // XOR: both visible, or both hidden
    };
    for (const Case &c : cases) {
        WindowRegs w;
        w.W1Left = 40;
        w.W1Right = 100;
        w.W2Left = 80;
        w.W2Right = 150;
        w.E1[0] = w.E2[0] = 1;
        w.Logic[0] = c.logic;
        Apply(w);
        ComputeClipWindows();
        Ranges got;
        // Empty ranges are dropped first, so the test does not depend on where the code leaves
        // them.
        for (auto r : RangesOf(IPPU.MainClip, 0))
            if (r.first < r.second)
                got.push_back(r);
        EXPECT_EQ(got, c.expected) << "logic " << +c.logic;
    }

    // Visible sets that do not overlap and cover the line: XOR leaves nothing.
    WindowRegs w;
    w.W1Left = 0;
    w.W1Right = 99;
    w.W2Left = 100;
    w.W2Right = 255;
    w.E1[0] = w.E2[0] = 1;
    w.Logic[0] = 2;
    Apply(w);
    ComputeClipWindows();
    // The count has to be 1 with an empty range; 0 would mean the full line.
    ASSERT_EQ(IPPU.MainClip.Count[0], 1u);
    EXPECT_GE(IPPU.MainClip.Left[0][0], IPPU.MainClip.Right[0][0]);
}

// 0x30 empties the subscreen lists, 0xC0 the main screen's and 0xF0 both, for all six indices. The
// rows with noWindows set show that switching windows off does not lift this.
TEST_F(ClipTest, SpecialColourWindowModes)
{
    struct Case {
        uint8_t math;
        bool noWindows;
        bool mainAllEmpty, subAllEmpty;
    } cases[] = {
        {0x30, false, false, true}, {0x30, true, false, true}, {0xC0, false, true, false},
        {0xC0, true, true, false},  {0xF0, false, true, true},
    };
    for (const Case &c : cases) {
        WindowRegs w;
        w.W1Left = 40;
        w.W1Right = 100;
        w.E1[0] = 1;
        w.In1[0] = 1;
        w.Math = c.math;
        w.NoWindows = c.noWindows;
        Apply(w);
        ComputeClipWindows();
        for (int screen = 0; screen < 2; screen++) {
            const SClipRecord &rec = screen ? IPPU.SubClip : IPPU.MainClip;
            const bool allEmpty = screen ? c.subAllEmpty : c.mainAllEmpty;
            for (int n = 0; n < 6; n++) {
                if (allEmpty) {
                    ASSERT_EQ(rec.Count[n], 1u) << "math " << std::hex << +c.math << " screen " << screen;
                    EXPECT_EQ(rec.Left[0][n], 1u);
                    EXPECT_EQ(rec.Right[0][n], 0u);
                } else if (n == 5) {
                    EXPECT_EQ(rec.Count[5], 0u);
                }
            }
            if (!allEmpty) {
                // The screen without the special mode still follows BG1's own window. With windows
                // off its list has a count of 0, hence the empty Ranges.
                const Ranges bg1 = c.noWindows ? Ranges{} : Ranges{{0, 40}, {101, 256}};
                EXPECT_EQ(RangesOf(rec, 0), bg1) << "math " << std::hex << +c.math << " screen " << screen;
            }
        }
    }
}

TEST_F(ClipTest, LayersFollowTheColourWindow)
{
    // BG1 has no window of its own on the main screen: it takes both ranges
    // of a main colour window that blacks out 40-100.
    WindowRegs w;
    w.W1Left = 40;
    w.W1Right = 100;
    w.E1[5] = 1;
    w.In1[5] = 1;
    w.Math = 0x80;
    // No layer window is active on the main screen, so any limit on a layer comes from the colour
    // window.
    w.MainWin = 0x00;
    Apply(w);
    ComputeClipWindows();
    EXPECT_EQ(RangesOf(IPPU.MainClip, 5), (Ranges{{0, 40}, {101, 256}}));
    EXPECT_EQ(RangesOf(IPPU.MainClip, 0), (Ranges{{0, 40}, {101, 256}}));
    // The mode bits for the other screen are 0, so its layers stay unclipped.
    EXPECT_EQ(IPPU.SubClip.Count[0], 0u);

    // Black outside the colour window: only its inside keeps colour.
    w.Math = 0x40;
    Apply(w);
    ComputeClipWindows();
    EXPECT_EQ(RangesOf(IPPU.MainClip, 5), (Ranges{{40, 101}}));
    // Index 4 is checked too, so the limit is seen on more than BG1.
    EXPECT_EQ(RangesOf(IPPU.MainClip, 4), (Ranges{{40, 101}}));
}

TEST_F(ClipTest, LayerRangesIntersectColourWindowByPosition)
{
    // BG1 shows 0-39 and 101-255; the colour window keeps 0-199. Pairing the
    // ranges by index would lose 101-199.
    WindowRegs w;
    w.W1Left = 40;
    w.W1Right = 100;
    w.E1[0] = 1;
    w.In1[0] = 1;
    w.W2Left = 200;
    w.W2Right = 255;
    w.E2[5] = 1;
    w.In2[5] = 1;
    // Main mode 2 keeps the columns that are not hidden, and window 2 hides 200-255 for the colour
    // window.
    w.Math = 0x80;
    Apply(w);
    ComputeClipWindows();
    EXPECT_EQ(RangesOf(IPPU.MainClip, 5), (Ranges{{0, 200}}));
    // {0, 40} lies wholly within {0, 200}, and {101, 256} is cut to {101, 200}. SetUp filled all
    // six slots with ranges that are not empty, so the unused ones below must have been reset.
    EXPECT_EQ(RangesOf(IPPU.MainClip, 0), (Ranges{{0, 40}, {101, 200}}));
    // Slots past the count hold empty ranges, never stale ones.
    for (int r = 2; r < 6; r++)
        EXPECT_GE(IPPU.MainClip.Left[r][0], IPPU.MainClip.Right[r][0]);
}

TEST(ClipCompare, OrdersUnsignedValuesAndBands)
{
    // As a signed number b would be negative and sort before a. The results must be exactly -1, 1
    // and 0, not just have the right sign.
    uint32_t a = 5, b = 0x80000000u;
    EXPECT_EQ(IntCompare(&a, &b), -1);
    EXPECT_EQ(IntCompare(&b, &a), 1);
    EXPECT_EQ(IntCompare(&a, &a), 0);
    uint32_t bands[3][2] = {{100, 120}, {0, 10}, {50, 60}};
    // Each element is a pair of values ordered by its first. The 120 checked at the end shows that
    // the second value moved along with it.
    qsort(bands, 3, sizeof(bands[0]), BandCompare);
    EXPECT_EQ(bands[0][0], 0u);
    EXPECT_EQ(bands[1][0], 50u);
    EXPECT_EQ(bands[2][1], 120u);
}

// Whole frames: random window registers written through the ports, BG1
// solid over the backdrop, compared column by column with the model.
TEST(ClipFrame, RandomWindowsThroughThePorts)
{
    using gfxtest::HarnessOptions;
    using gfxtest::RenderHarness;
    // The generator is shared by both passes, so 16-bit and 8-bit frames see different register
    // values.
    std::mt19937 rng(4242);
    for (bool sixteen : {true, false}) {
        RenderHarness h{HarnessOptions{sixteen, sixteen, false}};
        // Forced blank at full brightness first, then the display on at the same brightness.
        h.Write(0x2100, 0x8F);
        h.Write(0x2100, 0x0F);
        h.Write(0x2105, 0x01);
        // Puts the BG1 map at word 0x0400, where the map is written below. $210B sets its tiles at
        // word 0x1000, which is byte 0x2000.
        h.Write(0x2107, 0x04);
        h.Write(0x210B, 0x01);
        // One 8x8 tile of 4 bits per pixel. Only the first bitplane of each row is set, so every
        // pixel has colour 1.
        std::vector<uint8_t> solid(32, 0);
        for (int r = 0; r < 8; r++)
            solid[2 * r] = 0xFF;
        // Tile 1 starts 32 bytes after the tile base, and tile 0 is left alone. Every map entry
        // below selects tile 1.
        h.PokeVramBytes(0x2000 + 32, solid.data(), solid.size());
        h.PokeVram(0x0400, std::vector<uint16_t>(32 * 32, 0x0001));
        h.PokeColour(0, 0x7C00);
        h.PokeColour(1, 0x001F);
        h.Write(0x212C, 0x01);
        h.Write(0x212D, 0x00);
        // 16-bit frames hold converted colours, 8-bit frames the palette index itself.
        const uint32_t red = sixteen ? IPPU.NativeColours[1] : 1, backdrop = sixteen ? IPPU.NativeColours[0] : 0;

        for (int iter = 0; iter < 150; iter++) {
            WindowRegs w;
            w.W1Left = EdgeBiased(rng);
            w.W1Right = EdgeBiased(rng);
            w.W2Left = EdgeBiased(rng);
            w.W2Right = EdgeBiased(rng);
            // Four bits in register order: invert and enable for window 1, then the same for
            // window 2. For example, 0x02 hides the inside of window 1 and 0x03 its outside.
            const uint8_t bg1Bits = rng() & 0x0F, colourBits = rng() & 0x0F;
            w.Logic[0] = rng() & 3;
            w.Logic[5] = rng() & 3;
            for (auto [n, bits] : {std::pair<int, uint8_t>{0, bg1Bits}, {5, colourBits}}) {
                // The port's bit means inverted, so In is its opposite.
                w.In1[n] = !(bits & 1);
                w.E1[n] = (bits >> 1) & 1;
                w.In2[n] = !((bits >> 2) & 1);
                w.E2[n] = (bits >> 3) & 1;
            }
            w.MainOn = 0x01;
            w.SubOn = 0;
            w.MainWin = rng() & 1;
            w.Math = rng() & 0xC0;  // black-out modes; colour math stays off
            h.Write(0x2126, w.W1Left);
            h.Write(0x2127, w.W1Right);
            h.Write(0x2128, w.W2Left);
            h.Write(0x2129, w.W2Right);
            h.Write(0x2123, bg1Bits);
            // The colour window's bits sit in the upper half of $2125, and its logic in bits 2-3
            // of $212B, hence the two shifts.
            h.Write(0x2125, uint8_t(colourBits << 4));
            h.Write(0x212A, w.Logic[0]);
            h.Write(0x212B, uint8_t(w.Logic[5] << 2));
            h.Write(0x212E, w.MainWin);
            h.Write(0x2130, w.Math);
            h.RunFrame();
            ASSERT_TRUE(h.GuardsIntact());

            // bg1 is already cut by the colour window, so in 8-bit frames BG1 gives way to the
            // backdrop in the columns the window removes.
            const Columns cw = ColourWindow(w, 0), bg1 = Visible(w, 0, 0);
            for (uint32_t x = 0; x < 256; x++) {
                // Only 16-bit frames with transparency black out the main screen.
                uint32_t expected = bg1[x] ? red : backdrop;
                // Applied last because the black-out covers the backdrop as well as BG1.
                if (sixteen && !cw[x])
                    expected = 0;
                // The first, a middle and the last line of a 224-line picture, as the windows stay
                // the same all the way down.
                for (uint32_t y : {0u, 111u, 223u})
                    ASSERT_EQ(h.Pixel(x, y), expected)
                        << "iteration " << iter << " column " << x << " line " << y << " sixteen " << sixteen << " W1 "
                        << +w.W1Left << "-" << +w.W1Right << " W2 " << +w.W2Left << "-" << +w.W2Right << " $2123 "
                        << std::hex << +bg1Bits << " $2125 " << +(colourBits << 4) << " $2130 " << +w.Math;
            }
        }
    }
}

}  // namespace
