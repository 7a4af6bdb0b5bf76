// Shared set-up for the sprite and Mode 7 tests: video memory, register
// area, tile caches and a 256 x 239 frame with its depth and sub buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "gfx/tile.h"

namespace gfx2test {

// Gives the renderer the memories it reads when no machine was set up.
inline void EnsureRenderMemory()
{
    // Static storage, because Memory and IPPU keep bare pointers into these vectors long after the
    // call returns, and later tests find them already set.
    static std::vector<uint8_t> vram, regram, cache2, cache4, cache8, marks2, marks4, marks8;
    // Memory.Init is tried only when there is no video memory yet; if it reports failure, a zeroed
    // block is used in its place.
    if (!Memory.VRAM && !Memory.Init()) {
        vram.assign(TAV_VRAM_SIZE, 0);
        Memory.VRAM = vram.data();
    }
    if (!Memory.RegRAM) {
        regram.assign(TAV_REGRAM_SIZE, 0);
        Memory.RegRAM = regram.data();
    }
    if (!IPPU.TileCache2) {
        cache2.assign(0x80000, 0);
        cache4.assign(0x40000, 0);
        cache8.assign(0x20000, 0);
        IPPU.TileCache2 = cache2.data();
        IPPU.TileCache4 = cache4.data();
        IPPU.TileCache8 = cache8.data();
    }
    // One mark per tile in 64 KB of video memory: 0x10000 / 16 = 4096 tiles at 2 bits per pixel,
    // 2048 at 4 and 1024 at 8.
    if (!IPPU.TileMarks2) {
        marks2.assign(4096, 0);
        marks4.assign(2048, 0);
        marks8.assign(1024, 0);
        IPPU.TileMarks2 = marks2.data();
        IPPU.TileMarks4 = marks4.data();
        IPPU.TileMarks8 = marks8.data();
    }
}

inline void InvalidateTiles()
{
    memset(IPPU.TileMarks2, 0, 4096);
    memset(IPPU.TileMarks4, 0, 2048);
    memset(IPPU.TileMarks8, 0, 1024);
}

constexpr uint32_t kWidth = 256, kLines = 239;
constexpr uint16_t kSentinel = 0x5AA5;

// A 256-pixel frame of 8- or 16-bit pixels with both depth buffers.
class RenderFixture : public ::testing::Test {
protected:
    // Call this before drawing: TearDown puts back the copies of Settings and GFX taken here, so
    // they are taken before the first change.
    void SetUpFrame(bool sixteen)
    {
        EnsureRenderMemory();
        saved = Settings;
        savedGfx = GFX;
        Settings.Sixteen = sixteen;
        Settings.Transparency = sixteen;
        Settings.HiRes = 0;
        Settings.Mode7Smoothing = 0;
        bytes = sixteen ? 2 : 1;
        // Two bytes per pixel at either depth, so one size serves both; an 8-bit frame uses the
        // first half.
        frame.assign(kWidth * kLines * 2, 0);
        sub.assign(kWidth * kLines * 2, 0);
        mainDepth.assign(kWidth * kLines, 0);
        subDepth.assign(kWidth * kLines, 0);
        GFX.FrameBuffer = frame.data();
        GFX.SubFrameBuffer = sub.data();
        GFX.MainDepth = mainDepth.data();
        GFX.SubDepth = subDepth.data();
        GFX.Pitch = kWidth * bytes;
        if (!GFX.BuildPixel)
            TavSetRenderPixelFormat(0);
        TavGraphicsInit();
        // Set again after TavGraphicsInit, so that these values hold whatever the call left in
        // GFX.
        GFX.Pitch = GFX.InitialPitch = kWidth * bytes;
        GFX.PixelsPerLine = kWidth;
        GFX.PixelsPerLine2 = kWidth * 2;
        GFX.TargetScreen = GFX.FrameBuffer;
        GFX.TargetDepth = GFX.MainDepth;
        GFX.MathControl = GFX.MathSelect = 0;
        GFX.PseudoHiRes = 0;
        PixSize = 1;
        IPPU.Interlace = 0;
        // Start with the unscaled plotters without colour math; the pointers must match the pixel
        // size in bytes.
        if (sixteen) {
            DrawTilePtr = DrawTile16;
            DrawClippedTilePtr = DrawClippedTile16;
            DrawLargePixelPtr = DrawLargePixel16;
        } else {
            DrawTilePtr = DrawTile;
            DrawClippedTilePtr = DrawClippedTile;
            DrawLargePixelPtr = DrawLargePixel;
        }
        // Distinct colours that never equal the sentinel.
        for (int i = 0; i < 256; i++)
            IPPU.NativeColours[i] = sixteen ? static_cast<uint16_t>(0x0841 * (i & 31) ^ (i << 8) ^ 0x1234) | 1
                                            : static_cast<uint16_t>(i);
        IPPU.DirectColourMapsStale = 1;
        memset(&clip, 0, sizeof(clip));
        pCurrentClip = &clip;
        ClearScreen();
        InvalidateTiles();
    }

    void TearDown() override
    {
        // Runs while GFX still describes this test's frame; the saved copy goes back afterwards.
        TavGraphicsDeinit();
        Settings = saved;
        GFX = savedGfx;
        // The clip record dies with the fixture, so the global pointer must not stay on it.
        pCurrentClip = &IPPU.MainClip;
    }

    // Depth 0 lets a plot with a depth test above 0 land anywhere. The sub screen and its depth
    // are left as they are.
    void ClearScreen()
    {
        for (uint32_t p = 0; p < kWidth * kLines; p++)
            SetPixel(p, kSentinel);
        std::fill(mainDepth.begin(), mainDepth.end(), 0);
    }

    // Takes a pixel index, not a byte offset: (3, 2) is 2 * 256 + 3 = 515, which at 16 bits lies
    // in bytes 1030 and 1031.
    uint32_t Pixel(uint32_t p) const
    {
        if (bytes == 1)
            return frame[p];
        uint16_t v;
        memcpy(&v, &frame[p * 2], 2);
        return v;
    }
    void SetPixel(uint32_t p, uint32_t v)
    {
        if (bytes == 1) {
            frame[p] = static_cast<uint8_t>(v);
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            memcpy(&frame[p * 2], &w, 2);
        }
    }
    uint32_t Sentinel() const { return bytes == 1 ? (kSentinel & 0xFF) : kSentinel; }
    // The colour a plotter stores for colour-memory entry i.
    uint32_t Colour(uint32_t i) const { return bytes == 1 ? (IPPU.NativeColours[i] & 0xFF) : IPPU.NativeColours[i]; }

    SRunConfig saved;
    SRenderContext savedGfx;
    int bytes = 2;
    std::vector<uint8_t> frame, sub, mainDepth, subDepth;
    SClipRecord clip;
};

} // namespace gfx2test
