// The six 16-bit pixel layouts and the masks the colour arithmetic uses.
#include "gfx/gfx.h"

// Packs and unpacks 16-bit pixels in one of six layouts chosen at run time. A macro generates two
// packers and an unpacker per layout, a table joins them to that layout's masks and limits, and
// TavSetRenderPixelFormat copies one row into GFX and the mask globals. Before that call the last
// three masks are 0, so a format has to be set before they are used.
uint32_t RGB_LOW_BITS_MASK = 0x821;
uint32_t RGB_REMOVE_LOW_BITS_MASK = ~0x821u;
uint32_t RGB_HI_BITS_MASKx2 = 0x10820;
uint32_t MAX_RED = 31, MAX_GREEN = 63, MAX_BLUE = 31;
uint32_t GREEN_HI_BIT = 0x20;
uint32_t SECOND_COLOR_MASK = 0x7E0;
uint32_t FIRST_THIRD_COLOR_MASK = 0;
uint32_t TWO_LOW_BITS_MASK = 0;
uint32_t HIGH_BITS_SHIFTED_TWO_MASK = 0;

// 565 layouts widen the middle 5-bit component by one place; 555 do not.
#define TAV_PIXEL_LAYOUT(Name, Top, Mid, Low, MidShift, TopShift) \
    uint32_t BuildPixel##Name(uint32_t R, uint32_t G, uint32_t B) \
    { \
        return (Top << TopShift) | (Mid << (MidShift + (TopShift == 11 ? 1 : 0))) | Low; \
    } \
    uint32_t BuildPixel2##Name(uint32_t R, uint32_t G, uint32_t B) \
    { \
        return (Top << TopShift) | (Mid << MidShift) | Low; \
    } \
    void DecomposePixel##Name(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B) \
    { \
        uint32_t t = P >> TopShift, m = (P >> (TopShift == 11 ? 6 : 5)) & 31, l = P & 31; \
        Top = t; \
        Mid = m; \
        Low = l; \
    }

// Components are not masked, so an oversized one spills into its neighbour. For R=1, G=2, B=3,
// BuildPixelRGB565 puts green at bit 6 and returns 0x883; BuildPixel2RGB565 puts it at bit 5 and
// returns 0x843, which leaves room for a 6-bit green.
TAV_PIXEL_LAYOUT(RGB565, R, G, B, 5, 11)
TAV_PIXEL_LAYOUT(RGB555, R, G, B, 5, 10)
TAV_PIXEL_LAYOUT(BGR565, B, G, R, 5, 11)
TAV_PIXEL_LAYOUT(BGR555, B, G, R, 5, 10)
TAV_PIXEL_LAYOUT(GBR565, G, B, R, 5, 11)
TAV_PIXEL_LAYOUT(GBR555, G, B, R, 5, 10)
#undef TAV_PIXEL_LAYOUT

namespace {
struct SPixelFormat {
    uint32_t (*Build)(uint32_t, uint32_t, uint32_t);
    uint32_t (*Build2)(uint32_t, uint32_t, uint32_t);
    void (*Decompose)(uint32_t, uint32_t &, uint32_t &, uint32_t &);
    uint32_t LowBits, HiBitsx2, MaxRed, MaxGreen, MaxBlue, GreenHiBit, SecondColour;
};

// Indexed by Format. Even rows must stay 565 and odd rows 555, because the setter takes the top
// field's position from the low bit of the index.
const SPixelFormat Formats[6] = {
    {BuildPixelRGB565, BuildPixel2RGB565, DecomposePixelRGB565, 0x821, 0x10820, 31, 63, 31, 0x20, 0x7E0},
    {BuildPixelRGB555, BuildPixel2RGB555, DecomposePixelRGB555, 0x421, 0x8420, 31, 31, 31, 0x10, 0x3E0},
    {BuildPixelBGR565, BuildPixel2BGR565, DecomposePixelBGR565, 0x841, 0x10820, 31, 63, 31, 0x20, 0x7E0},
    {BuildPixelBGR555, BuildPixel2BGR555, DecomposePixelBGR555, 0x421, 0x8420, 31, 31, 31, 0x10, 0x3E0},
    {BuildPixelGBR565, BuildPixel2GBR565, DecomposePixelGBR565, 0x841, 0x10820, 31, 31, 63, 0x10, 0x7E0},
    {BuildPixelGBR555, BuildPixel2GBR555, DecomposePixelGBR555, 0x421, 0x8420, 31, 31, 31, 0x10, 0x3E0},
};
}  // namespace

uint8_t TavSetRenderPixelFormat(uint32_t Format)
{
    // Rejected before any assignment, so the previous format stays in force.
    if (Format > 5)
        return 0;
    const SPixelFormat &f = Formats[Format];
    GFX.BuildPixel = f.Build;
    GFX.BuildPixel2 = f.Build2;
    GFX.DecomposePixel = f.Decompose;
    RGB_LOW_BITS_MASK = f.LowBits;
    RGB_REMOVE_LOW_BITS_MASK = ~f.LowBits;
    RGB_HI_BITS_MASKx2 = f.HiBitsx2;
    MAX_RED = f.MaxRed;
    MAX_GREEN = f.MaxGreen;
    MAX_BLUE = f.MaxBlue;
    GREEN_HI_BIT = f.GreenHiBit;
    SECOND_COLOR_MASK = f.SecondColour;
    // The top field starts at bit 11 in the 565 layouts and bit 10 in the 555 ones.
    const uint32_t top = (Format & 1) ? 0x7C00u : 0xF800u;
    FIRST_THIRD_COLOR_MASK = top | 0x1F;
    // RGB565 gives 0x1863 here and (0xFFFF & ~0x1863) >> 2 = 0x39E7 below. Both read globals
    // assigned above, so they come last.
    TWO_LOW_BITS_MASK = RGB_LOW_BITS_MASK | (RGB_LOW_BITS_MASK << 1);
    HIGH_BITS_SHIFTED_TWO_MASK = ((top | SECOND_COLOR_MASK | 0x1F) & ~TWO_LOW_BITS_MASK) >> 2;
    return 1;
}
