// The SA-1 test cartridge (tests/sa1cart, assembled with ca65) through
// tavrix-run: the SA-1 computes the colours and the tile map with its
// arithmetic unit and copies the tiles with its DMA engine; the main CPU
// draws them. The frame is checked against the formula and against the
// figure in tests/sa1cart/sa1cart.txt (the picture is kept beside it).
//
// To record again after a deliberate change, run with TAVRIX_SA1_OUT=DIR,
// look at DIR/frame.png and replace the picture and the figure.
#include "tests/support/host_run.h"

#include <png.h>

#include <cstdio>

using namespace hosttest;

namespace {

std::string Cartridge() { return std::string(TAVRIX_BINARY_DIR) + "/tests/tavrix-sa1cart.sfc"; }
std::string Data(const std::string& name) { return std::string(TAVRIX_SOURCE_DIR) + "/tests/sa1cart/" + name; }

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool ReadPng(const std::string& path, Picture& pic) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    bool ok = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB;
    if (ok) {
        pic.width = png_get_image_width(png, info);
        pic.height = png_get_image_height(png, info);
        ok = pic.width == 256 && pic.height == 224;
    }
    if (ok) {
        pic.rgb.assign(size_t(pic.width) * pic.height * 3, 0);
        for (uint32_t y = 0; y < pic.height; y++) png_read_row(png, &pic.rgb[size_t(y) * pic.width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return ok;
}

// FNV-1a, 64 bits, of the RGB rows, as 16 hex digits.
std::string Fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

uint8_t Expand5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

class SA1CartridgeRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(Cartridge())) GTEST_SKIP() << "no SA-1 test cartridge built";
        home = TempDir();
    }
    void TearDown() override {
        if (!home.empty()) std::filesystem::remove_all(home);
    }
    std::string home;
};

TEST_F(SA1CartridgeRun, SA1ComputesWhatTheMainCpuDraws) {
    const std::string png = home + "/frame.png";
    // 16-bit pixels, so that the picture keeps every colour's five bits.
    Result r = RunProgram(home, {Program("tavrix-run"), "-16", "--frames", "20", "--no-sound", "--png", png, Cartridge()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("SA-1"), std::string::npos) << r.out;  // the information line
    if (const char* dir = getenv("TAVRIX_SA1_OUT"); dir && *dir)
        std::filesystem::copy_file(png, std::string(dir) + "/frame.png",
                                   std::filesystem::copy_options::overwrite_existing);
    Picture pic;
    ASSERT_TRUE(ReadPng(png, pic));

    // Every tile shows colour 4 * ((x + y) / 4 & 7) + (x * y) mod 3 + 1 of
    // the SA-1's table: red c, green c * c / 32, blue 31 - c.
    for (uint32_t ty = 0; ty < 28; ty++) {
        for (uint32_t tx = 0; tx < 32; tx++) {
            const uint32_t c = 4 * (((tx + ty) >> 2) & 7) + (tx * ty) % 3 + 1;
            const uint8_t* p = pic.At(tx * 8 + 3, ty * 8 + 4);
            ASSERT_EQ(p[0], Expand5(c)) << tx << "," << ty;
            ASSERT_EQ(p[1], Expand5((c * c) >> 5)) << tx << "," << ty;
            ASSERT_EQ(p[2], Expand5(31 - c)) << tx << "," << ty;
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
    EXPECT_EQ(Fnv(pic.rgb), hash);
}

}  // namespace
