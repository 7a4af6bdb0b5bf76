// KVLib over SDL2. The main thread owns SDL: it runs the event loop and
// carries out every window call; the program's main routine runs on the
// emulation thread and hands those calls over. Frames are copied into a
// shared buffer at the flip and presented by the main thread.
#include "port/kvlib/kvlib.h"
#include "port/kvlib/kv_internal.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

pthread_t main_thread;
Uint32 wake_event = (Uint32)-1;
std::atomic<bool> emu_done{false};
std::atomic<bool> present_pending{false};
volatile sig_atomic_t signal_quit = 0;

// Calls handed to the main thread. The shared state is never destroyed: a
// start-up failure ends the program with exit() on the emulation thread
// while the main thread may still be using it.
struct Calls {
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::function<void()>*> pending;
};
Calls& calls_ = *new Calls;
std::mutex& call_lock = calls_.lock;
std::condition_variable& call_done = calls_.done;
std::vector<std::function<void()>*>& calls = calls_.pending;

void Wake()
{
    SDL_Event e;
    SDL_zero(e);
    e.type = wake_event;
    SDL_PushEvent(&e);
}

void RunOnMain(const std::function<void()>& fn)
{
    if (pthread_equal(pthread_self(), main_thread)) {
        fn();
        return;
    }
    std::function<void()> job = fn;
    std::unique_lock<std::mutex> g(call_lock);
    calls.push_back(&job);
    g.unlock();
    Wake();
    g.lock();
    call_done.wait(g, [&] {
        for (auto* c : calls)
            if (c == &job)
                return false;
        return true;
    });
}

void RunCalls()
{
    std::unique_lock<std::mutex> g(call_lock);
    while (!calls.empty()) {
        std::function<void()>* job = calls.front();
        g.unlock();
        (*job)();
        g.lock();
        calls.erase(calls.begin());
        call_done.notify_all();
    }
}

// Window state; the SDL objects are touched by the main thread only.
struct Screen {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0, depth = 0;
    std::vector<uint8_t> back;   // the emulation thread's back buffer
    int rect_w = 0, rect_h = 0;  // modified rectangle of the next flip
    // Shared between the threads under lock:
    std::mutex lock;
    std::vector<uint32_t> shown;  // last flipped frame as 0x00RRGGBB
    int shown_w = 0, shown_h = 0;
    uint32_t palette[256] = {};  // 0x00RRGGBB
    // Pacing (emulation thread).
    int max_fps = 0;
    Clock::time_point deadline;
};
Screen& screen = *new Screen;

void Present()
{
    if (!screen.renderer || !screen.texture)
        return;
    int w, h;
    {
        std::lock_guard<std::mutex> g(screen.lock);
        w = screen.shown_w;
        h = screen.shown_h;
        if (w > 0 && h > 0)
            SDL_UpdateTexture(screen.texture, nullptr, screen.shown.data(), screen.width * 4);
    }
    SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen.renderer);
    if (w > 0 && h > 0) {
        int ww, wh;
        SDL_GetRendererOutputSize(screen.renderer, &ww, &wh);
        // Largest rectangle of the frame's shape that fits the window.
        SDL_Rect src{0, 0, w, h}, dst;
        if ((long)ww * h > (long)wh * w) {
            dst.h = wh;
            dst.w = int((long)wh * w / h);
        } else {
            dst.w = ww;
            dst.h = int((long)ww * h / w);
        }
        dst.x = (ww - dst.w) / 2;
        dst.y = (wh - dst.h) / 2;
        SDL_RenderCopy(screen.renderer, screen.texture, &src, &dst);
    }
    SDL_RenderPresent(screen.renderer);
}

void CloseWindow()
{
    if (screen.texture)
        SDL_DestroyTexture(screen.texture);
    if (screen.renderer)
        SDL_DestroyRenderer(screen.renderer);
    if (screen.window)
        SDL_DestroyWindow(screen.window);
    screen.texture = nullptr;
    screen.renderer = nullptr;
    screen.window = nullptr;
}

// Key codes: printable keys are their ASCII code, Return 10, the arrows
// 288-291; the block above the arrows and the keypad arrows are controller 2.
// The keypad goes by position, so Num Lock does not matter.
long KeyCode(const SDL_Keysym& k)
{
    switch (k.scancode) {
    case SDL_SCANCODE_KP_2: return 306;
    case SDL_SCANCODE_KP_6: return 308;
    case SDL_SCANCODE_KP_4: return 310;
    case SDL_SCANCODE_KP_8: return 312;
    case SDL_SCANCODE_KP_ENTER: return 10;
    default: break;
    }
    switch (k.sym) {
    case SDLK_RETURN: return 10;
    case SDLK_UP: return 288;
    case SDLK_LEFT: return 289;
    case SDLK_DOWN: return 290;
    case SDLK_RIGHT: return 291;
    case SDLK_INSERT: return 272;
    case SDLK_HOME: return 273;
    case SDLK_PAGEDOWN: return 274;
    case SDLK_PAGEUP: return 275;
    case SDLK_DELETE: return 276;
    case SDLK_END: return 277;
    default: break;
    }
    if (k.sym >= 32 && k.sym < 127)
        return long(k.sym);
    return 0;
}

void HandleEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT: KV_RequestQuit(); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            KV_RequestQuit();
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            Present();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (e.key.repeat)
            break;
        if (e.key.keysym.sym == SDLK_ESCAPE && e.type == SDL_KEYDOWN) {
            KV_RequestQuit();
            break;
        }
        KvDeliverKey(KeyCode(e.key.keysym), e.type == SDL_KEYDOWN);
        break;
    default:
        if (e.type == wake_event && present_pending.exchange(false))
            Present();
        break;
    }
}

void OnSignal(int) { signal_quit = 1; }

struct MainArgs {
    int argc;
    char** argv;
    KV_MainFn fn;
};

void* RunEmulation(void* p)
{
    MainArgs* a = static_cast<MainArgs*>(p);
    a->fn(a->argc, a->argv);
    emu_done.store(true);
    Wake();
    return nullptr;
}

// Sound stream.
struct Stream {
    SDL_AudioDeviceID device = 0;
    KV_SoundFn fn = nullptr;
    void* user = nullptr;
} stream;

void AudioCallback(void*, Uint8* buffer, int len)
{
    // The mixer takes at most 16384 samples a call.
    while (len > 0) {
        int n = len > 32768 ? 32768 : len;
        stream.fn(stream.user, buffer, n);
        buffer += n;
        len -= n;
    }
}

}  // namespace

int KV_Main(int argc, char** argv, KV_MainFn fn)
{
    main_thread = pthread_self();
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old;
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    wake_event = SDL_RegisterEvents(1);

    MainArgs args{argc, argv, fn};
    pthread_t emu;
    if (pthread_create(&emu, nullptr, RunEmulation, &args) != 0)
        return 1;
    while (!emu_done.load()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 10)) {
            HandleEvent(e);
            while (SDL_PollEvent(&e))
                HandleEvent(e);
        }
        if (signal_quit) {
            signal_quit = 0;
            KV_RequestQuit();
        }
        RunCalls();
    }
    RunCalls();
    pthread_join(emu, nullptr);
    if (stream.device)
        SDL_CloseAudioDevice(stream.device);
    CloseWindow();
    fflush(stdout);
    SDL_Quit();
    return 0;
}

void KV_ThreadExit(int)
{
    fflush(stdout);
    if (pthread_equal(pthread_self(), main_thread))
        exit(0);
    emu_done.store(true);
    Wake();
    pthread_exit(nullptr);
}

void KV_ScreenSetMultithreaded(bool) {}

bool KV_ScreenCreate(const char* title, int width, int height, int depth)
{
    if (width <= 0 || height <= 0 || (depth != 8 && depth != 16))
        return false;
    bool ok = false;
    RunOnMain([&] {
        if (screen.window)
            CloseWindow();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        // Sized for the usual 8:7 picture (256 x 224); frames of other shapes
        // are letterboxed, and the window can be resized freely.
        const int w = width > 256 ? width * 2 : width * 3;
        screen.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w,
                                         w * 7 / 8, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (screen.window)
            SDL_SetWindowMinimumSize(screen.window, width, width * 7 / 8);
        if (!screen.window)
            return;
        screen.renderer = SDL_CreateRenderer(screen.window, -1, 0);
        if (!screen.renderer)
            screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_SOFTWARE);
        if (screen.renderer)
            // Eight bits a channel: a 565 texture would show the full
            // five-bit green as 251 of 255.
            screen.texture =
                SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!screen.texture) {
            CloseWindow();
            return;
        }
        ok = true;
    });
    if (!ok)
        return false;
    screen.width = width;
    screen.height = height;
    screen.depth = depth;
    screen.back.assign(size_t(width) * size_t(height) * size_t(depth / 8), 0);
    std::lock_guard<std::mutex> g(screen.lock);
    screen.shown.assign(size_t(width) * size_t(height), 0);
    screen.shown_w = screen.shown_h = 0;
    return true;
}

void KV_ScreenSetMaxFPS(int fps)
{
    screen.max_fps = fps > 0 ? fps : 0;
    screen.deadline = Clock::now();
}

void KV_ScreenShow(bool show)
{
    RunOnMain([&] {
        if (!screen.window)
            return;
        if (show)
            SDL_ShowWindow(screen.window);
        else
            SDL_HideWindow(screen.window);
    });
}

bool KV_ScreenGetBackBuffer(KV_BackBuffer* bb)
{
    if (!bb || screen.back.empty())
        return false;
    bb->pixels = screen.back.data();
    bb->pitch = screen.width * (screen.depth / 8);
    bb->height = screen.height;
    bb->reserved = 0;
    return true;
}

void KV_ScreenAddModifiedRect(int x, int y, int width, int height)
{
    screen.rect_w = std::min(std::max(x + width, 0), screen.width);
    screen.rect_h = std::min(std::max(y + height, 0), screen.height);
}

void KV_ScreenReleaseBackBuffer() {}

void KV_ScreenFlip()
{
    if (!screen.back.empty() && screen.rect_w > 0 && screen.rect_h > 0) {
        std::lock_guard<std::mutex> g(screen.lock);
        // Only the drawn rectangle is presented, so only it is widened.
        for (int y = 0; y < screen.rect_h; y++) {
            const size_t row = size_t(y) * size_t(screen.width);
            uint32_t* out = screen.shown.data() + row;
            if (screen.depth == 16) {
                const uint8_t* in = screen.back.data() + 2 * row;
                for (int x = 0; x < screen.rect_w; x++) {
                    uint16_t p;
                    memcpy(&p, in + 2 * x, 2);
                    out[x] = KV_Rgb565ToXrgb(p);
                }
            } else {
                const uint8_t* in = screen.back.data() + row;
                for (int x = 0; x < screen.rect_w; x++)
                    out[x] = screen.palette[in[x]];
            }
        }
        screen.shown_w = screen.rect_w;
        screen.shown_h = screen.rect_h;
        if (!present_pending.exchange(true))
            Wake();
    }
    if (screen.max_fps > 0) {
        auto period = std::chrono::nanoseconds(1000000000LL / screen.max_fps);
        screen.deadline += period;
        auto now = Clock::now();
        if (screen.deadline > now)
            std::this_thread::sleep_until(screen.deadline);
        else if (now - screen.deadline > period)
            screen.deadline = now;  // far behind: do not race to catch up
    }
}

void KV_ScreenSetColorList(const int32_t* list, int first, int count, int)
{
    if (!list || first < 0 || count < 0 || first + count > 256)
        return;
    std::lock_guard<std::mutex> g(screen.lock);
    for (int i = 0; i < count; i++) {
        auto c = [&](int k) { return uint32_t(std::min(std::max(list[i * 3 + k], 0), 255)); };
        screen.palette[first + i] = c(0) << 16 | c(1) << 8 | c(2);
    }
}

void KV_ScreenSetTitle(const char* title)
{
    std::string t = title ? title : "";
    RunOnMain([&] {
        if (screen.window)
            SDL_SetWindowTitle(screen.window, t.c_str());
    });
}

void KV_ScreenClose()
{
    RunOnMain([] { CloseWindow(); });
    screen.back.clear();
}

KV_Stream KV_SoundStreamCreate(int rate, int bits, int channels, KV_SoundFn fn, void* user)
{
    if (bits != 16 || !fn || channels < 1 || channels > 2)
        return 0;
    KV_Stream handle = 0;
    RunOnMain([&] {
        if (stream.device || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return;
        SDL_AudioSpec want, have;
        SDL_zero(want);
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = 1024;
        want.callback = AudioCallback;
        stream.fn = fn;
        stream.user = user;
        stream.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!stream.device)
            return;
        SDL_PauseAudioDevice(stream.device, 0);
        handle = stream.device;
    });
    return handle;
}

void KV_SoundStreamClose(KV_Stream s)
{
    RunOnMain([&] {
        if (stream.device && s == stream.device) {
            SDL_CloseAudioDevice(stream.device);  // waits for a running callback
            stream.device = 0;
        }
    });
}
