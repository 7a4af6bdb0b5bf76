// The interactive debugger: the command loop on the standard input.
#include "tools/debug.h"

bool TavDebugRequested = false;

void TavDoDebug() {}
