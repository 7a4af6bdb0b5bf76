// The interactive debugger: the command loop on the standard input and its commands.
#include "tools/debug.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include "core/cpu.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/sprites.h"
#include "core/host.h"
#include "sound/apu.h"
#include "sound/apudebug.h"
#include "sound/soundux.h"
#include "tools/cheats.h"

// Reads debugger commands from the standard input while the stop bit is set in CPU.RunFlags, and
// runs them against the emulator's global state. TavDoDebug fetches a line, with WaitForInput
// keeping host events flowing meanwhile, and hands it to ProcessDebugCommand, which picks the
// command mainly by its first letter. Commands that resume the game do not run it themselves: they
// set run flags and breakpoint slots and clear the stop bit, which ends the loop and lets the
// caller go on. Dumps and disassemblies remember where they ended in Debug, so a repeated command
// continues from there.
bool TavDebugRequested = false;
SDebugPositions Debug;

const char* const HelpMessage[] = {
    "Command Help:",
    "?                 - Shows this Command Help",
    "r                 - Shows the Registers",
    "i                 - Shows the interrupt vectors",
    "t                 - Trace current instruction   [Step-into]",
    "T                 - Toggle CPU instruction tracing to trace.log",
    "D                 - Toggle DMA tracing to stdout",
    "H                 - Toggle H-DMA tracing to stdout",
    "P\t\t       - Toggle DSP tracing to stdout",
    "U                 - Toggle unknown register read/write tracing",
    "V                 - Toggle non-DMA V-RAM read/write tracing",
    "R                 - Reset ROM.",
    "p                 - Proceed to next instruction [Step-over]",
    "s                 - Skip to next instruction    [Skip]",
    "S                 - dump sprite (OBJ) status",
    "g [Address]       - Go or Go to [Address]",
    "u [Address]       - Disassemble from PC or [Address]",
    "d [Address]       - Dump from PC or [Address]",
    "bv [Number]       - View Breakpoints or View Breakpoint [Number]",
    "bs [Number] [Address] - Enable/Disable Breakpoint",
    "                        [Enable example: BS #2 $02:8002]",
    "                        [Disable example: BS #2]",
    "c\t\t       - Dump SNES colour palette",
    "W\t\t       - Show what SNES hardware features a ROM is using",
    "\t\t\t which might not be implemented yet.",
    "w\t\t       - Show some SNES hardware features used so far in this frame",
    "q\t\t       - Quit emulator",
    "",
    "[Address]             - $Bank:Address or $Address",
    "                        [For example: $01:8123]",
    "[Number]              - #Number",
    "                        [For example: #1]",
    "a                 - Show Sound CPU status",
    "A                 - Toggle sound CPU instruction tracing to aputrace.log",
    "B                 - Toggle sound DSP register tracing",
    "C\t\t       - Dump sound sample addresses",
    "ad [Address]      - Dump sound CPU RAM from PC or [Address]",
    "",
    nullptr,
};
// The count of 39 includes the closing null, which is what ends the loop that prints the help.
// Adding or removing a help line means changing this number too.
static_assert(sizeof HelpMessage / sizeof HelpMessage[0] == 39);

namespace {

// The longest command line looked at; the rest of a longer one is dropped.
constexpr size_t kLineSize = 512;
// The slot of "go to" and "step over".
constexpr int kTemporarySlot = 5;
// "q" was given and the host's quit returned: no more commands are read.
bool quit_asked = false;

// Reads a number as the C library's %x or %d would, into a wide variable:
// false when no digits follow. Out-of-range text saturates instead of
// being undefined; callers range-check what they narrow.
bool ScanNumber(const char*& p, int base, long long& value)
{
    // The parse works on a copy, so on failure both p and value keep what they had. On success p
    // stands just after the last digit, which lets callers test for a separator such as ':' or ','
    // next.
    const char* s = p;
    while (std::isspace(static_cast<unsigned char>(*s)))
        s++;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, base);
    if (end == s)
        return false;
    value = v;
    p = end;
    return true;
}

const char* OnOff(bool on) { return on ? "enabled" : "disabled"; }

// Any nonzero flag counts as on and becomes 0. The new state is returned so that it can go
// straight into OnOff.
bool Toggle(uint8_t& flag)
{
    flag = flag ? 0 : 1;
    return flag != 0;
}

// PcPtr is a host pointer into the mapped program memory. Subtracting PcOrigin and keeping the low
// 16 bits gives the address within the bank, so the two fields must always belong to the same
// mapping.
uint16_t CurrentPC() { return uint16_t(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin); }

// Low byte first. The second address wraps as well: a word at $FFFF takes its high byte from
// $0000.
uint16_t SoundWord(uint32_t address)
{
    return uint16_t(LoadSoundRAM(address & 0xFFFF) | (LoadSoundRAM((address + 1) & 0xFFFF) << 8));
}

// Any nonzero State prints as enabled, including the 2 that PassBreakpointsHere sets.
void PrintBreakpoint(int n)
{
    char text[64];
    const SBreakpointSlot& b = TavBreakpoint[n];
    if (b.State)
        std::snprintf(text, sizeof text, "%i @ $%02X:%04X", n, b.Bank, b.Address);
    else
        std::snprintf(text, sizeof text, "%i @ Disabled", n);
    DPrint(text);
}

// Lists slots 0 to 4, the ones "bs" can set. The temporary slot 5 is left out here but can be seen
// with "bv #5".
void ListBreakpoints()
{
    DPrint("Breakpoints:");
    for (int n = 0; n < 5; n++)
        PrintBreakpoint(n);
}

// The first column holds the emulation-mode vectors, the second the native-mode ones. BRK and IRQ
// show the same value in the first column because both go through $FFFE in emulation mode. Reset
// has a single vector, so it is printed apart from the table.
void ShowVectors()
{
    std::printf("Vectors:\n");
    DPrint("      8 Bit   16 Bit ");
    struct Vector {
        const char* name;
        uint16_t emulation, native;
    };
    const Vector vectors[] = {
        {"ABT", 0xFFF8, 0xFFE8}, {"BRK", 0xFFFE, 0xFFE6}, {"COP", 0xFFF4, 0xFFE4},
        {"IRQ", 0xFFFE, 0xFFEE}, {"NMI", 0xFFFA, 0xFFEA},
    };
    char text[64];
    for (const Vector& v : vectors) {
        const unsigned e = TavGetWord(v.emulation);
        const unsigned n = TavGetWord(v.native);
        std::snprintf(text, sizeof text, "%s $00:%04X|$00:%04X", v.name, e, n);
        DPrint(text);
    }
    std::snprintf(text, sizeof text, "RES     $00:%04X", unsigned(TavGetWord(0xFFFC)));
    DPrint(text);
}

// Prints 64 bytes as 32 little-endian words, eight to a row. The row labels run from ffc0 to fff0,
// so the last word shown is the one at $FFFE.
void ShowApuVectors()
{
    std::printf("APU vectors:");
    for (int i = 0; i < 64; i += 2) {
        if (i % 16 == 0)
            std::printf("\n%04x ", 0xFFC0 + i);
        std::printf("%04x ", APU.RamUnderIpl[i] | (APU.RamUnderIpl[i + 1] << 8));
    }
    std::printf("\n");
}

void DumpMapWords()
{
    const uint32_t base = PPU.BG[2].MapAddress;
    for (uint32_t row = 0; row < 32; row++) {
        for (uint32_t col = 0; col < 32; col++) {
            // Video memory is 64 KB: the reads wrap at its end.
            const uint32_t word = base + 2 * (row * 32 + col);
            // The word index is doubled into a byte offset: word $7C00 is read from bytes $F800
            // and $F801, low byte first.
            const uint32_t at = (2 * word) & 0xFFFF;
            std::printf("%04x,", Memory.VRAM[at] | (Memory.VRAM[(at + 1) & 0xFFFF] << 8));
        }
        std::printf("\n");
    }
}

// A colour has five bits per component with red lowest, and the raw 0-31 values are printed as
// red, green, blue in hex. For example $03E0 shows as 001f00 and $7FFF as 1f1f1f.
void DumpColours()
{
    std::printf("Colours:\n");
    for (uint16_t c : PPU.CGRAM)
        std::printf("%02x%02x%02x  ", c & 0x1F, (c >> 5) & 0x1F, (c >> 10) & 0x1F);
    std::printf("\n");
}

void DumpSprites()
{
    // Small and large sprite sizes in tiles of 8 pixels, picked by the top three bits of register
    // $2101. A value of $60 gives index 3, so small sprites are 2 tiles (16 pixels) and large ones
    // 4 tiles (32 pixels).
    static const int kSizes[8][2] = {{1, 2}, {1, 4}, {1, 8}, {2, 4}, {2, 8}, {4, 8}, {4, 8}, {4, 8}};
    const int pair = Memory.RegRAM[0x2101] >> 5;
    std::printf("Sprites: Small: %d, Large: %d, OAMAddr: 0x%04x, OBJNameBase: 0x%04x, OBJNameSelect: 0x%04x, "
                "First: %d\nVisible count - ",
                kSizes[pair][0], kSizes[pair][1], PPU.OAMAddr, PPU.OBJNameBase, PPU.OBJNameSelect,
                PPU.FirstSpriteIndex);
    for (int p = 0; p < 4; p++) {
        int count = 0;
        // A negative entry ends OBJList. Entries of 128 or more are passed over, since they would
        // index beyond the 128 sprites.
        for (int i = 0; i < 128 && OBJList[i] >= 0; i++)
            if (OBJList[i] < 128 && PPU.OBJ[OBJList[i]].Priority == p)
                count++;
        std::printf("Priority %d: %03d, ", p, count);
    }
    std::printf("\n");
    for (int s = 0; s < 128; s++) {
        const SSpriteAttr& o = PPU.OBJ[s];
        std::printf("X:%3d Y:%3d %c%c%d%c ", o.HPos, o.VPos, o.VFlip ? 'V' : 'v', o.HFlip ? 'H' : 'h', o.Priority,
                    o.Size ? 'S' : 's');
        if (s % 4 == 3)
            std::printf("\n");
    }
}

void DumpSampleDirectory()
{
    // The DIR register holds the high byte of the directory's address, so $3C puts it at $3C00.
    // Each entry is four bytes, a start address and then a loop address: sample 5 is read from
    // $3C14 and $3C16. A directory near the top of sound RAM wraps to its beginning.
    const uint32_t dir = APU.DSPRegisters[APU_DIR] << 8;
    std::printf("SPC700 sample addresses at 0x%04x:\n", dir);
    for (uint32_t n = 0; n < 256; n++) {
        const uint32_t at = (dir + 4 * n) & 0xFFFF;
        std::printf("%04X %04X;", SoundWord(at), SoundWord(at + 2));
        if (n % 8 == 7)
            std::printf("\n");
    }
}

// Takes "address,count", both in hex, where the comma must follow the address directly. "ad
// 200,20" dumps 32 bytes from $0200 in two rows. Without a count one row of 16 is shown, and a
// count that is not a multiple of 16 is rounded up to a whole row.
void DumpSoundRam(const char* args)
{
    long long address = 0, count = 16;
    const char* p = args;
    long long a;
    if (ScanNumber(p, 16, a)) {
        address = a;
        long long c;
        if (*p == ',' && (++p, ScanNumber(p, 16, c)))
            count = c;
    }
    // Sound RAM is 64 KB: the address wraps, and one pass over it is the most a dump shows.
    uint32_t at = uint32_t(address) & 0xFFFF;
    if (count < 0)
        count = 0;
    if (count > 0x10000)
        count = 0x10000;
    std::printf("APU RAM dump:\n");
    for (long long done = 0; done < count; done += 16) {
        std::printf("%04X ", at);
        for (int k = 0; k < 16; k++)
            std::printf("%02X ", LoadSoundRAM((at + k) & 0xFFFF));
        std::printf("\n");
        at = (at + 16) & 0xFFFF;
    }
}

void ShowSoundCpu()
{
    const uint8_t* ram = IAPU.RAM;
    std::printf("APU in-ports: %02X %02X %02X %02X\n", ram[0xF4], ram[0xF5], ram[0xF6], ram[0xF7]);
    std::printf("APU out-ports: %02X %02X %02X %02X\n", APU.OutPorts[0], APU.OutPorts[1], APU.OutPorts[2],
                APU.OutPorts[3]);
    // Bit 7 of $F1 tells whether the top 64 bytes of the sound CPU's address space read as the
    // boot ROM or as RAM.
    std::printf("ROM/RAM switch: %s\n", (ram[0xF1] & 0x80) ? "ROM" : "RAM");
    for (int t = 0; t < 3; t++)
        if (APU.TimerEnabled[t])
            std::printf("Timer%d enabled, Value: 0x%03X, 4-bit: 0x%02X, Target: 0x%03X\n", t, APU.TimerValue[t],
                        ram[0xFD + t], APU.TimerTarget[t]);
}

void ToggleSoundCpuTrace()
{
    // The flag is raised only once the file is open, so a failed open leaves tracing off;
    // TavOpenTraceFile has already told the user why. Switching off clears the flag, closes the
    // file and nulls the pointer, which is what makes the next switch-on open it again.
    const bool on = !(APU.DebugFlags & APU_DEBUG_TRACE);
    if (on) {
        if (!apu_trace)
            apu_trace = TavOpenTraceFile("aputrace.log", "APU tracing");
        if (!apu_trace)
            return;
        APU.DebugFlags |= APU_DEBUG_TRACE;
    } else {
        APU.DebugFlags &= ~APU_DEBUG_TRACE;
        if (apu_trace) {
            std::fclose(apu_trace);
            apu_trace = nullptr;
        }
    }
    std::printf("APU tracing %s\n", OnOff(on));
}

// Shows 10 lines of 16 bytes; the bus reads cost the game no time and arm
// no polling-loop skip.
void DumpMemory(uint8_t& bank, uint16_t& address)
{
    // Must live until the function returns: the reads below are made under its protection, and it
    // ends with the scope.
    const TavBusLook look;
    uint32_t at = (uint32_t(bank) << 16) | address;
    char text[128];
    for (int line = 0; line < 10; line++) {
        uint8_t bytes[16];
        bool shown[16];
        // A finished line takes 8 characters for the address, 48 for the bytes, 1 for the dash and
        // 16 for the text, 73 in all, which fits the buffer with its terminator.
        size_t n = std::snprintf(text, sizeof text, "$%02X:%04X", (at >> 16) & 0xFF, at & 0xFFFF);
        for (int k = 0; k < 16; k++) {
            const uint32_t a = (at + k) & 0xFFFFFF;
            // The sound ports and the NMI flag change when read: they are shown, not read.
            const uint32_t in_bank = a & 0xFFFF;
            // The test looks at the offset alone and so holds in every bank. A skipped byte
            // appears as 00 in the hex part and '?' in the text part.
            shown[k] = !((in_bank >= 0x2140 && in_bank <= 0x2143) || in_bank == 0x4210);
            bytes[k] = shown[k] ? TavGetByte(a) : 0;
            n += std::snprintf(text + n, sizeof text - n, " %02X", bytes[k]);
        }
        text[n++] = '-';
        for (int k = 0; k < 16; k++) {
            const uint8_t b = shown[k] ? TavGetByte((at + k) & 0xFFFFFF) : 0;
            text[n++] = (b >= 0x20 && b <= 0x7E) ? char(b) : '?';
        }
        text[n] = 0;
        DPrint(text);
        at = (at + 16) & 0xFFFFFF;
    }
    // Hands back the address after the last row, so the next "d" goes on from there. The sum is 24
    // bits wide and carries into the bank: a dump from $00:FFF8 continues at $01:0098.
    bank = uint8_t(at >> 16);
    address = uint16_t(at);
}

// The bank is passed by value and the address wraps at 16 bits, so a listing that runs past $FFFF
// goes on at $0000 of the same bank. The caller's address is left after the tenth instruction for
// the next "u".
void Disassemble(uint8_t bank, uint16_t& address)
{
    char line[TAV_OPRINT_SIZE];
    for (int i = 0; i < 10; i++) {
        const int length = TavOPrint(line, bank, address);
        DPrint(line);
        address = uint16_t(address + length);
    }
}

// Where a dump or disassembly starts: the command's own address, else the
// stored continuation, else (nothing stored) the current position.
void StartAt(const char* line, uint8_t bank, uint16_t address, uint8_t& at_bank, uint16_t& at_address)
{
    // GetStartAddress writes its outputs only when it succeeds. After a failed parse they still
    // hold the stored continuation, which the rest of the condition relies on.
    if (GetStartAddress(line, at_bank, at_address) != 1 && !at_bank && !at_address) {
        at_bank = bank;
        at_address = address;
    }
}

// The comparison is case-sensitive. strncmp stops at the terminator, so a line shorter than the
// word just fails to match.
bool StartsWith(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

// A one-letter command fires on its first letter, but not for the two-letter
// commands that begin with it: "bs" sets a breakpoint without the sound dump
// of "b", "ai" shows the vectors without the status of "a".
bool OneLetter(const char* line, char letter)
{
    static const char* const kTwoLetter[] = {"ad", "ai", "bs", "bv"};
    if (line[0] != letter)
        return false;
    for (const char* word : kTwoLetter)
        if (StartsWith(line, word))
            return false;
    return true;
}

// A run resumed from a stop begins with the instruction it stopped before:
// every breakpoint there lets that one hit pass instead of stopping again at
// once. Single steps need none of this: the main loop does not look at
// breakpoints while the single-step bit is set.
void PassBreakpointsHere()
{
    // Callers must set RUNFLAG_BREAKPOINTS and fill the slots before calling this; a slot written
    // afterwards would not get its free pass.
    if (!(CPU.RunFlags & RUNFLAG_BREAKPOINTS))
        return;
    const uint16_t pc = CurrentPC();
    for (SBreakpointSlot& b : TavBreakpoint)
        if (b.State && b.Bank == Registers.PB && b.Address == pc)
            b.State = 2;
}

// Waits for the next line while the host goes on handing over its events: a
// window closed (or a quit asked for) while the debugger waits ends the
// program at once, as "q" would. The standard input is read unbuffered, so
// no line can sit in a buffer while this waits on the descriptor.
void WaitForInput()
{
    // Runs once, on the first call. The C library requires setvbuf to come before any other
    // operation on the stream, so this must precede the first fgets. If it fails, poll could miss
    // text already buffered, so the function returns and lets fgets block.
    static const bool unbuffered = std::setvbuf(stdin, nullptr, _IONBF, 0) == 0;
    if (!unbuffered)
        return;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        // A timeout of 50 ms or an interrupting signal leads to another round of host events.
        // Other errors return, leaving it to fgets to find out what is wrong.
        const int ready = poll(&input, 1, 50);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
        TavProcessEvents(false);
    }
}

}  // namespace

void DPrint(const char* text) { std::printf("%s\n", text); }

// Text after the digits is ignored, so "#2 $02:8002" yields 2. A number outside 0-65535 gives -1
// and leaves the output untouched.
int GetNumber(const char* text, uint16_t& number)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p != '#')
        return -1;
    p++;
    long long v;
    if (!ScanNumber(p, 10, v) || v < 0 || v > 0xFFFF)
        return -1;
    number = uint16_t(v);
    return 1;
}

// The first character is skipped without being looked at: it is the command letter for "g", "u"
// and "d", and the blank after the slot number for "bs". Both parts are parsed and range-checked
// before either output is written, so a failure changes nothing.
int GetStartAddress(const char* text, uint8_t& bank, uint16_t& address)
{
    if (!text[0])
        return -1;
    const char* p = text + 1;
    while (std::isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p != '$')
        return -1;
    p++;
    long long b, a;
    if (!ScanNumber(p, 16, b) || *p != ':')
        return -1;
    p++;
    if (!ScanNumber(p, 16, a) || b < 0 || b > 0xFF || a < 0 || a > 0xFFFF)
        return -1;
    bank = uint8_t(b);
    address = uint16_t(a);
    return 1;
}

// The tests form a run of independent ifs, not an else chain, so one line can pass several of them
// and their order matters. An unknown command falls through to the closing blank line.
void ProcessDebugCommand(char* line)
{
    // Every test below stops at the line's end.
    const size_t length = std::strlen(line);
    uint8_t bank = Registers.PB;
    uint16_t address = CurrentPC();

    // The whole-word commands come first and return. Otherwise "cheat" would also dump the palette
    // as "c", and "print" would step over an instruction as "p".
    if (!strcasecmp(line, "cheat")) {
        TavStartCheatSearch(&Cheat);
        std::printf("Cheat Search Started\n");
        return;
    }
    if (!strcasecmp(line, "less")) {
        TavSearchForChange(&Cheat, TAV_LESS_THAN, TAV_8_BITS, 0, 1);
        std::printf("Recorded all values that have decreased\n");
        return;
    }
    if (!strcasecmp(line, "print")) {
        std::printf("Cheat search results:\n");
        TavOutputCheatSearchResults(&Cheat);
        return;
    }
    // Address and value are both hex: "constant 7e0010 63" puts $63 at $7E0010. Missing or
    // out-of-range numbers are dropped without a message.
    if (!strncasecmp(line, "constant", 8)) {
        const char* p = line + 8;
        long long a, v;
        if (ScanNumber(p, 16, a) && ScanNumber(p, 16, v) && a >= 0 && a <= 0xFFFFFF && v >= 0 && v <= 0xFF)
            TavAddCheat(1, 1, uint32_t(a), uint8_t(v));
        return;
    }

    if (line[0] == 'i')
        ShowVectors();
    if (StartsWith(line, "ai"))
        ShowApuVectors();
    // Moves past the instruction without running it. PcPtr, Registers.PC and the local address
    // advance together so they keep naming the same place: a 3-byte instruction at $8000 leaves
    // all of them at $8003. Rewriting the letter to 'r' makes the register test further down print
    // the new position, so this block must stay ahead of it.
    if (line[0] == 's') {
        char text[TAV_OPRINT_SIZE];
        const int n = TavOPrint(text, bank, address);
        CPU.PcPtr += n;
        address = uint16_t(address + n);
        Registers.PC = address;
        line[0] = 'r';
    }
    if (line[0] == 'z')
        DumpMapWords();
    if (line[0] == 'c')
        DumpColours();
    if (line[0] == 'S')
        DumpSprites();
    if (line[0] == 'T') {
        if (line[1] == 'S')
            TraceSA1();
        else
            Trace();
    }
    if (line[0] == 'A')
        ToggleSoundCpuTrace();
    if (line[0] == 'B') {
        // The switch goes on only with its file open.
        const bool on = !Settings.TraceSoundDsp;
        if (TavOpenCloseSoundTracingFile(on)) {
            Settings.TraceSoundDsp = on;
            std::printf("Sound DSP register tracing %s\n", OnOff(on));
        }
    }
    if (OneLetter(line, 'b'))
        TavPrintAPUState();
    if (line[0] == 'C')
        DumpSampleDirectory();
    if (line[0] == 'R') {
        TavReset();
        std::printf("SNES reset.\n");
        // Set after the reset so that the command loop goes on whatever the reset did to the run
        // flags.
        CPU.RunFlags |= RUNFLAG_STOP;
    }
    if (StartsWith(line, "ad"))
        DumpSoundRam(line + 2);
    if (OneLetter(line, 'a'))
        ShowSoundCpu();
    if (line[0] == 'P')
        std::printf("DSP tracing %s\n", OnOff(Toggle(Settings.TraceDsp)));
    if (line[0] == 'p') {
        // Drops a temporary breakpoint left by an earlier "p" or "g", which could otherwise stop a
        // later run.
        TavBreakpoint[kTemporarySlot].State = 0;
        char text[TAV_OPRINT_SIZE];
        address = uint16_t(address + TavOPrint(text, bank, address));
        // The mnemonic is expected at column 21 of the line TavOPrint writes. A change to that
        // layout has to be matched here, or the tests below stop recognising jumps.
        const char* mn = text + 21;
        // These instructions do not carry on to the one after them, so a breakpoint there might
        // never be reached; they are single-stepped instead. "RT" covers RTS, RTL and RTI. A JSR
        // at $8000 is not in the list: it gets a breakpoint at $8003 and its subroutine runs at
        // full speed.
        if (StartsWith(mn, "JMP") || StartsWith(mn, "JML") || StartsWith(mn, "RT") || StartsWith(mn, "BRA")) {
            CPU.RunFlags |= RUNFLAG_SINGLE_STEP;
            CPU.RunFlags &= ~RUNFLAG_STOP;
        } else {
            // Run until the instruction after this one (past a whole subroutine).
            TavBreakpoint[kTemporarySlot] = {1, bank, address};
            CPU.RunFlags |= RUNFLAG_BREAKPOINTS;
            CPU.RunFlags &= ~RUNFLAG_STOP;
            PassBreakpointsHere();
        }
    }
    if (line[0] == 'b' && line[1] == 's') {
        uint16_t number;
        if (GetNumber(line + 2, number) == 1) {
            // Numbers above 4 fall back to slot 0, so this command never touches the temporary
            // slot.
            const int slot = number > 4 ? 0 : number;
            uint8_t b;
            uint16_t a;
            // Offset 5 fits a one-digit slot number: in "bs #2 $02:8002" it is the blank before
            // the '$', which GetStartAddress skips. The length test keeps the offset inside the
            // line. Without a valid address the slot is disabled.
            if (length > 5 && GetStartAddress(line + 5, b, a) == 1) {
                TavBreakpoint[slot] = {1, b, a};
                CPU.RunFlags |= RUNFLAG_BREAKPOINTS;
            } else {
                TavBreakpoint[slot].State = 0;
            }
        }
        ListBreakpoints();
    }
    if (line[0] == 'b' && line[1] == 'v') {
        uint16_t number;
        if (GetNumber(line + 2, number) == 1) {
            // Six slots: a larger number names none.
            if (number < TAV_BREAKPOINTS) {
                DPrint("Breakpoint:");
                PrintBreakpoint(number);
            }
        } else {
            ListBreakpoints();
        }
    }
    if (line[0] == '?' || !strcasecmp(line, "help"))
        for (const char* const* h = HelpMessage; *h; h++)
            DPrint(*h);
    if (line[0] == 't') {
        CPU.RunFlags |= RUNFLAG_SINGLE_STEP;
        CPU.RunFlags &= ~RUNFLAG_STOP;
    }
    // "f 60" runs on with a frame-advance count of 60, and "f" alone uses 0. A negative or too
    // large count does nothing and leaves the debugger stopped.
    if (line[0] == 'f') {
        const char* p = line + 1;
        long long frames = 0;
        if (!ScanNumber(p, 10, frames))
            frames = 0;
        if (frames >= 0 && frames <= 0x7FFFFFFF) {
            ICPU.AdvanceFrames = uint32_t(frames);
            CPU.RunFlags |= RUNFLAG_FRAME_ADVANCE;
            CPU.RunFlags &= ~RUNFLAG_STOP;
            IPPU.DrawThisFrame = 1;
            PassBreakpointsHere();
        }
    }
    if (line[0] == 'g') {
        TavBreakpoint[kTemporarySlot].State = 0;
        bool any = false;
        // With slots 0 to 4 all empty the breakpoint flag is dropped, so the run does not check
        // for any. An address given with "g" raises it again for the temporary slot.
        for (int n = 0; n < kTemporarySlot; n++)
            any |= TavBreakpoint[n].State != 0;
        if (!any)
            CPU.RunFlags &= ~RUNFLAG_BREAKPOINTS;
        uint8_t b;
        uint16_t a;
        if (GetStartAddress(line, b, a) == 1) {
            TavBreakpoint[kTemporarySlot] = {1, b, a};
            CPU.RunFlags |= RUNFLAG_BREAKPOINTS;
        }
        CPU.RunFlags &= ~RUNFLAG_STOP;
        // "g" to the current position runs until it comes back there.
        PassBreakpointsHere();
    }
    if (line[0] == 'D')
        std::printf("DMA tracing %s\n", OnOff(Toggle(Settings.TraceDma)));
    if (line[0] == 'V')
        std::printf("Non-DMA VRAM write tracing %s\n", OnOff(Toggle(Settings.TraceVram)));
    if (line[0] == 'H')
        std::printf("H-DMA tracing %s\n", OnOff(Toggle(Settings.TraceHdma)));
    if (line[0] == 'U')
        std::printf("Unknown registers read/write tracing %s\n", OnOff(Toggle(Settings.TraceUnknownRegisters)));
    if (line[0] == 'd') {
        StartAt(line, bank, address, Debug.DumpBank, Debug.DumpAddress);
        DumpMemory(Debug.DumpBank, Debug.DumpAddress);
    }
    // quit_asked is needed because the stop bit is still set if TavExit returns; without it the
    // loop would ask for another command.
    if (line[0] == 'q') {
        TavExit();
        quit_asked = true;
        return;
    }
    if (line[0] == 'W')
        WhatsMissing();
    if (line[0] == 'w')
        WhatsUsed();
    if (line[0] == 'r') {
        char text[TAV_OPRINT_SIZE];
        TavOPrint(text, bank, address);
        DPrint(text);
    }
    if (line[0] == 'u') {
        StartAt(line, bank, address, Debug.DisasmBank, Debug.DisasmAddress);
        Disassemble(Debug.DisasmBank, Debug.DisasmAddress);
    }
    DPrint("");
}

void TavDoDebug()
{
    // Forgets the positions of the previous stop, so the first "d" or "u" starts at the current
    // PC.
    Debug = {};
    TavTextMode();
    // The first command shows where the program stopped. It sits in the writable line buffer
    // because ProcessDebugCommand may change its argument.
    char line[kLineSize] = "r";
    quit_asked = false;
    ProcessDebugCommand(line);
    while ((CPU.RunFlags & RUNFLAG_STOP) && !quit_asked) {
        std::printf("> ");
        std::fflush(stdout);
        WaitForInput();
        if (!std::fgets(line, sizeof line, stdin)) {
            // End of input ends the program as "q" does, with its saves.
            std::printf("\n");
            TavExit();
            return;
        }
        // fgets stores at most 511 characters. A full buffer without a newline means an overlong
        // line, while a shorter one without it is the last line of the input and is run as it
        // stands.
        const size_t n = std::strlen(line);
        if (n && line[n - 1] == '\n') {
            line[n - 1] = 0;
        } else if (n == sizeof line - 1) {
            // An overlong line is cut here; the rest of it is not a command.
            int c;
            while ((c = std::getchar()) != '\n' && c != EOF) {
            }
        }
        ProcessDebugCommand(line);
    }
    // After a single step the display stays in text mode, as the debugger is about to be entered
    // again.
    if (!(CPU.RunFlags & RUNFLAG_SINGLE_STEP))
        TavGraphicsMode();
}
