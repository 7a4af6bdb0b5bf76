// The SA-1: its state record, register ports, bus and processor instance.
#pragma once

#include <cstdint>

#include "core/globals.h"
#include "core/memmap.h"

struct SSA1State {
    TavOpcodeTable OpTable;     // null until the SA-1 is first reset through $2200
    uint8_t Carry;
    uint8_t Zero;               // 0 means Z set
    uint8_t Negative;           // bit 7 is N
    uint8_t Overflow;
    uint32_t ProgramBank24;
    uint32_t DataBank24;
    uint32_t Flags;             // bit 0 STP, bit 1 trace, 0x800 IRQ pending
    uint8_t Running;
    uint8_t NmiActive;
    uint8_t IrqSources;
    uint8_t Waiting;
    uint8_t Halted;
    uint8_t* PcPtr;
    uintptr_t PcOrigin;
    uint8_t* BWRAM;
    uint8_t* OpcodePc;
    uint8_t* IdleAddress;       // host address of the SA-1's waiting loop, or null
    uint32_t IdleCount;
    uint8_t* WatchedByte1;      // a main-processor write here wakes the SA-1
    uint8_t* WatchedByte2;
    uintptr_t ReadMap[TAV_BLOCKS];
    uintptr_t WriteMap[TAV_BLOCKS];
    int16_t OpA;
    int16_t OpB;
    int32_t ArithmeticMode;
    int64_t Sum;
    uint8_t SumOverflow;
    uint8_t VirtualBitmapFormat;
    uint8_t CharConversion;     // nonzero arms character conversion type 1
    uint8_t BitPosition;
    uint8_t RamBlock[TAV_BLOCKS];
};

// The fields of SA1 that state files keep, in file order: X(field, kind),
// kind INT for one integer. The rest is rebuilt by TavFixSA1AfterSnapshotLoad.
#define TAV_SA1_SAVED_FIELDS(X)                                                                           \
    X(Flags, INT) X(NmiActive, INT) X(IrqSources, INT) X(Waiting, INT) X(OpA, INT) X(OpB, INT)          \
    X(ArithmeticMode, INT) X(Sum, INT) X(SumOverflow, INT)

extern SSA1State SA1;


void TavSA1Init();
void TavSA1MainLoop();
void TavSA1ExecuteDuringSleep();
void TavSetSA1(uint8_t byte, uint32_t address);
uint8_t TavGetSA1(uint32_t address);
void TavFixSA1AfterSnapshotLoad();

uint8_t TavSA1GetByte(uint32_t address);
uint16_t TavSA1GetWord(uint32_t address);
void TavSA1SetByte(uint8_t byte, uint32_t address);
void TavSA1SetWord(uint16_t word, uint32_t address);
void TavSA1SetPCBase(uint32_t address);
