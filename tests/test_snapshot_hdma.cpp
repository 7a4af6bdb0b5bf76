// A state saved while H-DMA runs in the frame: the resumed run goes on with
// the channels still live and their data positions, whether the load comes
// into a fresh process or into a session that has run on; a file written
// without them loads as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpuexec.h"
#include "tests/support/host_run.h"
#include "tests/support/port_machine.h"
#include "tests/support/state_bytes.h"
#include "tools/snapshot.h"

namespace {

using statetest::Block;
using statetest::Blocks;
using statetest::Bytes;
using statetest::FreezeToBytes;
using statetest::UnfreezeBytes;

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The names of the blocks among `names` whose bytes differ (or that one
// state lacks).
std::string DifferingBlocks(const std::string& a, const std::string& b, std::initializer_list<const char*> names)
{
    const std::vector<Block> ka = Blocks(a), kb = Blocks(b);
    std::string out;
    for (const char* name : names) {
        const Block *x = nullptr, *y = nullptr;
        for (const Block& k : ka)
            if (k.name == name)
                x = &k;
        for (const Block& k : kb)
            if (k.name == name)
                y = &k;
        if (!x || !y || a.compare(x->data, x->length, b, y->data, y->length) != 0)
            out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
}

// Every block but the sound unit's.
#define MACHINE_BLOCKS "NAM", "CPU", "REG", "PPU", "DMA", "VRA", "RAM", "SRA", "FIL"

// A cartridge whose program, once a frame at the start of vertical blank,
// starts a general DMA into video memory that lasts into the next frame, of
// a length that changes from frame to frame: the frame loop returns when it
// ends, a few dozen lines into the picture, with two H-DMA channels in the
// middle of their entries. Both write the work-RAM port, so every byte they
// send stays in work RAM: channel 1 direct, two bytes a line; channel 2
// indirect, one byte a line, its entries ending before the picture does.
class SnapshotHdma : public ProgramMachine {
protected:
    void Store(uint16_t address, uint8_t v) { Code({0xA9, v, 0x8D, uint8_t(address), uint8_t(address >> 8)}); }
    uint16_t Here() const { return static_cast<uint16_t>(0x8000 + at); }
    void BranchTo(uint8_t op, uint16_t target) { Code({op, uint8_t(target - (Here() + 2))}); }

    void WriteCartridge()
    {
        // $00:9100, direct: 127 lines of repeated units, then 80, then the end.
        uint32_t t = 0x1100;
        Memory.ROM[t++] = 0xFF;
        for (int i = 0; i < 254; i++)
            Memory.ROM[t++] = static_cast<uint8_t>(i * 7 + 1);
        Memory.ROM[t++] = 0xD0;
        for (int i = 0; i < 160; i++)
            Memory.ROM[t++] = static_cast<uint8_t>(i * 11 + 3);
        Memory.ROM[t++] = 0x00;
        // $00:9400, indirect into $00:A000-: 127 repeated lines, 64, one of five, the end.
        const uint8_t indirect[] = {0xFF, 0x00, 0xA0, 0xC0, 0x00, 0xA1, 0x05, 0x00, 0xA2, 0x00};
        memcpy(Memory.ROM + 0x1400, indirect, sizeof indirect);
        for (int i = 0; i < 0x300; i++)
            Memory.ROM[0x2000 + i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 5);

        Code({0x78});  // SEI
        Store(0x2181, 0x00);
        Store(0x2182, 0x00);
        Store(0x2183, 0x01);
        Store(0x4310, 0x02);
        Store(0x4311, 0x80);
        Store(0x4312, 0x00);
        Store(0x4313, 0x91);
        Store(0x4314, 0x00);
        Store(0x4320, 0x40);
        Store(0x4321, 0x80);
        Store(0x4322, 0x00);
        Store(0x4323, 0x94);
        Store(0x4324, 0x00);
        Store(0x4327, 0x00);
        Store(0x2115, 0x80);
        Store(0x4300, 0x01);
        Store(0x4301, 0x18);
        Store(0x4302, 0x00);
        Store(0x4303, 0xC0);
        Store(0x4304, 0x00);
        Store(0x420C, 0x06);
        const uint16_t loop = Here();
        Code({0xAD, 0x12, 0x42});  // LDA $4212: wait for vertical blank
        BranchTo(0x10, loop);      // BPL
        Code({0xE6, 0x00});        // INC $00: the frame's number
        // 12-16 KB: LDA $00; AND #$0F; CLC; ADC #$30; STA $4306
        Code({0xA5, 0x00, 0x29, 0x0F, 0x18, 0x69, 0x30, 0x8D, 0x06, 0x43});
        Code({0x9C, 0x05, 0x43});  // STZ $4305
        Store(0x420B, 0x01);
        const uint16_t picture = Here();
        Code({0xAD, 0x12, 0x42});  // LDA $4212: out of vertical blank
        BranchTo(0x30, picture);   // BMI
        Code({0x4C, uint8_t(loop), uint8_t(loop >> 8)});
    }
    // The machine reset keeps a few picture-unit fields that a load holds
    // to their register values: a fresh process has them zero.
    void Start()
    {
        WriteCartridge();
        memset(&PPU, 0, sizeof PPU);
        Boot();
    }
    static void RunFrames(int n)
    {
        for (int i = 0; i < n; i++)
            TavMainLoop();
    }
};

TEST_F(SnapshotHdma, ResumedRunKeepsTheChannelsLiveInTheFrame)
{
    Start();
    RunFrames(5);
    // The frame loop returned inside the picture with both channels live.
    ASSERT_GT(CPU.VLine, 20);
    ASSERT_LT(CPU.VLine, PPU.VisibleLines);
    ASSERT_EQ(IPPU.HDMAChannels, 0x06);
    const Bytes frozen = FreezeToBytes();
    RunFrames(3);
    const std::string unbroken = AsString(FreezeToBytes());
    ASSERT_GT(unbroken.size(), 290000u);  // every block but the sound unit's

    // Into the session that ran on, whose pointers are those of 3 frames
    // later, and into one whose pointers were never set.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh process" : "running session");
        if (fresh) {
            memset(HDMAMemPointers, 0, sizeof HDMAMemPointers);
            memset(HDMABasePointers, 0, sizeof HDMABasePointers);
        }
        ASSERT_EQ(UnfreezeBytes(frozen), 1);
        EXPECT_EQ(IPPU.HDMAChannels, 0x06);
        RunFrames(3);
        const std::string resumed = AsString(FreezeToBytes());
        EXPECT_EQ(DifferingBlocks(resumed, unbroken, {MACHINE_BLOCKS}), "");
        EXPECT_TRUE(resumed == unbroken) << "state bytes alike";
    }
}

TEST_F(SnapshotHdma, FileWithoutTheChannelsLoadsAsBefore)
{
    Start();
    RunFrames(5);
    ASSERT_EQ(IPPU.HDMAChannels, 0x06);
    const Bytes file = FreezeToBytes();
    // Zero filler, as a writer from before the channels were carried left it.
    Bytes old = file;
    const std::vector<Block> blocks = Blocks(AsString(file));
    const auto values = [](const Block& b) { return b.name == "PPU" ? 2625u : b.name == "DMA" ? 152u : b.length; };
    for (const Block& b : blocks)
        for (size_t i = values(b); i < b.length; i++)
            old[b.data + i] = 0;
    ASSERT_NE(old, file);

    ASSERT_EQ(UnfreezeBytes(file), 1);
    const std::string loaded = AsString(FreezeToBytes());
    ASSERT_EQ(UnfreezeBytes(old), 1);
    // No H-DMA for the rest of the frame, and no data pointer kept from the
    // session: the next entry looks its data up.
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    EXPECT_EQ(TavGetCPU(0x420C), 0);
    for (int c = 0; c < 8; c++) {
        EXPECT_EQ(HDMAMemPointers[c], 0u) << c;
        EXPECT_EQ(HDMABasePointers[c], 0u) << c;
    }
    // Everything else loads as from the file that carries them.
    const std::string again = AsString(FreezeToBytes());
    const std::vector<Block> a = Blocks(loaded), b = Blocks(again);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); k++)
        EXPECT_EQ(loaded.compare(a[k].data, values(a[k]), again, b[k].data, values(b[k])), 0) << a[k].name;
}

// The demo, whose frame loop returns while its H-DMA wave is under way: one
// frame after a load at frame 300 its state is the unbroken run's, but for
// the sound unit's.
TEST(SnapshotHdmaDemo, FrameAfterTheLoadIsTheUnbrokenRunsFrame)
{
    const std::string home = hosttest::TempDir();
    const std::string demo = std::string(TAVRIX_BINARY_DIR) + "/demo/tavrix-demo.sfc";
    const auto run = [&](const std::string& name, std::vector<std::string> args) {
        const std::string h = home + "/" + name;
        std::filesystem::create_directories(h);
        args.insert(args.begin(), hosttest::Program("tavrix-run"));
        args.push_back(demo);
        const hosttest::Result r = hosttest::RunProgram(h, args);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    };
    run("first", {"--frames", "300", "--freeze", "300:" + home + "/at-300.plk"});
    run("resumed", {"-loadsnapshot", home + "/at-300.plk", "--frames", "1", "--freeze", "1:" + home + "/resumed.plk"});
    run("unbroken", {"--frames", "301", "--freeze", "301:" + home + "/unbroken.plk"});
    const std::string resumed = statetest::StateFileBytes(home + "/resumed.plk"),
                      unbroken = statetest::StateFileBytes(home + "/unbroken.plk");
    std::filesystem::remove_all(home);
    ASSERT_GT(unbroken.size(), 300000u);
    EXPECT_EQ(DifferingBlocks(resumed, unbroken, {MACHINE_BLOCKS}), "");
}

}  // namespace
