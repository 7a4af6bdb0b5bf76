// tavrix-run on a small synthetic cartridge: the figure line, the PNG of the
// last frame and the WAV of the run.
#include "tests/support/host_run.h"
#include "tests/support/rom_image.h"

#include <cstdint>
#include <regex>

using namespace hosttest;

namespace {

// PNG stores its numbers most significant byte first. Each char passes through uint8_t before
// widening, because a signed char of 0x80 or more would fill the upper bits with ones. The caller
// must know that at + 3 lies inside the string.
uint32_t Be32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}
// The same for the RIFF side, least significant byte first: the bytes 44 AC 00 00 give 0xAC44,
// which is 44100.
uint32_t Le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

class HostRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = TempDir();
        rom = home + "/red.sfc";
        std::vector<uint8_t> image = RedScreenCartridge();
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before a test starts the program on it.
        std::ofstream(rom, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    std::string home, rom;
};

TEST_F(HostRunner, RunsHeadlessAndWritesPngAndWav)
{
    Result r = RunProgram(
        home, {Program("tavrix-run"), "--frames", "30", "--png", home + "/last.png", "--wav", home + "/run.wav", rom});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Searching from size() - 2 steps over the final newline and finds the one before the last
    // line. With a single line rfind gives npos, and npos + 1 wraps to 0, which takes the whole
    // output.
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(last, std::regex("frames=30 seconds=[0-9.]+ fps=[0-9.]+\n"))) << last;
    EXPECT_NE(r.out.find("create mixer, soundsync=0\n"), std::string::npos);

    std::string png = ReadFile(home + "/last.png");
    // Stops the test before the reads at offsets 16 to 23. The width follows the 8-byte signature
    // and the length and type of the first chunk, 4 bytes each.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(Be32(png, 16), 256u);  // width
    EXPECT_EQ(Be32(png, 20), 224u);  // height

    std::string wav = ReadFile(home + "/run.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 24), 44100u);
    EXPECT_EQ(uint8_t(wav[22]), 2);   // channels
    EXPECT_EQ(uint8_t(wav[34]), 16);  // bits
    // 30 frames at 60 a second are half a second: 22050 sample frames of 4 bytes (two channels of
    // 16 bits), 88200 bytes in all.
    EXPECT_EQ(Le32(wav, 40), 30u * 44100 / 60 * 4);
    EXPECT_EQ(wav.size(), 44 + size_t(Le32(wav, 40)));
}

TEST_F(HostRunner, NoSoundAndBadOptions)
{
    Result r = RunProgram(home, {Program("tavrix-run"), "--frames", "5", "--no-sound", rom});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("create mixer"), std::string::npos);
    EXPECT_NE(r.out.find("frames=5 "), std::string::npos);

    // Three ways to fail with status 1: a frame count that is not a number, an option at the end
    // without its value, and a cartridge that does not exist.
    EXPECT_EQ(RunProgram(home, {Program("tavrix-run"), "--frames", "x", rom}).status, 1);
    EXPECT_EQ(RunProgram(home, {Program("tavrix-run"), rom, "--png"}).status, 1);
    EXPECT_EQ(RunProgram(home, {Program("tavrix-run"), "--frames", "1", home + "/absent.sfc"}).status, 1);
}

// An option of our own programs that is misspelt (they begin with two
// dashes) is named with the usage and ends with status 1; an unknown
// emulator option (one dash) is ignored, as the emulator ignores it.
TEST_F(HostRunner, MisspeltOptionsOfOurOwnAreRefused)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* said;
    };
    std::vector<Case> cases = {
        {"tavrix-run", {"--frame", "10"}, "tavrix-run: unknown option --frame\nusage: tavrix-run "},
        {"tavrix-run", {"--frames", "2", "--", "-nosound"}, "tavrix-run: unknown option --\nusage: tavrix-run "},
    };
#if TAVRIX_HAVE_BENCH_DEMO
    cases.push_back({"tavrix-bench-demo", {"--bogus"}, "tavrix-bench-demo: unknown option --bogus\nusage: "});
    cases.push_back({"tavrix-bench-demo", {"--runs", "0"}, "tavrix-bench-demo: --runs needs a count above 0\n"});
#endif
    for (const Case& c : cases) {
        std::vector<std::string> argv = {Program(c.program)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(rom);
        SCOPED_TRACE(c.args[0]);
        Result r = RunProgram(home, argv);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        EXPECT_EQ(r.out.find("frames="), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("median"), std::string::npos) << r.out;
    }
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "-bogus", "--frames", "2", rom});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("frames=2 "), std::string::npos) << r.out;
}

#if TAVRIX_HAVE_BENCH_DEMO
// The benchmark leaves the player's battery RAM and cheat files as it found
// them, on a cartridge that writes its battery RAM at once.
TEST_F(HostRunner, BenchmarkLeavesThePlayersFilesAlone)
{
    const std::string snaps = home + "/config/tavrix/snapshots";
    std::filesystem::create_directories(snaps);
    const std::string battery = home + "/battery.sfc";
    tavtest::WriteBytes(battery, RedScreenCartridge(true));
    const std::string saved(2048, char(0x11));
    std::ofstream(snaps + "/battery.srm", std::ios::binary) << saved;
    Result r = RunProgram(home, {Program("tavrix-bench-demo"), "--frames", "5", "--runs", "1", battery});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("median"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(snaps + "/battery.srm"), saved);
    EXPECT_FALSE(std::filesystem::exists(snaps + "/battery.cht"));
    // tavrix-run on it saves its battery RAM, as a player's run does.
    r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "5", battery});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(uint8_t(ReadFile(snaps + "/battery.srm")[0]), 0x5A);
}
#endif

// The desktop program, headless: runs the cartridge until SIGTERM, then
// quits in order and writes the battery RAM and the cheat file back.
TEST_F(HostRunner, DesktopProgramQuitsAndSaves)
{
    std::vector<uint8_t> image = RedScreenCartridge(true);
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string snaps = home + "/config/tavrix/snapshots";
    std::filesystem::create_directories(snaps);
    std::string record(28, '\0');
    record[1] = 0x12;
    record[2] = 0x34;
    record[4] = 0x7E;
    std::ofstream(snaps + "/red.cht", std::ios::binary) << record;

    Options o;
    o.term_after_ms = 1500;
    Result r = RunProgram(home, {Program("tavrix"), rom}, o);
    // No terminating signal together with status 0 means that SIGTERM was handled and the program
    // left by its normal exit.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"TAVRIX RUNNER TEST"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("deinit apu\nexit thread\n"), std::string::npos) << r.out;
    std::string srm = ReadFile(snaps + "/red.srm");
    ASSERT_EQ(srm.size(), 2048u);
    EXPECT_EQ(uint8_t(srm[0]), 0x5A);
    std::string cht = ReadFile(snaps + "/red.cht");
    ASSERT_EQ(cht.size(), 28u);
    EXPECT_EQ(uint8_t(cht[1]), 0x12);
    // The record was written with zero in byte 6, so 0xFE here shows that the program wrote the
    // file anew and did not just leave it alone.
    EXPECT_EQ(uint8_t(cht[6]), 0xFE);
}

// SIGTERM ends a headless run after the frame in progress, saving like the
// last frame of a counted run.
TEST_F(HostRunner, TermEndsTheRunAndSaves)
{
    std::vector<uint8_t> image = RedScreenCartridge(true);
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    Options o;
    o.term_after_ms = 1000;
    // The count is far beyond what one second can reach, so the run has to end by the signal. The
    // pattern below still asks for at least one finished frame.
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "100000000", rom}, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("frames=[1-9][0-9]* seconds="))) << r.out;
    EXPECT_EQ(r.out.find("frames=100000000 "), std::string::npos);
    std::string srm = ReadFile(home + "/config/tavrix/snapshots/red.srm");
    ASSERT_EQ(srm.size(), 2048u);
    EXPECT_EQ(uint8_t(srm[0]), 0x5A);
}

// A cartridge not found where named is taken from the ROM directory under
// its bare file name.
TEST_F(HostRunner, CartridgeFromRomDirectory)
{
    const std::string roms = home + "/data/tavrix/ROMS";
    std::filesystem::create_directories(roms);
    std::filesystem::copy_file(rom, roms + "/x.smc");
    // There is no games directory under home, so the load depends on dropping the directory part.
    // The battery file is then named after x, not after the cartridge written by SetUp.
    Result r = RunProgram(home, {Program("tavrix-run"), "--frames", "2", "--no-sound", "games/x.smc"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ROMDIR='" + roms + "'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("filename='" + home + "/config/tavrix/snapshots/x.srm'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames=2 "), std::string::npos) << r.out;
}

}  // namespace
