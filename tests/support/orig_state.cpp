// Test support: older-format save-state files built block by block.
#include "tests/support/orig_state.h"

#include <cstdio>

namespace tavtest {

// Builds an older-format save-state file in memory. The constructor puts non-zero starting values
// into the block images, and Bytes joins the signature and the blocks in a fixed order through
// AppendBlock. The Put helpers store little-endian and go through at(), so an offset beyond an
// image throws instead of writing past it.
void OrigState::Put8(std::vector<uint8_t>& image, size_t at, uint32_t v) { image.at(at) = uint8_t(v); }
void OrigState::Put16(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    image.at(at) = uint8_t(v);
    image.at(at + 1) = uint8_t(v >> 8);
}
void OrigState::Put32(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    Put16(image, at, v & 0xFFFF);
    Put16(image, at + 2, v >> 16);
}

OrigState::OrigState()
{
    Put32(cpu, 52, 100);    // next event (32-bit field)
    Put16(cpu, 6, 100);     // next event (16-bit field of version 3)
    Put16(cpu, 32, 8);      // fast-ROM speed
    Put16(reg, 2, 0x134);   // P: E, M, X, I
    Put16(reg, 8, 0x1FF);   // S
    Put8(ppu, 2, 15);       // brightness
    Put8(ppu, 5, 1);        // VRAM step
    Put16(ppu, 2464, 224);  // screen height
    Put8(ppu, 3030, 1);     // mosaic size
    for (int t = 0; t < 3; t++)
        Put16(apu, 210 + 2 * t, 256);  // timer targets
    // The records are 8352 bytes apart after a 48-byte lead: n = 2 lands at 48 + 16704 + 8256 =
    // 25008.
    for (int n = 0; n < 8; n++)
        Put32(sou, 48 + 8352 * size_t(n) + 8256, 8);  // sustain level
}

void AppendBlock(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint8_t>& data)
{
    char header[16];
    const std::string n = name.size() == 3 ? name + ":" : name;
    snprintf(header, sizeof header, "%s%06d:", n.c_str(), int(data.size()));
    // Eleven characters are four of name, six digits and a colon, as in CPU:000100: for 100 bytes,
    // so data must stay below 1000000 bytes.
    out.insert(out.end(), header, header + 11);
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> OrigState::Bytes() const
{
    std::vector<uint8_t> out;
    char signature[16];
    snprintf(signature, sizeof signature, "#!pelkan:%04d\n", version);
    out.insert(out.end(), signature, signature + 14);
    std::vector<uint8_t> nam(name.begin(), name.end());
    // The terminating zero counts towards the block size, so a 5-character name is written with
    // length 000006.
    nam.push_back(0);
    AppendBlock(out, "NAM:", nam);
    AppendBlock(out, "HiR:", hir);
    AppendBlock(out, "CPU:", cpu);
    AppendBlock(out, "REG:", reg);
    AppendBlock(out, "PPU:", ppu);
    AppendBlock(out, "DMA:", dma);
    AppendBlock(out, "VRA:", vram);
    AppendBlock(out, "RAM:", ram);
    AppendBlock(out, "SRA:", sram);
    AppendBlock(out, "FIL:", fil);
    if (sound) {
        AppendBlock(out, "APU:", apu);
        AppendBlock(out, "ARE:", are);
        AppendBlock(out, "ARA:", aram);
        AppendBlock(out, "SOU:", sou);
    }
    return out;
}

}  // namespace tavtest
