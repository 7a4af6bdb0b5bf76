// The bus: plain-memory reads and writes through the block map, as the
// instruction handlers and DMA make them.
#include <benchmark/benchmark.h>

#include "core/globals.h"
#include "core/memmap.h"
#include "tests/support/machine_fixture.h"

namespace {

void MapForBench() { tavtest::ResetMachine(); }

void BM_GetByteRam(benchmark::State& state)
{
    MapForBench();
    uint32_t address = 0x7E0000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TavGetByte(address));
        // Wraps inside the 128K of work RAM: $7FFFFF + 7 comes back to $7E0006. An odd step
        // reaches every byte in time.
        address = 0x7E0000 | ((address + 7) & 0x1FFFF);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetByteRam);

void BM_GetWordRom(benchmark::State& state)
{
    MapForBench();
    uint32_t address = 0x008000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TavGetWord(address));
        // Each read moves to the next bank and three bytes on: $008000, $018003, $028006. Bit 15
        // stays set, and the bank returns to 0 after $3F. Both even and odd addresses are read.
        address = 0x008000 | ((address + 3) & 0x7FFF) | ((address + 0x10000) & 0x3F0000);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetWordRom);

void BM_SetByteRam(benchmark::State& state)
{
    MapForBench();
    uint32_t address = 0x000000;
    uint8_t value = 0;
    for (auto _ : state) {
        TavSetByte(value++, address);
        // Stays in the first 8K of bank 0, which mirrors the start of work RAM.
        address = (address + 5) & 0x1FFF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetByteRam);

}  // namespace
