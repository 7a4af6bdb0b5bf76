// The mixer: the eight voices with their envelopes, the echo and the master volume into the output stream.
#include <cstring>

#include "sound/soundux_internal.h"
#include "tools/snapshot.h"

using namespace soundux;
using snapshot::GetBE32;
using snapshot::PutBE32;

// Produces the sound output in two passes over each piece of a request. MixVoices first adds the
// audible voices to MixBuffer, and those with echo to EchoBuffer as well, while it advances their
// envelopes and sample positions; MixPiece then runs the delayed sound through the filter, feeds
// it back into the Echo ring, applies the volumes and writes 8-bit or 16-bit samples.
// TavMixSamplesO holds SoundLock around all of this, since voices, ring and filter history carry
// over from one call to the next. The last part saves and restores the state that outlives a call:
// the ring, the filter history and the decoder's shadow and cache.
int32_t Echo[SOUND_ECHO_RING];
// The last echo samples fed to the filter. Stereo interleaves both sides over 16 entries, mono
// uses the first 8; Z counts the samples and its low bits pick the entry.
int32_t Loop[16];
int32_t Z;
// The sums are divided by 128, so a first tap of 127 passes the echo almost unchanged: 1000
// becomes 992.
int32_t FilterTaps[8] = {127, 0, 0, 0, 0, 0, 0, 0};
int32_t MixBuffer[SOUND_BUFFER_SAMPLES];
int32_t EchoBuffer[SOUND_BUFFER_SAMPLES];
int32_t DummyEchoBuffer[SOUND_BUFFER_SAMPLES];

namespace {

// Ends the voice in the mixer: silent, ENDX set, no longer keyed.
inline void EndVoice(int v, Channel* ch) { TavAPUSetEndOfSample(v, ch); }

// One exponential envelope step per whole step accumulated.
inline void ExponentialSteps(Channel* ch)
{
    // height24 is the height with 24 fraction bits. A step keeps 255/256 of it: 7F000000 becomes
    // 7E810000, height 126. Shifting before multiplying keeps the product within 32 bits.
    while (ch->env_error > 0xFFFF) {
        ch->height24 = (ch->height24 >> 8) * 255;
        ch->env_error -= 65536;
        if (ch->height24 == 0)
            break;  // nothing more to take away
    }
    ch->height = ch->height24 >> 24;
}

// One envelope step, taken once env_error has gathered at least one whole
// unit. Returns false when the envelope has ended the voice.
bool StepEnvelope(Channel* ch)
{
    // env_error has 16 fraction bits, so k is the number of whole steps due. The linear states
    // take them at once and keep the fraction; the exponential ones loop.
    const uint32_t k = ch->env_error >> 16;
    switch (ch->state) {
    case SOUND_ATTACK:
        ch->env_error &= 0xFFFF;
        ch->height += int32_t(2 * k);
        // Above 125 the next step of 2 would reach the top, so the height snaps to 127: 124 + 2 =
        // 126 becomes 127.
        if (ch->height > 125) {
            ch->height = 127;
            ch->height24 = 0x7F000000;
            ch->state = SOUND_DECAY;
            // Level 8 is the full height, which leaves nothing to decay. Lower levels give the
            // target: 4 * 127 / 8 = 63.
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
        // Sustain starts once the height is down to the target; a height of 0 ends the voice
        // first.
        if (ch->height > ch->target)
            break;
        if (ch->height <= 0)
            return false;
        ch->state = SOUND_SUSTAIN;
        TavSetEnvRate(ch, ch->sustain_ms, -1, 0);
        break;
    case SOUND_SUSTAIN:
    case SOUND_DECREASE_EXPONENTIAL: ExponentialSteps(ch); return ch->height > 0;
    case SOUND_RELEASE:
        while (ch->env_error > 0xFFFF) {
            // A full height is 256 of these steps. After 254 of them height24 is FE0000, under one
            // height unit, and the voice ends.
            ch->height24 -= 0x7F0000;
            ch->env_error -= 65536;
            if (ch->height24 < 0x1000000)
                break;  // the voice ends below one height unit
        }
        ch->height = ch->height24 >> 24;
        return ch->height > 0;
    case SOUND_GAIN: TavSetEnvRate(ch, 0, -1, 0); break;
    case SOUND_INCREASE_LINEAR:
    case SOUND_INCREASE_BENT_LINE:
        // The bent line climbs by 2 per step up to 94, then by 7F0000 in height24, just under half
        // a height unit. The sum is formed wide and saturated because many steps at once could
        // pass 32 bits.
        if (ch->state == SOUND_INCREASE_BENT_LINE && ch->height > 94) {
            int64_t h24 = int64_t(ch->height24) + int64_t(k) * 0x7F0000;
            ch->env_error &= 0xFFFF;
            ch->height24 = Saturate32(h24);
            ch->height = ch->height24 >> 24;
        } else {
            ch->env_error &= 0xFFFF;
            ch->height += int32_t(2 * k);
            // A height of 128 or more would not fit after the shift; heights above 125 get their
            // height24 in the block below.
            if (ch->height <= 125)
                ch->height24 = ch->height << 24;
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
        // Tested before the shift, so height24 is not set from a negative height.
        if (ch->height <= 0)
            return false;
        ch->height24 = ch->height << 24;
        break;
    default: break;
    }
    return true;
}

// Adds to MixBuffer and EchoBuffer without clearing them. Voices run in ascending order because a
// modulated voice reads what the voice before it left in modulation for the same frame.
template <bool Stereo> void MixVoices(int count)
{
    // One entry per output frame; a modulator that does not write a frame
    // leaves 0 there, which gives the modulated voice its plain step.
    int32_t modulation[SOUND_BUFFER_SAMPLES];
    // An odd stereo count still has a last frame: 5 samples make 3 frames.
    const int frames = Stereo ? count / 2 + (count & 1) : count;
    const uint8_t* regs = DSP();
    // Noise voices are taken out of the mask, so they are not modulated.
    const int32_t mod = SoundData.pmon_mask & ~int32_t(regs[APU_NON]);
    if (mod)
        std::memset(modulation, 0, sizeof(int32_t) * size_t(frames));
    const bool interpolate = Settings.InterpolatedSound != 0;
    // s is the slot of the left sample within a frame; s ^ 1 is the other one.
    const int s = Stereo ? SwapSide() : 0;
    const int stride = Stereo ? 2 : 1;

    for (int v = 0; v < 8; v++) {
        Channel* ch = &SoundData.voices[v];
        if (ch->state <= SOUND_SILENT || ch->state > SOUND_DECREASE_EXPONENTIAL)
            continue;
        // A muted voice is skipped whole: its envelope and position stand still here, and it
        // leaves no modulation for the next voice.
        if (!((so.voice_mask >> v) & 1))
            continue;
        // Samples per output frame with 16 fraction bits: 0x8000 plays at half speed, 0x20000
        // takes every second sample.
        const uint32_t freq = ch->step;
        const bool modulated = (mod >> v) & 1;
        const bool feeds_next = (mod >> (v + 1)) & 1;

        // A voice with no block yet decodes its first one. Sample 0 plays at once, so the next
        // sample is at least number 1, and 15 at most to stay inside the block.
        if (ch->decode_pending || !ch->block_samples) {
            DecodeBlock(ch);
            ch->decode_pending = 0;
            ch->sample = ch->block_samples[0];
            uint32_t idx = freq >> 16;
            ch->sample_index = idx == 0 ? 1 : idx > 15 ? 15 : idx;
            ch->next_sample = ch->block_samples[ch->sample_index];
            ch->interp_delta = 0;
            // Interpolation is for steps below one sample, where a sample lasts several frames.
            // The delta is the change per frame: from 0 to 1000 at step 0x4000 it is 250.
            if (interpolate && freq <= 0xFFFF && !modulated)
                ch->interp_delta = int32_t(int64_t(ch->next_sample - ch->sample) * int64_t(freq) / 65536);
        }
        // Between calls a voice is inside its block or finished; anything else
        // came from a damaged state and would make the block walk spin.
        if (ch->sample_index > 15 && ch->sample_index != SOUND_SAMPLE_FINISHED)
            ch->sample_index = ch->sample_index > SOUND_SAMPLE_FINISHED ? SOUND_SAMPLE_FINISHED : 15;

        // A null eacc means that the voice has no echo.
        int32_t* eacc = ch->echo_acc == EchoBuffer ? EchoBuffer : nullptr;
        // L and R are kept between frames, so each change of the sample or the levels below has to
        // compute them again.
        int32_t L = int32_t(ch->sample) * ch->level_left / 128;
        int32_t R = int32_t(ch->sample) * ch->level_right / 128;

        for (int I = 0; I < count; I += stride) {
            uint32_t f = freq;
            // The entry is sample times height, which scales the step: 0 gives 128 * freq / 128,
            // the plain step. The extremes, -32768 * 127 and 32767 * 127, give factors of 64/128
            // and 191/128.
            if (modulated)
                f = ((uint32_t(modulation[I / stride] + 0x800000) >> 16) * freq) >> 7;

            ch->env_error += ch->env_step;
            if (ch->env_error > 0xFFFF) {
                // The voice adds nothing from this frame on, and its remaining modulation entries
                // stay 0.
                if (!StepEnvelope(ch)) {
                    EndVoice(v, ch);
                    break;
                }
                ch->level_left = Level(ch->vol_left, ch->height);
                if (Stereo)
                    ch->level_right = Level(ch->vol_right, ch->height);
                L = int32_t(ch->sample) * ch->level_left / 128;
                R = int32_t(ch->sample) * ch->level_right / 128;
            }

            // The whole part of phase is the number of samples to move on, the rest stays: 0xC000
            // + 0x8000 moves by 1 and keeps 0x4000.
            ch->phase += f;
            if (ch->phase > 0xFFFF) {
                const uint32_t n = ch->phase >> 16;
                ch->sample_index += n;
                ch->phase &= 0xFFFF;
                ch->sample = ch->next_sample;
                if (ch->sample_index > 15) {
                    // The block walk has already marked the voice finished. Ending it one move
                    // later lets its last sample sound for its full time.
                    if (ch->sample_index > 0xFFFFFE) {
                        // The ended voice keeps the finished mark, as a load holds it.
                        ch->sample_index = SOUND_SAMPLE_FINISHED;
                        EndVoice(v, ch);
                        break;
                    }
                    // Walks one block per 16 samples, as a large step can cross several: index 35
                    // becomes 19, then 3, with two decodes. The flags tested are those of the
                    // block being left, so they must be read before DecodeBlock replaces them.
                    do {
                        ch->sample_index -= 16;
                        if (ch->end_block && !ch->loop_flag) {
                            ch->sample_index = SOUND_SAMPLE_FINISHED;
                            ch->next_sample = ch->sample;
                            break;
                        }
                        // A looping sample goes on at the loop address, the second word of its
                        // directory entry. The decoder's history is kept across the jump.
                        if (ch->end_block) {
                            TavAPUSetEndX(v);
                            ch->end_block = 0;
                            ch->block_address = SoundRAMWord(DirectoryEntry(ch) + 2);
                        }
                        // Too close to the top of sound RAM the decoder reports an end without
                        // loop, so the next pass finishes the voice.
                        DecodeBlock(ch);
                    } while (ch->sample_index > 15);
                    if (ch->sample_index <= 0xFFFFFE)
                        ch->next_sample = ch->block_samples[ch->sample_index];
                } else {
                    ch->next_sample = ch->block_samples[ch->sample_index];
                }

                // Noise replaces only the sample value; the block walk above still runs, so a
                // noise voice also ends with its sample data. The shift register is shared by all
                // noise voices, and each moves it by its own n steps.
                if (ch->sound_type == SOUND_NOISE) {
                    uint32_t lfsr = uint32_t(so.noise_lfsr);
                    for (uint32_t j = 0; j < n; j++) {
                        lfsr <<= 1;
                        if (lfsr & 0x80000000u)
                            lfsr ^= 0x40001;
                    }
                    so.noise_lfsr = int32_t(lfsr);
                    // Reads the low 15 bits as a signed number: 0x7FFF gives -1, 0x4000 gives
                    // -16384.
                    ch->sample = int16_t(int32_t((lfsr & 0x7FFF) ^ 0x4000) - 0x4000);
                    ch->interp_delta = 0;
                } else if (interpolate && f <= 0xFFFF && !modulated) {
                    // Starts partway to the next sample by the phase left over: from 0 to 1000
                    // with phase 0x4000 it begins at 250. Frames without a move then add
                    // interp_delta.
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

            // Taken after the envelope but before the volumes, so a voice with volume 0 still
            // modulates the next one.
            if (feeds_next)
                modulation[I / stride] = int32_t(ch->sample) * ch->height;

            if (Stereo) {
                MixBuffer[I + s] += L;
                MixBuffer[I + (s ^ 1)] += R;
                if (eacc) {
                    eacc[I + s] += L;
                    eacc[I + (s ^ 1)] += R;
                }
            } else {
                MixBuffer[I] += L;
                if (eacc)
                    eacc[I] += L;
            }
        }
    }
}

// One piece of at most SOUND_BUFFER_SAMPLES samples. Runs with the lock held.
void MixPiece(uint8_t* buffer, int count, int byte_offset)
{
    const bool stereo = so.stereo != 0;
    // While muted the voices are not mixed at all, so envelopes and positions stand still, and so
    // does the echo below.
    if (!so.mute) {
        // An odd stereo count still writes the right half of its last frame.
        const size_t clear = size_t(std::min(count + (count & 1), SOUND_BUFFER_SAMPLES));
        std::memset(MixBuffer, 0, clear * sizeof(int32_t));
        if (SoundData.echo_mask)
            std::memset(EchoBuffer, 0, clear * sizeof(int32_t));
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
        // 8-bit output is unsigned, so its silence is 0x80 where 16-bit output has 0.
        std::memset(buffer + byte_offset, 0x80, size_t(count));
        return;
    }

    const bool echo = SoundData.echo_mask && SoundData.echo_length;
    if (echo) {
        // The length and position index Echo directly. Bad values are replaced here, before the
        // loop, so that both stay within the ring.
        if (SoundData.echo_length > SOUND_ECHO_RING || SoundData.echo_length < 0)
            SoundData.echo_length = SOUND_ECHO_RING;
        if (SoundData.echo_pos < 0 || SoundData.echo_pos >= SoundData.echo_length)
            SoundData.echo_pos = 0;
    }
    const int32_t* taps = FilterTaps;
    const int32_t master0 = SoundData.master_side[0], master1 = SoundData.master_side[1];
    const int32_t echo0 = SoundData.echo_side[0], echo1 = SoundData.echo_side[1];

    for (int i = 0; i < count; i++) {
        const bool right = stereo && (i & 1);
        int64_t out = int64_t(MixBuffer[i]) * (right ? master1 : master0);
        if (echo) {
            // This entry was written echo_length samples ago and is replaced below, so the ring
            // length is the delay.
            int32_t E = Echo[SoundData.echo_pos];
            if (!SoundData.fir_bypass) {
                const uint32_t z = uint32_t(Z);
                int64_t acc;
                if (stereo) {
                    // Left and right alternate, so steps of 2 stay on one side. z is unsigned, so
                    // going back past 0 wraps correctly: for z = 3, (z - 14) & 15 is 5.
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
            // The filtered value is fed back, so each repeat passes through the filter again; a
            // feedback of 64 halves it each time.
            Echo[SoundData.echo_pos] = Saturate32(int64_t(E) * SoundData.feedback / 128 + EchoBuffer[i]);
            if (++SoundData.echo_pos >= SoundData.echo_length)
                SoundData.echo_pos = 0;
            out += int64_t(E) * (right ? echo1 : echo0);
        }
        if (so.sixteen_bit) {
            // Volumes are fractions of 128. The memcpy also works at an odd byte offset.
            const int16_t s16 = Clamp16(out / 128);
            std::memcpy(buffer + byte_offset + size_t(i) * 2, &s16, 2);
        } else {
            // Dividing by 32768 removes the volume scale of 128 and drops 8 bits: 16384 at volume
            // 127 gives 63, stored as 191.
            buffer[byte_offset + i] = uint8_t(std::clamp<int64_t>(out / 32768, -128, 127) + 128);
        }
    }
}

}  // namespace

// The clamp keeps the writes inside the mix buffers. The caller clears those first and holds the
// lock.
void MixStereo(int count) { MixVoices<true>(std::clamp(count, 0, SOUND_BUFFER_SAMPLES)); }

void MixMono(int count) { MixVoices<false>(std::clamp(count, 0, SOUND_BUFFER_SAMPLES)); }

// count is in samples, not frames, with left and right counted separately; byte_offset is in
// bytes. The lock is held over the whole request, so code that takes it cannot change a voice
// between pieces.
void TavMixSamplesO(uint8_t* buffer, int count, int byte_offset)
{
    if (!buffer || count <= 0 || byte_offset < 0)
        return;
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
// The mixer's state in save states

namespace soundux {
// Set when TavUnpackMixerState has restored the echo ring; a refused block leaves it as it was.
bool EchoCarried;
}  // namespace soundux

namespace {

constexpr uint8_t kMixerStateVersion = 1;
// The head holds the version, Z, Loop and the entry count; the ring entries, shadow and cache
// follow in that order.
static_assert(TAV_MIXER_STATE_MAX == TAV_MIXER_STATE_HEAD + SOUND_ECHO_RING * 4 + APU_SHADOW_SIZE + APU_CACHE_SIZE);
// Six digits give a block's length.
static_assert(TAV_MIXER_STATE_MAX <= 999999);

// Entries of the ring up to its last one that is not 0: past the live length
// an older, longer delay may have left samples that a longer delay hears again.
int RingEntries()
{
    // A silent ring gives 0 and is stored without entries.
    int n = SOUND_ECHO_RING;
    while (n > 0 && Echo[n - 1] == 0)
        n--;
    return n;
}

}  // namespace

// The largest size less 4 bytes for each zero entry at the ring's end. The ring must not change
// between this call and TavPackMixerState.
int TavMixerStateBytes() { return TAV_MIXER_STATE_MAX - (SOUND_ECHO_RING - RingEntries()) * 4; }

void TavPackMixerState(uint8_t* out, int bytes)
{
    // Counted again here: if the ring now needs more than the caller provided, nothing is written.
    const int n = RingEntries();
    if (bytes < TAV_MIXER_STATE_MAX - (SOUND_ECHO_RING - n) * 4)
        return;
    *out++ = kMixerStateVersion;
    PutBE32(out, uint32_t(Z));
    for (int32_t v : Loop)
        PutBE32(out, uint32_t(v));
    PutBE32(out, uint32_t(n));
    for (int i = 0; i < n; i++)
        PutBE32(out, uint32_t(Echo[i]));
    // The decoder serves a block whose bytes match its shadow from the cache,
    // which was decoded from the history the voice had then.
    if (IAPU.SampleShadow)
        std::memcpy(out, IAPU.SampleShadow, APU_SHADOW_SIZE);
    else
        std::memset(out, 0, APU_SHADOW_SIZE);
    // Both areas are stored at full size even when absent, so the cache sits at a fixed distance
    // behind the ring entries.
    out += APU_SHADOW_SIZE;
    if (IAPU.SampleCache)
        std::memcpy(out, IAPU.SampleCache, APU_CACHE_SIZE);
    else
        std::memset(out, 0, APU_CACHE_SIZE);
}

// Checks the whole block before it changes anything, so a refused one leaves the mixer's state as
// it was.
void TavUnpackMixerState(const uint8_t* in, int bytes)
{
    if (bytes < TAV_MIXER_STATE_HEAD || in[0] != kMixerStateVersion)
        return;
    const uint8_t* p = in + 1;
    const uint32_t z = GetBE32(p);
    // Read into a local copy because the entry count behind it can still refuse the block.
    int32_t loop[16];
    for (int32_t& v : loop)
        v = int32_t(GetBE32(p));
    const uint32_t n = GetBE32(p);
    // n is compared with the ring size first, which makes the conversion to int and the size sum
    // valid.
    if (n > uint32_t(SOUND_ECHO_RING) || bytes < TAV_MIXER_STATE_MAX - (SOUND_ECHO_RING - int(n)) * 4)
        return;
    Z = int32_t(z);
    std::memcpy(Loop, loop, sizeof Loop);
    // Entries past n were 0 when saved and are not in the block, so the old ring must be cleared.
    std::memset(Echo, 0, sizeof Echo);
    for (uint32_t i = 0; i < n; i++)
        Echo[i] = int32_t(GetBE32(p));
    if (IAPU.SampleShadow)
        std::memcpy(IAPU.SampleShadow, p, APU_SHADOW_SIZE);
    // Skipped over even without a shadow buffer, as the cache bytes come after it.
    p += APU_SHADOW_SIZE;
    if (IAPU.SampleCache)
        std::memcpy(IAPU.SampleCache, p, APU_CACHE_SIZE);
    EchoCarried = true;
}
