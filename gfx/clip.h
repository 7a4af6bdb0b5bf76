// Clip windows: turns the two window registers and the colour window into
// per-layer column ranges for the main and the sub screen.
#pragma once

#include <cstdint>

// Rebuilds IPPU.MainClip and IPPU.SubClip from the window registers.
void ComputeClipWindows();

// qsort comparators: IntCompare orders plain 32-bit edges, BandCompare
// orders (left, right) pairs by their left edge.
int IntCompare(const void *a, const void *b);
int BandCompare(const void *a, const void *b);
