// The SuperFX (GSU): register port, run control, pipeline and control flow,
// prefixes, arithmetic flags, plain against threaded handlers, save hooks and
// the limits that keep every access inside its buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "coproc/fxemu2.h"
#include "coproc/fxtable.h"
#include "coproc/sfxproc.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "tests/support/machine_fixture.h"

namespace {

// The differing 32-bit slots of two blocks, for failure messages.
std::string SlotDiff(const SGsuState& a, const SGsuState& b)
{
    std::string out;
    uint32_t x[173], y[173];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    for (int i = 0; i < 173; i++)
        if (x[i] != y[i])
            out += " slot " + std::to_string(i) + ": " + std::to_string(x[i]) + " vs " + std::to_string(y[i]);
    return out;
}

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A few GSU instructions as bytes.
namespace gsu {
const Bytes STOP{0x00}, NOP{0x01}, CACHE{0x02}, LSR{0x03}, ROL{0x04}, LOOP{0x3C}, ALT1{0x3D}, ALT2{0x3E}, ALT3{0x3F};
Bytes B(uint8_t op, int8_t d) { return {op, uint8_t(d)}; }
Bytes TO(int r) { return {uint8_t(0x10 + r)}; }
Bytes WITH(int r) { return {uint8_t(0x20 + r)}; }
Bytes FROM(int r) { return {uint8_t(0xB0 + r)}; }
Bytes IBT(int r, int8_t v) { return {uint8_t(0xA0 + r), uint8_t(v)}; }
Bytes IWT(int r, uint16_t v) { return {uint8_t(0xF0 + r), uint8_t(v), uint8_t(v >> 8)}; }
Bytes LINK(int n) { return {uint8_t(0x90 + n)}; }
Bytes JMP(int r) { return {uint8_t(0x90 + r)}; }
Bytes ADD(int r) { return {uint8_t(0x50 + r)}; }
Bytes INC(int r) { return {uint8_t(0xD0 + r)}; }
}  // namespace gsu
using namespace gsu;

constexpr uint32_t kBank0 = 0x200000;  // GSU bank $00 in the image's SuperFX view

void W(uint32_t a, uint8_t v) { TavSuperFXWriteReg(v, a); }
uint8_t R(uint32_t a) { return TavSuperFXReadReg(a); }

void Code(uint32_t at, const Bytes& b) { std::memcpy(Memory.ROM + kBank0 + at, b.data(), b.size()); }
// Starts the program at `at` of bank $00 as the 65c816 would, and runs it.
void Start(uint32_t at)
{
    W(0x301E, uint8_t(at));
    W(0x301F, uint8_t(at >> 8));
}
void RunAt(uint32_t at, const Bytes& b)
{
    Code(at, b);
    Start(at);
    TavSuperFXExec();
}

class GsuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();
        Settings.HasSuperFX = 1;
        std::memcpy(savedSram_, Memory.SRAM, sizeof savedSram_);
        std::memset(Memory.ROM, 0, 0x600000);
        std::memset(Memory.SRAM, 0, TAV_SRAM_SIZE);
        WinterGold = 0;
        TavSuperFXPowerOn();
        TavResetSuperFX();
        W(0x303A, 0x18);  // both program-bank permissions
    }
    void TearDown() override
    {
        std::memset(Memory.ROM, 0, 0x600000);
        std::memcpy(Memory.SRAM, savedSram_, sizeof savedSram_);
        WinterGold = 0;
        TavSuperFXPowerOn();
        TavResetSuperFX();
        tavtest::DefaultSettings();
    }

    static uint32_t Reg(int n) { return GSU.SfxR[n]; }
    static void SetReg(int n, uint16_t v)
    {
        W(0x3000 + 2 * n, uint8_t(v));
        if (n != 15)
            W(0x3001 + 2 * n, uint8_t(v >> 8));
    }

    uint8_t savedSram_[TAV_SRAM_SIZE];
};

// ---------------------------------------------------------------------------
// Register port

TEST_F(GsuTest, PortMasksAndConstants)
{
    W(0x3033, 0x01);
    EXPECT_EQ(R(0x3033), 0x00);
    W(0x3033, 0xFF);
    EXPECT_EQ(R(0x3033), 0xFE);
    W(0x3039, 0x01);
    EXPECT_EQ(R(0x3039), 0x00);
    W(0x303C, 0xFF);
    EXPECT_EQ(R(0x303C), 3);
    for (uint32_t a : {0x3032u, 0x3035u, 0x303Bu, 0x303Du}) {
        W(a, 0x5A);
        EXPECT_EQ(R(a), a == 0x303B ? 0x20 : 0x00) << std::hex << a;
    }
    // No handler at $3020-$302F: they read 0 and ignore writes.
    for (uint32_t a = 0x3020; a < 0x3030; a++) {
        W(a, 0x77);
        EXPECT_EQ(R(a), 0) << std::hex << a;
    }
    for (uint32_t a : {0x3034u, 0x3036u, 0x3037u, 0x3038u, 0x303Au}) {
        W(a, 0xC5);
        EXPECT_EQ(R(a), 0xC5) << std::hex << a;
    }
    W(0x303E, 0x34);
    W(0x303F, 0x12);
    EXPECT_EQ(GSU.SfxCBR, 0x1234u);
    SetReg(3, 0xBEEF);
    EXPECT_EQ(R(0x3006), 0xEF);
    EXPECT_EQ(R(0x3007), 0xBE);
    // Outside the port nothing answers.
    EXPECT_EQ(R(0x2100), 0);
    EXPECT_EQ(R(0x5000), 0);
}

TEST_F(GsuTest, SfrIsRebuiltFromTheFlagSlots)
{
    W(0x3030, 0x40 | 0x81 | 0x1E);  // bit 6 kept; bits 0 and 7 do not stick
    W(0x3031, 0x0C);
    GSU.SfxSignZero = 0x8000;
    GSU.SfxCarry = 1;
    GSU.SfxOverflow = 0;
    GSU.SfxB = 1;
    EXPECT_EQ(R(0x3030), 0x40 | 0x08 | 0x04);
    EXPECT_EQ(R(0x3031), 0x0C | 0x10);  // B from the last $3030 read
    GSU.SfxSignZero = 0x80000;          // MERGE's sign, with Z set
    EXPECT_EQ(R(0x3030) & 0x0A, 0x0A);
    GSU.SfxSignZero = 0x10000;
    EXPECT_EQ(R(0x3030) & 0x02, 0x02);
}

// Power-on and reset leave every flag clear, Z included, until an
// instruction sets one.
TEST_F(GsuTest, FlagsReadClearAfterPowerOnAndReset)
{
    // A BNE before any flag is set is taken.
    RunAt(0x100, B(0x08, 3) + NOP + IBT(3, 1) + STOP + NOP);
    EXPECT_EQ(Reg(3), 0u);
    RunAt(0x100, IBT(0, 0x7F) + STOP + NOP);
    EXPECT_EQ(R(0x3030), 0x00);
    RunAt(0x100, IWT(0, 0xFFFF) + ADD(0) + STOP + NOP);  // CY and S
    EXPECT_EQ(R(0x3030), 0x0C);
    GSU.SfxB = 1;
    GSU.SfxOverflow = 1;
    TavResetSuperFX();
    W(0x303A, 0x18);
    EXPECT_EQ(R(0x3030), 0x00);
    EXPECT_EQ(R(0x3031), 0x00);
    // The power-on state alone, before any reset, reads clear as well.
    RunAt(0x100, IWT(0, 0xFFFF) + ADD(0) + STOP + NOP);
    TavSuperFXPowerOn();
    EXPECT_EQ(R(0x3030), 0x00);
}

// A write of the flag bits reaches the slots the branches and the next
// read take them from.
TEST_F(GsuTest, SfrWriteSetsTheFlags)
{
    RunAt(0x100, IWT(0, 0xFFFF) + ALT2 + ADD(1) + STOP + NOP);  // Z and CY
    EXPECT_EQ(R(0x3030), 0x06);
    for (uint8_t v : {0x00, 0x02, 0x04, 0x08, 0x0A, 0x10, 0x1E}) {
        W(0x3030, v);
        EXPECT_EQ(R(0x3030), v) << int(v);
    }
    // BEQ and BMI follow a written Z and S.
    W(0x3030, 0x0A);
    RunAt(0x100, B(0x09, 3) + NOP + IBT(3, 1) + B(0x0B, 3) + NOP + IBT(4, 1) + STOP + NOP);
    EXPECT_EQ(Reg(3), 0u);
    EXPECT_EQ(Reg(4), 0u);
}

// MERGE keeps its sign apart from bit 15; SFR and BGE/BLT still see it.
TEST_F(GsuTest, MergeSignReachesEveryReader)
{
    RunAt(0x100, IWT(7, 0xFF00) + IWT(8, 0xFF00) + Bytes{0x70} + STOP + NOP);
    EXPECT_EQ(R(0x3030), 0x1E);
    // R7 = $8000: S and OV set, so BGE is taken and BLT is not.
    for (uint8_t br : {0x06, 0x07}) {
        SetReg(3, 0);
        RunAt(0x100, IWT(7, 0x8000) + IWT(8, 0) + Bytes{0x70} + B(br, 3) + NOP + IBT(3, 1) + STOP + NOP);
        EXPECT_EQ(Reg(3), br == 0x06 ? 0u : 1u) << int(br);
    }
}

TEST_F(GsuTest, StopRaisesTheIrqBitUntilRead)
{
    for (uint8_t cfgr : {0x00, 0x80}) {
        SCOPED_TRACE(cfgr);
        W(0x3037, cfgr);
        RunAt(0x100, STOP + NOP);
        EXPECT_EQ(R(0x3030) & 0x20, 0);
        EXPECT_EQ(R(0x3031) & 0x80, cfgr ? 0 : 0x80);
        EXPECT_EQ(R(0x3031) & 0x80, 0);
    }
}

TEST_F(GsuTest, R15HighByteStartsTheProgramCounter)
{
    Memory.ROM[kBank0 + 0xFFFF] = 0x3C;
    W(0x301E, 0xFF);
    W(0x301F, 0xFF);
    EXPECT_EQ(GSU.SfxPIPE, 0x3Cu);
    EXPECT_EQ(Reg(15), 0u);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
    EXPECT_EQ(Reg(12), 0u);  // nothing ran yet
}

TEST_F(GsuTest, SfrGoRunsAtOnceAndGoClearStops)
{
    Code(0x200, IBT(3, 9) + STOP + NOP);
    W(0x301E, 0x00);
    W(0x3030, 0x00);
    W(0x301F, 0x02);  // GO, but no run before the end of the line
    EXPECT_EQ(Reg(3), 0u);
    W(0x3030, 0x00);  // GO clear: the end of the line finds nothing to do
    TavSuperFXExec();
    EXPECT_EQ(Reg(3), 0u);
    W(0x3030, 0x20);  // runs inside the store
    EXPECT_EQ(Reg(3), 9u);
    EXPECT_EQ(R(0x3030) & 0x20, 0);
}

// GO left set by a SuperFX cartridge (a budgeted run cut off) does not run
// the GSU once a cartridge without one is in, whose battery RAM it would write.
TEST_F(GsuTest, LeftoverGoDoesNotRunOnACartridgeWithoutSuperFX)
{
    Code(0x200, IWT(1, 0x40) + IBT(0, 0x5A) + Bytes{0x31} + STOP + NOP);  // STW (R1)
    Start(0x200);
    Settings.HasSuperFX = 0;
    TavSuperFXExec();
    EXPECT_EQ(Memory.SRAM[0x40], 0);
    EXPECT_EQ(GSU.SfxSFR & SFR_GO, SFR_GO);
    Settings.HasSuperFX = 1;
    TavSuperFXExec();
    EXPECT_EQ(Memory.SRAM[0x40], 0x5A);
}

// Through the 65c816's bus: a 16-bit store to $301E completes R15 before
// $301F starts the program, and one to $3030 runs it before $3031.
TEST_F(GsuTest, MainCpuWordStoresReachThePort)
{
    std::vector<uintptr_t> maps(Memory.ReadMap, Memory.ReadMap + TAV_BLOCKS);
    maps.insert(maps.end(), Memory.WriteMap, Memory.WriteMap + TAV_BLOCKS);
    Memory.SuperFXROMMap();
    Code(0x1234, IBT(4, 5) + STOP + NOP);
    Memory.ROM[kBank0 + 0x1234] = 0xA4;
    TavSetWord(0x1234, 0x00301E);
    EXPECT_EQ(GSU.SfxPIPE, 0xA4u);
    EXPECT_EQ(Reg(15), 0x1235u);
    TavSetWord(0x0020, 0x003030);
    EXPECT_EQ(Reg(4), 5u);
    EXPECT_EQ(TavGetByte(0x003030) & 0x20, 0);
    std::copy(maps.begin(), maps.begin() + TAV_BLOCKS, Memory.ReadMap);
    std::copy(maps.begin() + TAV_BLOCKS, maps.end(), Memory.WriteMap);
}

TEST_F(GsuTest, ProgramBankPermission)
{
    Memory.SRAM[0x0010] = 0xA5;  // IBT R5,#$33 ; STOP in RAM bank $70
    Memory.SRAM[0x0011] = 0x33;
    Memory.SRAM[0x0012] = 0x00;
    W(0x303A, 0x10);  // only the ROM banks
    W(0x3034, 0x70);
    Start(0x10);
    TavSuperFXExec();
    EXPECT_EQ(Reg(5), 0u);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
    W(0x303A, 0x08);
    TavSuperFXExec();
    EXPECT_EQ(Reg(5), 0x33u);
    EXPECT_EQ(R(0x3030) & 0x20, 0);
    // $74 counts as $70-$7F but reads ROM.
    Memory.ROM[0x340000 + 0x20] = 0xA6;
    Memory.ROM[0x340000 + 0x21] = 0x44;
    W(0x303A, 0x10);
    W(0x3034, 0x74);
    Start(0x20);
    TavSuperFXExec();
    EXPECT_EQ(Reg(6), 0u);
    W(0x303A, 0x08);
    TavSuperFXExec();
    EXPECT_EQ(Reg(6), 0x44u);
}

// ---------------------------------------------------------------------------
// Pipeline and control flow

TEST_F(GsuTest, IwtIntoR15RunsItsDelaySlot)
{
    Code(0x1234, IBT(2, 7) + STOP + NOP);
    RunAt(0x100, IWT(15, 0x1234) + INC(1) + INC(3) + STOP + NOP);
    EXPECT_EQ(Reg(1), 1u);  // the delay slot
    EXPECT_EQ(Reg(3), 0u);  // skipped
    EXPECT_EQ(Reg(2), 7u);
}

TEST_F(GsuTest, BranchZeroRunsTheSlotTwiceAndDelaySlotTakesTargetOperands)
{
    RunAt(0x100, B(0x05, 0) + INC(1) + STOP + NOP);
    EXPECT_EQ(Reg(1), 2u);
    // A taken branch whose slot is IBT takes its immediate at the target.
    Code(0x300, Bytes{0x42} + STOP + NOP);
    RunAt(0x2FC, B(0x05, 0x300 - 0x2FE) + Bytes{0xA3} + STOP);
    EXPECT_EQ(Reg(3), 0x42u);
}

TEST_F(GsuTest, StopLeavesTheByteAfterItInThePipeline)
{
    // At the top level: pipeline = the byte after STOP, R15 one past it.
    RunAt(0x100, STOP + Bytes{0x77});
    EXPECT_EQ(GSU.SfxPIPE & 0xFF, 0x77u);
    EXPECT_EQ(Reg(15), 0x102u);
    // In the delay slot of a branch not taken, at S: pipeline = S + 2, R15 = S + 3.
    RunAt(0x200, Bytes{0x60} /* SUB R0: Z */ + NOP + B(0x08, 0x10) + STOP + Bytes{0x11, 0x22});
    EXPECT_EQ(GSU.SfxPIPE & 0xFF, 0x22u);
    EXPECT_EQ(Reg(15), 0x204u + 3);
    // Resuming runs the byte left in the pipeline.
    Code(0x300, STOP + INC(7) + STOP + NOP);
    Start(0x300);
    TavSuperFXExec();
    EXPECT_EQ(Reg(7), 0u);
    W(0x3030, 0x20);
    EXPECT_EQ(Reg(7), 1u);
}

TEST_F(GsuTest, LinkLoopCacheAndLjmp)
{
    RunAt(0x400, NOP + LINK(4) + STOP + NOP);
    EXPECT_EQ(Reg(11), 0x401u + 5);

    // LOOP with R12 = 1 falls through with Z set; with R12 = 0 it branches to R13
    // with S set; the byte after LOOP runs both times.
    for (uint16_t r12 : {1, 0}) {
        SCOPED_TRACE(r12);
        SetReg(12, r12);
        SetReg(13, 0x520);
        SetReg(1, 0);
        Code(0x520, STOP + NOP);
        RunAt(0x500, LOOP + INC(1) + INC(1) + STOP + NOP);
        EXPECT_EQ(Reg(12), r12 ? 0u : 0xFFFFu);
        EXPECT_EQ(Reg(1), r12 ? 2u : 1u);
        // The flags, with a slot that leaves them alone.
        SetReg(12, r12);
        RunAt(0x500, LOOP + NOP + STOP + NOP);
        const uint8_t sfr = R(0x3030);
        EXPECT_EQ(sfr & 0x02, r12 ? 0x02 : 0);
        EXPECT_EQ(sfr & 0x08, r12 ? 0 : 0x08);
    }

    // Two CACHEs in different blocks: CBR follows only the first.
    GSU.SfxCacheActive = 0;
    GSU.SfxCBR = 0;
    RunAt(0x600, CACHE + NOP + Bytes(0x20, 0x01) + CACHE + STOP + NOP);
    EXPECT_EQ(GSU.SfxCBR, 0x600u);
    EXPECT_EQ(GSU.SfxCacheActive, 1u);

    // LJMP: bank from R8, offset from the source register; the delay slot
    // comes from the old bank, and the cache base follows the new address.
    Memory.ROM[0x010000 + 0x0123] = 0xA9;  // bank $41 offset $123: IBT R9,#$55 ; STOP
    Memory.ROM[0x010000 + 0x0124] = 0x55;
    SetReg(8, 0x41 | 0x80);
    SetReg(0, 0x0123);
    RunAt(0x700, ALT1 + Bytes{0x98} + INC(2) + STOP + NOP);
    EXPECT_EQ(R(0x3034), 0x41);
    EXPECT_EQ(Reg(9), 0x55u);
    EXPECT_EQ(Reg(2), 1u);
    EXPECT_EQ(GSU.SfxCBR, 0x0120u);
    W(0x3034, 0x00);
}

TEST_F(GsuTest, TwoCachesAfterLjmpIntoTheSameBlock)
{
    GSU.SfxCBR = 0x0800;
    GSU.SfxCacheActive = 1;
    SetReg(8, 0x00);
    SetReg(0, 0x080C);
    Code(0x080C, NOP + NOP + NOP + NOP + CACHE + STOP + NOP);
    RunAt(0x700, ALT1 + Bytes{0x98} + NOP);
    // LJMP found CBR already on its block and left the cache inactive, so the
    // next CACHE, in the next block, moved CBR.
    EXPECT_EQ(GSU.SfxCBR, 0x0810u);
    EXPECT_EQ(GSU.SfxCacheActive, 1u);
}

// The prefix rules, each as a short program.
TEST_F(GsuTest, PrefixTable)
{
    struct Case {
        const char* what;
        Bytes code;
        int reg;
        uint32_t want;
    };
    const Case cases[] = {
        // ALT1 then ALT2 gives the ALT3 page: ADC #n.
        {"ALT1 ALT2 ADD", IBT(0, 5) + ALT1 + ALT2 + ADD(3) + STOP, 0, 8},
        {"ALT state is 0 after", IBT(0, 5) + ALT2 + ADD(3) + ADD(3) + STOP, 0, 8},
        {"WITH R3, ALT1, TO R5 is MOVE", IBT(3, 0x21) + WITH(3) + ALT1 + TO(5) + STOP, 5, 0x21},
        {"WITH R15, ALT1, TO R5 is TO", IBT(0, 2) + WITH(15) + ALT1 + TO(5) + ADD(0) + STOP, 5, 0x0106 + 2},
        {"FROM R15 reads A + 1", FROM(15) + ADD(0) + STOP, 0, 0x0102},
        {"FROM R15, TO R4 reads again", FROM(15) + TO(4) + ADD(0) + STOP, 4, 0x0103},
        {"TO R3 FROM R4", IBT(4, 9) + IBT(0, 1) + TO(3) + FROM(4) + ADD(0) + STOP, 3, 10},
        {"MOVES sets flags, CY stays", IBT(4, -1) + WITH(6) + FROM(4) + STOP, 6, 0xFFFF},
        {"WITH R2 alone: SUB into R2", IBT(2, 7) + IBT(1, 3) + WITH(2) + Bytes{0x61} + STOP, 2, 4},
        {"WITH R14 MOVE", IBT(1, 3) + WITH(1) + TO(14) + STOP, 14, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TavSuperFXPowerOn();
        TavResetSuperFX();
        W(0x303A, 0x18);
        RunAt(0x100, c.code + NOP);
        EXPECT_EQ(Reg(c.reg), c.want);
        EXPECT_EQ(GSU.SfxSREG, 0u);
        EXPECT_EQ(GSU.SfxDREG, 0u);
        EXPECT_EQ(GSU.SfxSFR & 0x300, 0u);
    }
}

TEST_F(GsuTest, R15MovesRunTheNextByteTwice)
{
    // WITH R15, TO R15 (MOVE R15, R15) and WITH R15, FROM R15 (MOVES).
    for (uint8_t second : {0x1F, 0xBF}) {
        SCOPED_TRACE(second);
        SetReg(1, 0);
        RunAt(0x100, WITH(15) + Bytes{second} + INC(1) + STOP + NOP);
        EXPECT_EQ(Reg(1), 2u);
    }
    // MOVES R15, R15 sets the flags from its value.
    RunAt(0x100, WITH(15) + Bytes{0xBF} + STOP + NOP);
    EXPECT_EQ(GSU.SfxSignZero, 0x102u);
    // TO R15 before NOP continues at the address last stored in R15's slot
    // (0x101, left by the port), so the NOP there runs twice.
    SetReg(1, 0);
    RunAt(0x100, TO(15) + NOP + INC(1) + STOP + NOP);
    EXPECT_EQ(Reg(1), 2u);
}

// ---------------------------------------------------------------------------
// Arithmetic, flags through SFR and through the branches

struct ArithCase {
    const char* what;
    Bytes code;  // the instruction, with its prefixes
    uint16_t r0, r1, r6, r7, r8;
    uint8_t carryIn;
    int dst;  // -1: no register to check
    uint32_t result;
    int cy, ov, s, z;  // -1: not checked (unchanged from the preset 0)
};

class GsuArith : public GsuTest, public ::testing::WithParamInterface<ArithCase> {};

TEST_P(GsuArith, ResultAndFlags)
{
    const ArithCase& c = GetParam();
    // The flag branches after the instruction: 06 BGE .. 0F BVS.
    for (int branch = 0x05; branch <= 0x10; branch++) {
        TavSuperFXPowerOn();
        TavResetSuperFX();
        W(0x303A, 0x18);
        SetReg(0, c.r0);
        SetReg(1, c.r1);
        SetReg(6, c.r6);
        SetReg(7, c.r7);
        SetReg(8, c.r8);
        GSU.SfxCarry = c.carryIn;
        // instr ; Bxx +5 ; NOP ; IBT R10,#1 ; STOP ; NOP ; (target) STOP ; NOP
        Bytes prog = c.code;
        if (branch <= 0x0F)
            prog = prog + B(uint8_t(branch), 5) + NOP + IBT(10, 1) + STOP + NOP + STOP + NOP;
        else
            prog = prog + STOP + NOP;
        RunAt(0x100, prog);
        if (branch == 0x10) {
            if (c.dst >= 0) {
                EXPECT_EQ(Reg(c.dst), c.result) << c.what;
            }
            const uint8_t sfr = R(0x3030);
            if (c.cy >= 0) {
                EXPECT_EQ((sfr >> 2) & 1, c.cy) << c.what << " CY";
            }
            if (c.ov >= 0) {
                EXPECT_EQ((sfr >> 4) & 1, c.ov) << c.what << " OV";
            }
            if (c.s >= 0) {
                EXPECT_EQ((sfr >> 3) & 1, c.s) << c.what << " S";
            }
            if (c.z >= 0) {
                EXPECT_EQ((sfr >> 1) & 1, c.z) << c.what << " Z";
            }
            continue;
        }
        if (branch == 0x05)
            continue;
        const int cy = c.cy < 0 ? 0 : c.cy, ov = c.ov < 0 ? 0 : c.ov, s = c.s < 0 ? 0 : c.s, z = c.z < 0 ? 0 : c.z;
        bool taken = false;
        switch (branch) {
        case 0x06: taken = s == ov; break;
        case 0x07: taken = s != ov; break;
        case 0x08: taken = !z; break;
        case 0x09: taken = z; break;
        case 0x0A: taken = !s; break;
        case 0x0B: taken = s; break;
        case 0x0C: taken = !cy; break;
        case 0x0D: taken = cy; break;
        case 0x0E: taken = !ov; break;
        case 0x0F: taken = ov; break;
        }
        EXPECT_EQ(Reg(10), taken ? 0u : 1u) << c.what << " branch " << std::hex << branch;
    }
}

const ArithCase kArith[] = {
    {"ADD carry out", ADD(1), 0xFFFF, 0x0001, 0, 0, 0, 0, 0, 0x0000, 1, 0, 0, 1},
    {"ADD overflow", ADD(1), 0x7FFF, 0x0001, 0, 0, 0, 0, 0, 0x8000, 0, 1, 1, 0},
    {"ADC carry in", ALT1 + ADD(1), 0xFFFF, 0x0000, 0, 0, 0, 1, 0, 0x0000, 1, 0, 0, 1},
    {"ADD #15", ALT2 + ADD(15), 0x0001, 0, 0, 0, 0, 0, 0, 0x0010, 0, 0, 0, 0},
    {"ADD R15 live", ADD(15), 0x0001, 0, 0, 0, 0, 0, 0, 0x0102, 0, 0, 0, 0},
    {"SUB borrow", Bytes{0x61}, 0x0000, 0x0001, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 1, 0},
    {"SUB overflow", Bytes{0x61}, 0x8000, 0x0001, 0, 0, 0, 0, 0, 0x7FFF, 1, 1, 0, 0},
    {"SBC no carry", ALT1 + Bytes{0x61}, 0x0005, 0x0005, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 1, 0},
    {"SBC carry", ALT1 + Bytes{0x61}, 0x0005, 0x0005, 0, 0, 0, 1, 0, 0x0000, 1, 0, 0, 1},
    {"SUB #3", ALT2 + Bytes{0x63}, 0x0003, 0, 0, 0, 0, 0, 0, 0x0000, 1, 0, 0, 1},
    {"CMP writes nothing", TO(5) + ALT3 + Bytes{0x61}, 0x0003, 0x0004, 0, 0, 0, 0, 5, 0x0000, 0, 0, 1, 0},
    {"DIV2 of FFFF", ALT1 + Bytes{0x96}, 0xFFFF, 0, 0, 0, 0, 0, 0, 0x0000, 1, -1, 0, 1},
    {"ASR of FFFF", Bytes{0x96}, 0xFFFF, 0, 0, 0, 0, 0, 0, 0xFFFF, 1, -1, 1, 0},
    {"DIV2 of FFFE", ALT1 + Bytes{0x96}, 0xFFFE, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, -1, 1, 0},
    {"ROL", ROL, 0x8000, 0, 0, 0, 0, 1, 0, 0x0001, 1, -1, 0, 0},
    {"ROR", Bytes{0x97}, 0x0001, 0, 0, 0, 0, 1, 0, 0x8000, 1, -1, 1, 0},
    {"LSR", LSR, 0x0001, 0, 0, 0, 0, 0, 0, 0x0000, 1, -1, 0, 1},
    {"MULT signed", Bytes{0x81}, 0x0080, 0x0080, 0, 0, 0, 0, 0, 0x4000, 0, 0, 0, 0},
    {"MULT negative", Bytes{0x81}, 0x00FF, 0x0001, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 1, 0},
    {"UMULT", ALT1 + Bytes{0x81}, 0x00FF, 0x00FF, 0, 0, 0, 0, 0, 0xFE01, 0, 0, 1, 0},
    {"MULT low bytes only", Bytes{0x81}, 0x12FF, 0x3401, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 1, 0},
    {"FMULT", Bytes{0x9F}, 0x4000, 0, 0x4000, 0, 0, 0, 0, 0x1000, 0, -1, 0, 0},
    {"FMULT -1", Bytes{0x9F}, 0xFFFF, 0, 0x0001, 0, 0, 0, 0, 0xFFFF, 1, -1, 1, 0},
    {"FMULT 8000", Bytes{0x9F}, 0x8000, 0, 0x8000, 0, 0, 0, 0, 0x4000, 0, -1, 0, 0},
    {"LMULT high", ALT1 + Bytes{0x9F}, 0x1234, 0, 0x0010, 0, 0, 0, 0, 0x0001, 0, -1, 0, 0},
    {"LMULT low in R4", ALT1 + Bytes{0x9F}, 0x1234, 0, 0x0010, 0, 0, 0, 4, 0x2340, 0, -1, 0, 0},
    {"LMULT TO R4 keeps the high word", TO(4) + ALT1 + Bytes{0x9F}, 0x1234, 0, 0x0010, 0, 0, 0, 4, 0x0001, 0, -1, 0, 0},
    {"WITH R4 LMULT keeps the high word", IWT(4, 0xFFFF) + WITH(4) + ALT1 + Bytes{0x9F}, 0, 0, 0x0800, 0, 0, 0, 4,
     0xFFFF, 1, -1, 1, 0},
    {"MERGE 8000", Bytes{0x70}, 0, 0, 0, 0x8000, 0x0000, 0, 0, 0x8000, 1, 1, 1, 1},
    {"MERGE 0F0F", Bytes{0x70}, 0, 0, 0, 0x0F00, 0x0F00, 0, 0, 0x0F0F, 0, 0, 0, 0},
    {"MERGE 2000", Bytes{0x70}, 0, 0, 0, 0x2000, 0x0000, 0, 0, 0x2000, 1, 0, 0, 1},
    {"LOB sign", Bytes{0x9E}, 0x1280, 0, 0, 0, 0, 0, 0, 0x0080, -1, -1, 1, 0},
    {"LOB zero", Bytes{0x9E}, 0x1200, 0, 0, 0, 0, 0, 0, 0x0000, -1, -1, 0, 1},
    {"HIB sign", Bytes{0xC0}, 0x80FF, 0, 0, 0, 0, 0, 0, 0x0080, -1, -1, 1, 0},
    {"HIB zero", Bytes{0xC0}, 0x00FF, 0, 0, 0, 0, 0, 0, 0x0000, -1, -1, 0, 1},
    {"SEX", Bytes{0x95}, 0x1280, 0, 0, 0, 0, 0, 0, 0xFF80, -1, -1, 1, 0},
    {"SEX positive", Bytes{0x95}, 0xFF7F, 0, 0, 0, 0, 0, 0, 0x007F, -1, -1, 0, 0},
    {"SWAP", Bytes{0x4D}, 0x1234, 0, 0, 0, 0, 0, 0, 0x3412, -1, -1, 0, 0},
    {"NOT", Bytes{0x4F}, 0x0000, 0, 0, 0, 0, 1, 0, 0xFFFF, 1, 0, 1, 0},
    {"BIC #15", ALT3 + Bytes{0x7F}, 0xFFFF, 0, 0, 0, 0, 1, 0, 0xFFF0, 1, 0, 1, 0},
    {"ALT2 70 is MERGE", ALT2 + Bytes{0x70}, 0, 0, 0, 0x2000, 0x0000, 0, 0, 0x2000, 1, 0, 0, 1},
    {"AND #1 keeps CY", ALT2 + Bytes{0x71}, 0xFFFF, 0, 0, 0, 0, 1, 0, 0x0001, 1, 0, 0, 0},
    {"AND R1", Bytes{0x71}, 0xF0F0, 0x0FF0, 0, 0, 0, 1, 0, 0x00F0, 1, 0, 0, 0},
    {"OR R1", Bytes{0xC1}, 0xF000, 0x000F, 0, 0, 0, 0, 0, 0xF00F, 0, 0, 1, 0},
    {"XOR #3", ALT3 + Bytes{0xC3}, 0x0003, 0, 0, 0, 0, 0, 0, 0x0000, 0, 0, 0, 1},
    {"INC wraps", INC(1), 0, 0xFFFF, 0, 0, 0, 1, 1, 0x0000, 1, 0, 0, 1},
    {"INC R1 after TO R5", TO(5) + INC(1), 0, 0x0004, 0, 0, 0, 0, 5, 0x0000, 0, 0, 0, 0},
    {"DEC", Bytes{0xE1}, 0, 0x0000, 0, 0, 0, 0, 1, 0xFFFF, 0, 0, 1, 0},
};
void PrintTo(const ArithCase& c, std::ostream* os) { *os << c.what; }
INSTANTIATE_TEST_SUITE_P(Cases, GsuArith, ::testing::ValuesIn(kArith), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; p++) {
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
});

// ---------------------------------------------------------------------------
// Plain against threaded

struct Snapshot {
    SGsuState gsu;
    std::vector<uint8_t> ram;
};

void Prime(uint32_t index, uint32_t seed)
{
    std::mt19937 rng(seed);
    TavSuperFXPowerOn();
    for (uint32_t i = 0; i < 0x200; i++)
        Memory.ROM[kBank0 + 0x1000 + i] = uint8_t(rng());
    for (uint32_t i = 0; i < TAV_SRAM_SIZE; i++)
        Memory.SRAM[i] = uint8_t(i * 7 + seed);
    for (uint32_t& r : GSU.SfxR)
        r = rng() & 0xFFFF;
    GSU.SfxR[13] = 0x1040;
    GSU.SfxCarry = rng() & 1;
    GSU.SfxOverflow = rng() & 1;
    GSU.SfxSignZero = rng() & 0xFFFF;
    GSU.SfxB = rng() & 1;
    GSU.SfxSFR = SFR_GO;
    GSU.SfxPBR = 0;
    GSU.SfxROMBR = rng() & 0x3F;
    GSU.SfxRAMBR = rng() & 3;
    GSU.SfxCOLR = rng() & 0xFF;
    GSU.SfxPOR = rng() & 0x1F;
    GSU.SfxSCMR = 0x18 | (rng() & 0x27);
    GSU.SfxSCBR = rng() & 0xFF;
    GSU.SfxRomBuffer = (GSU.SfxROMBR << 16) | GSU.SfxR[14];
    GSU.SfxLastRamAdr = rng() & 0x3FFFF;
    SfxCPB = SfxMemTable[0];
    SfxCROM = SfxMemTable[GSU.SfxROMBR];
    FxPreparePlot();
    FxRun = SFxRun{};
    FxRun.pc = 0x1001;
    FxRun.pipe = index & 0xFF;
    FxRun.alt = index >> 8;
    FxRun.sreg = rng() & 15;
    FxRun.dreg = rng() & 15;
    NumberOfOpcodes = 1000;
}

Snapshot Take()
{
    FXEndLoop();
    return {GSU, std::vector<uint8_t>(Memory.SRAM, Memory.SRAM + TAV_SRAM_SIZE)};
}

TEST_F(GsuTest, PlainAndThreadedHandlersAgreeOnEverySlot)
{
    for (uint32_t i = 0; i < 1024; i++) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            Prime(i, seed * 1000 + i);
            FxTable[i]();
            const Snapshot plain = Take();
            Prime(i, seed * 1000 + i);
            FxTabled[i]();
            Snapshot threaded = Take();
            ASSERT_TRUE(plain.ram == threaded.ram) << "slot " << std::hex << i;
            if ((i & 0xFF) == 0) {
                // STOP: the plain handler leaves 00 in the pipeline for the
                // threaded one to run; nothing else differs.
                EXPECT_EQ(plain.gsu.SfxPIPE & 0xFF, 0u);
                threaded.gsu.SfxPIPE = plain.gsu.SfxPIPE;
            }
            ASSERT_EQ(std::memcmp(&plain.gsu, &threaded.gsu, sizeof(SGsuState)), 0)
                << "slot " << std::hex << i << " " << FxKindName[size_t(FxKindOf(i & 255, i >> 8))]
                << SlotDiff(plain.gsu, threaded.gsu);
        }
    }
}

TEST_F(GsuTest, PlainAndThreadedPlotRoutinesAgree)
{
    for (uint32_t i = 0; i < 64; i++) {
        for (uint32_t seed : {7u, 8u}) {
            Prime(0x4C, seed * 100 + i);
            GSU.SfxSCMR = 0x18 | (i & 3);
            GSU.SfxPOR = i >> 2;
            FxPreparePlot();
            GSU.SfxR[1] = (GSU.SfxR[1] & 0xFF00) | 0x30;  // on screen at every height
            GSU.SfxR[2] &= 0xFF3F;
            const SGsuState start = GSU;
            PLOTJmpa[i]();
            const Snapshot plain = Take();
            Prime(0x4C, seed * 100 + i);
            GSU = start;
            FxPreparePlot();
            PLOTJmpb[i]();
            const Snapshot threaded = Take();
            ASSERT_TRUE(plain.ram == threaded.ram) << i;
            ASSERT_EQ(std::memcmp(&plain.gsu, &threaded.gsu, sizeof(SGsuState)), 0) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Budget

TEST_F(GsuTest, BudgetSplitsARunAcrossLinesToTheSameEnd)
{
    // R1 counts 600 times round a branch loop, then STOP.
    const Bytes prog = IWT(2, 600) + INC(1) + Bytes{0xE2} /* DEC R2 */ + B(0x08, -4) + NOP + STOP + NOP;
    RunAt(0x100, prog);
    R(0x3030);  // the split run reads SFR, which rebuilds it
    const SGsuState whole = GSU;
    EXPECT_EQ(Reg(1), 600u);

    TavSuperFXPowerOn();
    TavResetSuperFX();
    W(0x303A, 0x18);
    WinterGold = 1;
    Code(0x100, prog);
    Start(0x100);
    int lines = 0;
    while ((R(0x3030) & 0x20) && lines < 100) {
        TavSuperFXExec();
        lines++;
    }
    EXPECT_GT(lines, 4);
    EXPECT_EQ(std::memcmp(&whole, &GSU, sizeof GSU), 0) << SlotDiff(whole, GSU);
    // CLSR bit 0 cannot be set through the port: the budget stays 350.
    W(0x3039, 0x01);
    EXPECT_EQ(R(0x3039), 0);
}

TEST_F(GsuTest, BudgetEndsTheRunAfter351BranchSteps)
{
    WinterGold = 1;
    // BRA to itself with INC R1 in the delay slot: one step per branch.
    RunAt(0x100, B(0x05, -2) + INC(1));
    EXPECT_EQ(Reg(1), 351u);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(GsuTest, NestedDelaySlotsAreCappedAndTheRunGoesOn)
{
    // BRA in the delay slot of BRA in the delay slot ...: every branch byte
    // is also the next one's displacement.
    Bytes chain(1000, 0x05);
    RunAt(0x100, chain);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);  // ended with GO set
    const uint32_t r15 = Reg(15);
    TavSuperFXExec();
    EXPECT_NE(Reg(15), r15);  // and goes on from where it stopped
    // A long prefix chain ends the same way, and the instruction after it
    // still runs with the prefix's page once the run resumes.
    TavSuperFXPowerOn();
    TavResetSuperFX();
    W(0x303A, 0x18);
    Bytes alts(300, 0x3D);
    RunAt(0x100, IBT(0, 5) + IBT(1, 1) + alts + ADD(1) + STOP + NOP);
    for (int i = 0; i < 20 && (R(0x3030) & 0x20); i++)
        TavSuperFXExec();
    EXPECT_EQ(R(0x3030) & 0x20, 0);
    EXPECT_EQ(Reg(0), 5u + 1 + 0);  // ADC R1 with CY 0
}

// A loop without a branch, a jump through R15: a time-slice title's run
// ends on its budget like any other.
TEST_F(GsuTest, JumpOnlyLoopEndsOnTheBudget)
{
    WinterGold = 1;
    RunAt(0x100, IWT(15, 0x100) + INC(1));  // R1 counts every second step
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
    EXPECT_EQ(Reg(1), 351u / 2);
    TavSuperFXExec();
    EXPECT_EQ(Reg(1), 351u);
    // The same through JMP.
    SetReg(1, 0);
    RunAt(0x200, IWT(8, 0x203) + JMP(8) + INC(1));
    EXPECT_EQ(Reg(1), 350u / 2);
}

// A program that never stops runs for a frame of GSU time (one step per
// master clock of a PAL frame), then a line's budget a call; a new program
// counter gives the next program its frame again.
TEST_F(GsuTest, EndlessProgramGoesOnALineAtATime)
{
    const Bytes endless = IWT(15, 0x100) + INC(1);  // R1 counts every second step
    constexpr uint32_t kFrameSteps = 1362 * 312 + 1;
    RunAt(0x100, endless);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
    EXPECT_EQ(Reg(1), (kFrameSteps / 2) & 0xFFFF);
    TavSuperFXExec();
    TavSuperFXExec();
    EXPECT_EQ(Reg(1), (kFrameSteps / 2 + 351) & 0xFFFF);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
    // A program that stops after more steps than a line's budget runs to
    // its end in one call.
    SetReg(1, 0);
    RunAt(0x200, IWT(2, 600) + INC(1) + Bytes{0xE2} /* DEC R2 */ + B(0x08, -4) + NOP + STOP + NOP);
    EXPECT_EQ(Reg(1), 600u);
    EXPECT_EQ(R(0x3030) & 0x20, 0);
    // Started by the 65c816's store to SFR, the endless program returns the
    // same way, the first store after a frame, the next after a line.
    Code(0x100, endless);
    W(0x301E, 0x00);
    W(0x301F, 0x01);
    W(0x3030, 0x00);
    SetReg(1, 0);
    W(0x3030, 0x20);
    EXPECT_EQ(Reg(1), (kFrameSteps / 2) & 0xFFFF);
    W(0x3030, 0x20);
    W(0x3030, 0x20);
    EXPECT_EQ(Reg(1), (kFrameSteps / 2 + 351) & 0xFFFF);
    EXPECT_EQ(R(0x3030) & 0x20, 0x20);
}

// A program already going on a line at a time that the nesting cap cuts off
// has not stopped: the next run still has a line's budget, not a frame's.
TEST_F(GsuTest, NestingCapLeavesAnOverrunProgramALineAtATime)
{
    // Four rounds of 65,536 DEC R2/BNE: more steps than a frame's budget.
    Bytes overrun;
    for (int i = 0; i < 4; i++)
        overrun = overrun + Bytes{0xE2} + B(0x08, -3) + NOP;
    // Then more ALT1 than the cap takes, and R1 counting every second step.
    const Bytes prog = overrun + Bytes(100, 0x3D) + NOP + IWT(15, 0x175) + INC(1);
    ASSERT_EQ(0x100 + overrun.size() + 101, 0x175u);
    SetReg(2, 0);
    RunAt(0x100, prog);
    for (int i = 0; i < 1000 && Reg(1) == 0; i++)
        TavSuperFXExec();
    EXPECT_GT(Reg(1), 0u);
    EXPECT_LE(Reg(1), 351u / 2);
}

TEST_F(GsuTest, FetchesWrapInsideTheirBank)
{
    // The last bank of the ROM view and RAM: a program running off the end
    // of the bank continues at its start.
    Memory.SRAM[0xFFFF] = 0xD3;  // INC R3
    Memory.SRAM[0x0000] = 0x00;  // STOP
    W(0x3034, 0x73);
    Start(0xFFFF);
    TavSuperFXExec();
    EXPECT_EQ(Reg(3), 1u);
    Memory.ROM[0x3F0000 + 0xFFFF] = 0xD4;  // bank $7F
    W(0x3034, 0x7F);
    Start(0xFFFF);
    TavSuperFXExec();
    EXPECT_EQ(Reg(4), 1u);
    // RAMBR 3 and SCBR 255 stay inside the 64 KB of GSU RAM.
    W(0x3034, 0x00);
    W(0x303C, 3);
    W(0x3038, 0xFF);
    W(0x303A, 0x3F);  // 8 bits per pixel, OBJ layout: (255, 255) is on screen
    SetReg(1, 0xFFFF);
    SetReg(2, 0xFFFF);
    SetReg(5, 0xFFFF);
    RunAt(0x100, IWT(0, 0xABCD) + Bytes{0x35} /* STW (R5) */ + Bytes{0x4C} + ALT1 + Bytes{0x4C} + STOP + NOP);
    EXPECT_EQ(Memory.SRAM[0xFFFF], 0xCD);
    EXPECT_EQ(Memory.SRAM[0xFFFE], 0xAB);
}

// ---------------------------------------------------------------------------
// Memory and immediate instructions

TEST_F(GsuTest, WordAccessesPairTheAddressWithItsXor1)
{
    GSU.SfxSignZero = 0x8000;
    GSU.SfxCarry = 1;
    GSU.SfxOverflow = 1;
    SetReg(1, 0x1235);
    SetReg(0, 0xBEEF);
    RunAt(0x100, Bytes{0x31} /* STW (R1) */ + TO(3) + Bytes{0x41} /* LDW (R1) */ + STOP + NOP);
    EXPECT_EQ(Memory.SRAM[0x1235], 0xEF);
    EXPECT_EQ(Memory.SRAM[0x1234], 0xBE);
    EXPECT_EQ(Reg(3), 0xBEEFu);
    Memory.SRAM[0xFFFF] = 0x11;
    Memory.SRAM[0xFFFE] = 0x22;
    Memory.SRAM[0x0000] = 0x33;
    SetReg(1, 0xFFFF);
    RunAt(0x100, TO(4) + Bytes{0x41} + TO(5) + ALT1 + Bytes{0x41} /* LDB */ + STOP + NOP);
    EXPECT_EQ(Reg(4), 0x2211u);
    EXPECT_EQ(Reg(5), 0x11u);
    // No flag moved.
    EXPECT_EQ(GSU.SfxSignZero, 0x8000u);
    EXPECT_EQ(GSU.SfxCarry, 1u);
    EXPECT_EQ(GSU.SfxOverflow, 1u);
}

TEST_F(GsuTest, SbkStoresWhereTheLastAccessWas)
{
    SetReg(1, 0x2001);
    SetReg(0, 0x1234);
    RunAt(0x100, ALT1 + Bytes{0x31} /* STB (R1) */ + IWT(0, 0xABCD) + Bytes{0x90} /* SBK */ + STOP + NOP);
    EXPECT_EQ(Memory.SRAM[0x2001], 0xCD);
    EXPECT_EQ(Memory.SRAM[0x2000], 0xAB);
    // LDW, then RAMB to another bank: SBK keeps to the bank of the LDW.
    SetReg(2, 0x0300);
    SetReg(4, 5);
    RunAt(0x100,
          TO(6) + Bytes{0x42} + FROM(4) + ALT2 + Bytes{0xDF} /* RAMB */ + IWT(0, 0x5566) + Bytes{0x90} + STOP + NOP);
    EXPECT_EQ(GSU.SfxRAMBR, 1u);  // 5 AND 3
    EXPECT_EQ(GSU.SfxLastRamAdr, 0x0300u);
    EXPECT_EQ(Memory.SRAM[0x0300], 0x66);
    EXPECT_EQ(Memory.SRAM[0x0301], 0x55);
}

// The bank accessors: banks 1-3 show bank 0's bytes, words are little-endian
// at offset and offset + 1, and the offset wraps inside the 64 KB.
TEST_F(GsuTest, RamBankAccessorsShareTheOneRam)
{
    sfxaccessbankw16(0x1234, 0xBEEF);
    EXPECT_EQ(Memory.SRAM[0x1234], 0xEF);
    EXPECT_EQ(Memory.SRAM[0x1235], 0xBE);
    EXPECT_EQ(sfxaccessbankr16b(0x1234), 0xBEEFu);
    EXPECT_EQ(sfxaccessbankr8c(0x1235), 0xBEu);
    sfxaccessbankw16d(0xFFFF, 0x5566);
    EXPECT_EQ(Memory.SRAM[0xFFFF], 0x66);
    EXPECT_EQ(Memory.SRAM[0x0000], 0x55);
    EXPECT_EQ(sfxaccessbankr16(0xFFFF), 0x5566u);
    sfxaccessbankw8b(0x20000, 0x77);
    EXPECT_EQ(sfxaccessbankr8d(0), 0x77u);
}

TEST_F(GsuTest, RomBufferMovesOnlyWithR14Writes)
{
    Memory.ROM[kBank0 + 0x0010] = 0x11;            // bank $00
    Memory.ROM[kBank0 + 0x50000 + 0x0010] = 0x55;  // bank $05
    Memory.ROM[kBank0 + 0x50000 + 0x0011] = 0x56;
    // ROMB (source 0x85 selects bank 5), GETB still reads bank 0; after IWT R14 bank 5.
    RunAt(0x100, IWT(14, 0x10) + IWT(0, 0x85) + ALT3 + Bytes{0xDF} + TO(1) + Bytes{0xEF} + IWT(14, 0x10) + TO(2) +
                     Bytes{0xEF} + INC(14) + TO(3) + Bytes{0xEF} + STOP + NOP);
    EXPECT_EQ(R(0x3036), 5);
    EXPECT_EQ(Reg(1), 0x11u);
    EXPECT_EQ(Reg(2), 0x55u);
    EXPECT_EQ(Reg(3), 0x56u);  // INC R14 moved it too
    // The port moves neither: ROMBR and R14 written by the 65c816.
    W(0x3036, 0x00);
    SetReg(14, 0x0011);
    RunAt(0x100, TO(4) + Bytes{0xEF} + STOP + NOP);
    EXPECT_EQ(Reg(4), 0x56u);
}

TEST_F(GsuTest, GetbForms)
{
    Memory.ROM[kBank0 + 0x20] = 0xAB;
    Memory.ROM[kBank0 + 0x21] = 0x80;
    SetReg(0, 0x1234);
    RunAt(0x100, IWT(14, 0x20) + TO(1) + ALT1 + Bytes{0xEF} + TO(2) + ALT2 + Bytes{0xEF} + INC(14) + TO(3) + ALT3 +
                     Bytes{0xEF} + TO(5) + Bytes{0xEF} + STOP + NOP);
    EXPECT_EQ(Reg(1), 0xAB34u);
    EXPECT_EQ(Reg(2), 0x12ABu);
    EXPECT_EQ(Reg(3), 0xFF80u);
    EXPECT_EQ(Reg(5), 0x0080u);
}

TEST_F(GsuTest, ShortAndLongAbsoluteAccesses)
{
    // SMS (0x10),R15 with the SMS opcode at 0x0100 stores 0x0101 at 0x20.
    RunAt(0xFF, ALT2 + Bytes{0xAF, 0x10} + STOP + NOP);
    EXPECT_EQ(Memory.SRAM[0x20], 0x01);
    EXPECT_EQ(Memory.SRAM[0x21], 0x01);
    // LMS R4,(0xFF) reads the word at 0x1FE; SM and LM with a 16-bit address.
    Memory.SRAM[0x1FE] = 0x34;
    Memory.SRAM[0x1FF] = 0x12;
    SetReg(6, 0xCAFE);
    RunAt(0x100, ALT1 + Bytes{0xA4, 0xFF} + ALT2 + Bytes{0xF6, 0x01, 0x40} /* SM (0x4001),R6 */ + ALT1 +
                     Bytes{0xF7, 0x01, 0x40} /* LM R7,(0x4001) */ + IBT(3, -128) + IBT(8, 0x7F) + STOP + NOP);
    EXPECT_EQ(Reg(4), 0x1234u);
    EXPECT_EQ(Memory.SRAM[0x4001], 0xFE);
    EXPECT_EQ(Memory.SRAM[0x4000], 0xCA);
    EXPECT_EQ(Reg(7), 0xCAFEu);
    EXPECT_EQ(Reg(3), 0xFF80u);
    EXPECT_EQ(Reg(8), 0x007Fu);
    EXPECT_EQ(GSU.SfxLastRamAdr, 0x4001u);
    // LMS into R15 jumps after its delay slot; IBT R15 jumps to the sign-extended value.
    Memory.SRAM[0x10] = 0x00;
    Memory.SRAM[0x11] = 0x02;
    Code(0x200, INC(9) + STOP + NOP);
    Code(0x0070, INC(10) + STOP + NOP);
    RunAt(0x100, ALT1 + Bytes{0xAF, 0x08} + INC(1) + INC(2) + STOP + NOP);
    EXPECT_EQ(Reg(1), 1u);
    EXPECT_EQ(Reg(2), 0u);
    EXPECT_EQ(Reg(9), 1u);
    RunAt(0x100, IBT(15, 0x70) + NOP + INC(2) + STOP);
    EXPECT_EQ(Reg(10), 1u);
    EXPECT_EQ(Reg(2), 0u);
}

// ---------------------------------------------------------------------------
// Plotting

// An independent model of the GSU screen: where a pixel's bit of plane p
// lies, from the character layouts of the four screen heights.
int CharacterOf(int height, int x, int y)
{
    if (height == 256)
        return (x >= 128 ? 256 : 0) + (y >= 128 ? 512 : 0) + (x / 8) % 16 + 16 * ((y / 8) % 16);
    if (y >= height)
        return -1;
    return (x / 8) * (height / 8) + y / 8;
}
int HeightOf(uint8_t scmr)
{
    switch (scmr & 0x24) {
    case 0x00: return 128;
    case 0x04: return 160;
    case 0x20: return 192;
    default: return 256;
    }
}
void EncodePixel(std::vector<uint8_t>& ram, uint32_t base, int bpp, int height, int x, int y, int colour)
{
    const int k = CharacterOf(height, x, y);
    if (k < 0)
        return;
    for (int p = 0; p < bpp; p++) {
        const uint32_t at = (base + k * bpp * 8 + (y % 8) * 2 + (p / 2) * 16 + (p % 2)) & 0xFFFF;
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        ram[at] = (colour >> p) & 1 ? ram[at] | bit : ram[at] & ~bit;
    }
}

struct Pixel {
    int x, y, colour;
};

// A program that plots each pixel with its colour, with no transparency test.
Bytes PlotProgram(const std::vector<Pixel>& pixels, uint8_t por = 0x01)
{
    Bytes b = IBT(0, int8_t(por)) + ALT1 + Bytes{0x4E};  // CMODE
    for (const Pixel& p : pixels)
        b = b + IWT(1, uint16_t(p.x)) + IWT(2, uint16_t(p.y)) + IWT(0, uint16_t(p.colour)) + Bytes{0x4E, 0x4C};
    return b + STOP + NOP;
}

TEST_F(GsuTest, PlotMatchesAPlanarEncoderInEveryModeAndHeight)
{
    const std::vector<Pixel> pixels = {{0, 0, 1},        {7, 0, 2},        {8, 1, 3},      {255, 7, 0xFF},
                                       {100, 127, 0x5A}, {3, 159, 0x0C},   {130, 5, 0xA5}, {8, 136, 0x3},
                                       {200, 191, 0x81}, {255, 255, 0x7E}, {7, 0, 0x00}};
    for (uint8_t height : {0x00, 0x04, 0x20, 0x24}) {
        for (uint8_t mode : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "height " << int(height) << " mode " << int(mode));
            const int bpp = mode == 0 ? 2 : mode == 3 ? 8 : 4;
            std::memset(Memory.SRAM, 0, TAV_SRAM_SIZE);
            W(0x303A, 0x18 | height | mode);
            W(0x3038, 0x08);  // screen at 8 KB
            RunAt(0x100, PlotProgram(pixels));
            std::vector<uint8_t> want(TAV_SRAM_SIZE, 0);
            for (const Pixel& p : pixels)
                EncodePixel(want, 0x2000, bpp, HeightOf(height), p.x, p.y, p.colour & ((1 << bpp) - 1));
            for (uint32_t i = 0; i < TAV_SRAM_SIZE; i++)
                ASSERT_EQ(Memory.SRAM[i], want[i]) << "byte " << std::hex << i;
        }
    }
}

TEST_F(GsuTest, CharacterNumbers)
{
    // Through the line tables the run selects: POR bit 4 picks OBJ whatever SCMR says.
    struct Case {
        uint8_t scmr, por;
        int x, y, k;
    } cases[] = {{0x04, 0, 16, 40, 45},     {0x24, 0, 130, 5, 256}, {0x24, 0, 8, 136, 529},
                 {0x00, 0x10, 8, 136, 529}, {0x00, 0, 0, 130, -1},  {0x20, 0, 255, 191, 31 * 24 + 23}};
    for (const Case& c : cases) {
        W(0x303A, 0x18 | c.scmr);
        RunAt(0x100, IBT(0, int8_t(c.por)) + ALT1 + Bytes{0x4E} + STOP + NOP);
        const uint32_t k = sfxclineloc[(c.x << 8) | c.y];
        EXPECT_EQ(int32_t(k), c.k) << c.x << "," << c.y;
    }
    for (int x = 0; x < 256; x++)
        for (int y = 0; y < 256; y++)
            for (uint8_t h : {0x00, 0x04, 0x20, 0x24}) {
                W(0x303A, 0x18 | h);
                GSU.SfxPOR = 0;
                FxPreparePlot();
                ASSERT_EQ(int32_t(sfxclineloc[(x << 8) | y]), CharacterOf(HeightOf(h), x, y)) << x << "," << y;
            }
}

// The colour read back by RPIX after one PLOT at (x, y) over a preset colour.
int PlotOver(uint8_t mode, uint8_t por, uint8_t colr, int x, int y, int preset)
{
    W(0x303A, 0x18 | mode);
    W(0x3038, 0x00);
    const Bytes prog = IWT(1, uint16_t(x)) + IWT(2, uint16_t(y)) + IBT(0, 1) + ALT1 + Bytes{0x4E} +
                       IWT(0, uint16_t(preset)) + Bytes{0x4E, 0x4C} /* COLOR PLOT */ + Bytes{0xE1} /* DEC R1 */ +
                       IWT(0, colr) + Bytes{0x4E} + IBT(0, int8_t(por)) + ALT1 + Bytes{0x4E} + Bytes{0x4C, 0xE1} +
                       TO(5) + ALT1 + Bytes{0x4C} /* RPIX */ + STOP + NOP;
    Code(0x100, prog);
    Start(0x100);
    TavSuperFXExec();
    return int(GSU.SfxR[5]);
}

TEST_F(GsuTest, DitherAndTransparencyAtEachDepth)
{
    struct Case {
        const char* what;
        uint8_t mode, por, colr;
        int x, y, preset, want;
    } cases[] = {
        {"4bpp transparent F0", 1, 0x00, 0xF0, 4, 4, 5, 5},
        {"4bpp transparent F0 dither odd", 1, 0x02, 0xF0, 5, 4, 5, 5},
        {"4bpp dither even", 1, 0x02, 0x0F, 4, 4, 5, 15},
        {"4bpp dither odd writes 0", 1, 0x02, 0x0F, 5, 4, 5, 0},
        {"2bpp dither even", 0, 0x03, 0x21, 2, 2, 3, 1},
        {"2bpp dither odd", 0, 0x03, 0x21, 3, 2, 3, 2},
        {"2bpp transparent", 0, 0x00, 0x04, 3, 2, 3, 3},
        {"8bpp dither odd ignored", 3, 0x03, 0x21, 3, 2, 7, 0x21},
        {"8bpp transparent 30 drawn", 3, 0x00, 0x30, 3, 2, 7, 0x30},
        {"8bpp low nibble 30 not drawn", 3, 0x08, 0x30, 3, 2, 7, 7},
        {"8bpp transparent 0", 3, 0x00, 0x00, 3, 2, 7, 7},
        {"8bpp opaque 0", 3, 0x01, 0x00, 3, 2, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlotOver(c.mode, c.por, c.colr, c.x, c.y, c.preset), c.want) << c.what;
}

TEST_F(GsuTest, ColorWithThePorBits)
{
    struct Case {
        uint8_t por, before, want;
    } cases[] = {{0x04, 0x00, 0xAA}, {0x08, 0x50, 0x5B}, {0x0C, 0x50, 0x5A}, {0x00, 0x50, 0xAB}};
    for (const Case& c : cases) {
        GSU.SfxCOLR = c.before;
        GSU.SfxPOR = 0;
        // CMODE then COLOR; GETC then takes the same rule from the ROM buffer.
        Memory.ROM[kBank0 + 0x40] = 0xAB;
        RunAt(0x100, IBT(0, int8_t(c.por)) + ALT1 + Bytes{0x4E} + IWT(0, 0xAB) + Bytes{0x4E} + STOP + NOP);
        EXPECT_EQ(GSU.SfxCOLR, c.want) << int(c.por);
        GSU.SfxCOLR = c.before;
        RunAt(0x100, IWT(14, 0x40) + Bytes{0xDF} + STOP + NOP);
        EXPECT_EQ(GSU.SfxCOLR, c.want) << int(c.por) << " GETC";
    }
}

TEST_F(GsuTest, PlotPositionsAndTheFixed4BitRoutine)
{
    W(0x303A, 0x18 | 1);  // 4 bits per pixel, 128 lines
    // R1 = 0x00FF draws at x = 255 and steps to 0x0100, which draws at x = 0;
    // R2 = 0x0181 is line 0x81, below a 128-line screen: nothing, R1 still steps.
    RunAt(0x100, IBT(0, 1) + ALT1 + Bytes{0x4E} + IBT(0, 9) + Bytes{0x4E} + IWT(1, 0xFF) + IWT(2, 0x05) +
                     Bytes{0x4C, 0x4C} + IWT(2, 0x0181) + Bytes{0x4C} + STOP + NOP);
    EXPECT_EQ(Reg(1), 0x0102u);
    std::vector<uint8_t> want(TAV_SRAM_SIZE, 0);
    EncodePixel(want, 0, 4, 128, 255, 5, 9);
    EncodePixel(want, 0, 4, 128, 0, 5, 9);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), Memory.SRAM));
    SetReg(1, 2);
    SetReg(2, 130);
    RunAt(0x100, TO(5) + ALT1 + Bytes{0x4C} + STOP + NOP);
    EXPECT_EQ(Reg(5), 0xFFu);
    EXPECT_EQ(Reg(1), 2u);

    // ALT2 and ALT3 PLOT draw 4 bits per pixel with no transparency test and
    // no dither, whatever SCMR and POR say.
    for (uint8_t page : {0x3E, 0x3F}) {
        std::memset(Memory.SRAM, 0xFF, TAV_SRAM_SIZE);
        W(0x303A, 0x18 | 3);
        RunAt(0x100, IBT(0, 2) + ALT1 + Bytes{0x4E} + IBT(0, 0x20) + Bytes{0x4E} + IWT(1, 3) + IWT(2, 0) +
                         Bytes{page, 0x4C} + STOP + NOP);
        std::vector<uint8_t> w(TAV_SRAM_SIZE, 0xFF);
        EncodePixel(w, 0, 4, 128, 3, 0, 0);
        EXPECT_TRUE(std::equal(w.begin(), w.end(), Memory.SRAM)) << int(page);
        EXPECT_EQ(Reg(1), 4u);
    }
}

TEST_F(GsuTest, CmodeDuringARunPatchesThePlotSlot)
{
    // The run starts with POR 0 (colour 0 transparent); CMODE 1 mid-run makes
    // the next PLOT of colour 0 draw, and CMODE 0x10 moves to the OBJ layout.
    W(0x303A, 0x18);
    RunAt(0x100, IBT(0, 3) + Bytes{0x4E, 0x4C} + IBT(0, 0) + Bytes{0x4E} + IWT(1, 0) + Bytes{0x4C} + TO(5) +
                     Bytes{0x3D, 0x4C} /* RPIX at x 1 */ + IBT(0, 1) + ALT1 + Bytes{0x4E} + IWT(1, 0) + Bytes{0x4C} +
                     IWT(1, 0) + TO(6) + ALT1 + Bytes{0x4C} + STOP + NOP);
    EXPECT_EQ(Reg(5), 0u);  // x = 1 was never drawn
    EXPECT_EQ(Reg(6), 0u);  // colour 0 drawn over the 3 at x = 0
    EXPECT_EQ(FxTabled[0x4C], PLOTJmpb[1 << 2]);
    RunAt(0x100, IBT(0, 0x10) + ALT1 + Bytes{0x4E} + STOP + NOP);
    EXPECT_EQ(sfxclineloc[(8 << 8) | 136], 529u);
}

// ---------------------------------------------------------------------------
// Save hooks

TEST_F(GsuTest, SaveImageRoundTripAndLoadMasks)
{
    SetReg(14, 0x1234);
    RunAt(0x100, IWT(14, 0x4321) + Bytes{0x3D, 0xDF} /* GETC */ + STOP + NOP);
    W(0x3036, 0x05);  // ROMBR moves, the ROM buffer stays in bank 0
    GSU.SfxLastRamAdr = (2u << 16) | 0x0456;
    W(0x303C, 1);
    std::memset(Memory.RegRAM + GSU_STATE_OFFSET, 0, sizeof(SGsuState));
    TavSuperFXPreSaveState();
    const SGsuState before = GSU;
    const uint8_t* img = Memory.RegRAM + GSU_STATE_OFFSET;
    EXPECT_EQ(img[0x3C], 0x07);  // R15 low byte
    EXPECT_EQ(img[0x90], 4);     // RAM bank count
    // Distances: the RAM one is one bank up from RAMBR 1.
    EXPECT_EQ(img[0x78] | (img[0x79] << 8) | (img[0x7A] << 16), 0x010456);

    TavSuperFXPowerOn();
    TavSuperFXPostLoadState();
    EXPECT_EQ(std::memcmp(&before, &GSU, sizeof GSU), 0);
    EXPECT_EQ(FxRomBufferPtr(), SfxMemTable[0] + 0x4321);

    // Hostile values are held to what the registers can hold.
    uint8_t* w = Memory.RegRAM + GSU_STATE_OFFSET;
    std::memset(w, 0xFF, sizeof(SGsuState));
    w[0x90] = 7;
    TavSuperFXPostLoadState();
    EXPECT_EQ(GSU.SfxnRamBanks, 4u);
    EXPECT_EQ(GSU.SfxRAMBR, 3u);
    EXPECT_EQ(GSU.SfxR[15], 0xFFFFu);
    EXPECT_EQ(GSU.SfxDREG, 15u);
    EXPECT_LE(GSU.SfxRomBuffer >> 16, 0xFFu);
    // And it runs without leaving its buffers (STOP somewhere in bank $FF).
    W(0x303A, 0x18);
    for (int i = 0; i < 5; i++)
        TavSuperFXExec();
}

// A program the bus was withheld from has not yet had its frame: a state
// carries that beside the image. Without the mark (a file written before
// it, or an image an older build wrote again under a mark it kept) a
// program with GO set goes on a line at a time.
TEST_F(GsuTest, OverrunMarkTravelsBesideTheImage)
{
    constexpr uint32_t kFrameSteps = 1362 * 312 + 1;
    const struct {
        const char* name;
        void (*edit)(uint8_t* image);
        uint32_t r1;
    } cases[] = {
        {"carried", [](uint8_t*) {}, (kFrameSteps / 2) & 0xFFFF},
        {"file without it", [](uint8_t* image) { std::memset(image + sizeof(SGsuState), 0, 4); }, 351 / 2},
        {"image written again", [](uint8_t* image) { image[0x0C] ^= 1; }, 351 / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TavSuperFXPowerOn();
        TavResetSuperFX();  // SCMR 0: the bus is withheld
        Code(0x100, IWT(15, 0x100) + INC(1));
        Start(0x100);
        TavSuperFXExec();
        ASSERT_EQ(Reg(1), 0u);
        TavSuperFXPreSaveState();
        c.edit(Memory.RegRAM + GSU_STATE_OFFSET);
        TavSuperFXPowerOn();
        TavResetSuperFX();
        TavSuperFXPostLoadState();
        W(0x303A, 0x18);
        TavSuperFXExec();
        EXPECT_EQ(Reg(1), c.r1);
    }
}

// Random save images over random code and RAM: every access stays inside the
// ROM image and GSU RAM (the sanitizer build checks), and every run ends.
TEST_F(GsuTest, RandomStatesAndProgramsStayInsideTheirBuffers)
{
    std::mt19937 rng(12345);
    for (uint32_t i = 0; i < 0x10000; i++)
        Memory.ROM[kBank0 + i] = uint8_t(rng());
    WinterGold = 1;
    for (int round = 0; round < 100; round++) {
        for (uint32_t i = 0; i < TAV_SRAM_SIZE; i += 4) {
            const uint32_t v = rng();
            std::memcpy(Memory.SRAM + i, &v, 4);
        }
        uint8_t* image = Memory.RegRAM + GSU_STATE_OFFSET;
        for (uint32_t i = 0; i < sizeof(SGsuState); i++)
            image[i] = uint8_t(rng());
        TavSuperFXPostLoadState();
        GSU.SfxPBR = rng() & 1 ? 0x00 : uint32_t(rng() & 0xFF);
        W(0x3034, uint8_t(GSU.SfxPBR));
        W(0x303A, uint8_t(rng() | 0x18));
        W(0x3030, 0x20);
        for (int line = 0; line < 4; line++)
            TavSuperFXExec();
        EXPECT_LE(GSU.SfxR[15], 0xFFFFu);
        EXPECT_LE(GSU.SfxRAMBR, 3u);
    }
}

}  // namespace
