// Command line, usage text and the settings defaults.
#include "core/tavrix.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/globals.h"
#include "core/host.h"
#include "core/paths.h"
#include "tools/cheats.h"
#include "tools/debug.h"

namespace {

// Turns the command line into global Settings, run flags and cheats, and prints the usage text.
// The order is TavSetDefaultSettings, which wipes Settings, then TavParseArgs, then
// TavDeriveSettings, which computes the values that depend on the final choices. TavParseArgs
// looks each dash argument up in a table whose handlers write straight into the globals, so later
// arguments override earlier ones; what the table lacks goes to TavParseArg. Cheat codes come in
// through options or a .pat file, and both routes end in TavAddCheat.
const char* const usage_texts[] = {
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
// TavUsage breaks off at index 4 of this array to print extra text, so a change in the number of
// entries stops the build here and that index has to be checked as well.
static_assert(sizeof usage_texts / sizeof usage_texts[0] == 34);

// Clamps where long is wider than 32 bits, so 3000000000 becomes 2147483647 instead of wrapping to
// a negative setting.
int32_t Number(const char* text)
{
    long v = TavReadNumber(text);
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// kind picks the decoder and is also passed on as the message number: 7 is Game Genie, 8 Pro
// Action Replay, and any other value is read as Gold Finger. The decoders return null on success
// and an error text otherwise, so a bad code is reported and adds no cheat.
void AddCode(const char* code, int kind)
{
    uint32_t address = 0;
    uint8_t byte = 0;
    const char* error;
    if (kind == 7) {
        error = TavGameGenieToRaw(code, address, byte);
    } else if (kind == 8) {
        error = TavProActionReplayToRaw(code, address, byte);
    } else {
        // A Gold Finger code can patch a run of bytes, unlike the other two kinds: with address
        // 0x1000 and count 3 it adds separate cheats for 0x1000, 0x1001 and 0x1002.
        uint8_t sram = 0, count = 0, bytes[3] = {};
        error = TavGoldFingerToRaw(code, address, sram, count, bytes);
        if (!error)
            for (int i = 0; i < count; i++)
                TavAddCheat(1, 0, address + uint32_t(i), bytes[i]);
        else
            TavMessage(4, 9, error);
        return;
    }
    if (error)
        TavMessage(4, kind, error);
    else
        TavAddCheat(1, 0, address, byte);
}

void OpenTrace()
{
    // A repeated trace option closes the earlier handle before opening the file again, so no
    // handle is leaked.
    if (trace)
        fclose(trace);
    trace = TavOpenTraceFile("trace.log", "CPU instruction tracing");
    // The trace writes without testing the handle: the bit follows it.
    if (trace)
        CPU.RunFlags |= RUNFLAG_TRACE;
    else
        CPU.RunFlags &= ~RUNFLAG_TRACE;
}

void FrameTime(const char* v)
{
    char* end;
    // strtod leaves end at v when it finds no number. The range test is written as a negated
    // "inside" test so that NaN, which fails every comparison, is refused too. A refused value
    // leaves both frame times as they were.
    double x = strtod(v, &end);
    // Only a number that an unsigned microsecond count can hold is taken.
    if (end == v || !(x >= 0 && x < 4294967296.0))
        return;
    // The fraction is cut off, so 16666.7 is stored as 16666. Both video standards get the same
    // time; FrameTimeInUse is not touched here.
    Settings.FrameTimePal = Settings.FrameTimeNtsc = uint32_t(x);
}

// One table row. Unused alias slots are null, and a row holds at most five names. When value is
// true the next argument is consumed and handed to act; otherwise act gets null and must not read
// it.
struct Option {
    const char* aliases[5];
    bool value;
    void (*act)(const char* value);
};

// These lambdas capture nothing, which is what lets them convert to the plain function pointer in
// Option; they reach Settings as a global.
#define ON(field) [](const char*) { Settings.field = 1; }
#define OFF(field) [](const char*) { Settings.field = 0; }

// clang-format off
const Option options[] = {
    {{"-so", "-sound"}, false, ON(SoundOn)},
    {{"-ns", "-nosound"}, false, OFF(SoundOn)},
    {{"-soundskip", "-sk"}, true, [](const char* v) { Settings.SoundSkip = uint8_t(Number(v)); }},
    {{"-ra", "-ratio"}, true, [](const char* v) { Settings.Ratio = Number(v); }},
    {{"-h", "-cycles"}, true, [](const char* v) {
         int32_t p = Number(v);
         // The percentage scales the full line of 1362 cycles: 100 gives 1362 and 90 gives 1225,
         // rounded down. Anything outside 1 to 199, including text that reads as 0, leaves the
         // earlier value.
         if (p >= 1 && p <= 199) Settings.LineCycles = p * 1362 / 100;
     }},
    {{"-nh", "-nohdma"}, false, ON(NoHdma)},
    {{"-ha", "-hdma"}, false, OFF(NoHdma)},
    {{"-n", "-nospeedhacks"}, false, OFF(SpeedHacks)},
    {{"-sh", "-speedhacks"}, false, ON(SpeedHacks)},
    {{"-p", "-pal"}, false, ON(ForcePal)},
    {{"-n", "-ntsc"}, false, ON(ForceNtsc)},
    {{"-f", "-frameskip"}, true, [](const char* v) { Settings.FrameSkip = uint32_t(Number(v)) + 1; }},
    {{"-fh", "-hr", "-hirom"}, false, ON(ForceHiROM)},
    {{"-fl", "-lr", "-lorom"}, false, ON(ForceLoROM)},
    {{"-hd", "-header", "-he"}, false, ON(ForceHeader)},
    {{"-nhd", "-noheader"}, false, ON(ForceNoHeader)},
    {{"-d", "-debug"}, false, [](const char*) {
         CPU.RunFlags |= RUNFLAG_STOP;
         TavDebugRequested = true;
     }},
    {{"-t", "-trace"}, false, [](const char*) { OpenTrace(); }},
    {{"-L", "-layering"}, false, ON(Layering)},
    {{"-nl", "-nolayering"}, false, OFF(Layering)},
    {{"-O", "-tileredraw", "-no", "-lineredraw"}, false, [](const char*) {}},
    {{"-tr", "-transparency"}, false, [](const char*) {
         // Each of the two transparency options clears the other's flag, so the last one given
         // wins.
         Settings.ForceTransparency = 1;
         Settings.ForceNoTransparency = 0;
     }},
    {{"-nt", "-notransparency"}, false, [](const char*) {
         Settings.ForceNoTransparency = 1;
         Settings.ForceTransparency = 0;
     }},
    {{"-hi", "-hires"}, false, ON(HiRes)},
    {{"-16", "-sixteen"}, false, ON(Sixteen)},
    {{"-displayframerate", "-dfr"}, false, ON(DisplayFrameRate)},
    {{"-s", "-swapjoypads", "-sw"}, false, ON(SwapJoypads)},
    {{"-i", "-interleaved"}, false, ON(ForceInterleaved)},
    {{"-i2", "-interleaved2"}, false, ON(ForceInterleaved2)},
    {{"-ni", "-nointerleave"}, false, ON(ForceNoInterleave)},
    {{"-noirq"}, false, ON(NoIrq)},
    {{"-nw", "-nowindows"}, false, ON(NoWindows)},
    {{"-windows"}, false, OFF(NoWindows)},
    {{"-gg", "-gamegenie"}, true, [](const char* v) { AddCode(v, 7); }},
    {{"-ar", "-actionreplay"}, true, [](const char* v) { AddCode(v, 8); }},
    {{"-gf", "-goldfinger"}, true, [](const char* v) { AddCode(v, 9); }},
    {{"-ft", "-frametime"}, true, FrameTime},
    {{"-e", "-echo"}, false, OFF(NoEcho)},
    {{"-ne", "-noecho"}, false, ON(NoEcho)},
    {{"-r", "-soundquality", "-sq"}, true, [](const char* v) { Settings.SoundQuality = Number(v) & 7; }},
    {{"-stereo", "-st"}, false, [](const char*) {
         Settings.Stereo = 1;
         Settings.APUEnabled = 1;
         Settings.SoundOn = 1;
     }},
    {{"-mono"}, false, [](const char*) {
         // Choosing mono or stereo also switches sound on, so "-nosound -mono" ends with sound on
         // and "-mono -nosound" with it off.
         Settings.Stereo = 0;
         Settings.SoundOn = 1;
     }},
    {{"-envx", "-ex"}, false, ON(Envx)},
    {{"-nosamplecaching", "-nsc", "-nc"}, false, ON(NoSampleCaching)},
    {{"-nomastervolume", "-nmv"}, false, ON(NoMasterVolume)},
    {{"-soundsync", "-sy"}, false, [](const char*) {
         // Both sync modes bring Envx and interpolation with them, and no row of this table
         // switches those two off again.
         Settings.SoundSync = 1;
         Settings.Envx = 1;
         Settings.InterpolatedSound = 1;
     }},
    {{"-soundsync2", "-sy2"}, false, [](const char*) {
         Settings.SoundSync = 2;
         Settings.Envx = 1;
         Settings.InterpolatedSound = 1;
     }},
    {{"-interpolatedsound", "-is"}, false, ON(InterpolatedSound)},
    {{"-threadsound", "-ts"}, false, ON(ThreadSound)},
    {{"-nosuperfx", "-nosfx"}, false, ON(ForceNoSuperFX)},
    {{"-superfx", "-sfx"}, false, ON(ForceSuperFX)},
    {{"-dsp1"}, false, ON(ForceDSP1)},
    {{"-nodsp1"}, false, ON(ForceNoDSP1)},
    {{"-nomultiplayer5", "-nmp"}, false, OFF(MultiPlayer5Wanted)},
    {{"-multiplayer5", "-mp"}, false, [](const char*) {
         // The multiplayer, mouse and Super Scope options each set their own wanted flag but share
         // FirstController, so the flags add up while the last option decides the controller. The
         // numbers 0, 2 and 4 equal CONTROLLER_MULTITAP, CONTROLLER_MOUSE_PORT1 and
         // CONTROLLER_SUPERSCOPE in core/ppu.h.
         Settings.MultiPlayer5Wanted = 1;
         Settings.FirstController = 0;
     }},
    {{"-mouse", "-mo"}, false, [](const char*) {
         Settings.FirstController = 2;
         Settings.MouseWanted = 1;
     }},
    {{"-nomouse", "-nm"}, false, OFF(MouseWanted)},
    {{"-superscope", "-ss"}, false, [](const char*) {
         Settings.SuperScopeWanted = 1;
         Settings.FirstController = 4;
     }},
    {{"-nosuperscope", "-nss"}, false, OFF(SuperScopeWanted)},
};
// clang-format on

#undef ON
#undef OFF

// The whole alias must match, in either case, so "-NS" finds "-ns". Rows are tried from the top
// and the first match wins, which makes row order matter when a name is added.
const Option* Find(const char* arg)
{
    for (const Option& o : options)
        for (const char* alias : o.aliases)
            if (alias && strcasecmp(alias, arg) == 0)
                return &o;
    return nullptr;
}

}  // namespace

long TavReadNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    // The blanks are listed by hand, so the result does not depend on the locale as isspace would.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        p++;
    bool negative = false;
    // The sign is stepped over whether plus or minus, and only once: "-12abc" gives -12, while
    // "--5" stops at the second dash and gives 0.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = v > (LONG_MAX - 9) / 10 ? LONG_MAX : v * 10 + (*p - '0');  // saturate, never overflow
    // v never exceeds LONG_MAX, so negating it cannot overflow.
    return negative ? -v : v;
}

void TavSetDefaultSettings()
{
    // Every setting not named below starts at 0, including all the Force flags and
    // FirstController. The clearing has to stay ahead of the assignments.
    memset(&Settings, 0, sizeof Settings);
    TavDebugRequested = false;
    Settings.SpeedHacks = 1;
    Settings.LineCycles = 1362;
    Settings.Ratio = 2;
    Settings.FrameTimePal = 20000;
    Settings.FrameTimeNtsc = 16667;
    Settings.FrameTimeInUse = 16667;
    // The frame skip option stores its argument plus one, so this default equals what "-f 199"
    // would store.
    Settings.FrameSkip = 200;
    Settings.MultiPlayer5Wanted = 1;
    Settings.MouseWanted = 1;
    Settings.SuperScopeWanted = 1;
    Settings.SoundQuality = 4;
    Settings.Stereo = 1;
    Settings.SoundOn = 1;
    Settings.SramSaveDelay = 30;
    Settings.CheatsOn = 1;
}

void TavDeriveSettings()
{
    // Forced-off beats forced-on, and with neither flag set transparency stays off.
    Settings.Transparency = Settings.ForceNoTransparency ? 0 : Settings.ForceTransparency;
    if (Settings.Transparency)
        Settings.Sixteen = 1;
    // The product is formed in 64 bits so a large line length cannot overflow it. The default 1362
    // gives 1362 * 256 / 341 = 1022, rounded down.
    Settings.HBlankCycle = int32_t(int64_t(Settings.LineCycles) * 256 / 341);
}

const char* TavParseArgs(char** argv, int argc)
{
    const char* rom = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!arg)
            continue;
        if (arg[0] != '-') {
            rom = arg;
            continue;
        }
        // The table is asked first, so a name listed there never reaches TavParseArg.
        if (const Option* o = Find(arg)) {
            const char* value = nullptr;
            if (o->value) {
                // TavUsage does not return, which keeps the read below inside argv when the value
                // is missing. The next argument is taken as the value even if it begins with a
                // dash, so "-ratio -1" passes "-1".
                if (i + 1 >= argc)
                    TavUsage();
                value = argv[++i];
            }
            o->act(value);
            continue;
        }
        TavParseArg(argv, i, argc);
    }
    return rom;
}

void TavUsage()
{
    for (size_t i = 0; i < sizeof usage_texts / sizeof usage_texts[0]; i++) {
        // Entries 0 to 3 are the title, the heading and the first two options; the extra text goes
        // in before the Hi-ROM line.
        if (i == 4)
            TavExtraUsage();
        TavMessage(3, 6, usage_texts[i]);
    }
    fflush(stdout);
    exit(1);
}

void TavParseCheatsFile(const char* name)
{
    std::string dir, fname, ext;
    TavSplitPath(name ? name : "", dir, fname, ext);
    // The extension of name is dropped and replaced, so game.smc leads to game.pat. A list that
    // cannot be opened is passed over silently.
    std::string path = TavMakePath(dir, fname, "pat");
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return;
    char line[80];
    while (fgets(line, sizeof line, f)) {
        if (char* nl = strrchr(line, '\n'))
            *nl = 0;
        uint32_t address;
        uint8_t byte;
        // Null means decoded, so the second decoder runs only when the first refuses the line, and
        // it then fills address and byte afresh.
        if (!TavGameGenieToRaw(line, address, byte) || !TavProActionReplayToRaw(line, address, byte)) {
            TavAddCheat(1, 0, address, byte);
            continue;
        }
        uint8_t sram, count, bytes[3];
        // Gold Finger is the last format tried, so a line that fits none of the three is reported
        // with this decoder's error text, and reading goes on with the next line.
        if (const char* error = TavGoldFingerToRaw(line, address, sram, count, bytes)) {
            TavMessage(4, 7, error);
            continue;
        }
        for (int i = 0; i < count; i++)
            TavAddCheat(1, 0, address + uint32_t(i), bytes[i]);
    }
    fclose(f);
}
