// The headless runner on a synthetic cartridge: the information line it
// prints, and the battery RAM it writes at quit and reads at the next start.
#include "tests/support/host_run.h"

#include "tests/support/rom_image.h"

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

}  // namespace
