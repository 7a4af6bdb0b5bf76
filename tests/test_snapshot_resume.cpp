// A run resumed from a state is the unbroken run: frozen at frame F and
// loaded, it holds at every later frame T tried the same whole state, byte
// for byte, mixes the same sound from the first sample after the load, and
// traces the same instructions in the first frame after the load and in the
// frame before each T, on a plain, an SA-1 and a SuperFX cartridge and on one
// made to be split: polling loops and serial pad reads across every frame's
// end, a voice that ends, and an STP; and on one that waits in work RAM.
#include "tests/support/host_run.h"
#include "tests/support/rom_image.h"
#include "tests/support/state_bytes.h"

#include <map>
#include <set>

using namespace hosttest;

namespace {

// 16-bit stereo samples of a WAV file written by tavrix-run, frames [from,
// to) at 44100 Hz and 60 frames a second: 735 sample pairs a frame.
std::string Sound(const std::string& wav, int from, int to)
{
    const size_t start = 44 + size_t(from) * 735 * 4, end = 44 + size_t(to) * 735 * 4;
    return wav.size() >= end ? wav.substr(start, end - start) : std::string();
}

size_t FirstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    return i;
}

// The trace window of the frame numbered `frame` (counted from 1), into file.
std::string Window(int frame, const std::string& file)
{
    return std::to_string(frame - 1) + ":" + std::to_string(frame) + ":" + file;
}

struct Cartridge {
    const char* name;
    std::string path;
    // Frame F frozen, with the later frames T compared (T = F: saved again
    // at once).
    std::map<int, std::vector<int>> splits;
};

class SnapshotResume : public ::testing::Test {
protected:
    void SetUp() override { home = TempDir(); }
    void TearDown() override { std::filesystem::remove_all(home); }
    // Each run gets a home of its own, so no battery RAM of one reaches the next.
    void Run(const std::string& name, std::vector<std::string> args, const std::string& cart)
    {
        const std::string h = home + "/" + name;
        std::filesystem::create_directories(h);
        args.insert(args.begin(), Program("tavrix-run"));
        args.push_back(cart);
        Options o;
        o.timeout_ms = 120000;  // the sanitizer build runs a few hundred frames a second
        const Result r = RunProgram(h, args, o);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    }
    std::string home;
};

TEST_F(SnapshotResume, ResumedRunIsTheUnbrokenRun)
{
    const std::string bin = TAVRIX_BINARY_DIR;
    const std::string wram = home + "/wram.sfc";
    tavtest::WriteBytes(wram, WorkRamWaitCartridge());
    // The demo's tune starts at frame 25 and keeps four voices sounding with
    // echo, its H-DMA wave bends every frame and its scenes change at 300;
    // the test cartridges' last scenes begin at frames 100 and 130.
    const Cartridge carts[] = {
        {"demo",
         bin + "/demo/tavrix-demo.sfc",
         {{0, {240}}, {50, {51, 110}}, {120, {120}}, {150, {151, 210}}, {300, {301, 360}}, {400, {401, 460}}}},
        {"sa1", bin + "/tests/tavrix-sa1cart.sfc", {{0, {1, 60}}, {130, {131, 170}}}},
        {"superfx", bin + "/tests/fxcart.sfc", {{0, {1, 60}}, {7, {8, 47}}, {130, {131, 170}}}},
        // Polling loops and serial pad reads across every frame's end, a
        // voice keyed at frames 0, 35, 71, 106, 142 and 178 that ends at
        // once, and an STP in frame 201.
        {"resume",
         bin + "/tests/tavrix-resumecart.sfc",
         {{0, {1, 60}}, {36, {37, 72}}, {107, {108, 150}}, {199, {200, 201, 230}}, {210, {211, 240}}}},
        // Waits in work RAM, where each trace line reads the code: the trace
        // after a load arms what the unbroken run's trace arms.
        {"wram", wram, {{0, {1, 20}}, {7, {8, 30}}, {12, {13}}}},
    };
    for (const Cartridge& c : carts) {
        SCOPED_TRACE(c.name);
        // One unbroken run freezes at every frame any split needs, and
        // traces each frame that a resumed run traces.
        const std::string base = home + "/" + c.name;
        std::set<int> frames, traced;
        for (const auto& [f, ts] : c.splits) {
            frames.insert(f);
            frames.insert(ts.begin(), ts.end());
            for (int t : ts)
                if (t > f)
                    traced.insert({f + 1, t});
        }
        const auto trace_of = [](const std::string& run, int frame) {
            return run + "-trace-" + std::to_string(frame) + ".log";
        };
        std::vector<std::string> args{"--frames", std::to_string(*frames.rbegin()), "--wav", base + "-unbroken.wav"};
        for (int f : frames)
            args.insert(args.end(), {"--freeze", std::to_string(f) + ":" + base + "-at-" + std::to_string(f) + ".plk"});
        for (int t : traced)
            args.insert(args.end(), {"--trace", Window(t, trace_of(base, t))});
        Run(std::string(c.name) + "-unbroken", args, c.path);
        const std::string played = ReadFile(base + "-unbroken.wav");

        size_t traced_bytes = 0;
        for (const auto& [f, ts] : c.splits) {
            const std::string from = base + "-at-" + std::to_string(f) + ".plk",
                              resumed = base + "-from-" + std::to_string(f);
            args = {"-loadsnapshot", from, "--frames", std::to_string(ts.back() - f), "--wav", resumed + ".wav"};
            std::set<int> mine;
            for (int t : ts) {
                args.insert(args.end(),
                            {"--freeze", std::to_string(t - f) + ":" + resumed + "-" + std::to_string(t) + ".plk"});
                if (t > f)
                    mine.insert({f + 1, t});
            }
            for (int t : mine)
                args.insert(args.end(), {"--trace", Window(t - f, trace_of(resumed, t))});
            Run(std::string(c.name) + "-from-" + std::to_string(f), args, c.path);
            const std::string heard = ReadFile(resumed + ".wav");
            for (int t : mine) {
                SCOPED_TRACE("trace of frame " + std::to_string(t) + " after a load at " + std::to_string(f));
                // A machine that STP stopped traces nothing.
                const std::string a = ReadFile(trace_of(resumed, t)), b = ReadFile(trace_of(base, t));
                traced_bytes += b.size();
                EXPECT_TRUE(a == b) << statetest::WhereTracesPart(b, a);
            }
            for (int t : ts) {
                SCOPED_TRACE(std::to_string(f) + "->" + std::to_string(t));
                const std::string a = statetest::StateFileBytes(resumed + "-" + std::to_string(t) + ".plk");
                const std::string b = statetest::StateFileBytes(base + "-at-" + std::to_string(t) + ".plk");
                ASSERT_GT(b.size(), 300000u);
                EXPECT_TRUE(a == b) << "states part at " << statetest::WhereStatesPart(b, a);
                const std::string after = Sound(heard, 0, t - f), before = Sound(played, f, t);
                ASSERT_EQ(after.size(), size_t(t - f) * 735 * 4);
                EXPECT_EQ(FirstDifference(after, before) / 4, after.size() / 4) << "first sample pair that differs";
            }
        }
        EXPECT_GT(traced_bytes, 100000u);
    }
    // The demo's tune is heard after a load from the first frame.
    const std::string tune = ReadFile(home + "/demo-from-0.wav");
    EXPECT_NE(tune.find_first_not_of('\0', 44), std::string::npos);
}

}  // namespace
