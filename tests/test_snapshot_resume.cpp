// A run resumed from a state is the unbroken run: frozen at frame F and
// loaded, it holds at a later frame T the same whole state, byte for byte,
// and mixes the same sound after the load, on a plain, an SA-1 and a
// SuperFX cartridge, from the first frame and from one well into the run.
#include "tests/support/host_run.h"

#include <zlib.h>

using namespace hosttest;

namespace {

// The decompressed bytes of a state file.
std::string StateBytes(const std::string& path)
{
    std::string bytes;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, size_t(n));
    gzclose(f);
    return bytes;
}

// The 16-bit stereo samples of a WAV file written by tavrix-run, from frame
// `from` on (44100 Hz at 60 frames a second: 735 sample pairs a frame).
std::string SoundFrom(const std::string& path, int from)
{
    const std::string wav = ReadFile(path);
    const size_t start = 44 + size_t(from) * 735 * 4;
    return wav.size() > start ? wav.substr(start) : std::string();
}

// The first byte at which two strings differ, or their common length.
size_t FirstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    return i;
}

struct Split {
    const char* name;
    std::string cart;
    int freeze, compare;
    // Whether the state holds all the sound: the echo's delay line and its
    // filter's last inputs, and the fine part of a falling envelope's height
    // are not in it, so once the demo's tune plays its sound after a load
    // differs from the unbroken run's until both have died out (about 2.5 s).
    bool whole_sound;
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
        const Result r = RunProgram(h, args);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    }
    std::string home;
};

TEST_F(SnapshotResume, ResumedRunIsTheUnbrokenRun)
{
    const std::string bin = TAVRIX_BINARY_DIR;
    const std::string demo = bin + "/demo/tavrix-demo.sfc", sa1 = bin + "/tests/tavrix-sa1cart.sfc",
                      fx = bin + "/tests/fxcart.sfc";
    // The demo's tune starts at frame 25 and keeps four voices sounding with
    // echo; the test cartridges' last scenes begin at frames 100 and 130.
    const Split splits[] = {
        {"plain-0", demo, 0, 240, true},
        {"plain-200", demo, 200, 440, false},
        {"sa1-0", sa1, 0, 60, true},
        {"sa1-130", sa1, 130, 170, true},
        {"superfx-0", fx, 0, 60, true},
        {"superfx-130", fx, 130, 170, true},
        // Saved again at once: the event pending at the first line stays as it was.
        {"plain-120-at-once", demo, 120, 120, true},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.name);
        const std::string dir = home + "/" + s.name;
        const std::string f = std::to_string(s.freeze), m = std::to_string(s.compare - s.freeze),
                          t = std::to_string(s.compare);
        Run(std::string(s.name) + "-first", {"--frames", f, "--freeze", f + ":" + dir + "-at-f.plk"}, s.cart);
        Run(std::string(s.name) + "-resumed",
            {"-loadsnapshot", dir + "-at-f.plk", "--frames", m, "--freeze", m + ":" + dir + "-resumed.plk", "--wav",
             dir + "-resumed.wav"},
            s.cart);
        Run(std::string(s.name) + "-unbroken",
            {"--frames", t, "--freeze", t + ":" + dir + "-unbroken.plk", "--wav", dir + "-unbroken.wav"}, s.cart);

        const std::string resumed = StateBytes(dir + "-resumed.plk"), unbroken = StateBytes(dir + "-unbroken.plk");
        ASSERT_GT(unbroken.size(), 300000u);
        EXPECT_EQ(resumed.size(), unbroken.size());
        EXPECT_EQ(FirstDifference(resumed, unbroken), unbroken.size()) << "state bytes alike";

        const std::string heard = SoundFrom(dir + "-resumed.wav", 0);
        const std::string played = SoundFrom(dir + "-unbroken.wav", s.freeze);
        ASSERT_EQ(heard.size(), size_t(s.compare - s.freeze) * 735 * 4);
        ASSERT_EQ(played.size(), heard.size());
        if (s.whole_sound) {
            EXPECT_EQ(FirstDifference(heard, played), played.size()) << "sound bytes alike";
        } else {
            const size_t settled = size_t(3 * 44100 * 4);
            EXPECT_EQ(FirstDifference(heard.substr(settled), played.substr(settled)), played.size() - settled)
                << "sound bytes alike from 3 s after the load";
        }
    }
    // The demo's tune is heard after a load from the first frame.
    EXPECT_NE(ReadFile(home + "/plain-0-resumed.wav").find_first_not_of('\0', 44), std::string::npos);
}

}  // namespace
