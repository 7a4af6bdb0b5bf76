// The KVLib pieces shared by both builds: the locked queue, the quit
// request, the XDG directories and the 16-bit pixels' channels as the
// window and the PNG writer widen them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "port/kvlib/kvlib.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// Four threads push while this one pops, so pushes compete with each other and with the pops. The
// test looks for lost, repeated or reordered items.
TEST(HostKvlib, QueueFromManyThreads)
{
    KV_Queue q = KV_LockedQueueCreate();
    EXPECT_TRUE(KV_LockedQueueIsEmpty(q));
    // Popping an empty queue returns null at once. The loop below relies on this to tell when it
    // has to wait.
    EXPECT_EQ(KV_LockedQueuePop(q), nullptr);
    std::vector<std::thread> pushers;
    // Only the addresses of these elements travel through the queue; their values are not used.
    // The array is one contiguous block, so an address alone tells which thread pushed it and
    // when.
    static int items[4][1000];
    for (int t = 0; t < 4; t++)
        pushers.emplace_back([q, t] {
            for (int i = 0; i < 1000; i++)
                KV_LockedQueuePush(q, &items[t][i]);
        });
    // Starting at -1 lets item 0 of each thread pass the "greater than last" check.
    int popped = 0, last[4] = {-1, -1, -1, -1};
    bool ordered = true;
    while (popped < 4000) {
        void* p = KV_LockedQueuePop(q);
        if (!p) {
            // The wait is bounded and its result is not used: whether it ends by a push or by the
            // timeout, the loop simply tries to pop again.
            KV_LockedQueueWait(q, 5);
            continue;
        }
        int* item = static_cast<int*>(p);
        // Turns the distance from the first element into thread and item: 2345 gives thread 2,
        // item 345.
        int t = int((item - &items[0][0]) / 1000), i = int((item - &items[0][0]) % 1000);
        // Strictly rising numbers rule out repeats, so 4000 pops with this still true mean that
        // each item came out exactly once.
        ordered = ordered && i > last[t];
        last[t] = i;
        popped++;
    }
    // The last item can be popped while its thread is still inside the push, so the threads must
    // be joined before the queue is destroyed.
    for (auto& th : pushers)
        th.join();
    EXPECT_TRUE(ordered) << "each thread's items come out in order";
    EXPECT_TRUE(KV_LockedQueueIsEmpty(q));
    KV_LockedQueueDestroy(q);
}

// Atomic, so that a hook wrongly run on the other thread is still counted without a data race.
std::atomic<int> quits{0};
void CountQuit() { quits++; }

TEST(HostKvlib, QuitHookRunsOnTheCallingThread)
{
    KV_Queue q = KV_LockedQueueCreate();
    KV_HookSetEventQuit(CountQuit);
    quits = 0;
    KV_ProcessHooks();
    EXPECT_EQ(quits, 0);
    std::thread other([] { KV_RequestQuit(); });
    other.join();
    EXPECT_EQ(quits, 0) << "not run by the thread that asked";
    auto start = std::chrono::steady_clock::now();
    // The queue is empty and nothing pushes to it, so only the request can end this wait early. It
    // was made before the wait began, so it has to be remembered.
    KV_LockedQueueWait(q, 5000);  // woken by the request
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    KV_ProcessHooks();
    EXPECT_EQ(quits, 1);
    // The first call used up the request, so a second one must not run the hook again.
    KV_ProcessHooks();
    EXPECT_EQ(quits, 1);
    KV_HookSetEventQuit(nullptr);
    KV_LockedQueueDestroy(q);
}

TEST(HostKvlib, XdgDirectories)
{
    std::string dir = fs::temp_directory_path() / "tavrix-kv-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on dir holds the real name.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    tavtest::ScopedEnv env;
    env.Set("HOME", dir);
    env.Unset("XDG_CONFIG_HOME");
    // A relative path is passed over, so the data path below falls back to .local/share under
    // HOME.
    env.Set("XDG_DATA_HOME", "relative/is/ignored");
    char buf[4096];
    ASSERT_TRUE(KV_MakeConfigDirPath("Tavrix", "snapshots", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), dir + "/.config/tavrix/snapshots");
    EXPECT_TRUE(fs::is_directory(dir + "/.config/tavrix"));
    ASSERT_TRUE(KV_GetLocalDataPath("Tavrix", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), dir + "/.local/share/tavrix");
    struct stat st;
    ASSERT_EQ(stat((dir + "/.local/share").c_str(), &st), 0);
    // The mask drops the file type bits. The parent directory made on the way must be open to its
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(KV_GetLocalDataPath("Tavrix", buf, 10)) << "never cut to fit";
    EXPECT_TRUE(KV_DirectoryMake((dir + "/a/b/c").c_str()));
    // Making a directory that already exists also counts as success.
    EXPECT_TRUE(KV_DirectoryMake((dir + "/a/b/c").c_str()));
    env.Unset("HOME");
    env.Unset("XDG_DATA_HOME");
    // With neither variable set there is no base directory to build on, so the call fails.
    EXPECT_FALSE(KV_GetLocalDataPath("Tavrix", buf, sizeof buf));
    fs::remove_all(dir);
}

// Each channel is widened from its five bits exactly: full intensity is 255
// in all three (a 565 green taken as six bits gives 251), and the green's
// lowest bit, which the picture never carries, changes nothing.
TEST(HostKvlib, ChannelsWidenExactlyFromFiveBits)
{
    struct Case {
        uint32_t five;
        // The expected values equal five * 8 + five / 4 in whole numbers: 15 gives 120 + 3 = 123,
        // and 31 gives 248 + 7 = 255.
        uint8_t eight;
    } cases[] = {{0, 0}, {1, 8}, {15, 123}, {16, 132}, {30, 247}, {31, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(KV_Expand5(c.five), c.eight) << c.five;
    struct Pixel {
        uint16_t p;
        // In 0x8410 red and blue are 16 and the six green bits are 32, which is 16 without the
        // lowest bit, so all three widen to 132, or 0x84.
        uint32_t xrgb;
    } pixels[] = {
        {0xFFFF, 0xFFFFFF}, {0xFFDF, 0xFFFFFF}, {0xF800, 0xFF0000}, {0x07C0, 0x00FF00},
        {0x07E0, 0x00FF00}, {0x001F, 0x0000FF}, {0x0020, 0x000000}, {0x8410, 0x848484},
    };
    for (const Pixel& x : pixels)
        EXPECT_EQ(KV_Rgb565ToXrgb(x.p), x.xrgb) << std::hex << x.p;
}

}  // namespace
