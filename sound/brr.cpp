// Sample decoding: BRR blocks through the shadow/cache pair into a voice's samples.
#include <cstring>

#include "sound/soundux_internal.h"

using namespace soundux;

const int32_t FilterValues[4][2] = {{0, 0}, {240, 0}, {488, -240}, {460, -208}};

namespace {

// A block's nine bytes, read once: the sound CPU may be rewriting them, and
// the shadow, the cache entry and the decoded samples must all come from the
// same bytes.
void ReadBlock(uint32_t address, uint8_t (&block)[9])
{
    for (uint32_t i = 0; i < 9; i++)
        block[i] = LoadSoundRAM(address + i);
}

// Reads the block at the voice's address and sets its end and loop flags.
// With caching, a block whose bytes are unchanged is served from the cache
// (true: the voice is ready); otherwise its bytes become the new shadow.
bool BeginBlock(Channel* ch, uint8_t (&block)[9], bool caching)
{
    const uint32_t addr = ch->block_address;
    ReadBlock(addr, block);
    ch->end_block = block[0] & 1;
    if (ch->end_block)
        ch->loop_flag = (block[0] >> 1) & 1;
    if (!caching)
        return false;
    uint8_t* shadow = IAPU.SampleShadow + addr;
    if (std::memcmp(block, shadow, 9) != 0) {
        std::memcpy(shadow, block, 9);
        return false;
    }
    // The cache holds bytes; the voice plays from its own copy.
    std::memcpy(ch->decoded, IAPU.SampleCache + 4 * addr, sizeof(ch->decoded));
    ch->block_samples = ch->decoded;
    ch->history[0] = ch->decoded[15];
    ch->history[1] = ch->decoded[14];
    ch->block_address = addr + 9;
    return true;
}

}  // namespace

void DecodeBlock(Channel* ch)
{
    if (Settings.AltDecoding) {
        AltDecodeBlock(ch);
        return;
    }
    const uint32_t addr = ch->block_address;
    if (addr >= 0xFFF8) {
        ch->end_block = 1;
        ch->loop_flag = 0;
        ch->block_samples = ch->decoded;
        return;
    }
    uint8_t block[9];
    const bool caching = !Settings.NoSampleCaching;
    if (BeginBlock(ch, block, caching))
        return;
    const uint8_t header = block[0];

    ch->block_samples = ch->decoded;
    const int filter = (header >> 2) & 3;
    const int64_t a = FilterValues[filter][0], b = FilterValues[filter][1];
    const int range = header >> 4;
    int64_t h0 = ch->history[0], h1 = ch->history[1];
    int16_t* out = ch->decoded;
    for (int i = 1; i <= 8; i++) {
        const uint8_t byte = block[i];
        for (int nib = 0; nib < 2; nib++) {
            const int n = ((nib == 0 ? byte >> 4 : byte & 15) ^ 8) - 8;
            const int64_t s = Clamp16(int64_t(n) * (int64_t(1) << range) + (a * h0 + b * h1) / 256);
            *out++ = int16_t(s);
            h1 = h0;
            h0 = s;
        }
    }
    ch->history[0] = int32_t(h0);
    ch->history[1] = int32_t(h1);
    if (caching)
        std::memcpy(IAPU.SampleCache + 4 * addr, ch->decoded, sizeof(ch->decoded));
    ch->block_address = addr + 9;
}

void AltDecodeBlock(Channel* ch)
{
    const uint32_t addr = ch->block_address;
    if (addr > 0xFFF6) {
        ch->end_block = 1;
        ch->loop_flag = 0;
        std::memset(ch->decoded, 0, sizeof(ch->decoded));
        ch->block_samples = ch->decoded;
        return;
    }
    uint8_t block[9];
    const bool caching = !Settings.NoSampleCaching;
    if (BeginBlock(ch, block, caching))
        return;
    const uint8_t header = block[0];

    ch->block_samples = ch->decoded;
    const int filter = (header >> 2) & 3;
    const int range = header >> 4;
    // The shift filters keep the last result at full width; they run in
    // 32-bit arithmetic that wraps, so the sums are formed wide and wrapped.
    int32_t p0 = ch->history[0];
    int32_t p1 = int16_t(ch->history[1]);
    int16_t* out = ch->decoded;
    for (int i = 1; i <= 8; i++) {
        const uint8_t byte = block[i];
        for (int nib = 0; nib < 2; nib++) {
            const int64_t n = int64_t(((nib == 0 ? byte >> 4 : byte & 15) ^ 8) - 8) * (int64_t(1) << range);
            const int64_t q0 = p0, q1 = p1, s0 = int16_t(p0);
            int64_t r;
            switch (filter) {
            case 0: r = n; break;
            case 1: r = n + s0 - (s0 >> 4); break;
            case 2: r = n + 2 * q0 - (q0 >> 5) - (q0 >> 4) - q1 + (q1 >> 4); break;
            default: r = n + 2 * q0 - (q0 >> 3) - (q0 >> 4) - (s0 >> 6) - q1 + (q1 >> 3) + (q1 >> 4); break;
            }
            const int32_t result = int32_t(uint32_t(uint64_t(r)));
            *out++ = int16_t(result);
            p1 = int16_t(p0);
            p0 = filter == 0 ? int16_t(result) : result;
        }
    }
    ch->history[0] = p0;
    ch->history[1] = p1;
    if (caching)
        std::memcpy(IAPU.SampleCache + 4 * addr, ch->decoded, sizeof(ch->decoded));
    ch->block_address = addr + 9;
}
