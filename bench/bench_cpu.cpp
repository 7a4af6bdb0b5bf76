// Emulated 65c816 instructions per second: CPU-bound loops run through the
// main instance's tables with the frame loop's fetch and dispatch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

    void Load(uint32_t at, std::initializer_list<uint8_t> code) {
        uint32_t a = at;
        for (uint8_t b : code) Mem()[a++] = b;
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
    m.Load(0x8000, {
        0xA5, 0x10,        // loop: lda $10
        0x18,              //       clc
        0x69, 0x01, 0x00,  //       adc #$0001
        0x85, 0x10,        //       sta $10
        0xE8,              //       inx
        0xE0, 0x00, 0x10,  //       cpx #$1000
        0xD0, 0xF2,        //       bne loop
        0xA2, 0x00, 0x00,  //       ldx #$0000
        0x80, 0xED,        //       bra loop
    });
    m.Start(0x8000, 0x0000);
    Run(state, m);
}
BENCHMARK(BM_CpuLoop16);

// The same shape with an 8-bit accumulator and index, plus a shift and an indexed store.
void BM_CpuLoop8(benchmark::State& state) {
    FlatMachine m;
    m.Load(0x8000, {
        0xA5, 0x10,        // loop: lda $10
        0x0A,              //       asl a
        0x49, 0x5A,        //       eor #$5a
        0x9D, 0x00, 0x20,  //       sta $2000,x
        0xE8,              //       inx
        0xD0, 0xF5,        //       bne loop
        0xE6, 0x10,        //       inc $10
        0x80, 0xF1,        //       bra loop
    });
    m.Start(0x8000, 0x0030);
    Run(state, m);
}
BENCHMARK(BM_CpuLoop8);

// Calls and returns, pushes and pulls, long addressing.
void BM_CpuCalls(benchmark::State& state) {
    FlatMachine m;
    m.Load(0x8000, {
        0x20, 0x00, 0x90,        // loop: jsr sub
        0xAF, 0x00, 0x00, 0x7E,  //       lda $7e0000
        0x48,                    //       pha
        0x68,                    //       pla
        0x80, 0xF5,              //       bra loop
    });
    m.Load(0x9000, {
        0x8F, 0x00, 0x00, 0x7E,  // sub:  sta $7e0000
        0x1A,                    //       inc a
        0x60,                    //       rts
    });
    m.Start(0x8000, 0x0000);
    Run(state, m);
}
BENCHMARK(BM_CpuCalls);

}  // namespace
