#include "gfx/gfx.h"
#include "gfx/tile.h"

SRenderContext GFX;
SBgDrawContext BG;
SLineScroll LineData[240];
SLineMatrix LineMatrixData[240];
uint16_t DirectColourMaps[8][256];
uint32_t odd_high[4][16], odd_low[4][16], even_high[4][16], even_low[4][16];

NormalTileRenderer DrawTilePtr;
ClippedTileRenderer DrawClippedTilePtr;
LargePixelRenderer DrawLargePixelPtr;
NormalTileRenderer DrawHiResTilePtr;
ClippedTileRenderer DrawHiResClippedTilePtr;

uint32_t StartY, EndY;
SClipRecord *pCurrentClip;
int32_t PixSize = 1;
uint8_t Mode7Mask = 0xFF;

uint8_t TavGraphicsInit() { return 1; }
void TavGraphicsDeinit() {}
void TavBuildDirectColourMaps() {}
void TavStartScreenRefresh() {}
void RenderLine(uint8_t) {}
void TavEndScreenRefresh() {}
void TavSetInfoString(const char *) {}
void TavDisplayFrameRate() {}
void TavDisplayString(const char *) {}
void DisplayChar(uint8_t *, uint8_t, uint32_t) {}
void TavUpdateScreen() {}
void RenderScreen(uint8_t *, uint8_t, uint8_t, uint8_t) {}
void DrawBackground(uint32_t, uint32_t, uint8_t, uint8_t) {}
void DrawBackgroundMosaic(uint32_t, uint32_t, uint8_t, uint8_t) {}
void DrawBackgroundOffset(uint32_t, uint32_t, uint8_t, uint8_t) {}
void DrawBackgroundMode5(uint32_t, uint32_t, uint8_t, uint8_t) {}

static const char *const BlankRow =
    "                                                                                                                                ";
const char *const font[54] = {
    BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow,
    BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow,
    BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow,
    BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow,
    BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow,
    BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow, BlankRow,
};
