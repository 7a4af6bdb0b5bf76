// tavrix-run with -trace and -debug: the trace file it leaves and the
// debugger driven by a script on the standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/rom_image.h"
#include "tests/support/host_run.h"
#include "tests/support/state_bytes.h"

namespace {

using hosttest::Program;
using hosttest::ReadFile;
using hosttest::RunProgram;

class DebugRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = hosttest::TempDir();
        rom = home + "/cart.sfc";
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    std::string home, rom;
};

TEST_F(DebugRun, TraceFileStartsWithTheDisassembledLines)
{
    tavtest::WriteBytes(rom, hosttest::RedScreenCartridge());
    hosttest::Options o;
    o.cwd = home;
    const hosttest::Result r =
        RunProgram(home, {Program("tavrix-run"), "-trace", "--frames", "1", "--no-sound", rom}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = ReadFile(home + "/trace.log");
    const char* start =
        "$00:8000 78          SEI                     A:0000 X:0000 Y:0000 D:0000 DB:00 S:01FF P:EnvMXdIzc HC:000 VC:000\n"
        "$00:8001 18          CLC                     A:0000 X:0000 Y:0000 D:0000 DB:00 S:01FF P:EnvMXdIzc HC:014 VC:000\n"
        "$00:8002 FB          XCE                     A:0000 X:0000 Y:0000 D:0000 DB:00 S:01FF P:EnvMXdIzc HC:028 VC:000\n"
        "$00:8003 A9 0F       LDA #$0F                A:0000 X:0000 Y:0000 D:0000 DB:00 S:01FF P:envMXdIzC HC:042 VC:000\n"
        "$00:8005 8D 00 21    STA $2100  [$00:2100]   A:000F X:0000 Y:0000 D:0000 DB:00 S:01FF P:envMXdIzC HC:058 VC:000\n";
    EXPECT_EQ(log.substr(0, std::string(start).size()), start);
    EXPECT_NE(log.find("$00:8015 8F 00 00 70 STA $700000[$70:0000]   A:005A"), std::string::npos);
    EXPECT_NE(log.find("$00:8019 80 FE       BRA $FE    [$8019]      A:005A"), std::string::npos);
}

// A trace file that cannot be made is said, and the run goes on untraced.
TEST_F(DebugRun, TraceFileThatCannotBeMadeIsSaid)
{
    tavtest::WriteBytes(rom, hosttest::RedScreenCartridge());
    std::filesystem::create_directory(home + "/trace.log");
    hosttest::Options o;
    o.cwd = home;
    const hosttest::Result r =
        RunProgram(home, {Program("tavrix-run"), "-trace", "--frames", "1", "--no-sound", rom}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find(std::string("CPU instruction tracing not started: trace.log: ") + std::strerror(EISDIR) + "\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(home + "/trace.log"));
}

// A few instructions, a store into work RAM and a loop that counts it down:
//   8000 sei / clc / xce / lda #$05 / sta $1000
//   8008 dec $1000 / bra $8008
std::vector<uint8_t> CountdownCartridge()
{
    tavtest::RomRecipe r;
    r.size = 0x8000;
    r.romSize = 0x05;
    r.title = "DEBUG SCRIPT";
    r.code = {0x78, 0x18, 0xFB, 0xA9, 0x05, 0x8D, 0x00, 0x10, 0xCE, 0x00, 0x10, 0x80, 0xFB};
    return tavtest::BuildImage(r);
}

// Runs tavrix-run -debug (or another program) with the script on its standard input.
hosttest::Result RunScript(const std::string& home, const std::string& rom, const std::string& script,
                           const std::string& options = "--no-sound", const char* program = "tavrix-run")
{
    const std::string input = home + "/script.txt";
    {
        std::ofstream f(input, std::ios::binary);
        f << script;
    }
    hosttest::Options o;
    o.cwd = home;
    const std::string cmd = "exec " + Program(program) + " -debug " + options + " '" + rom + "' < '" + input + "'";
    return RunProgram(home, {"/bin/sh", "-c", cmd}, o);
}

// Checks that the pieces appear in the output in this order.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& pieces)
{
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = out.find(p, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ":\n" << p << "\n--- output:\n" << out;
        at = found + p.size();
    }
}

TEST_F(DebugRun, ScriptDrivesTheDebugger)
{
    tavtest::WriteBytes(rom, CountdownCartridge());
    const std::string script = "t\nt\nt\nt\nt\n"  // five single steps: to the dec
                               "s\n"              // skip the dec
                               "cheat\n"
                               "bs #1 $00:800B\n"
                               "g\n"  // passes the breakpoint once, stops there after one dec
                               "less\nprint\n"
                               "constant 7e1000 09\n"
                               "d $7E:2138\nd\nd $7E:4208\n"
                               "u $00:8000\nu\n"
                               "?\n"
                               "T\nt\nT\n"
                               "W\nw\n"
                               "q\n"
                               "r\n";  // never reached
    const hosttest::Result r = RunScript(home, rom, script);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string regs = " A:0000 X:0000 Y:0000 D:0000 DB:00 S:01FF P:";
    ExpectInOrder(r.out,
                  {
                      "\n$00:8000 78          SEI                    " + regs + "EnvMXdIzc HC:000 VC:000\n\n",
                      "> \n$00:8001 18          CLC",
                      "> \n$00:8002 FB          XCE",
                      "> \n$00:8003 A9 05       LDA #$05",
                      "> \n$00:8005 8D 00 10    STA $1000  [$00:1000]   A:0005",
                      "> \n$00:8008 CE 00 10    DEC $1000  [$00:1000]   A:0005",
                      // The skip shows the new position at once.
                      "> $00:800B 80 FB       BRA $FB    [$8008]      A:0005",
                      "> Cheat Search Started\n",
                      "Breakpoints:\n0 @ Disabled\n1 @ $00:800B\n2 @ Disabled\n3 @ Disabled\n4 @ Disabled\n\n",
                      "> \n$00:800B 80 FB       BRA $FB    [$8008]      A:0005",
                      "> Recorded all values that have decreased\n> Cheat search results:\nWRAM: 01000: 04\n> > ",
                      // The sound ports and $4210 are shown as zeros in any bank, never read.
                      "$7E:2138 55 55 55 55 55 55 55 55 00 00 00 00 55 55 55 55-UUUUUUUU????UUUU\n",
                      "$7E:21C8 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55-UUUUUUUUUUUUUUUU\n\n",
                      "> $7E:21D8 55 55",
                      "$7E:2268 55 55",
                      "> $7E:4208 55 55 55 55 55 55 55 55 00 55 55 55 55 55 55 55-UUUUUUUU?UUUUUUU\n",
                      "> $00:8000 78          SEI",
                      "$00:8008 CE 00 10    DEC $1000  [$00:1000]",
                      "$00:800B 80 FB       BRA $FB    [$8008]",
                      "$00:8011 80 80       BRA $80    [$7F93]",
                      // The continuation starts where the first listing ended.
                      "> $00:8013 80 80       BRA $80    [$7F95]",
                      "$00:8025 80 80",
                      "> Command Help:\n?                 - Shows this Command Help\n",
                      "P\t\t       - Toggle DSP tracing to stdout\n",
                      "ad [Address]      - Dump sound CPU RAM from PC or [Address]\n\n\n",
                      "> CPU instruction tracing enabled.\n\n",
                      "> \n$00:8008 CE 00 10    DEC $1000",
                      "> CPU instruction tracing disabled.\n\n",
                      "> Processor: \nScreen modes used:\n",
                      "Window 1 enabled on:\nWindow 2 enabled on:\n",
                      "> V-line: 0, H-Pos: ",
                      "\nFixed colour: 000000\n\n",
                      "> deiniting\nsaving memory\n",
                      "saving cheat\n",
                      "memory deinit\ndeinit apu\nframes=0 ",
                  });
    // After q nothing more runs: the run ends in the frame it stopped in.
    EXPECT_EQ(r.out.find('\n', r.out.find("frames=0 ")), r.out.size() - 1) << r.out;

    // The trace switch wrote the one instruction that ran while it was on.
    const std::string log = ReadFile(home + "/trace.log");
    EXPECT_EQ(log.substr(0, 24), "$00:800B 80 FB       BRA");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    // The constant became a cheat, with the byte it replaces saved.
    const std::string cht = ReadFile(home + "/config/tavrix/snapshots/cart.cht");
    ASSERT_GE(cht.size(), 6u);
    EXPECT_EQ(uint8_t(cht[1]), 0x09);
    EXPECT_EQ(uint8_t(cht[2]), 0x00);
    EXPECT_EQ(uint8_t(cht[3]), 0x10);
    EXPECT_EQ(uint8_t(cht[4]), 0x7E);
    EXPECT_EQ(uint8_t(cht[5]), 0x04);
}

// Every way of running on from a stop leaves a breakpoint at the stop once;
// the step-over slot is spent when it is reached.
TEST_F(DebugRun, StepOverAndFrameAdvanceMoveOnFromABreakpoint)
{
    tavtest::WriteBytes(rom, CountdownCartridge());
    const std::string script = "bs #1 $00:8008\n"
                               "g\n"      // to the dec, its first time
                               "p\n"      // from the user breakpoint: past the dec
                               "bv #5\n"  // the step-over slot is spent
                               "f\n"      // from the step-over stop: round to the dec
                               "d $00:1000\n"
                               "f\n"  // from the user breakpoint: once more round
                               "d $00:1000\n"
                               "bs #1\n"
                               "p\n"
                               "f\n"  // nothing armed: to the end of the frame
                               "q\n";
    const hosttest::Result r = RunScript(home, rom, script);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInOrder(r.out,
                  {
                      "1 @ $00:8008\n",
                      "> \n$00:8008 CE 00 10    DEC $1000  [$00:1000]   A:0005",
                      "> \n$00:800B 80 FB       BRA $FB    [$8008]      A:0005",
                      "Breakpoint:\n5 @ Disabled\n\n",
                      "> \n$00:8008 CE 00 10    DEC $1000",
                      "> $00:1000 04 ",
                      "> \n$00:8008 CE 00 10    DEC $1000",
                      "> $00:1000 03 ",
                      "1 @ Disabled\n",
                      "> \n$00:800B 80 FB       BRA $FB    [$8008]",
                      "> \n$00:800B 80 FB       BRA $FB    [$8008]      A:0005 X:0000 Y:0000 D:0000 DB:00 S:01FF "
                      "P:envMXdIzC HC:026 VC:225\n\n",
                      "> deiniting\n",
                  });
}

// Each command runs its own handler alone: a two-letter command does not
// also run the one-letter command of its first letter.
TEST_F(DebugRun, TwoLetterCommandsRunAlone)
{
    struct Case {
        const char* line;
        const char* shown;
        const char* not_shown;
    };
    const char* const sound_state = "Master volume left: ";
    const char* const sound_cpu = "APU in-ports: ";
    const Case cases[] = {
        {"bs #2 $00:8008", "Breakpoints:\n0 @ Disabled\n1 @ Disabled\n2 @ $00:8008\n", sound_state},
        {"bs #2", "Breakpoints:\n0 @ Disabled\n1 @ Disabled\n2 @ Disabled\n", sound_state},
        {"bv", "Breakpoints:\n", sound_state},
        {"bv #2", "Breakpoint:\n2 @ Disabled\n", sound_state},
        {"ai", "APU vectors:\nffc0 ", sound_cpu},
        {"ad", "APU RAM dump:\n0000 ", sound_cpu},
        // The one-letter commands themselves still show what they show.
        {"b", sound_state, "Breakpoint"},
        {"a", sound_cpu, "APU vectors:"},
    };
    tavtest::WriteBytes(rom, CountdownCartridge());
    std::string script;
    for (const Case& c : cases)
        script += std::string(c.line) + "\n";
    const hosttest::Result r = RunScript(home, rom, script + "q\n");
    ASSERT_EQ(r.status, 0) << r.err;

    // The output of the n-th command follows the n-th prompt.
    std::vector<std::string> replies;
    for (size_t at = r.out.find("\n> "); at != std::string::npos;) {
        const size_t next = r.out.find("\n> ", at + 3);
        replies.push_back(r.out.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3));
        at = next;
    }
    ASSERT_EQ(replies.size(), std::size(cases) + 1) << r.out;
    for (size_t n = 0; n < std::size(cases); n++) {
        const Case& c = cases[n];
        EXPECT_NE(replies[n].find(c.shown), std::string::npos) << c.line << ":\n" << replies[n];
        EXPECT_EQ(replies[n].find(c.not_shown), std::string::npos) << c.line << ":\n" << replies[n];
    }
}

TEST_F(DebugRun, OverlongLinesAndEndOfInput)
{
    tavtest::WriteBytes(rom, CountdownCartridge());
    // The first line is cut after 511 characters: its "q" tail is dropped,
    // not run. A slot number above 4 is slot 0. The script ends without "q".
    const std::string script = std::string(511, ' ') + "q\nbs #7 $00:8008\ng\nbs #0\nf\nr\n";
    const hosttest::Result r = RunScript(home, rom, script);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInOrder(
        r.out,
        {
            "\n> \n> ",
            "0 @ $00:8008\n1 @ Disabled\n",
            "> \n$00:8008 CE 00 10    DEC $1000",
            "0 @ Disabled\n",
            "> \n$00:800B 80 FB       BRA $FB    [$8008]      A:0005 X:0000 Y:0000 D:0000 DB:00 S:01FF P:envMXdIzC "
            "HC:026 VC:225\n\n",
            "> $00:800B 80 FB       BRA $FB    [$8008]      A:0005 X:0000 Y:0000 D:0000 DB:00 S:01FF P:envMXdIzC "
            "HC:026 VC:225\n\n",
            // End of input quits as q does; the last line is not run again.
            // The run ends in the frame it stopped in, with the saves.
            "> \ndeiniting\nsaving memory\n",
            "frames=0 ",
        });
    EXPECT_EQ(r.out.find("$00:800B", r.out.find("deiniting")), std::string::npos);
}

// A quit from the debugger, by "q" or by the end of the input while stopped,
// ends tavrix-run as a signal does: the saves, the PNG and the sound of the
// frames run, the frames= line, and each dump not reached named with
// status 1.
TEST_F(DebugRun, QuitEndsTheRunAsASignalDoes)
{
    tavtest::WriteBytes(rom, hosttest::WorkRamWaitCartridge());
    // The NMI handler, entered once a frame: the second stop is in frame 1.
    for (const char* script : {"bs #1 $00:8070\ng\ng\nq\nr\n", "bs #1 $00:8070\ng\ng\n"}) {
        SCOPED_TRACE(script);
        const std::string png = home + "/q.png", wav = home + "/q.wav", state = home + "/q.plk";
        const hosttest::Result r = RunScript(home, rom, script,
                                             "--frames 30 --png " + png + " --wav " + wav + " --freeze 29:" + state);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        ExpectInOrder(r.out, {"$00:8070 E6 10       INC $10", "$00:8070 E6 10       INC $10", "> ", "deiniting\n",
                              "saving memory\n", "frames=1 "});
        EXPECT_EQ(r.out.find("exit thread"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("save state " + state + " not written: the run ended after 1 frames, before frame 29"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(state));
        EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
        // One frame of sound: 735 sample frames of four bytes after the header.
        EXPECT_EQ(ReadFile(wav).size(), 44u + 735u * 4u);
        std::filesystem::remove(png);
        std::filesystem::remove(wav);
    }
}

TEST_F(DebugRun, DesktopProgramReadsTheSameCommands)
{
    tavtest::WriteBytes(rom, CountdownCartridge());
    const hosttest::Result r = RunScript(home, rom, "t\nr\nq\n", "-r 0", "tavrix");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectInOrder(r.out, {
                             "$00:8000 78          SEI",
                             "> \n$00:8001 18          CLC",
                             "> $00:8001 18          CLC",
                             "> deiniting\n",
                             "exit thread\n",
                         });
}

TEST_F(DebugRun, DesktopProgramQuitsWhileTheDebuggerWaits)
{
    tavtest::WriteBytes(rom, CountdownCartridge());
    // A pipe that stays open and silent: the debugger waits at its prompt
    // when the quit request comes, as when the window is closed.
    const std::string input = home + "/input";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    hosttest::Options o;
    o.cwd = home;
    o.term_after_ms = 2000;
    o.timeout_ms = 15000;
    const std::string cmd = "exec " + Program("tavrix") + " -debug -r 0 '" + rom + "' <> '" + input + "'";
    const hosttest::Result r = RunProgram(home, {"/bin/sh", "-c", cmd}, o);
    ASSERT_EQ(r.status, 0) << "signal " << r.signal << "\n" << r.out << r.err;
    ExpectInOrder(r.out, {"$00:8000 78          SEI", "\n> ", "deiniting\nsaving memory\n", "exit thread\n"});
}

std::string Repeat(const std::string& text, int n)
{
    std::string out;
    while (n-- > 0)
        out += text;
    return out;
}

// The states a run writes at these frames, decompressed.
std::vector<std::string> StatesAt(const std::string& base, const std::vector<int>& frames)
{
    std::vector<std::string> out;
    for (int f : frames)
        out.push_back(statetest::StateFileBytes(base + "-" + std::to_string(f) + ".plk"));
    return out;
}

void AddFreezes(std::vector<std::string>& args, const std::string& base, const std::vector<int>& frames)
{
    for (int f : frames)
        args.insert(args.end(), {"--freeze", std::to_string(f) + ":" + base + "-" + std::to_string(f) + ".plk"});
}

void ExpectSameStates(const std::vector<std::string>& looked, const std::vector<std::string>& plain,
                      const std::vector<int>& frames)
{
    for (size_t i = 0; i < frames.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(frames[i]));
        ASSERT_GT(plain[i].size(), 300000u);
        EXPECT_TRUE(looked[i] == plain[i]) << "states part at " << statetest::WhereStatesPart(plain[i], looked[i]);
    }
}

// A run traced from its start is the untraced run: the same state at every
// frame, on cartridges that wait in ROM, on the SA-1 and SuperFX ones, and
// on one that waits in work RAM, where each trace line reads the code. The
// windows end at the frozen frames, so no state holds the trace bit.
TEST_F(DebugRun, TraceLeavesTheRunAsItIs)
{
    const std::string bin = TAVRIX_BINARY_DIR;
    const std::string wram = home + "/wram.sfc";
    tavtest::WriteBytes(wram, hosttest::WorkRamWaitCartridge());
    const struct {
        const char* name;
        std::string path;
    } carts[] = {
        {"wram", wram},
        {"demo", bin + "/demo/tavrix-demo.sfc"},
        {"sa1", bin + "/tests/tavrix-sa1cart.sfc"},
        {"superfx", bin + "/tests/fxcart.sfc"},
    };
    const std::vector<int> frames = {1, 2, 5, 12, 30};
    for (const auto& c : carts) {
        SCOPED_TRACE(c.name);
        const std::string base = home + "/" + c.name;
        std::vector<std::string> plain{Program("tavrix-run"), "--frames", "30"}, traced = plain;
        AddFreezes(plain, base + "-plain", frames);
        AddFreezes(traced, base + "-traced", frames);
        // The first frame's trace is kept, to see that the trace ran; the
        // rest is thrown away.
        int from = 0;
        for (int f : frames) {
            traced.insert(traced.end(), {"--trace", std::to_string(from) + ":" + std::to_string(f) + ":" +
                                                        (from ? "/dev/null" : base + "-trace.log")});
            from = f;
        }
        plain.push_back(c.path);
        traced.push_back(c.path);
        hosttest::Options o;
        o.timeout_ms = 120000;
        hosttest::Result r = RunProgram(home + "/" + c.name + "-plain", plain, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        r = RunProgram(home + "/" + c.name + "-traced", traced, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_GT(ReadFile(base + "-trace.log").size(), 1000u);
        ExpectSameStates(StatesAt(base + "-traced", frames), StatesAt(base + "-plain", frames), frames);
    }
}

// Stops, steps, disassembly and dumps in a program that waits in work RAM
// leave the machine that the script that only goes reaches: a step whose
// register line reads the loop's code, a stop on the branch back of a
// polling loop and on a branch to itself, a stop just after an NMI fell
// due, the cheat search and the reports; on the SA-1 cartridge, its trace.
TEST_F(DebugRun, DebuggerLeavesTheRunAsItIs)
{
    const std::string wram = home + "/wram.sfc";
    tavtest::WriteBytes(wram, hosttest::WorkRamWaitCartridge());
    const std::string sa1 = std::string(TAVRIX_BINARY_DIR) + "/tests/tavrix-sa1cart.sfc";
    const std::string wram_looks = "bs #1 $00:0315\n"  // in the count-down loop
                                   "g\n"
                                   "t\n"  // to its branch back, whose register line reads the DEX
                                   "u $00:0300\n"
                                   "d $00:0300\n"
                                   "d $00:0000\n"
                                   "cheat\nW\nw\n"  // the cheat search and the reports look too
                                   "t\nt\nt\n"
                                   "bs #1\n"
                                   "bs #2 $00:0311\n"  // the branch back of the wait for $10
                                   "g\ng\ng\n"
                                   "less\nprint\n"
                                   "bs #2\n"
                                   "bs #3 $00:0320\n"  // the branch to itself, waiting for the NMI
                                   "g\ng\n"            // the second stop's register line reads that branch
                                   "bs #3\n"
                                   "bs #0 $00:030A\n"  // just after vertical blank began: the NMI is due
                                   "g\ng\nt\nt\ng\n"
                                   "bs #0\n"
                                   "g\n";
    // The stops, in the order the script reaches them.
    const std::vector<std::string> wram_stops = {
        "> \n$00:0315 CA          DEX", "> \n$00:0316 D0 FD       BNE", "> $00:0300 AD 12 42    LDA $4212",
        "> $00:0300 AD 12 42 30 FB", "> $00:0000 ", "> \n$00:0315", "> \n$00:0316", "> \n$00:0315",
        "> \n$00:0311 80 FA       BRA", "> \n$00:0311", "> \n$00:0311", "> \n$00:0320 80 FE       BRA",
        "> \n$00:0320", "> \n$00:030A EA          NOP",
        "> \n$00:030A", "> \n$00:8070 E6 10       INC $10", "> \n$00:8072 AD 37 21    LDA $2137",
        "> \n$00:030A",
    };
    const struct {
        const char* name;
        std::string path, script;
        std::vector<std::string> stops;
    } cases[] = {
        {"wram", wram, wram_looks, wram_stops},
        // Traced for ten frames, stopping at the main CPU's NMI return each;
        // the states are compared once the trace is off again.
        {"sa1", sa1, "TS\nbs #0 $00:80B9\n" + Repeat("g\n", 10) + "TS\nbs #0\ng\n",
         {"> SA1 CPU instruction tracing enabled.", "> \n$00:80B9 40          RTI",
          "> SA1 CPU instruction tracing disabled."}},
    };
    const std::vector<int> frames = {12, 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = home + "/" + c.name;
        // The script runner takes its options as one shell word list.
        const auto options = [&](const std::string& run) {
            std::vector<std::string> args{"--no-sound", "--frames", "20"};
            AddFreezes(args, base + "-" + run, frames);
            std::string joined;
            for (const std::string& a : args)
                joined += (joined.empty() ? "" : " ") + a;
            return joined;
        };
        const std::string plain = options("plain"), looked = options("looked");
        hosttest::Result r = RunScript(home, c.path, "g\n", plain);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        r = RunScript(home, c.path, c.script, looked);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ExpectInOrder(r.out, c.stops);
        ExpectSameStates(StatesAt(base + "-looked", frames), StatesAt(base + "-plain", frames), frames);
    }
}

TEST_F(DebugRun, SA1TraceOfTheSA1TestCartridge)
{
    const std::string cart = std::string(TAVRIX_BINARY_DIR) + "/tests/tavrix-sa1cart.sfc";
    if (!std::filesystem::exists(cart))
        GTEST_SKIP() << "no SA-1 test cartridge built";
    const hosttest::Result r = RunScript(home, cart, "TS\ng\n", "--no-sound --frames 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("> SA1 CPU instruction tracing enabled.\n"), std::string::npos);
    // The SA-1's own program from its reset vector, with the SA-1's registers.
    const std::string log = ReadFile(home + "/trace_sa1.log");
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos && lines.size() < 5; at = nl + 1)
        lines.push_back(log.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 5u) << log;
    EXPECT_EQ(lines[0].substr(8, 36), " 78          SEI                    ") << lines[0];
    EXPECT_EQ(lines[1].substr(8, 16), " 18          CLC") << lines[1];
    EXPECT_EQ(lines[2].substr(8, 16), " FB          XCE") << lines[2];
    EXPECT_EQ(lines[3].substr(8, 21), " C2 30       REP #$30") << lines[3];
    EXPECT_NE(lines[0].find(" S:01FF P:EnvMXdIzc HC:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[3].find(" P:envMXdIzC HC:"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(" P:envmxdIzC HC:"), std::string::npos) << lines[4];
}

}  // namespace
