// Sound CPU records, bus, I/O page, timers and stepping (stand-in bodies).
#include "sound/apu.h"

#include <cstdlib>
#include <cstring>

#include "sound/spc700.h"

SSoundUnit APU;
SSoundCpuCore IAPU;
SSoundCpuRegs APURegisters;

const uint8_t APUROM[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

bool TavInitAPU() {
    IAPU.RAM = static_cast<uint8_t*>(std::calloc(APU_RAM_SIZE, 1));
    IAPU.SampleShadow = static_cast<uint8_t*>(std::calloc(APU_SHADOW_SIZE, 1));
    IAPU.SampleCache = static_cast<uint8_t*>(std::calloc(APU_CACHE_SIZE, 1));
    return IAPU.RAM && IAPU.SampleShadow && IAPU.SampleCache;
}

void TavDeinitAPU() {
    std::free(IAPU.RAM);
    std::free(IAPU.SampleShadow);
    std::free(IAPU.SampleCache);
    IAPU.RAM = IAPU.SampleShadow = IAPU.SampleCache = nullptr;
}

void TavResetAPU() {
    if (IAPU.RAM) {
        std::memset(IAPU.RAM, 0xFF, APU_RAM_SIZE);
        std::memcpy(IAPU.RAM + 0xFFC0, APUROM, 64);
    }
    IAPU.PC = 0xFFC0;
    IAPU.Running = 0;
    APU.Clock = 0;
}

uint8_t TavAPUGetByteZ(uint8_t offset) { return IAPU.RAM[IAPU.DirectPageBase + offset]; }
void TavAPUSetByteZ(uint8_t byte, uint8_t offset) { IAPU.RAM[IAPU.DirectPageBase + offset] = byte; }
uint8_t TavAPUGetByte(uint32_t address) { return IAPU.RAM[address & 0xFFFF]; }
void TavAPUSetByte(uint8_t byte, uint32_t address) { IAPU.RAM[address & 0xFFFF] = byte; }
void TavSetAPUControl(uint8_t byte) { IAPU.RAM[0xF1] = byte; }
void TavSetAPUTimer(uint16_t address, uint8_t byte) { IAPU.RAM[address] = byte; }
void STOP(const char*) { IAPU.Running = 0; }

void TavAPUPackStatus() {}
void TavAPUUnpackStatus() {}

void TavAPUPortWrite(uint8_t byte, uint32_t address) {
    if (IAPU.RAM) IAPU.RAM[0xF4 + (address & 3)] = byte;
    IAPU.WakeCount++;
}
uint8_t TavAPUPortRead(uint32_t address) {
    IAPU.WakeCount++;
    return APU.OutPorts[address & 3];
}

void TavAPUCatchUp(int32_t) {}
void TavAPURunAhead() {}
void TavAPULineRebase() { APU.Clock = 0; }
void TavAPUAdvanceTimers(int32_t) {}
void TavAPUPackRegisters() { APURegisters.PC = IAPU.PC; }
void TavAPUUnpackRegisters() { IAPU.PC = APURegisters.PC; }
