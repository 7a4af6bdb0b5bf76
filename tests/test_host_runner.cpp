// tavrix-run on a small synthetic cartridge: the figure line, the PNG of the
// last frame and the WAV of the run.
#include "tests/test_host_run.h"

#include <cstdint>
#include <regex>

using namespace hosttest;

namespace {

// A 32 KB LoROM image: forced blank off at full brightness, backdrop red,
// $5A into the first battery-RAM byte, then a loop on itself.
std::vector<uint8_t> RedScreenCartridge(bool battery = false) {
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t code[] = {
        0x78,              // sei
        0x18, 0xFB,        // clc; xce
        0xA9, 0x0F,        // lda #$0F
        0x8D, 0x00, 0x21,  // sta $2100
        0x9C, 0x21, 0x21,  // stz $2121
        0xA9, 0x1F,        // lda #$1F
        0x8D, 0x22, 0x21,  // sta $2122
        0x9C, 0x22, 0x21,  // stz $2122
        0xA9, 0x5A,        // lda #$5A
        0x8F, 0x00, 0x00, 0x70,  // sta $700000 (battery RAM)
        0x80, 0xFE,        // bra *
    };
    memcpy(rom.data(), code, sizeof code);
    rom[0x100] = 0x40;  // rti, for every other vector
    memcpy(&rom[0x7FC0], "TAVRIX RUNNER TEST   ", 21);
    rom[0x7FD5] = 0x20;  // LoROM
    rom[0x7FD6] = battery ? 0x02 : 0x00;  // ROM, RAM and battery, or ROM only
    rom[0x7FD8] = battery ? 0x01 : 0x00;  // 2 KB
    rom[0x7FD7] = 0x05;  // 32 KB
    rom[0x7FD9] = 0x01;  // NTSC
    rom[0x7FDA] = 0x33;
    for (int v = 0x7FE4; v < 0x8000; v += 2) {
        rom[size_t(v)] = 0x00;
        rom[size_t(v) + 1] = 0x81;
    }
    rom[0x7FFC] = 0x00;  // reset
    rom[0x7FFD] = 0x80;
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF;
    uint32_t sum = 0;
    for (uint8_t b : rom) sum += b;
    sum &= 0xFFFF;
    rom[0x7FDE] = uint8_t(sum);
    rom[0x7FDF] = uint8_t(sum >> 8);
    rom[0x7FDC] = uint8_t(~sum);
    rom[0x7FDD] = uint8_t(~sum >> 8);
    return rom;
}

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}
uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

class HostRunner : public ::testing::Test {
protected:
    void SetUp() override {
        home = TempDir();
        rom = home + "/red.sfc";
        std::vector<uint8_t> image = RedScreenCartridge();
        std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    std::string home, rom;
};

TEST_F(HostRunner, RunsHeadlessAndWritesPngAndWav) {
    Result r = RunProgram(home, {Program("tavrix-run"), "--frames", "30", "--png", home + "/last.png", "--wav",
                          home + "/run.wav", rom});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(last, std::regex("frames=30 seconds=[0-9.]+ fps=[0-9.]+\n"))) << last;
    EXPECT_NE(r.out.find("create mixer, soundsync=0\n"), std::string::npos);

    std::string png = ReadFile(home + "/last.png");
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
    EXPECT_EQ(Le32(wav, 40), 30u * 44100 / 60 * 4);
    EXPECT_EQ(wav.size(), 44 + size_t(Le32(wav, 40)));
}

TEST_F(HostRunner, NoSoundAndBadOptions) {
    Result r = RunProgram(home, {Program("tavrix-run"), "--frames", "5", "--no-sound", rom});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("create mixer"), std::string::npos);
    EXPECT_NE(r.out.find("frames=5 "), std::string::npos);

    EXPECT_EQ(RunProgram(home, {Program("tavrix-run"), "--frames", "x", rom}).status, 1);
    EXPECT_EQ(RunProgram(home, {Program("tavrix-run"), rom, "--png"}).status, 1);
    EXPECT_EQ(RunProgram(home, {Program("tavrix-run"), "--frames", "1", home + "/absent.sfc"}).status, 1);
}

// The desktop program, headless: runs the cartridge until SIGTERM, then
// quits in order and writes the battery RAM and the cheat file back.
TEST_F(HostRunner, DesktopProgramQuitsAndSaves) {
    std::vector<uint8_t> image = RedScreenCartridge(true);
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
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
    EXPECT_EQ(uint8_t(cht[6]), 0xFE);
}

}  // namespace
