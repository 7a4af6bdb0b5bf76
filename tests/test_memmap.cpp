// The memory map and the bus: map builders probed at a few addresses each,
// word splitting, costs, idle-loop arming, the PC base and the DMA bases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "coproc/sa1.h"
#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "tests/support/machine_fixture.h"

namespace {

// Builds each cartridge layout in the global Memory object and checks where bus addresses end up.
// The fixture resets CPU, SA1 and Memory and fills the buffers with known patterns; a test then
// calls a map builder, which has to come before any probe or bus access. The map tests go through
// CheckProbes, which inspects map entries, and CheckBasesInside, which walks the whole address
// space. The bus tests call the TavGet and TavSet functions and read the results back from the
// buffers, the cycle counter and the SA1 state. The later tests use MapEveryValue to place all the
// special map values in one bank.
uintptr_t Host(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The machine state is global and shared by the tests, so SetUp puts back whatever a previous test
// may have changed, and CostOf measures an access by the change in CPU.CycleCount.
class MemmapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();
        // This clears the whole CPU state, so the non-zero HighBankRomCost has to be set after it.
        std::memset(&CPU, 0, sizeof(CPU));
        // The flags are cleared here so that one seen set in a test comes from the map builder
        // that test calls.
        std::memset(Memory.RamBlock, 0, sizeof(Memory.RamBlock));
        std::memset(Memory.RomBlock, 0, sizeof(Memory.RomBlock));
        // Neighbouring bytes differ by 7, so a read that is off by one shows. The i >> 16 term
        // separates the two 64 KB banks: RAM[0] is 3 while RAM[0x10000] is 4.
        for (uint32_t i = 0; i < TAV_RAM_SIZE; i++)
            Memory.RAM[i] = static_cast<uint8_t>(i * 7 + 3 + (i >> 16));
        for (uint32_t i = 0; i < TAV_SRAM_SIZE; i++)
            Memory.SRAM[i] = static_cast<uint8_t>(i * 13 + 1);
        tavtest::FillImagePattern(0x400000);
        // The mask keeps battery RAM offsets within 2 KB; tests that need a larger or an empty
        // battery RAM set their own.
        Memory.SramAddressMask = 0x7FF;
        Memory.BWRAM = nullptr;
        // With no watched byte and no handler table, ordinary writes cannot start the SA1;
        // WatchedByteWakesSA1 sets these itself.
        SA1.WatchedByte1 = SA1.WatchedByte2 = nullptr;
        SA1.OpTable = nullptr;
        SA1.Running = 0;
        CPU.HighBankRomCost = 8;
    }
    void TearDown() override { tavtest::ClearSA1(); }

    // As a fixture member it is constructed before SetUp and destroyed after TearDown, so its
    // lifetime spans the whole test.
    tavtest::SettingsScope settings_;

    // Cost of one call, in master-clock units.
    int32_t CostOf(const std::function<void()>& f)
    {
        const int32_t before = CPU.CycleCount;
        f();
        return CPU.CycleCount - before;
    }
};

// Where a probe address must land: a host byte, or a map value.
struct Probe {
    // A 24-bit bus address, bank in the top 8 bits. The top 12 bits pick the 4 KB block, so
    // $7E:2000 uses map entry 0x7E2.
    uint32_t address;
    // Value means that the map entry is itself the expected number; the other kinds name the host
    // buffer in which the address must land.
    enum { Rom, Ram, Sram, Reg, Value } kind;
    uint32_t place;  // offset in the buffer, or the map value
};

// Looks at the read map directly, without a bus access, so probing costs no cycles and has no side
// effects. It compares addresses and not contents, so a probe may name an image offset beyond the
// 4 MB that SetUp fills.
void CheckProbes(const char* map, const Probe* probes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Probe& p = probes[i];
        SCOPED_TRACE(std::string(map) + " probe " + std::to_string(i));
        const uintptr_t e = Memory.ReadMap[(p.address >> 12) & 0xFFF];
        if (p.kind == Probe::Value) {
            EXPECT_EQ(e, p.place);
            continue;
        }
        // Entries up to BlockLast are special values and anything above is a host address. A
        // failed assertion leaves this helper alone, so the rest of the table is skipped but the
        // calling test goes on.
        ASSERT_GT(e, static_cast<uintptr_t>(BlockLast));
        // An entry is biased so that the full 16-bit bank offset is added to it, not just the
        // offset in the block. In LoROM, $00:8000 is image offset 0, so its entry is Memory.ROM -
        // 0x8000.
        const uintptr_t got = e + (p.address & 0xFFFF);
        const uint8_t* base = p.kind == Probe::Rom    ? Memory.ROM
                              : p.kind == Probe::Ram  ? Memory.RAM
                              : p.kind == Probe::Sram ? Memory.SRAM
                                                      : Memory.RegRAM;
        EXPECT_EQ(got, Host(base) + p.place) << std::hex << p.address;
    }
}

// Every base the map hands out, and 64 KB from it, stays inside an allocation.
void CheckBasesInside(const char* map)
{
    // Because entries are biased, one can point before the buffer it serves. The loop therefore
    // checks the span that a 16-bit offset can reach from every block, mapped or not.
    for (uint32_t block = 0; block < TAV_BLOCKS; block++) {
        SCOPED_TRACE(std::string(map) + " block " + std::to_string(block));
        const uint32_t address = block << 12;
        const uintptr_t e = Memory.ReadMap[block];
        if (e > BlockLast) {
            // Read bases are held to one 4 KB block more than write bases, 0xFFFF + 0x1000 bytes
            // past the entry.
            EXPECT_TRUE(tavtest::InsideAllocation(e, e + 0xFFFF + 0x1000));
        }
        const uintptr_t w = Memory.WriteMap[block];
        if (w > BlockLast) {
            EXPECT_TRUE(tavtest::InsideAllocation(w, w + 0xFFFF));
        }
        // Both base lookups below print a line for a trace block, so these blocks are left out.
        if (e == BlockTrace)
            continue;
        const uintptr_t b = GetBasePointer(address);
        // Zero means that the block has no DMA base, which is a valid answer.
        if (b) {
            EXPECT_TRUE(tavtest::InsideAllocation(b, b + 0xFFFF));
        }
        TavSetPCBase(address);
        EXPECT_TRUE(tavtest::InsideAllocation(CPU.PcOrigin + (address & 0xFFFF), CPU.PcOrigin + 0xFFFF + 0x1000));
    }
}

// In LoROM a bank supplies 32 KB of image, so the offset is the bank without its top bit times
// 0x8000, plus the low 15 bits. For $C1:8123 that is 0x41 * 0x8000 + 0x123 = 0x208123. Probes on
// both sides of a region's edge catch a range that is one bank too long or short.
TEST_F(MemmapTest, LoROMMapProbes)
{
    Memory.LoROMMap();
    // clang-format off
    const Probe probes[] = {
        {0x008000, Probe::Rom, 0x0000},     {0x01FFFF, Probe::Rom, 0xFFFF},
        {0x3F8000, Probe::Rom, 0x1F8000},   {0x808000, Probe::Rom, 0x0000},
        {0x400000, Probe::Rom, 0x200000},   {0x408000, Probe::Rom, 0x200000},
        {0x7D7FFF, Probe::Rom, 0x3EFFFF},   {0xC18123, Probe::Rom, 0x208123},
        {0x000000, Probe::Ram, 0x0000},     {0x8F1FFF, Probe::Ram, 0x1FFF},
        {0x7E2000, Probe::Ram, 0x2000},     {0x7FFFFF, Probe::Ram, 0x1FFFF},
        {0x002100, Probe::Value, BlockPpu}, {0x804200, Probe::Value, BlockCpu},
        {0x006000, Probe::Value, BlockNone}, {0x700000, Probe::Value, BlockLoRomSram},
        {0x77FFFF, Probe::Value, BlockLoRomSram}, {0xE00000, Probe::Rom, 0x300000},
    };
    // clang-format on
    CheckProbes("LoROM", probes, std::size(probes));
    // The block at $00:8000 reads ROM but takes no writes, so the read and write maps have to be
    // filled separately.
    EXPECT_EQ(Memory.WriteMap[0x008], static_cast<uintptr_t>(BlockNone));
    EXPECT_EQ(Memory.WriteMap[0x7E0], Host(Memory.RAM));
    CheckBasesInside("LoROM");

    // The setting is read while the map is built, so it must be set before the second LoROMMap
    // call. Banks $30-$3F from $8000 then change from ROM to the DSP1 value, while $2F and $F0
    // next to the probed areas stay ROM.
    Settings.HasDSP1 = 1;
    Memory.LoROMMap();
    // clang-format off
    const Probe dsp[] = {
        {0x006000, Probe::Value, BlockDsp1}, {0x308000, Probe::Value, BlockDsp1},
        {0xBF8000, Probe::Value, BlockDsp1}, {0x2F8000, Probe::Rom, 0x178000},
        {0xE00000, Probe::Value, BlockDsp1}, {0xEFFFFF, Probe::Value, BlockDsp1},
        {0xF00000, Probe::Rom, 0x380000},
    };
    // clang-format on
    CheckProbes("LoROM+DSP1", dsp, std::size(dsp));
    // This block read ROM in the previous map; now that it holds the DSP1 value it must not be
    // marked as ROM.
    EXPECT_EQ(Memory.RomBlock[0x308], 0);
    CheckBasesInside("LoROM+DSP1");
}

// HiROM maps whole 64 KB banks, so $C0:1234 is image offset 0x1234. Battery RAM at $6000-$7FFF
// begins at bank $30, which is why $2F:6000 must be empty.
TEST_F(MemmapTest, HiROMAndTalesMapProbes)
{
    Memory.HiROMMap();
    // clang-format off
    const Probe hi[] = {
        {0x008000, Probe::Rom, 0x8000},      {0x3FFFFF, Probe::Rom, 0x3FFFFF},
        {0x400000, Probe::Rom, 0x0000},      {0xC01234, Probe::Rom, 0x1234},
        {0x808000, Probe::Rom, 0x8000},      {0x306000, Probe::Value, BlockHiRomSram},
        {0xBF7FFF, Probe::Value, BlockHiRomSram}, {0x2F6000, Probe::Value, BlockNone},
        {0x7E0000, Probe::Ram, 0},           {0x700000, Probe::Value, BlockLoRomSram},
    };
    // clang-format on
    CheckProbes("HiROM", hi, std::size(hi));
    CheckBasesInside("HiROM");

    Memory.TalesROMMap(false);
    // clang-format off
    const Probe tales[] = {
        {0x008000, Probe::Rom, 0x408000}, {0x400000, Probe::Rom, 0x400000},
        {0xC00000, Probe::Rom, 0x0000},   {0x306000, Probe::Value, BlockHiRomSram},
        {0x2F6000, Probe::Value, BlockNone},
    };
    // clang-format on
    CheckProbes("Tales", tales, std::size(tales));
    // The flag selects another order of the image parts: $C0:0000 moves from offset 0 to 0x200000,
    // and $00:8000 from 0x408000 to 0x8000.
    Memory.TalesROMMap(true);
    // clang-format off
    const Probe talesi[] = {
        {0x008000, Probe::Rom, 0x8000}, {0x410000, Probe::Rom, 0x10000}, {0xC00000, Probe::Rom, 0x200000},
    };
    // clang-format on
    CheckProbes("Tales interleaved", talesi, std::size(talesi));
    CheckBasesInside("Tales");
}

// The Alpha map mixes both styles: $01:8000 is offset 0x8000, as in LoROM, and $C1:0000 is offset
// 0x10000, as in HiROM. In the 24MBS map banks $00, $A0 and $80 start at offsets 0, 0x100000 and
// 0x200000.
TEST_F(MemmapTest, AlphaAnd24MBSMapProbes)
{
    Memory.AlphaROMMap();
    // clang-format off
    const Probe alpha[] = {
        {0x006000, Probe::Value, BlockDsp1}, {0x018000, Probe::Rom, 0x8000},
        {0x400000, Probe::Value, BlockTrace}, {0x6F0000, Probe::Value, BlockTrace},
        {0x700000, Probe::Value, BlockLoRomSram}, {0xC10000, Probe::Rom, 0x10000},
    };
    // clang-format on
    CheckProbes("Alpha", alpha, std::size(alpha));
    // Trace blocks exist in the read map here, while writes to the same block go nowhere.
    EXPECT_EQ(Memory.WriteMap[0x400], static_cast<uintptr_t>(BlockNone));
    CheckBasesInside("Alpha");

    Memory.LoROM24MBSMap();
    // clang-format off
    const Probe mbs[] = {
        {0x008000, Probe::Rom, 0x0000},   {0xA08000, Probe::Rom, 0x100000},
        {0x808000, Probe::Rom, 0x200000}, {0x9F8000, Probe::Rom, 0x2F8000},
        {0x400000, Probe::Rom, 0x200000}, {0x408000, Probe::Rom, 0x200000},
        {0x006000, Probe::Value, BlockNone},
    };
    // clang-format on
    CheckProbes("24MBS", mbs, std::size(mbs));
    CheckBasesInside("24MBS");
}

// The builder changes the image as well as the map: it writes a rearranged copy of the first 2 MB
// over the area from 0x200000, so the test checks contents besides addresses.
TEST_F(MemmapTest, SuperFXMapProbesAndRomView)
{
    Memory.SuperFXROMMap();
    // clang-format off
    const Probe fx[] = {
        {0x006000, Probe::Sram, 0x0000}, {0x807FFF, Probe::Sram, 0x1FFF},
        {0x018000, Probe::Rom, 0x8000},  {0x400000, Probe::Rom, 0x0000},
        {0x701234, Probe::Sram, 0x1234}, {0x711234, Probe::Sram, 0x1234},
        {0x7F0000, Probe::Ram, 0x10000}, {0x720000, Probe::Rom, 0x320000},
    };
    // clang-format on
    CheckProbes("SuperFX", fx, std::size(fx));
    EXPECT_EQ(Memory.WriteMap[0x700], Host(Memory.SRAM));
    EXPECT_EQ(Memory.RamBlock[0x006], 1);
    // Each 32 KB of the first 2 MB appears twice per 64 KB bank from 0x200000.
    for (uint32_t k : {0u, 1u, 37u, 63u}) {
        // For k = 63 the source is 0x1F8000, the last 32 KB of the first 2 MB, and the two copies
        // begin at 0x5F0000 and 0x5F8000.
        EXPECT_EQ(0, std::memcmp(Memory.ROM + 0x200000 + k * 0x10000, Memory.ROM + k * 0x8000, 0x8000));
        EXPECT_EQ(0, std::memcmp(Memory.ROM + 0x208000 + k * 0x10000, Memory.ROM + k * 0x8000, 0x8000));
    }
    CheckBasesInside("SuperFX");
}

// One builder fills two sets of maps, Memory's for the main processor and SA1's for the second
// one, and they differ for the same address.
TEST_F(MemmapTest, SA1MapProbesAndSA1Maps)
{
    Memory.SA1ROMMap();
    // clang-format off
    const Probe sa1[] = {
        {0x002000, Probe::Value, BlockPpu}, {0x003000, Probe::Reg, 0x3000},
        {0x803FFF, Probe::Reg, 0x3FFF},     {0x006000, Probe::Value, BlockBwram},
        {0x008000, Probe::Rom, 0x0000},     {0x401234, Probe::Sram, 0x1234},
        {0x6F0000, Probe::Sram, 0x0000},    {0x7E0000, Probe::Ram, 0},
        {0xC00000, Probe::Rom, 0x0000},     {0x700000, Probe::Sram, 0x0000},
    };
    // clang-format on
    CheckProbes("SA-1", sa1, std::size(sa1));
    EXPECT_EQ(Memory.BWRAM, Memory.SRAM);
    EXPECT_EQ(Memory.WriteMap[0x003], Host(Memory.RegRAM));
    // The SA1 sees at $00:0000 the register area bytes that the main processor sees at $00:3000.
    EXPECT_EQ(SA1.ReadMap[0x000], Host(Memory.RegRAM) + 0x3000);
    EXPECT_EQ(SA1.WriteMap[0x800], Host(Memory.RegRAM) + 0x3000);
    EXPECT_EQ(SA1.ReadMap[0x001], static_cast<uintptr_t>(BlockNone));
    // Block 0x600 is a bitmap view for the SA1 but plain battery RAM for the main processor.
    EXPECT_EQ(SA1.ReadMap[0x600], static_cast<uintptr_t>(BlockBitmapSram));
    EXPECT_EQ(Memory.ReadMap[0x600], Host(Memory.SRAM));
    EXPECT_EQ(SA1.RamBlock[0x003], 1);
    // The same block counts as RAM for the SA1 and not for the main processor, so the two flag
    // tables cannot be shared.
    EXPECT_EQ(SA1.RamBlock[0x450], 1);
    EXPECT_EQ(Memory.RamBlock[0x450], 0);

    // A main-processor read of I-RAM is direct, at cost 6.
    Memory.RegRAM[0x3000] = 0x99;
    EXPECT_EQ(CostOf([] { EXPECT_EQ(TavGetByte(0x003000), 0x99); }), 6);
    // The BW-RAM window shows battery RAM.
    EXPECT_EQ(TavGetByte(0x006010), Memory.SRAM[0x10]);
    CheckBasesInside("SA-1");
}

// A word read is split into two byte reads when the low 13 bits of the address are $1FFF;
// otherwise both bytes come from one base. The RAM cases cost 16 either way. The $00:1FFF case
// proves the split by its cost, 8 for the RAM byte plus 6 for the high byte at $2000.
TEST_F(MemmapTest, WordReadsSplitOnlyAt8KBoundaries)
{
    Memory.LoROMMap();
    struct Case {
        uint32_t address;
        int32_t cost;
        int low, high;  // RAM indices, or -1 when not from RAM
    } cases[] = {
        {0x7E1FFF, 16, 0x1FFF, 0x2000}, {0x7E2000, 16, 0x2000, 0x2001}, {0x7EFFFF, 16, 0xFFFF, 0x10000},
        {0x7E0FFF, 16, 0x0FFF, 0x1000}, {0x001FFF, 8 + 6, 0x1FFF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint16_t value = 0;
        EXPECT_EQ(CostOf([&] { value = TavGetWord(c.address); }), c.cost);
        EXPECT_EQ(value & 0xFF, Memory.RAM[c.low]);
        if (c.high >= 0) {
            EXPECT_EQ(value >> 8, Memory.RAM[c.high]);
        }
    }
    // A word write never splits: both bytes land in work RAM.
    TavSetWord(0xBEEF, 0x001FFF);
    EXPECT_EQ(Memory.RAM[0x1FFF], 0xEF);
    // A split write would have sent $BE to the register block at $00:2000 instead.
    EXPECT_EQ(Memory.RAM[0x2000], 0xBE);
    // At bank offset $FFFF the high byte goes to the next bank's block.
    TavSetWord(0x1234, 0x7EFFFF);
    EXPECT_EQ(Memory.RAM[0xFFFF], 0x34);
    EXPECT_EQ(Memory.RAM[0x10000], 0x12);
    TavSetWord(0x5678, 0x7FFFFF);
    EXPECT_EQ(Memory.RAM[0x1FFFF], 0x78);
}

// Costs belong to the block, and a word costs twice a byte. The $2100 block is free while DMA is
// active, but the $4300 block still costs 6.
TEST_F(MemmapTest, CostsByBlock)
{
    Memory.LoROMMap();
    struct Case {
        uint32_t address;
        uint8_t dma;
        int32_t byte_cost, word_cost;
    } cases[] = {
        {0x002100, 0, 6, 12}, {0x002100, 1, 0, 0},  {0x004300, 0, 6, 12}, {0x004300, 1, 6, 12}, {0x008000, 0, 8, 16},
        {0x808000, 0, 8, 16}, {0x7E0000, 0, 8, 16}, {0x700000, 0, 8, 16}, {0x006000, 0, 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CPU.DmaActive = c.dma;
        EXPECT_EQ(CostOf([&] { TavGetByte(c.address); }), c.byte_cost);
        EXPECT_EQ(CostOf([&] { TavGetWord(c.address); }), c.word_cost);
    }
    // The flag changes what accesses cost, so it is cleared before the checks that follow.
    CPU.DmaActive = 0;

    // Fast ROM reaches only the ROM blocks of banks $80-$FF.
    CPU.HighBankRomCost = 6;
    // FixROMSpeed brings the map in line with HighBankRomCost, so it is called after each change.
    // $80:0000 is in a high bank but is RAM, and stays at 8.
    Memory.FixROMSpeed();
    EXPECT_EQ(CostOf([] { TavGetByte(0x808000); }), 6);
    EXPECT_EQ(CostOf([] { TavGetByte(0xC00000); }), 6);
    EXPECT_EQ(CostOf([] { TavGetByte(0x008000); }), 8);
    EXPECT_EQ(CostOf([] { TavGetByte(0x800000); }), 8);
    EXPECT_EQ(CostOf([] { TavGetByte(0x7E0000); }), 8);
    // The fetch costs are set when the PC base is set, so the base is set again after the speed
    // changes back.
    TavSetPCBase(0x808000);
    EXPECT_EQ(CPU.FetchCost, 6);
    EXPECT_EQ(CPU.FetchCost2, 12);
    CPU.HighBankRomCost = 8;
    Memory.FixROMSpeed();
    TavSetPCBase(0x808000);
    EXPECT_EQ(CPU.FetchCost, 8);

    // ROM writes cost 8 and change nothing.
    const uint8_t before = Memory.ROM[0];
    EXPECT_EQ(CostOf([] { TavSetByte(0x11, 0x008000); }), 8);
    EXPECT_EQ(CostOf([] { TavSetWord(0x1111, 0x008000); }), 16);
    EXPECT_EQ(Memory.ROM[0], before);
}

// A read from work RAM copies OpcodePc to IdleAddress, other reads leave IdleAddress as it was,
// and a write clears it even when it goes to ROM.
TEST_F(MemmapTest, IdleAddressArming)
{
    Memory.LoROMMap();
    uint8_t opcode_here = 0;
    struct Case {
        uint32_t address;
        bool read;
        bool word;
        bool arms;  // for reads: sets IdleAddress; writes always clear it
    } cases[] = {
        {0x7E0010, true, false, true},  {0x000010, true, true, true},    {0x008000, true, false, false},
        {0x004016, true, false, false}, {0x700000, true, false, false},  {0x7E0010, false, false, false},
        {0x004200, false, true, false}, {0x008000, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint8_t previous = 0;
        CPU.OpcodePc = &opcode_here;
        // Two different non-null addresses keep the outcomes apart: &opcode_here means armed,
        // &previous means untouched and null means cleared.
        CPU.IdleAddress = &previous;
        if (c.read)
            c.word ? (void)TavGetWord(c.address) : (void)TavGetByte(c.address);
        else
            c.word ? TavSetWord(0, c.address) : TavSetByte(0, c.address);
        if (!c.read) {
            EXPECT_EQ(CPU.IdleAddress, nullptr);
        } else
            EXPECT_EQ(CPU.IdleAddress, c.arms ? &opcode_here : &previous);
    }
}

TEST_F(MemmapTest, BatteryRamValues)
{
    Memory.LoROMMap();
    Memory.SramAddressMask = 0x7FF;
    Memory.SRAM[0x234] = 0x42;
    // The offset is masked: 0x1234 & 0x7FF = 0x234, so this address reads the byte just set.
    EXPECT_EQ(TavGetByte(0x701234), 0x42);
    EXPECT_EQ(TavGetByte(0x770234), 0x42);
    CPU.SramDirty = 0;
    TavSetByte(0x43, 0x770234);
    EXPECT_EQ(Memory.SRAM[0x234], 0x43);
    EXPECT_EQ(CPU.SramDirty, 1);

    // A zero mask means no battery RAM: writes still cost their cycles but neither store a byte
    // nor set the dirty flag.
    Memory.SramAddressMask = 0;
    CPU.SramDirty = 0;
    const uint8_t before = Memory.SRAM[0];
    EXPECT_EQ(CostOf([] { TavSetByte(0x99, 0x700000); }), 8);
    EXPECT_EQ(CostOf([] { TavSetWord(0x9999, 0x700000); }), 16);
    EXPECT_EQ(Memory.SRAM[0], before);
    EXPECT_EQ(CPU.SramDirty, 0);

    Memory.HiROMMap();
    Memory.SramAddressMask = 0x3FFF;
    CPU.SramDirty = 0;
    // In HiROM each bank from $30 adds 8 KB, so $31:6005 is 0x2000 + 0x0005 = 0x2005. The low byte
    // is stored first.
    TavSetWord(0xA1B2, 0x316005);
    EXPECT_EQ(Memory.SRAM[0x2005], 0xB2);
    EXPECT_EQ(Memory.SRAM[0x2006], 0xA1);
    EXPECT_EQ(TavGetByte(0x316005), 0xB2);
    EXPECT_EQ(TavGetWord(0x316005), 0xA1B2);
    EXPECT_EQ(CPU.SramDirty, 1);
    // Bank $B0 offset $6000 is battery RAM offset 0.
    Memory.SRAM[0] = 0x5C;
    EXPECT_EQ(TavGetByte(0xB06000), 0x5C);
}

TEST_F(MemmapTest, WatchedByteWakesSA1)
{
    Memory.LoROMMap();
    // The watch is a host address, not a bus address, so a write through either $00:0100 or its
    // mirror $7E:0100 matches.
    SA1.WatchedByte1 = Memory.RAM + 0x100;
    SA1.IdleCount = 7;
    TavSetByte(0x01, 0x000100);
    EXPECT_EQ(SA1.Running, 0);  // the stand-in has no handler table: nothing to run
    // The idle count is reset even when there is no handler table and the SA1 stays stopped.
    EXPECT_EQ(SA1.IdleCount, 0u);
    EXPECT_EQ(Memory.RAM[0x100], 0x01);

    SA1.OpTable = TavOpcodesM1X1;
    TavSetByte(0x02, 0x7E0100);
    EXPECT_EQ(SA1.Running, 1);

    // A word whose high byte is the watched byte wakes nothing.
    SA1.Running = 0;
    // A non-zero count shows whether the next write touched the SA1 state at all.
    SA1.IdleCount = 5;
    TavSetWord(0x0304, 0x0000FF);
    EXPECT_EQ(SA1.Running, 0);
    EXPECT_EQ(SA1.IdleCount, 5u);
    EXPECT_EQ(Memory.RAM[0x100], 0x03);
    TavSetWord(0x0506, 0x000100);
    EXPECT_EQ(SA1.Running, 1);
}

// A map with one block of every map value, for the PC and DMA base tables.
void MapEveryValue()
{
    // LoROMMap refills the maps, so it has to run before bank $10 is overwritten.
    Memory.LoROMMap();
    // Setting the window 0x2000 into battery RAM keeps a base taken from BWRAM distinct from one
    // taken from SRAM.
    Memory.BWRAM = Memory.SRAM + 0x2000;
    for (uintptr_t v = 0; v <= BlockLast; v++)
        Memory.ReadMap[0x100 + v] = Memory.WriteMap[0x100 + v] = v;  // bank $10, blocks $0xxx-$Cxxx
}

// Values without memory of their own still get a usable base: 5, 8 and 9 fall back to work RAM.
// The resulting pointers are compared and not read through.
TEST_F(MemmapTest, ProgramCounterBaseForEachMapValue)
{
    MapEveryValue();
    const uintptr_t reg = Host(Memory.RegRAM), sram = Host(Memory.SRAM), ram = Host(Memory.RAM);
    const uintptr_t bw = Host(Memory.BWRAM);
    struct Case {
        uintptr_t value;
        uintptr_t base;
        int32_t cost;
    } cases[] = {
        {0, reg - 0x2000, 6}, {1, reg - 0x4000, 6}, {2, reg - 0x6000, 8}, {3, sram, 8}, {4, sram - 0x6000, 8},
        {5, ram, 8},          {6, reg, 8},          {7, bw - 0x6000, 8},  {8, ram, 8},  {9, ram, 8},
        {10, sram, 8},        {11, reg, 8},         {12, reg, 8},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value becomes the block number in bank $10: value 6 gives $10:6123, the address in
        // the printed line.
        const uint32_t address = 0x100000 | (static_cast<uint32_t>(c.value) << 12) | 0x123;
        TavSetPCBase(address);
        EXPECT_EQ(CPU.PcOrigin, c.base);
        EXPECT_EQ(Host(CPU.PcPtr), c.base + (address & 0xFFFF));
        EXPECT_EQ(CPU.FetchCost, c.cost);
        EXPECT_EQ(CPU.FetchCost2, 2 * c.cost);
    }
    // One line is expected for the whole table, so the other twelve values must print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SBP 106123\n");

    // Plain memory: the entry itself, and the block's cost.
    Memory.LoROMMap();
    TavSetPCBase(0x002100);
    EXPECT_EQ(Host(CPU.PcPtr), reg + 0x100);
    EXPECT_EQ(CPU.FetchCost, 6);
    TavSetPCBase(0x7E1234);
    EXPECT_EQ(CPU.PcPtr, Memory.RAM + 0x1234);
    EXPECT_EQ(CPU.FetchCost, 8);
}

// The DMA table differs from the PC table: 5, 6, 8 and 9 have no base, and 11 and 12 are offset by
// 0x6000 and 0x7000.
TEST_F(MemmapTest, DmaBasePointersForEachMapValue)
{
    MapEveryValue();
    const uintptr_t reg = Host(Memory.RegRAM), sram = Host(Memory.SRAM);
    const uintptr_t bw = Host(Memory.BWRAM);
    struct Case {
        uintptr_t value;
        uintptr_t base;  // 0: none
    } cases[] = {
        {0, reg - 0x2000},
        {1, reg - 0x4000},
        {2, reg - 0x6000},
        {3, sram},
        {4, sram - 0x6000},
        {5, 0},
        {6, 0},
        {7, bw - 0x6000},
        {8, 0},
        {9, 0},
        {10, sram},
        {11, reg - 0x6000},
        {12, reg - 0x7000},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const uint32_t address = 0x100000 | (static_cast<uint32_t>(c.value) << 12) | 0x45;
        EXPECT_EQ(GetBasePointer(address), c.base);
        // With no base the result must be plain 0, not the bank offset added to 0.
        EXPECT_EQ(TavGetMemPointer(address), c.base ? c.base + (address & 0xFFFF) : 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GBP 106045\nGMP 106045\n");
    Memory.LoROMMap();
    EXPECT_EQ(GetBasePointer(0x7F0000), Host(Memory.RAM) + 0x10000);
    EXPECT_EQ(TavGetMemPointer(0x7F0010), Host(Memory.RAM) + 0x10010);
    // Looking up a base is not a bus access and must leave the cycle counter alone.
    const int32_t before = CPU.CycleCount;
    GetBasePointer(0x002100);
    TavGetMemPointer(0x008000);
    EXPECT_EQ(CPU.CycleCount, before);
}

TEST_F(MemmapTest, SpecialBlocksOnTheBus)
{
    MapEveryValue();
    Memory.SramAddressMask = 0xFFFF;
    testing::internal::CaptureStdout();
    // Trace reads print, then read the BW-RAM window; C4 blocks cost nothing.
    Memory.BWRAM[0x10] = 0x77;
    EXPECT_EQ(TavGetByte(0x106010), 0x77);
    EXPECT_EQ(TavGetWord(0x106010) & 0xFF, 0x77);
    TavSetWord(0x0102, 0x106020);
    EXPECT_EQ(CostOf([] { TavGetByte(0x10B010); }), 0);
    EXPECT_EQ(CostOf([] { TavSetByte(0x31, 0x10C011); }), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "R(B) 106010\nR(W) 106010\nW(W) 106020\nc011\n");
    EXPECT_EQ(Memory.RegRAM[0xC011], 0x31);
    // A trace write uses the bank offset directly in battery RAM, 0x6020, whereas a trace read
    // goes through the window, which starts at 0x2000.
    EXPECT_EQ(Memory.SRAM[0x6020], 0x02);
    EXPECT_EQ(Memory.SRAM[0x6021], 0x01);
    // Bitmap values and the empty value read 0 and drop writes.
    for (uint32_t v : {5u, 8u, 9u}) {
        EXPECT_EQ(TavGetByte(0x100000 | (v << 12)), 0);
        EXPECT_EQ(CostOf([v] { TavSetByte(1, 0x100000 | (v << 12)); }), 8);
    }
    // BW-RAM writes mark battery RAM dirty once per access.
    CPU.SramDirty = 0;
    TavSetByte(0x66, 0x107000);
    EXPECT_EQ(Memory.BWRAM[0x1000], 0x66);
    EXPECT_EQ(CPU.SramDirty, 1);
}

// The BW-RAM window read or written outside its $6000-$7FFF, or before an
// SA-1 map has set a window, stays inside battery RAM.
TEST_F(MemmapTest, BwramWindowStaysInsideBatteryRam)
{
    MapEveryValue();
    Memory.ReadMap[0x101] = Memory.WriteMap[0x101] = BlockBwram;  // $10:1000, below the window
    Memory.ReadMap[0x10F] = Memory.WriteMap[0x10F] = BlockBwram;  // $10:F000, above it
    // A null window counts as the start of battery RAM. The other one is the last 8 KB, where any
    // overrun would leave the 64 KB buffer.
    for (uint8_t* window : {static_cast<uint8_t*>(nullptr), Memory.SRAM + 0xE000}) {
        Memory.BWRAM = window;
        const uint32_t base = window ? 0xE000 : 0;
        for (uint32_t address : {0x101234u, 0x10FFFFu, 0x107FFFu}) {
            SCOPED_TRACE(address);
            // The offset wraps within 8 KB. For $10:1234 with the window at 0xE000, 0x1234 -
            // 0x6000 wraps as unsigned and masks to 0x1234, giving 0xF234. For $10:FFFF the offset
            // is 0x1FFF, giving 0xFFFF, the last byte. The 0x7FF mask from SetUp plays no part.
            const uint32_t place = (base + (((address & 0x7FFF) - 0x6000) & 0x1FFF)) & 0xFFFF;
            Memory.SRAM[place] = 0x5A;
            EXPECT_EQ(TavGetByte(address), 0x5A);
            TavSetByte(0xA5, address);
            EXPECT_EQ(Memory.SRAM[place], 0xA5);
        }
    }
}

}  // namespace
