// Command line, usage text and the settings defaults.
#pragma once

// Clears Settings and gives it the defaults the command line starts from.
void TavSetDefaultSettings();
// Walks argv[1..argc-1]; returns the cartridge image name (the last argument
// not beginning with '-') or null.
const char* TavParseArgs(char** argv, int argc);
[[noreturn]] void TavUsage();
// Reads a .pat cheat list next to name.
void TavParseCheatsFile(const char* name);
// Decimal reading of option values: blanks, one sign, digits up to the first
// other character; no digits gives 0.
long TavReadNumber(const char* text);
// The start-up's settings derived from the command line: transparency (and
// with it 16-bit pixels) and the H-blank cycle.
void TavDeriveSettings();
