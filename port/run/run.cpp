// tavrix-run: the emulator headless and unpaced, for tests, benchmarks and
// inspection. tavrix-run [options] ROM, with the emulator's own options and
// --frames N, --png FILE, --wav FILE, --no-sound, --key KEY:FIRST:LAST,
// --freeze FRAME:FILE, --spc FRAME:FILE and --trace FIRST:LAST:FILE.
#include "port/headless/kv_headless.h"
#include "port/hostport.h"

#include "core/globals.h"
#include "core/memmap.h"
#include "tools/debug.h"
#include "tools/snapshot.h"

#include <png.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

[[noreturn]] void RunUsage(const char* why)
{
    fprintf(stderr,
            "tavrix-run: %s\n"
            "usage: tavrix-run [options] ROM\n"
            "  --frames N   frames to run (default 600)\n"
            "  --png FILE   write the last frame as a PNG\n"
            "  --wav FILE   write the mixed sound of the run (44100 Hz, 16-bit stereo)\n"
            "  --no-sound   open no sound stream\n"
            "  --key KEY:FIRST:LAST  hold a key from frame FIRST through LAST (counted\n"
            "               from 0); KEY is one character or a key code of the keyboard map\n"
            "  --freeze FRAME:FILE  write a save state once FRAME frames have run\n"
            "  --spc FRAME:FILE     write an SPC sound dump once FRAME frames have run\n"
            "  --trace FIRST:LAST:FILE  write the instruction trace of the frames run\n"
            "               after FIRST frames, up to LAST, to FILE\n"
            "  and every option of tavrix\n",
            why);
    exit(1);
}

// The encoder proper. libpng reports failures by a long jump back into this
// frame, so it holds no C++ object whose destructor the jump would skip: the
// rows belong to the caller.
bool EncodePng(FILE* f, const png_byte* rgb, int w, int h)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, rgb + size_t(y) * size_t(w) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const char* name)
{
    const KVHeadlessScreen& s = kv_headless_screen;
    if (s.width <= 0 || s.height <= 0 || s.pixels.empty())
        return false;
    const int w = s.rect_w > 0 ? s.rect_w : s.width;
    const int h = s.rect_h > 0 ? s.rect_h : s.height;
    std::vector<png_byte> rgb(size_t(w) * size_t(h) * 3);
    const int bpp = s.depth / 8;
    for (int y = 0; y < h; y++) {
        const uint8_t* src = s.pixels.data() + size_t(y) * size_t(s.width) * size_t(bpp);
        png_byte* row = rgb.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; x++) {
            uint8_t r, g, b;
            if (bpp == 2) {
                const uint32_t c = KV_Rgb565ToXrgb(uint16_t(src[x * 2] | src[x * 2 + 1] << 8));
                r = uint8_t(c >> 16);
                g = uint8_t(c >> 8);
                b = uint8_t(c);
            } else {
                const int32_t* c = s.palette + src[x] * 3;
                auto clamp = [](int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
                r = clamp(c[0]);
                g = clamp(c[1]);
                b = clamp(c[2]);
            }
            row[size_t(x) * 3] = r;
            row[size_t(x) * 3 + 1] = g;
            row[size_t(x) * 3 + 2] = b;
        }
    }
    FILE* f = fopen(name, "wb");
    if (!f)
        return false;
    const bool encoded = EncodePng(f, rgb.data(), w, h);
    return fclose(f) == 0 && encoded;
}

void Put32(FILE* f, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    fwrite(b, 1, 4, f);
}
void Put16(FILE* f, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    fwrite(b, 1, 2, f);
}

bool WriteWav(const char* name, const std::vector<int16_t>& samples)
{
    FILE* f = fopen(name, "wb");
    if (!f)
        return false;
    const uint32_t data = uint32_t(samples.size() * 2);
    fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data);
    fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 2);  // stereo
    Put32(f, 44100);
    Put32(f, 44100 * 4);  // bytes per second
    Put16(f, 4);          // bytes per frame
    Put16(f, 16);
    fwrite("data", 1, 4, f);
    Put32(f, data);
    for (int16_t s : samples)
        Put16(f, uint16_t(s));
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

// A key held over a range of frames, fed through the port's keyboard map.
struct HeldKey {
    long key, first, last;
};

// Frame numbers run from 0 to one below the largest long, so that the frame
// after the last one is still a number.
constexpr long kMaxFrame = std::numeric_limits<long>::max() - 1;

enum class Parsed { Ok, Bad, OutOfRange };

// Decimal digits only, no sign or blanks, checked against kMaxFrame.
Parsed ParseFrameNumber(const char* from, const char* to, long& out)
{
    if (from == to)
        return Parsed::Bad;
    unsigned long long v = 0;
    bool big = false;
    for (const char* p = from; p != to; p++) {
        if (*p < '0' || *p > '9')
            return Parsed::Bad;
        if (!big) {
            v = v * 10 + unsigned(*p - '0');
            big = v > (unsigned long long)kMaxFrame;
        }
    }
    if (big)
        return Parsed::OutOfRange;
    out = long(v);
    return Parsed::Ok;
}

Parsed ParseKey(const char* v, HeldKey& k)
{
    const char* colon = strchr(v, ':');
    if (!colon || colon == v)
        return Parsed::Bad;
    std::string name(v, size_t(colon - v));
    if (name.size() == 1 && !(name[0] >= '0' && name[0] <= '9')) {
        k.key = (unsigned char)name[0];
    } else {
        char* end;
        errno = 0;
        k.key = strtol(name.c_str(), &end, 10);
        if (*end || k.key <= 0 || errno == ERANGE)
            return Parsed::Bad;
    }
    const char* second = strchr(colon + 1, ':');
    if (!second)
        return Parsed::Bad;
    Parsed p = ParseFrameNumber(colon + 1, second, k.first);
    if (p != Parsed::Ok)
        return p;
    p = ParseFrameNumber(second + 1, second + strlen(second), k.last);
    if (p != Parsed::Ok)
        return p;
    return k.last >= k.first ? Parsed::Ok : Parsed::Bad;
}

// A save state or SPC dump written once a number of frames have run.
struct Dump {
    long frame;
    std::string file;
    bool spc;
};

Parsed ParseDump(const char* v, bool spc, Dump& d)
{
    const char* colon = strchr(v, ':');
    if (!colon || !colon[1])
        return Parsed::Bad;
    const Parsed p = ParseFrameNumber(v, colon, d.frame);
    if (p != Parsed::Ok)
        return p;
    d.file = colon + 1;
    d.spc = spc;
    return Parsed::Ok;
}

// Writes the dumps due after `run` frames; false when one fails.
bool WriteDumps(const std::vector<Dump>& dumps, long run)
{
    bool ok = true;
    for (const Dump& d : dumps) {
        if (d.frame != run)
            continue;
        errno = 0;
        if (!(d.spc ? TavSPCDump(d.file.c_str()) : TavFreezeGame(d.file.c_str()))) {
            const char* why = d.spc ? (errno ? strerror(errno) : "no sound state to dump") : TavSnapshotFailure();
            fprintf(stderr, "tavrix-run: cannot write %s: %s\n", d.file.c_str(), why);
            ok = false;
        }
    }
    return ok;
}

// A dump whose frame the run never reached (past --frames, or the run cut
// short by a signal) is a dump not written, and said to be one.
bool ReportDumpsNotReached(const std::vector<Dump>& dumps, long run)
{
    bool ok = true;
    for (const Dump& d : dumps) {
        if (d.frame <= run)
            continue;
        fprintf(stderr, "tavrix-run: %s %s not written: the run ended after %ld frames, before frame %ld\n",
                d.spc ? "SPC dump" : "save state", d.file.c_str(), run, d.frame);
        ok = false;
    }
    return ok;
}

// The instruction trace of frames FIRST+1 to LAST (as --freeze counts
// them) into its own file. Windows do not overlap; one ends where the next
// may start.
struct TraceWindow {
    long first, last;
    std::string file;
};

Parsed ParseTraceWindow(const char* v, TraceWindow& w)
{
    const char* colon = strchr(v, ':');
    const char* second = colon ? strchr(colon + 1, ':') : nullptr;
    if (!second || !second[1])
        return Parsed::Bad;
    Parsed p = ParseFrameNumber(v, colon, w.first);
    if (p != Parsed::Ok)
        return p;
    p = ParseFrameNumber(colon + 1, second, w.last);
    if (p != Parsed::Ok)
        return p;
    w.file = second + 1;
    return w.last > w.first ? Parsed::Ok : Parsed::Bad;
}

// Opens and closes the windows at the frame count `run`: those ending there
// before the dumps due there are written, those starting there after, so a
// state written at a window's edge holds the trace bit as it was outside.
class TraceWindows {
public:
    explicit TraceWindows(std::vector<TraceWindow> w) : windows_(std::move(w)) {}
    bool Close(long run)
    {
        if (open_ < 0 || windows_[size_t(open_)].last != run)
            return true;
        return CloseOpen();
    }
    bool Open(long run)
    {
        for (size_t i = 0; i < windows_.size(); i++) {
            if (windows_[i].first != run)
                continue;
            trace = fopen(windows_[i].file.c_str(), "w");
            if (!trace) {
                fprintf(stderr, "tavrix-run: cannot write %s\n", windows_[i].file.c_str());
                return false;
            }
            bit_before_ = CPU.RunFlags & RUNFLAG_TRACE;
            CPU.RunFlags |= RUNFLAG_TRACE;
            open_ = long(i);
        }
        return true;
    }
    // A window the run ends inside, or before, is a trace cut short or not
    // written, and said to be one.
    bool Finish(long run)
    {
        bool ok = true;
        for (const TraceWindow& w : windows_) {
            if (w.last <= run)
                continue;
            fprintf(stderr, "tavrix-run: trace %s %s: the run ended after %ld frames, before frame %ld\n",
                    w.file.c_str(), w.first < run ? "cut short" : "not written", run, w.last);
            ok = false;
        }
        if (open_ >= 0)
            ok = CloseOpen() && ok;
        return ok;
    }

private:
    bool CloseOpen()
    {
        const bool written = !ferror(trace);
        const bool closed = fclose(trace) == 0;
        trace = nullptr;
        CPU.RunFlags = (CPU.RunFlags & ~uint32_t(RUNFLAG_TRACE)) | bit_before_;
        if (!written || !closed)
            fprintf(stderr, "tavrix-run: cannot write %s\n", windows_[size_t(open_)].file.c_str());
        open_ = -1;
        return written && closed;
    }
    std::vector<TraceWindow> windows_;
    long open_ = -1;
    uint32_t bit_before_ = 0;
};

volatile sig_atomic_t stop_run = 0;
void StopRun(int) { stop_run = 1; }

// SIGTERM or SIGINT ends the run after the current frame, with the same
// output and saves as its last frame would give; one that comes during
// start-up ends it before the first frame. A signal ignored by whoever
// started us stays ignored.
void InstallStopHandlers()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = StopRun;
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    InstallStopHandlers();
    TavQuitEndsRun = true;
    long frames = 600;
    const char* png = nullptr;
    const char* wav = nullptr;
    bool sound = true;
    std::vector<HeldKey> keys;
    std::vector<Dump> dumps;
    std::vector<TraceWindow> windows;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                RunUsage(("missing value of " + a).c_str());
            return argv[++i];
        };
        if (a == "--frames") {
            const char* v = value();
            const Parsed p = ParseFrameNumber(v, v + strlen(v), frames);
            if (p == Parsed::OutOfRange)
                RunUsage(("--frames count out of range: " + std::string(v)).c_str());
            if (p != Parsed::Ok)
                RunUsage("--frames needs a count");
        } else if (a == "--png") {
            png = value();
        } else if (a == "--wav") {
            wav = value();
        } else if (a == "--key") {
            HeldKey k;
            const char* v = value();
            const Parsed p = ParseKey(v, k);
            if (p == Parsed::OutOfRange)
                RunUsage(("--key frame number out of range: " + std::string(v)).c_str());
            if (p != Parsed::Ok)
                RunUsage("--key needs KEY:FIRST:LAST");
            keys.push_back(k);
        } else if (a == "--freeze" || a == "--spc") {
            Dump d;
            const char* v = value();
            const Parsed p = ParseDump(v, a == "--spc", d);
            if (p == Parsed::OutOfRange)
                RunUsage((a + " frame number out of range: " + std::string(v)).c_str());
            if (p != Parsed::Ok)
                RunUsage((a + " needs FRAME:FILE").c_str());
            dumps.push_back(d);
        } else if (a == "--trace") {
            TraceWindow w;
            const char* v = value();
            const Parsed p = ParseTraceWindow(v, w);
            if (p == Parsed::OutOfRange)
                RunUsage(("--trace frame number out of range: " + std::string(v)).c_str());
            if (p != Parsed::Ok)
                RunUsage("--trace needs FIRST:LAST:FILE, LAST above FIRST");
            windows.push_back(w);
        } else if (a == "--no-sound") {
            sound = false;
        } else if (a.rfind("--", 0) == 0) {
            // The emulator's own options have one dash; one it does not know
            // it ignores, but a misspelt option of ours would change the run.
            RunUsage(("unknown option " + a).c_str());
        } else {
            args.push_back(argv[i]);
        }
    }
    static char opt_r[] = "-r", opt_0[] = "0";
    if (!sound) {
        args.push_back(opt_r);
        args.push_back(opt_0);
    }
    args.push_back(nullptr);
    int n = int(args.size()) - 1;
    TavStartup(n, args.data());
    if (!rom_filename)
        RunUsage("no cartridge image named");
    std::sort(windows.begin(), windows.end(),
              [](const TraceWindow& a, const TraceWindow& b) { return a.first < b.first; });
    for (size_t i = 1; i < windows.size(); i++)
        if (windows[i].first < windows[i - 1].last)
            RunUsage("--trace windows overlap");
    // One trace file at a time.
    if (!windows.empty() && trace)
        RunUsage("--trace and -trace both write the trace");
    TraceWindows traced(std::move(windows));

    std::vector<int16_t> samples;
    std::vector<int16_t> chunk;
    const uint32_t fps = Memory.FramesPerSecond ? Memory.FramesPerSecond : 60;
    uint64_t due = 0;  // sample frames owed, in units of 1/fps
    auto start = std::chrono::steady_clock::now();
    long f = 0;
    bool dumped = true;
    for (; f < frames && !stop_run; f++) {
        dumped = traced.Close(f) && dumped;
        dumped = WriteDumps(dumps, f) && dumped;
        dumped = traced.Open(f) && dumped;
        bool pressed = false;
        for (const HeldKey& k : keys) {
            if (f == k.first)
                snes_keycb(0, 0, k.key, 1, 0);
            if (f == k.last + 1)
                snes_keycb(0, 0, k.key, 0, 0);
            pressed |= f == k.first || f == k.last + 1;
        }
        if (pressed)
            TavProcessEvents(false);
        TavFrameStep(false);
        // A quit from the debugger ends the run inside this frame, which
        // does not count as run.
        if (TavQuitRequested)
            break;
        if (kv_headless_sound.open) {
            // 44100 sample frames a second, spread over the frames exactly.
            due += 44100;
            uint32_t count = uint32_t(due / fps);
            due %= fps;
            chunk.assign(size_t(count) * 2, 0);
            KVHeadlessPullSound(chunk.data(), int(count * 4));
            if (wav)
                samples.insert(samples.end(), chunk.begin(), chunk.end());
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The dumps due once the frames so far have run, also when a signal ended
    // the run early; those of later frames are reported. A quit came inside
    // frame f, after its dumps were written.
    if (!TavQuitRequested) {
        dumped = traced.Close(f) && dumped;
        dumped = WriteDumps(dumps, f) && dumped;
    }
    dumped = ReportDumpsNotReached(dumps, f) && dumped;
    dumped = traced.Finish(f) && dumped;

    int status = dumped ? 0 : 1;
    if (png && !WritePng(png)) {
        fprintf(stderr, "tavrix-run: cannot write %s\n", png);
        status = 1;
    }
    if (wav && !WriteWav(wav, samples)) {
        fprintf(stderr, "tavrix-run: cannot write %s\n", wav);
        status = 1;
    }
    TavShutdown();
    printf("frames=%ld seconds=%.3f fps=%.1f\n", f, seconds, seconds > 0 ? double(f) / seconds : 0.0);
    fflush(stdout);
    return status;
}
