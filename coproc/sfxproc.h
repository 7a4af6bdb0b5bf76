// The GSU interpreter's run variables, dispatch tables and plotting tables, shared by the coproc/fx* units.
#pragma once

#include <cstdint>

#include "coproc/fxemu2.h"

using FxHandler = void (*)();

// Four families of four ALT pages each, indexed by opcode + 256 * ALT state.
extern FxHandler FxTable[1024];   // plain: prefixed instructions and delay slots
extern FxHandler FxTableb[1024];  // after FROM R15 or WITH R15
extern FxHandler FxTablec[1024];  // after WITH R0-R14
extern FxHandler FxTabled[1024];  // threaded: every step of a run starts here
// The ALT1-ALT3 pages of each family.
inline FxHandler* const FxTableA1 = FxTable + 256;
inline FxHandler* const FxTableA2 = FxTable + 512;
inline FxHandler* const FxTableA3 = FxTable + 768;
inline FxHandler* const FxTablebA1 = FxTableb + 256;
inline FxHandler* const FxTablebA2 = FxTableb + 512;
inline FxHandler* const FxTablebA3 = FxTableb + 768;
inline FxHandler* const FxTablecA1 = FxTablec + 256;
inline FxHandler* const FxTablecA2 = FxTablec + 512;
inline FxHandler* const FxTablecA3 = FxTablec + 768;
inline FxHandler* const FxTabledA1 = FxTabled + 256;
inline FxHandler* const FxTabledA2 = FxTabled + 512;
inline FxHandler* const FxTabledA3 = FxTabled + 768;

// The run variables; MainLoop loads them from the block and FXEndLoop stores them.
struct SFxRun {
    uint32_t pc;         // fetch offset in the program bank, kept to 16 bits
    uint32_t pipe;       // the opcode fetched ahead
    uint32_t alt;        // 0-3
    uint32_t sreg;       // source register number
    uint32_t dreg;       // destination register number
    uint32_t withr15sk;  // WITH R15's skip mark
    int32_t depth;       // nested calls of prefixes and delay slots in this step
    uint8_t halt;        // the run ends after the current step
    uint8_t unwind;      // the nesting cap was hit: every enclosing handler returns at once
};
extern SFxRun FxRun;

// Bank starts of the current PBR and ROMBR.
extern uint8_t* SfxCPB;
extern uint8_t* SfxCROM;
// Unused: every RAM bank shows the one GSU RAM, so nothing reads the start
// of the current one.
extern uint8_t* SfxRAMMem;
extern uint8_t* romdata;
extern uint8_t* sfxramdata;  // GSU RAM, 64 KB: the battery RAM
extern uint8_t* sfxplottable;

// Plotting state, set at every run start and by CMODE, COLOR and GETC.
extern uint32_t SCBRrel;  // screen base, an offset into GSU RAM
extern const uint32_t* sfxclineloc;
extern uint32_t fxbit01pcal, fxbit23pcal, fxbit45pcal, fxbit67pcal;
extern uint32_t fxxand[256], fxbit01[256], fxbit23[256], fxbit45[256], fxbit67[256];
// The PLOT routines, plain and threaded, by (SCMR & 3) | (POR & 15) << 2.
extern FxHandler PLOTJmpa[64], PLOTJmpb[64];
// The fixed routine of the pages no run patches: 4 bits a pixel, no transparency.
constexpr uint32_t kFxPlotFixed = 1 | (1 << 2);

// Deeper prefix chains or delay slots inside delay slots end the run with GO
// still set; the next run goes on with the pending byte.
constexpr int32_t kFxMaxNest = 64;
// S is bit 15 of the sign-zero word, or bit 19, where MERGE marks it.
constexpr uint32_t kFxSignBits = 0x88000;
// The sign-zero word for a Z and an S given apart (an SFR write): with Z
// set the sign goes to bit 19, so the low 16 bits stay zero.
constexpr uint32_t FxSignZeroOf(bool z, bool s) { return z ? (s ? 0x80000u : 0u) : (s ? 0x8000u : 1u); }
constexpr uint32_t kGsuRamMask = 0xFFFF;  // GSU RAM is 64 KB: every bank of it mirrors it

void InitFxTables();
void InitFxPlotTables();
void MainLoop();
void FXEndLoop();
void FlushCache();
// The line table and PLOT routine for the current SCMR and POR, patched into slot 4C.
void FxSelectPlot();
// The line table of a POR and SCMR.
const uint32_t* FxLineTable(uint32_t por, uint32_t scmr);
void FxSetColour(uint32_t v);
// The four plane masks of COLR.
void FxSetColourMasks();
uint32_t FxReadPixel();

inline uint8_t* FxRomBufferPtr() { return SfxMemTable[(GSU.SfxRomBuffer >> 16) & 0xFF] + (GSU.SfxRomBuffer & 0xFFFF); }
inline void FxRefreshRomBuffer() { GSU.SfxRomBuffer = (GSU.SfxROMBR << 16) | (GSU.SfxR[14] & 0xFFFF); }

// The standard fetch: the byte at the fetch pointer becomes the pipeline byte.
// These three are part of every handler, so they are always inlined.
[[gnu::always_inline]] inline void FxFetch()
{
    FxRun.pipe = SfxCPB[FxRun.pc];
    FxRun.pc = (FxRun.pc + 1) & 0xFFFF;
}
[[gnu::always_inline]] inline uint8_t FxOperand()
{
    uint8_t v = SfxCPB[FxRun.pc];
    FxRun.pc = (FxRun.pc + 1) & 0xFFFF;
    return v;
}
[[gnu::always_inline]] inline void FxJump(uint32_t to) { FxRun.pc = to & 0xFFFF; }

// The end of a threaded step.
template <bool Threaded> inline void FxEndStep()
{
    if constexpr (Threaded)
        --NumberOfOpcodes;
}

// Runs the handler of the pipeline byte in a family, one level deeper; false
// when the run is being unwound and the caller must return at once.
inline bool FxNest(FxHandler const* family)
{
    if (FxRun.depth >= kFxMaxNest) {
        FxRun.unwind = 1;
        FxRun.halt = 1;
        return false;
    }
    ++FxRun.depth;
    family[FxRun.pipe | (FxRun.alt << 8)]();
    --FxRun.depth;
    return !FxRun.unwind;
}
// Run start: line table, PLOT routine, screen base and colour masks.
void FxPreparePlot();

// Byte and little-endian word access to a GSU RAM bank (suffix b, c, d for
// banks 1-3); every bank shows the same 64 KB, and offsets wrap inside it.
// Unused by the emulation, which reaches GSU RAM through sfxramdata.
uint32_t sfxaccessbankr8(uint32_t offset);
void sfxaccessbankw8(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr16(uint32_t offset);
void sfxaccessbankw16(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr8b(uint32_t offset);
void sfxaccessbankw8b(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr16b(uint32_t offset);
void sfxaccessbankw16b(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr8c(uint32_t offset);
void sfxaccessbankw8c(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr16c(uint32_t offset);
void sfxaccessbankw16c(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr8d(uint32_t offset);
void sfxaccessbankw8d(uint32_t offset, uint32_t v);
uint32_t sfxaccessbankr16d(uint32_t offset);
void sfxaccessbankw16d(uint32_t offset, uint32_t v);
