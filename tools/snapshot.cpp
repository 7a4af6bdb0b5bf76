// Save-state stand-in: no format is read or written.
#include "tools/snapshot.h"

#include "core/globals.h"

bool TavLoadSnapshot(const char* filename)
{
    return TavUnfreezeGame(filename) == 1;
}

bool TavFreezeGame(const char*)
{
    TavMessage(4, 5, "Freeze file format not supported");
    return false;
}

int TavUnfreezeGame(const char*)
{
    TavMessage(4, 5, "Freeze file format not supported");
    return -1;
}
