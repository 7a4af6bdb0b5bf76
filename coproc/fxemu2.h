// The SuperFX (GSU): reset, run and register port.
#pragma once

#include <cstdint>

// Nonzero limits a SuperFX run to its instruction budget; 0 runs it until it stops.
extern uint8_t WinterGold;

void TavResetSuperFX();
void TavSuperFXExec();
void TavSuperFXWriteReg(uint8_t byte, uint32_t address);
uint8_t TavSuperFXReadReg(uint32_t address);
