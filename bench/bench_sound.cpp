// Mixer throughput: eight looping voices with echo and the eight-tap filter,
// mixed in host-sized calls. Reported as output frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/sound_unit.h"

namespace {

using soundtest::ResetSoundUnit;
using soundtest::WriteDSP;

void SetUpScene(bool echo, bool interpolated)
{
    tavtest::DefaultSettings();
    Settings.InterpolatedSound = interpolated;
    // The sample and register writes below need the sound memory, so a failed reset ends the
    // program.
    if (!ResetSoundUnit())
        abort();
    // Four two-block looping samples with filters 0-3 at $1000, directory at $0200.
    for (int s = 0; s < 4; s++) {
        const uint32_t a = 0x1000 + s * 0x20;
        // The shift binds before the OR, putting the filter number in bits 2-3. The second header
        // also has the end and loop bits: for s = 3 the two are 0x9C and 0x9F.
        IAPU.RAM[a] = uint8_t(0x90 | s << 2);
        IAPU.RAM[a + 9] = uint8_t(0x93 | s << 2);
        for (int i = 1; i <= 8; i++)
            IAPU.RAM[a + i] = IAPU.RAM[a + 9 + i] = uint8_t(0x17 * i + s);
        // Start and loop addresses are the same, so a voice repeats both blocks. Sample 1 is at
        // $1020, stored low byte first as 0x20, 0x10.
        IAPU.RAM[0x200 + s * 4] = IAPU.RAM[0x202 + s * 4] = uint8_t(a);
        IAPU.RAM[0x201 + s * 4] = IAPU.RAM[0x203 + s * 4] = uint8_t(a >> 8);
    }
    WriteDSP(APU_DIR, 0x02);
    for (int v = 0; v < 8; v++) {
        const uint8_t base = uint8_t(v << 4);
        WriteDSP(base | APU_VOL_LEFT, 40);
        WriteDSP(base | APU_VOL_RIGHT, 30);
        // Steps from 0x0600 to 0x1255, where 0x1000 plays at the native rate, so voices run both
        // below and above it.
        const uint16_t pitch = uint16_t(0x0600 + v * 0x1C3);
        WriteDSP(base | APU_P_LOW, uint8_t(pitch));
        WriteDSP(base | APU_P_HIGH, uint8_t(pitch >> 8));
        WriteDSP(base | APU_SRCN, uint8_t(v & 3));
        WriteDSP(base | APU_ADSR1, 0x8F);
        // Full sustain level with a sustain rate of 0 holds the envelope up, so the voices don't
        // fade during a long run.
        WriteDSP(base | APU_ADSR2, 0xE0);
        // The eight filter taps lie 16 registers apart, as the voices do, so v also picks the tap.
        WriteDSP(base | APU_C0, uint8_t(v == 0 ? 0x50 : v == 1 ? 0x20 : 0x04));
    }
    WriteDSP(APU_MVOL_LEFT, 100);
    WriteDSP(APU_MVOL_RIGHT, 100);
    WriteDSP(APU_EVOL_LEFT, 40);
    WriteDSP(APU_EVOL_RIGHT, 40);
    WriteDSP(APU_EDL, 4);
    WriteDSP(APU_EFB, 0x40);
    WriteDSP(APU_EON, echo ? 0xFF : 0x00);
    WriteDSP(APU_FLG, 0x00);
    // Keyed on last, when the directory, pitches and envelopes are in place.
    WriteDSP(APU_KON, 0xFF);
}

void BM_MixEightVoices(benchmark::State& state)
{
    SetUpScene(state.range(0) != 0, state.range(1) != 0);
    std::vector<int16_t> buffer(2048);
    for (auto _ : state) {
        // The count is in 16-bit samples, left and right together: 2048 samples make the 1024
        // frames reported below.
        TavMixSamplesO(reinterpret_cast<uint8_t*>(buffer.data()), 2048, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetLabel("frames");
    TavSetSoundMute(true);
}
BENCHMARK(BM_MixEightVoices)->ArgNames({"echo", "interp"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace
