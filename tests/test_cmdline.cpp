// The command line: options, their values, and the settings they leave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/globals.h"
#include "core/tavrix.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "tests/support/machine_fixture.h"
#include "tools/cheats.h"
#include "tools/debug.h"

namespace {

// The command line sets settings, cheats, run flags and the snapshot name:
// each test gets them back as it found them, with no cheats and no flags.
class CmdLine : public ::testing::Test {
protected:
    // googletest calls this after the test body, also when an ASSERT ended it early, and before
    // settings_ is destroyed. It covers the globals that Parse writes outside Settings.
    void TearDown() override
    {
        // Only the count goes back to zero. The entries keep their old bytes, so a test has to
        // check the count before it looks at an entry.
        Cheat.count = 0;
        CPU.RunFlags = 0;
        snapshot_filename = nullptr;
        tav_headless_quiet = false;
        tav_headless_messages.clear();
    }
    tavtest::SettingsScope settings_;
};

// Runs one command line from a known start and returns what the parser takes for the cartridge
// name, null when the line has none. The vector comes by value, so the program name can be added
// without changing the caller's list.
const char* Parse(std::vector<const char*> args)
{
    // Gives the parser the argv layout, with the program name in slot 0 and counted: {"-H", "50"}
    // goes in as three strings.
    args.insert(args.begin(), "tavrix");
    // Defaults must come before the parse. Set after it they would wipe out what the options
    // chose, and without them a row would inherit the settings of the row before.
    TavSetDefaultSettings();
    Cheat.count = 0;
    CPU.RunFlags = 0;
    snapshot_filename = nullptr;
    tav_headless_quiet = true;
    tav_headless_messages.clear();
    // The cast only fits the char** parameter; the strings are literals and must not be written
    // to. The pointer array dies with this function, but a pointer to one of the literals stays
    // valid after the return. No null entry follows the last argument, so the count is the only
    // bound.
    const char* rom = TavParseArgs(const_cast<char**>(args.data()), int(args.size()));
    TavDeriveSettings();
    return rom;
}

struct Case {
    std::vector<const char*> args;
    // Called after Parse and reads the globals at that moment, so the whole table can be built
    // before the first option has run.
    std::function<bool()> holds;
    const char* what;
};

// Each row starts from the defaults. Some results worked out: -H 50 halves the line, 1362 to 681,
// and the blank, 1022 to 511; quality 9 & 7 is 1; sound skip 300 keeps its low byte, 300 - 256 =
// 44. The -gf code holds three bytes from address 7E000, so entry 2 is value 3 at 7E002.
TEST_F(CmdLine, OptionTable)
{
    // clang-format off
    const Case cases[] = {
        {{}, [] { return Settings.SpeedHacks == 1 && Settings.LineCycles == 1362 && Settings.HBlankCycle == 1022 &&
                         Settings.Ratio == 2 && Settings.FrameTimePal == 20000 && Settings.FrameTimeNtsc == 16667 &&
                         Settings.FrameSkip == 200 && Settings.SoundQuality == 4 && Settings.Stereo == 1 &&
                         Settings.SoundOn == 1 && Settings.APUEnabled == 0 && Settings.MultiPlayer5Wanted == 1 &&
                         Settings.MouseWanted == 1 && Settings.SuperScopeWanted == 1 && Settings.CheatsOn == 1 &&
                         Settings.SramSaveDelay == 30 && Settings.Transparency == 0 && Settings.Sixteen == 0; },
         "defaults"},
        {{"-L"}, [] { return Settings.Layering == 1 && !snapshot_filename; }, "-L layering"},
        {{"-l", "-x"}, [] { return Settings.Layering == 1 && !snapshot_filename; }, "-l is layering, not a snapshot"},
        {{"-LAYERING"}, [] { return Settings.Layering == 1; }, "case ignored"},
        {{"-n"}, [] { return Settings.SpeedHacks == 0 && Settings.ForceNtsc == 0; }, "-n is no speed hacks"},
        {{"-ntsc"}, [] { return Settings.ForceNtsc == 1; }, "-ntsc"},
        {{"-S"}, [] { return Settings.SwapJoypads == 1; }, "-S swaps joypads"},
        {{"-H", "50"}, [] { return Settings.LineCycles == 681 && Settings.HBlankCycle == 511; }, "-H 50"},
        {{"-cycles", "100"}, [] { return Settings.LineCycles == 1362 && Settings.HBlankCycle == 1022; }, "-cycles 100"},
        {{"-cycles", "0"}, [] { return Settings.LineCycles == 1362; }, "-cycles 0 ignored"},
        {{"-cycles", "200"}, [] { return Settings.LineCycles == 1362; }, "-cycles 200 ignored"},
        {{"-NH"}, [] { return Settings.NoHdma == 1; }, "-NH"},
        {{"-nohdma", "-hdma"}, [] { return Settings.NoHdma == 0; }, "-hdma after -nohdma"},
        {{"-I"}, [] { return Settings.ForceInterleaved == 1; }, "-I interleaved"},
        {{"-ss"}, [] { return Settings.SuperScopeWanted == 1 && Settings.FirstController == 4 && Settings.SoundSkip == 0; },
         "-ss is the light gun"},
        {{"-B", "2048"}, [] { return Settings.BufferSize == 2048; }, "-B buffer size"},
        {{"-F", "3"}, [] { return Settings.FrameSkip == 4; }, "-F is -f"},
        {{"-frameskip", "3"}, [] { return Settings.FrameSkip == 4; }, "frame skip + 1"},
        {{"-soundquality", "9"}, [] { return Settings.SoundQuality == 1; }, "quality & 7"},
        {{"-soundskip", "300"}, [] { return Settings.SoundSkip == 44; }, "sound skip low 8 bits"},
        {{"-ratio", "-sound"}, [] { return Settings.Ratio == 0 && Settings.SoundOn == 1; }, "value taken even with -"},
        {{"-nosound", "-ratio", "-sound"}, [] { return Settings.Ratio == 0 && Settings.SoundOn == 0; }, "-sound as value"},
        {{"-ratio", "  +12abc"}, [] { return Settings.Ratio == 12; }, "blanks, sign, stop at non-digit"},
        {{"-ratio", "-7"}, [] { return Settings.Ratio == -7; }, "negative"},
        {{"-ratio", "99999999999999999999"}, [] { return Settings.Ratio == INT32_MAX; }, "huge saturates"},
        {{"-transparency", "-notransparency"}, [] { return Settings.Transparency == 0 && Settings.Sixteen == 0; }, "tr then nt"},
        {{"-notransparency", "-transparency"}, [] { return Settings.Transparency == 1 && Settings.Sixteen == 1; }, "nt then tr"},
        {{"-o", "-old", "-noold", "-graphicwindows", "-nographicwindows", "-no", "-tileredraw", "-zzz"},
         [] { return Settings.LineCycles == 1362 && Settings.NoWindows == 0 && Settings.SpeedHacks == 1; }, "accepted, no effect"},
        {{"-nw"}, [] { return Settings.NoWindows == 1; }, "-nw"},
        {{"-stereo"}, [] { return Settings.Stereo == 1 && Settings.APUEnabled == 1 && Settings.SoundOn == 1; }, "-stereo"},
        {{"-nosound", "-mono"}, [] { return Settings.Stereo == 0 && Settings.SoundOn == 1; }, "-mono"},
        {{"-soundsync2"}, [] { return Settings.SoundSync == 2 && Settings.Envx == 1 && Settings.InterpolatedSound == 1; }, "sy2"},
        {{"-mp"}, [] { return Settings.MultiPlayer5Wanted == 1 && Settings.FirstController == 0; }, "-mp"},
        {{"-mouse"}, [] { return Settings.FirstController == 2 && Settings.MouseWanted == 1; }, "-mouse"},
        {{"-nm", "-nss", "-nmp"}, [] { return !Settings.MouseWanted && !Settings.SuperScopeWanted && !Settings.MultiPlayer5Wanted; }, "no devices"},
        {{"-ft", "1234.9"}, [] { return Settings.FrameTimePal == 1234 && Settings.FrameTimeNtsc == 1234; }, "frame time"},
        {{"-ft", "fast"}, [] { return Settings.FrameTimePal == 20000; }, "frame time not a number"},
        {{"-ft", "-5"}, [] { return Settings.FrameTimePal == 20000; }, "negative frame time ignored"},
        {{"-d"}, [] { return (CPU.RunFlags & RUNFLAG_STOP) != 0; }, "debug stop bit"},
        {{"-loadsnapshot", "state"}, [] { return snapshot_filename && std::string(snapshot_filename) == "state"; }, "snapshot"},
        {{"-LoadSnapshot", "-x"}, [] { return snapshot_filename && std::string(snapshot_filename) == "-x"; }, "snapshot value with -"},
        {{"-gg", "DDDD-DDDF"}, [] { return Cheat.count == 1 && Cheat.entries[0].address == 0x400 && Cheat.entries[0].enabled; }, "-gg"},
        {{"-ar", "7E001FFF"}, [] { return Cheat.count == 1 && Cheat.entries[0].address == 0x7E001F && Cheat.entries[0].value == 0xFF && !Cheat.entries[0].saved; }, "-ar"},
        {{"-gf", "7E000010203XX0"}, [] { return Cheat.count == 3 && Cheat.entries[2].address == 0x7E002 && Cheat.entries[2].value == 3; }, "-gf three bytes"},
        {{"-gg", "nonsense"}, [] { return Cheat.count == 0 && tav_headless_messages.size() == 1 &&
                                          tav_headless_messages[0] == "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'."; }, "bad -gg"},
        {{"-ar", "7E001FF"}, [] { return Cheat.count == 0 && tav_headless_messages.size() == 1; }, "bad -ar"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No row names a cartridge, so a null result also shows that values such as "state" or
        // "fast" were consumed by their option and not taken for a file name.
        EXPECT_EQ(Parse(c.args), nullptr);
        // Must follow Parse: the predicate judges whatever globals the last command line left.
        EXPECT_TRUE(c.holds());
    }
}

// Two names are given and the later one wins. The "0" between them belongs to -r, and -nosound
// after the last name is still obeyed.
TEST_F(CmdLine, LastNonOptionNamesTheCartridge)
{
    const char* rom = Parse({"first.smc", "-r", "0", "second.sfc", "-nosound"});
    ASSERT_NE(rom, nullptr);
    EXPECT_STREQ(rom, "second.sfc");
    // The default quality is 4, so 0 here proves that -r took its value.
    EXPECT_EQ(Settings.SoundQuality, 0);
    EXPECT_EQ(Settings.SoundOn, 0);
}

// Thirty codes of three cheats ask for 90 entries, and the count must stop at MAX_CHEATS. The loop
// has to ask for at least that many, so it must grow if the limit is ever raised above 90.
TEST_F(CmdLine, FiftyCodesAndMoreStopAtSeventyFive)
{
    std::vector<const char*> args;
    for (int i = 0; i < 30; i++) {
        args.push_back("-gf");
        args.push_back("7E000010203XX0");  // three cheats each
    }
    Parse(args);
    EXPECT_EQ(Cheat.count, MAX_CHEATS);
}

// The log is opened in the current directory, so the test moves into a private one. It checks a
// successful open first and then one that cannot succeed.
TEST_F(CmdLine, TraceOpensTraceLog)
{
    // mkdtemp replaces the six X in place, so this must be a writable string; afterwards it holds
    // the real directory name.
    std::string dir = std::filesystem::temp_directory_path() / "tavrix-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::string old = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Parse({"-t"});
    // Noted before the file is closed and the pointer cleared, so the checks below can fail
    // without leaving the log open.
    bool opened = trace != nullptr && (CPU.RunFlags & RUNFLAG_TRACE);
    if (trace)
        fclose(trace);
    // Without this the second parse could leave the old pointer behind, and the null check after
    // it would say nothing about the failed open.
    trace = nullptr;
    EXPECT_TRUE(opened);
    EXPECT_TRUE(std::filesystem::exists(dir + "/trace.log"));
    // trace.log cannot be created: the file stays closed, the bit clear.
    std::filesystem::remove(dir + "/trace.log");
    // A directory of the same name makes opening for writing fail whatever rights the user has,
    // which a read-only file would not do for root.
    std::filesystem::create_directory(dir + "/trace.log");
    Parse({"-t"});
    EXPECT_EQ(trace, nullptr);
    EXPECT_EQ(CPU.RunFlags & RUNFLAG_TRACE, 0u);
    // Leaves the directory before it is removed, so later tests have a current directory that
    // exists.
    ASSERT_EQ(chdir(old.c_str()), 0);
    std::filesystem::remove_all(dir);
}

// One sign is accepted at most: in "--4" the second minus is not a digit, so reading stops with 0.
// In "1 2" the inner blank ends the number, while leading blanks are skipped.
TEST_F(CmdLine, ReadNumber)
{
    const std::pair<const char*, long> cases[] = {
        {"42", 42}, {"  7", 7}, {"-3x", -3}, {"+5", 5}, {"abc", 0}, {"", 0}, {"--4", 0}, {"1 2", 1},
    };
    for (auto& [text, value] : cases)
        EXPECT_EQ(TavReadNumber(text), value) << text;
}

}  // namespace

namespace {

// The cartridge path game.smc leads to game.pat beside it. The lines carry no label for their kind
// of code: one Game Genie cheat, one from the second line and three from the third make five. The
// bad line adds no cheat and one message only, the Gold Finger one.
TEST_F(CmdLine, PatCheatList)
{
    std::string dir = std::filesystem::temp_directory_path() / "tavrix-pat-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    {
        FILE* f = fopen((dir + "/game.pat").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("DDDD-DDDF\n7E001FFF\n7E000010203XX0\nrubbish\n", f);
        // Closing flushes the buffered text, which the parser needs to find when it opens the
        // file.
        fclose(f);
    }
    // Parse is not used here, so the count and the messages are cleared by hand.
    Cheat.count = 0;
    tav_headless_quiet = true;
    tav_headless_messages.clear();
    TavParseCheatsFile((dir + "/game.smc").c_str());
    ASSERT_EQ(Cheat.count, 5u);
    EXPECT_EQ(Cheat.entries[0].address, 0x000400u);
    EXPECT_EQ(Cheat.entries[1].address, 0x7E001Fu);
    EXPECT_EQ(Cheat.entries[4].address, 0x7E002u);
    ASSERT_EQ(tav_headless_messages.size(), 1u);
    EXPECT_EQ(tav_headless_messages[0], "Invalid Gold Finger code should be 14 hex digits in length.");
    // Zeroed first, so a count of 0 afterwards shows that an absent list adds nothing.
    Cheat.count = 0;
    TavParseCheatsFile((dir + "/none.smc").c_str());
    EXPECT_EQ(Cheat.count, 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
