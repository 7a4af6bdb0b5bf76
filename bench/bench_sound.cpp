// Mixer throughput: eight looping voices with echo and the eight-tap filter,
// mixed in host-sized calls. Reported as output frames per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"

namespace {

void Write(uint8_t reg, uint8_t value) {
    IAPU.RAM[0xF2] = reg;
    TavSetAPUDSP(value);
}

void SetUpScene(bool echo, bool interpolated) {
    static const bool allocated = TavInitAPU();
    (void)allocated;
    Settings.InterpolatedSound = interpolated;
    TavInitSound(0, true, 0);
    so.playback_rate = 44100;
    so.stereo = 1;
    so.sixteen_bit = 1;
    TavResetAPU();
    std::memset(IAPU.RAM, 0, APU_RAM_SIZE);
    std::memset(IAPU.SampleShadow, 0, APU_SHADOW_SIZE);
    std::memset(IAPU.SampleCache, 0, APU_CACHE_SIZE);
    // Four two-block looping samples with filters 0-3 at $1000, directory at $0200.
    for (int s = 0; s < 4; s++) {
        const uint32_t a = 0x1000 + s * 0x20;
        IAPU.RAM[a] = uint8_t(0x90 | s << 2);
        IAPU.RAM[a + 9] = uint8_t(0x93 | s << 2);
        for (int i = 1; i <= 8; i++) IAPU.RAM[a + i] = IAPU.RAM[a + 9 + i] = uint8_t(0x17 * i + s);
        IAPU.RAM[0x200 + s * 4] = IAPU.RAM[0x202 + s * 4] = uint8_t(a);
        IAPU.RAM[0x201 + s * 4] = IAPU.RAM[0x203 + s * 4] = uint8_t(a >> 8);
    }
    Write(APU_DIR, 0x02);
    for (int v = 0; v < 8; v++) {
        const uint8_t base = uint8_t(v << 4);
        Write(base | APU_VOL_LEFT, 40);
        Write(base | APU_VOL_RIGHT, 30);
        const uint16_t pitch = uint16_t(0x0600 + v * 0x1C3);
        Write(base | APU_P_LOW, uint8_t(pitch));
        Write(base | APU_P_HIGH, uint8_t(pitch >> 8));
        Write(base | APU_SRCN, uint8_t(v & 3));
        Write(base | APU_ADSR1, 0x8F);
        Write(base | APU_ADSR2, 0xE0);
        Write(base | APU_C0, uint8_t(v == 0 ? 0x50 : v == 1 ? 0x20 : 0x04));
    }
    Write(APU_MVOL_LEFT, 100);
    Write(APU_MVOL_RIGHT, 100);
    Write(APU_EVOL_LEFT, 40);
    Write(APU_EVOL_RIGHT, 40);
    Write(APU_EDL, 4);
    Write(APU_EFB, 0x40);
    Write(APU_EON, echo ? 0xFF : 0x00);
    Write(APU_FLG, 0x00);
    Write(APU_KON, 0xFF);
}

void BM_MixEightVoices(benchmark::State& state) {
    SetUpScene(state.range(0) != 0, state.range(1) != 0);
    std::vector<int16_t> buffer(2048);
    for (auto _ : state) {
        TavMixSamplesO(reinterpret_cast<uint8_t*>(buffer.data()), 2048, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetLabel("frames");
    TavSetSoundMute(true);
}
BENCHMARK(BM_MixEightVoices)->ArgNames({"echo", "interp"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace
