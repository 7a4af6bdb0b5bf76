// The S-DSP register file and voice control: register writes become ready-to-use voice parameters.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sound/soundux_internal.h"
#include "tools/snapshot.h"
#include "tools/debug.h"

using namespace soundux;
using snapshot::GetBE32;
using snapshot::PutBE32;

// Selects a DSP register through IAPU.RAM[0xF2], and SetAPUDSP hands the written byte to a setter
// that updates SoundData and so. Key on builds a voice from its registers in TavPlaySample, while
// envelope writes pass through TavFixEnvelope, which picks between ADSR and the gain modes. Rates
// and pitches become 16.16 fixed-point steps for the current output rate at the time of the write.
// SoundLock guards this state: the register entry points take it, and the voice setters expect it
// to be held already. For a snapshot, TavUnpackVoiceTail stages extra voice values, and
// TavFixSoundAfterSnapshotLoad later rebuilds derived state and merges them in.
FILE* SoundTracing;

const char* const envelope[10] = {"silent", "attack",  "decay",    "sustain", "release",
                                  "gain",   "inc_lin", "inc_bent", "dec_lin", "dec_exp"};

// Durations in milliseconds, indexed by the low four bits of ADSR1. The last entry, 1, is turned
// into no attack at all by TavFixEnvelope when SoundSync is off.
const int32_t AttackRate[16] = {4100, 2600, 1500, 1000, 640, 380, 260, 160, 96, 64, 40, 24, 16, 10, 6, 1};
const int32_t DecayRate[8] = {1200, 740, 440, 290, 180, 110, 74, 37};
// Milliseconds, indexed by the low five bits of ADSR2. The -1 in entry 0 means hold: cast to
// unsigned it becomes 0xFFFFFFFF, which TavSetEnvRate turns into a step of 0.
const int32_t SustainRate[32] = {-1,   38000, 28000, 24000, 19000, 14000, 12000, 9400, 7100, 5900, 4700,
                                 3500, 2900,  2400,  1800,  1500,  1200,  880,   740,  590,  440,  370,
                                 290,  220,   180,   150,   110,   92,    74,    55,   37,   18};
// Serves the linear decrease as well as both increase modes, with -1 again meaning hold.
const int32_t IncreaseRate[32] = {-1,  4100, 3100, 2600, 2000, 1500, 1300, 1000, 770, 640, 510, 380, 320, 260, 190, 160,
                                  130, 96,   80,   64,   48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   4,   2};
// TavFixEnvelope halves these durations before use, except for the -1 hold entry.
const int32_t DecreaseRateExp[32] = {-1,   38000, 28000, 24000, 19000, 14000, 12000, 9400, 7100, 5900, 4700,
                                     3500, 2900,  2400,  1800,  1500,  1200,  880,   740,  590,  440,  370,
                                     290,  220,   180,   150,   110,   92,    74,    55,   37,   18};
// Number of envelope steps that one duration from the tables covers, indexed by the voice's state.
// Entry 0 makes the step of a silent voice 0, so a rate has to be set after the state it belongs
// to.
const int32_t steps[10] = {0, 64, 619, 619, 128, 1, 64, 55, 64, 619};
// Noise rates in Hz, indexed by the low five bits of FLG. Entry 0 gives a step of 0, so the noise
// stands still.
const int32_t NoiseFreq[32] = {0,    16,   21,   25,   31,   42,   50,   63,    84,    100,  125,
                               167,  200,  250,  333,  400,  500,  667,  800,   1000,  1300, 1600,
                               2000, 2700, 3200, 4000, 5300, 6400, 8000, 10700, 16000, 32000};
namespace {

// The fastest envelope the tables can ask for is about 1.6 steps per output
// sample; a loaded state may carry anything, so its rate is held to 16.
constexpr uint32_t MAX_LOADED_ENV_STEP = 16u << 16;
// The highest rate the 14 pitch bits can ask for: 16383 * 8 = 131064 Hz.
constexpr uint32_t MAX_PITCH_HZ = 0x3FFF * 8;

int CurrentLine() { return int(ICPU.LinesRun); }

// The voice tail of a state, kept from its block's read until the fix-up
// after the load puts it into the voices.
struct VoiceTail {
    // The other fields mean something only while this is true. TavUnpackVoiceTail sets it last,
    // after they have been filled.
    bool present;
    uint32_t rate;  // output rate the steps were worked out for
    int32_t noise_lfsr;
    struct {
        // Envelope height with 24 fraction bits; the top byte is the whole height from 0 to 127.
        int32_t height24;
        uint32_t step;
        int32_t interp_delta;
        int32_t history[2];
    } voice[8];
};
// A single slot: TavUnpackVoiceTail fills it, TavFixSoundAfterSnapshotLoad takes it once, and
// ResetSound empties it.
VoiceTail Staged;
constexpr uint8_t kVoiceTailVersion = 1;
// One version byte, the output rate, the noise state and 20 bytes per voice: 1 + 4 + 4 + 8 * 20 =
// 169. It has to follow any change to what the pack and unpack functions move.
constexpr int kVoiceTailBytes = 1 + 4 + 4 + 8 * (4 + 4 + 4 + 8);
static_assert(kVoiceTailBytes <= 400);


// Per-voice traces of the PMON/NON/EON writes: each voice that is on now or
// was on before, marked when it changed.
void TraceVoiceMask(const char* title, uint8_t now, uint8_t before, bool plain_comma)
{
    // The title doubles as a format string and needs one %d for the line count.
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

// Needs SoundLock held and r below 0x80. Cases that break reach the store at the end, so until
// then regs[r] is the old value; KON, FLG and ENDX return early because they settle their own
// register contents.
void SetAPUDSP(uint8_t r, uint8_t v)
{
    uint8_t* regs = DSP();
    const bool changed = v != regs[r];
    const bool trace = Settings.TraceSoundDsp != 0;
    const int line = trace ? CurrentLine() : 0;
    const int x = r >> 4;

    switch (r) {
    case APU_MVOL_LEFT:
        if (changed) {
            if (trace)
                TavTraceSoundDSP("[%d] Master volume left:%d\n", line, int8_t(v));
            // Both sides go to the setter because mono output averages them; the side not being
            // written comes from its register.
            TavSetMasterVolume(int8_t(v), int8_t(regs[APU_MVOL_RIGHT]));
        }
        break;
    case APU_MVOL_RIGHT:
        if (changed) {
            if (trace)
                TavTraceSoundDSP("[%d] Master volume right:%d\n", line, int8_t(v));
            TavSetMasterVolume(int8_t(regs[APU_MVOL_LEFT]), int8_t(v));
        }
        break;
    case APU_EVOL_LEFT:
        if (changed) {
            if (trace)
                TavTraceSoundDSP("[%d] Echo volume left:%d\n", line, int8_t(v));
            TavSetEchoVolume(int8_t(v), int8_t(regs[APU_EVOL_RIGHT]));
        }
        break;
    case APU_EVOL_RIGHT:
        if (changed) {
            if (trace)
                TavTraceSoundDSP("[%d] Echo volume right:%d\n", line, int8_t(v));
            TavSetEchoVolume(int8_t(regs[APU_EVOL_LEFT]), int8_t(v));
        }
        break;
    case APU_KON:
        // KON does not take the written byte as it is. The loop adds bits to it, so writing 0x01
        // and then 0x04 leaves 0x05 until a key off, the end of a sample or a reset clears them. A
        // zero write therefore changes nothing.
        if (v == 0)
            return;
        if (trace)
            TavTraceSoundDSP("[%d] Key on:", line);
        for (int i = 0; i < 8; i++) {
            const uint8_t bit = uint8_t(1 << i);
            if (!(v & bit))
                continue;
            if (trace)
                TavTraceSoundDSP("%d,", i);
            APU.KeyedVoices |= bit;
            regs[APU_KON] |= bit;
            regs[APU_KOFF] &= uint8_t(~bit);
            regs[APU_ENDX] &= uint8_t(~bit);
            TavPlaySample(i);
        }
        if (trace)
            TavTraceSoundDSP("\n");
        return;
    case APU_KOFF:
        if (trace && v)
            TavTraceSoundDSP("[%d] Key off:", line);
        for (int i = 0; i < 8; i++) {
            const uint8_t bit = uint8_t(1 << i);
            if (!(v & bit))
                continue;
            if (trace)
                TavTraceSoundDSP("%d,", i);
            // Only a voice still marked as keyed is released, so a key off after its sample has
            // ended does not touch it. The register takes the written byte in either case.
            if (APU.KeyedVoices & bit) {
                APU.KeyedVoices &= uint8_t(~bit);
                regs[APU_KON] &= uint8_t(~bit);
                TavSetSoundKeyOff(i);
            }
        }
        if (trace && v)
            TavTraceSoundDSP("\n");
        break;
    case APU_FLG:
        if (v & 0x80) {
            // A reset keeps the five noise rate bits and forces mute and echo-write-off on: 0x9F
            // is stored as 0x7F.
            regs[APU_FLG] = uint8_t((v & 0x1F) | 0x60);
            regs[APU_ENDX] = 0;
            regs[APU_KOFF] = 0;
            regs[APU_KON] = 0;
            // Has to run before ResetSound. It recomputes the echo length from EDL, and ResetSound
            // then replaces that with its one-sample ring.
            TavSetEchoWriteEnable(0);
            if (trace)
                TavTraceSoundDSP("[%d] DSP reset\n", line);
            ResetSound();
            return;
        }
        // Bit 5 is a disable bit, so its sense is turned round here.
        TavSetEchoWriteEnable((v & 0x20) ? 0 : 1);
        if ((v & 0x40) && trace)
            TavTraceSoundDSP("[%d] Mute sound\n", line);
        so.mute = (v & 0x40) ? 1 : 0;
        SoundData.noise_rate_hz = NoiseFreq[v & 31];
        // Stored before the loop because TavSetSoundFrequency ignores the rate passed for a noise
        // voice and looks it up from this register. With the old value still there, the voices
        // would keep the old noise rate.
        regs[APU_FLG] = v;
        for (int i = 0; i < 8; i++)
            if (SoundData.voices[i].sound_type == SOUND_NOISE)
                TavSetSoundFrequency(i, SoundData.noise_rate_hz);
        return;
    case APU_ENDX:
        if (trace)
            TavTraceSoundDSP("[%d] TavReset ENDX\n", line);
        // Any write clears the register, whatever the value written.
        regs[APU_ENDX] = 0;
        return;
    case APU_EFB: TavSetEchoFeedback(int8_t(v)); break;
    case APU_PMON:
        if (changed) {
            // The stored register still holds the previous mask here, which is what lets the trace
            // mark voices as turned on or off.
            if (trace)
                TraceVoiceMask("[%d] FreqMod:", v, regs[r], false);
            TavSetFrequencyModulationEnable(v);
        }
        break;
    case APU_NON:
        if (changed) {
            if (trace)
                TraceVoiceMask("[%d] Noise:", v, regs[r], true);
            for (int i = 0; i < 8; i++)
                TavSetSoundType(i, (v >> i) & 1);
        }
        break;
    case APU_EON:
        if (changed) {
            if (trace)
                TraceVoiceMask("[%d] Echo:", v, regs[r], false);
            SetEchoEnable(v);
        }
        break;
    case APU_DIR:
        if (trace)
            TavTraceSoundDSP("[%d] Sample directory to: %02x\n", line, v);
        break;
    case APU_EDL: TavSetEchoDelay(v & 15); break;
    default:
        switch (r & 0x0F) {
        case APU_VOL_LEFT:
            if (changed) {
                if (trace)
                    TavTraceSoundDSP("[%d] %d volume left: %d\n", line, x, int8_t(v));
                TavSetSoundVolume(x, int8_t(v), int8_t(regs[r + 1]));
            }
            break;
        case APU_VOL_RIGHT:
            if (changed) {
                if (trace)
                    TavTraceSoundDSP("[%d] %d volume right: %d\n", line, x, int8_t(v));
                TavSetSoundVolume(x, int8_t(regs[r - 1]), int8_t(v));
            }
            break;
        case APU_P_LOW:
            if (trace)
                TavTraceSoundDSP("[%d] %d freq low: %d\n", line, x, v);
            // Either pitch half rebuilds the whole 14-bit value from the new byte and the other
            // stored half, then scales it by 8 to Hz. High 0x10 with low 0x00 gives 0x1000 * 8 =
            // 32768 Hz.
            TavSetSoundHertz(x, ((regs[r + 1] << 8 | v) & 0x3FFF) * 8);
            break;
        case APU_P_HIGH:
            if (trace)
                TavTraceSoundDSP("[%d] %d freq high: %d\n", line, x, v);
            TavSetSoundHertz(x, ((v << 8 | regs[r - 1]) & 0x3FFF) * 8);
            break;
        case APU_SRCN:
            if (changed) {
                if (trace)
                    TavTraceSoundDSP("[%d] %d sample number: %d\n", line, x, v);
                TavSetSoundSample(x, v);
            }
            break;
        case APU_ADSR1:
            if (changed) {
                if (trace)
                    TavTraceSoundDSP("[%d] %d adsr1: %02x\n", line, x, v);
                // An envelope write passes all three envelope registers, since ADSR1 bit 7 decides
                // whether ADSR or GAIN governs the voice. The two not being written come from the
                // neighbouring stored registers.
                TavFixEnvelope(x, regs[r + 2], v, regs[r + 1]);
            }
            break;
        case APU_ADSR2:
            if (changed) {
                if (trace)
                    TavTraceSoundDSP("[%d] %d adsr2: %02x\n", line, x, v);
                TavFixEnvelope(x, regs[r + 1], regs[r - 1], v);
            }
            break;
        case APU_GAIN:
            if (changed) {
                if (trace)
                    TavTraceSoundDSP("[%d] %d gain: %02x\n", line, x, v);
                TavFixEnvelope(x, v, regs[r - 2], regs[r - 1]);
            }
            break;
        case APU_C0: TavSetFilterCoefficient(x, int8_t(v)); break;
        default: break;
        }
        break;
    }
    regs[r] = v;
}

}  // namespace

namespace soundux {

// Echo enable without the lock (the reset path and the echo setters hold it).
void SetEchoEnable(uint8_t mask)
{
    // Keeps the mask as written, while echo_mask holds what is in effect. With echo writes off, a
    // mask of 0x05 is remembered here but echo_mask becomes 0.
    SoundData.eon_written = mask;
    int32_t m = mask;
    if (!SoundData.echo_write || Settings.NoEcho)
        m = 0;
    // Echo going from no voices to some starts from silence, so that leftovers in the ring and the
    // filter history are not heard.
    if (m && !SoundData.echo_mask) {
        std::memset(Echo, 0, sizeof(Echo));
        std::memset(Loop, 0, sizeof(Loop));
    }
    SoundData.echo_mask = m;
    // A voice without echo gets the dummy buffer instead of a null pointer, so echo_acc can be
    // written through for either kind.
    for (int i = 0; i < 8; i++)
        SoundData.voices[i].echo_acc = (m >> i) & 1 ? EchoBuffer : DummyEchoBuffer;
}

// Resets the mixer side only and leaves the register file alone; the FLG case changes the
// registers itself. The caller has to hold SoundLock.
void ResetSound()
{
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
    // FLG after a reset holds echo writes off.
    SoundData.echo_write = 0;
    SoundData.echo_pos = 0;
    SoundData.feedback = 0;
    SoundData.echo_length = 1;
    // Tap 0 alone at 127 passes the echo through unfiltered, which matches the fir_bypass flag set
    // below and the test in TavSetFilterCoefficient.
    for (int i = 0; i < 8; i++)
        FilterTaps[i] = i == 0 ? 127 : 0;
    SoundData.fir_bypass = 1;
    so.mute = 1;
    so.noise_lfsr = 1;
    so.voice_mask = 255;
    // A load that stopped part way leaves nothing for the next one.
    Staged.present = false;
    EchoCarried = false;
}

}  // namespace soundux

// ---------------------------------------------------------------------------
// Register file

void TavSetAPUDSP(uint8_t byte)
{
    const uint8_t r = IAPU.RAM[0xF2];
    // Addresses from 0x80 up are read-only mirrors, so writes to them are dropped, while
    // TavGetAPUDSP folds them back with 0x7F.
    if (r >= 0x80)
        return;
    std::lock_guard<std::mutex> hold(SoundLock);
    SetAPUDSP(r, byte);
}

uint8_t TavGetAPUDSP()
{
    const uint8_t r = IAPU.RAM[0xF2] & 0x7F;
    std::lock_guard<std::mutex> hold(SoundLock);
    uint8_t* regs = DSP();
    // ENVX is worked out from the live envelope on each read and not taken from the register file.
    if ((r & 0x0F) == APU_ENVX)
        return uint8_t(TavGetEnvelopeHeight(r >> 4) & 0xFF);
    if (r == APU_ENDX) {
        // Reading ENDX clears it, so the value has to be copied out first. This is also why a read
        // needs the lock.
        const uint8_t v = regs[APU_ENDX];
        regs[APU_ENDX] = 0;
        return v;
    }
    return regs[r];
}

// ---------------------------------------------------------------------------
// Voice control (called with the lock held)

void TavFixEnvelope(int voice, uint8_t gain, uint8_t adsr1, uint8_t adsr2)
{
    if (adsr1 & 0x80) {
        if (TavSetSoundMode(voice, MODE_ADSR)) {
            int attack = AttackRate[adsr1 & 15];
            // With an attack of 0, TavPlaySample skips the attack state and starts the voice at
            // height 127.
            if (attack == 1 && !Settings.SoundSync)
                attack = 0;
            TavSetSoundADSR(voice, attack, DecayRate[(adsr1 >> 4) & 7], SustainRate[adsr2 & 31], (adsr2 >> 5) & 7, 8);
        }
    } else if (!(gain & 0x80)) {
        if (TavSetSoundMode(voice, MODE_GAIN)) {
            // A duration of 0 gives a step of 0, so the height set on the next line stays put.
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
            // In integer division -1 / 2 is 0, which would lose the hold marker. Entry 1 becomes
            // 38000 / 2 = 19000 ms.
            if (ms != -1)
                ms /= 2;
        } else {
            mode = MODE_DECREASE_LINEAR;
            ms = IncreaseRate[gain & 31];
        }
        if (TavSetSoundMode(voice, mode))
            TavSetEnvelopeRate(voice, uint32_t(ms), -1, 0);
    }
}

// Returns false when the voice may not enter the mode, and the caller then has to leave its rates
// alone. TavPlaySample puts the mode back to MODE_NONE first, so a key on is not refused.
bool TavSetSoundMode(int voice, int mode)
{
    Channel* ch = &SoundData.voices[voice & 7];
    switch (mode) {
    case MODE_ADSR:
        // A voice that has moved to a gain mode or to release does not go back to ADSR until its
        // mode is cleared, by a key on for example.
        if (ch->mode != MODE_NONE && ch->mode != MODE_ADSR)
            return false;
        ch->mode = mode;
        return true;
    case MODE_RELEASE:
        if (ch->mode == MODE_NONE)
            return false;
        ch->mode = mode;
        return true;
    case MODE_GAIN:
    case MODE_INCREASE_LINEAR:
    case MODE_INCREASE_BENT_LINE:
    case MODE_DECREASE_LINEAR:
    case MODE_DECREASE_EXPONENTIAL:
        // A release runs to its end: gain writes cannot pull the voice out of it.
        if (ch->mode == MODE_RELEASE)
            return false;
        ch->mode = mode;
        // Gain modes double as state values, so a sounding voice changes its envelope at once. A
        // silent one keeps its state, since otherwise a mere register write would start it.
        if (ch->state != SOUND_SILENT)
            ch->state = mode;
        return true;
    default: return false;
    }
}

// Works out how far the envelope moves per output sample, in 16.16 steps. The voice's state must
// be set beforehand because it selects the step count. With 128 steps, 8 ms and a 32000 Hz output,
// 128 * 65536000 / (8 * 32000) = 32768, half a step per sample.
void TavSetEnvRate(Channel* ch, uint32_t ms, int direction, int target)
{
    ch->target = int16_t(target);
    if (ms == 0xFFFFFFFFu) {
        ch->direction = 0;
        ch->env_step = 0;
        return;
    }
    ch->direction = direction;
    const uint32_t rate = so.playback_rate;
    // A zero duration or an output rate not yet set would divide by zero; both leave the envelope
    // standing still.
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

void TavSetEnvelopeRate(int voice, uint32_t ms, int direction, int target)
{
    TavSetEnvRate(&SoundData.voices[voice & 7], ms, direction, target);
}

void TavSetSoundADSR(int voice, int attack_ms, int decay_ms, int sustain_ms, int sustain_field, int release_ms)
{
    Channel* ch = &SoundData.voices[voice & 7];
    ch->attack_ms = uint32_t(attack_ms);
    ch->decay_ms = uint32_t(decay_ms);
    ch->sustain_ms = uint32_t(sustain_ms);
    ch->release_ms = uint32_t(release_ms);
    // Held as 1 to 8 eighths of full height, so 0 is left to mean that no ADSR has been set.
    ch->sustain_level = uint32_t(sustain_field + 1);
    // The stored durations serve later states; only the one the voice is in now needs a new step
    // at once.
    switch (ch->state) {
    case SOUND_ATTACK: TavSetEnvelopeRate(voice, uint32_t(attack_ms), 1, 127); break;
    // Sustain field 3 gives (3 * 127 + 127) >> 3 = 63, the same height TavPlaySample gets from
    // sustain_level 4 as 4 * 127 / 8.
    case SOUND_DECAY: TavSetEnvelopeRate(voice, uint32_t(decay_ms), -1, (sustain_field * 127 + 127) >> 3); break;
    case SOUND_SUSTAIN: TavSetEnvelopeRate(voice, uint32_t(sustain_ms), -1, 0); break;
    default: break;
    }
}

void TavSetEnvelopeHeight(int voice, int height)
{
    Channel* ch = &SoundData.voices[voice & 7];
    ch->height = height;
    // Height must not exceed 127: 127 << 24 still fits a signed 32-bit value, 128 << 24 does not.
    ch->height24 = height << 24;
    UpdateLevels(ch);
    // Reaching height 0 ends the voice, except in SOUND_GAIN, where 0 is an ordinary fixed level
    // that a later GAIN write can raise again.
    if (height == 0 && ch->state != SOUND_SILENT && ch->state != SOUND_GAIN)
        TavAPUSetEndOfSample(voice & 7, ch);
}

int TavGetEnvelopeHeight(int voice)
{
    const Channel* ch = &SoundData.voices[voice & 7];
    // With the Envx setting off, programs read 0 from ENVX whatever the voice is doing.
    if (!Settings.Envx)
        return 0;
    if (ch->state == SOUND_SILENT || ch->state == SOUND_GAIN)
        return 0;
    return ch->height;
}

// Starts a voice afresh from its registers. The envelope is set twice: first to fix the mode and
// durations, then again once the state is known, because the step size depends on the state.
void TavPlaySample(int voice)
{
    voice &= 7;
    Channel* ch = &SoundData.voices[voice];
    const uint8_t* regs = DSP();
    const int base = voice << 4;

    ch->state = SOUND_SILENT;
    // Clearing the mode lets TavSetSoundMode accept either ADSR or gain, even when the voice was
    // releasing.
    ch->mode = MODE_NONE;
    ch->height = 0;
    ch->height24 = 0;

    TavFixEnvelope(voice, regs[base + APU_GAIN], regs[base + APU_ADSR1], regs[base + APU_ADSR2]);

    ch->source_number = regs[base + APU_SRCN];
    ch->sound_type = (regs[APU_NON] >> voice) & 1;
    // Follows the sound_type assignment because a noise voice takes its step from FLG instead of
    // the pitch. A sample voice gets the step for the last pitch written.
    TavSetSoundFrequency(voice, int(ch->pitch_hz));

    ch->loop_flag = 0;
    ch->decode_pending = 1;
    ch->end_block = 0;
    // The decoder's two previous samples start at zero, so the new sample does not carry over the
    // one played before.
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
    case MODE_DECREASE_EXPONENTIAL: ch->state = ch->mode; break;
    default: break;
    }

    // During the first call a gain voice was still silent, so its step came from the zero entry of
    // steps. Now that the state is set, this call gives the real rate; without it, increase and
    // decrease modes would not move.
    TavFixEnvelope(voice, regs[base + APU_GAIN], regs[base + APU_ADSR1], regs[base + APU_ADSR2]);
}

void TavSetSoundKeyOff(int voice)
{
    Channel* ch = &SoundData.voices[voice & 7];
    if (ch->state == SOUND_SILENT)
        return;
    // State comes before the rate, so that the 8 ms fade uses the step count of release. With the
    // mode at MODE_RELEASE, later ADSR and GAIN writes are turned away.
    ch->state = SOUND_RELEASE;
    ch->mode = MODE_RELEASE;
    TavSetEnvRate(ch, 8, -1, 0);
}

// Silences the voice at once and flags its end in ENDX. Clearing the KeyedVoices bit makes a
// following key off skip this voice.
void TavAPUSetEndOfSample(int voice, Channel* ch)
{
    const uint8_t bit = uint8_t(1 << (voice & 7));
    uint8_t* regs = DSP();
    ch->state = SOUND_SILENT;
    ch->mode = MODE_NONE;
    regs[APU_ENDX] |= bit;
    regs[APU_KON] &= uint8_t(~bit);
    regs[APU_KOFF] &= uint8_t(~bit);
    APU.KeyedVoices &= uint8_t(~bit);
}

// Raises the end flag only; the voice's state and key bits stay as they are.
void TavAPUSetEndX(int voice) { DSP()[APU_ENDX] |= uint8_t(1 << (voice & 7)); }

void TavSetSoundVolume(int voice, int16_t left, int16_t right)
{
    Channel* ch = &SoundData.voices[voice & 7];
    // Mono puts the mean of the two magnitudes into the left side. Without the absolute values,
    // volumes of 100 and -100 would cancel to 0 instead of giving 100.
    if (!so.stereo)
        left = int16_t((std::abs(int(left)) + std::abs(int(right))) / 2);
    ch->vol_left = left;
    ch->vol_right = right;
    UpdateLevels(ch);
}

void TavSetMasterVolume(int16_t left, int16_t right)
{
    if (Settings.NoMasterVolume) {
        SoundData.master_left = SoundData.master_right = 127;
        SoundData.master_side[0] = SoundData.master_side[1] = 127;
        return;
    }
    if (!so.stereo)
        left = int16_t((std::abs(int(left)) + std::abs(int(right))) / 2);
    SoundData.master_left = left;
    SoundData.master_right = right;
    // SwapSide picks the slot for the left volume and the flipped index takes the right. The plain
    // fields keep the unswapped values, from which the load fix-up fills the slots again.
    SoundData.master_side[SwapSide()] = left;
    SoundData.master_side[SwapSide() ^ 1] = right;
}

void TavSetEchoVolume(int16_t left, int16_t right)
{
    if (!so.stereo)
        left = int16_t((std::abs(int(left)) + std::abs(int(right))) / 2);
    SoundData.echo_left = left;
    SoundData.echo_right = right;
    SoundData.echo_side[SwapSide()] = left;
    SoundData.echo_side[SwapSide() ^ 1] = right;
}

void TavSetSoundHertz(int voice, int hz)
{
    // The pitch is remembered in Hz even for a noise voice, whose step ignores it, so that a later
    // key on as a sample voice can use it.
    SoundData.voices[voice & 7].pitch_hz = uint32_t(hz);
    TavSetSoundFrequency(voice, hz);
}

void TavSetSoundFrequency(int voice, int hz)
{
    const uint32_t rate = so.playback_rate;
    if (rate == 0)
        return;
    Channel* ch = &SoundData.voices[voice & 7];
    if (ch->sound_type == SOUND_NOISE)
        hz = NoiseFreq[DSP()[APU_FLG] & 31];
    // Source samples per output sample in 16.16: 32768 Hz at a 32000 Hz output gives 67108, a
    // little over one sample. The 64-bit product is needed because 131064 * 65536 is beyond 32
    // bits.
    const uint64_t step = uint64_t(uint32_t(hz)) * 65536u / rate;
    ch->step = uint32_t(std::min<uint64_t>(step, 0xFFFFFFFFu));
}

void TavSetSoundType(int voice, int type) { SoundData.voices[voice & 7].sound_type = type; }

// Changing SRCN does not touch the voice now playing; TavPlaySample reads the register at key on.
void TavSetSoundSample(int, uint16_t) {}

// Takes SoundLock, a plain mutex that cannot be locked twice by one thread, so code already
// holding it has to call SetEchoEnable.
void TavSetEchoEnable(uint8_t mask)
{
    std::lock_guard<std::mutex> hold(SoundLock);
    SetEchoEnable(mask);
}

void TavSetEchoFeedback(int value) { SoundData.feedback = std::clamp(value, -128, 127); }

void TavSetEchoDelay(int edl)
{
    // One EDL unit is 512 samples at 32000 Hz, or 16 ms, scaled to the output rate. EDL 4 at 32000
    // Hz gives 2048, doubled to 4096 in stereo because both sides share the ring.
    int64_t length = int64_t(edl) * 512 * so.playback_rate / 32000;
    if (so.stereo)
        length *= 2;
    // The ring has room for 24000 samples; higher output rates get the
    // longest delay it holds.
    SoundData.echo_length = int32_t(std::clamp<int64_t>(length, 0, SOUND_ECHO_RING));
    // The zero test also keeps the remainder below from dividing by zero. A shortened ring wraps
    // the position back inside it.
    if (SoundData.echo_length == 0 || SoundData.echo_pos < 0)
        SoundData.echo_pos = 0;
    else
        SoundData.echo_pos %= SoundData.echo_length;
    // Applies the echo mask again, because TavSetEchoWriteEnable comes through here after changing
    // echo_write and relies on this to switch the voices.
    SetEchoEnable(DSP()[APU_EON]);
}

void TavSetEchoWriteEnable(uint8_t on)
{
    SoundData.echo_write = on;
    TavSetEchoDelay(DSP()[APU_EDL] & 15);
}

void TavSetFilterCoefficient(int tap, int value)
{
    FilterTaps[tap & 7] = value;
    bool rest_zero = true;
    for (int i = 1; i < 8; i++)
        rest_zero = rest_zero && FilterTaps[i] == 0;
    // Looks at the whole set of taps on each write, since any single one can end or restore the
    // bypass.
    SoundData.fir_bypass = (FilterTaps[0] == 127 || FilterTaps[0] == 0) && rest_zero;
}

// Voice 0 is masked out: modulation uses the output of the voice before, and it has none.
void TavSetFrequencyModulationEnable(uint8_t mask) { SoundData.pmon_mask = mask & 0xFE; }

bool TavSetSoundMute(bool mute)
{
    std::lock_guard<std::mutex> hold(SoundLock);
    const bool old = so.mute != 0;
    so.mute = mute ? 1 : 0;
    // Hands back the previous setting, so a caller can mute for a while and restore it.
    return old;
}

namespace {

// The sample a voice moved on from at the first sample of its block: the
// last one of the block before, which is gone. The mixer reached the current
// value from it in steps the phase counts (one entry step, then whole
// steps), so it is the value that gives back the current one; of several,
// the nearest to the straight line through the current value.
int32_t SampleBeforeBlock(const Channel& ch, uint32_t freq)
{
    const int64_t now = ch.sample, to = ch.next_sample, phase = ch.phase;
    const int64_t steps = phase / freq, entry = phase % freq;
    const int64_t line = phase < 65536 ? (now * 65536 - to * phase) / (65536 - phase) : now;
    // Stays the answer when no candidate gives back the current value exactly.
    int64_t best = std::clamp<int64_t>(line, -32768, 32767);
    int64_t best_off = INT64_MAX;
    // Tries every 16-bit value because the truncating divisions cannot be undone by a formula.
    // Only a load pays for this, and only for voices at the first sample of a block.
    for (int64_t from = -32768; from <= 32767; from++) {
        const int64_t diff = to - from;
        if (from + diff * entry / 65536 + steps * (diff * int64_t(freq) / 65536) != now)
            continue;
        const int64_t off = from > line ? from - line : line - from;
        if (off < best_off) {
            best = from;
            best_off = off;
        }
    }
    return int32_t(best);
}

// The step towards the next sample that the mixer took when the voice last
// moved to a new sample.
int32_t LoadedInterpolationStep(const Channel& ch, int voice)
{
    const uint32_t freq = ch.step;
    const bool modulated = ((SoundData.pmon_mask & ~int32_t(DSP()[APU_NON])) >> voice) & 1;
    // These voices get no step: interpolation is off, the pitch is zero or moves a full sample or
    // more per output, modulation or noise applies, or no decoded sample is at hand. The test on
    // freq also guards the divisions in SampleBeforeBlock.
    if (!Settings.InterpolatedSound || freq == 0 || freq > 0xFFFF || modulated || ch.sound_type == SOUND_NOISE ||
        ch.sample_index > 15 || ch.decode_pending)
        return 0;
    const int32_t from = ch.sample_index > 0 ? ch.decoded[ch.sample_index - 1] : SampleBeforeBlock(ch, freq);
    return int32_t(int64_t(ch.next_sample - from) * int64_t(freq) / 65536);
}

}  // namespace

// Brings loaded flags and modes to values the rest of the code knows. Flags keep their lowest bit,
// so a stored 3 becomes 1 and a 2 becomes 0. It takes no lock, unlike the fix-up below.
void TavCheckVoicesAfterSnapshotLoad()
{
    for (Channel& ch : SoundData.voices) {
        ch.sound_type &= 1;
        ch.loop_flag &= 1;
        ch.end_block &= 1;
        ch.decode_pending &= 1;
        // The SRCN register is one byte.
        ch.source_number &= 0xFF;
        switch (ch.mode) {
        case MODE_NONE:
        case MODE_ADSR:
        case MODE_RELEASE:
        case MODE_GAIN:
        case MODE_INCREASE_LINEAR:
        case MODE_INCREASE_BENT_LINE:
        case MODE_DECREASE_LINEAR:
        case MODE_DECREASE_EXPONENTIAL: break;
        default: ch.mode = MODE_NONE; break;
        }
    }
}

void TavFixSoundAfterSnapshotLoad()
{
    std::lock_guard<std::mutex> hold(SoundLock);
    const uint8_t* regs = DSP();
    // Copied and cleared at once, so the staged values serve this load only and cannot leak into a
    // later one that has no tail.
    const VoiceTail tail = Staged;
    Staged.present = false;
    const bool echo_carried = EchoCarried;
    EchoCarried = false;
    // Steps worked out for another output rate are worked out again.
    const bool same_rate = tail.present && so.playback_rate && tail.rate == so.playback_rate;

    // Set before TavSetEchoDelay, which ends in SetEchoEnable and decides there from echo_write
    // whether any voice gets echo.
    SoundData.echo_write = (regs[APU_FLG] & 0x20) ? 0 : 1;
    SoundData.eon_written = regs[APU_EON];
    // A delay of 0 that was never written keeps the reset's one-sample ring;
    // no delay written gives that length.
    const bool reset_ring = SoundData.echo_length == 1 && (regs[APU_EDL] & 15) == 0;
    TavSetEchoDelay(regs[APU_EDL] & 15);
    if (reset_ring) {
        SoundData.echo_length = 1;
        SoundData.echo_pos = 0;
    }
    TavSetEchoFeedback(int8_t(regs[APU_EFB]));
    for (int i = 0; i < 8; i++)
        TavSetFilterCoefficient(i, int8_t(regs[(i << 4) + APU_C0]));
    if (tail.present)
        so.noise_lfsr = tail.noise_lfsr;

    for (int i = 0; i < 8; i++) {
        Channel* ch = &SoundData.voices[i];
        // A state file may hold anything: keep what indexes tables, shifts or
        // walks sound RAM inside the ranges the voice model produces.
        if (ch->state < SOUND_SILENT || ch->state > SOUND_DECREASE_EXPONENTIAL) {
            ch->state = SOUND_SILENT;
            ch->mode = MODE_NONE;
        }
        // Keeps the shift into height24 further down from overflowing.
        ch->height = std::clamp<int32_t>(ch->height, 0, 127);
        // 0 is the reset's value, before the first ADSR write.
        ch->sustain_level = std::min<uint32_t>(ch->sustain_level, 8);
        if (ch->sample_index > 15 && ch->sample_index != SOUND_SAMPLE_FINISHED)
            ch->sample_index = 0;
        ch->block_address &= 0xFFFF;
        ch->phase &= 0xFFFF;
        ch->env_step = std::min(ch->env_step, MAX_LOADED_ENV_STEP);
        // A pitch the registers could not have produced is replaced by the one they hold now.
        if (ch->pitch_hz > MAX_PITCH_HZ)
            ch->pitch_hz = uint32_t(((regs[(i << 4) + APU_P_HIGH] << 8 | regs[(i << 4) + APU_P_LOW]) & 0x3FFF) * 8);

        // The step depends on this session's output rate, so it is derived again from the pitch.
        // This is the fallback when the tail's step is not taken below.
        TavSetSoundFrequency(i, int(ch->pitch_hz));
        ch->height24 = ch->height << 24;
        ch->history[0] = ch->saved_history[0];
        ch->history[1] = ch->saved_history[1];
        // The voice goes on inside the block it was playing: its decoded
        // samples, place and phase are saved. A voice still waiting for its
        // first block decodes it at the next mix, as it would have.
        ch->block_samples = ch->decoded;
        // Must come before LoadedInterpolationStep, which reads next_sample. Past the block's 16
        // samples the current value stands in for it.
        ch->next_sample = ch->sample_index <= 15 ? ch->decoded[ch->sample_index] : ch->sample;
        ch->interp_delta = LoadedInterpolationStep(*ch, i);
        if (!ch->echo_acc)
            ch->echo_acc = DummyEchoBuffer;

        if (!tail.present)
            continue;
        // The tail's values where they agree with the saved fields.
        const auto& t = tail.voice[i];
        // The tail only adds fraction bits: its height is taken when the top byte equals the saved
        // height, so a tail that disagrees cannot move the envelope.
        if ((t.height24 >> 24) == ch->height && t.height24 >= 0)
            ch->height24 = t.height24;
        // The tail keeps the history in 32 bits and the saved fields hold 16. The wider values are
        // used only when their low halves match.
        if (int16_t(t.history[0]) == ch->saved_history[0] && int16_t(t.history[1]) == ch->saved_history[1]) {
            ch->history[0] = t.history[0];
            ch->history[1] = t.history[1];
        }
        // A step the register file could not give is worked out again.
        if (same_rate && uint64_t(t.step) <= uint64_t(MAX_PITCH_HZ) * 65536u / so.playback_rate) {
            ch->step = t.step;
            ch->interp_delta = t.interp_delta;
        }
    }

    // Without the mixer block the echo ring and the filter's history, which
    // hold the output of the session before the load, start silent.
    if (!echo_carried) {
        std::memset(Echo, 0, sizeof Echo);
        std::memset(Loop, 0, sizeof Loop);
    }

    // The side slots are filled again because the swap in force now may differ from the one at the
    // time of the save.
    const int swap = SwapSide();
    SoundData.master_side[swap] = SoundData.master_left;
    SoundData.master_side[swap ^ 1] = SoundData.master_right;
    SoundData.echo_side[swap] = SoundData.echo_left;
    SoundData.echo_side[swap ^ 1] = SoundData.echo_right;
}

// ---------------------------------------------------------------------------
// S-DSP write trace (emulation thread only)

bool TavOpenCloseSoundTracingFile(bool open)
{
    if (open) {
        // Opening twice keeps the file already open. The result is false only when a wanted file
        // could not be opened; closing returns true even with nothing open.
        if (!SoundTracing)
            SoundTracing = TavOpenTraceFile("sound_trace.log", "Sound DSP register tracing", "w");
        return SoundTracing != nullptr;
    }
    if (SoundTracing) {
        std::fclose(SoundTracing);
        SoundTracing = nullptr;
    }
    return true;
}

void TavTraceSoundDSP(const char* format, int a1, int a2, int a3, int a4, int a5, int a6, int a7)
{
    // Does nothing while no trace file is open. Seven integers are passed whatever the format, as
    // fprintf ignores extra arguments, so a format may hold up to seven int conversions and no
    // other kind.
    if (SoundTracing)
        std::fprintf(SoundTracing, format, a1, a2, a3, a4, a5, a6, a7);
}

// ---------------------------------------------------------------------------
// The voices' part of the voice block's filler: the first byte says it is
// there, then the output rate, the noise generator and per voice what the
// fix-up would otherwise rebuild from the saved fields.

void TavPackVoiceTail(uint8_t* tail, int bytes)
{
    // A space too small is left untouched, not filled in part.
    if (bytes < kVoiceTailBytes)
        return;
    uint8_t* p = tail;
    *p++ = kVoiceTailVersion;
    // The rate goes along because the steps below are only good for it; the fix-up compares it
    // with its own output rate.
    PutBE32(p, so.playback_rate);
    PutBE32(p, uint32_t(so.noise_lfsr));
    // The order of these five values is the layout, and TavUnpackVoiceTail has to read them the
    // same way. A changed layout needs a new version number so that older tails are refused.
    for (const Channel& ch : SoundData.voices) {
        PutBE32(p, uint32_t(ch.height24));
        PutBE32(p, ch.step);
        PutBE32(p, uint32_t(ch.interp_delta));
        PutBE32(p, uint32_t(ch.history[0]));
        PutBE32(p, uint32_t(ch.history[1]));
    }
}

void TavUnpackVoiceTail(const uint8_t* tail, int bytes)
{
    // Cleared before the checks, so a refused tail does not leave the values of an earlier one
    // staged.
    Staged.present = false;
    // A tail of zeros (a file written without it) or of another version.
    if (bytes < kVoiceTailBytes || tail[0] != kVoiceTailVersion)
        return;
    const uint8_t* p = tail + 1;
    Staged.rate = GetBE32(p);
    Staged.noise_lfsr = int32_t(GetBE32(p));
    for (auto& v : Staged.voice) {
        v.height24 = int32_t(GetBE32(p));
        v.step = GetBE32(p);
        v.interp_delta = int32_t(GetBE32(p));
        v.history[0] = int32_t(GetBE32(p));
        v.history[1] = int32_t(GetBE32(p));
    }
    Staged.present = true;
}
