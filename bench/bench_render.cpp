// Renderer benchmark: a busy mode 1 frame (three dense layers with random
// flips, palettes and priorities, scrolled off the tile grid, and sprites)
// drawn by the band flush alone. One iteration is one 224-line frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "tests/support/render_harness.h"

namespace {

struct BenchScene {
    gfxtest::RenderHarness harness;

    BenchScene(bool sixteen, uint8_t mathSelect) : harness(gfxtest::HarnessOptions{sixteen, sixteen, false})
    {
        std::mt19937 rng(7);
        // Maps at bytes 0x0000, 0x0800, 0x1000; tiles from 0x4000 (BG1/2) and 0xC000 (BG3).
        auto w = [](uint8_t v, uint16_t a) { TavSetPPU(v, a); };
        w(0x80, 0x2115);
        w(0, 0x2116);
        w(0, 0x2117);
        for (uint32_t i = 0; i < 0x8000; i++) {
            uint16_t v = uint16_t(rng());
            if (i < 0x0C00)  // map entries: names 0-255 of their layer, any flip, palette and priority
                v = uint16_t((v & 0xFC00) | (v & 0xFF));
            w(uint8_t(v), 0x2118);
            w(uint8_t(v >> 8), 0x2119);
        }
        w(0x00, 0x2107);
        w(0x04, 0x2108);
        w(0x08, 0x2109);
        w(0x22, 0x210B);
        w(0x06, 0x210C);
        for (int layer = 0; layer < 3; layer++) {
            w(uint8_t(3 + 5 * layer), uint16_t(0x210D + 2 * layer));
            w(0, uint16_t(0x210D + 2 * layer));
            w(uint8_t(7 * layer + 1), uint16_t(0x210E + 2 * layer));
            w(0, uint16_t(0x210E + 2 * layer));
        }
        for (int i = 0; i < 256; i++) {
            w(uint8_t(i), 0x2121);
            w(uint8_t(rng()), 0x2122);
            w(uint8_t(rng() & 0x7F), 0x2122);
        }
        // 64 sprites of 16 pixels over the screen.
        w(0, 0x2102);
        w(0, 0x2103);
        for (int s = 0; s < 128; s++) {
            w(uint8_t(s < 64 ? rng() % 240 : 0), 0x2104);
            w(uint8_t(s < 64 ? rng() % 208 : 240), 0x2104);
            w(uint8_t(rng()), 0x2104);
            w(uint8_t(rng() & 0xFE), 0x2104);
        }
        for (int i = 0; i < 32; i++)
            w(0xAA, 0x2104);
        w(0x09, 0x2105);  // mode 1, BG3 priority
        w(0x17, 0x212C);
        w(mathSelect ? 0x02 : 0x00, 0x212D);
        w(mathSelect ? 0x02 : 0x00, 0x2130);
        w(mathSelect, 0x2131);
        IPPU.DrawThisFrame = 1;
        TavStartScreenRefresh();
        for (int line = 0; line < 224; line++)
            RenderLine(uint8_t(line));
    }
    void Frame()
    {
        IPPU.BandStart = 0;
        IPPU.BandEnd = 224;
        TavUpdateScreen();
    }
};

void RenderFrame(benchmark::State &state, bool sixteen, uint8_t math)
{
    BenchScene scene(sixteen, math);
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.harness.Frame.Data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderMode1Busy16(benchmark::State &state) { RenderFrame(state, true, 0); }
void BM_RenderMode1Busy8(benchmark::State &state) { RenderFrame(state, false, 0); }
void BM_RenderMode1Busy16ColourMath(benchmark::State &state) { RenderFrame(state, true, 0x43); }

BENCHMARK(BM_RenderMode1Busy16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderMode1Busy8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderMode1Busy16ColourMath)->Unit(benchmark::kMicrosecond);

}  // namespace
