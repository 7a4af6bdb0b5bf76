// The S-DSP write trace file: the lines a sound driver's writes produce.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

// Drives S-DSP writes with tracing on and compares the whole trace file with the expected text.
// SetUp makes a fresh temporary directory current, so the trace file is absent when a test begins.
// Log reads the file back and is called after tracing is closed, when buffered lines have reached
// the disk.
class DspTrace : public SoundTest {
protected:
    std::filesystem::path old_dir, dir;

    void SetUp() override
    {
        SoundTest::SetUp();
        old_dir = std::filesystem::current_path();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char templ[] = "/tmp/tavrix-dsp-trace-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        // The trace is closed and the directory left before the directory is deleted.
        TavOpenCloseSoundTracingFile(false);
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
        SoundTest::TearDown();
    }
    std::string Log()
    {
        std::ifstream in(dir / "sound_trace.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(DspTrace, LinesOfTheInterestingWrites)
{
    // These writes come before the file is opened and leave no line; they key voice 0 and set PMON
    // bit 1.
    PutConstantSample(0, 0x1000);
    SetupVoice(0, 0, 0x1000, 64, 64, 0x00, 0x00, 0x7F);
    WriteDSP(APU_PMON, 0x02);
    WriteDSP(APU_KON, 0x01);

    TavOpenCloseSoundTracingFile(true);
    Settings.TraceSoundDsp = 1;
    ICPU.LinesRun = 42;
    WriteDSP(APU_PMON, 0x06);  // voice 1 kept, voice 2 on
    WriteDSP(APU_KOFF, 0x03);  // only voice 0 is keyed
    WriteDSP(VoiceReg(1, APU_VOL_LEFT), 0xF0);
    WriteDSP(VoiceReg(1, APU_VOL_LEFT), 0xF0);  // unchanged: no line
    WriteDSP(VoiceReg(2, APU_P_LOW), 0x34);
    WriteDSP(VoiceReg(3, APU_ADSR1), 0x8F);
    WriteDSP(APU_NON, 0x01);
    WriteDSP(APU_MVOL_LEFT, 0x90);
    WriteDSP(APU_DIR, kDir);
    WriteDSP(APU_FLG, 0x40);
    WriteDSP(APU_ENDX, 0);
    WriteDSP(APU_FLG, 0x80);
    WriteDSP(APU_EFB, 0x10);  // no line
    Settings.TraceSoundDsp = 0;
    WriteDSP(APU_PMON, 0x00);  // switch off: no line
    TavOpenCloseSoundTracingFile(false);

    // "12(on)" is voice 1, already on, followed by voice 2 switched on. Volumes print as signed
    // decimals ($F0 is -16, $90 is -112), the pitch byte $34 as 52, ADSR1 and the directory in
    // hex.
    EXPECT_EQ(Log(), "[42] FreqMod:12(on),\n"
                     "[42] Key off:0,1,\n"
                     "[42] 1 volume left: -16\n"
                     "[42] 2 freq low: 52\n"
                     "[42] 3 adsr1: 8f\n"
                     "[42] Noise:0(on),\n"
                     "[42] Master volume left:-112\n"
                     "[42] Sample directory to: 02\n"
                     "[42] Mute sound\n"
                     "[42] TavReset ENDX\n"
                     "[42] DSP reset\n");
}

TEST_F(DspTrace, NothingWithoutAFile)
{
    // The switch alone must create no file, even when the trace function is called directly.
    Settings.TraceSoundDsp = 1;
    WriteDSP(APU_DIR, 0x03);
    TavTraceSoundDSP("%d\n", 1);
    Settings.TraceSoundDsp = 0;
    EXPECT_FALSE(std::filesystem::exists(dir / "sound_trace.log"));
    // Opening twice keeps the first file; closing twice is harmless.
    TavOpenCloseSoundTracingFile(true);
    FILE* first = SoundTracing;
    TavOpenCloseSoundTracingFile(true);
    EXPECT_EQ(SoundTracing, first);
    TavOpenCloseSoundTracingFile(false);
    TavOpenCloseSoundTracingFile(false);
    EXPECT_EQ(SoundTracing, nullptr);
}

}  // namespace
