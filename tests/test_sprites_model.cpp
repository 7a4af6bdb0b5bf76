// The sprite layer against a per-pixel model written from the sprite rules:
// random sprite memory, size pairs, name bases and first-sprite rotation,
// the layer drawn alone on the main screen.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/render_harness.h"
#include "tests/support/sprite_model.h"

namespace {

using gfxtest::HarnessOptions;
using gfxtest::RenderHarness;

// Palette index of the sprite pixel at (x, y), 0 when no sprite shows there.
uint32_t SpritePixel(int32_t x, int32_t y)
{
    const spritetest::Hit h = spritetest::ModelPixel(x, y);
    return h.sprite < 0 ? 0 : h.colour;
}

TEST(SpriteModel, RandomSpriteMemoryMatchesPerPixelModel)
{
    for (bool sixteen : {false, true}) {
        std::mt19937 rng(sixteen ? 0x0b16 : 0x0b08);
        RenderHarness s(HarnessOptions{sixteen, false, false});
        s.Write(0x2105, 0x01);
        s.Write(0x212C, 0x10);
        for (int round = 0; round < 12; round++) {
            // Sparse tiles, so that sprites beneath show through transparent ones.
            std::vector<uint8_t> v(0x10000);
            for (size_t i = 0; i < v.size(); i += 32) {
                const bool blank = rng() % 3 == 0;
                for (size_t k = 0; k < 32; k++)
                    v[i + k] = blank ? 0 : uint8_t(rng() & rng());
            }
            s.PokeVramBytes(0, v.data(), v.size());
            s.Write(0x2101, uint8_t(rng()));
            uint8_t oam[544];
            for (auto &b : oam)
                b = uint8_t(rng());
            // Most sprites on the screen's rows rather than spread over 256.
            for (int n = 0; n < 128; n++)
                oam[4 * n + 1] = uint8_t(rng() % 3 ? rng() % 224 : rng());
            s.Write(0x2102, 0);
            s.Write(0x2103, 0);
            for (uint8_t b : oam)
                s.Write(0x2104, b);
            PPU.FirstSpriteIndex = uint8_t(rng() & 0x7F);
            IPPU.SpriteListStale = 1;
            SCOPED_TRACE(testing::Message()
                         << (sixteen ? "16-bit" : "8-bit") << " round " << round << " $2101 " << std::hex
                         << int(Memory.RegRAM[0x2101]) << " first sprite " << int(PPU.FirstSpriteIndex));
            s.RunFrame();
            uint32_t bad = 0, shown = 0;
            for (int32_t y = 0; y < 224; y++)
                for (int32_t x = 0; x < 256; x++) {
                    const uint32_t c = SpritePixel(x, y);
                    shown += c != 0;
                    const uint32_t want = sixteen ? IPPU.NativeColours[c] : c;
                    if (s.Pixel(uint32_t(x), uint32_t(y)) != want && ++bad <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << s.Pixel(uint32_t(x), uint32_t(y))
                                      << ", the model says " << want;
                }
            EXPECT_EQ(bad, 0u);
            EXPECT_GT(shown, 256u * 224 / 32);
        }
    }
}

}  // namespace
