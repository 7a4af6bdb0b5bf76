// The desktop program: KVLib over SDL2 starts the port's main routine on the
// emulation thread and runs the window on this one.
#include "port/hostport.h"
#include "port/kvlib/kvlib.h"

#include <cstdio>

void TavMessage(int, int, const char* text) { printf("%s\n", text ? text : ""); }

// KV_Main answers 0 once the emulation thread has ended, and 1 when SDL or
// that thread could not be started at all: that is no success.
int main(int argc, char** argv) { return KV_Main(argc, argv, oldmain); }
