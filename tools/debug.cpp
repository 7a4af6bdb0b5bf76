// The 65c816 disassembler and the instruction traces of the main CPU and the SA-1.
#include "tools/debug.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "coproc/sa1.h"
#include "core/cpuops_list.h"
#include "core/globals.h"
#include "core/memmap.h"

// Turns a single 65c816 instruction into one line of text, with its operand, effective address,
// registers and beam position, and writes such lines to log files for two processors. Two tables
// expanded from one opcode list give the mnemonic and the operand format, and OPrint picks its
// layout by that format, reading memory and registers through a view class, so both processors
// share the code. Trace and TraceSA1 switch logging on and off: they open or close the file and
// set or clear a flag bit. The line writers test the file pointer instead, so a null pointer has
// to mean that no log is open.
FILE* trace = nullptr;
FILE* trace2 = nullptr;

namespace {
constexpr int kMsgTraceNotOpened = 30;
}

namespace cpu816 {
namespace {

// The operand formats of the line.
// clang-format off
enum : int32_t {
    FMT_NONE, FMT_IMM_M, FMT_IMM_X, FMT_IMM8, FMT_REL8, FMT_REL16, FMT_DP, FMT_DP_X, FMT_DP_Y,
    FMT_DP_IND, FMT_DP_IND_X, FMT_DP_IND_Y, FMT_DP_IND_LONG, FMT_DP_IND_LONG_Y, FMT_ABS, FMT_ABS_X,
    FMT_ABS_Y, FMT_LONG, FMT_LONG_X, FMT_SR, FMT_SR_IND_Y, FMT_ABS_IND, FMT_ABS_IND_LONG,
    FMT_ABS_IND_X, FMT_ACC, FMT_BLOCK,
};
// clang-format on

constexpr int32_t FormatOf(TavAddrMode mode, char width)
{
    switch (mode) {
    case TavAddrMode::Imp: return FMT_NONE;
    case TavAddrMode::Acc: return FMT_ACC;
    // The operand size is not known until run time. Width 'X' follows the index flag and any other
    // letter follows the accumulator flag; OPrint tests the flag itself.
    case TavAddrMode::Imm: return width == 'X' ? FMT_IMM_X : FMT_IMM_M;
    case TavAddrMode::Imm8:
    case TavAddrMode::Sig: return FMT_IMM8;
    // PEA shows its operand as an absolute address.
    case TavAddrMode::Imm16: return FMT_ABS;
    case TavAddrMode::Dp: return FMT_DP;
    case TavAddrMode::DpX: return FMT_DP_X;
    case TavAddrMode::DpY: return FMT_DP_Y;
    case TavAddrMode::DpInd: return FMT_DP_IND;
    case TavAddrMode::DpIndX: return FMT_DP_IND_X;
    case TavAddrMode::DpIndY: return FMT_DP_IND_Y;
    case TavAddrMode::DpIndL: return FMT_DP_IND_LONG;
    case TavAddrMode::DpIndLY: return FMT_DP_IND_LONG_Y;
    case TavAddrMode::Abs: return FMT_ABS;
    case TavAddrMode::AbsX: return FMT_ABS_X;
    case TavAddrMode::AbsY: return FMT_ABS_Y;
    case TavAddrMode::Long: return FMT_LONG;
    case TavAddrMode::LongX: return FMT_LONG_X;
    case TavAddrMode::Sr: return FMT_SR;
    case TavAddrMode::SrIndY: return FMT_SR_IND_Y;
    case TavAddrMode::Rel: return FMT_REL8;
    case TavAddrMode::RelL: return FMT_REL16;
    case TavAddrMode::AbsInd: return FMT_ABS_IND;
    case TavAddrMode::AbsIndX: return FMT_ABS_IND_X;
    case TavAddrMode::AbsIndL: return FMT_ABS_IND_LONG;
    case TavAddrMode::Blk: return FMT_BLOCK;
    }
    // Reached by a mode without a case above. OPrint's default branch then prints no operand and
    // returns length 0.
    return -1;
}

}  // namespace

// The entries are positional: h is compared but never used as an index, so the list must run in
// opcode order from 00 to FF. Opcode 42 gets its own text whatever name the list gives it.
#define TAV_MNEMONIC_ENTRY(h, mn, k, mode) (0x##h == 0x42 ? "DB " : #mn),
const char* const TavMnemonics[256] = {TAV_65C816_OPCODES(TAV_MNEMONIC_ENTRY)};
#undef TAV_MNEMONIC_ENTRY

// #k[0] is the first letter of the list's k column turned into a string, which is the width
// FormatOf expects.
#define TAV_FORMAT_ENTRY(h, mn, k, mode) FormatOf(TavAddrMode::mode, #k[0]),
const int32_t AddrModes[256] = {TAV_65C816_OPCODES(TAV_FORMAT_ENTRY)};
#undef TAV_FORMAT_ENTRY

}  // namespace cpu816

namespace {

using namespace cpu816;

// The line grows by bounded appends; a line that would not fit is cut.
struct LineBuilder {
    // Borrowed from the caller; it must have room for TAV_OPRINT_SIZE bytes.
    char* text;
    // Characters written so far, without the terminator, so it stays at or below TAV_OPRINT_SIZE -
    // 1.
    size_t length = 0;

    // The attribute counts the hidden this argument as 1, which makes format number 2 and the
    // variable arguments number 3.
    [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...)
    {
        if (length + 1 >= TAV_OPRINT_SIZE)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + length, TAV_OPRINT_SIZE - length, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had. Without the clamp, a cut
        // append would move length past the buffer, and the next write would land outside it. A
        // negative result leaves length alone.
        if (n > 0)
            length = std::min(length + size_t(n), TAV_OPRINT_SIZE - 1);
    }
    // Does nothing if the line has already reached the column, so a long operand pushes the later
    // fields right instead of being overwritten.
    void PadTo(size_t column)
    {
        while (length < column && length + 1 < TAV_OPRINT_SIZE)
            text[length++] = ' ';
        // The spaces overwrote the old terminator, so a new one is needed.
        text[length] = 0;
    }
};

// The processors the disassembler reads through.
struct MainView {
    // The mask keeps 24 bits, so OPrint's reads past FF:FFFF wrap to 00:0000.
    static uint8_t GetByte(uint32_t a) { return TavGetByte(a & 0xFFFFFF); }
    static uint16_t GetWord(uint32_t a) { return TavGetWord(a & 0xFFFFFF); }
    static const SRegisterFile& Reg() { return Registers; }
    static uint8_t Carry() { return ICPU.Carry; }
    static uint8_t Zero() { return ICPU.Zero; }
    static uint8_t Negative() { return ICPU.Negative; }
    static uint8_t Overflow() { return ICPU.Overflow; }
};

// Must offer the same static members as MainView, since OPrint calls them by name on either class.
struct SA1View {
    static uint8_t GetByte(uint32_t a) { return TavSA1GetByte(a & 0xFFFFFF); }
    static uint16_t GetWord(uint32_t a) { return TavSA1GetWord(a & 0xFFFFFF); }
    static const SRegisterFile& Reg() { return SA1Registers; }
    static uint8_t Carry() { return SA1.Carry; }
    static uint8_t Zero() { return SA1.Zero; }
    static uint8_t Negative() { return SA1.Negative; }
    static uint8_t Overflow() { return SA1.Overflow; }
};

// Returns the instruction's length in bytes, which lets a caller step to the next one. The length
// of an immediate depends on the current M and X flags, so it is right for code that runs with the
// flags as they are now.
template <class P> int OPrint(char (&buffer)[TAV_OPRINT_SIZE], uint8_t bank, uint16_t address)
{
    const SRegisterFile& r = P::Reg();
    // The time shown is the time before the disassembler's own reads.
    const long hc = CPU.CycleCount;
    const uint32_t at = (uint32_t(bank) << 16) + address;
    const uint8_t op = P::GetByte(at);
    const uint8_t b1 = P::GetByte(at + 1);
    const uint8_t b2 = P::GetByte(at + 2);
    const uint8_t b3 = P::GetByte(at + 3);
    // Operands are stored low byte first: bytes 34 12 give 1234.
    const uint16_t op16 = uint16_t(b1 | (b2 << 8));
    const char* mn = TavMnemonics[op];
    const int32_t format = AddrModes[op];

    LineBuilder line{buffer};
    buffer[0] = 0;
    line.Add("$%02X:%04X %02X ", bank, address, op);

    // Effective-address hints: a bare 16-bit address, or bank and address.
    bool hint = false, banked = false;
    uint32_t hint_bank = 0, hint_address = 0;
    // Keeps 16 bits, so a branch target wraps within its bank.
    auto near = [&](uint32_t a) {
        hint = true;
        hint_address = a & 0xFFFF;
    };
    // The sum is cut to 16 bits and never carries into the bank: direct page address FFF0 plus X
    // of 0020 shows as 00:0010.
    auto far = [&](uint32_t b, uint32_t a) {
        hint = banked = true;
        hint_bank = b & 0xFF;
        hint_address = a & 0xFFFF;
    };
    // Pointers read through word0 and byte0 come from bank 0, whatever DB or PB holds.
    auto word0 = [](uint32_t a) { return uint32_t(P::GetWord(a & 0xFFFF)); };
    auto byte0 = [](uint32_t a) { return uint32_t(P::GetByte(a & 0xFFFF)); };
    // The direct page operand is an offset from D: with D at 2100, operand 05 gives 2105.
    const uint32_t dp = (b1 + r.D) & 0xFFFF;
    const uint32_t sr = (b1 + r.S) & 0xFFFF;

    int length = 0;
    switch (format) {
    case FMT_NONE:
        line.Add("         %s", mn);
        length = 1;
        break;
    case FMT_IMM_M:
    case FMT_IMM_X: {
        // A set flag means an 8-bit immediate. With M set, A9 34 is two bytes and shows #$34; with
        // M clear, A9 34 12 is three and shows #$1234.
        const bool narrow = r.P & (format == FMT_IMM_M ? FLAG_M : FLAG_X);
        if (narrow) {
            line.Add("%02X       %s #$%02X", b1, mn, b1);
            length = 2;
        } else {
            line.Add("%02X %02X    %s #$%02X%02X", b1, b2, mn, b2, b1);
            length = 3;
        }
        break;
    }
    case FMT_IMM8:
        line.Add("%02X       %s #$%02X", b1, mn, b1);
        length = 2;
        break;
    case FMT_REL8:
        line.Add("%02X       %s $%02X", b1, mn, b1);
        // The offset is signed and counts from the next instruction. At 8000, operand FE is -2, so
        // 8000 + 2 - 2 branches to itself.
        near(address + 2 + int8_t(b1));
        length = 2;
        break;
    case FMT_REL16:
        line.Add("%02X %02X    %s $%02X%02X", b1, b2, mn, b2, b1);
        // No sign extension is needed, as near drops the carry: 8000 + 3 + FFFD is 18000, shown as
        // 8000.
        near(address + 3 + op16);
        length = 3;
        break;
    case FMT_DP:
        line.Add("%02X       %s $%02X", b1, mn, b1);
        far(0, dp);
        length = 2;
        break;
    case FMT_DP_X:
        line.Add("%02X       %s $%02X,x", b1, mn, b1);
        far(0, dp + r.X);
        length = 2;
        break;
    case FMT_DP_Y:
        line.Add("%02X       %s $%02X,y", b1, mn, b1);
        far(0, dp + r.Y);
        length = 2;
        break;
    case FMT_DP_IND:
        line.Add("%02X       %s ($%02X)", b1, mn, b1);
        // The pointer has just 16 bits, so the data bank supplies the rest.
        far(r.DB, word0(dp));
        length = 2;
        break;
    case FMT_DP_IND_X:
        line.Add("%02X       %s ($%02X,x)", b1, mn, b1);
        far(r.DB, word0(dp + r.X));
        // X is added before the pointer is read, so it selects the pointer; the ($dp),y form below
        // adds Y to the address that was read.
        length = 2;
        break;
    case FMT_DP_IND_Y:
        line.Add("%02X       %s ($%02X),y", b1, mn, b1);
        far(r.DB, word0(dp) + r.Y);
        length = 2;
        break;
    case FMT_DP_IND_LONG:
        line.Add("%02X       %s [$%02X]", b1, mn, b1);
        // A long pointer takes three bytes: the address at dp and dp + 1, the bank at dp + 2.
        far(byte0(dp + 2), word0(dp));
        length = 2;
        break;
    case FMT_DP_IND_LONG_Y:
        line.Add("%02X       %s [$%02X],y", b1, mn, b1);
        far(byte0(dp + 2), word0(dp) + r.Y);
        length = 2;
        break;
    case FMT_ABS:
        line.Add("%02X %02X    %s $%02X%02X", b1, b2, mn, b2, b1);
        far(r.DB, op16);
        length = 3;
        break;
    case FMT_ABS_X:
        line.Add("%02X %02X    %s $%02X%02X,x", b1, b2, mn, b2, b1);
        far(r.DB, op16 + r.X);
        length = 3;
        break;
    case FMT_ABS_Y:
        line.Add("%02X %02X    %s $%02X%02X,y", b1, b2, mn, b2, b1);
        far(r.DB, op16 + r.Y);
        length = 3;
        break;
    case FMT_LONG:
        line.Add("%02X %02X %02X %s $%02X%02X%02X", b1, b2, b3, mn, b3, b2, b1);
        far(b3, op16);
        length = 4;
        break;
    case FMT_LONG_X:
        line.Add("%02X %02X %02X %s $%02X%02X%02X,x", b1, b2, b3, mn, b3, b2, b1);
        far(b3, op16 + r.X);
        length = 4;
        break;
    case FMT_SR:
        line.Add("%02X       %s $%02X,s", b1, mn, b1);
        far(0, sr);
        length = 2;
        break;
    case FMT_SR_IND_Y:
        line.Add("%02X       %s ($%02X,s),y", b1, mn, b1);
        far(r.DB, word0(sr) + r.Y);
        length = 2;
        break;
    case FMT_ABS_IND:
        line.Add("%02X %02X    %s ($%02X%02X)", b1, b2, mn, b2, b1);
        far(r.PB, word0(op16));
        length = 3;
        break;
    case FMT_ABS_IND_LONG:
        line.Add("%02X %02X    %s [$%02X%02X]", b1, b2, mn, b2, b1);
        far(byte0(op16 + 2), word0(op16));
        length = 3;
        break;
    case FMT_ABS_IND_X:
        line.Add("%02X %02X    %s ($%02X%02X,x)", b1, b2, mn, b2, b1);
        // Unlike the other indirect forms, this one keeps its pointer table in the program bank,
        // so word0 would read the wrong place. The index wraps within that bank.
        far(r.PB, P::GetWord((uint32_t(r.PB) << 16) | ((op16 + r.X) & 0xFFFF)));
        length = 3;
        break;
    case FMT_ACC:
        line.Add("         %s A", mn);
        length = 1;
        break;
    case FMT_BLOCK:
        // The operand bytes appear once, in memory order, with no separate byte column and no
        // address hint.
        line.Add("         %s %02X %02X", mn, b1, b2);
        length = 3;
        break;
    default: break;
    }

    if (hint) {
        line.PadTo(32);
        if (banked)
            line.Add("[$%02X:%04X]", hint_bank, hint_address);
        else
            line.Add("[$%04X]", hint_address);
    }

    // A set flag prints as a capital letter and a clear one in lower case.
    auto flag = [](bool set, char letter) { return set ? letter : char(letter - 'A' + 'a'); };
    line.PadTo(44);
    // N, V, Z and C come from the view, not from r.P. N is bit 7 of Negative(), and Z is set when
    // Zero() is 0, so the test is inverted. HC and VC are the main CPU's counters even on an SA-1
    // line.
    line.Add(" A:%04X X:%04X Y:%04X D:%04X DB:%02X S:%04X P:%c%c%c%c%c%c%c%c%c HC:%03ld VC:%03ld", r.A, r.X, r.Y, r.D,
             r.DB, r.S, flag(r.P & FLAG_E, 'E'), flag(P::Negative() & 0x80, 'N'), flag(P::Overflow(), 'V'),
             flag(r.P & FLAG_M, 'M'), flag(r.P & FLAG_X, 'X'), flag(r.P & FLAG_D, 'D'), flag(r.P & FLAG_I, 'I'),
             flag(P::Zero() == 0, 'Z'), flag(P::Carry(), 'C'), hc, long(CPU.VLine));
    return length;
}

}  // namespace

int TavOPrint(char (&line)[TAV_OPRINT_SIZE], uint8_t bank, uint16_t address)
{
    // Looking costs the game no time and arms no polling-loop skip.
    const TavBusLook look;
    // The call must stay within the lifetime of look, which covers the reads OPrint makes.
    return OPrint<MainView>(line, bank, address);
}

int TavSA1OPrint(char (&line)[TAV_OPRINT_SIZE], uint8_t bank, uint16_t address)
{
    return OPrint<SA1View>(line, bank, address);
}

void TavTrace()
{
    // A trace bit restored from a state, or a file that would not open,
    // leaves nothing to write to.
    if (!trace)
        return;
    char line[TAV_OPRINT_SIZE];
    // PcPtr points into host memory. Taking PcOrigin away leaves the program counter, and the cast
    // keeps its 16 bits; the bank comes from PB.
    const uint16_t pc = uint16_t(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin);
    TavOPrint(line, Registers.PB, pc);
    std::fprintf(trace, "%s\n", line);
}

void TavSA1Trace()
{
    if (!trace2)
        return;
    char line[TAV_OPRINT_SIZE];
    const uint16_t pc = uint16_t(reinterpret_cast<uintptr_t>(SA1.PcPtr) - SA1.PcOrigin);
    TavSA1OPrint(line, SA1Registers.PB, pc);
    std::fprintf(trace2, "%s\n", line);
    // Flushing after every line keeps the log complete up to the last instruction if the process
    // dies, at the cost of a write per instruction.
    std::fflush(trace2);
}

void TavTraceMessage(const char* text)
{
    // With both logs open, the message goes to the main CPU's log alone; with neither, it is
    // dropped.
    FILE* f = trace ? trace : trace2;
    if (f)
        std::fprintf(f, "%s\n", text);
}

// Returns null after reporting the reason on failure. On success the caller owns the file and must
// close it.
FILE* TavOpenTraceFile(const char* name, const char* what, const char* mode)
{
    FILE* f = std::fopen(name, mode);
    if (!f) {
        char text[256];
        std::snprintf(text, sizeof text, "%s not started: %s: %s", what, name, std::strerror(errno));
        TavMessage(4, kMsgTraceNotOpened, text);
    }
    return f;
}

void Trace()
{
    if (!(CPU.RunFlags & RUNFLAG_TRACE)) {
        // A file that is already open is kept, since opening it again would leak the first handle.
        if (!trace)
            trace = TavOpenTraceFile("trace.log", "CPU instruction tracing");
        if (!trace)
            return;
        // Set after the file is known to be open, so a failed open leaves tracing off and the next
        // call tries again.
        CPU.RunFlags |= RUNFLAG_TRACE;
        std::printf("CPU instruction tracing enabled.\n");
    } else {
        CPU.RunFlags &= ~RUNFLAG_TRACE;
        std::printf("CPU instruction tracing disabled.\n");
        // The flag can be set with no file open, and fclose must not be given a null pointer.
        if (trace)
            std::fclose(trace);
        // TavTrace would otherwise write to a closed stream, and the next enable would not open a
        // new one.
        trace = nullptr;
    }
}

// Works like Trace, but with its own flag word and file, so the two logs can run separately or
// together.
void TraceSA1()
{
    if (!(SA1.Flags & SA1_FLAG_TRACE)) {
        if (!trace2)
            trace2 = TavOpenTraceFile("trace_sa1.log", "SA1 CPU instruction tracing");
        if (!trace2)
            return;
        SA1.Flags |= SA1_FLAG_TRACE;
        std::printf("SA1 CPU instruction tracing enabled.\n");
    } else {
        SA1.Flags &= ~SA1_FLAG_TRACE;
        std::printf("SA1 CPU instruction tracing disabled.\n");
        if (trace2)
            std::fclose(trace2);
        trace2 = nullptr;
    }
}
