// The frame loop, the scan-line scheduler, the IRQ sources and the timer IRQs.
#pragma once

#include <cstdint>

void TavMainLoop();
void TavDoHBlankProcessing();
void TavSetIRQ(uint8_t source);
void TavClearIRQ(uint8_t source);

// Scheduling steps shared with the timer registers and the save-state reader.
void TavRaiseIRQ(uint8_t source);
void TavReschedule();
// After a state load: the pending event rebuilt from the loaded event cycle
// and V counter.
void TavRescheduleAfterSnapshotLoad();

// Timer IRQs of the $4200 and $4207-$420A ports. TavSetHTimerEnabled sets
// the enable and the cycle of the H-timer on each line (past the line when
// off); the updates follow a new H position or V line.
void TavSetHTimerEnabled(bool on);
void TavUpdateHTimer();
void TavUpdateVTimer();
