// Sound-CPU diagnostics: the instruction line and trace, and the sound
// state print of the debugger.
#include "sound/apudebug.h"

#include <cstdio>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "sound/spc700_list.h"
#include "tools/debug.h"

// Turns sound-CPU instructions and the sound state into text. Tables split at compile time from
// one opcode list give TavAPUOPrint the length and operand format of the instruction it reads from
// sound RAM, and it adds the registers as they stand at the call. TavTraceAPU writes that line for
// the current PC to apu_trace, so it has to run before the instruction does if the registers are
// to be the ones it starts with. TavPrintAPUState reads the S-DSP registers and the mixer's voices
// and changes neither.
std::FILE* apu_trace = nullptr;

namespace {

struct SOpcodeLine {
    const char* Text;  // printf format of the operand text
    uint8_t Mode;      // argument class, 0-7
};

// Every opcode's text and argument class; the tables below are built from it.
constexpr SOpcodeLine kOpcodeLines[] = {
#define TAV_APU_LINE(h, cycles, mode, text) {text, mode},
    TAV_SPC700_OPCODES(TAV_APU_LINE)
#undef TAV_APU_LINE
};
static_assert(sizeof kOpcodeLines / sizeof kOpcodeLines[0] == 256);

// Copies one member of the 256 entries into a table of its own. The array sits in a struct because
// a function cannot return a bare array; Modes and TavMnemonics refer to the array inside.
template <typename T, typename F> constexpr auto Column(F f)
{
    struct {
        T v[256];
    } t{};
    for (int i = 0; i < 256; i++)
        t.v[i] = f(kOpcodeLines[i]);
    return t;
}

constexpr auto kModes = Column<uint8_t>([](const SOpcodeLine& l) { return l.Mode; });
constexpr auto kTexts = Column<const char*>([](const SOpcodeLine& l) { return l.Text; });

}  // namespace

// Indexed by argument class: class 2 has no operand byte, classes 0 and 7 have one, the others
// two.
const uint8_t ModesToBytes[8] = {2, 3, 1, 3, 3, 3, 3, 2};
const uint8_t (&Modes)[256] = kModes.v;
const char* const (&TavMnemonics)[256] = kTexts.v;

int TavAPUOPrint(char* buffer, uint16_t address)
{
    const uint8_t* ram = IAPU.RAM;
    // Addresses wrap at 64 KiB: an opcode at FFFF takes its operands from 0000 and 0001. Without
    // sound RAM the bytes read as 0.
    auto at = [ram](uint32_t a) { return ram ? ram[a & 0xFFFF] : uint8_t(0); };
    const uint8_t op = at(address), b1 = at(address + 1u), b2 = at(address + 2u);
    const uint8_t mode = Modes[op] & 7;
    const int length = ModesToBytes[mode];

    // All three forms pad to 14 characters, so the operand column lines up.
    char prefix[24];
    if (length == 1)
        std::snprintf(prefix, sizeof prefix, "%04X %02X       ", address, op);
    else if (length == 2)
        std::snprintf(prefix, sizeof prefix, "%04X %02X %02X    ", address, op, b1);
    else
        std::snprintf(prefix, sizeof prefix, "%04X %02X %02X %02X ", address, op, b1, b2);

    // Branch targets wrap with the 16-bit program counter.
    const unsigned word = b1 | (b2 << 8);
    // Counted from the following instruction: at 0200, b1 = FE gives 0200 + 2 - 2 = 0200, a branch
    // to itself.
    const unsigned near = (address + 2 + int8_t(b1)) & 0xFFFF;
    const unsigned far = (address + 3 + int8_t(b2)) & 0xFFFF;
    const char* text = TavMnemonics[op];
    char operand[48];
    switch (mode) {
    case 0: std::snprintf(operand, sizeof operand, text, b1); break;
    case 1: std::snprintf(operand, sizeof operand, text, word); break;
    case 3:
    // The operand byte stored last is printed first.
    case 4: std::snprintf(operand, sizeof operand, text, b2, b1); break;
    case 5: std::snprintf(operand, sizeof operand, text, b1, far); break;
    // The word holds 13 bits of address and a 3-bit number above them: bytes 34 B2 make B234,
    // printed as 1234 and 5.
    case 6: std::snprintf(operand, sizeof operand, text, word & 0x1FFF, b2 >> 5); break;
    case 7: std::snprintf(operand, sizeof operand, text, near); break;
    // Class 2 takes no arguments, so its text is copied and not read as a format.
    default: std::snprintf(operand, sizeof operand, "%s", text); break;
    }

    // P supplies only four of the letters. N and Z both derive from NZValue, V and C have fields
    // of their own; a capital means set.
    const uint8_t p = APURegisters.P;
    auto flag = [](bool set, char letter) { return set ? letter : char(letter + ('a' - 'A')); };
    std::snprintf(buffer, TAV_APU_LINE_SIZE, "%s %-20s A:%02X X:%02X Y:%02X S:%02X P:%c%c%c%c%c%c%c%c %03ld %04ld",
                  prefix, operand, APURegisters.YA & 0xFF, APURegisters.X, APURegisters.YA >> 8, APURegisters.S,
                  flag(IAPU.NZValue & 0x80, 'N'), flag(IAPU.OverflowFlag, 'V'), flag(p & 0x20, 'P'),
                  flag(p & 0x10, 'B'), flag(p & 0x08, 'H'), flag(p & 0x04, 'I'), flag(IAPU.NZValue == 0, 'Z'),
                  flag(IAPU.CarryFlag, 'C'), long(CPU.VLine), long(CPU.CycleCount));
    return length;
}

void TavTraceAPU()
{
    if (!apu_trace) {
        apu_trace = TavOpenTraceFile("apu_trace.log", "APU tracing");
        // Said once: the trace goes off rather than retry every instruction.
        if (!apu_trace) {
            APU.DebugFlags &= static_cast<uint8_t>(~APU_DEBUG_TRACE);
            return;
        }
    }
    char line[TAV_APU_LINE_SIZE];
    TavAPUOPrint(line, IAPU.PC);
    std::fprintf(apu_trace, "%s\n", line);
}

const char* as_binary(uint8_t byte)
{
    // The next call overwrites this text, so one printf can use only one result.
    static char text[9];
    for (int i = 0; i < 8; i++)
        text[i] = (byte >> (7 - i)) & 1 ? '1' : '0';
    text[8] = 0;
    return text;
}

void TavPrintAPUState()
{
    const uint8_t* dsp = APU.DSPRegisters;
    const uint8_t non = dsp[APU_NON];
    // The mask keeps the index within 0 to 31.
    const int32_t noise = NoiseFreq[dsp[APU_FLG] & 31];
    std::printf("Master volume left: %d, right: %d\n", SoundData.master_left, SoundData.master_right);
    std::printf("Echo: %s %s, Delay: %d Feedback: %d Left: %d Right: %d\n", SoundData.echo_write ? "on" : "off",
                as_binary(uint8_t(SoundData.echo_mask)), SoundData.echo_length >> 9, SoundData.feedback,
                SoundData.echo_left, SoundData.echo_right);
    std::printf("Noise: %s, Frequency: %d\n", as_binary(non), noise);
    std::printf("Filter: ");
    for (int32_t tap : FilterTaps)
        std::printf("%03d, ", tap);
    std::printf("\n");
    for (int i = 0; i < 8; i++) {
        const Channel& ch = SoundData.voices[i];
        std::printf("%d: ", i);
        if (ch.state == SOUND_SILENT) {
            std::printf("off\n");
            continue;
        }
        if (!(so.voice_mask & (1 << i))) {
            std::printf("muted by user using channel on/off toggle\n");
            continue;
        }
        const bool noisy = (non >> i) & 1;
        if (noisy)
            std::printf("noise, ");
        else
            std::printf("sample %d, ", dsp[(i << 4) + APU_SRCN]);
        std::printf("freq: %d", noisy ? noise : int(ch.pitch_hz));
        // Voice 0 has no voice before it to modulate it, and the mixer leaves noise voices out of
        // modulation too.
        std::printf(i > 0 && (SoundData.pmon_mask & (1 << i)) && !noisy ? "(mod), " : ", ");
        std::printf("left: %d, right: %d, ", ch.vol_left, ch.vol_right);
        const char* name = ch.state >= 0 && ch.state <= 9 ? envelope[ch.state] : "???";
        std::printf("%s envx: %d, target: %d, %ld", name, int(ch.height), int(ch.target), long(ch.env_step));
        std::printf("\n");
    }
}
