// A SuperFX program caught by a save state before it stops: the state loaded
// goes on as the unbroken run, byte for byte, whatever held the program up
// (its budget, the bus withheld from the GSU, the nesting cap) and however
// it was started, on an ordinary and on a time-slice title.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "coproc/fxemu2.h"
#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/rom_image.h"
#include "tests/support/state_bytes.h"
#include "tools/snapshot.h"

extern bool tav_headless_quiet;

using namespace tavtest;

namespace {

using statetest::Bytes;
using statetest::FreezeToBytes;
using statetest::UnfreezeBytes;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 65c816 code.
Bytes Store(uint16_t address, uint8_t v) { return {0xA9, v, 0x8D, uint8_t(address), uint8_t(address >> 8)}; }
// About a frame and a half of the 65c816's time.
const Bytes kWait{0xA2, 0x30, 0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8};
const Bytes kSpin{0x80, 0xFE};
// The GSU program at $01:8000 (image offset $8000) gets the bus and is
// started through R15.
const Bytes kBus = Store(0x303A, 0x18), kNoBus = Store(0x303A, 0x00);
const Bytes kStart = Store(0x3034, 0x01) + Store(0x301E, 0x00) + Store(0x301F, 0x80);
// SFR written with GO clear, then with GO set.
const Bytes kRestartBySfr = Store(0x3030, 0x00) + Store(0x3030, 0x20);

// GSU code. Endless: IWT R15,#$8000 with INC R1 in its delay slot.
const Bytes kEndless{0xFF, 0x00, 0x80, 0xD1};
// 100 ALT1 (more than the nesting cap takes in one run) and NOP, then 500
// rounds of INC R1, DEC R2, BNE (more steps than a line's budget), and
// back: every run the cap cuts off, none spends its budget.
Bytes CutByTheCap()
{
    return Bytes(100, 0x3D) + Bytes{0x01, 0xF2, 0xF4, 0x01, 0xD1, 0xE2, 0x08, 0xFC, 0x01, 0xFF, 0x00, 0x80, 0x01};
}

struct Case {
    const char* name;
    Bytes cpu;                    // from the reset vector
    Bytes gsu;                    // at $01:8000
    bool timeSlice = false;       // a title that runs the GSU a line's budget at a time
    bool stopAfterStart = false;  // saved at the instruction after the start, before the line's end
};

class GsuResume : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMachine();
        dir_ = MakeTempDir();
        tav_headless_quiet = true;
    }
    void TearDown() override
    {
        tav_headless_quiet = false;
        std::filesystem::remove_all(dir_);
        CPU.RunFlags = 0;
        TavBreakpoint[0] = {};
        DefaultSettings();
        WinterGold = 0;
        Settings.HasSuperFX = 0;
        TavSuperFXPowerOn();
        TavResetSuperFX();
    }

    void Load(const Case& c)
    {
        RomRecipe r;
        r.type = 0x13;
        r.size = 0x100000;
        r.romSize = 0x0A;
        if (c.timeSlice)
            r.title = "FX SKIING NINTENDO 96";
        r.code = c.cpu;
        Bytes image = BuildImage(r);
        std::copy(c.gsu.begin(), c.gsu.end(), image.begin() + 0x8000);
        WriteBytes(dir_ + "/fx.sfc", image);
        Settings.APUEnabled = 0;
        Settings.SoundOn = 0;
        ASSERT_TRUE(Memory.LoadROM((dir_ + "/fx.sfc").c_str()));
        ASSERT_EQ(Settings.HasSuperFX, 1);
        ASSERT_EQ(WinterGold, c.timeSlice ? 1 : 0);
    }

    static void Frames(int n)
    {
        for (int i = 0; i < n; i++)
            TavMainLoop();
    }

    std::string dir_;
};

TEST_F(GsuResume, LoadedStateGoesOnAsTheUnbrokenRun)
{
    const Bytes startAndSpin = kStart + kSpin;
    const Case cases[] = {
        {"over its budget", kBus + startAndSpin, kEndless},
        {"over its budget, time-slice title", kBus + startAndSpin, kEndless, true},
        {"started by the SFR store, over its budget", kBus + kStart + kRestartBySfr + kSpin, kEndless},
        {"bus withheld", kNoBus + kStart + kWait + kBus + kSpin, kEndless},
        {"bus withheld, time-slice title", kNoBus + kStart + kWait + kBus + kSpin, kEndless, true},
        {"bus withheld, started by the SFR store", kNoBus + kStart + kRestartBySfr + kWait + kBus + kSpin, kEndless},
        {"cut by the nesting cap", kBus + startAndSpin, CutByTheCap()},
        {"saved between the start and the line's end", kBus + startAndSpin, kEndless, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c);
        if (c.stopAfterStart) {
            // A debugger's breakpoint at the spin.
            TavBreakpoint[0] = {1, 0, uint16_t(0x8000 + c.cpu.size() - kSpin.size())};
            CPU.RunFlags |= RUNFLAG_BREAKPOINTS;
        }
        Frames(1);
        ASSERT_EQ(GSU.SfxSFR & SFR_GO, SFR_GO);
        if (c.stopAfterStart) {
            ASSERT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
            ASSERT_EQ(GSU.SfxR[1], 0u) << "the GSU has not run yet";
        }
        const Bytes saved = FreezeToBytes();
        const bool withheld = !(GSU.SfxSCMR & 0x18);
        // The debugger lets the machine go on, as a load does.
        CPU.RunFlags &= ~uint32_t(RUNFLAG_STOP | RUNFLAG_BREAKPOINTS);
        TavBreakpoint[0] = {};

        Frames(4);
        const Bytes unbroken = FreezeToBytes();
        if (withheld) {
            ASSERT_NE(GSU.SfxR[1], 0u) << "the bus was never given";
        }
        ASSERT_EQ(UnfreezeBytes(saved), 1);
        Frames(4);
        const Bytes resumed = FreezeToBytes();
        ASSERT_EQ(resumed.size(), unbroken.size());
        size_t i = 0;
        while (i < resumed.size() && resumed[i] == unbroken[i])
            i++;
        EXPECT_EQ(i, resumed.size()) << "the states differ first at byte " << i;
    }
}

}  // namespace
