// The SA-1 test cartridge (tests/sa1cart, assembled with ca65) through
// tavrix-run: the SA-1 computes the colours and the tile map with its
// arithmetic unit and copies the tiles with its DMA engine; the main CPU
// draws them. The frame is checked against the formula and against the
// figure in tests/sa1cart/sa1cart.txt (the picture is kept beside it).
//
// To record again after a deliberate change, run with TAVRIX_SA1_OUT=DIR,
// look at DIR/frame.png and replace the picture and the figure.
#include "tests/support/host_run.h"
#include "port/kvlib/kvlib.h"
#include "tests/support/png_read.h"

using namespace hosttest;
using pngtest::Picture;

namespace {

std::string Cartridge() { return std::string(TAVRIX_BINARY_DIR) + "/tests/tavrix-sa1cart.sfc"; }
std::string Data(const std::string& name) { return std::string(TAVRIX_SOURCE_DIR) + "/tests/sa1cart/" + name; }

class SA1CartridgeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(Cartridge()))
            GTEST_SKIP() << "no SA-1 test cartridge built";
        home = TempDir();
    }
    void TearDown() override
    {
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
    std::string home;
};

TEST_F(SA1CartridgeRun, SA1ComputesWhatTheMainCpuDraws)
{
    const std::string png = home + "/frame.png";
    // 16-bit pixels, so that the picture keeps every colour's five bits.
    Result r =
        RunProgram(home, {Program("tavrix-run"), "-16", "--frames", "20", "--no-sound", "--png", png, Cartridge()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("SA-1"), std::string::npos) << r.out;  // the information line
    if (const char* dir = getenv("TAVRIX_SA1_OUT"); dir && *dir)
        std::filesystem::copy_file(png, std::string(dir) + "/frame.png",
                                   std::filesystem::copy_options::overwrite_existing);
    Picture pic;
    ASSERT_TRUE(pngtest::ReadPng(png, pic));
    ASSERT_EQ(pic.width, 256u);
    ASSERT_EQ(pic.height, 224u);

    // Every tile shows colour 4 * ((x + y) / 4 & 7) + (x * y) mod 3 + 1 of
    // the SA-1's table: red c, green c * c / 32, blue 31 - c.
    for (uint32_t ty = 0; ty < 28; ty++) {
        for (uint32_t tx = 0; tx < 32; tx++) {
            const uint32_t c = 4 * (((tx + ty) >> 2) & 7) + (tx * ty) % 3 + 1;
            const uint8_t* p = pic.At(tx * 8 + 3, ty * 8 + 4);
            ASSERT_EQ(p[0], KV_Expand5(c)) << tx << "," << ty;
            ASSERT_EQ(p[1], KV_Expand5((c * c) >> 5)) << tx << "," << ty;
            ASSERT_EQ(p[2], KV_Expand5(31 - c)) << tx << "," << ty;
        }
    }

    std::istringstream recorded(ReadFile(Data("sa1cart.txt")));
    std::string line, hash;
    while (std::getline(recorded, line))
        if (!line.empty() && line[0] != '#') {
            std::istringstream l(line);
            std::string name;
            long frames = 0;
            l >> name >> frames >> hash;
            EXPECT_EQ(name, "frame.png");
            EXPECT_EQ(frames, 20);
        }
    EXPECT_EQ(pngtest::Fnv(pic.rgb.data(), pic.rgb.size()), hash);
}

}  // namespace
