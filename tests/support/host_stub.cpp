// Test support: the hooks of core/host.h for tests that need no window, so
// that they link the emulation without the port. Messages print as the port
// prints them; the pads are connected with no button held; there is no sound
// stream, no save-state file and no debugger console.
#include "core/host.h"

#include <cstdlib>

#include "core/ppu.h"

void TavMessage(int, int, const char* text) { std::printf("%s\n", text ? text : ""); }

bool TavParseArg(char**, int&, int) { return false; }
void TavExtraUsage() {}

std::string TavSnapshotPath(const char* name) { return name ? name : ""; }
bool TavOpenSnapshotFile(const char*, bool, STREAM* stream)
{
    if (stream)
        *stream = nullptr;
    return false;
}
bool TavCloseSnapshotFile(STREAM stream, bool) { return stream && std::fclose(stream) == 0; }

bool TavInitUpdate() { return true; }
bool TavDeinitUpdate(int, int, bool) { return true; }
void TavSetPalette() {}

uint32_t TavReadJoypad(int n) { return n >= 0 && n < 5 ? 0x80000000u : 0; }
bool TavReadMousePosition(int, int*, int*, int*) { return false; }
bool TavReadSuperScopePosition(int*, int*, int*) { return false; }

bool TavOpenSoundDevice(int, bool, int) { return false; }
void TavGenerateSound() {}

void TavTextMode() {}
void TavGraphicsMode() {}
void TavProcessEvents(bool) {}
// The debugger's quit: these tests have nothing to save.
void TavExit() { std::exit(0); }

void TavAutoSaveSRAM() {}
void TavSyncSpeed() { IPPU.DrawThisFrame = 1; }
