// Helpers the S-DSP units share: the sound lock and the small arithmetic of
// the register file, the sample decoder and the mixer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"

namespace soundux {

// The mixer runs on the host's sound thread while the emulation thread writes
// S-DSP registers, so every entry point that other subsystems call takes
// SoundLock once: per register access, per reset or mute, and per mix call
// (never per sample). The voice-control helpers below them assume the lock is
// held. Mute is set under the lock and the mixer tests it under the lock, so
// a caller that has muted may then change the voice records directly.
extern std::mutex SoundLock;

inline uint8_t* DSP() { return APU.DSPRegisters; }

inline int32_t Saturate32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

inline int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

inline int16_t Level(int16_t vol, int32_t height) { return int16_t(int32_t(vol) * height / 128); }

inline void UpdateLevels(Channel* ch)
{
    ch->level_left = Level(ch->vol_left, ch->height);
    ch->level_right = Level(ch->vol_right, ch->height);
}

inline int SwapSide() { return Settings.ReverseStereo ? 1 : 0; }

inline uint16_t SoundRAMWord(uint32_t address)
{
    return uint16_t(LoadSoundRAM(address) | LoadSoundRAM(address + 1) << 8);
}

// Sound-RAM address of the voice's directory entry (start, then loop address).
inline uint32_t DirectoryEntry(const Channel* ch)
{
    return (uint32_t(DSP()[APU_DIR]) * 256 + uint32_t(ch->source_number) * 4) & 0xFFFF;
}

// Voice and echo state back to power-on, and the echo enable, without the lock.
void ResetSound();
void SetEchoEnable(uint8_t mask);

// Set when a state's mixer block has put back the echo ring and the filter's
// history: the fix-up after the load then keeps them instead of clearing.
extern bool EchoCarried;

}  // namespace soundux
