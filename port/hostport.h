// Host port: the hooks the core, the renderer and the sound code call, and
// the port's own globals. Defined once in port/hostport.cpp over KVLib; the
// SDL program and the headless port differ only in the KVLib beneath and in
// TavMessage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Save-state byte stream: the read or write end of a pipe to gzip.
typedef FILE* STREAM;

// Longest path a caller buffer of _splitpath/_makepath holds, NUL included.
constexpr size_t TAV_MAX_PATH = 1024;

// Port globals.
extern const char* rom_filename;
extern const char* snapshot_filename;
extern uint32_t joypads[5];
extern int32_t NumControllers;
extern const char* app_signature;

// Start and end.
void oldmain(int argc, char** argv);     // start-up and run loop; never returns
bool TavStartup(int argc, char** argv);  // start-up steps; false never (failures exit)
void TavRunLoopPass();                   // one pass of the run loop
void TavExit();                          // quit hook; ends the emulation thread
void TavShutdown();                      // TavExit's steps without ending the thread
bool TavParseArg(char** argv, int& index, int argc);
[[noreturn]] void OutOfMemory();

// Messages: prints text and a newline on standard output.
void TavMessage(int type, int number, const char* text);

// File locations.
const char* TavGetROMDirectory();
const char* TavGetSnapshotDirectory();
const char* TavGetFilename(const char* extension);
// Caller buffers of TAV_MAX_PATH bytes each (drive may be null). A path whose
// parts do not fit gives false and empty buffers rather than a cut name.
bool _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
bool _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);
// The same without length limits.
void TavSplitPath(const std::string& path, std::string& dir, std::string& fname, std::string& ext);
std::string TavMakePath(const std::string& dir, const std::string& fname, const std::string& ext);
const char* TavBasename(const char* path);

// Save-state streams (gzip child process; no shell is involved).
std::string TavSnapshotPath(const char* name);  // the completed file name
bool TavOpenSnapshotFile(const char* name, bool read, STREAM* stream);
// True when the stream closed cleanly and gzip succeeded; a written state
// replaces the old file only then, and only when complete is true.
bool TavCloseSnapshotFile(STREAM stream, bool complete = true);

// Display.
void TavInitDisplay(int argc, char** argv);
void TavDeinitDisplay();
bool TavInitUpdate();
bool TavDeinitUpdate(int width, int height, bool sixteen);
void TavSetPalette();
void TavSetTitle(const char* text);

// Input.
void snes_keycb(long a, long b, long key, long down, long e);
void TavProcessEvents(bool block);
uint32_t TavReadJoypad(int n);
bool TavReadMousePosition(int which, int* x, int* y, int* buttons);
bool TavReadSuperScopePosition(int* x, int* y, int* buttons);
// Pad bits for a key code: controller 1 in the low half, controller 2 in the high.
uint32_t TavKeyMask(long key);

// Sound.
bool TavOpenSoundDevice(int mode, bool stereo, int buffer_size);
int SoundCB(void* user, void* buffer, int bytes);
void TavGenerateSound();
void TavCloseSoundDevice();

// Small hooks.
int TavMinCommandLineArgs();
void TavInitInputDevices();
void TavTextMode();
void TavGraphicsMode();
void TavExtraUsage();
void TavAutoSaveSRAM();
void TavSyncSpeed();
