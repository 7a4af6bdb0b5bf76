// S-DSP voice model and sound output (stand-ins while the mixer is built).
#include "sound/soundux.h"

#include <cstring>

SVoiceBank SoundData;
SSoundOutput so;

int32_t Echo[SOUND_ECHO_RING];
int32_t Loop[16];
int32_t Z;
int32_t FilterTaps[8] = {127, 0, 0, 0, 0, 0, 0, 0};
int32_t MixBuffer[SOUND_BUFFER_SAMPLES];
int32_t EchoBuffer[SOUND_BUFFER_SAMPLES];
int32_t DummyEchoBuffer[SOUND_BUFFER_SAMPLES];

const int32_t AttackRate[16] = {4100, 2600, 1500, 1000, 640, 380, 260, 160, 96, 64, 40, 24, 16, 10, 6, 1};
const int32_t DecayRate[8] = {1200, 740, 440, 290, 180, 110, 74, 37};
const int32_t SustainRate[32] = {-1,   38000, 28000, 24000, 19000, 14000, 12000, 9400, 7100, 5900, 4700,
                                 3500, 2900,  2400,  1800,  1500,  1200,  880,   740,  590,  440,  370,
                                 290,  220,   180,   150,   110,   92,    74,    55,   37,   18};
const int32_t IncreaseRate[32] = {-1,  4100, 3100, 2600, 2000, 1500, 1300, 1000, 770, 640, 510,
                                  380, 320,  260,  190,  160,  130,  96,   80,   64,  48,  40,
                                  32,  24,   20,   16,   12,   10,   8,    6,    4,   2};
const int32_t DecreaseRateExp[32] = {-1,   38000, 28000, 24000, 19000, 14000, 12000, 9400, 7100, 5900, 4700,
                                     3500, 2900,  2400,  1800,  1500,  1200,  880,   740,  590,  440,  370,
                                     290,  220,   180,   150,   110,   92,    74,    55,   37,   18};
const int32_t steps[10] = {0, 64, 619, 619, 128, 1, 64, 55, 64, 619};
const int32_t NoiseFreq[32] = {0,    16,   21,   25,   31,   42,   50,   63,   84,    100,   125,
                               167,  200,  250,  333,  400,  500,  667,  800,  1000,  1300,  1600,
                               2000, 2700, 3200, 4000, 5300, 6400, 8000, 10700, 16000, 32000};
const int32_t FilterValues[4][2] = {{0, 0}, {240, 0}, {488, -240}, {460, -208}};

void TavSetAPUDSP(uint8_t) {}
uint8_t TavGetAPUDSP() { return 0; }
void TavFixEnvelope(int, uint8_t, uint8_t, uint8_t) {}
bool TavSetSoundMode(int, int) { return false; }
void TavSetEnvRate(Channel*, uint32_t, int, int) {}
void TavSetEnvelopeRate(int, uint32_t, int, int) {}
void TavSetSoundADSR(int, int, int, int, int, int) {}
void TavSetEnvelopeHeight(int, int) {}
int TavGetEnvelopeHeight(int) { return 0; }
void TavPlaySample(int) {}
void TavSetSoundKeyOff(int) {}
void TavAPUSetEndOfSample(int, Channel*) {}
void TavAPUSetEndX(int) {}
void TavSetSoundVolume(int, int16_t, int16_t) {}
void TavSetMasterVolume(int16_t, int16_t) {}
void TavSetEchoVolume(int16_t, int16_t) {}
void TavSetSoundHertz(int, int) {}
void TavSetSoundFrequency(int, int) {}
void TavSetSoundType(int, int) {}
void TavSetSoundSample(int, uint16_t) {}
void TavSetEchoEnable(uint8_t) {}
void TavSetEchoFeedback(int) {}
void TavSetEchoDelay(int) {}
void TavSetEchoWriteEnable(uint8_t) {}
void TavSetFilterCoefficient(int, int) {}
void TavSetFrequencyModulationEnable(uint8_t) {}
bool TavSetSoundMute(bool mute) {
    bool old = so.mute != 0;
    so.mute = mute;
    return old;
}
void TavFixSoundAfterSnapshotLoad() {}

void DecodeBlock(Channel*) {}
void AltDecodeBlock(Channel*) {}

void MixStereo(int) {}
void MixMono(int) {}
void TavMixSamplesO(uint8_t* buffer, int count, int byte_offset) {
    if (!buffer || count <= 0) return;
    if (so.sixteen_bit)
        std::memset(buffer + byte_offset, 0, size_t(count) * 2);
    else
        std::memset(buffer + byte_offset, 0x80, size_t(count));
}
void TavMixSamples(uint8_t* buffer, int count) { TavMixSamplesO(buffer, count, 0); }

bool TavInitSound(int, bool stereo, int) {
    so.device = -1;
    so.voice_mask = 255;
    so.playback_rate = 0;
    so.buffer_size = 0;
    so.stereo = stereo;
    so.encoded = 0;
    so.mute = 1;
    return true;
}
void TavResetSound(bool) {}
void TavSetPlaybackRate(uint32_t rate) { so.playback_rate = rate; }
void TavSetSoundControl(int mask) { so.voice_mask = mask; }
