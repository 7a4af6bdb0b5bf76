// Picture-unit ports ($2100-$21FF and the coprocessor ranges routed through
// them) and the two records that hold the picture unit's state.
#pragma once

#include <cstddef>
#include <cstdint>

// Visible column ranges per layer for one screen. Layers 0-3 are BG1-BG4,
// 4 the sprites, 5 the colour window. Count 0 means the whole line; a range
// whose left edge is not below its right edge is empty.
struct SClipRecord {
    uint32_t Count[6];
    uint32_t Left[6][6];   // [range][layer], inclusive
    uint32_t Right[6][6];  // [range][layer], exclusive
};
static_assert(sizeof(SClipRecord) == 4 * (6 + 36 + 36));

struct SBgLayer {
    uint16_t MapAddress;
    uint16_t VOffset;
    uint16_t HOffset;
    uint8_t LargeTiles;
    uint16_t TileAddress;
    uint16_t MapSize;
};
static_assert(sizeof(SBgLayer) == 12);
#define TAV_BG_SAVED_FIELDS(X) \
    X(MapAddress, INT) X(VOffset, INT) X(HOffset, INT) X(LargeTiles, INT) X(TileAddress, INT) X(MapSize, INT)

struct SSpriteAttr {
    int16_t HPos;  // -256..255
    uint16_t VPos;
    uint16_t Name;  // 0-511
    uint8_t VFlip;
    uint8_t HFlip;
    uint8_t Priority;
    uint8_t Palette;
    uint8_t Size;  // nonzero: the large size of the pair
};
static_assert(sizeof(SSpriteAttr) == 12);
// clang-format off
#define TAV_SPRITE_SAVED_FIELDS(X)                                                                        \
    X(HPos, INT) X(VPos, INT) X(Name, INT) X(VFlip, INT) X(HFlip, INT) X(Priority, INT) X(Palette, INT)  \
    X(Size, INT)
// clang-format on

// Register state of the picture unit (saved in state files).
struct SPpuState {
    uint8_t BGMode;
    uint8_t BG3Priority;
    uint8_t Brightness;
    uint8_t VramIncrementHigh;
    uint8_t VramIncrement;
    uint16_t VramAddress;
    uint16_t VramRemapMask;
    uint16_t VramRemapCount;
    uint16_t VramRemapShift;
    SBgLayer BG[4];
    uint8_t CgramWritePhase;
    uint16_t CGRAM[256];
    uint8_t FirstSpriteIndex;
    SSpriteAttr OBJ[128];
    uint8_t OamPriorityRotation;
    uint16_t OAMAddr;
    uint8_t OamWritePhase;
    uint16_t SpareWord;
    uint16_t IrqVLine;
    uint16_t IrqHPos;
    uint16_t LatchedV;
    uint16_t LatchedH;
    uint8_t HCounterReadPhase;
    uint8_t VCounterReadPhase;
    uint8_t BeamLatched;
    int16_t M7A;
    int16_t M7B;
    int16_t M7C;
    int16_t M7D;
    int16_t M7X;
    int16_t M7Y;
    uint8_t Port1SerialIndex;
    uint8_t Port2SerialIndex;
    uint8_t CgramAddress;
    uint8_t FixedRed;
    uint8_t FixedGreen;
    uint8_t FixedBlue;
    uint16_t OamAddrReload;
    uint16_t VisibleLines;
    uint32_t WramAddress;
    uint8_t LayerDisableMask;
    uint8_t ForcedBlank;
    uint8_t ObjSizePair;
    uint16_t OBJNameBase;
    uint8_t OamReadPhase;
    uint8_t OAMData[512 + 32];
    uint8_t VIrqEnabled;
    uint8_t HIrqEnabled;
    int16_t HIrqCycle;
    uint8_t MosaicSize;
    uint8_t MosaicOn[4];
    uint8_t M7HFlip;
    uint8_t M7VFlip;
    uint8_t M7Repeat;
    uint8_t W1Left;
    uint8_t W1Right;
    uint8_t W2Left;
    uint8_t W2Right;
    uint8_t WindowLogic[6];
    uint8_t W1Enable[6];
    uint8_t W2Enable[6];
    uint8_t W1Inside[6];
    uint8_t W2Inside[6];
    uint8_t ClipStale;
    uint8_t CgramReadPhase;
    uint16_t OBJNameSelect;
    uint8_t Mode7MatrixStale;
    uint8_t MultiTapIndex;
    uint8_t MouseSensitivity[2];
};
// The fields state files keep, in file order (kinds as for CPU). RECORDS(a, L)
// stands for every element of the record array a with the fields of list L;
// SLICES(n, L) for element 0 of each array of L, then element 1, up to n - 1:
// the six clip layers are stored layer by layer.
#define TAV_CLIP_SAVED_FIELDS(X) X(WindowLogic, INT) X(W1Enable, INT) X(W2Enable, INT) X(W1Inside, INT) X(W2Inside, INT)
// clang-format off
#define TAV_PPU_SAVED_FIELDS(X, RECORDS, SLICES)                                                          \
    X(BGMode, INT) X(BG3Priority, INT) X(Brightness, INT) X(VramIncrementHigh, INT) X(VramIncrement, INT)\
    X(VramAddress, INT) X(VramRemapMask, INT) X(VramRemapCount, INT) X(VramRemapShift, INT)              \
    RECORDS(BG, TAV_BG_SAVED_FIELDS)                                                                     \
    X(CgramWritePhase, INT) X(CGRAM, WORDS) X(FirstSpriteIndex, INT)                                     \
    RECORDS(OBJ, TAV_SPRITE_SAVED_FIELDS)                                                                \
    X(OamPriorityRotation, INT) X(OAMAddr, INT) X(OamWritePhase, INT) X(SpareWord, INT) X(IrqVLine, INT) \
    X(IrqHPos, INT) X(LatchedV, INT) X(LatchedH, INT) X(HCounterReadPhase, INT) X(VCounterReadPhase, INT)\
    X(BeamLatched, INT) X(M7A, INT) X(M7B, INT) X(M7C, INT) X(M7D, INT) X(M7X, INT) X(M7Y, INT)          \
    X(Port1SerialIndex, INT) X(Port2SerialIndex, INT) X(MultiTapIndex, INT) X(CgramAddress, INT)         \
    X(FixedRed, INT) X(FixedGreen, INT) X(FixedBlue, INT) X(OamAddrReload, INT) X(VisibleLines, INT)     \
    X(WramAddress, INT) X(ForcedBlank, INT) X(OBJNameSelect, INT) X(ObjSizePair, INT) X(OBJNameBase, INT)\
    X(OamReadPhase, INT) X(VIrqEnabled, INT) X(HIrqEnabled, INT) X(HIrqCycle, INT) X(MosaicSize, INT)    \
    X(M7HFlip, INT) X(M7VFlip, INT) X(M7Repeat, INT) X(W1Left, INT) X(W1Right, INT) X(W2Left, INT)       \
    X(W2Right, INT) SLICES(6, TAV_CLIP_SAVED_FIELDS) X(CgramReadPhase, INT) X(Mode7MatrixStale, INT)     \
    X(MosaicOn, BYTES) X(OAMData, BYTES) X(Mode7MatrixStale, INT) X(MouseSensitivity, BYTES)
// clang-format on

// The save-state field tables use these offsets; keep the layout pinned.
static_assert(offsetof(SPpuState, VramAddress) == 6);
static_assert(offsetof(SPpuState, BG) == 14);
static_assert(offsetof(SPpuState, CGRAM) == 64);
static_assert(offsetof(SPpuState, OBJ) == 578);
static_assert(offsetof(SPpuState, OAMAddr) == 2116);
static_assert(offsetof(SPpuState, M7A) == 2134);
static_assert(offsetof(SPpuState, WramAddress) == 2156);
static_assert(offsetof(SPpuState, OAMData) == 2167);
static_assert(offsetof(SPpuState, HIrqCycle) == 2714);
static_assert(offsetof(SPpuState, ClipStale) == 2758);
static_assert(offsetof(SPpuState, OBJNameSelect) == 2760);
static_assert(sizeof(SPpuState) == 2768);

// State derived from the registers, shared with the renderer (not saved).
struct SPpuDerived {
    uint8_t PaletteChanged;
    uint8_t HDMAChannels;
    uint8_t FrameBrightness;
    uint8_t BlankAtFrameStart;
    uint8_t SpriteListStale;
    uint8_t DrawThisFrame;
    uint8_t DirectColourMapsStale;
    uint8_t ColoursStale;  // the brightness changed since the scaled colours were built
    uint32_t FramesStarted;
    uint32_t FramesDrawn;
    uint32_t FramesLastSecond;
    uint8_t* TileCache2;
    uint8_t* TileCache4;
    uint8_t* TileCache8;
    uint8_t* TileMarks2;  // 4096 bytes, 0 = stale
    uint8_t* TileMarks4;  // 2048 bytes
    uint8_t* TileMarks8;  // 1024 bytes
    uint8_t VramReadPrimed;
    uint8_t Interlace;
    uint8_t DoubleWidth;
    uint32_t OutputHeight;
    uint32_t OutputWidth;
    uint32_t ScaledRed[256];
    uint32_t ScaledGreen[256];
    uint32_t ScaledBlue[256];
    const uint8_t* BrightnessRow;
    uint16_t NativeColours[256];
    uint32_t BandStart;
    uint32_t BandEnd;
    int32_t ControllerConfig;
    uint32_t LatchedPads[5];
    uint32_t MouseReport[2];
    int32_t MouseLastX[2];
    int32_t MouseLastY[2];
    SClipRecord MainClip;
    SClipRecord SubClip;
};

extern SPpuState PPU;
extern SPpuDerived IPPU;

// Controller configurations held in IPPU.ControllerConfig.
enum : int32_t {
    CONTROLLER_MULTITAP = 0,
    CONTROLLER_PADS = 1,
    CONTROLLER_MOUSE_PORT1 = 2,
    CONTROLLER_MOUSE_PORT2 = 3,
    CONTROLLER_SUPERSCOPE = 4,
};

// Fixed tables.
extern const uint8_t mul_brightness[16][32];  // [b][c] = c * b / 15, rounded
extern const uint16_t IncCount[4];
extern const uint16_t Shift[4];
extern const int16_t SignExtend[2];

// B-bus register block.
void TavSetPPU(uint8_t byte, uint16_t address);
uint8_t TavGetPPU(uint16_t address);
void TavFixColourBrightness();
// Builds the scaled colours for the brightness in force when a $2100 write
// left them stale; the band flush calls it before drawing.
inline void TavRefreshColours()
{
    if (IPPU.ColoursStale)
        TavFixColourBrightness();
}
void TavResetPPU();
// After a state load: the loaded fields held to the values the register
// writes give them, colour and sprite caches marked stale, the frame in
// progress not drawn.
void TavFixPPUAfterSnapshotLoad();
// The PPU block's filler: byte 0 holds the channels H-DMA still runs in the
// frame (IPPU.HDMAChannels), then come the latched controller words
// (IPPU.LatchedPads). Older files hold zeros there, the load's reset values.
// Unpacked after the load's reset.
void TavPackPPUTail(uint8_t* tail, int bytes);
void TavUnpackPPUTail(const uint8_t* tail, int bytes);

// Write cores of the data ports, shared by the port handlers and DMA's
// direct paths. None of them stores the byte in the register area.
// Sprite memory ($2104): false when the byte was dropped (OAM address past
// the high table), in which case neither phase nor address moved.
bool TavOamDataWrite(uint8_t byte);
// Video memory ($2118 low, $2119 high), without the trace line.
void TavVramWriteLow(uint8_t byte);
void TavVramWriteHigh(uint8_t byte);
// Colour memory ($2122).
void TavCgramDataWrite(uint8_t byte);
// Draws the pending band, if any, before a register change.
void TavFlushBand();
