// The demo benchmark: runs the demo cartridge headless the way tavrix-run
// does (every frame rendered, the sound mixed at 44.1 kHz and pulled once a
// frame) and reports frames per second for each of its scenes.
//
//   tavrix-bench-demo [--frames N] [--runs R] [--min-fps F] [emulator options] [ROM]
//
// After 60 frames of set-up, each run emulates N frames (default 3000) and
// times every frame; a frame counts for the scene the demo shows while it
// runs. The last line holds the median of the runs per scene. With
// --min-fps, a median over all scenes below F ends with status 1, so CI sees
// a build that cannot run fast. It reads and writes no battery RAM or
// cheat file, so the player's saves stay as they were.
#include "port/headless/kv_headless.h"
#include "port/hostport.h"

#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// demo.s keeps its scene number (0-2) at $0002, in its zero page.
constexpr uint32_t kSceneByte = 0x0002;
constexpr int kScenes = 3;

[[noreturn]] void Usage(const std::string& why)
{
    fprintf(stderr,
            "tavrix-bench-demo: %s\n"
            "usage: tavrix-bench-demo [--frames N] [--runs R] [--min-fps F] [emulator options] [ROM]\n",
            why.c_str());
    exit(1);
}

long Count(const char* option, const char* v)
{
    char* end;
    long n = strtol(v, &end, 10);
    if (!*v || *end || n <= 0)
        Usage(std::string(option) + " needs a count above 0");
    return n;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    long frames = 3000, runs = 5, min_fps = 0;
    std::string rom = TAVRIX_DEMO_CARTRIDGE;
    std::vector<char*> args{argv[0]};
    // The last argument, unless an option, names the cartridge; the other
    // arguments are the emulator's own options and go to it as they are.
    int end = argc;
    auto counted = [](const char* a) {
        return !strcmp(a, "--frames") || !strcmp(a, "--runs") || !strcmp(a, "--min-fps");
    };
    if (argc > 1 && argv[argc - 1][0] != '-' && !(argc > 2 && counted(argv[argc - 2])))
        rom = argv[--end];
    for (int i = 1; i < end; i++) {
        std::string a = argv[i];
        if (counted(argv[i])) {
            if (i + 1 >= end)
                Usage("missing value of " + a);
            (a == "--frames" ? frames : a == "--runs" ? runs : min_fps) = Count(argv[i], argv[i + 1]);
            i++;
        } else if (a.rfind("--", 0) == 0) {
            // The emulator's options have one dash: this one is misspelt.
            Usage("unknown option " + a);
        } else {
            args.push_back(argv[i]);
        }
    }
    args.push_back(rom.data());
    args.push_back(nullptr);

    tav_headless_quiet = true;
    // A timed run is no play: the player's battery RAM and cheats stay as
    // they are.
    TavNoUserFiles = true;
    TavStartup(int(args.size()) - 1, args.data());
    if (!kv_headless_sound.open) {
        fprintf(stderr, "tavrix-bench-demo: no sound stream\n");
        return 1;
    }

    const uint32_t fps = Memory.FramesPerSecond ? Memory.FramesPerSecond : 60;
    std::vector<int16_t> chunk(2 * (44100 / fps + 1));
    uint64_t due = 0;
    std::vector<double> medians[kScenes + 1];
    using Clock = std::chrono::steady_clock;

    // Past the sound upload and the demo's set-up first.
    for (int f = 0; f < 60; f++) {
        TavMainLoop();
        due += 44100;
        KVHeadlessPullSound(chunk.data(), int(due / fps * 4));
        due %= fps;
        TavProcessEvents(false);
    }

    printf("%-6s %12s %12s %12s %12s\n", "run", "scene 0", "scene 1", "scene 2", "all");
    for (long run = 0; run < runs; run++) {
        double seconds[kScenes] = {};
        long count[kScenes] = {};
        for (long f = 0; f < frames; f++) {
            const int scene = Memory.RAM[kSceneByte] % kScenes;
            const Clock::time_point start = Clock::now();
            TavMainLoop();
            due += 44100;
            const uint32_t samples = uint32_t(due / fps);
            due %= fps;
            KVHeadlessPullSound(chunk.data(), int(samples * 4));
            TavProcessEvents(false);
            seconds[scene] += std::chrono::duration<double>(Clock::now() - start).count();
            count[scene]++;
        }
        printf("%-6ld", run + 1);
        double all_seconds = 0;
        long all_count = 0;
        for (int s = 0; s < kScenes; s++) {
            const double rate = seconds[s] > 0 ? count[s] / seconds[s] : 0;
            medians[s].push_back(rate);
            printf(" %12.1f", rate);
            all_seconds += seconds[s];
            all_count += count[s];
        }
        const double all = all_seconds > 0 ? all_count / all_seconds : 0;
        medians[kScenes].push_back(all);
        printf(" %12.1f\n", all);
    }
    printf("%-6s", "median");
    for (int s = 0; s <= kScenes; s++)
        printf(" %12.1f", Median(medians[s]));
    printf("   frames per second, %ld frames a run\n", frames);
    fflush(stdout);
    TavShutdown();
    const double all = Median(medians[kScenes]);
    if (all < double(min_fps)) {
        fprintf(stderr, "tavrix-bench-demo: %.1f frames per second, below the floor of %ld\n", all, min_fps);
        return 1;
    }
    return 0;
}
