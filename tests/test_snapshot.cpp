// Save states on a synthetic cartridge: the writer's bytes at their
// positions, the field lists packed and unpacked, the reader's cases, the
// value checks, the older format per version, failed saves and the SPC dump.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coproc/fxemu2.h"
#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/cpuexec.h"
#include "core/cpuops.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/orig_state.h"
#include "tests/support/rom_image.h"
#include "tests/support/sa1_fixture.h"
#include "tests/support/sound_unit.h"
#include "tests/support/state_bytes.h"
#include "tools/cheats.h"
#include "tools/snaporig.h"
#include "tools/snapshot.h"

using namespace tavtest;

namespace {

using statetest::Block;
using statetest::Blocks;
using statetest::Bytes;
using statetest::FreezeToBytes;
using statetest::MemoryStream;
using statetest::UnfreezeBytes;

int ReadOrigBytes(const Bytes& bytes)
{
    MemoryStream s(bytes);
    return ReadOrigSnapshot(s.f);
}

const Block& Find(const std::vector<Block>& blocks, const std::string& name)
{
    for (const Block& b : blocks)
        if (b.name == name)
            return b;
    static const Block none{"", 0, 0};
    ADD_FAILURE() << "no block " << name;
    return none;
}

// Reads n bytes, most significant first: BE EF with n = 2 gives 0xBEEF. The result is unsigned and
// not sign-extended, so a stored -2 is compared as 0xFFFE or 0xFFFFFFFE according to its width.
// Reading past the end throws through at().
uint64_t BE(const Bytes& b, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | b.at(at + size_t(i));
    return v;
}

// The counterpart of BE: overwrites n bytes in place and never changes the length of the stream.
// The value 77 with n = 4 becomes 00 00 00 4D; bits above the n bytes are dropped.
void PutBE(Bytes& b, size_t at, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; i--)
        b.at(at++) = uint8_t(v >> (8 * i));
}

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMachine();
        if (!IAPU.RAM) {
            ASSERT_TRUE(TavInitAPU());
        }
        Cheat.count = 0;
        dir = MakeTempDir();
        tav_headless_quiet = true;
        RomRecipe r;
        r.code = {0xEA, 0x80, 0xFD};  // NOP; BRA back
        WriteBytes(dir + "/game.sfc", BuildImage(r));
        ASSERT_TRUE(Memory.LoadROM((dir + "/game.sfc").c_str()));
        Settings.APUEnabled = 1;
        muted = TavSetSoundMute(false);
        tav_headless_messages.clear();
    }
    void TearDown() override
    {
        TavSetSoundMute(muted);
        tav_headless_quiet = false;
        tav_headless_messages.clear();
        std::filesystem::remove_all(dir);
        CPU.RunFlags = 0;
        Memory.SramForeign = false;
        ClearSA1();
        DefaultSettings();
    }
    bool Said(const std::string& text) const
    {
        for (const std::string& m : tav_headless_messages)
            if (m == text) {
                return true;
            }
        return false;
    }
    std::string dir;
    bool muted = false;
};

// ---------------------------------------------------------------------------
// Writer

TEST_F(SnapshotTest, WriterPutsEachFieldAtItsPosition)
{
    CPU.RunFlags = 0x01020304;
    CPU.CycleCount = -2;
    CPU.HighBankRomCost = 6;
    Registers.PC = 0xBEEF;
    Registers.X = 0x1234;
    PPU.BGMode = 5;
    PPU.VramAddress = 0x1234;
    PPU.BG[2].MapAddress = 0x5400;
    PPU.BG[3].MapSize = 3;
    PPU.CGRAM[1] = 0x7C1F;
    PPU.OBJ[5].HPos = -3;
    PPU.OBJ[127].Size = 2;
    PPU.OAMAddr = 0x0102;
    PPU.M7A = -2;
    PPU.MultiTapIndex = 9;
    PPU.OBJNameSelect = 0x6000;
    PPU.ObjSizePair = 5;
    PPU.W1Inside[4] = 1;
    PPU.W2Inside[5] = 1;
    PPU.OAMData[543] = 0x99;
    PPU.Mode7MatrixStale = 1;
    PPU.MouseSensitivity[1] = 2;
    DMA[3].Count = 0xABCD;
    DMA[7].TransferNow = 1;
    Memory.VRAM[0xFFFF] = 0x11;
    Memory.RAM[0x1FFFF] = 0x22;
    Memory.SRAM[0] = 0x33;
    Memory.RegRAM[0x7000] = 0x44;
    APU.Clock = 0x01020304;
    APU.TimerTarget[1] = 0x0100;
    APU.TimerTargetSet[2] = 1;
    APURegisters.YA = 0x1234;
    APURegisters.PC = 0xFFC0;
    IAPU.RAM[0x1234] = 0x55;
    SoundData.feedback = -1;
    SoundData.reserved[2] = 0x0A0B0C0D;
    SoundData.voices[2].sample_index = 7;
    SoundData.voices[7].history[0] = 0x12345;
    SoundData.voices[7].mode = MODE_GAIN;
    SoundData.voices[7].height24 = 0x05ABCDEF;
    so.noise_lfsr = 0x1357;
    std::memset(Echo, 0, sizeof Echo);
    Echo[9] = -2;
    Loop[15] = 0x0BADCAFE;
    Z = 3;
    IAPU.SampleCache[5] = 0x66;
    Settings.HasSA1 = 1;
    SA1.Sum = 0x0102030405060708;
    SA1.OpB = -2;
    uint8_t sa1_code[0x2000];
    SA1.PcOrigin = reinterpret_cast<uintptr_t>(sa1_code);
    SA1.PcPtr = sa1_code + 0x1234;
    SA1.Carry = 1;
    SA1.Zero = 0;
    SA1.Negative = 0x80;
    SA1.Overflow = 1;
    SA1Registers.P = 0x13C;

    bool ok = false;
    const Bytes b = FreezeToBytes(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 14), "#!tavrix:0001\n");
    const std::vector<Block> blocks = Blocks(b);
    const std::vector<std::pair<std::string, size_t>> expected = {{"NAM", Memory.ImageFilename.size() + 1},
                                                                  {"CPU", 56},
                                                                  {"REG", 16},
                                                                  {"PPU", 2774},
                                                                  {"DMA", 176},
                                                                  {"VRA", 65536},
                                                                  {"RAM", 131072},
                                                                  {"SRA", 65536},
                                                                  {"FIL", 32768},
                                                                  {"APU", 222},
                                                                  {"ARE", 8},
                                                                  {"ARA", 65536},
                                                                  {"SOU", 1500},
                                                                  {"SA1", 36945},
                                                                  {"SAR", 16},
                                                                  {"MIX", 1 + 4 + 64 + 4 + 10 * 4 + 0x50000}};
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); i++) {
        EXPECT_EQ(blocks[i].name, expected[i].first);
        EXPECT_EQ(blocks[i].length, expected[i].second) << blocks[i].name;
    }
    EXPECT_EQ(blocks.back().data + blocks.back().length, b.size());
    const Block& nam = Find(blocks, "NAM");
    EXPECT_EQ(std::string(b.begin() + long(nam.data), b.begin() + long(nam.data + nam.length)),
              Memory.ImageFilename + std::string(1, '\0'));

    const size_t cpu = Find(blocks, "CPU").data;
    EXPECT_EQ(BE(b, cpu + 0, 4), 0x01020304u);
    EXPECT_EQ(BE(b, cpu + 9, 4), 0xFFFFFFFEu);
    EXPECT_EQ(BE(b, cpu + 29, 4), 6u);
    const size_t reg = Find(blocks, "REG").data;
    EXPECT_EQ(BE(b, reg + 10, 2), 0x1234u);
    EXPECT_EQ(BE(b, reg + 14, 2), 0xBEEFu);
    const size_t ppu = Find(blocks, "PPU").data;
    EXPECT_EQ(b[ppu + 0], 5);
    EXPECT_EQ(BE(b, ppu + 5, 2), 0x1234u);
    EXPECT_EQ(BE(b, ppu + 13 + 22, 2), 0x5400u);
    EXPECT_EQ(BE(b, ppu + 13 + 33 + 9, 2), 3u);
    EXPECT_EQ(BE(b, ppu + 58 + 2, 2), 0x7C1Fu);
    EXPECT_EQ(BE(b, ppu + 571 + 55, 2), 0xFFFDu);
    EXPECT_EQ(b[ppu + 571 + 11 * 127 + 10], 2);
    EXPECT_EQ(BE(b, ppu + 1980, 2), 0x0102u);
    EXPECT_EQ(BE(b, ppu + 1996, 2), 0xFFFEu);
    EXPECT_EQ(b[ppu + 2010], 9);
    EXPECT_EQ(BE(b, ppu + 2024, 2), 0x6000u);
    EXPECT_EQ(b[ppu + 2026], 5);
    EXPECT_EQ(b[ppu + 2042 + 5 * 4 + 3], 1);
    EXPECT_EQ(b[ppu + 2042 + 5 * 5 + 4], 1);
    EXPECT_EQ(b[ppu + 2078 + 543], 0x99);
    EXPECT_EQ(b[ppu + 2073], 1);
    EXPECT_EQ(b[ppu + 2622], 1);
    EXPECT_EQ(b[ppu + 2624], 2);
    const size_t dma = Find(blocks, "DMA").data;
    EXPECT_EQ(BE(b, dma + 19 * 3 + 10, 2), 0xABCDu);
    EXPECT_EQ(b[dma + 19 * 7 + 18], 1);
    EXPECT_EQ(b[Find(blocks, "VRA").data + 0xFFFF], 0x11);
    EXPECT_EQ(b[Find(blocks, "RAM").data + 0x1FFFF], 0x22);
    EXPECT_EQ(b[Find(blocks, "SRA").data], 0x33);
    EXPECT_EQ(b[Find(blocks, "FIL").data + 0x7000], 0x44);
    const size_t apu = Find(blocks, "APU").data;
    EXPECT_EQ(BE(b, apu, 4), 0x01020304u);
    EXPECT_EQ(BE(b, apu + 209 + 2, 2), 0x0100u);
    EXPECT_EQ(b[apu + 218 + 2], 1);
    const size_t are = Find(blocks, "ARE").data;
    EXPECT_EQ(BE(b, are + 1, 2), 0x1234u);
    EXPECT_EQ(BE(b, are + 5, 2), 0xFFC0u);
    EXPECT_EQ(b[Find(blocks, "ARA").data + 0x1234], 0x55);
    const size_t sou = Find(blocks, "SOU").data;
    EXPECT_EQ(BE(b, sou + 12, 4), 0xFFFFFFFFu);
    EXPECT_EQ(BE(b, sou + 36 + 8, 4), 0x0A0B0C0Du);
    EXPECT_EQ(BE(b, sou + 48 + 117 * 2 + 109, 4), 7u);
    EXPECT_EQ(BE(b, sou + 48 + 117 * 7 + 97, 2), 0x2345u);  // the history's low 16 bits
    EXPECT_EQ(BE(b, sou + 48 + 117 * 7 + 113, 4), uint64_t(MODE_GAIN));
    // The voice tail after the 984 bytes of values: marker, rate, noise, then 20 bytes a voice.
    EXPECT_EQ(b[sou + 984], 1);
    EXPECT_EQ(BE(b, sou + 984 + 1, 4), so.playback_rate);
    EXPECT_EQ(BE(b, sou + 984 + 5, 4), 0x1357u);
    EXPECT_EQ(BE(b, sou + 984 + 9 + 20 * 7, 4), 0x05ABCDEFu);
    EXPECT_EQ(BE(b, sou + 984 + 9 + 20 * 7 + 12, 4), 0x12345u);  // the history at full width
    const size_t mix = Find(blocks, "MIX").data;
    EXPECT_EQ(b[mix], 1);
    EXPECT_EQ(BE(b, mix + 1, 4), 3u);
    EXPECT_EQ(BE(b, mix + 5 + 15 * 4, 4), 0x0BADCAFEu);
    EXPECT_EQ(BE(b, mix + 69, 4), 10u);  // ring entries up to the last one that is not 0
    EXPECT_EQ(BE(b, mix + 73 + 9 * 4, 4), 0xFFFFFFFEu);
    EXPECT_EQ(b[mix + 73 + 40 + 0x10000 + 5], 0x66);
    std::memset(Echo, 0, sizeof Echo);
    std::memset(Loop, 0, sizeof Loop);
    IAPU.SampleCache[5] = 0;
    const size_t sa1 = Find(blocks, "SA1").data;
    EXPECT_EQ(BE(b, sa1 + 9, 2), 0xFFFEu);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(b[sa1 + 15 + size_t(i)], i + 1);
    const size_t sar = Find(blocks, "SAR").data;
    EXPECT_EQ(BE(b, sar + 2, 2), 0x1FFu);
    EXPECT_EQ(BE(b, sar + 14, 2), 0x1234u);
}

TEST_F(SnapshotTest, PlainCartridgeStateHasTheFormatsExactSize)
{
    std::memset(Echo, 0, sizeof Echo);
    const size_t mixer = 1 + 4 + 64 + 4 + 0x10000 + 0x40000;  // with a silent echo ring
    const size_t values = 56 + 16 + 2774 + 176 + 65536 + 131072 + 65536 + 32768 + 222 + 8 + 65536 + 1500 + mixer;
    const size_t name = Memory.ImageFilename.size() + 1;
    EXPECT_EQ(FreezeToBytes().size(), 14 + 11 + name + 13 * 11 + values);
    Settings.APUEnabled = 0;
    EXPECT_EQ(FreezeToBytes().size(), 14 + 11 + name + 8 * 11 + values - (222 + 8 + 65536 + 1500 + mixer));
}

// ---------------------------------------------------------------------------
// The field lists: every listed field survives a pack and unpack, and nothing
// else in the record is touched.

struct ListedField {
    // Where a saved field lies in the record in memory, which is not its position in the packed
    // block.
    size_t offset, size;
};

// These macros are handed to the field-list macros of the snapshot code and turn each entry into
// an offset and a size. They expect the names Rec and out in the surrounding scope; the kind k
// isn't used, as the size comes from the type itself.
#define LIST_FIELD(f, k) out.push_back({offsetof(Rec, f), sizeof(Rec::f)});
// For a field inside an array element: the scope must also supply Sub, the element type, and base,
// the element's offset in the record.
#define LIST_SUBFIELD(f, k) out.push_back({base + offsetof(Sub, f), sizeof(Sub::f)});
// Expands the element's field list once for each element of the array, with the count taken from
// the array's type, and supplies Sub and base itself.
#define LIST_RECORDS(arr, LIST) \
    for (size_t n = 0; n < std::extent_v<decltype(Rec::arr)>; n++) { \
        using Sub = std::remove_extent_t<decltype(Rec::arr)>; \
        const size_t base = offsetof(Rec, arr) + n * sizeof(Sub); \
        LIST(LIST_SUBFIELD) \
    }
// Lists a single byte, element n of the array, so it fits arrays whose elements are one byte wide.
// The index n comes from the loop in LIST_SLICES.
#define LIST_SLICE(arr, k) out.push_back({offsetof(Rec, arr) + n, 1});
#define LIST_SLICES(count, LIST) \
    for (size_t n = 0; n < (count); n++) { \
        LIST(LIST_SLICE) \
    }

// Packs a patterned record and unpacks it into a zeroed one. Listed fields must then match the
// source and the remaining bytes, padding included, must still be 0. This ties the field lists to
// the blocks built from them: a field that is dropped, doubled or given the wrong width shows up
// in one of the checks.
template <class R>
void CheckRoundTrip(const SnapBlock& block, const std::vector<ListedField>& listed, size_t record_size)
{
    SCOPED_TRACE(block.name);
    std::vector<uint8_t> source(record_size), copy(record_size, 0), mark(record_size, 0);
    // The pattern runs 3, 10, 17 and so on and repeats after 256 bytes, so a field unpacked a few
    // bytes off its place doesn't compare equal.
    for (size_t i = 0; i < record_size; i++)
        source[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> packed(size_t(block.values));
    PackFields(source.data(), block, packed.data());
    UnpackFields(copy.data(), block, packed.data());
    size_t bytes = 0;
    for (const ListedField& f : listed) {
        EXPECT_EQ(std::memcmp(source.data() + f.offset, copy.data() + f.offset, f.size), 0) << "at " << f.offset;
        std::fill(mark.begin() + long(f.offset), mark.begin() + long(f.offset + f.size), 1);
        // A field that is listed twice adds its size twice, just as it takes up room twice in the
        // packed block, so the sum still has to equal block.values.
        bytes += f.size;
    }
    EXPECT_EQ(bytes, size_t(block.values));
    // A write outside the listed fields would overwrite state that the load is meant to leave
    // alone, such as pointers and derived values.
    for (size_t i = 0; i < record_size; i++)
        if (!mark[i]) {
            EXPECT_EQ(copy[i], 0) << "unlisted byte " << i << " written";
        }
}

TEST(SnapshotFields, EveryListedFieldRoundTripsAndNothingElse)
{
    {
        using Rec = SCpuRunState;
        std::vector<ListedField> out;
        TAV_CPU_SAVED_FIELDS(LIST_FIELD)
        CheckRoundTrip<Rec>(SnapCPU, out, sizeof(Rec));
    }
    {
        using Rec = SRegisterFile;
        std::vector<ListedField> out;
        TAV_REGISTERS_SAVED_FIELDS(LIST_FIELD)
        CheckRoundTrip<Rec>(SnapRegisters, out, sizeof(Rec));
        // The SA-1's registers are packed with the same field list as the main CPU's, so one list
        // checks both blocks.
        CheckRoundTrip<Rec>(SnapSA1Registers, out, sizeof(Rec));
    }
    {
        using Rec = SPpuState;
        std::vector<ListedField> out;
        TAV_PPU_SAVED_FIELDS(LIST_FIELD, LIST_RECORDS, LIST_SLICES)
        // The Mode 7 flag is listed twice; the second copy unpacks over the first.
        CheckRoundTrip<Rec>(SnapPPU, out, sizeof(Rec));
    }
    {
        std::vector<ListedField> out;
        for (size_t n = 0; n < 8; n++) {
            using Sub = SDmaChannel;
            // This block covers the whole array of eight channels, not one record, so the offsets
            // are counted from the first channel and the record size passed below is that of the
            // array.
            const size_t base = n * sizeof(Sub);
            TAV_DMA_SAVED_FIELDS(LIST_SUBFIELD)
        }
        CheckRoundTrip<SDmaChannel>(SnapDMA, out, sizeof DMA);
    }
    {
        using Rec = SSoundUnit;
        std::vector<ListedField> out;
        TAV_APU_SAVED_FIELDS(LIST_FIELD)
        CheckRoundTrip<Rec>(SnapAPU, out, sizeof(Rec));
    }
    {
        using Rec = SSoundCpuRegs;
        std::vector<ListedField> out;
        TAV_APU_REGISTERS_SAVED_FIELDS(LIST_FIELD)
        CheckRoundTrip<Rec>(SnapAPURegisters, out, sizeof(Rec));
    }
    {
        using Rec = SVoiceBank;
        std::vector<ListedField> out;
        TAV_SOUND_SAVED_FIELDS(LIST_FIELD, LIST_RECORDS)
        CheckRoundTrip<Rec>(SnapSoundData, out, sizeof(Rec));
    }
    {
        using Rec = SSA1State;
        std::vector<ListedField> out;
        TAV_SA1_SAVED_FIELDS(LIST_FIELD)
        CheckRoundTrip<Rec>(SnapSA1, out, sizeof(Rec));
    }
}

TEST(SnapshotFields, EightByteIntegersAreStoredMostSignificantByteFirst)
{
    // The other fields are zero, so the eight bytes from 15 on can hold 1 to 8 only if Sum was put
    // there in the right order, whatever the byte order of the host.
    SSA1State* sa1 = new SSA1State{};
    sa1->Sum = 0x0102030405060708;
    std::vector<uint8_t> packed(size_t(SnapSA1.values));
    PackFields(sa1, SnapSA1, packed.data());
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(packed[15 + size_t(i)], i + 1);
    delete sa1;
}

// ---------------------------------------------------------------------------
// Reader

TEST_F(SnapshotTest, LoadRestoresTheRecordsAndRebuildsWhatDerivesFromThem)
{
    Registers.PB = 0x00;
    Registers.PC = 0x8001;
    Registers.P = 0x0020;  // M set, X clear, native mode
    Registers.X = 0x1234;
    PPU.BGMode = 3;
    PPU.CGRAM[7] = 0x1234;
    PPU.HIrqCycle = 600;
    PPU.VIrqEnabled = 0;
    CPU.EventCycle = 500;
    CPU.VLine = 17;
    Memory.RAM[0x100] = 0x77;
    APURegisters.PC = 0x0400;
    APURegisters.P = 0x22;  // direct page 1, Z
    TavAPUUnpackRegisters();
    SoundData.voices[3].history[1] = -5;
    const Bytes state = FreezeToBytes();

    TavReset();
    CPU.RunFlags = RUNFLAG_TRACE | RUNFLAG_BREAKPOINTS;
    Settings.APUEnabled = 0;
    IPPU.DrawThisFrame = 1;
    ASSERT_EQ(UnfreezeBytes(state), 1);
    EXPECT_EQ(Registers.PC, 0x8001);
    EXPECT_EQ(Registers.X, 0x1234);  // X keeps its high byte
    EXPECT_EQ(ICPU.OpTable, TavOpcodesM1X0);
    EXPECT_EQ(ICPU.ProgramBank24, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin, 0x8001u);
    EXPECT_EQ(PPU.BGMode, 3);
    EXPECT_EQ(PPU.CGRAM[7], 0x1234);
    EXPECT_EQ(Memory.RAM[0x100], 0x77);
    EXPECT_EQ(CPU.VLine, 17);
    // The H timer at 600 falls between the stored event and the H-blank start.
    EXPECT_EQ(CPU.EventCycle, 600);
    EXPECT_EQ(CPU.EventKind, EVENT_HTIMER);
    // The trace bit in force before the load stays; the breakpoints bit does not.
    EXPECT_EQ(CPU.RunFlags & (RUNFLAG_TRACE | RUNFLAG_BREAKPOINTS), RUNFLAG_TRACE);
    EXPECT_EQ(IPPU.DrawThisFrame, 0);
    EXPECT_EQ(IPPU.PaletteChanged, 1);
    EXPECT_EQ(Settings.APUEnabled, 1);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(IAPU.PC, 0x0400);
    EXPECT_EQ(IAPU.DirectPageBase, 0x100);
    EXPECT_EQ(IAPU.NZValue, 0);
    EXPECT_EQ(SoundData.voices[3].history[1], -5);
    EXPECT_FALSE(TavSetSoundMute(false));  // unmuted after the sound group
}

// A state loaded and saved again at once is the state loaded: what the
// reset and the register writes left stays as they left it.
TEST_F(SnapshotTest, StateSavedAgainAtOnceIsTheStateLoaded)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    };
    const Case cases[] = {
        {"VRAM remap on", {{0x2115, 0x8C}}},
        {"VRAM remap on, then off", {{0x2115, 0x84}, {0x2115, 0x80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session that had the echo writing before the machine reset.
        IAPU.RAM[0xF2] = APU_FLG;
        TavSetAPUDSP(0x00);
        TavReset();
        for (const auto& [address, byte] : c.writes)
            TavSetPPU(byte, address);
        const Bytes state = FreezeToBytes();
        ASSERT_EQ(UnfreezeBytes(state), 1);
        const Bytes again = FreezeToBytes();
        EXPECT_TRUE(again == state) << "parts at " << statetest::WhereStatesPart(state, again);
    }
}

// The debugger's bits in a state's flag word are the writing session's: in a
// normal session the state runs on. A machine halted by STP stays halted.
TEST_F(SnapshotTest, StateOfADebuggerSessionRunsInANormalOne)
{
    constexpr uint32_t session = RUNFLAG_STOP | RUNFLAG_SINGLE_STEP | RUNFLAG_BREAKPOINTS | RUNFLAG_FRAME_ADVANCE;
    // Taken between two frames of a frame advance, breakpoints armed.
    ICPU.AdvanceFrames = 3;
    CPU.RunFlags = RUNFLAG_FRAME_ADVANCE | RUNFLAG_BREAKPOINTS;
    TavMainLoop();
    ASSERT_EQ(CPU.RunFlags & session, RUNFLAG_FRAME_ADVANCE | RUNFLAG_BREAKPOINTS);
    const Bytes advancing = FreezeToBytes();
    CPU.RunFlags = RUNFLAG_STOP | RUNFLAG_SINGLE_STEP;
    const Bytes stepping = FreezeToBytes();
    for (const Bytes* state : {&advancing, &stepping}) {
        CPU.RunFlags = 0;
        ICPU.AdvanceFrames = 0;
        ASSERT_EQ(UnfreezeBytes(*state), 1);
        EXPECT_EQ(CPU.RunFlags & session, 0u);
        const uint32_t frames = ICPU.FramesRun;
        for (int i = 0; i < 3; i++)
            TavMainLoop();
        EXPECT_EQ(ICPU.FramesRun, frames + 3);
        EXPECT_EQ(CPU.RunFlags & session, 0u);
    }

    RomRecipe r;
    r.code = {0xDB};  // STP
    WriteBytes(dir + "/stp.sfc", BuildImage(r));
    ASSERT_TRUE(Memory.LoadROM((dir + "/stp.sfc").c_str()));
    TavMainLoop();
    ASSERT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    const Bytes halted = FreezeToBytes();
    CPU.RunFlags = 0;
    ASSERT_EQ(UnfreezeBytes(halted), 1);
    const uint32_t frames = ICPU.FramesRun;
    TavMainLoop();
    TavMainLoop();
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    EXPECT_EQ(ICPU.FramesRun, frames);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin, 0x8000u);
}

// One damaged or unusual stream: edit gets its own copy of a good state and returns the stream to
// load, result is the code expected from Unfreeze, and check, if not null, looks at the machine
// afterwards.
struct ReaderCase {
    const char* name;
    std::function<Bytes(Bytes)> edit;  // from a state with the sound group
    int result;
    std::function<void()> check;
};

// Overwrites bytes of the stream with text.
std::function<Bytes(Bytes)> Put(size_t at, std::string text)
{
    // Captures by value, since the returned function is called after Put has ended. The text
    // replaces bytes in place and must fit inside the stream.
    return [=](Bytes b) {
        std::copy(text.begin(), text.end(), b.begin() + long(at));
        return b;
    };
}

// A size beyond the end returns the whole stream.
Bytes Cut(const Bytes& b, size_t size) { return Bytes(b.begin(), b.begin() + long(std::min(size, b.size()))); }

// Removes the named blocks.
Bytes Without(const Bytes& b, std::initializer_list<std::string> names)
{
    Bytes out(b.begin(), b.begin() + 14);
    for (const Block& k : Blocks(b)) {
        if (std::find(names.begin(), names.end(), k.name) != names.end())
            continue;
        // Copied from 11 bytes before the data, so the original header goes along unchanged.
        out.insert(out.end(), b.begin() + long(k.data - 11), b.begin() + long(k.data + k.length));
    }
    return out;
}

// Cuts the named block's data to its first bytes.
Bytes Shortened(const Bytes& b, const std::string& name, size_t length)
{
    Bytes out(b.begin(), b.begin() + 14);
    for (const Block& k : Blocks(b)) {
        const auto data = b.begin() + long(k.data);
        // The blocks are written anew, so the header of the shortened one states its new length.
        // That makes a well-formed short block, unlike Cut, which leaves a header promising more
        // than follows. The length must not exceed the block's own.
        AppendBlock(out, k.name, Bytes(data, data + long(k.name == name ? length : k.length)));
    }
    return out;
}

TEST_F(SnapshotTest, ReaderCases)
{
    Settings.HasSA1 = 1;
    SA1.OpA = 0x1357;
    const Bytes full = FreezeToBytes();
    Settings.HasSA1 = 0;
    const Bytes with_sound = Without(full, {"SA1", "SAR"});
    const std::vector<Block> blocks = Blocks(with_sound);

    // clang-format off
    const std::vector<ReaderCase> cases = {
        {"empty file", [](Bytes) { return Bytes{}; }, -1, nullptr},
        {"signature only", [](Bytes b) { return Cut(b, 14); }, -1, nullptr},
        {"other signature", Put(2, "T"), -1, nullptr},
        {"newer version", Put(12, "2"), -2, nullptr},
        {"version 0", Put(12, "0"), 1, nullptr},
        {"name header without its colon", Put(14 + 3, "-"), -1, nullptr},
        {"name of length 0", Put(14 + 4, "000000"), -1, nullptr},
        {"header byte 10 another character", Put(Find(blocks, "CPU").data - 1, "#"), 1, nullptr},
        {"a block with surplus bytes",
         [&](Bytes b) {
             const Block& cpu = Find(blocks, "CPU");
             std::memcpy(&b[cpu.data - 7], "000060", 6);
             b.insert(b.begin() + long(cpu.data + cpu.length), {9, 9, 9, 9});
             return b;
         },
         1, nullptr},
        // Fields and bytes past the end of a short block keep what the reset gave them.
        {"a short CPU block",
         [&](Bytes b) {
             const size_t cpu = Find(blocks, "CPU").data;
             b[cpu + 7] = 1;                // waiting for an interrupt
             PutBE(b, cpu + 17, 77, 4);     // V counter
             return Shortened(b, "CPU", 8);
         },
         1,
         [] {
             EXPECT_EQ(CPU.InWai, 1);
             EXPECT_EQ(CPU.VLine, 0);
         }},
        {"a short RAM block",
         [&](Bytes b) {
             const size_t ram = Find(blocks, "RAM").data;
             b[ram + 15] = 0xA1;
             b[ram + 16] = 0xA2;
             return Shortened(b, "RAM", 16);
         },
         1,
         [] {
             EXPECT_EQ(Memory.RAM[15], 0xA1);
             EXPECT_EQ(Memory.RAM[16], 0x55);
         }},
        {"a truncated block", [&](Bytes b) { return Cut(b, Find(blocks, "RAM").data + 1000); }, -1, nullptr},
        {"a required block missing", [](Bytes b) { return Without(b, {"DMA"}); }, -1, nullptr},
        {"sound group cut short", [](Bytes b) { return Without(b, {"SOU"}); }, -1, nullptr},
        // A group is absent only where the stream ends at a block boundary
        // or a whole header of another block comes; a cut block is a cut file.
        {"sound header cut short", [&](Bytes b) { return Cut(b, Find(blocks, "APU").data - 5); }, -1, nullptr},
        {"sound unit data cut short", [&](Bytes b) { return Cut(b, Find(blocks, "APU").data + 100); }, -1, nullptr},
        {"last block shorter than its length",
         [&](Bytes b) {
             std::memcpy(&b[Find(blocks, "SOU").data - 7], "001600", 6);
             return b;
         },
         -1, nullptr},
        {"register image cut inside the SuperFX state",
         [&](Bytes b) { return Cut(b, Find(blocks, "FIL").data + 0x7100); }, -1, nullptr},
        {"SA-1 header cut short", [&](Bytes) { return Cut(full, Find(Blocks(full), "SA1").data - 4); }, -1, nullptr},
        {"SA-1 data cut short", [&](Bytes) { return Cut(full, Find(Blocks(full), "SA1").data + 30); }, -1, nullptr},
        {"no header after the memories",
         [&](Bytes b) {
             Bytes out = Without(b, {"APU", "ARE", "ARA", "SOU", "MIX"});
             const std::string junk = "APU-000222-";
             out.insert(out.end(), junk.begin(), junk.end());
             return out;
         },
         -1, nullptr},
        // What loaded before the failure is in range all the same.
        {"a hostile sound unit, then its group cut short",
         [&](Bytes b) {
             const size_t apu = Find(blocks, "APU").data;
             b[apu + 5] = 0xFF;            // sound CPU trace and debug flags
             PutBE(b, apu + 209, 0xFFFF, 2);  // timer target
             return Without(b, {"ARE"});
         },
         -1,
         [] {
             EXPECT_EQ(APU.DebugFlags & 2, 0);
             EXPECT_EQ(APU.TimerTarget[0], 256);
         }},
        {"ends after the sound group", [](Bytes b) { return b; }, 1,
         [] {
             EXPECT_EQ(Settings.APUEnabled, 1);
             EXPECT_EQ(SA1.OpA, 0);
         }},
        {"no sound group",
         [](Bytes b) {
             return Without(b, {"APU", "ARE", "ARA", "SOU", "MIX"});
         },
         1,
         [] {
             EXPECT_EQ(Settings.APUEnabled, 0);
             EXPECT_EQ(IAPU.Running, 0);
             EXPECT_TRUE(TavSetSoundMute(true));  // left muted
         }},
        {"an SA-1 group after FIL takes the header kept from the sound group",
         [&](Bytes) {
             return Without(full, {"APU", "ARE", "ARA", "SOU", "MIX"});
         },
         1,
         [] {
             EXPECT_EQ(Settings.APUEnabled, 0);
             EXPECT_EQ(SA1.OpA, 0x1357);
             EXPECT_EQ(SA1.Running, 0);  // no SA-1 on this cartridge: it does not start
         }},
        {"an SA-1 group without its registers", [&](Bytes) { return Without(full, {"SAR"}); }, -1, nullptr},
        {"a name that differs only by directory and case",
         [&](Bytes b) {
             const Block& nam = Find(blocks, "NAM");
             std::string name = "/elsewhere/GAME.SFC";
             Bytes out(b.begin(), b.begin() + 14);
             AppendBlock(out, "NAM", Bytes(name.begin(), name.end() + 1));
             out.insert(out.end(), b.begin() + long(nam.data + nam.length), b.end());
             return out;
         },
         1,
         [this] { EXPECT_FALSE(Said("Current loaded ROM image doesn't match that required by freeze-game file.")); }},
        {"another name longer than the buffer",
         [&](Bytes b) {
             const Block& nam = Find(blocks, "NAM");
             Bytes out(b.begin(), b.begin() + 14);
             AppendBlock(out, "NAM", Bytes(3000, 'x'));  // no terminating NUL
             out.insert(out.end(), b.begin() + long(nam.data + nam.length), b.end());
             return out;
         },
         1, [this] { EXPECT_TRUE(Said("Current loaded ROM image doesn't match that required by freeze-game file.")); }},
    };
    // clang-format on
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TavReset();
        SA1.OpA = 0;
        Settings.APUEnabled = 1;
        tav_headless_messages.clear();
        EXPECT_EQ(UnfreezeBytes(c.edit(with_sound)), c.result);
        if (c.check)
            c.check();
        TavSetSoundMute(false);
    }
}

// Values that index tables or size walks come back into the ranges the
// register writes give them, whatever the file holds.
TEST_F(SnapshotTest, HostileValuesAreBroughtIntoRange)
{
    const Bytes good = FreezeToBytes();
    Bytes b = good;
    const std::vector<Block> blocks = Blocks(b);
    const size_t cpu = Find(blocks, "CPU").data, ppu = Find(blocks, "PPU").data, dma = Find(blocks, "DMA").data,
                 apu = Find(blocks, "APU").data, sou = Find(blocks, "SOU").data;
    b[cpu + 8] = 0xEE;                        // event kind
    PutBE(b, cpu + 9, 0x7FFFFFF0, 4);         // cycle count
    PutBE(b, cpu + 17, 0x40000000, 4);        // V counter
    PutBE(b, cpu + 29, 0, 4);                 // fast-ROM speed
    b[ppu + 0] = 0xFF;                        // background mode
    b[ppu + 2] = 0xFF;                        // brightness
    PutBE(b, ppu + 9, 0x1234, 2);             // VRAM remap count
    PutBE(b, ppu + 11, 0xFFFF, 2);            // VRAM remap shift
    b[ppu + 571 + 11 * 3 + 9] = 0xFF;         // sprite palette
    PutBE(b, ppu + 1980, 0xFFFF, 2);          // OAM address
    b[ppu + 2026] = 0xFF;                     // OBJ size
    b[ppu + 2034] = 0xFF;                     // mosaic size
    PutBE(b, ppu + 2019, 0xFFFFFFFF, 4);      // WRAM port
    b[dma + 19 * 2 + 3] = 0x3F;               // transfer mode
    PutBE(b, apu + 209, 0xFFFF, 2);           // timer target
    PutBE(b, apu, 0x80000000, 4);             // sound clock
    PutBE(b, sou + 48 + 109, 0x12345678, 4);  // voice sample index
    PutBE(b, sou + 48 + 113, 0x99, 4);        // voice mode
    PutBE(b, sou + 20, 0x7FFFFFFF, 4);        // echo length
    PutBE(b, sou + 16, 0x7FFFFFFF, 4);        // echo position
    b[apu + 5] = 0xFF;                        // sound CPU trace and debug flags
    ASSERT_EQ(UnfreezeBytes(b), 1);
    EXPECT_LE(CPU.EventKind, EVENT_HTIMER);
    EXPECT_LE(CPU.CycleCount, 4 * Settings.LineCycles);
    EXPECT_LE(CPU.VLine, 262);
    EXPECT_EQ(CPU.HighBankRomCost, 8);
    EXPECT_EQ(PPU.BGMode, 7);
    EXPECT_EQ(PPU.Brightness, 15);
    EXPECT_EQ(PPU.VramRemapCount, 0);
    EXPECT_EQ(PPU.VramRemapShift, 0);
    EXPECT_EQ(PPU.OBJ[3].Palette, 7);
    EXPECT_LE(PPU.OAMAddr, 0x1FF);
    EXPECT_EQ(PPU.ObjSizePair, 7);
    EXPECT_EQ(PPU.MosaicSize, 16);
    EXPECT_LE(PPU.WramAddress, 0x1FFFFu);
    EXPECT_EQ(DMA[2].Mode, 7);
    EXPECT_EQ(APU.TimerTarget[0], 256);
    EXPECT_EQ(APU.DebugFlags & 2, 0);  // no sound trace switched on by a file
    EXPECT_GE(APU.Clock, -4 * Settings.LineCycles);
    EXPECT_EQ(SoundData.voices[0].sample_index, 0u);
    EXPECT_EQ(SoundData.voices[0].mode, MODE_NONE);
    EXPECT_LE(SoundData.echo_length, SOUND_ECHO_RING);
    EXPECT_TRUE(SoundData.echo_pos == 0 || SoundData.echo_pos < SoundData.echo_length);
    // The machine runs a frame on what was loaded, and mixes it.
    TavMainLoop();
    int16_t mix[512];
    TavMixSamples(reinterpret_cast<uint8_t*>(mix), 512);
}

// The host's sound thread goes on mixing while good and damaged states load
// (the reader keeps it muted until the voices are whole and fixed up); under
// the sanitizers nothing it reads may leave its buffers.
// ---------------------------------------------------------------------------
// The sound after a load: three voices with echo through the filter, noise
// whose type was switched after its key-on, a falling exponential and a bent
// line envelope, and a looping filter 2 or 3 block that the sample cache serves
// from the history it was first decoded with.

class SnapshotSound : public SnapshotTest {
protected:
    void SetUp() override
    {
        SnapshotTest::SetUp();
        saved_output_ = so;
        ASSERT_TRUE(soundtest::ResetSoundUnit());
    }
    void TearDown() override
    {
        TavResetSound(true);
        std::memset(Echo, 0, sizeof Echo);
        std::memset(Loop, 0, sizeof Loop);
        std::memset(IAPU.SampleShadow, 0, APU_SHADOW_SIZE);
        std::memset(IAPU.SampleCache, 0, APU_CACHE_SIZE);
        so = saved_output_;
        SnapshotTest::TearDown();
    }

    // The looping block's header: range and filter, end and loop.
    static void Play(uint8_t loop_header)
    {
        using namespace soundtest;
        PutBlock(0x1000, 0x80, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
        PutBlock(0x1009, loop_header, {0x71, 0x2F, 0x03, 0xE4, 0x5A, 0x96, 0xC1, 0x08});
        PutDirectory(kDir, 0, 0x1000, 0x1009);
        SetupVoice(0, 0, 0x0C00, 90, 40, 0xBF, 0x94, 0);          // ADSR, decay then sustain
        SetupVoice(1, 0, 0x1000, 30, 60, 0x00, 0x00, 0x7F);       // direct gain, then falling
        SetupVoice(2, 0, 0x0700, 50, 50, 0x00, 0x00, 0xEA);       // bent line up
        const int8_t taps[8] = {64, 32, 16, 8, 0, 0, 0, -8};
        for (int i = 0; i < 8; i++)
            WriteDSP(VoiceReg(i, APU_C0), uint8_t(taps[i]));
        WriteDSP(APU_EDL, 2);
        WriteDSP(APU_EFB, 0x40);
        WriteDSP(APU_EVOL_LEFT, 50);
        WriteDSP(APU_EVOL_RIGHT, 50);
        WriteDSP(APU_EON, 0x07);
        WriteDSP(APU_FLG, 0x1A);  // echo writes on, noise at 5300 Hz
        WriteDSP(APU_KON, 0x07);
        WriteDSP(APU_NON, 0x02);  // voice 1 keeps the step of its pitch
        WriteDSP(VoiceReg(1, APU_GAIN), 0xB2);
    }

    static std::vector<int16_t> Mix(int frames)
    {
        std::vector<int16_t> out;
        for (int done = 0; done < frames; done += 735) {
            const std::vector<int16_t> piece = soundtest::MixFrames(std::min(735, frames - done));
            out.insert(out.end(), piece.begin(), piece.end());
        }
        return out;
    }

    static size_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
    {
        return size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    }

    SSoundOutput saved_output_{};
};

TEST_F(SnapshotSound, ResumedMixIsTheUnbrokenOneFromTheFirstSample)
{
    // Frames before the save; "interpolated" saves a voice on the first
    // sample of a block, and the wide loop block takes the other decoder
    // past 16 bits. An odd count after the save moves the filter's place.
    const struct {
        const char* name;
        uint8_t interpolated, alt_decoding, no_caching, loop_header;
        int before;
    } cases[] = {
        {"plain", 0, 0, 0, 0x7B, 3000},
        {"interpolated", 1, 0, 0, 0x7B, 2902},
        {"other decoder", 0, 1, 0, 0x7B, 3000},
        {"other decoder, wide, without the cache", 0, 1, 1, 0xCF, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(soundtest::ResetSoundUnit());
        Settings.InterpolatedSound = c.interpolated;
        Settings.AltDecoding = c.alt_decoding;
        Settings.NoSampleCaching = c.no_caching;
        Play(c.loop_header);
        Mix(c.before);
        const Bytes state = FreezeToBytes();
        const std::vector<int16_t> unbroken = Mix(3999);
        ASSERT_EQ(UnfreezeBytes(state), 1);
        const std::vector<int16_t> resumed = Mix(3999);
        EXPECT_EQ(FirstDifference(resumed, unbroken), unbroken.size());
    }
}

// A file without the voice tail and the mixer block loads as before them;
// a block after the last group that the reader does not know, as the mixer
// block is to an older reader, is passed over.
TEST_F(SnapshotSound, StateWithoutTheNewPartsLoadsAsBefore)
{
    Settings.HasSA1 = 1;
    SA1.OpA = 0x2468;
    Play(0x7B);
    Mix(3000);
    ASSERT_NE(so.noise_lfsr, 1);
    ASSERT_NE(SoundData.voices[1].height24 & 0xFFFFFF, 0);
    const Bytes full = FreezeToBytes();
    Settings.HasSA1 = 0;
    const int32_t fine = SoundData.voices[1].height24;

    const auto renamed = [](Bytes b) {
        std::memcpy(&b[Find(Blocks(b), "MIX").data - 11], "XYZ", 3);
        return b;
    };
    const auto without_tail = [](Bytes b) {
        const size_t tail = Find(Blocks(b), "SOU").data + 984;
        std::fill(b.begin() + long(tail), b.begin() + long(tail + 400), 0);
        return Without(b, {"MIX"});
    };
    const struct {
        const char* name;
        Bytes bytes;
        bool tail, sa1;
    } cases[] = {
        {"without the tail and the mixer block", without_tail(full), false, true},
        {"the mixer block unknown, after the SA-1 group", renamed(full), true, true},
        {"the mixer block unknown, after the sound group", renamed(Without(full, {"SA1", "SAR"})), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SA1.OpA = 0;
        ASSERT_EQ(UnfreezeBytes(c.bytes), 1);
        EXPECT_TRUE(std::all_of(std::begin(Echo), std::end(Echo), [](int32_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(std::begin(Loop), std::end(Loop), [](int32_t v) { return v == 0; }));
        for (const Channel& ch : SoundData.voices)
            EXPECT_EQ(ch.height24 >> 24, ch.height);
        if (c.tail) {
            EXPECT_EQ(SoundData.voices[1].height24, fine);
        } else {
            EXPECT_EQ(SoundData.voices[1].height24, SoundData.voices[1].height << 24);
            EXPECT_EQ(so.noise_lfsr, 1);  // the reset's
        }
        EXPECT_EQ(SA1.OpA, c.sa1 ? 0x2468 : 0);
    }
}

// A voice that has played its last block to the end keeps the finished
// mark, so a state saved after a load of one saved then is that state, at a
// pitch that passes one sample at a time and at one that passes several.
TEST_F(SnapshotSound, EndedVoiceSavesAgainAsItWasSaved)
{
    using namespace soundtest;
    for (const uint16_t pitch : {0x1000, 0x3FFF}) {
        SCOPED_TRACE(pitch);
        ASSERT_TRUE(ResetSoundUnit());
        PutBlock(0x1000, 0xB0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
        PutBlock(0x1009, 0xB1, {0x71, 0x2F, 0x03, 0xE4, 0x5A, 0x96, 0xC1, 0x08});  // the end, no loop
        PutDirectory(kDir, 0, 0x1000, 0x1000);
        SetupVoice(0, 0, pitch, 60, 60, 0x00, 0x00, 0x7F);
        WriteDSP(APU_KON, 0x01);
        ASSERT_GT(FramesUntil([] { return SoundData.voices[0].state == SOUND_SILENT; }, 2000), 0);
        EXPECT_EQ(SoundData.voices[0].sample_index, SOUND_SAMPLE_FINISHED);
        Mix(100);
        const Bytes state = FreezeToBytes();
        ASSERT_EQ(UnfreezeBytes(state), 1);
        const Bytes again = FreezeToBytes();
        EXPECT_TRUE(again == state);
        EXPECT_EQ(SoundData.voices[0].sample_index, SOUND_SAMPLE_FINISHED);
    }
}

// The host's sound thread goes on mixing while good and damaged states load
// (the reader keeps it muted until the voices are whole and fixed up); under
// the sanitizers nothing it reads may leave its buffers.
TEST_F(SnapshotTest, LoadsWhileTheSoundThreadMixes)
{
    // The voices are made to sound before the state is saved, so that the mixer has samples to
    // fetch while the loads go on.
    for (Channel& ch : SoundData.voices) {
        ch.state = SOUND_SUSTAIN;
        ch.mode = MODE_GAIN;
        ch.height = 127;
        ch.sample_index = 3;
    }
    Bytes hostile = FreezeToBytes();
    const size_t sou = Find(Blocks(hostile), "SOU").data;
    // Each voice gets a sample index and a block address far outside its buffers. The edits go
    // into the saved bytes, so the live voices stay as they are and the good state is taken from
    // them below.
    for (size_t v = 0; v < 8; v++) {
        PutBE(hostile, sou + 48 + 117 * v + 109, 0x7FFFFFF0, 4);  // sample index
        PutBE(hostile, sou + 48 + 117 * v + 105, 0xFFFFFFFF, 4);  // block address
        PutBE(hostile, sou + 48 + 117 * v + 0, 77, 4);            // state
    }
    const Bytes good = FreezeToBytes();
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        int16_t buffer[1024];
        while (!stop)
            TavMixSamples(reinterpret_cast<uint8_t*>(buffer), 1024);
    });
    // Even rounds load the good state and odd ones the damaged one. The last round, 39, is odd, so
    // the check at the end looks at voices that came from the damaged state.
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(UnfreezeBytes(i & 1 ? hostile : good), 1);
    }
    // The mixer loop ends only on this flag, so it is set before the join. The voices are then
    // read with no other thread at work on them.
    stop = true;
    mixer.join();
    for (const Channel& ch : SoundData.voices)
        EXPECT_TRUE(ch.sample_index <= 15 || ch.sample_index == SOUND_SAMPLE_FINISHED);
}

// The blocks of the sound CPU (its unit, registers and RAM) in a state.
Bytes SoundCpuBlocks(const Bytes& state)
{
    Bytes out;
    for (const Block& k : Blocks(state))
        if (k.name == "APU" || k.name == "ARE" || k.name == "ARA")
            out.insert(out.end(), state.begin() + long(k.data), state.begin() + long(k.data + k.length));
    return out;
}

// The idle check stops the sound CPU in its polling loop; a state taken
// then loads with it stopped at the same place, and one taken while it counts
// down the rounds after a wake loads with the count and the polls it had. The
// resumed run goes on as the unbroken one.
TEST_F(SnapshotTest, SoundCpuIdleCheckResumesAsTheUnbrokenRun)
{
    // Each round of the loop takes about a line and adds 1 at $20, so every
    // round run shows.
    const auto loop = [](uint8_t polled) {
        const uint8_t code[] = {
            0xE4, polled,      // MOV A,polled
            0x60,              // CLRC
            0x98, 0x01, 0x20,  // ADC $20,#1
            0x8D, 0x10,        // MOV Y,#16
            0xFE, 0xFE,        // DBNZ Y,here
            0x68, 0x00,        // CMP A,#0
            0xF0, 0xF2,        // BEQ back to the read
            0x2F, 0xF0,        // BRA back to the read
        };
        std::memcpy(IAPU.RAM + 0x200, code, sizeof code);
        IAPU.PC = 0x200;
    };
    struct Program {
        const char* name;
        std::function<void()> place;
        bool stopped;  // at every frame's end
    };
    const Program programs[] = {
        // Waits on port 0, which the main CPU never writes: stopped for good.
        {"port poll",
         [&] {
             loop(0xF4);
             IAPU.RAM[0xF4] = 0;
         },
         true},
        // Waits on timer 0's counter, which moves every fourth line: woken,
        // it rounds the loop twice more after the counter reads 0, and stops.
        {"timer poll",
         [&] {
             loop(0xFD);
             IAPU.RAM[0xFA] = 2;
             TavSetAPUControl(0x81);
         },
         false},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        TavReset();
        p.place();
        for (int frame = 0; frame < 8; frame++) {
            TavMainLoop();
            if (p.stopped) {
                ASSERT_EQ(IAPU.Running, 0);
            }
            const Bytes state = FreezeToBytes();
            const uint8_t running = IAPU.Running;
            const uint16_t pc = IAPU.PC;
            TavMainLoop();
            TavMainLoop();
            const Bytes unbroken = FreezeToBytes();
            ASSERT_EQ(UnfreezeBytes(state), 1);
            EXPECT_EQ(IAPU.Running, running) << frame;
            EXPECT_EQ(IAPU.PC, pc) << frame;
            TavMainLoop();
            TavMainLoop();
            EXPECT_TRUE(SoundCpuBlocks(FreezeToBytes()) == SoundCpuBlocks(unbroken)) << frame;
        }
    }
}

// A state written before the sound CPU's tail existed (its bytes zero) loads
// with the sound CPU running, and the reset's idle check, as it always did.
TEST_F(SnapshotTest, StateWithoutTheSoundCpuTailRunsTheSoundCpu)
{
    TavMainLoop();
    ASSERT_EQ(IAPU.Running, 0);  // the boot ROM stopped in its polling loop
    IAPU.WakeCount = 5;
    Bytes state = FreezeToBytes();
    const size_t tail = Find(Blocks(state), "SOU").data + 984 + 400;
    std::fill(state.begin() + long(tail), state.begin() + long(tail + 116), uint8_t(0));
    ASSERT_EQ(UnfreezeBytes(state), 1);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(IAPU.WakeCount, 0u);
    EXPECT_EQ(IAPU.PollPC, APU_NO_POLL);
    EXPECT_EQ(IAPU.PollPCPrevious, APU_NO_POLL);
}

// ---------------------------------------------------------------------------
// Older format

TEST_F(SnapshotTest, OlderFormatLoadsByVersion)
{
    for (int version = 0; version <= 4; version++) {
        SCOPED_TRACE(version);
        OrigState s;
        s.version = version;
        s.name = Memory.ImageFilename;
        OrigState::Put32(s.cpu, 0, RUNFLAG_NMI_PENDING | RUNFLAG_STOP | RUNFLAG_FRAME_ADVANCE);
        OrigState::Put8(s.cpu, 13, 1);
        // Version 3 keeps these in 16 bits; the others in 32.
        OrigState::Put16(s.cpu, 4, 0xFFF0);
        OrigState::Put16(s.cpu, 6, 0xFFF0);  // -16, sign-extended
        OrigState::Put16(s.cpu, 10, 40);
        OrigState::Put32(s.cpu, 48, 12);
        OrigState::Put32(s.cpu, 52, 1100);
        OrigState::Put32(s.cpu, 56, 41);
        OrigState::Put16(s.cpu, 32, 6);
        OrigState::Put32(s.cpu, 68, 8);  // not the fast-ROM speed
        OrigState::Put16(s.reg, 14, 0x8000);
        OrigState::Put16(s.reg, 2, 0x0030);  // native, M and X set
        OrigState::Put8(s.ppu, 0, 1);
        OrigState::Put16(s.ppu, 618 + 14 * 2, 0xFFF0);  // sprite 2 X
        OrigState::Put16(s.ppu, 104 + 2 * 9, 0x0421);   // colour 9
        OrigState::Put8(s.ppu, 2477, 1);
        OrigState::Put16(s.ppu, 2478, 0x4000);
        OrigState::Put16(s.ppu, 3116, 0x4000);
        OrigState::Put8(s.ppu, 3084 + 5, 2);  // clip layer 5 logic
        OrigState::Put16(s.ppu, 3028, 2000);  // H-timer position past the line
        OrigState::Put8(s.ppu, 3119, 3);
        OrigState::Put16(s.dma, 24 * 6 + 12, 0x2222);
        OrigState::Put8(s.dma, 24 * 6 + 21, 1);
        s.ram[5] = 0xAB;
        OrigState::Put8(s.apu, 11 + 0x6C, 0x20);  // FLG
        OrigState::Put16(s.are, 2, 0x1234);
        OrigState::Put16(s.are, 6, 0x0300);
        s.aram[0x300] = 0xCD;
        OrigState::Put32(s.sou, 48 + 8352 * 4 + 8308, 5);
        OrigState::Put16(s.sou, 48 + 8352 * 4 + 8294, 0xFFFE);  // last sample -2
        OrigState::Put16(s.sou, 48 + 8352 * 4 + 8296, 3);

        CPU.RunFlags = RUNFLAG_TRACE;
        ASSERT_EQ(ReadOrigBytes(s.Bytes()), 1);
        EXPECT_EQ(CPU.RunFlags, RUNFLAG_NMI_PENDING);  // the file's flag word, without the debugger's bits
        EXPECT_EQ(CPU.NmiLineActive, 1);
        EXPECT_EQ(CPU.VLine, version == 3 ? 40 : 41);
        EXPECT_EQ(CPU.HighBankRomCost, 6);
        if (version == 3) {
            // Next event -16 is before the H-blank start.
            EXPECT_EQ(CPU.EventCycle, Settings.HBlankCycle);
            EXPECT_EQ(CPU.EventKind, EVENT_HBLANK_START);
        } else {
            EXPECT_EQ(CPU.EventCycle, Settings.LineCycles);
            EXPECT_EQ(CPU.EventKind, EVENT_LINE_END);
        }
        EXPECT_EQ(ICPU.OpTable, TavOpcodesM1X1);
        EXPECT_EQ(PPU.BGMode, 1);
        EXPECT_EQ(PPU.OBJ[2].HPos, -16);
        EXPECT_EQ(PPU.CGRAM[9], 0x0421);
        EXPECT_EQ(PPU.OBJNameSelect, version == 2 ? 0x2000 : 0x4000);
        EXPECT_EQ(PPU.OBJNameBase, version == 2 ? 0x8000 : 0x4000);
        EXPECT_EQ(PPU.WindowLogic[5], 2);
        EXPECT_EQ(PPU.MultiTapIndex, 3);
        EXPECT_EQ(DMA[6].Count, 0x2222);
        EXPECT_EQ(DMA[6].TransferNow, 1);
        EXPECT_EQ(Memory.RAM[5], 0xAB);
        EXPECT_EQ(APURegisters.YA, 0x1234);
        EXPECT_EQ(IAPU.PC, 0x0300);
        EXPECT_EQ(IAPU.RAM[0x300], 0xCD);
        EXPECT_EQ(SoundData.voices[4].sample_index, 5u);
        EXPECT_EQ(SoundData.voices[4].history[0], -2);
        EXPECT_EQ(SoundData.voices[4].history[1], 3);
        EXPECT_EQ(SoundData.echo_write, 0);  // from FLG
        EXPECT_EQ(Settings.APUEnabled, 1);
        EXPECT_EQ(IPPU.DrawThisFrame, 0);
    }
}

TEST_F(SnapshotTest, OlderFormatRefusals)
{
    OrigState s;
    s.version = 5;
    EXPECT_EQ(ReadOrigBytes(s.Bytes()), -2);
    s.version = 4;
    Bytes b = s.Bytes();
    b[2] = 't';
    EXPECT_EQ(ReadOrigBytes(b), -1);
    // The current format is refused after its signature line.
    const Bytes current = FreezeToBytes();
    MemoryStream m(current);
    EXPECT_EQ(ReadOrigSnapshot(m.f), -1);
    EXPECT_EQ(ftell(m.f), 14);
    // A block name is compared with its colon.
    b = s.Bytes();
    b[14 + 11 + s.name.size() + 1 + 3] = ';';  // "HiR;"
    EXPECT_EQ(ReadOrigBytes(b), -1);
    // A sound group cut inside its header or its first block is a cut file.
    s.sound = false;
    const size_t boundary = s.Bytes().size();
    s.sound = true;
    for (size_t cut : {boundary + 5, boundary + 11 + 100}) {
        b = s.Bytes();
        b.resize(cut);
        EXPECT_EQ(ReadOrigBytes(b), -1) << cut;
    }
    // Without the sound group the sound processor is off and muted.
    s.sound = false;
    ASSERT_EQ(ReadOrigBytes(s.Bytes()), 1);
    EXPECT_EQ(Settings.APUEnabled, 0);
    EXPECT_EQ(IAPU.Running, 0);
    EXPECT_TRUE(TavSetSoundMute(false));
}

// The sound CPU's trace belongs to the loading session, as the debugger's
// bits of the flag word do: a state with the trace bit set neither switches
// it on nor off, in either format.
TEST_F(SnapshotTest, SoundCpuTraceStaysAsTheLoadingSessionHadIt)
{
    Bytes current = FreezeToBytes();
    current[Find(Blocks(current), "APU").data + 5] = 0xFF;  // the debug flags
    OrigState older;
    older.name = Memory.ImageFilename;
    OrigState::Put8(older.apu, 5, 0xFF);
    const struct {
        const char* name;
        std::function<int()> read;
    } readers[] = {
        {"current format", [&] { return UnfreezeBytes(current); }},
        {"older format", [&] { return ReadOrigBytes(older.Bytes()); }},
    };
    for (const auto& r : readers) {
        for (const uint8_t session : {uint8_t(0), APU_DEBUG_TRACE}) {
            SCOPED_TRACE(std::string(r.name) + (session ? ", traced session" : ", untraced session"));
            APU.DebugFlags = session;
            EXPECT_EQ(r.read(), 1);
            EXPECT_EQ(APU.DebugFlags & APU_DEBUG_TRACE, session);
        }
    }
    APU.DebugFlags = 0;
}

// ---------------------------------------------------------------------------
// By name, through gzip

TEST_F(SnapshotTest, FilesOfBothFormatsLoadThroughTheGzipStream)
{
    const std::string path = dir + "/state.plk";
    PPU.BGMode = 6;
    ASSERT_TRUE(TavFreezeGame(path.c_str()));
    PPU.BGMode = 0;
    EXPECT_TRUE(TavLoadSnapshot(path.c_str()));
    EXPECT_EQ(PPU.BGMode, 6);
    EXPECT_TRUE(tav_headless_messages.empty());

    // An older file, compressed through the same stream.
    OrigState s;
    s.name = Memory.ImageFilename;
    OrigState::Put8(s.ppu, 0, 2);
    const Bytes orig = s.Bytes();
    FILE* out;
    const std::string old_path = dir + "/old.plk";
    ASSERT_TRUE(TavOpenSnapshotFile(old_path.c_str(), false, &out));
    fwrite(orig.data(), 1, orig.size(), out);
    ASSERT_TRUE(TavCloseSnapshotFile(out));
    EXPECT_TRUE(TavUnfreezeGame(old_path.c_str()));
    EXPECT_EQ(PPU.BGMode, 2);

    s.version = 5;
    const Bytes newer = s.Bytes();
    ASSERT_TRUE(TavOpenSnapshotFile(old_path.c_str(), false, &out));
    fwrite(newer.data(), 1, newer.size(), out);
    ASSERT_TRUE(TavCloseSnapshotFile(out));
    tav_headless_messages.clear();
    EXPECT_FALSE(TavUnfreezeGame(old_path.c_str()));
    EXPECT_TRUE(Said("File not in Tavrix freeze format: " + old_path));

    // A current file of a newer version, and a file that is not there.
    Bytes current = FreezeToBytes();
    current[12] = '2';
    ASSERT_TRUE(TavOpenSnapshotFile(path.c_str(), false, &out));
    fwrite(current.data(), 1, current.size(), out);
    ASSERT_TRUE(TavCloseSnapshotFile(out));
    tav_headless_messages.clear();
    EXPECT_FALSE(TavUnfreezeGame(path.c_str()));
    EXPECT_TRUE(Said("Incompatable Tavrix freeze file format version: " + path));
}

// A state of another cartridge loads with a warning, but its battery RAM is
// never saved over this cartridge's file, in either format; a state of the
// cartridge's own is.
TEST_F(SnapshotTest, BatteryRAMOfAnotherCartridgesStateIsNotSaved)
{
    const Bytes foreign = FreezeToBytes();  // of game.sfc
    OrigState older;
    older.name = "/elsewhere/older.sfc";
    RomRecipe r;
    r.sramCode = 3;  // 8 KB
    WriteBytes(dir + "/battery.sfc", BuildImage(r));
    ASSERT_TRUE(Memory.LoadROM((dir + "/battery.sfc").c_str()));
    const std::string srm = dir + "/battery.srm";
    const Bytes saved(8192, 0x5A);
    WriteBytes(srm, saved);
    ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
    const Bytes own = FreezeToBytes();
    for (int orig = 0; orig < 2; orig++) {
        SCOPED_TRACE(orig);
        ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
        ASSERT_EQ(orig ? ReadOrigBytes(older.Bytes()) : UnfreezeBytes(foreign), 1);
        EXPECT_TRUE(Said("Current loaded ROM image doesn't match that required by freeze-game file."));
        tav_headless_messages.clear();
        EXPECT_FALSE(Memory.SaveSRAM(srm.c_str()));
        EXPECT_TRUE(Said("Battery RAM not saved to " + srm + ": it came from a freeze file of another cartridge"));
        EXPECT_EQ(ReadBytes(srm), saved);
    }
    ASSERT_EQ(UnfreezeBytes(own), 1);
    Memory.SRAM[0] = 0x77;
    EXPECT_TRUE(Memory.SaveSRAM(srm.c_str()));
    EXPECT_EQ(ReadBytes(srm).at(0), 0x77);
}

// A state file that cannot be opened is said once, with the path tried (a
// bare name in the snapshots directory) and the reason.
TEST_F(SnapshotTest, StateFileThatCannotBeOpenedIsSaidOnceWithItsPath)
{
    ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", dir + "/config");
    std::filesystem::create_directories(dir + "/adir.plk");
    const std::string snapshots = TavGetSnapshotDirectory();
    const struct {
        std::string name, path, reason;
    } cases[] = {
        {"absent", snapshots + "/absent.plk", "No such file or directory"},
        {dir + "/absent.plk", dir + "/absent.plk", "No such file or directory"},
        {dir + "/adir.plk", dir + "/adir.plk", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tav_headless_messages.clear();
        EXPECT_FALSE(TavUnfreezeGame(c.name.c_str()));
        ASSERT_EQ(tav_headless_messages.size(), 1u);
        EXPECT_EQ(tav_headless_messages[0], "Freeze file not read from " + c.path + ": " + c.reason);
    }
}

// A gzip stream that does not decompress completely and cleanly is refused
// before anything of it reaches the machine, in both formats.
TEST_F(SnapshotTest, CutOrDamagedGzipStreamIsRefused)
{
    const std::string path = dir + "/state.plk";
    PPU.BGMode = 5;
    ASSERT_TRUE(TavFreezeGame(path.c_str()));
    const Bytes current = ReadBytes(path);
    OrigState s;
    s.name = Memory.ImageFilename;
    const Bytes orig_raw = s.Bytes();
    FILE* out;
    ASSERT_TRUE(TavOpenSnapshotFile(path.c_str(), false, &out));
    fwrite(orig_raw.data(), 1, orig_raw.size(), out);
    ASSERT_TRUE(TavCloseSnapshotFile(out));
    const Bytes orig = ReadBytes(path);

    Bytes bad_check = current;
    bad_check[bad_check.size() - 8] ^= 0xFF;  // the CRC-32 in the trailer
    Bytes trailing = current;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"cut", Cut(current, current.size() / 2)},
        {"cut before its trailer", Cut(current, current.size() - 4)},
        {"bad check", bad_check},
        {"trailing bytes", trailing},
        {"older format cut", Cut(orig, orig.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.file);
        PPU.BGMode = 1;
        Memory.RAM[0x200] = 0x11;
        CPU.VLine = 99;
        tav_headless_messages.clear();
        EXPECT_FALSE(TavUnfreezeGame(path.c_str()));
        ASSERT_EQ(tav_headless_messages.size(), 1u);
        EXPECT_EQ(tav_headless_messages[0],
                  "Freeze file not read from " + path + ": its gzip stream is cut or damaged");
        EXPECT_FALSE(TavLoadOrigSnapshot(path.c_str()));
        EXPECT_EQ(PPU.BGMode, 1);
        EXPECT_EQ(Memory.RAM[0x200], 0x11);
        EXPECT_EQ(CPU.VLine, 99);
    }
}

// A save that fails reports it and leaves the state before it in place.
TEST_F(SnapshotTest, FailedSaveReportsAndKeepsThePreviousState)
{
    const std::string path = dir + "/state.plk";
    PPU.BGMode = 1;
    ASSERT_TRUE(TavFreezeGame(path.c_str()));
    // The bytes on disk are kept, not the state, so even a rewrite with equal contents but other
    // compressed bytes would be noticed.
    const Bytes before = ReadBytes(path);
    EXPECT_FALSE(TavFreezeGame((dir + "/no/such/dir/state.plk").c_str()));

    // gzip stand-ins: one that ends before reading anything (our writes then
    // meet a pipe without a reader) and one that reads all and fails.
    const char* scripts[] = {"#!/bin/sh\nexit 0\n", "#!/bin/sh\n/bin/cat >/dev/null\nexit 1\n"};
    const std::string bin = dir + "/bin";
    std::filesystem::create_directories(bin);
    const char* old_path = getenv("PATH");
    // Copied into a string, because the pointer from getenv need not stay valid once setenv
    // changes the variable.
    const std::string saved = old_path ? old_path : "";
    // With SIGPIPE at its default a write into the dead pipe would end the
    // program, unless the writer holds the signal back.
    void (*old_handler)(int) = signal(SIGPIPE, SIG_DFL);
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        WriteBytes(bin + "/gzip", Bytes(script, script + strlen(script)));
        // Without the execute permission the script couldn't be started, and the test would meet
        // another failure than the one it is after.
        std::filesystem::permissions(bin + "/gzip", std::filesystem::perms::owner_all);
        // PATH holds this directory alone, so the real gzip can't be found. That is also why the
        // script calls cat by its full path.
        setenv("PATH", bin.c_str(), 1);
        // The mode differs from the saved 1, so a save that replaced the file in spite of its
        // failure would change the bytes.
        PPU.BGMode = 2;
        const bool ok = TavFreezeGame(path.c_str());
        // PATH is restored before the result is checked, so the rest of the program never sees the
        // altered one.
        setenv("PATH", saved.c_str(), 1);
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_FALSE(TavSetSoundMute(false));  // the sound is not left muted
    }
    signal(SIGPIPE, old_handler);
    size_t files = 0;
    // Counts plain files directly in the directory. The script lies one level down in bin and bin
    // itself is a directory, so neither adds to the 2.
    for (auto& e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // the cartridge and the state, no temporary left
}

// ---------------------------------------------------------------------------
// Coprocessor groups

class SnapshotSA1 : public sa1test::SA1Cartridge {};

// Saves the SA-1 in the middle of a loop and checks that a load after a reset goes on from the
// same instruction with the same arithmetic values.
TEST_F(SnapshotSA1, RunningSA1ResumesWhereItStopped)
{
    Code(0x9000, {0xEA, 0xEA, 0xEA, 0x80, 0xFB});  // NOP; NOP; NOP; BRA back
    Start(0x9000);
    // Each call runs three instructions. The first ends on the branch at $9003; the second takes
    // the branch and two NOPs and ends at $9002, inside the loop and away from its start.
    for (int i = 0; i < 2; i++)
        TavSA1MainLoop();
    const uint16_t pc = Pc();
    ASSERT_NE(pc, 0x9000);
    SA1.OpA = 0x1234;
    SA1.Sum = -5;
    SA1.Carry = 1;
    const Bytes state = FreezeToBytes();
    const std::vector<Block> blocks = Blocks(state);
    EXPECT_EQ(Find(blocks, "SA1").length, 36945u);
    EXPECT_EQ(BE(state, Find(blocks, "SAR").data + 14, 2), pc);

    TavReset();
    ASSERT_EQ(SA1.Running, 0);
    // Set after the reset, so it is the setting in force when the load begins.
    SA1.Flags = SA1_FLAG_TRACE;
    ASSERT_EQ(UnfreezeBytes(state), 1);
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(Pc(), pc);
    EXPECT_NE(SA1.OpTable, nullptr);
    EXPECT_EQ(SA1.OpA, 0x1234);
    EXPECT_EQ(SA1.Sum, -5);
    EXPECT_EQ(SA1.Carry, 1);
    EXPECT_TRUE(SA1.Flags & SA1_FLAG_TRACE);  // the trace in force before the load stays
    SA1.Flags = 0;
    // From $9002 the next three instructions are a NOP, the branch and a NOP, which end at $9001,
    // so a running SA-1 must show another PC.
    TavSA1MainLoop();  // and it runs on
    EXPECT_NE(Pc(), pc);
}

// An SA-1 that its waiting-loop check put to sleep stays asleep after a
// load, with the check's count, so the load runs no extra pass of the loop;
// a file without that (its filler zero) wakes it, as before.
TEST_F(SnapshotSA1, SleepingSA1StaysAsleep)
{
    Code(0x9000, {0xAD, 0x00, 0x30, 0xE8, 0x80, 0xFA});  // LDA $3000; INX; BRA back
    SA1.IdleAddress = Memory.ROM + 0x1000;
    Start(0x9000);
    for (int i = 0; i < 4 && SA1.Running; i++)
        TavSA1MainLoop();
    ASSERT_EQ(SA1.Running, 0);
    ASSERT_EQ(SA1.IdleCount, 1u);
    const Bytes state = FreezeToBytes();
    const uint16_t x = SA1Registers.X;

    ASSERT_EQ(UnfreezeBytes(state), 1);
    EXPECT_EQ(SA1.Running, 0);
    EXPECT_EQ(SA1.IdleCount, 1u);
    EXPECT_TRUE(FreezeToBytes() == state);
    // A watched byte's write wakes it as it would have woken the unbroken run.
    SA1.Running = 1;
    TavSA1MainLoop();
    EXPECT_EQ(SA1.Running, 0);
    EXPECT_EQ(SA1Registers.X, uint16_t(x + 1));

    Bytes old = state;
    const Block sa1 = Find(Blocks(state), "SA1");
    std::fill(old.begin() + long(sa1.data + 24), old.begin() + long(sa1.data + sa1.length), uint8_t(0));
    SA1.IdleCount = 0;
    ASSERT_EQ(UnfreezeBytes(old), 1);
    EXPECT_EQ(SA1.Running, 1);
    EXPECT_EQ(SA1.IdleCount, 0u);  // the session's
}

// The bank windows after a load show the loaded registers, in both
// formats, not the banks switched before the load.
TEST_F(SnapshotSA1, BankWindowsFollowTheLoadedRegisters)
{
    TavSetSA1(0x02, 0x2220);
    TavSetSA1(0x01, 0x2223);
    const Bytes state = FreezeToBytes();
    TavSetSA1(0x03, 0x2220);
    TavSetSA1(0x00, 0x2223);
    ASSERT_EQ(UnfreezeBytes(state), 1);
    EXPECT_EQ(TavGetByte(0x00C000), 0xB2);
    EXPECT_EQ(TavSA1GetByte(0xC04000), 0xB2);
    EXPECT_EQ(TavGetByte(0xA0C000), 0xB1);
    EXPECT_EQ(TavSA1GetByte(0xF04000), 0xB1);

    // The older format carries the register image alone.
    OrigState s;
    s.name = Memory.ImageFilename;
    s.fil[0x2220] = 0x01;
    s.fil[0x2221] = 0x01;
    s.fil[0x2222] = 0x02;
    s.fil[0x2223] = 0x00;
    ASSERT_EQ(ReadOrigBytes(s.Bytes()), 1);
    EXPECT_EQ(TavGetByte(0x00C000), 0xB1);
    EXPECT_EQ(TavSA1GetByte(0xC04000), 0xB1);
    EXPECT_EQ(TavGetByte(0xA0C000), 0xB0);
    EXPECT_EQ(TavSA1GetByte(0xF04000), 0xB0);
}

// The SuperFX has no block of its own. Its registers are memory-mapped, so they are saved with the
// register image in FIL, and the load has to rebuild GSU from there.
TEST_F(SnapshotTest, SuperFXStateTravelsInTheRegisterImage)
{
    RomRecipe r;
    r.type = 0x13;
    r.size = 0x100000;
    r.romSize = 0x0A;
    r.code = {0x80, 0xFE};
    WriteBytes(dir + "/fx.sfc", BuildImage(r));
    ASSERT_TRUE(Memory.LoadROM((dir + "/fx.sfc").c_str()));
    ASSERT_EQ(Settings.HasSuperFX, 1);
    // $3006 and $3007 are the low and high halves of register 3, which therefore becomes 0x1234.
    TavSuperFXWriteReg(0x34, 0x3006);
    TavSuperFXWriteReg(0x12, 0x3007);
    TavSuperFXWriteReg(0x01, 0x3034);  // program bank
    const Bytes state = FreezeToBytes();
    TavReset();
    // Cleared by hand, so that the values checked below must have been set by the load and not
    // left over.
    GSU.SfxR[3] = 0;
    GSU.SfxPBR = 0;
    ASSERT_EQ(UnfreezeBytes(state), 1);
    EXPECT_EQ(GSU.SfxR[3], 0x1234u);
    EXPECT_EQ(GSU.SfxPBR, 1u);
    // The fixture's TearDown does not name the SuperFX, so the test switches it off and resets it
    // itself before the next one runs.
    Settings.HasSuperFX = 0;
    TavSuperFXPowerOn();
    TavResetSuperFX();
}

// ---------------------------------------------------------------------------
// SPC dump

TEST_F(SnapshotTest, SpcDumpLayout)
{
    APURegisters.PC = 0x1234;
    APURegisters.YA = 0x5678;
    APURegisters.X = 0x9A;
    APURegisters.P = 0xBC;
    APURegisters.S = 0xEF;
    TavAPUUnpackRegisters();  // the dump takes the sound CPU's live registers
    for (uint32_t i = 0; i < APU_RAM_SIZE; i++)
        IAPU.RAM[i] = uint8_t(i * 3);
    for (int i = 0; i < 128; i++)
        APU.DSPRegisters[i] = uint8_t(0x80 + i);
    for (int i = 0; i < 64; i++)
        APU.RamUnderIpl[i] = uint8_t(i ^ 0x5A);
    const std::string path = dir + "/tune.spc";
    ASSERT_TRUE(TavSPCDump(path.c_str()));
    const Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 66048u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 32), "SNES-SPC700 Sound File Data 0.10");
    for (size_t i = 32; i < 37; i++)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(Bytes(b.begin() + 37, b.begin() + 44), (Bytes{0x34, 0x12, 0x78, 0x9A, 0x56, 0xBC, 0xEF}));
    for (size_t i = 44; i < 256; i++)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(std::memcmp(&b[256], IAPU.RAM, APU_RAM_SIZE), 0);
    EXPECT_EQ(std::memcmp(&b[0x10100], APU.DSPRegisters, 128), 0);
    EXPECT_EQ(std::memcmp(&b[0x10180], APU.RamUnderIpl, 64), 0);
    EXPECT_EQ(std::memcmp(&b[0x101C0], APU.RamUnderIpl, 64), 0);

    EXPECT_FALSE(TavSPCDump((dir + "/no/such/dir/tune.spc").c_str()));
    EXPECT_FALSE(TavSetSoundMute(false));
}

// Before the first frame the registers have never been packed: the dump and
// the state hold the sound CPU's reset PC all the same.
TEST_F(SnapshotTest, DumpAndStateBeforeTheFirstFrameHoldTheLivePC)
{
    TavReset();
    ASSERT_EQ(IAPU.PC, 0xFFC0);
    const std::string path = dir + "/first.spc";
    ASSERT_TRUE(TavSPCDump(path.c_str()));
    const Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 66048u);
    EXPECT_EQ(b[37], 0xC0);
    EXPECT_EQ(b[38], 0xFF);
    TavReset();
    const Bytes state = FreezeToBytes();
    EXPECT_EQ(BE(state, Find(Blocks(state), "ARE").data + 5, 2), 0xFFC0u);
}

TEST_F(SnapshotTest, FailedSpcDumpKeepsTheOlderFile)
{
    const std::string path = dir + "/older.spc";
    ASSERT_TRUE(TavSPCDump(path.c_str()));
    const Bytes older = ReadBytes(path);
    uint8_t* ram = IAPU.RAM;
    // Makes the dump fail while the older file is in place. The pointer is put back before the
    // checks, since later tests and the fixture use the same memory.
    IAPU.RAM = nullptr;  // nothing to dump
    const bool ok = TavSPCDump(path.c_str());
    IAPU.RAM = ram;
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadBytes(path), older);
}

}  // namespace
