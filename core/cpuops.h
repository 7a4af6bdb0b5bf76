// The 65c816 instruction handlers of the main processor: the four handler
// tables by accumulator and index width, the flag packing steps, the table
// choice and the hardware interrupt entries.
#pragma once

#include <cstdint>

#include "core/cpuops_list.h"
#include "core/globals.h"

// One instruction handler: runs one whole instruction, opcode already fetched.
using TavOpcodeHandler = void (*)();

// Chosen by E, M and X; emulation mode always runs TavOpcodesM1X1.
extern const TavOpcodeHandler TavOpcodesM1X1[256];
extern const TavOpcodeHandler TavOpcodesM1X0[256];
extern const TavOpcodeHandler TavOpcodesM0X0[256];
extern const TavOpcodeHandler TavOpcodesM0X1[256];

// The named handlers the tables hold: Op69M1 / Op69M0 by accumulator width,
// OpA2X1 / OpA2X0 by index width, Op00 for those of every width.
#define TAV_DECLARE_M(h) \
    void Op##h##M1(); \
    void Op##h##M0();
#define TAV_DECLARE_X(h) \
    void Op##h##X1(); \
    void Op##h##X0();
#define TAV_DECLARE_N(h) void Op##h();
#define TAV_DECLARE_OP(h, mn, k, mode) TAV_DECLARE_##k(h)
TAV_65C816_OPCODES(TAV_DECLARE_OP)
#undef TAV_DECLARE_OP
#undef TAV_DECLARE_M
#undef TAV_DECLARE_X
#undef TAV_DECLARE_N

// C, Z, N and V live apart from Registers.P while instructions run.
void PackStatus();    // split flags into the low byte of Registers.P
void UnpackStatus();  // low byte of Registers.P into the split flags
// Picks ICPU.OpTable from E, M and X; clears the high bytes of X and Y when X is 1.
void SelectOpcodeTable();
// The main CPU's handler table for a status word, changing nothing.
TavOpcodeTable OpcodeTableFor(uint16_t p);

// Hardware interrupt entries; CPU.PcPtr must point at the next instruction.
void TavOpcode_IRQ();
void TavOpcode_NMI();

// Code that runs straight on past $FFFF leaves its bank's mapping (the
// guard zones catch it as BRK); this re-bases the PC on the wrapped address
// within the program bank. The scheduler calls it at every scan-line event.
void TavCheckPCBank();

// The effective address of the instruction being executed, once known;
// both 65c816 instances write it and no handler reads it back.
extern uint32_t OpAddress;
