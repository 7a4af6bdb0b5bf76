#include "gfx/tile.h"
#include "gfx/gfx.h"

const uint32_t HeadMask[4] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
const uint32_t TailMask[5] = {0x00000000u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu, 0xFFFFFFFFu};

uint8_t ConvertTile(uint8_t *, uint32_t) { return 2; }

#define TAV_STUB_TILE(Name) \
    void Name(uint32_t, int32_t, uint32_t, uint32_t) {}
#define TAV_STUB_CLIPPED(Name) \
    void Name(uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
TAV_STUB_TILE(DrawTile) TAV_STUB_TILE(DrawTilex2) TAV_STUB_TILE(DrawTilex2x2)
TAV_STUB_TILE(DrawTile16) TAV_STUB_TILE(DrawTile16x2) TAV_STUB_TILE(DrawTile16x2x2)
TAV_STUB_TILE(DrawTile16Add) TAV_STUB_TILE(DrawTile16Add1_2) TAV_STUB_TILE(DrawTile16Sub)
TAV_STUB_TILE(DrawTile16Sub1_2) TAV_STUB_TILE(DrawTile16FixedAdd1_2) TAV_STUB_TILE(DrawTile16FixedSub1_2)
TAV_STUB_CLIPPED(DrawClippedTile) TAV_STUB_CLIPPED(DrawClippedTilex2) TAV_STUB_CLIPPED(DrawClippedTilex2x2)
TAV_STUB_CLIPPED(DrawClippedTile16) TAV_STUB_CLIPPED(DrawClippedTile16x2) TAV_STUB_CLIPPED(DrawClippedTile16x2x2)
TAV_STUB_CLIPPED(DrawClippedTile16Add) TAV_STUB_CLIPPED(DrawClippedTile16Add1_2) TAV_STUB_CLIPPED(DrawClippedTile16Sub)
TAV_STUB_CLIPPED(DrawClippedTile16Sub1_2) TAV_STUB_CLIPPED(DrawClippedTile16FixedAdd1_2)
TAV_STUB_CLIPPED(DrawClippedTile16FixedSub1_2)
TAV_STUB_CLIPPED(DrawLargePixel) TAV_STUB_CLIPPED(DrawLargePixel16) TAV_STUB_CLIPPED(DrawLargePixel16Add)
TAV_STUB_CLIPPED(DrawLargePixel16Add1_2) TAV_STUB_CLIPPED(DrawLargePixel16Sub) TAV_STUB_CLIPPED(DrawLargePixel16Sub1_2)
