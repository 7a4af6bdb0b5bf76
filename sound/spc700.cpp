// SPC700 instruction handlers.
//
// Every handler reads its operand bytes straight from sound RAM at PC and
// advances PC only after its data accesses, so a port read sees the address
// of its own opcode (the idle detection relies on that). Data accesses go
// through the bus routines with their I/O page; the stack and the pointer
// bytes of [d+X] and [d]+Y are read directly.
#include "sound/spc700.h"

#include "sound/apu.h"

namespace {

// ---- registers and fetch ------------------------------------------------

inline uint8_t RegA() { return static_cast<uint8_t>(APURegisters.YA); }
// YA is one 16-bit register with Y in the high byte and A in the low byte, so the word
// instructions can use it whole while the byte instructions go through these accessors.
inline uint8_t RegY() { return static_cast<uint8_t>(APURegisters.YA >> 8); }
inline void SetA(uint8_t v) { APURegisters.YA = static_cast<uint16_t>((APURegisters.YA & 0xFF00) | v); }
inline void SetY(uint8_t v) { APURegisters.YA = static_cast<uint16_t>((APURegisters.YA & 0x00FF) | (v << 8)); }

// The instruction stream wraps at $FFFF rather than run off the RAM.
inline uint8_t Fetch(int n) { return IAPU.RAM[static_cast<uint16_t>(IAPU.PC + n)]; }
// Operands are little-endian, and each byte wraps on its own: with PC at $FFFE the low byte comes
// from $FFFF and the high byte from $0000.
inline uint16_t FetchWord() { return static_cast<uint16_t>(Fetch(1) | (Fetch(2) << 8)); }
inline void Advance(int n) { IAPU.PC = static_cast<uint16_t>(IAPU.PC + n); }

// N and Z are not kept as bits but as the last result byte: N is its top bit and Z is the byte
// being zero. An instruction that must leave N and Z alone simply does not call this.
inline void SetNZ(uint8_t v) { IAPU.NZValue = v; }
// Folds a word into that single byte: the high byte supplies N, and bit 0 is forced on for any
// nonzero word so that Z stays clear. $0001 gives $01, $8000 gives $81, and only $0000 gives 0.
inline void SetNZWord(uint16_t w) { IAPU.NZValue = static_cast<uint8_t>((w >> 8) | (w != 0 ? 1 : 0)); }
inline bool FlagN() { return (IAPU.NZValue & SPC_FLAG_N) != 0; }
inline bool FlagZ() { return IAPU.NZValue == 0; }
inline void ClearH() { APURegisters.P &= static_cast<uint8_t>(~SPC_FLAG_H); }

// ---- stack (page 1) -------------------------------------------------------

inline void PushByte(uint8_t v)
{
    // S names the next free byte, so the store comes before the decrement: with S = $EF the byte
    // lands at $01EF and S becomes $EE.
    StoreSoundRAM(0x100 + APURegisters.S, v);
    APURegisters.S--;
}
inline uint8_t PopByte()
{
    // The mirror of PushByte: S must step up first, because the byte it names now is free and the
    // last pushed one lies just above.
    APURegisters.S++;
    return IAPU.RAM[0x100 + APURegisters.S];
}
// A word push with S = 0 puts its low byte at $00FF, as the pair is addressed
// from S - 1 without wrapping inside the page.
inline void PushWord(uint16_t w)
{
    // With S = $EF the low byte goes to $01EE and the high byte to $01EF, leaving S = $ED, so the
    // word reads back as an ordinary little-endian pair.
    StoreSoundRAM(0xFF + APURegisters.S, static_cast<uint8_t>(w));
    StoreSoundRAM(0x100 + APURegisters.S, static_cast<uint8_t>(w >> 8));
    APURegisters.S = static_cast<uint8_t>(APURegisters.S - 2);
}
inline uint16_t PopWord()
{
    // S moves first, then the pair is read at the same two addresses PushWord used: S = $ED
    // becomes $EF, the low byte is at $01EE and the high byte at $01EF.
    APURegisters.S = static_cast<uint8_t>(APURegisters.S + 2);
    return static_cast<uint16_t>(IAPU.RAM[0xFF + APURegisters.S] | (IAPU.RAM[0x100 + APURegisters.S] << 8));
}

// DirectPageBase is a cached form of the P flag. Code that replaces the whole status byte has to
// call this afterwards, or direct-page pointers would still be read from the old page.
inline void SelectDirectPage() { IAPU.DirectPageBase = (APURegisters.P & SPC_FLAG_P) ? 0x100 : 0x000; }

// ---- addressing modes -----------------------------------------------------

// clang-format off
enum class Mode {
    Imm,     // #i
    Dp,      // d
    DpX,     // d+X
    DpY,     // d+Y
    IndX,    // (X)
    IndXInc, // (X)+
    Abs,     // !a
    AbsX,    // !a+X
    AbsY,    // !a+Y
    DpXPtr,  // [d+X]
    DpPtrY,  // [d]+Y
};
// clang-format on

template <Mode M>
constexpr int kLength = (M == Mode::IndX || M == Mode::IndXInc)                  ? 1
                        : (M == Mode::Abs || M == Mode::AbsX || M == Mode::AbsY) ? 3
                                                                                 : 2;

// Pointer bytes of the indirect modes: the high byte is the next RAM byte,
// which may lie on the following page.
inline uint16_t DpPointer(uint8_t offset)
{
    uint32_t at = IAPU.DirectPageBase + offset;
    return static_cast<uint16_t>(IAPU.RAM[at & 0xFFFF] | (IAPU.RAM[(at + 1) & 0xFFFF] << 8));
}

// Effective operand of a memory mode: direct-page offset or absolute address.
struct Ea {
    // Chooses the pair of bus routines in Load and Store: true for the direct-page ones, which
    // take an 8-bit offset, false for the ones that take a full address.
    bool direct;
    // For a direct operand this is only the offset within the page; the page base is not added
    // here.
    uint32_t where;
};

// Works out where the operand is without touching the data or moving PC. Handlers that read,
// change and write back call it once and use the same Ea for both accesses. For (X)+ it gives the
// plain X offset, and the caller steps X after the access.
template <Mode M> inline Ea Effective()
{
    if constexpr (M == Mode::Dp)
        return {true, Fetch(1)};
    // The cast keeps the indexed offset inside the direct page: operand $F0 with X = $20 gives
    // $10, not $110.
    if constexpr (M == Mode::DpX)
        return {true, static_cast<uint8_t>(Fetch(1) + APURegisters.X)};
    if constexpr (M == Mode::DpY)
        return {true, static_cast<uint8_t>(Fetch(1) + RegY())};
    if constexpr (M == Mode::IndX || M == Mode::IndXInc)
        return {true, APURegisters.X};
    if constexpr (M == Mode::Abs) {
        // The absolute and pointer modes also leave their address in IAPU.OperandAddress; the
        // direct-page modes do not touch it.
        IAPU.OperandAddress = FetchWord();
        return {false, IAPU.OperandAddress};
    }
    if constexpr (M == Mode::AbsX) {
        IAPU.OperandAddress = FetchWord() + APURegisters.X;
        return {false, IAPU.OperandAddress};
    }
    if constexpr (M == Mode::AbsY) {
        IAPU.OperandAddress = FetchWord() + RegY();
        return {false, IAPU.OperandAddress};
    }
    if constexpr (M == Mode::DpXPtr) {
        // X is added before the pointer is fetched, so it selects which pointer is used, and the
        // sum wraps in the page.
        IAPU.OperandAddress = DpPointer(static_cast<uint8_t>(Fetch(1) + APURegisters.X));
        return {false, IAPU.OperandAddress};
    }
    if constexpr (M == Mode::DpPtrY) {
        // Here Y is added after the pointer is fetched, so it indexes from the address the pointer
        // holds.
        IAPU.OperandAddress = DpPointer(Fetch(1)) + RegY();
        return {false, IAPU.OperandAddress};
    }
    // Only Imm gets this far, and ReadOperand handles that mode before it would ask for an
    // address.
    return {true, 0};
}

inline uint8_t Load(Ea ea)
{
    return ea.direct ? TavAPUGetByteZ(static_cast<uint8_t>(ea.where)) : TavAPUGetByte(ea.where);
}
// The bus setters take the value first and the address second, the reverse of this function's own
// parameters.
inline void Store(Ea ea, uint8_t v)
{
    if (ea.direct)
        TavAPUSetByteZ(v, static_cast<uint8_t>(ea.where));
    else
        TavAPUSetByte(v, ea.where);
}

template <Mode M> inline uint8_t ReadOperand()
{
    // An immediate comes from the instruction stream, so it makes no bus access and has no
    // effective address.
    if constexpr (M == Mode::Imm)
        return Fetch(1);
    else
        return Load(Effective<M>());
}

inline void PostIncX() { APURegisters.X++; }

// ---- arithmetic -----------------------------------------------------------

enum class Alu { Or, And, Eor, Cmp, Adc, Sbc, Mov };

// Adds with carry in and sets C, V, N and Z. $7F + $01 with C clear gives $80 with V set and C
// clear; $FF + $01 gives $00 with C set and V clear.
inline uint8_t Adc8(uint8_t a, uint8_t m)
{
    uint32_t s = a + m + IAPU.CarryFlag;
    IAPU.CarryFlag = s > 0xFF;
    // Signed overflow needs operands of equal sign, which ~(a ^ m) tests in bit 7, and a sum whose
    // sign differs from theirs, which m ^ s tests.
    IAPU.OverflowFlag = ((~(a ^ m)) & (m ^ s) & 0x80) != 0;
    ClearH();
    SetNZ(static_cast<uint8_t>(s));
    return static_cast<uint8_t>(s);
}

inline uint8_t Sbc8(uint8_t a, uint8_t m)
{
    // C is an inverted borrow: set means nothing is borrowed, clear takes one more away. $10 - $20
    // with C set gives s = -$10, so the result is $F0 and C ends clear.
    int32_t s = a - m + IAPU.CarryFlag - 1;
    IAPU.CarryFlag = s >= 0;
    // Subtraction overflows only when the operands differ in sign and the result's sign differs
    // from that of a.
    IAPU.OverflowFlag = (((a ^ m) & 0x80) != 0) && (((a ^ s) & 0x80) != 0);
    ClearH();
    SetNZ(static_cast<uint8_t>(s));
    return static_cast<uint8_t>(s);
}

// A subtraction that ignores the incoming carry and keeps only flags. C ends set when a >= m as
// unsigned values; V is left as it was, unlike in Sbc8.
inline void Cmp8(uint8_t a, uint8_t m)
{
    int32_t d = a - m;
    IAPU.CarryFlag = d >= 0;
    SetNZ(static_cast<uint8_t>(d));
}

// Result of a over m; CMP leaves a as it was.
template <Alu O> inline uint8_t Apply(uint8_t a, uint8_t m)
{
    if constexpr (O == Alu::Or) {
        a |= m;
        SetNZ(a);
        return a;
    }
    if constexpr (O == Alu::And) {
        a &= m;
        SetNZ(a);
        return a;
    }
    if constexpr (O == Alu::Eor) {
        a ^= m;
        SetNZ(a);
        return a;
    }
    if constexpr (O == Alu::Cmp) {
        Cmp8(a, m);
        return a;
    }
    if constexpr (O == Alu::Adc)
        return Adc8(a, m);
    if constexpr (O == Alu::Sbc)
        return Sbc8(a, m);
    // A move ignores the old value and takes the operand, which lets the MOV A loads share AccOp
    // with the arithmetic.
    if constexpr (O == Alu::Mov) {
        SetNZ(m);
        return m;
    }
    return a;
}

// ---- instruction families --------------------------------------------------

// A op= operand.
template <Alu O, Mode M> void AccOp()
{
    uint8_t m = ReadOperand<M>();
    uint8_t r = Apply<O>(RegA(), m);
    // CMP is the one operation that yields no new value, so the write to A is left out.
    if constexpr (O != Alu::Cmp)
        SetA(r);
    // X steps only after the operand has been read through its old value.
    if constexpr (M == Mode::IndXInc)
        PostIncX();
    Advance(kLength<M>);
}

// dd,ds: source first, then destination.
template <Alu O> void MemOpDpDp()
{
    // The source offset is the first operand byte and the destination the second, the reverse of
    // the order in assembler text.
    uint8_t ds = Fetch(1), dd = Fetch(2);
    uint8_t src = TavAPUGetByteZ(ds);
    uint8_t dst = TavAPUGetByteZ(dd);
    uint8_t r = Apply<O>(dst, src);
    // A compare must not write back: the direct page includes I/O registers, where storing even an
    // unchanged byte is an access of its own.
    if constexpr (O != Alu::Cmp)
        TavAPUSetByteZ(r, dd);
    Advance(3);
}

// d,#i.
template <Alu O> void MemOpDpImm()
{
    // The immediate is the first operand byte and the direct-page offset the second.
    uint8_t imm = Fetch(1), d = Fetch(2);
    uint8_t dst = TavAPUGetByteZ(d);
    uint8_t r = Apply<O>(dst, imm);
    if constexpr (O != Alu::Cmp)
        TavAPUSetByteZ(r, d);
    Advance(3);
}

// (X),(Y): destination (X) read first, then source (Y).
template <Alu O> void MemOpXY()
{
    uint8_t dst = TavAPUGetByteZ(APURegisters.X);
    uint8_t src = TavAPUGetByteZ(RegY());
    uint8_t r = Apply<O>(dst, src);
    if constexpr (O != Alu::Cmp)
        TavAPUSetByteZ(r, APURegisters.X);
    Advance(1);
}

enum class Reg { A, X, Y };

inline uint8_t GetReg(Reg r) { return r == Reg::A ? RegA() : r == Reg::X ? APURegisters.X : RegY(); }
// Sets no flags; callers that need N and Z set them separately, which is what lets POP share it.
inline void PutReg(Reg r, uint8_t v)
{
    if (r == Reg::A)
        SetA(v);
    else if (r == Reg::X)
        APURegisters.X = v;
    else
        SetY(v);
}

// Stores change no flag and do not read the destination first.
template <Reg R, Mode M> void StoreReg()
{
    Store(Effective<M>(), GetReg(R));
    if constexpr (M == Mode::IndXInc)
        PostIncX();
    Advance(kLength<M>);
}

template <Reg R, Mode M> void LoadReg()
{
    uint8_t v = ReadOperand<M>();
    PutReg(R, v);
    SetNZ(v);
    Advance(kLength<M>);
}

template <Reg R, Mode M> void CmpReg()
{
    Cmp8(GetReg(R), ReadOperand<M>());
    Advance(kLength<M>);
}

// Serves moves among A, X and Y, which set N and Z. The two moves that involve S have their own
// handlers because they differ in their effect on flags.
template <Reg To, Reg From> void MoveReg()
{
    uint8_t v = GetReg(From);
    PutReg(To, v);
    SetNZ(v);
    Advance(1);
}

// INC and DEC count as activity for the idle detection.
template <int Delta, Reg R> void StepReg()
{
    // The cast wraps both ways, $FF up to $00 and $00 down to $FF. C and V are not changed.
    uint8_t v = static_cast<uint8_t>(GetReg(R) + Delta);
    PutReg(R, v);
    SetNZ(v);
    IAPU.WakeCount++;
    Advance(1);
}

template <int Delta, Mode M> void StepMem()
{
    // The address is worked out once, so the read and the write are sure to meet at the same
    // place.
    Ea ea = Effective<M>();
    uint8_t v = static_cast<uint8_t>(Load(ea) + Delta);
    Store(ea, v);
    SetNZ(v);
    IAPU.WakeCount++;
    Advance(kLength<M>);
}

enum class Shift { Asl, Rol, Lsr, Ror };

// Returns the shifted byte, moves the bit pushed out into C and sets N and Z. The rotates need the
// old carry as the incoming bit, so they build the result before they overwrite C.
template <Shift S> inline uint8_t DoShift(uint8_t v)
{
    uint8_t r;
    if constexpr (S == Shift::Asl) {
        IAPU.CarryFlag = v >> 7;
        r = static_cast<uint8_t>(v << 1);
    }
    if constexpr (S == Shift::Rol) {
        // The carry must be exactly 0 or 1, since it is merged in as bit 0. $80 with C set gives
        // $01, and C is set again from the old bit 7.
        r = static_cast<uint8_t>((v << 1) | IAPU.CarryFlag);
        IAPU.CarryFlag = v >> 7;
    }
    if constexpr (S == Shift::Lsr) {
        IAPU.CarryFlag = v & 1;
        r = static_cast<uint8_t>(v >> 1);
    }
    if constexpr (S == Shift::Ror) {
        // The old carry enters as bit 7: $01 with C set gives $80, and C is set again from the old
        // bit 0.
        r = static_cast<uint8_t>((v >> 1) | (IAPU.CarryFlag << 7));
        IAPU.CarryFlag = v & 1;
    }
    SetNZ(r);
    return r;
}

template <Shift S, Mode M> void ShiftMem()
{
    Ea ea = Effective<M>();
    Store(ea, DoShift<S>(Load(ea)));
    Advance(kLength<M>);
}

template <Shift S> void ShiftA()
{
    SetA(DoShift<S>(RegA()));
    Advance(1);
}

// ---- 16-bit operations ----------------------------------------------------

inline uint16_t ReadDpWord(uint8_t d)
{
    // Separate statements fix the order of the two bus reads, low byte first.
    uint8_t lo = TavAPUGetByteZ(d);
    // The second offset wraps inside the page: a word at $FF takes its high byte from offset $00
    // of the same page. DpPointer differs here, as it runs on into the next page.
    uint8_t hi = TavAPUGetByteZ(static_cast<uint8_t>(d + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Both bytes are read and stepped as one word before either is written, so a carry crosses between
// them: $00FF + 1 stores $00 then $01. N and Z describe the full word, and C is not changed.
template <int Delta> void StepWord()
{
    uint8_t d = Fetch(1);
    uint16_t w = static_cast<uint16_t>(ReadDpWord(d) + Delta);
    TavAPUSetByteZ(static_cast<uint8_t>(w), d);
    TavAPUSetByteZ(static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(d + 1));
    SetNZWord(w);
    Advance(2);
}

// ---- branches ---------------------------------------------------------------

// A taken conditional branch costs two more cycles; the polling ones may stop
// the sound CPU when they close a loop around a port or counter read.
template <bool Poll> inline void TakeBranch(uint16_t target)
{
    IAPU.PC = target;
    // This is charged on top of the opcode's table cost, so a branch that falls through must not
    // come here.
    APU.Clock += IAPU.ClocksPerTwoCycles;
    if constexpr (Poll) {
        // The match is exact: only a jump straight back to one of the two noted read instructions
        // counts, not one to an instruction ahead of it.
        if (static_cast<int32_t>(target) == IAPU.PollPC || static_cast<int32_t>(target) == IAPU.PollPCPrevious)
            TavAPUPollBranch();
    }
}

// The displacement is signed and counts from the next instruction, so this must run while PC still
// points at the opcode. From $0800 with length 2, r = $FE is -2 and gives $0800, a branch to
// itself.
inline uint16_t BranchTarget(int length, uint8_t r)
{
    return static_cast<uint16_t>(IAPU.PC + length + static_cast<int8_t>(r));
}

enum class Cond { Pl, Mi, Vc, Vs, Cc, Cs, Ne, Eq };

template <Cond C> inline bool Holds()
{
    if constexpr (C == Cond::Pl)
        return !FlagN();
    if constexpr (C == Cond::Mi)
        return FlagN();
    if constexpr (C == Cond::Vc)
        return !IAPU.OverflowFlag;
    if constexpr (C == Cond::Vs)
        return IAPU.OverflowFlag != 0;
    if constexpr (C == Cond::Cc)
        return !IAPU.CarryFlag;
    if constexpr (C == Cond::Cs)
        return IAPU.CarryFlag != 0;
    if constexpr (C == Cond::Ne)
        return !FlagZ();
    if constexpr (C == Cond::Eq)
        return FlagZ();
    return false;
}

template <Cond C> void BranchIf()
{
    // Branches on V never take part in the poll check; those on N, C and Z do.
    constexpr bool kPoll = C != Cond::Vc && C != Cond::Vs;
    if (Holds<C>())
        TakeBranch<kPoll>(BranchTarget(2, Fetch(1)));
    else
        Advance(2);
}

template <int Bit, bool Set> void BranchBit()
{
    // The tested byte is read through the bus whether or not the branch is taken. Its offset is
    // the first operand byte and the displacement the second, hence the length of 3 below.
    uint8_t v = TavAPUGetByteZ(Fetch(1));
    if (((v >> Bit) & 1) == (Set ? 1 : 0))
        TakeBranch<false>(BranchTarget(3, Fetch(2)));
    else
        Advance(3);
}

template <Mode M> void CompareBranch()
{
    uint8_t v = Load(Effective<M>());
    // A plain comparison rather than Cmp8, because this instruction leaves all the flags as they
    // were.
    if (v != RegA())
        TakeBranch<true>(BranchTarget(3, Fetch(2)));
    else
        Advance(3);
}

// ---- bit instructions -------------------------------------------------------

template <int Bit, bool Set> void SetClearBit()
{
    uint8_t d = Fetch(1);
    uint8_t v = TavAPUGetByteZ(d);
    // Only the chosen bit changes; the other seven go back as read, and no flag is touched.
    v = Set ? static_cast<uint8_t>(v | (1 << Bit)) : static_cast<uint8_t>(v & ~(1 << Bit));
    TavAPUSetByteZ(v, d);
    Advance(2);
}

inline void MemBitOperand()
{
    // One operand word packs both parts: the low 13 bits are the address, so only $0000-$1FFF can
    // be reached, and the top three are the bit number. $E123 means bit 7 of $0123.
    uint16_t w = FetchWord();
    IAPU.OperandAddress = w & 0x1FFF;
    IAPU.MemBit = static_cast<uint8_t>(w >> 13);
}
// Relies on MemBitOperand having set the address and bit number for this instruction. The result
// is exactly 0 or 1, so it can go straight into C.
inline uint8_t MemBitValue() { return (TavAPUGetByte(IAPU.OperandAddress) >> IAPU.MemBit) & 1; }

enum class BitOp { Or, OrNot, And, AndNot, Eor, Mov };

// OR1 reads only when C is 0 and AND1 only when C is 1: the other value
// already decides the result.
template <BitOp O> void CarryBit()
{
    MemBitOperand();
    if constexpr (O == BitOp::Or) {
        if (!IAPU.CarryFlag)
            IAPU.CarryFlag = MemBitValue();
    }
    if constexpr (O == BitOp::OrNot) {
        if (!IAPU.CarryFlag)
            IAPU.CarryFlag = MemBitValue() ^ 1;
    }
    if constexpr (O == BitOp::And) {
        if (IAPU.CarryFlag)
            IAPU.CarryFlag = MemBitValue();
    }
    if constexpr (O == BitOp::AndNot) {
        if (IAPU.CarryFlag)
            IAPU.CarryFlag = MemBitValue() ^ 1;
    }
    // Unlike OR1 and AND1, the result depends on the memory bit for either value of C, so the read
    // cannot be skipped.
    if constexpr (O == BitOp::Eor)
        IAPU.CarryFlag ^= MemBitValue();
    if constexpr (O == BitOp::Mov)
        IAPU.CarryFlag = MemBitValue();
    Advance(3);
}

// ---- calls ------------------------------------------------------------------

template <int N> void TCall()
{
    // The call is a one-byte instruction, so the return address is PC + 1.
    PushWord(static_cast<uint16_t>(IAPU.PC + 1));
    // The vectors run downwards as N rises: TCALL 0 uses bytes 30 and 31, TCALL 15 bytes 0 and 1.
    // They are taken from the RAM beneath the IPL image, not from what the image shows there.
    IAPU.PC = static_cast<uint16_t>(APU.RamUnderIpl[30 - 2 * N] | (APU.RamUnderIpl[31 - 2 * N] << 8));
}

template <uint8_t Mask, bool Set> void FlagBit()
{
    if (Set)
        APURegisters.P |= Mask;
    else
        APURegisters.P &= static_cast<uint8_t>(~Mask);
    Advance(1);
}

template <Reg R> void PushReg()
{
    PushByte(GetReg(R));
    Advance(1);
}

template <Reg R> void PopReg()
{
    // Popping A, X or Y sets no flags, unlike the register loads.
    PutReg(R, PopByte());
    Advance(1);
}

}  // namespace

// ---- the 256 handlers -------------------------------------------------------

#define ALU_ROWS(lo, hi, OP) \
    void Apu##lo##4() { AccOp<Alu::OP, Mode::Dp>(); } \
    void Apu##lo##5() { AccOp<Alu::OP, Mode::Abs>(); } \
    void Apu##lo##6() { AccOp<Alu::OP, Mode::IndX>(); } \
    void Apu##lo##7() { AccOp<Alu::OP, Mode::DpXPtr>(); } \
    void Apu##lo##8() { AccOp<Alu::OP, Mode::Imm>(); } \
    void Apu##lo##9() { MemOpDpDp<Alu::OP>(); } \
    void Apu##hi##4() { AccOp<Alu::OP, Mode::DpX>(); } \
    void Apu##hi##5() { AccOp<Alu::OP, Mode::AbsX>(); } \
    void Apu##hi##6() { AccOp<Alu::OP, Mode::AbsY>(); } \
    void Apu##hi##7() { AccOp<Alu::OP, Mode::DpPtrY>(); } \
    void Apu##hi##8() { MemOpDpImm<Alu::OP>(); } \
    void Apu##hi##9() { MemOpXY<Alu::OP>(); }

// Each line fills two opcode rows, columns 4 to 9. This one defines Apu04 to Apu09 and Apu14 to
// Apu19, with Apu05 as OR A,!a and Apu19 as OR (X),(Y).
ALU_ROWS(0, 1, Or)
ALU_ROWS(2, 3, And)
ALU_ROWS(4, 5, Eor)
ALU_ROWS(6, 7, Cmp)
ALU_ROWS(8, 9, Adc)
ALU_ROWS(A, B, Sbc)
#undef ALU_ROWS

// MOV A loads.
void ApuE4() { AccOp<Alu::Mov, Mode::Dp>(); }
void ApuE5() { AccOp<Alu::Mov, Mode::Abs>(); }
void ApuE6() { AccOp<Alu::Mov, Mode::IndX>(); }
void ApuE7() { AccOp<Alu::Mov, Mode::DpXPtr>(); }
void ApuE8() { AccOp<Alu::Mov, Mode::Imm>(); }
void ApuF4() { AccOp<Alu::Mov, Mode::DpX>(); }
void ApuF5() { AccOp<Alu::Mov, Mode::AbsX>(); }
void ApuF6() { AccOp<Alu::Mov, Mode::AbsY>(); }
void ApuF7() { AccOp<Alu::Mov, Mode::DpPtrY>(); }
// The operand sets N and Z as in any load into A, then X moves on to the next byte.
void ApuBF() { AccOp<Alu::Mov, Mode::IndXInc>(); }

// Stores.
void ApuC4() { StoreReg<Reg::A, Mode::Dp>(); }
void ApuC5() { StoreReg<Reg::A, Mode::Abs>(); }
void ApuC6() { StoreReg<Reg::A, Mode::IndX>(); }
void ApuC7() { StoreReg<Reg::A, Mode::DpXPtr>(); }
void ApuD4() { StoreReg<Reg::A, Mode::DpX>(); }
void ApuD5() { StoreReg<Reg::A, Mode::AbsX>(); }
void ApuD6() { StoreReg<Reg::A, Mode::AbsY>(); }
void ApuD7() { StoreReg<Reg::A, Mode::DpPtrY>(); }
void ApuAF() { StoreReg<Reg::A, Mode::IndXInc>(); }
void ApuD8() { StoreReg<Reg::X, Mode::Dp>(); }
void ApuD9() { StoreReg<Reg::X, Mode::DpY>(); }
void ApuC9() { StoreReg<Reg::X, Mode::Abs>(); }
void ApuCB() { StoreReg<Reg::Y, Mode::Dp>(); }
void ApuDB() { StoreReg<Reg::Y, Mode::DpX>(); }
void ApuCC() { StoreReg<Reg::Y, Mode::Abs>(); }
// The immediate precedes the destination offset in the instruction. Like the other stores it sets
// no flags.
void Apu8F()
{
    uint8_t imm = Fetch(1), d = Fetch(2);
    TavAPUSetByteZ(imm, d);
    Advance(3);
}
void ApuFA()
{
    uint8_t ds = Fetch(1), dd = Fetch(2);
    TavAPUSetByteZ(TavAPUGetByteZ(ds), dd);
    Advance(3);
}
// Stores YA as a little-endian word, A first and then Y. The second offset wraps in the page, so d
// = $FF puts Y at offset $00, matching ReadDpWord.
void ApuDA()
{
    uint8_t d = Fetch(1);
    TavAPUSetByteZ(RegA(), d);
    TavAPUSetByteZ(RegY(), static_cast<uint8_t>(d + 1));
    Advance(2);
}

// Index-register loads, compares and moves.
void ApuCD() { LoadReg<Reg::X, Mode::Imm>(); }
void ApuF8() { LoadReg<Reg::X, Mode::Dp>(); }
void ApuF9() { LoadReg<Reg::X, Mode::DpY>(); }
void ApuE9() { LoadReg<Reg::X, Mode::Abs>(); }
void Apu8D() { LoadReg<Reg::Y, Mode::Imm>(); }
void ApuEB() { LoadReg<Reg::Y, Mode::Dp>(); }
void ApuFB() { LoadReg<Reg::Y, Mode::DpX>(); }
void ApuEC() { LoadReg<Reg::Y, Mode::Abs>(); }
void ApuC8() { CmpReg<Reg::X, Mode::Imm>(); }
void Apu3E() { CmpReg<Reg::X, Mode::Dp>(); }
void Apu1E() { CmpReg<Reg::X, Mode::Abs>(); }
void ApuAD() { CmpReg<Reg::Y, Mode::Imm>(); }
void Apu7E() { CmpReg<Reg::Y, Mode::Dp>(); }
void Apu5E() { CmpReg<Reg::Y, Mode::Abs>(); }
void Apu7D() { MoveReg<Reg::A, Reg::X>(); }
void ApuDD() { MoveReg<Reg::A, Reg::Y>(); }
void Apu5D() { MoveReg<Reg::X, Reg::A>(); }
void ApuFD() { MoveReg<Reg::Y, Reg::A>(); }
// Reading S into X sets N and Z.
void Apu9D()
{
    APURegisters.X = APURegisters.S;
    SetNZ(APURegisters.X);
    Advance(1);
}
// The move into S leaves the flags alone, so it cannot share the code of the other register moves.
void ApuBD()
{
    APURegisters.S = APURegisters.X;
    Advance(1);
}

// Increment and decrement.
void ApuBC() { StepReg<1, Reg::A>(); }
void Apu3D() { StepReg<1, Reg::X>(); }
void ApuFC() { StepReg<1, Reg::Y>(); }
void ApuAB() { StepMem<1, Mode::Dp>(); }
void ApuBB() { StepMem<1, Mode::DpX>(); }
void ApuAC() { StepMem<1, Mode::Abs>(); }
void Apu9C() { StepReg<-1, Reg::A>(); }
void Apu1D() { StepReg<-1, Reg::X>(); }
void ApuDC() { StepReg<-1, Reg::Y>(); }
void Apu8B() { StepMem<-1, Mode::Dp>(); }
void Apu9B() { StepMem<-1, Mode::DpX>(); }
void Apu8C() { StepMem<-1, Mode::Abs>(); }

// Shifts and rotates.
void Apu0B() { ShiftMem<Shift::Asl, Mode::Dp>(); }
void Apu0C() { ShiftMem<Shift::Asl, Mode::Abs>(); }
void Apu1B() { ShiftMem<Shift::Asl, Mode::DpX>(); }
void Apu1C() { ShiftA<Shift::Asl>(); }
void Apu2B() { ShiftMem<Shift::Rol, Mode::Dp>(); }
void Apu2C() { ShiftMem<Shift::Rol, Mode::Abs>(); }
void Apu3B() { ShiftMem<Shift::Rol, Mode::DpX>(); }
void Apu3C() { ShiftA<Shift::Rol>(); }
void Apu4B() { ShiftMem<Shift::Lsr, Mode::Dp>(); }
void Apu4C() { ShiftMem<Shift::Lsr, Mode::Abs>(); }
void Apu5B() { ShiftMem<Shift::Lsr, Mode::DpX>(); }
void Apu5C() { ShiftA<Shift::Lsr>(); }
void Apu6B() { ShiftMem<Shift::Ror, Mode::Dp>(); }
void Apu6C() { ShiftMem<Shift::Ror, Mode::Abs>(); }
void Apu7B() { ShiftMem<Shift::Ror, Mode::DpX>(); }
void Apu7C() { ShiftA<Shift::Ror>(); }

// 16-bit operations on a direct-page word.
void ApuBA()
{
    // N comes from bit 15 and Z from all sixteen bits, so a word such as $0100 is not taken for
    // zero although its low byte is.
    uint16_t w = ReadDpWord(Fetch(1));
    APURegisters.YA = w;
    SetNZWord(w);
    Advance(2);
}
void Apu3A() { StepWord<1>(); }
void Apu1A() { StepWord<-1>(); }
void Apu7A()
{
    uint16_t ya = APURegisters.YA;
    uint16_t w = ReadDpWord(Fetch(1));
    // The word add takes no carry in, unlike Adc8; the 32-bit sum keeps the bit that becomes C.
    uint32_t s = ya + w;
    ClearH();
    IAPU.CarryFlag = s > 0xFFFF;
    // The same overflow test as in Adc8, moved to bit 15: $7FFF + $0001 gives $8000 with V set and
    // C clear.
    IAPU.OverflowFlag = ((~(ya ^ w)) & (w ^ s) & 0x8000) != 0;
    APURegisters.YA = static_cast<uint16_t>(s);
    SetNZWord(APURegisters.YA);
    Advance(2);
}
void Apu9A()
{
    uint16_t ya = APURegisters.YA;
    uint8_t a = RegA();
    uint16_t w = ReadDpWord(Fetch(1));
    // No borrow comes in, unlike Sbc8. $1000 - $2000 makes s negative, so C ends clear and YA
    // becomes $F000.
    int32_t s = ya - w;
    ClearH();
    IAPU.CarryFlag = s >= 0;
    IAPU.OverflowFlag = (((ya ^ w) & 0x8000) != 0) && (((ya ^ s) & 0x8000) != 0);
    if (((a ^ w) & 0x80) && ((a ^ s) & 0x80))
        APURegisters.P |= SPC_FLAG_H;
    APURegisters.YA = static_cast<uint16_t>(s);
    SetNZWord(APURegisters.YA);
    Advance(2);
}
// Compares YA with a word by subtracting and keeping only C, N and Z; YA and V stay as they were.
void Apu5A()
{
    int32_t s = APURegisters.YA - ReadDpWord(Fetch(1));
    IAPU.CarryFlag = s >= 0;
    SetNZWord(static_cast<uint16_t>(s));
    Advance(2);
}

// Multiply, divide, decimal and nibble operations.
void ApuCF()
{
    // The largest product, $FF * $FF = $FE01, fits in 16 bits, so nothing is lost. Y receives the
    // high byte and A the low one.
    APURegisters.YA = static_cast<uint16_t>(RegY() * RegA());
    SetNZWord(APURegisters.YA);
    Advance(1);
}
void Apu9E()
{
    // A zero divisor is taken out first because integer division by zero is undefined in C++. It
    // yields $FFFF in YA with V set.
    if (APURegisters.X == 0) {
        IAPU.OverflowFlag = 1;
        APURegisters.YA = 0xFFFF;
    } else {
        IAPU.OverflowFlag = 0;
        // The dividend is copied because SetA changes half of YA before the remainder is worked
        // out. $0107 divided by $10 leaves $10 in A and 7 in Y.
        uint16_t ya = APURegisters.YA;
        SetA(static_cast<uint8_t>(ya / APURegisters.X));
        SetY(static_cast<uint8_t>(ya % APURegisters.X));
    }
    SetNZ(RegA());
    Advance(1);
}
void ApuDF()
{
    uint8_t a = RegA();
    int lo = a & 0x0F, hi = a >> 4;
    IAPU.CarryFlag = 0;
    if (lo > 9) {
        lo -= 10;
        hi++;
    }
    if (hi > 9) {
        hi -= 10;
        IAPU.CarryFlag = 1;
    }
    SetA(static_cast<uint8_t>((hi << 4) | lo));
    SetNZ(RegA());
    Advance(1);
}
// DAS is kept a one-byte no-op: no decimal adjustment after subtraction.
void ApuBE() { Advance(1); }
// Exchanges the two nibbles of A, so $3C becomes $C3; C is not affected.
void Apu9F()
{
    uint8_t a = RegA();
    SetA(static_cast<uint8_t>((a << 4) | (a >> 4)));
    SetNZ(RegA());
    Advance(1);
}

// SETn / CLRn d and BBSn / BBCn d,r.
#define BIT_ROW(h, n) \
    void Apu##h##2() { SetClearBit<n, true>(); } \
    void Apu##h##3() { BranchBit<n, true>(); }
// Even rows set or test for 1, odd rows clear or test for 0, and each pair of rows serves one bit.
// For bit 5, $A2 sets it, $A3 branches if it is set, $B2 clears it and $B3 branches if it is
// clear.
#define BIT_ROW_CLR(h, n) \
    void Apu##h##2() { SetClearBit<n, false>(); } \
    void Apu##h##3() { BranchBit<n, false>(); }
// clang-format off
BIT_ROW(0, 0) BIT_ROW_CLR(1, 0)
BIT_ROW(2, 1) BIT_ROW_CLR(3, 1)
BIT_ROW(4, 2) BIT_ROW_CLR(5, 2)
BIT_ROW(6, 3) BIT_ROW_CLR(7, 3)
BIT_ROW(8, 4) BIT_ROW_CLR(9, 4)
BIT_ROW(A, 5) BIT_ROW_CLR(B, 5)
BIT_ROW(C, 6) BIT_ROW_CLR(D, 6)
BIT_ROW(E, 7) BIT_ROW_CLR(F, 7)
// clang-format on
#undef BIT_ROW
#undef BIT_ROW_CLR

            void Apu0E()
{
    // The memory byte is read once, and both the write and the flags work from that copy.
    uint16_t a = FetchWord();
    IAPU.OperandAddress = a;
    uint8_t m = TavAPUGetByte(a);
    TavAPUSetByte(static_cast<uint8_t>(m | RegA()), a);
    SetNZ(static_cast<uint8_t>(m & RegA()));
    Advance(3);
}
void Apu4E()
{
    uint16_t a = FetchWord();
    IAPU.OperandAddress = a;
    uint8_t m = TavAPUGetByte(a);
    TavAPUSetByte(static_cast<uint8_t>(m & ~RegA()), a);
    SetNZ(static_cast<uint8_t>(m & RegA()));
    Advance(3);
}

// These six change only C; N, Z and V keep their values.
void Apu0A() { CarryBit<BitOp::Or>(); }
void Apu2A() { CarryBit<BitOp::OrNot>(); }
void Apu4A() { CarryBit<BitOp::And>(); }
void Apu6A() { CarryBit<BitOp::AndNot>(); }
void Apu8A() { CarryBit<BitOp::Eor>(); }
void ApuAA() { CarryBit<BitOp::Mov>(); }
// Copies C into one memory bit. The whole byte has to be read and written back to preserve its
// other seven bits, and no flag changes.
void ApuCA()
{
    MemBitOperand();
    uint8_t v = TavAPUGetByte(IAPU.OperandAddress);
    uint8_t mask = static_cast<uint8_t>(1 << IAPU.MemBit);
    v = IAPU.CarryFlag ? static_cast<uint8_t>(v | mask) : static_cast<uint8_t>(v & ~mask);
    TavAPUSetByte(v, IAPU.OperandAddress);
    Advance(3);
}
// Inverts one memory bit by the same read and write back, with no effect on the flags.
void ApuEA()
{
    MemBitOperand();
    uint8_t v = TavAPUGetByte(IAPU.OperandAddress);
    TavAPUSetByte(static_cast<uint8_t>(v ^ (1 << IAPU.MemBit)), IAPU.OperandAddress);
    Advance(3);
}

// Flag instructions. The sound CPU takes no interrupts: EI and DI only move
// the bit.
void Apu60()
{
    IAPU.CarryFlag = 0;
    Advance(1);
}
void Apu80()
{
    IAPU.CarryFlag = 1;
    Advance(1);
}
void ApuED()
{
    // Works only because C is held as exactly 0 or 1.
    IAPU.CarryFlag ^= 1;
    Advance(1);
}
void ApuE0()
{
    IAPU.OverflowFlag = 0;
    // The SPC700's CLRV clears the half-carry along with V.
    ClearH();
    Advance(1);
}
void Apu20()
{
    APURegisters.P &= static_cast<uint8_t>(~SPC_FLAG_P);
    // The cached base has to change together with the P bit, or pointer fetches would use the
    // wrong page until the next full status load.
    IAPU.DirectPageBase = 0x000;
    Advance(1);
}
void Apu40()
{
    APURegisters.P |= SPC_FLAG_P;
    IAPU.DirectPageBase = 0x100;
    Advance(1);
}
void ApuA0() { FlagBit<SPC_FLAG_I, true>(); }
void ApuC0() { FlagBit<SPC_FLAG_I, false>(); }

// Branches.
void Apu10() { BranchIf<Cond::Pl>(); }
void Apu30() { BranchIf<Cond::Mi>(); }
void Apu50() { BranchIf<Cond::Vc>(); }
void Apu70() { BranchIf<Cond::Vs>(); }
void Apu90() { BranchIf<Cond::Cc>(); }
void ApuB0() { BranchIf<Cond::Cs>(); }
void ApuD0() { BranchIf<Cond::Ne>(); }
void ApuF0() { BranchIf<Cond::Eq>(); }
// Always taken, so its table cost is already complete; going through TakeBranch would add the two
// extra cycles.
void Apu2F() { IAPU.PC = BranchTarget(2, Fetch(1)); }
void Apu2E() { CompareBranch<Mode::Dp>(); }
void ApuDE() { CompareBranch<Mode::DpX>(); }
void Apu6E()
{
    uint8_t d = Fetch(1);
    // The count drops before the test and wraps, so a starting value of 0 becomes $FF and the loop
    // runs 256 times.
    uint8_t v = static_cast<uint8_t>(TavAPUGetByteZ(d) - 1);
    // The new count is stored whether or not the branch is taken, and no flag is changed.
    TavAPUSetByteZ(v, d);
    if (v != 0)
        TakeBranch<false>(BranchTarget(3, Fetch(2)));
    else
        Advance(3);
}
void ApuFE()
{
    // Counts in Y in the same way, with the displacement as its only operand byte, hence the
    // length of 2.
    SetY(static_cast<uint8_t>(RegY() - 1));
    if (RegY() != 0)
        TakeBranch<false>(BranchTarget(2, Fetch(1)));
    else
        Advance(2);
}

// Jumps, calls and returns.
void Apu5F() { IAPU.PC = FetchWord(); }
void Apu1F()
{
    uint16_t a = FetchWord();
    IAPU.OperandAddress = a;
    uint32_t at = static_cast<uint32_t>(a) + APURegisters.X;
    // PC changes only once both pointer bytes are in, so the bus reads still see this
    // instruction's address.
    uint8_t lo = TavAPUGetByte(at);
    uint8_t hi = TavAPUGetByte(at + 1);
    IAPU.PC = static_cast<uint16_t>(lo | (hi << 8));
}
void Apu3F()
{
    // The target is fetched before the push, since code running in page 1 could have its operand
    // bytes overwritten by the return address.
    uint16_t a = FetchWord();
    PushWord(static_cast<uint16_t>(IAPU.PC + 3));
    IAPU.PC = a;
}
void Apu4F()
{
    uint8_t u = Fetch(1);
    PushWord(static_cast<uint16_t>(IAPU.PC + 2));
    // The single operand byte selects an address in the top page: $C0 calls $FFC0.
    IAPU.PC = static_cast<uint16_t>(0xFF00 + u);
}
// The opcode's high digit is the call number, from $01 for TCALL 0 to $F1 for TCALL 15.
void Apu01() { TCall<0>(); }
void Apu11() { TCall<1>(); }
void Apu21() { TCall<2>(); }
void Apu31() { TCall<3>(); }
void Apu41() { TCall<4>(); }
void Apu51() { TCall<5>(); }
void Apu61() { TCall<6>(); }
void Apu71() { TCall<7>(); }
void Apu81() { TCall<8>(); }
void Apu91() { TCall<9>(); }
void ApuA1() { TCall<10>(); }
void ApuB1() { TCall<11>(); }
void ApuC1() { TCall<12>(); }
void ApuD1() { TCall<13>(); }
void ApuE1() { TCall<14>(); }
void ApuF1() { TCall<15>(); }
// BRK takes its vector from $FFE0, beneath the IPL image.
void Apu0F()
{
    // The return address goes down before the status, the order that RETI undoes from the other
    // end.
    PushWord(static_cast<uint16_t>(IAPU.PC + 1));
    // The live C, V, N and Z are in IAPU fields, so they must be gathered into P before it is
    // pushed.
    TavAPUPackStatus();
    PushByte(APURegisters.P);
    APURegisters.P = static_cast<uint8_t>((APURegisters.P | SPC_FLAG_B) & ~SPC_FLAG_I);
    IAPU.PC = static_cast<uint16_t>(APU.RamUnderIpl[32] | (APU.RamUnderIpl[33] << 8));
}
void Apu6F()
{
    IAPU.PC = PopWord();
    APURegisters.PC = IAPU.PC;
}
void Apu7F()
{
    // Status comes off first and the return address after it. The flags in IAPU and the cached
    // page base must then follow the new P, or later instructions would run with the old ones.
    APURegisters.P = PopByte();
    TavAPUUnpackStatus();
    SelectDirectPage();
    IAPU.PC = PopWord();
    APURegisters.PC = IAPU.PC;
}

// Stack.
void Apu2D() { PushReg<Reg::A>(); }
void Apu4D() { PushReg<Reg::X>(); }
void Apu6D() { PushReg<Reg::Y>(); }
void Apu0D()
{
    // P is out of date between instructions as far as the split-out flags go, so it is rebuilt
    // before being saved.
    TavAPUPackStatus();
    PushByte(APURegisters.P);
    Advance(1);
}
void ApuAE() { PopReg<Reg::A>(); }
void ApuCE() { PopReg<Reg::X>(); }
void ApuEE() { PopReg<Reg::Y>(); }
void Apu8E()
{
    // Loading P alone is not enough: the split-out flags and the direct-page base are refreshed
    // from it, as in RETI.
    APURegisters.P = PopByte();
    TavAPUUnpackStatus();
    SelectDirectPage();
    Advance(1);
}

// NOP, SLEEP, STOP. SLEEP and STOP only stop the sound CPU until a port access
// or a timer overflow sets it running again; it resumes after them.
void Apu00() { Advance(1); }
void ApuEF()
{
    IAPU.Running = 0;
    Advance(1);
}
void ApuFF()
{
    IAPU.Running = 0;
    Advance(1);
}

// The opcode list is expanded twice with different macros, here to handler addresses and below to
// cycle counts, so both tables keep the same order.
#define TAV_APU_HANDLER(h, cycles, mode, text) &Apu##h,
// Indexed by opcode, so the list has to stay in opcode order. An extra entry would not compile,
// but a lacking one would leave a null handler at the end.
const TavApuHandler TavApuOpcodes[256] = {TAV_SPC700_OPCODES(TAV_APU_HANDLER)};
#undef TAV_APU_HANDLER

#define TAV_APU_CYCLES(h, cycles, mode, text) cycles,
constexpr int32_t TavAPUCycleLengths[256] = {TAV_SPC700_OPCODES(TAV_APU_CYCLES)};
#undef TAV_APU_CYCLES

// Holds the usual costs until the first reset rebuilds it, so the stepping
// loops never see a zero cost.
int32_t TavAPUCycles[256];

namespace {
// Converts cycles to clocks for the initial fill: an opcode of 2 cycles costs 28.
constexpr int32_t kDefaultClocksPerCycle = 14;
// The variable exists only for its initialiser, which fills the table during static
// initialisation. The cycle lengths are constexpr and so are ready by then.
[[maybe_unused]] const bool kCyclesFilled = [] {
    for (int op = 0; op < 256; op++)
        TavAPUCycles[op] = TavAPUCycleLengths[op] * kDefaultClocksPerCycle;
    return true;
}();
}  // namespace
