// The frame loop, the scan-line scheduler and the IRQ sources.
#pragma once

#include <cstdint>

void TavMainLoop();
void TavDoHBlankProcessing();
void TavSetIRQ(uint8_t source);
void TavClearIRQ(uint8_t source);

// Scheduling steps shared with the timer registers and the save-state reader.
void TavRaiseIRQ(uint8_t source);
void TavReschedule();

