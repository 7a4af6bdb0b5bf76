// A run resumed from a state is the unbroken run: frozen at frame F and
// loaded, it holds at every later frame T tried the same whole state, byte
// for byte, and mixes the same sound from the first sample after the load,
// on a plain, an SA-1 and a SuperFX cartridge.
#include "tests/support/host_run.h"
#include "tests/support/state_bytes.h"

#include <map>
#include <set>

using namespace hosttest;

namespace {

// The name of the block holding byte `at` of a state, to say where two part.
std::string BlockAt(const std::string& state, size_t at)
{
    for (const statetest::Block& b : statetest::Blocks(state))
        if (at < b.data + b.length)
            return b.name + " +" + std::to_string(at < b.data ? 0 : at - b.data);
    return "past the end";
}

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
    // The demo's tune starts at frame 25 and keeps four voices sounding with
    // echo, its H-DMA wave bends every frame and its scenes change at 300;
    // the test cartridges' last scenes begin at frames 100 and 130.
    const Cartridge carts[] = {
        {"demo",
         bin + "/demo/tavrix-demo.sfc",
         {{0, {240}}, {50, {51, 110}}, {120, {120}}, {150, {151, 210}}, {300, {301, 360}}, {400, {401, 460}}}},
        {"sa1", bin + "/tests/tavrix-sa1cart.sfc", {{0, {1, 60}}, {130, {131, 170}}}},
        {"superfx", bin + "/tests/fxcart.sfc", {{0, {1, 60}}, {7, {8, 47}}, {130, {131, 170}}}},
    };
    for (const Cartridge& c : carts) {
        SCOPED_TRACE(c.name);
        // One unbroken run freezes at every frame any split needs.
        const std::string base = home + "/" + c.name;
        std::set<int> frames;
        for (const auto& [f, ts] : c.splits) {
            frames.insert(f);
            frames.insert(ts.begin(), ts.end());
        }
        std::vector<std::string> args{"--frames", std::to_string(*frames.rbegin()), "--wav", base + "-unbroken.wav"};
        for (int f : frames)
            args.insert(args.end(), {"--freeze", std::to_string(f) + ":" + base + "-at-" + std::to_string(f) + ".plk"});
        Run(std::string(c.name) + "-unbroken", args, c.path);
        const std::string played = ReadFile(base + "-unbroken.wav");

        for (const auto& [f, ts] : c.splits) {
            const std::string from = base + "-at-" + std::to_string(f) + ".plk",
                              resumed = base + "-from-" + std::to_string(f);
            args = {"-loadsnapshot", from, "--frames", std::to_string(ts.back() - f), "--wav", resumed + ".wav"};
            for (int t : ts)
                args.insert(args.end(),
                            {"--freeze", std::to_string(t - f) + ":" + resumed + "-" + std::to_string(t) + ".plk"});
            Run(std::string(c.name) + "-from-" + std::to_string(f), args, c.path);
            const std::string heard = ReadFile(resumed + ".wav");
            for (int t : ts) {
                SCOPED_TRACE(std::to_string(f) + "->" + std::to_string(t));
                const std::string a = statetest::StateFileBytes(resumed + "-" + std::to_string(t) + ".plk");
                const std::string b = statetest::StateFileBytes(base + "-at-" + std::to_string(t) + ".plk");
                ASSERT_GT(b.size(), 300000u);
                const size_t at = FirstDifference(a, b);
                EXPECT_TRUE(a == b) << "states part at " << BlockAt(b, at);
                const std::string after = Sound(heard, 0, t - f), before = Sound(played, f, t);
                ASSERT_EQ(after.size(), size_t(t - f) * 735 * 4);
                EXPECT_EQ(FirstDifference(after, before) / 4, after.size() / 4) << "first sample pair that differs";
            }
        }
    }
    // The demo's tune is heard after a load from the first frame.
    const std::string tune = ReadFile(home + "/demo-from-0.wav");
    EXPECT_NE(tune.find_first_not_of('\0', 44), std::string::npos);
}

}  // namespace
