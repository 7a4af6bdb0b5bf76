// Test support: the reset sound unit the sound tests and benchmarks start from.
#include "tests/support/sound_unit.h"

namespace soundtest {

bool ResetSoundUnit()
{
    if (!IAPU.RAM || !IAPU.SampleShadow || !IAPU.SampleCache) {
        if (!TavInitAPU())
            return false;
    }
    std::memset(&SoundData, 0, sizeof(SoundData));
    std::memset(Echo, 0, sizeof(Echo));
    if (!TavInitSound(0, true, 0))
        return false;
    so.playback_rate = 44100;
    so.buffer_size = 4096;
    so.stereo = 1;
    so.sixteen_bit = 1;

    TavResetAPU();
    // The parts of the sound-CPU reset the tests lean on.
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
    return true;
}

void SetupVoice(int v, uint8_t srcn, uint16_t pitch, int8_t left, int8_t right, uint8_t adsr1, uint8_t adsr2,
                uint8_t gain)
{
    WriteDSP(VoiceReg(v, APU_VOL_LEFT), uint8_t(left));
    WriteDSP(VoiceReg(v, APU_VOL_RIGHT), uint8_t(right));
    SetPitch(v, pitch);
    WriteDSP(VoiceReg(v, APU_SRCN), srcn);
    WriteDSP(VoiceReg(v, APU_ADSR1), adsr1);
    WriteDSP(VoiceReg(v, APU_ADSR2), adsr2);
    WriteDSP(VoiceReg(v, APU_GAIN), gain);
}

}  // namespace soundtest
