// Picture-unit ports through TavSetPPU/TavGetPPU after a machine reset.
#include "tests/support/port_machine.h"

#include <cstdlib>

namespace {

using PpuPorts = PortMachine;

// Each write becomes the high byte and the byte written just before it the low one, with no
// first-or-second phase to track. 0x12 then 0x34 gives 0x3412, and a single 0x05 after that slides
// 0x34 down to give 0x0534.
TEST_F(PpuPorts, ScrollLatchesTakeThePreviousWriteAsLowByte)
{
    struct Row {
        uint16_t address;
        int layer;
        bool vertical;
    };
    const Row rows[] = {
        {0x210D, 0, false}, {0x210E, 0, true}, {0x210F, 1, false}, {0x2110, 1, true},
        {0x2111, 2, false}, {0x2112, 2, true}, {0x2113, 3, false}, {0x2114, 3, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.address);
        auto value = [&] { return r.vertical ? PPU.BG[r.layer].VOffset : PPU.BG[r.layer].HOffset; };
        W(r.address, 0x12);
        W(r.address, 0x34);
        EXPECT_EQ(value(), 0x3412);
        W(r.address, 0x05);
        EXPECT_EQ(value(), 0x0534);
        EXPECT_EQ(R(r.address), 0x05);
    }
    // Eight reads leave a 1 here, so the field marks that such a read happened and does not count
    // them.
    EXPECT_EQ(missing.BgOffsetRead, 1);
}

TEST_F(PpuPorts, Mode7LatchesAndSignedProduct)
{
    struct Row {
        uint8_t a_lo, a_hi, b;
        uint8_t p0, p1, p2;
    };
    const Row rows[] = {
        {0x00, 0x01, 0xFF, 0x00, 0xFF, 0xFF},  // 256 x -1
        {0xFE, 0xFF, 0x03, 0xFA, 0xFF, 0xFF},  // -2 x 3
        {0xFF, 0x7F, 0x7F, 0x81, 0x7F, 0x3F},  // 32767 x 127
        {0x00, 0x80, 0x80, 0x00, 0x00, 0x40},  // -32768 x -128
    };
    for (const Row &r : rows) {
        W(0x211B, r.a_lo);
        W(0x211B, r.a_hi);
        // One write to $211C is enough for the product: M7A as a signed 16-bit number times this
        // byte as a signed 8-bit one. $2134 to $2136 give its 24 bits, lowest first, so 256 x -1 =
        // 0xFFFF00 reads as 00, FF, FF.
        W(0x211C, r.b);
        EXPECT_EQ(PPU.M7A, static_cast<int16_t>(r.a_hi << 8 | r.a_lo));
        EXPECT_EQ(R(0x2134), r.p0);
        EXPECT_EQ(R(0x2135), r.p1);
        EXPECT_EQ(R(0x2136), r.p2);
    }
    // The other four matrix registers latch the same way.
    const uint16_t others[] = {0x211D, 0x211E, 0x211F, 0x2120};
    const int16_t *fields[] = {&PPU.M7C, &PPU.M7D, &PPU.M7X, &PPU.M7Y};
    for (int i = 0; i < 4; i++) {
        W(others[i], 0xCD);
        W(others[i], 0xAB);
        // The fields are signed, so without the cast 0xABCD would come back negative and never
        // match.
        EXPECT_EQ(static_cast<uint16_t>(*fields[i]), 0xABCD);
    }
}

TEST_F(PpuPorts, BrightnessAndForcedBlankOnlyWhenTheStoredByteChanges)
{
    // Reset leaves forced blank on but the stored byte 0: writing 0 again
    // is no change at all.
    ASSERT_EQ(PPU.ForcedBlank, 1);
    IPPU.PaletteChanged = 0;
    W(0x2100, 0x00);
    EXPECT_EQ(PPU.ForcedBlank, 1);
    EXPECT_EQ(IPPU.PaletteChanged, 0);

    // The register acts on the bits that differ from the stored byte. 0x0F differs from 0 in the
    // brightness bits alone, so the level changes while the forced blank left by reset stays on.
    W(0x2100, 0x0F);
    EXPECT_EQ(PPU.Brightness, 15);
    EXPECT_EQ(PPU.ForcedBlank, 1);
    EXPECT_EQ(IPPU.FrameBrightness, 15);
    EXPECT_EQ(IPPU.PaletteChanged, 1);
    EXPECT_EQ(IPPU.BrightnessRow, mul_brightness[15]);

    IPPU.PaletteChanged = 0;
    // 3 is a marker. 0x8F has the same brightness bits as the 0x0F before it, so FrameBrightness
    // must not be rewritten, yet the change in bit 7 still marks the palette.
    IPPU.FrameBrightness = 3;
    W(0x2100, 0x8F);  // only bit 7 differs
    EXPECT_EQ(PPU.ForcedBlank, 1);
    EXPECT_EQ(IPPU.PaletteChanged, 1);
    EXPECT_EQ(PPU.Brightness, 15);
    EXPECT_EQ(IPPU.FrameBrightness, 3);

    // Forced blank can be cleared now because the stored byte has bit 7 set. Hence a program has
    // to write a value with bit 7 on before one with it off can start the picture.
    W(0x2100, 0x05);
    EXPECT_EQ(PPU.ForcedBlank, 0);
    EXPECT_EQ(PPU.Brightness, 5);
    EXPECT_EQ(IPPU.FrameBrightness, 5);
    EXPECT_EQ(R(0x2100), 0x05);
}

// A flush draws the waiting lines with the old register values before a new one takes over; it
// shows here as BandStart moving from 3 up to BandEnd, 9. Scroll and matrix writes need none,
// since each line keeps its own copy of those values.
TEST_F(PpuPorts, BandFlushOnlyForChangedPictureRegisters)
{
    struct Row {
        uint16_t address;
        uint8_t sixteen;
        bool flushes;
    };
    // clang-format off
    const Row rows[] = {
        {0x2105, 0, true},  {0x2101, 0, true},  {0x2107, 0, true},  {0x211A, 0, true}, {0x2126, 0, true},
        {0x2131, 0, true},  {0x2132, 0, true},  {0x2104, 0, true},  {0x2122, 1, true}, {0x2122, 0, false},
        {0x210D, 0, false}, {0x211B, 0, false}, {0x2133, 0, true}, {0x2118, 0, false}, {0x2115, 0, false},
    };
    // clang-format on
    for (const Row &r : rows) {
        SCOPED_TRACE(r.address);
        // The palette port flushes with 16-bit pixels alone: they hold finished colours, while
        // 8-bit pixels hold palette indexes that stay valid.
        Settings.Sixteen = r.sixteen;
        // These writes could flush a band themselves, so they come before the band is set up. They
        // point the sprite and palette ports at entry 0, and zeroing those entries makes 0x81 a
        // real change in each row.
        W(0x2102, 0);
        W(0x2103, 0);
        W(0x2121, 0);
        PPU.CGRAM[0] = 0;
        PPU.OAMData[0] = 0;
        IPPU.BandStart = 3;
        IPPU.BandEnd = 9;
        W(r.address, 0x81);
        EXPECT_EQ(IPPU.BandStart, r.flushes ? 9u : 3u);
        // The same byte again changes nothing, so nothing is drawn.
        if (r.address != 0x2104 && r.address != 0x2122) {
            // $2104 and $2122 are left out of this part because their position moves on with each
            // write, so the same byte would reach a different place and could be a change.
            IPPU.BandStart = 3;
            W(r.address, 0x81);
            EXPECT_EQ(IPPU.BandStart, 3u);
        }
    }
    // Without a pending band a change draws nothing either.
    IPPU.BandStart = IPPU.BandEnd = 4;
    W(0x2105, 0x02);
    EXPECT_EQ(IPPU.BandStart, 4u);
}

TEST_F(PpuPorts, VramTraceLine)
{
    // The numbers in brackets are the step and remap codes taken from $2115, not the step itself:
    // 0x80 prints (0,0) although the address moves by one. The address shown is the one before the
    // step, so the second line has $1235.
    Settings.TraceVram = 1;
    W(0x2115, 0x09);  // step 32 but remap code 2, so step 1
    SetVramAddress(0x1234);
    testing::internal::CaptureStdout();
    W(0x2118, 0x01);
    W(0x2119, 0x02);  // not the incrementing access: no line
    W(0x2115, 0x80);
    W(0x2119, 0x03);
    // This write steps the address and would print a line, so DmaActive is the one thing that
    // silences it.
    CPU.DmaActive = 1;
    W(0x2119, 0x04);
    CPU.DmaActive = 0;
    TavVramWriteHigh(0x05);  // DMA's path never traces
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VRAM write byte: $1234 (1,2)\n"
                                                      "VRAM write word: $1235 (0,0)\n");
    // The line has a buffer of its own: the shared text is left alone.
    snprintf(String, sizeof String, "in use");
    testing::internal::CaptureStdout();
    W(0x2119, 0x06);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(String, "in use");
}

TEST_F(PpuPorts, BrightnessTableRoundsToNearest)
{
    // An entry is colour * level / 15, rounded. Since 15 is odd no product falls exactly on a
    // half, so there is no tie to settle.
    EXPECT_EQ(mul_brightness[15][31], 31);
    EXPECT_EQ(mul_brightness[0][31], 0);
    EXPECT_EQ(mul_brightness[7][31], 14);  // 14.47
    EXPECT_EQ(mul_brightness[8][31], 17);  // 16.53
    EXPECT_EQ(mul_brightness[1][8], 1);    // 0.53
    EXPECT_EQ(mul_brightness[1][7], 0);    // 0.47
}

TEST_F(PpuPorts, VramAddressStepsOnTheIncrementingAccess)
{
    // Bit 7 of the mode picks the port that steps the address: $2118 when clear, $2119 when set.
    // The low two bits pick the distance, where codes 2 and 3 both mean 128. Neither affects where
    // the byte lands: word 0x1000 is byte 0x2000, plus one for the high port.
    struct Row {
        uint8_t mode;   // $2115
        uint16_t data;  // port written
        uint16_t step;  // address change per write
    };
    // clang-format off
    const Row rows[] = {
        {0x00, 0x2118, 1}, {0x00, 0x2119, 0}, {0x80, 0x2119, 1},   {0x80, 0x2118, 0},
        {0x01, 0x2118, 32}, {0x82, 0x2119, 128}, {0x83, 0x2119, 128},
    };
    // clang-format on
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        W(0x2115, r.mode);
        SetVramAddress(0x1000);
        W(r.data, 0x5A);
        EXPECT_EQ(PPU.VramAddress, 0x1000 + r.step);
        EXPECT_EQ(Memory.VRAM[0x2000 + (r.data == 0x2119)], 0x5A);
        // The address ports read back the moving address, not the bytes last written to them.
        EXPECT_EQ(R(0x2116), (0x1000 + r.step) & 0xFF);
        EXPECT_EQ(R(0x2117), (0x1000 + r.step) >> 8);
    }
    // The address wraps at 16 bits.
    W(0x2115, 0x80);
    // Word 0xFFFF doubled is 0x1FFFE, which comes down to byte 0xFFFE in 64 KB. In mode 0x80 the
    // low write does not step, so both bytes reach the same word before the address goes to 0.
    SetVramAddress(0xFFFF);
    W(0x2118, 1);
    W(0x2119, 2);
    EXPECT_EQ(Memory.VRAM[0xFFFE], 1);
    EXPECT_EQ(Memory.VRAM[0xFFFF], 2);
    EXPECT_EQ(PPU.VramAddress, 0);
}

TEST_F(PpuPorts, VramRemapping)
{
    // Remapping rotates the low 8, 9 or 10 address bits left by three for codes 1, 2 and 3, and
    // leaves the bits above alone. With code 1, 0x0121 keeps its 0x100 while 0x21 turns into 0x09,
    // giving 0x109.
    struct Row {
        uint8_t mode;
        uint16_t address;
        uint32_t word;  // where the byte lands
    };
    // clang-format off
    const Row rows[] = {
        {0x04, 0x0001, 8},  {0x04, 0x0020, 1},   {0x04, 0x0121, 0x109},
        {0x08, 0x0040, 1},  {0x08, 0x0001, 8},   {0x0C, 0x0080, 1},
        {0x0C, 0x0201, 12}, {0x0C, 0xFFFF, 0xFFFF},
    };
    // clang-format on
    for (const Row &r : rows) {
        SCOPED_TRACE(r.address);
        memset(Memory.VRAM, 0, 0x10000);
        W(0x2115, r.mode);
        EXPECT_EQ(PPU.VramIncrement, 1);
        SetVramAddress(r.address);
        W(0x2118, 0xA5);
        EXPECT_EQ(Memory.VRAM[(2 * r.word) & 0xFFFF], 0xA5);
        // The counter itself steps in unmapped form; remapping applies to each access afresh. The
        // cast lets 0xFFFF wrap to 0.
        EXPECT_EQ(PPU.VramAddress, static_cast<uint16_t>(r.address + 1));
    }
    // Remap code 0 turns it off again.
    W(0x2115, 0x00);
    EXPECT_EQ(PPU.VramRemapCount, 0);
    // The last code in use stays recorded; switching remapping off does not clear it.
    EXPECT_EQ(missing.VramFullGraphic, 3);
}

TEST_F(PpuPorts, VramWriteClearsTheMarksOfItsTiles)
{
    memset(marks2, 1, 4096);
    memset(marks4, 1, 2048);
    memset(marks8, 1, 1024);
    W(0x2115, 0x80);
    // The three arrays divide the same 64 KB into units of 16, 32 and 64 bytes, so one byte
    // belongs to a unit in each. Byte 0x247 lies in units 0x24, 0x12 and 9.
    SetVramAddress(0x0123);  // byte offsets 0x246, 0x247
    W(0x2119, 0xFF);
    EXPECT_EQ(marks2[0x247 >> 4], 0);
    EXPECT_EQ(marks4[0x247 >> 5], 0);
    EXPECT_EQ(marks8[0x247 >> 6], 0);
    // Counting the cleared marks shows that the neighbouring tiles keep theirs.
    int cleared = 0;
    for (int i = 0; i < 4096; i++)
        cleared += marks2[i] == 0;
    EXPECT_EQ(cleared, 1);
}

// After an address write, reads return the word at that address until the first step; from then on
// they return the word before the current address. That is why A0 and A1 come out twice: the
// address is 0x101 by then, and the word before it is 0x100 again.
TEST_F(PpuPorts, VramReadsReturnThePrefetchedWord)
{
    for (int i = 0; i < 8; i++)
        Memory.VRAM[0x200 + i] = static_cast<uint8_t>(0xA0 + i);
    W(0x2115, 0x80);
    SetVramAddress(0x100);
    // Primed by the address write: the word at the address itself.
    EXPECT_EQ(R(0x2139), 0xA0);
    EXPECT_EQ(R(0x213A), 0xA1);
    EXPECT_EQ(PPU.VramAddress, 0x101);
    // From then on the word fetched before the step.
    EXPECT_EQ(R(0x2139), 0xA0);
    EXPECT_EQ(R(0x213A), 0xA1);
    EXPECT_EQ(R(0x2139), 0xA2);
    EXPECT_EQ(R(0x213A), 0xA3);
    EXPECT_EQ(PPU.VramAddress, 0x103);

    // With remapping the previous word is taken from the remapped a - 1,
    // one word further back.
    W(0x2115, 0x84);
    SetVramAddress(0x0002);
    Memory.VRAM[2 * 8 - 2] = 0x77;  // remap(1) = 8
    Memory.VRAM[2 * 8 - 1] = 0x78;
    EXPECT_EQ(R(0x213A), 0x00);  // primed: word 2, unmapped
    EXPECT_EQ(R(0x2139), 0x00);
    EXPECT_EQ(PPU.VramAddress, 3);
    SetVramAddress(0x0002);
    // Cleared by hand because a read that steps would clear it too, but would also move the
    // address away from 2.
    IPPU.VramReadPrimed = 0;
    EXPECT_EQ(R(0x2139), 0x77);
    EXPECT_EQ(missing.VramRead, 1);
}

TEST_F(PpuPorts, OamLowTableDecodesSpriteWords)
{
    // $2102 counts words and a sprite takes two of them in this table, so 2 is sprite 1. In its
    // last byte, 0x3B, bit 0 is name bit 8, bits 1 to 3 are palette 5, bits 4 and 5 are priority
    // 3, and the two flip bits on top are clear.
    W(0x2102, 0x02);  // sprite 1
    W(0x2103, 0x00);
    const uint8_t bytes[] = {0x34, 0x56, 0x78, 0x3B};
    for (uint8_t b : bytes)
        W(0x2104, b);
    const SSpriteAttr &s = PPU.OBJ[1];
    EXPECT_EQ(s.HPos, 0x34);
    EXPECT_EQ(s.VPos, 0x56);
    EXPECT_EQ(s.Name, 0x178);
    EXPECT_EQ(s.Palette, 5);
    EXPECT_EQ(s.Priority, 3);
    EXPECT_EQ(s.HFlip, 0);
    EXPECT_EQ(s.VFlip, 0);
    EXPECT_EQ(PPU.OAMAddr, 4);
    EXPECT_EQ(PPU.OamWritePhase, 0);
    EXPECT_EQ(PPU.OAMData[4], 0x34);
    EXPECT_EQ(PPU.OAMData[7], 0x3B);

    // Word 3 is the second half of sprite 1, so its position is left alone. s is a reference and
    // shows the new values.
    W(0x2102, 0x03);
    W(0x2104, 0x00);
    W(0x2104, 0xC0);
    EXPECT_EQ(s.Name, 0x000);
    EXPECT_EQ(s.HFlip, 1);
    EXPECT_EQ(s.VFlip, 1);
    EXPECT_EQ(s.Palette, 0);
}

TEST_F(PpuPorts, OamHighTableSetsXBit8AndSize)
{
    // Each sprite has two bits here, X bit 8 below and size above. X is a signed nine-bit number,
    // so setting bit 8 takes 256 away and keeps the low byte: 0x44 becomes -188.
    PPU.OBJ[5].HPos = 0x44;
    W(0x2102, 0x00);
    W(0x2103, 0x01);  // address 256: sprites 0-7
    W(0x2104, 0x36);  // sprites 0-3: 10 01 11 00 from the low bits up
    W(0x2104, 0x04);  // sprites 4-7: sprite 5 gets X bit 8
    EXPECT_EQ(PPU.OBJ[0].HPos, 0);
    EXPECT_NE(PPU.OBJ[0].Size, 0);
    EXPECT_EQ(PPU.OBJ[1].HPos, -256);
    EXPECT_EQ(PPU.OBJ[1].Size, 0);
    EXPECT_EQ(PPU.OBJ[2].HPos, -256);
    EXPECT_NE(PPU.OBJ[2].Size, 0);
    EXPECT_EQ(PPU.OBJ[3].HPos, 0);
    EXPECT_EQ(PPU.OBJ[5].HPos, 0x44 - 256);
    EXPECT_EQ(PPU.OAMAddr, 257);

    // The last high-table word covers sprites 120-127.
    W(0x2102, 0x0F);
    W(0x2103, 0x01);
    W(0x2104, 0x00);
    W(0x2104, 0x40);
    EXPECT_EQ(PPU.OBJ[127].HPos, -256);
    EXPECT_EQ(PPU.OAMAddr, 272);
}

TEST_F(PpuPorts, OamWritesPastTheHighTableAreDropped)
{
    W(0x2102, 0x00);
    W(0x2103, 0x00);
    // The low table has 512 bytes and the high one 32, together 544 bytes or 272 words, so this
    // loop fills sprite memory exactly.
    for (int i = 0; i < 544; i++)
        W(0x2104, static_cast<uint8_t>(i | 1));
    EXPECT_EQ(PPU.OAMAddr, 272);
    EXPECT_EQ(PPU.OamWritePhase, 0);
    // The port remembers the byte as its last value, but the phase must stay put as well as the
    // address: a phase that flipped here would let the next write step past 272.
    W(0x2104, 0xEE);  // the 545th
    EXPECT_EQ(PPU.OAMAddr, 272);
    EXPECT_EQ(PPU.OamWritePhase, 0);
    EXPECT_EQ(Stored(0x2104), 0xEE);
    EXPECT_EQ(PPU.OAMData[543], static_cast<uint8_t>(543 | 1));
}

TEST_F(PpuPorts, OamReadsStepAndStayInsideSpriteMemory)
{
    W(0x2102, 0x00);
    W(0x2103, 0x00);
    W(0x2104, 0x11);
    W(0x2104, 0x22);
    W(0x2102, 0x00);
    EXPECT_EQ(R(0x2138), 0x11);
    EXPECT_EQ(R(0x2138), 0x22);
    EXPECT_EQ(PPU.OAMAddr, 1);
    EXPECT_EQ(missing.OamRead, 1);

    // Address 271 reads the last two bytes, then wraps to 0.
    PPU.OAMData[542] = 0x42;
    PPU.OAMData[543] = 0x43;
    W(0x2102, 0x0F);
    W(0x2103, 0x01);
    EXPECT_EQ(R(0x2138), 0x42);
    EXPECT_EQ(R(0x2138), 0x43);
    EXPECT_EQ(PPU.OAMAddr, 0);

    // $2102/$2103 can point far past the 544 bytes.
    W(0x2102, 0xFF);
    // Word 0x1FF would be byte 1022 of a 544-byte table, so both reads give 0 instead of indexing
    // it, and the address returns to 0.
    W(0x2103, 0x01);
    EXPECT_EQ(R(0x2103), 0x01);
    EXPECT_EQ(R(0x2102), 0xFF);
    EXPECT_EQ(R(0x2138), 0);
    EXPECT_EQ(R(0x2138), 0);
    EXPECT_EQ(PPU.OAMAddr, 0);
}

TEST_F(PpuPorts, OamAddressReloadAndPriorityRotation)
{
    W(0x2102, 0x85);
    EXPECT_EQ(PPU.OamAddrReload, 0x85);
    EXPECT_EQ(PPU.FirstSpriteIndex, 0);
    // Bit 0 adds address bit 8, making 0x185, and bit 7 turns on priority rotation. The first
    // sprite is then the low seven bits of the $2102 value, so 0x85 gives 5; until that bit is set
    // the index stays 0.
    W(0x2103, 0x81);
    EXPECT_EQ(PPU.OAMAddr, 0x185);
    EXPECT_EQ(PPU.OamAddrReload, 0x185);
    EXPECT_EQ(PPU.FirstSpriteIndex, 0x05);
    EXPECT_EQ(R(0x2103), 0x81);
    // A write to $2102 clears address bit 8, so $2103 has to be written second to reach the upper
    // words. The rotation bit does survive, and the first sprite follows the new value at once.
    W(0x2102, 0x9A);
    EXPECT_EQ(PPU.FirstSpriteIndex, 0x1A);
    EXPECT_EQ(PPU.OAMAddr, 0x9A);
    EXPECT_EQ(missing.SpritePriorityRotation, 1);
}

TEST_F(PpuPorts, CgramWritePhasesAndAddressWrap)
{
    W(0x2121, 0xFF);
    // A colour takes two writes, low byte first, and the address moves after the second one.
    W(0x2122, 0x34);
    EXPECT_EQ(PPU.CgramAddress, 0xFF);
    W(0x2122, 0xF2);  // bit 7 is dropped
    EXPECT_EQ(PPU.CGRAM[255], 0x7234);
    EXPECT_EQ(PPU.CgramAddress, 0);
    EXPECT_EQ(R(0x2121), 0);

    W(0x2121, 0xFF);
    EXPECT_EQ(R(0x213B), 0x34);
    EXPECT_EQ(R(0x213B), 0x72);
    EXPECT_EQ(PPU.CgramAddress, 0);
    EXPECT_EQ(missing.CgramRead, 1);

    // An unchanged colour still steps the address.
    IPPU.PaletteChanged = 0;
    W(0x2121, 0xFF);
    W(0x2122, 0x34);
    W(0x2122, 0x72);
    // An equal colour must not cause a palette refresh, but skipping the step as well would put
    // the colours that follow one entry too low.
    EXPECT_EQ(IPPU.PaletteChanged, 0);
    EXPECT_EQ(PPU.CgramAddress, 0);
}

TEST_F(PpuPorts, CgramWritesScaleColoursWithSixteenBitPixels)
{
    Settings.Sixteen = 1;
    W(0x2100, 0x0F);
    W(0x2121, 0x10);
    W(0x2122, 0x1F);  // red 31
    W(0x2122, 0x7C);  // blue 31
    EXPECT_EQ(IPPU.ScaledRed[0x10], 31u);
    EXPECT_EQ(IPPU.ScaledGreen[0x10], 0u);
    EXPECT_EQ(IPPU.ScaledBlue[0x10], 31u);
    W(0x2100, 0x07);
    // The scaled tables keep the old brightness until this call, so the checks need it. Level 7
    // turns 31 into 14, the same entry that mul_brightness[7][31] holds.
    TavRefreshColours();  // a brightness change is applied at the next band flush
    EXPECT_EQ(IPPU.ScaledRed[0x10], 14u);
    EXPECT_EQ(IPPU.ScaledBlue[0x10], 14u);
}

TEST_F(PpuPorts, ResetPaletteIsAColourCube)
{
    // The index is split into red in bits 0 to 2, green in bits 3 to 5 and blue in bits 6 and 7,
    // scaled by 4, 4 and 8. 0xFF gives 7 * 4, 7 * 4 and 3 * 8; 0x09 gives 4, 4 and 0.
    const uint16_t e = PPU.CGRAM[0xFF];
    EXPECT_EQ(e & 31, 28);
    EXPECT_EQ((e >> 5) & 31, 28);
    EXPECT_EQ((e >> 10) & 31, 24);
    EXPECT_EQ(PPU.CGRAM[0x09], 4 | (4 << 5));
    EXPECT_EQ(IPPU.NativeColours[0x42], 0x42);
    EXPECT_EQ(IPPU.ControllerConfig, CONTROLLER_PADS);
    EXPECT_EQ(PPU.HIrqCycle, 1363);
    EXPECT_EQ(PPU.VisibleLines, 224);
    EXPECT_EQ(PPU.W1Left, 1);
    EXPECT_EQ(PPU.W1Inside[5], 1);
}

TEST_F(PpuPorts, CounterLatchAndReadPhases)
{
    CPU.VLine = 0x123;
    // The horizontal count is the cycle count divided by four, so 681 latches 170. The read that
    // latches also acknowledges both timer interrupts.
    CPU.CycleCount = 681;
    CPU.IrqSources = IRQ_HTIMER | IRQ_VTIMER;
    CPU.RunFlags = RUNFLAG_IRQ_PENDING;
    EXPECT_EQ(R(0x2137), 0);
    EXPECT_EQ(PPU.LatchedH, 170);
    EXPECT_EQ(PPU.LatchedV, 0x123);
    EXPECT_EQ(PPU.BeamLatched, 1);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(CPU.RunFlags, 0u);

    EXPECT_EQ(R(0x213C), 170);
    EXPECT_EQ(R(0x213C), 0);
    EXPECT_EQ(R(0x213D), 0x23);
    // $213D has been read once and would give its high part next. Reading the status port sends it
    // back to the low part, hence 0x23 a second time.
    R(0x213F);  // resets both phases
    EXPECT_EQ(R(0x213D), 0x23);
    EXPECT_EQ(R(0x213D), 0x01);

    // A source other than the timers keeps the IRQ pending.
    CPU.IrqSources = IRQ_SA1 | IRQ_VTIMER;
    CPU.RunFlags = RUNFLAG_IRQ_PENDING;
    R(0x2137);
    EXPECT_EQ(CPU.IrqSources, IRQ_SA1);
    EXPECT_EQ(CPU.RunFlags, RUNFLAG_IRQ_PENDING);
}

TEST_F(PpuPorts, StatusReadShowsPalAndLightGunBits)
{
    EXPECT_EQ(R(0x213F), 0x00);
    Settings.PalTiming = 1;
    EXPECT_EQ(R(0x213F), 0x10);
    // Set directly because a write through the port is not stored. The status read joins this byte
    // with the PAL bit, 0x40 | 0x10 = 0x50.
    Memory.RegRAM[0x213F] = 0x40;
    EXPECT_EQ(R(0x213F), 0x50);
    W(0x213F, 0xFF);  // $2134-$213F are not stored
    EXPECT_EQ(Stored(0x213F), 0x40);
    EXPECT_EQ(R(0x213E), 0);
}

TEST_F(PpuPorts, SoundPortsRepeatEveryFourAddresses)
{
    // The low two address bits select the port, so $2145 is port 1 and $217F port 3, while the
    // register copy is kept under the full address.
    W(0x2140, 0x11);
    W(0x2145, 0x22);
    W(0x217F, 0x33);
    EXPECT_EQ(IAPU.RAM[0xF4], 0x11);
    EXPECT_EQ(IAPU.RAM[0xF5], 0x22);
    EXPECT_EQ(IAPU.RAM[0xF7], 0x33);
    EXPECT_EQ(IAPU.Running, 1);
    EXPECT_EQ(Stored(0x2145), 0x22);

    // The two directions are separate: writes go to the sound CPU's memory at 0xF4 to 0xF7 and
    // reads come from OutPorts, so a program does not read its own byte back.
    APU.OutPorts[2] = 0xAB;
    EXPECT_EQ(R(0x2142), 0xAB);
    EXPECT_EQ(R(0x2176), 0xAB);
    EXPECT_EQ(CPU.SkipNextBranch, 0);
}

TEST_F(PpuPorts, SoundPortsWithoutTheSoundCpu)
{
    Settings.APUEnabled = 0;
    struct Row {
        uint8_t skip;
        uint8_t marks;
    };
    // With the sound CPU off, reading a port sets SkipNextBranch for skip values 0, 1 and 3, and
    // leaves it clear for 2, 4 and 255.
    const Row rows[] = {{0, 1}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {255, 0}};
    W(0x2141, 0x5C);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.skip);
        Settings.SoundSkip = r.skip;
        CPU.SkipNextBranch = 0;
        // Reads answer with either the byte last written or a random one, and 64 of them are
        // enough to meet both. The fixed seed gives each row the same sequence; a random value
        // that happens to be 0x5C counts as stored.
        srand(7);
        bool stored = false, random = false;
        for (int i = 0; i < 64; i++) {
            const uint8_t v = R(0x2141);
            (v == 0x5C ? stored : random) = true;
        }
        EXPECT_EQ(CPU.SkipNextBranch, r.marks);
        EXPECT_TRUE(stored);
        EXPECT_TRUE(random);
        EXPECT_EQ(IAPU.Running, 0);
    }
}

TEST_F(PpuPorts, WorkRamPort)
{
    // The three registers form a 17-bit address. Two writes fill the last two bytes of the 128 KB,
    // after which the address wraps and the third byte lands at 0.
    W(0x2181, 0xFE);
    W(0x2182, 0xFF);
    W(0x2183, 0xFF);  // only bit 0 counts
    EXPECT_EQ(PPU.WramAddress, 0x1FFFEu);
    W(0x2180, 0x61);
    W(0x2180, 0x62);
    W(0x2180, 0x63);
    EXPECT_EQ(Memory.RAM[0x1FFFE], 0x61);
    EXPECT_EQ(Memory.RAM[0x1FFFF], 0x62);
    EXPECT_EQ(Memory.RAM[0x00000], 0x63);
    EXPECT_EQ(PPU.WramAddress, 1u);

    // Written in the opposite order this time: each register replaces its own bits and leaves the
    // others.
    W(0x2183, 0x00);
    W(0x2182, 0x00);
    W(0x2181, 0x00);
    EXPECT_EQ(R(0x2180), 0x63);
    EXPECT_EQ(R(0x2180), 0x55);  // reset fills work RAM with 0x55
    EXPECT_EQ(PPU.WramAddress, 2u);
    EXPECT_EQ(R(0x2181), 0x00);
    EXPECT_EQ(missing.WramRead, 1);
}

TEST_F(PpuPorts, ReadOnlyRangeIsNotStored)
{
    W(0x2134, 0x99);
    W(0x2139, 0x99);
    EXPECT_EQ(Stored(0x2134), 0);
    EXPECT_EQ(Stored(0x2139), 0);
    W(0x2050, 0x99);  // below $2100: stored only
    EXPECT_EQ(Stored(0x2050), 0x99);
    EXPECT_EQ(R(0x2190), 1);
}

TEST_F(PpuPorts, LayerAndWindowRegisters)
{
    W(0x2105, 0x59);  // mode 1, BG3 priority, large tiles on BG1 and BG3
    EXPECT_EQ(PPU.BGMode, 1);
    EXPECT_EQ(PPU.BG3Priority, 1);
    EXPECT_EQ(PPU.BG[0].LargeTiles, 1);
    EXPECT_EQ(PPU.BG[1].LargeTiles, 0);
    EXPECT_EQ(PPU.BG[2].LargeTiles, 1);
    EXPECT_EQ(missing.Modes[1], 1);

    // The high nibble is the size less one, so 3 means 4, and the low nibble has one enable bit
    // per layer. The enable bits count only while the size is above 1.
    W(0x2106, 0x35);  // size 4 on BG1 and BG3
    EXPECT_EQ(PPU.MosaicSize, 4);
    EXPECT_EQ(PPU.MosaicOn[0], 1);
    EXPECT_EQ(PPU.MosaicOn[1], 0);
    EXPECT_EQ(PPU.MosaicOn[2], 1);
    W(0x2106, 0x05);  // size 1 turns mosaic off everywhere
    EXPECT_EQ(PPU.MosaicOn[0], 0);

    // The low two bits are the map size and the rest the address in steps of 0x400. 0xFC would
    // give 0xFC00, but the top bit is dropped, leaving 0x7C00.
    W(0x2109, 0xFE);
    EXPECT_EQ(PPU.BG[2].MapSize, 2);
    EXPECT_EQ(PPU.BG[2].MapAddress, 0x7C00);
    W(0x210C, 0x75);
    EXPECT_EQ(PPU.BG[2].TileAddress, 0x5000);
    EXPECT_EQ(PPU.BG[3].TileAddress, 0x7000);

    PPU.ClipStale = 0;
    // Each layer has four bits, from the lowest up: invert and enable for window 1, then the same
    // for window 2. The Inside fields hold the opposite of the invert bit, so 0 means inverted.
    W(0x2124, 0x3E);  // BG3: window 1 on, 2 on and inverted; BG4: window 1 on and inverted
    EXPECT_EQ(PPU.W1Enable[2], 1);
    EXPECT_EQ(PPU.W1Inside[2], 1);
    EXPECT_EQ(PPU.W2Enable[2], 1);
    EXPECT_EQ(PPU.W2Inside[2], 0);
    EXPECT_EQ(PPU.W1Enable[3], 1);
    EXPECT_EQ(PPU.W1Inside[3], 0);
    EXPECT_EQ(PPU.W2Enable[3], 0);
    EXPECT_EQ(PPU.ClipStale, 1);
    W(0x212B, 0x0E);
    EXPECT_EQ(PPU.WindowLogic[4], 2);
    EXPECT_EQ(PPU.WindowLogic[5], 3);

    // The top three bits choose the components that take the low five bits. 0xE3 sets all three to
    // 3, while 0x4A reaches green alone and sets it to 10.
    W(0x2132, 0xE3);
    EXPECT_EQ(PPU.FixedRed, 3);
    EXPECT_EQ(PPU.FixedGreen, 3);
    EXPECT_EQ(PPU.FixedBlue, 3);
    W(0x2132, 0x4A);
    EXPECT_EQ(PPU.FixedGreen, 10);
    EXPECT_EQ(PPU.FixedBlue, 3);

    W(0x2133, 0x04);
    EXPECT_EQ(PPU.VisibleLines, 239);
    // From the lowest bits up, 0xFB holds a name base of 3 * 0x4000, a name select of 3 * 0x2000
    // and size pair 7.
    W(0x2101, 0xFB);
    EXPECT_EQ(PPU.OBJNameBase, 0xC000);
    EXPECT_EQ(PPU.OBJNameSelect, 0x6000);
    EXPECT_EQ(PPU.ObjSizePair, 7);
}

TEST_F(PpuPorts, CoprocessorRangesWithoutCoprocessors)
{
    W(0x3000, 0x12);
    EXPECT_EQ(Stored(0x3000), 0);
    EXPECT_EQ(R(0x3000), 0x30);
    EXPECT_EQ(R(0x21C2), 0x20);
    EXPECT_EQ(R(0x21C3), 0x00);

    Settings.TraceUnknownRegisters = 1;
    // An unknown write is still kept in the register copy, and its address is recorded. The
    // message text depends on the trace setting above.
    W(0x2200, 0xAB);
    EXPECT_EQ(Stored(0x2200), 0xAB);
    EXPECT_EQ(missing.UnknownPpuWrite, 0x2200);
    // Planted so that the 0 below proves an unknown read does not return the stored byte.
    Memory.RegRAM[0x21F0] = 0x77;
    EXPECT_EQ(R(0x21F0), 0);
    EXPECT_EQ(missing.UnknownPpuRead, 0x21F0);
    ASSERT_EQ(tav_headless_messages.size(), 2u);
    EXPECT_EQ(tav_headless_messages[0], "Unknown register write: $AB->$2200\n");
    EXPECT_EQ(tav_headless_messages[1], "Unknown register read: $21F0\n");
}

TEST_F(PpuPorts, SuperFXAndSA1RangesAreRouted)
{
    Settings.HasSuperFX = 1;
    W(0x3100, 0x42);
    EXPECT_EQ(Stored(0x3100), 0x42);
    EXPECT_EQ(R(0x3100), 0x42);
    // Reading $3030 records the current opcode's place as IdleAddress, so the pointer needs a
    // known value first.
    CPU.OpcodePc = Memory.ROM + 0x10;
    R(0x3030);
    EXPECT_EQ(CPU.IdleAddress, Memory.ROM + 0x10);
    // Reading $3031 acknowledges the SuperFX interrupt, and with no other source left the pending
    // flag goes too.
    CPU.IrqSources = IRQ_SUPERFX;
    CPU.RunFlags = RUNFLAG_IRQ_PENDING;
    R(0x3031);
    EXPECT_EQ(CPU.IrqSources, 0);
    EXPECT_EQ(CPU.RunFlags, 0u);

    // The same addresses now follow the SA-1's rules, so the SuperFX setting is switched off
    // first.
    Settings.HasSuperFX = 0;
    Settings.HasSA1 = 1;
    W(0x3400, 0x5E);  // I-RAM lives in the register area
    EXPECT_EQ(Stored(0x3400), 0x5E);
    W(0x2184, 0x17);
    EXPECT_EQ(Stored(0x2184), 0x17);
    // $2200-$23FE belong to the SA-1's handler, which keeps $2200-$22FF
    // only; $23FF is stored here.
    W(0x2300, 0x99);
    W(0x23FF, 0x98);
    EXPECT_EQ(Stored(0x2300), 0);
    EXPECT_EQ(Stored(0x23FF), 0x98);
    // Every read above $2190 is the SA-1's, so nothing counts as unknown.
    Memory.RegRAM[0x21F0] = 0x77;
    EXPECT_EQ(R(0x21F0), 0x77);
    EXPECT_EQ(missing.UnknownPpuWrite, 0);
    EXPECT_EQ(missing.UnknownPpuRead, 0);
}

}  // namespace
