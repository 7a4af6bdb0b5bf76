// SuperFX interpreter throughput: a loop of arithmetic, prefixes, a branch
// and LOOP, 10,000 times round, run to STOP by the run control.
#include <benchmark/benchmark.h>

#include <cstring>

#include "coproc/fxemu2.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "tests/support/machine_fixture.h"

namespace {

void BM_GsuArithmeticLoop(benchmark::State& state)
{
    if (!tavtest::AllocateMachine()) {
        state.SkipWithError("no memory");
        return;
    }
    constexpr uint32_t kLoops = 10000;
    constexpr uint32_t kPerLoop = 20;  // opcodes executed per time round, prefixes and delay slots included
    // clang-format off
    const uint8_t code[] = {
        0xFC, kLoops & 0xFF, kLoops >> 8,  // IWT R12, #loops
        0xFD, 0x06, 0x01,                  // IWT R13, #loop
        0x51,                              // loop: ADD R1
        0x62,                              // SUB R2
        0x13, 0x54,                        // TO R3 ; ADD R4
        0xC5,                              // OR R5
        0x3D, 0xC6,                        // XOR R6
        0x03, 0x04,                        // LSR ; ROL
        0xD7, 0xE8,                        // INC R7 ; DEC R8
        0x89,                              // MULT R9
        0x09, 0x01, 0x01,                  // BEQ +1 (either way on) ; NOP in the delay slot
        0xB7, 0x3D, 0x58,                  // FROM R7 ; ALT1 ; ADC R8
        0x9F,                              // FMULT
        0x3C, 0x01,                        // LOOP ; NOP
        0x00, 0x01,                        // STOP
    };
    // clang-format on
    std::memcpy(Memory.ROM + 0x200000 + 0x100, code, sizeof code);
    WinterGold = 0;
    const uint8_t hadSuperFX = Settings.HasSuperFX;
    Settings.HasSuperFX = 1;
    TavSuperFXPowerOn();
    TavResetSuperFX();
    TavSuperFXWriteReg(0x10, 0x303A);
    uint64_t ops = 0;
    for (auto _ : state) {
        TavSuperFXWriteReg(0x00, 0x301E);
        TavSuperFXWriteReg(0x01, 0x301F);
        TavSuperFXExec();
        ops += kLoops * kPerLoop;
    }
    state.counters["gsu_ops/s"] = benchmark::Counter(double(ops), benchmark::Counter::kIsRate);
    TavSuperFXPowerOn();
    Settings.HasSuperFX = hadSuperFX;
}
BENCHMARK(BM_GsuArithmeticLoop);

}  // namespace
