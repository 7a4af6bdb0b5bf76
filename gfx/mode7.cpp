#include "gfx/mode7.h"

void DrawBGMode7Background(uint8_t *, int) {}
void DrawBGMode7Background16(uint8_t *, int) {}
void DrawBGMode7Background16Add(uint8_t *, int) {}
void DrawBGMode7Background16Add1_2(uint8_t *, int) {}
void DrawBGMode7Background16Sub(uint8_t *, int) {}
void DrawBGMode7Background16Sub1_2(uint8_t *, int) {}
void DrawBGMode7Background16_i(uint8_t *, int) {}
void DrawBGMode7Background16Add_i(uint8_t *, int) {}
void DrawBGMode7Background16Add1_2_i(uint8_t *, int) {}
void DrawBGMode7Background16Sub_i(uint8_t *, int) {}
void DrawBGMode7Background16Sub1_2_i(uint8_t *, int) {}

uint32_t Q_INTERPOLATE(uint32_t a, uint32_t, uint32_t, uint32_t) { return a; }
