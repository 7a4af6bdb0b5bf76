// Test support: a machine with real buffers and a chosen memory map.
#pragma once

#include <cstdint>

#include "core/memmap.h"

namespace tavtest {

// Allocates the memory object once per process (Memory.Init) and clears the
// settings to the defaults a run starts from.
void InitMachine();
// Default line timing and no coprocessors.
void DefaultSettings();
// Fills the image area with a position pattern: byte i = (i ^ (i >> 8) ^ (i >> 16)) & 0xFF.
void FillImagePattern(uint32_t size);
uint8_t ImagePattern(uint32_t offset);
// True when [lo, hi] lies inside one of the memory object's allocations.
bool InsideAllocation(uintptr_t lo, uintptr_t hi);

} // namespace tavtest
