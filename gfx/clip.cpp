#include "gfx/clip.h"

void ComputeClipWindows() {}

int IntCompare(const void *a, const void *b)
{
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return x > y ? 1 : x < y ? -1 : 0;
}

int BandCompare(const void *a, const void *b)
{
    return IntCompare(a, b);
}
