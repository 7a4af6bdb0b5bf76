// DMA, H-DMA and the automatic pad read driven by a small 65c816 program
// through the frame loop, the bus and the scan-line scheduler.
#include "tests/support/port_machine.h"

#include <initializer_list>

#include "core/cpuexec.h"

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

}  // namespace
