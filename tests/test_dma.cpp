// General DMA and H-DMA through real transfers on the mapped machine.
#include "tests/support/port_machine.h"

#include <climits>

#include "coproc/sa1.h"
#include "sound/spc700.h"

namespace {

using Dma = PortMachine;

void Start(int channel) { TavSetCPU(static_cast<uint8_t>(1 << channel), 0x420B); }

void SetWramAddress(uint32_t a)
{
    TavSetPPU(a & 0xFF, 0x2181);
    TavSetPPU((a >> 8) & 0xFF, 0x2182);
    TavSetPPU((a >> 16) & 1, 0x2183);
}

TEST_F(Dma, AToBUnitsOfEveryMode)
{
    // The scroll registers latch byte pairs, so each shows the last two
    // bytes that reached it.
    struct Row {
        uint8_t mode;
        uint16_t bg0h, bg0v, bg1h, bg1v;
    };
    // clang-format off
    const Row rows[] = {
        {0, 0x0807, 0, 0, 0},           {1, 0x0705, 0x0806, 0, 0},      {2, 0x0807, 0, 0, 0},
        {3, 0x0605, 0x0807, 0, 0},      {4, 0x0501, 0x0602, 0x0703, 0x0804},
    };
    // clang-format on
    for (int i = 0; i < 8; i++)
        Memory.RAM[0x2000 + i] = static_cast<uint8_t>(i + 1);
    for (const Row &r : rows) {
        SCOPED_TRACE(int(r.mode));
        for (SBgLayer &bg : PPU.BG)
            bg.HOffset = bg.VOffset = 0;
        SetChannel(1, r.mode, 0x0D, 0x7E2000, 8);
        CPU.CycleCount = 0;
        Start(1);
        EXPECT_EQ(PPU.BG[0].HOffset, r.bg0h);
        EXPECT_EQ(PPU.BG[0].VOffset, r.bg0v);
        EXPECT_EQ(PPU.BG[1].HOffset, r.bg1h);
        EXPECT_EQ(PPU.BG[1].VOffset, r.bg1v);
        EXPECT_EQ(CPU.CycleCount, 64);
        EXPECT_EQ(RC(0x4312) | RC(0x4313) << 8, 0x2008);
        EXPECT_EQ(RC(0x4315), 0);
        EXPECT_EQ(RC(0x4316), 0);
        EXPECT_EQ(DMA[1].Count, 0);
        EXPECT_EQ(CPU.DmaActive, 0);
    }
}

TEST_F(Dma, BToAUnitsOfEveryMode)
{
    // The four sound ports answer with their own numbers.
    for (int p = 0; p < 4; p++)
        APU.OutPorts[p] = static_cast<uint8_t>(0xA0 + p);
    struct Row {
        uint8_t mode;
        uint8_t count;
        uint8_t bytes[6];
    };
    const Row rows[] = {
        {0, 3, {0xA0, 0xA0, 0xA0}},
        {1, 5, {0xA0, 0xA1, 0xA0, 0xA1, 0xA0}},
        {2, 2, {0xA0, 0xA0}},
        {3, 6, {0xA0, 0xA0, 0xA1, 0xA1, 0xA0, 0xA0}},
        {4, 6, {0xA0, 0xA1, 0xA2, 0xA3, 0xA0, 0xA1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(int(r.mode));
        memset(Memory.RAM + 0x3000, 0, 16);
        SetChannel(2, 0x80 | r.mode, 0x40, 0x7E3000, r.count);
        Start(2);
        for (int i = 0; i < r.count; i++)
            EXPECT_EQ(Memory.RAM[0x3000 + i], r.bytes[i]) << i;
        EXPECT_EQ(Memory.RAM[0x3000 + r.count], 0);
        EXPECT_EQ(DMA[2].AAddress, 0x3000 + r.count);
        EXPECT_EQ(RC(0x4322) | RC(0x4323) << 8, 0x3000 + r.count);
        EXPECT_EQ(RC(0x4325) | RC(0x4326), 0);
    }
}

TEST_F(Dma, UnknownModesMoveNothing)
{
    memset(Memory.RAM + 0x2000, 0x11, 16);
    SetWramAddress(0x14000);
    SetChannel(0, 0x05, 0x80, 0x7E2000, 16);
    Settings.TraceDma = 1;
    CPU.CycleCount = 0;
    Start(0);
    EXPECT_EQ(CPU.CycleCount, 128);
    EXPECT_EQ(DMA[0].AAddress, 0x2010);
    EXPECT_EQ(DMA[0].Count, 0);
    EXPECT_EQ(Memory.RAM[0x14000], 0x55);
    ASSERT_EQ(tav_headless_messages.size(), 2u);
    EXPECT_EQ(tav_headless_messages[0], "DMA[0]: write Mode: 5 0x7E2000->0x2180 Bytes: 16 (inc) V-Line:0");
    EXPECT_EQ(tav_headless_messages[1], "Unknown DMA transfer mode: 5 on channel 0\n");

    // B to A: always reported, nothing moves and the address stays.
    Settings.TraceDma = 0;
    tav_headless_messages.clear();
    SetChannel(0, 0x87, 0x40, 0x7E2000, 16);
    Start(0);
    EXPECT_EQ(Memory.RAM[0x2000], 0x11);
    EXPECT_EQ(DMA[0].AAddress, 0x2000);
    EXPECT_EQ(DMA[0].Count, 0);
    ASSERT_EQ(tav_headless_messages.size(), 1u);
    EXPECT_EQ(tav_headless_messages[0], "Unknown DMA transfer mode: 7 on channel 0\n");

    // A channel never written holds mode 255: general DMA treats it as an
    // unknown mode.
    TavResetDMA();
    CPU.CycleCount = 0;
    Start(1);
    EXPECT_EQ(CPU.CycleCount, 8 * 0xFFFF);
    EXPECT_EQ(DMA[1].AAddress, 0xFFFF);
    EXPECT_EQ(DMA[1].Count, 0);
}

TEST_F(Dma, FixedAndDecrementingSources)
{
    for (int i = 0; i < 4; i++)
        Memory.RAM[0x2000 + i] = static_cast<uint8_t>(0x10 + i);
    SetWramAddress(0x10000);
    SetChannel(3, 0x08, 0x80, 0x7E2001, 4);  // fixed
    Start(3);
    EXPECT_EQ(Memory.RAM[0x10000], 0x11);
    EXPECT_EQ(Memory.RAM[0x10003], 0x11);
    EXPECT_EQ(DMA[3].AAddress, 0x2001);
    EXPECT_EQ(Stored(0x2180), 0x11);

    SetChannel(3, 0x10, 0x80, 0x7E2003, 4);  // decrement
    Start(3);
    EXPECT_EQ(Memory.RAM[0x10004], 0x13);
    EXPECT_EQ(Memory.RAM[0x10005], 0x12);
    EXPECT_EQ(Memory.RAM[0x10007], 0x10);
    EXPECT_EQ(DMA[3].AAddress, 0x1FFF);
    EXPECT_EQ(PPU.WramAddress, 0x10008u);

    // Both bits set: fixed wins.
    SetChannel(3, 0x18, 0x80, 0x7E2002, 2);
    Start(3);
    EXPECT_EQ(Memory.RAM[0x10008], 0x12);
    EXPECT_EQ(Memory.RAM[0x10009], 0x12);
}

TEST_F(Dma, CountZeroMovesAWholeBankIntoVram)
{
    for (int i = 0; i < 0x10000; i++)
        Memory.RAM[0x10000 + i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    W(0x2115, 0x80);
    SetVramAddress(0);
    SetChannel(0, 0x01, 0x18, 0x7F0000, 0);
    CPU.CycleCount = 0;
    Start(0);
    EXPECT_EQ(CPU.CycleCount, 524288);
    EXPECT_EQ(memcmp(Memory.VRAM, Memory.RAM + 0x10000, 0x10000), 0);
    EXPECT_EQ(PPU.VramAddress, 0x8000);  // one step per word
    EXPECT_EQ(RC(0x4305), 0);
    EXPECT_EQ(RC(0x4306), 0);
    EXPECT_EQ(RC(0x4302) | RC(0x4303) << 8, 0);  // +65536 wraps onto itself
    EXPECT_EQ(IPPU.VramReadPrimed, 1);
}

TEST_F(Dma, VramTransfersClearTileMarksAndSkipTheRegisterArea)
{
    memset(marks2, 1, 4096);
    memset(marks4, 1, 2048);
    memset(marks8, 1, 1024);
    memset(Memory.RAM + 0x4000, 0xC3, 32);
    W(0x2115, 0x80);
    SetVramAddress(0x0400);  // byte 0x800
    SetChannel(0, 0x01, 0x18, 0x7E4000, 32);
    Start(0);
    EXPECT_EQ(Memory.VRAM[0x800], 0xC3);
    EXPECT_EQ(Memory.VRAM[0x81F], 0xC3);
    EXPECT_EQ(Memory.VRAM[0x820], 0x00);
    EXPECT_EQ(PPU.VramAddress, 0x0410);
    EXPECT_EQ(marks2[0x80], 0);
    EXPECT_EQ(marks2[0x81], 0);
    EXPECT_EQ(marks2[0x82], 1);
    EXPECT_EQ(marks2[0x7F], 1);
    EXPECT_EQ(marks4[0x40], 0);
    EXPECT_EQ(marks8[0x20], 0);
    EXPECT_EQ(marks8[0x21], 1);
    EXPECT_EQ(Stored(0x2118), 0);
    EXPECT_EQ(Stored(0x2119), 0);

    // Mode 1 with the increment on the low byte: each low byte steps the
    // address, so the high byte lands in the next word.
    W(0x2115, 0x00);
    SetVramAddress(0x0500);
    Memory.RAM[0x4100] = 0x01;
    Memory.RAM[0x4101] = 0x02;
    Memory.RAM[0x4102] = 0x03;
    SetChannel(0, 0x01, 0x18, 0x7E4100, 3);
    Start(0);
    EXPECT_EQ(Memory.VRAM[0xA00], 0x01);
    EXPECT_EQ(Memory.VRAM[0xA03], 0x02);
    EXPECT_EQ(Memory.VRAM[0xA02], 0x03);  // the odd last byte goes to $2118
    EXPECT_EQ(Memory.VRAM[0xA01], 0x00);
    EXPECT_EQ(PPU.VramAddress, 0x0502);
}

TEST_F(Dma, VramTransfersFlushThePendingBandFirst)
{
    struct Row {
        uint8_t control, b, draw;
        bool flushes;
    };
    // clang-format off
    const Row rows[] = {
        {0x01, 0x18, 1, true}, {0x00, 0x19, 1, true}, {0x81, 0x18, 1, true},
        {0x01, 0x18, 0, false}, {0x00, 0x80, 1, false},
    };
    // clang-format on
    for (const Row &r : rows) {
        IPPU.DrawThisFrame = r.draw;
        IPPU.BandStart = 2;
        IPPU.BandEnd = 7;
        SetChannel(0, r.control, r.b, 0x7E4000, 2);
        Start(0);
        EXPECT_EQ(IPPU.BandStart, r.flushes ? 7u : 2u) << int(r.control) << " " << int(r.b);
    }
}

TEST_F(Dma, TraceReports)
{
    Settings.TraceDma = 1;
    W(0x2115, 0x81);
    SetVramAddress(0x0ABC);
    SetChannel(6, 0x11, 0x18, 0x7E4000, 0);
    CPU.VLine = 17;
    Start(6);
    W(0x2121, 0x21);
    SetChannel(6, 0x08, 0x22, 0x7E4000, 2);
    Start(6);
    ASSERT_EQ(tav_headless_messages.size(), 2u);
    EXPECT_EQ(tav_headless_messages[0],
              "DMA[6]: write Mode: 1 0x7E4000->0x2118 Bytes: 0 (dec) V-Line:17 VRAM: 0ABC (32,0) word");
    EXPECT_EQ(tav_headless_messages[1],
              "DMA[6]: write Mode: 0 0x7E4000->0x2122 Bytes: 2 (fixed) V-Line:17 CGRAM: 21 (0)");
}

TEST_F(Dma, SpriteAndColourPortsDirectPaths)
{
    for (int i = 0; i < 8; i++)
        Memory.RAM[0x5000 + i] = static_cast<uint8_t>(0x20 + i);
    W(0x2102, 0x0F);
    W(0x2103, 0x01);  // 271: only one word left
    SetChannel(0, 0x00, 0x04, 0x7E5000, 4);
    Start(0);
    EXPECT_EQ(PPU.OAMData[542], 0x20);
    EXPECT_EQ(PPU.OAMData[543], 0x21);
    EXPECT_EQ(PPU.OAMAddr, 272);
    EXPECT_EQ(Stored(0x2104), 0x21);  // the dropped bytes are not stored

    W(0x2121, 0x40);
    SetChannel(0, 0x00, 0x22, 0x7E5000, 4);
    Start(0);
    EXPECT_EQ(PPU.CGRAM[0x40], 0x2120);
    EXPECT_EQ(PPU.CGRAM[0x41], 0x2322);
    EXPECT_EQ(PPU.CgramAddress, 0x42);
    EXPECT_EQ(Stored(0x2122), 0);
}

TEST_F(Dma, UnmappedSourceReadsTheCartridgeImage)
{
    Memory.ROM[0x6000] = 0x9C;
    SetWramAddress(0x18000);
    SetChannel(0, 0x00, 0x80, 0x006000, 1);  // $6000 of a LoROM map has no memory
    Start(0);
    EXPECT_EQ(Memory.RAM[0x18000], 0x9C);
}

TEST_F(Dma, ReadsOutsideTheBuffersGiveZero)
{
    // The register block's base lies 0x2000 before the register area: a
    // decrementing transfer from $00:2000 steps in front of it.
    Memory.RegRAM[0] = 0x66;
    SetWramAddress(0x18100);
    SetChannel(0, 0x10, 0x80, 0x002000, 4);
    Start(0);
    EXPECT_EQ(Memory.RAM[0x18100], 0x66);
    EXPECT_EQ(Memory.RAM[0x18101], 0x00);
    EXPECT_EQ(Memory.RAM[0x18103], 0x00);
    EXPECT_EQ(DMA[0].AAddress, 0x1FFC);

    // Work RAM's last bank, wrapping at 16 bits, stays in the bank.
    Memory.RAM[0x1FFFF] = 0x44;
    Memory.RAM[0x10000] = 0x45;
    SetWramAddress(0x18200);
    SetChannel(0, 0x00, 0x80, 0x7FFFFF, 2);
    Start(0);
    EXPECT_EQ(Memory.RAM[0x18200], 0x44);
    EXPECT_EQ(Memory.RAM[0x18201], 0x45);

    // Straight host reads.
    EXPECT_EQ(TavDmaReadHost(0), 0);
    EXPECT_EQ(TavDmaReadHost(reinterpret_cast<uintptr_t>(Memory.RAM) + 0x20000), 0);
    EXPECT_EQ(TavDmaReadHost(reinterpret_cast<uintptr_t>(Memory.SRAM) + 0x10000), 0);
    EXPECT_EQ(TavDmaReadHost(reinterpret_cast<uintptr_t>(Memory.RAM) - 1), 0);
    EXPECT_EQ(TavDmaReadHost(reinterpret_cast<uintptr_t>(Memory.RAM) + 0x1FFFF), 0x44);
}

TEST_F(Dma, ChannelsAboveSevenAndNestedStartsAreIgnored)
{
    SetChannel(0, 0x00, 0x80, 0x7E2000, 1);
    CPU.DmaActive = 1;
    TavDoDMA(0);
    EXPECT_EQ(DMA[0].Count, 1);
    CPU.DmaActive = 0;
    TavDoDMA(8);
    EXPECT_EQ(DMA[0].Count, 1);
}

TEST_F(Dma, TransfersCatchUpWithDueLineEvents)
{
    // The scheduler runs for every event the transfer carried the count past.
    SetChannel(0, 0x00, 0x80, 0x7E2000, 200);
    CPU.CycleCount = 0;
    CPU.EventCycle = 1022;
    CPU.EventKind = EVENT_HBLANK_START;
    CPU.VLine = 5;
    Start(0);
    EXPECT_LE(CPU.CycleCount, CPU.EventCycle);
}

TEST_F(Dma, SoundCatchUpEndsWhenTheSoundCpuStops)
{
    // A-to-B catch-up tests the running flag before every sound instruction:
    // the first SLEEP ends it, although the sound clock is still behind.
    IAPU.PC = 0x0400;
    for (int i = 0; i < 8; i++)
        IAPU.RAM[0x0400 + i] = 0xEF;
    IAPU.Running = 1;
    APU.Clock = 0;
    CPU.CycleCount = 0;
    CPU.EventCycle = 1022;
    SetChannel(0, 0x00, 0x80, 0x7E2000, 16);
    Start(0);
    EXPECT_EQ(IAPU.PC, 0x0401);
    EXPECT_EQ(IAPU.Running, 0);
    EXPECT_EQ(APU.Clock, TavAPUCycles[0xEF]);
    EXPECT_LT(APU.Clock, CPU.CycleCount);
}

TEST_F(Dma, UnitsRunOnPastTheLastRegister)
{
    // Mode 1 from $21FF: the second byte of each pair goes to $2200, not
    // back to $2100.
    Memory.RAM[0x2000] = 0x31;
    Memory.RAM[0x2001] = 0x32;
    SetChannel(0, 0x01, 0xFF, 0x7E2000, 2);
    Start(0);
    EXPECT_EQ(Memory.RegRAM[0x21FF], 0x31);
    EXPECT_EQ(Memory.RegRAM[0x2200], 0x32);
    EXPECT_EQ(Memory.RegRAM[0x2100], 0);
    EXPECT_EQ(PPU.Brightness, 0);
}

// --- H-DMA ---------------------------------------------------------------

class Hdma : public PortMachine {
protected:
    // Runs the H-DMA of `lines` lines the way the scheduler does.
    void RunLines(int lines)
    {
        for (int i = 0; i < lines; i++)
            IPPU.HDMAChannels = TavDoHDMA(IPPU.HDMAChannels);
    }
    void Enable(uint8_t mask)
    {
        WC(0x420C, mask);
        TavStartHDMA();
    }
};

// H-DMA has priority over a general DMA on its own channel. On a visible
// line, channel 1 runs H-DMA into the work-RAM port from a repeat entry.
TEST_F(Hdma, TakesItsChannelFromAGeneralDma)
{
    const uint8_t table[] = {0xFF, 0x77, 0x78, 0x79};
    memcpy(Memory.RAM + 0x6000, table, sizeof table);
    SetChannel(1, 0x00, 0x80, 0x7E6000, 0);
    Enable(0x02);
    for (int i = 0; i < 0x400; i++)
        Memory.RAM[0x2000 + i] = static_cast<uint8_t>(i);
    auto atLine = [](int32_t cycle) {
        CPU.VLine = 10;
        CPU.CycleCount = cycle;
        CPU.EventCycle = Settings.HBlankCycle;
        CPU.EventKind = EVENT_HBLANK_START;
    };

    // Its own transfer moves what fits before the line's H-blank and keeps
    // the rest in its count.
    SetWramAddress(0x12000);
    SetChannel(1, 0x00, 0x80, 0x7E2000, 1000);
    atLine(100);
    Start(1);
    const uint32_t fit = static_cast<uint32_t>(Settings.HBlankCycle - 100) / 8;
    EXPECT_EQ(PPU.WramAddress, 0x12000 + fit);
    EXPECT_EQ(memcmp(Memory.RAM + 0x12000, Memory.RAM + 0x2000, fit), 0);
    EXPECT_EQ(RC(0x4312) | RC(0x4313) << 8, 0x2000 + fit);
    EXPECT_EQ(RC(0x4315) | RC(0x4316) << 8, 1000 - fit);
    EXPECT_EQ(DMA[1].Count, 1000 - fit);
    // From B to A it stops at the H-DMA line.
    SetWramAddress(0x12000);
    SetChannel(1, 0x80, 0x80, 0x7E3000, 1000);
    atLine(100);
    Start(1);
    const uint32_t moved = 1000 - DMA[1].Count;
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, 1000u);
    EXPECT_EQ(CPU.EventKind, EVENT_LINE_END);
    EXPECT_EQ(RC(0x4312) | RC(0x4313) << 8, 0x3000 + moved);
    // With its table ended, the frame's set-up is the next time H-DMA takes
    // the channel: on the last line, what fits before the line's end.
    IPPU.HDMAChannels = 0;
    SetWramAddress(0x12000);
    SetChannel(1, 0x00, 0x80, 0x7E2000, 1000);
    atLine(100);
    CPU.VLine = 262;
    Start(1);
    const uint32_t beforeWrap = static_cast<uint32_t>(Settings.LineCycles - 100) / 8;
    EXPECT_EQ(PPU.WramAddress, 0x12000 + beforeWrap);
    EXPECT_EQ(DMA[1].Count, 1000 - beforeWrap);
    IPPU.HDMAChannels = 0x02;

    // Channel 0's transfer runs past the H-blank, where H-DMA services
    // channel 1: channel 1's general DMA, started with it, does not run.
    SetWramAddress(0x12000);
    SetChannel(0, 0x00, 0x80, 0x7E2000, 200);
    SetChannel(1, 0x00, 0x80, 0x7E2100, 100);
    atLine(Settings.HBlankCycle - 800);
    WC(0x420B, 0x03);
    EXPECT_EQ(CPU.VLine, 11);
    EXPECT_EQ(PPU.WramAddress, 0x12000 + 200 + 1) << "channel 0 and one H-DMA byte";
    EXPECT_EQ(Memory.RAM[0x12000 + 200], 0x78);
    EXPECT_EQ(RC(0x4312) | RC(0x4313) << 8, 0x2100);
    EXPECT_EQ(RC(0x4315) | RC(0x4316) << 8, 100);
    EXPECT_EQ(DMA[1].Count, 100);
    EXPECT_EQ(DMAChannelsToRun, 0);
}

TEST_F(Hdma, DirectTableWithRepeatEntries)
{
    const uint8_t table[] = {0x02, 0x11, 0x83, 0x21, 0x22, 0x23, 0x00};
    memcpy(Memory.RAM + 0x6000, table, sizeof table);
    SetWramAddress(0x12000);
    SetChannel(4, 0x00, 0x80, 0x7E6000, 0);
    Enable(0x10);
    EXPECT_EQ(DMA[4].TableAddress, 0x6000);
    RunLines(3);
    CPU.CycleCount = 0;
    RunLines(1);  // a line inside an entry: one byte, no table read
    EXPECT_EQ(CPU.CycleCount, 8);
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0x10);
    EXPECT_EQ(Memory.RAM[0x12000], 0x11);
    EXPECT_EQ(Memory.RAM[0x12001], 0x21);
    EXPECT_EQ(Memory.RAM[0x12002], 0x22);
    EXPECT_EQ(Memory.RAM[0x12003], 0x23);
    EXPECT_EQ(PPU.WramAddress, 0x12004u);
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    EXPECT_EQ(DMA[4].TableAddress, 0x6006);
    EXPECT_EQ(RC(0x420C), 0);
    EXPECT_EQ(missing.HdmaChannels, 0x10);
}

TEST_F(Hdma, IndirectEntriesOverSeveralLines)
{
    // Entry 1 repeats over two lines, entry 2 sends once and idles a line.
    const uint8_t table[] = {0x82, 0x00, 0x70, 0x02, 0x10, 0x70, 0x00};
    memcpy(Memory.RAM + 0x6100, table, sizeof table);
    const uint8_t data1[] = {0xA1, 0xA2, 0xA3, 0xA4};
    const uint8_t data2[] = {0xB1, 0xB2};
    memcpy(Memory.RAM + 0x7000, data1, sizeof data1);
    memcpy(Memory.RAM + 0x7010, data2, sizeof data2);
    SetChannel(2, 0x41, 0x0D, 0x7E6100, 0);  // mode 1 to $210D/$210E
    WC(0x4327, 0x7E);
    Enable(0x04);
    RunLines(1);
    EXPECT_EQ(PPU.BG[0].HOffset >> 8, 0xA1);
    EXPECT_EQ(PPU.BG[0].VOffset >> 8, 0xA2);
    EXPECT_EQ(RC(0x432A), 1);  // lines left while the channel runs
    RunLines(1);
    EXPECT_EQ(PPU.BG[0].HOffset, 0xA3A1);
    EXPECT_EQ(PPU.BG[0].VOffset, 0xA4A2);
    RunLines(2);
    EXPECT_EQ(PPU.BG[0].HOffset, 0xB1A3);
    EXPECT_EQ(PPU.BG[0].VOffset, 0xB2A4);
    EXPECT_EQ(DMA[2].IndirectBank, 0x7E);
    EXPECT_EQ(DMA[2].IndirectAddress, 0x7010);
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    // The end stores the data address after the last entry's bytes.
    EXPECT_EQ(RC(0x4325) | RC(0x4326) << 8, 0x7012);
    EXPECT_EQ(DMA[2].TableAddress, 0x6106);
}

TEST_F(Hdma, Mode6AdvancesTheTableByTwoAndLineByte80CoversOneHundredTwentyEightLines)
{
    const uint8_t table[] = {0x81, 0x31, 0x32, 0x80, 0x41, 0x42, 0x00};
    memcpy(Memory.RAM + 0x6200, table, sizeof table);
    SetWramAddress(0x13000);
    SetChannel(0, 0x06, 0x80, 0x7E6200, 0);
    Enable(0x01);
    RunLines(1);
    EXPECT_EQ(DMA[0].TableAddress, 0x6203);
    RunLines(128);
    EXPECT_EQ(IPPU.HDMAChannels, 0x01);
    EXPECT_EQ(PPU.WramAddress, 0x13004u);
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    EXPECT_EQ(Memory.RAM[0x13000], 0x31);
    EXPECT_EQ(Memory.RAM[0x13001], 0x32);
    EXPECT_EQ(Memory.RAM[0x13002], 0x41);
    EXPECT_EQ(Memory.RAM[0x13003], 0x42);
}

TEST_F(Hdma, TraceReportsTheFirstLineOfAnEntry)
{
    const uint8_t table[] = {0x82, 0x11, 0x00};
    memcpy(Memory.RAM + 0x6000, table, sizeof table);
    SetChannel(4, 0x00, 0x80, 0x7E6000, 0);
    Enable(0x10);
    Settings.TraceHdma = 1;
    CPU.VLine = 3;
    RunLines(2);
    ASSERT_EQ(tav_headless_messages.size(), 1u);
    EXPECT_EQ(tav_headless_messages[0], "H-DMA[4] (0) 0x7E6001->0x2180 abs, Count:   2, Rep: no , V-LINE:   3 7E6001");
}

TEST_F(Hdma, ChannelNeverConfiguredUsesTheLowModeBits)
{
    // After reset the channel holds mode 255 and points at $FF:FFFF.
    uint8_t *table = Host(0xFFFFFF);
    ASSERT_NE(table, nullptr);
    *table = 0x01;
    Enable(0x80);
    RunLines(2);
    EXPECT_EQ(DMA[7].Mode, 255);
    EXPECT_EQ(DMA[7].TableAddress, static_cast<uint16_t>(0xFFFF + 1 + 4));
}

TEST_F(Hdma, TableEndingBeforeAnyDataCountsNothing)
{
    Memory.RAM[0x6300] = 0x00;
    SetChannel(5, 0x40, 0x0D, 0x7E6300, 0x1234);
    Enable(0x20);
    HDMABasePointers[5] = reinterpret_cast<uintptr_t>(Memory.RAM) + 0x100;  // stale from an earlier frame
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    EXPECT_EQ(RC(0x4355) | RC(0x4356) << 8, 0x1234);
}

TEST_F(Hdma, DataRunningPastTheEndOfWorkRamReadsZero)
{
    // Indirect, mode 4: four bytes from $7F:FFFE, two of them past the end.
    const uint8_t table[] = {0x01, 0xFE, 0xFF, 0x00};
    memcpy(Memory.RAM + 0x6400, table, sizeof table);
    Memory.RAM[0x1FFFE] = 0x51;
    Memory.RAM[0x1FFFF] = 0x52;
    SetChannel(1, 0x44, 0x0D, 0x7E6400, 0);
    WC(0x4317, 0x7F);
    Enable(0x02);
    RunLines(1);
    EXPECT_EQ(PPU.BG[0].HOffset >> 8, 0x51);
    EXPECT_EQ(PPU.BG[0].VOffset >> 8, 0x52);
    EXPECT_EQ(PPU.BG[1].HOffset >> 8, 0x00);
    EXPECT_EQ(PPU.BG[1].VOffset >> 8, 0x00);
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0);

    // The same at the end of battery RAM ($70:FFFF in a LoROM map).
    ASSERT_EQ(Host(0x70FFFF), Memory.SRAM + 0xFFFF);
    Memory.SRAM[0xFFFF] = 0x61;
    Memory.RAM[0x6401] = 0xFF;
    WC(0x4317, 0x70);
    Enable(0x02);
    RunLines(1);
    EXPECT_EQ(PPU.BG[0].HOffset >> 8, 0x61);
    EXPECT_EQ(PPU.BG[0].VOffset >> 8, 0x00);
}

TEST_F(Hdma, NoHdmaOptionAndUnmappedData)
{
    Settings.NoHdma = 1;
    Memory.RegRAM[0x420C] = 0xFF;
    TavStartHDMA();
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    Settings.NoHdma = 0;

    // Data in a block with no memory stops the channel for the frame.
    const uint8_t table[] = {0x05, 0x00, 0x60, 0x00};
    memcpy(Memory.RAM + 0x6500, table, sizeof table);
    SetChannel(3, 0x40, 0x0D, 0x7E6500, 0);
    WC(0x4337, 0x00);  // $00:6000 shows nothing in a LoROM map
    Enable(0x08);
    RunLines(1);
    EXPECT_EQ(IPPU.HDMAChannels, 0);
}

// --- SA-1 character conversion -------------------------------------------

// Colour number of pixel (x, y) of character c in a packed bitmap.
uint32_t PackedPixel(const uint8_t *bitmap, uint32_t depth, uint32_t chars, uint32_t c, uint32_t x, uint32_t y)
{
    const uint32_t line = depth * chars;
    const uint32_t bitOffset = (c * 8 + x) * depth;
    const uint8_t byte = bitmap[y * line + bitOffset / 8];
    return (byte >> (bitOffset % 8)) & ((1u << depth) - 1);
}

// Colour number of pixel (x, y) of a planar tile.
uint32_t PlanarPixel(const uint8_t *tile, uint32_t depth, uint32_t x, uint32_t y)
{
    uint32_t v = 0;
    for (uint32_t p = 0; p < depth; p++)
        v |= ((tile[(p >> 1) * 16 + 2 * y + (p & 1)] >> (7 - x)) & 1u) << p;
    return v;
}

class DmaCharConversion : public PortMachine {
protected:
    void SetUp() override
    {
        PortMachine::SetUp();
        SA1.CharConversion = 1;
        bitmap = Host(0x400000);
        ASSERT_NE(bitmap, nullptr);
        for (int i = 0; i < 0x4000; i++)
            bitmap[i] = static_cast<uint8_t>(i * 37 + (i >> 5) * 11 + 3);
    }
    void TearDown() override
    {
        SA1.CharConversion = 0;
        PortMachine::TearDown();
    }
    const uint8_t *Buffer() const { return Memory.ROM + TAV_CONVERSION_OFFSET; }
    uint8_t *bitmap = nullptr;
};

TEST_F(DmaCharConversion, TwoBitsOneCharacterWide)
{
    Memory.RegRAM[0x2231] = 0x02;  // 2 bits per pixel, width code 0
    W(0x2115, 0x80);
    SetVramAddress(0);
    SetChannel(0, 0x01, 0x18, 0x400000, 16);
    Start(0);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++)
            ASSERT_EQ(PlanarPixel(Memory.VRAM, 2, x, y), PackedPixel(bitmap, 2, 1, 0, x, y)) << x << "," << y;
    EXPECT_EQ(memcmp(Memory.VRAM, Buffer(), 16), 0);
    EXPECT_EQ(DMA[0].AAddress, 16);
}

TEST_F(DmaCharConversion, FourBitsEightCharactersWide)
{
    Memory.RegRAM[0x2231] = 0x0D;  // 4 bits per pixel, width code 3
    W(0x2115, 0x80);
    SetVramAddress(0);
    SetChannel(0, 0x01, 0x18, 0x400000, 2048);
    Start(0);
    for (uint32_t t = 0; t < 64; t++) {
        // Eight characters to a row of 8 lines: tile t is character t % 8
        // of character row t / 8, 32 bytes per bitmap line.
        const uint8_t *rowBase = bitmap + (t / 8) * 8 * 32;
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                ASSERT_EQ(PlanarPixel(Memory.VRAM + 32 * t, 4, x, y), PackedPixel(rowBase, 4, 8, t % 8, x, y))
                    << "tile " << t;
    }
    EXPECT_EQ(TavSA1ConvertBitmap(0x40, 0, 2048), 2048u);
}

TEST_F(DmaCharConversion, EightBitsStartingInsideARow)
{
    Memory.RegRAM[0x2231] = 0x04;  // 8 bits per pixel, two characters wide
    // Start half-way through the first character row: the row's second
    // character is the first converted.
    const uint32_t produced = TavSA1ConvertBitmap(0x40, 64, 128);
    EXPECT_EQ(produced, 128u);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++) {
            ASSERT_EQ(PlanarPixel(Buffer(), 8, x, y), PackedPixel(bitmap, 8, 2, 1, x, y));
            ASSERT_EQ(PlanarPixel(Buffer() + 64, 8, x, y), PackedPixel(bitmap + 128, 8, 2, 0, x, y));
        }
}

TEST_F(DmaCharConversion, BitmapAtTheEndOfItsBufferReadsZeroBeyond)
{
    // The bitmap of a full-size transfer from the last row of the window
    // reaches past the memory behind it; the conversion must stay inside.
    Memory.RegRAM[0x2231] = 0x00;  // 8 bits, one character wide
    const uint32_t produced = TavSA1ConvertBitmap(0x7F, 0xFFC0, 0);
    EXPECT_GE(produced, 0x10000u);
    EXPECT_LT(produced, 0x10000u + 64);
    // Only the first row's 64 bytes exist: everything after is zero.
    for (uint32_t i = 64; i < 0x10000; i += 997)
        ASSERT_EQ(Buffer()[i], 0) << i;
}

}  // namespace
