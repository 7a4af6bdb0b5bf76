// KVLib: the host-layer library the port runs on. One implementation over
// SDL2 (kv_sdl.cpp) and one headless (port/headless/kv_headless.cpp); the
// queue and the directory calls are shared by both.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* KV_Queue;
typedef uintptr_t KV_Stream;  // 0: no stream

typedef void (*KV_MainFn)(int argc, char** argv);
typedef void (*KV_KeyFn)(long a, long b, long key, long down, long e);
typedef void (*KV_VoidFn)();
typedef void (*KV_MouseFn)(long x, long y, long buttons);
typedef int (*KV_SoundFn)(void* user, void* buffer, int bytes);

// Back-buffer description (20 bytes): the pixels, then two integers whose
// product is the buffer's size in bytes (pitch and height).
struct KV_BackBuffer {
    uint8_t* pixels;
    int32_t pitch;
    int32_t height;
    int32_t reserved;
};
static_assert(sizeof(void*) != 8 || (offsetof(KV_BackBuffer, pitch) == 8 && offsetof(KV_BackBuffer, height) == 12));

// Threads. KV_Main runs fn on a thread of its own and returns the process
// status once that thread has ended.
int KV_Main(int argc, char** argv, KV_MainFn fn);
[[noreturn]] void KV_ThreadExit(int status);

// Locked queue of pointers, usable from any thread.
KV_Queue KV_LockedQueueCreate();
void KV_LockedQueueDestroy(KV_Queue q);
bool KV_LockedQueuePush(KV_Queue q, void* item);
void* KV_LockedQueuePop(KV_Queue q);
bool KV_LockedQueueIsEmpty(KV_Queue q);
// Waits up to ms milliseconds for an item (or a pending host event).
void KV_LockedQueueWait(KV_Queue q, int ms);

// Event hooks. KV_ProcessHooks runs a pending quit hook on the calling
// thread; the port calls it between frames.
void KV_HookSetEventKey(KV_KeyFn fn);
void KV_HookSetEventQuit(KV_VoidFn fn);
void KV_HookSetEventRedraw(KV_VoidFn fn);
void KV_HookSetEventInit(KV_VoidFn fn);
void KV_HookSetEventCleanup(KV_VoidFn fn);
void KV_HookSetEventMouseMove(KV_MouseFn fn);
void KV_HookSetEventMouseButton(KV_MouseFn fn);
void KV_ProcessHooks();
void KV_RequestQuit();  // as if the user closed the window

// Screen. Depth 8 (palette indices) or 16 (RGB565).

// A 5-bit colour channel widened exactly to 8 bits: 0 gives 0, 31 gives 255.
inline uint8_t KV_Expand5(uint32_t v) { return uint8_t(((v & 31) * 255 + 15) / 31); }
// An RGB565 pixel of the screen as 0x00RRGGBB. The picture's green has five
// bits, in the upper places of the six; the lowest is not shown.
inline uint32_t KV_Rgb565ToXrgb(uint16_t p)
{
    return uint32_t(KV_Expand5(p >> 11)) << 16 | uint32_t(KV_Expand5(p >> 6)) << 8 | KV_Expand5(p);
}

void KV_ScreenSetMultithreaded(bool on);
bool KV_ScreenCreate(const char* title, int width, int height, int depth);
void KV_ScreenSetMaxFPS(int fps);
void KV_ScreenShow(bool show);
bool KV_ScreenGetBackBuffer(KV_BackBuffer* bb);
void KV_ScreenAddModifiedRect(int x, int y, int width, int height);
void KV_ScreenReleaseBackBuffer();
void KV_ScreenFlip();
void KV_ScreenSetColorList(const int32_t* list, int first, int count, int flags);
void KV_ScreenSetTitle(const char* title);
void KV_ScreenClose();

// Sound stream pulled through fn(user, buffer, bytes) on a thread of its own.
KV_Stream KV_SoundStreamCreate(int rate, int bits, int channels, KV_SoundFn fn, void* user);
void KV_SoundStreamClose(KV_Stream s);  // returns once the callback can no longer run

// Directories (XDG base-directory rules). Results are false when the path
// does not fit the buffer; nothing is cut.
bool KV_MakeConfigDirPath(const char* product, const char* sub, char* buffer, size_t size);
bool KV_GetLocalDataPath(const char* product, char* buffer, size_t size);
bool KV_DirectoryMake(const char* path);
