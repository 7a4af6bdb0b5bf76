// The debugger's commands on a machine with a small program: the number
// parsers, hostile arguments, the dumps and their wrap, the run controls,
// and the hardware-use reports with the marks the machine core sets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/sprites.h"
#include "sound/apu.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/rom_image.h"
#include "tools/cheats.h"
#include "tools/debug.h"

namespace {

// Each test works on the emulator's global state, so the fixture resets that state on both sides
// of a test. A test starts with a stopped machine, no breakpoints, no recorded hardware use and a
// cheat count of zero.
class Debugger : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();
        tavtest::NopLoROM();
        missing = {};
        for (SBreakpointSlot& b : TavBreakpoint)
            b = {};
        Debug = {};
        // The count is set aside and zeroed so the cheat checks can expect exact totals and find a
        // new cheat at index 0. TearDown puts the old count back.
        saved_cheats = Cheat.count;
        Cheat.count = 0;
        CPU.RunFlags = RUNFLAG_STOP;
    }

    void TearDown() override
    {
        missing = {};
        for (SBreakpointSlot& b : TavBreakpoint)
            b = {};
        Debug = {};
        Cheat.count = saved_cheats;
        CPU.RunFlags = 0;
        ICPU.AdvanceFrames = 0;
        // An end mark in the first place makes the sprite list empty again, which matters after
        // the test that fills the whole list with a valid index.
        OBJList[0] = -1;
        tavtest::DefaultSettings();
    }

    // Runs one command line and answers what it printed.
    static std::string Run(const char* command)
    {
        // The command goes through a writable buffer, cut at 511 characters plus the terminator.
        // Googletest allows one stdout capture at a time, so Run must not be called while a test
        // holds its own.
        char line[512];
        std::snprintf(line, sizeof line, "%s", command);
        testing::internal::CaptureStdout();
        ProcessDebugCommand(line);
        return testing::internal::GetCapturedStdout();
    }

    // Places bytes at a bank 0 address by keeping its low 15 bits: $8000 becomes ROM offset 0 and
    // $8003 offset 3. Bytes past $FFFF wrap to the start of the same 32K.
    static void Code(uint16_t at, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            Memory.ROM[(at + i) & 0x7FFF] = bytes[i];
    }

    // CPU.PcPtr is a host pointer, so the program counter is its distance from PcOrigin, reduced
    // to 16 bits.
    static uint16_t Pc() { return uint16_t(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin); }

    uint32_t saved_cheats = 0;
};

TEST(DebuggerNumbers, GetNumberAndGetStartAddress)
{
    struct NumberCase {
        const char* text;
        int result;
        uint16_t number;
    };
    // clang-format off
    const NumberCase numbers[] = {
        {" #2", 1, 2},         {"#65535", 1, 65535}, {"  #  7", 1, 7}, {" #65536", -1, 0},
        {" #-1", -1, 0},       {" 2", -1, 0},        {" #", -1, 0},    {"", -1, 0},
        {" #99999999999999999999999", -1, 0},
    };
    // clang-format on
    for (const NumberCase& c : numbers) {
        // The number is compared only for accepted rows; the 0 in the refused rows is filler.
        // Accepted text needs the # sign and a decimal value from 0 to 65535, with blanks allowed
        // on both sides of the sign.
        uint16_t n = 0;
        EXPECT_EQ(GetNumber(c.text, n), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_EQ(n, c.number) << c.text;
        }
    }

    struct AddressCase {
        const char* text;
        int result;
        uint8_t bank;
        uint16_t address;
    };
    // clang-format off
    const AddressCase addresses[] = {
        {"g $02:8002", 1, 0x02, 0x8002}, {"d$7e:ffff", 1, 0x7E, 0xFFFF}, {"u  $0:0", 1, 0, 0},
        {"g $8002", -1, 0, 0},           {"g $100:8000", -1, 0, 0},      {"g $00:10000", -1, 0, 0},
        {"g $-1:8000", -1, 0, 0},        {"g $02:", -1, 0, 0},           {"g", -1, 0, 0},
        {"", -1, 0, 0},                  {"g $ffffffffffffffffffff:0", -1, 0, 0},
    };
    // clang-format on
    for (const AddressCase& c : addresses) {
        // The odd starting values show whether a refused line leaves both outputs alone. In "g
        // $02:" the bank alone is well formed, yet it must not be stored, because the address
        // after the colon is absent.
        uint8_t bank = 0x55;
        uint16_t address = 0x5555;
        EXPECT_EQ(GetStartAddress(c.text, bank, address), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_EQ(bank, c.bank) << c.text;
            EXPECT_EQ(address, c.address) << c.text;
        } else {
            EXPECT_EQ(bank, 0x55) << c.text;
            EXPECT_EQ(address, 0x5555) << c.text;
        }
    }
}

TEST_F(Debugger, EmptyAndUnknownLinesPrintOnlyTheEmptyLine)
{
    EXPECT_EQ(Run(""), "\n");
    EXPECT_EQ(Run("x"), "\n");
}

TEST_F(Debugger, UpperCaseBreakpointFormIsTheSoundTraceSwitch)
{
    // The switch opens its file by bare name: in a scratch directory.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    const std::string dir = tavtest::MakeTempDir();
    // An assertion rather than an expectation: if the change of directory failed, the trace file
    // would be created wherever the tests were started.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(Run("BS #2 $02:8002"), "Sound DSP register tracing enabled\n\n");
    // The capital B decides the command, so the rest of the line is not taken as a breakpoint and
    // slot 2 stays empty.
    EXPECT_EQ(TavBreakpoint[2].State, 0);
    // The second B also leaves tracing off for the tests that follow, since the fixture does not
    // reset this switch.
    EXPECT_EQ(Run("B"), "Sound DSP register tracing disabled\n\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/sound_trace.log"));
    // The process leaves the scratch directory before it is deleted.
    EXPECT_EQ(chdir(cwd), 0);
    std::filesystem::remove_all(dir);
}

TEST_F(Debugger, HostileArgumentsAreRefused)
{
    // A cheat address past 24 bits or a byte past 8 adds nothing.
    Run("constant 1000000 05");
    Run("constant 7e0000 100");
    Run("constant 7e0000");
    Run("constant -1 05");
    EXPECT_EQ(Cheat.count, 0u);
    // An accepted cheat prints nothing at all, not even the empty line that ends the other
    // commands' output.
    EXPECT_EQ(Run("CONSTANT 7e0010 ff"), "");
    ASSERT_EQ(Cheat.count, 1u);
    EXPECT_EQ(Cheat.entries[0].address, 0x7E0010u);
    EXPECT_EQ(Cheat.entries[0].value, 0xFF);
    EXPECT_EQ(Cheat.entries[0].saved, 1);

    // Breakpoint numbers: above 4 is slot 0, a number that does not parse names none.
    Run("bs #9 $01:2345");
    EXPECT_EQ(TavBreakpoint[0].State, 1);
    EXPECT_EQ(TavBreakpoint[0].Bank, 0x01);
    EXPECT_EQ(TavBreakpoint[0].Address, 0x2345);
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_BREAKPOINTS);
    // In turn: a negative number, no argument, a number past 65535, and a valid slot with an
    // incomplete address. None of them may set a slot.
    for (const char* line : {"bs #-1 $02:0000", "bs", "bs #70000 $02:0000", "bs #2 $1:"})
        Run(line);
    // Starts at 1 because slot 0 still holds the breakpoint that #9 put there.
    for (int n = 1; n < TAV_BREAKPOINTS; n++)
        EXPECT_EQ(TavBreakpoint[n].State, 0) << n;
    // A slot number without an address clears that slot.
    Run("bs #0");
    EXPECT_EQ(TavBreakpoint[0].State, 0);

    EXPECT_EQ(Run("bv #9").find("Breakpoint"), std::string::npos);
    // Filled directly, because bs turns numbers above 4 into slot 0. The view command does accept
    // 5, the slot that p and g use for their temporary breakpoint.
    TavBreakpoint[5] = {1, 0x12, 0x3456};
    const std::string slot5 = Run("bv #5");
    EXPECT_NE(slot5.find("Breakpoint:\n5 @ $12:3456\n"), std::string::npos) << slot5;

    // A frame count below 0 runs nothing.
    Run("f-1");
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    EXPECT_FALSE(CPU.RunFlags & RUNFLAG_FRAME_ADVANCE);
    Run("f3");
    EXPECT_FALSE(CPU.RunFlags & RUNFLAG_STOP);
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_FRAME_ADVANCE);
    EXPECT_EQ(ICPU.AdvanceFrames, 3u);
}

TEST_F(Debugger, SoundRamDumpWrapsAndDefaults)
{
    // Each byte equals the low half of its own address, so a dump shows which address it really
    // read.
    for (uint32_t a = 0; a < 0x10000; a++)
        IAPU.RAM[a] = uint8_t(a);
    EXPECT_EQ(Run("ad"), "APU RAM dump:\n0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n\n");
    // Both arguments are hexadecimal: 20 is 32 bytes, giving rows 0100 and 0110 and no row 0120.
    const std::string two = Run("ad 100,20");
    EXPECT_NE(two.find("\n0100 00 01"), std::string::npos);
    EXPECT_NE(two.find("\n0110 10 11"), std::string::npos);
    EXPECT_EQ(two.find("\n0120"), std::string::npos);
    // 11 is 17 bytes, which is rounded up to two full rows. The first runs from FFF8 over the end
    // of sound RAM to 0007, so the second is labelled 0008.
    EXPECT_EQ(Run("ad FFF8,11"), "APU RAM dump:\n"
                                 "FFF8 F8 F9 FA FB FC FD FE FF 00 01 02 03 04 05 06 07 \n"
                                 "0008 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 \n\n");
    EXPECT_EQ(Run("ad 0,-5"), "APU RAM dump:\n\n");
    // The "a" status does not follow an "ad" line.
    EXPECT_EQ(Run("ad 0,1").find("APU in-ports"), std::string::npos);
}

TEST_F(Debugger, DumpAndDisassemblyWrap)
{
    // EA is a one-byte instruction, so the listing steps through FFFE and FFFF and must then wrap
    // to 0000 in the same bank.
    Memory.ROM[0x7FFE] = 0xEA;
    Memory.ROM[0x7FFF] = 0xEA;
    const std::string u = Run("u $00:FFFE");
    EXPECT_EQ(u.substr(0, 9), "$00:FFFE ");
    EXPECT_NE(u.find("\n$00:FFFF EA"), std::string::npos);
    EXPECT_NE(u.find("\n$00:0000 "), std::string::npos) << u;

    // A memory dump runs on into the next bank and costs no time.
    const int32_t cycles = CPU.CycleCount;
    const std::string d = Run("d $00:FFF0");
    EXPECT_EQ(d.substr(0, 9), "$00:FFF0 ");
    EXPECT_NE(d.find("\n$01:0000 "), std::string::npos) << d;
    EXPECT_EQ(CPU.CycleCount, cycles);
    // The dump covers 160 bytes, ten rows of 16: $00:FFF0 plus A0 is $01:0090. A bare d carries on
    // from this stored position.
    EXPECT_EQ(Debug.DumpBank, 0x01);
    EXPECT_EQ(Debug.DumpAddress, 0x0090);
    EXPECT_EQ(Run("d").substr(0, 9), "$01:0090 ");
}

TEST_F(Debugger, SkipStepAndGo)
{
    Code(0x8000, {0xAD, 0x34, 0x12, 0x20, 0x00, 0x90, 0x4C, 0x00, 0x80});  // lda $1234; jsr $9000; jmp $8000
    // Skipping moves the program counter past the instruction without running it. From $8000 the
    // three-byte load leads to $8003, and the skip further down passes the call to $8006 instead
    // of entering $9000.
    const std::string s = Run("s");
    EXPECT_EQ(Pc(), 0x8003);
    EXPECT_EQ(s.substr(0, 21), "$00:8003 20 00 90    ");

    // Step over a subroutine call: the temporary slot at the next instruction.
    Run("p");
    EXPECT_EQ(TavBreakpoint[5].State, 1);
    EXPECT_EQ(TavBreakpoint[5].Address, 0x8006);
    EXPECT_EQ(CPU.RunFlags & (RUNFLAG_STOP | RUNFLAG_BREAKPOINTS), RUNFLAG_BREAKPOINTS);

    // On a jump it is one step.
    CPU.RunFlags = RUNFLAG_STOP;
    Run("s");
    EXPECT_EQ(Pc(), 0x8006);
    Run("p");
    EXPECT_EQ(TavBreakpoint[5].State, 0);
    EXPECT_EQ(CPU.RunFlags & (RUNFLAG_STOP | RUNFLAG_SINGLE_STEP), RUNFLAG_SINGLE_STEP);

    // Go from a breakpoint lets it pass once; with none on the bit is cleared.
    CPU.RunFlags = RUNFLAG_STOP | RUNFLAG_BREAKPOINTS;
    // The breakpoint sits on the current instruction. Without the pass-once state 2, go would stop
    // again at the place it is leaving.
    TavBreakpoint[1] = {1, 0x00, 0x8006};
    Run("g");
    EXPECT_EQ(TavBreakpoint[1].State, 2);
    EXPECT_EQ(CPU.RunFlags & (RUNFLAG_STOP | RUNFLAG_BREAKPOINTS), RUNFLAG_BREAKPOINTS);
    TavBreakpoint[1] = {};
    CPU.RunFlags = RUNFLAG_STOP | RUNFLAG_BREAKPOINTS;
    Run("g");
    EXPECT_EQ(CPU.RunFlags, 0u);
    // Go with an address uses temporary slot 5 and turns breakpoint checking back on.
    Run("g $02:8002");
    EXPECT_EQ(TavBreakpoint[5].State, 1);
    EXPECT_EQ(TavBreakpoint[5].Bank, 0x02);
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_BREAKPOINTS);
}

TEST_F(Debugger, VectorsAndSoundCpuStatus)
{
    const std::string i = Run("i");
    EXPECT_EQ(i.substr(0, 31), "Vectors:\n      8 Bit   16 Bit \n");
    EXPECT_NE(i.find("RES     $00:8000\n"), std::string::npos) << i;
    const std::string ai = Run("ai");
    EXPECT_EQ(ai.substr(0, 18), "APU vectors:\nffc0 ");
    EXPECT_NE(ai.find("\nfff0 "), std::string::npos);
    // ai shares its first letter with the a status command but must not print that status as well.
    EXPECT_EQ(ai.find("APU in-ports: "), std::string::npos);
    const std::string a = Run("a");
    EXPECT_EQ(a.substr(0, 14), "APU in-ports: ");
    EXPECT_NE(a.find("ROM/RAM switch: "), std::string::npos);
}

TEST_F(Debugger, SpriteDumpStopsAt128Entries)
{
    // A list without its end mark is read no further than 128 entries.
    for (int32_t& s : OBJList)
        s = 3;
    for (SSpriteAttr& o : PPU.OBJ)
        o = {};
    // Every list entry names sprite 3, so all 128 counts fall under priority 2. Sprite 0 has
    // priority 3 but is not in the list, so that count stays at 000.
    PPU.OBJ[3].Priority = 2;
    PPU.OBJ[0] = {-5, 100, 0, 1, 0, 3, 0, 1};
    const std::string out = Run("S");
    EXPECT_NE(out.find("Visible count - Priority 0: 000, Priority 1: 000, Priority 2: 128, Priority 3: 000, \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nX: -5 Y:100 Vh3S X:  0 Y:  0 vh0s "), std::string::npos) << out;
}

TEST_F(Debugger, NothingRecordedReportsOnlyHeadings)
{
    testing::internal::CaptureStdout();
    WhatsMissing();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Processor: \nScreen modes used:\n\n\n\nWindow 1 enabled on:\nWindow 2 enabled on:\n\n\n\n\n");
}

TEST_F(Debugger, MachineCoreMarksWhatTheGameUses)
{
    // The modes are written in the order 0, 3, 1 and reported in ascending order.
    TavSetPPU(0x00, 0x2105);  // mode 0, as after reset: still a use
    TavSetPPU(0x03, 0x2105);
    TavSetPPU(0x01, 0x2105);
    TavSetCPU(0x20, 0x4207);  // with the H timer off
    TavSetCPU(0x01, 0x420D);
    // Writing the same value again must not lose the mark left by the first write.
    TavSetCPU(0x01, 0x420D);
    missing.UnknownDspWrite = 0x6001;
    testing::internal::CaptureStdout();
    WhatsMissing();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nScreen modes used: 0, 1, 3,\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Fast 3.58MHz ROM access enabled, "), std::string::npos) << out;
    EXPECT_EQ(missing.HIrqPos, 0x20);
    EXPECT_NE(out.find("Write to unknown DSP register: $6001\n"), std::string::npos) << out;
}

TEST_F(Debugger, Mode7CentresAreLeftSignExtended)
{
    PPU.BGMode = 7;
    PPU.M7A = 0x0100;
    // The centres are 13-bit signed values: 0x1000 has only the sign bit set and reads as -4096,
    // while 0x0FFF is the largest positive value, 4095. The matrix value 0x0100 is 1.000 with
    // eight fraction bits.
    PPU.M7X = 0x1000;
    PPU.M7Y = 0x0FFF;
    missing.HdmaChannels = 0x01;
    DMA[0].Mode = 2;
    DMA[0].ABank = 0x7E;
    DMA[0].AAddress = 0x1234;
    DMA[0].BAddress = 0x0D;
    // The report writes the extended centre back to the PPU state, as 0xF000 for 0x1000. The
    // second call checks that an already extended value still prints as -4096.
    for (int call = 0; call < 2; call++) {
        testing::internal::CaptureStdout();
        WhatsUsed();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("\nMatrix A: 1.000, B: 0.000, C: 0.000, D: 0.000, Centre X: -4096 Y:4095\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("H-DMA 0 [2] 0x7E1234->0x210D inc "), std::string::npos) << out;
    }
    EXPECT_EQ(uint16_t(PPU.M7X), 0xF000);

    // Outside mode 7 the direct-colour bit is still told, without the Mode 7 lines.
    PPU.BGMode = 1;
    Memory.RegRAM[0x2130] = 0x01;
    testing::internal::CaptureStdout();
    WhatsUsed();
    const std::string out = testing::internal::GetCapturedStdout();
    // Put back by hand so the register value does not outlast this test.
    Memory.RegRAM[0x2130] = 0;
    EXPECT_NE(out.find("\n32K colour mode, "), std::string::npos) << out;
    EXPECT_EQ(out.find("Mode 7"), std::string::npos) << out;
    EXPECT_EQ(out.find("Matrix"), std::string::npos) << out;
}

}  // namespace
