// The SuperFX test cartridge end to end: tavrix-run plays it headless and the
// frames it draws are compared with the stored pictures in tests/fxcart.
//
// To record again after a deliberate change, run with TAVRIX_FXCART_OUT=DIR:
// the pictures of the run are copied there. Look at them before replacing the
// stored ones.
#include "tests/support/host_run.h"
#include "tests/support/png_read.h"

using namespace hosttest;

namespace {

std::string Cartridge() { return std::string(TAVRIX_BINARY_DIR) + "/tests/fxcart.sfc"; }
std::string Stored(const std::string& name) { return std::string(TAVRIX_SOURCE_DIR) + "/tests/fxcart/" + name; }

class GsuCartridge : public ::testing::Test {
protected:
    void SetUp() override { home_ = TempDir(); }
    void TearDown() override { std::filesystem::remove_all(home_); }
    std::string home_;
};

TEST_F(GsuCartridge, DrawsTheStoredFrames)
{
    // The rectangle moves one pixel a frame, so the two frames differ there.
    for (int frames : {100, 130}) {
        SCOPED_TRACE(frames);
        const std::string name = "frame" + std::to_string(frames) + ".png";
        const std::string png = home_ + "/" + name;
        Result r = RunProgram(home_, {Program("tavrix-run"), "--no-sound", "--frames", std::to_string(frames), "--png",
                                      png, Cartridge()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Type: ROM+RAM+BAT+SuperFX"), std::string::npos) << r.out;
        if (const char* out = getenv("TAVRIX_FXCART_OUT"))
            std::filesystem::copy_file(png, std::string(out) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        pngtest::Picture got, want;
        ASSERT_TRUE(pngtest::ReadPng(png, got));
        ASSERT_TRUE(pngtest::ReadPng(Stored(name), want)) << "no stored " << name;
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_TRUE(got.rgb == want.rgb) << name << " differs from the stored picture";
    }
}

// A state taken at frame 100 and played on for 30 frames gives frame 130.
TEST_F(GsuCartridge, ResumesFromASaveState)
{
    const std::string state = home_ + "/fx.plk", png = home_ + "/resumed.png";
    Result a = RunProgram(
        home_, {Program("tavrix-run"), "--no-sound", "--frames", "100", "--freeze", "100:" + state, Cartridge()});
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    Result b = RunProgram(home_, {Program("tavrix-run"), "--no-sound", "-loadsnapshot", state, "--frames", "30",
                                  "--png", png, Cartridge()});
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    pngtest::Picture got, want;
    ASSERT_TRUE(pngtest::ReadPng(png, got));
    ASSERT_TRUE(pngtest::ReadPng(Stored("frame130.png"), want));
    EXPECT_TRUE(got.rgb == want.rgb);
}

}  // namespace
