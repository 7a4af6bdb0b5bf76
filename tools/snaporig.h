// Reader of the program's older save-state format ("#!pelkan"): little-endian
// record images converted field by field into the current records.
#pragma once

#include <cstdio>

// Opens, reads and closes; true only when the file loaded. Reports nothing:
// its caller goes on to the current format.
bool TavLoadOrigSnapshot(const char* filename);
// 1 loaded, -1 not in this format or a bad or short block, -2 version above 4.
int ReadOrigSnapshot(FILE* stream);
