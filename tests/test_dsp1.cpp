// The DSP-1: its port protocol, the integer commands on a table of vectors,
// the projection and attitude commands on views worked out by hand, its
// tables, degenerate inputs, and a 65c816 program that asks it to multiply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "coproc/dsp1.h"
#include "core/cpuexec.h"
#include "core/globals.h"
#include "tests/support/port_machine.h"

namespace {

// Result words of a command, in the order they are read.
using Words = std::vector<int16_t>;

void Write(uint16_t address, uint8_t byte) { TavSetDSP(byte, address); }

// A command byte and its parameters, low byte first, at base and base + 1.
void Send(uint8_t command, std::initializer_list<int> params, uint16_t base = 0x8000)
{
    Write(base, command);
    for (int p : params) {
        Write(base, static_cast<uint8_t>(p));
        Write(base + 1, static_cast<uint8_t>(p >> 8));
    }
}

int16_t ReadWord(uint16_t base = 0x8000)
{
    const uint8_t lo = TavGetDSP(base);
    const uint8_t hi = TavGetDSP(base + 1);
    return static_cast<int16_t>(lo | hi << 8);
}

Words Read(int count)
{
    Words w;
    for (int i = 0; i < count; i++)
        w.push_back(ReadWord());
    return w;
}

Words Compute(uint8_t command, std::initializer_list<int> params, int results)
{
    Send(command, params);
    return Read(results);
}

class Dsp1Test : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    void Clear()
    {
        std::memset(&DSP1, 0, sizeof DSP1);
        TavResetDSP1();
        TavClearDSP1Commands();
        std::memset(&missing, 0, sizeof missing);
        Settings.TraceDsp = 0;
        tav_headless_quiet = false;
        tav_headless_messages.clear();
    }
};

TEST_F(Dsp1Test, DataRegistersAndStatus)
{
    for (uint16_t base : {0x6000, 0x6FFE, 0x8000, 0xA122, 0xBFFE}) {
        SCOPED_TRACE(base);
        Send(0x00, {0x4000, 0x4000}, base);
        EXPECT_EQ(missing.UnknownDspWrite, base + 1);
        EXPECT_EQ(TavGetDSP(base), 0x00);
        EXPECT_EQ(TavGetDSP(base), 0x00);  // a low byte read changes nothing
        EXPECT_EQ(TavGetDSP(base + 1), 0x20);
        EXPECT_EQ(TavGetDSP(base), 0xFF);  // nothing left
        EXPECT_EQ(TavGetDSP(base + 1), 0xFF);
    }
    Send(0x00, {0x4000, 0x4000});
    for (uint16_t status : {0x0000, 0x5FFF, 0x7000, 0x7FFF, 0xC000, 0xFFFF}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(TavGetDSP(status), 0x80);
        Write(status, 0x28);  // neither a command nor a parameter
        EXPECT_EQ(missing.UnknownDspWrite, status);
    }
    EXPECT_EQ(DSP1.command, 0x00);
    EXPECT_EQ(DSP1.results_left, 1);
    EXPECT_EQ(ReadWord(), 0x2000);
}

TEST_F(Dsp1Test, AbortRefusalAndParameterBytes)
{
    // 0x80 on the odd address right after a command byte aborts it; other
    // bytes there are ignored.
    Write(0x8000, 0x00);
    Write(0x8001, 0x12);
    EXPECT_EQ(DSP1.waiting, 0);
    Write(0x8001, 0x80);
    EXPECT_EQ(DSP1.waiting, 1);
    Write(0x8000, 0x28);
    EXPECT_EQ(DSP1.command, 0x28);
    EXPECT_EQ(DSP1.params_left, 3);
    TavResetDSP1();

    // Once a low byte came, 0x80 is a high byte: -32768 * -32768 / 32768
    // is 32768, which is stored as 0x8000.
    EXPECT_EQ(Compute(0x00, {-32768, -32768}, 1), Words{-32768});

    // Bytes that are no command leave the DSP-1 waiting for one.
    for (uint8_t refused : {0x05, 0x0F, 0x2E, 0x30, 0x80, 0x81, 0xFF}) {
        SCOPED_TRACE(refused);
        Write(0x8000, refused);
        EXPECT_EQ(DSP1.waiting, 1);
        EXPECT_EQ(DSP1.params_left, 0);
        EXPECT_EQ(DSP1.first_parameter, 1);
        Write(0x8001, 0x00);  // an odd byte while waiting only clears the mark
        EXPECT_EQ(DSP1.first_parameter, 0);
        EXPECT_EQ(Compute(0x00, {0x4000, 0x0100}, 1), Words{0x80});
    }
}

TEST_F(Dsp1Test, ResultsAcrossCommands)
{
    // A data write after a result's high byte starts a new command; the
    // results left stay readable until it is computed.
    Send(0x0C, {0, 100, 200});
    EXPECT_EQ(ReadWord(), 100);
    Send(0x00, {0x4000});
    EXPECT_EQ(DSP1.command, 0x00);
    EXPECT_EQ(ReadWord(), 200);
    EXPECT_EQ(TavGetDSP(0x8000), 0xFF);
    // That read left the DSP-1 waiting again: the unfinished command is gone.
    EXPECT_EQ(DSP1.waiting, 1);
    Send(0x00, {0x4000, 0x4000});
    EXPECT_EQ(Read(1), Words{0x2000});

    // 0x0B, 0x1B and 0x2B keep the first word of the last command; 0x0E
    // gives zeros.
    Send(0x00, {0x4000, 0x4000});
    EXPECT_EQ(ReadWord(), 0x2000);
    for (uint8_t scalar : {0x0B, 0x1B, 0x2B})
        EXPECT_EQ(Compute(scalar, {1, 2, 3}, 1), Words{0x2000}) << int(scalar);
    EXPECT_EQ(Compute(0x0E, {5, 6}, 2), (Words{0, 0}));

    // The attitude commands leave the count of words as it was; the index
    // restarts, so what remains is read again from the first word.
    Send(0x0C, {0, 100, 200});
    EXPECT_EQ(ReadWord(), 100);
    Send(0x01, {0, 0, 0, 0});
    EXPECT_EQ(DSP1.results_left, 1);
    EXPECT_EQ(Read(1), Words{100});
    EXPECT_EQ(TavGetDSP(0x8000), 0xFF);
}

struct Vector {
    uint8_t command;
    std::vector<int> params;
    Words results;
};

TEST_F(Dsp1Test, IntegerCommands)
{
    const Vector vectors[] = {
        // Multiply.
        {0x00, {0x4000, 0x4000}, {0x2000}},
        {0x00, {-32768, 32767}, {-32767}},
        {0x00, {-1, 1}, {0}},
        {0x00, {-16384, 3}, {-1}},
        // Triangle: index from the quotient toward zero.
        {0x04, {0, 1000}, {0, 1000}},
        {0x04, {0x4000, 1000}, {999, 0}},
        {0x04, {-255, 1000}, {0, 1000}},
        {0x04, {-256, 1000}, {-24, 999}},
        {0x04, {0, -32768}, {0, -32768}},
        // Radius: a 33-bit sum still splits into its low two words.
        {0x08, {3, 4, 0}, {50, 0}},
        {0x08, {0x100, 0x100, 0}, {0, 4}},
        {0x08, {-32768, -32768, -32768}, {0, -32768}},
        // Rotate.
        {0x0C, {0, 100, 200}, {100, 200}},
        {0x0C, {0x4000, 1000, 0}, {0, -999}},
        {0x0C, {0x2000, 32767, 32767}, {-19197, -2}},
        {0x0C, {-256, 1000, 0}, {999, 24}},
        // Inverse: mantissa and exponent; a zero has neither and gives 0, 0.
        {0x10, {16384, 0}, {16384, 2}},
        {0x10, {-32768, 0}, {-16384, 1}},
        {0x10, {16384, 3}, {16384, -1}},
        {0x10, {24576, 0}, {21845, 1}},
        {0x10, {16384, -32768}, {16384, -32766}},
        {0x10, {0, 5}, {0, 0}},
        // Range: the sum wraps at 32 bits before the division, the quotient
        // at 16 after it.
        {0x18, {16384, 16384, 16384, 0}, {24576}},
        {0x18, {26756, 26756, 26756, 0}, {6}},
        {0x18, {-32768, -32768, -32768, 1}, {-32768}},
        {0x18, {0, 0, 0, 100}, {0}},
        {0x18, {0, 0, 0, -32768}, {-32768}},
        // Three-angle rotation: a quarter turn about z takes x to y.
        {0x1C, {0, 0, 0, 100, -200, 300}, {100, -200, 300}},
        {0x1C, {0x4000, 0, 0, 1000, 0, 7}, {0, 999, 7}},
        {0x1C, {0, 0x4000, 0, 1000, 0, 7}, {6, 0, -999}},
        {0x1C, {0, 0, 0x4000, 0, 1000, 7}, {0, -7, 999}},
        // A small negative angle's high byte is 0xFF: the last table row.
        {0x1C, {-1, 0, 0, 1000, 0, 0}, {999, -24, 0}},
        // Distance.
        {0x28, {3, 4, 0}, {5}},
        {0x28, {0, 0, 0}, {0}},
        {0x28, {-32768, -32768, -32768}, {-8781}},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(v.command) << " " << v.params[0]);
        Write(0x8000, v.command);
        for (int p : v.params) {
            Write(0x8000, static_cast<uint8_t>(p));
            Write(0x8001, static_cast<uint8_t>(p >> 8));
        }
        EXPECT_EQ(DSP1.results_left, static_cast<int32_t>(v.results.size()));
        EXPECT_EQ(Read(static_cast<int>(v.results.size())), v.results);
        EXPECT_EQ(TavGetDSP(0x8001), 0xFF);
    }
}

TEST_F(Dsp1Test, AttitudeMatrices)
{
    // Zero angles give the identity for all three attitudes: subjective to
    // objective doubles, objective to subjective halves toward zero.
    for (uint8_t n : {0x00, 0x10, 0x20}) {
        SCOPED_TRACE(int(n));
        Send(0x01 + n, {0x1234, 0, 0, 0});
        EXPECT_EQ(Compute(0x03 + n, {10, -20, 30}, 3), (Words{20, -40, 60}));
        EXPECT_EQ(Compute(0x0D + n, {10, -21, 31}, 3), (Words{5, -10, 15}));
    }
    // An eighth of a turn about z for attitude B leaves A and C alone.
    Send(0x11, {0, 0x2000, 0, 0});
    EXPECT_EQ(Compute(0x13, {1000, 0, 0}, 3), (Words{1414, 1414, 0}));
    EXPECT_EQ(Compute(0x1D, {1000, 0, 0}, 3), (Words{353, 353, 0}));
    EXPECT_EQ(Compute(0x03, {1000, 0, 0}, 3), (Words{2000, 0, 0}));
    EXPECT_EQ(Compute(0x23, {1000, 0, 0}, 3), (Words{2000, 0, 0}));

    // A quarter turn about x after an eighth about z: the forward matrix
    // turns about x first, the inverse one about z first.
    Send(0x21, {0, 0x2000, 0x4000, 0});
    EXPECT_EQ(Compute(0x23, {1000, 0, 0}, 3), (Words{1414, 0, 1414}));
    EXPECT_EQ(Compute(0x2D, {1000, 0, 0}, 3), (Words{353, 353, 0}));
    EXPECT_EQ(Compute(0x2D, {0, 1001, 0}, 3), (Words{0, 0, 500}));
}

TEST_F(Dsp1Test, ProjectionLookingStraightDown)
{
    // Angles 0: the viewer looks straight down on (100, 200) from 256 up.
    EXPECT_EQ(Compute(0x02, {100, 200, 0, 0x100, 0x80, 0, 0}, 4), (Words{0, -78, 100, 200}));
    EXPECT_DOUBLE_EQ(ViewerZ, 256);
    EXPECT_DOUBLE_EQ(ScreenZ, 128);

    // The point under the viewer lands at the centre, scaled by LES / depth.
    EXPECT_EQ(Compute(0x06, {100, 200, 0}, 3), (Words{0, 0, 128}));
    EXPECT_EQ(Compute(0x06, {100, 200, 128}, 3), (Words{0, 0, 256}));
    EXPECT_EQ(Compute(0x06, {111, 200, 0}, 3), (Words{5, 0, 128}));
    EXPECT_EQ(Compute(0x06, {100, 221, 0}, 3), (Words{0, 10, 128}));
    // At the viewer's height or above it the point is not in front.
    EXPECT_EQ(Compute(0x06, {100, 200, 256}, 3), (Words{0, 224, 0}));
    EXPECT_EQ(Compute(0x06, {100, 200, 500}, 3), (Words{0, 224, 0}));

    EXPECT_EQ(Compute(0x02, {0, 0, 0, 0x2200, 0x80, 0, 0}, 4)[1], -307);
}

TEST_F(Dsp1Test, RasterLines)
{
    // From 256 up with the screen 100 away every line spans 256 * 2.56
    // across; its centre moves 2.56 per screen line.
    Send(0x02, {0, 0, 0, 256, 100, 0, 0});
    Read(4);
    Send(0x0A, {5});
    EXPECT_EQ(Op0AVS, 6);
    for (int line = 5; line < 9; line++) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Read(4), (Words{655, 0, 0, 655}));
        EXPECT_EQ(DSP1.results_left, 4);
        EXPECT_EQ(Op0AVS, line + 2);
    }

    // A tilted view: every line differs, and the line read after line L is
    // the one that a new raster command for L + 1 gives.
    Send(0x02, {40, -30, 0, 300, 120, 0x0800, 0x1800});
    Read(4);
    Words lines[8];
    Send(0x1A, {10});
    for (Words& w : lines)
        w = Read(4);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        if (i) {
            EXPECT_NE(lines[i], lines[i - 1]);
        }
        EXPECT_EQ(Compute(0x0A, {10 + i}, 4), lines[i]);
    }
    // Line 0 is taken as line 1.
    EXPECT_EQ(Compute(0x0A, {0}, 4), Compute(0x0A, {1}, 4));

    // Another command ends the stepping once its last word is read.
    Send(0x00, {0x4000, 0x4000});
    EXPECT_EQ(Read(1), Words{0x2000});
    EXPECT_EQ(TavGetDSP(0x8000), 0xFF);
}

TEST_F(Dsp1Test, Gyrate)
{
    EXPECT_EQ(Compute(0x14, {0, 0, 0, 0, 0, 0}, 3), (Words{0, 0, 0}));
    // With y = 0 the rates give z + u / cos x, x + f and l - u tan x; with
    // x an eighth of a turn that is 10 + 100 sqrt 2, 8192 + 7, 300 - 100.
    const Words w = Compute(0x14, {10, 0x2000, 0, 100, 7, 300}, 3);
    EXPECT_EQ(w[0], 151);
    EXPECT_NEAR(w[1], 8199, 1);
    EXPECT_NEAR(w[2], 200, 1);
}

TEST_F(Dsp1Test, TruncateToWord)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int16_t out;
    } cases[] = {
        {0.0, 0},     {-0.0, 0},      {1.9, 1},          {-1.9, -1},        {32767.5, 32767},        {32768.0, -32768},
        {65541.0, 5}, {-65541.0, -5}, {-32769.5, 32767}, {4294967303.0, 7}, {9007199254740994.0, 2}, {1e300, 0},
        {-1e300, 0},  {inf, 0},       {-inf, 0},         {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncateToWord(c.in), c.out) << c.in;
}

TEST_F(Dsp1Test, TableRows)
{
    const struct {
        int i;
        int32_t sin, cos;
    } rows[] = {
        {0, 0, 65536},   {1, 1608, 65516},   {2, 3215, 65457},  {32, 46343, 46338},
        {64, 65535, -6}, {128, -13, -65535}, {192, -65535, 20}, {255, -1581, 65516},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SinTable2[r.i], r.sin) << r.i;
        EXPECT_EQ(CosTable2[r.i], r.cos) << r.i;
    }
    // Every entry follows the stored rule and stays within 28 of the exact
    // sine and cosine.
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        const double a = i * 2 * 3.1418 / 256;
        EXPECT_EQ(SinTable2[i], static_cast<int32_t>(std::trunc(65536 * std::sin(a))));
        EXPECT_EQ(CosTable2[i], static_cast<int32_t>(std::trunc(65536 * std::cos(a))));
        EXPECT_LE(std::fabs(SinTable2[i] - 65536 * std::sin(i * 2 * pi / 256)), 28);
        EXPECT_LE(std::fabs(CosTable2[i] - 65536 * std::cos(i * 2 * pi / 256)), 28);
    }
}

TEST_F(Dsp1Test, DegenerateInputs)
{
    // Zero distances, the extremes of every parameter and angles where the
    // projection is edge-on: each command answers its count of words, with
    // no undefined arithmetic on the way (the sanitizer build checks that).
    const int values[] = {0, 1, -1, 32767, -32768, 0x4000, -0x4000, 0x2200, 0x8000 - 0x100};
    uint32_t seed = 12345;
    auto pick = [&] {
        seed = seed * 1103515245 + 12345;
        return values[(seed >> 16) % std::size(values)];
    };
    const struct {
        uint8_t command;
        int params, results;
    } commands[] = {
        {0x00, 2, 1}, {0x02, 7, 4}, {0x03, 3, 3}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
        {0x0A, 1, 4}, {0x0C, 3, 2}, {0x0D, 3, 3}, {0x10, 2, 2}, {0x11, 4, 0}, {0x13, 3, 3},
        {0x14, 6, 3}, {0x18, 4, 1}, {0x1C, 6, 3}, {0x1D, 3, 3}, {0x28, 3, 1},
    };
    Send(0x02, {0, 0, 0, 0, 0, 0, 0});
    Read(4);
    Send(0x0A, {0});
    EXPECT_EQ(Read(4).size(), 4u);
    EXPECT_EQ(Op02LES, 1);  // a zero screen distance becomes 1 on the way
    for (int round = 0; round < 400; round++) {
        for (const auto& c : commands) {
            Write(0x8000, c.command);
            for (int p = 0; p < c.params; p++) {
                const int v = pick();
                Write(0x8000, static_cast<uint8_t>(v));
                Write(0x8001, static_cast<uint8_t>(v >> 8));
            }
            ASSERT_EQ(DSP1.waiting, 1);
            if (c.results) {
                ASSERT_EQ(DSP1.results_left, c.results) << int(c.command);
                Read(c.results);
            }
        }
    }
}

TEST_F(Dsp1Test, RandomPortTraffic)
{
    // Reads and writes in any order, at data and status addresses, with
    // command bytes mixed in: the counters stay inside the parameter and
    // result arrays.
    const uint16_t addresses[] = {0x8000, 0x8001, 0x6000, 0x6001, 0xBFFF, 0x7000, 0xC001};
    const uint8_t commands[] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0B, 0x10, 0x14, 0x1A, 0x1C, 0x21, 0x28, 0x80};
    uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return seed >> 16;
    };
    for (int step = 0; step < 200000; step++) {
        const uint32_t r = next();
        const uint16_t address = addresses[r % std::size(addresses)];
        if (r & 0x100) {
            TavGetDSP(address);
        } else {
            const uint32_t v = next();
            Write(address, (v & 3) == 0 ? commands[(v >> 2) % std::size(commands)] : uint8_t(v >> 4));
        }
        ASSERT_GE(DSP1.param_index, 0);
        ASSERT_LT(DSP1.param_index, 10);
        ASSERT_GE(DSP1.params_left, 0);
        ASSERT_LE(DSP1.params_left, 7);
        ASSERT_GE(DSP1.results_left, 0);
        ASSERT_LE(DSP1.result_index + DSP1.results_left, 4) << step;
    }
}

TEST_F(Dsp1Test, TraceMessages)
{
    tav_headless_quiet = true;
    Settings.TraceDsp = 1;
    Write(0x8000, 0x0E);
    TavGetDSP(0xC001);
    Settings.TraceDsp = 0;
    Write(0x8000, 0x00);
    const std::vector<std::string> expected = {"DSP write: 0x8000=0x0E", "DSP read: 0xC001"};
    EXPECT_EQ(tav_headless_messages, expected);
}

// A LoROM cartridge with the DSP-1 at $30-$3F:8000-$FFFF, driven by a
// 65c816 program through the real bus and frame loop.
class Dsp1Machine : public ProgramMachine {
protected:
    void SetUp() override
    {
        ProgramMachine::SetUp();
        Settings.HasDSP1 = 1;
        Memory.LoROMMap();
        TavClearDSP1Commands();
    }
    void TearDown() override
    {
        Settings.HasDSP1 = 0;
        Memory.LoROMMap();
        TavResetDSP1();
        TavClearDSP1Commands();
        memset(&missing, 0, sizeof missing);
        ProgramMachine::TearDown();
    }
    // LDA #v; STA long
    void Put(uint32_t address, uint8_t v)
    {
        Code({0xA9, v, 0x8F, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16)});
    }
    // LDA long; STA $00:ram
    void Fetch(uint32_t address, uint16_t ram)
    {
        Code({0xAF, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), 0x8D, uint8_t(ram),
              uint8_t(ram >> 8)});
    }
};

TEST_F(Dsp1Machine, ProgramMultipliesThroughTheBus)
{
    Put(0x308000, 0x00);  // multiply
    Put(0x308000, 0x00);
    Put(0x308001, 0x40);
    Put(0x308000, 0x00);
    Put(0x308001, 0x30);      // 0x4000 * 0x3000 / 0x8000
    Fetch(0x30C000, 0x0010);  // status
    Fetch(0x308000, 0x0011);
    Fetch(0x308001, 0x0012);
    Fetch(0x308000, 0x0013);  // nothing left
    Spin();
    Boot();
    TavMainLoop();
    EXPECT_EQ(Memory.RAM[0x10], 0x80);
    EXPECT_EQ(Memory.RAM[0x11], 0x00);
    EXPECT_EQ(Memory.RAM[0x12], 0x18);
    EXPECT_EQ(Memory.RAM[0x13], 0xFF);
    EXPECT_EQ(missing.UnknownDspWrite, 0x8001);
}

TEST_F(Dsp1Machine, ProgramFeedsAndReadsWords)
{
    // A 16-bit store or load reaches the DSP-1 as two bytes, low byte at the
    // even address first.
    Code({0x18, 0xFB, 0xE2, 0x20});  // CLC; XCE; SEP #$20
    Put(0x308000, 0x28);             // distance
    Code({0xC2, 0x20});              // REP #$20
    for (uint16_t p : {3, 4, 12})
        Code({0xA9, uint8_t(p), uint8_t(p >> 8), 0x8F, 0x00, 0x80, 0x30});
    Fetch(0x308000, 0x0010);
    Fetch(0x308000, 0x0012);  // nothing left
    Spin();
    Boot();
    TavMainLoop();
    EXPECT_EQ(Memory.RAM[0x10], 13);
    EXPECT_EQ(Memory.RAM[0x11], 0);
    EXPECT_EQ(Memory.RAM[0x12], 0xFF);
    EXPECT_EQ(Memory.RAM[0x13], 0xFF);
}

}  // namespace
