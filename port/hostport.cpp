// The host port over KVLib: the hooks of core/host.h (save-state pipes,
// display hand-off, pads, the sound stream), and the port's start-up, frame
// step, quit, file locations and keys.
#include "port/hostport.h"
#include "port/kvlib/kvlib.h"

#include "core/cpu.h"
#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "core/savefile.h"
#include "core/tavrix.h"
#include "gfx/gfx.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "tools/cheats.h"
#include "tools/debug.h"
#include "tools/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

// Ties the emulated machine to KVLib from start-up to exit. TavStartup prepares memory, sound and
// display and loads the cartridge, then oldmain repeats TavRunLoopPass, which runs the machine and
// handles events. The key hook only queues presses and releases; TavProcessEvents applies them to
// joypads, which TavReadJoypad reports. Saved states flow through a gzip child kept in a small
// table, so a stream from TavOpenSnapshotFile must be closed with TavCloseSnapshotFile. Quitting
// goes through TavExit, which writes cartridge memory and cheats before releasing the memory they
// come from.
extern char** environ;

const char* rom_filename = nullptr;
const char* snapshot_filename = nullptr;
uint32_t joypads[5] = {};
int32_t NumControllers = 5;
const char* app_signature = "application/x-vnd.tavrix";
bool TavNoUserFiles = false;
bool TavQuitEndsRun = false;
bool TavQuitRequested = false;

namespace {

// Null until the first TavInitDisplay; before that, keys are dropped and TavProcessEvents only
// runs the hooks.
KV_Queue eventQ = nullptr;
KV_Stream mmixer = 0;

}  // namespace

// ---------------------------------------------------------------------------
// File locations

const char* TavGetROMDirectory()
{
    char buffer[PATH_MAX];
    if (KV_GetLocalDataPath("Tavrix", buffer, sizeof buffer)) {
        // Static so that the returned pointer outlives the call; the next call rewrites the text.
        static std::string dir;
        dir = std::string(buffer) + "/ROMS";
        printf("ROMDIR='%s'\n", dir.c_str());
        return dir.c_str();
    }
    // Without a local data path the environment decides, TAVRIX_ROM_DIR ahead of PELKAN_ROM_DIR,
    // and last a directory relative to the current one.
    if (const char* d = getenv("TAVRIX_ROM_DIR"))
        return d;
    if (const char* d = getenv("PELKAN_ROM_DIR"))
        return d;
    return "./roms";
}

const char* TavGetSnapshotDirectory()
{
    static std::string dir;
    char buffer[PATH_MAX];
    if (KV_MakeConfigDirPath("Tavrix", "snapshots", buffer, sizeof buffer) && KV_DirectoryMake(buffer))
        dir = buffer;
    else
        dir.assign(1, '.');  // still a usable directory for the names composed from it
    return dir.c_str();
}

// ---------------------------------------------------------------------------
// Save-state streams

std::string TavSnapshotPath(const char* name)
{
    std::string n = name ? name : "";
    std::string dir, fname, ext;
    TavSplitPath(n, dir, fname, ext);
    std::string full;
    // A name from the root, or from the current directory, is used as it
    // is ("./s.plk" too, whose directory part is a lone dot).
    if (n.rfind("/", 0) == 0 || n.rfind("./", 0) == 0)
        full = n;
    else
        full = std::string(TavGetSnapshotDirectory()) + "/" + n;
    if (ext.empty())
        full += ".plk";
    return full;
}

namespace {
struct Child {
    FILE* stream;
    pid_t pid;
    TavReplacement out;  // a written state, put in place once gzip succeeded
};
Child children[8];
std::string snapshot_failure;  // why the last open or close of a stream failed

bool Failed(const std::string& why)
{
    snapshot_failure = why;
    return false;
}
}  // namespace

const char* TavSnapshotFailure() { return snapshot_failure.c_str(); }

bool TavOpenSnapshotFile(const char* name, bool read, STREAM* stream)
{
    if (stream)
        *stream = nullptr;
    if (!stream || !name)
        return false;
    Child* slot = nullptr;
    for (Child& c : children)
        if (!c.stream) {
            slot = &c;
            break;
        }
    if (!slot)
        return Failed("too many freeze files open at once");

    std::string path = TavSnapshotPath(name);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Failed(strerror(errno));
    // The old state stays untouched until the new one is complete.
    TavReplacement out;
    if (!read && !TavBeginReplace(path.c_str(), out)) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        return Failed(strerror(error));
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string gz = "gzip";
    std::string a1 = read ? "-dc" : "-9c";
    std::string a2 = "--";
    char* argv[5] = {gz.data(), a1.data(), nullptr, nullptr, nullptr};
    if (read) {
        // gzip -dc -- FILE, its output into our pipe. What it would say of
        // a cut or damaged stream the reader says once, with the path.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        argv[2] = a2.data();
        argv[3] = path.data();
    } else {
        // gzip -9c, fed by our pipe, writing the file we opened.
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out.fd, 1);
    }
    // gzip starts with SIGPIPE at its default and nothing blocked, whatever
    // this program does with the signal: a reader that stops early ends it
    // quietly.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe_only;
    sigemptyset(&none);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe_only);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "gzip", &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (out.fd >= 0) {
        close(out.fd);  // gzip holds it now
        out.fd = -1;
    }
    int keep = read ? fds[0] : fds[1];
    close(read ? fds[1] : fds[0]);
    FILE* f = rc == 0 ? fdopen(keep, read ? "rb" : "wb") : nullptr;
    if (!f) {
        const std::string why = rc == ENOENT ? "no gzip program on the PATH"
                                : rc != 0    ? std::string("gzip could not be started: ") + strerror(rc)
                                             : strerror(errno);
        close(keep);
        if (rc == 0)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        TavFinishReplace(out, false);
        return Failed(why);
    }
    slot->stream = f;
    slot->pid = pid;
    slot->out = out;
    *stream = f;
    return true;
}

bool TavCloseSnapshotFile(STREAM stream, bool complete)
{
    if (!stream)
        return false;
    for (Child& c : children)
        if (c.stream == stream) {
            const bool flushed = fclose(stream) == 0;
            const int flush_error = errno;
            int status = 0;
            pid_t r;
            while ((r = waitpid(c.pid, &status, 0)) < 0 && errno == EINTR) {
            }
            const bool gzip_ok = r == c.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            bool ok = flushed && gzip_ok;
            // A dead gzip is why the writes to it failed too.
            if (!gzip_ok)
                Failed(r == c.pid && WIFSIGNALED(status)
                           ? "gzip was ended by signal " + std::to_string(WTERMSIG(status))
                       : r == c.pid ? "gzip failed with status " + std::to_string(WEXITSTATUS(status))
                                    : std::string("gzip was lost"));
            else if (!flushed)
                Failed(strerror(flush_error));
            else if (!complete)
                Failed("the state was not written whole");
            // A state that gzip did not finish, or that its writer gave up
            // on, never replaces the old one.
            if (!c.out.temp.empty()) {
                const bool replaced = TavFinishReplace(c.out, ok && complete);
                if (ok && complete && !replaced)
                    Failed(strerror(errno));
                ok = replaced;
            }
            c.stream = nullptr;
            c.pid = -1;
            return ok;
        }
    return fclose(stream) == 0;
}

// ---------------------------------------------------------------------------
// Input

namespace {
// Pad bits: controller 1 in the low 16 bits, controller 2 in the high 16.
constexpr uint32_t B = 0x8000, Y = 0x4000, SELECT = 0x2000, START = 0x1000, UP = 0x0800, DOWN = 0x0400, LEFT = 0x0200,
                   RIGHT = 0x0100, A = 0x0080, X = 0x0040, L = 0x0020, R = 0x0010;
struct KeyEntry {
    int16_t key;
    uint32_t mask;
};
// clang-format off
constexpr KeyEntry key_map[] = {
    {10, START}, {32, SELECT},
    {',', Y}, {'r', Y}, {'x', Y},
    {'.', A}, {'d', A}, {'t', A},
    {'/', B}, {'c', B}, {'y', B},
    {'a', L}, {'q', L}, {'v', L},
    {'f', R},  // games need R of controller 1 too: f ends the a-s-d-f row as R
    {'b', X}, {'e', X}, {'m', X}, {'s', X}, {'w', X}, {'z', X},
    {'h', LEFT}, {289, LEFT},
    {'j', DOWN}, {'n', DOWN}, {290, DOWN},
    {'k', RIGHT}, {291, RIGHT},
    {'u', UP}, {288, UP},
    {272, L << 16}, {273, X << 16}, {274, A << 16}, {275, R << 16}, {276, Y << 16}, {277, B << 16},
    {306, DOWN << 16}, {308, RIGHT << 16}, {310, LEFT << 16}, {312, UP << 16},
};
// clang-format on

struct KeyEvent {
    uint8_t kind;  // 0 pressed, 1 released
    uint8_t unused;
    uint16_t pad1;
    uint16_t pad2;
};
static_assert(sizeof(KeyEvent) == 6);
}  // namespace

// The first match wins and an unmapped key gives 0. For example 'a' gives 0x00000020, L of
// controller 1, and key 272 gives 0x00200000, L of controller 2.
uint32_t TavKeyMask(long key)
{
    for (const KeyEntry& e : key_map)
        if (e.key == key)
            return e.mask;
    return 0;
}

// Leaves joypads alone and only queues a record. The queue owns the record once the push succeeds,
// and TavProcessEvents frees it; after a failed push it is freed here.
void snes_keycb(long, long, long key, long down, long)
{
    uint32_t mask = TavKeyMask(key);
    if (!mask || !eventQ)
        return;
    KeyEvent* ev = static_cast<KeyEvent*>(malloc(sizeof(KeyEvent)));
    if (!ev)
        return;
    ev->kind = down ? 0 : 1;
    ev->unused = 0;
    // Splits the mask by controller: key 273 maps to 0x00400000, so pad1 becomes 0 and pad2
    // becomes 0x0040.
    ev->pad1 = uint16_t(mask);
    ev->pad2 = uint16_t(mask >> 16);
    if (!KV_LockedQueuePush(eventQ, ev))
        free(ev);
}

void TavProcessEvents(bool block)
{
    KV_ProcessHooks();
    if (!eventQ)
        return;
    // While paused nothing else happens: wait a little for a key or a quit
    // request instead of spinning.
    if (block && KV_LockedQueueIsEmpty(eventQ)) {
        KV_LockedQueueWait(eventQ, 20);
        // Run again after the wait, so that keys the hooks queue now are drained in this same
        // call.
        KV_ProcessHooks();
    }
    while (!KV_LockedQueueIsEmpty(eventQ)) {
        // Records are applied in queue order, so a press and its release found in one pass leave
        // the button up.
        KeyEvent* ev = static_cast<KeyEvent*>(KV_LockedQueuePop(eventQ));
        if (!ev)
            continue;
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

uint32_t TavReadJoypad(int n)
{
    if (n < 0 || n >= NumControllers)
        return 0;
    // Bit 31 tells a present controller from an absent one: with no button held the answer is
    // 0x80000000, not 0.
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
// Command-line options of the port

namespace {

const char* TakeValue(char** argv, int& index, int argc)
{
    if (index + 1 >= argc)
        TavUsage();
    // Leaves index on the value just taken, so the caller's next step moves on to the following
    // option.
    return argv[++index];
}

}  // namespace

bool TavParseArg(char** argv, int& index, int argc)
{
    const char* arg = argv[index];
    if (!strcasecmp(arg, "-b") || !strcasecmp(arg, "-bs") || !strcasecmp(arg, "-buffersize")) {
        long n = TavReadNumber(TakeValue(argv, index, argc));
        // Limited before it is narrowed: where long has 64 bits, 3000000000 becomes 2147483647
        // instead of wrapping to a negative size.
        Settings.BufferSize = int32_t(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
        return true;
    }
    // The short form is matched with its case, the long one without, so "-L" is not taken here.
    if (!strcasecmp(arg, "-loadsnapshot") || !strcmp(arg, "-l")) {
        snapshot_filename = TakeValue(argv, index, argc);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Start-up, run loop and quit

void OutOfMemory()
{
    fprintf(stderr, "Tavrix: Memory allocation failure - not enough RAM/virtual memory available.\n"
                    "        TavExiting...\n");
    Memory.Deinit();
    TavDeinitAPU();
    exit(1);
}

const char* TavGetFilename(const char* extension)
{
    // One buffer serves all calls, so a result lasts only until the next call. The extension
    // brings its own dot, unlike in TavMakePath: for image "roms/game.smc", ".srm" gives
    // "game.srm" in the snapshot directory.
    static std::string name;
    std::string dir, fname, ext;
    TavSplitPath(Memory.ImageFilename, dir, fname, ext);
    name = std::string(TavGetSnapshotDirectory()) + "/" + fname + (extension ? extension : "");
    printf("filename='%s'\n", name.c_str());
    return name.c_str();
}

namespace {

bool LoadCartridge(const char* name)
{
    if (Memory.LoadROM(name))
        return true;
    // Once more in the ROM directory, under the bare file name.
    std::string dir, fname, ext;
    TavSplitPath(name, dir, fname, ext);
    // Only the name and extension are kept, so "/mnt/x/game.smc" is tried again as "game.smc" in
    // the ROM directory.
    std::string again = std::string(TavGetROMDirectory()) + "/" + fname;
    if (!ext.empty())
        again += "." + ext;
    return Memory.LoadROM(again.c_str());
}

}  // namespace

bool TavStartup(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);  // a dead gzip child is a failed write, not our end
    if (argc < TavMinCommandLineArgs())
        TavUsage();
    TavSetDefaultSettings();
    rom_filename = TavParseArgs(argv, argc);
    TavDeriveSettings();

    if (!Memory.Init() || !TavInitAPU())
        OutOfMemory();
    TavInitSound(Settings.SoundQuality, Settings.Stereo, Settings.BufferSize);
    if (!Settings.APUEnabled)
        TavSetSoundMute(true);

    uint32_t flags = CPU.RunFlags;
    TavSetRenderPixelFormat(0);
    if (rom_filename) {
        if (!LoadCartridge(rom_filename)) {
            printf("Error opening: %s\n", rom_filename);
            fflush(stdout);
            exit(1);
        }
        if (TavNoUserFiles) {
            TavLoadCheatFile(nullptr);  // the list as an absent file leaves it
        } else {
            Memory.LoadSRAM(TavGetFilename(".srm"));
            TavLoadCheatFile(TavGetFilename(".cht"));
        }
    } else {
        TavReset();
        Settings.Paused |= 2;
    }
    CPU.RunFlags = flags;

    TavInitInputDevices();
    TavInitDisplay(argc, argv);
    if (!TavGraphicsInit())
        OutOfMemory();

    TavTextMode();
    if (snapshot_filename) {
        uint32_t keep = CPU.RunFlags & (RUNFLAG_STOP | RUNFLAG_TRACE);
        if (!TavLoadSnapshot(snapshot_filename)) {
            fflush(stdout);
            exit(1);
        }
        CPU.RunFlags |= keep;
    }
    TavGraphicsMode();

    snprintf(String, sizeof String, "\"%s\" %s: %s", Memory.CartName, "Tavrix", "1.32");
    TavSetTitle(String);
    if (!Settings.APUEnabled)
        TavSetSoundMute(false);
    fflush(stdout);
    return true;
}

void TavFrameStep(bool wait)
{
    if (!Settings.Paused) {
        // Sound plays in every frame; a mute the game sets through the S-DSP
        // lasts until the next one.
        TavSetSoundMute(false);
        const uint32_t frames_before = ICPU.FramesRun;
        TavMainLoop();
        // With -debug a stop hands this thread to the debugger, which reads
        // the terminal; the frame it stopped in goes on once it lets the
        // machine run.
        while ((CPU.RunFlags & RUNFLAG_STOP) && TavDebugRequested && ICPU.FramesRun == frames_before) {
            // A stopped machine makes no sound while the debugger waits.
            TavSetSoundMute(true);
            TavDoDebug();
            // A quit that returned leaves the machine where it stopped.
            if (TavQuitRequested)
                break;
            TavSetSoundMute(false);
            TavMainLoop();
        }
        // Otherwise a stopped machine executes nothing: wait for events
        // rather than spin.
        if ((CPU.RunFlags & RUNFLAG_STOP) && !TavDebugRequested && wait)
            TavProcessEvents(true);
    }
    if (Settings.Paused) {
        TavSetSoundMute(true);
        while (Settings.Paused)
            TavProcessEvents(wait);
    }
    TavProcessEvents(false);
}

void TavRunLoopPass() { TavFrameStep(true); }

void oldmain(int argc, char** argv)
{
    // The result needs no test: failures exit inside TavStartup, and when it returns it returns
    // true.
    TavStartup(argc, argv);
    for (;;)
        TavRunLoopPass();
}

void TavShutdown()
{
    TavSetSoundMute(true);
    // The stream's callback reads the voices and sound RAM freed below: stop
    // it for good first.
    TavCloseSoundDevice();
    printf("deiniting\n");
    TavDeinitDisplay();
    if (!TavNoUserFiles) {
        printf("saving memory\n");
        Memory.SaveSRAM(TavGetFilename(".srm"));
        printf("saving cheat\n");
        const char* cheats = TavGetFilename(".cht");
        if (!TavSaveCheatFile(cheats)) {
            const std::string text = std::string("Cheat list not saved to ") + cheats + ": " + strerror(errno);
            TavMessage(4, 23, text.c_str());
        }
    }
    printf("memory deinit\n");
    Memory.Deinit();
    printf("deinit apu\n");
    TavDeinitAPU();
    fflush(stdout);
}

void TavExit()
{
    if (TavQuitEndsRun) {
        TavQuitRequested = true;
        return;
    }
    TavShutdown();
    printf("exit thread\n");
    KV_ThreadExit(0);
}

// ---------------------------------------------------------------------------
// Display

namespace {

// Returns zeroed memory and never null, since OutOfMemory exits. It comes from calloc because
// TavInitDisplay releases these buffers with free.
void* Buffer(size_t bytes)
{
    void* p = calloc(bytes, 1);
    if (!p)
        OutOfMemory();
    return p;
}

}  // namespace

void TavInitDisplay(int, char**)
{
    // Created once, so a repeated call keeps the queue and the keys still waiting in it.
    if (!eventQ)
        eventQ = KV_LockedQueueCreate();
    KV_ScreenSetMultithreaded(false);
    KV_HookSetEventKey(snes_keycb);
    KV_HookSetEventRedraw(nullptr);
    KV_HookSetEventInit(nullptr);
    KV_HookSetEventCleanup(nullptr);
    KV_HookSetEventMouseMove(nullptr);
    KV_HookSetEventMouseButton(nullptr);
    KV_HookSetEventQuit(TavExit);

    const int w = Settings.HiRes ? 512 : 256;
    const int l = Settings.HiRes ? 478 : 239;
    const int b = Settings.Sixteen ? 2 : 1;
    // The back buffer has the frame buffer's full height, so frames of
    // more than the 224 lines shown at start-up arrive whole.
    if (!KV_ScreenCreate("Tavrix", w, l, Settings.Sixteen ? 16 : 8)) {
        printf("ACK! Couldn't create %d x %d x 16 image!\n", w, l);
        fflush(stdout);
        exit(0);
    }
    KV_ScreenSetMaxFPS(int(Memory.FramesPerSecond));

    const size_t pixels = size_t(w) * size_t(l);
    // Releases the buffers of an earlier call, so the four pointers must be null or come from the
    // C heap. On the first call free(nullptr) does nothing.
    for (uint8_t** p : {&GFX.FrameBuffer, &GFX.SubFrameBuffer, &GFX.MainDepth, &GFX.SubDepth}) {
        free(*p);
        *p = nullptr;
    }
    // Counted in bytes: 512 * 2 = 1024 for high resolution in 16 bits, 256 * 1 = 256 for low
    // resolution in 8. The depth buffers hold one byte per pixel in either case.
    GFX.Pitch = uint32_t(w * b);
    GFX.FrameBuffer = static_cast<uint8_t*>(Buffer(pixels * size_t(b)));
    GFX.SubFrameBuffer = static_cast<uint8_t*>(Buffer(pixels * size_t(b)));
    GFX.MainDepth = static_cast<uint8_t*>(Buffer(pixels));
    GFX.SubDepth = static_cast<uint8_t*>(Buffer(pixels));
    KV_ScreenShow(true);
}

void TavDeinitDisplay() { KV_ScreenClose(); }

bool TavInitUpdate() { return true; }

bool TavDeinitUpdate(int width, int height, bool)
{
    KV_BackBuffer bb;
    memset(&bb, 0, sizeof bb);
    if (GFX.FrameBuffer && KV_ScreenGetBackBuffer(&bb)) {
        // Line by line over the smaller of the two geometries: the frame and
        // the back buffer may differ in pitch as well as in height.
        const size_t lines = std::min<size_t>(Settings.HiRes ? 478 : 239, size_t(std::max(bb.height, 0)));
        // The shorter line limits the copy while each pointer moves by its own pitch: a 512-byte
        // frame line in a 1024-byte back buffer line fills the first half and leaves the rest
        // untouched.
        const size_t row = std::min<size_t>(GFX.Pitch, size_t(std::max(bb.pitch, 0)));
        const uint8_t* src = GFX.FrameBuffer;
        uint8_t* dst = bb.pixels;
        for (size_t y = 0; y < lines; y++, src += GFX.Pitch, dst += bb.pitch)
            memcpy(dst, src, row);
        KV_ScreenAddModifiedRect(0, 0, width, height);
        KV_ScreenReleaseBackBuffer();
    }
    // Reached even when no back buffer was available, so each call counts as one flip.
    KV_ScreenFlip();
    return true;
}

void TavSetPalette()
{
    int32_t list[256 * 3];
    // Brightness is halved into a common factor for the three 5-bit fields, taken lowest first.
    // With FrameBrightness 15 the factor is 7, and a full field of 31 becomes 217.
    const int32_t f = (IPPU.FrameBrightness >> 1) & 0x7F;
    for (int i = 0; i < 256; i++) {
        const uint16_t c = PPU.CGRAM[i];
        list[i * 3 + 0] = (c & 0x1F) * f;
        list[i * 3 + 1] = ((c >> 5) & 0x1F) * f;
        list[i * 3 + 2] = ((c >> 10) & 0x1F) * f;
    }
    KV_ScreenSetColorList(list, 0, 256, 0);
}

void TavSetTitle(const char* text) { KV_ScreenSetTitle(text); }

// Does no pacing; it only asks for the frame to be drawn, so none is skipped on account of this
// hook.
void TavSyncSpeed() { IPPU.DrawThisFrame = 1; }

// ---------------------------------------------------------------------------
// Sound

bool TavOpenSoundDevice(int, bool, int)
{
    printf("create mixer, soundsync=%d\n", Settings.SoundSync);
    // The record is complete before the stream can call the mixer; a stream
    // that does not open leaves it as it was.
    const SSoundOutput before = so;
    memset(&so, 0, sizeof so);
    // The arguments are ignored. Rate, channels and sample size here must match the stream opened
    // below, or the mixer would fill the buffer in another format than the one played.
    so.playback_rate = 44100;
    so.buffer_size = 4096;
    so.stereo = 1;
    so.sixteen_bit = 1;
    mmixer = KV_SoundStreamCreate(44100, 16, 2, SoundCB, nullptr);
    if (!mmixer)
        so = before;
    return mmixer != 0;
}

int SoundCB(void*, void* buffer, int bytes)
{
    // The mixer is given a count of 16-bit samples over both channels: 4096 bytes are 2048
    // samples, or 1024 left-right pairs.
    TavMixSamplesO(static_cast<uint8_t*>(buffer), bytes / 2, 0);
    return bytes;
}

void TavCloseSoundDevice()
{
    // A zero handle means no stream, so a second close does nothing.
    if (mmixer)
        KV_SoundStreamClose(mmixer);
    mmixer = 0;
}
