// SPC700 instruction handlers and their cost tables, built from sound/spc700_list.h.
#pragma once

#include <cstdint>

#include "sound/spc700_list.h"

// Status flags of APURegisters.P. While instructions run, C, V, N and Z live
// apart in IAPU (CarryFlag, OverflowFlag, NZValue) and are packed on demand.
enum : uint8_t {
    SPC_FLAG_C = 0x01,
    SPC_FLAG_Z = 0x02,
    SPC_FLAG_I = 0x04,
    SPC_FLAG_H = 0x08,
    SPC_FLAG_B = 0x10,
    SPC_FLAG_P = 0x20,
    SPC_FLAG_V = 0x40,
    SPC_FLAG_N = 0x80,
};

using TavApuHandler = void (*)();

// Handlers by opcode; each runs one whole instruction and leaves IAPU.PC on
// the next one.
extern const TavApuHandler TavApuOpcodes[256];
// SPC700 cycles per opcode (a taken conditional branch adds 2 more).
extern const int32_t TavAPUCycleLengths[256];
// Master-clock cost per opcode, rebuilt from IAPU.ClocksPerCycle at reset.
extern int32_t TavAPUCycles[256];

// One handler per opcode, named Apu followed by the opcode in hex.
#define TAV_APU_DECLARE(h, cycles, mode, text) void Apu##h();
TAV_SPC700_OPCODES(TAV_APU_DECLARE)
#undef TAV_APU_DECLARE
