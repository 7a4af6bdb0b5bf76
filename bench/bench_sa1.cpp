// Emulated SA-1 instructions per second: the CPU-bound loops of the main
// CPU's benchmark, run by the SA-1 instance through TavSA1MainLoop (three
// instructions a call, as the frame loop drives it).
#include <benchmark/benchmark.h>

#include "bench/loop_programs.h"
#include "coproc/sa1.h"
#include "tests/support/sa1_flat_rig.h"

namespace {

using sa1test::SA1FlatRig;

constexpr int64_t kCalls = 1 << 19;  // three instructions each

void Run(benchmark::State& state)
{
    for (auto _ : state)
        for (int64_t i = 0; i < kCalls; i++)
            TavSA1MainLoop();
    state.SetItemsProcessed(state.iterations() * kCalls * 3);
}

void BM_SA1Loop16(benchmark::State& state)
{
    SA1FlatRig m;
    m.Load(0x8000, benchloops::kLoop16);
    m.Start(0x8000, 0x0000);
    Run(state);
}
BENCHMARK(BM_SA1Loop16);

void BM_SA1Loop8(benchmark::State& state)
{
    SA1FlatRig m;
    m.Load(0x8000, benchloops::kLoop8);
    m.Start(0x8000, 0x0030);
    Run(state);
}
BENCHMARK(BM_SA1Loop8);

void BM_SA1Calls(benchmark::State& state)
{
    SA1FlatRig m;
    m.Load(0x8000, benchloops::kCalls);
    m.Load(0x9000, benchloops::kCallsSub);
    m.Start(0x8000, 0x0000);
    Run(state);
}
BENCHMARK(BM_SA1Calls);

}  // namespace
