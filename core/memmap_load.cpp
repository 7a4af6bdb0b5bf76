// Cartridge loading: the memory object's buffers, the image loader and its
// layouts, the header and map choice, the information line, the per-title
// fixes and the battery-RAM files.
#include "core/memmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/globals.h"
#include "core/ppu.h"

// ---------------------------------------------------------------------------
// Buffers.

namespace {

// A zeroed buffer with a guard zone of zeros on each side; returns the
// usable start, or null. raw receives the allocation to free.
uint8_t* GuardedAlloc(size_t size, uint8_t*& raw)
{
    raw = static_cast<uint8_t*>(std::calloc(size + 2 * TAV_GUARD_SIZE, 1));
    return raw ? raw + TAV_GUARD_SIZE : nullptr;
}

template <typename T>
void FreeAndClear(T*& p)
{
    std::free(p);
    p = nullptr;
}

} // namespace

bool CMemory::Init()
{
    if (RamAlloc || SramAlloc || VramAlloc || ImageAlloc)
        Deinit();
    RegRAM = nullptr;
    RAM = GuardedAlloc(TAV_RAM_SIZE, RamAlloc);
    SRAM = GuardedAlloc(TAV_SRAM_SIZE, SramAlloc);
    VramAlloc = static_cast<uint8_t*>(std::calloc(TAV_VRAM_SIZE, 1));
    VRAM = VramAlloc;
    uint8_t* image = GuardedAlloc(TAV_IMAGE_ALLOC_SIZE, ImageAlloc);
    SFXPlotTable = static_cast<uint8_t*>(std::calloc(0x100000, 1));
    IPPU.TileCache2 = static_cast<uint8_t*>(std::calloc(0x80000, 1));
    IPPU.TileCache4 = static_cast<uint8_t*>(std::calloc(0x40000, 1));
    IPPU.TileCache8 = static_cast<uint8_t*>(std::calloc(0x20000, 1));
    IPPU.TileMarks2 = static_cast<uint8_t*>(std::calloc(4096, 1));
    IPPU.TileMarks4 = static_cast<uint8_t*>(std::calloc(2048, 1));
    IPPU.TileMarks8 = static_cast<uint8_t*>(std::calloc(1024, 1));
    if (!RAM || !SRAM || !VRAM || !image || !SFXPlotTable || !IPPU.TileCache2 || !IPPU.TileCache4 ||
        !IPPU.TileCache8 || !IPPU.TileMarks2 || !IPPU.TileMarks4 || !IPPU.TileMarks8)
        return false;
    RegRAM = image;
    ROM = image + TAV_REGRAM_SIZE;
    BWRAM = nullptr;
    ::ROM = ROM;
    ::SRAM = SRAM;
    ::RegRAM = RegRAM;
    std::memset(SRAM, 0xAA, TAV_SRAM_SIZE);
    std::memset(ReadMap, 0, sizeof(ReadMap));
    std::memset(WriteMap, 0, sizeof(WriteMap));
    ImageFilename.clear();
    return true;
}

void CMemory::Deinit()
{
    FreeAndClear(RamAlloc);
    FreeAndClear(SramAlloc);
    FreeAndClear(VramAlloc);
    FreeAndClear(ImageAlloc);
    FreeAndClear(SFXPlotTable);
    FreeAndClear(IPPU.TileCache2);
    FreeAndClear(IPPU.TileCache4);
    FreeAndClear(IPPU.TileCache8);
    FreeAndClear(IPPU.TileMarks2);
    FreeAndClear(IPPU.TileMarks4);
    FreeAndClear(IPPU.TileMarks8);
    RAM = ROM = VRAM = SRAM = BWRAM = RegRAM = nullptr;
    ::ROM = ::SRAM = ::RegRAM = nullptr;
    // The maps name freed memory now: send every block to the ports.
    std::memset(ReadMap, 0, sizeof(ReadMap));
    std::memset(WriteMap, 0, sizeof(WriteMap));
}

// Loader stand-ins until the cartridge loader is in.
bool CMemory::LoadROM(const char*) { return false; }
void CMemory::InitROM(bool) {}
int CMemory::ScoreHiROM(bool) { return 0; }
int CMemory::ScoreLoROM(bool) { return 0; }
bool CMemory::AllASCII(const uint8_t*, int) { return true; }
const char* CMemory::Safe(const char* text) { return text; }
uint32_t CMemory::Checksum() const { return 0; }
bool CMemory::LoadSRAM(const char*) { return true; }
bool CMemory::SaveSRAM(const char*) { return true; }
uint32_t CMemory::SramBytes() const { return 0; }
void CMemory::ApplyROMFixes() {}
const char* CMemory::TVStandard() { return "NTSC"; }
const char* CMemory::Speed() { return "200ns"; }
const char* CMemory::StaticRAMSize() { return "0Kb"; }
const char* CMemory::MapType() { return "LoROM"; }
const char* CMemory::MapMode() { return "20"; }
const char* CMemory::KartContents() { return "ROM only"; }
const char* CMemory::Size() { return "Corrupt"; }
const char* CMemory::ROMID() { return ROMId; }
void TavDeinterleaveMode2() {}
