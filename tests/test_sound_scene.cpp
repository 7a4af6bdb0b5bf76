// Eight voices with every feature on at once, mixed for one second; the
// output hash was stored once the exact-value tests passed.
#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

class SoundScene : public SoundTest {
protected:
    // Samples 0-5: a mix of ranges and all four filters; 5 does not loop.
    void PutSamples()
    {
        PutConstantSample(0, 0x1000);
        const uint8_t ramp[8] = {0x01, 0x23, 0x45, 0x67, 0x76, 0x54, 0x32, 0x10};
        const uint8_t saw[8] = {0x7F, 0xED, 0xCB, 0xA9, 0x87, 0x65, 0x43, 0x21};
        PutBlock(0x1100, 0x84, ramp);  // range 8, filter 1
        PutBlock(0x1109, 0x87, saw);   // filter 1, end, loop
        PutDirectory(kDir, 1, 0x1100, 0x1100);
        PutBlock(0x1200, 0x68, saw);   // range 6, filter 2
        PutBlock(0x1209, 0x6B, ramp);  // filter 2, end, loop back to the second block
        PutDirectory(kDir, 2, 0x1200, 0x1209);
        PutBlock(0x1300, 0x7C, ramp);  // range 7, filter 3
        PutBlock(0x1309, 0x7F, saw);
        PutDirectory(kDir, 3, 0x1300, 0x1300);
        PutBlock(0x1400, 0xB0, saw);
        PutBlock(0x1409, 0xB3, ramp);
        PutDirectory(kDir, 4, 0x1400, 0x1409);
        PutBlock(0x1500, 0xC0, ramp);
        PutBlock(0x1509, 0xC1, saw);  // end without loop
        PutDirectory(kDir, 5, 0x1500, 0x1500);
    }

    std::vector<int16_t> Play()
    {
        PutSamples();
        SetupVoice(0, 0, 0x0800, 100, 20, 0x9E, 0x55, 0x00);  // ADSR; modulates voice 1
        SetupVoice(1, 1, 0x0A00, 60, 60, 0x00, 0x00, 0x7F);
        SetupVoice(2, 0, 0x1000, -40, 70, 0x00, 0x00, 0xF8);  // noise, bent increase
        SetupVoice(3, 2, 0x0C3A, 80, -80, 0x00, 0x00, 0x7F);
        SetupVoice(4, 3, 0x0555, 50, 90, 0xFA, 0xE8, 0x00);  // released half-way
        SetupVoice(5, 5, 0x1000, 90, 90, 0x00, 0x00, 0x60);  // runs out
        SetupVoice(6, 4, 0x3FFF, 30, 30, 0x00, 0x00, 0x7F);
        SetupVoice(7, 2, 0x0345, -70, -50, 0x00, 0x00, 0xB4);  // exponential decrease
        WriteDSP(APU_PMON, 0x02);
        WriteDSP(APU_NON, 0x04);
        const int8_t taps[8] = {0x40, 0x20, 0x10, 0, 0, 0, -0x10, 0x08};
        for (int t = 0; t < 8; t++)
            WriteDSP(VoiceReg(t, APU_C0), uint8_t(taps[t]));
        WriteDSP(APU_EDL, 3);
        WriteDSP(APU_EFB, 0x30);
        WriteDSP(APU_EVOL_LEFT, 0x30);
        WriteDSP(APU_EVOL_RIGHT, 0xD0);
        WriteDSP(APU_EON, 0x1B);
        WriteDSP(APU_MVOL_LEFT, 0x60);
        WriteDSP(APU_MVOL_RIGHT, 0x50);
        WriteDSP(APU_FLG, 0x14);  // echo writes on, noise rate 400 Hz
        WriteDSP(APU_KON, 0xFF);
        WriteDSP(APU_GAIN | 0x70, 0xB4);  // rewriting GAIN leaves voice 7 as it is

        // One second in host-sized calls; voice 4 is keyed off half-way.
        std::vector<int16_t> out(88200);
        for (int i = 0; i < 88200; i += 2048) {
            if (i == 43008)
                WriteDSP(APU_KOFF, 0x10);
            const int n = std::min(2048, 88200 - i);
            TavMixSamplesO(reinterpret_cast<uint8_t*>(out.data() + i), n, 0);
        }
        return out;
    }
};

TEST_F(SoundScene, EightVoicesForOneSecond)
{
    struct {
        const char* what;
        bool interpolated, uncached, mono;
        uint64_t hash;
    } cases[] = {
        {"plain", false, false, false, 0xf9ac481bd47ecbb7ull},
        // Filtered loops revisit blocks with another history: the cache
        // keeps the first decode, so turning it off changes the sound.
        {"no sample caching", false, true, false, 0x8527feed21ea88d0ull},
        {"interpolated", true, false, false, 0x3a36afc587830eadull},
        {"mono", false, false, true, 0xa7276170486f1d02ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Settings.InterpolatedSound = c.interpolated;
        Settings.NoSampleCaching = c.uncached;
        if (c.mono)
            so.stereo = 0;
        std::vector<int16_t> out = Play();
        int peak = 0;
        for (int16_t s : out)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 2000);
        EXPECT_EQ(Voice(5).state, SOUND_SILENT);
        EXPECT_EQ(Voice(4).state, SOUND_SILENT);
        const uint64_t hash = Fnv1a(out.data(), out.size() * 2);
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

}  // namespace
