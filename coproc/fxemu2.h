// The SuperFX (GSU): state block, reset, run control, register port and save hooks.
#pragma once

#include <cstddef>
#include <cstdint>

// The GSU's state as save states carry it: 45 little-endian 32-bit slots and
// the cache RAM, 692 bytes, in the register area at $7000-$72B3.
//
// Two slots stand for positions rather than numbers. Live, they hold a GSU
// bank and a 16-bit offset ((bank << 16) | offset), so they always name a
// byte inside the ROM image or the 64 KB GSU RAM; the save image holds them as
// distances from the start of the ROM bank (ROM buffer) and of the RAM bank
// (last RAM address).
struct SGsuState {
    uint32_t SfxR[16];  // R0-R15, 16-bit values; R15 is the byte after the pipeline byte between runs
    uint32_t SfxSFR;
    uint32_t SfxBRAMR;
    uint32_t SfxPBR;
    uint32_t SfxROMBR;
    uint32_t SfxCFGR;
    uint32_t SfxSCBR;
    uint32_t SfxCLSR;
    uint32_t SfxSCMR;
    uint32_t SfxVCR;
    uint32_t SfxRAMBR;
    uint32_t SfxCBR;
    uint32_t SfxCOLR;
    uint32_t SfxPOR;
    uint32_t SfxCacheFlags;
    uint32_t SfxLastRamAdr;  // (RAM bank << 16) | address
    uint32_t SfxDREG;
    uint32_t SfxSREG;
    uint32_t SfxRomBuffer;  // (GSU bank << 16) | offset
    uint32_t SfxPIPE;
    uint32_t SfxPipeAdr;
    uint32_t SfxnRamBanks;
    uint32_t SfxnRomBanks;
    uint32_t SfxvScreenHeight;
    uint32_t SfxvScreenSize;
    uint32_t SfxCacheActive;
    uint32_t SfxCarry;
    uint32_t SfxSignZero;  // Z: low 16 bits all 0; S: bit 15 or bit 19 (MERGE marks S there)
    uint32_t SfxB;
    uint32_t SfxOverflow;
    uint8_t SfxCACHERAM[512];
};
static_assert(sizeof(SGsuState) == 692, "the GSU save image is 692 bytes");
static_assert(offsetof(SGsuState, SfxSFR) == 0x040);
static_assert(offsetof(SGsuState, SfxSCMR) == 0x05C);
static_assert(offsetof(SGsuState, SfxRAMBR) == 0x064);
static_assert(offsetof(SGsuState, SfxPOR) == 0x070);
static_assert(offsetof(SGsuState, SfxLastRamAdr) == 0x078);
static_assert(offsetof(SGsuState, SfxRomBuffer) == 0x084);
static_assert(offsetof(SGsuState, SfxPIPE) == 0x088);
static_assert(offsetof(SGsuState, SfxnRamBanks) == 0x090);
static_assert(offsetof(SGsuState, SfxCacheActive) == 0x0A0);
static_assert(offsetof(SGsuState, SfxOverflow) == 0x0B0);
static_assert(offsetof(SGsuState, SfxCACHERAM) == 0x0B4);

// SFR bits.
enum : uint32_t {
    SFR_Z = 0x0002,
    SFR_CY = 0x0004,
    SFR_S = 0x0008,
    SFR_OV = 0x0010,
    SFR_GO = 0x0020,
    SFR_ALT1 = 0x0100,
    SFR_ALT2 = 0x0200,
    SFR_B = 0x1000,
    SFR_IRQ = 0x8000,
};

constexpr uint32_t GSU_STATE_OFFSET = 0x7000;  // where the save image lies in the register area
// Right after it, four bytes that older files hold as 0: 1 when present, the
// run-control mark (bit 0: the program goes on a line's budget at a time),
// and a 16-bit sum of the image's bytes, so that a mark an older build kept
// while it wrote a new image is not taken for this image's.
constexpr uint32_t GSU_MARK_OFFSET = GSU_STATE_OFFSET + sizeof(SGsuState);

extern SGsuState GSU;

// Nonzero limits every SuperFX run to a line's instruction budget; 0 runs it
// until it stops, or for a frame of GSU time and then a line's budget a call.
extern uint8_t WinterGold;
// The budget of the current run, counted down by every step.
extern int32_t NumberOfOpcodes;

// Start of each GSU bank (64 KB windows into the ROM image and GSU RAM).
extern uint8_t* SfxMemTable[256];

void TavResetSuperFX();
void TavSuperFXExec();
inline void StartSFX() { TavSuperFXExec(); }
void TavSuperFXWriteReg(uint8_t byte, uint32_t address);
uint8_t TavSuperFXReadReg(uint32_t address);

// Save hooks: the writer calls the first before and the second after it
// writes a state; the reader calls the third once the register area is in.
void TavSuperFXPreSaveState();
void TavSuperFXPostSaveState();
void TavSuperFXPostLoadState();

// Power-on state of the block (all zero, four RAM banks); for a new cartridge.
void TavSuperFXPowerOn();
