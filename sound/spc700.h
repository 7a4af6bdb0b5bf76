// SPC700 instruction handlers and their cost tables, built from sound/spc700_list.h.
#pragma once

#include <cstdint>

#include "sound/spc700_list.h"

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
