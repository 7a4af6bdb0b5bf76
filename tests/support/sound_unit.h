// Test support: a reset sound unit at 44100 Hz 16-bit stereo (what the
// host's device open leaves) and helpers that write S-DSP registers through
// the $F2/$F3 pair, place BRR blocks and mix frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"

namespace soundtest {

constexpr uint8_t kDir = 0x02;  // the sample directory the reset unit points at ($0200)

// Allocates the sound unit when it is not (another test may have freed it),
// then resets it: sound RAM, sample cache and S-DSP registers cleared, the
// voices silent, unmuted output with echo writes off, directory at kDir,
// master volume 127. False when the allocation fails.
bool ResetSoundUnit();

inline void WriteDSP(uint8_t reg, uint8_t value)
{
    IAPU.RAM[0xF2] = reg;
    TavSetAPUDSP(value);
}

inline uint8_t ReadDSP(uint8_t reg)
{
    IAPU.RAM[0xF2] = reg;
    return TavGetAPUDSP();
}

inline uint8_t VoiceReg(int voice, uint8_t reg) { return uint8_t(voice << 4 | reg); }

// Places a 9-byte BRR block: header then eight data bytes.
inline void PutBlock(uint32_t address, uint8_t header, const uint8_t (&data)[8])
{
    IAPU.RAM[address] = header;
    std::memcpy(IAPU.RAM + address + 1, data, 8);
}

inline void PutBlock(uint32_t address, uint8_t header, uint8_t fill)
{
    IAPU.RAM[address] = header;
    std::memset(IAPU.RAM + address + 1, fill, 8);
}

// Directory entry srcn of the directory at page dir: start and loop address.
inline void PutDirectory(uint8_t dir, uint8_t srcn, uint16_t start, uint16_t loop)
{
    uint32_t e = (dir * 256u + srcn * 4u) & 0xFFFF;
    IAPU.RAM[e] = uint8_t(start);
    IAPU.RAM[e + 1] = uint8_t(start >> 8);
    IAPU.RAM[e + 2] = uint8_t(loop);
    IAPU.RAM[e + 3] = uint8_t(loop >> 8);
}

inline void SetPitch(int voice, uint16_t pitch)
{
    WriteDSP(VoiceReg(voice, APU_P_LOW), uint8_t(pitch));
    WriteDSP(VoiceReg(voice, APU_P_HIGH), uint8_t(pitch >> 8));
}

// A voice playing srcn at pitch with the given envelope registers; not keyed.
void SetupVoice(int v, uint8_t srcn, uint16_t pitch, int8_t left, int8_t right, uint8_t adsr1, uint8_t adsr2,
                uint8_t gain);

// Sample srcn: one looping block whose 16 samples are all 3072.
inline void PutConstantSample(uint8_t srcn, uint16_t address)
{
    PutBlock(address, 0xA3, 0x33);
    PutDirectory(kDir, srcn, address, address);
}

// Mixes frames stereo frames (two 16-bit samples each) in one call.
inline std::vector<int16_t> MixFrames(int frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    TavMixSamplesO(reinterpret_cast<uint8_t*>(out.data()), frames * 2, 0);
    return out;
}

// Mixes one frame at a time until pred() holds; returns the number of
// frames mixed, or -1 after limit frames.
template <typename Pred> int FramesUntil(Pred pred, int limit)
{
    int16_t frame[2];
    for (int n = 1; n <= limit; n++) {
        TavMixSamplesO(reinterpret_cast<uint8_t*>(frame), 2, 0);
        if (pred())
            return n;
    }
    return -1;
}

inline uint64_t Fnv1a(const void* data, size_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace soundtest
