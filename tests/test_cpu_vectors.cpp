// Runs the generated per-instruction vectors of real hardware through the
// main instance on a plain-memory map. Where this program deliberately
// differs from the hardware, the case is listed below with the reason.
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/testdata.h"
#include "tests/support/cpu_rig.h"

namespace {

struct Vector {
    int number = -1;
    std::string assembly;
    std::string input, output;
    bool needs_setup = false;
};

std::vector<Vector> ReadVectors(const std::string& path)
{
    std::vector<Vector> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t p;
        if (line.rfind("Test ", 0) == 0) {
            Vector v;
            v.number = int(std::stoul(line.substr(5, 4), nullptr, 16));
            v.assembly = line.substr(line.find(':') + 2);
            out.push_back(v);
        } else if (out.empty()) {
            continue;
        } else if ((p = line.find("Input: ")) != std::string::npos) {
            out.back().input = line.substr(p + 7);
        } else if ((p = line.find("Expected output: ")) != std::string::npos) {
            out.back().output = line.substr(p + 17);
        } else if (line.find("see assembly") != std::string::npos) {
            out.back().needs_setup = true;
        }
    }
    return out;
}

// Cases where this program's specified behaviour is not the hardware's.
struct ExpectedDifference {
    int number;
    const char* reason;
};
const ExpectedDifference kExpectedDifferences[] = {
    // Decimal SBC takes V from the joined decimal result by the binary rule,
    // (A ^ m) & (A ^ r); the hardware takes it from the binary difference.
    {0x0437, "decimal SBC $1000 - $9000: V from the decimal result $2000 is 0"},
    {0x0451, "decimal SBC $10 - $90: V from the decimal result $20 is 0"},
};

bool Overlaps(const cpurig::State& st, uint32_t from, uint32_t to)
{
    for (auto& [a, v] : st.mem)
        if (a >= from && a < to)
            return true;
    return false;
}

TEST(CpuVectors, HardwareVectorsAgreeExceptListedDifferences)
{
    TAV_TESTDATA_FILE(path, "cpu65816-vectors.txt");
    auto vectors = ReadVectors(path);
    ASSERT_GT(vectors.size(), 1000u);

    std::set<int> expected;
    for (auto& d : kExpectedDifferences)
        if (d.number >= 0)
            expected.insert(d.number);

    cpurig::MainRig rig;
    int run = 0, skipped = 0;
    std::set<int> differing;
    std::string report;
    for (auto& v : vectors) {
        if (v.needs_setup) {
            skipped++;
            continue;
        }
        cpurig::State in = cpurig::ParseState(v.input);
        cpurig::State want = cpurig::ParseState(v.output);

        // Widths the instruction runs at, for the immediate operand length.
        uint32_t p = in.regs["P"], e = in.regs["E"];
        bool m8 = e || (p & 0x20), x8 = e || (p & 0x10);
        cpurig::Assembled code = cpurig::Assemble(v.assembly, m8, x8);
        ASSERT_TRUE(code.ok) << "cannot assemble test " << v.number << ": " << v.assembly;

        // Put the code where the case's own memory is not.
        uint32_t at = 0;
        for (uint32_t c : {0x008000u, 0x018000u, 0x05C000u, 0x123456u}) {
            if (!Overlaps(in, c, c + 4) && !Overlaps(want, c, c + 4)) {
                at = c;
                break;
            }
        }
        ASSERT_NE(at, 0u);

        // Clear what earlier cases left: their pages, direct page and stack.
        for (uint32_t a = 0; a < 0x400; a++)
            rig.At(a) = 0;
        for (auto* st : {&in, &want})
            for (auto& [a, b] : st->mem)
                for (uint32_t k = 0; k < 0x200; k++)
                    rig.At((a & ~0xFFu) - 0x100 + k) = 0;
        for (int k = 0; k < 4; k++)
            rig.At(at + k) = k < code.length ? code.bytes[k] : 0xDB;
        // The (dp,X) cases point into the test cartridge's ROM at $00:FFA0,
        // which holds the pointer $1212; the vectors do not list it.
        rig.Poke(0x00FFA0, {0x12, 0x12});

        rig.Load(in, at >> 16, uint16_t(at));
        rig.Step();
        // Block moves run again until their count is spent.
        for (int guard = 0; guard < 0x20000 && rig.Pc() == (at & 0xFFFF); guard++)
            rig.Step();
        run++;

        std::string diff = cpurig::Differences(rig, want);
        if (!diff.empty()) {
            differing.insert(v.number);
            if (!expected.count(v.number)) {
                char head[64];
                std::snprintf(head, sizeof head, "test %04x %s: ", v.number, v.assembly.c_str());
                report += head + diff + "\n";
            }
        }
        // Undo this case's writes for the next one.
        for (auto* st : {&in, &want})
            for (auto& [a, b] : st->mem)
                rig.At(a) = 0;
    }
    EXPECT_GT(run, 1000);
    EXPECT_EQ(report, "") << run << " run, " << skipped << " skipped";
    for (int n : expected)
        EXPECT_TRUE(differing.count(n)) << "listed difference " << n << " no longer differs";
}

}  // namespace
