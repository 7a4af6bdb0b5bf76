// Test support: synthetic cartridge images with a correct header checksum,
// and the file layouts a copier or a split dump gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

enum class RomLayout { LoROM, HiROM };

struct RomRecipe {
    RomLayout layout = RomLayout::LoROM;
    uint32_t size = 0x40000;
    std::string title = "TEST CART";  // padded with spaces to 21 bytes
    uint8_t map = 0x20;
    uint8_t type = 0x00;
    uint8_t romSize = 0x09;
    uint8_t sramCode = 0x00;
    uint8_t country = 0x01;
    uint8_t maker = 0x33;
    std::string makerCode = "01";
    std::string gameCode = "TSTJ";
    std::vector<uint8_t> code = {0x80, 0xFE};  // at the reset vector: BRA to itself
    uint16_t reset = 0x8000;
};

// Offset of the header start H (0x7FB0 or 0xFFB0) of a layout.
uint32_t HeaderOffset(RomLayout layout);
// The header checksum an image of this size gives, summed independently
// of the loader: the part past the largest power of two counts repeatedly.
uint16_t ImageChecksum(const std::vector<uint8_t>& image);
// Writes the checksum and its complement at each header start given.
void FixChecksum(std::vector<uint8_t>& image, std::initializer_list<uint32_t> headers);
// The plain image: every 32 KB block is filled with 0x80 | block number,
// except the header and the code at the reset vector.
std::vector<uint8_t> BuildImage(const RomRecipe& recipe);

// The file order that the loader's interleave table t turns back into the
// plain image (file block t[b] holds plain block b).
std::vector<uint8_t> Interleave(const std::vector<uint8_t>& plain, const std::vector<uint32_t>& t);
std::vector<uint32_t> FirstInterleaveTable(uint32_t n);
std::vector<uint32_t> SecondInterleaveTable(uint32_t n);
std::vector<uint32_t> Mode5InterleaveTable();

// A 512-byte copier header (zeros but for a size word) in front of bytes.
std::vector<uint8_t> WithCopierHeader(const std::vector<uint8_t>& bytes);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);  // false unless written whole
std::vector<uint8_t> ReadBytes(const std::string& path);
// A fresh temporary directory.
std::string MakeTempDir();

}  // namespace tavtest
