// DSP-1 stand-in: a port that accepts commands and answers nothing useful.
#include "coproc/dsp1.h"

#include <cstring>

SDSP1 DSP1;

void TavResetDSP1()
{
    std::memset(&DSP1, 0, sizeof(DSP1));
    DSP1.waiting4command = 1;
    DSP1.first_parameter = 1;
}

uint8_t TavGetDSP(uint16_t address)
{
    // Status register ($x000 with bit 14 set on the HiROM map) reads "ready".
    return (address & 0xC000) == 0xC000 || (address & 0x1000) ? 0x80 : 0xFF;
}

void TavSetDSP(uint8_t, uint16_t) {}
