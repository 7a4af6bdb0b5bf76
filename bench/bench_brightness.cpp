// Brightness streamed into $2100 with 16-bit pixels: a mode 1 frame drawn
// line by line with no $2100 writes, with one brightness per line (a fade
// by H-DMA), and with a general DMA of 256 brightness bytes before every
// line. One iteration is one 224-line frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/cpu.h"
#include "core/cpuports.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "tests/support/machine_fixture.h"

namespace {

enum class Stream { None, PerLine, Dma };

struct BrightnessScene {
    std::vector<uint8_t> frame, sub, mainDepth, subDepth;

    BrightnessScene() : frame(256 * 239 * 2), sub(256 * 239 * 2), mainDepth(256 * 239), subDepth(256 * 239)
    {
        tavtest::ResetMachine();
        Settings.Sixteen = 1;
        Settings.Transparency = 1;
        GFX.FrameBuffer = frame.data();
        GFX.SubFrameBuffer = sub.data();
        GFX.MainDepth = mainDepth.data();
        GFX.SubDepth = subDepth.data();
        GFX.Pitch = 512;
        TavSetRenderPixelFormat(0);
        TavGraphicsInit();

        std::mt19937 rng(11);
        auto w = [](uint8_t v, uint16_t a) { TavSetPPU(v, a); };
        w(0x8F, 0x2100);  // whatever the reset left, forced blank ends below
        w(0x0F, 0x2100);
        w(0x80, 0x2115);
        w(0, 0x2116);
        w(0, 0x2117);
        for (uint32_t i = 0; i < 0x8000; i++) {
            uint16_t v = uint16_t(rng());
            if (i < 0x0800)  // map entries: names 0-255, any flip, palette and priority
                v = uint16_t((v & 0xFC00) | (v & 0xFF));
            w(uint8_t(v), 0x2118);
            w(uint8_t(v >> 8), 0x2119);
        }
        w(0x00, 0x2107);
        w(0x04, 0x2108);
        w(0x22, 0x210B);
        for (int i = 0; i < 256; i++) {
            w(uint8_t(i), 0x2121);
            w(uint8_t(rng()), 0x2122);
            w(uint8_t(rng() & 0x7F), 0x2122);
        }
        w(0x01, 0x2105);
        w(0x03, 0x212C);
        // The DMA source: brightness bytes 15 down to 8 and back, in work RAM.
        for (int i = 0; i < 256; i++)
            Memory.RAM[0x1000 + i] = uint8_t(15 - (i & 7));
    }
    ~BrightnessScene() { TavGraphicsDeinit(); }

    void Frame(Stream stream)
    {
        IPPU.DrawThisFrame = 1;
        TavStartScreenRefresh();
        for (int line = 0; line < 224; line++) {
            if (stream == Stream::PerLine) {
                TavSetPPU(uint8_t(15 - (line & 7)), 0x2100);
            } else if (stream == Stream::Dma) {
                const uint8_t regs[] = {0x00, 0x00, 0x00, 0x10, 0x7E, 0x00, 0x01};  // 256 bytes $7E:1000 -> $2100
                for (int i = 0; i < 7; i++)
                    TavSetCPU(regs[i], static_cast<uint16_t>(0x4300 + i));
                CPU.CycleCount = 0;
                CPU.EventCycle = 0x7FFFFFFF;
                TavSetCPU(0x01, 0x420B);
            }
            RenderLine(uint8_t(line));
        }
        TavEndScreenRefresh();
    }
};

void BrightnessFrames(benchmark::State &state, Stream stream)
{
    BrightnessScene scene;
    for (auto _ : state) {
        scene.Frame(stream);
        benchmark::DoNotOptimize(scene.frame.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BrightnessSteady(benchmark::State &state) { BrightnessFrames(state, Stream::None); }
void BM_BrightnessFadePerLine(benchmark::State &state) { BrightnessFrames(state, Stream::PerLine); }
void BM_BrightnessDmaStream(benchmark::State &state) { BrightnessFrames(state, Stream::Dma); }

BENCHMARK(BM_BrightnessSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrightnessFadePerLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrightnessDmaStream)->Unit(benchmark::kMicrosecond);

}  // namespace
