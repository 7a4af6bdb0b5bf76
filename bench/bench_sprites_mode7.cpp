// Sprite layer, Mode 7 layer and clip-window rebuild on full 224-line bands.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/clip.h"
#include "gfx/gfx.h"
#include "gfx/mode7.h"
#include "gfx/sprites.h"
#include "gfx/tile.h"
#include "tests/support/render_harness.h"

namespace {

// A 16-bit 256 x 239 frame with private video memory and tile caches.
struct Scene {
    // The drawing globals point into this object's buffers, so a Scene must stay alive and in
    // place while anything draws.
    gfxtest::RenderMemory memory;
    std::vector<uint8_t> frame, sub, depth, subDepth;
    SClipRecord clip{};

    Scene() : frame(256 * 239 * 2), sub(256 * 239 * 2), depth(256 * 239), subDepth(256 * 239)
    {
        std::mt19937 rng(3);
        // ANDing two random values sets each bit about one time in four, which leaves more
        // transparent pixels than plain noise would.
        for (uint32_t i = 0; i < TAV_VRAM_SIZE; i++)
            memory.Vram()[i] = static_cast<uint8_t>(rng() & rng());
        Settings.Sixteen = 1;
        Settings.HiRes = 0;
        TavSetRenderPixelFormat(0);
        GFX.FrameBuffer = GFX.TargetScreen = frame.data();
        GFX.SubFrameBuffer = sub.data();
        GFX.MainDepth = GFX.TargetDepth = depth.data();
        GFX.SubDepth = subDepth.data();
        // In bytes: 256 pixels of two bytes each.
        GFX.Pitch = GFX.InitialPitch = 512;
        GFX.PixelsPerLine = 256;
        GFX.MathControl = GFX.MathSelect = 0;
        // The multiplier is odd, so the 256 products stay distinct even after truncation to 16
        // bits.
        for (int i = 0; i < 256; i++)
            IPPU.NativeColours[i] = static_cast<uint16_t>(i * 0x0821);
        pCurrentClip = &clip;
        StartY = 0;
        // The last line is inclusive, so 0 to 223 gives 224 lines.
        EndY = 223;
    }
};

void BM_Sprites128(benchmark::State &state)
{
    Scene s;
    std::mt19937 rng(8);
    PPU.VisibleLines = 224;
    PPU.ObjSizePair = 1;  // 8 and 32
    PPU.FirstSpriteIndex = 0;
    for (auto &o : PPU.OBJ) {
        // Ranges from -32 to 255, so sprites can be cut by either side edge or lie wholly off the
        // left.
        o.HPos = static_cast<int16_t>(rng() % 288) - 32;
        o.VPos = static_cast<uint16_t>(rng() % 224);
        o.Name = static_cast<uint16_t>(rng() & 0x1FF);
        o.Palette = rng() & 7;
        o.Priority = rng() & 3;
        o.Size = rng() & 1;
        o.HFlip = rng() & 1;
        o.VFlip = rng() & 1;
    }
    // Runs after the sprite table is filled and outside the timed loop, so only the drawing is
    // measured.
    TavSetupOBJ();
    DrawTilePtr = DrawTile16;
    DrawClippedTilePtr = DrawClippedTile16;
    for (auto _ : state) {
        // Without this, later passes would be tested against the depths the first one left. The
        // clearing is part of the measured time.
        std::memset(s.depth.data(), 0, s.depth.size());
        DrawOBJS(0, 0);
        benchmark::DoNotOptimize(s.frame.data());
    }
}
BENCHMARK(BM_Sprites128);

void BM_Mode7Rotated(benchmark::State &state)
{
    Scene s;
    for (uint32_t y = 0; y < 224; y++) {
        // In 8.8 fixed point 181 is about 0.707, the sine and cosine of 45 degrees, so the plane
        // turns without scaling, around the screen centre at 128, 112.
        LineMatrixData[y] = SLineMatrix{181, -181, 181, 181, 128, 112};
        LineData[y].BG[0].HOffset = 0;
        LineData[y].BG[0].VOffset = 1;
    }
    // Chooses what lies outside the map: 0 wraps around, 2 is transparent and 3 repeats tile 0.
    PPU.M7Repeat = static_cast<uint8_t>(state.range(0));
    PPU.M7HFlip = PPU.M7VFlip = 0;
    Mode7Mask = 0xFF;
    GFX.DepthTest = GFX.DepthWrite = 5;
    for (auto _ : state) {
        std::memset(s.depth.data(), 0, s.depth.size());
        DrawBGMode7Background16(GFX.FrameBuffer, 0);
        benchmark::DoNotOptimize(s.frame.data());
    }
}
BENCHMARK(BM_Mode7Rotated)->Arg(0)->Arg(2)->Arg(3);

void BM_ComputeClipWindows(benchmark::State &state)
{
    Scene s;
    PPU.W1Left = 40;
    PPU.W1Right = 100;
    PPU.W2Left = 80;
    PPU.W2Right = 200;
    // Covers the four backgrounds, the sprites and the colour window. The windows overlap from 80
    // to 100, and the bits of n vary inversion and logic: n = 5 inverts only one window and uses
    // logic 1.
    for (int n = 0; n < 6; n++) {
        PPU.W1Enable[n] = PPU.W2Enable[n] = 1;
        PPU.W1Inside[n] = n & 1;
        PPU.W2Inside[n] = (n >> 1) & 1;
        PPU.WindowLogic[n] = static_cast<uint8_t>(n & 3);
    }
    Memory.RegRAM[0x212C] = Memory.RegRAM[0x212D] = 0x1F;
    Memory.RegRAM[0x212E] = Memory.RegRAM[0x212F] = 0x1F;
    // Both colour window fields, 1 in bits 6-7 and 2 in bits 4-5, depend on the window; 0 or 3
    // would make them constant.
    Memory.RegRAM[0x2130] = 0x60;
    for (auto _ : state) {
        ComputeClipWindows();
        benchmark::DoNotOptimize(IPPU.MainClip);
    }
}
BENCHMARK(BM_ComputeClipWindows);

}  // namespace
