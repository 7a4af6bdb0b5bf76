// The cartridge loader on synthetic images: layouts, copier headers,
// interleaved files, split parts, the information line and the title fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "coproc/sa1.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "port/headless/kv_headless.h"
#include "sound/apu.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/rom_image.h"
#include "tools/cheats.h"

using namespace tavtest;

namespace {

using Part = std::pair<std::string, std::vector<uint8_t>>;

// The branch offset 0xFC is -4, counted from the byte after the instruction, so the program loops
// on its own four bytes. Tests compare these bytes with what the program counter points to after a
// load.
const std::vector<uint8_t> Code = {0xA9, 0x5C, 0x80, 0xFC};  // LDA #$5C; BRA back

// Runs the real loader on files written to a directory of its own. Memory, Settings, Cheat, SA1
// and the message list are globals that outlive a test, so SetUp and TearDown put back what a load
// or a test may have changed.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMachine();
        ClearSA1();
        // A load applies the cheats in the list to the image, so an entry left by another test
        // would change bytes that the comparisons rely on.
        Cheat.count = 0;
        dir = MakeTempDir();
        tav_headless_quiet = true;
        tav_headless_messages.clear();
    }
    void TearDown() override
    {
        tav_headless_quiet = false;
        Cheat.count = 0;
        ClearSA1();
        std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Writes all the parts first and then names just the first one; the loader has to find the
    // others by their names. The message list is emptied right before the load, so it holds the
    // reports of this load alone. The parts must not be empty, since front() is taken from them.
    bool Load(const std::vector<Part>& parts)
    {
        for (const Part& p : parts)
            WriteBytes(Path(p.first), p.second);
        tav_headless_messages.clear();
        return Memory.LoadROM(Path(parts.front().first).c_str());
    }
    // The information line is the last report of a successful load. Without reports this gives an
    // empty string, so a failing expectation can still print it.
    static std::string InfoLine()
    {
        return tav_headless_messages.empty() ? std::string() : tav_headless_messages.back();
    }
    // Sets what the tests vary most and leaves the other fields at the defaults of RomRecipe; that
    // is where the ROMId TSTJ in the expected lines comes from.
    static RomRecipe Recipe(RomLayout layout, uint32_t size, const char* title, uint8_t map)
    {
        RomRecipe s;
        s.layout = layout;
        s.size = size;
        s.title = title;
        s.map = map;
        s.code = Code;
        return s;
    }
    std::string dir;
    SettingsScope settings_;
};

const char* const NoHeader = "No ROM file header found.";
const char* const OneHeader = "Found ROM file header (and ignored it).";
const char* const Converting = "ROM image is in interleaved format - converting...";

// One load and what it must produce. The files and options are functions, so an image is built
// when its case runs, after the settings were reset. Options and check may be null. An empty text
// in messages still counts as a report, but its wording is not compared.
struct ImageCase {
    const char* name;
    std::function<std::vector<Part>()> files;
    std::function<void()> options;      // settings before the load
    std::vector<std::string> messages;  // every report of the load, the information line last
    int64_t resetCode;                  // image offset the reset vector runs from, -1 unchecked
    std::function<void()> check;        // further facts of the mapping
};

// Reuses one file name, so in a test with several loads each image overwrites the one before. The
// name has no part number, so no continuation is looked for.
std::vector<Part> One(const std::vector<uint8_t>& bytes) { return {{"game.sfc", bytes}}; }

TEST_F(LoaderTest, ImagesAndTheirInformationLine)
{
    // clang-format off
    const std::vector<ImageCase> cases = {
        {"LoROM",
         [] {
             // The file holds 2 Mbit, yet the line below says 4Mbits: the printed size comes from
             // the size byte in the header, not from the length of the file.
             RomRecipe s = Recipe(RomLayout::LoROM, 0x40000, "LOROM GAME", 0x20);
             s.type = 0x02;
             s.sramCode = 3;
             s.gameCode = "LORJ";
             return One(BuildImage(s));
         },
         nullptr,
         {NoHeader, "\"LOROM GAME\" [checksum ok] LoROM, 4Mbits, Type: ROM+RAM+BAT, Mode: 20, TV: NTSC, "
                    "S-RAM: 8Kb, ROMId: LORJ"},
         0,
         [] {
             EXPECT_EQ(Memory.LoROM, 1);
             // RAM code 3 stands for 1 KB << 3 = 8 KB, and the mask is the last offset in it,
             // 0x2000 - 1.
             EXPECT_EQ(Memory.SramAddressMask, 0x1FFF);
             EXPECT_EQ(Memory.FramesPerSecond, 60u);
             EXPECT_EQ(Memory.ChecksumSize, 0x40000u);
             // The map has one entry for each 4 KB, indexed by address >> 12, so 0x006 is
             // $00:6000.
             EXPECT_EQ(Memory.ReadMap[0x006], BlockNone);
         }},
        {"HiROM, PAL",
         [] {
             RomRecipe s = Recipe(RomLayout::HiROM, 0x80000, "HIROM GAME", 0x21);
             // A size byte of 0x0A means 1 KB << 10 = 1 MB, printed as 8Mbits, although this image
             // has half of that.
             s.romSize = 0x0A;
             s.country = 2;
             s.gameCode = "HIRP";
             return One(BuildImage(s));
         },
         nullptr,
         {NoHeader, "\"HIROM GAME\" [checksum ok] HiROM, 8Mbits, Type: ROM only, Mode: 21, TV: PAL, "
                    "S-RAM: 0Kb, ROMId: HIRP"},
         0x8000,
         [] {
             // Country 2 is a PAL region, which changes both the frame rate and the frame time in
             // use.
             EXPECT_EQ(Memory.FramesPerSecond, 50u);
             EXPECT_EQ(Settings.FrameTimeInUse, Settings.FrameTimePal);
             EXPECT_EQ(Memory.SramAddressMask, 0);
         }},
        {"LoROM of 384 KB behind a copier header",
         [] { return One(WithCopierHeader(BuildImage(Recipe(RomLayout::LoROM, 0x60000, "ODD LOROM", 0x20)))); },
         nullptr,
         {OneHeader, "\"ODD LOROM\" [checksum ok] LoROM, 4Mbits, Type: ROM only, Mode: 20, TV: NTSC, "
                     "S-RAM: 0Kb, ROMId: TSTJ"},
         0,
         [] {
             // 0x60000 bytes are twelve pieces of 32 KB, so the last one belongs to bank $0B. The
             // byte expected from a piece is 0x80 plus its number, here 0x80 + 0x0B = 0x8B.
             EXPECT_EQ(Memory.ChecksumSize, 0x60000u);
             // The last 32 KB in both bank halves; the bank after it reads 0.
             EXPECT_EQ(TavGetByte(0x0B8000), 0x8B);
             EXPECT_EQ(TavGetByte(0x8BFFFF), 0x8B);
             EXPECT_EQ(TavGetByte(0x0C8000), 0x00);
         }},
        {"HiROM of 1.5 MB behind a copier header",
         [] {
             RomRecipe s = Recipe(RomLayout::HiROM, 0x180000, "ODD HIROM", 0x21);
             s.romSize = 0x0B;
             return One(WithCopierHeader(BuildImage(s)));
         },
         nullptr,
         {OneHeader, "\"ODD HIROM\" [checksum ok] HiROM, 16Mbits, Type: ROM only, Mode: 21, TV: NTSC, "
                     "S-RAM: 0Kb, ROMId: TSTJ"},
         0x8000,
         [] {
             // The last 64 KB bank is number 0x17. Offset 0x178000 lies in the 32 KB piece 0x2F
             // and reads 0xAF; offset 0x170000 lies in piece 0x2E and reads 0xAE. Bank $D8 would
             // start at 0x180000, just past the image, and reads 0.
             EXPECT_EQ(Memory.ChecksumSize, 0x180000u);
             EXPECT_EQ(TavGetByte(0xD78000), 0xAF);
             EXPECT_EQ(TavGetByte(0x178000), 0xAF);
             EXPECT_EQ(TavGetByte(0x570000), 0xAE);
             EXPECT_EQ(TavGetByte(0xD80000), 0x00);
         }},
        {"equal scores choose LoROM",
         [] {
             // Built as HiROM, so its program lies at 0x8000 and its header at 0xFFB0. The lines
             // below add a second, LoROM header and a second copy of the program.
             std::vector<uint8_t> image = BuildImage(Recipe(RomLayout::HiROM, 0x40000, "TIE HIROM", 0x21));
             // A LoROM header that scores as much: no 0x33 maker byte, but
             // the LoROM size bonus.
             std::memcpy(&image[0x7FB0], &image[0xFFB0], 0x50);
             // The title field is 21 bytes wide, so the text is padded with spaces to exactly that
             // length.
             std::memcpy(&image[0x7FC0], "TIE LOROM            ", 21);
             image[0x7FD5] = 0x20;
             image[0x7FDA] = 0x00;
             // In the LoROM map the reset address $00:8000 is image offset 0, so the program has
             // to be there as well if the LoROM choice is to run it.
             std::copy(Code.begin(), Code.end(), image.begin());
             // Has to come last: each byte changed above also changes the sum that both headers
             // must carry.
             FixChecksum(image, {0x7FB0, 0xFFB0});
             return One(image);
         },
         nullptr,
         {NoHeader, "\"TIE LOROM\" [checksum ok] LoROM, 4Mbits, Type: ROM only, Mode: 20, TV: NTSC, "
                    "S-RAM: 0Kb, ROMId: TSTJ"},
         0,
         nullptr},
        {"lying map byte, converted, then read again as it is",
         [] {
             // The layout is LoROM but the map byte 0x21 claims HiROM, which makes the loader take
             // the file for an interleaved one. The second NoHeader report shows that the file is
             // read again from the start after the failed conversion.
             std::vector<uint8_t> image = BuildImage(Recipe(RomLayout::LoROM, 0x10000, "LYING MAP", 0x21));
             // The header again at the HiROM place: after the exchange the
             // LoROM header still scores better.
             std::memcpy(&image[0xFFB0], &image[0x7FB0], 0x50);
             FixChecksum(image, {0x7FB0, 0xFFB0});
             return One(image);
         },
         nullptr,
         {NoHeader, Converting, "ROM lied about its type! Trying again.", NoHeader,
          "\"LYING MAP\" [checksum ok] LoROM, 4Mbits, Type: ROM only, Mode: 21, TV: NTSC, S-RAM: 0Kb, "
          "ROMId: TSTJ"},
         0,
         [] {
             // The load itself leaves this flag set. The next case would inherit it if the loop
             // did not restore the defaults first.
             EXPECT_EQ(Settings.ForceNoInterleave, 1);
             EXPECT_EQ(Settings.ForceInterleaved, 0);
             EXPECT_EQ(CPU.Mode2Tried, 1);
         }},
        {"interleaved HiROM, first table",
         [] {
             RomRecipe s = Recipe(RomLayout::HiROM, 0x100000, "INTERLEAVED HI", 0x21);
             s.romSize = 0x0A;
             // The table is made for a number of 64 KB banks: 16 of them for this 1 MB image, 8
             // for the 512 KB image in the next case.
             return One(Interleave(BuildImage(s), FirstInterleaveTable(16)));
         },
         nullptr,
         {NoHeader, Converting,
          "\"INTERLEAVED HI\" [checksum ok] HiROM, 8Mbits, Type: ROM only, Mode: 21, TV: NTSC, S-RAM: 0Kb, "
          "ROMId: TSTJ"},
         0x8000,
         [] { EXPECT_EQ(CPU.Mode2Tried, 1); }},
        {"interleaved HiROM with a copier header",
         [] {
             // The map byte is 0x31 but the line shows Mode: 21, since bit 0x10 is left out of the
             // printed mode.
             RomRecipe s = Recipe(RomLayout::HiROM, 0x80000, "HEADERED HI", 0x31);
             s.type = 0x05;
             s.sramCode = 1;
             // The interleave is applied before the copier header goes in front. The header is no
             // part of the image, and the loader must drop its 512 bytes before the 32 KB blocks
             // line up for the conversion.
             return One(WithCopierHeader(Interleave(BuildImage(s), FirstInterleaveTable(8))));
         },
         nullptr,
         {OneHeader, Converting,
          "\"HEADERED HI\" [checksum ok] HiROM, 4Mbits, Type: ROM+RAM+BAT+DSP1, Mode: 21, TV: NTSC, "
          "S-RAM: 2Kb, ROMId: TSTJ"},
         0x8000,
         [] {
             EXPECT_EQ(Memory.CopierHeaders, 1u);
             EXPECT_EQ(Settings.HasDSP1, 1);
             EXPECT_EQ(Memory.ReadMap[0x006], BlockDsp1);   // $00:6000
             EXPECT_EQ(Memory.ReadMap[0x306], BlockHiRomSram);  // $30:6000
         }},
        {"second table (-interleaved2), SuperFX",
         [] {
             RomRecipe s = Recipe(RomLayout::LoROM, 0x100000, "FX GAME", 0x20);
             s.type = 0x13;
             // Code 5 alone would mean 32 KB. A SuperFX cartridge gets 64 KB whatever the header
             // says, which the check below sees as size code 16, mask 0xFFFF and 0x10000 bytes.
             s.sramCode = 5;
             return One(Interleave(BuildImage(s), SecondInterleaveTable(16)));
         },
         [] { Settings.ForceInterleaved2 = 1; },
         {NoHeader, Converting,
          "\"FX GAME\" [checksum ok] LoROM, 4Mbits, Type: ROM+SuperFX, Mode: 20, TV: NTSC, S-RAM: 64Kb, "
          "ROMId: TSTJ"},
         0,
         [] {
             EXPECT_EQ(Settings.HasSuperFX, 1);
             EXPECT_EQ(Memory.SramSizeCode, 16);
             EXPECT_EQ(Memory.SramAddressMask, 0xFFFF);
             EXPECT_EQ(Memory.SramBytes(), 0x10000u);
         }},
        {"mode-5 table, Tales map",
         [] {
             RomRecipe s = Recipe(RomLayout::HiROM, 0x200000, "TALES GAME", 0x25);
             s.romSize = 0x0B;
             return One(Interleave(BuildImage(s), Mode5InterleaveTable()));
         },
         nullptr,
         {NoHeader, Converting,
          "\"TALES GAME\" [checksum ok] HiROM, 16Mbits, Type: ROM only, Mode: 25, TV: NTSC, S-RAM: 0Kb, "
          "ROMId: TSTJ"},
         0x8000,
         [] {
             // The interleaved Tales map: banks $C0-$FF from 2 MB on.
             EXPECT_EQ(Memory.ReadMap[0xC00], reinterpret_cast<uintptr_t>(Memory.ROM) + 0x200000);
             EXPECT_EQ(Memory.ReadMap[0x400], reinterpret_cast<uintptr_t>(Memory.ROM));
         }},
        {"two parts with a header each",
         [] {
             const std::vector<uint8_t> image = BuildImage(Recipe(RomLayout::LoROM, 0x40000, "SPLIT HEADERS", 0x20));
             const std::vector<uint8_t> a(image.begin(), image.begin() + 0x20000);
             const std::vector<uint8_t> b(image.begin() + 0x20000, image.end());
             // Both headers have to go. If the one of the second part stayed, that half would sit
             // 512 bytes too far on and the checksum would not match.
             return std::vector<Part>{{"split.1", WithCopierHeader(a)}, {"split.2", WithCopierHeader(b)}};
         },
         nullptr,
         {"Found multiple ROM file headers (and ignored them).",
          "\"SPLIT HEADERS\" [checksum ok] LoROM, 4Mbits, Type: ROM only, Mode: 20, TV: NTSC, S-RAM: 0Kb, "
          "ROMId: TSTJ"},
         0,
         [] { EXPECT_EQ(Memory.CopierHeaders, 2u); }},
        {"DSP-1 in the LoROM map, 32 Mbit size byte",
         [] {
             RomRecipe s = Recipe(RomLayout::LoROM, 0x40000, "DSP GAME", 0x20);
             s.type = 0x03;
             // Size byte 0x0C is 1 KB << 12 = 4 MB, or 32 Mbit, printed for a file of just 256 KB.
             s.romSize = 0x0C;
             return One(BuildImage(s));
         },
         nullptr,
         {NoHeader, "\"DSP GAME\" [checksum ok] LoROM, 32Mbits, Type: ROM+DSP1, Mode: 20, TV: NTSC, "
                    "S-RAM: 0Kb, ROMId: TSTJ"},
         0,
         [] {
             EXPECT_EQ(Settings.HasDSP1, 1);
             EXPECT_EQ(Memory.ReadMap[0x308], BlockDsp1);  // $30:8000
         }},
        {"SA-1",
         [] {
             RomRecipe s = Recipe(RomLayout::LoROM, 0x40000, "SA1 GAME", 0x23);
             s.type = 0x35;
             s.sramCode = 2;
             return One(BuildImage(s));
         },
         nullptr,
         {NoHeader, "\"SA1 GAME\" [checksum ok] LoROM, 4Mbits, Type: ROM+RAM+BAT+SA-1, Mode: 23, TV: NTSC, "
                    "S-RAM: 4Kb, ROMId: TSTJ"},
         0,
         [] {
             EXPECT_EQ(Settings.HasSA1, 1);
             EXPECT_EQ(Settings.MultiPlayer5, 0);
             // The battery RAM of this cartridge doubles as the BW-RAM of the SA-1, so both
             // pointers must name the same buffer, and $00:6000 is served through the BW-RAM
             // entry.
             EXPECT_EQ(Memory.BWRAM, Memory.SRAM);
             EXPECT_EQ(Memory.ReadMap[0x006], BlockBwram);
         }},
        {"non-printable bytes, corrupt sizes, bad checksum",
         [] {
             RomRecipe s = Recipe(RomLayout::LoROM, 0x40000, "BAD\x01TITLE", 0x30);
             s.romSize = 0x06;
             // 16 is still accepted as 64 KB, as the mask test further down shows; 17 is one past
             // it and is reported as corrupt, with the mask at its full 16 bits.
             s.sramCode = 17;
             // The literal is split because C is a hexadecimal digit: written in one piece, the
             // escape would read on and become \x7FC.
             s.gameCode = "AB\x7F" "C";
             std::vector<uint8_t> image = BuildImage(s);
             // Changed after BuildImage has stored the sum, so the image is off by one. The offset
             // is clear of the program at 0 and of the header.
             image[0x1234] ^= 1;
             return One(image);
         },
         nullptr,
         {NoHeader, "\"BAD?TITLE\" [bad checksum] LoROM, Corrupt, Type: ROM only, Mode: 20, TV: NTSC, "
                    "S-RAM: Corrupt, ROMId: AB?C"},
         0,
         [] { EXPECT_EQ(Memory.SramAddressMask, 0xFFFF); }},
        {"header found 0x200 further on",
         [] {
             // With its header the file has 0x40200 bytes, and the remainder of 512 is what gives
             // a copier header away. Cutting it to 0x40000 removes that sign while the contents
             // still start 0x200 too late, so the loader can just print a hint. The information
             // line and the reset address are left unchecked.
             std::vector<uint8_t> file =
                 WithCopierHeader(BuildImage(Recipe(RomLayout::LoROM, 0x40000, "CUT SHORT", 0x20)));
             file.resize(0x40000);  // no longer a multiple of 8 KB plus 512
             return One(file);
         },
         nullptr,
         {NoHeader, "Try specifying the -hd command line option if the game doesn't work\n", ""},
         -1,
         nullptr},
        {"-header drops 512 bytes of an image that has none",
         [] { return One(BuildImage(Recipe(RomLayout::LoROM, 0x100000, "FORCED", 0x20))); },
         [] { Settings.ForceHeader = 1; },
         {OneHeader, ""},
         -1,
         [] { EXPECT_EQ(Memory.ChecksumSize, 0xFE000u); }},
    };
    // clang-format on

    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the options of the case: earlier loads and cases leave force flags
        // behind that would steer this load.
        DefaultSettings();
        if (c.options)
            c.options();
        const std::vector<Part> parts = c.files();
        ASSERT_TRUE(Load(parts));
        // An assertion, not an expectation, because the loop below indexes the reports with the
        // positions of the expected texts.
        ASSERT_EQ(tav_headless_messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); i++) {
            if (!c.messages[i].empty()) {
                EXPECT_EQ(tav_headless_messages[i], c.messages[i]);
            }
        }
        EXPECT_EQ(Memory.ImageFilename, Path(parts.front().first));
        if (c.resetCode >= 0) {
            // PC is 0x8000 in either layout, so it cannot tell them apart. The pointer can:
            // $00:8000 is offset 0 in LoROM and offset 0x8000 in HiROM.
            EXPECT_EQ(Registers.PC, 0x8000);
            EXPECT_EQ(CPU.PcPtr, Memory.ROM + c.resetCode);
            EXPECT_EQ(0, std::memcmp(CPU.PcPtr, Code.data(), Code.size()));
        }
        if (c.check)
            c.check();
    }
}

// Compares all bytes and not just the header facts: a conversion with two blocks exchanged would
// keep the same checksum, since a sum does not depend on the order of its bytes.
TEST_F(LoaderTest, ConvertedImageIsThePlainImage)
{
    RomRecipe s = Recipe(RomLayout::HiROM, 0x100000, "PLAIN ORDER", 0x21);
    const std::vector<uint8_t> plain = BuildImage(s);
    ASSERT_TRUE(Load(One(Interleave(plain, FirstInterleaveTable(16)))));
    EXPECT_EQ(0, std::memcmp(Memory.ROM, plain.data(), plain.size()));

    DefaultSettings();
    // The first table is recognised from the image, but the second has to be asked for. The same
    // plain image serves as the reference for both.
    Settings.ForceInterleaved2 = 1;
    ASSERT_TRUE(Load(One(Interleave(plain, SecondInterleaveTable(16)))));
    EXPECT_EQ(0, std::memcmp(Memory.ROM, plain.data(), plain.size()));
}

// A SuperFX image in the second interleave, loaded as it is, and converted
// at the frame loop's request.
TEST_F(LoaderTest, ModeTwoConversionRebuildsTheMap)
{
    RomRecipe s = Recipe(RomLayout::LoROM, 0x100000, "LATE FX", 0x20);
    s.type = 0x15;
    const std::vector<uint8_t> plain = BuildImage(s);
    ASSERT_TRUE(Load(One(Interleave(plain, SecondInterleaveTable(16)))));
    // Zero means that the load tried no conversion, so the blocks in memory are still out of order
    // here. The list is emptied next so that it holds just the two reports of the conversion.
    EXPECT_EQ(CPU.Mode2Tried, 0);
    tav_headless_messages.clear();
    TavDeinterleaveMode2();
    EXPECT_EQ(0, std::memcmp(Memory.ROM, plain.data(), plain.size()));
    ASSERT_EQ(tav_headless_messages.size(), 2u);
    EXPECT_EQ(tav_headless_messages[0], Converting);
    EXPECT_EQ(tav_headless_messages[1], "\"LATE FX\" [checksum ok] LoROM, 4Mbits, Type: ROM+RAM+BAT+SuperFX, "
                                        "Mode: 20, TV: NTSC, S-RAM: 64Kb, ROMId: TSTJ");
    // The conversion also resets the machine: execution is back at $00:8000, which is offset 0 of
    // the rebuilt image.
    EXPECT_EQ(CPU.PcPtr, Memory.ROM);
}

// The 3 MB image is 2 MB plus 1 MB. The sum is taken as if the last 1 MB were repeated to fill up
// 4 MB, so its bytes count twice. Neither partial sum can overflow: 0x200000 bytes of 255 stay
// well below 32 bits.
TEST_F(LoaderTest, ChecksumCountsThePartPastAPowerOfTwoRepeatedly)
{
    RomRecipe s = Recipe(RomLayout::LoROM, 0x300000, "THREE MEGS", 0x20);
    std::vector<uint8_t> image = BuildImage(s);
    ASSERT_TRUE(Load(One(image)));
    uint32_t first = 0, last = 0;
    for (uint32_t i = 0; i < 0x200000; i++)
        first += image[i];
    for (uint32_t i = 0x200000; i < 0x300000; i++)
        last += image[i];
    EXPECT_EQ(Memory.CalculatedChecksum, (first + 2 * last) & 0xFFFF);
    EXPECT_EQ(Memory.CalculatedChecksum, Memory.HeaderChecksum);
}

// The next part is found by raising the last character of the extension, or the letter at the end
// of an sf name. The file game.: is there because ':' follows '9' in ASCII: a loader that just
// added one would go on to it.
TEST_F(LoaderTest, SplitParts)
{
    const std::vector<uint8_t> image = BuildImage(Recipe(RomLayout::LoROM, 0x30000, "THREE PARTS", 0x20));
    // Piece k of 64 KB, for k from 0 to 2; a larger k would run past the end of the image.
    auto part = [&](int k) {
        return std::vector<uint8_t>(image.begin() + k * 0x10000, image.begin() + (k + 1) * 0x10000);
    };
    struct SplitCase {
        const char* name;
        std::vector<Part> files;  // the first is the one named
        uint32_t size;            // bytes loaded
    };
    // clang-format off
    const std::vector<SplitCase> cases = {
        {"numbered parts", {{"game.1", part(0)}, {"game.2", part(1)}, {"game.3", part(2)}}, 0x30000},
        {"from the second part on", {{"game.2", part(1)}, {"game.3", part(2)}, {"game.1", part(0)}}, 0x20000},
        {"a .9 has no next part", {{"game.9", part(0)}, {"game.:", part(1)}}, 0x10000},
        {"sf naming, 7 characters", {{"SF1234A.BIN", part(0)}, {"SF1234B.BIN", part(1)}}, 0x20000},
        {"sf naming, 8 characters",
         {{"sf32527a", part(0)}, {"sf32527b", part(1)}, {"sf32527c", part(2)}},
         0x30000},
        {"sf naming needs 7 or 8 characters", {{"sf123a.bin", part(0)}, {"sf123b.bin", part(1)}}, 0x10000},
        {"sf naming needs digits", {{"sfx234a.bin", part(0)}, {"sfx234b.bin", part(1)}}, 0x10000},
    };
    // clang-format on
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Load adds files but removes none. Without a fresh directory the game.2 and game.3 of an
        // earlier case could be picked up as continuations in a later one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        DefaultSettings();
        ASSERT_TRUE(Load(c.files));
        EXPECT_EQ(Memory.ChecksumSize, c.size);
        // The image starts with the part that was named, which need not be the first of the set:
        // in the second case it is part 1, and game.1 is not read although it exists.
        const uint8_t* expected = c.files.front().second.data();
        EXPECT_EQ(0, std::memcmp(Memory.ROM, expected, 0x10000));
        // The name is tested too because the sf case with three parts has the same size. Where the
        // first 64 KB are missing, the header at 0x7FB0 is missing with them, so the title is not
        // expected there.
        if (c.size == 0x30000 && std::string(c.name) == "numbered parts") {
            EXPECT_EQ(0, std::memcmp(Memory.ROM, image.data(), image.size()));
            EXPECT_EQ(InfoLine().rfind("\"THREE PARTS\" [checksum ok]", 0), 0u) << InfoLine();
        }
        // Nothing of a part not read is left behind it.
        EXPECT_EQ(Memory.ROM[c.size], 0);
    }
}

// A name without a directory is opened, and continued, where the program runs;
// a name in the root directory is not.
TEST_F(LoaderTest, RelativeNameWithParts)
{
    const std::vector<uint8_t> image = BuildImage(Recipe(RomLayout::LoROM, 0x20000, "RELATIVE", 0x20));
    WriteBytes(Path("rel.1"), std::vector<uint8_t>(image.begin(), image.begin() + 0x10000));
    WriteBytes(Path("rel.2"), std::vector<uint8_t>(image.begin() + 0x10000, image.end()));
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const bool loaded = Memory.LoadROM("rel.1");
    // Copied out before the second load attempt, which works on the same Memory object.
    const std::string loadedName = Memory.ImageFilename;
    const uint32_t loadedSize = Memory.ChecksumSize;
    // The same name in the root directory is not the one here.
    const bool fromRoot = !std::filesystem::exists("/rel.1") && Memory.LoadROM("/rel.1");
    // Put back before the first assertion. A failing ASSERT leaves the test at once, and the
    // process would then stay in a directory that TearDown deletes.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loadedName, "rel.1");
    EXPECT_EQ(loadedSize, 0x20000u);
    // This comparison runs after the attempt on /rel.1, so it also shows that a file which cannot
    // be opened leaves the loaded image as it was.
    EXPECT_EQ(0, std::memcmp(Memory.ROM, image.data(), image.size()));
    EXPECT_FALSE(fromRoot);
}

// A forced header on a part no longer than 512 bytes gives nothing, and
// the rest of the image area is cleared.
TEST_F(LoaderTest, ForcedHeaderOnAShortPart)
{
    const std::vector<uint8_t> image = BuildImage(Recipe(RomLayout::LoROM, 0x10000, "SHORT TAIL", 0x20));
    // Fills the area with a value other than zero; otherwise the check for cleared bytes would
    // pass even if the loader cleared nothing.
    std::memset(Memory.ROM, 0xEE, 0x20000);
    Settings.ForceHeader = 1;
    ASSERT_TRUE(Load({{"game.1", WithCopierHeader(image)}, {"game.2", std::vector<uint8_t>(100, 0x77)}}));
    // The 100-byte part counts as having a header although it is shorter than one; it adds no
    // bytes to the image.
    EXPECT_EQ(Memory.CopierHeaders, 2u);
    EXPECT_EQ(Memory.ChecksumSize, 0x10000u);
    EXPECT_EQ(0, std::memcmp(Memory.ROM, image.data(), image.size()));
    // ASSERT ends the loop at the first wrong byte, where an expectation could print 65536
    // failures.
    for (uint32_t i = 0x10000; i < 0x20000; i++)
        ASSERT_EQ(Memory.ROM[i], 0) << i;
    EXPECT_EQ(tav_headless_messages.front(), "Found multiple ROM file headers (and ignored them).");
}

// A lone part no longer than a forced header: an empty image, which still
// loads and sums.
TEST_F(LoaderTest, ForcedHeaderOnALoneShortPart)
{
    Settings.ForceHeader = 1;
    ASSERT_TRUE(Load(One(std::vector<uint8_t>(100, 0x42))));
    EXPECT_EQ(Memory.ChecksumSize, 0u);
    EXPECT_EQ(Memory.ROM[0], 0);
    EXPECT_EQ(Memory.CalculatedChecksum, 0u);
    EXPECT_NE(InfoLine().find("[bad checksum]"), std::string::npos) << InfoLine();
}

// The mask is (1 KB << code) - 1, so code 1 gives 0x7FF and code 5 gives 0x7FFF. From 64 KB on it
// stays at 0xFFFF, the most 16 bits can hold, and code 0 means no battery RAM at all.
TEST_F(LoaderTest, BatteryRamMaskAndCoprocessorOverrides)
{
    const struct {
        uint8_t code;
        uint16_t mask;
        const char* piece;
    } masks[] = {{0, 0, "0Kb"}, {1, 0x7FF, "2Kb"}, {5, 0x7FFF, "32Kb"}, {6, 0xFFFF, "64Kb"}, {16, 0xFFFF, "64Kb"}};
    for (const auto& m : masks) {
        SCOPED_TRACE(int(m.code));
        DefaultSettings();
        RomRecipe s = Recipe(RomLayout::LoROM, 0x10000, "MASK", 0x20);
        s.sramCode = m.code;
        ASSERT_TRUE(Load(One(BuildImage(s))));
        EXPECT_EQ(Memory.SramAddressMask, m.mask);
        // The text in front and the comma behind keep a short size from matching inside a longer
        // one: 2Kb alone is also found in 32Kb.
        EXPECT_NE(InfoLine().find(std::string("S-RAM: ") + m.piece + ","), std::string::npos) << InfoLine();
    }

    // -nosuperfx maps a SuperFX cartridge as plain LoROM with its own mask.
    DefaultSettings();
    Settings.ForceNoSuperFX = 1;
    RomRecipe fx = Recipe(RomLayout::LoROM, 0x10000, "NO FX", 0x20);
    fx.type = 0x13;
    fx.sramCode = 3;
    ASSERT_TRUE(Load(One(BuildImage(fx))));
    EXPECT_EQ(Settings.HasSuperFX, 0);
    // Code 3 is honoured here, 8 KB, where the chip would have forced 64 KB. Block 0x700 is
    // $70:0000, the usual LoROM place of battery RAM.
    EXPECT_EQ(Memory.SramAddressMask, 0x1FFF);
    EXPECT_EQ(Memory.ReadMap[0x700], BlockLoRomSram);

    // -nodsp1 keeps the chip out of the map.
    DefaultSettings();
    Settings.ForceNoDSP1 = 1;
    RomRecipe dsp = Recipe(RomLayout::HiROM, 0x10000, "NO DSP", 0x21);
    dsp.type = 0x03;
    ASSERT_TRUE(Load(One(BuildImage(dsp))));
    EXPECT_EQ(Settings.HasDSP1, 0);
    EXPECT_EQ(Memory.ReadMap[0x2F6], BlockNone);  // $2F:6000
}

TEST_F(LoaderTest, ImageLargerThanTheBufferIsCut)
{
    // The first part alone is 8 KB longer than the image area, and a second part follows, so both
    // the cut and the continuation after a full buffer are tried.
    RomRecipe s = Recipe(RomLayout::LoROM, TAV_IMAGE_AREA_SIZE + 0x2000, "HUGE", 0x20);
    std::vector<uint8_t> image = BuildImage(s);
    // Keeps the loader from taking 512 bytes off the front, so that image offsets and memory
    // offsets agree in the comparison below.
    Settings.ForceNoHeader = 1;
    ASSERT_TRUE(Load({{"huge.1", image}, {"huge.2", std::vector<uint8_t>(0x2000, 0x11)}}));
    EXPECT_EQ(Memory.ChecksumSize, TAV_MAX_ROM_SIZE);
    EXPECT_EQ(Memory.ROM[TAV_IMAGE_AREA_SIZE - 1], image[TAV_IMAGE_AREA_SIZE - 1]);
    // The guard zone behind the image allocation is untouched.
    const uint8_t* guard = Memory.ROM + TAV_IMAGE_AREA_SIZE;
    for (uint32_t i = 0; i < TAV_GUARD_SIZE; i++)
        ASSERT_EQ(guard[i], 0) << i;
}

TEST_F(LoaderTest, MissingFileFails)
{
    // False and no report at all: the messages start with what is found in a file, so one that
    // does not open gives none.
    EXPECT_FALSE(Memory.LoadROM(Path("nothing.smc").c_str()));
    EXPECT_TRUE(tav_headless_messages.empty());
}

// Cheats named before the load are applied to the mapped image.
TEST_F(LoaderTest, CheatsAppliedAfterMapping)
{
    // In the LoROM map $00:8001 is image offset 1, the operand of the LDA, which would read 0x5C
    // without the cheat.
    TavAddCheat(1, 0, 0x008001, 0x77);
    ASSERT_TRUE(Load(One(BuildImage(Recipe(RomLayout::LoROM, 0x10000, "CHEAT", 0x20)))));
    EXPECT_EQ(Memory.ROM[1], 0x77);
    Cheat.count = 0;
}

// What the loader goes by, the title and the maker code, and the state expected afterwards. The
// check reads the globals, so it has to run before the next load.
struct FixCase {
    const char* title;
    const char* makerCode;
    std::function<void()> check;
};

// The first case pins the values of a title without special treatment; the others differ from it
// in what they name. Neighbouring entries show how titles are compared: MORTAL KOMBAT 3 PLUS gets
// 30 clocks but MORTAL KOMBAT keeps 14, and STAR FOX 2 does not get what STAR FOX gets.
TEST_F(LoaderTest, TitleFixes)
{
    const std::vector<FixCase> cases = {
        {"PLAIN TITLE", "01",
         [] {
             EXPECT_EQ(CPU.NmiDelay, 4);
             EXPECT_EQ(IAPU.ClocksPerCycle, 14);
             EXPECT_EQ(Settings.BG3ScrollFix, 0);
             EXPECT_EQ(Settings.GsuTimeSliceFix, 0);
             EXPECT_EQ(Settings.TimerIrqFix, 0);
             EXPECT_EQ(Settings.MultiPlayer5, 1);
             EXPECT_EQ(Settings.Mouse, 1);
             EXPECT_EQ(Settings.SuperScope, 1);
             EXPECT_EQ(Memory.SramAddressMask, 0x1FFF);
         }},
        {"BREATH OF FIRE 2", "01",
         [] {
             EXPECT_EQ(Memory.SramAddressMask, 0xFFFF);
             EXPECT_EQ(Memory.SramBytes(), 8192u);  // the file keeps the header's size
             EXPECT_NE(InfoLine().find("S-RAM: 64Kb"), std::string::npos) << InfoLine();
         }},
        {"CACOMA KNIGHT", "01", [] { EXPECT_EQ(CPU.NmiDelay, 25); }},
        {"BLOCK", "01",
         [] {
             EXPECT_EQ(Settings.MultiPlayer5, 0);
             EXPECT_EQ(Settings.Mouse, 0);
             EXPECT_EQ(Settings.SuperScope, 0);
         }},
        {"SUPER BOMBLISS(J)", "01", [] { EXPECT_EQ(Settings.Mouse, 0); }},
        {"ANY TITLE", "DE", [] { EXPECT_EQ(IAPU.ClocksPerCycle, 17); }},
        {"HOOK", "01", [] { EXPECT_EQ(IAPU.ClocksPerCycle, 17); }},
        {"MORTAL KOMBAT 3 PLUS", "01", [] { EXPECT_EQ(IAPU.ClocksPerCycle, 30); }},
        {"MORTAL KOMBAT", "01", [] { EXPECT_EQ(IAPU.ClocksPerCycle, 14); }},
        {"EARTHWORM JIM 2", "DE", [] { EXPECT_EQ(IAPU.ClocksPerCycle, 30); }},  // the later step wins
        {"STAR FOX", "01", [] { EXPECT_EQ(Settings.BG3ScrollFix, 1); }},
        {"STAR FOX 2", "01", [] { EXPECT_EQ(Settings.BG3ScrollFix, 0); }},
        {"DIRT RACER", "01", [] { EXPECT_EQ(Settings.GsuTimeSliceFix, 1); }},
        {"CHUCK ROCK", "01", [] { EXPECT_EQ(Settings.TimerIrqFix, 1); }},
    };
    for (const FixCase& c : cases) {
        SCOPED_TRACE(c.title);
        DefaultSettings();
        RomRecipe s = Recipe(RomLayout::LoROM, 0x10000, c.title, 0x20);
        s.type = 0x02;
        // Gives each cartridge 8 KB of battery RAM, so that a mask widened by title stands out
        // against the usual 0x1FFF.
        s.sramCode = 3;
        s.makerCode = c.makerCode;
        ASSERT_TRUE(Load(One(BuildImage(s))));
        EXPECT_STREQ(Memory.CartName, c.title);
        c.check();
        // The reset after the load builds the sound costs from the fixed clock.
        EXPECT_EQ(IAPU.ClocksPerTwoCycles, 2 * IAPU.ClocksPerCycle);
    }
}

// 21 characters fill the title field, leaving no padding to trim and no room for a terminator
// inside it. The short title loaded next shows that the spaces are cut and nothing of the long one
// remains.
TEST_F(LoaderTest, TitleOfTwentyOneCharactersIsKept)
{
    ASSERT_TRUE(Load(One(BuildImage(Recipe(RomLayout::LoROM, 0x10000, "ABCDEFGHIJKLMNOPQRSTU", 0x30)))));
    EXPECT_STREQ(Memory.CartName, "ABCDEFGHIJKLMNOPQRSTU");
    ASSERT_TRUE(Load(One(BuildImage(Recipe(RomLayout::LoROM, 0x10000, "ABC", 0x30)))));
    EXPECT_STREQ(Memory.CartName, "ABC");
}

TEST_F(LoaderTest, SA1IdleLoopsByGameCode)
{
    auto load = [&](const char* code) {
        DefaultSettings();
        RomRecipe s = Recipe(RomLayout::LoROM, 0x40000, "SA1 IDLE", 0x23);
        s.type = 0x34;
        // 32 KB of battery RAM, enough to contain the watched offset 0x72A4 used below.
        s.sramCode = 5;
        s.gameCode = code;
        return Load(One(BuildImage(s)));
    };
    for (const char* code : {"AFJJ", "AFJE"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(load(code));
        EXPECT_EQ(SA1.IdleAddress, Memory.ROM + 0x02D4);  // $00:82D4, LoROM place
        EXPECT_EQ(SA1.WatchedByte1, Memory.SRAM + 0x72A4);
        // One watched byte is enough for this game; null marks the second one as unused.
        EXPECT_EQ(SA1.WatchedByte2, nullptr);
    }
    ASSERT_TRUE(load("AKFE"));
    EXPECT_EQ(SA1.IdleAddress, Memory.ROM + 0x0CB8);
    EXPECT_EQ(SA1.WatchedByte1, Memory.RegRAM + 0x300A);
    EXPECT_EQ(SA1.WatchedByte2, Memory.RegRAM + 0x300E);
    ASSERT_TRUE(load("AEPE"));  // the waiting loop is in I-RAM
    // I-RAM is reached through RegRAM at its own address, so the loop at 0x3700 is not looked up
    // in the image.
    EXPECT_EQ(SA1.IdleAddress, Memory.RegRAM + 0x3700);
    ASSERT_TRUE(load("ARWE"));  // bank $C0, linear place
    // Bank $C0 maps the image without gaps, so $816F is also the offset. Counted the LoROM way it
    // would be 0x016F.
    EXPECT_EQ(SA1.IdleAddress, Memory.ROM + 0x816F);
    EXPECT_EQ(SA1.WatchedByte1, Memory.RegRAM + 0x3000);
    // An unknown code, and one that is just the first three letters of a known one. Both follow a
    // load that set the pointers, so the nulls also show that each load clears them.
    for (const char* code : {"ZZZJ", "AFJ"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(load(code));
        EXPECT_EQ(SA1.IdleAddress, nullptr);
        EXPECT_EQ(SA1.WatchedByte1, nullptr);
        EXPECT_EQ(SA1.WatchedByte2, nullptr);
    }
}

// Every map-mode byte at either header place, with each kind of chip, and
// a few odd sizes: the load never fails, and every base the chosen map
// hands out keeps 64 KB inside an allocation.
TEST_F(LoaderTest, AnyHeaderMapsInsideTheBuffers)
{
    const uint8_t types[] = {0x00, 0x03, 0x13, 0x35, 0x05};
    const uint32_t sizes[] = {0x8000, 0x10000, 0x22000, 0x100000};
    const char* titles[] = {"ANY", "SOUND NOVEL-TCOOL", "DERBY STALLION 96", "SUPER FORMATION SOCCE"};
    // Runs on from 0 to 63 across both layouts. Sizes and titles share n % 4 and stay paired,
    // while the chip type has period 5 and the RAM code period 9, so no combination of the three
    // repeats within the 64 loads.
    int n = 0;
    for (RomLayout layout : {RomLayout::LoROM, RomLayout::HiROM}) {
        for (uint32_t map = 0x20; map < 0x40; map++, n++) {
            SCOPED_TRACE(std::to_string(int(layout)) + " map " + std::to_string(map));
            DefaultSettings();
            RomRecipe s = Recipe(layout, sizes[n % 4], titles[n % 4], static_cast<uint8_t>(map));
            // A HiROM header lies at 0xFFB0, so an image of 32 KB would have no room for it.
            if (layout == RomLayout::HiROM && s.size < 0x10000)
                s.size = 0x10000;
            s.type = types[n % 5];
            s.sramCode = static_cast<uint8_t>(n % 9);
            ASSERT_TRUE(Load(One(BuildImage(s))));
            for (uint32_t block = 0; block < TAV_BLOCKS; block++) {
                for (uintptr_t e :
                     {Memory.ReadMap[block], Memory.WriteMap[block], SA1.ReadMap[block], SA1.WriteMap[block]}) {
                    // Values up to BlockLast are codes for special handling, not addresses. Larger
                    // ones are bases to which a 16-bit offset is added, so the whole reach up to
                    // base + 0xFFFF must stay within one allocation.
                    if (e > BlockLast) {
                        ASSERT_TRUE(InsideAllocation(e, e + 0xFFFF)) << block;
                    }
                }
                // GetBasePointer takes an address, hence the shift back from block number to
                // address. Zero means that the block has no base to check; trace blocks are left
                // out of the call.
                const uintptr_t b = Memory.ReadMap[block] == BlockTrace ? 0 : GetBasePointer(block << 12);
                if (b) {
                    ASSERT_TRUE(InsideAllocation(b, b + 0xFFFF)) << block;
                }
            }
            const uintptr_t pc = reinterpret_cast<uintptr_t>(CPU.PcPtr);
            EXPECT_TRUE(InsideAllocation(pc, pc));
        }
    }
}

// Printable means 32 to 126. The tests sit on the borders: the space and '~' pass, 31 and 127 do
// not. The first literal is split because B would otherwise be read as part of the \x7F escape.
TEST(LoaderText, SafeAndAllASCII)
{
    EXPECT_STREQ(CMemory::Safe("A\x01\x7F"
                               "B~ "),
                 "A??B~ ");
    // Bytes from 0x80 up are replaced as well, including where char is signed and they compare as
    // negative numbers.
    EXPECT_STREQ(CMemory::Safe("\xC0\xFF"), "??");
    const uint8_t printable[] = {' ', 'A', '~'};
    const uint8_t control[] = {'A', 31};
    const uint8_t del[] = {127};
    EXPECT_TRUE(CMemory::AllASCII(printable, 3));
    EXPECT_FALSE(CMemory::AllASCII(control, 2));
    EXPECT_FALSE(CMemory::AllASCII(del, 1));
}

}  // namespace
