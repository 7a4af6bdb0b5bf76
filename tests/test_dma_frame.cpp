// DMA, H-DMA and the automatic pad read driven by a small 65c816 program
// through the frame loop, the bus and the scan-line scheduler.
#include "tests/support/port_machine.h"

#include <initializer_list>

#include "core/cpuexec.h"
#include "tests/support/machine_fixture.h"

namespace {

// Emulation-mode code from $00:8000.
class DmaFrame : public ProgramMachine {
protected:
    // LDA #v; STA abs
    void Store(uint16_t address, uint8_t v) { Code({0xA9, v, 0x8D, uint8_t(address), uint8_t(address >> 8)}); }
};

TEST_F(DmaFrame, ProgramMovesTilesIntoVram)
{
    for (int i = 0; i < 32; i++)
        Memory.ROM[0x1000 + i] = static_cast<uint8_t>(0xC0 + i);
    Store(0x2115, 0x80);
    Store(0x2116, 0x00);
    Store(0x2117, 0x10);
    Store(0x4300, 0x01);
    Store(0x4301, 0x18);
    Store(0x4302, 0x00);
    Store(0x4303, 0x90);  // $00:9000 is image offset $1000
    Store(0x4304, 0x00);
    Store(0x4305, 0x20);
    Store(0x4306, 0x00);
    Store(0x420B, 0x01);
    Spin();
    Boot();
    TavMainLoop();
    EXPECT_EQ(memcmp(Memory.VRAM + 0x2000, Memory.ROM + 0x1000, 32), 0);
    EXPECT_EQ(PPU.VramAddress, 0x1010);
    EXPECT_EQ(Memory.RegRAM[0x4305], 0);
}

TEST_F(DmaFrame, HdmaWritesOneUnitPerLine)
{
    // Direct table at $00:9100 into the work-RAM port, so every line's
    // transfer lands in RAM in order: three repeated lines, then one line
    // of a two-line entry.
    const uint8_t table[] = {0x83, 0x01, 0x02, 0x03, 0x02, 0x04, 0x00};
    memcpy(Memory.ROM + 0x1100, table, sizeof table);
    Store(0x4310, 0x00);
    Store(0x4311, 0x80);
    Store(0x4312, 0x00);
    Store(0x4313, 0x91);
    Store(0x4314, 0x00);
    Store(0x420C, 0x02);
    Spin();
    Boot();
    TavMainLoop();  // the channel starts at the next frame
    memset(Memory.RAM + 0x12000, 0x55, 16);
    PPU.WramAddress = 0x12000;
    TavMainLoop();
    const uint8_t expected[] = {0x01, 0x02, 0x03, 0x04, 0x55};
    EXPECT_EQ(memcmp(Memory.RAM + 0x12000, expected, sizeof expected), 0);
    // The wrap that ended the frame has armed the channel again.
    EXPECT_EQ(IPPU.HDMAChannels, 0x02);
    EXPECT_EQ(DMA[1].TableAddress, 0x9100);
    EXPECT_EQ(DMA[1].LineCounter, 0);
}

TEST_F(DmaFrame, AutomaticPadReadAtVBlank)
{
    joypads[0] = 0x8080;  // B and A
    Store(0x4200, 0x01);
    Spin();
    Boot();
    TavMainLoop();
    EXPECT_EQ(Memory.RegRAM[0x4218], 0x80);
    EXPECT_EQ(Memory.RegRAM[0x4219], 0x80);
    EXPECT_EQ(PPU.Port1SerialIndex, 16);
}

// The same machine drawing into the headless window, 16-bit pixels.
class DmaPicture : public DmaFrame {
protected:
    void SetUp() override
    {
        DmaFrame::SetUp();
        KVHeadlessReset();
        Settings.Sixteen = 1;
    }
    void TearDown() override
    {
        tavtest::ReleaseDisplay();
        DmaFrame::TearDown();
    }
    void Show()
    {
        TavSetRenderPixelFormat(0);
        TavInitDisplay(0, nullptr);
        ASSERT_TRUE(TavGraphicsInit());
    }
    static uint16_t Pixel(int x, int y)
    {
        uint16_t p;
        memcpy(&p, &kv_headless_screen.pixels[size_t(y * kv_headless_screen.width + x) * 2], 2);
        return p;
    }
};

// Channel 1 runs H-DMA into $2100, blanking the top and bottom of a red
// backdrop. Once a frame, in vertical blank, the program starts channels 0
// and 1 together: channel 0 copies 16 KB to video memory, which lasts into
// the next frame, and channel 1 holds a zero count. H-DMA sets channel 1 up
// while channel 0 still runs and so takes it back: its general DMA never
// runs, and its table start stays where H-DMA reads it every frame.
TEST_F(DmaPicture, HdmaTakesItsChannelFromAStartedDma)
{
    const uint8_t table[] = {0x10, 0x80, 0x70, 0x0F, 0x50, 0x0F, 0x7F, 0x80, 0x00};
    memcpy(Memory.ROM + 0x1100, table, sizeof table);  // T = $00:9100
    for (uint32_t i = 0; i < 0x4000; i++)
        Memory.ROM[0x2000 + i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    Code({0x78});  // SEI
    Store(0x2121, 0x00);
    Store(0x2122, 0x1F);
    Store(0x2122, 0x00);
    Store(0x4310, 0x00);
    Store(0x4311, 0x00);
    Store(0x4312, 0x00);
    Store(0x4313, 0x91);
    Store(0x4314, 0x00);
    Store(0x420C, 0x02);
    const uint16_t loop = static_cast<uint16_t>(0x8000 + at);
    Code({0xAD, 0x12, 0x42, 0x30, 0xFB});  // wait for the picture: LDA $4212; BMI
    Code({0xAD, 0x12, 0x42, 0x10, 0xFB});  // then for vertical blank: LDA $4212; BPL
    Store(0x2115, 0x80);
    Store(0x2116, 0x00);
    Store(0x2117, 0x00);
    Store(0x4300, 0x01);
    Store(0x4301, 0x18);
    Store(0x4302, 0x00);
    Store(0x4303, 0xA0);  // $00:A000 is image offset $2000
    Store(0x4304, 0x00);
    Store(0x4305, 0x00);
    Store(0x4306, 0x40);
    Store(0x4315, 0x00);
    Store(0x4316, 0x00);
    Store(0x420B, 0x03);
    Code({0x4C, uint8_t(loop), uint8_t(loop >> 8)});
    Boot();
    Show();
    for (int frame = 0; frame < 4; frame++)
        TavMainLoop();

    EXPECT_EQ(RC(0x4312), 0x00);
    EXPECT_EQ(RC(0x4313), 0x91);
    EXPECT_EQ(DMA[1].AAddress, 0x9100);
    EXPECT_EQ(memcmp(Memory.VRAM, Memory.ROM + 0x2000, 0x4000), 0);
    ASSERT_EQ(kv_headless_screen.rect_h, 224);
    for (int y = 0; y < 224; y++)
        ASSERT_EQ(Pixel(128, y), y >= 16 && y < 208 ? 0xF800 : 0) << "line " << y;
}

}  // namespace
