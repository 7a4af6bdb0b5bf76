// Emulated SA-1 instructions per second: the CPU-bound loops of the main
// CPU's benchmark, run by the SA-1 instance through TavSA1MainLoop (three
// instructions a call, as the frame loop drives it).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "coproc/sa1.h"
#include "core/globals.h"
#include "core/memmap.h"

namespace {

// Every block of the SA-1's maps plain memory over one flat 16 MB buffer
// (with guard room); no idle loop, no watched byte.
class FlatSA1 {
public:
    FlatSA1() : flat_(0x1000000 + 0x20000, 0), saved_(new SSA1State(SA1)) {
        for (int b = 0; b < TAV_BLOCKS; b++)
            SA1.ReadMap[b] = SA1.WriteMap[b] = reinterpret_cast<uintptr_t>(Mem() + ((b >> 4) << 16));
        SA1.IdleAddress = SA1.WatchedByte1 = SA1.WatchedByte2 = nullptr;
        SA1.Flags = 0;
        SA1.IrqSources = 0;
        SA1.Waiting = 0;
        Settings.SpeedHacks = 0;
    }
    ~FlatSA1() { SA1 = *saved_; }
    uint8_t* Mem() { return flat_.data() + 0x10000; }

    void Load(uint32_t at, std::initializer_list<uint8_t> code) {
        uint32_t a = at;
        for (uint8_t b : code) Mem()[a++] = b;
    }
    // Native mode with the given widths, PC at `at` in bank 0.
    void Start(uint32_t at, uint16_t p) {
        SA1Registers = SRegisterFile{};
        SA1Registers.P = p;
        SA1Registers.S = 0x1FF;
        SA1Registers.PC = uint16_t(at);
        SA1.Carry = SA1.Negative = SA1.Overflow = 0;
        SA1.Zero = 1;
        SA1.ProgramBank24 = SA1.DataBank24 = 0;
        SA1.OpTable = (p & 0x20) ? ((p & 0x10) ? TavSA1OpcodesM1X1 : TavSA1OpcodesM1X0)
                                 : ((p & 0x10) ? TavSA1OpcodesM0X1 : TavSA1OpcodesM0X0);
        TavSA1SetPCBase(at);
        SA1.Running = 1;
    }

private:
    std::vector<uint8_t> flat_;
    std::unique_ptr<SSA1State> saved_;
};

constexpr int64_t kCalls = 1 << 19;  // three instructions each

void Run(benchmark::State& state) {
    for (auto _ : state)
        for (int64_t i = 0; i < kCalls; i++) TavSA1MainLoop();
    state.SetItemsProcessed(state.iterations() * kCalls * 3);
}

void BM_SA1Loop16(benchmark::State& state) {
    FlatSA1 m;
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
    Run(state);
}
BENCHMARK(BM_SA1Loop16);

void BM_SA1Loop8(benchmark::State& state) {
    FlatSA1 m;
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
    Run(state);
}
BENCHMARK(BM_SA1Loop8);

void BM_SA1Calls(benchmark::State& state) {
    FlatSA1 m;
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
    Run(state);
}
BENCHMARK(BM_SA1Calls);

}  // namespace
