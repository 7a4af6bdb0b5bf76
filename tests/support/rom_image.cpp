/*
 * Builds cartridge images in memory for the loader to read, reorders or prefixes them the way
 * dumped files come, and moves them to and from disk. BuildImage lays down a block pattern, then
 * the header, vectors and code, and finishes through FixChecksum, which sums with ImageChecksum.
 * The table functions give block orders that Interleave applies to a finished image. No state is
 * kept between calls, so a caller that changes bytes afterwards has to run FixChecksum again.
 */
#include "tests/support/rom_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavtest {

uint32_t HeaderOffset(RomLayout layout) { return layout == RomLayout::HiROM ? 0xFFB0 : 0x7FB0; }

uint16_t ImageChecksum(const std::vector<uint8_t>& image)
{
    // A tail shorter than 8 KB is left out of the size that is split below.
    const uint64_t size = image.size() & ~uint64_t(0x1FFF);
    uint64_t p = 1;
    while (p * 2 <= size)
        p *= 2;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < p && i < image.size(); i++)
        sum += image[i];
    if (size > p) {
        const uint64_t r = size - p;
        uint64_t rest = 0;
        for (uint64_t i = p; i < size; i++)
            rest += image[i];
        // The rest is weighted as if repeated to fill another p bytes: for 3 MB, p is 2 MB and r
        // is 1 MB, so it counts twice.
        sum += (p / r) * rest;
    }
    return static_cast<uint16_t>(sum);
}

void FixChecksum(std::vector<uint8_t>& image, std::initializer_list<uint32_t> headers)
{
    // Any checksum and its complement add up to the same byte sum, so the
    // sum can be taken with a placeholder pair in place.
    for (uint32_t h : headers) {
        // These four bytes add up to 0x1FE, as any final pair does, because a byte and its
        // complement make 0xFF.
        image[h + 0x2C] = 0xFF;
        image[h + 0x2D] = 0xFF;
        image[h + 0x2E] = 0x00;
        image[h + 0x2F] = 0x00;
    }
    const uint16_t sum = ImageChecksum(image);
    for (uint32_t h : headers) {
        image[h + 0x2C] = static_cast<uint8_t>(~sum);
        image[h + 0x2D] = static_cast<uint8_t>(~sum >> 8);
        image[h + 0x2E] = static_cast<uint8_t>(sum);
        image[h + 0x2F] = static_cast<uint8_t>(sum >> 8);
    }
}

std::vector<uint8_t> BuildImage(const RomRecipe& recipe)
{
    std::vector<uint8_t> image(recipe.size);
    // The 128 blocks of a 4 MB image get the distinct marks 0x80 to 0xFF; in a larger image the
    // marks repeat.
    for (uint32_t i = 0; i < recipe.size; i++)
        image[i] = static_cast<uint8_t>(0x80 | (i >> 15));
    const uint32_t h = HeaderOffset(recipe.layout);
    // The header's 80 bytes, and the vectors behind them, start out empty.
    std::memset(&image[h], 0, 0x50);
    for (size_t i = 0; i < 2 && i < recipe.makerCode.size(); i++)
        image[h + i] = static_cast<uint8_t>(recipe.makerCode[i]);
    for (size_t i = 0; i < 4 && i < recipe.gameCode.size(); i++)
        image[h + 2 + i] = static_cast<uint8_t>(recipe.gameCode[i]);
    for (size_t i = 0; i < 21; i++)
        image[h + 0x10 + i] = i < recipe.title.size() ? static_cast<uint8_t>(recipe.title[i]) : ' ';
    image[h + 0x25] = recipe.map;
    image[h + 0x26] = recipe.type;
    image[h + 0x27] = recipe.romSize;
    image[h + 0x28] = recipe.sramCode;
    image[h + 0x29] = recipe.country;
    image[h + 0x2A] = recipe.maker;
    // Every vector of both modes points at the reset code.
    for (uint32_t v = 0x34; v < 0x50; v += 2) {
        image[h + v] = static_cast<uint8_t>(recipe.reset);
        image[h + v + 1] = static_cast<uint8_t>(recipe.reset >> 8);
    }
    // LoROM shows image offset 0 at $8000, so its reset address must not be lower or the
    // subtraction wraps.
    const uint32_t code = recipe.layout == RomLayout::HiROM ? recipe.reset : recipe.reset - 0x8000u;
    std::memcpy(&image[code], recipe.code.data(), recipe.code.size());
    FixChecksum(image, {h});
    return image;
}

std::vector<uint8_t> Interleave(const std::vector<uint8_t>& plain, const std::vector<uint32_t>& t)
{
    std::vector<uint8_t> file(plain);
    for (uint32_t b = 0; b < t.size(); b++) {
        // A table may cover more blocks than the image has; entries outside it are skipped and the
        // copied bytes stay.
        if ((b + 1) * 0x8000u > plain.size() || (t[b] + 1) * 0x8000u > file.size())
            continue;
        std::memcpy(&file[t[b] * 0x8000u], &plain[b * 0x8000u], 0x8000);
    }
    return file;
}

std::vector<uint32_t> FirstInterleaveTable(uint32_t n)
{
    std::vector<uint32_t> t;
    for (uint32_t k = 0; k < n; k++) {
        // Even plain blocks go to the upper half and odd ones to the lower: n = 2 gives 2, 0, 3,
        // 1.
        t.push_back(n + k);
        t.push_back(k);
    }
    return t;
}

std::vector<uint32_t> SecondInterleaveTable(uint32_t n)
{
    std::vector<uint32_t> t;
    for (uint32_t i = 0; i < 2 * n; i++) {
        // Bits 1-2 and 3-4 of the block number change places.
        const uint32_t b12 = (i >> 1) & 3, b34 = (i >> 3) & 3;
        // Block 2 goes to 8 and block 8 to 2, so the table is its own inverse over whole groups of
        // 32 blocks.
        t.push_back((i & ~0x1Eu) | (b12 << 3) | (b34 << 1));
    }
    return t;
}

std::vector<uint32_t> Mode5InterleaveTable()
{
    std::vector<uint32_t> t;
    for (uint32_t k = 0; k < 32; k++) {
        t.push_back(32 + k);
        t.push_back(k);
    }
    // The last 128 blocks are split like the first 64 but within their own range: plain block 64
    // goes to 128 and 65 to 64.
    for (uint32_t k = 0; k < 64; k++) {
        t.push_back(128 + k);
        t.push_back(64 + k);
    }
    return t;
}

std::vector<uint8_t> WithCopierHeader(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out(512 + bytes.size(), 0);
    const uint32_t pages = static_cast<uint32_t>(bytes.size() / 8192);
    out[0] = static_cast<uint8_t>(pages);
    out[1] = static_cast<uint8_t>(pages >> 8);
    if (!bytes.empty())
        std::memcpy(out.data() + 512, bytes.data(), bytes.size());
    return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the state tested next.
    f.close();
    return !f.fail();
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string MakeTempDir()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/tavrix-rom-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

}  // namespace tavtest
