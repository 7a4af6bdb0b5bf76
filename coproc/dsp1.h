// The DSP-1 maths coprocessor: protocol state and its port.
#pragma once

#include <cstdint>

struct SDSP1 {
    uint8_t waiting4command;
    uint8_t first_parameter;
    uint8_t command;
    uint32_t in_count;
    uint32_t in_index;
    uint32_t out_count;
    uint32_t out_index;
    uint8_t parameters[512];
    uint8_t output[512];
};

extern SDSP1 DSP1;

void TavResetDSP1();
uint8_t TavGetDSP(uint16_t address);
void TavSetDSP(uint8_t byte, uint16_t address);
