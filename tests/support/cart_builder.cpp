/*
 * Builds cartridge images in memory for tests and moves them to and from files. BuildCart fills an
 * image, writes the header, places the code and computes the checksum last, because the checksum
 * covers everything before it. Its result can then go through Interleave with one of the block
 * tables, and WithCopierHeader can put 512 bytes in front.
 */
#include "tests/support/cart_builder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tavtest {

// In the LoROM layout a bank holds 32 KB seen at $8000-$FFFF, so $01:8000 gives 0x8000. The offset
// within the bank must be at least $8000 there, or the subtraction wraps.
uint32_t CartOffset(const CartSpec& spec, uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0x3F, a = address & 0xFFFF;
    return spec.hirom ? bank * 0x10000 + a : bank * 0x8000 + (a - 0x8000);
}

void WriteHeader(std::vector<uint8_t>& image, const CartSpec& spec, uint32_t h)
{
    for (int i = 0; i < 2; i++)
        image[h + i] = static_cast<uint8_t>(i < static_cast<int>(spec.maker_code.size()) ? spec.maker_code[i] : ' ');
    for (int i = 0; i < 4; i++)
        image[h + 2 + i] = static_cast<uint8_t>(i < static_cast<int>(spec.game_code.size()) ? spec.game_code[i] : 0);
    for (int i = 0; i < 21; i++)
        image[h + 0x10 + i] = static_cast<uint8_t>(i < static_cast<int>(spec.title.size()) ? spec.title[i] : ' ');
    image[h + 0x25] = spec.map_mode;
    image[h + 0x26] = spec.type;
    image[h + 0x27] = spec.rom_size;
    image[h + 0x28] = spec.sram_size;
    image[h + 0x29] = spec.country;
    image[h + 0x2A] = spec.maker;
    image[h + 0x2B] = 0;
    // Checksum 0 and complement 0xFFFF: the four bytes sum as any valid pair does.
    image[h + 0x2C] = 0xFF;
    image[h + 0x2D] = 0xFF;
    image[h + 0x2E] = 0;
    image[h + 0x2F] = 0;
    image[h + 0x4C] = spec.reset & 0xFF;
    image[h + 0x4D] = spec.reset >> 8;
    // Native and emulation NMI/IRQ vectors point at the reset code too.
    for (uint32_t v : {0x3Au, 0x3Eu, 0x4Au, 0x4Eu}) {
        image[h + v] = spec.reset & 0xFF;
        image[h + v + 1] = spec.reset >> 8;
    }
}

void FixChecksum(std::vector<uint8_t>& image, uint32_t h)
{
    // Only whole 8 KB units are summed; a shorter tail is ignored.
    const uint32_t size = static_cast<uint32_t>(image.size()) & ~0x1FFFu;
    uint32_t p = 1;
    while (p * 2 <= size)
        p *= 2;
    // The part beyond the largest power of two is weighted as if repeated to fill it. For 0x180000
    // bytes, p is 0x100000 and r is 0x80000, so the rest counts twice.
    const uint32_t r = size > p ? size - p : 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < p && i < image.size(); i++)
        sum += image[i];
    if (r) {
        uint32_t rest = 0;
        for (uint32_t i = p; i < p + r; i++)
            rest += image[i];
        sum += (p / r) * rest;
    }
    sum &= 0xFFFF;
    image[h + 0x2E] = sum & 0xFF;
    image[h + 0x2F] = sum >> 8;
    image[h + 0x2C] = ~sum & 0xFF;
    image[h + 0x2D] = (~sum >> 8) & 0xFF;
}

std::vector<uint8_t> BuildCart(const CartSpec& spec)
{
    std::vector<uint8_t> image(spec.size, 0);
    if (spec.fill)
        for (uint32_t i = 0; i < spec.size; i++)
            image[i] = static_cast<uint8_t>((i * 31) >> 9);
    const uint32_t h = spec.hirom ? 0xFFB0 : 0x7FB0;
    // Clears the fill pattern from header bytes that WriteHeader leaves alone. The image must
    // reach at least h + 0x50.
    std::memset(image.data() + h, 0, 0x50);
    WriteHeader(image, spec, h);
    const uint32_t code = CartOffset(spec, spec.reset);
    for (size_t i = 0; i < spec.code.size(); i++)
        image[code + i] = spec.code[i];
    if (spec.fix_checksum)
        FixChecksum(image, h);
    return image;
}

std::vector<uint8_t> Interleave(const std::vector<uint8_t>& image, const std::vector<uint32_t>& t)
{
    // Starting from a copy keeps blocks beyond the table in place.
    std::vector<uint8_t> file = image;
    for (uint32_t b = 0; b < t.size(); b++)
        std::memcpy(file.data() + t[b] * 0x8000, image.data() + b * 0x8000, 0x8000);
    return file;
}

// Even image blocks come from the file's second half, odd ones from the first: n = 2 gives 2, 0,
// 3, 1.
std::vector<uint32_t> FirstInterleaveTable(uint32_t n)
{
    std::vector<uint32_t> t(2 * n);
    for (uint32_t k = 0; k < n; k++) {
        t[2 * k] = n + k;
        t[2 * k + 1] = k;
    }
    return t;
}

std::vector<uint32_t> SecondInterleaveTable(uint32_t n)
{
    std::vector<uint32_t> t(2 * n);
    // Swaps bits 1-2 of the block number with bits 3-4, so block 2 maps to 8 and block 8 to 2. The
    // masks keep eight bits, which limits the table to 256 blocks.
    for (uint32_t i = 0; i < 2 * n; i++)
        t[i] = (i & 0xE1) | ((i & 0x06) << 2) | ((i & 0x18) >> 2);
    return t;
}

// Two separately interleaved parts, 64 blocks and then 128, starting 32, 0 and 128, 64.
std::vector<uint32_t> ModeFiveInterleaveTable()
{
    std::vector<uint32_t> t(192);
    for (uint32_t k = 0; k < 32; k++) {
        t[2 * k] = 32 + k;
        t[2 * k + 1] = k;
    }
    for (uint32_t k = 0; k < 64; k++) {
        t[64 + 2 * k] = 128 + k;
        t[65 + 2 * k] = 64 + k;
    }
    return t;
}

std::vector<uint8_t> WithCopierHeader(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> file(512 + image.size(), 0);
    file[0] = 0x40;
    if (!image.empty())
        std::memcpy(file.data() + 512, image.data(), image.size());
    return file;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/tavrix-test-XXXXXX";
    const char* p = mkdtemp(pattern);
    path = p ? p : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered data and can fail itself, so it runs first, even after a short
    // write.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened gives the same empty result as an empty file.
std::vector<uint8_t> ReadFile(const std::string& name)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

bool FileExists(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

} // namespace tavtest
