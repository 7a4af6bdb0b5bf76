// Sprite layer (OBJ): the visible-sprite list and its drawer.
#pragma once

#include <cstdint>

// Visible sprite numbers in drawing order, ended by -1.
extern int32_t OBJList[129];
// Width, height and top line of each sprite, indexed by sprite number.
extern int32_t Sizes[129];
extern int32_t Heights[129];
extern int32_t VPositions[129];

// Rebuilds OBJList, Sizes, Heights and VPositions from PPU.OBJ.
void TavSetupOBJ();

// Draws the sprites of the band. OnMain allows the per-sprite colour-math
// plotter choice; D is the depth base of the screen being drawn.
void DrawOBJS(uint8_t OnMain, uint8_t D);
