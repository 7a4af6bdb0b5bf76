// Headless KVLib: the window is a buffer in memory, the sound stream is
// pulled by the caller. Tests and tavrix-run look at what the port handed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/kvlib/kvlib.h"

struct KVHeadlessScreen {
    bool fail_create = false;  // set by a test: KV_ScreenCreate answers false
    bool created = false;
    bool shown = false;
    std::string title;
    int width = 0, height = 0, depth = 0, max_fps = 0;
    std::vector<uint8_t> pixels;  // width * height * depth/8 bytes
    int32_t palette[256 * 3] = {};
    int rect_w = 0, rect_h = 0;  // last modified rectangle
    uint64_t flips = 0;
    bool lent = false;
};
extern KVHeadlessScreen kv_headless_screen;

struct KVHeadlessSound {
    bool fail_create = false;
    bool open = false;
    KV_SoundFn fn = nullptr;
    void* user = nullptr;
};
extern KVHeadlessSound kv_headless_sound;

// Pulls bytes of sound through the stream callback; false without a stream.
bool KVHeadlessPullSound(void* buffer, int bytes);
// Resets screen and sound to their initial state.
void KVHeadlessReset();

// Messages the headless TavMessage printed (the newest few thousand).
extern std::vector<std::string> tav_headless_messages;
extern bool tav_headless_quiet;  // capture without printing
