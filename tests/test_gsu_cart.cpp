// The SuperFX test cartridge end to end: tavrix-run plays it headless and the
// frames it draws are compared with the stored pictures in tests/fxcart.
//
// To record again after a deliberate change, run with TAVRIX_FXCART_OUT=DIR:
// the pictures of the run are copied there. Look at them before replacing the
// stored ones.
#include "tests/support/host_run.h"

#include <png.h>

#include <cstdio>

using namespace hosttest;

namespace {

std::string Cartridge() { return std::string(TAVRIX_BINARY_DIR) + "/tests/fxcart.sfc"; }
std::string Stored(const std::string& name) { return std::string(TAVRIX_SOURCE_DIR) + "/tests/fxcart/" + name; }

// The pixels of a PNG as 8-bit RGB; empty when it cannot be read.
std::vector<uint8_t> ReadRgb(const std::string& path, uint32_t& width, uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (image.width > 1024 || image.height > 1024 ||
        !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    return rgb;
}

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
        uint32_t w = 0, h = 0, sw = 0, sh = 0;
        const std::vector<uint8_t> got = ReadRgb(png, w, h), want = ReadRgb(Stored(name), sw, sh);
        ASSERT_FALSE(got.empty());
        ASSERT_FALSE(want.empty()) << "no stored " << name;
        EXPECT_EQ(w, sw);
        EXPECT_EQ(h, sh);
        EXPECT_TRUE(got == want) << name << " differs from the stored picture";
    }
}

// A state taken at frame 100 and played on for 30 frames gives frame 130.
TEST_F(GsuCartridge, ResumesFromASaveState)
{
    const std::string state = home_ + "/fx.plk", png = home_ + "/resumed.png";
    Result a = RunProgram(home_, {Program("tavrix-run"), "--no-sound", "--frames", "100", "--freeze", "100:" + state,
                                  Cartridge()});
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    Result b = RunProgram(home_, {Program("tavrix-run"), "--no-sound", "-loadsnapshot", state, "--frames", "30", "--png",
                                  png, Cartridge()});
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    uint32_t w = 0, h = 0, sw = 0, sh = 0;
    const std::vector<uint8_t> got = ReadRgb(png, w, h), want = ReadRgb(Stored("frame130.png"), sw, sh);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got == want);
}

}  // namespace
