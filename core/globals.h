// Global records of the machine: the run configuration, the main processor's
// run state and interpreter state, the 65c816 register files, the feature-use
// record and the breakpoint slots.
#pragma once

#include <cstddef>
#include <cstdint>

// Run configuration: zeroed and given defaults at start-up, then set by the
// command line and by the cartridge loader.
struct SRunConfig {
    uint8_t APUEnabled;
    uint8_t SpeedHacks;
    uint8_t SoundSkip;
    int32_t LineCycles;
    int32_t HBlankCycle;
    int32_t Ratio;
    uint8_t NoIrq;
    uint8_t Paused;
    uint8_t TraceDma;
    uint8_t TraceHdma;
    uint8_t TraceVram;
    uint8_t TraceUnknownRegisters;
    uint8_t TraceDsp;
    uint8_t SwapJoypads;
    uint8_t ForcePal;
    uint8_t ForceNtsc;
    uint8_t PalTiming;
    uint32_t FrameTimePal;
    uint32_t FrameTimeNtsc;
    uint32_t FrameTimeInUse;
    uint32_t FrameSkip;
    uint8_t ForceLoROM;
    uint8_t ForceHiROM;
    uint8_t ForceHeader;
    uint8_t ForceNoHeader;
    uint8_t ForceInterleaved;
    uint8_t ForceInterleaved2;
    uint8_t ForceNoInterleave;
    uint8_t ForceSuperFX;
    uint8_t ForceNoSuperFX;
    uint8_t ForceDSP1;
    uint8_t ForceNoDSP1;
    uint8_t ForceSA1;
    uint8_t ForceNoSA1;
    uint8_t MultiPlayer5Wanted;
    uint8_t MouseWanted;
    uint8_t SuperScopeWanted;
    int32_t FirstController;
    uint8_t MultiPlayer5;
    uint8_t SuperScope;
    uint8_t Mouse;
    uint8_t HasSuperFX;
    uint8_t HasDSP1;
    uint8_t HasSA1;
    int32_t SoundQuality;
    uint8_t TraceSoundDsp;
    uint8_t Stereo;
    uint8_t ReverseStereo;
    uint8_t SixteenBitSound;
    int32_t BufferSize;
    uint8_t Envx;
    uint8_t NoEcho;
    uint8_t NoSampleCaching;
    uint8_t NoMasterVolume;
    uint8_t SoundSync;
    uint8_t InterpolatedSound;
    uint8_t ThreadSound;
    uint8_t SoundOn;
    uint8_t AltDecoding;
    uint8_t Sixteen;
    uint8_t Transparency;
    uint8_t HiRes;
    uint8_t Mode7Smoothing;
    uint8_t Layering;
    uint8_t NoWindows;
    uint8_t ForceTransparency;
    uint8_t ForceNoTransparency;
    uint8_t NoHdma;
    uint8_t DisplayFrameRate;
    uint8_t TimerIrqFix;
    uint8_t BG3ScrollFix;
    uint8_t GsuTimeSliceFix;
    uint8_t TitleFlag4;
    int32_t SramSaveDelay;
    uint8_t CheatsOn;
    uint8_t NmiClearsFlags;  // NMI-flag switch: native NMIs clear D, X and M (no option sets it)
};

// Run flags of CPU.RunFlags.
enum : uint32_t {
    RUNFLAG_STOP = 0x001,
    RUNFLAG_TRACE = 0x002,
    RUNFLAG_SINGLE_STEP = 0x004,
    RUNFLAG_BREAKPOINTS = 0x008,
    RUNFLAG_END_OF_FRAME = 0x010,
    RUNFLAG_NMI_PENDING = 0x080,
    RUNFLAG_FRAME_ADVANCE = 0x200,
    RUNFLAG_IRQ_PENDING = 0x800,
};

// IRQ sources of CPU.IrqSources.
enum : uint8_t {
    IRQ_HTIMER = 0x01,
    IRQ_VTIMER = 0x02,
    IRQ_SUPERFX = 0x04,
    IRQ_SA1_DMA = 0x20,
    IRQ_SA1 = 0x80,
};

// Scan-line event kinds of CPU.EventKind.
enum : uint8_t {
    EVENT_HBLANK_START = 0,
    EVENT_LINE_END = 1,
    EVENT_HTIMER = 2,
};

// The main processor's run state. The program counter is a host pointer that
// always lies inside an allocation (the guard zones of CMemory see to that);
// its origin may lie before one, so it is kept as an integer.
struct SCpuRunState {
    uint32_t RunFlags;
    uint8_t SkipNextBranch;
    uint8_t NmiLineActive;
    uint8_t IrqSources;
    uint8_t InWai;
    uint8_t DmaActive;
    uint8_t EventKind;
    uint8_t* PcPtr;
    uintptr_t PcOrigin;
    uint8_t* OpcodePc;
    uint8_t* IdleAddress;
    int32_t IdleCount;
    int32_t CycleCount;
    int32_t EventCycle;
    int32_t VLine;
    int32_t FetchCost;
    int32_t FetchCost2;
    int32_t HighBankRomCost;
    int32_t SramSaveTimer;
    uint8_t SramDirty;
    int32_t NmiDelay;
    uint8_t BrkSeen;
    uint8_t Mode2Tried;
    uint8_t Stopped;  // STP halted the machine; the debugger's stops are the session's
    // The frame loop returned on the stop flag after its checks before an
    // instruction: going on from the stop makes them once, not again.
    uint8_t StopAfterChecks;
    int32_t NmiCountdown;
};

// The fields of CPU that state files keep, in file order. Each list entry is
// X(field, kind), kind INT for one integer or BYTES, WORDS, DWORDS for an
// array of that element width; the state tables are built from these lists.
// clang-format off
#define TAV_CPU_SAVED_FIELDS(X)                                                                           \
    X(RunFlags, INT) X(SkipNextBranch, INT) X(NmiLineActive, INT) X(IrqSources, INT) X(InWai, INT)      \
    X(EventKind, INT) X(CycleCount, INT) X(EventCycle, INT) X(VLine, INT) X(FetchCost, INT)             \
    X(FetchCost2, INT) X(HighBankRomCost, INT)
// clang-format on

// The layout is pinned for 64-bit hosts, the only ones built for.
static_assert(sizeof(void*) == 8);
static_assert(offsetof(SCpuRunState, RunFlags) == 0);
static_assert(offsetof(SCpuRunState, SkipNextBranch) == 4);
static_assert(offsetof(SCpuRunState, EventKind) == 9);
static_assert(offsetof(SCpuRunState, PcPtr) == 16);
static_assert(offsetof(SCpuRunState, PcOrigin) == 24);
static_assert(offsetof(SCpuRunState, IdleCount) == 48);
static_assert(offsetof(SCpuRunState, CycleCount) == 52);
static_assert(offsetof(SCpuRunState, HighBankRomCost) == 72);
static_assert(offsetof(SCpuRunState, SramDirty) == 80);
static_assert(offsetof(SCpuRunState, Stopped) == 90);
static_assert(offsetof(SCpuRunState, StopAfterChecks) == 91);
static_assert(offsetof(SCpuRunState, NmiCountdown) == 92);
static_assert(sizeof(SCpuRunState) == 96);

using TavOpcodeTable = void (*const*)();

// The interpreter's working state.
struct SCpuInterp {
    TavOpcodeTable OpTable;
    uint8_t Carry;
    uint8_t Zero;      // 0 means Z set
    uint8_t Negative;  // bit 7 is N
    uint8_t Overflow;
    uint8_t Executing;
    uint32_t ProgramBank24;
    uint32_t DataBank24;
    uint32_t FramesRun;
    uint32_t LinesRun;
    uint32_t AdvanceFrames;
};
// Not saved: the state readers rebuild it from Registers.
static_assert(offsetof(SCpuInterp, OpTable) == 0);
static_assert(offsetof(SCpuInterp, Carry) == 8);
static_assert(offsetof(SCpuInterp, Executing) == 12);
static_assert(offsetof(SCpuInterp, ProgramBank24) == 16);
static_assert(offsetof(SCpuInterp, AdvanceFrames) == 32);
static_assert(sizeof(SCpuInterp) == 40);

// A 65c816 register file (main processor and SA-1).
struct SRegisterFile {
    uint8_t PB;
    uint8_t DB;
    uint16_t P;  // bit 8 is the emulation flag
    uint16_t A;
    uint16_t D;
    uint16_t S;
    uint16_t X;
    uint16_t Y;
    uint16_t PC;
};
// Saved whole, in this order (the main processor's and the SA-1's alike).
// clang-format off
#define TAV_REGISTERS_SAVED_FIELDS(SAVED)                                                                 \
    SAVED(PB, INT) SAVED(DB, INT) SAVED(P, INT) SAVED(A, INT) SAVED(D, INT) SAVED(S, INT) SAVED(X, INT)  \
    SAVED(Y, INT) SAVED(PC, INT)
// clang-format on
static_assert(sizeof(SRegisterFile) == 16);
static_assert(offsetof(SRegisterFile, P) == 2);
static_assert(offsetof(SRegisterFile, PC) == 14);

// Status flags of Registers.P.
enum : uint16_t {
    FLAG_C = 0x01,
    FLAG_Z = 0x02,
    FLAG_I = 0x04,
    FLAG_D = 0x08,
    FLAG_X = 0x10,
    FLAG_M = 0x20,
    FLAG_V = 0x40,
    FLAG_N = 0x80,
    FLAG_E = 0x100,
};

// H-DMA channel record of the feature-use report (12 bytes).
struct SFeatureHdma {
    uint8_t Used;
    uint8_t BToA;
    uint8_t Indirect;
    uint8_t BAddress;
    uint8_t Mode;
    uint8_t Spare[7];
};
static_assert(sizeof(SFeatureHdma) == 12);

// Byte marks of the hardware features a game used; they never change emulation.
struct SFeatureUse {
    uint8_t EmulationMode;
    uint8_t DecimalMode;
    uint8_t MoveX8;
    uint8_t MoveA8;
    uint8_t Interlace;
    uint8_t Lines240;
    uint8_t PseudoHiRes;
    uint8_t Spare1;
    SFeatureHdma Hdma[8];
    uint8_t Modes[8];
    uint8_t Mode7Rotate;
    uint8_t Mode7Flip;
    uint8_t Mode7ExtBg;
    uint8_t DirectColour;
    uint8_t MatrixMultiply;
    uint8_t OamRead;
    uint8_t VramRead;
    uint8_t CgramRead;
    uint8_t WramRead;
    uint8_t DmaRead;
    uint8_t VramIncrement;
    uint8_t VramFullGraphic;
    uint8_t VIrqUsed;
    uint8_t HIrqUsed;
    uint16_t VIrqLine;
    uint16_t HIrqPos;
    uint8_t BeamLatched;
    uint8_t HPosRead;
    uint8_t VPosRead;
    uint8_t FastRom;
    uint8_t Window1Layers[6];
    uint8_t Window2Layers[6];
    uint8_t SpritePriorityRotation;
    uint8_t SubScreen;
    uint8_t SubScreenAdd;
    uint8_t SubScreenSubtract;
    uint8_t FixedColourAdd;
    uint8_t FixedColourSubtract;
    uint8_t Mosaic;
    uint8_t ObjInterlace;
    uint8_t DmaChannels;
    uint8_t DmaChannelsUsed;
    uint8_t OamAddressRead;
    uint8_t BgOffsetRead;
    uint8_t Mode7MatrixRead;
    uint8_t HdmaChannelsEver;
    uint8_t HdmaChannels;
    uint8_t Spare2;
    uint16_t UnknownPpuRead;
    uint16_t UnknownPpuWrite;
    uint16_t UnknownCpuRead;
    uint16_t UnknownCpuWrite;
    uint16_t UnknownDspRead;
    uint16_t UnknownDspWrite;
};
static_assert(sizeof(SFeatureUse) == 174);
static_assert(offsetof(SFeatureUse, Modes) == 104);
static_assert(offsetof(SFeatureUse, VIrqLine) == 126);
static_assert(offsetof(SFeatureUse, UnknownPpuRead) == 162);

// One debugger breakpoint: state 0 off, 1 on, 2 pass once.
struct SBreakpointSlot {
    uint8_t State;
    uint8_t Bank;
    uint16_t Address;
};
static_assert(sizeof(SBreakpointSlot) == 4);

constexpr int TAV_BREAKPOINTS = 6;

extern SRunConfig Settings;
extern SCpuRunState CPU;
extern SCpuInterp ICPU;
extern SRegisterFile Registers;
extern SRegisterFile SA1Registers;
extern SFeatureUse missing;
extern SBreakpointSlot TavBreakpoint[TAV_BREAKPOINTS];

// The one report hook of every subsystem (types: 0 trace, 2 mismatch warning,
// 3 information, 4 failure of a requested operation). The host port defines it.
void TavMessage(int type, int number, const char* text);

// Shared 513-byte text buffer for formatted reports.
extern char String[513];
