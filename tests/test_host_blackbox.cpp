// The programs run as a user runs them, headless.
#include "tests/support/host_run.h"

#include <csignal>
#include <pthread.h>

using namespace hosttest;

namespace {

// NoArgumentPrintsUsage and OptionWithoutValuePrintsUsage compare this text byte for byte with the
// program's standard output, so wording, spacing and the order of entries must follow exactly what
// the program prints. A change to the program's help has to be repeated here.
const char* const usage[] = {
    "tavrix: TavUsage: tavrix <options> <rom image filename>\n\n",
    "Where <options> can be:\n",
    "-cycles or -h <num>       Percentage of CPU cycles to execute every scan line (default 90)\n",
    "-frameskip or -f <num>    Screen update frame skip rate (default 2)\n",
    "-forcehirom or -F or -FH  Force Hi-ROM memory map, useful for hacked ROM imagess.\n",
    "-forcelorom or -FL        Force Lo-ROM memory map, useful for hacked ROM images.\n",
    "-old or -o                Enable old-style SNES joypad emulation\n",
    "-noold or -no             Disbale old-style SNES joypad emulation\n",
    "-soundskip or -ss <num>   Sound CPU skip-waiting method, 0 - 3 (default 0)\n",
    "-sound or -S              Enable digital sound output (default: enabled)\n",
    "-nosound or -NS           Disable digital sound output\n",
    "-sound or -S              Enable digital sound output (default: off)\n",
    "-soundquality or -r <num> Sound sample playback rate/quality, 0-7 (default 4)\n",
    "                          0 - off, 1 - 8192, 2 - 11025, 3 - 16500,\n                          4 - 22050 (default), 5 - 29300, 6 - 36600,\n                          7 - 44000\n",
    "-stereo                   Enable stereo sound (default: mono sound)\n",
    "-mono                     Enable mono sound (default: mono sound)\n",
    "-buffersize or -B         Sound playback buffer size (default auto for playback rate)\n",
    "-nospeedhacks or -N       Disable some internal speed ups that break a few  ROMs\n",
    "-speedhacks or -SH        Enable some internal speed ups that break a few ROMs\n",
    "-loadsnapshot or -l <filename>\n                          Load saved game position snapshot file & required ROM\n                          image.\n",
    "-swapjoypads or -s        Swap joypad 1 and 2 around\n",
    "-pal or -p                Fool ROM into thinking that this is a PAL SNES system\n",
    "-ntsc or -n               Fool ROM into thinking that this is a NTCS SNES system\n",
    "-interleaved or -i        ROM image is in interleaved format.\n",
    "-interleaved2 or -i2      ROM image is in interleaved 2 format\n",
    "-nohdma or -H             Disable H-DMA emulation (default: enabled)\n",
    "-hdma or -NH              Enable H-DMA emulation (default: enabled)\n",
    "-layering or -L           Swap some background priority levels - helps some games\n",
    "-graphicwindows           Enable graphic window effects (default: enabled)\n",
    "-nographicwindows or -nw  Disable graphic window effects (default: enabled)\n",
    "-noirq or -I              Disable processor IRQ (for debugging)\n",
    "-debug or -d              Enter debug mode once ROM has loaded\n",
    "-trace or -t              Trace CPU instructions to file (WARNING: file gets very large!)\n",
    "\nROM image needs to be in Super MagiCom (*.smc), Super FamiCom (*.sfc),\n*.fig, or split (*.1, *.2, or sf32527a, sf32527b, etc) format and can be\ncompressed with gzip or compress.\n",
};

std::string UsageText()
{
    std::string s;
    // Each entry already ends in a newline and gets a second one here, so "Where <options> can
    // be:\n" is expected with an empty line after it, and the first entry, which ends in two, with
    // two empty lines.
    for (const char* t : usage)
        s += std::string(t) + "\n";
    return s;
}

class HostBlackBox : public ::testing::Test {
protected:
    void SetUp() override { home = TempDir(); }
    // Runs even after a failed ASSERT in the test body, so a failing test leaves no directory
    // behind.
    void TearDown() override { std::filesystem::remove_all(home); }
    // Takes the arguments without the program name. The list is a copy, so putting the program's
    // path in front doesn't touch the caller's.
    Result Tavrix(std::vector<std::string> args, const Options& o = {})
    {
        args.insert(args.begin(), Program("tavrix"));
        return RunProgram(home, args, o);
    }
    std::string home;
};

// Only an empty command line ends this way: with "-r 0" and still no cartridge the program starts
// up and waits, as TermWithoutCartridgeQuitsInOrder relies on.
TEST_F(HostBlackBox, NoArgumentPrintsUsage)
{
    Result r = Tavrix({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, UsageText());
}

TEST_F(HostBlackBox, OptionWithoutValuePrintsUsage)
{
    for (const char* opt : {"-r", "-cycles", "-GG", "-loadsnapshot", "-buffersize", "-frametime"}) {
        SCOPED_TRACE(opt);
        // The option comes last so that nothing follows it to be taken as its value.
        Result r = Tavrix({"-nosound", opt});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, UsageText());
    }
}

TEST_F(HostBlackBox, MissingCartridgeTriesRomDirectory)
{
    Result r = Tavrix({"-r", "0", "missing.smc"});
    EXPECT_EQ(r.status, 1);
    const std::string romdir = "ROMDIR='" + home + "/data/tavrix/ROMS'\n";
    size_t tried = r.out.find(romdir);
    size_t error = r.out.find("Error opening: missing.smc\n");
    // Both finds must be asserted before the comparison: npos is the largest size_t, so a missing
    // error line would otherwise pass as coming after the ROM directory.
    ASSERT_NE(tried, std::string::npos) << r.out;
    ASSERT_NE(error, std::string::npos) << r.out;
    EXPECT_LT(tried, error);
}

TEST_F(HostBlackBox, UnusableVideoDriver)
{
    Options o;
    o.env = {{"SDL_VIDEODRIVER", "no-such-driver"}};
    Result r = Tavrix({"-r", "0"}, o);
    // A window that can't be created is reported in the output only; the exit status stays 0, so
    // the message is what tells this run apart.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ACK! Couldn't create 256 x 239 x 16 image!\n"), std::string::npos) << r.out;
}

// The tests as a background job or behind a trap start them: SIGINT ignored,
// here also SIGTERM held back on this thread, until the end of the scope.
class ParentSignalsAside {
public:
    ParentSignalsAside()
    {
        // An ignored signal stays ignored across fork and exec, and so does the signal mask of the
        // forking thread. A program started within this scope therefore inherits both unless they
        // are reset for it.
        old_int_ = signal(SIGINT, SIG_IGN);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &old_mask_);
    }
    ~ParentSignalsAside()
    {
        // Puts back the whole earlier mask instead of just unblocking SIGTERM, which may have been
        // blocked before the constructor ran.
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        signal(SIGINT, old_int_);
    }

private:
    void (*old_int_)(int);
    sigset_t old_mask_;
};

// Without a cartridge the program waits for the quit, idle, and quits in
// order, however the tests themselves were started.
TEST_F(HostBlackBox, TermWithoutCartridgeQuitsInOrder)
{
    // Must outlive both runs below; its destructor also restores the signals when an ASSERT leaves
    // the test early.
    const ParentSignalsAside aside;
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Options o;
        o.term_after_ms = 1500;
        o.term_signal = sig;
        Result r = Tavrix({"-r", "0"}, o);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        const char* steps[] = {"deiniting\n",     "saving memory\n", "saving cheat\n",
                               "memory deinit\n", "deinit apu\n",    "exit thread\n"};
        size_t at = 0;
        for (const char* s : steps) {
            // Searching from the previous match enforces the order while allowing other output in
            // between: an "exit thread" printed only before "deinit apu" isn't found.
            size_t p = r.out.find(s, at);
            ASSERT_NE(p, std::string::npos) << s << " missing in\n" << r.out;
            at = p;
        }
        // Half of the 1.5 seconds before the signal: room for start-up, but too little for a loop
        // that never sleeps.
        EXPECT_LT(r.cpu, 0.75) << "the idle loop spins";
    }
}

TEST_F(HostBlackBox, RunnerWithoutCartridge)
{
    // Called directly because Tavrix() would put the other program in front. Unlike that one, the
    // runner doesn't wait without a cartridge but fails with status 1.
    Result r = RunProgram(home, {Program("tavrix-run"), "--frames", "3"});
    EXPECT_EQ(r.status, 1);
}

}  // namespace
