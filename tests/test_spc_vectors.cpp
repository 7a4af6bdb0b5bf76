// Runs the generated per-instruction SPC700 vectors (real hardware results)
// through the interpreter. Cases where this program deliberately differs from
// the hardware are listed below with the behaviour and the fields allowed to
// differ; a listed case must still differ, so the list cannot go stale.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/testdata.h"
#include "tests/support/spc_fixture.h"

namespace {

using spctest::SpcFixture;

// Registers and memory bytes from one line of a vector. A register left at -1 was not given on the
// line, which no byte value can be mistaken for.
struct VecState {
    int a = -1, x = -1, y = -1, p = -1, sp = -1;
    std::vector<std::pair<uint32_t, uint8_t>> mem;
};

struct Vector {
    // The number is kept as text, because the lists of expected differences are matched against it
    // as strings.
    std::string id;
    std::string text;
    VecState in, out;
    bool seeAssembly = false;
};

// Splits the line at whitespace and takes each key=value token as hex, skipping tokens without
// '='. For example "A=$1F ($12)=$34" gives a = 0x1F and one memory pair, 0x12 holding 0x34.
VecState ParseState(const std::string& line)
{
    VecState s;
    std::istringstream is(line);
    std::string tok;
    while (is >> tok) {
        auto eq = tok.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = tok.substr(0, eq), val = tok.substr(eq + 1);
        // stoul does not accept a '$' prefix and would throw on it.
        if (!val.empty() && val[0] == '$')
            val = val.substr(1);
        int v = static_cast<int>(std::stoul(val, nullptr, 16));
        if (key == "A")
            s.a = v;
        else if (key == "X")
            s.x = v;
        else if (key == "Y")
            s.y = v;
        else if (key == "P")
            s.p = v;
        else if (key == "SP")
            s.sp = v;
        else if (key.size() > 3 && key[0] == '(' && key[1] == '$')
            s.mem.push_back({static_cast<uint32_t>(std::stoul(key.substr(2, key.size() - 3), nullptr, 16)),
                             static_cast<uint8_t>(v)});
    }
    return s;
}

// Each "Test" line opens a new entry, and the lines after it fill in the last entry of the list. A
// file that cannot be opened gives an empty list, which the caller's size check turns into a
// failure.
std::vector<Vector> LoadVectors(const std::string& path)
{
    std::vector<Vector> out;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        // rfind with position 0 can only match at the start of the line, so this is a prefix test.
        if (line.rfind("Test ", 0) == 0) {
            Vector v;
            auto colon = line.find(':');
            // The number runs from after "Test " to the colon, and the instruction text starts
            // past the colon and one space.
            v.id = line.substr(5, colon - 5);
            v.text = line.substr(colon + 2);
            out.push_back(v);
        } else if (out.empty()) {
            // Without an entry there is nothing for back() to return, so lines before the first
            // test are dropped.
            continue;
        } else if (line.find("Input:") != std::string::npos) {
            out.back().in = ParseState(line.substr(line.find(':') + 1));
        } else if (line.find("Expected output:") != std::string::npos) {
            out.back().out = ParseState(line.substr(line.find(':') + 1));
        } else if (line.find("see assembly") != std::string::npos) {
            out.back().seeAssembly = true;
        }
    }
    return out;
}

bool TouchesIoOrIpl(const Vector& v)
{
    // The expected state is searched as well, since an address that is only written may appear
    // there alone.
    for (const auto* s : {&v.in, &v.out})
        for (const auto& [addr, val] : s->mem)
            if ((addr >= 0xF0 && addr <= 0xFF) || addr >= 0xFFC0)
                return true;
    return false;
}

// What may differ in an expected-difference case.
enum Field : unsigned {
    // One bit per field, so a rule's allowance is a mask and a test's differences can be checked
    // against it in one step.
    kA = 1,
    kX = 2,
    kY = 4,
    kPH = 8,
    kPN = 16,
    kPZ = 32,
    kPV = 64,
    kPC = 128,
    // Also set when the stack pointer differs. No rule below allows this bit, kX or kPOther, so
    // such a difference fails listed tests too.
    kMem = 256,
    kPOther = 512
};

// A behaviour of this program that the hardware does not share, and the
// fields it may change.
struct Rule {
    unsigned fields;
    const char* behaviour;
};

const Rule kHalfCarry{kPH,
                      "ADC, SBC and ADDW always clear H; SUBW sets H when the low bytes overflow as signed values"};
const Rule kNZTogether{kPZ, "N and Z share NZValue, so a P with both set comes back with Z clear"};
const Rule kMulNZ{kPN | kPZ, "MUL sets N and Z from the whole 16-bit product"};
const Rule kDivRule{kA | kY | kPH | kPV | kPN | kPZ,
                    "DIV keeps the quotient's low byte, sets V only for X = 0 and leaves H alone"};
const Rule kDaaRule{kA | kPC | kPN | kPZ, "DAA adjusts by the digits alone, ignoring H and the incoming C"};
const Rule kDasNoOp{kA | kPC | kPN | kPZ | kPV | kPH, "DAS is a one-byte no-op"};
const Rule kTestBitNZ{kPN | kPZ, "TSET1 and TCLR1 set NZ from the old byte AND A"};

struct Listed {
    const Rule* rule;
    const char* ids;  // test numbers, separated by spaces
};

// clang-format off
const Listed kExpectedDifferences[] = {
    {&kHalfCarry,
     "0020 0021 0022 0023 0024 0025 0026 0027 0028 0029 002a 002b 002c 002d "
     "002e 002f 0060 0061 0062 0063 0064 0065 0066 0067 0068 0069 006a 006b "
     "006c 006d 006e 006f 0070 0071 0072 0073 0074 0075 0076 0077 0078 0079 "
     "007a 007b 007c 007d 007e 007f 008a 008b 008c 008d 008e 008f 0483 0484 "
     "0485 0486 0487 0488 0489 048a 048b 048c 048d 048e 048f 0490 0491 0492 "
     "0493 0494 0495 0496 0497 0498 0499 049a 049b 049c 049d 049e 049f 04a0 "
     "04a1 04a2 04a3 04a4 04a5 04a6 04a7 04a8 04a9 04aa 04ab 04ac 04ad 04ae "
     "04af 04b0 04b1 04b2 0523 0524 0525 0526 0529 052a 052d 052e 052f 0530"
    },
    {&kNZTogether,
     "00d4 01f0 01f1 01f2 01f3 01f8 01f9 01fa 01fb 0200 0201 0202 0203 0208 "
     "0209 020a 020b 0210 0211 0212 0213 0218 0219 021a 021b 0220 0221 0222 "
     "0223 0228 0229 022a 022b 022c 022e 0230 0232 0234 0236 0238 023a 032d "
     "032e 0387 0388 0389 038a 038b 038c 038d 038e 038f 0390 0391 03c1 03c2 "
     "03c3 03c4 03c5 03cb 03cc 03cd 03ce 03cf 03d5 03d6 03d7 03d8 03ee 03ef "
     "03f1 03f3 03fa 03fb 0403 0405 0439 043a 043d 043e 04e7 04e8 04e9 04ea "
     "04ef 04f0 04f1 04f2 04f7 04f8 04f9 04fa 04ff 0500 0501 0502 0507 0508 "
     "0509 050a 050f 0510 0511 0512 0517 0518 0519 051a 051f 0520 0521 0522 "
     "053b"
    },
    {&kMulNZ,
     "03ff"
    },
    {&kDivRule,
     "0551 0552 0553 0554 0555 0556 0557"
    },
    {&kDaaRule,
     "0543 0544 0547 0549"
    },
    {&kDasNoOp,
     "054b 054c 054d 054e 054f 0550"
    },
    {&kTestBitNZ,
     "0537 0538 0539"
    },
};
// clang-format on

class SpcVectors : public SpcFixture {};

// Gives for example " A=12(want 34)". A wanted value of -1, meaning not given, prints as FFFFFFFF.
std::string Describe(const char* what, int got, int want)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, " %s=%02X(want %02X)", what, got, want);
    return buf;
}

TEST_F(SpcVectors, HardwareCasesMatchOrAreListed)
{
    TAV_TESTDATA_FILE(path, "spc700-vectors.txt");
    std::vector<Vector> vectors = LoadVectors(path);
    // Keeps a missing or misread file from passing with no tests run.
    ASSERT_GT(vectors.size(), 1000u);

    // Entries are erased as their tests run, so whatever is left at the end never ran. An id
    // placed in two groups would keep the later rule.
    std::map<std::string, const Rule*> listed;
    for (const auto& group : kExpectedDifferences) {
        std::istringstream ids(group.ids);
        std::string id;
        while (ids >> id)
            listed[id] = group.rule;
    }

    int run = 0, matched = 0, differing = 0;
    std::string report;
    for (const Vector& v : vectors) {
        // Skipped tests do not count as run, so a listed one that lands here is reported at the
        // end.
        if (v.seeAssembly || TouchesIoOrIpl(v))
            continue;
        std::vector<uint8_t> code;
        ASSERT_TRUE(spctest::Assemble(v.text, code)) << "cannot assemble test " << v.id << ": " << v.text;

        // Clears what the previous vector left behind, so that each test sees only its own memory
        // inputs.
        std::memset(IAPU.RAM, 0, APU_RAM_SIZE);
        IAPU.RAM[0xF1] = 0x00;
        APU.IplRomShown = 0;
        for (const auto& [addr, val] : v.in.mem)
            IAPU.RAM[addr] = val;
        Load(0x0200, code);
        SetRegs(static_cast<uint8_t>(v.in.a), static_cast<uint8_t>(v.in.x), static_cast<uint8_t>(v.in.y), 0xEF,
                static_cast<uint8_t>(v.in.p));
        // Set to the marker before the step, so any other value afterwards shows that the
        // instruction set it.
        IAPU.PollPC = IAPU.PollPCPrevious = APU_NO_POLL;
        Step();
        ASSERT_EQ(IAPU.PollPC, APU_NO_POLL) << "test " << v.id << " read a port or counter";
        run++;

        unsigned diff = 0;
        std::string why;
        if (A() != v.out.a) {
            diff |= kA;
            why += Describe("A", A(), v.out.a);
        }
        if (APURegisters.X != v.out.x) {
            diff |= kX;
            why += Describe("X", APURegisters.X, v.out.x);
        }
        if (Y() != v.out.y) {
            diff |= kY;
            why += Describe("Y", Y(), v.out.y);
        }
        uint8_t p = PackedP();
        // XOR leaves a one for each flag that differs. With 0x82 wanted (N and Z) and 0x80
        // returned, pd is 0x02 and only kPZ is set.
        uint8_t pd = static_cast<uint8_t>(p ^ v.out.p);
        if (pd)
            why += Describe("P", p, v.out.p);
        if (pd & 0x08)
            diff |= kPH;
        if (pd & 0x80)
            diff |= kPN;
        if (pd & 0x02)
            diff |= kPZ;
        if (pd & 0x40)
            diff |= kPV;
        if (pd & 0x01)
            diff |= kPC;
        if (pd & 0x34)
            diff |= kPOther;
        // Checked only when the vector gives a stack pointer.
        if (v.out.sp >= 0 && APURegisters.S != v.out.sp) {
            diff |= kMem;
            why += Describe("SP", APURegisters.S, v.out.sp);
        }
        // Only addresses named in the expected state are compared.
        for (const auto& [addr, val] : v.out.mem) {
            if (IAPU.RAM[addr] != val) {
                diff |= kMem;
                char buf[48];
                std::snprintf(buf, sizeof buf, " ($%X)", addr);
                why += buf + Describe("", IAPU.RAM[addr], val);
            }
        }
        // Kept out of diff, so no rule can excuse a wrong PC. It must end just past the
        // instruction's own bytes.
        EXPECT_EQ(IAPU.PC, 0x0200 + code.size()) << "test " << v.id << ": " << v.text;

        auto it = listed.find(v.id);
        if (it == listed.end()) {
            // Printed in a form close to the list's entries, with "?" where a rule has to be
            // chosen.
            if (diff)
                report += "  {\"" + v.id + "\", ?, \"" + v.text + "\"}," + why + "\n";
            EXPECT_EQ(diff, 0u) << "test " << v.id << ": " << v.text << why;
            matched += diff == 0;
        } else {
            differing++;
            EXPECT_NE(diff, 0u) << "listed test " << v.id << " (" << v.text << ") now matches the hardware";
            // Masks off the allowed fields, and anything left is a failure. Under kHalfCarry (8) a
            // diff of 8 leaves 0, while 9 leaves 1, the carry flag not being covered.
            EXPECT_EQ(diff & ~it->second->fields, 0u)
                << "test " << v.id << " (" << v.text << ") differs beyond " << it->second->behaviour << ":" << why;
            listed.erase(it);
        }
    }
    for (const auto& [id, d] : listed)
        ADD_FAILURE() << "listed test " << id << " was not run";
    if (!report.empty())
        std::printf("unlisted differences:\n%s", report.c_str());
    // Counts after skipping, so it also catches a filter that drops too many vectors, which the
    // size check on the file cannot see.
    EXPECT_GT(run, 1000);
    std::printf("SPC700 vectors: %d run, %d match, %d listed differences\n", run, matched, differing);
}

}  // namespace
