// The cartridge loader on synthetic images: layouts, copier headers, split
// parts, interleaved layouts, the information line, per-title fixes and
// battery RAM files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "port/headless/kv_headless.h"
#include "sound/apu.h"
#include "tests/support/cart_builder.h"
#include "tests/support/machine_fixture.h"

using tavtest::CartSpec;

namespace {

// Placed in each cartridge built through Spec. InformationLineForEachLayout looks for its first
// bytes at the program pointer to prove that the layout was mapped correctly.
const std::vector<uint8_t> kResetCode = {0x78, 0x18, 0xFB};  // SEI CLC XCE

// Loads synthetic images through the real loader, by way of files in a temporary directory, and
// records the messages it reports. The machine is set up once for the suite, while settings and
// messages are reset for each test. Settings changed inside a test therefore last until its end,
// across several loads, unless the test puts them back.
class CartridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tavtest::InitMachine();
        // A static local runs the sound initialisation once per process, even if the suite is set
        // up again.
        static bool apu = TavInitAPU();
        (void)apu;
    }

    void SetUp() override
    {
        tavtest::DefaultSettings();
        Settings.SoundOn = 0;
        tav_headless_quiet = true;
        tav_headless_messages.clear();
    }

    void TearDown() override
    {
        tav_headless_quiet = false;
        // These pointers are global and outlive the test, so they are cleared to keep a later test
        // from seeing the idle loop of a cartridge loaded here.
        SA1.IdleAddress = SA1.WatchedByte1 = SA1.WatchedByte2 = nullptr;
    }

    // Clears the messages first, so InfoLine and Said see only what this load reported. The result
    // is false if either the write or the load fails. Repeated calls with the default name
    // overwrite the same file.
    bool Load(const std::vector<uint8_t>& file, const std::string& name = "game.sfc")
    {
        tav_headless_messages.clear();
        return tavtest::WriteFile(dir.File(name), file) && Memory.LoadROM(dir.File(name).c_str());
    }

    // Searches from the newest message back for one that starts with a quotation mark, as the
    // information line does with its title. Returns an empty string if there is none.
    static std::string InfoLine()
    {
        for (auto it = tav_headless_messages.rbegin(); it != tav_headless_messages.rend(); ++it)
            if (!it->empty() && (*it)[0] == '"')
                return *it;
        return std::string();
    }

    // Compares whole messages, so a trailing newline counts, as in the -hd hint.
    static bool Said(const std::string& text)
    {
        for (const std::string& m : tav_headless_messages)
            if (m == text)
                return true;
        return false;
    }

    tavtest::TempDir dir;
};

CartSpec Spec()
{
    CartSpec s;
    s.code = kResetCode;
    return s;
}

// The size code 0x0B stands for 2 MB (1 KB << 11), the default size. It does not follow the size
// argument: TiedHeaders passes 1 MB and keeps 0x0B, and ModeFive sets its own code.
CartSpec HiSpec(uint32_t size = 0x200000)
{
    CartSpec s = Spec();
    s.hirom = true;
    s.size = size;
    s.map_mode = 0x21;
    s.rom_size = 0x0B;
    return s;
}

// The image is built by a function, so it is made only when its row runs. The settings function is
// called after the defaults are restored and before the load.
struct LineCase {
    const char* what;
    std::vector<uint8_t> (*file)();
    void (*settings)();
    const char* line;
    const char* message;  // one of the messages the load must report, or null
};

void NoSettings() {}

std::vector<uint8_t> PlainLoROM() { return tavtest::BuildCart(Spec()); }
std::vector<uint8_t> PlainHiROM() { return tavtest::BuildCart(HiSpec()); }
std::vector<uint8_t> HeaderedLoROM() { return tavtest::WithCopierHeader(PlainLoROM()); }

// LoROM and HiROM headers that score the same: LoROM wins.
std::vector<uint8_t> TiedHeaders()
{
    CartSpec lo = Spec();
    // The escape ends before G, which is not a hex digit, so the title holds a single byte 0x01.
    // The information line shows it as a question mark.
    lo.title = std::string("TIE\x01GAME");
    lo.rom_size = 0x00;
    std::vector<uint8_t> image = tavtest::BuildCart(lo);
    tavtest::WriteHeader(image, HiSpec(0x100000), 0xFFB0);
    // The checksum comes last because writing the second header changes the bytes it covers.
    tavtest::FixChecksum(image, 0x7FB0);
    return image;
}

// A LoROM header whose map byte claims the interleaved HiROM layout; the
// conversion looks wrong, so the image is read again as it is.
std::vector<uint8_t> LyingMapByte()
{
    CartSpec s = Spec();
    s.map_mode = 0x21;
    s.title = "LIAR";
    std::vector<uint8_t> image = tavtest::BuildCart(s);
    CartSpec decoy = Spec();
    decoy.title = "DECOY";
    // The decoy header lies in 32 KB block 16, at 0x80000 + 0x7FB0 = 0x87FB0, halfway into the 1
    // MB image. The real header stays at 0x7FB0, and its checksum is fixed afterwards so that it
    // includes the decoy.
    tavtest::WriteHeader(image, decoy, 16 * 0x8000 + 0x7FB0);
    tavtest::FixChecksum(image, 0x7FB0);
    return image;
}

std::vector<uint8_t> FirstTableHiROM()
{
    CartSpec s = HiSpec();
    s.title = "FIRST TABLE";
    // The table argument goes with the image size: 32 for this 2 MB image, 16 for the 1 MB one in
    // SecondTableLoROM.
    return tavtest::Interleave(tavtest::BuildCart(s), tavtest::FirstInterleaveTable(32));
}

std::vector<uint8_t> SecondTableLoROM()
{
    CartSpec s = Spec();
    s.title = "SECOND TABLE";
    return tavtest::Interleave(tavtest::BuildCart(s), tavtest::SecondInterleaveTable(16));
}
// The second table is selected by this setting, while the first table and mode 5 are recognised
// with default settings.
void ForceInterleaved2() { Settings.ForceInterleaved2 = 1; }

std::vector<uint8_t> ModeFive()
{
    CartSpec s = HiSpec(0x600000);
    s.title = "MODE FIVE";
    // The information line leaves out bit 0x10 of the map byte, so 0x35 is shown as Mode: 25. In
    // the same way 0x30 becomes 20 and 0x31 becomes 21.
    s.map_mode = 0x35;
    s.rom_size = 0x0C;
    s.fill = false;
    return tavtest::Interleave(tavtest::BuildCart(s), tavtest::ModeFiveInterleaveTable());
}

// Changes only header bytes; the image keeps its default size. The reported Mbits come from the
// size code, not the file length: 0x0C gives 1 << (12 - 7) = 32 Mbits even for a 1 MB image.
std::vector<uint8_t> TypeAndSize(uint8_t type, uint8_t rom, uint8_t sram, uint8_t map, uint8_t country)
{
    CartSpec s = Spec();
    s.type = type;
    s.rom_size = rom;
    s.sram_size = sram;
    s.map_mode = map;
    s.country = country;
    return tavtest::BuildCart(s);
}

std::vector<uint8_t> SA1Cart() { return TypeAndSize(0x35, 0x0C, 0x03, 0x23, 0x00); }
// Size code 5 would mean 32 KB, but 64Kb is expected, because SuperFX boards get a fixed size.
std::vector<uint8_t> SuperFXCart() { return TypeAndSize(0x13, 0x0A, 0x05, 0x20, 0x01); }
// Size code 0x1F is too large to be believed and must print as Corrupt. Country 2 selects PAL.
std::vector<uint8_t> RomOnlyPal() { return TypeAndSize(0x00, 0x1F, 0x00, 0x30, 0x02); }
// ROM code 0x06 lies below 7, the code for 1 Mbit, and battery RAM code 17 is too high, so both
// sizes print as Corrupt.
std::vector<uint8_t> DSP1LoROM() { return TypeAndSize(0x03, 0x06, 17, 0x20, 0x01); }
std::vector<uint8_t> BadChecksum()
{
    std::vector<uint8_t> image = PlainLoROM();
    // Inverting all bits of a byte always changes its value, so the stored checksum can no longer
    // match.
    image[0x1234] ^= 0xFF;
    return image;
}

TEST_F(CartridgeTest, InformationLineForEachLayout)
{
    const LineCase cases[] = {
        {"LoROM", PlainLoROM, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         "No ROM file header found."},
        {"HiROM", PlainHiROM, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] HiROM, 16Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         nullptr},
        {"copier header", HeaderedLoROM, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         "Found ROM file header (and ignored it)."},
        {"tie", TiedHeaders, NoSettings,
         "\"TIE?GAME\" [checksum ok] LoROM, Corrupt, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         nullptr},
        {"lying map byte", LyingMapByte, NoSettings,
         "\"LIAR\" [checksum ok] LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         "ROM lied about its type! Trying again."},
        {"first table", FirstTableHiROM, NoSettings,
         "\"FIRST TABLE\" [checksum ok] HiROM, 16Mbits, Type: ROM+RAM+BAT, Mode: 21, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         "ROM image is in interleaved format - converting..."},
        {"second table", SecondTableLoROM, ForceInterleaved2,
         "\"SECOND TABLE\" [checksum ok] LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         "ROM image is in interleaved format - converting..."},
        {"mode 5", ModeFive, NoSettings,
         "\"MODE FIVE\" [checksum ok] HiROM, 32Mbits, Type: ROM+RAM+BAT, Mode: 25, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         "ROM image is in interleaved format - converting..."},
        {"SA-1", SA1Cart, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] LoROM, 32Mbits, Type: ROM+RAM+BAT+SA-1, Mode: 23, TV: NTSC, S-RAM: 8Kb, ROMId: TAVJ",
         nullptr},
        {"SuperFX", SuperFXCart, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] LoROM, 8Mbits, Type: ROM+SuperFX, Mode: 20, TV: NTSC, S-RAM: 64Kb, ROMId: TAVJ",
         nullptr},
        {"ROM only, PAL", RomOnlyPal, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] LoROM, Corrupt, Type: ROM only, Mode: 20, TV: PAL, S-RAM: 0Kb, ROMId: TAVJ",
         nullptr},
        {"DSP-1", DSP1LoROM, NoSettings,
         "\"TAVRIX TEST\" [checksum ok] LoROM, Corrupt, Type: ROM+DSP1, Mode: 20, TV: NTSC, S-RAM: Corrupt, ROMId: TAVJ",
         nullptr},
        {"bad checksum", BadChecksum, NoSettings,
         "\"TAVRIX TEST\" [bad checksum] LoROM, 8Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, S-RAM: 2Kb, ROMId: TAVJ",
         nullptr},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The defaults must be restored for each row. The lying map byte row leaves
        // ForceNoInterleave set, which would stop the next row's image from being converted, and
        // the second table row sets ForceInterleaved2.
        tavtest::DefaultSettings();
        Settings.SoundOn = 0;
        c.settings();
        ASSERT_TRUE(Load(c.file()));
        EXPECT_EQ(InfoLine(), c.line);
        if (c.message) {
            EXPECT_TRUE(Said(c.message));
        }
        // Every layout maps the reset code where the processor starts.
        ASSERT_NE(CPU.PcPtr, nullptr);
        EXPECT_EQ(CPU.PcPtr[0], kResetCode[0]);
        EXPECT_EQ(CPU.PcPtr[1], kResetCode[1]);
    }
}

TEST_F(CartridgeTest, CoprocessorsAndMapChoice)
{
    ASSERT_TRUE(Load(SA1Cart()));
    EXPECT_EQ(Settings.HasSA1, 1);
    EXPECT_EQ(Memory.BWRAM, Memory.SRAM);
    // The map has one entry per 4 KB, indexed by address >> 12, so 0x006 is bank 0x00 at 0x6000.
    // An entry can hold a block code instead of a pointer, hence the cast.
    EXPECT_EQ(Memory.ReadMap[0x006], static_cast<uintptr_t>(BlockBwram));

    ASSERT_TRUE(Load(SuperFXCart()));
    EXPECT_EQ(Settings.HasSuperFX, 1);
    // The SA-1 cartridge was loaded just before, so this also checks that a load clears the
    // previous cartridge's coprocessor flag.
    EXPECT_EQ(Settings.HasSA1, 0);
    EXPECT_EQ(Memory.SramAddressMask, 0xFFFF);
    EXPECT_EQ(Memory.SramSizeCode, 16);

    Settings.ForceNoSuperFX = 1;
    ASSERT_TRUE(Load(SuperFXCart()));
    EXPECT_EQ(Settings.HasSuperFX, 0);
    Settings.ForceNoSuperFX = 0;

    ASSERT_TRUE(Load(DSP1LoROM()));
    EXPECT_EQ(Settings.HasDSP1, 1);
    EXPECT_EQ(Memory.ReadMap[0x006], static_cast<uintptr_t>(BlockDsp1));

    // A HiROM header with type 0x05 and map byte 0x31 has a DSP-1 in the HiROM map.
    CartSpec s = HiSpec();
    s.type = 0x05;
    s.map_mode = 0x31;
    ASSERT_TRUE(Load(tavtest::BuildCart(s)));
    EXPECT_EQ(Settings.HasDSP1, 1);
    // Entries 0x2F6 and 0x306 are address 0x6000 in banks 0x2F and 0x30. They check both sides of
    // the boundary where the DSP-1 gives way to battery RAM.
    EXPECT_EQ(Memory.ReadMap[0x2F6], static_cast<uintptr_t>(BlockDsp1));
    EXPECT_EQ(Memory.ReadMap[0x306], static_cast<uintptr_t>(BlockHiRomSram));
    EXPECT_NE(InfoLine().find("Mode: 21"), std::string::npos);

    // The lying-map-byte retry leaves the interleave overrides so for the run.
    ASSERT_TRUE(Load(LyingMapByte()));
    EXPECT_EQ(Settings.ForceNoInterleave, 1);
    EXPECT_EQ(CPU.Mode2Tried, 1);
}

TEST_F(CartridgeTest, NameAndBatteryRamMask)
{
    // The mask is the battery RAM size minus one, with the size being 1 KB << code: code 3 gives 8
    // KB and 0x1FFF, code 6 gives 64 KB and 0xFFFF. Code 0 gives mask 0. The last row has code 3
    // but expects 0xFFFF, an exception made by title. The 21-letter title fills the whole header
    // field, and shorter ones must come back without padding.
    struct Case {
        std::string title;
        uint8_t map;
        uint8_t sram;
        const char* name;
        uint16_t mask;
    } cases[] = {
        {"ABC", 0x31, 3, "ABC", 0x1FFF},
        {"ABCDEFGHIJKLMNOPQRSTU", 0x20, 0, "ABCDEFGHIJKLMNOPQRSTU", 0},
        {"X", 0x20, 5, "X", 0x7FFF},
        {"Y", 0x20, 6, "Y", 0xFFFF},
        {"BREATH OF FIRE 2", 0x20, 3, "BREATH OF FIRE 2", 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CartSpec s = Spec();
        s.title = c.title;
        s.map_mode = c.map;
        s.sram_size = c.sram;
        ASSERT_TRUE(Load(tavtest::BuildCart(s)));
        EXPECT_STREQ(Memory.CartName, c.name);
        EXPECT_EQ(Memory.SramAddressMask, c.mask);
    }
}

TEST_F(CartridgeTest, HeaderDetectionAndForcedHeader)
{
    ASSERT_TRUE(Load(tavtest::WithCopierHeader(tavtest::BuildCart(HiSpec(0x100000)))));
    EXPECT_EQ(Memory.ChecksumSize, 0x100000u);
    EXPECT_EQ(Memory.CopierHeaders, 1u);

    Settings.ForceHeader = 1;
    ASSERT_TRUE(Load(PlainLoROM()));
    // Forcing a header drops 512 bytes of real data: 0x100000 - 0x200 = 0xFFE00. The size is then
    // rounded down to a multiple of 8 KB, giving 0xFE000.
    EXPECT_EQ(Memory.ChecksumSize, 0xFE000u);
    EXPECT_TRUE(Said("Found ROM file header (and ignored it)."));
    // A part shorter than its header contributes nothing.
    ASSERT_TRUE(Load(std::vector<uint8_t>(100, 0x42)));
    EXPECT_EQ(Memory.ChecksumSize, 0u);
    EXPECT_EQ(Memory.ROM[0], 0);
    Settings.ForceHeader = 0;

    // With a header still in front, the -hd hint is given.
    std::vector<uint8_t> shifted(512, 0);
    std::vector<uint8_t> image = PlainLoROM();
    // Dropping the last 512 bytes keeps the file at exactly 1 MB, so its length does not give away
    // the 512 bytes in front.
    shifted.insert(shifted.end(), image.begin(), image.end() - 512);
    Settings.ForceNoHeader = 1;
    ASSERT_TRUE(Load(shifted));
    EXPECT_TRUE(Said("Try specifying the -hd command line option if the game doesn't work\n"));
    Settings.ForceNoHeader = 0;

    EXPECT_FALSE(Memory.LoadROM(dir.File("missing.sfc").c_str()));
}

TEST_F(CartridgeTest, SplitParts)
{
    const std::vector<uint8_t> image = tavtest::BuildCart(Spec());
    // Cuts out the i-th 256 KB quarter of the 1 MB image; i must be from 0 to 3.
    auto part = [&](int i, bool header) {
        std::vector<uint8_t> p(image.begin() + i * 0x40000, image.begin() + (i + 1) * 0x40000);
        return header ? tavtest::WithCopierHeader(p) : p;
    };
    // game.1 to game.4, each with a copier header.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(tavtest::WriteFile(dir.File("game." + std::to_string(i + 1)), part(i, true)));
    tav_headless_messages.clear();
    ASSERT_TRUE(Memory.LoadROM(dir.File("game.1").c_str()));
    EXPECT_EQ(Memory.ChecksumSize, 0x100000u);
    // The parts must be joined in order with each 512-byte header removed, or the bytes after the
    // first part would be shifted.
    EXPECT_EQ(0, std::memcmp(Memory.ROM, image.data(), image.size()));
    EXPECT_TRUE(Said("Found multiple ROM file headers (and ignored them)."));
    EXPECT_NE(InfoLine().find("[checksum ok]"), std::string::npos);
    EXPECT_EQ(Memory.ImageFilename, dir.File("game.1"));

    // game.9 alone is read and nothing after it (there is no game.10 rule).
    ASSERT_TRUE(tavtest::WriteFile(dir.File("game.9"), part(0, false)));
    ASSERT_TRUE(Memory.LoadROM(dir.File("game.9").c_str()));
    EXPECT_EQ(Memory.ChecksumSize, 0x40000u);

    // The sf32527a naming: the last letter counts up.
    ASSERT_TRUE(tavtest::WriteFile(dir.File("SF1234A.BIN"), part(0, false)));
    ASSERT_TRUE(tavtest::WriteFile(dir.File("SF1234B.BIN"), part(1, false)));
    ASSERT_TRUE(tavtest::WriteFile(dir.File("sf32527a"), part(0, false)));
    ASSERT_TRUE(tavtest::WriteFile(dir.File("sf32527b"), part(1, false)));
    ASSERT_TRUE(tavtest::WriteFile(dir.File("sf32527c"), part(2, false)));
    ASSERT_TRUE(tavtest::WriteFile(dir.File("sf123a.bin"), part(0, false)));
    ASSERT_TRUE(tavtest::WriteFile(dir.File("sf123b.bin"), part(1, false)));
    ASSERT_TRUE(Memory.LoadROM(dir.File("SF1234A.BIN").c_str()));
    EXPECT_EQ(Memory.ChecksumSize, 0x80000u);
    ASSERT_TRUE(Memory.LoadROM(dir.File("sf32527a").c_str()));
    // Parts a, b and c make 3 * 0x40000, and the search ends at the missing d.
    EXPECT_EQ(Memory.ChecksumSize, 0xC0000u);
    ASSERT_TRUE(Memory.LoadROM(dir.File("sf123a.bin").c_str()));
    // Although sf123b.bin exists, it is not joined: this name does not fit the pattern for split
    // files.
    EXPECT_EQ(Memory.ChecksumSize, 0x40000u);
}

TEST_F(CartridgeTest, ChecksumCountsTheRemainderAgain)
{
    // 3 MB is a 2 MB power of two plus a 1 MB remainder, which is counted twice to fill up the
    // second 2 MB. The marked bytes are the first and last of the 2 MB and the first of the
    // remainder: 5 + 1 + 2 * 7 = 20.
    Memory.ChecksumSize = 0x300000;
    std::memset(Memory.ROM, 0, 0x300000);
    Memory.ROM[0] = 5;
    Memory.ROM[0x1FFFFF] = 1;
    Memory.ROM[0x200000] = 7;
    EXPECT_EQ(Memory.Checksum(), 5u + 1u + 2u * 7u);
    Memory.ChecksumSize = 0;
    EXPECT_EQ(Memory.Checksum(), 5u);
}

TEST_F(CartridgeTest, PerTitleFixes)
{
    // The first row holds the ordinary values. Later rows change one kind of value each, and since
    // settings are not reset between rows, the load itself must undo the previous title's fix.
    // STAR FOX 2 shows that STAR FOX is not matched as a prefix. SUPER FORMATION SOCCE is cut at
    // the 21 bytes of the title field.
    struct Case {
        const char* title;
        int32_t nmi_delay;
        int32_t clocks;
        uint8_t bg3, gsu, timer, devices;
    } cases[] = {
        {"PLAIN GAME", 4, 14, 0, 0, 0, 1},
        {"CACOMA KNIGHT", 25, 14, 0, 0, 0, 1},
        {"SUPER PICROSS", 4, 14, 0, 0, 0, 0},
        {"SUPER BOMBLISS(J)", 4, 14, 0, 0, 0, 0},
        {"HOOK", 4, 17, 0, 0, 0, 1},
        {"SUPER FORMATION SOCCE", 4, 17, 0, 0, 0, 1},
        {"EARTHWORM JIM 2", 4, 30, 0, 0, 0, 1},
        {"MORTAL KOMBAT 3 ULTRA", 4, 30, 0, 0, 0, 1},
        {"STAR FOX", 4, 14, 1, 0, 0, 1},
        {"STAR FOX 2", 4, 14, 0, 0, 0, 1},
        {"STAR WING", 4, 14, 1, 0, 0, 1},
        {"DIRT RACER", 4, 14, 0, 1, 0, 1},
        {"FX SKIING NINTENDO 96", 4, 14, 0, 1, 0, 1},
        {"CHUCK ROCK", 4, 14, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CartSpec s = Spec();
        s.title = c.title;
        ASSERT_TRUE(Load(tavtest::BuildCart(s)));
        EXPECT_EQ(CPU.NmiDelay, c.nmi_delay);
        EXPECT_EQ(IAPU.ClocksPerCycle, c.clocks);
        EXPECT_EQ(Settings.BG3ScrollFix, c.bg3);
        EXPECT_EQ(Settings.GsuTimeSliceFix, c.gsu);
        EXPECT_EQ(Settings.TimerIrqFix, c.timer);
        // One column covers all three input devices, which are switched off together for the
        // titles that expect 0.
        EXPECT_EQ(Settings.MultiPlayer5, c.devices);
        EXPECT_EQ(Settings.Mouse, c.devices);
        EXPECT_EQ(Settings.SuperScope, c.devices);
    }
    // The maker code "DE" slows the sound CPU's clock too.
    CartSpec s = Spec();
    s.maker_code = "DE";
    ASSERT_TRUE(Load(tavtest::BuildCart(s)));
    EXPECT_EQ(IAPU.ClocksPerCycle, 17);
}

TEST_F(CartridgeTest, SA1IdleLoopsByGameCode)
{
    // The watch pointers are taken before any cartridge is loaded, so they match only if loading
    // leaves the SRAM and RegRAM buffers where they are. The last row follows one with both
    // watches set and checks that an unknown code clears them.
    struct Case {
        const char* code;
        uint32_t idle;  // SA-1 bus address, 0: none
        uint8_t* watch1;
        uint8_t* watch2;
    } cases[] = {
        {"AFJE", 0x0082D4, Memory.SRAM + 0x72A4, nullptr},
        {"AFJJ", 0x0082D4, Memory.SRAM + 0x72A4, nullptr},
        {"AKFJ", 0x008C93, Memory.RegRAM + 0x300A, Memory.RegRAM + 0x300E},
        {"AEPE", 0x003700, Memory.RegRAM + 0x3102, nullptr},
        {"AHJJ", 0xC1002A, Memory.SRAM + 0x0806, Memory.SRAM + 0x0808},
        {"TAVJ", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CartSpec s = Spec();
        s.type = 0x35;
        s.map_mode = 0x23;
        s.game_code = c.code;
        ASSERT_TRUE(Load(tavtest::BuildCart(s)));
        ASSERT_EQ(Settings.HasSA1, 1);
        const uint8_t* idle = nullptr;
        // The SA-1 map exists only after the load, so the address is resolved here. Its entries
        // are bases for the full 16-bit offset: 0xC1002A uses entry 0xC10 plus 0x002A, and
        // 0x0082D4 uses entry 0x008 plus 0x82D4.
        if (c.idle)
            idle = reinterpret_cast<const uint8_t*>(SA1.ReadMap[(c.idle >> 12) & 0xFFF] + (c.idle & 0xFFFF));
        EXPECT_EQ(SA1.IdleAddress, idle);
        EXPECT_EQ(SA1.WatchedByte1, c.watch1);
        EXPECT_EQ(SA1.WatchedByte2, c.watch2);
    }
}

TEST_F(CartridgeTest, BatteryRamFiles)
{
    CartSpec s = Spec();
    s.sram_size = 3;  // 8 KB
    ASSERT_TRUE(Load(tavtest::BuildCart(s)));
    const std::string srm = dir.File("game.srm");

    // size + 512 bytes: the header in front is dropped.
    std::vector<uint8_t> file(8192 + 512);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(tavtest::WriteFile(srm, file));
    ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
    EXPECT_EQ(0, std::memcmp(Memory.SRAM, file.data() + 512, 8192));

    // Exactly size bytes: taken unchanged.
    file.resize(8192);
    ASSERT_TRUE(tavtest::WriteFile(srm, file));
    ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
    EXPECT_EQ(0, std::memcmp(Memory.SRAM, file.data(), 8192));
    // The first byte past the cartridge's 8 KB must keep its fill value.
    EXPECT_EQ(Memory.SRAM[8192], 0xAA);

    // A short file fills its own length; the rest stays 0xAA.
    file.resize(100);
    ASSERT_TRUE(tavtest::WriteFile(srm, file));
    ASSERT_TRUE(Memory.LoadSRAM(srm.c_str()));
    EXPECT_EQ(0, std::memcmp(Memory.SRAM, file.data(), 100));
    // The previous load filled all 8 KB, so finding 0xAA here shows that the RAM is refilled
    // before a file is read.
    EXPECT_EQ(Memory.SRAM[100], 0xAA);
    EXPECT_EQ(Memory.SRAM[8191], 0xAA);

    // No file: false, battery RAM 0xAA.
    EXPECT_FALSE(Memory.LoadSRAM(dir.File("none.srm").c_str()));
    EXPECT_EQ(Memory.SRAM[0], 0xAA);

    // Saving writes exactly the cartridge's size and leaves no temporary file.
    Memory.SRAM[0] = 0x12;
    Memory.SRAM[8191] = 0x34;
    ASSERT_TRUE(Memory.SaveSRAM(srm.c_str()));
    std::vector<uint8_t> saved = tavtest::ReadFile(srm);
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved[0], 0x12);
    EXPECT_EQ(saved[8191], 0x34);
    EXPECT_FALSE(tavtest::FileExists(srm + ".tmp"));

    // A save that cannot be written reports failure and keeps the old file.
    ASSERT_EQ(::mkdir((srm + ".tmp").c_str(), 0755), 0);
    ASSERT_TRUE(tavtest::WriteFile(srm + ".tmp/keep", {1}));
    Memory.SRAM[0] = 0x99;
    EXPECT_FALSE(Memory.SaveSRAM(srm.c_str()));
    EXPECT_EQ(tavtest::ReadFile(srm), saved);
    EXPECT_FALSE(Memory.SaveSRAM(dir.File("no/such/dir/game.srm").c_str()));

    // Size code 0: nothing is read or written; an existing file stays as it is.
    s.sram_size = 0;
    ASSERT_TRUE(Load(tavtest::BuildCart(s)));
    const std::string other = dir.File("other.srm");
    ASSERT_TRUE(tavtest::WriteFile(other, {7, 7, 7}));
    // Having no battery RAM counts as success, unlike a missing file, which returns false.
    EXPECT_TRUE(Memory.LoadSRAM(other.c_str()));
    EXPECT_EQ(Memory.SRAM[0], 0xAA);
    EXPECT_TRUE(Memory.SaveSRAM(other.c_str()));
    EXPECT_EQ(tavtest::ReadFile(other), std::vector<uint8_t>({7, 7, 7}));

    // SuperFX battery RAM is 64 KB whatever the header says.
    ASSERT_TRUE(Load(SuperFXCart()));
    ASSERT_TRUE(Memory.SaveSRAM(other.c_str()));
    // The file held three bytes before, so the save must have written the full 64 KB.
    EXPECT_EQ(tavtest::ReadFile(other).size(), 65536u);
}

TEST_F(CartridgeTest, InitAndDeinitAreSafeToRepeat)
{
    // The suite has already set up the memory, so this calls Init on a machine in use.
    ASSERT_TRUE(Memory.Init());
    Memory.Deinit();
    EXPECT_EQ(Memory.RAM, nullptr);
    EXPECT_EQ(Memory.ROM, nullptr);
    Memory.Deinit();  // nothing left to free
    // Memory is set up again before the test ends, because later tests in the suite rely on it and
    // the suite setup is not run between them.
    ASSERT_TRUE(Memory.Init());
    EXPECT_EQ(Memory.SRAM[0], 0xAA);
    EXPECT_EQ(Memory.ROM, Memory.RegRAM + 0x8000);
}

} // namespace
