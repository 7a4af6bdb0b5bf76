// The 65c816 disassembler and the instruction traces: every operand format on
// the real memory map, the lengths against the interpreter's own operand
// lengths, and the trace files of both processors.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/cpuops.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "sound/apu.h"
#include "sound/apudebug.h"
#include "sound/soundux.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/sa1_fixture.h"
#include "tools/debug.h"

namespace {

// Rewinding also pushes out what was written so far, which a stream needs between writing and
// reading. The loop stops at end of file, so a caller may go on writing after it and the new text
// lands behind the old.
std::string ReadAll(std::FILE* f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

// Gives each test a LoROM machine whose registers and work-RAM pointers send the addressing modes
// to recognisable addresses. The trace handles and SA1 are globals shared with other tests, so
// they are saved in SetUp and put back in TearDown.
class Disasm : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();
        tavtest::NopLoROM();
        saved_trace = trace;
        saved_trace2 = trace2;
        // With both handles null at the start, TearDown can tell a file opened by the test from
        // the saved ones and closes just the former.
        trace = trace2 = nullptr;
        saved_sa1 = SA1;

        // Pointers in bank 0 (work RAM) for the indirect hints.
        uint8_t* ram = Memory.RAM;
        // D $0100 + $10 = $0110. A 16-bit pointer there is $3456 in the data bank, giving
        // $7E:3456, while a long pointer also takes the third byte and gives $7F:3456. The
        // different bank shows which kind was read.
        ram[0x110] = 0x56, ram[0x111] = 0x34, ram[0x112] = 0x7F;  // dp $10 with D = $0100
        ram[0x120] = 0xCD, ram[0x121] = 0xAB;                     // dp $10 + X
        // S $01F0 + 5 = $01F5, holding $9000. The indexed form then adds Y ($20) and shows
        // $7E:9020.
        ram[0x1F5] = 0x00, ram[0x1F6] = 0x90;                     // sr $05 with S = $01F0
        ram[0x200] = 0x22, ram[0x201] = 0x11, ram[0x202] = 0x05;  // abs $0200
        ram[0x210] = 0x44, ram[0x211] = 0x33;                     // abs $0200 + X

        Registers = {};
        Registers.A = 0x1234;
        Registers.X = 0x0010;
        Registers.Y = 0x0020;
        Registers.D = 0x0100;
        Registers.DB = 0x7E;
        Registers.S = 0x01F0;
        Registers.P = FLAG_M | FLAG_X | FLAG_I;
        // Four flags are kept outside P as plain values. Bit 7 of Negative is N, and Zero works
        // backwards: a non-zero value means Z is clear. So $80, 0, 1, 1 print as N, v, z, C.
        ICPU.Negative = 0x80;
        ICPU.Overflow = 0;
        ICPU.Zero = 1;
        ICPU.Carry = 1;
        CPU.CycleCount = 100;
        CPU.VLine = 5;
    }

    void TearDown() override
    {
        // Runs before the saved handles are restored, otherwise it would close those instead. A
        // test that closes a file itself must set its pointer to null, or the file would be closed
        // twice here.
        for (std::FILE* f : {trace, trace2})
            if (f)
                std::fclose(f);
        trace = saved_trace;
        trace2 = saved_trace2;
        SA1 = saved_sa1;
        SA1Registers = {};
        // A trace bit left by a test would otherwise still be set when the next one starts.
        CPU.RunFlags = 0;
    }

    // Puts bytes at a LoROM bus address of banks $00-$3F / $80-$BF.
    static void Place(uint8_t bank, uint16_t address, const std::vector<uint8_t>& bytes)
    {
        // Each bank shows 32 KB of ROM in its upper half, and bit 7 of the bank is a mirror.
        // $80:FFF0 becomes offset 0 * $8000 + $7FF0. Bytes running past $FFFF wrap to the start of
        // the same 32 KB block, not into the next bank.
        for (size_t i = 0; i < bytes.size(); i++)
            Memory.ROM[(bank & 0x7F) * 0x8000u + ((address + i) & 0x7FFF)] = bytes[i];
    }

    // Disassembles one line and returns its text, with the instruction's length in bytes through
    // the optional pointer. The buffer is filled with '#' first, so a gap that TavOPrint leaves
    // unwritten shows up in the comparison instead of passing as a blank.
    static std::string Line(uint8_t bank, uint16_t address, int* length = nullptr)
    {
        char line[TAV_OPRINT_SIZE];
        std::memset(line, '#', sizeof line);
        const int n = TavOPrint(line, bank, address);
        if (length)
            *length = n;
        return line;
    }

    std::FILE* saved_trace = nullptr;
    std::FILE* saved_trace2 = nullptr;
    SSA1State saved_sa1{};
    tavtest::SettingsScope settings_;
};

TEST_F(Disasm, WholeLineWithRegisters)
{
    Place(0, 0x8000, {0xEA});
    EXPECT_EQ(Line(0, 0x8000), "$00:8000 EA          NOP                    "
                               " A:1234 X:0010 Y:0020 D:0100 DB:7E S:01F0 P:eNvMXdIzC HC:100 VC:005");
    Registers.P = FLAG_E | FLAG_D | FLAG_V | FLAG_N;  // P's own N and V do not count
    // $7F has every bit set except 7, so N must print as clear even though FLAG_N is set in P.
    // Zero = 0 below prints as a set Z.
    ICPU.Negative = 0x7F;
    ICPU.Overflow = 1;
    ICPU.Zero = 0;
    ICPU.Carry = 0;
    EXPECT_EQ(Line(0, 0x8000).substr(44), " A:1234 X:0010 Y:0020 D:0100 DB:7E S:01F0 P:EnVmxDiZc HC:100 VC:005");
}

TEST_F(Disasm, EveryOperandFormat)
{
    struct Case {
        uint8_t bank;
        uint16_t address;
        std::vector<uint8_t> bytes;
        uint16_t p;  // status flags for the line
        int length;
        const char* text;  // the line before its register part
    };
    // A set M or X flag means 8-bit accumulator or index registers, so n8 selects both narrow and
    // w16 both wide. The rows with a single flag check that LDX follows X and not M.
    const uint16_t n8 = FLAG_M | FLAG_X, w16 = 0;
    // The hints are worked out from the registers of SetUp and wrap within 16 bits. BRA at $FFF0
    // gives $FFF0 + 2 + $20 = $0012, PER gives $8003 + $8000 = $0003, and $FFF8,x with X = $10
    // gives $0008 in the same bank. Pointers of JMP, JML and JSR are read in bank 0 although DB is
    // $7E. MVN lists just its opcode byte but still has length 3.
    const Case cases[] = {
        {0, 0x8000, {0xEA}, n8, 1, "$00:8000 EA          NOP"},
        {0, 0x8000, {0xA9, 0x12}, n8, 2, "$00:8000 A9 12       LDA #$12"},
        {0, 0x8000, {0xA9, 0x34, 0x12}, w16, 3, "$00:8000 A9 34 12    LDA #$1234"},
        {0, 0x8000, {0xA2, 0x10}, n8, 2, "$00:8000 A2 10       LDX #$10"},
        {0, 0x8000, {0xA2, 0x34, 0x12}, FLAG_M, 3, "$00:8000 A2 34 12    LDX #$1234"},
        {0, 0x8000, {0xA2, 0x34}, FLAG_X, 2, "$00:8000 A2 34       LDX #$34"},
        {0, 0x8000, {0xC2, 0x30}, w16, 2, "$00:8000 C2 30       REP #$30"},
        {0, 0x8000, {0x42, 0x05}, w16, 2, "$00:8000 42 05       DB  #$05"},
        {0x80, 0xFFF0, {0x80, 0x20}, n8, 2, "$80:FFF0 80 20       BRA $20    [$0012]"},
        {0, 0x8000, {0xD0, 0xFE}, n8, 2, "$00:8000 D0 FE       BNE $FE    [$8000]"},
        {0, 0x8000, {0x82, 0x00, 0x10}, n8, 3, "$00:8000 82 00 10    BRL $1000  [$9003]"},
        {0, 0x8000, {0x62, 0x00, 0x80}, n8, 3, "$00:8000 62 00 80    PER $8000  [$0003]"},
        {0, 0x8000, {0xA5, 0x10}, n8, 2, "$00:8000 A5 10       LDA $10    [$00:0110]"},
        {0, 0x8000, {0xB5, 0x10}, n8, 2, "$00:8000 B5 10       LDA $10,x  [$00:0120]"},
        {0, 0x8000, {0xB6, 0x10}, n8, 2, "$00:8000 B6 10       LDX $10,y  [$00:0130]"},
        {0, 0x8000, {0xB2, 0x10}, n8, 2, "$00:8000 B2 10       LDA ($10)  [$7E:3456]"},
        {0, 0x8000, {0xD4, 0x10}, n8, 2, "$00:8000 D4 10       PEI ($10)  [$7E:3456]"},
        {0, 0x8000, {0xA1, 0x10}, n8, 2, "$00:8000 A1 10       LDA ($10,x)[$7E:ABCD]"},
        {0, 0x8000, {0xB1, 0x10}, n8, 2, "$00:8000 B1 10       LDA ($10),y[$7E:3476]"},
        {0, 0x8000, {0xA7, 0x10}, n8, 2, "$00:8000 A7 10       LDA [$10]  [$7F:3456]"},
        {0, 0x8000, {0xB7, 0x10}, n8, 2, "$00:8000 B7 10       LDA [$10],y[$7F:3476]"},
        {0, 0x8000, {0xAD, 0x00, 0x20}, n8, 3, "$00:8000 AD 00 20    LDA $2000  [$7E:2000]"},
        {0, 0x8000, {0xF4, 0x34, 0x12}, n8, 3, "$00:8000 F4 34 12    PEA $1234  [$7E:1234]"},
        {0, 0x8000, {0xBD, 0xF8, 0xFF}, n8, 3, "$00:8000 BD F8 FF    LDA $FFF8,x[$7E:0008]"},
        {0, 0x8000, {0xB9, 0x00, 0x20}, n8, 3, "$00:8000 B9 00 20    LDA $2000,y[$7E:2020]"},
        {0, 0x8000, {0xAF, 0x56, 0x34, 0x12}, n8, 4, "$00:8000 AF 56 34 12 LDA $123456[$12:3456]"},
        {0, 0x8000, {0xBF, 0xF8, 0xFF, 0x12}, n8, 4, "$00:8000 BF F8 FF 12 LDA $12FFF8,x[$12:0008]"},
        {0, 0x8000, {0xA3, 0x05}, n8, 2, "$00:8000 A3 05       LDA $05,s  [$00:01F5]"},
        {0, 0x8000, {0xD3, 0x05}, n8, 2, "$00:8000 D3 05       CMP ($05,s),y[$7E:9020]"},
        {0, 0x8000, {0x6C, 0x00, 0x02}, n8, 3, "$00:8000 6C 00 02    JMP ($0200)[$00:1122]"},
        {0, 0x8000, {0xDC, 0x00, 0x02}, n8, 3, "$00:8000 DC 00 02    JML [$0200][$05:1122]"},
        {0, 0x8000, {0xFC, 0x00, 0x02}, n8, 3, "$00:8000 FC 00 02    JSR ($0200,x)[$00:3344]"},
        {0, 0x8000, {0x0A}, n8, 1, "$00:8000 0A          ASL A"},
        {0, 0x8000, {0x54, 0x7E, 0x7F}, n8, 3, "$00:8000 54          MVN 7E 7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Place(c.bank, c.address, c.bytes);
        Registers.P = uint16_t(c.p | FLAG_I);
        int n = -1;
        const std::string line = Line(c.bank, c.address, &n);
        std::string want = c.text;
        // The register part starts at column 44, so shorter texts are padded to it. Comparing
        // three characters more proves that " A:" follows at once.
        want.resize(std::max<size_t>(want.size(), 44), ' ');
        EXPECT_EQ(line.substr(0, want.size() + 3), want + " A:");
        EXPECT_EQ(n, c.length);
    }
    // Direct-page hints wrap at 16 bits too.
    Registers.D = 0xFFF8;
    // $FFF8 + $04 + X ($10) = $1000C, which must show as $00:000C.
    Place(0, 0x8000, {0xB5, 0x04});
    EXPECT_EQ(Line(0, 0x8000).substr(0, 44), "$00:8000 B5 04       LDA $04,x  [$00:000C]  ");
}

TEST_F(Disasm, LengthsMatchTheInterpreterAtEveryWidth)
{
    for (uint16_t p : {uint16_t(0), uint16_t(FLAG_M), uint16_t(FLAG_X), uint16_t(FLAG_M | FLAG_X)}) {
        Registers.P = p;
        for (int op = 0; op < 256; op++) {
            Memory.RAM[0x1000] = uint8_t(op);
            const TavOpcodeInfo& info = TavOpcodeInfoTable[op];
            // An immediate operand is two bytes when the flag for its register class is clear. LDA
            // # with M clear therefore has length 1 + 2 = 3; opcodes of neither class ignore both
            // flags.
            const bool wide = (info.Width == TavOpWidth::Accumulator && !(p & FLAG_M)) ||
                              (info.Width == TavOpWidth::Index && !(p & FLAG_X));
            int n = -1;
            Line(0x7E, 0x1000, &n);
            EXPECT_EQ(n, 1 + TavOperandLength(info.Mode, wide)) << "opcode " << op << " P " << p;
            // Two separate tables hold the names, and this keeps them in step. Opcode $42 is the
            // exception: it is shown as data, DB.
            EXPECT_EQ(std::string(cpu816::TavMnemonics[op]), op == 0x42 ? "DB " : info.Mnemonic);
        }
    }
}

TEST_F(Disasm, RegisterReadsHappenButCostNoTime)
{
    PPU.BeamLatched = 0;
    CPU.CycleCount = 321;
    const std::string line = Line(0, 0x2137);  // the beam latch, then OAM and video-memory reads
    // The line's own code bytes are fetched from the ports, so fetching the opcode at $2137
    // latches the beam as a program's read would. The cycle count must come out as it went in.
    EXPECT_EQ(PPU.BeamLatched, 1);
    EXPECT_EQ(CPU.CycleCount, 321);
    EXPECT_EQ(line.substr(0, 12), "$00:2137 00 ");
}

// The reads of a line in work RAM (its code and its hint's pointer), and of
// the sound ports with the sound CPU off, are the disassembler's: they arm
// no polling-loop skip and mark no branch for the sound-skip methods.
TEST_F(Disasm, ReadsLeaveThePollingCheckAndTheSoundSkipMark)
{
    Settings.APUEnabled = 0;
    Settings.SoundSkip = 0;
    Memory.RAM[0x300] = 0xB2;  // lda ($10): its pointer is read in work RAM too
    Memory.RAM[0x301] = 0x10;
    uint8_t armed = 0;
    // Run once with no address armed and once with one, so that both setting and clearing
    // IdleAddress by mistake would be noticed. The byte armed serves just as an address unlike the
    // others.
    for (uint8_t* idle : {static_cast<uint8_t*>(nullptr), &armed}) {
        CPU.IdleAddress = idle;
        // This is the value the bus copies into IdleAddress when it arms, as the plain TavGetByte
        // further down shows. A leak from the disassembler would appear as RAM + $2FE.
        CPU.OpcodePc = Memory.RAM + 0x2FE;
        CPU.SkipNextBranch = 0;
        EXPECT_EQ(Line(0x7E, 0x0300).substr(0, 42), "$7E:0300 B2 10       LDA ($10)  [$7E:3456]");
        Line(0x00, 0x2140);
        EXPECT_EQ(CPU.IdleAddress, idle);
        EXPECT_EQ(CPU.SkipNextBranch, 0);
        EXPECT_EQ(CPU.CycleCount, 100);
    }
    // The bus itself still arms and marks for the reads of instructions.
    TavGetByte(0x7E0300);
    // The counterpart of the loop above: the same conditions do arm and mark through a plain bus
    // read, so the unchanged values there mean something.
    EXPECT_EQ(CPU.IdleAddress, Memory.RAM + 0x2FE);
    TavGetByte(0x002140);
    EXPECT_EQ(CPU.SkipNextBranch, 1);
    CPU.SkipNextBranch = 0;
    // TearDown does not touch these fields, so the test clears them itself.
    CPU.IdleAddress = CPU.OpcodePc = nullptr;
}

TEST_F(Disasm, TracesWriteOnlyToOpenFiles)
{
    Place(0, 0x8000, {0xA9, 0x12});
    TavSetPCBase(0x008000);
    // No file: nothing is written and nothing breaks.
    TavTrace();
    TavSA1Trace();
    TavTraceMessage("*** NMI");

    trace = std::tmpfile();
    trace2 = std::tmpfile();
    ASSERT_TRUE(trace && trace2);
    TavTrace();
    TavTraceMessage("*** IRQ");
    // Nothing runs between the trace and this call, so disassembling the same address again must
    // give the identical line, registers included.
    EXPECT_EQ(ReadAll(trace), Line(0, 0x8000) + "\n*** IRQ\n");
    EXPECT_EQ(ReadAll(trace2), "");

    std::fclose(trace);
    // A message goes to the main trace while that is open and to the SA-1 trace otherwise, so the
    // null pointer is what redirects the next one.
    trace = nullptr;
    TavTraceMessage("*** BRK");
    EXPECT_EQ(ReadAll(trace2), "*** BRK\n");
}

TEST_F(Disasm, SA1LineShowsTheSA1Registers)
{
    Memory.SA1ROMMap();
    Place(0, 0x8000, {0xB5, 0x10});
    SA1Registers = {};
    SA1Registers.PB = 0x00;
    SA1Registers.A = 0xBEEF;
    SA1Registers.X = 0x0004;
    SA1Registers.D = 0x0100;
    SA1Registers.DB = 0x40;
    SA1Registers.S = 0x1FF;
    SA1Registers.P = FLAG_E | FLAG_M | FLAG_X;
    SA1.Negative = 0;
    SA1.Overflow = 1;
    SA1.Zero = 0;
    SA1.Carry = 0;
    CPU.CycleCount = 100;
    char line[TAV_OPRINT_SIZE];
    EXPECT_EQ(TavSA1OPrint(line, 0, 0x8000), 2);
    EXPECT_STREQ(line, "$00:8000 B5 10       LDA $10,x  [$00:0114]  "
                       " A:BEEF X:0004 Y:0000 D:0100 DB:40 S:01FF P:EnVMXdiZc HC:100 VC:005");

    // The SA-1 trace line is flushed at once.
    SA1.PcOrigin = reinterpret_cast<uintptr_t>(Memory.ROM) - 0x8000;
    // The program counter is the pointer minus its origin: ROM - (ROM - $8000) = $8000, the
    // address disassembled above.
    SA1.PcPtr = Memory.ROM;
    trace2 = std::tmpfile();
    ASSERT_TRUE(trace2);
    TavSA1Trace();
    EXPECT_EQ(ReadAll(trace2), std::string(line) + "\n");
}

// Runs in a scratch directory: the toggles open trace files by bare name.
class TraceToggle : public Disasm {
protected:
    void SetUp() override
    {
        Disasm::SetUp();
        char cwd[PATH_MAX];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        old_cwd = cwd;
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tavrix-trace-toggle-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // The order matters: the base class closes the trace files first, then the process leaves
        // the directory, and last the directory is deleted.
        Disasm::TearDown();
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        std::filesystem::remove_all(dir);
    }
    std::string old_cwd, dir;
};

TEST_F(TraceToggle, TraceTwiceReopensAndTruncates)
{
    testing::internal::CaptureStdout();
    Trace();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(CPU.RunFlags & RUNFLAG_TRACE);
    std::fputs("old line\n", trace);
    Trace();
    EXPECT_EQ(trace, nullptr);
    EXPECT_FALSE(CPU.RunFlags & RUNFLAG_TRACE);
    // "old line" and its newline are 9 bytes, on disk because switching off closed the file. The
    // next switch on must cut it to 0 rather than append.
    EXPECT_EQ(std::filesystem::file_size(dir + "/trace.log"), 9u);
    Trace();
    EXPECT_EQ(std::filesystem::file_size(dir + "/trace.log"), 0u);
    Trace();

    TraceSA1();
    EXPECT_NE(trace2, nullptr);
    EXPECT_TRUE(SA1.Flags & 2);
    TraceSA1();
    EXPECT_EQ(trace2, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir + "/trace_sa1.log"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CPU instruction tracing enabled.\nCPU instruction tracing disabled.\n"
              "CPU instruction tracing enabled.\nCPU instruction tracing disabled.\n"
              "SA1 CPU instruction tracing enabled.\nSA1 CPU instruction tracing disabled.\n");
}

// A trace file that cannot be made (a directory in its place) is said with
// its name and the reason, and that trace stays off; once the file can be
// made the same debugger command starts it.
TEST_F(TraceToggle, FileThatCannotBeMadeLeavesTheTraceOff)
{
    struct Case {
        const char* command;
        const char* file;
        const char* what;
        // True if either the flag or the file handle is set, so a false result proves that both
        // are off.
        bool (*on)();
    };
    const Case cases[] = {
        {"T", "trace.log", "CPU instruction tracing", [] { return (CPU.RunFlags & RUNFLAG_TRACE) || trace; }},
        {"TS", "trace_sa1.log", "SA1 CPU instruction tracing", [] { return (SA1.Flags & SA1_FLAG_TRACE) || trace2; }},
        {"A", "aputrace.log", "APU tracing", [] { return (APU.DebugFlags & APU_DEBUG_TRACE) || apu_trace; }},
        {"B", "sound_trace.log", "Sound DSP register tracing", [] { return Settings.TraceSoundDsp || SoundTracing; }},
    };
    auto run = [](const char* command) {
        char line[512];
        std::snprintf(line, sizeof line, "%s", command);
        testing::internal::CaptureStdout();
        ProcessDebugCommand(line);
        return testing::internal::GetCapturedStdout();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Opening a directory for writing fails with EISDIR even for root, which a read-only file
        // would not guarantee.
        std::filesystem::create_directory(dir + "/" + c.file);
        EXPECT_EQ(run(c.command),
                  std::string(c.what) + " not started: " + c.file + ": " + std::strerror(EISDIR) + "\n\n");
        EXPECT_FALSE(c.on());
        std::filesystem::remove(dir + "/" + c.file);
        // The failed attempt must not have flipped the toggle, or this second command would report
        // "disabled".
        EXPECT_NE(run(c.command).find("enabled"), std::string::npos);
        EXPECT_TRUE(c.on());
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + c.file));
        EXPECT_NE(run(c.command).find("disabled"), std::string::npos);
        EXPECT_FALSE(c.on());
    }
    // Whatever a failure above left open is closed before the directory goes.
    if (apu_trace) {
        std::fclose(apu_trace);
        apu_trace = nullptr;
    }
    // The base TearDown closes just trace and trace2, so the sound processor's and DSP's files and
    // switches are reset here.
    TavOpenCloseSoundTracingFile(false);
    Settings.TraceSoundDsp = 0;
    APU.DebugFlags &= ~APU_DEBUG_TRACE;

    // A trace bit without its file (as a state can bring) writes nothing.
    CPU.RunFlags |= RUNFLAG_TRACE;
    TavSetPCBase(0x008000);
    TavTrace();
    EXPECT_EQ(trace, nullptr);
}

// The SA-1 program of the SA-1 test cartridge, traced as it runs.
class SA1TraceRun : public sa1test::SA1Cartridge {
protected:
    // Puts a temporary file in place of trace2 once the cartridge is set up. TearDown closes it
    // and restores the old handle before the cartridge goes.
    void SetUp() override
    {
        SA1Cartridge::SetUp();
        saved = trace2;
        trace2 = std::tmpfile();
        ASSERT_NE(trace2, nullptr);
    }
    void TearDown() override
    {
        std::fclose(trace2);
        trace2 = saved;
        SA1Cartridge::TearDown();
    }
    std::FILE* saved = nullptr;
};

TEST_F(SA1TraceRun, EachInstructionBeforeItRuns)
{
    Code(0x8000, {0xA9, 0x12, 0x8D, 0x00, 0x30, 0x80, 0xFE});  // lda #$12; sta $3000; bra *
    Start(0x8000);
    SA1.Flags |= SA1_FLAG_TRACE;
    CPU.CycleCount = 77;
    CPU.VLine = 9;
    // This one call runs all three instructions and returns at the branch to itself, which is
    // traced a single time.
    TavSA1MainLoop();
    EXPECT_EQ(Iram()[0], 0x12);
    const std::string log = ReadAll(trace2);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(log.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_EQ(lines[0].substr(0, 47), "$00:8000 A9 12       LDA #$12                A:");
    // A already holds $12 from the lda while the sta is still to run, so each line shows the state
    // before its own instruction. 51 characters are the 44 columns plus " A:0012".
    EXPECT_EQ(lines[1].substr(0, 51), "$00:8002 8D 00 30    STA $3000  [$00:3000]   A:0012");
    EXPECT_EQ(lines[2].substr(0, 47), "$00:8005 80 FE       BRA $FE    [$8005]      A:");
    // The beam position comes from the main CPU's counters set above, not from the SA-1.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 14), " HC:077 VC:009");
    EXPECT_NE(lines[0].find(" S:01FF P:EnvMXdI"), std::string::npos) << lines[0];
}

}  // namespace
