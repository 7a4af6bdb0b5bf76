// Sound-CPU diagnostics: the instruction line and trace, and the sound
// state print of the debugger.
#include "sound/apudebug.h"

#include <cstdio>

#include "core/globals.h"
#include "sound/apu.h"
#include "sound/soundux.h"

std::FILE* apu_trace = nullptr;

namespace {

struct SOpcodeLine {
    const char* Text;  // printf format of the operand text
    uint8_t Mode;      // argument class, 0-7
};

// Every opcode's text and argument class; the tables below are built from it.
constexpr SOpcodeLine kOpcodeLines[256] = {
    {"NOP", 2}, {"TCALL0", 2}, {"SET0 $%02X", 0}, {"BBS0 $%02X,$%04X", 5},
    {"OR A,$%02X", 0}, {"OR A,$%04X", 1}, {"OR A,(X)", 2}, {"OR A,($%02X+X)", 0},
    {"OR A,#$%02X", 0}, {"OR $%02X,$%02X", 3}, {"OR1 C,$%04X,%d", 6}, {"ASL $%02X", 0},
    {"ASL $%04X", 1}, {"PUSH PSW", 2}, {"TSET1 $%04X", 1}, {"BRK", 2},
    {"BPL $%04X", 7}, {"TCALL1", 2}, {"CLR0 $%02X", 0}, {"BBC0 $%02X,$%04X", 5},
    {"OR A,$%02X+X", 0}, {"OR A,$%04X+X", 1}, {"OR A,$%04X+Y", 1}, {"OR A,($%02X)+Y", 0},
    {"OR $%02X,#$%02X", 4}, {"OR (X),(Y)", 2}, {"DECW $%02X", 0}, {"ASL $%02X+X", 0},
    {"ASL A", 2}, {"DEC X", 2}, {"CMP X,$%04X", 1}, {"JMP ($%04X+X)", 1},
    {"CLRP", 2}, {"TCALL2", 2}, {"SET1 $%02X", 0}, {"BBS1 $%02X,$%04X", 5},
    {"AND A,$%02X", 0}, {"AND A,$%04X", 1}, {"AND A,(X)", 2}, {"AND A,($%02X+X)", 0},
    {"AND A,#$%02X", 0}, {"AND $%02X,$%02X", 3}, {"OR1 C,$%04X, not %d", 6}, {"ROL $%02X", 0},
    {"ROL $%04X", 1}, {"PUSH A", 2}, {"CBNE $%02X,$%04X", 5}, {"BRA $%04X", 7},
    {"BMI $%04X", 7}, {"TCALL3", 2}, {"CLR1 $%02X", 0}, {"BBC1 $%02X,$%04X", 5},
    {"AND A,$%02X+X", 0}, {"AND A,$%04X+X", 1}, {"AND A,$%04X+Y", 1}, {"AND A,($%02X)+Y", 0},
    {"AND $%02X,#$%02X", 4}, {"AND (X),(Y)", 2}, {"INCW $%02X", 0}, {"ROL $%02X+X", 0},
    {"ROL A", 2}, {"INC X", 2}, {"CMP X,$%02X", 0}, {"CALL $%04X", 1},
    {"SETP", 2}, {"TCALL4", 2}, {"SET2 $%02X", 0}, {"BBS2 $%02X,$%04X", 5},
    {"EOR A,$%02X", 0}, {"EOR A,$%04X", 1}, {"EOR A,(X)", 2}, {"EOR A,($%02X+X)", 0},
    {"EOR A,#$%02X", 0}, {"EOR $%02X,$%02X", 3}, {"AND1 C,$%04X,%d", 6}, {"LSR $%02X", 0},
    {"LSR $%04X", 1}, {"PUSH X", 2}, {"TCLR1 $%04X", 1}, {"PCALL $%02X", 0},
    {"BVC $%04X", 7}, {"TCALL5", 2}, {"CLR2 $%02X", 0}, {"BBC2 $%02X,$%04X", 5},
    {"EOR A,$%02X+X", 0}, {"EOR A,$%04X+X", 1}, {"EOR A,$%04X+Y", 1}, {"EOR A,($%02X)+Y", 0},
    {"EOR $%02X,#$%02X", 4}, {"EOR (X),(Y)", 2}, {"CMPW YA,$%02X", 0}, {"LSR $%02X+X", 0},
    {"LSR A", 2}, {"MOV X,A", 2}, {"CMP Y,$%04X", 1}, {"JMP $%04X", 1},
    {"CLRC", 2}, {"TCALL6", 2}, {"SET3 $%02X", 0}, {"BBS3 $%02X,$%04X", 5},
    {"CMP A,$%02X", 0}, {"CMP A,$%04X", 1}, {"CMP A,(X)", 2}, {"CMP A,($%02X+X)", 0},
    {"CMP A,#$%02X", 0}, {"CMP $%02X,$%02X", 3}, {"AND1 C, $%04X, not %d", 6}, {"ROR $%02X", 0},
    {"ROR $%04X", 1}, {"PUSH Y", 2}, {"DBNZ $%02X,$%04X", 5}, {"RET", 2},
    {"BVS $%04X", 7}, {"TCALL7", 2}, {"CLR3 $%02X", 0}, {"BBC3 $%02X,$%04X", 5},
    {"CMP A,$%02X+X", 0}, {"CMP A,$%04X+X", 1}, {"CMP A,$%04X+Y", 1}, {"CMP A,($%02X)+Y", 0},
    {"CMP $%02X,#$%02X", 4}, {"CMP (X),(Y)", 2}, {"ADDW YA,$%02X", 0}, {"ROR $%02X+X", 0},
    {"ROR A", 2}, {"MOV A,X", 2}, {"CMP Y,$%02X", 0}, {"RETI", 2},
    {"SETC", 2}, {"TCALL8", 2}, {"SET4 $%02X", 0}, {"BBS4 $%02X,$%04X", 5},
    {"ADC A,$%02X", 0}, {"ADC A,$%04X", 1}, {"ADC A,(X)", 2}, {"ADC A,($%02X+X)", 0},
    {"ADC A,#$%02X", 0}, {"ADC $%02X,$%02X", 3}, {"EOR1 C,$%04X,%d", 6}, {"DEC $%02X", 0},
    {"DEC $%04X", 1}, {"MOV Y,#$%02X", 0}, {"POP PSW", 2}, {"MOV $%02X,#$%02X", 4},
    {"BCC $%04X", 7}, {"TCALL9", 2}, {"CLR4 $%02X", 0}, {"BBC4 $%02X,$%04X", 5},
    {"ADC A,$%02X+X", 0}, {"ADC A,$%04X+X", 1}, {"ADC A,$%04X+Y", 1}, {"ADC A,($%02X)+Y", 0},
    {"ADC $%02X,#$%02X", 4}, {"ADC (X),(Y)", 2}, {"SUBW YA,$%02X", 0}, {"DEC $%02X+X", 0},
    {"DEC A", 2}, {"MOV X,SP", 2}, {"DIV YA,X", 2}, {"XCN A", 2},
    {"EI", 2}, {"TCALL10", 2}, {"SET5 $%02X", 0}, {"BBS5 $%02X,$%04X", 5},
    {"SBC A,$%02X", 0}, {"SBC A,$%04X", 1}, {"SBC A,(X)", 2}, {"SBC A,($%02X+X)", 0},
    {"SBC A,#$%02X", 0}, {"SBC $%02X,$%02X", 3}, {"MOV1 C,$%04X,%d", 6}, {"INC $%02X", 0},
    {"INC $%04X", 1}, {"CMP Y,#$%02X", 0}, {"POP A", 2}, {"MOV (X)+,A", 2},
    {"BCS $%04X", 7}, {"TCALL11", 2}, {"CLR5 $%02X", 0}, {"BBC5 $%02X,$%04X", 5},
    {"SBC A,$%02X+X", 0}, {"SBC A,$%04X+X", 1}, {"SBC A,$%04X+Y", 1}, {"SBC A,($%02X)+Y", 0},
    {"SBC $%02X,#$%02X", 4}, {"SBC (X),(Y)", 2}, {"MOVW YA,$%02X", 0}, {"INC $%02X+X", 0},
    {"INC A", 2}, {"MOV SP,X", 2}, {"DAS", 2}, {"MOV A,(X)+", 2},
    {"DI", 2}, {"TCALL12", 2}, {"SET6 $%02X", 0}, {"BBS6 $%02X,$%04X", 5},
    {"MOV $%02X,A", 0}, {"MOV $%04X,A", 1}, {"MOV (X),A", 2}, {"MOV ($%02X+X),A", 0},
    {"CMP X,#$%02X", 0}, {"MOV $%04X,X", 1}, {"MOV1 $%04X,%d,C", 6}, {"MOV $%02X,Y", 0},
    {"MOV $%04X,Y", 1}, {"MOV X,#$%02X", 0}, {"POP X", 2}, {"MUL YA", 2},
    {"BNE $%04X", 7}, {"TCALL13", 2}, {"CLR6 $%02X", 0}, {"BBC6 $%02X,$%04X", 5},
    {"MOV $%02X+X,A", 0}, {"MOV $%04X+X,A", 1}, {"MOV $%04X+Y,A", 1}, {"MOV ($%02X)+Y,A", 0},
    {"MOV $%02X,X", 0}, {"MOV $%02X+Y,X", 0}, {"MOVW $%02X,YA", 0}, {"MOV $%02X+X,Y", 0},
    {"DEC Y", 2}, {"MOV A,Y", 2}, {"CBNE $%02X+X,$%04X", 5}, {"DAA", 2},
    {"CLRV", 2}, {"TCALL14", 2}, {"SET7 $%02X", 0}, {"BBS7 $%02X,$%04X", 5},
    {"MOV A,$%02X", 0}, {"MOV A,$%04X", 1}, {"MOV A,(X)", 2}, {"MOV A,($%02X+X)", 0},
    {"MOV A,#$%02X", 0}, {"MOV X,$%04X", 1}, {"NOT1 $%04X,%d", 6}, {"MOV Y,$%02X", 0},
    {"MOV Y,$%04X", 1}, {"NOTC", 2}, {"POP Y", 2}, {"SLEEP", 2},
    {"BEQ $%04X", 7}, {"TCALL15", 2}, {"CLR7 $%02X", 0}, {"BBC7 $%02X,$%04X", 5},
    {"MOV A,$%02X+X", 0}, {"MOV A,$%04X+X", 1}, {"MOV A,$%04X+Y", 1}, {"MOV A,($%02X)+Y", 0},
    {"MOV X,$%02X", 0}, {"MOV X,$%02X+Y", 0}, {"MOV $%02X,$%02X", 3}, {"MOV Y,$%02X+X", 0},
    {"INC Y", 2}, {"MOV Y,A", 2}, {"DBNZ Y,$%04X", 7}, {"STOP", 2},
};

template <typename T, typename F>
constexpr auto Column(F f)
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

const uint8_t ModesToBytes[8] = {2, 3, 1, 3, 3, 3, 3, 2};
const uint8_t (&Modes)[256] = kModes.v;
const char* const (&TavMnemonics)[256] = kTexts.v;

int TavAPUOPrint(char* buffer, uint16_t address)
{
    const uint8_t* ram = IAPU.RAM;
    auto at = [ram](uint32_t a) { return ram ? ram[a & 0xFFFF] : uint8_t(0); };
    const uint8_t op = at(address), b1 = at(address + 1u), b2 = at(address + 2u);
    const uint8_t mode = Modes[op] & 7;
    const int length = ModesToBytes[mode];

    char prefix[24];
    if (length == 1)
        std::snprintf(prefix, sizeof prefix, "%04X %02X       ", address, op);
    else if (length == 2)
        std::snprintf(prefix, sizeof prefix, "%04X %02X %02X    ", address, op, b1);
    else
        std::snprintf(prefix, sizeof prefix, "%04X %02X %02X %02X ", address, op, b1, b2);

    // Branch targets wrap with the 16-bit program counter.
    const unsigned word = b1 | (b2 << 8);
    const unsigned near = (address + 2 + int8_t(b1)) & 0xFFFF;
    const unsigned far = (address + 3 + int8_t(b2)) & 0xFFFF;
    const char* text = TavMnemonics[op];
    char operand[48];
    switch (mode) {
    case 0: std::snprintf(operand, sizeof operand, text, b1); break;
    case 1: std::snprintf(operand, sizeof operand, text, word); break;
    case 3:
    case 4: std::snprintf(operand, sizeof operand, text, b2, b1); break;
    case 5: std::snprintf(operand, sizeof operand, text, b1, far); break;
    case 6: std::snprintf(operand, sizeof operand, text, word & 0x1FFF, b2 >> 5); break;
    case 7: std::snprintf(operand, sizeof operand, text, near); break;
    default: std::snprintf(operand, sizeof operand, "%s", text); break;
    }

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
    if (!apu_trace)
        apu_trace = std::fopen("apu_trace.log", "wb");
    if (!apu_trace)
        return;
    char line[TAV_APU_LINE_SIZE];
    TavAPUOPrint(line, IAPU.PC);
    std::fprintf(apu_trace, "%s\n", line);
}

const char* as_binary(uint8_t byte)
{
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
        std::printf(i > 0 && (SoundData.pmon_mask & (1 << i)) && !noisy ? "(mod), " : ", ");
        std::printf("left: %d, right: %d, ", ch.vol_left, ch.vol_right);
        const char* name = ch.state >= 0 && ch.state <= 9 ? envelope[ch.state] : "???";
        std::printf("%s envx: %d, target: %d, %ld", name, int(ch.height), int(ch.target), long(ch.env_step));
        std::printf("\n");
    }
}
