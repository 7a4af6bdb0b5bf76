// Command line, usage text and the settings defaults.
#include "core/tavrix.h"

#include <cstdlib>

void TavSetDefaultSettings() {}
const char* TavParseArgs(char**, int) { return nullptr; }
void TavUsage() { exit(1); }
void TavParseCheatsFile(const char*) {}
long TavReadNumber(const char* text) { return text ? strtol(text, nullptr, 10) : 0; }
