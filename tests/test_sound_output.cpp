// The sound output lifecycle through the host port: opening the stream,
// its failure, and the stream callback pulling mixed samples.
#include <algorithm>

#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

// Drives the sound device's life cycle through the headless port, from a failed open and a
// quality-zero open to a working stream whose callback is pulled by hand, and then checks what a
// sound CPU reset changes. The tests share the globals so, SoundData, APU and kv_headless_sound,
// so a stream test resets the port before it sets its own conditions. The stream test must open
// the device, reset the sound, set up the voice and key it on, in that order, before it pulls
// samples.
class SoundOutput : public SoundTest {
protected:
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed ASSERT, so the device is closed and the
        // global quiet flag put back on early exits too.
        TavCloseSoundDevice();
        KVHeadlessReset();
        tav_headless_quiet = false;
        SoundTest::TearDown();
    }
};

TEST_F(SoundOutput, OpenFailureIsReported)
{
    KVHeadlessReset();
    kv_headless_sound.fail_create = true;
    tav_headless_quiet = true;
    tav_headless_messages.clear();
    EXPECT_FALSE(TavInitSound(4, true, 0));
    // This must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(tav_headless_messages.empty());
    EXPECT_NE(tav_headless_messages.back().find("Sound device open failed"), std::string::npos);
    EXPECT_EQ(so.device, -1);
    EXPECT_EQ(so.playback_rate, 0u);
    EXPECT_EQ(so.mute, 1);
}

TEST_F(SoundOutput, QualityZeroOpensNothing)
{
    KVHeadlessReset();
    EXPECT_TRUE(TavInitSound(8, false, 0));  // 8 & 7 is 0
    EXPECT_FALSE(kv_headless_sound.open);
    EXPECT_EQ(so.playback_rate, 0u);
    EXPECT_EQ(so.stereo, 0);
    EXPECT_EQ(so.voice_mask, 255);
    EXPECT_EQ(so.noise_lfsr, 1);
}

TEST_F(SoundOutput, StreamPullsTheMix)
{
    KVHeadlessReset();
    tav_headless_quiet = true;
    ASSERT_TRUE(TavInitSound(4, true, 4096));
    ASSERT_TRUE(kv_headless_sound.open);
    // The port's open leaves 44100 Hz 16-bit stereo, unmuted, voice mask 0.
    EXPECT_EQ(so.playback_rate, 44100u);
    EXPECT_EQ(so.buffer_size, 4096);
    EXPECT_EQ(so.sixteen_bit, 1);
    EXPECT_EQ(so.mute, 0);
    EXPECT_EQ(so.voice_mask, 0);

    // The sound reset of a cartridge load, then a voice as in the mixer tests.
    TavResetSound(true);
    TavSetEchoEnable(0);
    PutConstantSample(0, 0x1000);
    WriteDSP(APU_MVOL_RIGHT, 64);
    SetupVoice(0, 0, 0x1000, 64, -32, 0x00, 0x00, 0x7F);
    WriteDSP(APU_FLG, 0x20);
    WriteDSP(APU_KON, 0x01);
    // The fill value 7 matches none of the expected samples, so a position the pull leaves
    // unwritten fails. The 4096 samples are 2048 stereo frames, or 8192 bytes.
    std::vector<int16_t> pulled(4096, 7);
    ASSERT_TRUE(KVHeadlessPullSound(pulled.data(), int(pulled.size() * 2)));
    // Samples are interleaved, left at even indexes and right at odd ones. The right side is
    // negative because its voice volume is -32.
    for (size_t i = 0; i < pulled.size(); i += 2) {
        ASSERT_EQ(pulled[i], 1500) << i;
        ASSERT_EQ(pulled[i + 1], -372) << i;
    }
    TavSetSoundMute(true);
    ASSERT_TRUE(KVHeadlessPullSound(pulled.data(), int(pulled.size() * 2)));
    // The buffer still holds 1500 and -372 from the first pull, so zeros show that a muted pull
    // writes silence instead of leaving the buffer alone.
    EXPECT_TRUE(std::all_of(pulled.begin(), pulled.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace

namespace {

using namespace soundtest;

class SoundReset : public SoundTest {};

TEST_F(SoundReset, SoundCpuResetSilencesAndKeepsTheRest)
{
    PutConstantSample(0, 0x1000);
    SetupVoice(0, 0, 0x1000, 64, -32, 0x00, 0x00, 0x7F);
    // Tap 0, the echo delay and FLG get values other than those expected after the reset, so 127,
    // length 1 and $60 below must come from the reset.
    WriteDSP(VoiceReg(0, APU_C0), 100);
    WriteDSP(APU_EDL, 2);
    WriteDSP(APU_EON, 0x01);
    WriteDSP(APU_FLG, 0x00);
    WriteDSP(APU_KON, 0x01);
    MixFrames(50);
    // Saved after mixing and before the reset, so the last checks compare with the running voice
    // and not with fixed numbers.
    const uint32_t step = Voice(0).step, address = Voice(0).block_address;
    const int16_t master = SoundData.master_left;
    // Without this precondition the later check for 0 would also pass if echo had never been
    // switched on.
    ASSERT_EQ(SoundData.echo_mask, 1);

    TavResetAPU();
    EXPECT_EQ(Voice(0).state, SOUND_SILENT);
    EXPECT_EQ(Voice(0).vol_left, 0);
    EXPECT_EQ(Voice(0).phase, 0u);
    EXPECT_EQ(so.mute, 1);
    EXPECT_EQ(so.voice_mask, 255);
    EXPECT_EQ(so.noise_lfsr, 1);
    EXPECT_EQ(SoundData.echo_mask, 0);
    EXPECT_EQ(SoundData.echo_length, 1);
    EXPECT_EQ(SoundData.fir_bypass, 1);
    EXPECT_EQ(FilterTaps[0], 127);
    EXPECT_EQ(APU.DSPRegisters[APU_FLG], 0x60);
    // Steps, block positions and the master volume are left as they were.
    EXPECT_EQ(Voice(0).step, step);
    EXPECT_EQ(Voice(0).block_address, address);
    EXPECT_EQ(SoundData.master_left, master);
    EXPECT_EQ(Voice(0).echo_acc, DummyEchoBuffer);
}

}  // namespace
