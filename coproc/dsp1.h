// The DSP-1 maths coprocessor: protocol state, command state and its port.
#pragma once

#include <cstddef>
#include <cstdint>

// Protocol state: what the port has taken of the current command and what
// is left to read of the last results.
struct SDSP1 {
    uint8_t waiting;          // 1: the next even-address byte is a command
    uint8_t first_parameter;  // 1: a command byte came, no parameter byte yet
    uint8_t command;          // the command being fed or computed last
    uint8_t spare;
    int32_t params_left;
    int32_t param_index;
    int32_t results_left;
    int32_t result_index;
    int16_t parameters[10];
    int16_t results[10];
};
static_assert(sizeof(SDSP1) == 60);
static_assert(offsetof(SDSP1, params_left) == 4);
static_assert(offsetof(SDSP1, parameters) == 20);
static_assert(offsetof(SDSP1, results) == 40);

extern SDSP1 DSP1;

// Sine and cosine in 256 steps per turn, scaled by 65536.
extern const int32_t SinTable2[256];
extern const int32_t CosTable2[256];

// Projection state: the parameters of command 0x02, what it derives for the
// raster (0x0A) and projection (0x06) commands, and the raster's last line.
extern int16_t Op02FX, Op02FY, Op02FZ, Op02LFE, Op02LES, Op02AAS, Op02AZS;
extern int16_t Op02CX, Op02CY, Op02CXF, Op02CYF, Op02VOF, Op02VVA;
extern int16_t Op0AVS, Op0AA, Op0AB, Op0AC, Op0AD;
extern int16_t Op1CX1, Op1CY1, Op1CZ1, Op1CX2, Op1CY2, Op1CZ2, Op1CX3, Op1CY3, Op1CZ3;
extern double ViewerX1, ViewerY1, ViewerZ1, ViewerX, ViewerY, ViewerZ;
extern double ScreenX, ScreenY, ScreenZ, ScreenLX1, ScreenLY1, ScreenLZ1;
extern double RasterLX, RasterLY, RasterLZ, RasterRX, RasterRY, RasterRZ;
extern double RasterLSlopeX, RasterLSlopeY, RasterLSlopeZ, RasterRSlopeX, RasterRSlopeY, RasterRSlopeZ;
extern double GroundLX, GroundLY, GroundRX, GroundRY, Distance, NumberOfSlope;

// Attitude state: row-major 4x4 matrices (row 3 the translation row); the
// attitude commands fill matrix0-2 and matrixI0-2 for the conversions.
extern double matrix[4][4], xmat[4][4], ymat[4][4], zmat[4][4];
extern double matrix0[4][4], matrix1[4][4], matrix2[4][4];
extern double matrixI0[4][4], matrixI1[4][4], matrixI2[4][4];

// Machine reset: waits for a command; the command state is kept.
void TavResetDSP1();
// Returns every command global above to its start-up zero.
void TavClearDSP1Commands();
uint8_t TavGetDSP(uint16_t address);
void TavSetDSP(uint8_t byte, uint16_t address);

// A double as the DSP-1 stores it: the integer part toward zero, of which
// the low 16 bits are kept; infinities and NaN give 0.
int16_t TruncateToWord(double v);
