// The hooks the emulation calls on its host: messages, the port's command-line
// options, save-state streams, the frame hand-off, the controllers, the sound
// stream and a few small hooks. The desktop program and the headless runner
// implement them in port/hostport.cpp; tests that need no window link the
// stub in tests/support/host_stub.cpp instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Save-state byte stream: the read or write end of a pipe to gzip.
typedef FILE* STREAM;

// Messages: the one report hook of every subsystem (type 0 trace, 2 mismatch
// warning, 3 information, 4 failure of a requested operation).
void TavMessage(int type, int number, const char* text);

// Command line: the port's own options, at the position of an option the
// parser does not know; the port may consume its value by advancing index.
bool TavParseArg(char** argv, int& index, int argc);
void TavExtraUsage();

// Save-state streams (used by the save-state writer and readers). The path
// is the name completed as the stream opens it.
std::string TavSnapshotPath(const char* name);
bool TavOpenSnapshotFile(const char* name, bool read, STREAM* stream);
// True when the stream closed cleanly and gzip succeeded; a written state
// replaces the old file only then, and only when complete is true.
bool TavCloseSnapshotFile(STREAM stream, bool complete = true);

// Frames: called by the renderer at the start and end of every drawn frame,
// and when colours changed.
bool TavInitUpdate();
bool TavDeinitUpdate(int width, int height, bool sixteen);
void TavSetPalette();

// Controllers: pad word n with bit 31 set when the pad is connected, else 0.
uint32_t TavReadJoypad(int n);
bool TavReadMousePosition(int which, int* x, int* y, int* buttons);
bool TavReadSuperScopePosition(int* x, int* y, int* buttons);

// Sound: the stream open of the sound initialisation, and the sound-sync hook
// at every end of line.
bool TavOpenSoundDevice(int mode, bool stereo, int buffer_size);
void TavGenerateSound();

// The debugger: takes the console and gives it back, drains the host's
// events, and quits the program.
void TavTextMode();
void TavGraphicsMode();
void TavProcessEvents(bool block);
// Quits the program with the saves; a host that ends its run itself (the
// headless runner) marks the quit and returns, and the caller then stops.
void TavExit();

// Frame end: the battery-RAM countdown's hook, and the render gate (the port
// opens IPPU.DrawThisFrame for the next frame).
void TavAutoSaveSRAM();
void TavSyncSpeed();
