// Test support: the renderer's memories for a test or a benchmark, and the
// render harness, which owns them with the frame and depth buffers (with
// guard zones), writes registers through TavSetPPU and runs frames line by
// line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"

namespace gfxtest {

// Video memory, the register area, the tile caches and their marks, zeroed
// and put in place of the memory object's own; the old ones come back when
// it goes.
class RenderMemory {
public:
    RenderMemory();
    ~RenderMemory();
    RenderMemory(const RenderMemory &) = delete;
    RenderMemory &operator=(const RenderMemory &) = delete;
    uint8_t *Vram() { return vram_.data(); }

private:
    std::vector<uint8_t> vram_, regram_, cache2_, cache4_, cache8_, marks2_, marks4_, marks8_;
    uint8_t *savedVram_, *savedRegRam_;
    uint8_t *savedCaches_[6];
};

// A buffer with guard bytes on both sides that must stay untouched.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 4096;
    static constexpr uint8_t kFill = 0xA5;
    void Allocate(size_t bytes);
    uint8_t *Data() { return mem_.data() + kGuard; }
    size_t Size() const { return size_; }
    bool GuardsIntact() const;

private:
    std::vector<uint8_t> mem_;
    size_t size_ = 0;
};

struct HarnessOptions {
    bool Sixteen = true;
    bool Transparency = true;
    bool HiRes = false;
};

class RenderHarness {
public:
    explicit RenderHarness(const HarnessOptions &o = HarnessOptions());
    ~RenderHarness();
    RenderHarness(const RenderHarness &) = delete;
    RenderHarness &operator=(const RenderHarness &) = delete;

    // Register write through the picture-unit port handler.
    void Write(uint16_t address, uint8_t value) { TavSetPPU(value, address); }
    void Write16(uint16_t address, uint16_t value);  // low then high byte to one port
    // Video memory through the data ports ($2115 = 0x80, word addresses).
    void PokeVram(uint32_t wordAddress, const std::vector<uint16_t> &words);
    void PokeVramBytes(uint32_t byteAddress, const uint8_t *bytes, size_t n);
    // Colour memory entry i = 15-bit colour.
    void PokeColour(uint8_t index, uint16_t bgr555);
    // Sprite n: x (-256..255), y, name (0-511), attribute bits of OAM byte 3
    // above the name's bit 8 (palette << 1, priority << 4, flips), large size.
    void PokeSprite(int n, int x, int y, int name, uint8_t attr, bool large);

    // Runs one frame: before(line) may write registers before each line is latched.
    void RunFrame(const std::function<void(int)> &before = nullptr);

    // The frame as handed over (OutputWidth x OutputHeight pixels).
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t Pixel(uint32_t x, uint32_t y) const;
    uint64_t Checksum() const;
    bool GuardsIntact() const;
    bool WritePng(const std::string &path) const;

    // Pixel of the chosen layout from 5-bit components at full brightness.
    static uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return GFX.BuildPixel(r, g, b); }

    GuardedBuffer Frame, SubFrame, MainDepth, SubDepth;

private:
    HarnessOptions opt_;
    // What the harness replaced, restored afterwards.
    SRunConfig savedSettings_;
    SRenderContext savedGfx_;
    SClipRecord *savedClip_;
    RenderMemory memory_;
    std::vector<uint8_t> captured_;
    uint32_t width_ = 0, height_ = 0;
};

// 64-bit FNV-1a.
uint64_t Fnv1a(const uint8_t *p, size_t n, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace gfxtest
