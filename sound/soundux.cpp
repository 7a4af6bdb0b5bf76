// S-DSP voice model: register writes become ready-to-use voice parameters,
// BRR blocks are decoded through the shadow/cache pair, and the mixer adds
// the eight voices, the echo and the master volume into the output stream.
//
// The mixer runs on the host's sound thread while the emulation thread writes
// S-DSP registers, so every entry point that other subsystems call takes
// SoundLock once: per register access, per reset or mute, and per mix call
// (never per sample). The voice-control helpers below them assume the lock is
// held. Mute is set under the lock and the mixer tests it under the lock, so
// a caller that has muted may then change the voice records directly.
#include "sound/soundux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/globals.h"
#include "port/hostport.h"
#include "sound/apu.h"

SVoiceBank SoundData;
SSoundOutput so;
FILE* SoundTracing;

int32_t Echo[SOUND_ECHO_RING];
int32_t Loop[16];
int32_t Z;
int32_t FilterTaps[8] = {127, 0, 0, 0, 0, 0, 0, 0};
int32_t MixBuffer[SOUND_BUFFER_SAMPLES];
int32_t EchoBuffer[SOUND_BUFFER_SAMPLES];
int32_t DummyEchoBuffer[SOUND_BUFFER_SAMPLES];

const char* const envelope[10] = {"silent", "attack", "decay", "sustain", "release",
                                  "gain",   "inc_lin", "inc_bent", "dec_lin", "dec_exp"};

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

namespace {

std::mutex SoundLock;

// The fastest envelope the tables can ask for is about 1.6 steps per output
// sample; a loaded state may carry anything, so its rate is held to 16.
constexpr uint32_t MAX_LOADED_ENV_STEP = 16u << 16;
constexpr uint32_t MAX_PITCH_HZ = 0x3FFF * 8;

uint8_t* DSP() { return APU.DSPRegisters; }

int32_t Saturate32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

int16_t Level(int16_t vol, int32_t height) { return int16_t(int32_t(vol) * height / 128); }

void UpdateLevels(Channel* ch) {
    ch->level_left = Level(ch->vol_left, ch->height);
    ch->level_right = Level(ch->vol_right, ch->height);
}

int SwapSide() { return Settings.ReverseStereo ? 1 : 0; }

uint16_t SoundRAMWord(uint32_t address) {
    return uint16_t(LoadSoundRAM(address) | LoadSoundRAM(address + 1) << 8);
}

// A block's nine bytes, read once: the sound CPU may be rewriting them, and
// the shadow, the cache entry and the decoded samples must all come from the
// same bytes.
void ReadBlock(uint32_t address, uint8_t (&block)[9]) {
    for (uint32_t i = 0; i < 9; i++) block[i] = LoadSoundRAM(address + i);
}

uint32_t DirectoryEntry(const Channel* ch) {
    return (uint32_t(DSP()[APU_DIR]) * 256 + uint32_t(ch->source_number) * 4) & 0xFFFF;
}

int CurrentLine() { return int(ICPU.LinesRun); }


// Echo enable without the lock (the reset path and the echo setters hold it).
void SetEchoEnable(uint8_t mask) {
    SoundData.eon_written = mask;
    int32_t m = mask;
    if (!SoundData.echo_write || Settings.NoEcho) m = 0;
    if (m && !SoundData.echo_mask) {
        std::memset(Echo, 0, sizeof(Echo));
        std::memset(Loop, 0, sizeof(Loop));
    }
    SoundData.echo_mask = m;
    for (int i = 0; i < 8; i++)
        SoundData.voices[i].echo_acc = (m >> i) & 1 ? EchoBuffer : DummyEchoBuffer;
}

void ResetSound() {
    for (Channel& ch : SoundData.voices) {
        ch.state = SOUND_SILENT;
        ch.mode = MODE_NONE;
        ch.sound_type = SOUND_SAMPLE;
        ch.vol_left = ch.vol_right = 0;
        ch.pitch_hz = 0;
        ch.phase = 0;
        ch.loop_flag = 0;
        ch.target = 0;
        ch.env_error = 0;
        ch.env_step = 0;
        ch.height = 0;
        ch.height24 = 0;
        ch.level_left = ch.level_right = 0;
        ch.direction = 0;
        ch.attack_ms = ch.decay_ms = ch.sustain_ms = ch.release_ms = 0;
        ch.sustain_level = 0;
    }
    SoundData.echo_pos = 0;
    SoundData.feedback = 0;
    SoundData.echo_length = 1;
    for (int i = 0; i < 8; i++) FilterTaps[i] = i == 0 ? 127 : 0;
    SoundData.fir_bypass = 1;
    so.mute = 1;
    so.noise_lfsr = 1;
    so.voice_mask = 255;
}

// Per-voice traces of the PMON/NON/EON writes: each voice that is on now or
// was on before, marked when it changed.
void TraceVoiceMask(const char* title, uint8_t now, uint8_t before, bool plain_comma) {
    TavTraceSoundDSP(title, CurrentLine());
    for (int i = 0; i < 8; i++) {
        bool n = (now >> i) & 1, b = (before >> i) & 1;
        if (n && b)
            TavTraceSoundDSP(plain_comma ? "%d," : "%d", i);
        else if (n)
            TavTraceSoundDSP("%d(on),", i);
        else if (b)
            TavTraceSoundDSP("%d(off),", i);
    }
    TavTraceSoundDSP("\n");
}

void SetAPUDSP(uint8_t r, uint8_t v) {
    uint8_t* regs = DSP();
    const bool changed = v != regs[r];
    const bool trace = Settings.TraceSoundDsp != 0;
    const int line = trace ? CurrentLine() : 0;
    const int x = r >> 4;

    switch (r) {
    case APU_MVOL_LEFT:
        if (changed) {
            if (trace) TavTraceSoundDSP("[%d] Master volume left:%d\n", line, int8_t(v));
            TavSetMasterVolume(int8_t(v), int8_t(regs[APU_MVOL_RIGHT]));
        }
        break;
    case APU_MVOL_RIGHT:
        if (changed) {
            if (trace) TavTraceSoundDSP("[%d] Master volume right:%d\n", line, int8_t(v));
            TavSetMasterVolume(int8_t(regs[APU_MVOL_LEFT]), int8_t(v));
        }
        break;
    case APU_EVOL_LEFT:
        if (changed) {
            if (trace) TavTraceSoundDSP("[%d] Echo volume left:%d\n", line, int8_t(v));
            TavSetEchoVolume(int8_t(v), int8_t(regs[APU_EVOL_RIGHT]));
        }
        break;
    case APU_EVOL_RIGHT:
        if (changed) {
            if (trace) TavTraceSoundDSP("[%d] Echo volume right:%d\n", line, int8_t(v));
            TavSetEchoVolume(int8_t(regs[APU_EVOL_LEFT]), int8_t(v));
        }
        break;
    case APU_KON:
        if (v == 0) return;
        if (trace) TavTraceSoundDSP("[%d] Key on:", line);
        for (int i = 0; i < 8; i++) {
            const uint8_t bit = uint8_t(1 << i);
            if (!(v & bit)) continue;
            if (trace) TavTraceSoundDSP("%d,", i);
            APU.KeyedVoices |= bit;
            regs[APU_KON] |= bit;
            regs[APU_KOFF] &= uint8_t(~bit);
            regs[APU_ENDX] &= uint8_t(~bit);
            TavPlaySample(i);
        }
        if (trace) TavTraceSoundDSP("\n");
        return;
    case APU_KOFF:
        if (trace && v) TavTraceSoundDSP("[%d] Key off:", line);
        for (int i = 0; i < 8; i++) {
            const uint8_t bit = uint8_t(1 << i);
            if (!(v & bit)) continue;
            if (trace) TavTraceSoundDSP("%d,", i);
            if (APU.KeyedVoices & bit) {
                APU.KeyedVoices &= uint8_t(~bit);
                regs[APU_KON] &= uint8_t(~bit);
                TavSetSoundKeyOff(i);
            }
        }
        if (trace && v) TavTraceSoundDSP("\n");
        break;
    case APU_FLG:
        if (v & 0x80) {
            regs[APU_FLG] = uint8_t((v & 0x1F) | 0x60);
            regs[APU_ENDX] = 0;
            regs[APU_KOFF] = 0;
            regs[APU_KON] = 0;
            TavSetEchoWriteEnable(0);
            if (trace) TavTraceSoundDSP("[%d] DSP reset\n", line);
            ResetSound();
            return;
        }
        TavSetEchoWriteEnable((v & 0x20) ? 0 : 1);
        if ((v & 0x40) && trace) TavTraceSoundDSP("[%d] Mute sound\n", line);
        so.mute = (v & 0x40) ? 1 : 0;
        SoundData.noise_rate_hz = NoiseFreq[v & 31];
        regs[APU_FLG] = v;
        for (int i = 0; i < 8; i++)
            if (SoundData.voices[i].sound_type == SOUND_NOISE) TavSetSoundFrequency(i, SoundData.noise_rate_hz);
        return;
    case APU_ENDX:
        if (trace) TavTraceSoundDSP("[%d] TavReset ENDX\n", line);
        regs[APU_ENDX] = 0;
        return;
    case APU_EFB:
        TavSetEchoFeedback(int8_t(v));
        break;
    case APU_PMON:
        if (changed) {
            if (trace) TraceVoiceMask("[%d] FreqMod:", v, regs[r], false);
            TavSetFrequencyModulationEnable(v);
        }
        break;
    case APU_NON:
        if (changed) {
            if (trace) TraceVoiceMask("[%d] Noise:", v, regs[r], true);
            for (int i = 0; i < 8; i++) TavSetSoundType(i, (v >> i) & 1);
        }
        break;
    case APU_EON:
        if (changed) {
            if (trace) TraceVoiceMask("[%d] Echo:", v, regs[r], false);
            SetEchoEnable(v);
        }
        break;
    case APU_DIR:
        if (trace) TavTraceSoundDSP("[%d] Sample directory to: %02x\n", line, v);
        break;
    case APU_EDL:
        TavSetEchoDelay(v & 15);
        break;
    default:
        switch (r & 0x0F) {
        case APU_VOL_LEFT:
            if (changed) {
                if (trace) TavTraceSoundDSP("[%d] %d volume left: %d\n", line, x, int8_t(v));
                TavSetSoundVolume(x, int8_t(v), int8_t(regs[r + 1]));
            }
            break;
        case APU_VOL_RIGHT:
            if (changed) {
                if (trace) TavTraceSoundDSP("[%d] %d volume right: %d\n", line, x, int8_t(v));
                TavSetSoundVolume(x, int8_t(regs[r - 1]), int8_t(v));
            }
            break;
        case APU_P_LOW:
            if (trace) TavTraceSoundDSP("[%d] %d freq low: %d\n", line, x, v);
            TavSetSoundHertz(x, ((regs[r + 1] << 8 | v) & 0x3FFF) * 8);
            break;
        case APU_P_HIGH:
            if (trace) TavTraceSoundDSP("[%d] %d freq high: %d\n", line, x, v);
            TavSetSoundHertz(x, ((v << 8 | regs[r - 1]) & 0x3FFF) * 8);
            break;
        case APU_SRCN:
            if (changed) {
                if (trace) TavTraceSoundDSP("[%d] %d sample number: %d\n", line, x, v);
                TavSetSoundSample(x, v);
            }
            break;
        case APU_ADSR1:
            if (changed) {
                if (trace) TavTraceSoundDSP("[%d] %d adsr1: %02x\n", line, x, v);
                TavFixEnvelope(x, regs[r + 2], v, regs[r + 1]);
            }
            break;
        case APU_ADSR2:
            if (changed) {
                if (trace) TavTraceSoundDSP("[%d] %d adsr2: %02x\n", line, x, v);
                TavFixEnvelope(x, regs[r + 1], regs[r - 1], v);
            }
            break;
        case APU_GAIN:
            if (changed) {
                if (trace) TavTraceSoundDSP("[%d] %d gain: %02x\n", line, x, v);
                TavFixEnvelope(x, v, regs[r - 2], regs[r - 1]);
            }
            break;
        case APU_C0:
            TavSetFilterCoefficient(x, int8_t(v));
            break;
        default:
            break;
        }
        break;
    }
    regs[r] = v;
}

// Ends the voice in the mixer: silent, ENDX set, no longer keyed.
inline void EndVoice(int v, Channel* ch) { TavAPUSetEndOfSample(v, ch); }

// One exponential envelope step per whole step accumulated.
inline void ExponentialSteps(Channel* ch) {
    while (ch->env_error > 0xFFFF) {
        ch->height24 = (ch->height24 >> 8) * 255;
        ch->env_error -= 65536;
        if (ch->height24 == 0) break;  // nothing more to take away
    }
    ch->height = ch->height24 >> 24;
}

template <bool Stereo>
void MixVoices(int count) {
    // One entry per output frame; a modulator that does not write a frame
    // leaves 0 there, which gives the modulated voice its plain step.
    int32_t modulation[SOUND_BUFFER_SAMPLES];
    const int frames = Stereo ? count / 2 + (count & 1) : count;
    const uint8_t* regs = DSP();
    const int32_t mod = SoundData.pmon_mask & ~int32_t(regs[APU_NON]);
    if (mod) std::memset(modulation, 0, sizeof(int32_t) * size_t(frames));
    const bool interpolate = Settings.InterpolatedSound != 0;
    const int s = Stereo ? SwapSide() : 0;
    const int stride = Stereo ? 2 : 1;

    for (int v = 0; v < 8; v++) {
        Channel* ch = &SoundData.voices[v];
        if (ch->state <= SOUND_SILENT || ch->state > SOUND_DECREASE_EXPONENTIAL) continue;
        if (!((so.voice_mask >> v) & 1)) continue;
        const uint32_t freq = ch->step;
        const bool modulated = (mod >> v) & 1;
        const bool feeds_next = (mod >> (v + 1)) & 1;

        if (ch->decode_pending || !ch->block_samples) {
            DecodeBlock(ch);
            ch->decode_pending = 0;
            ch->sample = ch->block_samples[0];
            uint32_t idx = freq >> 16;
            ch->sample_index = idx == 0 ? 1 : idx > 15 ? 15 : idx;
            ch->next_sample = ch->block_samples[ch->sample_index];
            ch->interp_delta = 0;
            if (interpolate && freq <= 0xFFFF && !modulated)
                ch->interp_delta = int32_t(int64_t(ch->next_sample - ch->sample) * int64_t(freq) / 65536);
        }
        // Between calls a voice is inside its block or finished; anything else
        // came from a damaged state and would make the block walk spin.
        if (ch->sample_index > 15 && ch->sample_index != SOUND_SAMPLE_FINISHED)
            ch->sample_index = ch->sample_index > SOUND_SAMPLE_FINISHED ? SOUND_SAMPLE_FINISHED : 15;

        int32_t* eacc = ch->echo_acc == EchoBuffer ? EchoBuffer : nullptr;
        int32_t L = int32_t(ch->sample) * ch->level_left / 128;
        int32_t R = int32_t(ch->sample) * ch->level_right / 128;

        for (int I = 0; I < count; I += stride) {
            uint32_t f = freq;
            if (modulated) f = ((uint32_t(modulation[I / stride] + 0x800000) >> 16) * freq) >> 7;

            ch->env_error += ch->env_step;
            if (ch->env_error > 0xFFFF) {
                const uint32_t k = ch->env_error >> 16;
                bool ended = false;
                switch (ch->state) {
                case SOUND_ATTACK:
                    ch->env_error &= 0xFFFF;
                    ch->height += int32_t(2 * k);
                    if (ch->height > 125) {
                        ch->height = 127;
                        ch->height24 = 0x7F000000;
                        ch->state = SOUND_DECAY;
                        if (ch->sustain_level != 8) {
                            TavSetEnvRate(ch, ch->decay_ms, -1, int(ch->sustain_level * 127 / 8));
                        } else {
                            ch->state = SOUND_SUSTAIN;
                            TavSetEnvRate(ch, ch->sustain_ms, -1, 0);
                        }
                    } else {
                        ch->height24 = ch->height << 24;
                    }
                    break;
                case SOUND_DECAY:
                    ExponentialSteps(ch);
                    if (ch->height > ch->target) break;
                    if (ch->height <= 0) {
                        ended = true;
                        break;
                    }
                    ch->state = SOUND_SUSTAIN;
                    TavSetEnvRate(ch, ch->sustain_ms, -1, 0);
                    break;
                case SOUND_SUSTAIN:
                case SOUND_DECREASE_EXPONENTIAL:
                    ExponentialSteps(ch);
                    ended = ch->height <= 0;
                    break;
                case SOUND_RELEASE:
                    while (ch->env_error > 0xFFFF) {
                        ch->height24 -= 0x7F0000;
                        ch->env_error -= 65536;
                        if (ch->height24 < 0x1000000) break;  // the voice ends below one height unit
                    }
                    ch->height = ch->height24 >> 24;
                    ended = ch->height <= 0;
                    break;
                case SOUND_GAIN:
                    TavSetEnvRate(ch, 0, -1, 0);
                    break;
                case SOUND_INCREASE_LINEAR:
                case SOUND_INCREASE_BENT_LINE:
                    if (ch->state == SOUND_INCREASE_BENT_LINE && ch->height > 94) {
                        int64_t h24 = int64_t(ch->height24) + int64_t(k) * 0x7F0000;
                        ch->env_error &= 0xFFFF;
                        ch->height24 = Saturate32(h24);
                        ch->height = ch->height24 >> 24;
                    } else {
                        ch->env_error &= 0xFFFF;
                        ch->height += int32_t(2 * k);
                        if (ch->height <= 125) ch->height24 = ch->height << 24;
                    }
                    if (ch->height > 125) {
                        ch->height = 127;
                        ch->height24 = 0x7F000000;
                        ch->state = ch->mode = SOUND_GAIN;
                        TavSetEnvRate(ch, 0, -1, 0);
                    }
                    break;
                case SOUND_DECREASE_LINEAR:
                    ch->env_error &= 0xFFFF;
                    ch->height -= int32_t(2 * k);
                    if (ch->height <= 0) {
                        ended = true;
                        break;
                    }
                    ch->height24 = ch->height << 24;
                    break;
                default:
                    break;
                }
                if (ended) {
                    EndVoice(v, ch);
                    break;
                }
                ch->level_left = Level(ch->vol_left, ch->height);
                if (Stereo) ch->level_right = Level(ch->vol_right, ch->height);
                L = int32_t(ch->sample) * ch->level_left / 128;
                R = int32_t(ch->sample) * ch->level_right / 128;
            }

            ch->phase += f;
            if (ch->phase > 0xFFFF) {
                const uint32_t n = ch->phase >> 16;
                ch->sample_index += n;
                ch->phase &= 0xFFFF;
                ch->sample = ch->next_sample;
                if (ch->sample_index > 15) {
                    if (ch->sample_index > 0xFFFFFE) {
                        EndVoice(v, ch);
                        break;
                    }
                    do {
                        ch->sample_index -= 16;
                        if (ch->end_block && !ch->loop_flag) {
                            ch->sample_index = SOUND_SAMPLE_FINISHED;
                            ch->next_sample = ch->sample;
                            break;
                        }
                        if (ch->end_block) {
                            TavAPUSetEndX(v);
                            ch->end_block = 0;
                            ch->block_address = SoundRAMWord(DirectoryEntry(ch) + 2);
                        }
                        DecodeBlock(ch);
                    } while (ch->sample_index > 15);
                    if (ch->sample_index <= 0xFFFFFE) ch->next_sample = ch->block_samples[ch->sample_index];
                } else {
                    ch->next_sample = ch->block_samples[ch->sample_index];
                }

                if (ch->sound_type == SOUND_NOISE) {
                    uint32_t lfsr = uint32_t(so.noise_lfsr);
                    for (uint32_t j = 0; j < n; j++) {
                        lfsr <<= 1;
                        if (lfsr & 0x80000000u) lfsr ^= 0x40001;
                    }
                    so.noise_lfsr = int32_t(lfsr);
                    ch->sample = int16_t(int32_t((lfsr & 0x7FFF) ^ 0x4000) - 0x4000);
                    ch->interp_delta = 0;
                } else if (interpolate && f <= 0xFFFF && !modulated) {
                    const int64_t diff = int64_t(ch->next_sample) - ch->sample;
                    ch->interp_delta = int32_t(diff * int64_t(f) / 65536);
                    ch->sample = int16_t(ch->sample + diff * int64_t(ch->phase) / 65536);
                } else {
                    ch->interp_delta = 0;
                }
                L = int32_t(ch->sample) * ch->level_left / 128;
                R = int32_t(ch->sample) * ch->level_right / 128;
            } else if (ch->interp_delta) {
                ch->sample = Clamp16(int64_t(ch->sample) + ch->interp_delta);
                L = int32_t(ch->sample) * ch->level_left / 128;
                R = int32_t(ch->sample) * ch->level_right / 128;
            }

            if (feeds_next) modulation[I / stride] = int32_t(ch->sample) * ch->height;

            if (Stereo) {
                MixBuffer[I + s] += L;
                MixBuffer[I + (s ^ 1)] += R;
                if (eacc) {
                    eacc[I + s] += L;
                    eacc[I + (s ^ 1)] += R;
                }
            } else {
                MixBuffer[I] += L;
                if (eacc) eacc[I] += L;
            }
        }
    }
}

// One piece of at most SOUND_BUFFER_SAMPLES samples. Runs with the lock held.
void MixPiece(uint8_t* buffer, int count, int byte_offset) {
    const bool stereo = so.stereo != 0;
    if (!so.mute) {
        // An odd stereo count still writes the right half of its last frame.
        const size_t clear = size_t(std::min(count + (count & 1), SOUND_BUFFER_SAMPLES));
        std::memset(MixBuffer, 0, clear * sizeof(int32_t));
        if (SoundData.echo_mask) std::memset(EchoBuffer, 0, clear * sizeof(int32_t));
        if (stereo)
            MixStereo(count);
        else
            MixMono(count);
    }

    if (so.sixteen_bit) {
        if (so.mute) {
            std::memset(buffer + byte_offset, 0, size_t(count) * 2);
            return;
        }
    } else if (so.mute) {
        std::memset(buffer + byte_offset, 0x80, size_t(count));
        return;
    }

    const bool echo = SoundData.echo_mask && SoundData.echo_length;
    if (echo) {
        if (SoundData.echo_length > SOUND_ECHO_RING || SoundData.echo_length < 0)
            SoundData.echo_length = SOUND_ECHO_RING;
        if (SoundData.echo_pos < 0 || SoundData.echo_pos >= SoundData.echo_length) SoundData.echo_pos = 0;
    }
    const int32_t* taps = FilterTaps;
    const int32_t master0 = SoundData.master_side[0], master1 = SoundData.master_side[1];
    const int32_t echo0 = SoundData.echo_side[0], echo1 = SoundData.echo_side[1];

    for (int i = 0; i < count; i++) {
        const bool right = stereo && (i & 1);
        int64_t out = int64_t(MixBuffer[i]) * (right ? master1 : master0);
        if (echo) {
            int32_t E = Echo[SoundData.echo_pos];
            if (!SoundData.fir_bypass) {
                const uint32_t z = uint32_t(Z);
                int64_t acc;
                if (stereo) {
                    Loop[z & 15] = E;
                    acc = int64_t(taps[0]) * Loop[z & 15] + int64_t(taps[1]) * Loop[(z - 2) & 15] +
                          int64_t(taps[2]) * Loop[(z - 4) & 15] + int64_t(taps[3]) * Loop[(z - 6) & 15] +
                          int64_t(taps[4]) * Loop[(z - 8) & 15] + int64_t(taps[5]) * Loop[(z - 10) & 15] +
                          int64_t(taps[6]) * Loop[(z - 12) & 15] + int64_t(taps[7]) * Loop[(z - 14) & 15];
                } else {
                    Loop[z & 7] = E;
                    acc = int64_t(taps[0]) * Loop[z & 7] + int64_t(taps[1]) * Loop[(z - 1) & 7] +
                          int64_t(taps[2]) * Loop[(z - 2) & 7] + int64_t(taps[3]) * Loop[(z - 3) & 7] +
                          int64_t(taps[4]) * Loop[(z - 4) & 7] + int64_t(taps[5]) * Loop[(z - 5) & 7] +
                          int64_t(taps[6]) * Loop[(z - 6) & 7] + int64_t(taps[7]) * Loop[(z - 7) & 7];
                }
                E = Saturate32(acc / 128);
                Z = int32_t(z + 1);
            }
            Echo[SoundData.echo_pos] = Saturate32(int64_t(E) * SoundData.feedback / 128 + EchoBuffer[i]);
            if (++SoundData.echo_pos >= SoundData.echo_length) SoundData.echo_pos = 0;
            out += int64_t(E) * (right ? echo1 : echo0);
        }
        if (so.sixteen_bit) {
            const int16_t s16 = Clamp16(out / 128);
            std::memcpy(buffer + byte_offset + size_t(i) * 2, &s16, 2);
        } else {
            buffer[byte_offset + i] = uint8_t(std::clamp<int64_t>(out / 32768, -128, 127) + 128);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Register file

void TavSetAPUDSP(uint8_t byte) {
    const uint8_t r = IAPU.RAM[0xF2];
    if (r >= 0x80) return;
    std::lock_guard<std::mutex> hold(SoundLock);
    SetAPUDSP(r, byte);
}

uint8_t TavGetAPUDSP() {
    const uint8_t r = IAPU.RAM[0xF2] & 0x7F;
    std::lock_guard<std::mutex> hold(SoundLock);
    uint8_t* regs = DSP();
    if ((r & 0x0F) == APU_ENVX) return uint8_t(TavGetEnvelopeHeight(r >> 4) & 0xFF);
    if (r == APU_ENDX) {
        const uint8_t v = regs[APU_ENDX];
        regs[APU_ENDX] = 0;
        return v;
    }
    return regs[r];
}

// ---------------------------------------------------------------------------
// Voice control (called with the lock held)

void TavFixEnvelope(int voice, uint8_t gain, uint8_t adsr1, uint8_t adsr2) {
    if (adsr1 & 0x80) {
        if (TavSetSoundMode(voice, MODE_ADSR)) {
            int attack = AttackRate[adsr1 & 15];
            if (attack == 1 && !Settings.SoundSync) attack = 0;
            TavSetSoundADSR(voice, attack, DecayRate[(adsr1 >> 4) & 7], SustainRate[adsr2 & 31], (adsr2 >> 5) & 7, 8);
        }
    } else if (!(gain & 0x80)) {
        if (TavSetSoundMode(voice, MODE_GAIN)) {
            TavSetEnvelopeRate(voice, 0, 0, gain & 0x7F);
            TavSetEnvelopeHeight(voice, gain & 0x7F);
        }
    } else if (gain & 0x40) {
        if (TavSetSoundMode(voice, (gain & 0x20) ? MODE_INCREASE_BENT_LINE : MODE_INCREASE_LINEAR))
            TavSetEnvelopeRate(voice, uint32_t(IncreaseRate[gain & 31]), 1, 127);
    } else {
        int32_t ms;
        int mode;
        if (gain & 0x20) {
            mode = MODE_DECREASE_EXPONENTIAL;
            ms = DecreaseRateExp[gain & 31];
            if (ms != -1) ms /= 2;
        } else {
            mode = MODE_DECREASE_LINEAR;
            ms = IncreaseRate[gain & 31];
        }
        if (TavSetSoundMode(voice, mode)) TavSetEnvelopeRate(voice, uint32_t(ms), -1, 0);
    }
}

bool TavSetSoundMode(int voice, int mode) {
    Channel* ch = &SoundData.voices[voice & 7];
    switch (mode) {
    case MODE_ADSR:
        if (ch->mode != MODE_NONE && ch->mode != MODE_ADSR) return false;
        ch->mode = mode;
        return true;
    case MODE_RELEASE:
        if (ch->mode == MODE_NONE) return false;
        ch->mode = mode;
        return true;
    case MODE_GAIN:
    case MODE_INCREASE_LINEAR:
    case MODE_INCREASE_BENT_LINE:
    case MODE_DECREASE_LINEAR:
    case MODE_DECREASE_EXPONENTIAL:
        if (ch->mode == MODE_RELEASE) return false;
        ch->mode = mode;
        if (ch->state != SOUND_SILENT) ch->state = mode;
        return true;
    default:
        return false;
    }
}

void TavSetEnvRate(Channel* ch, uint32_t ms, int direction, int target) {
    ch->target = int16_t(target);
    if (ms == 0xFFFFFFFFu) {
        ch->direction = 0;
        ch->env_step = 0;
        return;
    }
    ch->direction = direction;
    const uint32_t rate = so.playback_rate;
    if (ms && rate) {
        const uint32_t state = uint32_t(ch->state) < 10 ? uint32_t(ch->state) : 0;
        // Both products are wide: ms times the rate overflows 32 bits for
        // the longest durations at high rates.
        const uint64_t q = uint64_t(steps[state]) * 65536000u / (uint64_t(ms) * rate);
        ch->env_step = uint32_t(std::min<uint64_t>(q, 0x7FFFFFFF));
    } else {
        ch->env_step = 0;
    }
}

void TavSetEnvelopeRate(int voice, uint32_t ms, int direction, int target) {
    TavSetEnvRate(&SoundData.voices[voice & 7], ms, direction, target);
}

void TavSetSoundADSR(int voice, int attack_ms, int decay_ms, int sustain_ms, int sustain_field, int release_ms) {
    Channel* ch = &SoundData.voices[voice & 7];
    ch->attack_ms = uint32_t(attack_ms);
    ch->decay_ms = uint32_t(decay_ms);
    ch->sustain_ms = uint32_t(sustain_ms);
    ch->release_ms = uint32_t(release_ms);
    ch->sustain_level = uint32_t(sustain_field + 1);
    switch (ch->state) {
    case SOUND_ATTACK:
        TavSetEnvelopeRate(voice, uint32_t(attack_ms), 1, 127);
        break;
    case SOUND_DECAY:
        TavSetEnvelopeRate(voice, uint32_t(decay_ms), -1, (sustain_field * 127 + 127) >> 3);
        break;
    case SOUND_SUSTAIN:
        TavSetEnvelopeRate(voice, uint32_t(sustain_ms), -1, 0);
        break;
    default:
        break;
    }
}

void TavSetEnvelopeHeight(int voice, int height) {
    Channel* ch = &SoundData.voices[voice & 7];
    ch->height = height;
    ch->height24 = height << 24;
    UpdateLevels(ch);
    if (height == 0 && ch->state != SOUND_SILENT && ch->state != SOUND_GAIN) TavAPUSetEndOfSample(voice & 7, ch);
}

int TavGetEnvelopeHeight(int voice) {
    const Channel* ch = &SoundData.voices[voice & 7];
    if (!Settings.Envx) return 0;
    if (ch->state == SOUND_SILENT || ch->state == SOUND_GAIN) return 0;
    return ch->height;
}

void TavPlaySample(int voice) {
    voice &= 7;
    Channel* ch = &SoundData.voices[voice];
    const uint8_t* regs = DSP();
    const int base = voice << 4;

    ch->state = SOUND_SILENT;
    ch->mode = MODE_NONE;
    ch->height = 0;
    ch->height24 = 0;

    TavFixEnvelope(voice, regs[base + APU_GAIN], regs[base + APU_ADSR1], regs[base + APU_ADSR2]);

    ch->source_number = regs[base + APU_SRCN];
    ch->sound_type = (regs[APU_NON] >> voice) & 1;
    TavSetSoundFrequency(voice, int(ch->pitch_hz));

    ch->loop_flag = 0;
    ch->decode_pending = 1;
    ch->end_block = 0;
    ch->history[0] = ch->history[1] = 0;
    ch->block_address = SoundRAMWord(DirectoryEntry(ch));
    ch->sample_index = 0;
    ch->env_error = 0;
    ch->next_sample = 0;
    ch->interp_delta = 0;

    switch (ch->mode) {
    case MODE_ADSR:
        if (ch->attack_ms) {
            ch->state = SOUND_ATTACK;
            ch->height = 0;
            ch->level_left = ch->level_right = 0;
            TavSetEnvRate(ch, ch->attack_ms, 1, 127);
        } else if (ch->decay_ms && ch->sustain_level != 8) {
            ch->state = SOUND_DECAY;
            ch->height = 127;
            TavSetEnvRate(ch, ch->decay_ms, -1, int(ch->sustain_level * 127 / 8));
            UpdateLevels(ch);
        } else {
            ch->state = SOUND_SUSTAIN;
            ch->height = int32_t(std::min<uint32_t>(ch->sustain_level, 8) * 127 / 8);
            TavSetEnvRate(ch, ch->sustain_ms, -1, 0);
            UpdateLevels(ch);
        }
        ch->height24 = ch->height << 24;
        break;
    case MODE_GAIN:
    case MODE_INCREASE_LINEAR:
    case MODE_INCREASE_BENT_LINE:
    case MODE_DECREASE_LINEAR:
    case MODE_DECREASE_EXPONENTIAL:
        ch->state = ch->mode;
        break;
    default:
        break;
    }

    TavFixEnvelope(voice, regs[base + APU_GAIN], regs[base + APU_ADSR1], regs[base + APU_ADSR2]);
}

void TavSetSoundKeyOff(int voice) {
    Channel* ch = &SoundData.voices[voice & 7];
    if (ch->state == SOUND_SILENT) return;
    ch->state = SOUND_RELEASE;
    ch->mode = MODE_RELEASE;
    TavSetEnvRate(ch, 8, -1, 0);
}

void TavAPUSetEndOfSample(int voice, Channel* ch) {
    const uint8_t bit = uint8_t(1 << (voice & 7));
    uint8_t* regs = DSP();
    ch->state = SOUND_SILENT;
    ch->mode = MODE_NONE;
    regs[APU_ENDX] |= bit;
    regs[APU_KON] &= uint8_t(~bit);
    regs[APU_KOFF] &= uint8_t(~bit);
    APU.KeyedVoices &= uint8_t(~bit);
}

void TavAPUSetEndX(int voice) { DSP()[APU_ENDX] |= uint8_t(1 << (voice & 7)); }

void TavSetSoundVolume(int voice, int16_t left, int16_t right) {
    Channel* ch = &SoundData.voices[voice & 7];
    if (!so.stereo) left = int16_t((std::abs(int(left)) + std::abs(int(right))) / 2);
    ch->vol_left = left;
    ch->vol_right = right;
    UpdateLevels(ch);
}

void TavSetMasterVolume(int16_t left, int16_t right) {
    if (Settings.NoMasterVolume) {
        SoundData.master_left = SoundData.master_right = 127;
        SoundData.master_side[0] = SoundData.master_side[1] = 127;
        return;
    }
    if (!so.stereo) left = int16_t((std::abs(int(left)) + std::abs(int(right))) / 2);
    SoundData.master_left = left;
    SoundData.master_right = right;
    SoundData.master_side[SwapSide()] = left;
    SoundData.master_side[SwapSide() ^ 1] = right;
}

void TavSetEchoVolume(int16_t left, int16_t right) {
    if (!so.stereo) left = int16_t((std::abs(int(left)) + std::abs(int(right))) / 2);
    SoundData.echo_left = left;
    SoundData.echo_right = right;
    SoundData.echo_side[SwapSide()] = left;
    SoundData.echo_side[SwapSide() ^ 1] = right;
}

void TavSetSoundHertz(int voice, int hz) {
    SoundData.voices[voice & 7].pitch_hz = uint32_t(hz);
    TavSetSoundFrequency(voice, hz);
}

void TavSetSoundFrequency(int voice, int hz) {
    const uint32_t rate = so.playback_rate;
    if (rate == 0) return;
    Channel* ch = &SoundData.voices[voice & 7];
    if (ch->sound_type == SOUND_NOISE) hz = NoiseFreq[DSP()[APU_FLG] & 31];
    const uint64_t step = uint64_t(uint32_t(hz)) * 65536u / rate;
    ch->step = uint32_t(std::min<uint64_t>(step, 0xFFFFFFFFu));
}

void TavSetSoundType(int voice, int type) { SoundData.voices[voice & 7].sound_type = type; }

void TavSetSoundSample(int, uint16_t) {}

void TavSetEchoEnable(uint8_t mask) {
    std::lock_guard<std::mutex> hold(SoundLock);
    SetEchoEnable(mask);
}

void TavSetEchoFeedback(int value) { SoundData.feedback = std::clamp(value, -128, 127); }

void TavSetEchoDelay(int edl) {
    int64_t length = int64_t(edl) * 512 * so.playback_rate / 32000;
    if (so.stereo) length *= 2;
    // The ring has room for 24000 samples; higher output rates get the
    // longest delay it holds.
    SoundData.echo_length = int32_t(std::clamp<int64_t>(length, 0, SOUND_ECHO_RING));
    if (SoundData.echo_length == 0 || SoundData.echo_pos < 0)
        SoundData.echo_pos = 0;
    else
        SoundData.echo_pos %= SoundData.echo_length;
    SetEchoEnable(DSP()[APU_EON]);
}

void TavSetEchoWriteEnable(uint8_t on) {
    SoundData.echo_write = on;
    TavSetEchoDelay(DSP()[APU_EDL] & 15);
}

void TavSetFilterCoefficient(int tap, int value) {
    FilterTaps[tap & 7] = value;
    bool rest_zero = true;
    for (int i = 1; i < 8; i++) rest_zero = rest_zero && FilterTaps[i] == 0;
    SoundData.fir_bypass = (FilterTaps[0] == 127 || FilterTaps[0] == 0) && rest_zero;
}

void TavSetFrequencyModulationEnable(uint8_t mask) { SoundData.pmon_mask = mask & 0xFE; }

bool TavSetSoundMute(bool mute) {
    std::lock_guard<std::mutex> hold(SoundLock);
    const bool old = so.mute != 0;
    so.mute = mute ? 1 : 0;
    return old;
}

void TavFixSoundAfterSnapshotLoad() {
    std::lock_guard<std::mutex> hold(SoundLock);
    const uint8_t* regs = DSP();
    SoundData.echo_write = (regs[APU_FLG] & 0x20) ? 0 : 1;
    SoundData.eon_written = regs[APU_EON];
    TavSetEchoDelay(regs[APU_EDL] & 15);
    TavSetEchoFeedback(int8_t(regs[APU_EFB]));
    for (int i = 0; i < 8; i++) TavSetFilterCoefficient(i, int8_t(regs[(i << 4) + APU_C0]));

    for (int i = 0; i < 8; i++) {
        Channel* ch = &SoundData.voices[i];
        // A state file may hold anything: keep what indexes tables, shifts or
        // walks sound RAM inside the ranges the voice model produces.
        if (ch->state < SOUND_SILENT || ch->state > SOUND_DECREASE_EXPONENTIAL) {
            ch->state = SOUND_SILENT;
            ch->mode = MODE_NONE;
        }
        ch->height = std::clamp<int32_t>(ch->height, 0, 127);
        ch->sustain_level = std::clamp<uint32_t>(ch->sustain_level, 1, 8);
        if (ch->sample_index > 15 && ch->sample_index != SOUND_SAMPLE_FINISHED) ch->sample_index = 0;
        ch->block_address &= 0xFFFF;
        ch->phase &= 0xFFFF;
        ch->env_step = std::min(ch->env_step, MAX_LOADED_ENV_STEP);
        if (ch->pitch_hz > MAX_PITCH_HZ)
            ch->pitch_hz = uint32_t(((regs[(i << 4) + APU_P_HIGH] << 8 | regs[(i << 4) + APU_P_LOW]) & 0x3FFF) * 8);

        ch->decode_pending = 1;
        TavSetSoundFrequency(i, int(ch->pitch_hz));
        ch->height24 = ch->height << 24;
        ch->next_sample = 0;
        ch->interp_delta = 0;
        ch->history[0] = ch->saved_history[0];
        ch->history[1] = ch->saved_history[1];
        if (!ch->echo_acc) ch->echo_acc = DummyEchoBuffer;
    }

    const int swap = SwapSide();
    SoundData.master_side[swap] = SoundData.master_left;
    SoundData.master_side[swap ^ 1] = SoundData.master_right;
    SoundData.echo_side[swap] = SoundData.echo_left;
    SoundData.echo_side[swap ^ 1] = SoundData.echo_right;
}

// ---------------------------------------------------------------------------
// S-DSP write trace (emulation thread only)

void TavOpenCloseSoundTracingFile(bool open) {
    if (open) {
        if (!SoundTracing) SoundTracing = std::fopen("sound_trace.log", "w");
    } else if (SoundTracing) {
        std::fclose(SoundTracing);
        SoundTracing = nullptr;
    }
}

void TavTraceSoundDSP(const char* format, int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
    if (SoundTracing) std::fprintf(SoundTracing, format, a1, a2, a3, a4, a5, a6, a7);
}

// ---------------------------------------------------------------------------
// Sample decoding

// Reads the block at the voice's address and sets its end and loop flags.
// With caching, a block whose bytes are unchanged is served from the cache
// (true: the voice is ready); otherwise its bytes become the new shadow.
static bool BeginBlock(Channel* ch, uint8_t (&block)[9], bool caching) {
    const uint32_t addr = ch->block_address;
    ReadBlock(addr, block);
    ch->end_block = block[0] & 1;
    if (ch->end_block) ch->loop_flag = (block[0] >> 1) & 1;
    if (!caching) return false;
    uint8_t* shadow = IAPU.SampleShadow + addr;
    if (std::memcmp(block, shadow, 9) != 0) {
        std::memcpy(shadow, block, 9);
        return false;
    }
    // The cache holds bytes; the voice plays from its own copy.
    std::memcpy(ch->decoded, IAPU.SampleCache + 4 * addr, sizeof(ch->decoded));
    ch->block_samples = ch->decoded;
    ch->history[0] = ch->decoded[15];
    ch->history[1] = ch->decoded[14];
    ch->block_address = addr + 9;
    return true;
}

void DecodeBlock(Channel* ch) {
    if (Settings.AltDecoding) {
        AltDecodeBlock(ch);
        return;
    }
    const uint32_t addr = ch->block_address;
    if (addr >= 0xFFF8) {
        ch->end_block = 1;
        ch->loop_flag = 0;
        ch->block_samples = ch->decoded;
        return;
    }
    uint8_t block[9];
    const bool caching = !Settings.NoSampleCaching;
    if (BeginBlock(ch, block, caching)) return;
    const uint8_t header = block[0];

    ch->block_samples = ch->decoded;
    const int filter = (header >> 2) & 3;
    const int64_t a = FilterValues[filter][0], b = FilterValues[filter][1];
    const int range = header >> 4;
    int64_t h0 = ch->history[0], h1 = ch->history[1];
    int16_t* out = ch->decoded;
    for (int i = 1; i <= 8; i++) {
        const uint8_t byte = block[i];
        for (int nib = 0; nib < 2; nib++) {
            const int n = ((nib == 0 ? byte >> 4 : byte & 15) ^ 8) - 8;
            const int64_t s = Clamp16(int64_t(n) * (int64_t(1) << range) + (a * h0 + b * h1) / 256);
            *out++ = int16_t(s);
            h1 = h0;
            h0 = s;
        }
    }
    ch->history[0] = int32_t(h0);
    ch->history[1] = int32_t(h1);
    if (caching) std::memcpy(IAPU.SampleCache + 4 * addr, ch->decoded, sizeof(ch->decoded));
    ch->block_address = addr + 9;
}

void AltDecodeBlock(Channel* ch) {
    const uint32_t addr = ch->block_address;
    if (addr > 0xFFF6) {
        ch->end_block = 1;
        ch->loop_flag = 0;
        std::memset(ch->decoded, 0, sizeof(ch->decoded));
        ch->block_samples = ch->decoded;
        return;
    }
    uint8_t block[9];
    const bool caching = !Settings.NoSampleCaching;
    if (BeginBlock(ch, block, caching)) return;
    const uint8_t header = block[0];

    ch->block_samples = ch->decoded;
    const int filter = (header >> 2) & 3;
    const int range = header >> 4;
    // The shift filters keep the last result at full width; they run in
    // 32-bit arithmetic that wraps, so the sums are formed wide and wrapped.
    int32_t p0 = ch->history[0];
    int32_t p1 = int16_t(ch->history[1]);
    int16_t* out = ch->decoded;
    for (int i = 1; i <= 8; i++) {
        const uint8_t byte = block[i];
        for (int nib = 0; nib < 2; nib++) {
            const int64_t n = int64_t(((nib == 0 ? byte >> 4 : byte & 15) ^ 8) - 8) * (int64_t(1) << range);
            const int64_t q0 = p0, q1 = p1, s0 = int16_t(p0);
            int64_t r;
            switch (filter) {
            case 0: r = n; break;
            case 1: r = n + s0 - (s0 >> 4); break;
            case 2: r = n + 2 * q0 - (q0 >> 5) - (q0 >> 4) - q1 + (q1 >> 4); break;
            default: r = n + 2 * q0 - (q0 >> 3) - (q0 >> 4) - (s0 >> 6) - q1 + (q1 >> 3) + (q1 >> 4); break;
            }
            const int32_t result = int32_t(uint32_t(uint64_t(r)));
            *out++ = int16_t(result);
            p1 = int16_t(p0);
            p0 = filter == 0 ? int16_t(result) : result;
        }
    }
    ch->history[0] = p0;
    ch->history[1] = p1;
    if (caching) std::memcpy(IAPU.SampleCache + 4 * addr, ch->decoded, sizeof(ch->decoded));
    ch->block_address = addr + 9;
}

// ---------------------------------------------------------------------------
// Mixer and output stage

void MixStereo(int count) { MixVoices<true>(std::clamp(count, 0, SOUND_BUFFER_SAMPLES)); }

void MixMono(int count) { MixVoices<false>(std::clamp(count, 0, SOUND_BUFFER_SAMPLES)); }

void TavMixSamplesO(uint8_t* buffer, int count, int byte_offset) {
    if (!buffer || count <= 0 || byte_offset < 0) return;
    std::lock_guard<std::mutex> hold(SoundLock);
    const int width = so.sixteen_bit ? 2 : 1;
    // The mix buffers hold SOUND_BUFFER_SAMPLES; a larger request is mixed
    // in pieces of that size, which keeps left and right in their slots.
    for (int done = 0; done < count;) {
        const int piece = std::min(count - done, SOUND_BUFFER_SAMPLES);
        MixPiece(buffer, piece, byte_offset + done * width);
        done += piece;
    }
}

void TavMixSamples(uint8_t* buffer, int count) { TavMixSamplesO(buffer, count, 0); }

// ---------------------------------------------------------------------------
// Sound output lifecycle

bool TavInitSound(int mode, bool stereo, int buffer_size) {
    bool opened;
    {
        std::lock_guard<std::mutex> hold(SoundLock);
        so.device = -1;
        so.voice_mask = 255;
        so.playback_rate = 0;
        so.buffer_size = 0;
        so.stereo = stereo ? 1 : 0;
        so.sixteen_bit = Settings.SixteenBitSound;
        so.encoded = 0;
        for (Channel& ch : SoundData.voices)
            if (!ch.echo_acc) ch.echo_acc = DummyEchoBuffer;
        ResetSound();
        if ((mode & 7) == 0) return true;
        so.mute = 1;
        // The host's open starts the stream and then rewrites the whole of
        // `so`; holding the lock keeps the first callbacks waiting until the
        // record is complete. The open itself never waits for a callback.
        opened = TavOpenSoundDevice(mode, stereo, buffer_size);
    }
    if (!opened) {
        TavMessage(4, 4, "Sound device open failed");
        return false;
    }
    return true;
}

void TavResetSound(bool) {
    std::lock_guard<std::mutex> hold(SoundLock);
    ResetSound();
}

void TavSetPlaybackRate(uint32_t rate) {
    std::lock_guard<std::mutex> hold(SoundLock);
    so.playback_rate = rate;
    TavSetEchoDelay(DSP()[APU_EDL] & 15);
    for (int i = 0; i < 8; i++) TavSetSoundFrequency(i, int(SoundData.voices[i].pitch_hz));
}

void TavSetSoundControl(int mask) {
    std::lock_guard<std::mutex> hold(SoundLock);
    so.voice_mask = mask;
}
