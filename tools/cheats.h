// Cheat codes, the cheat list with its .cht file, and the cheat search.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MAX_CHEATS = 75;

struct SCheatEntry {
    uint32_t address;     // 24-bit bus address
    uint8_t value;        // the byte the cheat writes
    uint8_t saved_value;  // the byte there before the first write
    uint8_t enabled;
    uint8_t saved;  // saved_value holds a captured byte
    char name[21];
};

struct SCheatData {
    SCheatEntry entries[MAX_CHEATS];
    uint32_t count;
    uint8_t ram_snapshot[0x20000];
    uint8_t sram_snapshot[0x10000];
    uint8_t iram_snapshot[0x2000];
    uint8_t* ram;
    uint8_t* register_image;
    uint8_t* battery_ram;
    uint32_t ram_candidates[0x20000 / 32];
    uint32_t sram_candidates[0x10000 / 32];
    uint32_t iram_candidates[0x2000 / 32];
};

extern SCheatData Cheat;

// Comparisons and widths of the cheat search.
// clang-format off
enum TavCheatComparisonType : int {
    TAV_LESS_THAN = 0, TAV_GREATER_THAN, TAV_LESS_THAN_OR_EQUAL,
    TAV_GREATER_THAN_OR_EQUAL, TAV_EQUAL, TAV_NOT_EQUAL
};
// clang-format on
enum TavCheatDataSize : int { TAV_8_BITS = 0, TAV_16_BITS, TAV_24_BITS, TAV_32_BITS };

// Converters: null on success, else a fixed error text.
const char* TavGameGenieToRaw(const char* code, uint32_t& address, uint8_t& byte);
const char* TavProActionReplayToRaw(const char* code, uint32_t& address, uint8_t& byte);
const char* TavGoldFingerToRaw(const char* code, uint32_t& address, uint8_t& sram, uint8_t& num_bytes,
                               uint8_t bytes[3]);
bool TavAllHex(const char* text, int length);

// The list.
void TavInitCheatData();
void TavAddCheat(uint8_t enable, uint8_t save_current, uint32_t address, uint8_t value);
void TavDeleteCheat(uint32_t index);
void TavDeleteCheats();
void TavEnableCheat(uint32_t index);
void TavDisableCheat(uint32_t index);
void TavApplyCheat(uint32_t index);
void TavRemoveCheat(uint32_t index);
void TavApplyCheats();
void TavRemoveCheats();
bool TavLoadCheatFile(const char* filename);
bool TavSaveCheatFile(const char* filename);

// The search (the debugger's cheat commands).
void TavStartCheatSearch(SCheatData* cheat);
void TavSearchForChange(SCheatData* cheat, int comparison, int size, uint8_t is_signed, uint8_t update);
void TavSearchForValue(SCheatData* cheat, int comparison, int size, uint32_t value, uint8_t is_signed, uint8_t update);
void TavOutputCheatSearchResults(SCheatData* cheat);
