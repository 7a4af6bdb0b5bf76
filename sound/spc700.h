// SPC700 instruction handlers and their cost tables.
#pragma once

#include <cstdint>

using TavApuHandler = void (*)();

// Handlers by opcode; each runs one whole instruction and leaves IAPU.PC on
// the next one.
extern const TavApuHandler TavApuOpcodes[256];
// SPC700 cycles per opcode (a taken conditional branch adds 2 more).
extern const int32_t TavAPUCycleLengths[256];
// Master-clock cost per opcode, rebuilt from IAPU.ClocksPerCycle at reset.
extern int32_t TavAPUCycles[256];

#define TAV_APU_ROW(h) \
    TAV_APU_OP(h##0) TAV_APU_OP(h##1) TAV_APU_OP(h##2) TAV_APU_OP(h##3) \
    TAV_APU_OP(h##4) TAV_APU_OP(h##5) TAV_APU_OP(h##6) TAV_APU_OP(h##7) \
    TAV_APU_OP(h##8) TAV_APU_OP(h##9) TAV_APU_OP(h##A) TAV_APU_OP(h##B) \
    TAV_APU_OP(h##C) TAV_APU_OP(h##D) TAV_APU_OP(h##E) TAV_APU_OP(h##F)
#define TAV_APU_ALL_OPS \
    TAV_APU_ROW(0) TAV_APU_ROW(1) TAV_APU_ROW(2) TAV_APU_ROW(3) \
    TAV_APU_ROW(4) TAV_APU_ROW(5) TAV_APU_ROW(6) TAV_APU_ROW(7) \
    TAV_APU_ROW(8) TAV_APU_ROW(9) TAV_APU_ROW(A) TAV_APU_ROW(B) \
    TAV_APU_ROW(C) TAV_APU_ROW(D) TAV_APU_ROW(E) TAV_APU_ROW(F)

#define TAV_APU_OP(n) void Apu##n();
TAV_APU_ALL_OPS
#undef TAV_APU_OP
