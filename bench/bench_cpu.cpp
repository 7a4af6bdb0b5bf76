// Emulated 65c816 instructions per second: CPU-bound loops run through the
// main instance's tables with the frame loop's fetch and dispatch.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "bench/loop_programs.h"
#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "tests/support/main_rig.h"

namespace {

using cpurig::MainRig;

// A program at `at` in bank 0.
template <size_t N> void Place(MainRig& m, uint32_t at, const uint8_t (&code)[N])
{
    std::memcpy(m.Mem() + at, code, N);
}

// Native mode with the given widths ("P=$30"), PC at `at` in bank 0.
void Start(MainRig& m, uint16_t at, const char* p) { m.Load(cpurig::ParseState(std::string("S=$1FF ") + p), 0, at); }

// The frame loop's per-instruction path, without the event and sound tests.
inline void RunInstructions(int64_t n)
{
    for (int64_t i = 0; i < n; i++) {
        CPU.OpcodePc = CPU.PcPtr;
        CPU.CycleCount += CPU.FetchCost;
        uint8_t op = *CPU.PcPtr++;
        ICPU.OpTable[op]();
        if (CPU.CycleCount >= CPU.EventCycle)
            CPU.CycleCount = 0;
    }
}

constexpr int64_t kBatch = 1 << 20;

void Run(benchmark::State& state, MainRig& m)
{
    CPU.EventCycle = 1362;
    for (auto _ : state)
        RunInstructions(kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    (void)m;
}

// A 16-bit counting loop: memory read, add, store, index step, compare, branch.
void BM_CpuLoop16(benchmark::State& state)
{
    MainRig m;
    Place(m, 0x8000, benchloops::kLoop16);
    Start(m, 0x8000, "P=$00");
    Run(state, m);
}
BENCHMARK(BM_CpuLoop16);

// The same shape with an 8-bit accumulator and index, plus a shift and an indexed store.
void BM_CpuLoop8(benchmark::State& state)
{
    MainRig m;
    Place(m, 0x8000, benchloops::kLoop8);
    Start(m, 0x8000, "P=$30");
    Run(state, m);
}
BENCHMARK(BM_CpuLoop8);

// Calls and returns, pushes and pulls, long addressing.
void BM_CpuCalls(benchmark::State& state)
{
    MainRig m;
    Place(m, 0x8000, benchloops::kCalls);
    Place(m, 0x9000, benchloops::kCallsSub);
    Start(m, 0x8000, "P=$00");
    Run(state, m);
}
BENCHMARK(BM_CpuCalls);

}  // namespace
