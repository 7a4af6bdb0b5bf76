// Stand-in tables until the instruction set lands.
#include "core/cpuops.h"

uint32_t OpAddress;
uint8_t Work8;
uint16_t Work16;
uint32_t Work32;
uint8_t Ans8;
uint16_t Ans16;
uint32_t Ans32;
int8_t Int8;
int16_t Int16;
int32_t Int32;
uint8_t A1, A2, A3, A4;
uint8_t W1, W2, W3, W4;

namespace {
void OpStandIn() {}
}  // namespace

const TavOpcodeHandler TavOpcodesM1X1[256] = {
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
};
const TavOpcodeHandler TavOpcodesM1X0[256] = {
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
};
const TavOpcodeHandler TavOpcodesM0X0[256] = {
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
};
const TavOpcodeHandler TavOpcodesM0X1[256] = {
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
    OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn, OpStandIn,
};

void PackStatus() {}
void UnpackStatus() {}
void SelectOpcodeTable() {}
void TavOpcode_IRQ() {}
void TavOpcode_NMI() {}
void TavCheckPCBank() {}
