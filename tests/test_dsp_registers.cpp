// S-DSP register writes and reads: what each one does to the voice model.
#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

class DspRegisters : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        PutConstantSample(0, 0x1000);
    }
};

TEST_F(DspRegisters, ChangeTestedRegistersCallTheirSetterOnce)
{
    WriteDSP(VoiceReg(1, APU_VOL_LEFT), 40);
    EXPECT_EQ(Voice(1).vol_left, 40);
    // Marking the voice shows whether the setter ran again.
    Voice(1).vol_left = 99;
    WriteDSP(VoiceReg(1, APU_VOL_LEFT), 40);
    EXPECT_EQ(Voice(1).vol_left, 99);
    WriteDSP(VoiceReg(1, APU_VOL_RIGHT), 0);
    EXPECT_EQ(Voice(1).vol_left, 99);
    WriteDSP(VoiceReg(1, APU_VOL_RIGHT), 0xF0);
    EXPECT_EQ(Voice(1).vol_left, 40);
    EXPECT_EQ(Voice(1).vol_right, -16);

    WriteDSP(APU_MVOL_LEFT, 127);  // equal to what the fixture wrote
    SoundData.master_left = 5;
    WriteDSP(APU_MVOL_LEFT, 127);
    EXPECT_EQ(SoundData.master_left, 5);
    WriteDSP(APU_MVOL_LEFT, 0x80);
    EXPECT_EQ(SoundData.master_left, -128);
    EXPECT_EQ(SoundData.master_side[0], -128);

    WriteDSP(APU_PMON, 0x07);
    EXPECT_EQ(SoundData.pmon_mask, 0x06);  // voice 0 is never modulated
    SoundData.pmon_mask = 0;
    WriteDSP(APU_PMON, 0x07);
    EXPECT_EQ(SoundData.pmon_mask, 0);

    // PITCH recomputes the step on every write, changed or not.
    SetPitch(2, 0x1000);
    EXPECT_EQ(Voice(2).step, 48695u);
    EXPECT_EQ(Voice(2).pitch_hz, 32768u);
    Voice(2).step = 0;
    SetPitch(2, 0x1000);
    EXPECT_EQ(Voice(2).step, 48695u);
    // The top two bits of PITCH high are not part of the pitch.
    WriteDSP(VoiceReg(2, APU_P_HIGH), 0xD0);
    EXPECT_EQ(Voice(2).pitch_hz, 0x1000u * 8);
}

TEST_F(DspRegisters, KeyOnAndKeyOff)
{
    SetupVoice(0, 0, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    SetupVoice(1, 0, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    APU.DSPRegisters[APU_ENDX] = 0x03;
    WriteDSP(APU_KON, 0x01);
    EXPECT_EQ(APU.KeyedVoices, 0x01);
    EXPECT_EQ(APU.DSPRegisters[APU_KON], 0x01);
    EXPECT_EQ(APU.DSPRegisters[APU_ENDX], 0x02);
    EXPECT_EQ(Voice(0).state, SOUND_GAIN);
    EXPECT_EQ(Voice(0).block_address, 0x1000u);
    EXPECT_EQ(Voice(0).decode_pending, 1);

    WriteDSP(APU_KON, 0x00);  // nothing, not even the store
    EXPECT_EQ(APU.DSPRegisters[APU_KON], 0x01);

    // KOFF of voices 0 and 1 while only voice 0 is keyed releases voice 0.
    Voice(1).state = SOUND_GAIN;
    WriteDSP(APU_KOFF, 0x03);
    EXPECT_EQ(Voice(0).state, SOUND_RELEASE);
    EXPECT_EQ(Voice(0).mode, MODE_RELEASE);
    EXPECT_EQ(Voice(1).state, SOUND_GAIN);
    EXPECT_EQ(APU.KeyedVoices, 0x00);
    EXPECT_EQ(APU.DSPRegisters[APU_KON], 0x00);
    EXPECT_EQ(APU.DSPRegisters[APU_KOFF], 0x03);
    WriteDSP(APU_KOFF, 0x00);
    EXPECT_EQ(APU.DSPRegisters[APU_KOFF], 0x00);

    // A releasing voice ignores envelope writes until its next key-on.
    WriteDSP(VoiceReg(0, APU_ADSR1), 0x8F);
    WriteDSP(VoiceReg(0, APU_GAIN), 0x40);
    EXPECT_EQ(Voice(0).state, SOUND_RELEASE);
    EXPECT_EQ(Voice(0).env_step, 23777u);
}

TEST_F(DspRegisters, EndxAndEnvxReads)
{
    APU.DSPRegisters[APU_ENDX] = 0x81;
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x81);
    EXPECT_EQ(ReadDSP(APU_ENDX), 0x00);
    APU.DSPRegisters[APU_ENDX] = 0x81;
    WriteDSP(APU_ENDX, 0x55);  // any write clears
    EXPECT_EQ(APU.DSPRegisters[APU_ENDX], 0x00);
    // Register numbers above $7F read as their low seven bits.
    APU.DSPRegisters[APU_DIR] = 0x12;
    EXPECT_EQ(ReadDSP(0x80 | APU_DIR), 0x12);
    WriteDSP(0x80 | APU_DIR, 0x34);
    EXPECT_EQ(APU.DSPRegisters[APU_DIR], 0x12);

    // ADSR attack 40 ms: a sounding voice with a height.
    SetupVoice(0, 0, 0x1000, 64, 64, 0x8A, 0xE0, 0x00);
    SetupVoice(1, 0, 0x1000, 64, 64, 0x00, 0x00, 0x50);
    WriteDSP(APU_KON, 0x03);
    MixFrames(200);
    ASSERT_GT(Voice(0).height, 0);
    EXPECT_EQ(ReadDSP(VoiceReg(0, APU_ENVX)), 0);  // without "-envx"
    Settings.Envx = 1;
    EXPECT_EQ(ReadDSP(VoiceReg(0, APU_ENVX)), Voice(0).height);
    EXPECT_EQ(ReadDSP(VoiceReg(1, APU_ENVX)), 0);  // direct gain
    // OUTX reads what was last written to it.
    WriteDSP(VoiceReg(1, APU_OUTX), 0x42);
    EXPECT_EQ(ReadDSP(VoiceReg(1, APU_OUTX)), 0x42);
}

TEST_F(DspRegisters, EnvelopeProgramming)
{
    // Attack field 15 (1 ms) without sound sync and sustain level below 8
    // starts the voice in decay at height 127.
    SetupVoice(0, 0, 0x1000, 64, 64, 0x8F, 0x60, 0x00);
    WriteDSP(APU_KON, 0x01);
    EXPECT_EQ(Voice(0).attack_ms, 0u);
    EXPECT_EQ(Voice(0).state, SOUND_DECAY);
    EXPECT_EQ(Voice(0).height, 127);
    EXPECT_EQ(Voice(0).target, 4 * 127 / 8);
    EXPECT_EQ(Voice(0).level_left, 63);
    // With sound sync the 1 ms attack stays.
    Settings.SoundSync = 1;
    WriteDSP(APU_KON, 0x01);
    Settings.SoundSync = 0;
    EXPECT_EQ(Voice(0).state, SOUND_ATTACK);
    EXPECT_EQ(Voice(0).env_step, 95108u);

    // GAIN decreases with rate field 0 leave the envelope still.
    for (uint8_t gain : {uint8_t(0x80), uint8_t(0xA0)}) {
        SCOPED_TRACE(int(gain));
        SetupVoice(2, 0, 0x1000, 64, 64, 0x00, 0x00, gain);
        WriteDSP(APU_KON, 0x04);
        EXPECT_EQ(Voice(2).direction, 0);
        EXPECT_EQ(Voice(2).env_step, 0u);
        WriteDSP(VoiceReg(2, APU_GAIN), 0);
    }

    // Once in a gain mode, ADSR1 does not switch a voice back to ADSR.
    SetupVoice(3, 0, 0x1000, 64, 64, 0x00, 0x00, 0x40);
    WriteDSP(APU_KON, 0x08);
    WriteDSP(VoiceReg(3, APU_ADSR1), 0x8A);
    EXPECT_EQ(Voice(3).mode, MODE_GAIN);
    EXPECT_EQ(Voice(3).height, 0x40);
    WriteDSP(VoiceReg(3, APU_GAIN), 0x10);  // ADSR1 bit 7 still selects ADSR: refused
    EXPECT_EQ(Voice(3).height, 0x40);
    WriteDSP(VoiceReg(3, APU_ADSR1), 0x0A);
    WriteDSP(VoiceReg(3, APU_GAIN), 0x11);
    EXPECT_EQ(Voice(3).height, 0x11);
}

TEST_F(DspRegisters, Volumes)
{
    WriteDSP(VoiceReg(0, APU_VOL_LEFT), 0x81);  // -127
    WriteDSP(VoiceReg(0, APU_GAIN), 0x7F);
    WriteDSP(APU_KON, 0x01);
    EXPECT_EQ(Voice(0).level_left, -126);  // -127 * 127 / 128 toward zero

    so.stereo = 0;
    WriteDSP(VoiceReg(1, APU_VOL_LEFT), 0xF6);   // -10
    WriteDSP(VoiceReg(1, APU_VOL_RIGHT), 0x1F);  // 31
    EXPECT_EQ(Voice(1).vol_left, 20);            // (10 + 31) / 2
    so.stereo = 1;

    Settings.NoMasterVolume = 1;
    WriteDSP(APU_MVOL_LEFT, 0x10);
    EXPECT_EQ(SoundData.master_left, 127);
    EXPECT_EQ(SoundData.master_right, 127);
    EXPECT_EQ(SoundData.master_side[0], 127);
    Settings.NoMasterVolume = 0;

    Settings.ReverseStereo = 1;
    WriteDSP(APU_EVOL_LEFT, 0x20);
    Settings.ReverseStereo = 0;
    EXPECT_EQ(SoundData.echo_left, 0x20);
    EXPECT_EQ(SoundData.echo_side[1], 0x20);
}

TEST_F(DspRegisters, FilterBypass)
{
    struct {
        int8_t taps[8];
        uint8_t bypass;
    } cases[] = {
        {{127, 0, 0, 0, 0, 0, 0, 0}, 1}, {{0, 0, 0, 0, 0, 0, 0, 0}, 1},  {{126, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{127, 0, 0, 0, 0, 0, 0, 1}, 0}, {{-1, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        for (int t = 0; t < 8; t++)
            WriteDSP(VoiceReg(t, APU_C0), uint8_t(c.taps[t]));
        EXPECT_EQ(SoundData.fir_bypass, c.bypass);
        EXPECT_EQ(FilterTaps[7], c.taps[7]);
    }
}

TEST_F(DspRegisters, EchoSwitches)
{
    WriteDSP(APU_EDL, 15);
    EXPECT_EQ(SoundData.echo_length, 21168);
    WriteDSP(APU_EON, 0x01);
    EXPECT_EQ(SoundData.echo_mask, 0);  // echo writes are off (FLG bit 5)
    EXPECT_EQ(SoundData.eon_written, 1);
    EXPECT_EQ(Voice(0).echo_acc, DummyEchoBuffer);

    Echo[5] = 77;
    WriteDSP(APU_FLG, 0x00);  // echo writes on: the ring is cleared as echo starts
    EXPECT_EQ(SoundData.echo_write, 1);
    EXPECT_EQ(SoundData.echo_mask, 1);
    EXPECT_EQ(Echo[5], 0);
    EXPECT_EQ(Voice(0).echo_acc, EchoBuffer);
    Echo[5] = 77;
    WriteDSP(APU_EON, 0x03);  // another nonzero mask keeps the ring
    EXPECT_EQ(Echo[5], 77);
    EXPECT_EQ(Voice(1).echo_acc, EchoBuffer);

    SoundData.echo_pos = 20000;
    WriteDSP(APU_EDL, 1);
    EXPECT_EQ(SoundData.echo_length, 1410);
    EXPECT_LT(SoundData.echo_pos, 1410);
    WriteDSP(APU_EDL, 0);
    EXPECT_EQ(SoundData.echo_length, 0);
    EXPECT_EQ(SoundData.echo_pos, 0);

    for (uint8_t efb : {uint8_t(0x7F), uint8_t(0x80), uint8_t(0xC0)}) {
        WriteDSP(APU_EFB, efb);
        EXPECT_EQ(SoundData.feedback, int8_t(efb));
    }

    Settings.NoEcho = 1;
    WriteDSP(APU_EON, 0x07);
    EXPECT_EQ(SoundData.echo_mask, 0);
    Settings.NoEcho = 0;
}

TEST_F(DspRegisters, FlagRegister)
{
    // Noise voices follow the noise rate of FLG at once.
    SetupVoice(0, 0, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    WriteDSP(APU_NON, 0x01);
    WriteDSP(APU_KON, 0x01);
    EXPECT_EQ(Voice(0).sound_type, SOUND_NOISE);
    WriteDSP(APU_FLG, 0x1F);
    EXPECT_EQ(SoundData.noise_rate_hz, 32000);
    EXPECT_EQ(Voice(0).step, uint32_t(32000ull * 65536 / 44100));
    // Bit 6 mutes until the next FLG write or the host's next unmute.
    WriteDSP(APU_FLG, 0x40);
    EXPECT_EQ(so.mute, 1);
    WriteDSP(APU_FLG, 0x00);
    EXPECT_EQ(so.mute, 0);

    // Soft reset: the register keeps the low bits with mute and echo off.
    APU.DSPRegisters[APU_ENDX] = 0xFF;
    FilterTaps[0] = 5;
    WriteDSP(APU_FLG, 0x9F);
    EXPECT_EQ(APU.DSPRegisters[APU_FLG], 0x7F);
    EXPECT_EQ(APU.DSPRegisters[APU_ENDX], 0);
    EXPECT_EQ(APU.DSPRegisters[APU_KON], 0);
    EXPECT_EQ(Voice(0).state, SOUND_SILENT);
    EXPECT_EQ(so.mute, 1);
    EXPECT_EQ(so.noise_lfsr, 1);
    EXPECT_EQ(SoundData.echo_write, 0);
    EXPECT_EQ(FilterTaps[0], 127);
    EXPECT_EQ(SoundData.echo_length, 1);
}

}  // namespace
