// Sound CPU records, sound RAM bus with its I/O page, timers, reset and the
// stepping entry points the machine core calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Bit of SSoundUnit::DebugFlags: trace every sound-CPU instruction.
constexpr uint8_t APU_DEBUG_TRACE = 0x02;

// The sound unit, saved whole in state files.
struct SSoundUnit {
    int32_t Clock;              // master-clock units, same scale as the main CPU's count
    uint8_t IplRomShown;        // 1 while the IPL image sits at $FFC0-$FFFF
    uint8_t DebugFlags;         // bit 1: trace every sound-CPU instruction
    uint8_t KeyedVoices;        // voices keyed on (S-DSP side keeps it)
    uint8_t OutPorts[4];        // what the sound CPU last wrote to $F4-$F7
    uint8_t DSPRegisters[128];  // S-DSP register file
    uint8_t RamUnderIpl[64];    // RAM beneath the IPL image, always written
    uint16_t TimerValue[3];     // ticks towards the target
    uint16_t TimerTarget[3];    // 1..256
    uint8_t TimerEnabled[3];
    uint8_t TimerTargetSet[3];
};
static_assert(sizeof(SSoundUnit) == 224);
static_assert(offsetof(SSoundUnit, Clock) == 0);
static_assert(offsetof(SSoundUnit, IplRomShown) == 4);
static_assert(offsetof(SSoundUnit, DebugFlags) == 5);
static_assert(offsetof(SSoundUnit, KeyedVoices) == 6);
static_assert(offsetof(SSoundUnit, OutPorts) == 7);
static_assert(offsetof(SSoundUnit, DSPRegisters) == 11);
static_assert(offsetof(SSoundUnit, RamUnderIpl) == 139);
static_assert(offsetof(SSoundUnit, TimerValue) == 204);
static_assert(offsetof(SSoundUnit, TimerTarget) == 210);
static_assert(offsetof(SSoundUnit, TimerEnabled) == 216);
static_assert(offsetof(SSoundUnit, TimerTargetSet) == 219);
// The fields state files keep, in file order: X(field, kind), kind INT for
// one integer or BYTES, WORDS, DWORDS for an array of that element width.
// clang-format off
#define TAV_APU_SAVED_FIELDS(X)                                                                           \
    X(Clock, INT) X(IplRomShown, INT) X(DebugFlags, INT) X(KeyedVoices, INT) X(OutPorts, BYTES)         \
    X(DSPRegisters, BYTES) X(RamUnderIpl, BYTES) X(TimerValue, WORDS) X(TimerTarget, WORDS)             \
    X(TimerEnabled, BYTES) X(TimerTargetSet, BYTES)
// clang-format on

// "No poll recorded yet": never equal to a 16-bit PC.
constexpr int32_t APU_NO_POLL = -1;

// The interpreter's working state. Positions in RAM are held as 16-bit
// indices, so nothing here can point outside the sound RAM.
struct SSoundCpuCore {
    uint16_t PC;              // address of the next opcode
    uint8_t* RAM;             // 64 KB sound RAM
    uint16_t DirectPageBase;  // 0x0000 or 0x0100, following P bit 5
    uint8_t Running;
    uint8_t MemBit;           // bit number of the last m.b operand
    uint32_t OperandAddress;  // last absolute effective address
    int32_t PollPC;           // PC of the last port/counter read, or APU_NO_POLL
    int32_t PollPCPrevious;   // PollPC before that read, or APU_NO_POLL
    uint32_t WakeCount;       // idle-detection counter
    uint8_t* SampleShadow;    // 64 KB shadow of RAM for the sample cache
    uint8_t* SampleCache;     // 256 KB decoded samples (int16, little-endian)
    uint8_t CarryFlag;        // 0 or 1
    uint8_t NZValue;          // N = bit 7, Z = (value == 0)
    uint8_t OverflowFlag;     // 0 or 1
    int32_t ClocksPerCycle;
    int32_t ClocksPerTwoCycles;
};
static_assert(offsetof(SSoundCpuCore, PC) < offsetof(SSoundCpuCore, RAM));
static_assert(offsetof(SSoundCpuCore, RAM) < offsetof(SSoundCpuCore, DirectPageBase));
static_assert(offsetof(SSoundCpuCore, DirectPageBase) < offsetof(SSoundCpuCore, Running));
static_assert(offsetof(SSoundCpuCore, WakeCount) < offsetof(SSoundCpuCore, SampleShadow));
static_assert(offsetof(SSoundCpuCore, OverflowFlag) < offsetof(SSoundCpuCore, ClocksPerCycle));

// The SPC700 register file as saved in state files.
struct SSoundCpuRegs {
    uint8_t P;    // N V P B H I Z C
    uint16_t YA;  // A low byte, Y high byte
    uint8_t X;
    uint8_t S;
    uint16_t PC;
};
static_assert(sizeof(SSoundCpuRegs) == 8);
static_assert(offsetof(SSoundCpuRegs, P) == 0);
static_assert(offsetof(SSoundCpuRegs, YA) == 2);
static_assert(offsetof(SSoundCpuRegs, X) == 4);
static_assert(offsetof(SSoundCpuRegs, S) == 5);
static_assert(offsetof(SSoundCpuRegs, PC) == 6);
#define TAV_APU_REGISTERS_SAVED_FIELDS(SAVED) SAVED(P, INT) SAVED(YA, INT) SAVED(X, INT) SAVED(S, INT) SAVED(PC, INT)

extern SSoundUnit APU;
extern SSoundCpuCore IAPU;
extern SSoundCpuRegs APURegisters;

// The mixer on the host's sound thread reads sample blocks and the sample
// directory out of sound RAM while the sound CPU runs. Every store the
// emulation thread makes into sound RAM while the stream may mix goes through
// StoreSoundRAM and the mixer reads through LoadSoundRAM: relaxed atomic byte
// accesses, plain moves on the usual hosts, so neither side needs the lock and
// each byte the mixer sees is either the old or the new one.
inline void StoreSoundRAM(uint32_t address, uint8_t byte)
{
    std::atomic_ref<uint8_t>(IAPU.RAM[address & 0xFFFF]).store(byte, std::memory_order_relaxed);
}
inline uint8_t LoadSoundRAM(uint32_t address)
{
    return std::atomic_ref<uint8_t>(IAPU.RAM[address & 0xFFFF]).load(std::memory_order_relaxed);
}

// The 64-byte IPL boot ROM; its reset vector is $FFC0.
extern const uint8_t APUROM[64];

constexpr uint32_t APU_RAM_SIZE = 0x10000;
constexpr uint32_t APU_SHADOW_SIZE = 0x10000;
constexpr uint32_t APU_CACHE_SIZE = 0x40000;

// Lifetime.
bool TavInitAPU();
void TavDeinitAPU();
void TavResetAPU();

// The sound CPU's bus, through the I/O page rules.
uint8_t TavAPUGetByteZ(uint8_t offset);
void TavAPUSetByteZ(uint8_t byte, uint8_t offset);
uint8_t TavAPUGetByte(uint32_t address);
void TavAPUSetByte(uint8_t byte, uint32_t address);
void TavSetAPUControl(uint8_t byte);
void TavSetAPUTimer(uint16_t address, uint8_t byte);
void STOP(const char* text);

// Idle check of a taken polling branch whose target is PollPC or
// PollPCPrevious.
void TavAPUPollBranch();

// Flags between IAPU and APURegisters.P.
void TavAPUPackStatus();
void TavAPUUnpackStatus();

// Main-CPU side of the ports $2140-$217F (port = address & 3). The write
// stores into the sound CPU's input port; the read returns the output port
// (the caller substitutes its own value while Settings.APUEnabled is 0).
void TavAPUPortWrite(uint8_t byte, uint32_t address);
uint8_t TavAPUPortRead(uint32_t address);

// Stepping, called by the machine core.
// Catch-up before each main-CPU instruction:
// runs while APU.Clock <= cycles; Running is tested once, before the loop,
// so an instruction that stops the sound CPU does not end it.
void TavAPUCatchUpLoop(int32_t cycles);
inline void TavAPUCatchUp(int32_t cycles)
{
    if (IAPU.Running && APU.Clock <= cycles)
        TavAPUCatchUpLoop(cycles);
}
// Catch-up after an A-to-B DMA transfer: Running is tested before every
// instruction, so one that stops the sound CPU ends the catch-up.
void TavAPUCatchUpWhileRunning(int32_t cycles);
// Idle-skip run-ahead: with ICPU.Executing 0, runs at least one instruction
// and until APU.Clock >= CPU.EventCycle.
void TavAPURunAhead();
// Line-end rebase: lowers APU.Clock by Settings.LineCycles, or zeroes it
// while the sound CPU is stopped.
void TavAPULineRebase();
// Line-end timers; line is the line counter after it advanced.
void TavAPUAdvanceTimers(int32_t line);
// Frame-end packing: IAPU.PC and the split flags into APURegisters.
void TavAPUPackRegisters();
// After a state load: PC, flags and direct page from APURegisters.
void TavAPUUnpackRegisters();
// After a state load, as soon as the sound unit's block is in (so that a
// load failing later leaves nothing out of range): its fields held to the
// values the I/O page writes give them. The trace writes a log line per
// instruction: a file may not switch it, so its bit keeps the value it had
// before the load.
void TavFixAPUAfterSnapshotLoad(uint8_t debug_flags_before);

// The sound CPU's part of the voice block's filler in state files (116
// bytes): its idle-check state and whether the idle check (or SLEEP) had
// stopped it. Zeros, from a file written without it, load as before.
void TavPackSoundCpuTail(uint8_t* tail, int bytes);
void TavUnpackSoundCpuTail(const uint8_t* tail, int bytes);
// After a state load with the sound group: the sound CPU runs, unless the
// state's tail says it was stopped; then it stays stopped where it was.
void TavAPURunAfterSnapshotLoad();
