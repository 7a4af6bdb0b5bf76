// General DMA and H-DMA.
#include "core/dma.h"

SDmaChannel DMA[8];
uintptr_t HDMAMemPointers[8];
uintptr_t HDMABasePointers[8];
const uint8_t HDMA_ModeByteCounts[8] = {1, 2, 2, 4, 4, 2, 2, 4};

void TavDoDMA(uint8_t) {}
void TavStartHDMA() {}
uint8_t TavDoHDMA(uint8_t mask) { return mask; }
void TavResetDMA() {}
uint8_t TavDmaReadHost(uintptr_t) { return 0; }
uint32_t TavSA1ConvertBitmap(uint8_t, uint16_t, uint32_t) { return 0; }
