// Sound-CPU instruction trace.
#pragma once

// Appends the instruction at the sound CPU's PC, with its registers, to
// "apu_trace.log" (opened on first use).
void TavTraceAPU();
