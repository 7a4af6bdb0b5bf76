// Test support: a machine with real buffers and a chosen memory map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"

namespace tavtest {

// Allocates the memory object and the sound unit where they are missing
// (Memory.Init, TavInitAPU); false when an allocation fails.
bool AllocateMachine();
// AllocateMachine, then the default settings.
void InitMachine();
// A machine as a fresh process has it with a blank LoROM image: allocated,
// default settings, the processor, feature and DMA records zeroed, the whole
// image area zeroed but for the reset vector ($8000), battery RAM as
// allocated ($AA), 8 KB of it mapped, then a LoROM map and TavReset.
void ResetMachine();
// The first 64 KB of the image filled with NOP ($EA), reset at $8000, then a
// LoROM map and TavReset: a machine that runs nothing but NOPs.
void NopLoROM();
// The SA-1 record and registers as no cartridge left them: zeroed, every
// block of its maps sent to no memory (a later test may free the buffers a
// map names).
void ClearSA1();
// DMA channel c set up through its registers ($43c0-$43c6), as a game does.
void SetDmaChannel(int c, uint8_t control, uint8_t b, uint32_t a, uint16_t count);
// The settings a run starts from: the command line's defaults and what the
// start-up derives from them.
void DefaultSettings();
// Fills the image area with a position pattern: byte i = (i ^ (i >> 8) ^ (i >> 16)) & 0xFF.
void FillImagePattern(uint32_t size);
uint8_t ImagePattern(uint32_t offset);
// True when [lo, hi] lies inside one of the memory object's allocations.
bool InsideAllocation(uintptr_t lo, uintptr_t hi);

// Undoes the port's display start-up (TavInitDisplay, TavGraphicsInit): the
// frame and depth buffers and the colour-math tables freed, the headless
// window closed and its record cleared. In the port's support library
// (tests/support/port_display.cpp): only tests that link the port have it.
void ReleaseDisplay();

// Gives back at its end the settings found at its start: as a member of a
// fixture it keeps what a test sets to that test.
class SettingsScope {
public:
    SettingsScope() : saved_(Settings) {}
    ~SettingsScope() { Settings = saved_; }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    SRunConfig saved_;
};

// Sets environment variables for a scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tavtest
