// Test support: synthetic cartridge images with a correct header checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

struct CartSpec {
    bool hirom = false;
    uint32_t size = 0x100000;
    std::string title = "TAVRIX TEST";  // padded with spaces to 21 bytes
    uint8_t map_mode = 0x20;
    uint8_t type = 0x02;
    uint8_t rom_size = 0x0A;
    uint8_t sram_size = 0x01;
    uint8_t country = 0x01;
    uint8_t maker = 0x33;
    std::string maker_code = "01";
    std::string game_code = "TAVJ";
    uint16_t reset = 0x8000;
    std::vector<uint8_t> code;  // placed at the reset vector
    bool fill = true;           // a position pattern in the rest of the image
    bool fix_checksum = true;
};

// Offset in the image of a bank:offset address of the plain layout.
uint32_t CartOffset(const CartSpec& spec, uint32_t address);
// The plain image (no copier header, not interleaved).
std::vector<uint8_t> BuildCart(const CartSpec& spec);
// Writes a header in a LoROM (0x7FB0) or HiROM (0xFFB0) place of an image.
void WriteHeader(std::vector<uint8_t>& image, const CartSpec& spec, uint32_t start);
// Recomputes the checksum the way the loader does and stores it in the header at start.
void FixChecksum(std::vector<uint8_t>& image, uint32_t start);
// The file bytes whose loader conversion with table t gives the image:
// block t[b] of the file is block b of the image.
std::vector<uint8_t> Interleave(const std::vector<uint8_t>& image, const std::vector<uint32_t>& t);
std::vector<uint32_t> FirstInterleaveTable(uint32_t n);
std::vector<uint32_t> SecondInterleaveTable(uint32_t n);
std::vector<uint32_t> ModeFiveInterleaveTable();
// 512 bytes of copier header in front.
std::vector<uint8_t> WithCopierHeader(const std::vector<uint8_t>& image);

// A scratch directory removed at destruction.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string File(const std::string& name) const { return path + "/" + name; }
};
bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& name);
bool FileExists(const std::string& name);

} // namespace tavtest
