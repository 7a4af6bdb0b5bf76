// Test support: the fixture of the sprite, Mode 7 and plotter tests, the
// renderer's own memories (see render_harness.h) and a 256 x 239 frame with
// its depth and sub buffers, with the settings and render context given back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "gfx/tile.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/render_harness.h"

namespace gfx2test {

// Each mark is one byte per tile. The 64 KB of video memory hold 4096 tiles of 16 bytes, 2048 of
// 32 or 1024 of 64, which gives the three lengths. The decoded tiles themselves are left alone.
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
    // May be called again within one test to change the pixel size. Every buffer, pointer and
    // plotter is then set up anew, but the state put back by TearDown stays the one found by the
    // first call.
    void SetUpFrame(bool sixteen)
    {
        // An empty memory means that nothing has been replaced yet. Saving again on a second call
        // would store the fixture's own settings and pointers as the ones to restore.
        if (!memory) {
            saved = Settings;
            savedGfx = GFX;
            savedClip = pCurrentClip;
        }
        // On a second call this destroys the old RenderMemory first, which puts the original
        // pointers back, so the new one saves those and not pointers to freed buffers.
        memory.emplace();
        tavtest::DefaultSettings();
        Settings.CheatsOn = 0;  // no bus is mapped for the frame's end to poke them through
        Settings.Sixteen = sixteen;
        Settings.Transparency = sixteen;
        Settings.HiRes = 0;
        Settings.Mode7Smoothing = 0;
        bytes = sixteen ? 2 : 1;
        // Sized for two bytes a pixel in both modes; 8-bit frames use only the first half.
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
        // Set again so that the layout the tests index by holds whatever the initialisation left
        // here: 512 bytes a line at 16 bits, 256 at 8.
        GFX.Pitch = GFX.InitialPitch = kWidth * bytes;
        GFX.PixelsPerLine = kWidth;
        GFX.PixelsPerLine2 = kWidth * 2;
        GFX.TargetScreen = GFX.FrameBuffer;
        GFX.TargetDepth = GFX.MainDepth;
        GFX.MathControl = GFX.MathSelect = 0;
        GFX.PseudoHiRes = 0;
        PixSize = 1;
        IPPU.Interlace = 0;
        // The plotters must match the pixel size chosen above, since a 16-bit one stores two bytes
        // for each pixel.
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
            IPPU.NativeColours[i] =
                sixteen ? static_cast<uint16_t>(0x0841 * (i & 31) ^ (i << 8) ^ 0x1234) | 1 : static_cast<uint16_t>(i);
        IPPU.DirectColourMapsStale = 1;
        memset(&clip, 0, sizeof(clip));
        pCurrentClip = &clip;
        ClearScreen();
        InvalidateTiles();
    }

    void TearDown() override
    {
        // Runs while GFX is still the context that was initialised; the saved context replaces it
        // only afterwards.
        TavGraphicsDeinit();
        if (memory) {
            Settings = saved;
            GFX = savedGfx;
            pCurrentClip = savedClip;
            memory.reset();
        }
    }

    void ClearScreen()
    {
        for (uint32_t p = 0; p < kWidth * kLines; p++)
            SetPixel(p, kSentinel);
        std::fill(mainDepth.begin(), mainDepth.end(), 0);
    }

    // p counts pixels from the top left, y * 256 + x. Pixel (10, 2) is p = 522, at byte 1044 of a
    // 16-bit frame.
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

    std::optional<gfxtest::RenderMemory> memory;
    SRunConfig saved;
    SRenderContext savedGfx;
    SClipRecord *savedClip = nullptr;
    int bytes = 2;
    std::vector<uint8_t> frame, sub, mainDepth, subDepth;
    SClipRecord clip;
};

}  // namespace gfx2test
