// Test support: reads back the PNG pictures tavrix-run writes, and the
// FNV-1a figure the recorded frames and sounds are compared by.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pngtest {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    uint8_t* At(uint32_t x, uint32_t y) { return &rgb[(size_t(y) * width + x) * 3]; }
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Reads an 8-bit RGB PNG of at most 1024 x 1024; false on anything else.
inline bool ReadPng(const std::string& path, Picture& pic)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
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
        ok = pic.width > 0 && pic.height > 0 && pic.width <= 1024 && pic.height <= 1024;
    }
    if (ok) {
        pic.rgb.assign(size_t(pic.width) * pic.height * 3, 0);
        for (uint32_t y = 0; y < pic.height; y++)
            png_read_row(png, pic.At(0, y), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return ok;
}

// FNV-1a, 64 bits, as 16 hex digits.
inline std::string Fnv(const uint8_t* p, size_t n, uint64_t h = 0xCBF29CE484222325ull)
{
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace pngtest
