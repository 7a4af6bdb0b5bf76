// SPC700 throughput: a busy loop of loads, arithmetic, stores and a branch,
// run through the catch-up the frame loop uses, one scan line at a time.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/spc700.h"
#include "tests/support/machine_fixture.h"

namespace {

void BM_SpcCatchUpLine(benchmark::State& state)
{
    tavtest::InitMachine();  // sound on, speed hacks on, 1362 cycles a line
    IAPU.ClocksPerCycle = 14;
    TavResetAPU();
    TavSetAPUControl(0x00);
    // loop: MOV A,$10 ; ADC A,#$01 ; MOV $10,A ; MOV Y,!$0300 ; INC X ; BNE loop ; BRA loop
    const uint8_t code[] = {0xE4, 0x10, 0x88, 0x01, 0xC4, 0x10, 0xEC, 0x00, 0x03, 0x3D, 0xD0, 0xF4, 0x2F, 0xF2};
    std::memcpy(IAPU.RAM + 0x0200, code, sizeof code);
    IAPU.PC = 0x0200;
    // The hardware runs about 1.024 million SPC700 cycles a second.
    int64_t clocks = 0;
    for (auto _ : state) {
        int32_t before = APU.Clock;
        TavAPUCatchUp(Settings.LineCycles);
        clocks += APU.Clock - before;
        TavAPULineRebase();
    }
    state.counters["spc_cycles/s"] =
        benchmark::Counter(static_cast<double>(clocks) / IAPU.ClocksPerCycle, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpcCatchUpLine);

}  // namespace
