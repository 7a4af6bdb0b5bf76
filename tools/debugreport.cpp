// The debugger's hardware-use reports: what the game has used so far, and how
// the picture unit and the DMA channels are set up in this frame.
#include <cstdio>

#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "tools/debug.h"

namespace {

// Call sites pass masked register bits straight in, and the conversion to bool turns a result such
// as 0x80 into true. The text goes through %s, so a percent sign in it stays literal. No newline
// is added; callers end their own lines.
void Say(bool set, const char* text)
{
    if (set)
        std::printf("%s", text);
}

// The parameter is a reference to an array of exactly six, so a flag array of another length does
// not compile. Element i belongs to kNames[i], and a non-zero byte counts as set.
void PrintWindow(const uint8_t (&layers)[6])
{
    static const char* const kNames[6] = {"Background 0, ", "Background 1, ", "Background 2, ",
                                          "Background 3, ", "Objects, ",      "Colour window, "};
    for (int i = 0; i < 6; i++)
        Say(layers[i], kNames[i]);
}

const char* ClipFn(int type)
{
    switch (type) {
    case 0: return "OR";
    case 1: return "AND";
    case 2: return "XOR";
    case 3: return "XNOR";
    default: return "???";
    }
}

// Bit c of the mask selects channel c, so 0x05 lists channels 0 and 2. The values come from the
// DMA array as it stands at the call, so a channel set up again since the mask was recorded shows
// its present setup.
void PrintDmaChannels(uint8_t mask)
{
    for (int c = 0; c < 8; c++) {
        if (!(mask & (1 << c)))
            continue;
        const SDmaChannel& d = DMA[c];
        // The fixed flag outranks the decrement flag, so a channel with both set prints "fixed".
        // The B address is held as the low byte of a $21xx register, hence the literal 0x21.
        std::printf("DMA %d %d 0x%02X%04X->0x21%02X Num: %d %s\n", c, d.Mode, d.ABank, d.AAddress, d.BAddress, d.Count,
                    d.FixedA       ? "fixed"
                    : d.DecrementA ? "dec"
                                   : "inc");
    }
}

// Window areas as the register image's bits 6-7 or 4-5 of $2130 choose them.
const char* ScreenArea(uint8_t bits)
{
    // Masking here lets callers shift the wanted pair down and leave higher bits in place: for
    // 0x90, a shift by 4 gives 9, and 9 & 3 is 1, "inside".
    switch (bits & 3) {
    case 1: return "inside";
    case 2: return "outside";
    case 3: return "always off";
    default: return "always on";
    }
}

// Bit i belongs to kLayers[i], so 0x11 prints "BG0,OBJ,". A count of 5 stops before "BACK,"; a
// count above 6 would run off the table.
void PrintLayers(uint8_t bits, int count)
{
    static const char* const kLayers[6] = {"BG0,", "BG1,", "BG2,", "BG3,", "OBJ,", "BACK,"};
    for (int i = 0; i < count; i++)
        Say(bits & (1 << i), kLayers[i]);
}

}  // namespace

// Prints the record kept in missing without changing it. The DMA lines are the exception to its
// history: they pair the recorded channel mask with the channels' present registers.
void WhatsMissing()
{
    const SFeatureUse& m = missing;
    std::printf("Processor: ");
    Say(m.EmulationMode, "emulation mode, ");
    Say(m.DecimalMode, "decimal mode,");
    std::printf("\nScreen modes used:");
    for (int i = 0; i < 8; i++)
        if (m.Modes[i])
            std::printf(" %d,", i);
    std::printf("\n");
    Say(m.Interlace, "Interlace, ");
    Say(m.PseudoHiRes, "Pseudo 512 pixels horizontal resolution, ");
    Say(m.Lines240, "240 lines visible,");
    Say(m.ObjInterlace, "double-hight sprites,");
    std::printf("\n");
    Say(m.Mode7MatrixRead, "Mode 7 read matrix registers, ");
    Say(m.Mode7ExtBg, "Mode 7 priority per pixel, ");
    Say(m.DirectColour, "Direct 32000 colour mode");
    std::printf("\n");
    Say(m.Mosaic, "Mosaic effect, ");
    Say(m.SubScreen, "Subscreen enabled, ");
    Say(m.SubScreenAdd, "Subscreen colour add, ");
    Say(m.SubScreenSubtract, "Subscreen colour subtract, ");
    Say(m.FixedColourAdd, "Fixed colour add, ");
    Say(m.FixedColourSubtract, "Fixed colour subtract");
    std::printf("\n");
    std::printf("Window 1 enabled on:");
    PrintWindow(m.Window1Layers);
    std::printf("\nWindow 2 enabled on:");
    PrintWindow(m.Window2Layers);
    std::printf("\n");
    Say(m.BgOffsetRead, "BG offset read, ");
    Say(m.OamAddressRead, "OAM address read,");
    Say(m.SpritePriorityRotation, "Sprite priority rotation, ");
    Say(m.FastRom, "Fast 3.58MHz ROM access enabled, ");
    Say(m.MatrixMultiply, "Matrix multiply 16bit by 8bit used");
    std::printf("\n");
    // A separate flag guards each position, so an IRQ at line or position 0 is still reported.
    if (m.VIrqUsed)
        std::printf("V-position IRQ used at line %d, ", m.VIrqLine);
    if (m.HIrqUsed)
        std::printf("H-position IRQ used at position %d, ", m.HIrqPos);
    std::printf("\n");
    Say(m.BeamLatched, "H and V-Pos latched, ");
    Say(m.HPosRead, "H-Pos read, ");
    Say(m.VPosRead, "V-Pos read");
    std::printf("\n");
    Say(m.OamRead, "OAM read, ");
    Say(m.VramRead, "VRAM read, ");
    Say(m.CgramRead, "CG-RAM read, ");
    Say(m.WramRead, "WRAM read, ");
    // Here the value is its own flag: an increment of 0 prints nothing.
    if (m.VramIncrement)
        std::printf("VRAM inc: %d,", m.VramIncrement);
    if (m.VramFullGraphic)
        std::printf("VRAM full graphic inc: %d,", m.VramFullGraphic);
    std::printf("\n");
    PrintDmaChannels(m.DmaChannels);
    // The address doubles as the flag in these five reports, with zero standing for nothing
    // recorded.
    if (m.UnknownPpuRead)
        std::printf("Read from unknown PPU register: $%04X\n", m.UnknownPpuRead);
    if (m.UnknownPpuWrite)
        std::printf("Write to unknown PPU register: $%04X\n", m.UnknownPpuWrite);
    if (m.UnknownCpuRead)
        std::printf("Read from unknown CPU register: $%04X\n", m.UnknownCpuRead);
    if (m.UnknownCpuWrite)
        std::printf("Write to unknown CPU register: $%04X\n", m.UnknownCpuWrite);
    if (m.UnknownDspWrite)
        std::printf("Write to unknown DSP register: $%04X\n", m.UnknownDspWrite);
}

// Takes raw bits from the register image and decoded values from PPU. It is not a pure reader: in
// mode 7 it rewrites PPU.M7X and PPU.M7Y.
void WhatsUsed()
{
    const uint8_t* reg = Memory.RegRAM;
    // The casts make the arguments match %ld whatever integer type the fields have.
    std::printf("V-line: %ld, H-Pos: %ld\n", long(CPU.VLine), long(CPU.CycleCount));

    std::printf("Screen mode: %d, ", PPU.BGMode);
    Say(PPU.BGMode <= 1 && (reg[0x2105] & 8), "(BG#2 Priority)");
    std::printf("Brightness: %d", PPU.Brightness);
    Say(reg[0x2100] & 0x80, " (screen blanked)");
    std::printf("\n");

    Say(reg[0x2133] & 0x01, "Interlace, ");
    Say(reg[0x2133] & 0x04, "240 line visible, ");
    Say(reg[0x2133] & 0x08, "Pseudo 512 pixels horizontal resolution, ");
    Say(reg[0x2133] & 0x40, "Mode 7 priority per pixel, ");
    std::printf("\n");

    if (PPU.BGMode == 7) {
        Say(reg[0x211A] & 3, "Mode 7 flipping, ");
        std::printf("Mode 7 screen repeat: %d,", reg[0x211A] >> 6);
    }
    // Direct colour is told in every mode; only 3, 4 and 7 use it.
    Say(reg[0x2130] & 1, "32K colour mode, ");
    // Bit 12 is the sign of a 13-bit number, so setting bits 13 to 15 extends it to 16 bits:
    // 0x1FF0 becomes 0xFFF0, which is -16. Running the report again changes nothing further.
    if (PPU.BGMode == 7) {
        // The centres are 13-bit signed numbers; the report leaves them extended.
        for (int16_t* centre : {&PPU.M7X, &PPU.M7Y})
            if (*centre & 0x1000)
                *centre = int16_t(uint16_t(*centre) | 0xE000);
        // The matrix values carry eight fraction bits, so 0x0180 prints as 1.500.
        std::printf("\nMatrix A: %.3f, B: %.3f, C: %.3f, D: %.3f, Centre X: %d Y:%d\n", PPU.M7A / 256.0,
                    PPU.M7B / 256.0, PPU.M7C / 256.0, PPU.M7D / 256.0, PPU.M7X, PPU.M7Y);
    }

    // The upper nibble holds the size and the lower one a bit per background; both must be
    // non-zero. 0x30 prints nothing, while 0x35 names BG0 and BG2.
    if ((reg[0x2106] & 0xF0) && (reg[0x2106] & 0x0F)) {
        std::printf("\nMosaic effect(%d) on ", PPU.MosaicSize);
        for (int i = 0; i < 4; i++)
            if (reg[0x2106] & (1 << i))
                std::printf("BG%d,", i);
        std::printf(",");
    }

    Say(PPU.BeamLatched, "V and H beam pos latched, ");
    if (reg[0x4200] & 0x20)
        std::printf("V-IRQ enabled at %d\n", PPU.IrqVLine);
    if (reg[0x4200] & 0x10)
        std::printf("H-IRQ enabled at %d\n", PPU.IrqHPos);
    Say(reg[0x4200] & 0x80, "V-blank NMI enabled\n");

    for (int c = 0; c < 8; c++) {
        if (!(missing.HdmaChannels & (1 << c)))
            continue;
        const SDmaChannel& d = DMA[c];
        std::printf("H-DMA %d [%d] 0x%02X%04X->0x21%02X %s %s 0x%02X%04X %s addressing\n", c, d.Mode, d.ABank,
                    d.AAddress, d.BAddress, d.DecrementA ? "dec" : "inc", d.Once ? "repeat" : "continue",
                    d.IndirectBank, d.IndirectAddress, d.Indirect ? "indirect" : "absolute");
    }
    PrintDmaChannels(missing.DmaChannelsUsed);

    std::printf("VRAM write address: 0x%04x(%s), Full Graphic: %d, Address inc: %d\n", PPU.VramAddress,
                (reg[0x2115] & 0x80) ? "Byte" : "Word", (reg[0x2115] >> 2) & 3, PPU.VramIncrement);

    for (int i = 0; i < 4; i++) {
        const SBgLayer& bg = PPU.BG[i];
        // Bit 0 of MapSize doubles the width and bit 1 the height, so a value of 2 gives 32 by 64.
        std::printf("BG%d: VOffset:%d, HOffset:%d, W:%d, H:%d, TS:%d, BA:0x%04x, TA:0x%04X\n", i, bg.VOffset,
                    bg.HOffset, (bg.MapSize & 1) ? 64 : 32, (bg.MapSize & 2) ? 64 : 32, bg.LargeTiles ? 16 : 8,
                    bg.MapAddress, bg.TileAddress);
    }

    std::printf("Main screen (%s): ", ScreenArea(reg[0x2130] >> 6));
    PrintLayers(reg[0x212C], 5);
    std::printf("\nSub-screen (%s): ", ScreenArea(reg[0x2130] >> 4));
    PrintLayers(reg[0x212D], 5);
    std::printf("\n");

    // The low six bits pick the layers that take part in colour maths; with none set the section
    // is left out. For 0xC1, with bit 1 of $2130 set, the output is "Subscreen
    // subtract(half):BG0,".
    if (reg[0x2131] & 0x3F) {
        const bool sub = reg[0x2130] & 2;
        if (reg[0x2131] & 0x80)
            std::printf("%s", sub ? "Subscreen subtract" : "Fixed colour subtract");
        else
            std::printf("%s", sub ? "Subscreen addition" : "Fixed colour addition");
        std::printf("%s", (reg[0x2131] & 0x40) ? "(half):" : ":");
        PrintLayers(reg[0x2131], 6);
        std::printf("\n");
    }

    // These are format strings: a window 1 entry consumes two arguments, a window 2 entry one, and
    // the calls below must match. The logic joining the two windows is therefore shown on the
    // window 1 line alone.
    static const char* const kWindow1[6] = {"BG0(%s-%s),", "BG1(%s-%s),", "BG2(%s-%s),",
                                            "BG3(%s-%s),", "OBJ(%s-%s),", "COL(%s-%s)"};
    static const char* const kWindow2[6] = {"BG0(%s),", "BG1(%s),", "BG2(%s),", "BG3(%s),", "OBJ(%s),", "COL(%s)"};
    std::printf("\nWindow 1 (%d, %d, %02x, %02x): ", PPU.W1Left, PPU.W1Right, reg[0x212E], reg[0x212F]);
    for (int l = 0; l < 6; l++)
        if (PPU.W1Enable[l])
            std::printf(kWindow1[l], PPU.W1Inside[l] ? "I" : "O", ClipFn(PPU.WindowLogic[l]));
    std::printf("\nWindow 2 (%d, %d): ", PPU.W2Left, PPU.W2Right);
    for (int l = 0; l < 6; l++)
        if (PPU.W2Enable[l])
            std::printf(kWindow2[l], PPU.W2Inside[l] ? "I" : "O");
    std::printf("\nFixed colour: %02x%02x%02x\n", PPU.FixedRed, PPU.FixedGreen, PPU.FixedBlue);
}
