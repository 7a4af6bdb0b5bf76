// Tile cache and tile plotters (plain and colour-math forms).
#pragma once

#include <cstdint>

// Converts the bit-plane tile at VRAM byte address TileAddr (depth from
// BG.BitsPerPixel) into 64 colour numbers; 1 = converted, 2 = blank.
uint8_t ConvertTile(uint8_t *Cache, uint32_t TileAddr);

// Clip masks over a group of four pixel bytes, pixel k in bits 8k..8k+7.
extern const uint32_t HeadMask[4];
extern const uint32_t TailMask[5];

// Plain plotters, 8-bit output.
void DrawTile(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
void DrawClippedTile(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                     uint32_t LineCount);
void DrawTilex2(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
void DrawClippedTilex2(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                       uint32_t LineCount);
void DrawTilex2x2(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
void DrawClippedTilex2x2(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                         uint32_t LineCount);
void DrawLargePixel(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                    uint32_t LineCount);

// Plain plotters, 16-bit output.
void DrawTile16(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
void DrawClippedTile16(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                       uint32_t LineCount);
void DrawTile16x2(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
void DrawClippedTile16x2(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                         uint32_t LineCount);
void DrawTile16x2x2(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount);
void DrawClippedTile16x2x2(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, uint32_t StartLine,
                           uint32_t LineCount);
void DrawLargePixel16(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                      uint32_t LineCount);

// Colour-math plotters, 16-bit output onto the main screen.
#define TAV_DECLARE_MATH_PLOTTERS(Rule) \
    void DrawTile16##Rule(uint32_t Tile, int32_t Offset, uint32_t StartLine, uint32_t LineCount); \
    void DrawClippedTile16##Rule(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Width, \
                                 uint32_t StartLine, uint32_t LineCount);
TAV_DECLARE_MATH_PLOTTERS(Add)
TAV_DECLARE_MATH_PLOTTERS(Add1_2)
TAV_DECLARE_MATH_PLOTTERS(Sub)
TAV_DECLARE_MATH_PLOTTERS(Sub1_2)
TAV_DECLARE_MATH_PLOTTERS(FixedAdd1_2)
TAV_DECLARE_MATH_PLOTTERS(FixedSub1_2)
#undef TAV_DECLARE_MATH_PLOTTERS

void DrawLargePixel16Add(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                         uint32_t LineCount);
void DrawLargePixel16Add1_2(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                            uint32_t LineCount);
void DrawLargePixel16Sub(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                         uint32_t LineCount);
void DrawLargePixel16Sub1_2(uint32_t Tile, int32_t Offset, uint32_t StartPixel, uint32_t Pixels, uint32_t StartLine,
                            uint32_t LineCount);

// Points DrawTilePtr, DrawClippedTilePtr and DrawLargePixelPtr at the plain
// plotters of the output depth, or, with Math, at the 16-bit colour-math set
// that GFX.MathSelect bits 7-6 and GFX.MathControl bit 1 choose.
void SelectTilePlotters(bool Sixteen, bool Math);
