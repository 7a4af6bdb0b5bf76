// Trace stand-ins: a trace line holds the bank, PC and registers only.
#include "tools/debug.h"

#include <cstdint>

#include "core/globals.h"

FILE* trace = nullptr;
FILE* trace2 = nullptr;

void TavTrace()
{
    if (!trace)
        return;
    const uint32_t pc = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin) & 0xFFFF;
    std::fprintf(trace, "%02X/%04X A:%04X X:%04X Y:%04X D:%04X DB:%02X S:%04X P:%03X\n",
                 Registers.PB, pc, Registers.A, Registers.X, Registers.Y, Registers.D,
                 Registers.DB, Registers.S, Registers.P);
}

void TavTraceMessage(const char* text)
{
    FILE* f = trace ? trace : trace2;
    if (f)
        std::fprintf(f, "%s\n", text);
}

void TavDoDebug() {}
