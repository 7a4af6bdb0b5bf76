// Mode 7 layer drawers: the rotated and scaled plane, plain, with colour math and smoothed.
#include "gfx/mode7.h"

#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"

namespace {

// The scroll offsets and the centre are 13-bit two's-complement numbers.
inline int32_t Sign13(uint32_t v) { return static_cast<int32_t>((v & 0x1FFF) ^ 0x1000) - 0x1000; }

// Even VRAM bytes hold the 128 x 128 tile map, odd bytes the pixels. For x = 10, y = 20 the tile
// number is at 2 * 256 + 2 = 514 and its pixel at tile * 128 + 64 + 4 + 1. Both coordinates must
// be 0-1023, which keeps the index below 32768.
inline uint8_t Texel(const uint8_t *vram, int32_t x, int32_t y)
{
    const uint32_t tile = vram[((y >> 3) << 8) + ((x >> 3) << 1)];
    return vram[(tile << 7) + ((y & 7) << 4) + ((x & 7) << 1) + 1];
}

// Reads tile 0 without a map lookup. Masking to three bits makes it accept any coordinate,
// negative ones included.
inline uint8_t Tile0Texel(const uint8_t *vram, int32_t tx, int32_t ty)
{
    return vram[((ty & 7) << 4) + ((tx & 7) << 1) + 1];
}

// Needs the sub screen drawn beforehand, since its depth at the same pixel index picks the
// operand: 0 leaves the colour alone, 1 takes the fixed colour, and higher values take the sub
// screen pixel.
template <ColourRule M> inline uint32_t Blend(uint32_t c, uint32_t p)
{
    static_assert(M != ColourRule::FixedAdd1_2 && M != ColourRule::FixedSub1_2, "Mode 7 has no fixed-colour halving");
    const uint8_t sd = GFX.SubDepth[p];
    if (sd == 0)
        return c;
    if (sd == 1) {
        const uint32_t f = GFX.FixedColour;
        if constexpr (M == ColourRule::Add || M == ColourRule::Add1_2)
            return ColourAdd(c, f);
        else
            return ColourSub(c, f);
    }
    const uint32_t s = reinterpret_cast<const uint16_t *>(GFX.SubFrameBuffer)[p];
    if constexpr (M == ColourRule::Add)
        return ColourAdd(c, s);
    else if constexpr (M == ColourRule::Add1_2)
        return ColourAddHalf(c, s);
    else if constexpr (M == ColourRule::Sub)
        return ColourSub(c, s);
    else
        return ColourSubHalf(c, s);
}

// Bilinear filter of four 16-bit colours with 5-bit fractions.
inline uint32_t Bilinear(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t fx, uint32_t fy)
{
    // The four weights add up to 32: fx = 16 and fy = 8 give k = 4 and weights 12, 12, 4 and 4.
    // Spreading moves the middle colour field to the upper half of the word, so the fields can be
    // multiplied and summed together without running into each other; the shifts by 5 and 21 then
    // divide by 32 and bring it back.
    const uint32_t k = (fx * fy) >> 5;
    auto spread = [](uint32_t c) { return (c & FIRST_THIRD_COLOR_MASK) | ((c & SECOND_COLOR_MASK) << 16); };
    const uint32_t s = spread(c0) * (32 - fx - fy + k) + spread(c1) * (fx - k) + spread(c2) * (fy - k) + spread(c3) * k;
    return ((s >> 5) & FIRST_THIRD_COLOR_MASK) | ((s >> 21) & SECOND_COLOR_MASK);
}

// Filter modes of the smoothing drawers, chosen per line.
enum class Filter { Off, Average, Bilinear };

// Inputs of one line, widened to signed 32 bits: H is the horizontal scroll, L the source line
// with vertical scroll and flip applied, A-D the matrix in 1/256 steps, and CX, CY the centre.
struct LineSetup {
    int32_t H, L, A, B, C, D, CX, CY;
};

// One line of one clip range. Repeat and filter are fixed for the whole line
// so the pixel loop carries no mode tests.
template <int Bytes, ColourRule M, int Repeat, Filter F>
void DrawRange(uint8_t *screen, uint32_t lineStart, const LineSetup &ls, int32_t x0, int32_t x1)
{
    // Kept in locals because the byte stores to screen and depth could alias the globals and force
    // a reload for every pixel.
    const uint8_t *vram = Memory.VRAM;
    const uint16_t *colours = GFX.ColourMap;
    const uint8_t mask = Mode7Mask;
    const uint8_t test = GFX.DepthTest, write = GFX.DepthWrite;
    uint8_t *depth = GFX.TargetDepth;
    const bool hflip = PPU.M7HFlip != 0;

    int32_t s = hflip ? x1 - 1 : x0;
    const int32_t ds = hflip ? -1 : 1;
    const int32_t a = hflip ? -ls.A : ls.A;
    const int32_t c = hflip ? -ls.C : ls.C;
    // The transform is split into a part fixed for the line (bb, dd) and one stepped per pixel
    // (aa, cc), both with 8 fraction bits. With A = 256, B = 0, CX = 128, H = 0 and s = 10, aa is
    // -30208 and bb is 32768; their sum 2560 is column 10.
    int32_t bb = ls.B * (ls.L - ls.CY) + (ls.CX << 8);
    int32_t dd = ls.D * (ls.L - ls.CY) + (ls.CY << 8);
    int32_t aa = ls.A * (ls.H + s - ls.CX);
    int32_t cc = ls.C * (ls.H + s - ls.CX);
    // Moves the start back a quarter step, so that samples half a step apart lie evenly around the
    // pixel centre.
    if constexpr (F == Filter::Average) {
        aa -= a >> 2;
        cc -= c >> 2;
        bb -= ls.B >> 2;
        dd -= ls.D >> 2;
    }

    // The stepping sits in the loop header so that skipped pixels still advance the source
    // position.
    for (int32_t x = x0; x < x1; x++, aa += a, cc += c, s += ds) {
        const uint32_t p = lineStart + static_cast<uint32_t>(x);
        // Pixels already holding a depth at or above the test value stay as they are.
        if (depth[p] >= test)
            continue;
        const int32_t fx = aa + bb, fy = cc + dd;
        int32_t X = fx >> 8, Y = fy >> 8;
        uint8_t texel;
        [[maybe_unused]] bool filtered = F != Filter::Off;
        if constexpr (Repeat == 0) {
            X &= 1023;
            Y &= 1023;
            texel = Texel(vram, X, Y);
        } else {
            // One test catches both coordinates: a negative value or one of 1024 and up has bits
            // set outside the low ten.
            if ((X | Y) & ~1023) {
                if constexpr (Repeat == 3) {
                    texel = Tile0Texel(vram, s + ls.H, ls.L);
                    // The filters take their neighbours from the transformed position, which has
                    // nothing to do with this tile 0 pixel.
                    filtered = false;
                } else {
                    // Outside the plane neither colour nor depth is written, so whatever lies
                    // below stays visible.
                    continue;
                }
            } else {
                texel = Texel(vram, X, Y);
            }
        }
        // Texel 0 is transparent. Only the first sample decides this; neighbours of value 0 still
        // bring the colour of entry 0 into the filters.
        if (!texel)
            continue;

        if constexpr (Bytes == 1) {
            screen[p] = texel & mask;
            depth[p] = write;
        } else {
            uint32_t colour = colours[texel & mask];
            if constexpr (F == Filter::Average) {
                // Four samples half a column and half a line step apart.
                if (filtered) {
                    const int32_t ha = a >> 1, hc = c >> 1, hb = ls.B >> 1, hd = ls.D >> 1;
                    // The first sample is inside the plane but the others may cross its edge, so
                    // they wrap here in every repeat mode to stay within the range Texel needs.
                    auto at = [&](int32_t px, int32_t py) {
                        return colours[Texel(vram, (px >> 8) & 1023, (py >> 8) & 1023) & mask];
                    };
                    colour = Q_INTERPOLATE(colour, at(fx + ha, fy + hc), at(fx + hb, fy + hd),
                                           at(fx + ha + hb, fy + hc + hd)) &
                             0xFFFF;
                }
            } else if constexpr (F == Filter::Bilinear) {
                if (filtered) {
                    const int32_t t = hflip ? -1 : 1;
                    const int32_t X1 = (X + t) & 1023, Y1 = (Y + t) & 1023;
                    const uint32_t c1 = colours[Texel(vram, X1, Y) & mask];
                    const uint32_t c2 = colours[Texel(vram, X, Y1) & mask];
                    const uint32_t c3 = colours[Texel(vram, X1, Y1) & mask];
                    // Reduces the 8-bit fractions to the five bits that Bilinear expects: 0xC0,
                    // three quarters, becomes 24.
                    colour = Bilinear(colour, c1, c2, c3, static_cast<uint32_t>(fx & 0xFF) >> 3,
                                      static_cast<uint32_t>(fy & 0xFF) >> 3);
                }
            }
            // Blending follows filtering, so the smoothed colour is what mixes with the sub
            // screen.
            if constexpr (M != ColourRule::None)
                colour = Blend<M>(colour, p);
            reinterpret_cast<uint16_t *>(screen)[p] = static_cast<uint16_t>(colour);
            depth[p] = write;
        }
    }
}

// A factor of 256 is 1.0, so such a line maps one pixel to one texel, whatever the scroll and
// centre.
bool IsIdentity(const SLineMatrix &m) { return m.M7A == 256 && m.M7D == 256 && m.M7B == 0 && m.M7C == 0; }

// A clip count of 0 means no window: the loop still runs once, over columns 0-255. Right edges are
// exclusive and held to 256, and empty ranges are skipped. The repeat mode is resolved here so
// that DrawRange gets it as a template argument, modes 1 and 2 sharing one form.
template <int Bytes, ColourRule M, Filter F>
void DrawLineRanges(uint8_t *screen, uint32_t lineStart, const LineSetup &ls, int bg)
{
    const SClipRecord *clip = pCurrentClip;
    const uint32_t count = clip->Count[bg] < 6 ? clip->Count[bg] : 6;
    for (uint32_t r = 0; r < (count ? count : 1); r++) {
        const int32_t x0 = count ? static_cast<int32_t>(clip->Left[r][bg]) : 0;
        int32_t x1 = count ? static_cast<int32_t>(clip->Right[r][bg]) : 256;
        if (x1 > 256)
            x1 = 256;
        if (x1 <= x0)
            continue;
        switch (PPU.M7Repeat & 3) {
        case 0: DrawRange<Bytes, M, 0, F>(screen, lineStart, ls, x0, x1); break;
        case 1:
        case 2: DrawRange<Bytes, M, 1, F>(screen, lineStart, ls, x0, x1); break;
        default: DrawRange<Bytes, M, 3, F>(screen, lineStart, ls, x0, x1); break;
        }
    }
}

// Sets the colour map for the whole band, then builds the line inputs and picks a filter for each
// line. bg selects the column of clip ranges only; the scroll is that of BG1 for any bg.
template <int Bytes, ColourRule M, bool Smooth> void DrawMode7(uint8_t *screen, int bg)
{
    if (GFX.MathControl & 1) {
        if (IPPU.DirectColourMapsStale)
            TavBuildDirectColourMaps();
        GFX.ColourMap = DirectColourMaps[0];
    } else {
        GFX.ColourMap = IPPU.NativeColours;
    }
    if (bg < 0 || bg > 5)
        bg = 0;

    // The range checks come first so that neither table access can leave the 240 entries. Both
    // band ends must be unscaled before filtering is turned off, so a lone unscaled line inside a
    // scaled band stays filtered.
    const bool bandIdentity = Smooth && StartY <= EndY && EndY < 240 && IsIdentity(LineMatrixData[StartY]) &&
                              IsIdentity(LineMatrixData[EndY]);

    for (uint32_t y = StartY; y <= EndY && y < 240; y++) {
        const SLineMatrix &m = LineMatrixData[y];
        LineSetup ls;
        ls.H = Sign13(LineData[y].BG[0].HOffset);
        const int32_t v = Sign13(LineData[y].BG[0].VOffset);
        ls.A = m.M7A;
        ls.B = m.M7B;
        ls.C = m.M7C;
        ls.D = m.M7D;
        ls.CX = Sign13(static_cast<uint16_t>(m.M7X));
        ls.CY = Sign13(static_cast<uint16_t>(m.M7Y));
        ls.L = PPU.M7VFlip ? v + 261 - static_cast<int32_t>(y) : static_cast<int32_t>(y) + v;
        // Counted in pixels, as it indexes the colour and the depth buffers alike.
        const uint32_t lineStart = y * GFX.PixelsPerLine;

        if constexpr (Smooth && Bytes == 2) {
            // Unscaled lines gain nothing from filtering. Beyond 459 / 256, about 1.8 texels per
            // pixel, bilinear neighbours would miss texels between pixels, so a wrapping plane is
            // averaged over the step instead.
            if (bandIdentity && IsIdentity(m))
                DrawLineRanges<Bytes, M, Filter::Off>(screen, lineStart, ls, bg);
            else if ((PPU.M7Repeat & 3) == 0 && (ls.A > 459 || ls.A < -459 || ls.C > 459 || ls.C < -459))
                DrawLineRanges<Bytes, M, Filter::Average>(screen, lineStart, ls, bg);
            else
                DrawLineRanges<Bytes, M, Filter::Bilinear>(screen, lineStart, ls, bg);
        } else {
            DrawLineRanges<Bytes, M, Filter::Off>(screen, lineStart, ls, bg);
        }
    }
}

}  // namespace

// Averages four packed pixels without carries between colour fields: quarters are summed first,
// then the quarter of the summed low two bits is added. Field values 5, 6, 7 and 7 give 4 + (9 >>
// 2) = 6.
uint32_t Q_INTERPOLATE(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t hi = HIGH_BITS_SHIFTED_TWO_MASK, lo = TWO_LOW_BITS_MASK;
    return ((a >> 2) & hi) + ((b >> 2) & hi) + ((c >> 2) & hi) + ((d >> 2) & hi) +
           ((((a & lo) + (b & lo) + (c & lo) + (d & lo)) >> 2) & lo);
}

// The entry points differ only in template arguments: pixel bytes, colour rule and smoothing. The
// 8-bit form stores palette indices, so it takes no colour math.
void DrawBGMode7Background(uint8_t *Screen, int bg) { DrawMode7<1, ColourRule::None, false>(Screen, bg); }
void DrawBGMode7Background16(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::None, false>(Screen, bg); }
void DrawBGMode7Background16Add(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Add, false>(Screen, bg); }
void DrawBGMode7Background16Add1_2(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Add1_2, false>(Screen, bg); }
void DrawBGMode7Background16Sub(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Sub, false>(Screen, bg); }
void DrawBGMode7Background16Sub1_2(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Sub1_2, false>(Screen, bg); }
// The _i forms turn smoothing on; the filter is still chosen line by line.
void DrawBGMode7Background16_i(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::None, true>(Screen, bg); }
void DrawBGMode7Background16Add_i(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Add, true>(Screen, bg); }
void DrawBGMode7Background16Add1_2_i(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Add1_2, true>(Screen, bg); }
void DrawBGMode7Background16Sub_i(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Sub, true>(Screen, bg); }
void DrawBGMode7Background16Sub1_2_i(uint8_t *Screen, int bg) { DrawMode7<2, ColourRule::Sub1_2, true>(Screen, bg); }
