// Machine reset and main-processor reset.
#include "core/cpu.h"

void TavReset() {}
void TavResetCPU() {}
