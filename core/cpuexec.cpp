// The frame loop and the scan-line scheduler.
#include "core/cpuexec.h"

#include "core/globals.h"

void TavMainLoop() { CPU.RunFlags &= ~RUNFLAG_END_OF_FRAME; }
void TavDoHBlankProcessing() {}
void TavSetIRQ(uint8_t source) { CPU.IrqSources |= source; }
void TavClearIRQ(uint8_t source) { CPU.IrqSources &= ~source; }
void TavRaiseIRQ(uint8_t source) { CPU.IrqSources |= source; }
void TavReschedule() {}
