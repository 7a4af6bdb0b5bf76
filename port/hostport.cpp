// The host port over KVLib: start-up, run loop, quit, file locations,
// save-state pipes, display hand-off, keys and the sound stream.
#include "port/hostport.h"
#include "port/kvlib/kvlib.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char* rom_filename = nullptr;
const char* snapshot_filename = nullptr;
uint32_t joypads[5] = {};
int32_t NumControllers = 5;
const char* app_signature = "application/x-vnd.tavrix";

static KV_Queue eventQ = nullptr;
static KV_Stream mmixer = 0;

// ---------------------------------------------------------------------------
// File names

void TavSplitPath(const std::string& path, std::string& dir, std::string& fname, std::string& ext) {
    size_t sep = path.rfind('/');
    if (sep == std::string::npos) sep = path.rfind('\\');
    size_t start = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot < start) dot = std::string::npos;
    dir = sep == std::string::npos ? std::string() : path.substr(0, sep);
    fname = path.substr(start, (dot == std::string::npos ? path.size() : dot) - start);
    ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string TavMakePath(const std::string& dir, const std::string& fname, const std::string& ext) {
    std::string r;
    if (!dir.empty()) r = dir + "/";
    r += fname;
    if (!ext.empty()) r += "." + ext;
    return r;
}

static bool CopyPart(char* out, const std::string& s) {
    if (!out) return true;
    if (s.size() + 1 > TAV_MAX_PATH) return false;
    memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

bool _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    std::string d, f, e;
    TavSplitPath(path ? path : "", d, f, e);
    if (drive) drive[0] = 0;
    if (CopyPart(dir, d) && CopyPart(fname, f) && CopyPart(ext, e)) return true;
    for (char* p : {dir, fname, ext})
        if (p) p[0] = 0;
    return false;
}

bool _makepath(char* path, const char*, const char* dir, const char* fname, const char* ext) {
    std::string r = TavMakePath(dir ? dir : "", fname ? fname : "", ext ? ext : "");
    if (CopyPart(path, r)) return true;
    if (path) path[0] = 0;
    return false;
}

const char* TavBasename(const char* path) {
    if (!path) return path;
    const char* p = strrchr(path, '/');
    if (!p) p = strrchr(path, '\\');
    return p ? p + 1 : path;
}

const char* TavGetROMDirectory() {
    char buffer[120];
    if (KV_GetLocalDataPath("Tavrix", buffer, sizeof buffer - 5)) {
        strcat(buffer, "/ROMS");
        printf("ROMDIR='%s'\n", buffer);
        return strdup(buffer);
    }
    if (const char* d = getenv("TAVRIX_ROM_DIR")) return d;
    if (const char* d = getenv("PELKAN_ROM_DIR")) return d;
    return "./roms";
}

const char* TavGetSnapshotDirectory() {
    static std::string dir;
    char buffer[TAV_MAX_PATH];
    if (KV_MakeConfigDirPath("Tavrix", "snapshots", buffer, sizeof buffer) && KV_DirectoryMake(buffer))
        dir = buffer;
    else
        dir = ".";  // still a usable directory for the names composed from it
    return dir.c_str();
}

// ---------------------------------------------------------------------------
// Save-state streams

std::string TavSnapshotPath(const char* name) {
    std::string n = name ? name : "";
    std::string dir, fname, ext;
    TavSplitPath(n, dir, fname, ext);
    std::string full;
    if (dir.rfind("/", 0) == 0 || dir.rfind("./", 0) == 0)
        full = n;
    else
        full = std::string(TavGetSnapshotDirectory()) + "/" + n;
    if (ext.empty()) full += ".plk";
    return full;
}

namespace {
struct Child {
    FILE* stream;
    pid_t pid;
};
Child children[8];
}  // namespace

bool TavOpenSnapshotFile(const char* name, bool read, STREAM* stream) {
    if (stream) *stream = nullptr;
    if (!stream || !name) return false;
    Child* slot = nullptr;
    for (Child& c : children)
        if (!c.stream) {
            slot = &c;
            break;
        }
    if (!slot) return false;

    std::string path = TavSnapshotPath(name);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    int file = -1;
    if (!read) {
        file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string gz = "gzip";
    std::string a1 = read ? "-dc" : "-9c";
    std::string a2 = "--";
    char* argv[5] = {gz.data(), a1.data(), nullptr, nullptr, nullptr};
    if (read) {
        // gzip -dc -- FILE, its output into our pipe.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        argv[2] = a2.data();
        argv[3] = path.data();
    } else {
        // gzip -9c, fed by our pipe, writing the file we opened.
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        posix_spawn_file_actions_adddup2(&fa, file, 1);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "gzip", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (file >= 0) close(file);
    int keep = read ? fds[0] : fds[1];
    close(read ? fds[1] : fds[0]);
    if (rc != 0) {
        close(keep);
        return false;
    }
    FILE* f = fdopen(keep, read ? "rb" : "wb");
    if (!f) {
        close(keep);
        waitpid(pid, nullptr, 0);
        return false;
    }
    slot->stream = f;
    slot->pid = pid;
    *stream = f;
    return true;
}

void TavCloseSnapshotFile(STREAM stream) {
    if (!stream) return;
    for (Child& c : children)
        if (c.stream == stream) {
            fclose(stream);
            int status;
            while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
            }
            c.stream = nullptr;
            c.pid = -1;
            return;
        }
    fclose(stream);
}

// ---------------------------------------------------------------------------
// Input

namespace {
// Pad bits: controller 1 in the low 16 bits, controller 2 in the high 16.
constexpr uint32_t B = 0x8000, Y = 0x4000, SELECT = 0x2000, START = 0x1000, UP = 0x0800,
                   DOWN = 0x0400, LEFT = 0x0200, RIGHT = 0x0100, A = 0x0080, X = 0x0040,
                   L = 0x0020, R = 0x0010;
struct KeyEntry {
    int16_t key;
    uint32_t mask;
};
constexpr KeyEntry key_map[] = {
    {10, START}, {32, SELECT},
    {',', Y}, {'r', Y}, {'x', Y},
    {'.', A}, {'d', A}, {'t', A},
    {'/', B}, {'c', B}, {'y', B},
    {'a', L}, {'q', L}, {'v', L},
    {'b', X}, {'e', X}, {'m', X}, {'s', X}, {'w', X}, {'z', X},
    {'h', LEFT}, {289, LEFT},
    {'j', DOWN}, {'n', DOWN}, {290, DOWN},
    {'k', RIGHT}, {291, RIGHT},
    {'u', UP}, {288, UP},
    {272, L << 16}, {273, X << 16}, {274, A << 16}, {275, R << 16}, {276, Y << 16}, {277, B << 16},
    {306, DOWN << 16}, {308, RIGHT << 16}, {310, LEFT << 16}, {312, UP << 16},
};

struct KeyEvent {
    uint8_t kind;  // 0 pressed, 1 released
    uint8_t unused;
    uint16_t pad1;
    uint16_t pad2;
};
static_assert(sizeof(KeyEvent) == 6);
}  // namespace

uint32_t TavKeyMask(long key) {
    for (const KeyEntry& e : key_map)
        if (e.key == key) return e.mask;
    return 0;
}

void snes_keycb(long, long, long key, long down, long) {
    uint32_t mask = TavKeyMask(key);
    if (!mask || !eventQ) return;
    KeyEvent* ev = static_cast<KeyEvent*>(malloc(sizeof(KeyEvent)));
    if (!ev) return;
    ev->kind = down ? 0 : 1;
    ev->unused = 0;
    ev->pad1 = uint16_t(mask);
    ev->pad2 = uint16_t(mask >> 16);
    if (!KV_LockedQueuePush(eventQ, ev)) free(ev);
}

void TavProcessEvents(bool block) {
    KV_ProcessHooks();
    if (!eventQ) return;
    // While paused nothing else happens: wait a little for a key or a quit
    // request instead of spinning.
    if (block && KV_LockedQueueIsEmpty(eventQ)) {
        KV_LockedQueueWait(eventQ, 20);
        KV_ProcessHooks();
    }
    while (!KV_LockedQueueIsEmpty(eventQ)) {
        KeyEvent* ev = static_cast<KeyEvent*>(KV_LockedQueuePop(eventQ));
        if (!ev) continue;
        if (ev->kind == 0) {
            joypads[0] |= ev->pad1;
            joypads[1] |= ev->pad2;
        } else if (ev->kind == 1) {
            joypads[0] &= ~uint32_t(ev->pad1);
            joypads[1] &= ~uint32_t(ev->pad2);
        }
        free(ev);
    }
}

uint32_t TavReadJoypad(int n) {
    if (n < 0 || n >= NumControllers) return 0;
    return joypads[n] | 0x80000000u;
}

bool TavReadMousePosition(int, int*, int*, int*) { return false; }
bool TavReadSuperScopePosition(int*, int*, int*) { return false; }

// ---------------------------------------------------------------------------
// Small hooks

int TavMinCommandLineArgs() { return 2; }
void TavInitInputDevices() {}
void TavTextMode() {}
void TavGraphicsMode() {}
void TavExtraUsage() {}
void TavAutoSaveSRAM() {}
void TavGenerateSound() { printf("generate sound\n"); }

// ---------------------------------------------------------------------------
// Stand-ins until the machine pieces are in.

const char* TavGetFilename(const char* extension) {
    static std::string name;
    name = std::string(TavGetSnapshotDirectory()) + "/" + (extension ? extension : "");
    printf("filename='%s'\n", name.c_str());
    return name.c_str();
}

void TavSyncSpeed() {}
bool TavInitUpdate() { return true; }
bool TavDeinitUpdate(int, int, bool) {
    KV_ScreenFlip();
    return true;
}
void TavSetPalette() {}
void TavSetTitle(const char* text) { KV_ScreenSetTitle(text); }
void TavInitDisplay(int, char**) { eventQ = KV_LockedQueueCreate(); }
void TavDeinitDisplay() { KV_ScreenClose(); }
bool TavOpenSoundDevice(int, bool, int) { return false; }
int SoundCB(void*, void* buffer, int bytes) {
    memset(buffer, 0, size_t(bytes));
    return bytes;
}
void TavCloseSoundDevice() {
    if (mmixer) KV_SoundStreamClose(mmixer);
    mmixer = 0;
}
bool TavParseArg(char**, int&, int) { return false; }
void OutOfMemory() {
    fprintf(stderr, "Tavrix: Memory allocation failure - not enough RAM/virtual memory available.\n"
                    "        TavExiting...\n");
    exit(1);
}
bool TavStartup(int, char**) { return true; }
void TavRunLoopPass() { TavProcessEvents(true); }
void TavShutdown() { TavCloseSoundDevice(); }
void TavExit() {
    TavShutdown();
    KV_ThreadExit(0);
}
void oldmain(int argc, char** argv) {
    TavStartup(argc, argv);
    for (;;) TavRunLoopPass();
}
