// The SuperFX (GSU): state block, bank map, reset, register port, run control and save hooks.
#include "coproc/fxemu2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "coproc/sfxproc.h"
#include "core/globals.h"
#include "core/memmap.h"

namespace {

constexpr SGsuState PowerOnState()
{
    SGsuState s{};
    s.SfxnRamBanks = 4;
    s.SfxSignZero = 1;  // Z clear: every flag reads clear until an instruction sets it
    return s;
}

}  // namespace

SGsuState GSU = PowerOnState();
uint8_t WinterGold;
int32_t NumberOfOpcodes;
uint8_t* SfxMemTable[256];
uint8_t* SfxCPB;
uint8_t* SfxCROM;
uint8_t* SfxRAMMem;
uint8_t* romdata;
uint8_t* sfxramdata;
uint8_t* sfxplottable;

using FxRegRead = uint32_t (*)();
using FxRegWrite = void (*)(uint8_t);

uint8_t cachewarning;  // unused: nothing reads it

namespace {

bool FxReady;  // the buffers were there at the last reset
// The run has outlasted a frame of GSU time without stopping: it goes on a
// line's budget at a time until it stops or a new program starts. GO alone
// cannot give it back at a load (a program the bus is withheld from, or cut
// off by the nesting cap, has GO set either way), so it travels beside the
// block; a file without it loads it as GO.
bool FxOverrun;

// At most one instruction per master clock for a whole (PAL) frame: more
// than the GSU runs in a frame, so a program that stops within a frame of
// the console's time still runs to its end in one call.
constexpr int32_t kFxFrameBudget = 1362 * 312;

void SetBankStarts()
{
    SfxCPB = SfxMemTable[GSU.SfxPBR & 0xFF];
    SfxCROM = SfxMemTable[GSU.SfxROMBR & 0xFF];
}

void BuildMemTable()
{
    for (uint8_t*& e : SfxMemTable)
        e = romdata;
    // Banks $00-$3F read from 2 MB into the ROM buffer, so bank $01 starts at romdata + 0x210000.
    for (uint32_t b = 0; b < 0x40; b++)
        SfxMemTable[b] = romdata + 0x200000 + b * 0x10000;
    // Bank $41 starts at romdata + 0x10000. This loop also fills $70-$73 with ROM pointers, so the
    // RAM loop has to come after it.
    for (uint32_t b = 0x40; b < 0x80; b++)
        SfxMemTable[b] = romdata + (b - 0x40) * 0x10000;
    // GSU RAM is the 64 KB of battery RAM: banks $71-$73 show it again.
    for (uint32_t b = 0x70; b < 0x74; b++)
        SfxMemTable[b] = sfxramdata;
    // Copies the finished lower half, RAM banks included, so it must run last: $F0 then equals
    // $70.
    for (uint32_t b = 0x80; b < 0x100; b++)
        SfxMemTable[b] = SfxMemTable[b - 0x80];
}

// The port, one handler per address.
template <uint32_t A> uint32_t regr()
{
    constexpr uint32_t n = (A - 0x3000) >> 1;
    if constexpr (A < 0x3020) {
        return (A & 1) ? (GSU.SfxR[n] >> 8) & 0xFF : GSU.SfxR[n] & 0xFF;
    } else if constexpr (A == 0x3030) {
        uint32_t sfr = GSU.SfxSFR & 0x8F60;
        if (GSU.SfxCarry & 1)
            sfr |= SFR_CY;
        if (!(GSU.SfxSignZero & 0xFFFF))
            sfr |= SFR_Z;
        if (GSU.SfxSignZero & kFxSignBits)
            sfr |= SFR_S;
        if (GSU.SfxOverflow)
            sfr |= SFR_OV;
        if (GSU.SfxB)
            sfr |= SFR_B;
        GSU.SfxSFR = sfr;
        return sfr & 0xFF;
    } else if constexpr (A == 0x3031) {
        const uint32_t v = (GSU.SfxSFR >> 8) & 0xFF;
        GSU.SfxSFR &= ~SFR_IRQ;
        return v;
    } else if constexpr (A == 0x3033) {
        return GSU.SfxBRAMR;
    } else if constexpr (A == 0x3034) {
        return GSU.SfxPBR;
    } else if constexpr (A == 0x3036) {
        return GSU.SfxROMBR;
    } else if constexpr (A == 0x3037) {
        return GSU.SfxCFGR;
    } else if constexpr (A == 0x3038) {
        return GSU.SfxSCBR;
    } else if constexpr (A == 0x3039) {
        return GSU.SfxCLSR;
    } else if constexpr (A == 0x303A) {
        return GSU.SfxSCMR;
    } else if constexpr (A == 0x303B) {
        return 0x20;  // the version
    } else if constexpr (A == 0x303C) {
        return GSU.SfxRAMBR;
    } else if constexpr (A == 0x303E) {
        return GSU.SfxCBR & 0xFF;
    } else if constexpr (A == 0x303F) {
        return (GSU.SfxCBR >> 8) & 0xFF;
    } else {
        return 0;
    }
}

// Replaces one byte and keeps every other bit, including those above bit 15. This is why the $301F
// handler trims R15 before using it as an offset.
inline void SetLow(uint32_t& slot, uint8_t v) { slot = (slot & ~0xFFu) | v; }
inline void SetHigh(uint32_t& slot, uint8_t v) { slot = (slot & ~0xFF00u) | (uint32_t(v) << 8); }

template <uint32_t A> void regw(uint8_t v)
{
    constexpr uint32_t n = (A - 0x3000) >> 1;
    if constexpr (A < 0x3020) {
        if constexpr (A & 1)
            SetHigh(GSU.SfxR[n], v);
        else
            SetLow(GSU.SfxR[n], v);
        if constexpr (A == 0x301F) {
            // Starting the program counter: the first opcode goes into the
            // pipeline and the GSU runs at the end of the line.
            GSU.SfxR[15] &= 0xFFFF;
            if (FxReady)
                GSU.SfxPIPE = (GSU.SfxPIPE & ~0xFFu) | SfxMemTable[GSU.SfxPBR & 0xFF][GSU.SfxR[15]];
            GSU.SfxR[15] = (GSU.SfxR[15] + 1) & 0xFFFF;
            GSU.SfxSFR |= SFR_GO;
            FxOverrun = false;  // a new program
        }
    } else if constexpr (A == 0x3030) {
        SetLow(GSU.SfxSFR, v);
        // The flag bits go to the slots the instructions and the next read use.
        GSU.SfxCarry = (v & SFR_CY) ? 1 : 0;
        GSU.SfxOverflow = (v & SFR_OV) ? 1 : 0;
        GSU.SfxSignZero = FxSignZeroOf(v & SFR_Z, v & SFR_S);
        if (v & SFR_GO)
            StartSFX();
        else
            FxOverrun = false;
    } else if constexpr (A == 0x3031) {
        SetHigh(GSU.SfxSFR, v);
    } else if constexpr (A == 0x3033) {
        GSU.SfxBRAMR = v & 0xFE;
    } else if constexpr (A == 0x3034) {
        GSU.SfxPBR = v;
        SfxCPB = SfxMemTable[v];
    } else if constexpr (A == 0x3036) {
        GSU.SfxROMBR = v;
        SfxCROM = SfxMemTable[v];
    } else if constexpr (A == 0x3037) {
        GSU.SfxCFGR = v;
    } else if constexpr (A == 0x3038) {
        GSU.SfxSCBR = v;
    } else if constexpr (A == 0x3039) {
        GSU.SfxCLSR = v & 0xFE;
    } else if constexpr (A == 0x303A) {
        GSU.SfxSCMR = v;
    } else if constexpr (A == 0x303C) {
        GSU.SfxRAMBR = v & (GSU.SfxnRamBanks - 1) & 3;
    } else if constexpr (A == 0x303E) {
        SetLow(GSU.SfxCBR, v);
    } else if constexpr (A == 0x303F) {
        SetHigh(GSU.SfxCBR, v);
    }
}

// The cache window never reaches the port (the 65c816 keeps it in the
// register area); these only note that something tried.
uint32_t cacheregr()
{
    cachewarning |= 1;
    return 0;
}
void cacheregw(uint8_t) { cachewarning |= 2; }

// Addresses the port does not serve, $3020-$302F among them: they read 0
// and ignore writes.
uint32_t unmappedregr() { return 0; }
void unmappedregw(uint8_t) {}

// One entry per 65c816 address $2000-$4FFF: $3000-$301F and $3030-$303F
// have their handlers, the cache window its own, every other address the
// unmapped one.
template <class H, size_t... I>
constexpr std::array<H, 0x3000> PortTable(H unmapped, H cache, const H (&port)[sizeof...(I)], std::index_sequence<I...>)
{
    std::array<H, 0x3000> t{};
    for (H& e : t)
        e = unmapped;
    for (uint32_t a = 0x3100; a < 0x3300; a++)
        t[a - 0x2000] = cache;
    ((t[0x1000 + I] = (I < 0x20 || I >= 0x30) ? port[I] : unmapped), ...);
    return t;
}
template <size_t... I> constexpr std::array<FxRegRead, 0x3000> ReadPort(std::index_sequence<I...> i)
{
    constexpr FxRegRead port[] = {&regr<0x3000 + I>...};
    return PortTable<FxRegRead>(unmappedregr, cacheregr, port, i);
}
template <size_t... I> constexpr std::array<FxRegWrite, 0x3000> WritePort(std::index_sequence<I...> i)
{
    constexpr FxRegWrite port[] = {&regw<0x3000 + I>...};
    return PortTable<FxRegWrite>(unmappedregw, cacheregw, port, i);
}

// The port's tables are built when the program is, so they answer before
// the first reset too.
constexpr std::array<FxRegRead, 0x3000> regptra = ReadPort(std::make_index_sequence<0x40>());
constexpr std::array<FxRegWrite, 0x3000> regptwa = WritePort(std::make_index_sequence<0x40>());

// Unused: the tables are constant, so the reset has nothing to fill.
void initsfxregsw() {}
void initsfxregsr() {}

// Writes the low byte first whatever the host's byte order, so the image layout is fixed; Get32 is
// the inverse.
inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}
// The top byte is cast before the shift because a value of 0x80 or more would otherwise move into
// the sign bit of an int.
inline uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// The block's 32-bit slots come first, in save-image order.
constexpr int kSlots = 45;
// Saving and loading copy the first 180 bytes as 45 slots. Adding a slot before the cache without
// raising kSlots stops the build here.
static_assert(offsetof(SGsuState, SfxCACHERAM) == 4 * kSlots);
constexpr int kLastRamSlot = offsetof(SGsuState, SfxLastRamAdr) / 4;
constexpr int kRomBufferSlot = offsetof(SGsuState, SfxRomBuffer) / 4;

uint16_t ImageSum(const uint8_t* image)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof(SGsuState); i++)
        sum += image[i];
    return uint16_t(sum);
}

bool IsRamBank(uint32_t b) { return (b & 0x7F) >= 0x70 && (b & 0x7F) <= 0x73; }

// The ROM buffer as a distance from the start of the ROM bank, as save
// states hold it.
int32_t RomBufferDistance()
{
    const uint32_t bank = (GSU.SfxRomBuffer >> 16) & 0xFF, off = GSU.SfxRomBuffer & 0xFFFF;
    // ROM and RAM are separate buffers, so a distance between them would mean nothing; only the
    // offset within the bank is kept.
    if (IsRamBank(bank) != IsRamBank(GSU.SfxROMBR))
        return int32_t(off);
    // With ROM bank $41 and the buffer at 0x420010, the bank starts lie 0x10000 apart and the
    // result is 0x10010.
    const intptr_t d =
        reinterpret_cast<intptr_t>(SfxMemTable[bank]) - reinterpret_cast<intptr_t>(SfxMemTable[GSU.SfxROMBR & 0xFF]);
    return int32_t(d + off);
}

// And back: the first bank whose window holds the position, else the
// distance wrapped inside the ROM bank.
uint32_t RomBufferFromDistance(int32_t d)
{
    const uint32_t rombr = GSU.SfxROMBR & 0xFF;
    if (d >= 0 && d <= 0xFFFF)
        return (rombr << 16) | uint32_t(d);
    const intptr_t at = reinterpret_cast<intptr_t>(SfxMemTable[rombr]) + d;
    // Banks from $80 up repeat the lower half, so half the table is enough. Several banks can show
    // the same bytes and the lowest wins: a buffer saved in bank $60 comes back as bank $00.
    for (uint32_t b = 0; b < 0x80; b++) {
        if (IsRamBank(b) != IsRamBank(rombr))
            continue;
        const intptr_t start = reinterpret_cast<intptr_t>(SfxMemTable[b]);
        if (at >= start && at < start + 0x10000)
            return (b << 16) | uint32_t(at - start);
    }
    // A distance of -1 from ROM bank $40 falls before the ROM, matches no window and becomes
    // 0x40FFFF.
    return (rombr << 16) | (uint32_t(d) & 0xFFFF);
}

// Values a loaded image may bring in, held to what the registers can be.
void MaskLoadedState()
{
    for (uint32_t& r : GSU.SfxR)
        r &= 0xFFFF;
    GSU.SfxSFR &= 0xFFFF;
    for (uint32_t* r : {&GSU.SfxBRAMR, &GSU.SfxPBR, &GSU.SfxROMBR, &GSU.SfxCFGR, &GSU.SfxSCBR, &GSU.SfxCLSR,
                        &GSU.SfxSCMR, &GSU.SfxCOLR})
        *r &= 0xFF;
    GSU.SfxRAMBR &= 3;
    GSU.SfxCBR &= 0xFFFF;
    GSU.SfxPOR &= 0xFFFF;
    GSU.SfxDREG &= 15;
    GSU.SfxSREG &= 15;
    GSU.SfxCarry &= 1;
    GSU.SfxOverflow &= 1;
    GSU.SfxB &= 1;
    // The bank count is not taken from the image, since the $303C handler depends on it as a mask.
    GSU.SfxnRamBanks = 4;
}

}  // namespace

namespace {

// Bank 1-3 reach the same 64 KB as bank 0 (GSU RAM is the battery RAM).
template <uint32_t Bank> uint32_t RamByte(uint32_t offset)
{
    return sfxramdata ? sfxramdata[(Bank * 0x10000 + offset) & kGsuRamMask] : 0;
}
template <uint32_t Bank> void SetRamByte(uint32_t offset, uint32_t v)
{
    if (sfxramdata)
        sfxramdata[(Bank * 0x10000 + offset) & kGsuRamMask] = uint8_t(v);
}
template <uint32_t Bank> uint32_t RamWord(uint32_t offset)
{
    // Each byte is masked on its own, so a word starting at the last byte of RAM takes its high
    // byte from the first.
    return RamByte<Bank>(offset) | (RamByte<Bank>(offset + 1) << 8);
}
template <uint32_t Bank> void SetRamWord(uint32_t offset, uint32_t v)
{
    SetRamByte<Bank>(offset, v);
    SetRamByte<Bank>(offset + 1, v >> 8);
}

}  // namespace

uint32_t sfxaccessbankr8(uint32_t offset) { return RamByte<0>(offset); }
void sfxaccessbankw8(uint32_t offset, uint32_t v) { SetRamByte<0>(offset, v); }
uint32_t sfxaccessbankr16(uint32_t offset) { return RamWord<0>(offset); }
void sfxaccessbankw16(uint32_t offset, uint32_t v) { SetRamWord<0>(offset, v); }
uint32_t sfxaccessbankr8b(uint32_t offset) { return RamByte<1>(offset); }
void sfxaccessbankw8b(uint32_t offset, uint32_t v) { SetRamByte<1>(offset, v); }
uint32_t sfxaccessbankr16b(uint32_t offset) { return RamWord<1>(offset); }
void sfxaccessbankw16b(uint32_t offset, uint32_t v) { SetRamWord<1>(offset, v); }
uint32_t sfxaccessbankr8c(uint32_t offset) { return RamByte<2>(offset); }
void sfxaccessbankw8c(uint32_t offset, uint32_t v) { SetRamByte<2>(offset, v); }
uint32_t sfxaccessbankr16c(uint32_t offset) { return RamWord<2>(offset); }
void sfxaccessbankw16c(uint32_t offset, uint32_t v) { SetRamWord<2>(offset, v); }
uint32_t sfxaccessbankr8d(uint32_t offset) { return RamByte<3>(offset); }
void sfxaccessbankw8d(uint32_t offset, uint32_t v) { SetRamByte<3>(offset, v); }
uint32_t sfxaccessbankr16d(uint32_t offset) { return RamWord<3>(offset); }
void sfxaccessbankw16d(uint32_t offset, uint32_t v) { SetRamWord<3>(offset, v); }

void TavSuperFXPowerOn()
{
    GSU = PowerOnState();
    FxOverrun = false;
}

void TavResetSuperFX()
{
    GSU.SfxR[1] = 0;
    GSU.SfxR[2] = 0;
    sfxramdata = ::SRAM;
    romdata = ::ROM;
    sfxplottable = ::SFXPlotTable;
    FxReady = sfxramdata && romdata && sfxplottable;
    if (FxReady) {
        InitFxTables();
        BuildMemTable();
    }
    // SFR and the flag slots it is rebuilt from read clear.
    GSU.SfxSFR = 0;
    GSU.SfxCarry = 0;
    GSU.SfxOverflow = 0;
    GSU.SfxB = 0;
    GSU.SfxSignZero = 1;
    FxOverrun = false;
    GSU.SfxSCMR = 0;
    initsfxregsw();
    initsfxregsr();
    SetBankStarts();
}

void TavSuperFXWriteReg(uint8_t byte, uint32_t address)
{
    address &= 0xFFFF;
    if (address < 0x2000 || address >= 0x5000)
        return;
    regptwa[address - 0x2000](byte);
}

uint8_t TavSuperFXReadReg(uint32_t address)
{
    address &= 0xFFFF;
    if (address < 0x2000 || address >= 0x5000)
        return 0;
    return uint8_t(regptra[address - 0x2000]());
}

void TavSuperFXExec()
{
    // GO left over from an earlier SuperFX cartridge must not run the GSU on
    // a cartridge whose port it never reached.
    if (!(GSU.SfxSFR & SFR_GO) || !FxReady || !Settings.HasSuperFX)
        return;
    FxPreparePlot();
    // Program-bank permission: SCMR bit 3 for $70-$7F, bit 4 for the rest.
    const uint32_t bank = GSU.SfxPBR & 0x7F;
    if (!(GSU.SfxSCMR & (bank >= 0x70 ? 0x08 : 0x10)))
        return;
    // The time-slice titles run a line's budget a call; the others run to
    // STOP unless that takes more than a frame, and then a line's budget a
    // call until they stop.
    NumberOfOpcodes = (GSU.SfxCLSR & 1) ? 700 : 350;
    if (!WinterGold && !FxOverrun)
        NumberOfOpcodes = kFxFrameBudget;
    SfxCPB = SfxMemTable[GSU.SfxPBR & 0xFF];
    MainLoop();
    // A run the nesting cap cut off neither stopped nor spent its budget:
    // the program is as far from its end as before.
    FxOverrun = (GSU.SfxSFR & SFR_GO) && (FxOverrun || NumberOfOpcodes < 0);
}

void TavSuperFXPreSaveState()
{
    uint8_t* image = Memory.RegRAM;
    if (!image)
        return;
    image += GSU_STATE_OFFSET;
    uint32_t slots[kSlots];
    std::memcpy(slots, &GSU, sizeof slots);
    slots[kLastRamSlot] = uint32_t(((int32_t((GSU.SfxLastRamAdr >> 16) & 3) - int32_t(GSU.SfxRAMBR & 3)) << 16) +
                                   int32_t(GSU.SfxLastRamAdr & 0xFFFF));
    slots[kRomBufferSlot] = uint32_t(RomBufferDistance());
    for (int i = 0; i < kSlots; i++)
        Put32(image + 4 * i, slots[i]);
    std::memcpy(image + 4 * kSlots, GSU.SfxCACHERAM, sizeof GSU.SfxCACHERAM);
    uint8_t* mark = Memory.RegRAM + GSU_MARK_OFFSET;
    const uint16_t sum = ImageSum(image);
    mark[0] = 1;
    mark[1] = FxOverrun ? 1 : 0;
    mark[2] = uint8_t(sum);
    mark[3] = uint8_t(sum >> 8);
}

void TavSuperFXPostSaveState() {}

void TavSuperFXPostLoadState()
{
    const uint8_t* image = Memory.RegRAM;
    if (!image)
        return;
    image += GSU_STATE_OFFSET;
    const uint8_t* mark = Memory.RegRAM + GSU_MARK_OFFSET;
    const bool marked = mark[0] == 1 && (mark[2] | (mark[3] << 8)) == ImageSum(image);
    uint32_t slots[kSlots];
    for (int i = 0; i < kSlots; i++)
        slots[i] = Get32(image + 4 * i);
    std::memcpy(&GSU, slots, sizeof slots);
    std::memcpy(GSU.SfxCACHERAM, image + 4 * kSlots, sizeof GSU.SfxCACHERAM);
    const int32_t ramDistance = int32_t(GSU.SfxLastRamAdr), romDistance = int32_t(GSU.SfxRomBuffer);
    MaskLoadedState();
    SetBankStarts();
    const uint32_t ramBank = uint32_t(int32_t(GSU.SfxRAMBR) + (ramDistance >> 16)) & 3;
    GSU.SfxLastRamAdr = (ramBank << 16) | (uint32_t(ramDistance) & 0xFFFF);
    GSU.SfxRomBuffer = FxReady ? RomBufferFromDistance(romDistance) : (GSU.SfxROMBR << 16);
    FxOverrun = (GSU.SfxSFR & SFR_GO) && (!marked || (mark[1] & 1));
}
