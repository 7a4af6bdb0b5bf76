// Random memories and registers with fixed seeds: every frame must stay
// inside its buffers (guard zones intact) whatever the registers say. Run
// under the sanitizers, this is the renderer's memory-safety net.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/render_harness.h"

namespace {

TEST(GfxFuzz, RandomRegistersAndMemories)
{
    for (uint32_t seed = 1; seed <= 160; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        gfxtest::HarnessOptions o;
        o.Sixteen = rng() & 1;
        o.Transparency = o.Sixteen && (rng() & 3);
        o.HiRes = rng() & 1;
        gfxtest::RenderHarness h(o);
        Settings.NoWindows = (rng() & 7) == 0;
        Settings.BG3ScrollFix = (rng() & 7) == 0;
        Settings.DisplayFrameRate = rng() & 1;
        for (uint32_t i = 0; i < 0x10000; i++)
            Memory.VRAM[i] = uint8_t(rng());
        std::fill(IPPU.TileMarks2, IPPU.TileMarks2 + 4096, 0);
        std::fill(IPPU.TileMarks4, IPPU.TileMarks4 + 2048, 0);
        std::fill(IPPU.TileMarks8, IPPU.TileMarks8 + 1024, 0);
        for (int i = 0; i < 256; i++)
            h.PokeColour(uint8_t(i), uint16_t(rng()));
        h.Write(0x2102, 0);
        h.Write(0x2103, 0);
        for (int i = 0; i < 544; i++)
            h.Write(0x2104, uint8_t(rng()));
        auto randomWrite = [&]() {
            const uint16_t a = uint16_t(0x2100 + rng() % 0x34);
            // Keep most frames visible: forced blank only now and then.
            uint8_t v = uint8_t(rng());
            if (a == 0x2100 && (rng() & 3))
                v &= 0x7F;
            h.Write(a, v);
        };
        for (int i = 0; i < 300; i++)
            randomWrite();
        if (rng() & 1)
            TavSetInfoString("FUZZ \x01 TEXT WITH A LONG TAIL THAT WRAPS OVER SEVERAL ROWS OF THE FRAME");
        for (int frame = 0; frame < 3; frame++) {
            h.RunFrame([&](int) {
                if (rng() % 16 == 0)
                    for (uint32_t k = rng() % 4; k; k--)
                        randomWrite();
            });
            ASSERT_TRUE(h.GuardsIntact()) << "frame " << frame;
            ASSERT_LE(h.Width(), 512u);
            ASSERT_LE(h.Height(), 478u);
        }
        TavSetInfoString(nullptr);
    }
}

}  // namespace
