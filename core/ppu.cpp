// Picture-unit and processor-side ports.
#include "core/ppu.h"

SPpuState PPU;
SPpuDerived IPPU;

const uint8_t mul_brightness[16][32] = {};
const uint16_t IncCount[4] = {0, 32, 64, 128};
const uint16_t Shift[4] = {0, 5, 6, 7};
const int16_t SignExtend[2] = {0, -256};

void TavSetPPU(uint8_t, uint16_t) {}
uint8_t TavGetPPU(uint16_t) { return 0; }
void TavFixColourBrightness() {}
void TavResetPPU() {}
bool TavOamDataWrite(uint8_t) { return false; }
void TavVramWriteLow(uint8_t) {}
void TavVramWriteHigh(uint8_t) {}
void TavCgramDataWrite(uint8_t) {}
void TavFlushBand() {}
void TavClearTimerIrqs() {}

void TavSetCPU(uint8_t, uint16_t) {}
uint8_t TavGetCPU(uint16_t) { return 0; }
void TavUpdateJoypads() {}
void TavProcessMouse(int) {}
void ProcessSuperScope() {}
void TavNextController() {}
