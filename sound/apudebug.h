// Sound-CPU diagnostics: the instruction line and trace, and the sound
// state print of the debugger.
#pragma once

#include <cstdint>
#include <cstdio>

// Room for one instruction line of TavAPUOPrint.
constexpr int TAV_APU_LINE_SIZE = 128;

// The sound-CPU trace file: "apu_trace.log" once TavTraceAPU has opened it,
// or the debugger's own; null while closed.
extern std::FILE* apu_trace;

// Argument class of each opcode, the instruction length of each class and
// the operand text of each opcode.
extern const uint8_t (&Modes)[256];
extern const uint8_t ModesToBytes[8];
extern const char* const (&TavMnemonics)[256];

// Appends the instruction at the sound CPU's PC, with its registers, to
// "apu_trace.log" (opened on first use). A file that cannot be made is said
// and switches the trace off.
void TavTraceAPU();

// Writes the line describing the instruction at a sound-RAM address into
// buffer (TAV_APU_LINE_SIZE bytes); returns the instruction length, 1 to 3.
int TavAPUOPrint(char* buffer, uint16_t address);

// The eight bits of byte, most significant first, in a static text.
const char* as_binary(uint8_t byte);

// Prints the S-DSP and voice state on the standard output.
void TavPrintAPUState();
