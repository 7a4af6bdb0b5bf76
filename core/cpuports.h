// Processor-side ports ($4000-$5FFF) and the controllers behind them.
#pragma once

#include <cstdint>

void TavSetCPU(uint8_t byte, uint16_t address);
uint8_t TavGetCPU(uint16_t address);

// Latches the pads (and mouse or Super Scope) once a frame, and fills the
// auto-read registers $4218-$421F when $4200 asks for it.
void TavUpdateJoypads();
void TavProcessMouse(int mouse);
void ProcessSuperScope();
// Steps IPPU.ControllerConfig to the next configuration the settings allow.
void TavNextController();

// After a state load, each held to the values the port writes give: the
// main processor's run state (before the ROM speed is applied), and the
// picture-unit fields these ports write (timer positions, mouse
// sensitivity), which the picture unit's after-load routine takes in.
void TavFixCPUAfterSnapshotLoad();
void TavFixPortFieldsAfterSnapshotLoad();
// The CPU block's filler: STP's stop and the idle-loop check (the armed
// loop's place and the count), which older files hold as zeros, the load's
// reset values. Unpacked after the load's reset.
void TavPackCPUTail(uint8_t* tail, int bytes);
void TavUnpackCPUTail(const uint8_t* tail, int bytes);
