// General DMA and H-DMA over the eight channels, and their channel registers.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDmaChannel {
    uint8_t BToA;
    uint8_t FixedA;
    uint8_t DecrementA;
    uint8_t Mode;  // 255 until $43x0 is written
    uint8_t ABank;
    uint16_t AAddress;
    uint16_t TableAddress;
    uint8_t BAddress;
    uint16_t Count;  // 0 means 65536
    uint8_t Indirect;
    uint16_t IndirectAddress;
    uint8_t IndirectBank;
    uint8_t Once;
    uint8_t LineCounter;
    uint8_t TransferNow;
};
static_assert(offsetof(SDmaChannel, Mode) == 3);
static_assert(offsetof(SDmaChannel, AAddress) == 6);
static_assert(offsetof(SDmaChannel, Count) == 12);
static_assert(offsetof(SDmaChannel, IndirectAddress) == 16);
static_assert(offsetof(SDmaChannel, TransferNow) == 21);
static_assert(sizeof(SDmaChannel) == 22);
// The fields of a channel that state files keep, in file order (kinds as for CPU).
// clang-format off
#define TAV_DMA_SAVED_FIELDS(X)                                                                           \
    X(BToA, INT) X(FixedA, INT) X(DecrementA, INT) X(Mode, INT) X(ABank, INT) X(AAddress, INT)          \
    X(TableAddress, INT) X(BAddress, INT) X(Count, INT) X(Indirect, INT) X(IndirectAddress, INT)        \
    X(IndirectBank, INT) X(Once, INT) X(LineCounter, INT) X(TransferNow, INT)
// clang-format on

extern SDmaChannel DMA[8];

// H-DMA data pointers of each channel's current entry, kept as host
// addresses in integers (0 = not looked up) so that stepping them past
// their buffer is harmless; every byte is read through the bounded path.
extern uintptr_t HDMAMemPointers[8];
extern uintptr_t HDMABasePointers[8];

// Unit sizes of the eight transfer modes.
extern const uint8_t HDMA_ModeByteCounts[8];

// The channels a $420B write has started whose general DMA has not ended,
// the one running included. H-DMA has priority: each channel it sets up or
// services leaves the set, and a channel that has left it does not run.
extern uint8_t DMAChannelsToRun;

void TavDoDMA(uint8_t channel);
void TavStartHDMA();
uint8_t TavDoHDMA(uint8_t mask);
void TavResetDMA();
// After a state load: the channel fields held to the values the $43x0 and
// $43xA writes give them.
void TavFixDMAAfterSnapshotLoad();
// The DMA block's filler carries the H-DMA data position of each channel's
// current entry: for an indirect channel no register holds it. Byte 0 is 1
// when it does, byte 1 the channels whose data pointers are set, bytes 2-17
// each channel's position past its entry's first data byte (most
// significant byte first). Unpacking only keeps it for the fix-up below.
void TavPackDMATail(uint8_t* tail, int bytes);
void TavUnpackDMATail(const uint8_t* tail, int bytes);
// The last step of a load, once the memory map is the state's: the H-DMA data
// pointers rebuilt from each channel's entry address and the carried
// position. What an earlier session left in them is of no use; without a
// carried position they are none, as in a fresh process.
void TavFixHDMAAfterSnapshotLoad();

// The channel registers $43x0-$43xA. A write lands in the channel record (the
// caller stores the byte in the register area); a read answers the live
// indirect bank and, while H-DMA runs the channel, the line counter.
inline bool TavIsDmaRegister(uint16_t address)
{
    return address >= 0x4300 && address <= 0x437A && (address & 0xF) <= 0xA;
}
void TavWriteDmaRegister(uint8_t byte, uint16_t address);
uint8_t TavReadDmaRegister(uint16_t address);

// One byte at a host address if it lies inside one of the machine's
// buffers (work RAM, register area with the cartridge image, battery RAM,
// video RAM), else 0.
uint8_t TavDmaReadHost(uintptr_t address);

// SA-1 character conversion type 1: turns the packed bitmap at
// bank:address into planar tiles in the conversion buffer, for a DMA of
// count bytes (0 = 65536). Depth and width come from the stored $2231.
// Returns the number of bytes written to the buffer.
uint32_t TavSA1ConvertBitmap(uint8_t bank, uint16_t address, uint32_t count);
// Offset of the conversion buffer in Memory.ROM and its size.
constexpr uint32_t TAV_CONVERSION_OFFSET = 0x9F0000;
constexpr uint32_t TAV_CONVERSION_SIZE = 0x10000 + 64;
