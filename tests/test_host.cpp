// The host port over the headless KVLib: file names, save-state pipes, keys,
// palette and the frame hand-off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "core/globals.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "sound/soundux.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, the same as an empty file: the iterator over
// a failed stream is at its end from the start.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every test gets a new directory of its own, and the XDG variables point into it, so the names
// the port derives from them land there and TearDown can delete the lot.
class HostPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / "tavrix-host-XXXXXX";
        // mkdtemp writes the final name over the six X's inside the string's own buffer, so dir is
        // the real path from here on. The names below are built from it and must come after.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        env.Set("XDG_CONFIG_HOME", dir + "/config");
        env.Set("XDG_DATA_HOME", dir + "/data");
        KVHeadlessReset();
        tav_headless_quiet = true;
        // Tests write to the global Settings (Sixteen, HiRes), so a copy is kept here and put back
        // in TearDown.
        settings = Settings;
    }
    // Sound and display are shut down first, while the settings of the test still hold. The
    // directory goes last.
    void TearDown() override
    {
        TavCloseSoundDevice();
        tavtest::ReleaseDisplay();
        joypads[0] = joypads[1] = 0;
        tav_headless_quiet = false;
        Settings = settings;
        fs::remove_all(dir);
    }
    std::string dir;
    SRunConfig settings;
    tavtest::ScopedEnv env;
};

TEST(HostPaths, SplitPath)
{
    // Each row is the path, then the directory, name and extension expected. The last '/' splits
    // off the directory, and a backslash does so only where there is no '/': "a\\b/c" keeps its
    // backslash in the directory. The extension starts at the last dot of the file name, so
    // "c.d.sfc" gives "c.d" and "sfc", while the dot in "dir.v2/file" does not count.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"games/x.smc", "games", "x", "smc"},
        {"/a/b/c.d.sfc", "/a/b", "c.d", "sfc"},
        {"x", "", "x", ""},
        {"dir.v2/file", "dir.v2", "file", ""},
        {"a\\b.fig", "a", "b", "fig"},
        {"a\\b/c", "a\\b", "c", ""},
        {"/x.", "", "x", ""},
        {".hidden", "", "", "hidden"},
        {"", "", "", ""},
    };
    for (auto& [path, d, f, e] : cases) {
        // The "?" shows that _splitpath really writes the empty drive and does not merely leave
        // the buffer alone.
        char drive[TAV_MAX_PATH] = "?", dir[TAV_MAX_PATH], fname[TAV_MAX_PATH], ext[TAV_MAX_PATH];
        EXPECT_TRUE(_splitpath(path, drive, dir, fname, ext));
        EXPECT_STREQ(drive, "") << path;
        EXPECT_STREQ(dir, d) << path;
        EXPECT_STREQ(fname, f) << path;
        EXPECT_STREQ(ext, e) << path;
        char joined[TAV_MAX_PATH];
        EXPECT_TRUE(_makepath(joined, drive, dir, fname, ext));
        // Not every path can come back from its parts: "/x." splits into the same three strings as
        // "x". So the joined text is compared for this one path.
        if (std::string(path) == "games/x.smc") {
            EXPECT_STREQ(joined, "games/x.smc");
        }
    }
    char out[TAV_MAX_PATH];
    // The drive is dropped, whether a letter or null, and an empty directory or extension brings
    // no '/' or '.' with it.
    _makepath(out, "C", "", "f", "");
    EXPECT_STREQ(out, "f");
    _makepath(out, nullptr, "d", "f", "e");
    EXPECT_STREQ(out, "d/f.e");
}

// A name that does not fit the caller's buffers is refused whole.
TEST(HostPaths, LongNamesAreRefusedNotCut)
{
    std::string longname = std::string(2000, 'a') + ".smc";
    char drive[TAV_MAX_PATH], dir[TAV_MAX_PATH], fname[TAV_MAX_PATH], ext[TAV_MAX_PATH];
    EXPECT_FALSE(_splitpath(longname.c_str(), drive, dir, fname, ext));
    EXPECT_STREQ(fname, "");
    char out[TAV_MAX_PATH];
    // The directory would fit less tightly than it looks: with '/' and "file.smc" the path has
    // 1020 + 1 + 8 = 1029 characters. The refusal leaves an empty string, not the part that
    // fitted.
    EXPECT_FALSE(_makepath(out, nullptr, std::string(1020, 'd').c_str(), "file", "smc"));
    EXPECT_STREQ(out, "");
    std::string d, f, e;
    // The std::string forms have no fixed buffers, so the name just refused goes through them and
    // comes back unchanged.
    TavSplitPath(longname, d, f, e);
    EXPECT_EQ(f.size(), 2000u);
    EXPECT_EQ(TavMakePath(d, f, e), longname);
}

// Either kind of slash ends the directory part, and a path ending in one has an empty base name.
TEST(HostPaths, Basename)
{
    EXPECT_STREQ(TavBasename("a/b/c.smc"), "c.smc");
    EXPECT_STREQ(TavBasename("a\\c.smc"), "c.smc");
    EXPECT_STREQ(TavBasename("c.smc"), "c.smc");
    EXPECT_STREQ(TavBasename("dir/"), "");
}

TEST_F(HostPort, SnapshotNames)
{
    const std::string snaps = dir + "/config/tavrix/snapshots";
    // A name starting with '/' or "./" stays where it says; others go below the snapshot
    // directory, keeping a subdirectory such as "sub". ".plk" is added only where there is no
    // extension, so "game.000" keeps its own.
    const std::pair<const char*, std::string> cases[] = {
        {"state", snaps + "/state.plk"},
        {"./a/state.plk", "./a/state.plk"},
        {"/tmp/s.plk", "/tmp/s.plk"},
        {"/s.plk", "/s.plk"},
        {"/s", "/s.plk"},
        {"./s.plk", "./s.plk"},
        {"./local", "./local.plk"},
        {"sub/s", snaps + "/sub/s.plk"},
        {"game.000", snaps + "/game.000"},
    };
    for (auto& [name, full] : cases)
        EXPECT_EQ(TavSnapshotPath(name), full) << name;
    // The fixture only names the config directory, so looking up the names has to create this one.
    EXPECT_TRUE(fs::is_directory(snaps));
}

TEST_F(HostPort, FileNamesFollowXdg)
{
    EXPECT_EQ(std::string(TavGetSnapshotDirectory()), dir + "/config/tavrix/snapshots");
    EXPECT_EQ(std::string(TavGetROMDirectory()), dir + "/data/tavrix/ROMS");
    // Without HOME or XDG variables the ROM directory comes from the environment.
    env.Unset("XDG_DATA_HOME");
    env.Unset("HOME");
    env.Set("TAVRIX_ROM_DIR", "/roms/here");
    EXPECT_STREQ(TavGetROMDirectory(), "/roms/here");
    // Each variable is removed before the next is tried, so a result can come only from the one
    // just set. With none left the fallback is "./roms".
    env.Unset("TAVRIX_ROM_DIR");
    env.Set("PELKAN_ROM_DIR", "/old/roms");
    EXPECT_STREQ(TavGetROMDirectory(), "/old/roms");
    env.Unset("PELKAN_ROM_DIR");
    EXPECT_STREQ(TavGetROMDirectory(), "./roms");
}

// The name reaches gzip as one argument: quotes, ';' and $( ) open exactly
// the file so named, and nothing runs.
TEST_F(HostPort, SnapshotStreamOpensExactlyThatFile)
{
    const std::string name = dir + "/it's \"a\"; $(touch pwned) `touch pwned` & | > .plk";
    STREAM out;
    ASSERT_TRUE(TavOpenSnapshotFile(name.c_str(), false, &out));
    const char text[] = "#!tavrix:0001\nsome state bytes";
    // sizeof counts the closing zero too, so 31 bytes go in, and the same 31 must come back below.
    ASSERT_EQ(fwrite(text, 1, sizeof text, out), sizeof text);
    TavCloseSnapshotFile(out);

    ASSERT_TRUE(fs::exists(name));
    // The path is relative because a shell running the touch would leave its file in the working
    // directory, not in dir.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // the state alone
    std::ifstream raw(name, std::ios::binary);
    unsigned char magic[2] = {};
    raw.read(reinterpret_cast<char*>(magic), 2);
    // 0x1F 0x8B is the gzip signature: the state was compressed on its way to the file.
    EXPECT_EQ(magic[0], 0x1F);
    EXPECT_EQ(magic[1], 0x8B);

    STREAM in;
    ASSERT_TRUE(TavOpenSnapshotFile(name.c_str(), true, &in));
    char back[64] = {};
    // The buffer has room for 64 bytes, so a count of 31 also shows that nothing follows the data.
    EXPECT_EQ(fread(back, 1, sizeof back, in), sizeof text);
    TavCloseSnapshotFile(in);
    EXPECT_EQ(memcmp(back, text, sizeof text), 0);
}

// Opening for reading succeeds even when the file is missing; the caller learns of it only by
// getting no bytes. A true result therefore does not mean that the state exists.
TEST_F(HostPort, SnapshotStreamMissingFileReadsEmpty)
{
    STREAM in;
    ASSERT_TRUE(TavOpenSnapshotFile((dir + "/nothing-here.plk").c_str(), true, &in));
    char c;
    EXPECT_EQ(fread(&c, 1, 1, in), 0u);
    TavCloseSnapshotFile(in);
}

TEST_F(HostPort, SnapshotStreamWithoutGzipFails)
{
    // PATH is copied because setenv may invalidate the pointer getenv returned. It is put back
    // before the checks, so a failed one can't leave it changed.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir.c_str(), 1);  // no gzip in there
    // Starting from a non-null value proves that the failed open sets the stream to null.
    STREAM s = reinterpret_cast<STREAM>(1);
    bool opened = TavOpenSnapshotFile((dir + "/x.plk").c_str(), true, &s);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(opened);
    EXPECT_EQ(s, nullptr);
}

// Writing a state over an old one: the old file stays whole until gzip has
// finished the new one, which then takes the old one's permissions.
TEST_F(HostPort, SnapshotWriteReplacesOnlyWhenComplete)
{
    const std::string name = dir + "/keep.plk";
    std::ofstream(name) << "old state";
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
    // True when dir holds the state and nothing else but the bin directory of this test; a
    // temporary file left behind would make the count 2.
    auto only_the_state = [&] {
        int others = 0;
        for (const auto& e : fs::directory_iterator(dir))
            others += e.path().filename() != "bin";
        return others == 1 && fs::exists(name);
    };
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    const std::string bin = dir + "/bin";
    fs::create_directory(bin);

    STREAM s;
    setenv("PATH", bin.c_str(), 1);  // no gzip at all
    bool opened = TavOpenSnapshotFile(name.c_str(), false, &s);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(opened);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(ReadAll(name), "old state");
    EXPECT_TRUE(only_the_state());

    // A gzip that takes the data and fails.
    std::ofstream(bin + "/gzip") << "#!/bin/sh\ncat >/dev/null\necho partial\nexit 1\n";
    fs::permissions(bin + "/gzip", fs::perms::owner_all);
    // The failing gzip is found first, and the usual directories stay behind it because the script
    // needs cat.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    opened = TavOpenSnapshotFile(name.c_str(), false, &s);
    setenv("PATH", path.c_str(), 1);
    // This time the open succeeds, since gzip does start. Its failure shows only when it exits, so
    // the close has to decide whether the new file replaces the old.
    ASSERT_TRUE(opened);
    fputs("new state", s);
    TavCloseSnapshotFile(s);
    fs::remove_all(bin);
    EXPECT_EQ(ReadAll(name), "old state");
    EXPECT_TRUE(only_the_state()) << "no temporary file is left";

    ASSERT_TRUE(TavOpenSnapshotFile(name.c_str(), false, &s));
    fputs("new state", s);
    TavCloseSnapshotFile(s);
    EXPECT_TRUE(only_the_state());
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(TavOpenSnapshotFile(name.c_str(), true, &s));
    char back[32] = {};
    EXPECT_EQ(fread(back, 1, sizeof back, s), 9u);
    TavCloseSnapshotFile(s);
    EXPECT_STREQ(back, "new state");

    // Writing through a symbolic link must change the file it points to and keep the link; a plain
    // rename over the name would replace the link itself.
    const std::string link = dir + "/link.plk";
    fs::create_symlink(name, link);
    ASSERT_TRUE(TavOpenSnapshotFile(link.c_str(), false, &s));
    fputs("via the link", s);
    TavCloseSnapshotFile(s);
    EXPECT_TRUE(fs::is_symlink(link));
    ASSERT_TRUE(TavOpenSnapshotFile(name.c_str(), true, &s));
    EXPECT_EQ(fread(back, 1, sizeof back, s), 12u);
    TavCloseSnapshotFile(s);
}

TEST_F(HostPort, KeyMapPressAndRelease)
{
    TavInitDisplay(0, nullptr);
    joypads[0] = joypads[1] = 0;
    // The callback's fourth argument is 1 for a press and 0 for a release. The pads are read only
    // after TavProcessEvents.
    snes_keycb(0, 0, 'd', 1, 0);
    TavProcessEvents(false);
    EXPECT_EQ(joypads[0], 0x0080u);
    snes_keycb(0, 0, 't', 1, 0);
    snes_keycb(0, 0, 't', 0, 0);  // releases A although d is held
    TavProcessEvents(false);
    EXPECT_EQ(joypads[0], 0u);

    // Every mapped key sets one button of one controller.
    // clang-format off
    const std::tuple<long, uint32_t, uint32_t> keys[] = {
        {10, 0x1000, 0},  {32, 0x2000, 0}, {',', 0x4000, 0}, {'r', 0x4000, 0}, {'x', 0x4000, 0},
        {'.', 0x0080, 0}, {'/', 0x8000, 0}, {'c', 0x8000, 0}, {'y', 0x8000, 0}, {'a', 0x0020, 0},
        {'q', 0x0020, 0}, {'v', 0x0020, 0}, {'f', 0x0010, 0}, {'b', 0x0040, 0}, {'e', 0x0040, 0}, {'m', 0x0040, 0},
        {'s', 0x0040, 0}, {'w', 0x0040, 0}, {'z', 0x0040, 0}, {'h', 0x0200, 0}, {289, 0x0200, 0},
        {'j', 0x0400, 0}, {'n', 0x0400, 0}, {290, 0x0400, 0}, {'k', 0x0100, 0}, {291, 0x0100, 0},
        {'u', 0x0800, 0}, {288, 0x0800, 0}, {272, 0, 0x0020}, {273, 0, 0x0040}, {274, 0, 0x0080},
        {275, 0, 0x0010}, {276, 0, 0x4000}, {277, 0, 0x8000}, {306, 0, 0x0400}, {308, 0, 0x0100},
        {310, 0, 0x0200}, {312, 0, 0x0800},
    };
    // clang-format on
    for (auto& [key, pad1, pad2] : keys) {
        // Each key is released before the next is pressed, so the masks can be compared whole, for
        // both controllers.
        snes_keycb(0, 0, key, 1, 0);
        TavProcessEvents(false);
        EXPECT_EQ(joypads[0], pad1) << key;
        EXPECT_EQ(joypads[1], pad2) << key;
        snes_keycb(0, 0, key, 0, 0);
        TavProcessEvents(false);
        EXPECT_EQ(joypads[0] | joypads[1], 0u) << key;
    }
    // 307 lies between the mapped 306 and 308, so a table off by one would show here.
    for (long unmapped : {0L, long('g'), long('l'), long('p'), long('i'), long('o'), 27L, 307L, 1000L}) {
        snes_keycb(0, 0, unmapped, 1, 0);
        TavProcessEvents(false);
        EXPECT_EQ(joypads[0] | joypads[1], 0u) << unmapped;
    }
}

// Bit 31 marks a controller number that is accepted, as for 0 and 4, even with no button down:
// 0x0080 reads as 0x80000080. Numbers outside the range give plain 0.
TEST(HostInput, ReadJoypad)
{
    joypads[0] = 0x0080;
    EXPECT_EQ(TavReadJoypad(0), 0x80000080u);
    EXPECT_EQ(TavReadJoypad(4), 0x80000000u);
    EXPECT_EQ(TavReadJoypad(5), 0u);
    EXPECT_EQ(TavReadJoypad(-1), 0u);
    joypads[0] = 0;
    int x = 7, y = 8, b = 9;
    EXPECT_FALSE(TavReadMousePosition(0, &x, &y, &b));
    EXPECT_FALSE(TavReadSuperScopePosition(&x, &y, &b));
    // 7 + 8 + 9 = 24: the refused reads leave the caller's variables as they were.
    EXPECT_EQ(x + y + b, 24);
}

TEST_F(HostPort, PaletteAtBrightness15)
{
    TavInitDisplay(0, nullptr);
    IPPU.FrameBrightness = 15;
    PPU.CGRAM[0] = 0x7FFF;
    PPU.CGRAM[1] = 0x001F;
    PPU.CGRAM[2] = 0x03E0;
    PPU.CGRAM[255] = 0x7C00;
    TavSetPalette();
    const int32_t* p = kv_headless_screen.palette;
    // Three values, red, green and blue, for each colour. CGRAM keeps red in the low five bits, so
    // 0x001F gives 217, 0, 0. Colour 255 starts at 255 * 3 = 765.
    EXPECT_EQ(std::vector<int32_t>(p, p + 9), (std::vector<int32_t>{217, 217, 217, 217, 0, 0, 0, 217, 0}));
    EXPECT_EQ(std::vector<int32_t>(p + 765, p + 768), (std::vector<int32_t>{0, 0, 217}));
    IPPU.FrameBrightness = 1;
    TavSetPalette();
    EXPECT_EQ(p[0], 0);
}

TEST_F(HostPort, FrameHandOff)
{
    Settings.Sixteen = 1;
    Settings.HiRes = 0;
    TavInitDisplay(0, nullptr);
    Settings.Sixteen = 0;
    // A reference, so the later checks see the screen as each call leaves it.
    const KVHeadlessScreen& s = kv_headless_screen;
    EXPECT_TRUE(s.shown);
    EXPECT_EQ(s.title, "Tavrix");
    EXPECT_EQ(s.width, 256);
    EXPECT_EQ(s.height, 239);
    EXPECT_EQ(s.depth, 16);
    EXPECT_EQ(GFX.Pitch, 512u);
    Settings.Sixteen = 1;
    // As 7 is odd, the 61184 pixels all get different 16-bit values even after wrapping, so a
    // shifted or repeated line can't pass the comparison.
    for (int i = 0; i < 256 * 239; i++)
        reinterpret_cast<uint16_t*>(GFX.FrameBuffer)[i] = uint16_t(i * 7);
    EXPECT_TRUE(TavDeinitUpdate(256, 224, true));
    Settings.Sixteen = 0;
    EXPECT_EQ(s.flips, 1u);
    EXPECT_EQ(s.rect_w, 256);
    EXPECT_EQ(s.rect_h, 224);
    // All 239 lines are copied, though the rectangle shown is only 224 high.
    EXPECT_EQ(memcmp(s.pixels.data(), GFX.FrameBuffer, 256 * 239 * 2), 0);
    EXPECT_FALSE(s.lent);

    // A back buffer smaller in both directions (224 lines of 8-bit pixels)
    // takes the first 224 lines, each cut at its own pitch.
    ASSERT_TRUE(KV_ScreenCreate("Tavrix", 256, 224, 8));
    EXPECT_TRUE(TavDeinitUpdate(256, 224, true));
    ASSERT_EQ(s.pixels.size(), 256u * 224u);
    for (int y : {0, 1, 223})
        EXPECT_EQ(memcmp(&s.pixels[size_t(y) * 256], GFX.FrameBuffer + y * 512, 256), 0) << y;

    // No back buffer: no copy, the flip still happens.
    KV_ScreenClose();
    EXPECT_TRUE(TavDeinitUpdate(256, 224, true));
    // One flip for each of the three updates; creating and closing the screen does not reset the
    // count.
    EXPECT_EQ(s.flips, 3u);

    TavSetTitle("\"GAME\" Tavrix: 1.32");
    EXPECT_EQ(s.title, "\"GAME\" Tavrix: 1.32");
    IPPU.DrawThisFrame = 0;
    TavSyncSpeed();
    EXPECT_EQ(IPPU.DrawThisFrame, 1);
}

TEST_F(HostPort, SoundDevice)
{
    // A rate no device would use, so the 44100 below must come from the open.
    so.playback_rate = 1;
    so.mute = 1;
    ASSERT_TRUE(TavOpenSoundDevice(4, false, 0));
    EXPECT_EQ(so.playback_rate, 44100u);
    EXPECT_EQ(so.buffer_size, 4096);
    EXPECT_EQ(so.stereo, 1);
    EXPECT_EQ(so.sixteen_bit, 1);
    EXPECT_EQ(so.device, 0);
    EXPECT_TRUE(kv_headless_sound.open);
    int16_t buf[64];
    EXPECT_TRUE(KVHeadlessPullSound(buf, sizeof buf));
    TavCloseSoundDevice();
    EXPECT_FALSE(kv_headless_sound.open);

    kv_headless_sound.fail_create = true;
    so.playback_rate = 22050;
    // When the device can't be created the old rate stays, so 22050 must not turn into the 44100
    // that the same mode gave above.
    EXPECT_FALSE(TavOpenSoundDevice(4, true, 0));
    EXPECT_EQ(so.playback_rate, 22050u);
}

}  // namespace
