// The SA-1's register file, bus, bitmap views, bank and window registers,
// DMA, character conversions, arithmetic unit and bit-stream reader, on a
// synthetic SA-1 cartridge loaded through the real loader.
#include "tests/support/sa1_fixture.h"

#include <cstring>
#include <functional>

#include "core/dma.h"
#include "core/ppu.h"

namespace {

using sa1test::SA1Cartridge;

uint8_t* Reg() { return Memory.RegRAM; }

// ---------------------------------------------------------------------------
// Register writes: the side effect, then the byte the image keeps.

struct RegisterCase {
    const char* name;
    std::function<void()> before;
    uint16_t address;
    uint8_t value;
    std::function<void()> check;
    int image;  // the image byte afterwards; -1 when not checked
};

TEST_F(SA1Cartridge, RegisterWritesHaveTheirSideEffects)
{
    // clang-format off
    const RegisterCase cases[] = {
        {"reset starts at the vector", [] { Reg()[0x2203] = 0x34; Reg()[0x2204] = 0x92; }, 0x2200, 0x00,
         [] {
             EXPECT_EQ(SA1.Running, 1);
             EXPECT_EQ(Pc(), 0x9234);
             EXPECT_EQ(SA1.OpTable, TavSA1OpcodesM1X1);
             EXPECT_EQ(SA1Registers.S, 0x01FF);
             EXPECT_EQ(SA1Registers.P, 0x134);
         }, 0x00},
        {"no second reset while bit 5 stays clear",
         [] { Start(0x8000); Reg()[0x2203] = 0x00; Reg()[0x2204] = 0x90; }, 0x2200, 0x00,
         [] { EXPECT_EQ(Pc(), 0x8000); }, 0x00},
        {"halt marks but does not stop", [] { Start(0x8000); }, 0x2200, 0x20,
         [] {
             EXPECT_EQ(SA1.Halted, 1);
             EXPECT_EQ(SA1.Running, 1);
         }, 0x20},
        {"IRQ request with the enable clear only latches", [] { Start(0x8000); }, 0x2200, 0x80,
         [] {
             EXPECT_EQ(Reg()[0x2301] & 0x80, 0x80);
             EXPECT_EQ(SA1.IrqSources, 0);
             EXPECT_EQ(SA1.Flags & SA1_FLAG_IRQ_PENDING, 0u);
         }, 0x80},
        {"enabling a latched request raises it", [] { Start(0x8000); TavSetSA1(0x80, 0x2200); }, 0x220A, 0x80,
         [] {
             EXPECT_EQ(SA1.IrqSources, SA1_IRQ_FROM_MAIN);
             EXPECT_NE(SA1.Flags & SA1_FLAG_IRQ_PENDING, 0u);
         }, 0x80},
        {"SA-1 clear drops source, latch and pending",
         [] { Start(0x8000); TavSetSA1(0x80, 0x220A); TavSetSA1(0x80, 0x2200); }, 0x220B, 0x80,
         [] {
             EXPECT_EQ(SA1.IrqSources, 0);
             EXPECT_EQ(Reg()[0x2301] & 0x80, 0);
             EXPECT_EQ(SA1.Flags & SA1_FLAG_IRQ_PENDING, 0u);
         }, 0x80},
        {"SA-1 to main raises the main IRQ when enabled", [] { TavSetSA1(0x80, 0x2201); }, 0x2209, 0x80,
         [] {
             EXPECT_EQ(CPU.IrqSources & IRQ_SA1, IRQ_SA1);
             EXPECT_EQ(TavGetSA1(0x2300) & 0x80, 0x80);
         }, 0x80},
        {"main clear drops it", [] { TavSetSA1(0x80, 0x2201); TavSetSA1(0x80, 0x2209); }, 0x2202, 0x80,
         [] {
             EXPECT_EQ(CPU.IrqSources & IRQ_SA1, 0);
             EXPECT_EQ(Reg()[0x2300] & 0x80, 0);
         }, 0x80},
        {"main enable raises a latched request once",
         [] { TavSetSA1(0x80, 0x2209); TavClearIRQ(IRQ_SA1); TavSetSA1(0x80, 0x2201); TavClearIRQ(IRQ_SA1); },
         0x2201, 0x80, [] { EXPECT_EQ(CPU.IrqSources & IRQ_SA1, 0); }, 0x80},
        {"main BW-RAM window", nullptr, 0x2224, 0x03,
         [] { EXPECT_EQ(Memory.BWRAM, Memory.SRAM + 0x6000); }, 0x03},
        {"SA-1 BW-RAM window", nullptr, 0x2225, 0x02,
         [] {
             EXPECT_EQ(SA1.BWRAM, Memory.SRAM + 0x4000);
             EXPECT_EQ(SA1.ReadMap[0x006], BlockBwram);
         }, 0x02},
        {"bitmap window, wrapped into battery RAM", nullptr, 0x2225, 0xFF,
         [] {
             EXPECT_EQ(SA1.BWRAM, Memory.SRAM + ((0x7F * 0x800) & 0x7FFF));
             EXPECT_EQ(SA1.ReadMap[0x807], BlockBitmapWindow);
             EXPECT_EQ(SA1.WriteMap[0x3F6], BlockBitmapWindow);
         }, 0xFF},
        {"the same window value does not rebuild",
         [] { TavSetSA1(0x81, 0x2225); SA1.ReadMap[0x006] = BlockNone; }, 0x2225, 0x81,
         [] { EXPECT_EQ(SA1.ReadMap[0x006], BlockNone); }, 0x81},
        {"bitmap depth 2", nullptr, 0x223F, 0x80, [] { EXPECT_EQ(SA1.VirtualBitmapFormat, 2); }, 0x80},
        {"bitmap depth 4", nullptr, 0x223F, 0x00, [] { EXPECT_EQ(SA1.VirtualBitmapFormat, 4); }, 0x00},
        {"conversion end", [] { SA1.CharConversion = 1; }, 0x2231, 0x85,
         [] { EXPECT_EQ(SA1.CharConversion, 0); }, 0x85},
        {"conversion type 1 armed by $2236", [] { TavSetSA1(0xB0, 0x2230); TavSetSA1(0x20, 0x2201); }, 0x2236,
         0x12,
         [] {
             EXPECT_EQ(SA1.CharConversion, 1);
             EXPECT_EQ(Reg()[0x2300] & 0x20, 0x20);
             EXPECT_EQ(CPU.IrqSources & IRQ_SA1_DMA, IRQ_SA1_DMA);
         }, 0x12},
        {"stored only", nullptr, 0x2212, 0x5A, [] {}, 0x5A},
        {"above $22FF nothing is stored", nullptr, 0x2305, 0x5A, [] {}, 0x00},
    };
    // clang-format on
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TavSA1Init();
        CPU.IrqSources = 0;
        if (c.before)
            c.before();
        TavSetSA1(c.value, c.address);
        c.check();
        if (c.image >= 0) {
            EXPECT_EQ(Reg()[c.address], c.image);
        }
    }
}

TEST_F(SA1Cartridge, StatusReadsAreRebuilt)
{
    Reg()[0x2209] = 0xFF;
    CPU.IrqSources = IRQ_SA1_DMA | IRQ_VTIMER;
    EXPECT_EQ(TavGetSA1(0x2300), 0x5F | 0x20);
    Reg()[0x2200] = 0xA7;
    Reg()[0x2301] = 0x3C;
    EXPECT_EQ(TavGetSA1(0x2301), 0x37);
    EXPECT_EQ(TavGetSA1(0x230B), 0);
    CPU.IrqSources = 0;
    // The main CPU reaches the same registers through its own map.
    TavSetByte(0x5A, 0x002212);
    EXPECT_EQ(TavGetByte(0x002212), 0x5A);
}

// ---------------------------------------------------------------------------
// The bus: I-RAM, the bank registers, BW-RAM views.

TEST_F(SA1Cartridge, MapsShowIramBanksAndBattery)
{
    TavSA1SetByte(0x42, 0x000010);  // SA-1 I-RAM at $0000
    EXPECT_EQ(Iram()[0x10], 0x42);
    EXPECT_EQ(TavGetByte(0x003010), 0x42);  // the main CPU at $3000
    EXPECT_EQ(TavSA1GetByte(0x803010), 0x42);
    TavSA1SetByte(0x99, 0x001000);  // nothing at $1000 for the SA-1
    EXPECT_EQ(TavSA1GetByte(0x001000), 0);
    EXPECT_EQ(TavSA1GetByte(0x004016), 0);  // main-CPU registers read 0

    TavSA1SetWord(0xBEEF, 0x40FFFF);  // runs on into bank $41 (the same RAM)
    EXPECT_EQ(Memory.SRAM[0xFFFF], 0xEF);
    EXPECT_EQ(Memory.SRAM[0x0000], 0xBE);
    EXPECT_EQ(TavSA1GetWord(0x40FFFF), 0xBEEF);

    EXPECT_EQ(TavSA1GetByte(0x00C000), 0xB0);
    EXPECT_EQ(TavSA1GetByte(0xC04000), 0xB0);
    for (uint8_t v : {uint8_t(0x02), uint8_t(0x82)}) {  // bit 7 maps the same unit
        TavSetSA1(v, 0x2220);
        EXPECT_EQ(TavSA1GetByte(0x00C000), 0xB2);
        EXPECT_EQ(TavGetByte(0x00C000), 0xB2);  // both processors' maps
        EXPECT_EQ(TavSA1GetByte(0xC04000), 0xB2);
    }
    TavSetSA1(0x03, 0x2223);
    EXPECT_EQ(TavSA1GetByte(0xA0C000), 0xB3);
    EXPECT_EQ(TavSA1GetByte(0xF04000), 0xB3);
    EXPECT_EQ(TavSA1GetByte(0x80C000), 0xB2);  // slot 2 untouched: the reset's unit 2

    TavSetSA1(0x01, 0x2225);
    TavSA1SetByte(0x77, 0x006005);
    EXPECT_EQ(Memory.SRAM[0x2005], 0x77);
    TavSetSA1(0x02, 0x2224);
    EXPECT_EQ(TavGetByte(0x007FFF), Memory.SRAM[0x5FFF]);
}

// The main CPU's window ($2224) and the SA-1's byte and bitmap windows
// ($2225) start inside the cartridge's 32 KB of battery RAM by one mask:
// set past its end, each shows the same bytes as the others and as the
// BW-RAM banks, after a write and after a state load alike.
TEST_F(SA1Cartridge, BwramWindowsShareOneMask)
{
    for (uint32_t k = 0; k < TAV_SRAM_SIZE; k++)
        Memory.SRAM[k] = uint8_t(k * 13 + (k >> 11));
    TavSetSA1(0x00, 0x223F);  // 4 bits a pixel
    TavSetSA1(0x05, 0x2224);  // 40 KB: 8 KB within the mask
    TavSetSA1(0x05, 0x2225);
    EXPECT_EQ(TavGetByte(0x006010), Memory.SRAM[0x2010]);
    EXPECT_EQ(TavSA1GetByte(0x006010), Memory.SRAM[0x2010]);
    EXPECT_EQ(TavSA1GetByte(0x402010), Memory.SRAM[0x2010]);
    TavSetSA1(0x94, 0x2225);  // bitmap window at 20 x 2 KB: also 8 KB
    EXPECT_EQ(TavSA1GetByte(0x006021), Memory.SRAM[0x2010] >> 4);

    Start(0x8000);
    Memory.RegRAM[0x2224] = 0x06;
    Memory.RegRAM[0x2225] = 0x07;
    TavFixSA1AfterSnapshotLoad();
    EXPECT_EQ(TavGetByte(0x006010), Memory.SRAM[0x4010]);
    EXPECT_EQ(TavSA1GetByte(0x006010), Memory.SRAM[0x6010]);
}

TEST_F(SA1Cartridge, BitmapViewsChangeOnePixel)
{
    struct Case {
        uint8_t depthReg;
        uint8_t expectByte;
        uint8_t expectRead;
    };
    for (const Case c : {Case{0x80, 0x0C, 3}, Case{0x00, 0xF0, 15}}) {
        SCOPED_TRACE(int(c.depthReg));
        std::memset(Memory.SRAM, 0, 16);
        TavSetSA1(c.depthReg, 0x223F);
        TavSA1SetByte(0xFF, 0x600001);
        EXPECT_EQ(Memory.SRAM[0], c.expectByte);
        EXPECT_EQ(TavSA1GetByte(0x600001), c.expectRead);
        EXPECT_EQ(TavSA1GetByte(0x600000), 0);
    }
    // Depth 2: pixel 4k + j is bits 2j..2j+1 of byte k; the other pixels stay.
    TavSetSA1(0x80, 0x223F);
    Memory.SRAM[0x100] = 0b11100100;
    EXPECT_EQ(TavSA1GetByte(0x600400), 0);
    EXPECT_EQ(TavSA1GetByte(0x600401), 1);
    EXPECT_EQ(TavSA1GetByte(0x600402), 2);
    EXPECT_EQ(TavSA1GetByte(0x600403), 3);
    TavSA1SetByte(0x02, 0x600401);
    EXPECT_EQ(Memory.SRAM[0x100], 0b11101000);
    // The window view: $2225 bit 7 picks a 2 KB step of BW-RAM.
    TavSetSA1(0x83, 0x2225);
    TavSetSA1(0x00, 0x223F);
    TavSA1SetByte(0x0A, 0x006003);
    EXPECT_EQ(Memory.SRAM[0x1801], 0xA0);
    EXPECT_EQ(TavSA1GetByte(0x806003), 0x0A);
}

// ---------------------------------------------------------------------------
// The arithmetic unit, through the main CPU's bus.

TEST_F(SA1Cartridge, ArithmeticUnit)
{
    struct Step {
        uint8_t control;
        int16_t a, b;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint8_t bytes[5];
        uint8_t overflow;
    };
    // clang-format off
    const Case cases[] = {
        {"multiply", {{0x00, -3, 1000}}, {0x48, 0xF4, 0xFF, 0xFF, 0xFF}, 0},
        {"divide negative", {{0x01, -8, 3}}, {0xFE, 0xFF, 0xFE, 0xFF, 0xFF}, 0},
        {"divide even", {{0x01, -8, 2}}, {0xFC, 0xFF, 0x00, 0x00, 0x00}, 0},
        {"divide by zero", {{0x01, 5, 0}}, {0x00, 0x00, 0x05, 0x00, 0x00}, 0},
        {"divide by zero, negative", {{0x01, -1, 0}}, {0x00, 0x00, 0xFF, 0xFF, 0xFF}, 0},
        {"divisor is unsigned", {{0x01, 0x7FFF, -1}}, {0x00, 0x00, 0xFF, 0x7F, 0x00}, 0},
        {"sum stays below 2^32",
         {{0x02, 0x7FFF, 0x7FFF}, {0x00, 0x7FFF, 0x7FFF}, {0x00, 0x7FFF, 0x7FFF}},
         {0x03, 0x00, 0xFD, 0xBF, 0x00}, 0},
        {"negative sum overflows", {{0x02, -1, 1}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavSA1Init();
        for (const Step& s : c.steps) {
            if (s.control)
                TavSetByte(s.control, 0x002250);
            TavSetByte(uint8_t(s.a), 0x002251);
            TavSetByte(uint8_t(uint16_t(s.a) >> 8), 0x002252);
            TavSetByte(uint8_t(s.b), 0x002253);
            TavSetByte(uint8_t(uint16_t(s.b) >> 8), 0x002254);
        }
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(TavGetByte(0x002306 + k), c.bytes[k]) << "byte " << k;
        EXPECT_EQ(SA1.SumOverflow, c.overflow);
    }
    // A mode write with bit 1 clears the sum; overflow stays set.
    TavSetByte(0x02, 0x002250);
    EXPECT_EQ(SA1.Sum, 0);
    EXPECT_EQ(SA1.SumOverflow, 1);
}

// ---------------------------------------------------------------------------
// The bit-stream reader over a known byte string in the image.

TEST_F(SA1Cartridge, BitStreamFixedAndAutoStep)
{
    const uint8_t data[] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F};
    std::memcpy(Memory.ROM + 0x100, data, sizeof data);  // $00:8100
    auto window = [] { return TavGetSA1(0x230C) | (Memory.RegRAM[0x230D] << 8); };
    auto start = [] {
        TavSA1SetByte(0x00, 0x002259);
        TavSA1SetByte(0x81, 0x00225A);
        TavSA1SetByte(0x00, 0x00225B);
    };

    // Fixed mode: every $2258 write steps.
    start();
    EXPECT_EQ(window(), 0x4321);
    TavSA1SetByte(0x04, 0x002258);
    EXPECT_EQ(window(), 0x5432);
    TavSA1SetByte(0x0C, 0x002258);
    EXPECT_EQ(window(), 0x8765);
    EXPECT_EQ(Memory.RegRAM[0x2259], 0x02);  // the position passed 15
    EXPECT_EQ(SA1.BitPosition, 0);
    TavSA1SetByte(0x00, 0x002258);  // 0 means 16
    EXPECT_EQ(window(), 0xCBA9);

    // Auto-step: $2258 = $84 steps at once, then each $230D read steps 4 bits.
    start();
    TavSA1SetByte(0x84, 0x002258);
    EXPECT_EQ(window(), 0x5432);
    const uint8_t highs[] = {0x54, 0x65, 0x76, 0x87};
    for (uint8_t h : highs)
        EXPECT_EQ(TavSA1GetByte(0x00230D), h);
    EXPECT_EQ(Memory.RegRAM[0x2259], 0x02);
    EXPECT_EQ(SA1.BitPosition, 4);
    // The tools' peek reads the same byte and steps nothing.
    EXPECT_EQ(TavSA1PeekByte(0x00230D), 0x98);
    EXPECT_EQ(TavSA1PeekByte(0x00230D), 0x98);
    EXPECT_EQ(SA1.BitPosition, 4);

    // A stream over the register file itself reads the stored bytes and
    // does not restart the reader from inside it.
    TavSA1SetByte(0x0C, 0x002259);
    TavSA1SetByte(0x23, 0x00225A);
    const uint8_t held = Memory.RegRAM[0x230D];
    EXPECT_EQ(TavSA1GetByte(0x00230D), held);
    EXPECT_EQ(Memory.RegRAM[0x225A], 0x23);
}

// ---------------------------------------------------------------------------
// DMA.

void DmaRegisters(uint8_t control, uint32_t source, uint32_t dest, uint16_t length)
{
    TavSetSA1(control, 0x2230);
    TavSetSA1(source & 0xFF, 0x2232);
    TavSetSA1((source >> 8) & 0xFF, 0x2233);
    TavSetSA1(source >> 16, 0x2234);
    TavSetSA1(length & 0xFF, 0x2238);
    TavSetSA1(length >> 8, 0x2239);
    TavSetSA1(dest & 0xFF, 0x2235);
    TavSetSA1((dest >> 8) & 0xFF, 0x2236);
    if (control & 0x04)
        TavSetSA1(dest >> 16, 0x2237);
}

TEST_F(SA1Cartridge, DmaCopiesWithinItsBuffersAndRaisesItsIrq)
{
    for (uint32_t k = 0; k < 0x800; k++)
        Memory.ROM[k] = uint8_t(k * 7);
    std::memset(Iram(), 0xEE, 0x800);
    TavSetSA1(0x20, 0x220A);
    // Image to I-RAM: the length is masked to 11 bits.
    DmaRegisters(0x80, 0x008000, 0x0010, 0x0900);
    for (uint32_t k = 0; k < 0x100; k++)
        ASSERT_EQ(Iram()[0x10 + k], uint8_t(k * 7)) << k;
    EXPECT_EQ(Iram()[0x110], 0xEE);
    EXPECT_EQ(Reg()[0x2301] & 0x20, 0x20);
    EXPECT_EQ(SA1.IrqSources, SA1_IRQ_DMA);
    EXPECT_NE(SA1.Flags & SA1_FLAG_IRQ_PENDING, 0u);

    // I-RAM to BW-RAM, started by $2237; overlap-safe within one buffer.
    DmaRegisters(0x86, 0x0010, 0x007FF0, 0x0020);
    for (uint32_t k = 0; k < 0x20; k++)
        EXPECT_EQ(Memory.SRAM[0x7FF0 + k], uint8_t(k * 7));
    DmaRegisters(0x85, 0x7FF0, 0x7FF4, 0x0008);
    for (uint32_t k = 0; k < 0x8; k++)
        EXPECT_EQ(Memory.SRAM[0x7FF4 + k], uint8_t(k * 7));

    // A source in work RAM's last bytes is clipped at the buffer's end.
    for (uint32_t k = 0; k < 0x80; k++)
        Memory.RAM[0x1FF80 + k] = uint8_t(0x40 + k);
    std::memset(Iram(), 0xEE, 0x400);
    DmaRegisters(0x80, 0x7FFF80, 0x0000, 0x03FF);
    EXPECT_EQ(Iram()[0x7F], uint8_t(0x40 + 0x7F));
    EXPECT_EQ(Iram()[0x80], 0xEE);

    // Length 0 copies nothing and still ends with the IRQ latch.
    Reg()[0x2301] = 0;
    DmaRegisters(0x80, 0x008000, 0x0000, 0x0000);
    EXPECT_EQ(Reg()[0x2301] & 0x20, 0x20);
}

// I-RAM is 2 KB: the DMA reaches its upper half as destination and source,
// moves a 0x400-byte block whole, and stops at I-RAM's end rather than
// running into the registers behind it.
TEST_F(SA1Cartridge, DmaReachesAllOfIram)
{
    for (uint32_t k = 0; k < 0x800; k++)
        Memory.ROM[k] = uint8_t(k * 7 + 1);
    std::memset(Iram(), 0xEE, 0x800);
    Memory.RegRAM[0x3800] = 0x5A;

    DmaRegisters(0x80, 0x008000, 0x0400, 0x0400);
    for (uint32_t k = 0; k < 0x400; k++)
        ASSERT_EQ(Iram()[0x400 + k], uint8_t(k * 7 + 1)) << k;
    EXPECT_EQ(Iram()[0x3FF], 0xEE);

    DmaRegisters(0x80, 0x008100, 0x07F0, 0x0100);
    for (uint32_t k = 0; k < 0x10; k++)
        EXPECT_EQ(Iram()[0x7F0 + k], uint8_t((0x100 + k) * 7 + 1)) << k;
    EXPECT_EQ(Memory.RegRAM[0x3800], 0x5A);

    // From the upper half into BW-RAM.
    DmaRegisters(0x86, 0x0600, 0x001000, 0x0010);
    for (uint32_t k = 0; k < 0x10; k++)
        EXPECT_EQ(Memory.SRAM[0x1000 + k], uint8_t((0x200 + k) * 7 + 1)) << k;
}

// ---------------------------------------------------------------------------
// Character conversions.

// Planar encoding written from the tile format: plane p of line y of a
// character sits at byte (p / 2) * 16 + 2y + (p & 1), leftmost pixel in bit 7.
std::vector<uint8_t> PlanarTile(const uint8_t pixels[8][8], int depth)
{
    std::vector<uint8_t> out(size_t(depth) * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            for (int p = 0; p < depth; p++)
                if (pixels[y][x] & (1 << p))
                    out[(p / 2) * 16 + 2 * y + (p & 1)] |= uint8_t(0x80 >> x);
    return out;
}

TEST_F(SA1Cartridge, ConversionType1MatchesPlanarEncoder)
{
    struct Case {
        const char* name;
        uint8_t depthCode, widthCode;
        uint32_t startTile;  // the DMA starts this many tiles into character row 1 (0: at the bitmap's start)
        uint32_t bytes;
    };
    const Case cases[] = {
        {"4 bits, 8 characters a line: 64 tiles of 32 bytes", 1, 3, 0, 2048},
        {"8 bits, 4 characters, from the second character of row 1", 0, 2, 1, 64 * 10},
        {"2 bits, 32 characters", 2, 5, 0, 16 * 40},
        {"2 bits (code 3), one character a line", 3, 0, 0, 16 * 8},
    };
    for (uint32_t k = 0; k < 0x4000; k++)
        Memory.SRAM[k] = uint8_t(k * 37 + (k >> 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t depth = c.depthCode == 0 ? 8 : c.depthCode == 1 ? 4 : 2;
        const uint32_t chars = 1u << c.widthCode, line = depth * chars, tile = depth * 8, row = line * 8;
        const uint32_t start = c.startTile ? row + c.startTile * tile : 0;
        // The bitmap as pixels: pixel x of a line is bits (x mod (8 / depth)) * depth of its byte.
        auto pixel = [&](uint32_t x, uint32_t y) {
            const uint32_t per = 8 / depth;
            const uint8_t b = Memory.SRAM[y * line + x / per];
            return uint8_t((b >> ((x % per) * depth)) & ((1u << depth) - 1));
        };
        TavSetSA1(0xB0, 0x2230);
        TavSetSA1(uint8_t(c.depthCode | (c.widthCode << 2)), 0x2231);
        TavSetSA1(0x00, 0x2236);
        ASSERT_EQ(SA1.CharConversion, 1);

        // The main CPU's DMA from $40:start to $2118/$2119 sends the tiles to VRAM.
        std::memset(Memory.VRAM, 0, TAV_VRAM_SIZE);
        TavSetByte(0x80, 0x002115);
        TavSetByte(0x00, 0x002116);
        TavSetByte(0x00, 0x002117);
        const uint8_t dma[] = {
            0x01, 0x18, uint8_t(start), uint8_t(start >> 8), 0x40, uint8_t(c.bytes), uint8_t(c.bytes >> 8)};
        for (int k = 0; k < 7; k++)
            TavSetByte(dma[k], 0x004300 + k);
        TavSetByte(0x01, 0x00420B);

        // Characters in reading order from the start, tile by tile.
        const uint32_t first = start / row * chars + (start % row) / tile;
        for (uint32_t t = 0; t < c.bytes / tile; t++) {
            uint8_t px[8][8];
            const uint32_t ch = first + t, cx = ch % chars, cy = ch / chars;
            for (uint32_t y = 0; y < 8; y++)
                for (uint32_t x = 0; x < 8; x++)
                    px[y][x] = pixel(cx * 8 + x, cy * 8 + y);
            const std::vector<uint8_t> want = PlanarTile(px, int(depth));
            ASSERT_EQ(0, std::memcmp(Memory.VRAM + tile * t, want.data(), tile)) << "tile " << t;
        }
        EXPECT_EQ(Memory.VRAM[c.bytes], 0);
        TavSetSA1(0x80, 0x2231);
        EXPECT_EQ(SA1.CharConversion, 0);
    }
}

// Each depth takes one byte a pixel and builds its tiles as the 8-bit case
// does, at its own size: the two halves of the row area alternate between
// the tile at the destination and the one after it.
TEST_F(SA1Cartridge, ConversionType2BuildsTilesInIram)
{
    struct Case {
        const char* name;
        uint8_t depthCode;
        uint16_t dest;
    };
    const Case cases[] = {
        {"8 bits, wrapping within I-RAM", 0, 0x07F0},
        {"4 bits", 1, 0x0100},
        {"2 bits", 2, 0x0230},
        {"2 bits (code 3)", 3, 0x0400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int depth = c.depthCode == 0 ? 8 : c.depthCode == 1 ? 4 : 2;
        const uint32_t tile = uint32_t(depth) * 8;
        TavSA1Init();
        TavSetSA1(0xA0, 0x2230);
        TavSetSA1(c.depthCode, 0x2231);
        TavSetSA1(c.dest & 0xFF, 0x2235);
        TavSetSA1(c.dest >> 8, 0x2236);
        uint8_t px[2][8][8];
        for (int t = 0; t < 2; t++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    px[t][y][x] = uint8_t(t * 91 + y * 29 + x * 13 + c.depthCode);
        std::memset(Iram(), 0xEE, 0x800);
        for (int t = 0; t < 2; t++) {
            for (int pair = 0; pair < 4; pair++) {
                for (int k = 0; k < 16; k++)
                    TavSetSA1(px[t][pair * 2 + k / 8][k % 8], 0x2240 + k);
            }
        }
        // Four 16-byte rows (two pixel lines each) make one tile.
        EXPECT_EQ(SA1.CharConversion, 0);
        for (int t = 0; t < 2; t++) {
            const std::vector<uint8_t> want = PlanarTile(px[t], depth);
            for (uint32_t k = 0; k < tile; k++)
                ASSERT_EQ(Iram()[(c.dest + tile * t + k) & 0x7FF], want[k]) << "tile " << t << " byte " << k;
        }
        // Nothing around the two tiles changes.
        EXPECT_EQ(Iram()[(c.dest - 1) & 0x7FF], 0xEE);
        for (uint32_t k = 2 * tile; k < 2 * tile + 64; k++)
            ASSERT_EQ(Iram()[(c.dest + k) & 0x7FF], 0xEE) << "byte " << k;
        EXPECT_EQ(Memory.RegRAM[0x3800], 0);  // nothing beyond I-RAM
    }
}

}  // namespace

namespace {

// Whether the 4 KB at p lie inside one of the machine's buffers.
bool BlockInsideBuffers(uintptr_t p)
{
    const std::pair<const uint8_t*, uint32_t> buffers[] = {
        {Memory.RAM, TAV_RAM_SIZE}, {Memory.SRAM, TAV_SRAM_SIZE}, {Memory.RegRAM, TAV_IMAGE_ALLOC_SIZE}};
    for (const auto& [start, size] : buffers) {
        const uintptr_t s = reinterpret_cast<uintptr_t>(start);
        if (p >= s && p + 0x1000 <= s + size)
            return true;
    }
    return false;
}

// Hostile register values and random SA-1 code: every access stays inside
// the machine's buffers (the sanitizer build checks each one). Here: the
// maps and windows that the registers set stay inside them, and the
// conversion stays inside its area.
TEST_F(SA1Cartridge, RandomRegistersAndCodeStayInsideTheBuffers)
{
    auto checkMapsAndWindows = [] {
        for (const uintptr_t* map : {SA1.ReadMap, SA1.WriteMap, Memory.ReadMap}) {
            for (uint32_t block = 0; block < TAV_BLOCKS; block++) {
                const uintptr_t e = map[block];
                if (e > BlockLast && !BlockInsideBuffers(e + ((block << TAV_BLOCK_SHIFT) & 0xFFFF)))
                    return testing::AssertionFailure() << "block " << std::hex << block;
            }
        }
        for (const uint8_t* window : {SA1.BWRAM, Memory.BWRAM})
            if (window < Memory.SRAM || window > Memory.SRAM + Memory.SramAddressMask)
                return testing::AssertionFailure() << "a BW-RAM window outside battery RAM";
        return testing::AssertionSuccess();
    };
    uint32_t seed = 0x5A1C0DE;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (uint32_t k = 0; k < 0x800; k++)
        Iram()[k] = uint8_t(next());
    for (uint32_t k = 0; k < 0x8000; k++)
        Memory.ROM[k] = uint8_t(next());
    Start(0x0000);
    for (int round = 0; round < 2000; round++) {
        const uint32_t r = next();
        TavSetSA1(uint8_t(r >> 8), 0x2200 + (r & 0x5F) + ((r & 0x80) ? 0 : 0x20));
        TavSA1SetByte(uint8_t(next()), next() & 0xFFFFFF);
        (void)TavSA1GetWord(next() & 0xFFFFFF);
        (void)TavSA1PeekByte(next() & 0xFFFFFF);
        (void)TavGetSA1(0x2300 + (next() & 0x0F));
        if (!SA1.Running || !SA1.OpTable)
            Start(uint16_t(next() & 0x07FF));
        for (int k = 0; k < 4; k++)
            TavSA1MainLoop();
        ASSERT_TRUE(checkMapsAndWindows()) << "round " << round;
    }
    // A conversion DMA over whatever the registers now say: 64 KB of tiles,
    // nothing past the area's 65,536 + 63 bytes.
    uint8_t* area = Memory.ROM + TAV_CONVERSION_OFFSET;
    area[0x10000 + 63] = 0xA5;
    TavSetSA1(0xB0, 0x2230);
    TavSetSA1(uint8_t(next()), 0x2231);
    TavSetSA1(0x00, 0x2236);
    ASSERT_EQ(SA1.CharConversion, 1);
    const uint8_t dma[] = {0x01, 0x18, 0xC0, 0xFF, 0x4F, 0x00, 0x00};
    for (int k = 0; k < 7; k++)
        TavSetByte(dma[k], 0x004300 + k);
    TavSetByte(0x01, 0x00420B);
    EXPECT_EQ(DMA[0].Count, 0);
    EXPECT_EQ(area[0x10000 + 63], 0xA5);
    EXPECT_TRUE(checkMapsAndWindows());
}

}  // namespace
