// Picture renderer: render context, frame pipeline, pixel layouts and
// colour math, band flush and screen composition, text overlay.
#pragma once

#include <cstdint>

struct SClipRecord;

// The renderer's frame and depth buffers (owned by the host port), the
// colour-math tables (owned here) and the pixel functions of the layout.
struct SRenderContext {
    uint8_t *FrameBuffer;
    uint8_t *SubFrameBuffer;
    uint32_t Pitch;
    // Kept for save states and tools; the plotters index the sub buffers
    // with the main buffers' own offset instead of this distance.
    int32_t SubScreenOffset;
    uint16_t *AddTable;
    uint16_t *SubTable;
    uint16_t *SubHalfTable;
    uint32_t InitialPitch;
    uint32_t DoublePitch;
    uint32_t PixelsPerLine;
    uint32_t PixelsPerLine2;
    uint8_t *TargetScreen;
    uint8_t *TargetDepth;
    const uint16_t *ColourMap;
    uint8_t *MainDepth;
    uint8_t *SubDepth;
    int32_t DepthDelta;
    uint8_t DepthTest;
    uint8_t DepthWrite;
    uint32_t FixedColour;
    const char *InfoString;
    uint32_t InfoStringTimeout;
    uint8_t MainEnable;
    uint8_t SubEnable;
    uint8_t MathControl;
    uint8_t MathSelect;
    uint8_t PseudoHiRes;
    uint32_t (*BuildPixel)(uint32_t Red, uint32_t Green, uint32_t Blue);
    uint32_t (*BuildPixel2)(uint32_t Red, uint32_t Green, uint32_t Blue);
    void (*DecomposePixel)(uint32_t Pixel, uint32_t &Red, uint32_t &Green, uint32_t &Blue);
};

// Tile format of the layer being drawn; filled by the background and
// sprite drawers, read by the tile cache and the plotters.
struct SBgDrawContext {
    uint32_t TileSize;
    uint32_t BitsPerPixel;
    uint32_t TileShift;
    uint32_t TileAddress;
    uint32_t NameSelect;
    uint32_t StartPalette;
    uint32_t PaletteShift;
    uint32_t PaletteMask;
    uint8_t *Cache;
    uint8_t *Marks;
    uint8_t DirectColour;
};

// Scroll offsets latched per frame line, BG1..BG4.
struct SLineScroll {
    struct {
        uint16_t VOffset;  // register value + 1
        uint16_t HOffset;
    } BG[4];
};
static_assert(sizeof(SLineScroll) == 16);

// Mode 7 matrix and centre latched per frame line.
struct SLineMatrix {
    int16_t M7A, M7B, M7C, M7D, M7X, M7Y;
};
static_assert(sizeof(SLineMatrix) == 12);

extern SRenderContext GFX;
extern SBgDrawContext BG;
extern SLineScroll LineData[240];
extern SLineMatrix LineMatrixData[240];
extern uint16_t DirectColourMaps[8][256];

// Bit-plane nibble tables: four pixel bytes per plane nibble.
extern uint32_t odd_high[4][16], odd_low[4][16], even_high[4][16], even_low[4][16];

// Plotter kinds. Offset is a signed pixel index: the first partial slice
// of a range, or a sprite left of the window, starts before pixel 0.
typedef void (*NormalTileRenderer)(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
typedef void (*ClippedTileRenderer)(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width,
                                    uint32_t StartLine, uint32_t LineCount);
typedef void (*LargePixelRenderer)(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels,
                                   uint32_t StartLine, uint32_t LineCount);

extern NormalTileRenderer DrawTilePtr;
extern ClippedTileRenderer DrawClippedTilePtr;
extern LargePixelRenderer DrawLargePixelPtr;
extern NormalTileRenderer DrawHiResTilePtr;
extern ClippedTileRenderer DrawHiResClippedTilePtr;

// Band globals.
extern uint32_t StartY, EndY;
extern SClipRecord *pCurrentClip;
extern int32_t PixSize;
extern uint8_t Mode7Mask;

// Pixel layouts and colour-math masks.
extern uint32_t RGB_LOW_BITS_MASK;
extern uint32_t RGB_REMOVE_LOW_BITS_MASK;
extern uint32_t RGB_HI_BITS_MASKx2;
extern uint32_t MAX_RED, MAX_GREEN, MAX_BLUE;
extern uint32_t GREEN_HI_BIT;
extern uint32_t SECOND_COLOR_MASK;
extern uint32_t FIRST_THIRD_COLOR_MASK;
extern uint32_t TWO_LOW_BITS_MASK;
extern uint32_t HIGH_BITS_SHIFTED_TWO_MASK;

uint32_t BuildPixelRGB565(uint32_t R, uint32_t G, uint32_t B);
uint32_t BuildPixel2RGB565(uint32_t R, uint32_t G, uint32_t B);
void DecomposePixelRGB565(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B);
uint32_t BuildPixelRGB555(uint32_t R, uint32_t G, uint32_t B);
uint32_t BuildPixel2RGB555(uint32_t R, uint32_t G, uint32_t B);
void DecomposePixelRGB555(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B);
uint32_t BuildPixelBGR565(uint32_t R, uint32_t G, uint32_t B);
uint32_t BuildPixel2BGR565(uint32_t R, uint32_t G, uint32_t B);
void DecomposePixelBGR565(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B);
uint32_t BuildPixelBGR555(uint32_t R, uint32_t G, uint32_t B);
uint32_t BuildPixel2BGR555(uint32_t R, uint32_t G, uint32_t B);
void DecomposePixelBGR555(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B);
uint32_t BuildPixelGBR565(uint32_t R, uint32_t G, uint32_t B);
uint32_t BuildPixel2GBR565(uint32_t R, uint32_t G, uint32_t B);
void DecomposePixelGBR565(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B);
uint32_t BuildPixelGBR555(uint32_t R, uint32_t G, uint32_t B);
uint32_t BuildPixel2GBR555(uint32_t R, uint32_t G, uint32_t B);
void DecomposePixelGBR555(uint32_t P, uint32_t &R, uint32_t &G, uint32_t &B);

// Chooses layout 0-5 (0 = RGB565); returns 0 and changes nothing otherwise.
uint8_t TavSetRenderPixelFormat(uint32_t Format);

// Colour math on two pixels of the chosen layout: a is drawn, b lies under
// it. The plotters copy the masks and tables into one of these first, as
// their stores through byte pointers would make every global reload.
struct SColourMathRegs {
    uint32_t Low, Remove, HiBits;
    const uint16_t *Add, *Sub, *SubHalf;
};
inline SColourMathRegs ColourMathRegs()
{
    return {RGB_LOW_BITS_MASK, RGB_REMOVE_LOW_BITS_MASK, RGB_HI_BITS_MASKx2, GFX.AddTable,
            GFX.SubTable,      GFX.SubHalfTable};
}
// Table indices are masked to 16 bits so that odd inputs stay in the tables.
inline uint32_t ColourAdd(const SColourMathRegs &m, uint32_t a, uint32_t b)
{
    return ((a ^ b) & m.Low) | m.Add[((((a & m.Remove) + (b & m.Remove)) >> 1) + (a & b & m.Low)) & 0xFFFF];
}
inline uint32_t ColourAddHalf(const SColourMathRegs &m, uint32_t a, uint32_t b)
{
    return ((((a & m.Remove) + (b & m.Remove)) >> 1) + (a & b & m.Low)) & 0xFFFF;
}
inline uint32_t ColourSub(const SColourMathRegs &m, uint32_t a, uint32_t b)
{
    return (a & m.Low) | m.Sub[(((a | m.HiBits) - (b & m.Remove)) >> 1) & 0xFFFF];
}
inline uint32_t ColourSubHalf(const SColourMathRegs &m, uint32_t a, uint32_t b)
{
    return m.SubHalf[(((a | m.HiBits) - (b & m.Remove)) >> 1) & 0xFFFF];
}
inline uint32_t ColourAdd(uint32_t a, uint32_t b) { return ColourAdd(ColourMathRegs(), a, b); }
inline uint32_t ColourAddHalf(uint32_t a, uint32_t b) { return ColourAddHalf(ColourMathRegs(), a, b); }
inline uint32_t ColourSub(uint32_t a, uint32_t b) { return ColourSub(ColourMathRegs(), a, b); }
inline uint32_t ColourSubHalf(uint32_t a, uint32_t b) { return ColourSubHalf(ColourMathRegs(), a, b); }

// Colour-math rule of a tile plotter or Mode 7 drawer. Add, Add1_2, Sub and
// Sub1_2 blend with the sub screen (halved for the 1_2 forms) and, where it
// shows only the back area, with the fixed colour unhalved; FixedAdd1_2 and
// FixedSub1_2 blend halved with the fixed colour alone.
enum class ColourRule : uint8_t { None, Add, Add1_2, Sub, Sub1_2, FixedAdd1_2, FixedSub1_2 };

// Set-up and frame pipeline.
uint8_t TavGraphicsInit();
void TavGraphicsDeinit();
void TavBuildDirectColourMaps();
void TavStartScreenRefresh();
void RenderLine(uint8_t Line);
void TavEndScreenRefresh();
// Shows Text at the bottom of the next frames; the text is copied.
void TavSetInfoString(const char *Text);
void TavDisplayFrameRate();
void TavDisplayString(const char *Text);
// Draws glyph c at Screen; Columns is the room left on the line in pixels.
void DisplayChar(uint8_t *Screen, uint8_t c, uint32_t Columns);

// Band flush and composition.
void TavUpdateScreen();
void RenderScreen(uint8_t *Screen, uint8_t Sub, uint8_t NoMath, uint8_t D);

// Background layers of modes 0-6.
void DrawBackground(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2);
void DrawBackgroundPlain(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2);
void DrawBackgroundMosaic(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2);
void DrawBackgroundOffset(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2);
void DrawBackgroundMode5(uint32_t Mode, uint32_t Layer, uint8_t Z1, uint8_t Z2);

// The on-screen font: 54 rows of 128 characters, 8 x 9 glyph cells.
extern const char *const font[54];
constexpr int font_width = 8;
constexpr int font_height = 9;
