// Sound-CPU instruction trace.
#pragma once

#include <cstdint>

// Appends the instruction at the sound CPU's PC, with its registers, to
// "apu_trace.log" (opened on first use).
void TavTraceAPU();

// Writes one line describing the instruction at a sound-RAM address into
// buffer (at least 128 bytes); returns the bytes it covers.
int TavAPUOPrint(char* buffer, uint16_t address);
