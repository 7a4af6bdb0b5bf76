// tavrix-run: the emulator headless and unpaced, for tests, benchmarks and
// inspection. tavrix-run [options] ROM, with the emulator's own options and
// --frames N, --png FILE, --wav FILE, --no-sound, --key KEY:FIRST:LAST,
// --freeze FRAME:FILE and --spc FRAME:FILE.
#include "port/headless/kv_headless.h"
#include "port/hostport.h"

#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "tools/snapshot.h"

#include <png.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void RunUsage(const char* why) {
    fprintf(stderr, "tavrix-run: %s\n"
                    "usage: tavrix-run [options] ROM\n"
                    "  --frames N   frames to run (default 600)\n"
                    "  --png FILE   write the last frame as a PNG\n"
                    "  --wav FILE   write the mixed sound of the run (44100 Hz, 16-bit stereo)\n"
                    "  --no-sound   open no sound stream\n"
                    "  --key KEY:FIRST:LAST  hold a key from frame FIRST through LAST (counted\n"
                    "               from 0); KEY is one character or a key code of the keyboard map\n"
                    "  --freeze FRAME:FILE  write a save state once FRAME frames have run\n"
                    "  --spc FRAME:FILE     write an SPC sound dump once FRAME frames have run\n"
                    "  and every option of tavrix\n",
            why);
    exit(1);
}

bool WritePng(const char* name) {
    const KVHeadlessScreen& s = kv_headless_screen;
    if (s.width <= 0 || s.height <= 0 || s.pixels.empty()) return false;
    const int w = s.rect_w > 0 ? s.rect_w : s.width;
    const int h = s.rect_h > 0 ? s.rect_h : s.height;
    FILE* f = fopen(name, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(w) * 3);
    const int bpp = s.depth / 8;
    for (int y = 0; y < h; y++) {
        const uint8_t* src = s.pixels.data() + size_t(y) * size_t(s.width) * size_t(bpp);
        for (int x = 0; x < w; x++) {
            uint8_t r, g, b;
            if (bpp == 2) {
                uint16_t p = uint16_t(src[x * 2] | src[x * 2 + 1] << 8);
                r = uint8_t((p >> 11) << 3 | (p >> 13));
                g = uint8_t(((p >> 5) & 0x3F) << 2 | ((p >> 9) & 3));
                b = uint8_t((p & 0x1F) << 3 | ((p >> 2) & 7));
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
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

void Put32(FILE* f, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    fwrite(b, 1, 4, f);
}
void Put16(FILE* f, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    fwrite(b, 1, 2, f);
}

bool WriteWav(const char* name, const std::vector<int16_t>& samples) {
    FILE* f = fopen(name, "wb");
    if (!f) return false;
    const uint32_t data = uint32_t(samples.size() * 2);
    fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data);
    fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);              // PCM
    Put16(f, 2);              // stereo
    Put32(f, 44100);
    Put32(f, 44100 * 4);      // bytes per second
    Put16(f, 4);              // bytes per frame
    Put16(f, 16);
    fwrite("data", 1, 4, f);
    Put32(f, data);
    for (int16_t s : samples) Put16(f, uint16_t(s));
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

// A key held over a range of frames, fed through the port's keyboard map.
struct HeldKey {
    long key, first, last;
};

bool ParseKey(const char* v, HeldKey& k) {
    const char* colon = strchr(v, ':');
    if (!colon || colon == v) return false;
    std::string name(v, size_t(colon - v));
    char* end;
    if (name.size() == 1 && !(name[0] >= '0' && name[0] <= '9')) {
        k.key = (unsigned char)name[0];
    } else {
        k.key = strtol(name.c_str(), &end, 10);
        if (*end || k.key <= 0) return false;
    }
    k.first = strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != ':' || k.first < 0) return false;
    const char* last = end + 1;
    k.last = strtol(last, &end, 10);
    return end != last && !*end && k.last >= k.first;
}

// A save state or SPC dump written once a number of frames have run.
struct Dump {
    long frame;
    std::string file;
    bool spc;
};

bool ParseDump(const char* v, bool spc, Dump& d) {
    char* end;
    d.frame = strtol(v, &end, 10);
    if (end == v || *end != ':' || d.frame < 0 || !end[1]) return false;
    d.file = end + 1;
    d.spc = spc;
    return true;
}

// Writes the dumps due after `run` frames; false when one fails.
bool WriteDumps(const std::vector<Dump>& dumps, long run) {
    bool ok = true;
    for (const Dump& d : dumps) {
        if (d.frame != run) continue;
        if (!(d.spc ? TavSPCDump(d.file.c_str()) : TavFreezeGame(d.file.c_str()))) {
            fprintf(stderr, "tavrix-run: cannot write %s\n", d.file.c_str());
            ok = false;
        }
    }
    return ok;
}

volatile sig_atomic_t stop_run = 0;
void StopRun(int) { stop_run = 1; }

}  // namespace

int main(int argc, char** argv) {
    long frames = 600;
    const char* png = nullptr;
    const char* wav = nullptr;
    bool sound = true;
    std::vector<HeldKey> keys;
    std::vector<Dump> dumps;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) RunUsage(("missing value of " + a).c_str());
            return argv[++i];
        };
        if (a == "--frames") {
            char* end;
            const char* v = value();
            frames = strtol(v, &end, 10);
            if (*v == 0 || *end || frames < 0) RunUsage("--frames needs a count");
        } else if (a == "--png") {
            png = value();
        } else if (a == "--wav") {
            wav = value();
        } else if (a == "--key") {
            HeldKey k;
            if (!ParseKey(value(), k)) RunUsage("--key needs KEY:FIRST:LAST");
            keys.push_back(k);
        } else if (a == "--freeze" || a == "--spc") {
            Dump d;
            if (!ParseDump(value(), a == "--spc", d)) RunUsage((a + " needs FRAME:FILE").c_str());
            dumps.push_back(d);
        } else if (a == "--no-sound") {
            sound = false;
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
    if (!rom_filename) RunUsage("no cartridge image named");

    // SIGTERM or SIGINT ends the run after the current frame, with the same
    // output and saves as its last frame would give.
    signal(SIGTERM, StopRun);
    signal(SIGINT, StopRun);

    std::vector<int16_t> samples;
    std::vector<int16_t> chunk;
    const uint32_t fps = Memory.FramesPerSecond ? Memory.FramesPerSecond : 60;
    uint64_t due = 0;  // sample frames owed, in units of 1/fps
    auto start = std::chrono::steady_clock::now();
    long f = 0;
    bool dumped = true;
    for (; f < frames && !stop_run; f++) {
        dumped = WriteDumps(dumps, f) && dumped;
        bool pressed = false;
        for (const HeldKey& k : keys) {
            if (f == k.first) snes_keycb(0, 0, k.key, 1, 0);
            if (f == k.last + 1) snes_keycb(0, 0, k.key, 0, 0);
            pressed |= f == k.first || f == k.last + 1;
        }
        if (pressed) TavProcessEvents(false);
        TavMainLoop();
        if (kv_headless_sound.open) {
            // 44100 sample frames a second, spread over the frames exactly.
            due += 44100;
            uint32_t count = uint32_t(due / fps);
            due %= fps;
            chunk.assign(size_t(count) * 2, 0);
            KVHeadlessPullSound(chunk.data(), int(count * 4));
            if (wav) samples.insert(samples.end(), chunk.begin(), chunk.end());
        }
        TavProcessEvents(false);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (f == frames) dumped = WriteDumps(dumps, f) && dumped;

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
