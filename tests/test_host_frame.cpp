// A frame through the whole machine into the headless window: a tiny program
// on a real memory map sets the backdrop, the renderer draws it and the port
// hands it to the back buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu.h"
#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "core/tavrix.h"
#include "gfx/gfx.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "sound/apu.h"
#include "tests/support/host_run.h"
#include "tests/support/machine_fixture.h"
#include "tools/cheats.h"

namespace {

class HostFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVHeadlessReset();
        tav_headless_quiet = true;
        settings = Settings;
        tavtest::InitMachine();
        Cheat.count = 0;
    }
    void TearDown() override
    {
        Cheat.count = 0;
        tavtest::ReleaseDisplay();
        tav_headless_quiet = false;
        Settings = settings;
    }
    SRunConfig settings;
    // Maps a 32 KB LoROM program at $00:8000 and resets the machine.
    void Boot(const uint8_t* code, size_t size)
    {
        memset(Memory.ROM, 0, 0x8000);
        memcpy(Memory.ROM, code, size);
        Memory.ROM[0x7FFC] = 0x00;
        Memory.ROM[0x7FFD] = 0x80;
        for (int v = 0x7FE4; v < 0x7FFC; v += 2) {
            Memory.ROM[v] = 0x00;
            Memory.ROM[v + 1] = 0x81;
        }
        Memory.ROM[0x100] = 0x40;  // rti
        Memory.FramesPerSecond = 60;
        Memory.LoROMMap();
        TavReset();
        TavSetRenderPixelFormat(0);
        TavInitDisplay(0, nullptr);
        ASSERT_TRUE(TavGraphicsInit());
    }
};

// clang-format off
const uint8_t kRedBackdrop[] = {
    0x78, 0x18, 0xFB,        // sei; clc; xce
    0xA9, 0x0F, 0x8D, 0x00, 0x21,  // full brightness, no forced blank
    0x9C, 0x21, 0x21,        // CGRAM address 0
    0xA9, 0x1F, 0x8D, 0x22, 0x21,  // red
    0x9C, 0x22, 0x21,
    0x80, 0xFE,              // bra *
};
// clang-format on

TEST_F(HostFrame, EightBitFrameWithPalette)
{
    Boot(kRedBackdrop, sizeof kRedBackdrop);
    for (int i = 0; i < 3; i++)
        TavMainLoop();
    const KVHeadlessScreen& s = kv_headless_screen;
    EXPECT_GE(s.flips, 2u);
    EXPECT_EQ(s.rect_w, 256);
    EXPECT_EQ(s.rect_h, 224);
    ASSERT_EQ(s.depth, 8);
    const uint8_t index = s.pixels[100 * 256 + 100];
    EXPECT_EQ(s.palette[index * 3 + 0], 217);
    EXPECT_EQ(s.palette[index * 3 + 1], 0);
    EXPECT_EQ(s.palette[index * 3 + 2], 0);
}

TEST_F(HostFrame, SixteenBitFrame)
{
    Settings.Sixteen = 1;
    Boot(kRedBackdrop, sizeof kRedBackdrop);
    for (int i = 0; i < 3; i++)
        TavMainLoop();
    const KVHeadlessScreen& s = kv_headless_screen;
    ASSERT_EQ(s.depth, 16);
    uint16_t p;
    memcpy(&p, &s.pixels[(100 * 256 + 100) * 2], 2);
    EXPECT_EQ(p, 0xF800) << std::hex << p;  // RGB565 red
}

// The list is written into memory at the end of every frame, where the game
// then reads it.
TEST_F(HostFrame, CheatsAppliedAtFrameEnd)
{
    // clang-format off
    const uint8_t program[] = {
        0x78, 0x18, 0xFB,              // sei; clc; xce
        0xAD, 0x10, 0x00, 0x8D, 0x12, 0x00,  // loop: lda $0010; sta $0012
        0x80, 0xF8,                          // bra loop
    };
    // clang-format on
    Boot(program, sizeof program);
    Cheat.count = 0;
    TavAddCheat(1, 0, 0x7E0010, 0x44);
    TavMainLoop();
    TavMainLoop();
    EXPECT_EQ(Memory.RAM[0x10], 0x44);
    EXPECT_EQ(Memory.RAM[0x12], 0x44);
    EXPECT_EQ(Cheat.entries[0].saved_value, 0x55);  // work RAM's fill at reset
    Cheat.count = 0;
}

}  // namespace

namespace {

// The port's start-up and quit, in process over the headless KVLib.
TEST(HostStartup, WithAndWithoutCartridge)
{
    std::string dir = hosttest::TempDir();
    tavtest::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", dir + "/config");
    env.Set("XDG_DATA_HOME", dir + "/data");
    const SRunConfig settings = Settings;
    // The records as a fresh process has them: the start-up keeps the run
    // flags the command line set.
    CPU = SCpuRunState{};
    ICPU = SCpuInterp{};
    memset(Memory.CartName, 0, sizeof Memory.CartName);
    std::string rom = dir + "/red.sfc";
    std::vector<uint8_t> image = hosttest::RedScreenCartridge();
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    KVHeadlessReset();
    tav_headless_quiet = true;

    const char* args[] = {"tavrix", "-r", "0", "-16", rom.c_str(), nullptr};
    TavStartup(5, const_cast<char**>(args));
    const KVHeadlessScreen& s = kv_headless_screen;
    EXPECT_EQ(s.title, std::string(1, '"').append(Memory.CartName).append("\" Tavrix: 1.32"));
    EXPECT_NE(s.title.find("TAVRIX RUNNER TEST"), std::string::npos) << s.title;
    EXPECT_EQ(s.depth, 16);
    EXPECT_EQ(s.max_fps, 60);
    EXPECT_EQ(Settings.Paused, 0);
    EXPECT_FALSE(kv_headless_sound.open);  // quality 0 opens no stream
    TavRunLoopPass();
    EXPECT_EQ(s.flips, 1u);
    TavShutdown();
    EXPECT_FALSE(s.created);

    KVHeadlessReset();
    memset(Memory.CartName, 0, sizeof Memory.CartName);  // as in a fresh process
    const char* bare[] = {"tavrix", "-nosound", nullptr};
    TavStartup(2, const_cast<char**>(bare));
    EXPECT_EQ(kv_headless_screen.title, "\"\" Tavrix: 1.32");
    EXPECT_EQ(Settings.Paused & 2, 2);
    EXPECT_TRUE(kv_headless_sound.open);  // quality 4 opens the stream
    TavShutdown();
    EXPECT_FALSE(kv_headless_sound.open);
    // The start-up leaves the display and the settings of a run behind.
    tavtest::ReleaseDisplay();
    tav_headless_quiet = false;
    Settings = settings;
    std::filesystem::remove_all(dir);
}

}  // namespace
