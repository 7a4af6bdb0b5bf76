// Renderer set-up, the frame pipeline (frame start, per-line latch, frame
// end) and the on-screen text.
#include "gfx/gfx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/tile.h"
#include "core/host.h"
#include "tools/cheats.h"

// AddTable, SubTable and SubHalfTable in this record are heap blocks that TavGraphicsInit
// allocates and TavGraphicsDeinit frees; between those calls they are either all set or all null.
SRenderContext GFX;
SBgDrawContext BG;
// Scroll values latched line by line in RenderLine, so that lines drawn later as one band still
// use what the registers held on each line. The size of 240 matches the bound checked there.
SLineScroll LineData[240];
SLineMatrix LineMatrixData[240];
uint16_t DirectColourMaps[8][256];
uint32_t odd_high[4][16], odd_low[4][16], even_high[4][16], even_low[4][16];

// TavGraphicsInit points these at the 8-bit or the 16-bit routines, so Settings.Sixteen must not
// change afterwards without another start-up.
NormalTileRenderer DrawTilePtr;
ClippedTileRenderer DrawClippedTilePtr;
LargePixelRenderer DrawLargePixelPtr;
NormalTileRenderer DrawHiResTilePtr;
ClippedTileRenderer DrawHiResClippedTilePtr;

uint32_t StartY, EndY;
SClipRecord *pCurrentClip;
int32_t PixSize = 1;
uint8_t Mode7Mask = 0xFF;

namespace {

// The message shown at the bottom of the frame; our own copy, so callers
// may pass temporary text.
char InfoText[256];

// Distances between separate allocations are only kept as numbers.
void ComputeBufferDistances()
{
    const intptr_t sub = reinterpret_cast<intptr_t>(GFX.SubFrameBuffer);
    const intptr_t main = reinterpret_cast<intptr_t>(GFX.FrameBuffer);
    const intptr_t subDepth = reinterpret_cast<intptr_t>(GFX.SubDepth);
    const intptr_t mainDepth = reinterpret_cast<intptr_t>(GFX.MainDepth);
    // Halved because the offset counts 16-bit pixels, while DepthDelta below stays a plain address
    // difference. Buffers 0x20000 bytes apart give 0x10000 here.
    GFX.SubScreenOffset = int32_t((sub - main) / 2);
    GFX.DepthDelta = int32_t(subDepth - mainDepth);
}

// Spreads a four-pixel nibble of one bitplane over four pixel bytes. For plane pair p the odd
// tables contribute bit 2p and the even tables bit 2p + 1, so entries can be ORed into full pixel
// values. With p = 1 and n = 1010 binary, odd is 4,0,4,0 and even is 8,0,8,0.
void BuildNibbleTables()
{
    for (uint32_t p = 0; p < 4; p++) {
        for (uint32_t n = 0; n < 16; n++) {
            uint8_t odd[4], even[4];
            for (uint32_t j = 0; j < 4; j++) {
                // Byte j of the word is nibble bit 3 - j: memory order is pixel order.
                const bool set = (n >> (3 - j)) & 1;
                odd[j] = set ? uint8_t(1u << (2 * p)) : 0;
                even[j] = set ? uint8_t(2u << (2 * p)) : 0;
            }
            // Copied as bytes, so the pixel order in memory is the same whatever the host's byte
            // order.
            std::memcpy(&odd_high[p][n], odd, 4);
            std::memcpy(&odd_low[p][n], odd, 4);
            std::memcpy(&even_high[p][n], even, 4);
            std::memcpy(&even_low[p][n], even, 4);
        }
    }
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Fills the three 65536-entry colour math tables, indexed by a packed pixel. GFX.BuildPixel2 has
// to match the current pixel format, and AddTable must already be cleared, since only the other
// two are cleared here.
void FillMathTables()
{
    const uint32_t hiGreen = GREEN_HI_BIT;
    std::memset(GFX.SubHalfTable, 0, 0x10000 * sizeof(uint16_t));
    std::memset(GFX.SubTable, 0, 0x10000 * sizeof(uint16_t));
    for (uint32_t r = 0; r <= MAX_RED; r++) {
        for (uint32_t g = 0; g <= MAX_GREEN; g++) {
            for (uint32_t b = 0; b <= MAX_BLUE; b++) {
                const uint32_t at = GFX.BuildPixel2(r, g, b) & 0xFFFF;
                // Doubles each channel and clamps it, so an index holding half of a sum gives the
                // full, saturated sum. With five-bit red, 20 becomes 31 and 10 becomes 20.
                GFX.AddTable[at] =
                    uint16_t(GFX.BuildPixel2(Min(2 * r, MAX_RED), Min(2 * g, MAX_GREEN), Min(2 * b, MAX_BLUE)));
                // A set top bit means the difference did not borrow.
                const uint32_t sr = (r & 0x10) ? (2 * r) & MAX_RED : 0;
                const uint32_t sg = (g & hiGreen) ? (2 * g) & MAX_GREEN : 0;
                const uint32_t sb = (b & 0x10) ? (2 * b) & MAX_BLUE : 0;
                GFX.SubTable[at] = uint16_t(GFX.BuildPixel2(sr, sg, sb));
                // The half table drops the marker bit without doubling the rest: red 0x14 gives 4
                // here and 8 in SubTable, while 0x0C has no marker and gives 0 in both.
                const uint32_t hr = (r & 0x10) ? r & ~0x10u : 0;
                const uint32_t hg = (g & hiGreen) ? g & ~hiGreen : 0;
                const uint32_t hb = (b & 0x10) ? b & ~0x10u : 0;
                GFX.SubHalfTable[at] = uint16_t(GFX.BuildPixel2(hr, hg, hb));
            }
        }
    }
}

// Undoes the doubled pitch of an interlaced frame. PixelsPerLine2 is twice the normal line length
// in both pixel depths, so half of it is right for either.
void SinglePitch()
{
    GFX.Pitch = GFX.InitialPitch;
    GFX.PixelsPerLine = GFX.PixelsPerLine2 / 2;
}

}  // namespace

// Returns 1 on success and 0 if the colour math tables cannot be allocated. GFX.Pitch must hold
// the single-line pitch in bytes on entry, because InitialPitch and DoublePitch are taken from it.
uint8_t TavGraphicsInit()
{
    if (!GFX.BuildPixel)
        TavSetRenderPixelFormat(0);
    BuildNibbleTables();
    GFX.InitialPitch = GFX.Pitch;
    GFX.DoublePitch = 2 * GFX.Pitch;
    ComputeBufferDistances();
    PPU.LayerDisableMask = 0;
    IPPU.SpriteListStale = 1;
    // Has to come before the renderers are picked: the colour math tables exist only in 16-bit
    // mode.
    if (Settings.Transparency)
        Settings.Sixteen = 1;
    IPPU.DirectColourMapsStale = 1;
    PixSize = 1;
    if (Settings.Sixteen) {
        DrawTilePtr = DrawHiResTilePtr = DrawTile16;
        DrawClippedTilePtr = DrawHiResClippedTilePtr = DrawClippedTile16;
        DrawLargePixelPtr = DrawLargePixel16;
        GFX.PixelsPerLine = GFX.Pitch / 2;
        GFX.PixelsPerLine2 = GFX.Pitch;
    } else {
        DrawTilePtr = DrawHiResTilePtr = DrawTile;
        DrawClippedTilePtr = DrawHiResClippedTilePtr = DrawClippedTile;
        DrawLargePixelPtr = DrawLargePixel;
        GFX.PixelsPerLine = GFX.Pitch;
        GFX.PixelsPerLine2 = 2 * GFX.Pitch;
    }
    TavFixColourBrightness();
    // A second start-up (a new cartridge, the tests) replaces the old tables.
    TavGraphicsDeinit();
    if (!Settings.Sixteen)
        return 1;
    // Each allocation is tried only if the one before it succeeded, so testing the last pointer
    // covers all three.
    uint16_t *add = static_cast<uint16_t *>(std::malloc(0x10000 * sizeof(uint16_t)));
    uint16_t *sub = add ? static_cast<uint16_t *>(std::malloc(0x10000 * sizeof(uint16_t))) : nullptr;
    uint16_t *half = sub ? static_cast<uint16_t *>(std::malloc(0x10000 * sizeof(uint16_t))) : nullptr;
    if (!half) {
        std::free(add);
        std::free(sub);
        GFX.AddTable = GFX.SubTable = GFX.SubHalfTable = nullptr;
        return 0;
    }
    // Unreached entries (bit 15 of the 555 layouts) stay defined all the same.
    std::memset(add, 0, 0x10000 * sizeof(uint16_t));
    GFX.AddTable = add;
    GFX.SubTable = sub;
    GFX.SubHalfTable = half;
    FillMathTables();
    return 1;
}

void TavGraphicsDeinit()
{
    // Freeing null does nothing and the pointers are cleared afterwards, so this can run before
    // the first allocation or twice in a row.
    std::free(GFX.AddTable);
    std::free(GFX.SubTable);
    std::free(GFX.SubHalfTable);
    GFX.AddTable = GFX.SubTable = GFX.SubHalfTable = nullptr;
}

// Expands an 8-bit BBGGGRRR colour to five bits per channel, with the three bits of g each adding
// one lower bit to a channel. For g = 7 and c = 0xFF this gives red 30, green 30 and blue 28.
void TavBuildDirectColourMaps()
{
    for (uint32_t g = 0; g < 8; g++) {
        for (uint32_t c = 0; c < 256; c++) {
            const uint32_t r = ((c & 7) << 2) | ((g & 1) << 1);
            const uint32_t gr = ((c & 0x38) >> 1) | (g & 2);
            const uint32_t b = ((c & 0xC0) >> 3) | (g & 4);
            DirectColourMaps[g][c] = uint16_t(GFX.BuildPixel(r, gr, b));
        }
    }
    IPPU.DirectColourMapsStale = 0;
}

void TavStartScreenRefresh()
{
    // Counts down on skipped frames as well, so a message lasts a number of emulated frames, not
    // drawn ones.
    if (GFX.InfoStringTimeout && --GFX.InfoStringTimeout == 0)
        GFX.InfoString = nullptr;

    if (IPPU.DrawThisFrame) {
        // Clearing the flag makes RenderLine and the drawing part of TavEndScreenRefresh skip this
        // frame too. The early return also leaves the frame counters below untouched.
        if (!TavInitUpdate()) {
            IPPU.DrawThisFrame = 0;
            return;
        }
        IPPU.FramesDrawn++;
        IPPU.BandStart = IPPU.BandEnd = 0;
        IPPU.FrameBrightness = PPU.Brightness;
        IPPU.BlankAtFrameStart = PPU.ForcedBlank;
        if (Settings.HiRes && (PPU.BGMode == 5 || PPU.BGMode == 6)) {
            IPPU.OutputWidth = 512;
            IPPU.DoubleWidth = 1;
            IPPU.Interlace = Memory.RegRAM[0x2133] & 1;
            if (IPPU.Interlace) {
                // Twice the rows at twice the pitch: consecutive lines land on every other row of
                // the buffer. TavEndScreenRefresh puts the pitch back.
                IPPU.OutputHeight = 2u * PPU.VisibleLines;
                GFX.Pitch = GFX.DoublePitch;
                GFX.PixelsPerLine = GFX.PixelsPerLine2;
            } else {
                IPPU.OutputHeight = PPU.VisibleLines;
                SinglePitch();
            }
        } else {
            IPPU.OutputWidth = 256;
            IPPU.OutputHeight = PPU.VisibleLines;
            IPPU.Interlace = IPPU.DoubleWidth = 0;
            SinglePitch();
        }
        PPU.ClipStale = 1;
        // Measured again after TavInitUpdate, so the offsets fit the buffer pointers this frame
        // draws with.
        ComputeBufferDistances();
    }

    // Once a second's worth of frames has started, the drawn count is published for the frame rate
    // display. The fallback of 60 avoids a division by zero.
    if (++IPPU.FramesStarted % (Memory.FramesPerSecond ? Memory.FramesPerSecond : 60) == 0) {
        IPPU.FramesLastSecond = IPPU.FramesDrawn;
        IPPU.FramesDrawn = 0;
        IPPU.FramesStarted = 0;
    }
}

// Latches the registers for one line and extends the pending band; no pixels are drawn here.
void RenderLine(uint8_t Line)
{
    if (!IPPU.DrawThisFrame)
        return;
    // Lines past the table are never visible; they only end the band.
    if (Line < 240) {
        SLineScroll &l = LineData[Line];
        for (int n = 0; n < 2; n++) {
            l.BG[n].VOffset = uint16_t(PPU.BG[n].VOffset + 1);
            l.BG[n].HOffset = PPU.BG[n].HOffset;
        }
        if (PPU.BGMode == 7) {
            SLineMatrix &m = LineMatrixData[Line];
            m.M7A = PPU.M7A;
            m.M7B = PPU.M7B;
            m.M7C = PPU.M7C;
            m.M7D = PPU.M7D;
            m.M7X = PPU.M7X;
            m.M7Y = PPU.M7Y;
        } else if (Settings.BG3ScrollFix && PPU.BG[2].VOffset == 0 && PPU.BG[2].HOffset == 0xE000) {
            l.BG[2].VOffset = 225;
            l.BG[2].HOffset = 0;
        } else {
            for (int n = 2; n < 4; n++) {
                l.BG[n].VOffset = uint16_t(PPU.BG[n].VOffset + 1);
                l.BG[n].HOffset = PPU.BG[n].HOffset;
            }
        }
    }
    IPPU.BandEnd = uint32_t(Line) + 1;
}

void TavEndScreenRefresh()
{
    if (IPPU.DrawThisFrame) {
        // Draws the lines latched since the last flush, which must happen before the text goes on
        // top.
        if (IPPU.BandStart != IPPU.BandEnd)
            TavUpdateScreen();
        if (IPPU.PaletteChanged) {
            // The backdrop entry is replaced only while TavSetPalette runs; restoring it keeps the
            // emulated colour memory unchanged.
            const uint16_t saved = PPU.CGRAM[0];
            if (!Settings.Sixteen) {
                const uint8_t math = Memory.RegRAM[0x2131];
                // An 8-bit backdrop that would get the fixed colour added shows it.
                if (!(math & 0x80) && (math & 0x20) && (PPU.FixedRed | PPU.FixedGreen | PPU.FixedBlue))
                    PPU.CGRAM[0] =
                        uint16_t((PPU.FixedRed & 31) | (PPU.FixedGreen & 31) << 5 | (PPU.FixedBlue & 31) << 10);
            }
            IPPU.PaletteChanged = 0;
            TavSetPalette();
            PPU.CGRAM[0] = saved;
        }
        // DrawTextChar finds its row with GFX.Pitch, so the doubled interlace pitch has to go
        // before any text is drawn.
        SinglePitch();
        if (Settings.DisplayFrameRate)
            TavDisplayFrameRate();
        if (GFX.InfoString)
            TavDisplayString(GFX.InfoString);
        SinglePitch();
        TavDeinitUpdate(int(IPPU.OutputWidth), int(IPPU.OutputHeight), Settings.Sixteen != 0);
    }

    TavApplyCheats();

    // With AdvanceFrames at 2, two more frame ends count it down and force drawing, and the third
    // sets the stop flag.
    if (CPU.RunFlags & RUNFLAG_FRAME_ADVANCE) {
        if (ICPU.AdvanceFrames) {
            ICPU.AdvanceFrames--;
            IPPU.DrawThisFrame = 1;
        } else {
            CPU.RunFlags &= ~RUNFLAG_FRAME_ADVANCE;
            CPU.RunFlags |= RUNFLAG_STOP;
        }
    }

    // The first frame end that sees dirty SRAM starts a countdown, and the save happens when it
    // runs out, so a burst of writes costs one save. A delay of 2 at 60 frames per second saves
    // 120 frame ends later. A delay of zero drops the flag without saving.
    if (CPU.SramDirty) {
        if (CPU.SramSaveTimer == 0) {
            CPU.SramSaveTimer = int32_t(Settings.SramSaveDelay * int32_t(Memory.FramesPerSecond));
            if (CPU.SramSaveTimer == 0)
                CPU.SramDirty = 0;
        } else if (--CPU.SramSaveTimer == 0) {
            TavAutoSaveSRAM();
            CPU.SramDirty = 0;
        }
    }
}

void TavSetInfoString(const char *Text)
{
    if (!Text) {
        GFX.InfoString = nullptr;
        GFX.InfoStringTimeout = 0;
        return;
    }
    // Longer text is cut to 255 characters plus the terminator.
    std::snprintf(InfoText, sizeof InfoText, "%s", Text);
    GFX.InfoString = InfoText;
    GFX.InfoStringTimeout = 120;
}

void DisplayChar(uint8_t *Screen, uint8_t c, uint32_t Columns)
{
    // Codes below 32 wrap to huge unsigned values, so the single test below rejects them.
    const uint32_t i = uint32_t(c & 0x7F) - 32;
    if (i >= 96)
        return;
    const uint32_t w = Columns < uint32_t(font_width) ? Columns : uint32_t(font_width);
    // The font sheet holds 16 glyphs per row: 'A' is 65, so i is 33, which is glyph row 2, column
    // 1.
    const uint32_t row0 = (i >> 4) * font_height, col0 = (i & 15) * font_width;
    const size_t bpp = Settings.Sixteen ? 2 : 1;
    for (uint32_t h = 0; h < uint32_t(font_height); h++) {
        const char *line = font[row0 + h] + col0;
        uint8_t *p = Screen + size_t(h) * GFX.PixelsPerLine * bpp;
        for (uint32_t x = 0; x < w; x++) {
            const char f = line[x];
            // Blanks leave the picture showing through; '#' is drawn at full value and any other
            // mark as 0, which gives an outline.
            if (f == ' ')
                continue;
            if (bpp == 2) {
                const uint16_t v = f == '#' ? 0xFFFF : 0;
                std::memcpy(p + 2 * x, &v, 2);
            } else {
                p[x] = f == '#' ? 255 : 0;
            }
        }
    }
}

namespace {

// Text starts at byte 2 of the line and each glyph is 7 pixels right of the
// previous one; glyphs are cut at the end of the drawn width.
void DrawTextChar(uint32_t Line, uint32_t Index, uint8_t c)
{
    if (!GFX.FrameBuffer || Line + font_height > IPPU.OutputHeight)
        return;
    const uint32_t bpp = Settings.Sixteen ? 2 : 1;
    const uint32_t x = 2 / bpp + Index * (font_width - 1);
    const uint32_t width = Min(IPPU.OutputWidth, GFX.Pitch / bpp);
    if (x >= width)
        return;
    DisplayChar(GFX.FrameBuffer + size_t(Line) * GFX.Pitch + size_t(x) * bpp, c, width - x);
}

}  // namespace

void TavDisplayFrameRate()
{
    // The heights are unsigned, so subtracting 10 from a smaller one would wrap.
    if (IPPU.OutputHeight < 10)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d", int(IPPU.FramesLastSecond), int(Memory.FramesPerSecond));
    for (uint32_t i = 0; text[i]; i++)
        DrawTextChar(IPPU.OutputHeight - 10, i, uint8_t(text[i]));
}

// Draws at most three rows at the bottom of the picture; text beyond them is dropped.
void TavDisplayString(const char *Text)
{
    if (IPPU.OutputHeight < 28)
        return;
    const uint32_t perRow = IPPU.OutputWidth / (font_width - 1);
    uint32_t row = 0, col = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(Text); *p; p++) {
        const uint8_t c = *p;
        // Any such byte acts as a line break, and two in a row leave an empty row.
        if (c < 32 || c > 127) {
            if (++row == 3)
                return;
            col = 0;
            continue;
        }
        // Wrapping waits until another printable character arrives, so a line break right after a
        // full row moves down once, not twice.
        if (col == perRow) {
            if (++row == 3)
                return;
            col = 0;
        }
        DrawTextChar(IPPU.OutputHeight - 28 + row * font_height, col, c);
        col++;
    }
}
