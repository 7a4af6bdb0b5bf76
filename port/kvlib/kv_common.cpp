// KVLib pieces that need no window system: the locked queue, the quit
// request and the XDG directories. Shared by the SDL and headless builds.
#include "port/kvlib/kvlib.h"
#include "port/kvlib/kv_internal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Passes pointers between threads through mutex-guarded FIFO queues, carries a quit request to the
// thread that handles it, and creates per-user directories. Each new queue joins a registry, so a
// quit request can wake the threads waiting on it. The request only sets a flag; the quit hook
// runs later, on whichever thread calls KV_ProcessHooks, which clears the flag. The path functions
// choose a base directory, add the lower-cased product name, create the result and copy it out.
struct LockedQueue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<void*> items;
};

// Lock order: registry_lock first, then a queue's own lock.
std::mutex registry_lock;
std::vector<LockedQueue*> registry;

std::atomic<bool> quit_pending{false};
std::atomic<KV_VoidFn> quit_hook{nullptr};
std::atomic<KV_KeyFn> key_hook{nullptr};

void WakeAllQueues()
{
    std::lock_guard<std::mutex> g(registry_lock);
    for (LockedQueue* q : registry) {
        // Taking the queue's lock keeps the notify from falling between a waiter's test of
        // quit_pending and its sleep, where it would be lost.
        std::lock_guard<std::mutex> qg(q->lock);
        q->ready.notify_all();
    }
}

std::string Lower(const char* s)
{
    std::string r(s ? s : "");
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

// An XDG base directory: the variable when it holds an absolute path, else
// $HOME followed by the fallback. Empty when neither is usable.
std::string XdgBase(const char* var, const char* fallback)
{
    const char* v = getenv(var);
    if (v && v[0] == '/')
        return v;
    const char* home = getenv("HOME");
    if (home && home[0])
        return std::string(home) + fallback;
    return {};
}

bool CopyOut(const std::string& s, char* buffer, size_t size)
{
    // The extra byte is the terminating NUL: a 9-character path needs a size of at least 10.
    if (!buffer || s.size() + 1 > size)
        return false;
    memcpy(buffer, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace

KV_Queue KV_LockedQueueCreate()
{
    LockedQueue* q = new LockedQueue;
    std::lock_guard<std::mutex> g(registry_lock);
    registry.push_back(q);
    return q;
}

void KV_LockedQueueDestroy(KV_Queue handle)
{
    LockedQueue* q = static_cast<LockedQueue*>(handle);
    if (!q)
        return;
    {
        // Unlisting comes before the delete, so WakeAllQueues cannot reach a freed queue. No
        // thread may still be using or waiting on it.
        std::lock_guard<std::mutex> g(registry_lock);
        for (size_t i = 0; i < registry.size(); i++)
            if (registry[i] == q) {
                registry.erase(registry.begin() + long(i));
                break;
            }
    }
    delete q;
}

bool KV_LockedQueuePush(KV_Queue handle, void* item)
{
    LockedQueue* q = static_cast<LockedQueue*>(handle);
    if (!q)
        return false;
    std::lock_guard<std::mutex> g(q->lock);
    q->items.push_back(item);
    q->ready.notify_one();
    return true;
}

void* KV_LockedQueuePop(KV_Queue handle)
{
    LockedQueue* q = static_cast<LockedQueue*>(handle);
    if (!q)
        return nullptr;
    std::lock_guard<std::mutex> g(q->lock);
    // Null also stands for an empty queue, so a pushed null pointer cannot be told apart from it.
    if (q->items.empty())
        return nullptr;
    void* item = q->items.front();
    q->items.pop_front();
    return item;
}

bool KV_LockedQueueIsEmpty(KV_Queue handle)
{
    LockedQueue* q = static_cast<LockedQueue*>(handle);
    if (!q)
        return true;
    std::lock_guard<std::mutex> g(q->lock);
    return q->items.empty();
}

void KV_LockedQueueWait(KV_Queue handle, int ms)
{
    LockedQueue* q = static_cast<LockedQueue*>(handle);
    if (!q || ms <= 0)
        return;
    std::unique_lock<std::mutex> g(q->lock);
    // The predicate absorbs spurious wake-ups. While a quit is pending the wait returns at once,
    // even with nothing queued.
    q->ready.wait_for(g, std::chrono::milliseconds(ms), [q] { return !q->items.empty() || quit_pending.load(); });
}

void KV_HookSetEventKey(KV_KeyFn fn) { key_hook.store(fn); }
void KV_HookSetEventQuit(KV_VoidFn fn) { quit_hook.store(fn); }
void KV_HookSetEventRedraw(KV_VoidFn) {}
void KV_HookSetEventInit(KV_VoidFn) {}
void KV_HookSetEventCleanup(KV_VoidFn) {}
void KV_HookSetEventMouseMove(KV_MouseFn) {}
void KV_HookSetEventMouseButton(KV_MouseFn) {}

void KV_RequestQuit()
{
    // Set before the wake-up, because woken waiters test the flag again.
    quit_pending.store(true);
    WakeAllQueues();
}

bool KvQuitPending() { return quit_pending.load(); }

void KvDeliverKey(long key, bool down)
{
    KV_KeyFn fn = key_hook.load();
    // Key code 0 means an unmapped key and is dropped here.
    if (fn && key > 0)
        fn(0, 0, key, down ? 1 : 0, 0);
}

void KV_ProcessHooks()
{
    // The exchange folds several requests into one hook call. A request made while the hook runs
    // is kept for the next pass.
    if (!quit_pending.exchange(false))
        return;
    KV_VoidFn fn = quit_hook.load();
    if (fn)
        fn();
}

bool KV_DirectoryMake(const char* path)
{
    if (!path || !path[0])
        return false;
    std::string p(path);
    // Create every missing component; an existing directory is fine.
    for (size_t i = 1; i <= p.size(); i++) {
        // For "/a/b" this makes "/a" at i = 2 and "/a/b" at i = 4; starting at 1 skips the leading
        // slash.
        if (i < p.size() && p[i] != '/')
            continue;
        std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file, so the final path is checked to be a directory.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool KV_MakeConfigDirPath(const char* product, const char* sub, char* buffer, size_t size)
{
    std::string base = XdgBase("XDG_CONFIG_HOME", "/.config");
    if (base.empty())
        return false;
    std::string app = base + "/" + Lower(product);
    if (!KV_DirectoryMake(app.c_str()))
        return false;
    // The sub part is appended but not created; only the product directory is.
    std::string full = sub && sub[0] ? app + "/" + sub : app;
    return CopyOut(full, buffer, size);
}

bool KV_GetLocalDataPath(const char* product, char* buffer, size_t size)
{
    std::string base = XdgBase("XDG_DATA_HOME", "/.local/share");
    if (base.empty())
        return false;
    std::string app = base + "/" + Lower(product);
    if (!KV_DirectoryMake(app.c_str()))
        return false;
    // A buffer that is too small gives false, though the directory exists by then.
    return CopyOut(app, buffer, size);
}
