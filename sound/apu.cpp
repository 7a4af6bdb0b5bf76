// Sound CPU records, the sound RAM bus with its I/O page, the timers, the
// sound reset and the stepping the machine core drives.
#include "sound/apu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/globals.h"
#include "sound/apudebug.h"
#include "sound/soundux.h"
#include "sound/spc700.h"
#include "tools/snapshot.h"

SSoundUnit APU;
SSoundCpuCore IAPU;
SSoundCpuRegs APURegisters;

// The sound module's IPL boot ROM: clears the zero page, signals $AA/$BB on
// ports 0 and 1 and runs the upload protocol.
// clang-format off
const uint8_t APUROM[64] = {
    /* FFC0 */ 0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    /* FFD0 */ 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    /* FFE0 */ 0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    /* FFF0 */ 0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};
// clang-format on

namespace {

// The lowest the sound clock goes: far below any real lag, far above overflow.
constexpr int32_t kApuClockFloor = INT32_MIN / 2;

// Set by a loaded state whose sound CPU was stopped; taken by the reader once
// the sound group is in, cleared by every reset.
bool g_stopped_in_state = false;

// The longest timer period; a target byte of 0 gives it.
constexpr uint16_t kTimerPeriod = 256;
inline uint16_t TargetOfByte(uint8_t byte) { return byte ? byte : kTimerPeriod; }

// A target of 0 (after reset, or brought by a state file) counts as 256, so
// the line-end loops always end.
inline uint16_t TimerTargetOf(int n) { return APU.TimerTarget[n] ? APU.TimerTarget[n] : kTimerPeriod; }

inline void RecordPoll()
{
    IAPU.PollPCPrevious = IAPU.PollPC;
    IAPU.PollPC = IAPU.PC;
}

uint8_t ReadIO(uint32_t address)
{
    switch (address) {
    case 0xF3: return TavGetAPUDSP();
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: RecordPoll(); return IAPU.RAM[address];
    case 0xFD:
    case 0xFE:
    case 0xFF: {
        // The 4-bit counters clear on read.
        RecordPoll();
        uint8_t v = IAPU.RAM[address];
        StoreSoundRAM(address, 0);
        return v;
    }
    default: return IAPU.RAM[address];
    }
}

void WriteIO(uint8_t byte, uint32_t address)
{
    switch (address) {
    case 0xF1: TavSetAPUControl(byte); break;
    case 0xF3: TavSetAPUDSP(byte); break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
        // Output ports; the RAM byte stays what the main CPU wrote.
        APU.OutPorts[address - 0xF4] = byte;
        break;
    case 0xFA:
    case 0xFB:
    case 0xFC:
        StoreSoundRAM(address, byte);
        APU.TimerTarget[address - 0xFA] = TargetOfByte(byte);
        break;
    case 0xFD:
    case 0xFE:
    case 0xFF: break;
    default: StoreSoundRAM(address, byte); break;
    }
}

inline void StepOne()
{
    if (APU.DebugFlags & APU_DEBUG_TRACE)
        TavTraceAPU();
    uint8_t op = IAPU.RAM[IAPU.PC];
    APU.Clock += TavAPUCycles[op];
    TavApuOpcodes[op]();
}

}  // namespace

bool TavInitAPU()
{
    // Every allocation is tried; a second call starts afresh.
    TavDeinitAPU();
    IAPU.RAM = static_cast<uint8_t*>(std::calloc(APU_RAM_SIZE, 1));
    IAPU.SampleShadow = static_cast<uint8_t*>(std::calloc(APU_SHADOW_SIZE, 1));
    IAPU.SampleCache = static_cast<uint8_t*>(std::calloc(APU_CACHE_SIZE, 1));
    return IAPU.RAM && IAPU.SampleShadow && IAPU.SampleCache;
}

void TavDeinitAPU()
{
    std::free(IAPU.RAM);
    std::free(IAPU.SampleShadow);
    std::free(IAPU.SampleCache);
    IAPU.RAM = nullptr;
    IAPU.SampleShadow = nullptr;
    IAPU.SampleCache = nullptr;
}

void TavResetAPU()
{
    // Muted, the mixer leaves sound RAM, the sample cache and the S-DSP
    // registers alone while they are refilled below; the sound reset at the
    // end mutes anyway.
    TavSetSoundMute(true);
    Settings.APUEnabled = Settings.SoundOn;

    if (IAPU.RAM)
        std::memset(IAPU.RAM, 0xFF, APU_RAM_SIZE);
    if (IAPU.SampleShadow)
        std::memset(IAPU.SampleShadow, 0, APU_SHADOW_SIZE);
    if (IAPU.SampleCache)
        std::memset(IAPU.SampleCache, 0, APU_CACHE_SIZE);
    std::memset(APU.OutPorts, 0, sizeof APU.OutPorts);

    // The RAM beneath the IPL area starts out holding the IPL bytes too.
    IAPU.DirectPageBase = 0;
    std::memcpy(APU.RamUnderIpl, APUROM, sizeof APUROM);
    if (IAPU.RAM) {
        std::memcpy(IAPU.RAM + 0xFFC0, APUROM, sizeof APUROM);
        IAPU.PC = static_cast<uint16_t>(IAPU.RAM[0xFFFE] | (IAPU.RAM[0xFFFF] << 8));
    } else {
        IAPU.PC = static_cast<uint16_t>(APUROM[62] | (APUROM[63] << 8));
    }
    APU.Clock = 0;

    APURegisters.YA = 0;
    APURegisters.X = 0;
    APURegisters.S = 0xFF;
    APURegisters.P = 0;
    APURegisters.PC = 0;
    IAPU.NZValue = 1;
    IAPU.CarryFlag = 0;
    IAPU.OverflowFlag = 0;

    IAPU.Running = Settings.APUEnabled;
    g_stopped_in_state = false;
    IAPU.PollPC = APU_NO_POLL;
    IAPU.PollPCPrevious = APU_NO_POLL;
    IAPU.WakeCount = 0;

    APU.IplRomShown = 1;
    if (IAPU.RAM)
        IAPU.RAM[0xF1] = 0x80;

    for (int n = 0; n < 3; n++) {
        APU.TimerEnabled[n] = 0;
        APU.TimerTargetSet[n] = 0;
        APU.TimerTarget[n] = 0;
        APU.TimerValue[n] = 0;
    }

    std::memset(APU.DSPRegisters, 0, sizeof APU.DSPRegisters);

    // A cost below one master clock would let the catch-up loop forever.
    int32_t perCycle = IAPU.ClocksPerCycle < 1 ? 1 : IAPU.ClocksPerCycle;
    IAPU.ClocksPerTwoCycles = 2 * perCycle;
    for (int op = 0; op < 256; op++)
        TavAPUCycles[op] = TavAPUCycleLengths[op] * perCycle;

    APU.DSPRegisters[0x7C] = 0;
    APU.DSPRegisters[0x5C] = 0;
    APU.DSPRegisters[0x4C] = 0;
    APU.DSPRegisters[0x6C] = 0x60;
    APU.KeyedVoices = 0;

    TavResetSound(true);
    TavSetEchoEnable(0);
}

uint8_t TavAPUGetByteZ(uint8_t offset)
{
    if (offset >= 0xF0 && IAPU.DirectPageBase == 0)
        return ReadIO(offset);
    return IAPU.RAM[(IAPU.DirectPageBase + offset) & 0xFFFF];
}

void TavAPUSetByteZ(uint8_t byte, uint8_t offset)
{
    if (offset >= 0xF0 && IAPU.DirectPageBase == 0)
        WriteIO(byte, offset);
    else
        StoreSoundRAM(IAPU.DirectPageBase + offset, byte);
}

uint8_t TavAPUGetByte(uint32_t address)
{
    address &= 0xFFFF;
    if ((address & 0xFFF0) == 0x00F0)
        return ReadIO(address);
    return IAPU.RAM[address];
}

void TavAPUSetByte(uint8_t byte, uint32_t address)
{
    address &= 0xFFFF;
    if ((address & 0xFFF0) == 0x00F0) {
        WriteIO(byte, address);
    } else if (address >= 0xFFC0) {
        // The RAM under the IPL image is always written; it shows only once
        // the image is hidden.
        APU.RamUnderIpl[address - 0xFFC0] = byte;
        if (!APU.IplRomShown)
            StoreSoundRAM(address, byte);
    } else {
        StoreSoundRAM(address, byte);
    }
}

void TavSetAPUControl(uint8_t byte)
{
    // A rising enable bit restarts its timer with the target from $FA-$FC.
    for (int n = 0; n < 3; n++) {
        if ((byte & (1 << n)) && !APU.TimerEnabled[n]) {
            APU.TimerValue[n] = 0;
            StoreSoundRAM(0xFD + n, 0);
            APU.TimerTarget[n] = TargetOfByte(IAPU.RAM[0xFA + n]);
        }
    }
    for (int n = 0; n < 3; n++)
        APU.TimerEnabled[n] = (byte >> n) & 1;

    // Only the sound CPU's view of the input ports is cleared.
    if (byte & 0x10) {
        StoreSoundRAM(0xF4, 0);
        StoreSoundRAM(0xF5, 0);
    }
    if (byte & 0x20) {
        StoreSoundRAM(0xF6, 0);
        StoreSoundRAM(0xF7, 0);
    }

    if ((byte & 0x80) && !APU.IplRomShown) {
        for (uint32_t i = 0; i < sizeof APUROM; i++)
            StoreSoundRAM(0xFFC0 + i, APUROM[i]);
        APU.IplRomShown = 1;
    } else if (!(byte & 0x80) && APU.IplRomShown) {
        APU.IplRomShown = 0;
        for (uint32_t i = 0; i < sizeof APU.RamUnderIpl; i++)
            StoreSoundRAM(0xFFC0 + i, APU.RamUnderIpl[i]);
    }

    StoreSoundRAM(0xF1, byte);
}

void TavSetAPUTimer(uint16_t address, uint8_t byte)
{
    StoreSoundRAM(address, byte);
    if (address >= 0xFA && address <= 0xFC) {
        int n = address - 0xFA;
        APU.TimerTarget[n] = TargetOfByte(byte);
        APU.TimerTargetSet[n] = 1;
    }
}

void STOP(const char* text)
{
    char line[TAV_APU_LINE_SIZE];
    char message[256];
    TavAPUOPrint(line, IAPU.PC);
    std::snprintf(message, sizeof message, "Sound CPU in unknown state executing %s at %04X\n%s\n", text ? text : "",
                  static_cast<unsigned>(IAPU.PC), line);
    TavMessage(4, 5, message);
    APU.TimerEnabled[2] = 0;
    APU.TimerEnabled[1] = 0;
    APU.TimerEnabled[0] = 0;
    IAPU.Running = 0;
    CPU.RunFlags |= RUNFLAG_STOP;
}

void TavAPUPollBranch()
{
    if (!Settings.SpeedHacks)
        return;
    if (IAPU.WakeCount == 0) {
        if (ICPU.Executing) {
            IAPU.Running = 0;
        } else {
            // The main CPU is idle too: both jump to the next event.
            CPU.CycleCount = CPU.EventCycle;
            APU.Clock = CPU.EventCycle;
        }
    } else if (IAPU.WakeCount >= 2) {
        IAPU.WakeCount = 1;
    } else {
        IAPU.WakeCount = 0;
    }
}

void TavAPUPackStatus()
{
    APURegisters.P = static_cast<uint8_t>((APURegisters.P & ~(SPC_FLAG_C | SPC_FLAG_Z | SPC_FLAG_V | SPC_FLAG_N)) |
                                          IAPU.CarryFlag | (IAPU.NZValue & SPC_FLAG_N) |
                                          (IAPU.NZValue == 0 ? SPC_FLAG_Z : 0) | (IAPU.OverflowFlag << 6));
}

void TavAPUUnpackStatus()
{
    uint8_t p = APURegisters.P;
    IAPU.CarryFlag = p & SPC_FLAG_C;
    IAPU.NZValue = static_cast<uint8_t>((p & SPC_FLAG_N) | ((p & SPC_FLAG_Z) ? 0 : 1));
    IAPU.OverflowFlag = (p >> 6) & 1;
}

void TavAPUPortWrite(uint8_t byte, uint32_t address)
{
    if (IAPU.RAM)
        StoreSoundRAM(0xF4 + (address & 3), byte);
    IAPU.Running = Settings.APUEnabled;
    IAPU.WakeCount++;
}

uint8_t TavAPUPortRead(uint32_t address)
{
    IAPU.Running = Settings.APUEnabled;
    IAPU.WakeCount++;
    return APU.OutPorts[address & 3];
}

void TavAPUCatchUpLoop(int32_t cycles)
{
    while (APU.Clock <= cycles)
        StepOne();
}

void TavAPUCatchUpWhileRunning(int32_t cycles)
{
    while (IAPU.Running && APU.Clock <= cycles)
        StepOne();
}

void TavAPURunAhead()
{
    if (!IAPU.Running)
        return;
    ICPU.Executing = 0;
    do {
        StepOne();
    } while (APU.Clock < CPU.EventCycle);
    ICPU.Executing = 1;
}

void TavAPULineRebase()
{
    if (!IAPU.Running) {
        APU.Clock = 0;
        return;
    }
    // A sound processor left behind for a very long time (lines that never
    // let it catch up) stops at the floor rather than overflow.
    const int64_t clock = int64_t(APU.Clock) - Settings.LineCycles;
    APU.Clock = clock < kApuClockFloor ? kApuClockFloor : int32_t(clock);
}

void TavAPUAdvanceTimers(int32_t line)
{
    if (!IAPU.RAM)
        return;
    if (APU.TimerEnabled[2]) {
        // Timer 2 keeps its remainder and may overflow several times a line.
        uint16_t target = TimerTargetOf(2);
        APU.TimerValue[2] = static_cast<uint16_t>(APU.TimerValue[2] + 4);
        while (APU.TimerValue[2] >= target) {
            StoreSoundRAM(0xFF, (IAPU.RAM[0xFF] + 1) & 15);
            APU.TimerValue[2] = static_cast<uint16_t>(APU.TimerValue[2] - target);
            IAPU.WakeCount++;
            IAPU.Running = 1;
        }
    }
    if (line & 1) {
        for (int n = 0; n < 2; n++) {
            if (!APU.TimerEnabled[n])
                continue;
            APU.TimerValue[n]++;
            if (APU.TimerValue[n] >= TimerTargetOf(n)) {
                StoreSoundRAM(0xFD + n, (IAPU.RAM[0xFD + n] + 1) & 15);
                APU.TimerValue[n] = 0;
                IAPU.WakeCount++;
                IAPU.Running = 1;
            }
        }
    }
}

void TavAPUPackRegisters()
{
    TavAPUPackStatus();
    APURegisters.PC = IAPU.PC;
}

void TavAPUUnpackRegisters()
{
    IAPU.PC = APURegisters.PC;
    TavAPUUnpackStatus();
    IAPU.DirectPageBase = (APURegisters.P & SPC_FLAG_P) ? 0x100 : 0x000;
}

void TavFixAPUAfterSnapshotLoad(uint8_t debug_flags_before)
{
    APU.DebugFlags = static_cast<uint8_t>((APU.DebugFlags & ~APU_DEBUG_TRACE) | (debug_flags_before & APU_DEBUG_TRACE));
    // The sound clock follows the main processor's count within a line.
    const int32_t line = std::max<int32_t>(Settings.LineCycles, 1);
    APU.Clock = std::clamp<int32_t>(APU.Clock, -4 * line, 4 * line);
    APU.IplRomShown &= 1;
    for (int t = 0; t < 3; t++) {
        APU.TimerEnabled[t] &= 1;
        APU.TimerTargetSet[t] &= 1;
        // 0 is the reset's target, which counts as the longest period.
        APU.TimerTarget[t] = std::min(APU.TimerTarget[t], kTimerPeriod);
        APU.TimerValue[t] = std::min(APU.TimerValue[t], TimerTargetOf(t));
    }
}

// The sound CPU's tail: a version byte (0 in files written without it), a
// byte whose bit 0 says the sound CPU was stopped, then WakeCount, PollPC and
// PollPCPrevious as 32-bit big-endian numbers (-1 for no poll).
namespace {

constexpr uint8_t kSoundCpuTailVersion = 1;
constexpr int kSoundCpuTailBytes = 14;
constexpr uint8_t kTailStopped = 0x01;

// Anything but a 16-bit address is no poll.
int32_t PollOf(uint32_t v) { return v <= 0xFFFF ? int32_t(v) : APU_NO_POLL; }

}  // namespace

void TavPackSoundCpuTail(uint8_t* tail, int bytes)
{
    if (bytes < kSoundCpuTailBytes)
        return;
    tail[0] = kSoundCpuTailVersion;
    tail[1] = IAPU.Running ? 0 : kTailStopped;
    uint8_t* p = tail + 2;
    snapshot::PutBE32(p, IAPU.WakeCount);
    snapshot::PutBE32(p, uint32_t(IAPU.PollPC));
    snapshot::PutBE32(p, uint32_t(IAPU.PollPCPrevious));
}

void TavUnpackSoundCpuTail(const uint8_t* tail, int bytes)
{
    g_stopped_in_state = false;
    // A file without the tail keeps the reset's idle check, and runs.
    if (bytes < kSoundCpuTailBytes || tail[0] == 0)
        return;
    g_stopped_in_state = (tail[1] & kTailStopped) != 0;
    const uint8_t* p = tail + 2;
    IAPU.WakeCount = snapshot::GetBE32(p);
    IAPU.PollPC = PollOf(snapshot::GetBE32(p));
    IAPU.PollPCPrevious = PollOf(snapshot::GetBE32(p));
}

void TavAPURunAfterSnapshotLoad()
{
    IAPU.Running = g_stopped_in_state ? 0 : 1;
    g_stopped_in_state = false;
}
