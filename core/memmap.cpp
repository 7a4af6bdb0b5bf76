// The memory object, the block maps and the bus.
#include "core/memmap.h"

CMemory Memory;
uint8_t* ROM;
uint8_t* SRAM;
uint8_t* RegRAM;
uint8_t* SFXPlotTable;

bool CMemory::Init() { return false; }
void CMemory::Deinit() {}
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
void CMemory::LoROMMap() {}
void CMemory::HiROMMap() {}
void CMemory::TalesROMMap(bool) {}
void CMemory::AlphaROMMap() {}
void CMemory::SuperFXROMMap() {}
void CMemory::SA1ROMMap() {}
void CMemory::LoROM24MBSMap() {}
void CMemory::MapRAM() {}
void CMemory::WriteProtectROM() {}
void CMemory::FixROMSpeed() {}

uint8_t TavGetByte(uint32_t) { return 0; }
uint16_t TavGetWord(uint32_t) { return 0; }
void TavSetByte(uint8_t, uint32_t) {}
void TavSetWord(uint16_t, uint32_t) {}
void TavSetPCBase(uint32_t) {}
uintptr_t GetBasePointer(uint32_t) { return 0; }
uintptr_t TavGetMemPointer(uint32_t) { return 0; }
uint8_t TavGetC4(uint16_t address) { return Memory.RegRAM[address]; }
uint8_t TavGetC4RAM(uint16_t address) { return Memory.RegRAM[address]; }
void TavSetC4(uint8_t byte, uint16_t address) { Memory.RegRAM[address] = byte; }
void TavSetC4RAM(uint8_t byte, uint16_t address) { Memory.RegRAM[address] = byte; }
void TavDeinterleaveMode2() {}
