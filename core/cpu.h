// Machine and main-processor reset.
#pragma once

void TavReset();
void TavResetCPU();
