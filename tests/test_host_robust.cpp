// tavrix-run against hostile options and hosts: frame numbers that do not
// fit, dumps of frames never reached, a PNG that cannot be written, a signal
// during start-up, battery RAM under long names or a directory, and the
// PNG's colour channels.
#include "tests/support/host_run.h"
#include "tests/support/rom_image.h"

#include <png.h>
#include <sys/stat.h>

#include <random>

using namespace hosttest;

namespace {

// The runner cartridge with its program replaced; the checksum is mended.
std::vector<uint8_t> CartridgeWithCode(const std::vector<uint8_t>& code)
{
    std::vector<uint8_t> rom = RedScreenCartridge();
    std::fill(rom.begin(), rom.begin() + 0x100, uint8_t(0));
    std::copy(code.begin(), code.end(), rom.begin());
    tavtest::FixChecksum(rom, {tavtest::HeaderOffset(tavtest::RomLayout::LoROM)});
    return rom;
}

// Backdrop colour 0x7FFF at full brightness: white in every channel.
std::vector<uint8_t> WhiteScreenCartridge()
{
    return CartridgeWithCode({
        0x78, 0x18, 0xFB,  // sei; clc; xce
        0xA9, 0x0F,        // lda #$0F
        0x8D, 0x00, 0x21,  // sta $2100
        0x9C, 0x21, 0x21,  // stz $2121
        0xA9, 0xFF,        // lda #$FF
        0x8D, 0x22, 0x21,  // sta $2122
        0xA9, 0x7F,        // lda #$7F
        0x8D, 0x22, 0x21,  // sta $2122
        0x80, 0xFE,        // bra *
    });
}

// Mode 0 BG1 over video and colour memory filled by DMA from random ROM
// bytes: a frame of noise, whose PNG is far larger than libpng's buffers.
std::vector<uint8_t> NoiseScreenCartridge()
{
    std::vector<uint8_t> rom = CartridgeWithCode({
        0x78, 0x18, 0xFB,  // sei; clc; xce
        0xA9, 0x80,        // lda #$80
        0x8D, 0x00, 0x21,  // sta $2100 (forced blank)
        0x9C, 0x05, 0x21,  // stz $2105 (mode 0)
        0x9C, 0x07, 0x21,  // stz $2107 (BG1 map at 0)
        0x9C, 0x0B, 0x21,  // stz $210B (BG1 tiles at 0)
        0x8D, 0x15, 0x21,  // sta $2115 (step after the high byte)
        0x9C, 0x16, 0x21,  // stz $2116
        0x9C, 0x17, 0x21,  // stz $2117
        0xA9, 0x01,        // lda #$01
        0x8D, 0x00, 0x43,  // sta $4300 (mode 1)
        0xA9, 0x18,        // lda #$18
        0x8D, 0x01, 0x43,  // sta $4301 ($2118)
        0x9C, 0x02, 0x43,  // stz $4302
        0xA9, 0x90,        // lda #$90
        0x8D, 0x03, 0x43,  // sta $4303 ($00:9000)
        0x9C, 0x04, 0x43,  // stz $4304
        0x9C, 0x05, 0x43,  // stz $4305
        0xA9, 0x60,        // lda #$60
        0x8D, 0x06, 0x43,  // sta $4306 (0x6000 bytes)
        0xA9, 0x01,        // lda #$01
        0x8D, 0x0B, 0x42,  // sta $420B
        0x9C, 0x21, 0x21,  // stz $2121
        0x9C, 0x00, 0x43,  // stz $4300 (mode 0)
        0xA9, 0x22,        // lda #$22
        0x8D, 0x01, 0x43,  // sta $4301 ($2122)
        0xA9, 0x90,        // lda #$90
        0x8D, 0x03, 0x43,  // sta $4303
        0x9C, 0x02, 0x43,  // stz $4302
        0x9C, 0x05, 0x43,  // stz $4305
        0xA9, 0x02,        // lda #$02
        0x8D, 0x06, 0x43,  // sta $4306 (512 bytes)
        0xA9, 0x01,        // lda #$01
        0x8D, 0x0B, 0x42,  // sta $420B
        0x8D, 0x2C, 0x21,  // sta $212C (BG1 on the main screen)
        0xA9, 0x0F,        // lda #$0F
        0x8D, 0x00, 0x21,  // sta $2100
        0x80, 0xFE,        // bra *
    });
    std::mt19937 rng(0x7A3);
    for (size_t i = 0x1000; i < 0x7000; i++)
        rom[i] = uint8_t(rng());
    return rom;
}

// Seven H-DMA channels of four bytes on every line, and a general DMA of
// 4 KB into work RAM over and over (or, without dma, a loop on itself):
// with lines shortened by -cycles, one line's H-DMA takes longer than the
// line itself.
std::vector<uint8_t> HdmaDuringDmaCartridge(bool dma = true)
{
    std::vector<uint8_t> code = {
        0x78, 0x18, 0xFB,              // sei; clc; xce
        0xA2, 0x00,                    // ldx #0
        0xA9, 0x04, 0x9D, 0x00, 0x43,  // setup: lda #$04; sta $4300,x (mode 4, direct)
        0xA9, 0x34, 0x9D, 0x01, 0x43,  // lda #$34; sta $4301,x ($2134-$2137)
        0xA9, 0x00, 0x9D, 0x02, 0x43,  // lda #$00; sta $4302,x
        0xA9, 0xA0, 0x9D, 0x03, 0x43,  // lda #$A0; sta $4303,x (table at $00:A000)
        0xA9, 0x00, 0x9D, 0x04, 0x43,  // lda #$00; sta $4304,x
        0x8A, 0x18, 0x69, 0x10, 0xAA,  // txa; clc; adc #$10; tax
        0xE0, 0x70,                    // cpx #$70
        0xD0, 0xDE,                    // bne setup
        0xA9, 0x7F, 0x8D, 0x0C, 0x42,  // lda #$7F; sta $420C
    };
    const std::vector<uint8_t> loop = {
        0x9C, 0x70, 0x43,              // loop: stz $4370 (mode 0)
        0xA9, 0x80, 0x8D, 0x71, 0x43,  // lda #$80; sta $4371 ($2180)
        0x9C, 0x72, 0x43,              // stz $4372
        0xA9, 0x80, 0x8D, 0x73, 0x43,  // lda #$80; sta $4373 (from $00:8000)
        0x9C, 0x74, 0x43,              // stz $4374
        0x9C, 0x75, 0x43,              // stz $4375
        0xA9, 0x10, 0x8D, 0x76, 0x43,  // lda #$10; sta $4376 (4096 bytes)
        0xA9, 0x80, 0x8D, 0x0B, 0x42,  // lda #$80; sta $420B
        0x80, 0xDE,                    // bra loop
    };
    if (dma)
        code.insert(code.end(), loop.begin(), loop.end());
    else
        code.insert(code.end(), {0x80, 0xFE});  // bra *
    std::vector<uint8_t> rom = CartridgeWithCode(code);
    // One-line entries in repeat mode, four bytes each, then the end.
    for (size_t e = 0; e < 240; e++)
        rom[0x2000 + 5 * e] = 0x81;
    rom[0x2000 + 5 * 240] = 0x00;
    return rom;
}

class HostRobust : public ::testing::Test {
protected:
    void SetUp() override { home = TempDir(); }
    void TearDown() override { std::filesystem::remove_all(home); }
    std::string Save(const std::string& name, const std::vector<uint8_t>& image)
    {
        const std::string path = home + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return path;
    }
    std::string home;
};

// Frame numbers that do not fit a long, or whose next frame would not, are
// refused with a message and status 1 instead of overflowing.
TEST_F(HostRobust, FrameNumbersOutOfRange)
{
    const std::string rom = Save("red.sfc", RedScreenCartridge());
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--frames", "9223372036854775808"}, "--frames count out of range"},
        {{"--frames", "123456789012345678901234567890"}, "--frames count out of range"},
        {{"--key", "k:0:9223372036854775807"}, "--key frame number out of range"},
        {{"--key", "k:9223372036854775808:9223372036854775809"}, "--key frame number out of range"},
        {{"--key", "k:0:99999999999999999999"}, "--key frame number out of range"},
        {{"--freeze", "9223372036854775807:s.plk"}, "--freeze frame number out of range"},
        {{"--spc", "99999999999999999999:s.spc"}, "--spc frame number out of range"},
        {{"--freeze", "-1:s.plk"}, "--freeze needs FRAME:FILE"},
        {{"--spc", " 5:s.spc"}, "--spc needs FRAME:FILE"},
        {{"--trace", "0:99999999999999999999:t.log"}, "--trace frame number out of range"},
        {{"--trace", "2:2:t.log"}, "--trace needs FIRST:LAST:FILE"},
        {{"--trace", "1:2:"}, "--trace needs FIRST:LAST:FILE"},
        {{"--trace", "0:3:a.log", "--trace", "2:4:b.log"}, "--trace windows overlap"},
        {{"--trace", "0:1:a.log", "-trace"}, "--trace and -trace both write the trace"},
    };
    Options o;
    o.timeout_ms = 5000;
    o.cwd = home;  // where the dumps' names would land, were they taken
    for (const Case& c : cases) {
        std::vector<std::string> argv = {Program("tavrix-run"), "--no-sound"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(rom);
        Result r = RunProgram(home, argv, o);
        EXPECT_EQ(r.signal, 0) << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[1] << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The largest frame number that fits is still taken.
    Result r = RunProgram(
        home, {Program("tavrix-run"), "--no-sound", "--frames", "2", "--key", "k:0:9223372036854775806", rom}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("frames=2 "), std::string::npos) << r.out;
}

// Trace windows split the trace that -trace writes of the whole run, frame
// for frame; one the run ends inside or before is said, with status 1.
TEST_F(HostRobust, TraceWindowsHoldTheirFramesOfTheTrace)
{
    const std::string rom = Save("red.sfc", RedScreenCartridge());
    Options o;
    o.cwd = home;
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "3", "-trace", rom}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string whole = ReadFile(home + "/trace.log");
    ASSERT_FALSE(whole.empty());
    const std::string first = home + "/first.log", rest = home + "/rest.log";
    r = RunProgram(home,
                   {Program("tavrix-run"), "--no-sound", "--frames", "3", "--trace", "1:3:" + rest, "--trace",
                    "0:1:" + first, rom},
                   o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string a = ReadFile(first), b = ReadFile(rest);
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(a + b == whole);

    const std::string cut = home + "/cut.log", late = home + "/late.log";
    r = RunProgram(home,
                   {Program("tavrix-run"), "--no-sound", "--frames", "3", "--trace", "2:5:" + cut, "--trace",
                    "6:7:" + late, rom},
                   o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("tavrix-run: trace " + cut + " cut short: the run ended after 3 frames, before frame 5\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tavrix-run: trace " + late + " not written: the run ended after 3 frames, before frame 7\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(whole.find(ReadFile(cut)) != std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(late));
}

// A save state or SPC dump whose frame the run never reaches, past its last
// frame or after a signal cut it short, is not written and the run says so
// and ends with status 1; the dumps of the frames it did reach are written.
TEST_F(HostRobust, DumpsOfFramesNeverReachedAreFailures)
{
    const std::string rom = Save("red.sfc", RedScreenCartridge());
    const std::string late = home + "/late.plk", spc = home + "/late.spc", last = home + "/last.plk";
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "3", "--freeze", "3:" + last,
                                 "--freeze", "4:" + late, "--spc", "9:" + spc, rom});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(
        r.err.find("tavrix-run: save state " + late + " not written: the run ended after 3 frames, before frame 4\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("tavrix-run: SPC dump " + spc + " not written: the run ended after 3 frames, before frame 9\n"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(late));
    EXPECT_FALSE(std::filesystem::exists(spc));
    EXPECT_GT(std::filesystem::file_size(last), 0u);  // the state of the last frame run

    // SIGTERM long before the last frame: the state before the first frame is
    // written, the far one is not.
    const std::string first = home + "/first.plk", cut = home + "/cut.plk";
    std::filesystem::remove(last);
    Options o;
    o.term_after_ms = 500;
    r = RunProgram(home,
                   {Program("tavrix-run"), "--no-sound", "--frames", "100000000", "--freeze", "0:" + first, "--freeze",
                    "99999999:" + cut, rom},
                   o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("tavrix-run: save state " + cut + " not written: the run ended after "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(", before frame 99999999\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_TRUE(std::filesystem::exists(first));

    // Every dump reached: status 0 and nothing said.
    r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", "--spc", "2:" + spc, rom});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("not written"), std::string::npos) << r.err;
    EXPECT_GT(std::filesystem::file_size(spc), 0u);
}

// A PNG that cannot be written (a full device) is a failure with status 1,
// and libpng's error jump leaves nothing allocated behind: the leak checker
// of the sanitizer build is on for this run.
TEST_F(HostRobust, UnwritablePngFailsWithoutLeaks)
{
    const std::string rom = Save("noise.sfc", NoiseScreenCartridge());
    Options o;
    o.env = {{"ASAN_OPTIONS", "detect_leaks=1"}};
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", "--png", "/dev/full", rom}, o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("tavrix-run: cannot write /dev/full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;

    // The same frame written to a file is a whole PNG.
    Result w =
        RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", "--png", home + "/noise.png", rom}, o);
    EXPECT_EQ(w.status, 0) << w.out << w.err;
    EXPECT_GT(ReadFile(home + "/noise.png").size(), 16384u);
}

// SIGTERM while the cartridge image is still being read (a FIFO that holds
// the loader up) ends the run the documented way: no frames, status 0.
TEST_F(HostRobust, SignalDuringStartUpEndsTheRunCleanly)
{
    const std::vector<uint8_t> image = RedScreenCartridge(true);
    const std::string fifo = home + "/slow.sfc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
    bool signalled = false;
    Options o;
    o.timeout_ms = 10000;
    o.started = [&](pid_t pid) {
        // The writer's open succeeds once the loader holds the reading end.
        int fd = -1;
        for (int tries = 0; tries < 5000 && fd < 0; tries++) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                usleep(1000);
        }
        if (fd < 0)
            return;
        signalled = kill(pid, SIGTERM) == 0;
        usleep(100000);
        const ssize_t n = write(fd, image.data(), image.size());
        (void)n;
        close(fd);
    };
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "100000", fifo}, o);
    signal(SIGPIPE, oldPipe);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("frames=0 "), std::string::npos) << r.out;
}

// Battery RAM of a cartridge with a long name: whenever its .srm name is a
// legal file name the save lands there; when it is not, the output says so.
// A save state under a name as long goes through the same replacement.
TEST_F(HostRobust, BatteryRamOfLongCartridgeNames)
{
    const std::string snaps = home + "/config/tavrix/snapshots";
    for (size_t length : {size_t(200), size_t(244), size_t(251), size_t(253)}) {
        const std::string base(length, 'n');
        const std::string rom = Save(base + ".s", RedScreenCartridge(true));
        const std::string state = snaps + "/" + base + ".plk";
        Result r =
            RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", "--freeze", "2:" + state, rom});
        const std::string srm = snaps + "/" + base + ".srm";
        if (base.size() + 4 <= 255) {
            EXPECT_EQ(r.status, 0) << length << r.out << r.err;
            EXPECT_GT(ReadFile(state).size(), 0u) << length;
            const std::string saved = ReadFile(srm);
            ASSERT_EQ(saved.size(), 2048u) << length << r.out;
            EXPECT_EQ(uint8_t(saved[0]), 0x5A);
            EXPECT_EQ(r.out.find("not saved"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find("Battery RAM not saved to " + srm + ": File name too long\n"), std::string::npos)
                << r.out;
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("tavrix-run: cannot write " + state), std::string::npos) << r.err;
        }
        // No temporary file is left beside the saves.
        for (const auto& e : std::filesystem::directory_iterator(snaps))
            EXPECT_TRUE(e.path().extension() == ".srm" || e.path().extension() == ".plk") << e.path();
        std::filesystem::remove(rom);
    }
}

// A directory where the .srm belongs: neither read nor written, and both
// are said, so the battery RAM is never lost without a word.
TEST_F(HostRobust, BatteryRamPathIsADirectory)
{
    const std::string rom = Save("red.sfc", RedScreenCartridge(true));
    const std::string srm = home + "/config/tavrix/snapshots/red.srm";
    std::filesystem::create_directories(srm);
    Result r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "2", rom});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Battery RAM not read from " + srm + ": Is a directory\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Battery RAM not saved to " + srm + ": Is a directory\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory(srm));
    EXPECT_TRUE(std::filesystem::is_empty(srm));
}

// The cheat list shares the battery RAM's save: under a long cartridge name
// it lands, and where a directory stands in its place the output says so.
// The debugger's "constant" command puts a code in the list, "q" quits with
// the saves.
TEST_F(HostRobust, CheatListSavesAreSaidWhenTheyFail)
{
    const std::string snaps = home + "/config/tavrix/snapshots";
    const std::string script = home + "/script.txt";
    std::ofstream(script) << "constant 7E0010 12\nq\n";
    auto run = [&](const std::string& rom) {
        Options o;
        o.cwd = home;
        return RunProgram(
            home,
            {"/bin/sh", "-c", "exec " + Program("tavrix-run") + " -debug --no-sound '" + rom + "' < '" + script + "'"},
            o);
    };
    const std::string base(244, 'c');
    Result r = run(Save(base + ".sfc", RedScreenCartridge()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("not saved"), std::string::npos) << r.out;
    EXPECT_GT(ReadFile(snaps + "/" + base + ".cht").size(), 0u) << r.out;

    const std::string cht = snaps + "/red.cht";
    std::filesystem::create_directories(cht);
    r = run(Save("red.sfc", RedScreenCartridge()));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Cheat list not saved to " + cht + ": Is a directory\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory(cht));
}

// The shortest lines -cycles allows, H-DMA on every line and general DMA
// back to back, or H-DMA alone under a waiting loop: the frames still end,
// and with sound running.
TEST_F(HostRobust, ShortLinesWithHdmaDuringDmaEndTheirFrames)
{
    for (bool dma : {true, false}) {
        const std::string rom = Save(dma ? "hdma.sfc" : "hdma-only.sfc", HdmaDuringDmaCartridge(dma));
        for (const char* percent : {"1", "5", "100"}) {
            // A few milliseconds of work: the limit only catches a run that hangs.
            Options o;
            o.timeout_ms = 5000;
            Result r = RunProgram(home, {Program("tavrix-run"), "-cycles", percent, "--frames", "30", rom}, o);
            const std::string what = std::string(dma ? "DMA" : "no DMA") + " -cycles " + percent;
            EXPECT_EQ(r.signal, 0) << what;
            EXPECT_EQ(r.status, 0) << what << r.out << r.err;
            EXPECT_NE(r.out.find("frames=30 "), std::string::npos) << what << r.out;
        }
    }
}

// The PNG of a white 16-bit frame holds 255 in every channel of every pixel:
// each channel is widened from its five bits.
TEST_F(HostRobust, PngChannelsReachFullIntensity)
{
    const std::string rom = Save("white.sfc", WhiteScreenCartridge());
    const std::string out = home + "/white.png";
    Result r = RunProgram(home, {Program("tavrix-run"), "-16", "--no-sound", "--frames", "3", "--png", out, rom});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, out.c_str())) << img.message;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) << img.message;
    EXPECT_EQ(img.width, 256u);
    EXPECT_EQ(img.height, 224u);
    size_t off = 0;
    for (size_t i = 0; i < pixels.size(); i++)
        off += pixels[i] != 255;
    EXPECT_EQ(off, 0u) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]);
}

}  // namespace
