// Emulated 65c816 instructions per second: CPU-bound loops run through the
// main instance's tables with the frame loop's fetch and dispatch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/loop_programs.h"
#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"

namespace {

// Every block plain memory over one flat 16 MB buffer (with guard room),
// cost 8, no RAM marks so no polling loop is detected.
class FlatMachine {
public:
    FlatMachine() : flat_(0x1000000 + 0x20000, 0) {
        std::memcpy(saved_read_, Memory.ReadMap, sizeof saved_read_);
        std::memcpy(saved_write_, Memory.WriteMap, sizeof saved_write_);
        for (int b = 0; b < TAV_BLOCKS; b++) {
            Memory.ReadMap[b] = Memory.WriteMap[b] = reinterpret_cast<uintptr_t>(Mem() + ((b >> 4) << 16));
            Memory.BlockCost[b] = 8;
            Memory.RamBlock[b] = 0;
        }
        CPU = SCpuRunState{};
        ICPU = SCpuInterp{};
        Registers = SRegisterFile{};
        Settings.SpeedHacks = 0;
        ICPU.Executing = 1;
    }
    ~FlatMachine() {
        std::memcpy(Memory.ReadMap, saved_read_, sizeof saved_read_);
        std::memcpy(Memory.WriteMap, saved_write_, sizeof saved_write_);
    }
    uint8_t* Mem() { return flat_.data() + 0x10000; }

    template <size_t N>
    void Load(uint32_t at, const uint8_t (&code)[N]) {
        std::memcpy(Mem() + at, code, N);
    }
    // Native mode with the given widths, PC at `at` in bank 0.
    void Start(uint32_t at, uint16_t p) {
        Registers.P = p;
        Registers.S = 0x1FF;
        UnpackStatus();
        SelectOpcodeTable();
        TavSetPCBase(at);
    }

private:
    std::vector<uint8_t> flat_;
    uintptr_t saved_read_[TAV_BLOCKS], saved_write_[TAV_BLOCKS];
};

// The frame loop's per-instruction path, without the event and sound tests.
inline void RunInstructions(int64_t n) {
    for (int64_t i = 0; i < n; i++) {
        CPU.OpcodePc = CPU.PcPtr;
        CPU.CycleCount += CPU.FetchCost;
        uint8_t op = *CPU.PcPtr++;
        ICPU.OpTable[op]();
        if (CPU.CycleCount >= CPU.EventCycle) CPU.CycleCount = 0;
    }
}

constexpr int64_t kBatch = 1 << 20;

void Run(benchmark::State& state, FlatMachine& m) {
    CPU.EventCycle = 1362;
    for (auto _ : state) RunInstructions(kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    (void)m;
}

// A 16-bit counting loop: memory read, add, store, index step, compare, branch.
void BM_CpuLoop16(benchmark::State& state) {
    FlatMachine m;
    m.Load(0x8000, benchloops::kLoop16);
    m.Start(0x8000, 0x0000);
    Run(state, m);
}
BENCHMARK(BM_CpuLoop16);

// The same shape with an 8-bit accumulator and index, plus a shift and an indexed store.
void BM_CpuLoop8(benchmark::State& state) {
    FlatMachine m;
    m.Load(0x8000, benchloops::kLoop8);
    m.Start(0x8000, 0x0030);
    Run(state, m);
}
BENCHMARK(BM_CpuLoop8);

// Calls and returns, pushes and pulls, long addressing.
void BM_CpuCalls(benchmark::State& state) {
    FlatMachine m;
    m.Load(0x8000, benchloops::kCalls);
    m.Load(0x9000, benchloops::kCallsSub);
    m.Start(0x8000, 0x0000);
    Run(state, m);
}
BENCHMARK(BM_CpuCalls);

}  // namespace
