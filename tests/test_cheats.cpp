// Cheat codes, the cheat list and the .cht file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "core/globals.h"
#include "core/memmap.h"
#include "sound/apu.h"
#include "tests/support/machine_fixture.h"
#include "tools/cheats.h"

namespace fs = std::filesystem;

namespace {

// Compared by content in ExpectText, so the converters' messages must match these strings to the
// character.
const char* const kParError = "Invalid Pro Action Replay code - should be 8 hex digits in length.";
const char* const kGgFormat = "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'.";
const char* const kGfLength = "Invalid Gold Finger code should be 14 hex digits in length.";
const char* const kGfInvalid = "Invalid Gold Finger code.";

// One row of a conversion table. address and byte are looked at only when error is null, so the
// zeros in failing rows are fillers.
struct Code {
    const char* code;
    const char* error;  // null: converts
    uint32_t address;
    uint8_t byte;
};

// A null want means the conversion must succeed. The failure message streams got only after the
// null check has failed, so a null pointer is not printed.
void ExpectText(const char* got, const char* want, const char* code)
{
    if (!want)
        EXPECT_EQ(got, nullptr) << code << ": " << got;
    else
        EXPECT_STREQ(got, want) << code;
}

// The first six digits are the address and the last two the byte: 7E001FFF gives 0x7E001F and
// 0xFF. " 7E001FF" has the right length of eight, so it is the leading space that must be refused,
// which a parser that skips blanks would let through.
TEST(Cheats, ProActionReplay)
{
    // clang-format off
    const Code cases[] = {
        {"7E001FFF", nullptr, 0x7E001F, 0xFF}, {"7e001fff", nullptr, 0x7E001F, 0xFF},
        {"00000000", nullptr, 0, 0},           {"FFFFFF01", nullptr, 0xFFFFFF, 0x01},
        {"7E001FF", kParError, 0, 0},          {"7E001FFG", kParError, 0, 0},
        {"7E001FFF0", kParError, 0, 0},        {" 7E001FF", kParError, 0, 0},
        {"", kParError, 0, 0},
    };
    // clang-format on
    for (const Code& c : cases) {
        // Start values that no row expects, so a converter that reports success without writing
        // its outputs fails, even on the all-zero rows.
        uint32_t address = 0xDEAD;
        uint8_t byte = 0xEE;
        ExpectText(TavProActionReplayToRaw(c.code, address, byte), c.error, c.code);
        if (!c.error) {
            EXPECT_EQ(address, c.address) << c.code;
            EXPECT_EQ(byte, c.byte) << c.code;
        }
    }
}

// Letters stand for scrambled hex digits; in these rows D is 0, F is 1, 4 is 2 and 9 is 5. The
// first two characters form the byte and the other six a 24-bit number a, whose bits are then
// moved to form the address. Rows set one digit each, so a failure points at one group of bits.
// DDDDDDDDD has the right length of nine but no dash.
TEST(Cheats, GameGenie)
{
    // clang-format off
    const Code cases[] = {
        {"DDDD-DDDD", nullptr, 0x000000, 0x00},
        {"FDDD-DDDD", nullptr, 0x000000, 0x10},
        {"DDDD-DDDF", nullptr, 0x000400, 0x00},  // a = 1: bits 0-1 go to 10-11
        {"dddd-dddf", nullptr, 0x000400, 0x00},
        {"DDDD-DDD4", nullptr, 0x000800, 0x00},  // a = 2
        {"DDDD-DD4D", nullptr, 0x080000, 0x00},  // a = 0x20: bit 5 goes to bit 19
        {"DDDD-D4DD", nullptr, 0x000008, 0x00},  // a = 0x200: bit 9 goes to bit 3
        {"DD4D-DDDD", nullptr, 0x002000, 0x00},  // a = 0x200000: bit 21 goes to bit 13
        {"DDD4-DDDD", nullptr, 0x000020, 0x00},  // a = 0x20000: bit 17 goes to bit 5
        {"DDDD-9DDD", nullptr, 0x400100, 0x00},  // a = 0x5000: bits 12, 14 go to 22, 8
        {"DDDDDDDDD", kGgFormat, 0, 0},
        {"DDDD-DDD", kGgFormat, 0, 0},
        {"DDDD-DDDG", kGgFormat, 0, 0},
        {"DDDD_DDDD", kGgFormat, 0, 0},
    };
    // clang-format on
    for (const Code& c : cases) {
        // As above, values that differ from the expected ones, since most rows expect a zero byte.
        uint32_t address = 0xDEAD;
        uint8_t byte = 0xEE;
        ExpectText(TavGameGenieToRaw(c.code, address, byte), c.error, c.code);
        if (!c.error) {
            EXPECT_EQ(address, c.address) << c.code;
            EXPECT_EQ(byte, c.byte) << c.code;
        }
    }
}

// Layout of the 14 characters: five address digits, three byte pairs, two that may be non-hex, and
// a last digit that gives sram. The first pair that is not hex ends the bytes, so FFZZ00 yields
// one byte although 00 is valid. A bad address is an error with its own message, separate from a
// wrong length.
TEST(Cheats, GoldFinger)
{
    struct Gf {
        const char* code;
        const char* error;
        uint32_t address;
        uint8_t count, sram;
        uint8_t bytes[3];
    };
    const Gf cases[] = {
        {"7E000010203XX0", nullptr, 0x7E000, 3, 0, {1, 2, 3}},
        {"7E000AABBZZXX1", nullptr, 0x7E000, 2, 1, {0xAA, 0xBB}},  // third pair not hex: two bytes
        {"12345FFZZ00XX0", nullptr, 0x12345, 1, 0, {0xFF}},
        {"123450102030", kGfLength, 0, 0, 0, {}},
        {"ZZZZZ010203XX0", kGfInvalid, 0, 0, 0, {}},
    };
    for (const Gf& c : cases) {
        // sram and count start at 9, which no row expects, so both must really be written.
        uint32_t address = 0;
        uint8_t sram = 9, count = 9, bytes[3] = {};
        ExpectText(TavGoldFingerToRaw(c.code, address, sram, count, bytes), c.error, c.code);
        if (c.error)
            continue;
        EXPECT_EQ(address, c.address) << c.code;
        EXPECT_EQ(count, c.count) << c.code;
        EXPECT_EQ(sram, c.sram) << c.code;
        // Only the first count bytes are compared; what the converter leaves in the rest of the
        // array is not fixed here.
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(bytes[i], c.bytes[i]) << c.code;
    }
}

// Gives each test its own directory and an empty global cheat list. Tests can therefore count
// directory entries to find leftovers.
class CheatFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / "tavrix-cht-XXXXXX";
        // mkdtemp replaces the X characters inside dir itself, so the path of the file can be
        // built only afterwards.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        file = dir + "/game.cht";
        Cheat.count = 0;
        // Tests here write straight into entries, so resetting the count alone would leave names
        // and saved bytes from an earlier test.
        memset(Cheat.entries, 0, sizeof Cheat.entries);
    }
    void TearDown() override
    {
        Cheat.count = 0;
        fs::remove_all(dir);
    }
    // A file that cannot be opened reads as an empty vector, so the size comparisons catch it too.
    static std::vector<uint8_t> Bytes(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    // Opening truncates, so an empty vector leaves a file of zero length rather than no file.
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string dir, file;
};

// Fixes the record layout byte by byte, then loads the same file, so that a matching mistake in
// writer and reader cannot go unnoticed.
TEST_F(CheatFile, WrittenBytesAndReadBack)
{
    TavAddCheat(1, 0, 0x7E1234, 0x63);
    TavAddCheat(1, 0, 0x00FFEE, 0x01);
    Cheat.entries[1].enabled = 0;
    Cheat.entries[1].saved = 1;
    Cheat.entries[1].saved_value = 0x99;
    strcpy(Cheat.entries[1].name, "Lives");
    // Twenty letters copied without a NUL, one more than the file's name field can hold beside its
    // terminator.
    memcpy(Cheat.entries[0].name, "ABCDEFGHIJKLMNOPQRST", 20);
    ASSERT_TRUE(TavSaveCheatFile(file.c_str()));

    std::vector<uint8_t> b = Bytes(file);
    // Two records of 28 bytes: 8 of header and 20 of name.
    ASSERT_EQ(b.size(), 56u);
    // Flags, value, address with the low byte first (0x7E1234 becomes 34 12 7E), saved value, then
    // two more bytes. Flags are 0 for an entry that is enabled and has no saved byte.
    const std::vector<uint8_t> first = {0x00, 0x63, 0x34, 0x12, 0x7E, 0x00, 0xFE, 0xFC};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), first);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 27), "ABCDEFGHIJKLMNOPQRS");  // 19 bytes
    EXPECT_EQ(b[27], 0);
    // Bits 2 and 3 of the flags (0x0C) are both set because this entry is disabled and also has a
    // saved byte, 0x99. The last two header bytes are zero here, unlike in the first record.
    const std::vector<uint8_t> second = {0x0C, 0x01, 0xEE, 0xFF, 0x00, 0x99, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 28, b.begin() + 36), second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[36])), "Lives");
    // Any other name in the directory, such as a temporary file, fails the test.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), "game.cht");

    // Only the count is reset. The old entries stay in the array, so loading has to overwrite
    // them.
    Cheat.count = 0;
    ASSERT_TRUE(TavLoadCheatFile(file.c_str()));
    ASSERT_EQ(Cheat.count, 2u);
    EXPECT_EQ(Cheat.entries[0].address, 0x7E1234u);
    EXPECT_EQ(Cheat.entries[0].value, 0x63);
    EXPECT_EQ(Cheat.entries[0].enabled, 1);
    EXPECT_EQ(Cheat.entries[0].saved, 0);
    EXPECT_STREQ(Cheat.entries[0].name, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(Cheat.entries[1].enabled, 0);
    EXPECT_EQ(Cheat.entries[1].saved, 1);
    EXPECT_EQ(Cheat.entries[1].saved_value, 0x99);
    EXPECT_STREQ(Cheat.entries[1].name, "Lives");
}

// What the reader accepts: odd flag bits, unterminated names, incomplete records, empty or absent
// files and too many records.
TEST_F(CheatFile, ReadingRules)
{
    // A name of 20 bytes without a NUL is kept whole and ended.
    std::vector<uint8_t> rec(28, 0);
    // 0xF3 has bits 2 and 3 clear, so the entry must come out enabled and without a saved byte.
    rec[0] = 0xF3;  // other flag bits are ignored
    rec[1] = 5;
    memset(&rec[8], 'x', 20);
    // 30 bytes are one record of 28 and two spare bytes.
    std::vector<uint8_t> bytes(30, 0xAA);  // a partial second record is ignored
    std::copy(rec.begin(), rec.end(), bytes.begin());
    Write(file, bytes);
    // An entry already in the list shows that loading replaces the list: appending would give a
    // count of 2.
    TavAddCheat(1, 0, 1, 1);
    ASSERT_TRUE(TavLoadCheatFile(file.c_str()));
    ASSERT_EQ(Cheat.count, 1u);
    EXPECT_EQ(Cheat.entries[0].enabled, 1);
    EXPECT_EQ(Cheat.entries[0].saved, 0);
    EXPECT_EQ(std::string(Cheat.entries[0].name), std::string(20, 'x'));

    // An empty file is a valid empty list and succeeds, while an absent file reports failure. The
    // old list is dropped in both cases.
    Write(file, {});
    EXPECT_TRUE(TavLoadCheatFile(file.c_str()));
    EXPECT_EQ(Cheat.count, 0u);

    TavAddCheat(1, 0, 1, 1);
    EXPECT_FALSE(TavLoadCheatFile((dir + "/absent.cht").c_str()));
    EXPECT_EQ(Cheat.count, 0u);

    // More than 75 records: the first 75 are taken.
    bytes.clear();
    // Each record carries its index as its value, so entry 74 holding 74 proves that the first
    // records were kept, in file order.
    for (int i = 0; i < 80; i++) {
        rec[1] = uint8_t(i);
        bytes.insert(bytes.end(), rec.begin(), rec.end());
    }
    Write(file, bytes);
    ASSERT_TRUE(TavLoadCheatFile(file.c_str()));
    EXPECT_EQ(Cheat.count, 75u);
    EXPECT_EQ(Cheat.entries[74].value, 74);
}

// A new file gets the mode of a plain create under the process's umask.
TEST_F(CheatFile, ModeFollowsUmask)
{
    // The list must not be empty, because saving an empty one removes the file instead of writing
    // it.
    TavAddCheat(1, 0, 0x7E0000, 1);
    // The expected modes are 0644, 0600 and 0664.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        // Without this the second save would find an existing file and keep its mode, so the new
        // mask would not be tested.
        fs::remove(file);
        const mode_t old = umask(mask);
        const bool ok = TavSaveCheatFile(file.c_str());
        // The mask belongs to the whole process, so it is restored before the assertion, which may
        // leave the test early.
        umask(old);
        ASSERT_TRUE(ok);
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~mask)) << std::oct << mask;
    }
}

// Rewriting an existing list keeps what a truncating open keeps: the file's
// permissions, and a link with the file it points to.
TEST_F(CheatFile, RewriteKeepsModeAndLink)
{
    TavAddCheat(1, 0, 0x7E0000, 1);
    ASSERT_TRUE(TavSaveCheatFile(file.c_str()));
    // Owner-only access can be told apart from the mode a new file gets under a usual umask such
    // as 022.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    TavAddCheat(1, 0, 0x7E0001, 2);
    ASSERT_TRUE(TavSaveCheatFile(file.c_str()));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Bytes(file).size(), 56u);

    const std::string link = dir + "/link.cht";
    fs::create_symlink(file, link);
    TavAddCheat(1, 0, 0x7E0002, 3);
    ASSERT_TRUE(TavSaveCheatFile(link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    // Three records of 28 bytes, read through the real name: the data went to the target and the
    // link was not replaced by a file.
    EXPECT_EQ(Bytes(file).size(), 84u);
    int files = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it)
        files++;
    // The two expected entries are the list and the link.
    EXPECT_EQ(files, 2) << "temporary file left behind";
}

TEST_F(CheatFile, EmptyListRemovesTheFile)
{
    // The list is empty after SetUp, so the file is put there by hand to give the save something
    // to remove.
    Write(file, std::vector<uint8_t>(28, 0));
    EXPECT_TRUE(TavSaveCheatFile(file.c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(TavSaveCheatFile(file.c_str()));  // nothing to remove is fine
}

TEST_F(CheatFile, EmptyListLeavesADirectoryAtTheName)
{
    ASSERT_TRUE(fs::create_directory(file));
    // The result is left open; only the directory's survival counts. It is empty, so the C
    // library's remove() would delete it.
    TavSaveCheatFile(file.c_str());
    EXPECT_TRUE(fs::is_directory(file));
}

// A write that fails part-way leaves the old file as it was.
TEST_F(CheatFile, FailedWriteKeepsOldFile)
{
    TavAddCheat(1, 0, 0x7E0000, 1);
    ASSERT_TRUE(TavSaveCheatFile(file.c_str()));
    const std::vector<uint8_t> old = Bytes(file);
    // 41 records need 1148 bytes, well past the limit of 100 set below, while the old file of 28
    // bytes fits under it.
    for (int i = 0; i < 40; i++)
        TavAddCheat(1, 0, 0x7E0001 + uint32_t(i), 2);

    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // save can report.
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    bool ok = TavSaveCheatFile(file.c_str());
    // Limit and signal handler are restored before any check, so that failure output sent to a
    // file is not cut off as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldsig);

    EXPECT_FALSE(ok);
    EXPECT_EQ(Bytes(file), old);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "temporary file left behind";

    // The list still has entries, so this takes the writing path and must fail for want of the
    // directory.
    EXPECT_FALSE(TavSaveCheatFile((dir + "/no/such/dir/x.cht").c_str()));
}

TEST(CheatList, AddDeleteAndLimits)
{
    // No fixture is used here, so the test empties the global list itself, at the start and again
    // at the end.
    Cheat.count = 0;
    TavAddCheat(1, 0, 0x10, 1);
    TavAddCheat(0, 0, 0x20, 2);  // the enable argument is not consulted
    TavAddCheat(1, 0, 0x30, 3);
    EXPECT_EQ(Cheat.entries[1].enabled, 1);
    // This test sets up no memory map, and removing applied cheats can write saved bytes back, so
    // the entries are disabled before the delete.
    Cheat.entries[1].enabled = 0;
    Cheat.entries[0].enabled = 0;
    Cheat.entries[2].enabled = 0;
    // Later entries move down one place: 0x30 goes from index 2 to index 1.
    TavDeleteCheat(1);
    ASSERT_EQ(Cheat.count, 2u);
    EXPECT_EQ(Cheat.entries[0].address, 0x10u);
    EXPECT_EQ(Cheat.entries[1].address, 0x30u);
    // An index past the end is ignored.
    TavDeleteCheat(7);
    EXPECT_EQ(Cheat.count, 2u);

    // A slot reused without save_current starts clean.
    Cheat.count = 0;
    // Stale data is planted in slot 0 while the count is 0, so the next add lands on it.
    Cheat.entries[0].saved = 1;
    Cheat.entries[0].saved_value = 0x42;
    strcpy(Cheat.entries[0].name, "old");
    TavAddCheat(1, 0, 0x7E0010, 9);
    EXPECT_EQ(Cheat.entries[0].saved, 0);
    EXPECT_EQ(Cheat.entries[0].saved_value, 0);
    EXPECT_STREQ(Cheat.entries[0].name, "");

    for (int i = 0; i < 80; i++)
        TavAddCheat(1, 0, uint32_t(i), 0);
    // One entry was already there, so 74 of the 80 adds fit and six are dropped. Address i sits at
    // index i + 1, which puts 73 in the last slot.
    EXPECT_EQ(Cheat.count, 75u);
    EXPECT_EQ(Cheat.entries[74].address, 73u);
    Cheat.count = 0;
}

}  // namespace

namespace {

// Cheats on a real memory map: plain blocks are patched in place, handler
// blocks go through the bus.
class CheatApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before InitMachine and the switch below change it, so TearDown can give later
        // tests the settings they would have had.
        settings = Settings;
        tavtest::InitMachine();
        memset(Memory.ROM, 0, 0x10000);
        memset(Memory.RAM, 0, TAV_RAM_SIZE);
        Memory.LoROMMap();
        // Points the cheat data at the machine's memory, which the first checks of the test
        // confirm.
        TavInitCheatData();
        Cheat.count = 0;
        Settings.CheatsOn = 1;
    }
    void TearDown() override
    {
        Cheat.count = 0;
        Settings = settings;
    }
    SRunConfig settings;
};

// Follows one ROM, one RAM and one register entry through add, apply, disable, enable and delete.
// Each step relies on the bytes left by the one before.
TEST_F(CheatApply, RomRamAndRegister)
{
    EXPECT_EQ(Cheat.ram, Memory.RAM);
    EXPECT_EQ(Cheat.register_image, Memory.RegRAM);
    EXPECT_EQ(Cheat.battery_ram, SRAM);
    // Under the LoROM map, ROM offset 5 appears at 0x008005, the address used by the first cheat.
    Memory.ROM[0x0005] = 0x11;
    Memory.RAM[0x0010] = 0x33;
    TavAddCheat(1, 0, 0x008005, 0x22);  // ROM
    TavAddCheat(1, 1, 0x7E0010, 0x44);  // work RAM, current byte captured now
    TavAddCheat(1, 0, 0x002140, 0x55);  // sound port: a bus write
    EXPECT_EQ(Cheat.entries[1].saved, 1);
    EXPECT_EQ(Cheat.entries[1].saved_value, 0x33);
    EXPECT_EQ(Memory.ROM[0x0005], 0x11) << "adding does not apply";

    TavApplyCheats();
    EXPECT_EQ(Memory.ROM[0x0005], 0x22);
    EXPECT_EQ(Memory.RAM[0x0010], 0x44);
    EXPECT_EQ(Memory.RegRAM[0x2140], 0x55);
    // This entry was added without capturing, so its original byte was taken by the first apply,
    // before the patch.
    EXPECT_EQ(Cheat.entries[0].saved_value, 0x11);

    // The first captured byte is kept through later applies.
    Memory.RAM[0x0010] = 0x66;
    TavApplyCheats();
    EXPECT_EQ(Cheat.entries[1].saved_value, 0x33);
    EXPECT_EQ(Memory.RAM[0x0010], 0x44);

    // Disabling writes the captured 0x11 back at once, without another apply.
    TavDisableCheat(0);
    EXPECT_EQ(Memory.ROM[0x0005], 0x11);
    EXPECT_EQ(Cheat.entries[0].enabled, 0);
    Memory.ROM[0x0005] = 0x77;
    TavApplyCheats();
    EXPECT_EQ(Memory.ROM[0x0005], 0x77) << "a disabled entry is not applied";
    // Enabling patches at once too. The 0x77 is not captured as a new original, as the 0x11
    // expected after the delete shows.
    TavEnableCheat(0);
    EXPECT_EQ(Memory.ROM[0x0005], 0x22);

    // With the master switch off, apply leaves memory alone even for enabled entries.
    Settings.CheatsOn = 0;
    Memory.RAM[0x0010] = 0x01;
    TavApplyCheats();
    EXPECT_EQ(Memory.RAM[0x0010], 0x01);
    Settings.CheatsOn = 1;

    // Deleting restores the captured bytes: RAM gets 0x33, not the 0x01 written last.
    TavDeleteCheats();
    EXPECT_EQ(Cheat.count, 0u);
    EXPECT_EQ(Memory.ROM[0x0005], 0x11);
    EXPECT_EQ(Memory.RAM[0x0010], 0x33);
}

}  // namespace

namespace {

// Searches run on a separate SCheatData with its own buffers, so neither the machine nor the
// global list is involved. The vectors own the memory; c only points into them.
class CheatSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ram.assign(0x20000, 0);
        sram.assign(0x10000, 0);
        regs.assign(0x8000, 0);
        c = new SCheatData();
        c->ram = ram.data();
        c->battery_ram = sram.data();
        c->register_image = regs.data();
        // Takes the current contents as the values to compare with and makes every address a
        // candidate again.
        TavStartCheatSearch(c);
    }
    void TearDown() override { delete c; }
    // Candidates are a bitmap with 32 addresses to a word: address 20 is bit 20 of word 0, and
    // 0x1FFFF is bit 31 of word 0xFFF.
    bool Ram(uint32_t a) const { return (c->ram_candidates[a >> 5] >> (a & 31)) & 1; }
    int RamCount() const
    {
        int n = 0;
        for (uint32_t a = 0; a < 0x20000; a++)
            n += Ram(a);
        return n;
    }
    std::vector<uint8_t> ram, sram, regs;
    SCheatData* c;
};

TEST_F(CheatSearch, ChangeAndValue)
{
    // Written before the restart, so 5 is the old value. Byte 10 then falls to 3, byte 11 rises
    // from 0 to 9, and the rest stay equal.
    ram[10] = 5;
    TavStartCheatSearch(c);
    ram[10] = 3;
    ram[11] = 9;
    TavSearchForChange(c, TAV_LESS_THAN, TAV_8_BITS, 0, 1);  // "less" with update
    EXPECT_EQ(RamCount(), 1);
    EXPECT_TRUE(Ram(10));
    // The first search stored 3 as the new old value. 3 is not less than 3, so the last candidate
    // drops out.
    TavSearchForChange(c, TAV_LESS_THAN, TAV_8_BITS, 0, 1);  // no further change
    EXPECT_EQ(RamCount(), 0);

    TavStartCheatSearch(c);
    ram[20] = 0xFF;
    // Read as signed, the byte 0xFF is -1, which is why the next search finds it with 0xFFFFFFFF.
    TavSearchForValue(c, TAV_EQUAL, TAV_8_BITS, 255, 1, 0);  // signed: 255 never equals a byte
    EXPECT_EQ(RamCount(), 0);
    // Searches only narrow the candidates, so each new question needs a restart.
    TavStartCheatSearch(c);
    TavSearchForValue(c, TAV_EQUAL, TAV_8_BITS, 0xFFFFFFFF, 1, 0);
    EXPECT_EQ(RamCount(), 1);
    TavStartCheatSearch(c);
    TavSearchForValue(c, TAV_EQUAL, TAV_8_BITS, 255, 0, 0);
    EXPECT_EQ(RamCount(), 1);
    EXPECT_TRUE(Ram(20));

    // Comparison 7 is "not equal"; size 9 is four bytes, and the last three
    // offsets are not examined.
    TavStartCheatSearch(c);
    TavSearchForValue(c, 7, 9, 0, 0, 0);
    // A four-byte window is nonzero from starts 7 to 11 because of bytes 10 and 11, and from 17 to
    // 20 because of byte 20.
    EXPECT_EQ(RamCount(), 5 + 4 + 3);  // windows over bytes 10-11 and 20, and the last three
    EXPECT_TRUE(Ram(0x1FFFF));
}

TEST_F(CheatSearch, Listing)
{
    ram[1] = 0xAB;
    TavStartCheatSearch(c);
    TavSearchForValue(c, TAV_EQUAL, TAV_8_BITS, 0xAB, 0, 0);
    // Capture starts after the search, so only the listing is compared. The other buffers are all
    // zero and add no lines.
    testing::internal::CaptureStdout();
    TavOutputCheatSearchResults(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WRAM: 00001: ab\n");
}

}  // namespace
