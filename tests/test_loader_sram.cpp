// Battery-RAM files and the memory object's buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "core/memmap.h"
#include "core/ppu.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/rom_image.h"

using namespace tavtest;

namespace {

class LoaderSram : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitMachine();
        dir = MakeTempDir();
        file = dir + "/game.srm";
        Memory.ImageFilename = dir + "/game.sfc";
    }
    void TearDown() override
    {
        Memory.ImageFilename.clear();
        std::filesystem::remove_all(dir);
    }
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++)
            v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return v;
    }
    size_t FilesInDir() const
    {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir)) {
            (void)e;
            n++;
        }
        return n;
    }
    std::string dir, file;
    SettingsScope settings_;
};

TEST_F(LoaderSram, SizesFollowTheSizeCode)
{
    const struct {
        uint8_t code;
        uint32_t bytes;
    } sizes[] = {{0, 0}, {1, 2048}, {3, 8192}, {5, 32768}, {6, 65536}, {7, 65536}, {16, 65536}, {255, 65536}};
    for (const auto& s : sizes) {
        Memory.SramSizeCode = s.code;
        EXPECT_EQ(Memory.SramBytes(), s.bytes) << int(s.code);
    }
}

TEST_F(LoaderSram, LoadCases)
{
    const std::vector<uint8_t> data = Pattern(8192, 3);
    std::vector<uint8_t> headered(512 + data.size(), 0x11);
    std::copy(data.begin(), data.end(), headered.begin() + 512);
    struct Case {
        const char* name;
        uint8_t code;
        bool present;
        std::vector<uint8_t> contents;
        bool result;
        std::vector<uint8_t> expected;  // the start of battery RAM; the rest of the 64 KB is 0xAA
    };
    const std::vector<uint8_t> head100(data.begin(), data.begin() + 100);
    const std::vector<uint8_t> longer = Pattern(8192 + 100, 9);
    const std::vector<Case> cases = {
        {"exact size", 3, true, data, true, data},
        {"size + 512 loses its header", 3, true, headered, true, data},
        {"short file fills its own length", 3, true, head100, true, head100},
        {"longer file is read as it is", 3, true, longer, true, longer},
        {"missing file", 3, false, {}, false, {}},
        {"size code 0 reads nothing", 0, true, data, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.present)
            WriteBytes(file, c.contents);
        std::memset(Memory.SRAM, 0x00, TAV_SRAM_SIZE);
        Memory.SramSizeCode = c.code;
        EXPECT_EQ(Memory.LoadSRAM(file.c_str()), c.result);
        if (!c.expected.empty()) {
            EXPECT_EQ(0, std::memcmp(Memory.SRAM, c.expected.data(), c.expected.size()));
        }
        // Bytes read past the size stay where they were read.
        const size_t tail = c.code && c.present ? std::max(c.contents.size(), c.expected.size()) : c.expected.size();
        for (size_t i = tail; i < TAV_SRAM_SIZE; i++)
            ASSERT_EQ(Memory.SRAM[i], 0xAA) << i;
    }
}

TEST_F(LoaderSram, SaveWritesTheSizeAndReplacesTheOldFile)
{
    WriteBytes(file, Pattern(40000, 1));
    const std::vector<uint8_t> data = Pattern(TAV_SRAM_SIZE, 5);
    std::memcpy(Memory.SRAM, data.data(), data.size());
    Memory.SramSizeCode = 3;
    ASSERT_TRUE(Memory.SaveSRAM(file.c_str()));
    EXPECT_EQ(ReadBytes(file), std::vector<uint8_t>(data.begin(), data.begin() + 8192));
    EXPECT_EQ(FilesInDir(), 1u) << "a temporary file was left behind";

    // And back.
    std::memset(Memory.SRAM, 0, TAV_SRAM_SIZE);
    ASSERT_TRUE(Memory.LoadSRAM(file.c_str()));
    EXPECT_EQ(0, std::memcmp(Memory.SRAM, data.data(), 8192));
}

// A save kept elsewhere behind a link is replaced there, the link stays, and
// the file keeps its permissions.
TEST_F(LoaderSram, SaveThroughALinkKeepsTheLinkAndThePermissions)
{
    const std::string real = dir + "/store/game.srm";
    std::filesystem::create_directory(dir + "/store");
    WriteBytes(real, Pattern(8192, 6));
    std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(real, file);
    const std::vector<uint8_t> data = Pattern(8192, 8);
    std::memcpy(Memory.SRAM, data.data(), data.size());
    Memory.SramSizeCode = 3;
    ASSERT_TRUE(Memory.SaveSRAM(file.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(ReadBytes(real), data);
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(FilesInDir(), 2u);  // the link and the store, no temporary file

    // A save the user may not write is left as it is (root may write anything).
    if (::geteuid() != 0) {
        std::filesystem::permissions(real, std::filesystem::perms::owner_read);
        std::memset(Memory.SRAM, 0x11, 8192);
        EXPECT_FALSE(Memory.SaveSRAM(file.c_str()));
        EXPECT_EQ(ReadBytes(real), data);
    }
}

TEST_F(LoaderSram, NothingToSaveLeavesTheFileAlone)
{
    const std::vector<uint8_t> old = Pattern(8192, 2);
    WriteBytes(file, old);
    Memory.SramSizeCode = 0;
    EXPECT_TRUE(Memory.SaveSRAM(file.c_str()));
    EXPECT_EQ(ReadBytes(file), old);

    Memory.SramSizeCode = 3;
    Memory.ImageFilename.clear();  // no image loaded
    EXPECT_TRUE(Memory.SaveSRAM(file.c_str()));
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(FilesInDir(), 1u);
}

// A write that fails half-way (the file-size limit stands in for a full
// disk) reports failure and keeps the previous save whole.
TEST_F(LoaderSram, FailedSaveKeepsThePreviousFile)
{
    const std::vector<uint8_t> old = Pattern(8192, 4);
    WriteBytes(file, old);
    std::memset(Memory.SRAM, 0x5A, TAV_SRAM_SIZE);
    Memory.SramSizeCode = 3;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool result = Memory.SaveSRAM(file.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result);
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(FilesInDir(), 1u) << "the partial temporary file was left behind";

    // A directory that does not exist: failure, and nothing created.
    const std::string nowhere = dir + "/missing/game.srm";
    EXPECT_FALSE(Memory.SaveSRAM(nowhere.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

TEST(LoaderBuffers, InitAndDeinit)
{
    InitMachine();
    Memory.Deinit();
    EXPECT_EQ(Memory.RAM, nullptr);
    EXPECT_EQ(Memory.ROM, nullptr);
    EXPECT_EQ(Memory.SRAM, nullptr);
    EXPECT_EQ(Memory.VRAM, nullptr);
    EXPECT_EQ(Memory.RegRAM, nullptr);
    EXPECT_EQ(ROM, nullptr);
    EXPECT_EQ(SFXPlotTable, nullptr);
    EXPECT_EQ(IPPU.TileCache2, nullptr);
    EXPECT_EQ(IPPU.TileMarks8, nullptr);
    Memory.Deinit();  // a second time frees nothing twice

    ASSERT_TRUE(Memory.Init());
    EXPECT_EQ(Memory.ROM, Memory.RegRAM + TAV_REGRAM_SIZE);
    EXPECT_EQ(ROM, Memory.ROM);
    EXPECT_EQ(SRAM, Memory.SRAM);
    EXPECT_EQ(RegRAM, Memory.RegRAM);
    EXPECT_EQ(Memory.BWRAM, nullptr);
    EXPECT_TRUE(Memory.ImageFilename.empty());
    for (uint32_t i = 0; i < TAV_SRAM_SIZE; i++)
        ASSERT_EQ(Memory.SRAM[i], 0xAA);
    for (uint32_t i = 0; i < 4096; i++)
        ASSERT_EQ(IPPU.TileMarks2[i], 0);
    EXPECT_EQ(Memory.ReadMap[0], 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define TAVRIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIX_ASAN 1
#endif
#endif

#ifndef TAVRIX_ASAN
// The body of InitWithoutMemory, run in a child process so that the
// address-space limit and the allocator's setting end with it. Returns the
// number of checks that failed, each reported on stderr.
int InitUnderALimit()
{
    int failed = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            failed++;
        }
    };
    InitMachine();
    Memory.Deinit();
    // Large blocks from fresh mappings, not from heap space freed earlier.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    rlimit saved{};
    check(getrlimit(RLIMIT_AS, &saved) == 0, "getrlimit");
    // Room for the small buffers, none for the 10 MB image allocation.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    check(pages > 0, "pages in use");
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 0x600000;
    check(setrlimit(RLIMIT_AS, &tight) == 0, "setrlimit");
    const bool result = Memory.Init();
    const bool all = Memory.RamAlloc && Memory.SramAlloc && Memory.VramAlloc && Memory.ImageAlloc && SFXPlotTable &&
                     IPPU.TileCache2 && IPPU.TileCache4 && IPPU.TileCache8 && IPPU.TileMarks2 && IPPU.TileMarks4 &&
                     IPPU.TileMarks8;
    const bool imageMissing = Memory.ImageAlloc == nullptr;
    const uint8_t* regs = Memory.RegRAM;
    Memory.Deinit();
    setrlimit(RLIMIT_AS, &saved);
    // In a fresh process the image allocation is the one that fails; after
    // other tests the heap may still hold room enough for everything.
    check(result == all, "Init reports whether everything was allocated");
    if (imageMissing) {
        check(!result, "Init fails without the image allocation");
        check(regs == nullptr, "no register area without the image allocation");
    }
    check(Memory.RamAlloc == nullptr, "Deinit frees work RAM");
    check(Memory.ImageAlloc == nullptr, "Deinit frees the image allocation");
    check(IPPU.TileCache2 == nullptr, "Deinit frees the tile caches");
    return failed;
}
#endif

// Out of memory: Init reports it, and Deinit frees only what was allocated.
TEST(LoaderBuffers, InitWithoutMemory)
{
#ifdef TAVRIX_ASAN
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#else
    EXPECT_EXIT(std::_Exit(InitUnderALimit()), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
