// Frames rendered from register writes: each scene checks a handful of
// pixels worked out by hand and a stored checksum of the whole frame. The
// frames behind the checksums are in tests/gfx_scenes/; set
// TAVRIX_GFX_PNG_DIR to write them again after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/render_harness.h"

namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

// Planar tile bytes from a colour function over (x, y).
std::vector<uint8_t> MakeTile(uint32_t bpp, const std::function<uint32_t(uint32_t, uint32_t)> &colour)
{
    std::vector<uint8_t> t(8 * bpp, 0);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++) {
            const uint32_t c = colour(x, y);
            for (uint32_t j = 0; j < bpp; j++)
                if (c >> j & 1)
                    t[16 * (j / 2) + 2 * y + (j & 1)] |= uint8_t(0x80 >> x);
        }
    return t;
}

std::vector<uint8_t> Solid(uint32_t bpp, uint32_t c)
{
    return MakeTile(bpp, [c](uint32_t, uint32_t) { return c; });
}

class Scene : public RenderHarness {
public:
    explicit Scene(const HarnessOptions &o = HarnessOptions()) : RenderHarness(o)
    {
        // A distinct colour for every palette entry.
        for (int i = 0; i < 256; i++)
            PokeColour(uint8_t(i), uint16_t((i * 0x2F1B + 0x1234) & 0x7FFF));
    }
    // Tile `name` of a layer whose tile base is the byte address `base`.
    void PutTile(uint32_t base, uint32_t bpp, uint32_t name, const std::vector<uint8_t> &bytes)
    {
        PokeVramBytes(base + name * 8 * bpp, bytes.data(), bytes.size());
    }
    // Map entry (row, column) of a 32 x 32 screen at byte address `map`.
    void PutEntry(uint32_t map, uint32_t row, uint32_t col, uint16_t entry)
    {
        PokeVram((map + row * 64 + col * 2) / 2, {entry});
    }
    void Scroll(int layer, uint16_t h, uint16_t v)
    {
        Write(uint16_t(0x210D + 2 * layer), uint8_t(h));
        Write(uint16_t(0x210D + 2 * layer), uint8_t(h >> 8));
        Write(uint16_t(0x210E + 2 * layer), uint8_t(v));
        Write(uint16_t(0x210E + 2 * layer), uint8_t(v >> 8));
    }
    // What palette entry i looks like in the handed-over frame.
    uint32_t C(uint32_t i) const { return Settings.Sixteen ? IPPU.NativeColours[i] : i; }
    void Check(uint32_t x, uint32_t y, uint32_t entry)
    {
        EXPECT_EQ(Pixel(x, y), C(entry)) << "pixel (" << x << ", " << y << ")";
    }
    void Save(const char *name)
    {
        if (const char *dir = std::getenv("TAVRIX_GFX_PNG_DIR"))
            WritePng(std::string(dir) + "/" + name + ".png");
    }
    void ExpectChecksum(uint64_t expected, const char *name)
    {
        Save(name);
        EXPECT_TRUE(GuardsIntact());
        EXPECT_EQ(Checksum(), expected) << name << ": 0x" << std::hex << Checksum();
    }
};

// The vertical scroll register is latched plus one; 0x3FF makes the layer
// line equal to the frame line (modulo the map height).
constexpr uint16_t kV0 = 0x3FF;

// Mode 1, BG1 with 16 x 16 tiles flipped both ways, BG3 with a
// high-priority tile that only covers BG1 when $2105 bit 3 is set.
void BuildMode1Scene(Scene &s)
{
    s.Write(0x2107, 0x10);  // BG1 map at byte 0x2000
    s.Write(0x2109, 0x14);  // BG3 map at byte 0x2800
    s.Write(0x210B, 0x02);  // BG1 tiles at byte 0x4000
    s.Write(0x210C, 0x03);  // BG3 tiles at byte 0x6000
    // Sub-tiles of the 16 x 16 block: solid colours 1-4, pixel (0, 0) colour 15.
    // Base name 2, so that the empty map entries (name 0) stay blank.
    const uint32_t names[4] = {2, 3, 18, 19};
    for (uint32_t k = 0; k < 4; k++)
        s.PutTile(0x4000, 4, names[k],
                  MakeTile(4, [k](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? 15 : k + 1; }));
    s.PutEntry(0x2000, 0, 0, 0xC002);            // both flips, palette 0
    s.PutEntry(0x2000, 0, 1, 0x0002 | 1 << 10);  // no flip, palette 1
    s.PutTile(0x6000, 2, 1, Solid(2, 1));
    s.PutEntry(0x2800, 0, 0, 0x2001 | 1 << 10);  // high priority, palette 1
    s.PutEntry(0x2800, 0, 1, 0x0001 | 1 << 10);  // low priority
    s.Scroll(0, 0, kV0);
    s.Scroll(2, 0, kV0);
    s.Write(0x212C, 0x05);  // BG1 and BG3 on the main screen
}

TEST(GfxScenes, Mode1FlippedLargeTilesAndBG3Priority)
{
    for (bool sixteen : {true, false}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        Scene s(HarnessOptions{sixteen, sixteen, false});
        BuildMode1Scene(s);
        s.Write(0x2105, 0x11);  // mode 1, BG1 16 x 16
        s.RunFrame();
        ASSERT_EQ(s.Width(), 256u);
        ASSERT_EQ(s.Height(), 224u);
        // Block 0, both flips: quadrants show sub-tiles 19, 18 / 3, 2.
        s.Check(1, 1 + 8, 2);  // bottom-left quadrant: name 3, colour 2
        s.Check(9, 9, 1);      // bottom-right: name 2, colour 1
        s.Check(15, 15, 15);   // name 2's marker mirrored to the block's corner
        s.Check(7, 7, 15);     // name 19's marker
        s.Check(8, 2, 3);      // top-right: name 18, colour 3
        s.Check(0, 0, 4);      // BG1 priority 0 (depth 10) over BG3's high tile (depth 6)
        // Block 1, palette 1, no flip.
        s.Check(16, 0, 16 + 15);
        s.Check(20, 3, 16 + 1);
        s.Check(24, 3, 16 + 2);
        s.Check(20, 12, 16 + 3);
        s.Check(31, 15, 16 + 4);
        // Backdrop beyond the two blocks: BG3 shows only its two tiles of the top row.
        s.Check(40, 20, 0);
        s.Check(40, 2, 0);
        const uint64_t low = s.Checksum();

        s.Write(0x2105, 0x19);  // BG3 priority: its high tile now has depth 17
        s.RunFrame();
        s.Check(0, 0, 4 + 1);  // BG3 colour 1 of palette 1 (entry 5) covers BG1
        s.Check(7, 7, 5);
        s.Check(8, 0, 3);  // BG3's low-priority tile stays beneath BG1
        s.Check(0, 8, 2);  // BG3 covers only its first row
        EXPECT_NE(s.Checksum(), low);
        s.ExpectChecksum(sixteen ? 0x52b77eb0a1c2079dull : 0xbb7aae5df7aa256full,
                         sixteen ? "mode1_bg3prio_16" : "mode1_bg3prio_8");
    }
}


// Scroll written before line 50 (latched per line, no flush), a mode
// switch before line 100 (flushes the band), a partial-slice scroll at 150.
TEST(GfxScenes, MidFrameScrollAndModeSwitch)
{
    for (bool sixteen : {true, false}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        Scene s(HarnessOptions{sixteen, sixteen, false});
        s.Write(0x2107, 0x10);  // BG1 map at byte 0x2000
        s.Write(0x210B, 0x02);  // BG1 tiles at byte 0x4000
        s.PutTile(0x4000, 4, 1, Solid(4, 1));
        s.PutTile(0x4000, 4, 2, Solid(4, 2));
        for (uint32_t row = 0; row < 32; row++) {
            s.PutEntry(0x2000, row, 0, 1);
            s.PutEntry(0x2000, row, 1, 2);
        }
        s.Scroll(0, 0, kV0);
        s.Write(0x212C, 0x01);
        s.Write(0x2105, 0x01);
        uint32_t flushesBefore100 = 0;
        s.RunFrame([&](int line) {
            if (line == 50)
                s.Scroll(0, 8, kV0);
            if (line == 100) {
                flushesBefore100 = IPPU.BandStart;
                s.Write(0x2105, 0x00);  // mode 0: the same bytes read as 2-bit tiles
            }
            if (line == 150)
                s.Scroll(0, 3, kV0);
        });
        EXPECT_EQ(flushesBefore100, 0u) << "scroll writes do not flush";
        s.Check(0, 0, 1);
        s.Check(8, 49, 2);
        s.Check(16, 49, 0);
        s.Check(0, 50, 2);  // shifted by 8: column 1
        s.Check(8, 99, 0);
        // Mode 0 from line 100: map name 2 is the 2-bit tile at byte 32, the low
        // planes of 4-bit tile 1 (colour 1); name 1 reads tile 0's high planes (blank).
        s.Check(0, 100, 1);
        s.Check(7, 149, 1);
        s.Check(8, 100, 0);
        // Scroll 3: pixels 3-7 of column 0 (blank), then column 1.
        s.Check(0, 150, 0);
        s.Check(4, 150, 0);
        s.Check(5, 150, 1);
        s.Check(12, 223, 1);
        s.Check(13, 223, 0);
        s.ExpectChecksum(sixteen ? 0x809fccc55ec8464aull : 0x351f397e96652baaull,
                         sixteen ? "scroll_mode_16" : "scroll_mode_8");
    }
}

// Offset-per-tile: slice 1 takes its horizontal offset from the table,
// slice 2 its vertical one; mode 4 chooses by bit 15 of one entry.
TEST(GfxScenes, OffsetPerTileModes2And4)
{
    for (uint32_t mode : {2u, 4u}) {
        SCOPED_TRACE(mode);
        Scene s;
        const uint32_t bpp = mode == 2 ? 4 : 8;
        s.Write(0x2107, 0x10);  // BG1 map at byte 0x2000
        s.Write(0x2109, 0x14);  // BG3 map (the offset table) at byte 0x2800
        s.Write(0x210B, 0x02);  // BG1 tiles at byte 0x4000
        for (uint32_t c = 1; c <= 4; c++)
            s.PutTile(0x4000, bpp, c, Solid(bpp, c));
        // Entry (row, column) shows colour 1 + ((row + column) & 3).
        for (uint32_t row = 0; row < 4; row++)
            for (uint32_t col = 0; col < 8; col++)
                s.PutEntry(0x2000, row, col, uint16_t(1 + ((row + col) & 3)));
        if (mode == 2) {
            s.PutEntry(0x2800, 0, 0, 0x2000 | 8);   // slice 1: horizontal offset 8
            s.PutEntry(0x2800, 1, 1, 0x2000 | 15);  // slice 2: vertical offset 16
            s.PutEntry(0x2800, 0, 2, 0x4000 | 8);   // slice 3: BG2's bit only
        } else {
            s.PutEntry(0x2800, 0, 0, 0x2000 | 8);
            s.PutEntry(0x2800, 0, 1, 0xA000 | 15);
            s.PutEntry(0x2800, 0, 2, 0x4000 | 8);
        }
        s.Scroll(0, 0, kV0);
        s.Scroll(2, 0, kV0);
        s.Write(0x212C, 0x01);
        s.Write(0x2105, uint8_t(mode));
        s.RunFrame();
        s.Check(0, 0, 1);   // slice 0 ignores the table (x0 <= 7)
        s.Check(8, 0, 3);   // column 2 of row 0
        s.Check(16, 0, 1);  // column 2 of row 2
        s.Check(16, 5, 1);
        s.Check(24, 0, 4);  // column 3, own offsets
        s.Check(32, 0, 1);  // column 4
        s.Check(8, 8, 4);   // row 1 on line 8: column 2 of row 1
        const uint64_t whole = s.Checksum();

        // Window 1 over columns 0-7 hides BG1 there: the range starts at 8, so
        // its first slice reads table entry 0 and the next one entry 1.
        s.Write(0x2123, 0x02);
        // The reset leaves the left edge at 1 with a stored 0: two writes.
        s.Write(0x2126, 1);
        s.Write(0x2126, 0);
        s.Write(0x2127, 7);
        s.Write(0x212E, 0x01);
        s.RunFrame();
        s.Check(0, 0, 0);
        s.Check(7, 0, 0);
        s.Check(8, 0, 3);
        s.Check(16, 0, 1);
        s.Check(24, 0, 4);
        EXPECT_NE(s.Checksum(), whole);
        s.Write(0x212E, 0x00);
        s.RunFrame();
        EXPECT_EQ(s.Checksum(), whole);
        s.ExpectChecksum(mode == 2 ? 0xf82b5c44e6b84bcaull : 0xf82b5c44e6b84bcaull,
                         mode == 2 ? "opt_mode2" : "opt_mode4");
    }
}

// Mosaic 3: blocks aligned to column 0 and line 0 repeat their first pixel.
TEST(GfxScenes, Mosaic)
{
    Scene s;
    s.Write(0x2107, 0x10);
    s.Write(0x210B, 0x02);
    s.PutTile(0x4000, 4, 1, MakeTile(4, [](uint32_t x, uint32_t) { return 1 + x; }));
    s.PutTile(0x4000, 4, 2, MakeTile(4, [](uint32_t x, uint32_t) { return 9 + (x & 3); }));
    for (uint32_t col = 0; col < 32; col++) {
        s.PutEntry(0x2000, 0, col, 1);
        s.PutEntry(0x2000, 1, col, 2);
    }
    s.Scroll(0, 0, kV0);
    s.Write(0x212C, 0x01);
    s.Write(0x2105, 0x01);
    s.Write(0x2106, 0x21);  // size 3, BG1
    s.RunFrame();
    s.Check(0, 0, 1);
    s.Check(2, 2, 1);
    s.Check(3, 0, 4);
    s.Check(8, 0, 7);   // block 6-8 shows pixel 6
    s.Check(9, 0, 2);   // block 9-11 shows pixel 9: column 1, pixel 1
    s.Check(9, 8, 2);   // lines 6-8 show line 6 (row 0)
    s.Check(9, 9, 10);  // lines 9-11 show line 9 (row 1)
    s.Check(0, 15, 9);
    s.ExpectChecksum(0x14c802609c02fd23ull, "mosaic");
}

// Mode 5 with the hi-res option: a map entry covers two tiles across 16 of
// the 512 pixels; interlaced, every buffer line shows its own layer line.
TEST(GfxScenes, Mode5HiRes)
{
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "progressive");
        Scene s(HarnessOptions{true, true, true});
        s.Write(0x2107, 0x10);
        s.Write(0x210B, 0x02);
        s.PutTile(0x4000, 4, 2, MakeTile(4, [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? 3 : 1; }));
        s.PutTile(0x4000, 4, 3, Solid(4, 2));
        s.PutTile(0x4000, 4, 4, Solid(4, 4));
        s.PutTile(0x4000, 4, 5, Solid(4, 5));
        s.PutEntry(0x2000, 0, 0, 2);
        s.PutEntry(0x2000, 0, 1, 0x4002);
        s.PutEntry(0x2000, 1, 0, 4);
        s.Scroll(0, 0, kV0);
        s.Write(0x212C, 0x01);
        s.Write(0x2105, 0x05);
        s.Write(0x2133, interlace ? 1 : 0);
        s.RunFrame();
        ASSERT_EQ(s.Width(), 512u);
        ASSERT_EQ(s.Height(), interlace ? 448u : 224u);
        s.Check(0, 0, 3);
        s.Check(1, 0, 1);
        s.Check(8, 0, 2);
        s.Check(16, 0, 2);  // flipped entry: tile 3 first
        s.Check(31, 0, 3);  // and tile 2 mirrored
        s.Check(0, 1, 1);
        s.Check(0, 8, 4);
        s.Check(8, 8, 5);
        s.Check(40, 3, 0);
        s.ExpectChecksum(interlace ? 0xe0d402144c9430ecull : 0x04b9750a0db2498bull,
                         interlace ? "mode5_interlace" : "mode5");
    }
    // Without the hi-res option the frame is 256 wide and each entry shows its left tile.
    Scene s;
    s.Write(0x2107, 0x10);
    s.Write(0x210B, 0x02);
    s.PutTile(0x4000, 4, 2, Solid(4, 1));
    s.PutTile(0x4000, 4, 3, Solid(4, 2));
    s.PutEntry(0x2000, 0, 0, 2);
    s.Scroll(0, 0, kV0);
    s.Write(0x212C, 0x01);
    s.Write(0x2105, 0x05);
    s.RunFrame();
    ASSERT_EQ(s.Width(), 256u);
    s.Check(0, 0, 1);
    s.Check(7, 7, 1);
    s.Check(8, 0, 0);
}

// A frame that switches from mode 1 to mode 5 is widened and handed over 512 wide.
TEST(GfxScenes, WideningAfterModeSwitch)
{
    Scene s(HarnessOptions{true, true, true});
    s.Write(0x2107, 0x10);
    s.Write(0x210B, 0x02);
    s.PutTile(0x4000, 4, 2, MakeTile(4, [](uint32_t x, uint32_t) { return x < 4 ? 1 : 2; }));
    s.PutTile(0x4000, 4, 3, Solid(4, 3));
    s.PutEntry(0x2000, 12, 0, 2);
    s.PutEntry(0x2000, 13, 0, 2);
    s.Scroll(0, 0, kV0);
    s.Write(0x212C, 0x01);
    s.Write(0x2105, 0x01);
    s.RunFrame([&](int line) {
        if (line == 100)
            s.Write(0x2105, 0x05);
    });
    ASSERT_EQ(s.Width(), 512u);
    // Line 96 (row 12, mode 1) widened: pixel x becomes 2x and 2x + 1.
    s.Check(0, 96, 1);
    s.Check(7, 96, 1);
    s.Check(8, 96, 2);
    s.Check(15, 96, 2);
    s.Check(16, 96, 0);
    // Line 104 (row 13, mode 5 hi-res): tiles 2 and 3 side by side, unwidened.
    s.Check(3, 104, 1);
    s.Check(4, 104, 2);
    s.Check(8, 104, 3);
    s.ExpectChecksum(0xe7ff9962ca5a40afull, "widening");
}

// A 16 x 16 tile named 0x3FF: the right and lower sub-tiles carry out of
// the name into the palette field.
TEST(GfxScenes, LargeTileNameCarriesIntoPalette)
{
    Scene s;
    s.Write(0x2107, 0x10);
    s.Write(0x210B, 0x00);  // BG1 tiles at byte 0: name n at 32 n
    s.PutTile(0, 4, 0x3FF, Solid(4, 1));
    s.PutTile(0, 4, 0x000, Solid(4, 2));  // 0x3FF + 1 = 0x400: name 0, palette 1
    s.PutTile(0, 4, 0x00F, Solid(4, 3));  // 0x3FF + 16 = 0x40F: name 0x0F, palette 1
    s.PutTile(0, 4, 0x010, Solid(4, 4));  // 0x3FF + 17 = 0x410: name 0x10, palette 1
    s.PutEntry(0x2000, 0, 0, 0x03FF);
    s.Scroll(0, 0, kV0);
    s.Write(0x212C, 0x01);
    s.Write(0x2105, 0x11);
    s.RunFrame();
    s.Check(0, 0, 1);
    s.Check(8, 0, 16 + 2);
    s.Check(0, 8, 16 + 3);
    s.Check(8, 8, 16 + 4);
}

}  // namespace
