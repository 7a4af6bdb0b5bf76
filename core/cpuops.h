// The 65c816 instruction handlers of the main processor: the four handler
// tables by accumulator and index width, the flag packing steps, the table
// choice and the hardware interrupt entries.
#pragma once

#include <cstdint>

// One instruction handler: runs one whole instruction, opcode already fetched.
using TavOpcodeHandler = void (*)();

// Chosen by E, M and X; emulation mode always runs TavOpcodesM1X1.
extern const TavOpcodeHandler TavOpcodesM1X1[256];
extern const TavOpcodeHandler TavOpcodesM1X0[256];
extern const TavOpcodeHandler TavOpcodesM0X0[256];
extern const TavOpcodeHandler TavOpcodesM0X1[256];

// C, Z, N and V live apart from Registers.P while instructions run.
void PackStatus();    // split flags into the low byte of Registers.P
void UnpackStatus();  // low byte of Registers.P into the split flags
// Picks ICPU.OpTable from E, M and X; clears the high bytes of X and Y when X is 1.
void SelectOpcodeTable();

// Hardware interrupt entries; the PC must point at the next instruction.
void TavOpcode_IRQ();
void TavOpcode_NMI();

// Re-bases the program counter through the memory map when it has run past
// the end of its bank's mapping; the scheduler calls it at every event.
void TavCheckPCBank();

// Scratch globals of the instruction interpreters (both 65c816 instances and
// the sound CPU share them). Nothing is kept in them between instructions,
// and no handler reads one back after a bus access.
extern uint32_t OpAddress;
extern uint8_t Work8;
extern uint16_t Work16;
extern uint32_t Work32;
extern uint8_t Ans8;
extern uint16_t Ans16;
extern uint32_t Ans32;
extern int8_t Int8;
extern int16_t Int16;
extern int32_t Int32;
extern uint8_t A1, A2, A3, A4;
extern uint8_t W1, W2, W3, W4;
