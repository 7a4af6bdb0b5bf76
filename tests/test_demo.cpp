// End-to-end checks on the demo cartridge through tavrix-run: one frame of
// each scene and the first seconds of sound against the figures recorded in
// tests/demo/demo.txt (the pictures are kept there too, for people), and the
// joypad moving the player's ball.
//
// To record again after a deliberate change, run with TAVRIX_DEMO_OUT=DIR:
// the pictures and sound of the run are copied there. Look at every picture
// and listen to the sound before replacing the files and figures.
#include "tests/support/host_run.h"
#include "tests/support/png_read.h"

#include <cstdio>
#include <map>

using namespace hosttest;
using pngtest::Fnv;
using pngtest::Picture;
using pngtest::ReadPng;

namespace {

std::string DemoCartridge() { return std::string(TAVRIX_BINARY_DIR) + "/demo/tavrix-demo.sfc"; }
std::string DemoData(const std::string& name) { return std::string(TAVRIX_SOURCE_DIR) + "/tests/demo/" + name; }

std::string PictureHash(const Picture& pic)
{
    uint8_t size[8];
    for (int i = 0; i < 4; i++) {
        size[i] = uint8_t(pic.width >> (8 * i));
        size[4 + i] = uint8_t(pic.height >> (8 * i));
    }
    std::vector<uint8_t> all(size, size + 8);
    all.insert(all.end(), pic.rgb.begin(), pic.rgb.end());
    return Fnv(all.data(), all.size());
}

// tests/demo/demo.txt: "name frames hash" lines, '#' starts a comment.
struct Recorded {
    long frames = 0;
    std::string hash;
};
std::map<std::string, Recorded> RecordedFigures()
{
    std::map<std::string, Recorded> m;
    std::istringstream in(ReadFile(DemoData("demo.txt")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream l(line);
        std::string name;
        Recorded r;
        if (l >> name >> r.frames >> r.hash)
            m[name] = r;
    }
    return m;
}

void KeepForRecording(const std::string& path, const std::string& name)
{
    const char* dir = getenv("TAVRIX_DEMO_OUT");
    if (dir && *dir)
        std::filesystem::copy_file(path, std::string(dir) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

class DemoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(DemoCartridge()))
            GTEST_SKIP() << "no demo cartridge built";
        home = TempDir();
    }
    void TearDown() override
    {
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
    // Runs the demo for frames frames (transparency on, so scene 1's blend
    // shows) and reads back the last one.
    Picture RunToFrame(long frames, const std::vector<std::string>& extra, const std::string& png)
    {
        std::vector<std::string> argv = {Program("tavrix-run"),  "-tr",   "--frames",
                                         std::to_string(frames), "--png", png};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(DemoCartridge());
        Options o;
        o.timeout_ms = 120000;
        Result r = RunProgram(home, argv, o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Picture pic;
        EXPECT_TRUE(ReadPng(png, pic)) << png;
        return pic;
    }
    std::string home;
};

// The player's ball is the only thing drawn in its light grey (palette 7).
bool FindBall(Picture& pic, int& left, int& top)
{
    left = top = 1 << 30;
    for (uint32_t y = 0; y < pic.height; y++)
        for (uint32_t x = 0; x < pic.width; x++) {
            const uint8_t* p = pic.At(x, y);
            if (p[0] == 230 && p[1] == 230 && p[2] == 230) {
                left = std::min(left, int(x));
                top = std::min(top, int(y));
            }
        }
    return left != 1 << 30;
}

struct SceneCase {
    const char* name;  // picture in tests/demo
    const char* what;
};
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class DemoScene : public DemoEndToEnd, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(DemoScene, FrameMatchesRecording)
{
    const SceneCase& c = GetParam();
    std::map<std::string, Recorded> rec = RecordedFigures();
    ASSERT_TRUE(rec.count(c.name)) << "no figure for " << c.name << " in tests/demo/demo.txt";
    const Recorded& want = rec[c.name];

    Picture stored;
    if (ReadPng(DemoData(c.name), stored))
        EXPECT_EQ(PictureHash(stored), want.hash) << "tests/demo/" << c.name << " is not the recorded picture";
    else
        ADD_FAILURE() << "no picture tests/demo/" << c.name;

    const std::string png = home + "/" + c.name;
    Picture pic = RunToFrame(want.frames, {}, png);
    KeepForRecording(png, c.name);
    EXPECT_EQ(pic.width, 256u);
    EXPECT_EQ(pic.height, 224u);
    EXPECT_EQ(PictureHash(pic), want.hash)
        << c.what << " at frame " << want.frames << " differs from tests/demo/" << c.name;
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoScene,
                         ::testing::Values(SceneCase{"scene0.png", "the H-DMA wave of mode 1"},
                                           SceneCase{"scene1.png", "the half-strength blend in the colour window"},
                                           SceneCase{"scene2.png", "the Mode 7 rotation with 32x32 sprites"}),
                         [](const ::testing::TestParamInfo<SceneCase>& i) {
                             return std::string("Scene") + std::to_string(i.index);
                         });

int16_t Sample(const std::string& wav, size_t i)
{
    return int16_t(uint16_t(uint8_t(wav[44 + 2 * i]) | uint8_t(wav[45 + 2 * i]) << 8));
}

TEST_F(DemoEndToEnd, SoundMatchesRecording)
{
    std::map<std::string, Recorded> rec = RecordedFigures();
    ASSERT_TRUE(rec.count("sound.wav")) << "no figure for sound.wav in tests/demo/demo.txt";
    const Recorded& want = rec["sound.wav"];
    const std::string wav_path = home + "/sound.wav";
    Options o;
    o.timeout_ms = 120000;
    Result r = RunProgram(
        home, {Program("tavrix-run"), "--frames", std::to_string(want.frames), "--wav", wav_path, DemoCartridge()}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    KeepForRecording(wav_path, "sound.wav");
    const std::string wav = ReadFile(wav_path);
    const size_t frames = size_t(want.frames) * 44100 / 60;
    ASSERT_EQ(wav.size(), 44 + frames * 4);

    // Plainly broken sound first, with a clearer message than a hash: the
    // tune starts once the program is uploaded, never clips, never stops.
    int peak = 0;
    size_t silent_run = 0, longest_silence = 0, first = 0;
    for (size_t i = 0; i < frames * 2; i++) {
        const int v = Sample(wav, i);
        peak = std::max(peak, std::abs(v));
        if (v == 0 && !first)
            continue;
        if (!first)
            first = i / 2 + 1;
        silent_run = v == 0 ? silent_run + 1 : 0;
        longest_silence = std::max(longest_silence, silent_run);
    }
    EXPECT_GT(first, 0u) << "silent";
    EXPECT_LT(first, 44100u) << "the tune starts late";
    EXPECT_GT(peak, 8000) << "too quiet";
    EXPECT_LT(peak, 32000) << "clipped";
    EXPECT_LT(longest_silence, 200u) << "sound stops inside the tune";

    EXPECT_EQ(Fnv(reinterpret_cast<const uint8_t*>(wav.data()) + 44, frames * 4), want.hash)
        << "the first " << want.frames << " frames of sound differ from the recording";
}

// Right held for 60 frames and up for 30 (after the sound upload, during
// which the demo reads no pad) move the ball by exactly that many pixels.
TEST_F(DemoEndToEnd, JoypadMovesTheBall)
{
    Picture still = RunToFrame(110, {}, home + "/still.png");
    Picture moved = RunToFrame(110, {"--key", "k:40:99", "--key", "u:40:69"}, home + "/moved.png");
    int x0, y0, x1, y1;
    ASSERT_TRUE(FindBall(still, x0, y0));
    ASSERT_TRUE(FindBall(moved, x1, y1));
    EXPECT_EQ(x1 - x0, 60);
    EXPECT_EQ(y1 - y0, -30);

    for (const char* bad : {"k", "k:5", "k:5:2", ":1:2", "k:x:3", "0:1:2", "k:-1:3"}) {
        Result r = RunProgram(home, {Program("tavrix-run"), "--frames", "1", "--key", bad, DemoCartridge()});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("--key needs KEY:FIRST:LAST"), std::string::npos) << bad << r.err;
    }
}

}  // namespace
