// Save states and SPC dumps through tavrix-run on the demo cartridge: a run
// cut in two by a state equals the unbroken run, and a dump taken while the
// tune plays holds the sound state that a state of the same frame holds.
#include "tests/support/host_run.h"
#include "tests/support/state_bytes.h"

#include <map>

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

    // A state that ends inside a block is named with the message.
    const std::string inside = home + "/inside.plk";
    {
        ASSERT_EQ(Run("full", {"--frames", "1", "--freeze", "1:" + inside}).status, 0);
        const std::string bytes = statetest::StateFileBytes(inside);
        ASSERT_GT(bytes.size(), 1000u);
        gzFile f = gzopen(inside.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzwrite(f, bytes.data(), unsigned(bytes.size() / 2)), int(bytes.size() / 2));
        gzclose(f);
    }
    r = Run("inside", {"-loadsnapshot", inside, "--frames", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("File not in Tavrix freeze format: " + inside + "\n"), std::string::npos) << r.out;

    // Without gzip a state cannot be written, and that is why.
    std::filesystem::create_directories(home + "/empty");
    Options o;
    o.env = {{"PATH", home + "/empty"}};
    r = RunProgram(home, {Program("tavrix-run"), "--frames", "1", "--freeze", "1:" + home + "/nogzip.plk", Demo()}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tavrix-run: cannot write " + home + "/nogzip.plk: no gzip program on the PATH\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(home + "/nogzip.plk"));

    // A dump that cannot be written is named with the reason.
    r = Run("dir",
            {"--frames", "2", "--freeze", "1:" + home + "/no/dir/x.plk", "--spc", "2:" + home + "/no/dir/x.spc"});
    EXPECT_EQ(r.status, 1);
    const std::string absent_dir = std::strerror(ENOENT);
    EXPECT_NE(r.err.find("cannot write " + home + "/no/dir/x.plk: " + absent_dir + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write " + home + "/no/dir/x.spc: " + absent_dir + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(Run("bad", {"--freeze", "x:y"}).status, 1);
}

// A state named from the current directory is written and read there, not
// in the snapshots directory.
TEST_F(SnapshotRun, StateNamedFromTheCurrentDirectoryStaysThere)
{
    const std::string work = home + "/work";
    std::filesystem::create_directories(work);
    Options o;
    o.cwd = work;
    Result r =
        RunProgram(home, {Program("tavrix-run"), "--no-sound", "--frames", "5", "--freeze", "5:./local", Demo()}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GT(ReadFile(work + "/local.plk").size(), 100u);
    EXPECT_FALSE(std::filesystem::exists(home + "/config/tavrix/snapshots/local.plk"));
    r = RunProgram(home, {Program("tavrix-run"), "--no-sound", "-loadsnapshot", "./local.plk", "--frames", "1", Demo()},
                   o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Freeze file not read"), std::string::npos) << r.out;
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

// The decompressed blocks of a state file, by name.
std::map<std::string, std::string> StateBlocks(const std::string& path)
{
    const std::string bytes = statetest::StateFileBytes(path);
    std::map<std::string, std::string> blocks;
    if (bytes.compare(0, 14, "#!tavrix:0001\n") != 0)
        return blocks;
    for (const statetest::Block& b : statetest::Blocks(bytes))
        blocks[b.name] = bytes.substr(b.data, b.length);
    return blocks;
}

uint8_t Byte(const std::string& s, size_t at) { return uint8_t(s.at(at)); }

// An SPC dump holds the sound processor exactly as a state frozen at the
// same frame holds it, while the demo's tune plays.
TEST_F(SnapshotRun, SpcDumpHoldsTheSoundStateOfTheFrame)
{
    const std::string at = "200";
    Result r =
        Run("spc", {"--frames", at, "--spc", at + ":" + home + "/tune.spc", "--freeze", at + ":" + home + "/tune.plk"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string spc = ReadFile(home + "/tune.spc");
    ASSERT_EQ(spc.size(), 66048u);
    std::map<std::string, std::string> state = StateBlocks(home + "/tune.plk");
    const std::string &apu = state["APU"], &are = state["ARE"], &ara = state["ARA"];
    ASSERT_EQ(apu.size(), 222u);
    ASSERT_EQ(are.size(), 8u);
    ASSERT_EQ(ara.size(), 65536u);

    EXPECT_EQ(spc.substr(0, 32), "SNES-SPC700 Sound File Data 0.10");
    EXPECT_EQ(spc.substr(32, 5), std::string(5, '\0'));
    EXPECT_EQ(spc.substr(44, 212), std::string(212, '\0'));
    // PC low byte first against the state's most significant byte first; A
    // and Y from YA (Y first in the state).
    struct Register {
        const char* name;
        size_t spc, state;
    };
    const Register registers[] = {
        {"PC low", 37, 6}, {"PC high", 38, 5}, {"A", 39, 2}, {"X", 40, 3}, {"Y", 41, 1}, {"P", 42, 0}, {"S", 43, 4},
    };
    for (const Register& g : registers)
        EXPECT_EQ(Byte(spc, g.spc), Byte(are, g.state)) << g.name;
    EXPECT_TRUE(spc.substr(0x100, 65536) == ara) << "sound RAM";
    EXPECT_EQ(spc.substr(0x10100, 128), apu.substr(11, 128)) << "DSP registers";
    EXPECT_EQ(spc.substr(0x10180, 64), apu.substr(139, 64)) << "RAM under the IPL ROM";
    EXPECT_EQ(spc.substr(0x101C0, 64), apu.substr(139, 64)) << "RAM under the IPL ROM, again";

    // The tune is running: the sound program is out of the IPL ROM, voices
    // were keyed on, and the DSP is neither held in reset nor muted.
    const std::string dsp = spc.substr(0x10100, 128);
    EXPECT_LT(Byte(spc, 38), 0xFF);
    EXPECT_NE(Byte(dsp, 0x4C), 0);         // KON
    EXPECT_EQ(Byte(dsp, 0x6C) & 0xC0, 0);  // FLG: no soft reset, no mute
    EXPECT_NE(Byte(dsp, 0x0C), 0);         // master volume, left
}

}  // namespace
