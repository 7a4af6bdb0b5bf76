// Processor-side ports, timers and controllers through TavSetCPU/TavGetCPU.
#include "tests/support/port_machine.h"

namespace {

using CpuPorts = PortMachine;

// The operands go in first, because the write to $4203 starts the multiplication and the write to
// $4206 the division. The product and the remainder share $4216/$4217, so each is read before the
// next operation replaces it.
TEST_F(CpuPorts, MultiplyAndDivide)
{
    struct Mul {
        uint8_t a, b;
        uint16_t product;
    };
    const Mul muls[] = {{0xFF, 0xFF, 0xFE01}, {0x00, 0x12, 0}, {0x10, 0x10, 0x100}, {0x80, 0x02, 0x100}};
    for (const Mul &m : muls) {
        WC(0x4202, m.a);
        WC(0x4203, m.b);
        EXPECT_EQ(RC(0x4216), m.product & 0xFF);
        EXPECT_EQ(RC(0x4217), m.product >> 8);
    }
    struct Div {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t quotient, remainder;
    };
    // Dividing by zero gives the quotient 0xFFFF and hands the dividend back as the remainder. An
    // ordinary row: 0x1234 / 0x10 is 0x0123, with 0x1234 - 0x1230 = 4 left over.
    const Div divs[] = {
        {0x1234, 0x00, 0xFFFF, 0x1234}, {0x1234, 0x10, 0x0123, 0x0004}, {0xFFFF, 0xFF, 0x0101, 0x0000},
        {0x0005, 0x07, 0x0000, 0x0005}, {0x0000, 0x00, 0xFFFF, 0x0000},
    };
    for (const Div &d : divs) {
        WC(0x4204, d.dividend & 0xFF);
        WC(0x4205, d.dividend >> 8);
        WC(0x4206, d.divisor);
        EXPECT_EQ(RC(0x4214) | RC(0x4215) << 8, d.quotient);
        EXPECT_EQ(RC(0x4216) | RC(0x4217) << 8, d.remainder);
    }
    EXPECT_EQ(RC(0x4204), 0x00);  // the operands read back as stored
}

TEST_F(CpuPorts, HTimerCycleAvoidsTheOtherLineEvents)
{
    struct Row {
        uint16_t position;
        int16_t cycle;
    };
    // Away from other events the cycle is four times the position less one: 100 gives 399.
    // Position 0 stays at 0 instead of going negative. 256 would give 1023 but has to land on
    // 1021, 340 gives 1358 instead of 1359, and 341 and 511 also move two cycles earlier.
    const Row rows[] = {{0, 0}, {1, 3}, {100, 399}, {256, 1021}, {340, 1358}, {341, 1361}, {511, 2041}};
    WC(0x4200, 0x10);
    for (const Row &r : rows) {
        // The position has nine bits: eight in $4207 and the top one in $4208. Between the two
        // writes it is half old and half new, so the cycle is compared only after both.
        WC(0x4207, r.position & 0xFF);
        WC(0x4208, r.position >> 8);
        EXPECT_EQ(PPU.HIrqCycle, r.cycle) << r.position;
        EXPECT_EQ(RC(0x4207) | RC(0x4208) << 8, r.position);
    }
    EXPECT_EQ(missing.HIrqPos, 511);
    // Switching the timer off replaces the 2041 that position 511 gave with 1363.
    WC(0x4200, 0x00);
    EXPECT_EQ(PPU.HIrqCycle, 1363);
}

// A position write brings the next event forward only if the timer's cycle has not passed, lies
// strictly before the scheduled event and, with the V timer on, the beam is on the V-timer line.
// Position 100 means cycle 399, so from cycle 100 it displaces the event at 1022, but from cycle
// 500 it does not.
TEST_F(CpuPorts, HTimerWritesRescheduleTheNextEvent)
{
    struct Row {
        int32_t cycle;  // CPU.CycleCount
        int32_t event;  // CPU.EventCycle
        bool vtimer;    // V-timer on as well
        int32_t line;   // CPU.VLine (V-timer line is 20)
        uint16_t position;
        int32_t next_event;
        uint8_t next_kind;
    };
    // clang-format off
    const Row rows[] = {
        {100, 1022, false, 0, 100, 399, EVENT_HTIMER},          // ahead of the H-blank
        {500, 1022, false, 0, 100, 1022, EVENT_HBLANK_START},    // already passed
        {399, 1022, false, 0, 100, 399, EVENT_HTIMER},          // due right now
        {100, 399, false, 0, 100, 399, EVENT_HBLANK_START},      // not before the event
        {100, 1022, true, 19, 100, 1022, EVENT_HBLANK_START},    // another line
        {100, 1022, true, 20, 100, 399, EVENT_HTIMER},           // on the V-timer line
    };
    // clang-format on
    for (const Row &r : rows) {
        SCOPED_TRACE(r.position);
        WC(0x4209, 20);
        WC(0x420A, 0);
        WC(0x4200, r.vtimer ? 0x30 : 0x10);
        // The machine state is set after the enable and V-timer writes, so only the two position
        // writes below can move the event. Every row writes the same position, which shows that an
        // unchanged value still reschedules.
        CPU.CycleCount = r.cycle;
        CPU.EventCycle = r.event;
        CPU.EventKind = EVENT_HBLANK_START;
        CPU.VLine = r.line;
        WC(0x4207, r.position & 0xFF);
        WC(0x4208, r.position >> 8);
        EXPECT_EQ(CPU.EventCycle, r.next_event);
        EXPECT_EQ(CPU.EventKind, r.next_kind);
    }
    // Enabling the H-timer through $4200 alone never reschedules.
    CPU.CycleCount = 0;
    // Position 100 is still in force, so cycle 399 lies ahead of cycle 0 and before 1022. A
    // position write would reschedule here, which makes the unchanged 1022 meaningful.
    CPU.EventCycle = 1022;
    CPU.EventKind = EVENT_HBLANK_START;
    WC(0x4200, 0x00);
    WC(0x4200, 0x10);
    EXPECT_EQ(CPU.EventCycle, 1022);
}

// The interrupt is raised by the line write itself, and only with the V timer on alone,
// TimerIrqFix off and the new line equal to the beam's. With the H timer on as well (0x30) nothing
// is raised at once.
TEST_F(CpuPorts, VTimerOnTheCurrentLineRaisesAtOnce)
{
    struct Row {
        uint8_t enable;
        uint8_t fix;
        int32_t line;
        bool raised;
    };
    const Row rows[] = {
        {0x20, 0, 50, true}, {0x20, 1, 50, false}, {0x20, 0, 49, false}, {0x00, 0, 50, false}, {0x30, 0, 50, false},
    };
    for (const Row &r : rows) {
        Settings.TimerIrqFix = r.fix;
        CPU.VLine = r.line;
        CPU.IrqSources = 0;
        CPU.RunFlags = 0;
        WC(0x4209, 0);
        WC(0x420A, 1);
        WC(0x4200, r.enable);
        WC(0x4209, 50);
        WC(0x420A, 0);
        EXPECT_EQ(PPU.IrqVLine, 50);
        EXPECT_EQ((CPU.RunFlags & RUNFLAG_IRQ_PENDING) != 0, r.raised) << int(r.enable) << " " << r.line;
        EXPECT_EQ((CPU.IrqSources & IRQ_VTIMER) != 0, r.raised);
    }
    EXPECT_EQ(missing.VIrqLine, 50);
}

// Turning on bit 7 of $4200 during vertical blank raises the NMI late, but only if the bit was off
// before and the NMI line is not already active. The rows fix the window's edges: 225 and 239
// raise, 224 and 240 do not.
TEST_F(CpuPorts, LateNmiThroughInterruptEnable)
{
    struct Row {
        int32_t line;
        uint8_t stored;       // $4200 before the write
        uint8_t line_active;  // CPU.NmiLineActive
        bool pending;
    };
    // clang-format off
    const Row rows[] = {
        {225, 0x00, 0, true},  {239, 0x00, 0, true},  {240, 0x00, 0, false}, {224, 0x00, 0, false},
        {230, 0x80, 0, false}, {230, 0x00, 1, false},
    };
    // clang-format on
    CPU.NmiDelay = 4;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        CPU.VLine = r.line;
        CPU.RunFlags = 0;
        CPU.NmiLineActive = r.line_active;
        CPU.NmiCountdown = 0;
        // The old value goes straight into the register memory, because setting it through the
        // port could raise the NMI before the write under test.
        Memory.RegRAM[0x4200] = r.stored;
        WC(0x4200, 0x80);
        EXPECT_EQ((CPU.RunFlags & RUNFLAG_NMI_PENDING) != 0, r.pending);
        if (r.pending) {
            EXPECT_EQ(CPU.NmiLineActive, 1);
            // The pending NMI does not fire at once: the countdown is loaded from NmiDelay, here
            // 4.
            EXPECT_EQ(CPU.NmiCountdown, 4);
        }
        EXPECT_EQ(Stored(0x4200), 0x80);
    }
}

// Bit 7 of $4211 tells that a timer source was up, and the read takes it down. Bit 6 is set here
// with the beam on the V-timer line and survives repeated reads, hence 0xC0 and then 0x40.
TEST_F(CpuPorts, TimerStatusReadClearsOnce)
{
    CPU.VLine = 10;
    WC(0x4209, 100);
    CPU.IrqSources = IRQ_VTIMER | IRQ_SA1;
    CPU.RunFlags = RUNFLAG_IRQ_PENDING;
    EXPECT_EQ(RC(0x4211), 0x80);
    // Only the timer sources are dropped. The SA-1 source remains, so the shared pending flag has
    // to stay up, or that interrupt would be lost.
    EXPECT_EQ(CPU.IrqSources, IRQ_SA1);
    EXPECT_EQ(CPU.RunFlags, RUNFLAG_IRQ_PENDING);
    EXPECT_EQ(RC(0x4211), 0x00);

    CPU.VLine = 100;
    CPU.IrqSources = IRQ_HTIMER;
    EXPECT_EQ(RC(0x4211), 0xC0);
    EXPECT_EQ(RC(0x4211), 0x40);
    // No source is left this time, so the pending flag goes down too.
    EXPECT_EQ(CPU.RunFlags, 0u);

    // One title waits for the flag to stay up on its IRQ line.
    WC(0x4200, 0x20);
    // Enabling the V timer on its own line raises no source, so bit 7 is clear. Between this read
    // and the next only the cartridge name changes, and that alone turns 0x40 into 0xC0.
    EXPECT_EQ(RC(0x4211), 0x40);
    strcpy(Memory.CartName, "TRAVERSE");
    EXPECT_EQ(RC(0x4211), 0xC0);

    // A $4211 write clears the sources too.
    CPU.IrqSources = IRQ_HTIMER;
    CPU.RunFlags = RUNFLAG_IRQ_PENDING;
    WC(0x4211, 0);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(CPU.RunFlags, 0u);
}

TEST_F(CpuPorts, BlankStatusAndVBlankFlag)
{
    struct Row {
        int32_t line;
        int32_t cycle;
        uint8_t status;
    };
    // clang-format off
    const Row rows[] = {
        {0, 0, 0x80},     {1, 0, 0x00},      {224, 1021, 0x00}, {224, 1022, 0x40},
        {225, 0, 0x81},   {227, 1100, 0xC1}, {228, 0, 0x80},    {262, 0, 0x80},
    };
    // clang-format on
    CPU.OpcodePc = Memory.ROM + 0x20;
    for (const Row &r : rows) {
        CPU.VLine = r.line;
        CPU.CycleCount = r.cycle;
        // Cleared for each row, so that the address seen afterwards must have been recorded by
        // this row's read of $4212 and not by an earlier one.
        CPU.IdleAddress = nullptr;
        EXPECT_EQ(RC(0x4212), r.status) << r.line << " " << r.cycle;
        EXPECT_EQ(CPU.IdleAddress, Memory.ROM + 0x20);
    }
    // The flag is put directly into register memory, since a write through the port clears it.
    // Reading returns the flag and then clears it, so the second read gives 0.
    Memory.RegRAM[0x4210] = 0x80;
    EXPECT_EQ(RC(0x4210), 0x80);
    EXPECT_EQ(RC(0x4210), 0x00);
    Memory.RegRAM[0x4210] = 0x80;
    WC(0x4210, 0x55);
    EXPECT_EQ(Stored(0x4210), 0x00);
}

TEST_F(CpuPorts, DmaStartRunsChannelsInOrder)
{
    // Both channels feed the work-RAM port, so the order shows in RAM.
    Memory.RAM[0x1000] = 0xA0;
    Memory.RAM[0x1001] = 0xA7;
    SetChannel(0, 0x00, 0x80, 0x7E1000, 1);
    SetChannel(7, 0x00, 0x80, 0x7E1001, 1);
    // The work-RAM port is pointed at offset 0x8000. It advances with each byte, so whichever
    // channel runs first fills 0x8000 and the next one 0x8001.
    W(0x2181, 0x00);
    W(0x2182, 0x80);
    W(0x2183, 0x00);
    WC(0x420B, 0x81);
    EXPECT_EQ(Memory.RAM[0x8000], 0xA0);
    EXPECT_EQ(Memory.RAM[0x8001], 0xA7);
    // The start mask 0x81 is not kept: once the transfers are done the register reads 0. The usage
    // record still remembers both channels.
    EXPECT_EQ(RC(0x420B), 0);
    EXPECT_EQ(Stored(0x420B), 0);
    EXPECT_EQ(missing.DmaChannels, 0x81);
}

TEST_F(CpuPorts, HdmaEnableAndTheNoHdmaOption)
{
    WC(0x420C, 0x05);
    EXPECT_EQ(IPPU.HDMAChannels, 0x05);
    EXPECT_EQ(RC(0x420C), 0x05);
    Settings.NoHdma = 1;
    WC(0x420C, 0x30);
    EXPECT_EQ(IPPU.HDMAChannels, 0);
    EXPECT_EQ(Stored(0x420C), 0);
    // The record gathers the channels that were asked for, even those the option refused: 0x05 |
    // 0x30 = 0x35.
    EXPECT_EQ(missing.HdmaChannelsEver, 0x35);
}

TEST_F(CpuPorts, FastRomSetting)
{
    WC(0x420D, 0x01);
    EXPECT_EQ(CPU.HighBankRomCost, 6);
    EXPECT_EQ(missing.FastRom, 1);
    // Only bit 0 selects the speed. With bit 1 set as well the cost stays at 6 cycles.
    WC(0x420D, 0x03);
    EXPECT_EQ(CPU.HighBankRomCost, 6);
    WC(0x420D, 0x00);
    EXPECT_EQ(CPU.HighBankRomCost, 8);
    EXPECT_EQ(RC(0x420D), 0x00);
}

TEST_F(CpuPorts, ChannelRegisters)
{
    // 0xDA is 1101 1010 in binary: bit 7 is BToA, bit 6 Indirect, bit 4 DecrementA, bit 3 FixedA,
    // and the low bits hold mode 2.
    WC(0x4350, 0xDA);
    const SDmaChannel &d = DMA[5];
    EXPECT_EQ(d.BToA, 1);
    EXPECT_EQ(d.Indirect, 1);
    EXPECT_EQ(d.DecrementA, 1);
    EXPECT_EQ(d.FixedA, 1);
    EXPECT_EQ(d.Mode, 2);
    // The byte count and the indirect address are loaded by the same register pair, so both fields
    // must follow each write.
    WC(0x4355, 0x34);
    WC(0x4356, 0x12);
    EXPECT_EQ(d.Count, 0x1234);
    EXPECT_EQ(d.IndirectAddress, 0x1234);
    WC(0x4357, 0x7E);
    EXPECT_EQ(RC(0x4357), 0x7E);
    // The low seven bits are the line count, 0x85 & 0x7F = 5. Once is the inverse of bit 7, so it
    // is 0 here.
    WC(0x435A, 0x85);
    EXPECT_EQ(d.LineCounter, 5);
    EXPECT_EQ(d.Once, 0);
    EXPECT_EQ(RC(0x435A), 0x85);  // stored while H-DMA is off
    // Bit 5 marks channel 5 as running H-DMA. From then on $435A answers with the live counter, 5,
    // instead of the stored 0x85.
    IPPU.HDMAChannels = 0x20;
    EXPECT_EQ(RC(0x435A), 5);
    EXPECT_EQ(RC(0x4350), 0xDA);

    // Reset values: every channel register reads 0xFF, mode 255.
    TavResetDMA();
    // Channel 3 was not written in this test, so these values come from the reset. The mode bits
    // of the control register cannot produce 255.
    EXPECT_EQ(DMA[3].Mode, 255);
    EXPECT_EQ(DMA[3].FixedA, 1);
    EXPECT_EQ(RC(0x4331), 0xFF);
    EXPECT_EQ(RC(0x433B), 0xFF);
}

TEST_F(CpuPorts, UnknownRegistersAreReportedAndStored)
{
    Settings.TraceUnknownRegisters = 1;
    WC(0x4000, 0x12);
    WC(0x4250, 0x34);
    WC(0x437F, 0x56);
    EXPECT_EQ(RC(0x4250), 0x34);
    // The records keep the latest address only, so $437F has replaced $4000 and $4250.
    EXPECT_EQ(missing.UnknownCpuWrite, 0x437F);
    EXPECT_EQ(missing.UnknownCpuRead, 0x4250);
    // This has to be an ASSERT, because the checks below index the list.
    ASSERT_EQ(tav_headless_messages.size(), 4u);
    EXPECT_EQ(tav_headless_messages[0], "Unknown register register write: $12->$4000\n");
    EXPECT_EQ(tav_headless_messages[1], "Unknown register write: $34->$4250\n");
    EXPECT_EQ(tav_headless_messages[2], "Unknown register write: $56->$437F\n");
    EXPECT_EQ(tav_headless_messages[3], "Unknown register read: $4250\n");
    EXPECT_EQ(Stored(0x4000), 0x12);
    WC(0x4218, 0x99);  // results are read-only
    EXPECT_EQ(Stored(0x4218), 0x00);
}

// The two serial accesses and the read of $4100 cost 6 cycles each, 18 in all. The $42xx accesses
// after them add nothing to the counter.
TEST_F(CpuPorts, SerialPortsCostSixCycles)
{
    CPU.CycleCount = 0;
    RC(0x4016);
    WC(0x4017, 0);
    RC(0x4100);
    EXPECT_EQ(CPU.CycleCount, 18);
    RC(0x4212);
    WC(0x4202, 1);
    EXPECT_EQ(CPU.CycleCount, 18);
}

TEST_F(CpuPorts, SerialReadOfAConnectedPad)
{
    joypads[0] = 0x8A50;  // B, Up, Right, X, R
    TavUpdateJoypads();
    WC(0x4016, 1);
    // Reading with the strobe high does not advance the index, which is why it stands at 33, not
    // 34, after the loop below.
    EXPECT_EQ(RC(0x4016), 0);  // strobe high
    WC(0x4016, 0);
    std::string bits;
    // The reads walk the latched word from bit 15 down to bit 0, then from bit 31 down to bit 16.
    // Latching sets bit 31, hence the lone 1 at the start of the second half. The 33rd read comes
    // round to bit 15 again, button B.
    for (int i = 0; i < 33; i++)
        bits += static_cast<char>('0' + RC(0x4016));
    EXPECT_EQ(bits, "1000101001010000"
                    "1000000000000000"
                    "1");
    EXPECT_EQ(PPU.Port1SerialIndex, 33);

    // Only a rising strobe restarts the count; the 8-bit index wraps.
    WC(0x4016, 0);
    EXPECT_EQ(PPU.Port1SerialIndex, 33);
    PPU.Port1SerialIndex = 255;
    EXPECT_EQ(RC(0x4016), 0);  // bit 16 of the 32-bit pattern
    EXPECT_EQ(PPU.Port1SerialIndex, 0);
    EXPECT_EQ(RC(0x4016), 1);

    // An absent pad reads all zeros.
    NumControllers = 1;
    TavUpdateJoypads();
    WC(0x4016, 1);
    WC(0x4016, 0);
    int ones = 0;
    // All 32 positions are read, which shows that an absent pad lacks even the bit 31 that marks a
    // latched one.
    for (int i = 0; i < 32; i++)
        ones += RC(0x4017);
    EXPECT_EQ(ones, 0);
}

// $4218 and $421A get the first two pads, which SwapJoypads exchanges. Bit 7 of $4201 picks what
// the other two registers get, and which of the two second-port counters ends at 16 while the
// other is 0.
TEST_F(CpuPorts, AutomaticReadFillsTheResultRegisters)
{
    struct Row {
        uint8_t swap;
        uint8_t select;      // $4201 bit 7
        uint16_t expect[4];  // $4218, $421A, $421C, $421E
        uint8_t index2, tap;
    };
    const Row rows[] = {
        {0, 0x00, {0x1110, 0x2220, 0x4440, 0x5550}, 0, 16},
        {0, 0x80, {0x1110, 0x2220, 0x1110, 0x3330}, 16, 0},
        {1, 0x00, {0x2220, 0x1110, 0x4440, 0x5550}, 0, 16},
    };
    joypads[0] = 0x1110;
    joypads[1] = 0x2220;
    joypads[2] = 0x3330;
    joypads[3] = 0x4440;
    joypads[4] = 0x5550;
    WC(0x4200, 0x01);
    for (const Row &r : rows) {
        Settings.SwapJoypads = r.swap;
        // The select bit must be written before the update, because TavUpdateJoypads fills the
        // registers from the state it finds.
        WC(0x4201, r.select);
        TavUpdateJoypads();
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(RC(0x4218 + 2 * k) | RC(0x4219 + 2 * k) << 8, r.expect[k]) << k;
        EXPECT_EQ(PPU.Port1SerialIndex, 16);
        EXPECT_EQ(PPU.Port2SerialIndex, r.index2);
        EXPECT_EQ(PPU.MultiTapIndex, r.tap);
    }
    // Without bit 0 of $4200 the pads are latched but nothing is written.
    WC(0x4200, 0x00);
    joypads[0] = 0x0F00;
    TavUpdateJoypads();
    EXPECT_EQ(IPPU.LatchedPads[0], 0x80000F00u);
    // The last row swapped the pads, so the low byte left here is that of 0x2220.
    EXPECT_EQ(RC(0x4218), 0x20);  // still the last automatic read
}

TEST_F(CpuPorts, MultitapDeliversTwoPadsPerPort)
{
    Settings.MultiPlayer5 = 1;
    IPPU.ControllerConfig = CONTROLLER_MULTITAP;
    joypads[1] = 0x8000;  // pad 2: B
    joypads[2] = 0x4000;  // pad 3: Y
    joypads[3] = 0x2000;  // pad 4: Select
    joypads[4] = 0x1000;  // pad 5: Start
    TavUpdateJoypads();
    WC(0x4016, 1);
    // With the strobe high the multitap answers with bit 1 alone, unlike the plain pad, which
    // reads 0.
    EXPECT_EQ(RC(0x4017), 2);
    WC(0x4016, 0);
    WC(0x4201, 0x80);
    // Each read carries one button of two pads: bit 0 for the first, bit 1 for the second. With
    // $4201 bit 7 set these are pads 2 and 3, with it clear pads 4 and 5.
    EXPECT_EQ(RC(0x4017), 1);  // B of pad 2, nothing of pad 3
    EXPECT_EQ(RC(0x4017), 2);  // Y of pad 3
    WC(0x4201, 0x00);
    EXPECT_EQ(RC(0x4017), 0);
    EXPECT_EQ(RC(0x4017), 0);
    EXPECT_EQ(RC(0x4017), 1);  // Select of pad 4
    EXPECT_EQ(RC(0x4017), 2);  // Start of pad 5
    // Each pair has its own counter: two reads moved the first and four the second. Changing the
    // select line resets neither.
    EXPECT_EQ(PPU.Port2SerialIndex, 2);
    EXPECT_EQ(PPU.MultiTapIndex, 4);
}

// The step moves on through configurations 0 to 4 and skips those whose device is not allowed. 0
// needs the multitap, 2 and 3 the mouse, 4 the Super Scope, while 1 is open to all and so ends any
// search. Values outside the range, such as 9 or -1, give 1.
TEST_F(CpuPorts, ControllerConfigurationSteps)
{
    struct Row {
        uint8_t mouse, scope, tap;
        int32_t from, to;
    };
    // clang-format off
    const Row rows[] = {
        {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {1, 0, 0, 1, 2}, {0, 1, 0, 1, 4}, {0, 0, 1, 1, 0},
        {1, 0, 0, 2, 3}, {0, 1, 0, 2, 4}, {0, 0, 0, 3, 1}, {0, 1, 0, 3, 4}, {0, 0, 1, 4, 0},
        {0, 0, 0, 4, 1}, {1, 1, 1, 9, 1}, {1, 1, 1, -1, 1},
    };
    // clang-format on
    for (const Row &r : rows) {
        Settings.Mouse = r.mouse;
        Settings.SuperScope = r.scope;
        Settings.MultiPlayer5 = r.tap;
        IPPU.ControllerConfig = r.from;
        TavNextController();
        EXPECT_EQ(IPPU.ControllerConfig, r.to) << r.from << " m" << int(r.mouse) << " s" << int(r.scope);
    }
    // The reset picks the first allowed configuration from the setting.
    struct Start {
        int32_t first;
        uint8_t tap;
        int32_t config;
    };
    // A first choice that is not allowed moves on to the next that is: 3 without mouse or scope
    // ends at 1, and 5 with the multitap wraps to 0.
    const Start starts[] = {{0, 0, 1}, {0, 1, 0}, {1, 1, 1}, {3, 0, 1}, {5, 1, 0}};
    for (const Start &s : starts) {
        Settings.Mouse = Settings.SuperScope = 0;
        Settings.MultiPlayer5 = s.tap;
        Settings.FirstController = s.first;
        TavResetPPU();
        EXPECT_EQ(IPPU.ControllerConfig, s.config) << s.first;
    }
}

TEST_F(CpuPorts, MouseStrobeCyclesSensitivity)
{
    IPPU.ControllerConfig = CONTROLLER_MOUSE_PORT1;
    // The strobe stays high for the whole test, since it is in that state that a read steps the
    // sensitivity: 0, 1, 2 and back to 0.
    WC(0x4016, 1);
    RC(0x4016);
    RC(0x4016);
    EXPECT_EQ(PPU.MouseSensitivity[0], 2);
    RC(0x4016);
    EXPECT_EQ(PPU.MouseSensitivity[0], 0);
    RC(0x4017);
    EXPECT_EQ(PPU.MouseSensitivity[0], 0);
    // With the pads swapped, the mouse of port 1 answers on $4017, so the read that had no effect
    // above now steps it.
    Settings.SwapJoypads = 1;
    RC(0x4017);
    EXPECT_EQ(PPU.MouseSensitivity[0], 1);

    // The host has no mouse to offer: the reports stay as they were.
    IPPU.LatchedPads[0] = 0x1234;
    TavProcessMouse(0);
    TavProcessMouse(5);
    EXPECT_EQ(IPPU.LatchedPads[0], 0x1234u);
}

}  // namespace
