// Sound-CPU instruction trace (minimal line until the disassembler exists).
#include "sound/apudebug.h"

void TavTraceAPU() {}
