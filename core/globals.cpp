// Global records of the machine.
#include "core/globals.h"

SRunConfig Settings;
SCpuRunState CPU;
SCpuInterp ICPU;
SRegisterFile Registers;
SRegisterFile SA1Registers;
SFeatureUse missing;
SBreakpointSlot TavBreakpoint[TAV_BREAKPOINTS];
char String[513];
