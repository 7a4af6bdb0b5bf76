// Envelope timing, counted in output frames of a keyed constant sample.
#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

class SoundEnvelope : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        PutConstantSample(0, 0x1000);
    }
    void KeyOn(int v) { WriteDSP(APU_KON, uint8_t(1 << v)); }
};

TEST_F(SoundEnvelope, AttackReachesFullHeight)
{
    // Attack field 10 (40 ms): 2377 per frame, 63 steps of 2 to pass 125.
    SetupVoice(0, 0, 0x1000, 64, 64, 0x8A, 0xE0, 0);
    KeyOn(0);
    EXPECT_EQ(Voice(0).state, SOUND_ATTACK);
    EXPECT_EQ(Voice(0).env_step, 2377u);
    int n = FramesUntil([&] { return Voice(0).state != SOUND_ATTACK; }, 100000);
    EXPECT_EQ(n, 1737);
    EXPECT_EQ(Voice(0).height, 127);
    // Sustain level 8 skips decay; sustain rate 0 holds the height.
    EXPECT_EQ(Voice(0).state, SOUND_SUSTAIN);
    MixFrames(1000);
    EXPECT_EQ(Voice(0).height, 127);
}

TEST_F(SoundEnvelope, ReleaseFrom127)
{
    // Key-off releases over 8 ms: 23777 per frame, 254 steps of 0x7F0000.
    SetupVoice(0, 0, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    KeyOn(0);
    EXPECT_EQ(Voice(0).state, SOUND_GAIN);
    EXPECT_EQ(Voice(0).height, 127);
    WriteDSP(APU_KOFF, 0x01);
    EXPECT_EQ(Voice(0).state, SOUND_RELEASE);
    int n = FramesUntil([&] { return Voice(0).state == SOUND_SILENT; }, 100000);
    EXPECT_EQ(n, 701);
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x01);
}

struct GainCase {
    const char* what;
    uint8_t start_gain;   // GAIN at key-on
    uint8_t change_gain;  // GAIN written right after key-on (0: none)
    int32_t end_state;    // the state the count waits for
    int frames;           // -1: never within the limit
    int32_t end_height;
};

TEST_F(SoundEnvelope, GainModes)
{
    const GainCase cases[] = {
        // 47554 per frame, 63 linear steps; then direct gain at 127.
        {"linear increase", 0xDF, 0, SOUND_GAIN, 87, 127},
        // From height 100, steps of 0x7F0000 above 94: 53 steps at 40867.
        {"bent increase", 0x64, 0xFF, SOUND_GAIN, 85, 127},
        // 9 ms over 619 steps: 102209 per frame, 1238 steps of 255/256.
        {"exponential decrease", 0x7F, 0xBF, SOUND_SILENT, 794, 0},
        // Keyed at height 0: the first step ends the voice.
        {"linear decrease", 0x9F, 0, SOUND_SILENT, 2, -2},
        // Rate field 0 never steps: the voice stays keyed at height 0.
        {"linear decrease, rate 0", 0x80, 0, SOUND_SILENT, -1, 0},
        {"exponential decrease, rate 0", 0xA0, 0, SOUND_SILENT, -1, 0},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SetupVoice(0, 0, 0x1000, 64, 64, 0x00, 0x00, c.start_gain);
        KeyOn(0);
        if (c.change_gain)
            WriteDSP(VoiceReg(0, APU_GAIN), c.change_gain);
        int n = FramesUntil([&] { return Voice(0).state == c.end_state; }, 3000);
        EXPECT_EQ(n, c.frames);
        EXPECT_EQ(Voice(0).height, c.end_height);
        if (c.end_state == SOUND_GAIN) {
            EXPECT_EQ(Voice(0).mode, MODE_GAIN);
            MixFrames(500);
            EXPECT_EQ(Voice(0).height, 127);
        }
    }
}

TEST_F(SoundEnvelope, SampleWithoutLoopEndsAndSetsEndx)
{
    // Two blocks, the second with the end bit and no loop. Step 48695: the
    // index passes 32 after 43.07 frames, one more source step ends it.
    PutBlock(0x1100, 0x00, 0x11);
    PutBlock(0x1109, 0x01, 0x11);
    PutDirectory(kDir, 1, 0x1100, 0x1100);
    SetupVoice(0, 1, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    EXPECT_EQ(Voice(0).step, 48695u);
    KeyOn(0);
    EXPECT_EQ(APU.KeyedVoices, 0x01);
    int n = FramesUntil([&] { return Voice(0).state == SOUND_SILENT; }, 1000);
    EXPECT_EQ(n, 44);
    EXPECT_EQ(APU.DSPRegisters[APU_KON] & 1, 0);
    EXPECT_EQ(APU.KeyedVoices, 0);
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x01);
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x00);
}

TEST_F(SoundEnvelope, LoopingSampleSetsEndxAndGoesOn)
{
    SetupVoice(0, 0, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    KeyOn(0);
    MixFrames(20);  // 15 source steps: still in the first pass
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x00);
    MixFrames(20);
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x01);
    EXPECT_EQ(Voice(0).state, SOUND_GAIN);
    EXPECT_EQ(Voice(0).block_address, 0x1009u);
    MixFrames(30);
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x01);
}

TEST_F(SoundEnvelope, StepLimitsOfTheFirstIndex)
{
    SetupVoice(0, 0, 0x0100, 64, 64, 0x00, 0x00, 0x7F);  // step below 0x10000
    KeyOn(0);
    MixFrames(1);
    EXPECT_EQ(Voice(0).sample_index, 1u);
    SetUp();
    PutConstantSample(0, 0x1000);
    // Register pitches stay below 0x100000 at 44100 Hz; set the step itself.
    SetupVoice(0, 0, 0x0000, 64, 64, 0x00, 0x00, 0x7F);
    KeyOn(0);
    Voice(0).step = 0x180000;
    so.voice_mask = 0;
    MixFrames(1);
    EXPECT_EQ(Voice(0).decode_pending, 1);  // masked: nothing moved
    so.voice_mask = 0xFF;
    // One frame decodes, starts at index 15, then advances 24 more.
    MixFrames(1);
    EXPECT_EQ(Voice(0).decode_pending, 0);
    EXPECT_EQ(Voice(0).sample_index, (15u + 24u) % 16u);
}

}  // namespace
