// The headless runner on a synthetic cartridge: the information line it
// prints, and the battery RAM it writes at quit and reads at the next start.
#include "tests/support/host_run.h"

#include "tests/support/rom_image.h"

#include <zlib.h>

using namespace hosttest;

namespace {

TEST(LoaderBlackBox, BatteryRamSurvivesAQuitAndARestart)
{
    const std::string home = TempDir();
    // Increments the battery-RAM byte at $70:0000 and marks $70:0001, then waits.
    tavtest::RomRecipe recipe;
    recipe.title = "SRAM COUNTER";
    recipe.type = 0x02;
    recipe.sramCode = 1;
    recipe.gameCode = "SRMJ";
    recipe.code = {
        0x78,                    // SEI
        0xAF, 0x00, 0x00, 0x70,  // LDA $700000
        0x1A,                    // INC A
        0x8F, 0x00, 0x00, 0x70,  // STA $700000
        0xA9, 0x5A,              // LDA #$5A
        0x8F, 0x01, 0x00, 0x70,  // STA $700001
        0x80, 0xFE,              // BRA to itself
    };
    const std::string image = home + "/counter.sfc";
    tavtest::WriteBytes(image, tavtest::BuildImage(recipe));
    const std::string srm = home + "/config/tavrix/snapshots/counter.srm";

    const std::string line = "\"SRAM COUNTER\" [checksum ok] LoROM, 4Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, "
                             "S-RAM: 2Kb, ROMId: SRMJ\n";
    for (uint8_t expected : {0xAB, 0xAC}) {  // the first start finds no file: 0xAA
        SCOPED_TRACE(int(expected));
        Result r = hosttest::RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "3", image});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("No ROM file header found.\n" + line), std::string::npos) << r.out;
        const std::string saved = ReadFile(srm);
        ASSERT_EQ(saved.size(), 2048u);
        EXPECT_EQ(uint8_t(saved[0]), expected);
        EXPECT_EQ(uint8_t(saved[1]), 0x5A);
        EXPECT_EQ(uint8_t(saved[2]), 0xAA);
    }
    std::filesystem::remove_all(home);
}

// The project's demo cartridge loads, maps and runs.
TEST(LoaderBlackBox, DemoCartridgeRuns)
{
    const std::string demo = std::string(TAVRIX_BINARY_DIR) + "/demo/tavrix-demo.sfc";
    if (!std::filesystem::exists(demo))
        GTEST_SKIP() << "no demo cartridge built";
    const std::string home = TempDir();
    Result r = hosttest::RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "30", demo});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\" [checksum ok] LoROM, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames=30 "), std::string::npos) << r.out;
    std::filesystem::remove_all(home);
}

// What opens but is no cartridge image is refused as a missing one is, after
// the retry in the ROM directory, before any battery RAM or cheat file is
// made: a directory, and a gzip or compress stream under any name, which
// is said to need unpacking. A later part that cannot be read ends the image.
TEST(LoaderBlackBox, WhatIsNoImageIsRefusedBeforeAnythingIsMade)
{
    const std::string home = TempDir();
    const std::vector<uint8_t> rom = RedScreenCartridge(true);
    auto gzip = [&](const std::string& path) {
        gzFile f = gzopen(path.c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzwrite(f, rom.data(), unsigned(rom.size())), int(rom.size()));
        gzclose(f);
    };
    // A compress stream begins 1F 9D and a mode byte; the rest is not read.
    auto compress = [&](const std::string& path) {
        std::vector<uint8_t> z(rom.size() + 3);
        z[0] = 0x1F;
        z[1] = 0x9D;
        z[2] = 0x90;
        std::copy(rom.begin(), rom.end(), z.begin() + 3);
        tavtest::WriteBytes(path, z);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* said;  // what the loader says before "Error opening"
    };
    const Case cases[] = {
        {"adir.sfc", [](const std::string& p) { std::filesystem::create_directory(p); }, nullptr},
        {"demo.sfc.gz", gzip, "gzip"},
        {"packed.sfc", gzip, "gzip"},
        {"demo.sfc.Z", compress, "compress"},
        {"shrunk.smc", compress, "compress"},
    };
    const std::string snaps = home + "/config/tavrix/snapshots";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home + "/" + c.name;
        c.make(path);
        Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", path});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const size_t tried = r.out.find("ROMDIR='");
        const size_t error = r.out.find("Error opening: " + path + "\n");
        EXPECT_NE(tried, std::string::npos) << r.out;
        EXPECT_NE(error, std::string::npos) << r.out;
        EXPECT_LT(tried, error) << r.out;
        if (c.said) {
            const std::string said = "Cartridge image " + path + " is " + c.said + "-compressed: unpack it first\n";
            EXPECT_LT(r.out.find(said), tried) << r.out;
        }
        EXPECT_EQ(r.out.find("[checksum"), std::string::npos) << r.out;  // no information line
        EXPECT_EQ(r.out.find("frames="), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(snaps)) << r.out;
    }

    // A first part that reads, then a second that is a directory: the image
    // is the first part alone, and it runs.
    tavtest::WriteBytes(home + "/split.1", rom);
    std::filesystem::create_directory(home + "/split.2");
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", home + "/split.1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"TAVRIX RUNNER TEST\" [checksum ok]"), std::string::npos) << r.out;
    EXPECT_EQ(uint8_t(ReadFile(snaps + "/split.srm")[0]), 0x5A);
    std::filesystem::remove_all(home);
}

}  // namespace
