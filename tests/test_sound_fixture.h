// Shared set-up of the sound tests: a reset sound unit at 44100 Hz 16-bit
// stereo (what the host's device open leaves), helpers that write S-DSP
// registers through the $F2/$F3 pair, place BRR blocks and mix frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"

namespace soundtest {

inline void WriteDSP(uint8_t reg, uint8_t value) {
    IAPU.RAM[0xF2] = reg;
    TavSetAPUDSP(value);
}

inline uint8_t ReadDSP(uint8_t reg) {
    IAPU.RAM[0xF2] = reg;
    return TavGetAPUDSP();
}

inline uint8_t VoiceReg(int voice, uint8_t reg) { return uint8_t(voice << 4 | reg); }

// Places a 9-byte BRR block: header then eight data bytes.
inline void PutBlock(uint32_t address, uint8_t header, const uint8_t (&data)[8]) {
    IAPU.RAM[address] = header;
    std::memcpy(IAPU.RAM + address + 1, data, 8);
}

inline void PutBlock(uint32_t address, uint8_t header, uint8_t fill) {
    IAPU.RAM[address] = header;
    std::memset(IAPU.RAM + address + 1, fill, 8);
}

// Directory entry srcn of the directory at page dir: start and loop address.
inline void PutDirectory(uint8_t dir, uint8_t srcn, uint16_t start, uint16_t loop) {
    uint32_t e = (dir * 256u + srcn * 4u) & 0xFFFF;
    IAPU.RAM[e] = uint8_t(start);
    IAPU.RAM[e + 1] = uint8_t(start >> 8);
    IAPU.RAM[e + 2] = uint8_t(loop);
    IAPU.RAM[e + 3] = uint8_t(loop >> 8);
}

inline void SetPitch(int voice, uint16_t pitch) {
    WriteDSP(VoiceReg(voice, APU_P_LOW), uint8_t(pitch));
    WriteDSP(VoiceReg(voice, APU_P_HIGH), uint8_t(pitch >> 8));
}

// Mixes frames stereo frames (two 16-bit samples each) in one call.
inline std::vector<int16_t> MixFrames(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    TavMixSamplesO(reinterpret_cast<uint8_t*>(out.data()), frames * 2, 0);
    return out;
}

// Mixes one frame at a time until pred() holds; returns the number of
// frames mixed, or -1 after limit frames.
template <typename Pred>
int FramesUntil(Pred pred, int limit) {
    int16_t frame[2];
    for (int n = 1; n <= limit; n++) {
        TavMixSamplesO(reinterpret_cast<uint8_t*>(frame), 2, 0);
        if (pred()) return n;
    }
    return -1;
}

inline uint64_t Fnv1a(const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

class SoundTest : public ::testing::Test {
protected:
    static constexpr uint8_t kDir = 0x02;  // directory at $0200

    void SetUp() override {
        static const bool allocated = TavInitAPU();
        ASSERT_TRUE(allocated);
        ClearSoundSettings();

        std::memset(&SoundData, 0, sizeof(SoundData));
        std::memset(Echo, 0, sizeof(Echo));
        ASSERT_TRUE(TavInitSound(0, true, 0));
        so.playback_rate = 44100;
        so.buffer_size = 4096;
        so.stereo = 1;
        so.sixteen_bit = 1;

        TavResetAPU();
        // The parts of the sound-CPU reset these tests lean on.
        std::memset(IAPU.RAM, 0, APU_RAM_SIZE);
        std::memset(IAPU.SampleShadow, 0, APU_SHADOW_SIZE);
        std::memset(IAPU.SampleCache, 0, APU_CACHE_SIZE);
        std::memset(APU.DSPRegisters, 0, sizeof(APU.DSPRegisters));
        APU.DSPRegisters[APU_FLG] = 0x60;
        APU.KeyedVoices = 0;
        TavResetSound(true);
        TavSetEchoEnable(0);

        WriteDSP(APU_DIR, kDir);
        WriteDSP(APU_FLG, 0x20);  // unmuted, echo writes off
        WriteDSP(APU_MVOL_LEFT, 127);
        WriteDSP(APU_MVOL_RIGHT, 127);
    }

    void TearDown() override {
        TavSetSoundMute(true);
        ClearSoundSettings();
    }

    static void ClearSoundSettings() {
        Settings.Envx = 0;
        Settings.NoEcho = 0;
        Settings.NoSampleCaching = 0;
        Settings.NoMasterVolume = 0;
        Settings.SoundSync = 0;
        Settings.InterpolatedSound = 0;
        Settings.ReverseStereo = 0;
        Settings.SixteenBitSound = 0;
        Settings.AltDecoding = 0;
        Settings.TraceSoundDsp = 0;
    }

    // A voice playing srcn at pitch with the given envelope registers; not keyed.
    void SetupVoice(int v, uint8_t srcn, uint16_t pitch, int8_t left, int8_t right, uint8_t adsr1, uint8_t adsr2,
                    uint8_t gain) {
        WriteDSP(VoiceReg(v, APU_VOL_LEFT), uint8_t(left));
        WriteDSP(VoiceReg(v, APU_VOL_RIGHT), uint8_t(right));
        SetPitch(v, pitch);
        WriteDSP(VoiceReg(v, APU_SRCN), srcn);
        WriteDSP(VoiceReg(v, APU_ADSR1), adsr1);
        WriteDSP(VoiceReg(v, APU_ADSR2), adsr2);
        WriteDSP(VoiceReg(v, APU_GAIN), gain);
    }

    // Sample srcn: one looping block whose 16 samples are all 3072.
    void PutConstantSample(uint8_t srcn, uint16_t address) {
        PutBlock(address, 0xA3, 0x33);
        PutDirectory(kDir, srcn, address, address);
    }

    Channel& Voice(int v) { return SoundData.voices[v]; }
};

}  // namespace soundtest
