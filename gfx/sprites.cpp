#include "gfx/sprites.h"

int32_t OBJList[129] = {-1};
int32_t Sizes[129];
int32_t VPositions[129];

void TavSetupOBJ() {}
void DrawOBJS(uint8_t, uint8_t) {}
