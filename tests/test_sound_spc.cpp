// A sound program on the real SPC700 drives the S-DSP through $F2/$F3: the
// voice it keys on is heard with the values worked out by hand, and the ENDX
// bits it reads back reach the main CPU's port.
#include <vector>

#include "sound/spc700.h"
#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

class SoundSpc : public SoundTest {
protected:
    std::vector<uint8_t> code;

    void Dsp(uint8_t reg, uint8_t value)
    {
        code.insert(code.end(), {0x8F, reg, 0xF2, 0x8F, value, 0xF3});  // MOV $F2,#reg; MOV $F3,#value
    }

    // Loads the program at $0400 (above the sample directory) followed by BRA
    // to itself and runs it.
    void Run()
    {
        code.insert(code.end(), {0x2F, 0xFE});
        std::copy(code.begin(), code.end(), IAPU.RAM + 0x0400);
        IAPU.PC = 0x0400;
        IAPU.Running = 1;
        APU.Clock = 0;
        TavAPUCatchUp(int32_t(code.size()) * 5 * 14 + 200);
        code.clear();
    }
};

TEST_F(SoundSpc, ProgramKeysOnAVoiceAndReadsEndx)
{
    IAPU.ClocksPerCycle = 14;
    TavResetAPU();
    SetUp();  // the fixture's clean voice state over the new cost table
    PutConstantSample(0, 0x1000);
    Dsp(APU_DIR, kDir);
    Dsp(APU_VOL_LEFT, 64);
    Dsp(APU_VOL_RIGHT, 0xE0);
    Dsp(APU_P_LOW, 0x00);
    Dsp(APU_P_HIGH, 0x10);
    Dsp(APU_SRCN, 0);
    Dsp(APU_GAIN, 0x7F);
    Dsp(APU_MVOL_LEFT, 127);
    Dsp(APU_MVOL_RIGHT, 64);
    Dsp(APU_FLG, 0x20);
    Dsp(APU_KON, 0x01);
    Run();
    EXPECT_EQ(Voice(0).state, SOUND_GAIN);
    EXPECT_EQ(APU.KeyedVoices, 0x01);

    std::vector<int16_t> out = MixFrames(40);  // the loop point is passed once
    EXPECT_EQ(out[0], 1500);
    EXPECT_EQ(out[1], -372);
    EXPECT_EQ(out[78], 1500);

    // MOV $F2,#$7C; MOV A,$F3; MOV $F4,A
    code = {0x8F, APU_ENDX, 0xF2, 0xE4, 0xF3, 0xC4, 0xF4};
    Run();
    EXPECT_EQ(APU.OutPorts[0], 0x01);
    EXPECT_EQ(APU.DSPRegisters[APU_ENDX], 0x00);

    Dsp(APU_KOFF, 0x01);
    Run();
    EXPECT_EQ(Voice(0).state, SOUND_RELEASE);
}

}  // namespace
