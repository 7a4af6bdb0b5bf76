// S-DSP voice model: the records and entry points of the register file and
// voice control (sdsp.cpp), sample decoding (brr.cpp), the mixer (mixer.cpp)
// and the output lifecycle (soundux.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Envelope states (the index of the `envelope` name table).
enum : int32_t {
    SOUND_SILENT = 0,
    SOUND_ATTACK = 1,
    SOUND_DECAY = 2,
    SOUND_SUSTAIN = 3,
    SOUND_RELEASE = 4,
    SOUND_GAIN = 5,
    SOUND_INCREASE_LINEAR = 6,
    SOUND_INCREASE_BENT_LINE = 7,
    SOUND_DECREASE_LINEAR = 8,
    SOUND_DECREASE_EXPONENTIAL = 9,
};

// Envelope programming of a voice (`Channel::mode`).
enum : int32_t {
    MODE_NONE = 0,
    MODE_ADSR = 1,
    MODE_RELEASE = 4,
    MODE_GAIN = 5,
    MODE_INCREASE_LINEAR = 6,
    MODE_INCREASE_BENT_LINE = 7,
    MODE_DECREASE_LINEAR = 8,
    MODE_DECREASE_EXPONENTIAL = 9,
};

enum : int32_t {
    SOUND_SAMPLE = 0,
    SOUND_NOISE = 1,
};

// Buffers of the mixer: one entry per output sample (interleaved in stereo).
constexpr int SOUND_BUFFER_SAMPLES = 16384;
constexpr int SOUND_ECHO_RING = 24000;
// A sample index this high means the voice's sample has run out.
constexpr uint32_t SOUND_SAMPLE_FINISHED = 0xFFFFFF;

// S-DSP register numbers (voice registers are x0-x9 with the voice in the high nibble).
enum : uint8_t {
    APU_VOL_LEFT = 0x00,
    APU_VOL_RIGHT = 0x01,
    APU_P_LOW = 0x02,
    APU_P_HIGH = 0x03,
    APU_SRCN = 0x04,
    APU_ADSR1 = 0x05,
    APU_ADSR2 = 0x06,
    APU_GAIN = 0x07,
    APU_ENVX = 0x08,
    APU_OUTX = 0x09,
    APU_MVOL_LEFT = 0x0C,
    APU_MVOL_RIGHT = 0x1C,
    APU_EVOL_LEFT = 0x2C,
    APU_EVOL_RIGHT = 0x3C,
    APU_KON = 0x4C,
    APU_KOFF = 0x5C,
    APU_FLG = 0x6C,
    APU_ENDX = 0x7C,
    APU_EFB = 0x0D,
    APU_PMON = 0x2D,
    APU_NON = 0x3D,
    APU_EON = 0x4D,
    APU_DIR = 0x5D,
    APU_ESA = 0x6D,
    APU_EDL = 0x7D,
    APU_C0 = 0x0F,
};

// One voice.
struct Channel {
    int32_t state;       // envelope state, SOUND_SILENT..SOUND_DECREASE_EXPONENTIAL
    int32_t sound_type;  // SOUND_SAMPLE or SOUND_NOISE
    int16_t vol_left;
    int16_t vol_right;
    uint32_t pitch_hz;  // 14-bit register pitch times 8
    uint32_t step;      // source samples per output sample, 16.16
    uint32_t phase;     // fraction of the source position, 0..0xFFFF
    uint8_t loop_flag;
    int32_t height;      // envelope height 0..127
    int16_t level_left;  // volume times height / 128
    int16_t level_right;
    int16_t target;      // height at which a falling envelope changes state
    uint32_t env_error;  // 65536 per envelope step
    uint32_t env_step;   // added to env_error per output sample
    int32_t direction;
    uint32_t attack_ms;
    uint32_t decay_ms;
    uint32_t sustain_ms;
    uint32_t release_ms;
    uint32_t sustain_level;    // 1..8
    int16_t sample;            // current output sample before volume
    int16_t decoded[16];       // the voice's own decoded block
    int16_t saved_history[2];  // 16-bit history for save states
    int16_t* block_samples;    // `decoded` or a decoded-sample cache entry
    uint16_t source_number;
    uint8_t end_block;
    uint8_t decode_pending;
    uint32_t block_address;  // sound-RAM address of the next block
    uint32_t sample_index;   // 0..15, or SOUND_SAMPLE_FINISHED
    int32_t* echo_acc;       // EchoBuffer or DummyEchoBuffer
    int32_t mode;            // MODE_NONE..MODE_DECREASE_EXPONENTIAL
    int32_t height24;        // height << 24, the fine envelope value
    int16_t next_sample;
    int32_t interp_delta;
    int32_t history[2];  // last and second-last decoded sample
};

// The shared voice state.
struct SVoiceBank {
    int16_t master_left;
    int16_t master_right;
    int16_t echo_left;
    int16_t echo_right;
    int32_t echo_mask;
    int32_t feedback;
    int32_t echo_pos;
    int32_t echo_length;
    int32_t echo_write;
    int32_t eon_written;
    int32_t pmon_mask;
    int32_t reserved[3];
    Channel voices[8];
    uint8_t fir_bypass;
    int32_t master_side[2];
    int32_t echo_side[2];
    int32_t noise_rate_hz;
};

// Sound output parameters.
struct SSoundOutput {
    int32_t device;
    int32_t voice_mask;
    uint32_t playback_rate;
    int32_t buffer_size;
    int32_t noise_lfsr;
    uint8_t mute;
    int32_t stereo;
    uint8_t sixteen_bit;
    uint8_t encoded;
};

static_assert(offsetof(Channel, loop_flag) == 24);
static_assert(offsetof(Channel, sample) == 72);
static_assert(offsetof(Channel, decoded) == 74);
static_assert(offsetof(Channel, saved_history) == 106);
static_assert(offsetof(Channel, mode) == 144);
static_assert(offsetof(Channel, history) == 160);
static_assert(sizeof(Channel) == 168);
static_assert(offsetof(SVoiceBank, reserved) == 36);
static_assert(offsetof(SVoiceBank, voices) == 48);
static_assert(offsetof(SVoiceBank, fir_bypass) == 48 + 8 * 168);
static_assert(sizeof(SVoiceBank) == 48 + 8 * 168 + 24);
static_assert(sizeof(SSoundOutput) == 32);

// The fields state files keep, in file order: X(field, kind), kind INT for
// one integer or BYTES, WORDS, DWORDS for an array of that element width;
// RECORDS(a, L) is every element of the record array a with the fields of L.
// The rest of a voice is rebuilt by TavFixSoundAfterSnapshotLoad.
// clang-format off
#define TAV_VOICE_SAVED_FIELDS(X)                                                                         \
    X(state, INT) X(sound_type, INT) X(vol_left, INT) X(vol_right, INT) X(pitch_hz, INT) X(phase, INT)  \
    X(loop_flag, INT) X(height, INT) X(level_left, INT) X(level_right, INT) X(target, INT)              \
    X(env_error, INT) X(env_step, INT) X(direction, INT) X(attack_ms, INT) X(decay_ms, INT)             \
    X(sustain_ms, INT) X(release_ms, INT) X(sustain_level, INT) X(sample, INT) X(decoded, WORDS)        \
    X(saved_history, WORDS) X(source_number, INT) X(end_block, INT) X(decode_pending, INT)              \
    X(block_address, INT) X(sample_index, INT) X(mode, INT)
// clang-format on
// clang-format off
#define TAV_SOUND_SAVED_FIELDS(X, RECORDS)                                                                \
    X(master_left, INT) X(master_right, INT) X(echo_left, INT) X(echo_right, INT) X(echo_mask, INT)     \
    X(feedback, INT) X(echo_pos, INT) X(echo_length, INT) X(echo_write, INT) X(eon_written, INT)        \
    X(pmon_mask, INT) X(reserved, DWORDS) RECORDS(voices, TAV_VOICE_SAVED_FIELDS)
// clang-format on

extern SVoiceBank SoundData;
extern SSoundOutput so;

// Echo and mixer state.
extern int32_t Echo[SOUND_ECHO_RING];
extern int32_t Loop[16];
extern int32_t Z;
extern int32_t FilterTaps[8];
extern int32_t MixBuffer[SOUND_BUFFER_SAMPLES];
extern int32_t EchoBuffer[SOUND_BUFFER_SAMPLES];
extern int32_t DummyEchoBuffer[SOUND_BUFFER_SAMPLES];

// Names of the envelope states, by `Channel::state`.
extern const char* const envelope[10];

// Rate tables (milliseconds; -1 means no movement).
extern const int32_t AttackRate[16];
extern const int32_t DecayRate[8];
extern const int32_t SustainRate[32];
extern const int32_t IncreaseRate[32];
extern const int32_t DecreaseRateExp[32];
extern const int32_t steps[10];
extern const int32_t NoiseFreq[32];
extern const int32_t FilterValues[4][2];

// The mixer runs on the host's sound thread. These entry points take the
// sound lock themselves: the register access, the echo switch the sound-CPU
// reset calls, mute, reset, the state fix-up, the mix and the rate and voice
// mask setters. The voice-control routines below them run with it held (from
// the register write or the mixer); other callers mute first.

// Register file.
void TavSetAPUDSP(uint8_t byte);
uint8_t TavGetAPUDSP();

// Voice control (the sound lock is held).
void TavFixEnvelope(int voice, uint8_t gain, uint8_t adsr1, uint8_t adsr2);
bool TavSetSoundMode(int voice, int mode);
void TavSetEnvRate(Channel* ch, uint32_t ms, int direction, int target);
void TavSetEnvelopeRate(int voice, uint32_t ms, int direction, int target);
void TavSetSoundADSR(int voice, int attack_ms, int decay_ms, int sustain_ms, int sustain_field, int release_ms);
void TavSetEnvelopeHeight(int voice, int height);
int TavGetEnvelopeHeight(int voice);
void TavPlaySample(int voice);
void TavSetSoundKeyOff(int voice);
void TavAPUSetEndOfSample(int voice, Channel* ch);
void TavAPUSetEndX(int voice);
void TavSetSoundVolume(int voice, int16_t left, int16_t right);
void TavSetMasterVolume(int16_t left, int16_t right);
void TavSetEchoVolume(int16_t left, int16_t right);
void TavSetSoundHertz(int voice, int hz);
void TavSetSoundFrequency(int voice, int hz);
void TavSetSoundType(int voice, int type);
void TavSetSoundSample(int voice, uint16_t number);
void TavSetEchoEnable(uint8_t mask);  // takes the lock
void TavSetEchoFeedback(int value);
void TavSetEchoDelay(int edl);
void TavSetEchoWriteEnable(uint8_t on);
void TavSetFilterCoefficient(int tap, int value);
void TavSetFrequencyModulationEnable(uint8_t mask);
// Returns the previous mute flag. While muted the mixer touches no voice or
// echo state, so a caller that has muted may change those records directly.
bool TavSetSoundMute(bool mute);
// After a state load: the voices' loaded fields, once their block is in,
// held to the values the voice control gives them (the readers mute first);
// then, with or without the sound group, the derived voice and echo state.
void TavCheckVoicesAfterSnapshotLoad();
void TavFixSoundAfterSnapshotLoad();

// The S-DSP write trace: "sound_trace.log", opened and closed by the
// debugger together with the trace switch of Settings. The trace writes
// nothing while no file is open. False when the file cannot be made (said
// on the output).
extern FILE* SoundTracing;
bool TavOpenCloseSoundTracingFile(bool open);
void TavTraceSoundDSP(const char* format, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0, int a6 = 0,
                      int a7 = 0);

// Sample decoding.
void DecodeBlock(Channel* ch);
void AltDecodeBlock(Channel* ch);
void DecodeBlockAsm(const int8_t* block, int16_t* out, int32_t* history0, int32_t* history1);

// Mixer and output stage (host sound thread). MixStereo and MixMono take at
// most SOUND_BUFFER_SAMPLES; TavMixSamplesO mixes larger counts in pieces.
void MixStereo(int count);
void MixMono(int count);
void TavMixSamplesO(uint8_t* buffer, int count, int byte_offset);
void TavMixSamples(uint8_t* buffer, int count);

// Sound output lifecycle.
bool TavInitSound(int mode, bool stereo, int buffer_size);
void TavResetSound(bool full);
void TavSetPlaybackRate(uint32_t rate);
void TavSetSoundControl(int mask);

// The voices' part of the voice block's filler in state files (400 bytes):
// what the saved fields leave out. A part of zeros, from a file written
// without it, leaves the load as the fields alone give it.
void TavPackVoiceTail(uint8_t* tail, int bytes);
void TavUnpackVoiceTail(const uint8_t* tail, int bytes);

// The mixer's own state in the state file's optional mixer block: the echo
// ring (up to its last entry that is not 0), the filter's history and
// position, and the sample decoder's shadow and cache. The block's length
// follows from its ring count; the reader's buffer needs the largest.
constexpr int TAV_MIXER_STATE_HEAD = 1 + 4 + 16 * 4 + 4;
constexpr int TAV_MIXER_STATE_MAX = TAV_MIXER_STATE_HEAD + SOUND_ECHO_RING * 4 + 0x10000 + 0x40000;
int TavMixerStateBytes();
void TavPackMixerState(uint8_t* out, int bytes);
// Puts the block's state back (the readers mute first); the fix-up after
// the load keeps it. A block of another version is passed over.
void TavUnpackMixerState(const uint8_t* in, int bytes);
