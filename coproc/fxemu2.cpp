// SuperFX stand-in: registers live in the register area; the GSU never runs.
#include "coproc/fxemu2.h"

#include "core/memmap.h"

uint8_t WinterGold;

void TavResetSuperFX() {}

void TavSuperFXExec() {}

void TavSuperFXWriteReg(uint8_t byte, uint32_t address)
{
    Memory.RegRAM[address & 0x7FFF] = byte;
}

uint8_t TavSuperFXReadReg(uint32_t address)
{
    // $3030 SFR: GO clear, so a game waiting for the GSU to stop goes on.
    if ((address & 0xFFFF) == 0x3030)
        return Memory.RegRAM[0x3030] & ~0x20;
    return Memory.RegRAM[address & 0x7FFF];
}
