// Headless KVLib: the screen is a memory buffer and the caller pulls the sound stream.
#include "port/headless/kv_headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

// Answers the window and sound library's calls by recording them in two global records that the
// caller can inspect. Screen calls set the size, title, palette and flip count, and lend out a
// pixel vector as the back buffer. Opening the sound stream just stores the callback, which runs
// when KVHeadlessPullSound is called. KV_Main runs the program on a second thread and waits for
// it, so the program can end through KV_ThreadExit while its caller goes on.
KVHeadlessScreen kv_headless_screen;
KVHeadlessSound kv_headless_sound;

namespace {

struct MainArgs {
    int argc;
    char** argv;
    KV_MainFn fn;
};

void* RunMain(void* p)
{
    MainArgs* a = static_cast<MainArgs*>(p);
    a->fn(a->argc, a->argv);
    return nullptr;
}

pthread_t main_thread = pthread_self();

}  // namespace

void KVHeadlessReset()
{
    kv_headless_screen = KVHeadlessScreen();
    kv_headless_sound = KVHeadlessSound();
}

int KV_Main(int argc, char** argv, KV_MainFn fn)
{
    // KV_ThreadExit compares against this: on the recorded thread it ends the whole process, on
    // another just that thread.
    main_thread = pthread_self();
    // May live on this stack, because the join below keeps the frame alive until the new thread
    // has ended.
    MainArgs args{argc, argv, fn};
    pthread_t t;
    if (pthread_create(&t, nullptr, RunMain, &args) != 0)
        return 1;
    pthread_join(t, nullptr);
    fflush(stdout);
    return 0;
}

void KV_ThreadExit(int status)
{
    fflush(stdout);
    if (pthread_equal(pthread_self(), main_thread))
        exit(status);
    pthread_exit(nullptr);
}

void KV_ScreenSetMultithreaded(bool) {}

bool KV_ScreenCreate(const char* title, int width, int height, int depth)
{
    KVHeadlessScreen& s = kv_headless_screen;
    if (s.fail_create || width <= 0 || height <= 0 || (depth != 8 && depth != 16))
        return false;
    s.created = true;
    s.title = title ? title : "";
    s.width = width;
    s.height = height;
    s.depth = depth;
    // 512 x 478 at depth 16 gives 512 * 478 * 2 = 489472 zeroed bytes. Creating again may move
    // them, so a pointer lent earlier must not be kept.
    s.pixels.assign(size_t(width) * size_t(height) * size_t(depth / 8), 0);
    return true;
}

void KV_ScreenSetMaxFPS(int fps) { kv_headless_screen.max_fps = fps; }
void KV_ScreenShow(bool show) { kv_headless_screen.shown = show; }

bool KV_ScreenGetBackBuffer(KV_BackBuffer* bb)
{
    KVHeadlessScreen& s = kv_headless_screen;
    if (!s.created || !bb)
        return false;
    bb->pixels = s.pixels.data();
    bb->pitch = s.width * (s.depth / 8);
    bb->height = s.height;
    bb->reserved = 0;
    s.lent = true;
    return true;
}

void KV_ScreenAddModifiedRect(int, int, int width, int height)
{
    kv_headless_screen.rect_w = width;
    kv_headless_screen.rect_h = height;
}

void KV_ScreenReleaseBackBuffer() { kv_headless_screen.lent = false; }
void KV_ScreenFlip() { kv_headless_screen.flips++; }

void KV_ScreenSetColorList(const int32_t* list, int first, int count, int)
{
    // A range past entry 255 is dropped whole, not trimmed: first 250 with count 6 still fits,
    // count 7 does not.
    if (!list || first < 0 || count < 0 || first + count > 256)
        return;
    memcpy(kv_headless_screen.palette + first * 3, list, sizeof(int32_t) * 3 * size_t(count));
}

void KV_ScreenSetTitle(const char* title) { kv_headless_screen.title = title ? title : ""; }

void KV_ScreenClose()
{
    kv_headless_screen.created = false;
    kv_headless_screen.shown = false;
}

KV_Stream KV_SoundStreamCreate(int rate, int bits, int channels, KV_SoundFn fn, void* user)
{
    KVHeadlessSound& s = kv_headless_sound;
    if (s.fail_create || rate != 44100 || bits != 16 || channels != 2 || !fn)
        return 0;
    s.open = true;
    s.fn = fn;
    s.user = user;
    return 1;
}

void KV_SoundStreamClose(KV_Stream)
{
    kv_headless_sound.open = false;
    kv_headless_sound.fn = nullptr;
}

bool KVHeadlessPullSound(void* buffer, int bytes)
{
    KVHeadlessSound& s = kv_headless_sound;
    if (!s.open || !s.fn)
        return false;
    s.fn(s.user, buffer, bytes);
    return true;
}
