// Processor-side ports ($4000-$5FFF) and the controllers behind them.
// The $43xx channel registers are decoded in core/dma.cpp; the timer IRQs are
// scheduled beside TavReschedule in core/cpuexec.cpp.
#include "core/cpuports.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/cpuexec.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "core/host.h"
#include "tools/snapshot.h"

namespace {

// Serial bit i of a 32-bit pad word: 0-15 give bits 15..0, 16-31 bits 31..16.
inline uint8_t SerialBit(uint32_t word, uint32_t index)
{
    // The XOR flips the low four bits, so each half of the word goes out top bit first: index 0
    // picks bit 15, index 15 bit 0, index 16 bit 31 and index 31 bit 16. The mask makes the
    // sequence start again after 32 reads and keeps the shift within the word.
    return static_cast<uint8_t>((word >> ((index ^ 15) & 31)) & 1);
}

inline int Port1Pad() { return Settings.SwapJoypads ? 1 : 0; }

inline int Port2Pad() { return Settings.SwapJoypads ? 0 : 1; }

// The values the port writes can give, which a loaded state is held to.
constexpr int kMouseSensitivities = 3;
constexpr uint16_t kIrqPositionMask = 0x1FF;
constexpr int32_t kFastRomCost = 6;
constexpr int32_t kSlowRomCost = 8;

inline void CycleMouseSensitivity()
{
    PPU.MouseSensitivity[0] = static_cast<uint8_t>((PPU.MouseSensitivity[0] + 1) % kMouseSensitivities);
}

// The format must take the byte first and the address second. The address is recorded even with
// tracing off; only the message depends on the setting.
void UnknownCpuWrite(uint8_t byte, uint16_t address, const char *format)
{
    missing.UnknownCpuWrite = address;
    if (Settings.TraceUnknownRegisters) {
        snprintf(String, sizeof String, format, byte, address);
        TavMessage(0, 17, String);
    }
}

// A read that no handler claims gives back whatever byte RegRAM holds at that address, which for
// the write path is the last one stored there.
uint8_t UnknownCpuRead(uint16_t address)
{
    missing.UnknownCpuRead = address;
    if (Settings.TraceUnknownRegisters) {
        snprintf(String, sizeof String, "Unknown register read: $%04X\n", address);
        TavMessage(0, 17, String);
    }
    return Memory.RegRAM[address];
}

// Must run before TavSetCPU stores the byte: the NMI test below compares the new bit 7 with the
// one still in RegRAM[0x4200], so a store made first would hide the change from off to on.
void WriteInterruptEnable(uint8_t byte)
{
    if (byte & 0x20) {
        PPU.VIrqEnabled = 1;
        missing.VIrqUsed = 1;
        missing.VIrqLine = PPU.IrqVLine;
    } else {
        PPU.VIrqEnabled = 0;
    }
    TavSetHTimerEnabled((byte & 0x10) != 0);
    // The flag is read back after TavSetHTimerEnabled rather than taken from bit 4 of the byte, so
    // the statistics follow the timer's resulting state.
    if (PPU.HIrqEnabled) {
        missing.HIrqUsed = 1;
        missing.HIrqPos = PPU.IrqHPos;
    }
    TavClearIRQ(IRQ_HTIMER | IRQ_VTIMER);
    // Enabling NMI during V-blank, before one was taken, still delivers it.
    const int32_t line = CPU.VLine;
    if ((byte & 0x80) && !(Memory.RegRAM[0x4200] & 0x80) && line >= PPU.VisibleLines + 1 &&
        line <= PPU.VisibleLines + 15 && !CPU.NmiLineActive) {
        CPU.RunFlags |= RUNFLAG_NMI_PENDING;
        CPU.NmiLineActive = 1;
        CPU.NmiCountdown = CPU.NmiDelay;
    }
}

uint8_t ReadSerialPort1()
{
    // While the strobe bit is high the shift index does not move, so no pad bits are lost.
    if (Memory.RegRAM[0x4016] & 1) {
        // A mouse report sits in the pad slot of its configuration, and swapping makes port 1 read
        // slot 1. The configuration that counts as a mouse on this port must therefore swap as
        // well.
        if (IPPU.ControllerConfig == (Settings.SwapJoypads ? CONTROLLER_MOUSE_PORT2 : CONTROLLER_MOUSE_PORT1))
            CycleMouseSensitivity();
        return 0;
    }
    return SerialBit(IPPU.LatchedPads[Port1Pad()], PPU.Port1SerialIndex++);
}

uint8_t ReadSerialPort2()
{
    if (Memory.RegRAM[0x4016] & 1) {
        // Under the strobe the multitap answers with bit 1 set, where the other configurations
        // answer 0, so a program can tell it apart.
        if (IPPU.ControllerConfig == CONTROLLER_MULTITAP)
            return 2;
        if (IPPU.ControllerConfig == (Settings.SwapJoypads ? CONTROLLER_MOUSE_PORT1 : CONTROLLER_MOUSE_PORT2))
            CycleMouseSensitivity();
        return 0;
    }
    if (IPPU.ControllerConfig == CONTROLLER_MULTITAP) {
        // Bit 7 of $4201 chooses between two pairs of pads, each with its own index, so reading
        // one pair leaves the other's position alone. Bit 0 of the result carries the first pad of
        // the pair and bit 1 the second.
        if (Memory.RegRAM[0x4201] & 0x80) {
            const uint8_t i = PPU.Port2SerialIndex++;
            return static_cast<uint8_t>(SerialBit(IPPU.LatchedPads[Port2Pad()], i) |
                                        (SerialBit(IPPU.LatchedPads[2], i) << 1));
        }
        const uint8_t i = PPU.MultiTapIndex++;
        return static_cast<uint8_t>(SerialBit(IPPU.LatchedPads[3], i) | (SerialBit(IPPU.LatchedPads[4], i) << 1));
    }
    return SerialBit(IPPU.LatchedPads[Port2Pad()], PPU.Port2SerialIndex++);
}

uint8_t ReadTimerStatus()
{
    // The pending sources must be sampled before the next line clears them; reading this register
    // is also what acknowledges the interrupt.
    uint8_t v = (CPU.IrqSources & (IRQ_HTIMER | IRQ_VTIMER)) ? 0x80 : 0;
    TavClearIRQ(IRQ_HTIMER | IRQ_VTIMER);
    if (CPU.VLine == PPU.IrqVLine) {
        v |= 0x40;
        // This title polls the flag on the IRQ line itself and waits for it.
        if (PPU.VIrqEnabled && (!PPU.HIrqEnabled || CPU.CycleCount >= PPU.HIrqCycle) &&
            strcmp(Memory.CartName, "TRAVERSE") == 0)
            v |= 0x80;
    }
    return v;
}

// Stores the low half of a pad word, low byte first. The upper 16 bits are reachable only through
// the serial ports.
inline void StorePadWord(uint16_t address, uint32_t word)
{
    Memory.RegRAM[address] = static_cast<uint8_t>(word & 0xFF);
    Memory.RegRAM[address + 1] = static_cast<uint8_t>((word >> 8) & 0xFF);
}

}  // namespace

// The switch runs before the final store, so its cases can still compare the byte with the old
// register value. A case that breaks gets its byte stored at the end; one that returns has either
// stored it itself or means to leave the register as it is.
void TavSetCPU(uint8_t byte, uint16_t address)
{
    uint8_t *const reg = Memory.RegRAM;
    if (address < 0x4200) {
        CPU.CycleCount += 6;
        if (address == 0x4016) {
            // Only a rise of the strobe bit rewinds the three serial positions; holding it at 1
            // does not. The test depends on the old byte, so the store has to come after it.
            if ((byte & 1) && !(reg[0x4016] & 1)) {
                PPU.Port1SerialIndex = 0;
                PPU.Port2SerialIndex = 0;
                PPU.MultiTapIndex = 0;
            }
        } else if (address != 0x4017) {
            UnknownCpuWrite(byte, address, "Unknown register register write: $%02X->$%04X\n");
        }
        reg[address] = byte;
        return;
    }
    if (TavIsDmaRegister(address)) {
        TavWriteDmaRegister(byte, address);
        reg[address] = byte;
        return;
    }
    switch (address) {
    case 0x4200: WriteInterruptEnable(byte); break;
    case 0x4201:
    case 0x4202:
    case 0x4204:
    case 0x4205:
    case 0x420E:
    case 0x420F: break;
    case 0x4203: {
        // Writing the second factor performs the multiplication at once with the factor stored
        // earlier in $4202. 0x12 times 0x34 is 0x03A8, leaving 0xA8 in $4216 and 0x03 in $4217.
        // The largest product, 255 times 255, still fits the two bytes.
        const uint32_t p = static_cast<uint32_t>(reg[0x4202]) * byte;
        reg[0x4216] = static_cast<uint8_t>(p & 0xFF);
        reg[0x4217] = static_cast<uint8_t>(p >> 8);
        break;
    }
    case 0x4206: {
        // Writing the divisor starts the division. 1000 by 7 gives quotient 142 in $4214/$4215 and
        // remainder 6 in $4216/$4217, the pair that also holds products, so each operation
        // overwrites the other's result. A zero divisor gives quotient 0xFFFF and the dividend as
        // remainder.
        const uint32_t d = (static_cast<uint32_t>(reg[0x4205]) << 8) | reg[0x4204];
        const uint32_t q = byte ? d / byte : 0xFFFF;
        const uint32_t r = byte ? d % byte : d;
        reg[0x4214] = static_cast<uint8_t>(q & 0xFF);
        reg[0x4215] = static_cast<uint8_t>(q >> 8);
        reg[0x4216] = static_cast<uint8_t>(r & 0xFF);
        reg[0x4217] = static_cast<uint8_t>(r >> 8);
        break;
    }
    case 0x4207:
        // A position is nine bits written in two halves, and each write keeps the other half.
        PPU.IrqHPos = static_cast<uint16_t>((PPU.IrqHPos & 0x100) | byte);
        reg[address] = byte;
        missing.HIrqPos = PPU.IrqHPos;
        TavUpdateHTimer();
        return;
    case 0x4208:
        // The mask drops all but bit 0 of the byte: with the position at 0x034, writing either
        // 0x01 or 0xFF gives 0x134.
        PPU.IrqHPos = static_cast<uint16_t>(((PPU.IrqHPos & 0xFF) | (byte << 8)) & kIrqPositionMask);
        reg[address] = byte;
        missing.HIrqPos = PPU.IrqHPos;
        TavUpdateHTimer();
        return;
    case 0x4209:
        PPU.IrqVLine = static_cast<uint16_t>((PPU.IrqVLine & 0x100) | byte);
        reg[address] = byte;
        missing.VIrqLine = PPU.IrqVLine;
        TavUpdateVTimer();
        return;
    case 0x420A:
        PPU.IrqVLine = static_cast<uint16_t>(((PPU.IrqVLine & 0xFF) | (byte << 8)) & kIrqPositionMask);
        reg[address] = byte;
        missing.VIrqLine = PPU.IrqVLine;
        TavUpdateVTimer();
        return;
    case 0x420B:
        missing.DmaChannels = byte;
        missing.DmaChannelsUsed = byte;
        // A start from inside a transfer is ignored, and keeps the set of
        // the transfer under way.
        if (CPU.DmaActive)
            return;
        // Channels run one after another from the lowest number, so 0x05 runs channel 0 and then
        // channel 2. The set stays in the global during the transfers and is zeroed once they are
        // done.
        DMAChannelsToRun = byte;
        for (uint8_t c = 0; c < 8; c++)
            if (DMAChannelsToRun & (1 << c))
                TavDoDMA(c);
        DMAChannelsToRun = 0;
        return;
    case 0x420C:
        missing.HdmaChannelsEver |= byte;
        missing.HdmaChannels |= byte;
        // The statistics above have already taken the requested mask; from here on a disabled HDMA
        // looks like a write of 0, in the stored register too.
        if (Settings.NoHdma)
            byte = 0;
        IPPU.HDMAChannels = byte;
        break;
    case 0x420D:
        if (byte & 1)
            missing.FastRom = 1;
        // The speed map is rebuilt only when bit 0 changes, so repeated writes of the same speed
        // cost nothing. The new cost is set before FixROMSpeed is called.
        if ((byte ^ reg[0x420D]) & 1) {
            if (byte & 1) {
                CPU.HighBankRomCost = kFastRomCost;
            } else {
                CPU.HighBankRomCost = kSlowRomCost;
            }
            Memory.FixROMSpeed();
        }
        break;
    // Any write clears the register, whatever the byte.
    case 0x4210: reg[0x4210] = 0; return;
    case 0x4211: TavClearIRQ(IRQ_HTIMER | IRQ_VTIMER); break;
    default:
        // Writes to these addresses are dropped, so a program cannot overwrite the arithmetic
        // results or the stored pad words.
        if (address >= 0x4212 && address <= 0x421F)
            return;
        UnknownCpuWrite(byte, address, "Unknown register write: $%02X->$%04X\n");
        break;
    }
    reg[address] = byte;
}

uint8_t TavGetCPU(uint16_t address)
{
    uint8_t *const reg = Memory.RegRAM;
    if (address < 0x4200) {
        CPU.CycleCount += 6;
        if (address == 0x4016)
            return ReadSerialPort1();
        if (address == 0x4017)
            return ReadSerialPort2();
        return UnknownCpuRead(address);
    }
    if (TavIsDmaRegister(address))
        return TavReadDmaRegister(address);
    switch (address) {
    case 0x4200:
    case 0x4212: {
        // Polling the status lets the idle-loop check skip ahead.
        CPU.IdleAddress = CPU.OpcodePc;
        uint8_t v = 0;
        const int32_t line = CPU.VLine;
        if (line >= PPU.VisibleLines + 1 && line <= PPU.VisibleLines + 3)
            v |= 0x01;
        if (CPU.CycleCount >= Settings.HBlankCycle)
            v |= 0x40;
        if (line == 0 || line >= PPU.VisibleLines + 1)
            v |= 0x80;
        return v;
    }
    case 0x4207: return static_cast<uint8_t>(PPU.IrqHPos & 0xFF);
    case 0x4208: return static_cast<uint8_t>(PPU.IrqHPos >> 8);
    case 0x4209: return static_cast<uint8_t>(PPU.IrqVLine & 0xFF);
    case 0x420A: return static_cast<uint8_t>(PPU.IrqVLine >> 8);
    case 0x420B: return 0;
    case 0x420C: return IPPU.HDMAChannels;
    case 0x4210: {
        CPU.IdleAddress = CPU.OpcodePc;
        // Reading takes the flag: the byte is copied out before it is zeroed, so a second read
        // gives 0 until something sets it again.
        const uint8_t v = reg[0x4210];
        reg[0x4210] = 0;
        return v;
    }
    case 0x4211: return ReadTimerStatus();
    default: break;
    }
    // The rest of this block reads as stored, which is how products, quotients and automatic pad
    // words reach the program.
    if (address <= 0x421F)
        return reg[address];
    return UnknownCpuRead(address);
}

// The order matters: ordinary pads are latched first, then a mouse or light gun replaces its slot,
// and only then are the words copied to the registers.
void TavUpdateJoypads()
{
    for (int i = 0; i < 5; i++)
        IPPU.LatchedPads[i] = TavReadJoypad(i);
    if (Settings.Mouse) {
        TavProcessMouse(0);
        TavProcessMouse(1);
    }
    if (Settings.SuperScope)
        ProcessSuperScope();

    uint8_t *const reg = Memory.RegRAM;
    // With automatic reading off, the latched words are still fresh, but the result registers and
    // serial positions stay untouched.
    if (!(reg[0x4200] & 1))
        return;
    const bool pair = reg[0x4201] & 0x80;
    // The automatic read counts as having shifted out the first 16 bits, so the next manual read
    // starts at bit 31. On port 2 only the pair selected by bit 7 of $4201 has moved; the other
    // pair starts at 0.
    PPU.Port1SerialIndex = 16;
    PPU.Port2SerialIndex = pair ? 16 : 0;
    PPU.MultiTapIndex = pair ? 0 : 16;
    StorePadWord(0x4218, IPPU.LatchedPads[Port1Pad()]);
    StorePadWord(0x421A, IPPU.LatchedPads[Port2Pad()]);
    if (pair) {
        StorePadWord(0x421C, IPPU.LatchedPads[Port1Pad()]);
        StorePadWord(0x421E, IPPU.LatchedPads[2]);
    } else {
        StorePadWord(0x421C, IPPU.LatchedPads[3]);
        StorePadWord(0x421E, IPPU.LatchedPads[4]);
    }
}

void TavProcessMouse(int mouse)
{
    // The number indexes the sensitivity, position and report arrays, so anything but 0 or 1 is
    // turned away.
    if (mouse < 0 || mouse > 1)
        return;
    const int32_t config = IPPU.ControllerConfig;
    if (config != CONTROLLER_MOUSE_PORT1 && config != CONTROLLER_MOUSE_PORT2)
        return;
    int x = 0, y = 0, buttons = 0;
    if (!TavReadMousePosition(mouse, &x, &y, &buttons))
        return;
    // Bit 0 is always set, the sensitivity takes bits 4 and 5, and the two buttons bits 6 and 7. X
    // goes to bits 16-23 and Y to bits 24-31, so the serial port sends Y before X.
    uint32_t report = 1u | (static_cast<uint32_t>(PPU.MouseSensitivity[mouse]) << 4) |
                      (static_cast<uint32_t>(buttons & 1) << 6) | (static_cast<uint32_t>((buttons >> 1) & 1) << 7);

    // A larger movement goes out over several frames, 63 at a time.
    auto motion = [](int32_t pos, int32_t &last) {
        // The last position advances only by what was reported, so the rest is carried over: from
        // 100 to 200 gives 63 and then 37. The result is a magnitude with bit 7 as sign, not two's
        // complement: -5 becomes 0x85.
        int32_t delta = pos - last;
        if (delta > 63) {
            delta = 63;
            last += 63;
        } else if (delta < -63) {
            delta = -63;
            last -= 63;
        } else {
            last = pos;
        }
        return delta >= 0 ? static_cast<uint32_t>(delta) : (static_cast<uint32_t>(-delta) | 0x80);
    };
    report |= motion(x, IPPU.MouseLastX[mouse]) << 16;
    report |= motion(y, IPPU.MouseLastY[mouse]) << 24;
    IPPU.MouseReport[mouse] = report;
    IPPU.LatchedPads[config == CONTROLLER_MOUSE_PORT1 ? 0 : 1] = report;
}

void ProcessSuperScope()
{
    if (IPPU.ControllerConfig != CONTROLLER_SUPERSCOPE)
        return;
    int x = 0, y = 0, buttons = 0;
    if (!TavReadSuperScopePosition(&x, &y, &buttons))
        return;
    // The button order is reversed on the way in: button bit 0 lands in bit 15 and button bit 3 in
    // bit 12. The low byte is all ones.
    const uint32_t report =
        0xFFu | (static_cast<uint32_t>((buttons >> 3) & 1) << 12) | (static_cast<uint32_t>((buttons >> 2) & 1) << 13) |
        (static_cast<uint32_t>((buttons >> 1) & 1) << 14) | (static_cast<uint32_t>(buttons & 1) << 15);
    if (x < 0)
        x = 0;
    if (x > 255)
        x = 255;
    // Guards against a picture height of zero, which would otherwise make the lower limit -1.
    const int bottom = PPU.VisibleLines ? PPU.VisibleLines - 1 : 0;
    if (y < 0)
        y = 0;
    if (y > bottom)
        y = bottom;
    // The latched line counts from 1: y 0 gives 1, and with 224 visible lines the limit of 223
    // gives 224.
    PPU.LatchedV = static_cast<uint16_t>(y + 1);
    PPU.LatchedH = static_cast<uint16_t>(x);
    PPU.BeamLatched = 1;
    Memory.RegRAM[0x213F] |= 0x40;
    // The report goes to slot 1, which port 2 reads unless the pads are swapped.
    IPPU.LatchedPads[1] = report;
}

void TavNextController()
{
    // The full cycle is pads, mouse on port 1, mouse on port 2, light gun, multitap, pads. A
    // disabled mouse moves this variable on to the port 2 step, so with only the light gun allowed
    // pads go straight to it. With nothing allowed the result is pads again.
    int32_t from = IPPU.ControllerConfig;
    // Each step falls through to the next configuration the settings allow.
    switch (from) {
    case CONTROLLER_MULTITAP: IPPU.ControllerConfig = CONTROLLER_PADS; return;
    case CONTROLLER_PADS:
        if (Settings.Mouse) {
            IPPU.ControllerConfig = CONTROLLER_MOUSE_PORT1;
            return;
        }
        from = CONTROLLER_MOUSE_PORT2;
        break;
    case CONTROLLER_MOUSE_PORT1:
        if (Settings.Mouse) {
            IPPU.ControllerConfig = CONTROLLER_MOUSE_PORT2;
            return;
        }
        from = CONTROLLER_MOUSE_PORT2;
        break;
    case CONTROLLER_MOUSE_PORT2:
    case CONTROLLER_SUPERSCOPE: break;
    default: IPPU.ControllerConfig = CONTROLLER_PADS; return;
    }
    if (from == CONTROLLER_MOUSE_PORT2) {
        if (Settings.SuperScope) {
            IPPU.ControllerConfig = CONTROLLER_SUPERSCOPE;
            return;
        }
    }
    IPPU.ControllerConfig = Settings.MultiPlayer5 ? CONTROLLER_MULTITAP : CONTROLLER_PADS;
}

void TavFixCPUAfterSnapshotLoad()
{
    // A kind beyond the last one accepted here is replaced by a valid event.
    if (CPU.EventKind > EVENT_HTIMER)
        CPU.EventKind = EVENT_HBLANK_START;
    CPU.VLine = std::clamp<int32_t>(CPU.VLine, 0, Settings.PalTiming ? 312 : 262);
    // Between frames the count is a little into the next line; far beyond
    // that the catch-up loops would run for ever or overflow it.
    const int32_t line = std::max<int32_t>(Settings.LineCycles, 1);
    CPU.CycleCount = std::clamp<int32_t>(CPU.CycleCount, 0, 4 * line);
    // The only speeds the ROM speed register gives.
    if (CPU.HighBankRomCost != kFastRomCost)
        CPU.HighBankRomCost = kSlowRomCost;
    CPU.FetchCost = std::clamp<int32_t>(CPU.FetchCost, kFastRomCost, 12);
    // Derived from the clamped cost, so the two fields agree whatever the file held.
    CPU.FetchCost2 = 2 * CPU.FetchCost;
}

// The tail: a version byte (0 in files written without it), a byte of marks,
// the armed loop's memory (a TavHostPlace number) and its distance from that
// memory's start (32-bit), and the idle-loop count (32-bit, signed). The
// loop's host address is a place in this process only.
namespace {

constexpr uint8_t kCpuTailVersion = 1;
// One byte each for version, marks and memory number, then four each for the offset and the count.
constexpr int kCpuTailBytes = 11;
constexpr uint8_t kTailStopped = 0x01;
constexpr uint8_t kTailIdleArmed = 0x02;

}  // namespace

void TavPackCPUTail(uint8_t *tail, int bytes)
{
    // A buffer too short for the whole tail is left untouched; no partial tail is written.
    if (bytes < kCpuTailBytes)
        return;
    uint8_t memory = 0;
    uint32_t offset = 0;
    // Armed needs both an address and a place found for it. Without an address the lookup is
    // skipped and the memory number and offset are written as 0.
    const bool armed = CPU.IdleAddress && TavHostPlace(CPU.IdleAddress, memory, offset);
    tail[0] = kCpuTailVersion;
    // A stop that the debugger has since let go of is no longer STP's.
    tail[1] = static_cast<uint8_t>((CPU.Stopped && (CPU.RunFlags & RUNFLAG_STOP) ? kTailStopped : 0) |
                                   (armed ? kTailIdleArmed : 0));
    tail[2] = memory;
    uint8_t *p = tail + 3;
    snapshot::PutBE32(p, offset);
    snapshot::PutBE32(p, static_cast<uint32_t>(CPU.IdleCount));
}

void TavUnpackCPUTail(const uint8_t *tail, int bytes)
{
    // A short tail or version 0 changes nothing, so the CPU fields keep the values they had before
    // the call.
    if (bytes < kCpuTailBytes || tail[0] == 0)
        return;
    CPU.Stopped = (tail[1] & kTailStopped) ? 1 : 0;
    const uint8_t *p = tail + 3;
    // Each read moves the pointer on, so the offset has to be taken before the count, in the order
    // TavPackCPUTail wrote them.
    const uint32_t offset = snapshot::GetBE32(p);
    // The loop check reads the count unsigned: a file's count past the
    // signed top is one that a run stopped at that top.
    CPU.IdleCount = static_cast<int32_t>(std::min<uint32_t>(snapshot::GetBE32(p), INT32_MAX));
    // A place outside the memories leaves the check unarmed.
    CPU.IdleAddress = (tail[1] & kTailIdleArmed) ? TavHostAtPlace(tail[2], offset) : nullptr;
}

void TavFixPortFieldsAfterSnapshotLoad()
{
    // Brings loaded values into the ranges the port writes can produce: nine bits for the
    // positions and 0 to 2 for the sensitivity, where 5 would become 2. The mouse report has just
    // two bits for the sensitivity, so a larger value would spill into the button bits.
    PPU.IrqVLine &= kIrqPositionMask;
    PPU.IrqHPos &= kIrqPositionMask;
    for (uint8_t &m : PPU.MouseSensitivity)
        m = static_cast<uint8_t>(m % kMouseSensitivities);
}
