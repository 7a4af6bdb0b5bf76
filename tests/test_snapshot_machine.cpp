// Small 65c816 programs frozen at a frame and loaded: a polling loop that
// runs across the frame's end, a machine stopped by STP, and serial reads of
// the pad port past 16 bits across the freeze. The resumed run gives the
// unbroken run's state bytes and its instruction trace, line for line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/cpuexec.h"
#include "core/cpuports.h"
#include "port/hostport.h"
#include "tests/support/port_machine.h"
#include "tests/support/state_bytes.h"
#include "tools/debug.h"
#include "tools/snapshot.h"

namespace {

using statetest::Block;
using statetest::Blocks;
using statetest::Bytes;
using statetest::FreezeToBytes;
using statetest::UnfreezeBytes;

// The instruction trace of a stretch of the run, from a file of its own.
class Traced {
public:
    Traced() : saved_(trace), file_(std::tmpfile())
    {
        trace = file_;
        CPU.RunFlags |= RUNFLAG_TRACE;
    }
    ~Traced() { Stop(); }
    Traced(const Traced&) = delete;
    Traced& operator=(const Traced&) = delete;
    std::string Stop()
    {
        if (!file_)
            return text_;
        CPU.RunFlags &= ~uint32_t(RUNFLAG_TRACE);
        std::fflush(file_);
        std::rewind(file_);
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text_.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        trace = saved_;
        return text_;
    }

private:
    FILE* saved_;
    FILE* file_;
    std::string text_;
};

class SnapshotProgram : public ProgramMachine {
protected:
    uint16_t Here() const { return static_cast<uint16_t>(0x8000 + at); }
    void BranchTo(uint8_t op, uint16_t target) { Code({op, uint8_t(target - (Here() + 2))}); }
    void JumpTo(uint16_t target) { Code({0x4C, uint8_t(target), uint8_t(target >> 8)}); }
    // LDA $4212 until bit 7 is as asked (vertical blank begun or ended).
    void WaitVBlank(bool in)
    {
        const uint16_t poll = Here();
        Code({0xAD, 0x12, 0x42});
        BranchTo(in ? 0x10 : 0x30, poll);  // BPL / BMI
    }
    // A fresh process has the few picture-unit fields that the reset keeps
    // and a load holds to their register values zero.
    void Start()
    {
        memset(&PPU, 0, sizeof PPU);
        Boot();
    }
    static void RunFrames(int n)
    {
        for (int i = 0; i < n; i++)
            TavMainLoop();
    }

    // Frozen after `before` frames, then `after` frames run on from the
    // state and from a load of it into the same session: the states at the
    // end and the traces of the frames between must be the same. A machine
    // that stays stopped traces nothing.
    void ExpectResumedRunIsUnbroken(int before, int after, bool runs = true)
    {
        Start();
        RunFrames(before);
        const Bytes frozen = FreezeToBytes();
        std::string unbroken_trace;
        Bytes unbroken;
        {
            Traced t;
            RunFrames(after);
            unbroken = FreezeToBytes();
            unbroken_trace = t.Stop();
        }
        ASSERT_EQ(unbroken_trace.empty(), !runs);
        Traced t;
        ASSERT_EQ(UnfreezeBytes(frozen), 1);
        RunFrames(after);
        const Bytes resumed = FreezeToBytes();
        const std::string resumed_trace = t.Stop();
        EXPECT_TRUE(resumed == unbroken) << "states part at " << statetest::WhereStatesPart(unbroken, resumed);
        EXPECT_TRUE(resumed_trace == unbroken_trace) << statetest::WhereTracesPart(unbroken_trace, resumed_trace);
    }
};

// The loop polls $4212 from the start of vertical blank to its end, across
// the frame's end: the idle-loop skip takes the same passes after a load as
// in the unbroken run.
TEST_F(SnapshotProgram, PollingLoopAcrossTheFrameEndResumesPassForPass)
{
    Code({0x78});  // SEI
    const uint16_t frame = Here();
    WaitVBlank(true);
    WaitVBlank(false);
    Code({0xE6, 0x00});  // INC $00
    JumpTo(frame);
    for (int before : {1, 2, 5}) {
        SCOPED_TRACE(before);
        ExpectResumedRunIsUnbroken(before, 2);
        ASSERT_GT(Memory.RAM[0], 0);
    }
}

// STP in the middle of a frame: the loaded machine stays stopped at the
// clock where it stopped, and executes nothing.
TEST_F(SnapshotProgram, MachineStoppedBySTPStaysStoppedAtItsClock)
{
    Code({0x78, 0x64, 0x00, 0x64, 0x01});  // SEI; STZ $00; STZ $01
    const uint16_t count = Here();
    Code({0xE6, 0x00, 0xA5, 0x00});  // INC $00; LDA $00
    BranchTo(0xD0, count);           // BNE
    Code({0xE6, 0x01, 0xA5, 0x01, 0xC9, 0x18});  // INC $01; LDA $01; CMP #$18
    BranchTo(0xD0, count);                       // BNE
    Code({0xDB});                                // STP
    // Frozen in the frame before the STP, and after it.
    for (int before : {1, 3}) {
        SCOPED_TRACE(before);
        ExpectResumedRunIsUnbroken(before, 2, before == 1);
        ASSERT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
        ASSERT_EQ(Memory.RAM[1], 0x18);
    }
}

// Once a frame, after the automatic read, the program strobes port 1 and
// shifts out 8 bits of it; the other 24 come after the frame's end. The
// 17th is a connected pad's bit 31: a load keeps the latched word, so it
// reads 1 and the program counts at $20. Only its first pass, at the reset
// in vertical blank, reads before any latch and counts at $22.
TEST_F(SnapshotProgram, SerialPadReadsPastSixteenBitsGoOnAcrossTheFreeze)
{
    joypads[0] = 0x00A5;
    const auto shift_in = [&](uint8_t bits) {
        Code({0xA2, bits});  // LDX #bits
        const uint16_t bit = Here();
        // LDA $4016; LSR A; ROL $10; ROL $11; ROL $12; ROL $13; DEX
        Code({0xAD, 0x16, 0x40, 0x4A, 0x26, 0x10, 0x26, 0x11, 0x26, 0x12, 0x26, 0x13, 0xCA});
        BranchTo(0xD0, bit);  // BNE
    };
    Code({0x78, 0xA9, 0x01, 0x8D, 0x00, 0x42});  // SEI; LDA #1; STA $4200: automatic read
    const uint16_t frame = Here();
    WaitVBlank(true);
    const uint16_t reading = Here();
    Code({0xAD, 0x12, 0x42, 0x4A});  // LDA $4212; LSR A: the automatic read busy
    BranchTo(0xB0, reading);         // BCS
    Code({0xA9, 0x01, 0x8D, 0x16, 0x40, 0x9C, 0x16, 0x40});  // LDA #1; STA $4016; STZ $4016
    shift_in(8);
    WaitVBlank(false);
    shift_in(24);
    Code({0xA5, 0x11, 0x10, 0x04});  // LDA $11; BPL +4
    Code({0xE6, 0x20, 0x80, 0x02});  // INC $20; BRA +2
    Code({0xE6, 0x22});              // INC $22
    JumpTo(frame);
    for (int before : {1, 3}) {
        SCOPED_TRACE(before);
        ExpectResumedRunIsUnbroken(before, 2);
        // Work RAM starts as $55 bytes.
        ASSERT_EQ(Memory.RAM[0x22], 0x56);
        ASSERT_EQ(Memory.RAM[0x20], 0x55 + before + 1);
    }
}

// Files written without the CPU block's and the pads' parts (their filler
// zero) load as before: the idle-loop check unarmed with a count of 0, the
// pads read zeros until the next latch, and a machine that STP stopped
// runs that STP again.
TEST_F(SnapshotProgram, FileWithoutTheNewPartsLoadsAsBefore)
{
    Code({0x78, 0xAD, 0x12, 0x42});  // SEI; LDA $4212
    Code({0xDB});                    // STP
    Start();
    TavMainLoop();
    ASSERT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    CPU.IdleCount = 3;
    ASSERT_NE(CPU.IdleAddress, nullptr);
    IPPU.LatchedPads[0] = 0x800000A5u;
    const int32_t stopped_at = CPU.CycleCount;
    const Bytes file = FreezeToBytes();

    ASSERT_EQ(UnfreezeBytes(file), 1);
    EXPECT_EQ(CPU.IdleCount, 3);
    EXPECT_NE(CPU.IdleAddress, nullptr);
    EXPECT_EQ(IPPU.LatchedPads[0], 0x800000A5u);
    TavMainLoop();
    EXPECT_EQ(CPU.CycleCount, stopped_at);

    Bytes old = file;
    for (const Block& b : Blocks(file)) {
        const size_t from = b.name == "CPU" ? 33 : b.name == "PPU" ? 2626 : b.length;
        for (size_t i = from; i < b.length; i++)
            old[b.data + i] = 0;
    }
    ASSERT_NE(old, file);
    ASSERT_EQ(UnfreezeBytes(old), 1);
    EXPECT_EQ(CPU.IdleCount, 0);
    EXPECT_EQ(CPU.IdleAddress, nullptr);
    EXPECT_EQ(IPPU.LatchedPads[0], 0u);
    EXPECT_FALSE(CPU.RunFlags & RUNFLAG_STOP);
    TavMainLoop();
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_STOP);
    EXPECT_EQ(CPU.CycleCount, stopped_at + CPU.FetchCost);
}

// The loop count of a file at the top of its range, or past it as the
// check reads it (unsigned), runs on at the top until a poll's branch takes
// it down: no event makes it wrap to a false 0.
TEST_F(SnapshotProgram, LoopCountAtItsTopStaysThereUntilAPoll)
{
    Code({0x78});  // SEI
    const uint16_t spin = Here();
    Code({0xEA});          // NOP
    BranchTo(0x80, spin);  // BRA: reads nothing, so the check never fires
    Start();
    TavMainLoop();
    CPU.IdleCount = INT32_MAX;
    Bytes file = FreezeToBytes();
    ASSERT_EQ(UnfreezeBytes(file), 1);
    ASSERT_EQ(CPU.IdleCount, INT32_MAX);
    TavMainLoop();
    EXPECT_EQ(CPU.IdleCount, INT32_MAX);

    // The count, big-endian, ends the CPU part after the 33 packed values.
    for (const Block& b : Blocks(file))
        if (b.name == "CPU")
            for (size_t i = 33 + 7; i < 33 + 11; i++)
                file[b.data + i] = 0xFF;
    ASSERT_EQ(UnfreezeBytes(file), 1);
    EXPECT_EQ(CPU.IdleCount, INT32_MAX);
    TavMainLoop();
    EXPECT_EQ(CPU.IdleCount, INT32_MAX);
}

}  // namespace
