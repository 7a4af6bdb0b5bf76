// Mixer and output stage: output values worked out by hand, echo with its
// filter and feedback, clamping, muting, large requests, modulation, noise.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tests/support/sound_fixture.h"
#include "tools/snapshot.h"

namespace {

using namespace soundtest;

// Voice 0 plays a constant 3072 in direct gain 127 with volumes 64 and -32:
// levels 63 and -31, so L = 3072 * 63 / 128 = 1512 and R = -744.
class SoundMix : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        PutConstantSample(0, 0x1000);
        WriteDSP(APU_MVOL_RIGHT, 64);
        SetupVoice(0, 0, 0x1000, 64, -32, 0x00, 0x00, 0x7F);
    }

    // Echo on voice 0 with EDL 1 (705 frames), echo volumes 64.
    void EchoOn(uint8_t efb)
    {
        WriteDSP(APU_EDL, 1);
        WriteDSP(APU_EON, 0x01);
        WriteDSP(APU_EVOL_LEFT, 64);
        WriteDSP(APU_EVOL_RIGHT, 64);
        WriteDSP(APU_EFB, efb);
        WriteDSP(APU_FLG, 0x00);
    }
};

TEST_F(SoundMix, OneVoiceDry)
{
    WriteDSP(APU_KON, 0x01);
    std::vector<int16_t> out = MixFrames(1000);
    for (int f = 0; f < 1000; f++) {
        // 1512 * 127 / 128 = 1500.2 and -744 * 64 / 128 = -372
        ASSERT_EQ(out[2 * f], 1500) << f;
        ASSERT_EQ(out[2 * f + 1], -372) << f;
    }
}

TEST_F(SoundMix, OneVoiceWithEchoAndFeedback)
{
    struct {
        uint8_t efb;
        int frame;
        int16_t left, right;
    } cases[] = {
        {0, 0, 1500, -372},
        {0, 704, 1500, -372},
        // The first echo: (1512 * 127 + 1512 * 64) / 128, (-744 * 64 - 744 * 64) / 128.
        {0, 705, 2256, -744},
        {0, 1410, 2256, -744},
        // Feedback one half: the ring holds 1512 / 2 + 1512 = 2268 after one pass.
        {64, 705, 2256, -744},
        {64, 1410, 2634, -930},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        SetUp();
        EchoOn(c.efb);
        EXPECT_EQ(SoundData.echo_length, 1410);
        WriteDSP(APU_KON, 0x01);
        std::vector<int16_t> out = MixFrames(c.frame + 1);
        EXPECT_EQ(out[2 * c.frame], c.left);
        EXPECT_EQ(out[2 * c.frame + 1], c.right);
    }
}

TEST_F(SoundMix, FilterKeepsTheSidesApart)
{
    // Taps 64, 64: each side averages its own last two echo samples.
    WriteDSP(VoiceReg(0, APU_C0), 64);
    WriteDSP(VoiceReg(1, APU_C0), 64);
    EXPECT_EQ(SoundData.fir_bypass, 0);
    EchoOn(0);
    WriteDSP(APU_KON, 0x01);
    std::vector<int16_t> out = MixFrames(707);
    EXPECT_EQ(out[2 * 704], 1500);
    // Left: (1512 * 127 + 756 * 64) / 128; right: (-744 * 64 - 372 * 64) / 128.
    EXPECT_EQ(out[2 * 705], 1878);
    EXPECT_EQ(out[2 * 705 + 1], -558);
    EXPECT_EQ(out[2 * 706], 2256);
    EXPECT_EQ(out[2 * 706 + 1], -744);
}

TEST_F(SoundMix, EchoDelayZeroIsDry)
{
    EchoOn(64);
    WriteDSP(APU_EDL, 0);
    WriteDSP(APU_KON, 0x01);
    std::vector<int16_t> out = MixFrames(2000);
    EXPECT_EQ(out[2 * 1999], 1500);
    EXPECT_EQ(SoundData.echo_pos, 0);
    EXPECT_TRUE(std::all_of(Echo, Echo + SOUND_ECHO_RING, [](int32_t e) { return e == 0; }));
}

TEST_F(SoundMix, MutedOutputAndEightBit)
{
    WriteDSP(APU_KON, 0x01);
    MixFrames(10);
    const uint32_t phase = Voice(0).phase, index = Voice(0).sample_index;
    TavSetSoundMute(true);
    std::vector<int16_t> out(64, 7);
    TavMixSamplesO(reinterpret_cast<uint8_t*>(out.data()), 64, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(Voice(0).phase, phase);
    EXPECT_EQ(Voice(0).sample_index, index);

    so.sixteen_bit = 0;
    uint8_t bytes[40];
    std::memset(bytes, 7, sizeof(bytes));
    TavMixSamplesO(bytes, 32, 8);
    EXPECT_EQ(bytes[7], 7);
    EXPECT_TRUE(std::all_of(bytes + 8, bytes + 40, [](uint8_t b) { return b == 0x80; }));

    TavSetSoundMute(false);
    WriteDSP(APU_MVOL_RIGHT, 127);
    TavMixSamplesO(bytes, 4, 0);
    // 1512 * 127 / 32768 = 5.9 and -744 * 127 / 32768 = -2.9, both toward zero.
    EXPECT_EQ(bytes[0], 133);
    EXPECT_EQ(bytes[1], 126);
    WriteDSP(APU_KOFF, 0x01);
    MixFrames(0);
    Voice(0).state = SOUND_SILENT;
    TavMixSamplesO(bytes, 2, 0);
    EXPECT_EQ(bytes[0], 128);  // a mix of 0
}

TEST_F(SoundMix, OutputClamps)
{
    // Eight voices at full volume on a constant 28672: far past both limits.
    PutBlock(0x1100, 0xC3, 0x77);
    PutDirectory(kDir, 1, 0x1100, 0x1100);
    WriteDSP(APU_MVOL_RIGHT, 127);
    for (int v = 0; v < 8; v++)
        SetupVoice(v, 1, 0x1000, 127, -128, 0x00, 0x00, 0x7F);
    WriteDSP(APU_KON, 0xFF);
    std::vector<int16_t> out = MixFrames(4);
    EXPECT_EQ(out[6], 32767);
    EXPECT_EQ(out[7], -32768);
    so.sixteen_bit = 0;
    uint8_t bytes[2];
    TavMixSamplesO(bytes, 2, 0);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
}

TEST_F(SoundMix, RunawayEchoSaturatesInsteadOfWrapping)
{
    // Feedback 127 through a filter with a gain near 2 grows the ring
    // without bound; it must stick at the limits, never flip sign.
    WriteDSP(VoiceReg(0, APU_C0), 127);
    WriteDSP(VoiceReg(1, APU_C0), 127);
    WriteDSP(APU_MVOL_RIGHT, 127);
    EchoOn(127);
    WriteDSP(APU_EVOL_LEFT, 127);
    WriteDSP(APU_EVOL_RIGHT, 127);
    WriteDSP(APU_KON, 0x01);
    for (int pass = 0; pass < 40; pass++) {
        std::vector<int16_t> out = MixFrames(4410);
        for (int f = 0; f < 4410; f++) {
            ASSERT_GE(out[2 * f], 0) << pass << ":" << f;
            ASSERT_LE(out[2 * f + 1], 0) << pass << ":" << f;
        }
        if (pass == 39) {
            EXPECT_EQ(out[0], 32767);
            EXPECT_EQ(out[1], -32768);
        }
    }
    EXPECT_GT(*std::max_element(Echo, Echo + 1410), INT_MAX / 2);
    EXPECT_LT(*std::min_element(Echo, Echo + 1410), INT_MIN / 2);
}

TEST_F(SoundMix, LargeRequestsMixInPieces)
{
    // One call of 40000 samples gives what twenty calls of 2000 give.
    SetupVoice(1, 0, 0x0876, 20, 90, 0x8B, 0x47, 0x00);
    EchoOn(0x40);
    WriteDSP(APU_KON, 0x03);
    std::vector<int16_t> whole(40000);
    TavMixSamplesO(reinterpret_cast<uint8_t*>(whole.data()), 40000, 0);

    SetUp();
    SetupVoice(1, 0, 0x0876, 20, 90, 0x8B, 0x47, 0x00);
    EchoOn(0x40);
    WriteDSP(APU_KON, 0x03);
    std::vector<int16_t> pieces(40000);
    for (int i = 0; i < 20; i++)
        TavMixSamplesO(reinterpret_cast<uint8_t*>(pieces.data()), 2000, i * 4000);
    EXPECT_EQ(whole, pieces);
}

TEST_F(SoundMix, ModulationFromASilentVoiceLeavesThePitch)
{
    SetupVoice(1, 0, 0x0900, 64, 64, 0x8C, 0x2A, 0x00);
    WriteDSP(APU_KON, 0x02);
    std::vector<int16_t> plain = MixFrames(3000);
    const uint32_t plain_phase = Voice(1).phase;

    SetUp();
    SetupVoice(1, 0, 0x0900, 64, 64, 0x8C, 0x2A, 0x00);
    WriteDSP(APU_PMON, 0x02);
    WriteDSP(APU_KON, 0x02);
    EXPECT_EQ(Voice(0).state, SOUND_SILENT);
    EXPECT_EQ(plain, MixFrames(3000));
    EXPECT_EQ(Voice(1).phase, plain_phase);

    // With voice 0 sounding its samples bend voice 1's step.
    SetUp();
    SetupVoice(1, 0, 0x0900, 64, 64, 0x8C, 0x2A, 0x00);
    WriteDSP(APU_PMON, 0x02);
    WriteDSP(APU_KON, 0x03);
    MixFrames(3000);
    EXPECT_NE(Voice(1).phase, plain_phase);
}

TEST_F(SoundMix, NoiseVoice)
{
    // The generator doubles from 1; the voice plays its low 15 bits as a
    // signed value, one clock per whole source step.
    WriteDSP(APU_NON, 0x01);
    WriteDSP(APU_FLG, 0x1F);  // 32000 Hz: step 47554
    WriteDSP(APU_KON, 0x01);
    for (int f = 1; f <= 22; f++) {
        MixFrames(1);
        const uint32_t clocks = uint32_t(uint64_t(f) * 47554 / 65536);
        if (clocks == 0)
            continue;
        const int expected = clocks < 14 ? 1 << clocks : clocks == 14 ? -16384 : 0;
        ASSERT_EQ(Voice(0).sample, expected) << f;
    }
}

TEST_F(SoundMix, MaskedVoiceStandsStill)
{
    WriteDSP(APU_KON, 0x01);
    MixFrames(5);
    const Channel before = Voice(0);
    TavSetSoundControl(0xFE);
    std::vector<int16_t> out = MixFrames(100);
    EXPECT_EQ(out[198], 0);
    EXPECT_EQ(std::memcmp(&before, &Voice(0), sizeof(Channel)), 0);
    TavSetSoundControl(0xFF);
}

TEST_F(SoundMix, MonoOutput)
{
    so.stereo = 0;
    WriteDSP(VoiceReg(0, APU_VOL_LEFT), 0);
    WriteDSP(VoiceReg(0, APU_VOL_LEFT), 64);
    WriteDSP(APU_MVOL_LEFT, 100);
    WriteDSP(APU_KON, 0x01);
    // Mono folds (64 + 32) / 2 = 48: level 47, L = 1128; master (100 + 64) / 2 = 82.
    EXPECT_EQ(Voice(0).vol_left, 48);
    EXPECT_EQ(SoundData.master_side[0], 82);
    int16_t out[8];
    TavMixSamplesO(reinterpret_cast<uint8_t*>(out), 8, 0);
    for (int16_t s : out)
        EXPECT_EQ(s, 1128 * 82 / 128);
}

TEST_F(SoundMix, PlaybackRateChangeRecomputesSteps)
{
    TavSetPlaybackRate(32000);
    EXPECT_EQ(Voice(0).step, 67108u);  // 32768 Hz * 65536 / 32000
    WriteDSP(APU_EDL, 2);
    EXPECT_EQ(SoundData.echo_length, 2048);
    // A rate the ring cannot hold at EDL 15 gets the whole ring.
    TavSetPlaybackRate(96000);
    WriteDSP(APU_EDL, 15);
    EXPECT_EQ(SoundData.echo_length, SOUND_ECHO_RING);
    TavSetPlaybackRate(44100);
}

// A voice resumed from its saved fields plays on as if nothing happened: a
// four-block looped sample through the prediction filter, at a step that is
// no whole number of samples, frozen inside a block, and, interpolated, on
// the first sample of a block, whose step starts from the block before.
// (The cache of decoded blocks is not saved; without it each block is
// decoded from the history.)
TEST_F(SoundMix, VoiceResumedFromItsSavedFieldsPlaysOn)
{
    const uint8_t data[4][8] = {{0x17, 0x2F, 0x6A, 0xC1, 0x08, 0x9E, 0x35, 0xF4},
                                {0x71, 0xE2, 0x5B, 0x0C, 0xA9, 0x43, 0x8D, 0x26},
                                {0xD5, 0x38, 0x7E, 0x91, 0x4A, 0xE6, 0x0B, 0x6F},
                                {0x2C, 0x97, 0xF1, 0x54, 0x83, 0x1E, 0xB8, 0x6D}};
    const struct {
        const char* name;
        bool interpolated, block_start;
    } cases[] = {{"plain", false, false}, {"interpolated", true, false}, {"interpolated at a block start", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool interpolated = c.interpolated;
        SetUp();
        Settings.InterpolatedSound = interpolated ? 1 : 0;
        Settings.NoSampleCaching = 1;
        for (uint32_t b = 0; b < 4; b++)
            PutBlock(0x3000 + 9 * b, uint8_t(0x84 | (b == 3 ? 0x03 : 0)), data[b]);
        PutDirectory(kDir, 1, 0x3000, 0x3009);
        SetupVoice(1, 1, 0x0C35, 100, 90, 0x00, 0x00, 0x7F);
        WriteDSP(APU_KON, 0x02);
        MixFrames(1001);
        // Where the next output still interpolates inside the first sample,
        // from a sample far from the block before.
        if (c.block_start) {
            ASSERT_GT(FramesUntil(
                          [&] {
                              const Channel& v = Voice(1);
                              return v.sample_index == 0 && v.phase + v.step <= 0xFFFF &&
                                     std::abs(v.decoded[0] - v.sample) > 256;
                          },
                          20000),
                      0);
        }
        ASSERT_EQ(Voice(1).state, SOUND_GAIN);
        ASSERT_NE(Voice(1).phase, 0u);
        ASSERT_EQ(Voice(1).sample_index == 0, c.block_start);

        // What a state keeps, as the writer takes it.
        for (Channel& ch : SoundData.voices) {
            ch.saved_history[0] = int16_t(ch.history[0]);
            ch.saved_history[1] = int16_t(ch.history[1]);
        }
        std::vector<uint8_t> saved(size_t(SnapSoundData.values));
        PackFields(&SoundData, SnapSoundData, saved.data());
        const std::vector<uint8_t> ram(IAPU.RAM, IAPU.RAM + APU_RAM_SIZE);
        uint8_t dsp[128];
        std::memcpy(dsp, APU.DSPRegisters, sizeof dsp);
        const std::vector<int16_t> unbroken = MixFrames(3000);

        // A fresh unit loads them.
        SetUp();
        Settings.InterpolatedSound = interpolated ? 1 : 0;
        Settings.NoSampleCaching = 1;
        std::memcpy(IAPU.RAM, ram.data(), ram.size());
        std::memcpy(APU.DSPRegisters, dsp, sizeof dsp);
        TavSetSoundMute(true);
        UnpackFields(&SoundData, SnapSoundData, saved.data());
        TavCheckVoicesAfterSnapshotLoad();
        TavFixSoundAfterSnapshotLoad();
        TavSetSoundMute(false);
        const std::vector<int16_t> resumed = MixFrames(3000);
        size_t same = 0;
        while (same < resumed.size() && resumed[same] == unbroken[same])
            same++;
        EXPECT_EQ(same, resumed.size()) << "samples alike before the first difference";
    }
}

TEST_F(SoundMix, StateFixUpKeepsLoadedValuesInRange)
{
    WriteDSP(APU_EDL, 3);
    EchoOn(0x20);
    WriteDSP(APU_KON, 0x01);
    MixFrames(100);
    TavSetSoundMute(true);
    // What a damaged state file could bring.
    for (Channel& ch : SoundData.voices) {
        ch.state = 77;
        ch.height = 100000;
        ch.sample_index = 5000;
        ch.block_address = 0x123456;
        ch.pitch_hz = 0xFFFFFFFF;
        ch.env_step = 0xFFFFFFF0;
        ch.sustain_level = 1000;
        ch.saved_history[0] = -5;
    }
    Voice(2).state = SOUND_DECAY;
    SoundData.echo_pos = 99999;
    TavFixSoundAfterSnapshotLoad();
    TavSetSoundMute(false);
    EXPECT_EQ(Voice(0).state, SOUND_SILENT);
    EXPECT_EQ(Voice(2).state, SOUND_DECAY);
    EXPECT_EQ(Voice(2).height, 127);
    EXPECT_EQ(Voice(2).height24, 127 << 24);
    EXPECT_LE(Voice(2).sample_index, 15u);
    EXPECT_LE(Voice(2).block_address, 0xFFFFu);
    EXPECT_LE(Voice(2).pitch_hz, 0x3FFFu * 8);
    EXPECT_EQ(Voice(2).history[0], -5);
    EXPECT_EQ(Voice(2).next_sample, Voice(2).decoded[Voice(2).sample_index]);
    EXPECT_LT(SoundData.echo_pos, SoundData.echo_length);
    MixFrames(44100);
}

}  // namespace
