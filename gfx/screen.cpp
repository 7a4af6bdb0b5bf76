// Band flush and screen composition: draws the lines latched since the last
// flush with the register state that was in force for them. Priorities are
// depth bytes: layers are drawn in a fixed order and each pixel keeps the
// highest depth that reached it.
#include <algorithm>
#include <cstring>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/clip.h"
#include "gfx/gfx.h"
#include "gfx/mode7.h"
#include "gfx/sprites.h"
#include "gfx/tile.h"

namespace {

typedef void (*Mode7Drawer)(uint8_t *Screen, int bg);

// [smoothing][rule]: plain, Add, Add1_2, Sub, Sub1_2.
// clang-format off
const Mode7Drawer Mode7Drawers[2][5] = {
    {DrawBGMode7Background16, DrawBGMode7Background16Add, DrawBGMode7Background16Add1_2,
     DrawBGMode7Background16Sub, DrawBGMode7Background16Sub1_2},
    {DrawBGMode7Background16_i, DrawBGMode7Background16Add_i, DrawBGMode7Background16Add1_2_i,
     DrawBGMode7Background16Sub_i, DrawBGMode7Background16Sub1_2_i},
};
// clang-format on

// Background depths per mode and layer: {low priority, high priority}.
// Layers a mode does not draw have {0, 0}.
// clang-format off
const uint8_t BGDepths[7][4][2] = {
    {{10, 14}, {9, 13}, {3, 6}, {2, 5}},
    {{10, 14}, {9, 13}, {3, 6}, {0, 0}},
    {{5, 13}, {2, 9}, {0, 0}, {0, 0}},
    {{5, 13}, {2, 9}, {0, 0}, {0, 0}},
    {{5, 13}, {2, 9}, {0, 0}, {0, 0}},
    {{5, 13}, {2, 9}, {0, 0}, {0, 0}},
    {{5, 13}, {0, 0}, {0, 0}, {0, 0}},
};
// clang-format on

uint32_t LayerCount(uint32_t mode)
{
    if (mode == 0)
        return 4;
    if (mode == 1)
        return 3;
    if (mode == 6)
        return 1;
    return 2;
}

void BackgroundDepths(uint32_t mode, uint32_t layer, uint8_t D, uint8_t &low, uint8_t &high)
{
    low = uint8_t(BGDepths[mode][layer][0] + D);
    high = uint8_t(BGDepths[mode][layer][1] + D);
    if (mode == 1 && layer == 2 && (Memory.RegRAM[0x2105] & 8))
        high = uint8_t(17 + D);
}

bool Sixteen() { return Settings.Sixteen != 0; }
bool HiResMode() { return Settings.HiRes && (PPU.BGMode == 5 || PPU.BGMode == 6); }

// Fills n pixels at p with v.
void FillPixels(uint8_t *p, uint32_t n, uint32_t v)
{
    if (Sixteen()) {
        // Frame buffers come from the allocator, suitably aligned for pixels.
        uint16_t *q = reinterpret_cast<uint16_t *>(p);
        std::fill(q, q + n, uint16_t(v));
    } else {
        std::memset(p, int(v & 0xFF), n);
    }
}

// The band's buffer lines: frame lines StartY..EndY at the current pitch,
// or both buffer lines of each when interlaced.
template <typename F> void ForBandBufferLines(uint8_t *screen, F f)
{
    if (IPPU.Interlace) {
        for (uint32_t h = 2 * StartY; h <= 2 * EndY + 1; h++)
            f(screen + size_t(h) * GFX.InitialPitch);
    } else {
        for (uint32_t y = StartY; y <= EndY; y++)
            f(screen + size_t(y) * GFX.Pitch);
    }
}

void FillBand(uint32_t v)
{
    ForBandBufferLines(GFX.FrameBuffer, [v](uint8_t *line) { FillPixels(line, IPPU.OutputWidth, v); });
}

void ClearDepthRows(uint8_t *depth)
{
    for (uint32_t y = StartY; y <= EndY; y++) {
        uint8_t *row = depth + size_t(y) * GFX.PixelsPerLine;
        std::memset(row, 0, IPPU.OutputWidth);
        if (IPPU.Interlace)
            std::memset(row + GFX.PixelsPerLine / 2, 0, IPPU.OutputWidth);
    }
}

// Lines y0..y1 from 256 to 512 pixels, in place, working right to left.
void WidenLines(uint32_t y0, uint32_t y1)
{
    for (uint32_t y = y0; y <= y1; y++) {
        uint8_t *line = GFX.FrameBuffer + size_t(y) * GFX.Pitch;
        if (Sixteen()) {
            for (int x = 255; x >= 0; x--) {
                uint16_t v;
                std::memcpy(&v, line + 2 * x, 2);
                std::memcpy(line + 4 * x, &v, 2);
                std::memcpy(line + 4 * x + 2, &v, 2);
            }
        } else {
            for (int x = 255; x >= 0; x--)
                line[2 * x] = line[2 * x + 1] = line[x];
        }
    }
}

bool FixedColourBlack() { return !(PPU.FixedRed | PPU.FixedGreen | PPU.FixedBlue); }

void DrawMode7Layer(uint8_t *screen, uint8_t D, bool composA, bool plain)
{
    const bool extbg = (Memory.RegRAM[0x2133] & 0x40) != 0;
    Mode7Mask = extbg ? 0x7F : 0xFF;
    GFX.DepthTest = GFX.DepthWrite = extbg ? uint8_t(composA ? 2 : D + 3) : uint8_t(D + 5);
    const int bg = extbg ? 1 : 0;
    if (!Sixteen()) {
        DrawBGMode7Background(screen, bg);
        return;
    }
    uint32_t rule = 0;
    if (!plain && (GFX.MathSelect & 1)) {
        const bool sub = GFX.MathSelect & 0x80, half = GFX.MathSelect & 0x40;
        rule = sub ? (half ? 4 : 3) : (half ? 2 : 1);
    }
    Mode7Drawers[Settings.Mode7Smoothing ? 1 : 0][rule](screen, bg);
}

// Composition A: no colour math (8-bit pixels, or transparency off).
void CompositionA()
{
    FillBand(Sixteen() && !PPU.ForcedBlank ? IPPU.NativeColours[0] : 0);
    SelectTilePlotters(Sixteen(), false);
    if (PPU.ForcedBlank)
        return;
    ClearDepthRows(GFX.MainDepth);
    GFX.TargetDepth = GFX.MainDepth;
    pCurrentClip = &IPPU.MainClip;

    // Without colour math a sub-screen layer that would be blended is shown
    // as if it were on the main screen.
    const bool anyMath = (GFX.MathSelect & 0x3F) != 0;
    auto drawn = [anyMath](uint32_t bit) {
        return ((GFX.MainEnable & bit) && !(PPU.LayerDisableMask & bit)) || ((GFX.SubEnable & bit) && anyMath);
    };
    auto clipFor = [](uint32_t bit) { return (GFX.MainEnable & bit) ? &IPPU.MainClip : &IPPU.SubClip; };

    const uint32_t mode = PPU.BGMode & 7;
    if (drawn(0x10)) {
        pCurrentClip = clipFor(0x10);
        DrawOBJS(0, 0);
    }
    if (mode == 7) {
        const bool extbg = (Memory.RegRAM[0x2133] & 0x40) != 0;
        if (drawn(1) || (extbg && drawn(2))) {
            pCurrentClip = clipFor(1);
            DrawMode7Layer(GFX.FrameBuffer, 0, true, true);
        }
        return;
    }
    for (uint32_t layer = 0; layer < LayerCount(mode); layer++) {
        const uint32_t bit = 1u << layer;
        if (!drawn(bit))
            continue;
        pCurrentClip = clipFor(bit);
        uint8_t low, high;
        BackgroundDepths(mode, layer, 0, low, high);
        DrawBackground(mode, layer, low, high);
    }
}

// The ranges of a colour window, or the whole line when it has none.
template <typename F> void ForColourWindowRanges(const SClipRecord &clip, F f)
{
    if (clip.Count[5] == 0) {
        f(0u, 256u);
        return;
    }
    const uint32_t n = clip.Count[5] < 6 ? clip.Count[5] : 6;
    for (uint32_t r = 0; r < n; r++) {
        uint32_t x0 = clip.Left[r][5], x1 = clip.Right[r][5];
        if (x1 > 256)
            x1 = 256;
        if (x1 > x0)
            f(x0, x1);
    }
}

// Composition B: 16-bit with transparency, no colour math in this band.
void CompositionB()
{
    const uint32_t b = PPU.ForcedBlank ? 0 : IPPU.NativeColours[0];
    if (IPPU.Interlace || IPPU.MainClip.Count[5] == 0) {
        FillBand(b);
    } else {
        // A 512-wide mode 5/6 band doubles the window edges, as its layers do.
        const uint32_t scale = HiResMode() ? 2 : 1;
        ForBandBufferLines(GFX.FrameBuffer, [&](uint8_t *line) {
            FillPixels(line, IPPU.OutputWidth, 0);
            ForColourWindowRanges(IPPU.MainClip, [&](uint32_t x0, uint32_t x1) {
                FillPixels(line + 2 * size_t(x0) * scale, (x1 - x0) * scale, b);
            });
        });
    }
    if (PPU.ForcedBlank)
        return;
    ClearDepthRows(GFX.MainDepth);
    GFX.TargetDepth = GFX.MainDepth;
    RenderScreen(GFX.FrameBuffer, 0, 1, 0);
}

// Composition C: 16-bit with colour math against the sub screen or the
// fixed colour. The sub depth bytes tell the math plotters what lies under
// each main pixel: 0 nothing, 1 the fixed colour, 2 or more a sub pixel.
void CompositionC()
{
    const uint8_t *row = IPPU.BrightnessRow ? IPPU.BrightnessRow : mul_brightness[15];
    GFX.FixedColour = GFX.BuildPixel(row[PPU.FixedRed & 31], row[PPU.FixedGreen & 31], row[PPU.FixedBlue & 31]);
    const bool mainWindow = IPPU.MainClip.Count[5] != 0;
    const uint32_t width = IPPU.OutputWidth;

    for (uint32_t y = StartY; y <= EndY; y++) {
        uint8_t *subDepth = GFX.SubDepth + size_t(y) * GFX.PixelsPerLine;
        uint8_t *mainDepth = GFX.MainDepth + size_t(y) * GFX.PixelsPerLine;
        uint8_t *subLine = GFX.SubFrameBuffer + size_t(y) * GFX.Pitch;
        std::memset(mainDepth, 0, width);
        if (IPPU.SubClip.Count[5]) {
            std::memset(subDepth, 0, width);
            if (mainWindow)
                FillPixels(subLine, width, 0);
            ForColourWindowRanges(IPPU.SubClip, [&](uint32_t x0, uint32_t x1) {
                std::memset(subDepth + x0, 1, x1 - x0);
                if (mainWindow)
                    FillPixels(subLine + 2 * size_t(x0), x1 - x0, GFX.FixedColour);
            });
        } else {
            std::memset(subDepth, 1, width);
            if (mainWindow)
                FillPixels(subLine, width, GFX.FixedColour);
        }
    }

    if ((GFX.MathControl & 0x30) != 0x30 && (GFX.MathControl & 2) && (GFX.SubEnable & 0x1F)) {
        GFX.TargetDepth = GFX.SubDepth;
        RenderScreen(GFX.SubFrameBuffer, 1, 1, 0);
    }

    // Outside the main colour window the main layers are clipped away, so
    // the picture there is the sub screen over black.
    if (mainWindow) {
        for (uint32_t y = StartY; y <= EndY; y++)
            std::memcpy(GFX.FrameBuffer + size_t(y) * GFX.Pitch, GFX.SubFrameBuffer + size_t(y) * GFX.Pitch,
                        2 * size_t(width));
    }

    GFX.TargetDepth = GFX.MainDepth;
    RenderScreen(GFX.FrameBuffer, 0, 0, 32);

    // Backdrop where no main layer drew, with colour math when selected.
    const uint32_t e = IPPU.NativeColours[0];
    const uint8_t sel = GFX.MathSelect;
    const bool math = sel & 0x20;
    const SColourMathRegs regs = ColourMathRegs();
    const uint32_t fixed = GFX.FixedColour;
    for (uint32_t y = StartY; y <= EndY; y++) {
        const size_t lineStart = size_t(y) * GFX.PixelsPerLine;
        uint16_t *screen = reinterpret_cast<uint16_t *>(GFX.FrameBuffer) + lineStart;
        const uint16_t *subScreen = reinterpret_cast<const uint16_t *>(GFX.SubFrameBuffer) + lineStart;
        const uint8_t *mainDepth = GFX.MainDepth + lineStart;
        const uint8_t *subDepth = GFX.SubDepth + lineStart;
        ForColourWindowRanges(IPPU.MainClip, [&](uint32_t x0, uint32_t x1) {
            for (uint32_t x = x0; x < x1; x++) {
                if (mainDepth[x])
                    continue;
                uint32_t p = e;
                const uint8_t s = subDepth[x];
                if (math && s) {
                    const uint32_t other = s == 1 ? fixed : subScreen[x];
                    const bool half = (sel & 0x40) && s != 1;
                    if (sel & 0x80)
                        p = half ? ColourSubHalf(regs, e, other) : ColourSub(regs, e, other);
                    else
                        p = half ? ColourAddHalf(regs, e, other) : ColourAdd(regs, e, other);
                }
                screen[x] = uint16_t(p);
            }
        });
    }
}

bool ColourMathCondition()
{
    if (PPU.BGMode == 5 || PPU.BGMode == 6 || PPU.ForcedBlank || !(GFX.MathSelect & 0x3F))
        return false;
    if (GFX.MathControl & 2) {
        if (!(GFX.SubEnable & 0x1F) && FixedColourBlack())
            return false;
    } else if (FixedColourBlack()) {
        return false;
    }
    if ((GFX.MathControl & 0x30) == 0x30)
        return false;
    if ((GFX.MathControl & 0x30) == 0x10 && IPPU.SubClip.Count[5] == 0)
        return false;
    return true;
}

}  // namespace

void TavUpdateScreen()
{
    TavRefreshColours();
    const uint8_t *reg = Memory.RegRAM;
    GFX.TargetScreen = GFX.FrameBuffer;
    GFX.MathSelect = reg[0x2131];
    GFX.MainEnable = reg[0x212C];
    GFX.SubEnable = reg[0x212D];
    GFX.MathControl = reg[0x2130];
    GFX.PseudoHiRes = (reg[0x2133] & 8) && ((reg[0x212C] ^ reg[0x212D]) & 0x0F) ? 1 : 0;

    if (IPPU.SpriteListStale)
        TavSetupOBJ();
    if (PPU.ClipStale) {
        ComputeClipWindows();
        PPU.ClipStale = 0;
    }

    // The buffers hold 239 lines and the latch table 240, whatever a state says.
    const uint32_t visible = PPU.VisibleLines < 239 ? PPU.VisibleLines : 239;
    StartY = IPPU.BandStart;
    EndY = IPPU.BandEnd - 1;
    if (EndY >= visible)
        EndY = visible - 1;
    IPPU.BandStart = IPPU.BandEnd;
    // No visible lines leaves EndY below every line (it wrapped above).
    if (!visible || StartY > EndY || !GFX.FrameBuffer)
        return;

    if (HiResMode()) {
        IPPU.OutputWidth = 512;
        if (!IPPU.DoubleWidth) {
            if (StartY)
                WidenLines(0, StartY - 1);
            IPPU.DoubleWidth = 1;
        }
    }

    if (!Settings.Transparency || !Sixteen()) {
        CompositionA();
    } else {
        if (GFX.PseudoHiRes) {
            // The console interleaves both screens; at 256 pixels that is
            // their average, the main backdrop included, or a frame whose
            // layers all sit on one screen each would show only the backdrop.
            const uint8_t m = (reg[0x212C] ^ reg[0x212D]) & 0x0F;
            GFX.MathSelect = 0x7F;
            GFX.SubEnable = m;
            GFX.MainEnable &= uint8_t(~m);
            GFX.MathControl |= 2;
        }
        // Without the sub-screen buffers there is nothing to blend with.
        if (ColourMathCondition() && GFX.SubFrameBuffer && GFX.SubDepth)
            CompositionC();
        else
            CompositionB();
    }

    if (Settings.HiRes && PPU.BGMode != 5 && PPU.BGMode != 6) {
        if (IPPU.DoubleWidth)
            WidenLines(StartY, EndY);
        if (IPPU.Interlace) {
            for (uint32_t y = StartY; y <= EndY; y++)
                std::memcpy(GFX.FrameBuffer + size_t(2 * y + 1) * GFX.InitialPitch,
                            GFX.FrameBuffer + size_t(2 * y) * GFX.InitialPitch, GFX.InitialPitch);
        }
    }
}

void RenderScreen(uint8_t *Screen, uint8_t Sub, uint8_t NoMath, uint8_t D)
{
    GFX.TargetScreen = Screen;
    const bool subAllowed = (GFX.MathControl & 0x30) != 0x30 && (GFX.MathControl & 2);
    auto drawn = [Sub, subAllowed](uint32_t bit) {
        if (PPU.LayerDisableMask & bit)
            return false;
        return Sub ? subAllowed && (GFX.SubEnable & bit) : (GFX.MainEnable & bit) != 0;
    };
    pCurrentClip = Sub ? &IPPU.SubClip : &IPPU.MainClip;
    const bool plain = Sub || NoMath;
    auto choose = [&](uint32_t bit) { SelectTilePlotters(true, !plain && (GFX.MathSelect & bit)); };

    const uint32_t mode = PPU.BGMode & 7;
    if (drawn(0x10)) {
        choose(0x10);
        DrawOBJS(plain ? 0 : 1, D);
    }
    if (mode == 7) {
        const bool extbg = (Memory.RegRAM[0x2133] & 0x40) != 0;
        if (drawn(1) || (extbg && drawn(2)))
            DrawMode7Layer(Screen, D, false, plain);
        return;
    }
    for (uint32_t layer = 0; layer < LayerCount(mode); layer++) {
        const uint32_t bit = 1u << layer;
        if (!drawn(bit))
            continue;
        choose(bit);
        uint8_t low, high;
        BackgroundDepths(mode, layer, D, low, high);
        DrawBackground(mode, layer, low, high);
    }
}
