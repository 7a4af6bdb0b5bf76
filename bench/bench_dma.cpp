// DMA throughput: whole-bank transfers into video memory and into the
// work-RAM port, and a frame of H-DMA writing a scroll register per line.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/cpu.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "tests/support/machine_fixture.h"

namespace {

void SetUpMachine() { tavtest::ResetMachine(); }

// Forwards to the DMA set-up for channel 0, with b as the low byte of the $21xx port and a as the
// 24-bit source. A count of 0 stands for 65536 bytes, as the hardware counter wraps, so the
// callers pass 0 for a whole bank.
void Channel0(uint8_t control, uint8_t b, uint32_t a, uint16_t count)
{
    tavtest::SetDmaChannel(0, control, b, a, count);
}

void BM_DmaBankToVram(benchmark::State &state)
{
    SetUpMachine();
    // Bit 7 moves the video address on after the high byte, at $2119, so each low and high pair
    // fills one word.
    TavSetPPU(0x80, 0x2115);
    for (auto _ : state) {
        TavSetPPU(0, 0x2116);
        TavSetPPU(0, 0x2117);
        Channel0(0x01, 0x18, 0x7F0000, 0);
        // Starting from zero with the event limit at its maximum keeps the transfer's cycles from
        // reaching an event.
        CPU.CycleCount = 0;
        CPU.EventCycle = 0x7FFFFFFF;
        TavSetCPU(0x01, 0x420B);
        benchmark::DoNotOptimize(Memory.VRAM[0x1234]);
    }
    state.SetBytesProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DmaBankToVram);

void BM_DmaBankToWramPort(benchmark::State &state)
{
    SetUpMachine();
    for (auto _ : state) {
        // The port's 17-bit address advances with each byte, so every pass has to set it back to
        // 0.
        TavSetPPU(0, 0x2181);
        TavSetPPU(0, 0x2182);
        TavSetPPU(0, 0x2183);
        Channel0(0x00, 0x80, 0x7F0000, 0);
        CPU.CycleCount = 0;
        CPU.EventCycle = 0x7FFFFFFF;
        TavSetCPU(0x01, 0x420B);
        benchmark::DoNotOptimize(Memory.RAM[0x1234]);
    }
    state.SetBytesProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DmaBankToWramPort);

void BM_HdmaFrame(benchmark::State &state)
{
    SetUpMachine();
    // Three repeat entries of 75 lines, two bytes a line to BG1's scroll.
    uint8_t *table = Memory.RAM + 0x8000;
    int p = 0;
    for (int e = 0; e < 3; e++) {
        // Bit 7 asks for fresh data on each line: 0x80 | 75 is 0xCB, followed by 150 bytes. Three
        // such entries cover 225 lines, the number of passes of the loop below.
        table[p++] = 0x80 | 75;
        for (int i = 0; i < 75; i++) {
            table[p++] = uint8_t(i);
            table[p++] = 0;
        }
    }
    table[p] = 0;
    Channel0(0x02, 0x0D, 0x7E8000, 0);
    TavSetCPU(0x01, 0x420C);
    for (auto _ : state) {
        // Has to come before the line loop, since the last frame ran the channel to the end of its
        // table.
        TavStartHDMA();
        for (int line = 0; line <= 224 && IPPU.HDMAChannels; line++)
            IPPU.HDMAChannels = TavDoHDMA(IPPU.HDMAChannels);
        benchmark::DoNotOptimize(PPU.BG[0].HOffset);
    }
}
BENCHMARK(BM_HdmaFrame);

}  // namespace
