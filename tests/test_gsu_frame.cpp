// A SuperFX program that never stops, run by the frame loop: every frame
// still ends, on an ordinary title and on a time-slice title.
#include "tests/support/port_machine.h"

#include <cstring>

#include "coproc/fxemu2.h"
#include "core/cpuexec.h"

namespace {

// A SuperFX cartridge whose GSU program never stops, `IWT R15,#$8000; NOP`
// in bank $01, started by the 65c816 through R15: frame after frame ends, on
// an ordinary title and on a time-slice title, with GO still set.
class GsuEndlessFrame : public ProgramMachine {
protected:
    void TearDown() override
    {
        WinterGold = 0;
        TavSuperFXPowerOn();
        ProgramMachine::TearDown();
    }
    void Store(uint16_t address, uint8_t v) { Code({0xA9, v, 0x8D, uint8_t(address), uint8_t(address >> 8)}); }
};

TEST_F(GsuEndlessFrame, FramesEndWithTheProgramStillRunning)
{
    for (uint8_t timeSlice : {0, 1}) {
        SCOPED_TRACE(int(timeSlice));
        at = 0;
        Store(0x303A, 0x18);  // both program-bank permissions
        Store(0x3034, 0x01);  // PBR: bank $01 is image offset $8000
        Store(0x301E, 0x00);
        Store(0x301F, 0x80);
        Spin();
        const uint8_t gsu[] = {0xFF, 0x00, 0x80, 0x01};
        std::memcpy(Memory.ROM + 0x8000, gsu, sizeof gsu);
        Settings.HasSuperFX = 1;
        Settings.GsuTimeSliceFix = timeSlice;
        Memory.SuperFXROMMap();
        TavSuperFXPowerOn();
        Boot();
        ASSERT_EQ(WinterGold, timeSlice);
        for (int frame = 0; frame < 3; frame++) {
            TavMainLoop();
            EXPECT_EQ(GSU.SfxSFR & SFR_GO, SFR_GO) << frame;
            // The frame's last run ended on its budget, one step past it at
            // most, not at the next branch.
            EXPECT_GE(NumberOfOpcodes, -1) << frame;
            EXPECT_EQ(GSU.SfxPBR, 1u);
            EXPECT_GE(GSU.SfxR[15], 0x8000u);
            EXPECT_LE(GSU.SfxR[15], 0x8004u);
        }
    }
}

}  // namespace
