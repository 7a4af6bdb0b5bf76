// Save states: reader and writer.
#pragma once

#include <cstdint>

bool TavLoadSnapshot(const char* filename);
bool TavFreezeGame(const char* filename);
int TavUnfreezeGame(const char* filename);
