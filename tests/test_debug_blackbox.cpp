// tavrix-run with -trace and -debug: the trace file it leaves and the
// debugger driven by a script on the standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/rom_image.h"
#include "tests/test_host_run.h"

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
    const hosttest::Result r = RunProgram(home, {Program("tavrix-run"), "-trace", "--frames", "1", "--no-sound", rom}, o);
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

}  // namespace
