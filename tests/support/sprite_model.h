// Test support: the sprite pixel the console shows, decoded straight from
// sprite records and video memory, for the sprite tests to check the layer
// drawer against.
#pragma once

#include <cstdint>

#include "core/globals.h"
#include "core/ppu.h"

namespace spritetest {

// Sprite widths and heights by size pair; pairs 6 and 7 are rectangular.
constexpr int32_t kSmallW[8] = {8, 8, 8, 16, 16, 32, 16, 16};
constexpr int32_t kSmallH[8] = {8, 8, 8, 16, 16, 32, 32, 32};
constexpr int32_t kLargeW[8] = {16, 32, 64, 32, 64, 64, 32, 32};
constexpr int32_t kLargeH[8] = {16, 32, 64, 32, 64, 64, 64, 32};

struct Hit {
    int sprite = -1;
    uint32_t colour = 0;  // colour-memory entry
};

// The sprite pixel at (x, y): the first sprite in rotation order from the
// first-sprite index whose pixel there is not transparent.
inline Hit ModelPixel(int32_t x, int32_t y)
{
    const int lines = PPU.VisibleLines;
    for (int i = 0; i < 128; i++) {
        const int s = (PPU.FirstSpriteIndex + i) & 127;
        const auto &o = PPU.OBJ[s];
        const int32_t w = o.Size ? kLargeW[PPU.ObjSizePair & 7] : kSmallW[PPU.ObjSizePair & 7];
        const int32_t h = o.Size ? kLargeH[PPU.ObjSizePair & 7] : kSmallH[PPU.ObjSizePair & 7];
        const int32_t top = o.VPos < lines ? o.VPos : o.VPos - 256;
        if (x < o.HPos || x >= o.HPos + w || y < top || y >= top + h)
            continue;
        int32_t u = x - o.HPos, v = y - top;
        if (o.HFlip)
            u = w - 1 - u;
        if (o.VFlip)
            v = h - 1 - v;
        const uint32_t name = o.Name + (u >> 3) + 16 * (v >> 3);
        uint32_t addr = ((name & 0x3FF) << 5) + PPU.OBJNameBase;
        if (name & 0x100)
            addr += PPU.OBJNameSelect;
        const uint32_t row = v & 7, bit = 7 - (u & 7);
        uint32_t c = 0;
        for (uint32_t plane = 0; plane < 4; plane++) {
            const uint8_t b = Memory.VRAM[(addr + (plane >> 1) * 16 + row * 2 + (plane & 1)) & 0xFFFF];
            c |= ((b >> bit) & 1) << plane;
        }
        if (c)
            return Hit{s, 128 + 16 * o.Palette + c};
    }
    return Hit{};
}

}  // namespace spritetest
