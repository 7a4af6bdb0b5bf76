// The desktop program: KVLib over SDL2 starts the port's main routine on the
// emulation thread and runs the window on this one.
#include "port/hostport.h"
#include "port/kvlib/kvlib.h"

#include <cstdio>

void TavMessage(int, int, const char* text) {
    printf("%s\n", text ? text : "");
}

int main(int argc, char** argv) {
    KV_Main(argc, argv, oldmain);
    return 0;
}
