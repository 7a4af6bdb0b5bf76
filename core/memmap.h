// The memory object, the block maps and the main processor's bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/globals.h"

// Map values: a block entry of 12 or less sends the access to a handler; any
// larger entry is a host address E with the byte for A at E + (A & 0xFFFF).
enum : uintptr_t {
    BlockPpu = 0,
    BlockCpu = 1,
    BlockDsp1 = 2,
    BlockLoRomSram = 3,
    BlockHiRomSram = 4,
    BlockNone = 5,
    BlockTrace = 6,
    BlockBwram = 7,
    BlockBitmapSram = 8,
    BlockBitmapWindow = 9,
    BlockSharedSram = 10,
    BlockC4Ram = 11,
    BlockC4 = 12,
    BlockLast = 12,
};

constexpr int TAV_BLOCKS = 4096;
constexpr uint32_t TAV_BLOCK_SHIFT = 12;

constexpr uint32_t TAV_RAM_SIZE = 0x20000;
constexpr uint32_t TAV_SRAM_SIZE = 0x10000;
constexpr uint32_t TAV_VRAM_SIZE = 0x10000;
constexpr uint32_t TAV_REGRAM_SIZE = 0x8000;
constexpr uint32_t TAV_IMAGE_AREA_SIZE = 0xA00200;
constexpr uint32_t TAV_IMAGE_ALLOC_SIZE = TAV_REGRAM_SIZE + TAV_IMAGE_AREA_SIZE;  // 0xA08200
constexpr uint32_t TAV_MAX_ROM_SIZE = 0xA00000;
// Zero bytes before and after work RAM, battery RAM and the image
// allocation: every base the map hands out, and every PC or DMA pointer
// built from one, stays inside an allocation. A zero byte runs as BRK, which
// re-bases the program counter.
constexpr uint32_t TAV_GUARD_SIZE = 0x10000;

class CMemory {
public:
    uint8_t* RAM;
    uint8_t* ROM;
    uint8_t* VRAM;
    uint8_t* SRAM;
    uint8_t* BWRAM;
    uint8_t* RegRAM;
    uint8_t HiROM;
    uint8_t LoROM;
    uint16_t SramAddressMask;
    uint8_t SramSizeCode;
    uintptr_t ReadMap[TAV_BLOCKS];
    uintptr_t WriteMap[TAV_BLOCKS];
    uint8_t BlockCost[TAV_BLOCKS];
    uint8_t RamBlock[TAV_BLOCKS];
    uint8_t RomBlock[TAV_BLOCKS];
    char CartName[23];
    char ROMId[5];
    uint8_t MapModeByte;
    uint8_t CartTypeByte;
    uint8_t RomSizeCode;
    uint32_t FramesPerSecond;
    uint32_t CopierHeaders;
    uint32_t ChecksumSize;
    uint32_t HeaderChecksum;
    uint32_t HeaderComplement;
    std::string ImageFilename;  // empty when no image was loaded
    // Battery RAM came from a state of another cartridge: it is not saved
    // over this cartridge's file. Cleared when the battery RAM is read.
    bool SramForeign = false;

    // Start-up and exit.
    bool Init();
    void Deinit();

    // Cartridge loading.
    bool LoadROM(const char* filename);
    void InitROM(bool interleaved);
    int ScoreHiROM(bool skipHeader);
    int ScoreLoROM(bool skipHeader);
    static bool AllASCII(const uint8_t* bytes, int count);
    static const char* Safe(const char* text);
    uint32_t Checksum() const;

    // Battery RAM files.
    bool LoadSRAM(const char* filename);
    bool SaveSRAM(const char* filename);
    uint32_t SramBytes() const;

    // Information line and per-title fixes.
    void ApplyROMFixes();
    const char* TVStandard();
    const char* Speed();
    const char* StaticRAMSize();
    const char* MapType();
    const char* MapMode();
    const char* KartContents();
    const char* Size();
    const char* ROMID();

    // Map builders.
    void LoROMMap();
    void HiROMMap();
    void TalesROMMap(bool interleaved);
    void AlphaROMMap();
    void SuperFXROMMap();
    void SA1ROMMap();
    void LoROM24MBSMap();
    void MapRAM();
    void WriteProtectROM();
    void FixROMSpeed();

    // Raw allocations behind the guarded buffers (freed by Deinit).
    uint8_t* RamAlloc;
    uint8_t* SramAlloc;
    uint8_t* VramAlloc;
    uint8_t* ImageAlloc;
    // Computed checksum of the image (InitROM).
    uint32_t CalculatedChecksum;
};

extern CMemory Memory;
extern uint8_t* ROM;
extern uint8_t* SRAM;
extern uint8_t* RegRAM;
extern uint8_t* SFXPlotTable;

// The bus of the main processor. Addresses are 24-bit; higher bits ignored.
uint8_t TavGetByte(uint32_t address);
uint16_t TavGetWord(uint32_t address);
void TavSetByte(uint8_t byte, uint32_t address);
void TavSetWord(uint16_t word, uint32_t address);
void TavSetPCBase(uint32_t address);
// Held around a look at memory through the bus (the disassembler, the
// debugger's dump): the reads still act on the registers they address, but
// the game's clock, its polling-loop check and its sound-skip mark, which
// are meant for the reads its own instructions make, stay as they were.
class TavBusLook {
public:
    TavBusLook() : cycles_(CPU.CycleCount), idle_(CPU.IdleAddress), skip_(CPU.SkipNextBranch) {}
    ~TavBusLook()
    {
        CPU.CycleCount = cycles_;
        CPU.IdleAddress = idle_;
        CPU.SkipNextBranch = skip_;
    }
    TavBusLook(const TavBusLook&) = delete;
    TavBusLook& operator=(const TavBusLook&) = delete;

private:
    int32_t cycles_;
    uint8_t* idle_;
    uint8_t skip_;
};
// DMA bases: no cost, no side effect; 0 where a block shows nothing.
uintptr_t GetBasePointer(uint32_t address);
uintptr_t TavGetMemPointer(uint32_t address);
// A host address as the memory it lies in (1 work RAM, 2 battery RAM, 3 the
// register area and image, guard zones included) and its distance from that
// memory's start: the same place in any process that loaded the cartridge,
// which a host pointer is not. False outside them.
bool TavHostPlace(const uint8_t* p, uint8_t& memory, uint32_t& offset);
// The host address of a place; null for one outside the memories.
uint8_t* TavHostAtPlace(uint8_t memory, uint32_t offset);

// C4 registers and RAM (no map of this program places them).
uint8_t TavGetC4(uint16_t address);
uint8_t TavGetC4RAM(uint16_t address);
void TavSetC4(uint8_t byte, uint16_t address);
void TavSetC4RAM(uint8_t byte, uint16_t address);

// The second interleave conversion for SuperFX images.
void TavDeinterleaveMode2();
