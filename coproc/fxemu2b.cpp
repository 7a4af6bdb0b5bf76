// The GSU interpreter: every instruction written once, instantiated as the
// plain handlers, their threaded twins and the family replacements, and the
// run loop that drives the threaded family.
#include <algorithm>
#include <iterator>
#include <utility>

#include "coproc/fxtable.h"
#include "coproc/sfxproc.h"

// Runs GSU code by table dispatch: the pipeline byte and the ALT page together index a handler,
// which brings in the next byte and does its work. During a run the working position, pipeline
// byte and register selection live in FxRun; MainLoop loads them from GSU and FXEndLoop writes
// them back. Prefix handlers set the source, destination or ALT page, run the next instruction
// nested through a table that fits the prefix, and reset the selection when it returns.
// InitFxTables has to fill the tables before the first run.
FxHandler FxTable[1024];
FxHandler FxTableb[1024];
FxHandler FxTablec[1024];
FxHandler FxTabled[1024];
SFxRun FxRun;

namespace {

using K = FxKind;

enum : unsigned { FamPlain = 0, FamR15 = 1, FamWith = 2 };

template <unsigned Fam> inline FxHandler const* FamilyTable()
{
    if constexpr (Fam == FamR15)
        return FxTableb;
    else if constexpr (Fam == FamWith)
        return FxTablec;
    else
        return FxTable;
}

inline uint32_t Src() { return GSU.SfxR[FxRun.sreg]; }
// Writes the register and nothing else. When a prefix picked R14 or R15, the ROM buffer refresh or
// the jump is left to that TO or WITH handler, which does it after the nested instruction returns.
inline void SetDst(uint32_t v) { GSU.SfxR[FxRun.dreg] = v & 0xFFFF; }

// A register operand named in the opcode; R15 reads as the fetch offset
// before the instruction's fetch.
template <unsigned N> inline uint32_t Operand()
{
    if constexpr (N == 15)
        return FxRun.pc;
    else
        return GSU.SfxR[N];
}

// A register named in the opcode is written; R14 moves the ROM buffer and
// R15 jumps once the pipeline byte is in.
template <unsigned N> inline void LoadNamed(uint32_t v)
{
    // The mask also trims a sign-extended IBT operand: 0x80 arrives as 0xFFFFFF80 and is stored as
    // 0xFF80.
    GSU.SfxR[N] = v & 0xFFFF;
    if constexpr (N == 14)
        FxRefreshRomBuffer();
    if constexpr (N == 15)
        FxJump(GSU.SfxR[15]);
}

inline void NoteRam(uint32_t addr) { GSU.SfxLastRamAdr = ((GSU.SfxRAMBR & 3) << 16) | (addr & 0xFFFF); }
inline uint32_t LoadWord(uint32_t addr)
{
    addr &= 0xFFFF;
    NoteRam(addr);
    return sfxramdata[addr] | (sfxramdata[addr ^ 1] << 8);
}
inline void StoreWord(uint32_t addr, uint32_t v)
{
    addr &= 0xFFFF;
    NoteRam(addr);
    sfxramdata[addr] = uint8_t(v);
    sfxramdata[addr ^ 1] = uint8_t(v >> 8);
}

inline void SetAddFlags(uint32_t s, uint32_t o, uint32_t r)
{
    // r has to come in unmasked, since carry is read from above bit 15. 0x7FFF + 1 gives 0x8000:
    // no carry, overflow and sign set. 0xFFFF + 1 gives 0x10000: carry and zero set.
    GSU.SfxCarry = r > 0xFFFF;
    GSU.SfxOverflow = (~(s ^ o) & (s ^ r) & 0x8000) != 0;
    GSU.SfxSignZero = r & 0xFFFF;
}
inline void SetSubFlags(uint32_t s, uint32_t o, int32_t r)
{
    // Carry set means no borrow, so r must stay signed. 0x8000 - 1 gives 0x7FFF with carry and
    // overflow set; 0 - 1 gives -1, which clears carry and stores 0xFFFF.
    GSU.SfxCarry = r >= 0;
    GSU.SfxOverflow = ((s ^ o) & (s ^ uint32_t(r)) & 0x8000) != 0;
    GSU.SfxSignZero = uint32_t(r) & 0xFFFF;
}

template <unsigned Op> inline bool BranchTaken()
{
    const uint32_t sz = GSU.SfxSignZero;
    const bool s = (sz & kFxSignBits) != 0, ov = GSU.SfxOverflow & 1, cy = GSU.SfxCarry & 1;
    switch (Op) {
    case 0x05: return true;
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return (sz & 0xFFFF) != 0;
    case 0x09: return (sz & 0xFFFF) == 0;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
    }
}

// The cache step of CACHE and LJMP: only the first after LJMP moves CBR.
inline void CacheStep(uint32_t offset)
{
    // Once the active mark is 1, a later CACHE leaves CBR alone. LJMP clears the mark just before
    // it calls this, which lets CBR move again.
    if (GSU.SfxCBR != offset && (GSU.SfxCacheActive & 0xFF) != 1) {
        GSU.SfxCBR = offset;
        GSU.SfxCacheActive = 1;
        FlushCache();
    }
}

inline void StopActions()
{
    FxFetch();
    GSU.SfxPIPE = (GSU.SfxPIPE & ~0xFFu) | FxRun.pipe;
    GSU.SfxSFR &= ~SFR_GO;
    // CFGR bit 7 masks the interrupt, so with it set STOP only drops GO.
    if (!(GSU.SfxCFGR & 0x80))
        GSU.SfxSFR |= SFR_IRQ;
}

// The prefixes and the moves of the WITH and R15-source families. They
// return false when the run is being unwound.
template <unsigned N, unsigned Fam> inline bool ToMove()
{
    if constexpr (Fam == FamWith) {
        // MOVE Rn, Rs.
        if constexpr (N == 15) {
            // The next byte is loaded without advancing pc, because the jump replaces pc. That
            // byte still runs before the instruction at the target.
            FxRun.pipe = SfxCPB[FxRun.pc];
            GSU.SfxR[15] = Src() & 0xFFFF;
            FxJump(GSU.SfxR[15]);
        } else {
            FxFetch();
            GSU.SfxR[N] = Src() & 0xFFFF;
            if constexpr (N == 14)
                FxRefreshRomBuffer();
        }
        return true;
    } else if constexpr (Fam == FamR15) {
        FxRun.pipe = SfxCPB[FxRun.pc];
        // This table is reached after WITH R15, with B set, or after FROM R15, with B clear. An
        // ALT in between clears B, which turns the move back into a plain TO.
        if (GSU.SfxB) {
            // MOVE Rn, R15.
            if constexpr (N != 15)
                FxRun.pc = (FxRun.pc + 1) & 0xFFFF;
            // Src() is R15 as WITH stored it after its fetch. With WITH at 0x8000 and TO at
            // 0x8001, Rn receives 0x8002, the address after the pair.
            GSU.SfxR[N] = Src() & 0xFFFF;
            // Tells an enclosing WITH R15 not to jump. R15 still holds the older offset there, and
            // jumping to it would run the following instruction again.
            FxRun.withr15sk = 1;
            if constexpr (N == 14)
                FxRefreshRomBuffer();
            if constexpr (N == 15)
                FxJump(GSU.SfxR[15]);
            return true;
        }
        FxRun.pc = (FxRun.pc + 1) & 0xFFFF;
        FxRun.dreg = N;
        // pc has moved since the prefix stored R15, so the copy is renewed for a nested
        // instruction that reads R15 through Src().
        GSU.SfxR[15] = FxRun.pc;
        if constexpr (N != 15)
            FxRun.withr15sk = 1;
        if (!FxNest(FxTableb))
            return false;
        FxRun.dreg = 0;
        if constexpr (N == 14)
            FxRefreshRomBuffer();
        if constexpr (N == 15) {
            // The jump is made here, so an enclosing WITH R15 must not make it a second time.
            FxRun.withr15sk = 1;
            FxJump(GSU.SfxR[15]);
        }
        return true;
    } else {
        // TO Rn.
        FxFetch();
        FxRun.dreg = N;
        // On an unwind dreg keeps its value, and FXEndLoop then saves the pending selection in
        // SfxDREG. Only a finished instruction returns it to R0.
        if (!FxNest(FxTable))
            return false;
        FxRun.dreg = 0;
        if constexpr (N == 14)
            FxRefreshRomBuffer();
        if constexpr (N == 15)
            FxJump(GSU.SfxR[15]);
        return true;
    }
}

template <unsigned N> inline bool With()
{
    FxFetch();
    FxRun.sreg = FxRun.dreg = N;
    GSU.SfxB = 1;
    if constexpr (N == 15) {
        GSU.SfxR[15] = FxRun.pc;
        FxRun.withr15sk = 0;
        if (!FxNest(FxTableb))
            return false;
        // The nested instruction may have written R15 through SetDst, which does not move pc, so
        // the jump happens here unless the handler has already dealt with it.
        if (!FxRun.withr15sk)
            FxJump(GSU.SfxR[15]);
    } else {
        if (!FxNest(FxTablec))
            return false;
    }
    GSU.SfxB = 0;
    FxRun.sreg = FxRun.dreg = 0;
    if constexpr (N == 14)
        FxRefreshRomBuffer();
    return true;
}

template <unsigned N, unsigned Fam> inline bool FromMoves()
{
    if constexpr (Fam != FamPlain) {
        // After WITH this is a MOVES in every case; in the R15 table only while B is still set.
        // Otherwise the code below treats it as FROM.
        if (Fam == FamWith || GSU.SfxB) {
            // MOVES Rd, Rn: the flags follow the value, CY stays.
            const uint32_t v = Operand<N>() & 0xFFFF;
            FxFetch();
            GSU.SfxR[FxRun.dreg] = v;
            GSU.SfxSignZero = v;
            // Overflow takes bit 7 while the sign comes from bit 15: 0x0080 sets overflow and
            // leaves the sign clear.
            GSU.SfxOverflow = (v >> 7) & 1;
            return true;
        }
    }
    // FROM Rn.
    FxFetch();
    FxRun.sreg = N;
    if constexpr (N == 15) {
        GSU.SfxR[15] = FxRun.pc;
        if (!FxNest(FxTableb))
            return false;
    } else {
        if (!FxNest(FxTable))
            return false;
    }
    FxRun.sreg = 0;
    return true;
}

template <unsigned Bits, unsigned Fam> inline bool AltPrefix()
{
    FxFetch();
    GSU.SfxB = 0;
    // The bits accumulate, so ALT1 followed by ALT2 selects page 3. The nested lookup stays in the
    // same family, which keeps an earlier WITH or FROM R15 in force.
    FxRun.alt |= Bits;
    if constexpr (Fam == FamR15)
        GSU.SfxR[15] = FxRun.pc;
    if (!FxNest(FamilyTable<Fam>()))
        return false;
    FxRun.alt = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The instruction families. Each body does what its instruction does up to
// the end of the step; the bodies that call into a family return false when
// the run is being unwound. Each is inlined into every handler that uses it,
// so a handler costs no more calls than one written out in full.

template <K k, unsigned N, unsigned Fam> [[gnu::always_inline]] inline bool Prefix()
{
    if constexpr (k == K::To)
        return ToMove<N, Fam>();
    else if constexpr (k == K::With)
        return With<N>();
    else if constexpr (k == K::From)
        return FromMoves<N, Fam>();
    else
        return AltPrefix<N - 12, Fam>();
}

template <unsigned Op, unsigned Fam> [[gnu::always_inline]] inline bool Branch()
{
    const int8_t d = int8_t(FxOperand());
    FxRun.pipe = SfxCPB[FxRun.pc];
    if (BranchTaken<Op>())
        FxRun.pc = (FxRun.pc + uint32_t(int32_t(d))) & 0xFFFF;
    else
        FxRun.pc = (FxRun.pc + 1) & 0xFFFF;
    return FxNest(FamilyTable<Fam>());
}

// The family each kind of instruction belongs to.
// clang-format off
enum class Family : uint8_t {
    Stop, Plot, Prefix, Branch, Flow, Shift, Byte, AddSub, Logic, Multiply, Step, Memory, Immediate, RomBuffer,
    PlotState
};

constexpr Family FamilyOf(K k)
{
    switch (k) {
    case K::Stop: return Family::Stop;
    case K::Plot: return Family::Plot;
    case K::To: case K::With: case K::From: case K::Alt: return Family::Prefix;
    case K::Branch: return Family::Branch;
    case K::Nop: case K::Cache: case K::Loop: case K::Link: case K::Jmp: case K::Ljmp: return Family::Flow;
    case K::Lsr: case K::Asr: case K::Div2: case K::Ror: case K::Rol: return Family::Shift;
    case K::Swap: case K::Not: case K::Sex: case K::Lob: case K::Hib: case K::Merge: return Family::Byte;
    case K::Add: case K::Adc: case K::AddI: case K::AdcI: case K::Sub: case K::Sbc: case K::SubI: case K::Cmp:
        return Family::AddSub;
    case K::And: case K::Bic: case K::AndI: case K::BicI: case K::Or: case K::Xor: case K::OrI: case K::XorI:
        return Family::Logic;
    case K::Mult: case K::Umult: case K::MultI: case K::UmultI: case K::Fmult: case K::Lmult: return Family::Multiply;
    case K::Inc: case K::Dec: return Family::Step;
    case K::Stw: case K::Stb: case K::Ldw: case K::Ldb: case K::Sbk: case K::Lms: case K::Lm: case K::Sms:
    case K::Sm:
        return Family::Memory;
    case K::Ibt: case K::Iwt: return Family::Immediate;
    case K::Getb: case K::Getbh: case K::Getbl: case K::Getbs: case K::Getc: case K::Ramb: case K::Romb:
        return Family::RomBuffer;
    case K::Rpix: case K::Color: case K::Cmode: return Family::PlotState;
    case K::Count: break;
    }
    return Family::Stop;
}
// clang-format on

// A family's body is the overload of Exec for its tag, so the dispatcher
// names every family in one call.
template <Family F> struct FamilyTag {};

// NOP, CACHE, LOOP, LINK, JMP and LJMP.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Flow>)
{
    if constexpr (k == K::Nop) {
        FxFetch();
    } else if constexpr (k == K::Cache) {
        CacheStep(FxRun.pc & 0xFFF0);
        FxFetch();
    } else if constexpr (k == K::Loop) {
        GSU.SfxR[12] = (GSU.SfxR[12] - 1) & 0xFFFF;
        FxRun.pipe = SfxCPB[FxRun.pc];
        GSU.SfxSignZero = GSU.SfxR[12];
        if (GSU.SfxR[12] != 0)
            FxJump(GSU.SfxR[13]);
        else
            FxRun.pc = (FxRun.pc + 1) & 0xFFFF;
    } else if constexpr (k == K::Link) {
        GSU.SfxR[11] = (FxRun.pc + N) & 0xFFFF;
        FxFetch();
    } else if constexpr (k == K::Jmp) {
        FxRun.pipe = SfxCPB[FxRun.pc];
        FxJump(GSU.SfxR[N]);
    } else {
        static_assert(k == K::Ljmp);
        FxRun.pipe = SfxCPB[FxRun.pc];
        const uint32_t bank = GSU.SfxR[N] & 0x7F;
        GSU.SfxPBR = (GSU.SfxPBR & ~0xFFu) | bank;
        SfxCPB = SfxMemTable[bank];
        FxJump(Src());
        GSU.SfxCacheActive = 0;
        CacheStep(FxRun.pc & 0xFFF0);
    }
}

// LSR, ASR, DIV2, ROR and ROL: the bit shifted out goes to CY.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Shift>)
{
    const uint32_t s = Src() & 0xFFFF;
    FxFetch();
    uint32_t r;
    uint32_t cy = s & 1;
    if constexpr (k == K::Lsr)
        r = s >> 1;
    else if constexpr (k == K::Asr)
        r = (s >> 1) | (s & 0x8000);
    else if constexpr (k == K::Div2)
        r = s == 0xFFFF ? 0 : (s >> 1) | (s & 0x8000);
    else if constexpr (k == K::Ror)
        r = (s >> 1) | ((GSU.SfxCarry & 1) << 15);
    else {
        static_assert(k == K::Rol);
        r = ((s << 1) | (GSU.SfxCarry & 1)) & 0xFFFF;
        cy = s >> 15;
    }
    GSU.SfxCarry = cy;
    GSU.SfxSignZero = r;
    SetDst(r);
}

// SWAP, NOT, SEX, LOB, HIB and MERGE.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Byte>)
{
    if constexpr (k == K::Merge) {
        FxFetch();
        const uint32_t r = ((GSU.SfxR[7] & 0xFF00) + ((GSU.SfxR[8] & 0xFFFF) >> 8)) & 0xFFFF;
        GSU.SfxCarry = (r & 0xE0E0) != 0;
        GSU.SfxOverflow = (r & 0xC0C0) != 0;
        GSU.SfxSignZero = ((r & 0xF0F0) ? 0u : 1u) | ((r & 0x8080) ? 0x80000u : 0u);
        SetDst(r);
    } else {
        const uint32_t s = Src() & 0xFFFF;
        FxFetch();
        uint32_t r;
        if constexpr (k == K::Swap)
            r = ((s >> 8) | (s << 8)) & 0xFFFF;
        else if constexpr (k == K::Not)
            r = s ^ 0xFFFF;
        else if constexpr (k == K::Sex)
            r = uint32_t(int32_t(int8_t(s))) & 0xFFFF;
        else if constexpr (k == K::Lob)
            r = s & 0xFF;
        else {
            static_assert(k == K::Hib);
            r = s >> 8;
        }
        // LOB and HIB set S from bit 7 of the byte.
        GSU.SfxSignZero = (k == K::Lob || k == K::Hib) ? r << 8 : r;
        SetDst(r);
    }
}

// ADD, ADC, SUB, SBC, CMP and their # forms.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::AddSub>)
{
    constexpr bool add = k == K::Add || k == K::Adc || k == K::AddI || k == K::AdcI;
    constexpr bool imm = k == K::AddI || k == K::AdcI || k == K::SubI;
    const uint32_t s = Src() & 0xFFFF;
    const uint32_t o = imm ? N : (Operand<N>() & 0xFFFF);
    FxFetch();
    if constexpr (add) {
        const uint32_t r = s + o + ((k == K::Adc || k == K::AdcI) ? (GSU.SfxCarry & 1) : 0);
        SetAddFlags(s, o, r);
        SetDst(r);
    } else {
        const int32_t r = int32_t(s) - int32_t(o) - (k == K::Sbc ? int32_t(1 - (GSU.SfxCarry & 1)) : 0);
        SetSubFlags(s, o, r);
        if constexpr (k != K::Cmp)
            SetDst(uint32_t(r));
    }
}

// AND, BIC, OR, XOR and their # forms.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Logic>)
{
    const uint32_t s = Src() & 0xFFFF;
    constexpr bool imm = k == K::AndI || k == K::BicI || k == K::OrI || k == K::XorI;
    const uint32_t o = imm ? N : (Operand<N>() & 0xFFFF);
    FxFetch();
    uint32_t r;
    if constexpr (k == K::And || k == K::AndI)
        r = s & o;
    else if constexpr (k == K::Bic || k == K::BicI)
        r = s & (o ^ 0xFFFF);
    else if constexpr (k == K::Or || k == K::OrI)
        r = s | o;
    else
        r = s ^ o;
    GSU.SfxSignZero = r;
    SetDst(r);
}

// MULT, UMULT and their # forms; FMULT and LMULT.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Multiply>)
{
    if constexpr (k == K::Fmult || k == K::Lmult) {
        const int32_t p = int32_t(int16_t(Src())) * int32_t(int16_t(GSU.SfxR[6]));
        FxFetch();
        const uint32_t r = (uint32_t(p) >> 16) & 0xFFFF;
        GSU.SfxCarry = (uint32_t(p) >> 15) & 1;
        GSU.SfxSignZero = r;
        // The low word first, so WITH R4 keeps the high word in R4.
        if constexpr (k == K::Lmult)
            GSU.SfxR[4] = uint32_t(p) & 0xFFFF;
        SetDst(r);
    } else {
        const uint32_t s = Src();
        const uint32_t o = (k == K::MultI || k == K::UmultI) ? N : Operand<N>();
        FxFetch();
        uint32_t r;
        if constexpr (k == K::Mult || k == K::MultI)
            r = uint32_t(int32_t(int8_t(s)) * int32_t(int8_t(o))) & 0xFFFF;
        else
            r = (s & 0xFF) * (o & 0xFF);
        GSU.SfxSignZero = r;
        SetDst(r);
    }
}

// INC and DEC of the register named in the opcode.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Step>)
{
    FxFetch();
    GSU.SfxR[N] = (GSU.SfxR[N] + (k == K::Inc ? 1u : 0xFFFFu)) & 0xFFFF;
    GSU.SfxSignZero = GSU.SfxR[N];
    if constexpr (N == 14)
        FxRefreshRomBuffer();
}

// The RAM accesses: STW, STB, LDW, LDB, SBK, LMS, LM, SMS and SM.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Memory>)
{
    if constexpr (k == K::Stw || k == K::Stb) {
        const uint32_t addr = GSU.SfxR[N] & 0xFFFF;
        const uint32_t v = Src();
        FxFetch();
        if constexpr (k == K::Stw) {
            StoreWord(addr, v);
        } else {
            NoteRam(addr);
            sfxramdata[addr] = uint8_t(v);
        }
    } else if constexpr (k == K::Ldw || k == K::Ldb) {
        const uint32_t addr = GSU.SfxR[N] & 0xFFFF;
        FxFetch();
        if constexpr (k == K::Ldw) {
            SetDst(LoadWord(addr));
        } else {
            NoteRam(addr);
            SetDst(sfxramdata[addr]);
        }
    } else if constexpr (k == K::Sbk) {
        const uint32_t addr = GSU.SfxLastRamAdr & 0xFFFF;
        const uint32_t v = Src();
        FxFetch();
        sfxramdata[addr] = uint8_t(v);
        sfxramdata[addr ^ 1] = uint8_t(v >> 8);
    } else if constexpr (k == K::Lms || k == K::Lm) {
        uint32_t addr = FxOperand();
        if constexpr (k == K::Lms)
            addr <<= 1;
        else
            addr |= uint32_t(FxOperand()) << 8;
        FxFetch();
        LoadNamed<N>(LoadWord(addr));
    } else {
        static_assert(k == K::Sms || k == K::Sm);
        const uint32_t v = Operand<N>();
        uint32_t addr = FxOperand();
        if constexpr (k == K::Sms)
            addr <<= 1;
        else
            addr |= uint32_t(FxOperand()) << 8;
        FxFetch();
        StoreWord(addr, v);
    }
}

// IBT and IWT.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::Immediate>)
{
    uint32_t v;
    if constexpr (k == K::Ibt) {
        v = uint32_t(int32_t(int8_t(FxOperand())));
    } else {
        v = FxOperand();
        v |= uint32_t(FxOperand()) << 8;
    }
    FxFetch();
    LoadNamed<N>(v);
}

// The ROM buffer and the bank registers: GETB and its kin, GETC, RAMB, ROMB.
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::RomBuffer>)
{
    if constexpr (k == K::Ramb) {
        FxFetch();
        GSU.SfxRAMBR = Src() & (GSU.SfxnRamBanks - 1) & 3;
    } else if constexpr (k == K::Romb) {
        FxFetch();
        GSU.SfxROMBR = Src() & 0x7F;
        SfxCROM = SfxMemTable[GSU.SfxROMBR];
    } else {
        const uint32_t b = *FxRomBufferPtr();
        FxFetch();
        if constexpr (k == K::Getc)
            FxSetColour(b);
        else if constexpr (k == K::Getb)
            SetDst(b);
        else if constexpr (k == K::Getbh)
            SetDst((b << 8) | (Src() & 0xFF));
        else if constexpr (k == K::Getbl)
            SetDst((Src() & 0xFF00) | b);
        else
            SetDst(uint32_t(int32_t(int8_t(b))));
    }
}

// RPIX, COLOR and CMODE; PLOT is a routine of its own (PLOTJmpa, PLOTJmpb).
template <K k, unsigned N> [[gnu::always_inline]] inline void Exec(FamilyTag<Family::PlotState>)
{
    FxFetch();
    if constexpr (k == K::Rpix) {
        SetDst(FxReadPixel());
    } else if constexpr (k == K::Color) {
        FxSetColour(Src() & 0xFF);
    } else {
        static_assert(k == K::Cmode);
        GSU.SfxPOR = Src() & 0xFFFF;
        FxSelectPlot();
    }
}


// The one dispatcher: opcode Op in ALT page Alt, as the family Fam holds it;
// Threaded makes it the twin that ends the step. Every handler starts a cache
// line of its own, so the threaded run's speed does not hang on where the
// linker happens to place the handlers a program uses.
template <unsigned Op, unsigned Alt, unsigned Fam, bool Threaded> [[gnu::aligned(64)]] void FxOp()
{
    constexpr K k = FxKindOf(Op, Alt);
    constexpr unsigned n = Op & 15;
    constexpr Family f = FamilyOf(k);

    if constexpr (f == Family::Stop) {
        StopActions();
        NumberOfOpcodes = 1;
        if constexpr (Threaded)
            FxRun.halt = 1;
        else
            FxRun.pipe = 0;
        return;
    } else if constexpr (f == Family::Plot) {
        // The pages the run control does not patch: the fixed 4-bit routine.
        (Threaded ? PLOTJmpb : PLOTJmpa)[kFxPlotFixed]();
        return;
    } else if constexpr (f == Family::Prefix) {
        if (!Prefix<k, n, Fam>())
            return;
    } else if constexpr (f == Family::Branch) {
        if (!Branch<Op, Fam>())
            return;
    } else {
        Exec<k, n>(FamilyTag<f>{});
    }
    FxEndStep<Threaded>();
}

// A family's 1,024 handlers as one constant list, so the compiler expands a
// plain initialiser rather than a 1,024-deep expression.
template <unsigned Fam, bool Threaded, size_t... I> void FillTable(FxHandler* table, std::index_sequence<I...>)
{
    // Bits 0-7 of the index are the opcode and bits 8-9 the ALT page, matching the lookup in
    // MainLoop: 0x23D is opcode 0x3D in page 2. Slots that a family does not replace share the
    // plain handler.
    static constexpr FxHandler kFamily[] = {
        &FxOp<(I & 255), (I >> 8), (FxFamilyReplaces(I & 255) ? Fam : FamPlain), Threaded>...};
    static_assert(sizeof kFamily / sizeof kFamily[0] == 1024);
    std::copy(std::begin(kFamily), std::end(kFamily), table);
}

}  // namespace

// Instruction bytes are read straight through SfxCPB, so a moved CBR leaves nothing to discard.
void FlushCache() {}

// The PLOT routine and line table for the current SCMR and POR: slot 4C of
// the ALT0 pages, at every run start and after CMODE.
void FxSelectPlot()
{
    sfxclineloc = FxLineTable(GSU.SfxPOR, GSU.SfxSCMR);
    const uint32_t i = (GSU.SfxSCMR & 3) | ((GSU.SfxPOR & 15) << 2);
    FxTable[0x4C] = FxTableb[0x4C] = FxTablec[0x4C] = PLOTJmpa[i];
    FxTabled[0x4C] = PLOTJmpb[i];
}

// Run start: the plotting state follows the registers the 65c816 may have changed.
void FxPreparePlot()
{
    FxSelectPlot();
    SCBRrel = (GSU.SfxSCBR & 0xFF) * 1024;
    FxSetColourMasks();
}

void InitFxTables()
{
    InitFxPlotTables();
    // The plain pages, the two families that replace the prefix and branch
    // slots, then the threaded twins.
    FillTable<FamPlain, false>(FxTable, std::make_index_sequence<1024>());
    // Filling also puts the fixed PLOT handler back in slot 0x4C, so FxSelectPlot has to run
    // afterwards for plotting to follow POR and SCMR.
    FillTable<FamR15, false>(FxTableb, std::make_index_sequence<1024>());
    FillTable<FamWith, false>(FxTablec, std::make_index_sequence<1024>());
    FillTable<FamPlain, true>(FxTabled, std::make_index_sequence<1024>());
}

void MainLoop()
{
    FxRun.pc = GSU.SfxR[15] & 0xFFFF;
    FxRun.pipe = GSU.SfxPIPE & 0xFF;
    FxRun.alt = (GSU.SfxSFR >> 8) & 3;
    FxRun.sreg = GSU.SfxSREG & 15;
    FxRun.dreg = GSU.SfxDREG & 15;
    FxRun.withr15sk = 0;
    FxRun.depth = 0;
    FxRun.halt = 0;
    FxRun.unwind = 0;
    // The threaded family ends every step here, so a run is one loop, and
    // the budget is tested after every step.
    do
        FxTabled[FxRun.pipe | (FxRun.alt << 8)]();
    while (!FxRun.halt && NumberOfOpcodes >= 0);
    FXEndLoop();
}

void FXEndLoop()
{
    GSU.SfxR[15] = FxRun.pc & 0xFFFF;
    GSU.SfxPIPE = (GSU.SfxPIPE & ~0xFFu) | (FxRun.pipe & 0xFF);
    // The page returns to SFR bits 8-9, so alt 3 is saved as 0x0300, and the other SFR bits are
    // kept.
    GSU.SfxSFR = (GSU.SfxSFR & ~(SFR_ALT1 | SFR_ALT2)) | (FxRun.alt << 8);
    GSU.SfxSREG = FxRun.sreg;
    GSU.SfxDREG = FxRun.dreg;
}
