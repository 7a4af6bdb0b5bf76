// Mode 7 layer: the rotated and scaled 1024x1024 plane.
#pragma once

#include <cstdint>

// Each drawer paints lines StartY..EndY into Screen (8- or 16-bit pixels),
// limited to the clip ranges of layer bg (0 BG1, 1 BG2 for EXTBG).
void DrawBGMode7Background(uint8_t *Screen, int bg);
void DrawBGMode7Background16(uint8_t *Screen, int bg);
void DrawBGMode7Background16Add(uint8_t *Screen, int bg);
void DrawBGMode7Background16Add1_2(uint8_t *Screen, int bg);
void DrawBGMode7Background16Sub(uint8_t *Screen, int bg);
void DrawBGMode7Background16Sub1_2(uint8_t *Screen, int bg);
void DrawBGMode7Background16_i(uint8_t *Screen, int bg);
void DrawBGMode7Background16Add_i(uint8_t *Screen, int bg);
void DrawBGMode7Background16Add1_2_i(uint8_t *Screen, int bg);
void DrawBGMode7Background16Sub_i(uint8_t *Screen, int bg);
void DrawBGMode7Background16Sub1_2_i(uint8_t *Screen, int bg);

// Average of four 16-bit pixels of the chosen layout (low 16 bits count).
uint32_t Q_INTERPOLATE(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
