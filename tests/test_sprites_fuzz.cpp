// Fixed-seed fuzz of the sprite, window and Mode 7 paths: random picture
// registers, sprite and video memory, changed between lines so frames split
// into bands. Meant for the sanitizer build; here it checks that every
// write stays inside the frame and depth buffers.
#include <gtest/gtest.h>

#include <random>

#include "gfx/gfx.h"
#include "gfx/sprites.h"
#include "tests/support/render_harness.h"

namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

// Registers that shape sprites, windows, Mode 7 and colour math.
// clang-format off
const uint16_t kRegisters[] = {
    0x2101, 0x2105, 0x2106, 0x2107, 0x2108, 0x210B, 0x210D, 0x210E, 0x211A, 0x211B, 0x211C, 0x211D,
    0x211E, 0x211F, 0x2120, 0x2123, 0x2124, 0x2125, 0x2126, 0x2127, 0x2128, 0x2129, 0x212A, 0x212B,
    0x212C, 0x212D, 0x212E, 0x212F, 0x2130, 0x2131, 0x2132, 0x2133,
};
// clang-format on

void WriteRandomRegister(RenderHarness &h, std::mt19937 &rng, bool mode7)
{
    // Two draws per call, register first and value second; changing that order changes every later
    // frame of the run.
    const uint16_t r = kRegisters[rng() % (sizeof kRegisters / sizeof kRegisters[0])];
    uint8_t v = static_cast<uint8_t>(rng());
    // Keeps a Mode 7 run in Mode 7. Otherwise the low four bits stay random, so 7 or 15 can still
    // select Mode 7 now and then.
    if (r == 0x2105)
        v = mode7 ? 0x07 : static_cast<uint8_t>(v & 0x0F);
    h.Write(r, v);
}

TEST(SpriteWindowMode7Fuzz, FixedSeedFrames)
{
    // One generator feeds the whole test, so a failing round repeats only when all earlier rounds
    // run too.
    std::mt19937 rng(0x7A41);
    const HarnessOptions options[] = {
        {true, true, false}, {false, false, false}, {true, false, false}, {true, true, true}, {false, false, true},
    };
    for (int round = 0; round < 10; round++) {
        for (const HarnessOptions &o : options) {
            RenderHarness h{o};
            Settings.NoWindows = rng() % 8 == 0;
            Settings.Mode7Smoothing = rng() % 3 == 0;
            const bool mode7 = rng() % 2;
            std::vector<uint16_t> words(0x8000);
            // ANDing two draws sets a bit one time in four, which leaves more transparent pixels
            // than plain noise would.
            for (auto &w : words)
                w = static_cast<uint16_t>(rng() & rng());
            h.PokeVram(0, words);
            for (int i = 0; i < 256; i++)
                h.PokeColour(static_cast<uint8_t>(i), static_cast<uint16_t>(rng() & 0x7FFF));
            // Sprite memory address back to 0, then all 544 bytes: 512 of four-byte records and 32
            // holding the extra size and position bits.
            h.Write(0x2102, 0);
            h.Write(0x2103, 0);
            for (int i = 0; i < 544; i++)
                h.Write(0x2104, static_cast<uint8_t>(rng()));
            // Bit 7 blanks the screen and the low four bits are brightness: blank once, then show
            // at full brightness.
            h.Write(0x2100, 0x8F);
            h.Write(0x2100, 0x0F);
            for (int i = 0; i < 40; i++)
                WriteRandomRegister(h, rng, mode7);
            // The 40 random writes may have changed the mode or turned sprites off, so both are
            // settled last; 0x10 is the sprite bit of the main screen register.
            h.Write(0x2105, mode7 ? 0x07 : static_cast<uint8_t>(rng() & 0x0F));
            h.Write(0x212C, static_cast<uint8_t>(rng() | 0x10));

            // The second frame starts from whatever registers and sprite memory the first one's
            // mid-frame writes left behind.
            for (int frame = 0; frame < 2; frame++) {
                h.RunFrame([&](int line) {
                    if (rng() % 24 == 0)
                        for (int i = 0; i < 3; i++)
                            WriteRandomRegister(h, rng, mode7);
                    if (rng() % 60 == 0) {
                        // Sprite memory changes mid-frame as well.
                        h.Write(0x2102, static_cast<uint8_t>(rng()));
                        h.Write(0x2103, static_cast<uint8_t>(rng() & 1));
                        for (int i = 0; i < 16; i++)
                            h.Write(0x2104, static_cast<uint8_t>(rng()));
                    }
                    (void)line;
                });
                // Checked after each frame, so the message names the round and options of the
                // first frame that wrote outside.
                ASSERT_TRUE(h.GuardsIntact()) << "round " << round << " hires " << o.HiRes << " sixteen " << o.Sixteen
                                              << " transparency " << o.Transparency;
            }
        }
    }
}

// Sprite records as a state file might leave them: values outside what the
// ports produce must not reach outside the buffers.
TEST(SpriteWindowMode7Fuzz, OddSpriteRecords)
{
    std::mt19937 rng(31337);
    RenderHarness h{HarnessOptions{true, true, false}};
    h.Write(0x2100, 0x8F);
    h.Write(0x2100, 0x0F);
    h.Write(0x212C, 0x10);
    for (int round = 0; round < 20; round++) {
        // Fills the decoded records directly, past the ports, with the casts cutting each draw to
        // its field's width.
        for (auto &o : PPU.OBJ) {
            o.HPos = static_cast<int16_t>(rng());
            o.VPos = static_cast<uint16_t>(rng());
            o.Name = static_cast<uint16_t>(rng());
            o.Palette = static_cast<uint8_t>(rng());
            o.Priority = static_cast<uint8_t>(rng());
            o.Size = static_cast<uint8_t>(rng());
            o.HFlip = static_cast<uint8_t>(rng());
            o.VFlip = static_cast<uint8_t>(rng());
            // About half the records are moved near the screen, HPos -64 to 255 and VPos 0 to 255,
            // so that many odd records are really drawn.
            if (rng() % 2) {
                o.HPos = static_cast<int16_t>(static_cast<int>(rng() % 320) - 64);
                o.VPos = static_cast<uint16_t>(rng() % 256);
            }
        }
        // May exceed 127, the last sprite's index.
        PPU.FirstSpriteIndex = static_cast<uint8_t>(rng());
        PPU.ObjSizePair = static_cast<uint8_t>(rng());
        // No port write announced the new records, so the sprite list has to be marked stale by
        // hand.
        IPPU.SpriteListStale = 1;
        h.RunFrame();
        ASSERT_TRUE(h.GuardsIntact()) << "round " << round;
    }
}

}  // namespace
