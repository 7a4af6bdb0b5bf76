// Sound-CPU diagnostics: the instruction line of every argument class, the
// trace file and the sound state print.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sound/apudebug.h"
#include "sound/soundux.h"
#include "tests/support/spc_fixture.h"

namespace {

using spctest::SpcFixture;

// Each test reads text built from live machine state, so the fixture pins every value the
// instruction line prints: registers, flags, scan line and cycle count.
class ApuDebug : public SpcFixture {
protected:
    void SetUp() override
    {
        SpcFixture::SetUp();
        HideIpl();
        APURegisters.YA = 0x1234;
        APURegisters.X = 0x56;
        APURegisters.S = 0xEF;
        // N, V, Z and C are printed from the unpacked IAPU fields, not from P, so P supplies only
        // the other four letters here. NZValue $80 is nonzero with bit 7 set, which gives N and z.
        APURegisters.P = 0x28;  // P and H
        IAPU.NZValue = 0x80;
        IAPU.OverflowFlag = 1;
        IAPU.CarryFlag = 0;
        CPU.VLine = 5;
        CPU.CycleCount = 77;
    }

    // Pokes the bytes into RAM and prints them as an instruction without running it. The cast
    // wraps the address past $FFFF to 0. The '#' fill makes any gap the printer leaves before its
    // terminator show up in the comparison.
    static std::string Line(uint16_t at, const std::vector<uint8_t>& bytes, int* length = nullptr)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            IAPU.RAM[uint16_t(at + i)] = bytes[i];
        char buffer[TAV_APU_LINE_SIZE];
        std::memset(buffer, '#', sizeof buffer);
        const int n = TavAPUOPrint(buffer, at);
        if (length)
            *length = n;
        return buffer;
    }
};

TEST_F(ApuDebug, WholeLineWithRegistersAndFlags)
{
    int n = 0;
    EXPECT_EQ(Line(0x0200, {0x00}, &n), "0200 00        NOP                  A:34 X:56 Y:12 S:EF P:NVPbHizc 005 0077");
    EXPECT_EQ(n, 1);

    // The second state flips all eight letters, so a flag stuck at one case would fail. NZValue 0
    // gives n and Z.
    APURegisters.P = 0x14;  // B and I
    IAPU.NZValue = 0;
    IAPU.OverflowFlag = 0;
    IAPU.CarryFlag = 1;
    EXPECT_EQ(Line(0x0200, {0x00}).substr(36), "A:34 X:56 Y:12 S:EF P:nvpBhIZC 005 0077");
}

TEST_F(ApuDebug, ArgumentClasses)
{
    // Branch targets count from the next instruction: BBS0 at $0300 is 3 bytes long with offset
    // $FE (-2), so $0303 - 2 = $0301; BRA at $0010 gives $0012 - $80 = $FF92. The memory-bit
    // operand $F234 splits into address $1234 (low 13 bits) and bit 7 (top 3).
    struct Case {
        uint16_t at;
        std::vector<uint8_t> bytes;
        int length;
        const char* start;  // prefix and operand text
    };
    // clang-format off
    const Case cases[] = {
        {0x0300, {0xE4, 0x12}, 2, "0300 E4 12     MOV A,$12 "},            // direct page
        {0x0300, {0xC5, 0x34, 0x12}, 3, "0300 C5 34 12  MOV $1234,A "},    // absolute
        {0x0300, {0xFA, 0x10, 0x20}, 3, "0300 FA 10 20  MOV $20,$10 "},    // destination first
        {0x0300, {0x8F, 0x55, 0x20}, 3, "0300 8F 55 20  MOV $20,#$55 "},
        {0x0300, {0x03, 0x40, 0xFE}, 3, "0300 03 40 FE  BBS0 $40,$0301 "}, // bit branch
        {0x0300, {0xAA, 0x34, 0xF2}, 3, "0300 AA 34 F2  MOV1 C,$1234,7 "}, // memory bit
        {0x0300, {0xD0, 0x05}, 2, "0300 D0 05     BNE $0307 "},            // branch
        {0x0010, {0x2F, 0x80}, 2, "0010 2F 80     BRA $FF92 "},            // target wraps
        {0x0300, {0xDE, 0x07, 0x02}, 3, "0300 DE 07 02  CBNE $07+X,$0305 "},
        {0x0300, {0xFE, 0xFE}, 2, "0300 FE FE     DBNZ Y,$0300 "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        int n = 0;
        const std::string line = Line(c.at, c.bytes, &n);
        EXPECT_EQ(line.rfind(c.start, 0), 0u) << line;
        EXPECT_EQ(n, c.length);
        // The registers must start at column 36 however long the operand is.
        EXPECT_EQ(line.find("A:34"), 36u) << line;
    }
}

TEST_F(ApuDebug, OperandsWrapAtTheTopOfRam)
{
    // The opcode sits at $FFFF, so its operand bytes come from $0000 (low, $CD) and $0001 (high,
    // $AB).
    IAPU.RAM[0x0000] = 0xCD;
    IAPU.RAM[0x0001] = 0xAB;
    EXPECT_EQ(Line(0xFFFF, {0xC5}).rfind("FFFF C5 CD AB  MOV $ABCD,A ", 0), 0u);
}

TEST_F(ApuDebug, TraceAppendsTheLineAtPc)
{
    std::FILE* saved = apu_trace;
    apu_trace = std::tmpfile();
    ASSERT_NE(apu_trace, nullptr);
    Load(0x0400, {0xE8, 0x7F});
    TavTraceAPU();
    IAPU.PC = 0x0402;
    IAPU.RAM[0x0402] = 0xBC;
    TavTraceAPU();
    // The same stream was just written, and C requires a reposition before reading from it.
    std::rewind(apu_trace);
    char text[512] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, apu_trace);
    std::fclose(apu_trace);
    apu_trace = saved;
    // The expected lines are built after the trace, so they match only while registers, scan line
    // and cycle count stay as they were.
    EXPECT_EQ(std::string(text, got), Line(0x0400, {0xE8, 0x7F}) + "\n" + Line(0x0402, {0xBC}) + "\n");
}

// A trace file that cannot be made (a directory in its place) is said once,
// with its name and the reason, and the trace goes off: the instructions after
// it run untraced rather than retry the open.
TEST_F(ApuDebug, TraceFileThatCannotBeMadeIsSaidOnceAndLeavesTheTraceOff)
{
    const std::filesystem::path cwd = std::filesystem::current_path();
    char tmpl[] = "/tmp/tavrix-apu-trace-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    std::filesystem::create_directory(dir + "/apu_trace.log");
    // The trace name is relative, so moving here makes the open hit the directory created above.
    std::filesystem::current_path(dir);
    std::FILE* saved = apu_trace;
    apu_trace = nullptr;

    Load(0x0400, {0x00, 0x00, 0x00});  // NOP; NOP; NOP
    APU.DebugFlags = APU_DEBUG_TRACE;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++)
        Step();
    const std::string said = testing::internal::GetCapturedStdout();
    // Comparing the whole output also proves that the message was not repeated.
    EXPECT_EQ(said, std::string("APU tracing not started: apu_trace.log: ") + std::strerror(EISDIR) + "\n");
    EXPECT_EQ(APU.DebugFlags & APU_DEBUG_TRACE, 0);
    EXPECT_EQ(apu_trace, nullptr);
    EXPECT_EQ(IAPU.PC, 0x0403);

    if (apu_trace)
        std::fclose(apu_trace);
    apu_trace = saved;
    APU.DebugFlags = 0;
    // Leave the directory before deleting it, so later tests have a valid working directory.
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

TEST_F(ApuDebug, StatePrint)
{
    EXPECT_STREQ(as_binary(0xA5), "10100101");
    EXPECT_STREQ(as_binary(0x00), "00000000");

    const SVoiceBank savedBank = SoundData;
    const int32_t savedMask = so.voice_mask;
    for (Channel& ch : SoundData.voices)
        ch.state = SOUND_SILENT;
    SoundData.master_left = 100;
    SoundData.master_right = -3;
    Channel& v1 = SoundData.voices[1];
    v1.state = SOUND_SUSTAIN;
    v1.pitch_hz = 4000;
    v1.vol_left = 20;
    v1.vol_right = -20;
    v1.height = 64;
    v1.target = 32;
    v1.env_step = 9;
    SoundData.voices[2].state = SOUND_ATTACK;
    // $FB has bit 2 clear. Voice 2 is also in attack, so this checks that the mute text replaces
    // the state.
    so.voice_mask = 0xFB;  // voice 2 muted
    SoundData.pmon_mask = 0x02;
    APU.DSPRegisters[APU_NON] = 0;
    // Voice registers lie 16 apart, so $10 selects voice 1.
    APU.DSPRegisters[0x10 + APU_SRCN] = 7;

    testing::internal::CaptureStdout();
    TavPrintAPUState();
    const std::string out = testing::internal::GetCapturedStdout();
    SoundData = savedBank;
    so.voice_mask = savedMask;

    EXPECT_EQ(out.rfind("Master volume left: 100, right: -3\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n0: off\n1: sample 7, freq: 4000(mod), left: 20, right: -20, sustain envx: 64, "
                       "target: 32, 9\n2: muted by user using channel on/off toggle\n3: off\n"),
              std::string::npos)
        << out;
}

}  // namespace
