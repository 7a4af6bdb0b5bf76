// BRR block decoding and the decoded-sample cache.
#include <array>

#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

class SoundBrr : public SoundTest {
protected:
    Channel ch{};

    void Decode(uint32_t address, int32_t h0 = 0, int32_t h1 = 0)
    {
        ch.block_address = address;
        ch.history[0] = h0;
        ch.history[1] = h1;
        DecodeBlock(&ch);
    }
};

struct BrrCase {
    const char* what;
    uint8_t header;
    uint8_t first_byte;
    int32_t h0, h1;
    int16_t s0, s1;  // the first two samples (high nibble, low nibble)
};

TEST_F(SoundBrr, RangesFiltersAndClamp)
{
    const BrrCase cases[] = {
        {"range 12 nibble 7", 0xC0, 0x70, 0, 0, 28672, 0},
        {"range 13 nibble 7 clamps", 0xD0, 0x70, 0, 0, 32767, 0},
        {"range 13 nibble -8 clamps", 0xD0, 0x80, 0, 0, -32768, 0},
        {"range 0 nibbles -1 and 1", 0x00, 0xF1, 0, 0, -1, 1},
        // 240 * 1000 / 256 = 937.5, toward zero
        {"filter 1", 0x04, 0x00, 1000, 0, 937, 878},
        // -937.5 rounds toward zero, not down
        {"filter 1 negative history", 0x04, 0x00, -1000, 0, -937, -878},
        // (488 * -1001) / 256 = -1908.15; then (488 * -1908 - 240 * -1001) / 256 = -2698.6
        {"filter 2 negative history", 0x08, 0x00, -1001, 0, -1908, -2698},
        // (460 * -3 - 208 * 5) / 256 = -9.45; (460 * -9 + 208 * 3) / 256 = -13.7
        {"filter 3 negative history", 0x0C, 0x00, -3, 5, -9, -13},
        // a full positive prediction plus the largest nibble goes past 32767
        {"filter 1 clamps high", 0xC4, 0x70, 32767, 0, 32767, 30719},
    };
    for (const BrrCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(IAPU.SampleShadow, 0, APU_SHADOW_SIZE);
        const uint8_t data[8] = {c.first_byte, 0, 0, 0, 0, 0, 0, 0};
        PutBlock(0x1000, c.header, data);
        Decode(0x1000, c.h0, c.h1);
        EXPECT_EQ(ch.block_samples[0], c.s0);
        EXPECT_EQ(ch.block_samples[1], c.s1);
        EXPECT_EQ(ch.block_address, 0x1009u);
        EXPECT_EQ(ch.history[0], ch.block_samples[15]);
        EXPECT_EQ(ch.history[1], ch.block_samples[14]);
    }
}

TEST_F(SoundBrr, EndAndLoopBits)
{
    PutBlock(0x1000, 0x03, 0x00);
    Decode(0x1000);
    EXPECT_EQ(ch.end_block, 1);
    EXPECT_EQ(ch.loop_flag, 1);
    // A block without the end bit leaves the loop flag of the last end block.
    PutBlock(0x1009, 0x02, 0x00);
    DecodeBlock(&ch);
    EXPECT_EQ(ch.end_block, 0);
    EXPECT_EQ(ch.loop_flag, 1);
    PutBlock(0x1012, 0x01, 0x00);
    DecodeBlock(&ch);
    EXPECT_EQ(ch.end_block, 1);
    EXPECT_EQ(ch.loop_flag, 0);
}

TEST_F(SoundBrr, CacheHitKeepsFirstDecodeAcrossHistories)
{
    PutBlock(0x2000, 0x04, 0x11);  // filter 1: the result depends on the history
    Decode(0x2000, 0, 0);
    std::array<int16_t, 16> first;
    std::copy(ch.block_samples, ch.block_samples + 16, first.begin());

    Channel other{};
    other.block_address = 0x2000;
    other.history[0] = 20000;
    DecodeBlock(&other);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), other.block_samples));
    EXPECT_EQ(other.history[0], first[15]);
    EXPECT_EQ(other.history[1], first[14]);
    EXPECT_EQ(other.block_address, 0x2009u);
}

TEST_F(SoundBrr, ChangedByteForcesFreshDecode)
{
    PutBlock(0x2000, 0x00, 0x11);
    Decode(0x2000);
    EXPECT_EQ(ch.block_samples[0], 1);
    IAPU.RAM[0x2003] = 0x22;  // samples 4 and 5
    Decode(0x2000);
    EXPECT_EQ(ch.block_samples[4], 2);
    EXPECT_EQ(IAPU.SampleShadow[0x2003], 0x22);
    int16_t cached;
    std::memcpy(&cached, IAPU.SampleCache + 4 * 0x2000 + 2 * 4, 2);
    EXPECT_EQ(cached, 2);
}

TEST_F(SoundBrr, OverlappingBlocksShareCacheBytes)
{
    // Blocks at A and A + 4: the second one's cache entry starts at sample 8
    // of the first one's.
    const uint8_t data[8] = {0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x22};
    PutBlock(0x3000, 0x00, data);
    Decode(0x3000);
    EXPECT_EQ(ch.block_samples[8], 2);
    std::memset(IAPU.RAM + 0x3009, 0x22, 4);
    Decode(0x3004);  // header 0x22 (range 2, filter 0), data all 0x22
    EXPECT_EQ(ch.block_samples[0], 8);
    Decode(0x3000);  // hit: first half ours, second half the later block's
    EXPECT_EQ(ch.block_samples[0], 1);
    EXPECT_EQ(ch.block_samples[5], 1);
    EXPECT_EQ(ch.block_samples[8], 8);
}

TEST_F(SoundBrr, ZeroBlockHitsZeroedCache)
{
    Decode(0x4000, 500, 400);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(ch.block_samples[i], 0);
    EXPECT_EQ(ch.history[0], 0);
}

TEST_F(SoundBrr, EndOfMemoryLimit)
{
    for (int i = 0; i < 16; i++)
        ch.decoded[i] = int16_t(100 + i);
    ch.loop_flag = 1;
    Decode(0xFFF8);
    EXPECT_EQ(ch.end_block, 1);
    EXPECT_EQ(ch.loop_flag, 0);
    EXPECT_EQ(ch.block_address, 0xFFF8u);
    EXPECT_EQ(ch.block_samples, ch.decoded);
    EXPECT_EQ(ch.block_samples[3], 103);

    // The last block that fits is decoded; its bytes end at $FFFF.
    PutBlock(0xFFF7, 0x00, 0x77);
    Decode(0xFFF7);
    EXPECT_EQ(ch.block_samples[15], 7);
    EXPECT_EQ(ch.block_address, 0x10000u);
    Decode(0x10000);
    EXPECT_EQ(ch.end_block, 1);
}

TEST_F(SoundBrr, NoSampleCachingLeavesShadowAndCache)
{
    Settings.NoSampleCaching = 1;
    PutBlock(0x5000, 0x00, 0x33);
    Decode(0x5000);
    EXPECT_EQ(ch.block_samples[0], 3);
    EXPECT_EQ(IAPU.SampleShadow[0x5001], 0);
    int16_t cached;
    std::memcpy(&cached, IAPU.SampleCache + 4 * 0x5000, 2);
    EXPECT_EQ(cached, 0);
    Settings.NoSampleCaching = 0;
}

TEST_F(SoundBrr, AlternativeDecoders)
{
    // Range 13, nibble 7: the clamping decoder gives 32767, the shift
    // decoder keeps the low 16 bits of 57344, the register form shifts by 15.
    PutBlock(0x6000, 0xD0, 0x70);
    Settings.AltDecoding = 1;
    Decode(0x6000);
    Settings.AltDecoding = 0;
    EXPECT_EQ(ch.block_samples[0], int16_t(57344 - 65536));

    int32_t h0 = 0, h1 = 0;
    int16_t out[16];
    const int8_t block_d[9] = {int8_t(0xD0), 0x70, 0, 0, 0, 0, 0, 0, 0};
    DecodeBlockAsm(block_d, out, &h0, &h1);
    EXPECT_EQ(out[0], 0);
    const int8_t block_c[9] = {0x00, 0x7F, 0, 0, 0, 0, 0, 0, 0};
    DecodeBlockAsm(block_c, out, &h0, &h1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -1);

    // Filter 1 with shifts: n + p0 - p0 / 16.
    PutBlock(0x6100, 0x04, 0x00);
    Settings.AltDecoding = 1;
    ch.history[0] = 1600;
    ch.block_address = 0x6100;
    DecodeBlock(&ch);
    Settings.AltDecoding = 0;
    EXPECT_EQ(ch.block_samples[0], 1500);
    // The end-of-memory test is one lower and zeroes the samples.
    Settings.AltDecoding = 1;
    Decode(0xFFF7);
    Settings.AltDecoding = 0;
    EXPECT_EQ(ch.end_block, 1);
    EXPECT_EQ(ch.block_samples[15], 0);
}

}  // namespace
