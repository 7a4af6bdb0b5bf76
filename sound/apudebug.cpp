// Sound-CPU instruction trace: a plain line per instruction (address, opcode
// and registers) until the disassembler takes over.
#include "sound/apudebug.h"

#include <cstdio>

#include "sound/apu.h"

namespace {
std::FILE* apu_trace = nullptr;
}

int TavAPUOPrint(char* buffer, uint16_t address) {
    uint8_t op = IAPU.RAM ? IAPU.RAM[address] : 0;
    std::snprintf(buffer, 128, "%04X %02X       A:%02X X:%02X Y:%02X S:%02X P:%02X", address, op,
                  APURegisters.YA & 0xFF, APURegisters.X, APURegisters.YA >> 8, APURegisters.S, APURegisters.P);
    return 1;
}

void TavTraceAPU() {
    if (!apu_trace) apu_trace = std::fopen("apu_trace.log", "wb");
    if (!apu_trace) return;
    char line[128];
    TavAPUOPrint(line, IAPU.PC);
    std::fprintf(apu_trace, "%s\n", line);
}
