// Sprite layer: the visible-sprite list and the drawer that hands sprite tiles to the plotters.
#include "gfx/sprites.h"

#include "core/globals.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "gfx/tile.h"

// Turns the sprite table into tile plotter calls in two stages. TavSetupOBJ filters the 128
// sprites into a list with their sizes and top lines; DrawOBJS walks that list for each band, cuts
// every sprite into 8x8 tiles and trims them to the band and the clip ranges. The list is kept
// between bands, so it must be rebuilt when positions, sizes or the visible height change. It
// starts with -1, which makes it empty before the first rebuild.
int32_t OBJList[129] = {-1};
// Only listed sprites get fresh entries in these three arrays; the others keep values from an
// earlier rebuild.
int32_t Sizes[129];
int32_t Heights[129];
int32_t VPositions[129];

namespace {

constexpr int kObjLayer = 4;

// Small and large sprite widths and heights by the size pair of $2101;
// pairs 6 and 7 are the console's two rectangular pairs.
constexpr int32_t kSmallWidth[8] = {8, 8, 8, 16, 16, 32, 16, 16};
constexpr int32_t kSmallHeight[8] = {8, 8, 8, 16, 16, 32, 32, 32};
constexpr int32_t kLargeWidth[8] = {16, 32, 64, 32, 64, 64, 32, 32};
constexpr int32_t kLargeHeight[8] = {16, 32, 64, 32, 64, 64, 64, 32};

// Colour math for one sprite on the main screen: sprites with palettes 0-3
// never blend unless the band is pseudo 512 pixels wide.
void ChooseMathPlotters(uint8_t palette) { SelectTilePlotters(true, GFX.PseudoHiRes || palette >= 4); }

// In 512-pixel frames sprites keep their 256-pixel geometry: every pixel is
// doubled across, and down as well when the frame is interlaced.
void ChooseResolutionPlotters()
{
    const bool sixteen = Settings.Sixteen != 0;
    if (PPU.BGMode == 5 || PPU.BGMode == 6) {
        PixSize = 2;
        if (IPPU.Interlace) {
            DrawTilePtr = sixteen ? DrawTile16x2x2 : DrawTilex2x2;
            DrawClippedTilePtr = sixteen ? DrawClippedTile16x2x2 : DrawClippedTilex2x2;
        } else {
            DrawTilePtr = sixteen ? DrawTile16x2 : DrawTilex2;
            DrawClippedTilePtr = sixteen ? DrawClippedTile16x2 : DrawClippedTilex2;
        }
    } else {
        // Plain plotters: where sprites may blend, DrawOBJS chooses again for each sprite after
        // this.
        DrawTilePtr = sixteen ? DrawTile16 : DrawTile;
        DrawClippedTilePtr = sixteen ? DrawClippedTile16 : DrawClippedTile;
    }
}

}  // namespace

// Scans from FirstSpriteIndex with wraparound, so list order follows the rotation: a first index
// of 126 gives 126, 127, 0, 1 and so on. Sprites wholly outside the picture are dropped.
void TavSetupOBJ()
{
    const uint8_t pair = PPU.ObjSizePair & 7;
    const int32_t visible = PPU.VisibleLines;

    int n = 0;
    int s = PPU.FirstSpriteIndex & 0x7F;
    for (int i = 0; i < 128; i++, s = (s + 1) & 0x7F) {
        const bool large = PPU.OBJ[s].Size != 0;
        const int32_t width = large ? kLargeWidth[pair] : kSmallWidth[pair];
        const int32_t height = large ? kLargeHeight[pair] : kSmallHeight[pair];
        int32_t y = PPU.OBJ[s].VPos;
        if (y >= visible)
            y -= 256;
        const int32_t x = PPU.OBJ[s].HPos;
        if (x <= 255 && x > -width && y < visible && y > -height) {
            OBJList[n++] = s;
            Sizes[s] = width;
            Heights[s] = height;
            VPositions[s] = y;
        }
    }
    OBJList[n] = -1;
    IPPU.SpriteListStale = 0;
}

// Overwrites the shared BG settings and PixSize. StartY, EndY, pCurrentClip and, without HiRes,
// the plotters must be set beforehand.
void DrawOBJS(uint8_t OnMain, uint8_t D)
{
    BG.TileSize = 8;
    BG.BitsPerPixel = 4;
    BG.TileShift = 5;
    BG.TileAddress = PPU.OBJNameBase;
    BG.NameSelect = PPU.OBJNameSelect;
    // Eight palettes of 16 colours fill the upper half of the 256: palette 5 starts at 128 + (5 <<
    // 4) = 208.
    BG.StartPalette = 128;
    BG.PaletteShift = 4;
    BG.PaletteMask = 7;
    BG.Cache = IPPU.TileCache4;
    BG.Marks = IPPU.TileMarks4;
    BG.DirectColour = 0;
    PixSize = 1;

    if (Settings.HiRes)
        ChooseResolutionPlotters();

    GFX.DepthTest = static_cast<uint8_t>(D + 2);

    const int32_t startY = static_cast<int32_t>(StartY);
    const int32_t endY = static_cast<int32_t>(EndY);
    const int32_t pixSize = PixSize;
    const int32_t pitch = static_cast<int32_t>(GFX.PixelsPerLine);
    const SClipRecord *clip = pCurrentClip;
    const uint32_t ranges = clip->Count[kObjLayer] < 6 ? clip->Count[kObjLayer] : 6;
    const bool mathChoice = OnMain && (GFX.MathSelect & 0x10);

    for (int i = 0; i < 128 && OBJList[i] >= 0; i++) {
        const int s = OBJList[i];
        const int32_t y = VPositions[s];
        const int32_t width = Sizes[s];
        const int32_t height = Heights[s];
        if (!(y + height > startY && y <= endY))
            continue;

        const auto &obj = PPU.OBJ[s];
        if (mathChoice)
            ChooseMathPlotters(obj.Palette);

        uint32_t t0 = static_cast<uint32_t>(obj.Name & 0x1FF) | static_cast<uint32_t>(obj.Palette & 7) << 10;
        int32_t step = 1;
        if (obj.HFlip) {
            // A flipped sprite starts at its rightmost tile and steps left: a 32-pixel one starts
            // 3 tiles on.
            t0 += static_cast<uint32_t>(width / 8 - 1) | 0x4000;
            step = -1;
        }
        if (obj.VFlip)
            t0 |= 0x8000;

        // Priorities 0 to 3 write D + 4, 8, 12 and 16, which interleave with BGDepths: in mode 1,
        // priority 2 (12) falls between the first layer's 10 and 14.
        GFX.DepthWrite = static_cast<uint8_t>(D + 4 + 4 * (obj.Priority & 3));
        const int32_t x = obj.HPos;

        for (uint32_t c = 0; c < (ranges ? ranges : 1); c++) {
            const int32_t x0 = ranges ? static_cast<int32_t>(clip->Left[c][kObjLayer]) : 0;
            int32_t x1 = ranges ? static_cast<int32_t>(clip->Right[c][kObjLayer]) : 256;
            if (x1 > 256)
                x1 = 256;
            if (x1 <= x0 || x + width <= x0 || x >= x1)
                continue;

            for (int32_t k = 0; k < height; k += 8) {
                const int32_t r = y + k;
                if (r + 7 < startY || r > endY)
                    continue;
                const int32_t skipped = r < startY ? startY - r : 0;
                // With startY 100, endY 101 and r 97, 3 lines are skipped above and 3 cut below,
                // leaving 2.
                int32_t lines = 8 - skipped;
                if (r + 7 > endY) {
                    lines -= r + 7 - endY;
                    if (lines <= 0)
                        break;
                }

                // Tile rows are 16 numbers apart, hence 2 * k for k in steps of 8. Flipped, a
                // 32-line sprite starts at +48 and ends at +0.
                uint32_t tile = obj.VFlip ? t0 + 2 * (height - k) - 16 : t0 + 2 * k;
                int32_t offset = (r + skipped) * pitch;
                const uint32_t startLine = static_cast<uint32_t>(skipped) * 8;
                int32_t columns = width / 8;

                if (x < x0) {
                    const int32_t d = x0 - x;
                    tile += static_cast<uint32_t>(step * (d >> 3));
                    columns -= d >> 3;
                    offset += x0 * pixSize;
                    if (d & 7) {
                        // The offset points at the tile's own left edge, before x0, because the
                        // hidden columns are passed separately. For x = -11 and x0 = 0, one tile
                        // is passed over and the next shows 5 pixels from column 3.
                        offset -= (d & 7) * pixSize;
                        int32_t count = 8 - (d & 7);
                        if (count > x1 - x0)
                            count = x1 - x0;
                        (*DrawClippedTilePtr)(tile, offset, static_cast<uint32_t>(d & 7), static_cast<uint32_t>(count),
                                              startLine, lines);
                        // The range is already full. Going on could compute a tail and draw past
                        // x1.
                        if (count == x1 - x0)
                            continue;
                        tile += static_cast<uint32_t>(step);
                        columns--;
                        offset += 8 * pixSize;
                    }
                } else {
                    offset += x * pixSize;
                }

                int32_t tail = 0;
                // Tiles touching or crossing x1 leave the whole-tile count, and the visible part
                // becomes the tail. For x = 250, width 16 and x1 = 256, the overhang of 10 removes
                // both columns and leaves a tail of -10 & 7 = 6 pixels.
                if (x + width >= x1) {
                    columns -= (x + width - x1 + 7) >> 3;
                    tail = (x1 - x - width) & 7;
                }
                for (; columns > 0; columns--) {
                    (*DrawTilePtr)(tile, offset, startLine, lines);
                    offset += 8 * pixSize;
                    tile += static_cast<uint32_t>(step);
                }
                if (tail)
                    (*DrawClippedTilePtr)(tile, offset, 0, tail, startLine, lines);
            }
        }
    }
}
