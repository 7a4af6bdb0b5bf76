// The SA-1: its state record, register file, bus, data engines and the
// second 65c816 instance that runs its code.
//
// For the save-state tables: SSA1State's layout is pinned below (64-bit
// host). Its host pointers (OpTable, PcPtr, PcOrigin, BWRAM, OpcodePc,
// IdleAddress, WatchedByte1/2) and the two maps are not meant to be saved
// as they are: after the record, SA1Registers and the register area have
// been read back, TavFixSA1AfterSnapshotLoad() rebuilds the table, the PC,
// both BW-RAM windows, the bitmap depth and the run marks from them. The
// idle-loop fields belong to the cartridge (CMemory::ApplyROMFixes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"

// Bits of SA1.Flags.
// clang-format off
enum : uint32_t {
    SA1_FLAG_STOPPED = 0x001,      // set by STP; nothing reads it
    SA1_FLAG_TRACE = 0x002,        // TavSA1Trace() before each SA-1 instruction
    SA1_FLAG_NMI_PENDING = 0x080,  // taken before the next SA-1 instruction
    SA1_FLAG_IRQ_PENDING = 0x800,
};
// clang-format on

// SA-1 interrupt sources of SA1.IrqSources (and of the $2301 latch).
enum : uint8_t {
    SA1_IRQ_FROM_MAIN = 0x80,
    SA1_IRQ_TIMER = 0x40,
    SA1_IRQ_DMA = 0x20,
    SA1_NMI_FROM_MAIN = 0x10,
};

struct SSA1State {
    TavOpcodeTable OpTable;  // null until the SA-1 is first reset through $2200
    uint8_t Carry;
    uint8_t Zero;      // 0 means Z set
    uint8_t Negative;  // bit 7 is N
    uint8_t Overflow;
    uint32_t ProgramBank24;
    uint32_t DataBank24;
    uint32_t Flags;  // SA1_FLAG_*
    uint8_t Running;
    uint8_t NmiActive;
    uint8_t IrqSources;
    uint8_t Waiting;
    uint8_t Halted;
    uint8_t Pad0[3];
    uint8_t* PcPtr;
    uintptr_t PcOrigin;  // may lie before a buffer, so kept as an integer
    uint8_t* BWRAM;      // the SA-1's window at $6000-$7FFF
    uint8_t* OpcodePc;
    uint8_t* IdleAddress;  // host address of the SA-1's waiting loop, or null
    uint32_t IdleCount;
    uint32_t Pad1;
    uint8_t* WatchedByte1;  // a main-processor write here wakes the SA-1
    uint8_t* WatchedByte2;
    uintptr_t ReadMap[TAV_BLOCKS];
    uintptr_t WriteMap[TAV_BLOCKS];
    int16_t OpA;
    int16_t OpB;
    int32_t ArithmeticMode;  // 0 multiply, 1 divide, 2 and 3 multiply-accumulate
    int64_t Sum;
    uint8_t SumOverflow;
    uint8_t VirtualBitmapFormat;  // bits per pixel of the bitmap views: 2 or 4
    uint8_t CharConversion;       // nonzero arms conversion type 1; row counter of type 2
    uint8_t BitPosition;
    uint8_t RamBlock[TAV_BLOCKS];
};

static_assert(sizeof(void*) == 8, "the SA-1 record's layout is pinned for 64-bit hosts");
static_assert(offsetof(SSA1State, Carry) == 8);
static_assert(offsetof(SSA1State, ProgramBank24) == 12);
static_assert(offsetof(SSA1State, Flags) == 20);
static_assert(offsetof(SSA1State, Running) == 24);
static_assert(offsetof(SSA1State, Halted) == 28);
static_assert(offsetof(SSA1State, PcPtr) == 32);
static_assert(offsetof(SSA1State, IdleCount) == 72);
static_assert(offsetof(SSA1State, WatchedByte2) == 88);
static_assert(offsetof(SSA1State, ReadMap) == 96);
static_assert(offsetof(SSA1State, WriteMap) == 96 + 8 * TAV_BLOCKS);
static_assert(offsetof(SSA1State, OpA) == 96 + 16 * TAV_BLOCKS);
static_assert(offsetof(SSA1State, ArithmeticMode) == 100 + 16 * TAV_BLOCKS);
static_assert(offsetof(SSA1State, Sum) == 104 + 16 * TAV_BLOCKS);
static_assert(offsetof(SSA1State, SumOverflow) == 112 + 16 * TAV_BLOCKS);
static_assert(offsetof(SSA1State, BitPosition) == 115 + 16 * TAV_BLOCKS);
static_assert(offsetof(SSA1State, RamBlock) == 116 + 16 * TAV_BLOCKS);
static_assert(sizeof(SSA1State) == 120 + 17 * TAV_BLOCKS);
// The fields of SA1 that state files keep, in file order: X(field, kind),
// kind INT for one integer. The rest is rebuilt by TavFixSA1AfterSnapshotLoad.
// clang-format off
#define TAV_SA1_SAVED_FIELDS(X)                                                                           \
    X(Flags, INT) X(NmiActive, INT) X(IrqSources, INT) X(Waiting, INT) X(OpA, INT) X(OpB, INT)          \
    X(ArithmeticMode, INT) X(Sum, INT) X(SumOverflow, INT)
// clang-format on

extern SSA1State SA1;

// The SA-1 instance's handler tables, laid out as the main CPU's.
extern const TavOpcodeHandler TavSA1OpcodesM1X1[256];
extern const TavOpcodeHandler TavSA1OpcodesM1X0[256];
extern const TavOpcodeHandler TavSA1OpcodesM0X0[256];
extern const TavOpcodeHandler TavSA1OpcodesM0X1[256];

// C, Z, N and V live apart from SA1Registers.P while the SA-1 runs.
void SA1PackStatus();    // split flags into the low byte of SA1Registers.P
void SA1UnpackStatus();  // low byte of SA1Registers.P into the split flags
// Picks SA1.OpTable from E, M and X; clears the high bytes of X and Y when X is 1.
void SA1SelectOpcodeTable();
// The SA-1's handler table for a status word, changing nothing.
TavOpcodeTable SA1OpcodeTableFor(uint16_t p);

// Lifecycle.
void TavSA1Init();                  // power-on state, from every machine reset
void TavSA1Reset();                 // processor reset, when $2200 bit 5 falls
// The record's one-bit marks and its arithmetic mode, held to what the
// processor and the registers give them: once the record is read, with or
// without an SA-1 on the cartridge.
void TavFixSA1FieldsAfterSnapshotLoad();
void TavFixSA1AfterSnapshotLoad();  // after SA1, SA1Registers and the register area were read
// The SA1 block's filler: the SA-1's idle-loop count and whether it slept
// (in WAI or its waiting loop), which a load keeps. Older files hold zeros
// there: the count stays as the session had it and the load wakes the SA-1.
void TavPackSA1Tail(uint8_t* tail, int bytes);
void TavUnpackSA1Tail(const uint8_t* tail, int bytes);

// Scheduling: called by the frame loop after each main-CPU instruction
// while SA1.Running is 1; up to three SA-1 instructions.
void TavSA1MainLoop();
void TavSA1ExecuteDuringSleep();
void TavSA1Opcode_IRQ();
void TavSA1Opcode_NMI();
// Writes the SA-1's trace line (the debugger's tracer).
void TavSA1Trace();

// The register file, reached by both processors ($2200-$23FF).
void TavSetSA1(uint8_t byte, uint32_t address);
uint8_t TavGetSA1(uint32_t address);

// The SA-1's bus: 24-bit addresses through SA1.ReadMap / SA1.WriteMap. No
// cost, no modified marks, no wake-ups.
uint8_t TavSA1GetByte(uint32_t address);
uint16_t TavSA1GetWord(uint32_t address);
void TavSA1SetByte(uint8_t byte, uint32_t address);
void TavSA1SetWord(uint16_t word, uint32_t address);
void TavSA1SetPCBase(uint32_t address);
// A read through the SA-1's map that changes nothing: the register block
// gives its stored image bytes. For tools and the bit-stream reader.
uint8_t TavSA1PeekByte(uint32_t address);

// Bank switching and the SA-1's BW-RAM window.
void TavSetSA1MemMap(uint32_t slot, uint8_t byte);
// All four bank windows from $2220-$2223 as the register image holds them:
// at every reset and after every state load.
void TavSA1ApplyBankRegisters();
void TavSA1SetBWRAMMemMap(uint8_t byte);

// The data engines, started by register writes and reads.
void TavSA1DMA();
void TavSA1CharConv2();
void TavSA1ReadVariableLengthData(uint8_t advance, uint8_t noShift);
