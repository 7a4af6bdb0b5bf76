// The cheat list and its .cht file.
#include "tools/cheats.h"

void TavInitCheatData() {}
void TavAddCheat(uint8_t, uint8_t, uint32_t, uint8_t) {}
void TavDeleteCheat(uint32_t) {}
void TavDeleteCheats() {}
void TavEnableCheat(uint32_t) {}
void TavDisableCheat(uint32_t) {}
void TavApplyCheat(uint32_t) {}
void TavRemoveCheat(uint32_t) {}
void TavApplyCheats() {}
void TavRemoveCheats() {}
bool TavLoadCheatFile(const char*) { return false; }
bool TavSaveCheatFile(const char*) { return true; }
