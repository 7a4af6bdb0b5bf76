// The 65c816 instruction set, written once over a static policy P that
// stands for one processor instance (the main CPU, the SA-1, a test rig).
//
// P provides, as static members:
//   Reg()                          the register file (SRegisterFile-shaped)
//   Carry(), Zero(), Negative(), Overflow()   split-flag bytes, by reference
//   PB24(), DB24()                 program and data bank shifted left by 16
//   Fetch8(), Fetch16(), Fetch24() operand bytes at the PC, advancing it
//   PcOffset()                     PC within the bank (may exceed $FFFF
//                                  while code runs linearly past its end)
//   SetPcInBank(pc)                move the PC within the current mapping
//   StepPc(n)                      move the PC by n bytes (may be negative)
//   GetByte/GetWord/SetByte/SetWord/SetPCBase   the instance's bus
//   AddCycles(n), FetchCost(), FetchCost2()     time (no-ops when untimed)
//   OpTable(), TableM1X1..TableM0X1            handler table in use, tables
//   IrqSources(), IrqEntry(), NoIrq()           the IRQ check after CLI, REP, PLP, RTI
//   NmiClearsFlags()               optional: the NMI entry's flag switch
//   Tracing(), TraceMessage(text)  trace bit and line of the interrupt entries
//   NoteAddress(ea)                the effective address, once known
//   MarkEmulationMode(), MarkDecimalMode()      feature-use marks
//   BranchSkip(kind, backward)     sound-skip decision of conditional branches
//   BranchTaken()                  after a taken relative branch (idle loop, cost)
//   JumpTaken()                    after JMP abs
//   Vector(kind, emulation)        interrupt entry address
//   OnBrk(), Wait(), Stop()
//
// An instance builds its four tables with MakeOpcodeTable<P, m8, x8>(),
// replaces the handlers it does differently in the constexpr result
// (t.h[0xCB] = MyWai;), and spreads it into a plain table:
//   const TavOpcodeHandler MyOpcodesM1X1[256] = TAV_SPREAD_TABLE(t);
//
// Handlers never keep anything in the scratch globals across a bus access:
// a write may start DMA, which runs the sound CPU and the scheduler.
#pragma once

#include <cstdint>

#include "core/cpuops_list.h"
#include "core/globals.h"

namespace tav816 {

using Mode = TavAddrMode;

enum class IntKind : uint8_t { Brk, Cop, Irq, Nmi };

// Groups of conditional branches as the sound-skip methods treat them.
enum class BranchKind : uint8_t { CarryOverflow, Equal, NotEqualSign, Always };

enum class SkipAction : uint8_t { Go, EndNotTaken, MoveToTarget };

// ---------------------------------------------------------------------------
// Small pieces shared by every family.

template <bool W> constexpr uint32_t kMask = W ? 0xFFFFu : 0xFFu;

template <class P, bool W> inline void SetNZ(uint32_t r)
{
    if constexpr (W) {
        P::Zero() = (r & 0xFFFF) != 0;
        P::Negative() = uint8_t(r >> 8);
    } else {
        P::Zero() = uint8_t(r);
        P::Negative() = uint8_t(r);
    }
}

// An 8-bit result replaces only the low byte of its register.
template <bool W> inline void Store(uint16_t& reg, uint32_t v)
{
    if constexpr (W)
        reg = uint16_t(v);
    else
        reg = uint16_t((reg & 0xFF00) | (v & 0xFF));
}

template <class P, bool W> inline uint32_t Read(uint32_t ea)
{
    if constexpr (W)
        return P::GetWord(ea);
    else
        return P::GetByte(ea);
}

template <class P, bool W> inline void Write(uint32_t ea, uint32_t v)
{
    if constexpr (W)
        P::SetWord(uint16_t(v), ea);
    else
        P::SetByte(uint8_t(v), ea);
}

// Stack in bank 0. S moves before the write, so that an interrupt entered
// from inside the write (a register that raises an IRQ) pushes below it.
template <class P> inline void PushByte(uint8_t v)
{
    auto& R = P::Reg();
    uint32_t at = R.S;
    R.S = uint16_t(at - 1);
    P::SetByte(v, at);
}

template <class P> inline void PushWord(uint16_t v)
{
    auto& R = P::Reg();
    uint32_t at = (uint32_t(R.S) - 1) & 0xFFFFFF;
    R.S = uint16_t(R.S - 2);
    P::SetWord(v, at);
}

template <class P> inline uint8_t PullByte()
{
    auto& R = P::Reg();
    R.S = uint16_t(R.S + 1);
    return P::GetByte(R.S);
}

template <class P> inline uint16_t PullWord()
{
    auto& R = P::Reg();
    uint32_t at = uint32_t(R.S) + 1;
    R.S = uint16_t(R.S + 2);
    return P::GetWord(at);
}

// ---------------------------------------------------------------------------
// Status and table choice.

template <class P> inline void PackStatus()
{
    auto& R = P::Reg();
    R.P = uint16_t((R.P & ~(FLAG_C | FLAG_Z | FLAG_V | FLAG_N)) | (P::Carry() & 1) | (P::Zero() == 0 ? FLAG_Z : 0) |
                   (P::Negative() & FLAG_N) | ((P::Overflow() & 1) << 6));
}

template <class P> inline void UnpackStatus()
{
    auto& R = P::Reg();
    P::Carry() = R.P & FLAG_C;
    P::Zero() = (R.P & FLAG_Z) ? 0 : 1;
    P::Negative() = R.P & FLAG_N;
    P::Overflow() = (R.P >> 6) & 1;
}

// The one mode rule: the handler table for a status word (E above the
// eight flags). Emulation mode always runs M1X1.
template <class P> inline TavOpcodeTable TableFor(uint16_t p)
{
    if (p & FLAG_E)
        return P::TableM1X1;
    if (p & FLAG_M)
        return (p & FLAG_X) ? P::TableM1X1 : P::TableM1X0;
    return (p & FLAG_X) ? P::TableM0X1 : P::TableM0X0;
}

template <class P> inline void SelectOpcodeTable()
{
    auto& R = P::Reg();
    if (R.P & FLAG_X) {
        R.X &= 0xFF;
        R.Y &= 0xFF;
    }
    P::OpTable() = TableFor<P>(R.P);
}

// CLI, REP, PLP and RTI end with this: a source that waited behind P.I is
// taken inside the same instruction.
template <class P> inline void IrqCheck()
{
    if (P::IrqSources() && !(P::Reg().P & FLAG_I) && !P::NoIrq())
        P::IrqEntry();
}

// ---------------------------------------------------------------------------
// Effective addresses. Operand and internal costs land before the first bus
// access, except (dp,X), whose internal cycle follows the pointer read.
// Rmw adds the read-modify-write cost of the mode at the same moment.

template <class P, Mode M, bool Rmw = false> inline uint32_t Address()
{
    auto& R = P::Reg();
    uint32_t ea;
    if constexpr (M == Mode::Dp) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost() + (Rmw ? 6 : 0));
        ea = (R.D + op) & 0xFFFF;
    } else if constexpr (M == Mode::DpX) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost() + (Rmw ? 12 : 6));
        ea = (((R.D + op) & 0xFFFF) + R.X) & 0xFFFF;
    } else if constexpr (M == Mode::DpY) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost() + 6);
        ea = (((R.D + op) & 0xFFFF) + R.Y) & 0xFFFF;
    } else if constexpr (M == Mode::DpInd) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost());
        uint32_t at = (R.D + op) & 0xFFFF;
        ea = P::DB24() + P::GetWord(at);
    } else if constexpr (M == Mode::DpIndX) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost());
        uint32_t at = (((R.D + op) & 0xFFFF) + R.X) & 0xFFFF;
        uint32_t ptr = P::GetWord(at);
        P::AddCycles(6);
        ea = P::DB24() + ptr;
    } else if constexpr (M == Mode::DpIndY) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost());
        uint32_t at = (R.D + op) & 0xFFFF;
        ea = P::DB24() + P::GetWord(at) + R.Y;
    } else if constexpr (M == Mode::DpIndL || M == Mode::DpIndLY) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost());
        uint32_t at = (R.D + op) & 0xFFFF;
        uint32_t lo = P::GetWord(at);
        uint32_t bank = P::GetByte(at + 2);
        ea = (bank << 16) + lo;
        if constexpr (M == Mode::DpIndLY)
            ea += R.Y;
    } else if constexpr (M == Mode::Abs) {
        uint32_t op = P::Fetch16();
        P::AddCycles(P::FetchCost2() + (Rmw ? 6 : 0));
        ea = P::DB24() + op;
    } else if constexpr (M == Mode::AbsX) {
        uint32_t op = P::Fetch16();
        P::AddCycles(P::FetchCost2() + (Rmw ? 6 : 0));
        ea = P::DB24() + op + R.X;
    } else if constexpr (M == Mode::AbsY) {
        uint32_t op = P::Fetch16();
        P::AddCycles(P::FetchCost2());
        ea = P::DB24() + op + R.Y;
    } else if constexpr (M == Mode::Long) {
        uint32_t op = P::Fetch24();
        P::AddCycles(P::FetchCost() + P::FetchCost2());
        ea = op;
    } else if constexpr (M == Mode::LongX) {
        uint32_t op = P::Fetch24();
        P::AddCycles(P::FetchCost() + P::FetchCost2());
        ea = (op + R.X) & 0xFFFFFF;
    } else if constexpr (M == Mode::Sr) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost() + 6);
        ea = (R.S + op) & 0xFFFF;
    } else if constexpr (M == Mode::SrIndY) {
        uint32_t op = P::Fetch8();
        P::AddCycles(P::FetchCost() + 12);
        uint32_t at = (R.S + op) & 0xFFFF;
        ea = (P::DB24() + P::GetWord(at) + R.Y) & 0xFFFFFF;
    } else {
        static_assert(M == Mode::Dp, "addressing mode has no effective address");
    }
    P::NoteAddress(ea);
    return ea;
}

// The operand of a read instruction: immediate bytes or one data read.
template <class P, bool W, Mode M> inline uint32_t Operand()
{
    if constexpr (M == Mode::Imm) {
        if constexpr (W) {
            uint32_t v = P::Fetch16();
            P::AddCycles(P::FetchCost2());
            return v;
        } else {
            uint32_t v = P::Fetch8();
            P::AddCycles(P::FetchCost());
            return v;
        }
    } else {
        return Read<P, W>(Address<P, M>());
    }
}

// ADC and SBC read their immediate operand through the bus, at the cost of
// the block that holds it.
template <class P, bool W, Mode M> inline uint32_t ArithmeticOperand()
{
    if constexpr (M == Mode::Imm) {
        uint32_t at = P::PB24() + P::PcOffset();
        uint32_t v = Read<P, W>(at);
        P::StepPc(W ? 2 : 1);
        return v;
    } else {
        return Operand<P, W, M>();
    }
}

// ---------------------------------------------------------------------------
// Data instructions. Every family template takes <P, wide, mode>; widths and
// modes that do not apply are ignored.

template <class P, bool W, Mode M> inline void LDA()
{
    uint32_t v = Operand<P, W, M>();
    Store<W>(P::Reg().A, v);
    SetNZ<P, W>(v);
}
template <class P, bool W, Mode M> inline void LDX()
{
    uint32_t v = Operand<P, W, M>();
    Store<W>(P::Reg().X, v);
    SetNZ<P, W>(v);
}
template <class P, bool W, Mode M> inline void LDY()
{
    uint32_t v = Operand<P, W, M>();
    Store<W>(P::Reg().Y, v);
    SetNZ<P, W>(v);
}
template <class P, bool W, Mode M> inline void STA()
{
    uint32_t ea = Address<P, M>();
    Write<P, W>(ea, P::Reg().A);
}
template <class P, bool W, Mode M> inline void STX()
{
    uint32_t ea = Address<P, M>();
    Write<P, W>(ea, P::Reg().X);
}
template <class P, bool W, Mode M> inline void STY()
{
    uint32_t ea = Address<P, M>();
    Write<P, W>(ea, P::Reg().Y);
}
template <class P, bool W, Mode M> inline void STZ()
{
    uint32_t ea = Address<P, M>();
    Write<P, W>(ea, 0);
}
template <class P, bool W, Mode M> inline void AND()
{
    auto& R = P::Reg();
    uint32_t r = (R.A & Operand<P, W, M>()) & kMask<W>;
    Store<W>(R.A, r);
    SetNZ<P, W>(r);
}
template <class P, bool W, Mode M> inline void ORA()
{
    auto& R = P::Reg();
    uint32_t r = (R.A | Operand<P, W, M>()) & kMask<W>;
    Store<W>(R.A, r);
    SetNZ<P, W>(r);
}
template <class P, bool W, Mode M> inline void EOR()
{
    auto& R = P::Reg();
    uint32_t r = (R.A ^ Operand<P, W, M>()) & kMask<W>;
    Store<W>(R.A, r);
    SetNZ<P, W>(r);
}

template <class P, bool W, Mode M> inline void Compare(uint16_t reg)
{
    uint32_t v = Operand<P, W, M>();
    int32_t d = int32_t(reg & kMask<W>) - int32_t(v);
    P::Carry() = d >= 0;
    SetNZ<P, W>(uint32_t(d) & kMask<W>);
}
template <class P, bool W, Mode M> inline void CMP() { Compare<P, W, M>(P::Reg().A); }
template <class P, bool W, Mode M> inline void CPX() { Compare<P, W, M>(P::Reg().X); }
template <class P, bool W, Mode M> inline void CPY() { Compare<P, W, M>(P::Reg().Y); }

template <class P, bool W, Mode M> inline void BIT()
{
    uint32_t v = Operand<P, W, M>();
    uint32_t a = P::Reg().A & v & kMask<W>;
    if constexpr (W)
        P::Zero() = a != 0;
    else
        P::Zero() = uint8_t(a);
    if constexpr (M != Mode::Imm) {
        P::Overflow() = (v >> (W ? 14 : 6)) & 1;
        P::Negative() = uint8_t(W ? v >> 8 : v);
    }
}

template <class P, bool W, Mode M, bool Set> inline void TestAndChange()
{
    uint32_t ea = Address<P, M, true>();
    uint32_t m = Read<P, W>(ea);
    uint32_t a = P::Reg().A & kMask<W>;
    if constexpr (W)
        P::Zero() = (a & m) != 0;
    else
        P::Zero() = uint8_t(a & m);
    Write<P, W>(ea, Set ? (m | a) : (m & ~a));
}
template <class P, bool W, Mode M> inline void TSB() { TestAndChange<P, W, M, true>(); }
template <class P, bool W, Mode M> inline void TRB() { TestAndChange<P, W, M, false>(); }

// Shifts, rotates, INC and DEC: on A, or one read and one write at the same
// address, with no dummy write in between.
enum class Rmw : uint8_t { Asl, Lsr, Rol, Ror, Inc, Dec };

template <class P, bool W, Rmw Op> inline uint32_t Modify(uint32_t m)
{
    uint32_t r;
    if constexpr (Op == Rmw::Asl) {
        P::Carry() = (m >> (W ? 15 : 7)) & 1;
        r = (m << 1) & kMask<W>;
    } else if constexpr (Op == Rmw::Lsr) {
        P::Carry() = m & 1;
        r = m >> 1;
    } else if constexpr (Op == Rmw::Rol) {
        uint32_t w = (m << 1) | (P::Carry() & 1);
        P::Carry() = w > kMask<W>;
        r = w & kMask<W>;
    } else if constexpr (Op == Rmw::Ror) {
        uint32_t w = m | (uint32_t(P::Carry() & 1) << (W ? 16 : 8));
        P::Carry() = w & 1;
        r = (w >> 1) & kMask<W>;
    } else if constexpr (Op == Rmw::Inc) {
        r = (m + 1) & kMask<W>;
    } else {
        r = (m - 1) & kMask<W>;
    }
    SetNZ<P, W>(r);
    return r;
}

template <class P, bool W, Mode M, Rmw Op> inline void ReadModifyWrite()
{
    if constexpr (M == Mode::Acc) {
        P::AddCycles(6);
        auto& R = P::Reg();
        Store<W>(R.A, Modify<P, W, Op>(R.A & kMask<W>));
    } else {
        uint32_t ea = Address<P, M, true>();
        uint32_t r = Modify<P, W, Op>(Read<P, W>(ea));
        Write<P, W>(ea, r);
    }
}
template <class P, bool W, Mode M> inline void ASL() { ReadModifyWrite<P, W, M, Rmw::Asl>(); }
template <class P, bool W, Mode M> inline void LSR() { ReadModifyWrite<P, W, M, Rmw::Lsr>(); }
template <class P, bool W, Mode M> inline void ROL() { ReadModifyWrite<P, W, M, Rmw::Rol>(); }
template <class P, bool W, Mode M> inline void ROR() { ReadModifyWrite<P, W, M, Rmw::Ror>(); }
template <class P, bool W, Mode M> inline void INC() { ReadModifyWrite<P, W, M, Rmw::Inc>(); }
template <class P, bool W, Mode M> inline void DEC() { ReadModifyWrite<P, W, M, Rmw::Dec>(); }

// ---------------------------------------------------------------------------
// ADC and SBC. Decimal mode works digit by digit in full bytes; the overflow
// flag comes from the joined result by the binary formula.

template <bool W> inline uint32_t AddDecimal(uint32_t a, uint32_t m, uint8_t& carry)
{
    if constexpr (!W) {
        uint8_t a1 = a & 0x0F, a2 = (a >> 4) & 0x0F;
        uint8_t w1 = m & 0x0F, w2 = uint8_t(m >> 4);
        a1 = uint8_t(carry + w1 + a1);
        if (a1 > 9) {
            a1 = uint8_t(a1 - 10);
            a2 = uint8_t(a2 + 1);
        }
        a2 = uint8_t(w2 + a2);
        if (a2 > 9) {
            a2 = uint8_t(a2 - 10);
            carry = 1;
        } else {
            carry = 0;
        }
        return uint32_t((a2 << 4) | a1) & 0xFF;
    } else {
        uint8_t d[4], w[4];
        for (int k = 0; k < 4; k++) {
            d[k] = (a >> (4 * k)) & 0x0F;
            w[k] = (m >> (4 * k)) & 0x0F;
        }
        d[0] = uint8_t(carry + w[0] + d[0]);
        for (int k = 0; k < 3; k++) {
            if (d[k] > 9) {
                d[k] = uint8_t(d[k] - 10);
                d[k + 1] = uint8_t(d[k + 1] + 1);
            }
            d[k + 1] = uint8_t(w[k + 1] + d[k + 1]);
        }
        if (d[3] > 9) {
            d[3] = uint8_t(d[3] - 10);
            carry = 1;
        } else {
            carry = 0;
        }
        return ((uint32_t(d[3]) << 12) | (uint32_t(d[2]) << 8) | (uint32_t(d[1]) << 4) | d[0]) & 0xFFFF;
    }
}

template <bool W> inline uint32_t SubDecimal(uint32_t a, uint32_t m, uint8_t& carry)
{
    if constexpr (!W) {
        uint8_t a1 = a & 0x0F, a2 = (a >> 4) & 0x0F;
        uint8_t w1 = m & 0x0F, w2 = uint8_t(m >> 4);
        a1 = uint8_t(a1 - w1 - (carry ? 0 : 1));
        a2 = uint8_t(a2 - w2);
        if (a1 > 9) {
            a1 = uint8_t(a1 + 10);
            a2 = uint8_t(a2 - 1);
        }
        if (a2 > 9) {
            a2 = uint8_t(a2 + 10);
            carry = 0;
        } else {
            carry = 1;
        }
        return uint32_t((a2 << 4) | a1) & 0xFF;
    } else {
        uint8_t d[4];
        for (int k = 0; k < 4; k++)
            d[k] = uint8_t(((a >> (4 * k)) & 0x0F) - ((m >> (4 * k)) & 0x0F));
        d[0] = uint8_t(d[0] - (carry ? 0 : 1));
        for (int k = 0; k < 3; k++) {
            if (d[k] > 9) {
                d[k] = uint8_t(d[k] + 10);
                d[k + 1] = uint8_t(d[k + 1] - 1);
            }
        }
        if (d[3] > 9) {
            d[3] = uint8_t(d[3] + 10);
            carry = 0;
        } else {
            carry = 1;
        }
        return ((uint32_t(d[3]) << 12) | (uint32_t(d[2]) << 8) | (uint32_t(d[1]) << 4) | d[0]) & 0xFFFF;
    }
}

template <class P, bool W, Mode M> inline void ADC()
{
    uint32_t m = ArithmeticOperand<P, W, M>();
    auto& R = P::Reg();
    uint32_t a = R.A & kMask<W>;
    uint32_t r;
    if (R.P & FLAG_D) {
        uint8_t c = P::Carry() & 1;
        r = AddDecimal<W>(a, m, c);
        P::Carry() = c;
    } else {
        uint32_t sum = a + m + (P::Carry() & 1);
        P::Carry() = sum > kMask<W>;
        r = sum & kMask<W>;
    }
    P::Overflow() = ((~(a ^ m) & (m ^ r)) >> (W ? 15 : 7)) & 1;
    Store<W>(R.A, r);
    SetNZ<P, W>(r);
}

template <class P, bool W, Mode M> inline void SBC()
{
    uint32_t m = ArithmeticOperand<P, W, M>();
    auto& R = P::Reg();
    uint32_t a = R.A & kMask<W>;
    uint32_t r;
    if (R.P & FLAG_D) {
        uint8_t c = P::Carry() & 1;
        r = SubDecimal<W>(a, m, c);
        P::Carry() = c;
    } else {
        int32_t diff = int32_t(a) - int32_t(m) + (P::Carry() & 1) - 1;
        P::Carry() = diff >= 0;
        r = uint32_t(diff) & kMask<W>;
    }
    P::Overflow() = (((a ^ m) & (a ^ r)) >> (W ? 15 : 7)) & 1;
    Store<W>(R.A, r);
    SetNZ<P, W>(r);
}

// ---------------------------------------------------------------------------
// Branches, jumps, calls and returns.

template <class P, BranchKind K> inline void Branch(bool taken_if)
{
    int32_t off = int8_t(P::Fetch8());
    P::AddCycles(P::FetchCost());
    int32_t pc = int32_t(P::PcOffset());
    uint32_t target = uint32_t(pc + off) & 0xFFFF;
    P::NoteAddress(target);
    if constexpr (K != BranchKind::Always) {
        switch (P::BranchSkip(K, pc > int32_t(target))) {
        case SkipAction::EndNotTaken: return;
        case SkipAction::MoveToTarget: P::SetPcInBank(target); break;
        case SkipAction::Go: break;
        }
    }
    if (!taken_if)
        return;
    P::SetPcInBank(target);
    P::BranchTaken();
}

// Conditions are read after the sound-skip step, which never changes flags.
template <class P, bool W, Mode M> inline void BPL() { Branch<P, BranchKind::NotEqualSign>(!(P::Negative() & FLAG_N)); }
template <class P, bool W, Mode M> inline void BMI() { Branch<P, BranchKind::NotEqualSign>(P::Negative() & FLAG_N); }
template <class P, bool W, Mode M> inline void BVC() { Branch<P, BranchKind::CarryOverflow>(!P::Overflow()); }
template <class P, bool W, Mode M> inline void BVS() { Branch<P, BranchKind::CarryOverflow>(P::Overflow()); }
template <class P, bool W, Mode M> inline void BCC() { Branch<P, BranchKind::CarryOverflow>(!P::Carry()); }
template <class P, bool W, Mode M> inline void BCS() { Branch<P, BranchKind::CarryOverflow>(P::Carry()); }
template <class P, bool W, Mode M> inline void BNE() { Branch<P, BranchKind::NotEqualSign>(P::Zero()); }
template <class P, bool W, Mode M> inline void BEQ() { Branch<P, BranchKind::Equal>(!P::Zero()); }
template <class P, bool W, Mode M> inline void BRA() { Branch<P, BranchKind::Always>(true); }

template <class P, bool W, Mode M> inline void BRL()
{
    uint32_t off = P::Fetch16();
    P::AddCycles(P::FetchCost2() + 6);
    uint32_t target = (P::PcOffset() + off) & 0xFFFF;
    P::SetPCBase(P::PB24() + target);
}

template <class P> inline void SetProgramBank(uint8_t bank)
{
    P::Reg().PB = bank;
    P::PB24() = uint32_t(bank) << 16;
}

template <class P, bool W, Mode M> inline void JMP()
{
    uint32_t addr = P::Fetch16();
    P::AddCycles(P::FetchCost2());
    if constexpr (M == Mode::Abs) {
        P::SetPCBase(P::PB24() + addr);
        P::JumpTaken();
    } else if constexpr (M == Mode::AbsInd) {
        uint32_t ptr = P::GetWord(addr);
        P::SetPCBase(P::PB24() + ptr);
    } else {
        uint32_t ptr = P::GetWord(P::PB24() + ((addr + P::Reg().X) & 0xFFFF));
        P::AddCycles(6);
        P::SetPCBase(P::PB24() + ptr);
    }
}

template <class P, bool W, Mode M> inline void JML()
{
    if constexpr (M == Mode::Long) {
        uint32_t addr = P::Fetch24();
        P::AddCycles(P::FetchCost() + P::FetchCost2());
        SetProgramBank<P>(uint8_t(addr >> 16));
        P::SetPCBase(addr);
    } else {
        uint32_t addr = P::Fetch16();
        P::AddCycles(P::FetchCost2());
        uint32_t lo = P::GetWord(addr);
        uint32_t bank = P::GetByte(addr + 2);
        P::AddCycles(12);
        SetProgramBank<P>(uint8_t(bank));
        P::SetPCBase((bank << 16) | lo);
    }
}

template <class P, bool W, Mode M> inline void JSR()
{
    uint32_t addr = P::Fetch16();
    P::AddCycles(P::FetchCost2());
    uint32_t dest = addr;
    if constexpr (M == Mode::AbsIndX)
        dest = P::GetWord(P::PB24() + ((addr + P::Reg().X) & 0xFFFF));
    PushWord<P>(uint16_t(P::PcOffset() - 1));
    P::AddCycles(6);
    P::SetPCBase(P::PB24() + dest);
}

template <class P, bool W, Mode M> inline void JSL()
{
    uint32_t addr = P::Fetch24();
    P::AddCycles(P::FetchCost() + P::FetchCost2());
    PushByte<P>(P::Reg().PB);
    PushWord<P>(uint16_t(P::PcOffset() - 1));
    SetProgramBank<P>(uint8_t(addr >> 16));
    P::SetPCBase(addr);
}

template <class P, bool W, Mode M> inline void RTS()
{
    P::AddCycles(18);
    uint32_t w = PullWord<P>();
    P::SetPCBase(P::PB24() + ((w + 1) & 0xFFFF));
}

template <class P, bool W, Mode M> inline void RTL()
{
    P::AddCycles(12);
    uint32_t w = PullWord<P>();
    SetProgramBank<P>(PullByte<P>());
    P::SetPCBase(P::PB24() | ((w + 1) & 0xFFFF));
}

// ---------------------------------------------------------------------------
// Flags, NOP, WDM.

template <class P, bool W, Mode M> inline void CLC()
{
    P::AddCycles(6);
    P::Carry() = 0;
}
template <class P, bool W, Mode M> inline void SEC()
{
    P::AddCycles(6);
    P::Carry() = 1;
}
template <class P, bool W, Mode M> inline void CLV()
{
    P::AddCycles(6);
    P::Overflow() = 0;
}
template <class P, bool W, Mode M> inline void CLD()
{
    P::AddCycles(6);
    P::Reg().P &= uint16_t(~FLAG_D);
}
template <class P, bool W, Mode M> inline void SED()
{
    P::AddCycles(6);
    P::Reg().P |= FLAG_D;
    P::MarkDecimalMode();
}
template <class P, bool W, Mode M> inline void SEI()
{
    P::AddCycles(6);
    P::Reg().P |= FLAG_I;
}
template <class P, bool W, Mode M> inline void CLI()
{
    P::Reg().P &= uint16_t(~FLAG_I);
    P::AddCycles(6);
    IrqCheck<P>();
}
template <class P, bool W, Mode M> inline void NOP() { P::AddCycles(6); }
// WDM costs nothing and does not skip its operand: the next byte runs as an opcode.
template <class P, bool W, Mode M> inline void WDM() {}

// ---------------------------------------------------------------------------
// Index steps and transfers.

template <class P, bool W> inline void StepRegister(uint16_t& reg, int delta)
{
    P::AddCycles(6);
    uint32_t r = (uint32_t(reg) + uint32_t(delta)) & kMask<W>;
    Store<W>(reg, r);
    SetNZ<P, W>(r);
}
template <class P, bool W, Mode M> inline void INX() { StepRegister<P, W>(P::Reg().X, 1); }
template <class P, bool W, Mode M> inline void INY() { StepRegister<P, W>(P::Reg().Y, 1); }
template <class P, bool W, Mode M> inline void DEX() { StepRegister<P, W>(P::Reg().X, -1); }
template <class P, bool W, Mode M> inline void DEY() { StepRegister<P, W>(P::Reg().Y, -1); }

template <class P, bool W> inline void Transfer(uint16_t& to, uint16_t from)
{
    P::AddCycles(6);
    uint32_t v = from & kMask<W>;
    Store<W>(to, v);
    SetNZ<P, W>(v);
}
template <class P, bool W, Mode M> inline void TAX() { Transfer<P, W>(P::Reg().X, P::Reg().A); }
template <class P, bool W, Mode M> inline void TAY() { Transfer<P, W>(P::Reg().Y, P::Reg().A); }
template <class P, bool W, Mode M> inline void TXY() { Transfer<P, W>(P::Reg().Y, P::Reg().X); }
template <class P, bool W, Mode M> inline void TYX() { Transfer<P, W>(P::Reg().X, P::Reg().Y); }
template <class P, bool W, Mode M> inline void TSX() { Transfer<P, W>(P::Reg().X, P::Reg().S); }
template <class P, bool W, Mode M> inline void TXA() { Transfer<P, W>(P::Reg().A, P::Reg().X); }
template <class P, bool W, Mode M> inline void TYA() { Transfer<P, W>(P::Reg().A, P::Reg().Y); }
template <class P, bool W, Mode M> inline void TSC() { Transfer<P, true>(P::Reg().A, P::Reg().S); }
template <class P, bool W, Mode M> inline void TCD() { Transfer<P, true>(P::Reg().D, P::Reg().A); }
template <class P, bool W, Mode M> inline void TDC() { Transfer<P, true>(P::Reg().A, P::Reg().D); }

// In emulation mode the stack stays in page 1 whenever S is set outright.
template <class P> inline void SetStack(uint16_t v)
{
    auto& R = P::Reg();
    R.S = (R.P & FLAG_E) ? uint16_t(0x0100 | (v & 0xFF)) : v;
}
template <class P, bool W, Mode M> inline void TXS()
{
    P::AddCycles(6);
    SetStack<P>(P::Reg().X);
}
template <class P, bool W, Mode M> inline void TCS()
{
    P::AddCycles(6);
    SetStack<P>(P::Reg().A);
}

template <class P, bool W, Mode M> inline void XBA()
{
    P::AddCycles(12);
    auto& R = P::Reg();
    R.A = uint16_t((R.A >> 8) | (R.A << 8));
    SetNZ<P, false>(R.A & 0xFF);
}

// ---------------------------------------------------------------------------
// Pushes and pulls.

template <class P, bool W> inline void PushRegister(uint16_t v)
{
    if constexpr (W)
        PushWord<P>(v);
    else
        PushByte<P>(uint8_t(v));
    P::AddCycles(6);
}
template <class P, bool W, Mode M> inline void PHA() { PushRegister<P, W>(P::Reg().A); }
template <class P, bool W, Mode M> inline void PHX() { PushRegister<P, W>(P::Reg().X); }
template <class P, bool W, Mode M> inline void PHY() { PushRegister<P, W>(P::Reg().Y); }
template <class P, bool W, Mode M> inline void PHB() { PushRegister<P, false>(P::Reg().DB); }
template <class P, bool W, Mode M> inline void PHK() { PushRegister<P, false>(P::Reg().PB); }
template <class P, bool W, Mode M> inline void PHD() { PushRegister<P, true>(P::Reg().D); }
template <class P, bool W, Mode M> inline void PHP()
{
    PackStatus<P>();
    PushRegister<P, false>(P::Reg().P & 0xFF);
}
template <class P, bool W, Mode M> inline void PEA()
{
    uint32_t v = P::Fetch16();
    P::AddCycles(P::FetchCost2());
    PushWord<P>(uint16_t(v));
}
template <class P, bool W, Mode M> inline void PEI()
{
    uint32_t o = P::Fetch8();
    P::AddCycles(P::FetchCost());
    PushWord<P>(P::GetWord((P::Reg().D + o) & 0xFFFF));
}
template <class P, bool W, Mode M> inline void PER()
{
    uint32_t off = P::Fetch16();
    P::AddCycles(P::FetchCost2() + 6);
    PushWord<P>(uint16_t(P::PcOffset() + off));
}

template <class P, bool W> inline void PullRegister(uint16_t& reg)
{
    P::AddCycles(12);
    uint32_t v = W ? PullWord<P>() : PullByte<P>();
    Store<W>(reg, v);
    SetNZ<P, W>(v);
}
template <class P, bool W, Mode M> inline void PLA() { PullRegister<P, W>(P::Reg().A); }
template <class P, bool W, Mode M> inline void PLX() { PullRegister<P, W>(P::Reg().X); }
template <class P, bool W, Mode M> inline void PLY() { PullRegister<P, W>(P::Reg().Y); }
template <class P, bool W, Mode M> inline void PLD() { PullRegister<P, true>(P::Reg().D); }
template <class P, bool W, Mode M> inline void PLB()
{
    P::AddCycles(12);
    uint8_t v = PullByte<P>();
    P::Reg().DB = v;
    P::DB24() = uint32_t(v) << 16;
    SetNZ<P, false>(v);
}
// In emulation mode PLP may show M and X clear; the table stays the 8-bit one.
template <class P, bool W, Mode M> inline void PLP()
{
    P::AddCycles(12);
    uint8_t v = PullByte<P>();
    auto& R = P::Reg();
    R.P = uint16_t((R.P & 0xFF00) | v);
    UnpackStatus<P>();
    SelectOpcodeTable<P>();
    IrqCheck<P>();
}

// ---------------------------------------------------------------------------
// Mode and width changes.

template <class P, bool W, Mode M> inline void XCE()
{
    P::AddCycles(6);
    auto& R = P::Reg();
    uint8_t old_e = (R.P >> 8) & 1;
    R.P = uint16_t((R.P & 0xFF) | ((P::Carry() & 1) << 8));
    P::Carry() = old_e;
    if (R.P & FLAG_E) {
        R.P |= FLAG_M | FLAG_X;
        R.S = uint16_t(0x0100 | (R.S & 0xFF));
        P::MarkEmulationMode();
    }
    SelectOpcodeTable<P>();
}

template <class P> inline void KeepEmulationWidths()
{
    auto& R = P::Reg();
    if (R.P & FLAG_E) {
        R.P |= FLAG_M | FLAG_X;
        P::MarkEmulationMode();
    }
}

template <class P, bool W, Mode M> inline void REP()
{
    uint8_t v = P::Fetch8();
    auto& R = P::Reg();
    R.P &= uint16_t(~v);
    if (v & FLAG_C)
        P::Carry() = 0;
    P::Zero() |= v & FLAG_Z;
    if (v & FLAG_V)
        P::Overflow() = 0;
    P::Negative() &= uint8_t(~v);
    P::AddCycles(P::FetchCost() + 6);
    KeepEmulationWidths<P>();
    SelectOpcodeTable<P>();
    IrqCheck<P>();
}

template <class P, bool W, Mode M> inline void SEP()
{
    uint8_t v = P::Fetch8();
    auto& R = P::Reg();
    R.P |= v;
    P::Carry() |= v & FLAG_C;
    P::Overflow() |= (v >> 6) & 1;
    P::Negative() |= v;
    if (v & FLAG_Z)
        P::Zero() = 0;
    P::AddCycles(P::FetchCost() + 6);
    KeepEmulationWidths<P>();
    SelectOpcodeTable<P>();
}

template <class P, bool W, Mode M> inline void RTI()
{
    auto& R = P::Reg();
    uint8_t p = PullByte<P>();
    R.P = uint16_t((R.P & 0xFF00) | p);
    UnpackStatus<P>();
    uint32_t pc = PullWord<P>();
    if (R.P & FLAG_E)
        KeepEmulationWidths<P>();
    else
        SetProgramBank<P>(PullByte<P>());
    P::SetPCBase(P::PB24() + pc);
    SelectOpcodeTable<P>();
    P::AddCycles(12);
    IrqCheck<P>();
}

// ---------------------------------------------------------------------------
// Interrupt entry, shared by BRK, COP and the hardware entries.

inline constexpr uint16_t kNativeVector[4] = {0xFFE6, 0xFFE4, 0xFFEE, 0xFFEA};
inline constexpr uint16_t kEmulationVector[4] = {0xFFFE, 0xFFF4, 0xFFFE, 0xFFFA};
inline constexpr const char* kEntryTrace[4] = {"*** BRK", "*** COP", "*** IRQ", "*** NMI"};

template <class P> inline uint16_t CartridgeVector(IntKind k, bool emulation)
{
    uint32_t v = (emulation ? kEmulationVector : kNativeVector)[int(k)];
    return uint16_t(P::GetWord(v));
}

template <class P, IntKind K> inline void Interrupt()
{
    if (P::Tracing())
        P::TraceMessage(kEntryTrace[int(K)]);
    if constexpr (K == IntKind::Brk)
        P::OnBrk();
    auto& R = P::Reg();
    bool emulation = R.P & FLAG_E;
    if (!emulation)
        PushByte<P>(R.PB);
    uint16_t pc = uint16_t(P::PcOffset());
    // BRK and COP return past their signature byte.
    if constexpr (K == IntKind::Brk || K == IntKind::Cop)
        pc = uint16_t(pc + 1);
    PushWord<P>(pc);
    PackStatus<P>();
    PushByte<P>(uint8_t(R.P));
    if constexpr (K == IntKind::Nmi && requires { P::NmiClearsFlags(); }) {
        // The run configuration's NMI-flag switch: a native-mode NMI also
        // starts its handler with D, X and M clear, at 16-bit widths.
        if (!emulation && P::NmiClearsFlags()) {
            R.P &= uint16_t(~(FLAG_D | FLAG_X | FLAG_M));
            SelectOpcodeTable<P>();
        }
    }
    R.P = uint16_t((R.P & ~FLAG_D) | FLAG_I);
    SetProgramBank<P>(0);
    P::SetPCBase(P::Vector(K, emulation));
    P::AddCycles(emulation ? 6 : 12);
}

template <class P, bool W, Mode M> inline void BRK() { Interrupt<P, IntKind::Brk>(); }
template <class P, bool W, Mode M> inline void COP() { Interrupt<P, IntKind::Cop>(); }

// ---------------------------------------------------------------------------
// Block moves, WAI and STP re-execute themselves so that the frame loop
// serves events and interrupts between their steps.

// One byte per execution. The registers and the PC are settled before the
// write, so an interrupt entered from inside it returns to the right place.
template <class P, bool W, int Step> inline void BlockMove()
{
    P::AddCycles(P::FetchCost2() + 12);
    auto& R = P::Reg();
    uint32_t ops = P::Fetch16();
    uint8_t dest = uint8_t(ops), src = uint8_t(ops >> 8);
    R.DB = dest;
    P::DB24() = uint32_t(dest) << 16;
    uint32_t to = P::DB24() + R.Y;
    uint8_t b = P::GetByte((uint32_t(src) << 16) + R.X);
    Store<W>(R.X, (uint32_t(R.X) + Step) & kMask<W>);
    Store<W>(R.Y, (uint32_t(R.Y) + Step) & kMask<W>);
    uint16_t count = R.A;
    R.A = uint16_t(count - 1);
    if (count != 0)
        P::StepPc(-3);
    P::SetByte(b, to);
}
template <class P, bool W, Mode M> inline void MVN() { BlockMove<P, W, 1>(); }
template <class P, bool W, Mode M> inline void MVP() { BlockMove<P, W, -1>(); }

template <class P, bool W, Mode M> inline void WAI()
{
    if (P::IrqSources()) {
        P::AddCycles(12);
        return;
    }
    P::StepPc(-1);
    P::Wait();
}

template <class P, bool W, Mode M> inline void STP()
{
    P::StepPc(-1);
    P::Stop();
}

// ---------------------------------------------------------------------------
// Tables for any instance: table[op] is the handler of op at the widths
// M (accumulator 8-bit) and X (index 8-bit).

struct OpcodeTable {
    void (*h[256])();
};

#define TAV_WIDE_M !M8
#define TAV_WIDE_X !X8
#define TAV_WIDE_N false
#define TAV_GENERIC_ENTRY(h, mn, k, mode) &mn<P, TAV_WIDE_##k, Mode::mode>,

template <class P, bool M8, bool X8> constexpr OpcodeTable MakeOpcodeTable()
{
    return OpcodeTable{{TAV_65C816_OPCODES(TAV_GENERIC_ENTRY)}};
}

#undef TAV_GENERIC_ENTRY

}  // namespace tav816

// Spreads a constexpr tav816::OpcodeTable into the initialiser of a plain
// `const TavOpcodeHandler name[256]`.
#define TAV_SPREAD_ROW(t, r) \
    t.h[r + 0], t.h[r + 1], t.h[r + 2], t.h[r + 3], t.h[r + 4], t.h[r + 5], t.h[r + 6], t.h[r + 7], t.h[r + 8], \
        t.h[r + 9], t.h[r + 10], t.h[r + 11], t.h[r + 12], t.h[r + 13], t.h[r + 14], t.h[r + 15]
#define TAV_SPREAD_TABLE(t) \
    { \
        TAV_SPREAD_ROW(t, 0x00), TAV_SPREAD_ROW(t, 0x10), TAV_SPREAD_ROW(t, 0x20), TAV_SPREAD_ROW(t, 0x30), \
            TAV_SPREAD_ROW(t, 0x40), TAV_SPREAD_ROW(t, 0x50), TAV_SPREAD_ROW(t, 0x60), TAV_SPREAD_ROW(t, 0x70), \
            TAV_SPREAD_ROW(t, 0x80), TAV_SPREAD_ROW(t, 0x90), TAV_SPREAD_ROW(t, 0xA0), TAV_SPREAD_ROW(t, 0xB0), \
            TAV_SPREAD_ROW(t, 0xC0), TAV_SPREAD_ROW(t, 0xD0), TAV_SPREAD_ROW(t, 0xE0), TAV_SPREAD_ROW(t, 0xF0) \
    }
