// Tiled background layers of modes 0-6: turns the tile map, the latched
// scroll offsets and the clip ranges into plotter calls, one per visible
// 8-pixel slice and group of lines. All map reads wrap at 64 KB.
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"

namespace {

// Per mode and layer: bits per pixel, tile shift, palette shift, palette
// mask and tile-cache depth (0: 2-bit, 1: 4-bit, 2: 8-bit).
const uint8_t BitShifts[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                 {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};
// Log2 of a tile's size in bytes: 8 x 8 pixels at 2, 4 or 8 bits take 16, 32 or 64 bytes, hence 4,
// 5 or 6.
const uint8_t TileShifts[8][4] = {{4, 4, 4, 4}, {5, 5, 4, 0}, {5, 5, 0, 0}, {6, 5, 0, 0},
                                  {6, 4, 0, 0}, {5, 4, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}};
const uint8_t PaletteShifts[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {0, 4, 0, 0},
                                     {0, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}};
const uint8_t PaletteMasks[8][4] = {{7, 7, 7, 7}, {7, 7, 7, 0}, {7, 7, 0, 0}, {0, 7, 0, 0},
                                    {0, 7, 0, 0}, {7, 7, 0, 0}, {7, 0, 0, 0}, {0, 0, 0, 0}};
// Layers a mode lacks also read 0 here, the same as a real 2-bit layer, so absence has to be told
// from BitShifts being 0 instead.
const uint8_t Depths[8][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0},
                              {2, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
const uint8_t BGSizes[2] = {8, 16};

// Reads a little-endian word. Each byte address wraps by itself, so a word at $FFFF takes its high
// byte from $0000, and callers may pass sums beyond 64 KB.
inline uint32_t VramWord(uint32_t addr)
{
    const uint8_t *v = Memory.VRAM;
    return uint32_t(v[addr & 0xFFFF]) | uint32_t(v[(addr + 1) & 0xFFFF]) << 8;
}

// Byte bases of the layer's four 32 x 32 screens: top left, top right,
// bottom left, bottom right.
struct SMapScreens {
    // The bases may run past $FFFF, since the screen offsets are added after the mask: $F800 +
    // $800 gives $10000, which VramWord brings back to 0.
    uint32_t Base[4];

    explicit SMapScreens(uint32_t layer)
    {
        // MapAddress counts words; doubling it gives the byte address.
        const uint32_t b = (uint32_t(PPU.BG[layer].MapAddress) * 2) & 0xFFFF;
        switch (PPU.BG[layer].MapSize & 3) {
        case 0: Base[0] = Base[1] = Base[2] = Base[3] = b; break;
        // One screen wide or high means the missing neighbour repeats the existing one, so Entry
        // can index four screens whatever the map size.
        case 1:
            Base[0] = Base[2] = b;
            Base[1] = Base[3] = b + 0x800;
            break;
        case 2:
            Base[0] = Base[1] = b;
            Base[2] = Base[3] = b + 0x800;
            break;
        default:
            Base[0] = b;
            Base[1] = b + 0x800;
            Base[2] = b + 0x1000;
            Base[3] = b + 0x1800;
            break;
        }
    }

    // Map entry of tile row `row` and entry column `col`, both modulo 64.
    uint32_t Entry(uint32_t row, uint32_t col) const
    {
        row &= 63;
        col &= 63;
        // Bit 1 of the screen index picks the bottom pair and bit 0 the right one. Row 33, column
        // 2 gives screen 2, then 1 * 64 + 2 * 2 = 68 bytes into it.
        const uint32_t screen = (row >= 32 ? 2 : 0) + (col >= 32 ? 1 : 0);
        return VramWord(Base[screen] + (row & 31) * 64 + (col & 31) * 2);
    }
};

// The tile word for 8-pixel column c on layer line L: for 16-pixel tiles the
// sub-tile of the 2 x 2 block, added to the whole word (a carry out of the
// name reaches the palette field).
inline uint32_t SubTile(uint32_t t, uint32_t c, uint32_t L, bool large, bool horizontalPairs)
{
    // The right half of a block is the next tile and the lower half is 16 tiles on; a flip bit
    // swaps the halves. An unflipped large tile at odd c with L & 15 = 9 gets 1 + 16 = 17, and
    // with 0x4000 set it gets 16. With horizontalPairs alone, just the left/right choice applies.
    uint32_t add = 0;
    if (large || horizontalPairs)
        add += (t & 0x4000) ? 1 - (c & 1) : (c & 1);
    if (large && ((t & 0x8000) ? (L & 15) <= 7 : (L & 15) > 7))
        add += 16;
    return t + add;
}

// Calls f(x0, x1) for each non-empty clip range of the layer, right edge exclusive. A count of 0
// means unclipped and gives the whole line. A fully hidden layer instead has a count of 1 with an
// empty range (left 1, right 0), which the x1 > x0 test skips, so the two cases must stay
// distinct.
template <typename F> void ForClipRanges(uint32_t layer, F f)
{
    const SClipRecord *clip = pCurrentClip;
    uint32_t n = clip ? clip->Count[layer] : 0;
    if (n == 0) {
        f(0u, 256u);
        return;
    }
    // A clip record is filled with at most six ranges per layer, so a larger count must not be
    // followed.
    if (n > 6)
        n = 6;
    for (uint32_t r = 0; r < n; r++) {
        const uint32_t x0 = clip->Left[r][layer];
        const uint32_t x1 = clip->Right[r][layer] < 256 ? clip->Right[r][layer] : 256;
        if (x1 > x0)
            f(x0, x1);
    }
}

// Lines may share one plotter call just while both scroll offsets stay equal; a change written
// between lines has to start a new group.
inline bool SameOffsets(uint32_t a, uint32_t b, uint32_t layer)
{
    return LineData[a].BG[layer].VOffset == LineData[b].BG[layer].VOffset &&
           LineData[a].BG[layer].HOffset == LineData[b].BG[layer].HOffset;
}

// Bit 0x2000 of the map entry is the tile's priority. It chooses between the layer's two depths,
// so this has to run before each plotter call.
inline void SetDepth(uint32_t t, uint8_t Z1, uint8_t Z2) { GFX.DepthTest = GFX.DepthWrite = (t & 0x2000) ? Z2 : Z1; }

// One clip range of a group of n lines as 8-pixel slices: a clipped head
// when the range starts inside a tile, whole tiles, a clipped tail. H is the
// first pixel's layer column, ps the offset step per pixel and tileAt(c) the
// tile word of 8-pixel column c.
template <typename TileAt>
inline void DrawSlices(int32_t offset, uint32_t H, uint32_t width, int32_t ps, const TileAt &tileAt,
                       NormalTileRenderer drawTile, ClippedTileRenderer drawClipped, uint32_t startLine, uint32_t n,
                       uint8_t Z1, uint8_t Z2)
{
    // With H = 5 and width = 20 the head takes 3 pixels, two whole tiles take 16 and the tail
    // takes 1. The column c is never masked here, because SMapScreens::Entry wraps it when the
    // range crosses the map's right edge.
    uint32_t done = 0;
    uint32_t c = H >> 3;
    if (H & 7) {
        const uint32_t h = H & 7;
        // A range may end inside its first tile: H = 2 and width = 3 give done = 3, which leaves
        // no whole tiles and no tail.
        done = 8 - h < width ? 8 - h : width;
        const uint32_t t = tileAt(c);
        SetDepth(t, Z1, Z2);
        // Signed: at the left edge this slice starts before pixel 0.
        drawClipped(t, offset - int32_t(h) * ps, h, done, startLine, n);
        c++;
        offset += int32_t(8 - h) * ps;
    }
    const uint32_t whole = (width - done) >> 3, tail = (width - done) & 7;
    for (uint32_t i = 0; i < whole; i++, c++, offset += 8 * ps) {
        const uint32_t t = tileAt(c);
        SetDepth(t, Z1, Z2);
        drawTile(t, offset, startLine, n);
    }
    if (tail) {
        const uint32_t t = tileAt(c);
        SetDepth(t, Z1, Z2);
        drawClipped(t, offset, 0, tail, startLine, n);
    }
}

}  // namespace

// Loads the shared BG record with the layer's format, tile base and cache, then hands the layer to
// one of four drawing routines. Those routines and the plotters read BG, so this setup must come
// first.
void DrawBackground(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2)
{
    Mode &= 7;
    Layer &= 3;
    PixSize = 1;
    BG.TileSize = BGSizes[PPU.BG[Layer].LargeTiles ? 1 : 0];
    BG.BitsPerPixel = BitShifts[Mode][Layer];
    BG.TileShift = TileShifts[Mode][Layer];
    BG.PaletteShift = PaletteShifts[Mode][Layer];
    BG.PaletteMask = PaletteMasks[Mode][Layer];
    BG.TileAddress = uint32_t(PPU.BG[Layer].TileAddress) * 2;
    BG.NameSelect = 0;
    switch (Depths[Mode][Layer]) {
    case 0:
        BG.Cache = IPPU.TileCache2;
        BG.Marks = IPPU.TileMarks2;
        break;
    case 1:
        BG.Cache = IPPU.TileCache4;
        BG.Marks = IPPU.TileMarks4;
        break;
    default:
        BG.Cache = IPPU.TileCache8;
        BG.Marks = IPPU.TileMarks8;
        break;
    }
    // Direct colour applies to the 8-bit first layer of modes 3 and 4, and bit 0 of MathControl
    // turns it on.
    BG.DirectColour = (Mode == 3 || Mode == 4) && Layer == 0 && (GFX.MathControl & 1);
    BG.StartPalette = 0;
    // A layer the mode does not have converts nothing (its tiles count as blank).
    if (!BG.BitsPerPixel || !BG.Cache || !BG.Marks)
        return;

    // Mosaic is tested first, so a mosaic layer in modes 2, 4, 5 or 6 takes neither the offset
    // table nor the high-resolution path. A mosaic size of 1 changes nothing and falls through to
    // the normal choice.
    if (PPU.MosaicOn[Layer] && PPU.MosaicSize > 1)
        DrawBackgroundMosaic(Mode, Layer, Z1, Z2);
    else if (Mode == 2 || Mode == 4)
        DrawBackgroundOffset(Mode, Layer, Z1, Z2);
    else if ((Mode == 5 || Mode == 6) && Settings.HiRes)
        DrawBackgroundMode5(Mode, Layer, Z1, Z2);
    else
        DrawBackgroundPlain(Mode, Layer, Z1, Z2);
}

void DrawBackgroundPlain(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2)
{
    // In mode 0 each layer has its own 32 colours (eight palettes of four), so layer 3 starts at
    // 96.
    BG.StartPalette = Mode == 0 ? Layer * 32 : 0;
    const SMapScreens map(Layer);
    const bool large = BG.TileSize == 16;
    // The map is 64 entries across, which makes 512 pixels with 8-pixel tiles and 1024 with
    // 16-pixel ones.
    const uint32_t mask = large ? 0x3FF : 0x1FF;
    const int32_t ppl = int32_t(GFX.PixelsPerLine), ps = PixSize;
    const NormalTileRenderer drawTile = DrawTilePtr;
    const ClippedTileRenderer drawClipped = DrawClippedTilePtr;

    uint32_t n;
    for (uint32_t y = StartY; y <= EndY; y += n) {
        const uint32_t V = LineData[y].BG[Layer].VOffset, Hs = LineData[y].BG[Layer].HOffset;
        const uint32_t L = y + V;
        n = 1;
        // A group stops at the end of the 8-line tile row, at EndY or at a scroll change. With L &
        // 7 = 5 it holds at most 3 lines. Large tiles stop at 8 lines too, because the sub-tile
        // changes there.
        while (n < 8 - (L & 7) && y + n <= EndY && SameOffsets(y, y + n, Layer))
            n++;
        const uint32_t startLine = (L & 7) * 8;
        const uint32_t mapRow = large ? L >> 4 : L >> 3;
        auto tileAt = [&](uint32_t c) { return SubTile(map.Entry(mapRow, large ? c >> 1 : c), c, L, large, false); };

        ForClipRanges(Layer, [&](uint32_t x0, uint32_t x1) {
            DrawSlices(int32_t(x0) * ps + int32_t(y) * ppl, (x0 + Hs) & mask, x1 - x0, ps, tileAt, drawTile,
                       drawClipped, startLine, n, Z1, Z2);
        });
    }
}

void DrawBackgroundMosaic(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2)
{
    BG.StartPalette = Mode == 0 ? Layer * 32 : 0;
    const SMapScreens map(Layer);
    const bool large = BG.TileSize == 16;
    const uint32_t mask = large ? 0x3FF : 0x1FF;
    const uint32_t m = PPU.MosaicSize;
    const int32_t ppl = int32_t(GFX.PixelsPerLine), ps = PixSize;
    const LargePixelRenderer drawLarge = DrawLargePixelPtr;

    uint32_t n;
    for (uint32_t y = StartY; y <= EndY; y += n) {
        const uint32_t r = y % m;
        const uint32_t V = LineData[y].BG[Layer].VOffset, Hs = LineData[y].BG[Layer].HOffset;
        n = 1;
        while (n < m - r && y + n <= EndY && SameOffsets(y, y + n, Layer))
            n++;
        // Taking r off returns to the block's top line, so all its lines show the same layer line.
        // With m = 4 and y = 10, r is 2 and the layer line is 8 + V.
        const uint32_t L = y + V - r;
        const uint32_t startLine = (L & 7) * 8;
        const uint32_t mapRow = large ? L >> 4 : L >> 3;

        ForClipRanges(Layer, [&](uint32_t x0, uint32_t x1) {
            uint32_t x = x0;
            // The first block is cut short so that later ones fall on multiples of m: x0 = 10 with
            // m = 4 gives a width of 2, then 4 each.
            uint32_t w = m - (x0 % m);
            while (x < x1) {
                if (w > x1 - x)
                    w = x1 - x;
                const uint32_t H = (Hs + x) & mask, c = H >> 3;
                const uint32_t t = SubTile(map.Entry(mapRow, large ? c >> 1 : c), c, L, large, false);
                SetDepth(t, Z1, Z2);
                drawLarge(t, int32_t(x) * ps + int32_t(y) * ppl, H & 7, w, startLine, n);
                x += w;
                w = m;
            }
        });
    }
}

// Replaces the scroll offsets per 8-pixel slice with entries from BG3's map. Since neighbouring
// slices can sit on different layer lines, it draws one line at a time instead of grouping.
void DrawBackgroundOffset(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2)
{
    BG.StartPalette = 0;
    const SMapScreens map(Layer);
    const SMapScreens table(2);
    const bool large = BG.TileSize == 16;
    const uint32_t mask = large ? 0x3FF : 0x1FF;
    // Each table entry carries separate enable bits for the first and second layer.
    const uint32_t enable = Layer == 0 ? 0x2000 : 0x4000;
    const int32_t ppl = int32_t(GFX.PixelsPerLine), ps = PixSize;
    const NormalTileRenderer drawTile = DrawTilePtr;
    const ClippedTileRenderer drawClipped = DrawClippedTilePtr;

    for (uint32_t y = StartY; y <= EndY; y++) {
        const uint32_t V3 = LineData[y].BG[2].VOffset, H3 = LineData[y].BG[2].HOffset;
        // The offset table is read from BG3's left screens only.
        const uint32_t rowBase = (((V3 >> 3) & 0x3F) > 31 ? table.Base[2] : table.Base[0]) + ((V3 >> 3) & 31) * 64;
        const uint32_t V = LineData[y].BG[Layer].VOffset, Hs = LineData[y].BG[Layer].HOffset;

        ForClipRanges(Layer, [&](uint32_t x0, uint32_t x1) {
            // The column is kept to 0-31, so the starting position stays within one row of the
            // left screen.
            uint32_t p = rowBase + (((H3 + x0) >> 3) & 31) * 2;
            struct SSlice {
                uint32_t V, H;
            };
            // Reads the two table entries of the next slice and advances p.
            auto next = [&](bool apply) {
                // The entry used lies one column before p, so with H3 = 0 the slice at x = 8 reads
                // table column 0. In mode 2 the vertical entry is one map row below it, and p + 62
                // is (p - 2) + 64. Mode 4 has a single entry per slice, and its bit 15 says
                // whether it is vertical or horizontal.
                const uint32_t hs = VramWord(p - 2);
                const uint32_t vs = Mode == 2 ? VramWord(p + 62) : hs;
                p += 2;
                SSlice s = {V, Hs};
                if (!apply)
                    return s;
                if (Mode == 2) {
                    if (vs & enable)
                        s.V = (vs + 1) & mask;
                    // An enabled entry replaces the layer's offset rather than adding to it, and
                    // the mask strips the flag bits.
                    if (hs & enable)
                        s.H = hs & mask;
                } else if (hs & enable) {
                    if (hs & 0x8000)
                        s.V = (hs + 1) & mask;
                    else
                        s.H = hs & mask;
                }
                return s;
            };
            auto tileFor = [&](const SSlice &s, uint32_t x, uint32_t &startLine) {
                const uint32_t L = y + s.V;
                startLine = (L & 7) * 8;
                // Slices stay on the 8-pixel grid set by the first one. The low three bits of a
                // later slice's H affect which column is picked, not where the tile is plotted.
                const uint32_t c = ((x + s.H) & mask) >> 3;
                const uint32_t mapRow = large ? L >> 4 : L >> 3;
                return SubTile(map.Entry(mapRow, large ? c >> 1 : c), c, L, large, false);
            };

            const uint32_t width = x1 - x0;
            uint32_t x = x0, done = 0, startLine;
            // A range starting in the first 8 pixels of the line keeps the plain scroll for its
            // first slice. The call is still needed, because it moves p on to the next entry.
            const SSlice first = next(x0 > 7);
            // When no clipped head is drawn, the entry already fetched belongs to the first whole
            // tile or to the tail. Fetching again there would shift the rest of the range by one
            // table column.
            bool firstPending = true;
            const uint32_t h = (x0 + first.H) & 7;
            if (h) {
                done = 8 - h < width ? 8 - h : width;
                const uint32_t t = tileFor(first, x, startLine);
                SetDepth(t, Z1, Z2);
                drawClipped(t, int32_t(x) * ps + int32_t(y) * ppl - int32_t(h) * ps, h, done, startLine, 1);
                x += done;
                firstPending = false;
            }
            const uint32_t whole = (width - done) >> 3, tail = (width - done) & 7;
            for (uint32_t i = 0; i < whole; i++, x += 8) {
                const SSlice s = firstPending ? first : next(true);
                firstPending = false;
                const uint32_t t = tileFor(s, x, startLine);
                SetDepth(t, Z1, Z2);
                drawTile(t, int32_t(x) * ps + int32_t(y) * ppl, startLine, 1);
            }
            if (tail) {
                const SSlice s = firstPending ? first : next(true);
                const uint32_t t = tileFor(s, x, startLine);
                SetDepth(t, Z1, Z2);
                drawClipped(t, int32_t(x) * ps + int32_t(y) * ppl, 0, tail, startLine, 1);
            }
        });
    }
}

// Draws at double width, where a screen column covers two buffer pixels and tiles are 16 wide even
// when not large. The line layout is changed for the duration and set again at the end.
void DrawBackgroundMode5(uint32_t, uint32_t Layer, uint8_t Z1, uint8_t Z2)
{
    BG.StartPalette = 0;
    GFX.Pitch = GFX.InitialPitch;
    GFX.PixelsPerLine = GFX.PixelsPerLine2 / 2;
    PixSize = 1;

    const SMapScreens map(Layer);
    const bool large = BG.TileSize == 16;
    const int32_t ppl = int32_t(GFX.PixelsPerLine);
    const NormalTileRenderer drawTile = DrawHiResTilePtr;
    const ClippedTileRenderer drawClipped = DrawHiResClippedTilePtr;
    // Interlaced, every buffer line shows its own layer line.
    const uint32_t shift = IPPU.Interlace ? 1 : 0;
    // Interlaced, lines are counted in buffer lines and the last one includes the second of its
    // pair: EndY = 10 gives 21.
    const uint32_t first = StartY << shift, last = (EndY << shift) + shift;

    uint32_t n;
    for (uint32_t h = first; h <= last; h += n) {
        const uint32_t y = h >> shift;
        // Scroll offsets are latched per screen line, hence y, while the layer line below is
        // counted from h.
        const uint32_t V = LineData[y].BG[Layer].VOffset, Hs = LineData[y].BG[Layer].HOffset;
        const uint32_t L = h + V;
        n = 1;
        while (n < 8 - (L & 7) && h + n <= last && SameOffsets(y, (h + n) >> shift, Layer))
            n++;
        const uint32_t startLine = (L & 7) * 8;
        const uint32_t mapRow = large ? L >> 4 : L >> 3;
        // The map column is c >> 1 for both tile sizes, and SubTile picks the left or right half.
        auto tileAt = [&](uint32_t c) { return SubTile(map.Entry(mapRow, c >> 1), c, L, large, true); };

        ForClipRanges(Layer, [&](uint32_t cx0, uint32_t cx1) {
            // Clip edges are in 256-column units and double to 512, as does the horizontal scroll.
            // The 0x3FF wrap is 64 entries of 16 pixels.
            const uint32_t x0 = 2 * cx0, x1 = 2 * cx1;
            DrawSlices(int32_t(x0) + int32_t(h) * ppl, (x0 + 2 * Hs) & 0x3FF, x1 - x0, 1, tileAt, drawTile, drawClipped,
                       startLine, n, Z1, Z2);
        });
    }

    // Drawing needed a single-line pitch to reach each buffer line; interlaced, the doubled pitch
    // is put in place for whatever draws next.
    if (IPPU.Interlace) {
        GFX.Pitch = GFX.DoublePitch;
        GFX.PixelsPerLine = GFX.PixelsPerLine2;
    } else {
        GFX.Pitch = GFX.InitialPitch;
        GFX.PixelsPerLine = GFX.PixelsPerLine2 / 2;
    }
}
