// Test support: files of the older save-state format ("#!pelkan"), built
// block by block from little-endian record images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

struct OrigState {
    int version = 4;
    std::string name = "game.sfc";
    std::vector<uint8_t> hir = std::vector<uint8_t>(65, 0);
    std::vector<uint8_t> cpu = std::vector<uint8_t>(72, 0);
    std::vector<uint8_t> reg = std::vector<uint8_t>(16, 0);
    std::vector<uint8_t> ppu = std::vector<uint8_t>(3124, 0);
    std::vector<uint8_t> dma = std::vector<uint8_t>(192, 0);
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0);
    std::vector<uint8_t> sram = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> fil = std::vector<uint8_t>(0x8000, 0);
    bool sound = true;
    std::vector<uint8_t> apu = std::vector<uint8_t>(224, 0);
    std::vector<uint8_t> are = std::vector<uint8_t>(8, 0);
    std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> sou = std::vector<uint8_t>(66864, 0);

    OrigState();  // sane images: brightness, timer targets, the next event and the voices' sustain levels
    // Little-endian stores into an image.
    static void Put8(std::vector<uint8_t>& image, size_t at, uint32_t v);
    static void Put16(std::vector<uint8_t>& image, size_t at, uint32_t v);
    static void Put32(std::vector<uint8_t>& image, size_t at, uint32_t v);
    // The whole file, uncompressed.
    std::vector<uint8_t> Bytes() const;
};

// One block of either format: "NAM" and "NAM:" alike, with a six-digit length.
void AppendBlock(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint8_t>& data);

}  // namespace tavtest
