// Save states and SPC dumps through tavrix-run on the demo cartridge: a run
// cut in two by a state equals the unbroken run, and a dump taken while the
// tune plays is played by libgme.
#include "tests/support/host_run.h"

#include <gme/gme.h>

#include <algorithm>
#include <cmath>

using namespace hosttest;

namespace {

std::string Demo() { return std::string(TAVRIX_BINARY_DIR) + "/demo/tavrix-demo.sfc"; }
std::string SA1Cart() { return std::string(TAVRIX_BINARY_DIR) + "/tests/tavrix-sa1cart.sfc"; }

class SnapshotRun : public ::testing::Test {
protected:
    void SetUp() override { home = TempDir(); }
    void TearDown() override { std::filesystem::remove_all(home); }
    // Each run gets a home of its own, so no battery RAM or cheat file of
    // one run reaches the next.
    Result Run(const std::string& name, std::vector<std::string> args, const std::string& cartridge = Demo())
    {
        const std::string h = home + "/" + name;
        std::filesystem::create_directories(h);
        args.insert(args.begin(), Program("tavrix-run"));
        args.push_back(cartridge);
        return RunProgram(h, args);
    }
    std::string home;
};

TEST_F(SnapshotRun, ResumedRunEqualsTheUnbrokenRun)
{
    const std::string state = home + "/demo.plk";
    struct Split {
        int n, m;
    };
    // Within the first scene, across the scene change at frame 300, and deep
    // into the Mode 7 scene.
    for (Split s : {Split{120, 60}, Split{290, 40}, Split{640, 37}}) {
        SCOPED_TRACE(std::to_string(s.n) + "+" + std::to_string(s.m));
        const std::string n = std::to_string(s.n), m = std::to_string(s.m);
        Result a = Run("a" + n, {"--frames", n, "--freeze", n + ":" + state});
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        Result b = Run("b" + n, {"-loadsnapshot", state, "--frames", m, "--png", home + "/resumed.png"});
        ASSERT_EQ(b.status, 0) << b.out << b.err;
        Result c = Run("c" + n, {"--frames", std::to_string(s.n + s.m), "--png", home + "/unbroken.png"});
        ASSERT_EQ(c.status, 0) << c.out << c.err;
        const std::string resumed = ReadFile(home + "/resumed.png"), unbroken = ReadFile(home + "/unbroken.png");
        ASSERT_GT(unbroken.size(), 100u);
        EXPECT_TRUE(resumed == unbroken);
    }
}

TEST_F(SnapshotRun, BadStatesAndUnwritableDumpsEndWithStatusOne)
{
    std::ofstream(home + "/junk.plk") << "not a state";
    Result r = Run("junk", {"-loadsnapshot", home + "/junk.plk", "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("File not in Tavrix freeze format"), std::string::npos) << r.out;

    // A state that is not there is said once, with its path and the reason;
    // gzip is not started on it.
    r = Run("absent", {"-loadsnapshot", home + "/absent.plk", "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    const std::string absent = "Freeze file not read from " + home + "/absent.plk: No such file or directory\n";
    EXPECT_NE(r.out.find(absent), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(absent), r.out.rfind(absent)) << r.out;
    EXPECT_EQ(r.out.find("File not in Tavrix freeze format"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("gzip"), std::string::npos) << r.err;

    // A state whose gzip stream is cut is refused.
    const std::string cut = home + "/cut.plk";
    ASSERT_EQ(Run("whole", {"--frames", "1", "--freeze", "1:" + cut}).status, 0);
    const std::string whole = ReadFile(cut);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    r = Run("cut", {"-loadsnapshot", cut, "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Freeze file not read from " + cut + ": its gzip stream is cut or damaged"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("gzip"), std::string::npos) << r.err;  // said once, by the reader

    r = Run("dir",
            {"--frames", "2", "--freeze", "1:" + home + "/no/dir/x.plk", "--spc", "2:" + home + "/no/dir/x.spc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + home + "/no/dir/x.plk"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write " + home + "/no/dir/x.spc"), std::string::npos) << r.err;
    EXPECT_EQ(Run("bad", {"--freeze", "x:y"}).status, 1);
}

// The demo's state loaded into the SA-1 test cartridge warns and runs, and
// the quit keeps the SA-1 cartridge's battery RAM file as it was.
TEST_F(SnapshotRun, StateOfAnotherCartridgeNeverReachesTheBatteryRAMFile)
{
    const std::string state = home + "/demo.plk";
    ASSERT_EQ(Run("demo", {"--frames", "30", "--freeze", "30:" + state}).status, 0);
    Result r = Run("sa1", {"--frames", "20"}, SA1Cart());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string srm = home + "/sa1/config/tavrix/snapshots/tavrix-sa1cart.srm";
    const std::string before = ReadFile(srm);
    ASSERT_EQ(before.size(), 32768u);
    ASSERT_NE(before, std::string(before.size(), char(0xAA)));  // the cartridge wrote its BW-RAM

    r = Run("sa1", {"-loadsnapshot", state, "--frames", "5"}, SA1Cart());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Current loaded ROM image doesn't match that required by freeze-game file."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Battery RAM not saved to " + srm + ": it came from a freeze file of another cartridge"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(srm), before);
}

// Mono samples of the first three seconds of an SPC file as libgme plays it.
std::vector<double> PlayInGme(const std::string& path, int rate)
{
    Music_Emu* emu = nullptr;
    const char* err = gme_open_file(path.c_str(), &emu, rate);
    EXPECT_EQ(err, nullptr) << err;
    if (err)
        return {};
    gme_info_t* info = nullptr;
    EXPECT_EQ(gme_track_info(emu, &info, 0), nullptr);
    if (info) {
        EXPECT_STREQ(info->system, "Super Nintendo");
        gme_free_info(info);
    }
    EXPECT_EQ(gme_start_track(emu, 0), nullptr);
    std::vector<short> stereo(size_t(rate) * 3 * 2);
    EXPECT_EQ(gme_play(emu, int(stereo.size()), stereo.data()), nullptr);
    gme_delete(emu);
    std::vector<double> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++)
        mono[i] = double(stereo[2 * i]) + stereo[2 * i + 1];
    return mono;
}

double Rms(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// The strongest spectral peaks between 60 and 4000 Hz, in 5 Hz steps.
std::vector<int> Peaks(const std::vector<double>& x, int rate, size_t count)
{
    std::vector<double> s;
    for (int f = 60; f < 4000; f += 5) {
        const double c = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (double v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        s.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)));
    }
    std::vector<size_t> p;
    for (size_t i = 1; i + 1 < s.size(); i++)
        if (s[i] >= s[i - 1] && s[i] >= s[i + 1])
            p.push_back(i);
    std::sort(p.begin(), p.end(), [&](size_t a, size_t b) { return s[a] > s[b]; });
    p.resize(std::min(count, p.size()));
    std::vector<int> hz;
    for (size_t i : p)
        hz.push_back(60 + 5 * int(i));
    return hz;
}

TEST_F(SnapshotRun, SpcDumpPlaysTheRunningTuneInGme)
{
    const int at = 200;
    Result r = Run(
        "spc", {"--frames", "400", "--spc", std::to_string(at) + ":" + home + "/tune.spc", "--wav", home + "/run.wav"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(ReadFile(home + "/tune.spc").size(), 66048u);
    const std::vector<double> played = PlayInGme(home + "/tune.spc", 44100);
    EXPECT_GT(Rms(played), 500.0);

    // The notes gme plays are the ones the emulator itself went on to mix
    // over the same three seconds (its pitches run a few per cent higher).
    const std::string wav = ReadFile(home + "/run.wav");
    const size_t from = 44 + size_t(at) * 44100 / 60 * 4, count = 44100 * 3;
    ASSERT_GE(wav.size(), from + count * 4);
    std::vector<double> mixed(count);
    for (size_t i = 0; i < count; i++) {
        int16_t l, rr;
        std::memcpy(&l, &wav[from + 4 * i], 2);
        std::memcpy(&rr, &wav[from + 4 * i + 2], 2);
        mixed[i] = double(l) + rr;
    }
    const std::vector<int> gme = Peaks(played, 44100, 6), ours = Peaks(mixed, 44100, 12);
    int matched = 0;
    for (int g : gme)
        matched += std::any_of(ours.begin(), ours.end(), [g](int o) { return std::abs(double(o) / g - 1) < 0.05; });
    EXPECT_GE(matched, 3) << ::testing::PrintToString(gme) << " vs " << ::testing::PrintToString(ours);
}

}  // namespace
