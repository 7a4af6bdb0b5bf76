// Host port: the port's own start-up, run loop and globals, over the hooks
// of core/host.h that the emulation calls. Defined once in port/hostport.cpp
// over KVLib; the SDL program and the headless port differ only in the KVLib
// beneath and in TavMessage.
#pragma once

#include "core/host.h"
#include "core/paths.h"

#include <cstdint>
#include <string>

// Port globals.
extern const char* rom_filename;
extern const char* snapshot_filename;
extern uint32_t joypads[5];
extern int32_t NumControllers;
extern const char* app_signature;
// Set before the start-up by the programs that must leave the player's files
// as they found them (the benchmark, the fuzz tools): no battery RAM or
// cheat file is read at the start or written at the quit.
extern bool TavNoUserFiles;
// Set before the start-up by tavrix-run, which ends its run itself: a quit
// (the debugger's "q", the end of its input) then only marks
// TavQuitRequested and returns, the frame step hands nothing more to the
// debugger, and the run ends as a signal ends it.
extern bool TavQuitEndsRun;
extern bool TavQuitRequested;

// Start and end.
void oldmain(int argc, char** argv);     // start-up and run loop; never returns
bool TavStartup(int argc, char** argv);  // start-up steps; false never (failures exit)
// The frame step of both programs: one frame of the machine, handed to the
// debugger when it stops under -debug, with the pause, the muting and the
// event draining around it. With wait, a machine that is stopped without the
// debugger, or paused, waits for events rather than spin; tavrix-run runs
// unpaced without it.
void TavFrameStep(bool wait);
void TavRunLoopPass();  // one pass of the run loop: TavFrameStep(true)
void TavShutdown();     // TavExit's steps without ending the thread
[[noreturn]] void OutOfMemory();

// Why the last save-state stream failed to open or to close: the reason
// the runner gives with the file it could not write.
const char* TavSnapshotFailure();

// File locations.
const char* TavGetROMDirectory();
const char* TavGetSnapshotDirectory();
const char* TavGetFilename(const char* extension);

// Display.
void TavInitDisplay(int argc, char** argv);
void TavDeinitDisplay();
void TavSetTitle(const char* text);

// Input.
void snes_keycb(long a, long b, long key, long down, long e);
// Pad bits for a key code: controller 1 in the low half, controller 2 in the high.
uint32_t TavKeyMask(long key);

// Sound.
int SoundCB(void* user, void* buffer, int bytes);
void TavCloseSoundDevice();

// Small hooks of the start-up.
int TavMinCommandLineArgs();
void TavInitInputDevices();
