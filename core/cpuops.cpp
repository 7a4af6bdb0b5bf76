// The main processor's instance of the 65c816 handlers.
#include "core/cpuops.h"

#include "coproc/sa1.h"
#include "core/cpuops_core.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "sound/apu.h"
#include "tools/debug.h"

uint32_t OpAddress;

namespace {

using tav816::BranchKind;
using tav816::IntKind;
using tav816::SkipAction;

// Jump the clock to the next scan-line event and bring the sound CPU up to it.
void RunAhead()
{
    // The SA-1 gets its turn first, while CycleCount still holds the old time.
    if (Settings.HasSA1)
        TavSA1ExecuteDuringSleep();
    // Reaching EventCycle makes the main loop handle the event right after this instruction.
    CPU.CycleCount = CPU.EventCycle;
    // Runs nothing while the sound CPU is stopped; ICPU.Executing is 0 meanwhile.
    TavAPURunAhead();
}

struct MainCpu {
    static SRegisterFile& Reg() { return Registers; }
    static uint8_t& Carry() { return ICPU.Carry; }
    static uint8_t& Zero() { return ICPU.Zero; }
    static uint8_t& Negative() { return ICPU.Negative; }
    static uint8_t& Overflow() { return ICPU.Overflow; }
    static uint32_t& PB24() { return ICPU.ProgramBank24; }
    static uint32_t& DB24() { return ICPU.DataBank24; }

    // Operand bytes come straight from host memory; the guard zones around
    // every allocation keep a fetch past a block's end inside one.
    static uint32_t Fetch8() { return *CPU.PcPtr++; }
    static uint32_t Fetch16()
    {
        const uint8_t* p = CPU.PcPtr;
        CPU.PcPtr += 2;
        return p[0] | (uint32_t(p[1]) << 8);
    }
    static uint32_t Fetch24()
    {
        const uint8_t* p = CPU.PcPtr;
        CPU.PcPtr += 3;
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    // PcOrigin is the host address that offset 0 of the bank would have. The result is not
    // wrapped: it exceeds 0xFFFF after code has run past the bank's end, which TavCheckPCBank
    // relies on.
    static uint32_t PcOffset() { return uint32_t(reinterpret_cast<uintptr_t>(CPU.PcPtr) - CPU.PcOrigin); }
    // The inverse of PcOffset; it neither wraps pc nor changes the mapping, so the target must lie
    // inside the current one.
    static void SetPcInBank(uint32_t pc) { CPU.PcPtr = reinterpret_cast<uint8_t*>(CPU.PcOrigin + pc); }
    static void StepPc(int n) { CPU.PcPtr += n; }

    static uint8_t GetByte(uint32_t a) { return TavGetByte(a); }
    static uint16_t GetWord(uint32_t a) { return TavGetWord(a); }
    static void SetByte(uint8_t v, uint32_t a) { TavSetByte(v, a); }
    static void SetWord(uint16_t v, uint32_t a) { TavSetWord(v, a); }
    static void SetPCBase(uint32_t a) { TavSetPCBase(a); }

    static void AddCycles(int32_t n) { CPU.CycleCount += n; }
    static int32_t FetchCost() { return CPU.FetchCost; }
    static int32_t FetchCost2() { return CPU.FetchCost2; }

    static TavOpcodeTable& OpTable() { return ICPU.OpTable; }
    static constexpr TavOpcodeTable TableM1X1 = TavOpcodesM1X1;
    static constexpr TavOpcodeTable TableM1X0 = TavOpcodesM1X0;
    static constexpr TavOpcodeTable TableM0X0 = TavOpcodesM0X0;
    static constexpr TavOpcodeTable TableM0X1 = TavOpcodesM0X1;

    static uint8_t IrqSources() { return CPU.IrqSources; }
    static void IrqEntry() { TavOpcode_IRQ(); }
    static bool NoIrq() { return Settings.NoIrq; }
    static bool NmiClearsFlags() { return Settings.NmiClearsFlags; }
    static bool Tracing() { return CPU.RunFlags & RUNFLAG_TRACE; }
    static void TraceMessage(const char* text) { TavTraceMessage(text); }
    static void NoteAddress(uint32_t a) { OpAddress = a; }
    static void MarkEmulationMode() { missing.EmulationMode = 1; }
    static void MarkDecimalMode() { missing.DecimalMode = 1; }

    // After a read of the sound ports while the sound CPU is off, the next
    // conditional branch follows the chosen skip-waiting method.
    static SkipAction BranchSkip(BranchKind k, bool backward)
    {
        if (!CPU.SkipNextBranch) [[likely]]
            return SkipAction::Go;
        // Cleared before the choice, so the mark affects a single branch, even under a method that
        // changes nothing.
        CPU.SkipNextBranch = 0;
        switch (Settings.SoundSkip) {
        case 0: return backward ? SkipAction::EndNotTaken : SkipAction::Go;
        case 1:
            if (k == BranchKind::Equal)
                return SkipAction::MoveToTarget;
            if (k == BranchKind::NotEqualSign)
                return SkipAction::EndNotTaken;
            return SkipAction::Go;
        // Method 3 goes by direction: backward branches fall through and forward ones move to
        // their target, except carry and overflow tests, which act normally.
        case 3:
            if (k == BranchKind::CarryOverflow)
                return SkipAction::Go;
            return backward ? SkipAction::EndNotTaken : SkipAction::MoveToTarget;
        default: return SkipAction::Go;
        }
    }

    // A taken branch back onto a polling loop skips to the next event once
    // the event counter has run down.
    static void BranchTaken()
    {
        if (CPU.PcPtr == CPU.IdleAddress && Settings.SpeedHacks && !CPU.SkipNextBranch) [[unlikely]] {
            // A count of 5 becomes 1 on the first arrival and 0 on the second; the third skips
            // ahead. Each scheduler event adds one, so an event in between delays the skip.
            // IdleAddress is cleared, so later arrivals are plain branches until it is set again.
            if (CPU.IdleCount == 0) {
                CPU.IdleAddress = nullptr;
                RunAhead();
            } else if (uint32_t(CPU.IdleCount) > 1) {
                CPU.IdleCount = 1;
            } else {
                CPU.IdleCount = 0;
            }
        }
        // Added after any skip, so the clock then stands 6 cycles past the event.
        CPU.CycleCount += 6;
    }
    static void JumpTaken() {}

    // On an SA-1 cartridge the SA-1 can hand the main CPU its IRQ and NMI
    // addresses instead of the cartridge vectors.
    static uint32_t Vector(IntKind k, bool emulation)
    {
        if (Settings.HasSA1) {
            const uint8_t* r = Memory.RegRAM;
            if (k == IntKind::Irq && (r[0x2209] & 0x40))
                return r[0x220E] | (uint32_t(r[0x220F]) << 8);
            if (k == IntKind::Nmi && (r[0x2209] & 0x20))
                return r[0x220C] | (uint32_t(r[0x220D]) << 8);
        }
        return tav816::CartridgeVector<MainCpu>(k, emulation);
    }
    static void OnBrk() { CPU.BrkSeen = 1; }
    static void Wait()
    {
        CPU.InWai = 1;
        if (Settings.SpeedHacks)
            RunAhead();
    }
    // The stop is marked as STP's, so a state keeps it apart from the debugger's.
    static void Stop()
    {
        CPU.RunFlags |= RUNFLAG_STOP;
        CPU.Stopped = 1;
    }
};

}  // namespace

// The named handlers: one-line instantiations of the families.
#define TAV_DEFINE_M(h, mn, mode) \
    void Op##h##M1() { tav816::mn<MainCpu, false, TavAddrMode::mode>(); } \
    void Op##h##M0() { tav816::mn<MainCpu, true, TavAddrMode::mode>(); }
#define TAV_DEFINE_X(h, mn, mode) \
    void Op##h##X1() { tav816::mn<MainCpu, false, TavAddrMode::mode>(); } \
    void Op##h##X0() { tav816::mn<MainCpu, true, TavAddrMode::mode>(); }
#define TAV_DEFINE_N(h, mn, mode) \
    void Op##h() { tav816::mn<MainCpu, false, TavAddrMode::mode>(); }
// The list's k letter picks the macro: M yields two handlers by accumulator width, X two by index
// width, N a single one.
#define TAV_DEFINE_OP(h, mn, k, mode) TAV_DEFINE_##k(h, mn, mode)
TAV_65C816_OPCODES(TAV_DEFINE_OP)

#define TAV_M1X1_M(h) Op##h##M1
#define TAV_M1X1_X(h) Op##h##X1
#define TAV_M1X0_M(h) Op##h##M1
#define TAV_M1X0_X(h) Op##h##X0
#define TAV_M0X0_M(h) Op##h##M0
#define TAV_M0X0_X(h) Op##h##X0
#define TAV_M0X1_M(h) Op##h##M0
#define TAV_M0X1_X(h) Op##h##X1
#define TAV_M1X1_N(h) Op##h
#define TAV_M1X0_N(h) Op##h
#define TAV_M0X0_N(h) Op##h
#define TAV_M0X1_N(h) Op##h
#define TAV_ENTRY_M1X1(h, mn, k, mode) TAV_M1X1_##k(h),
#define TAV_ENTRY_M1X0(h, mn, k, mode) TAV_M1X0_##k(h),
#define TAV_ENTRY_M0X0(h, mn, k, mode) TAV_M0X0_##k(h),
#define TAV_ENTRY_M0X1(h, mn, k, mode) TAV_M0X1_##k(h),

const TavOpcodeHandler TavOpcodesM1X1[256] = {TAV_65C816_OPCODES(TAV_ENTRY_M1X1)};
const TavOpcodeHandler TavOpcodesM1X0[256] = {TAV_65C816_OPCODES(TAV_ENTRY_M1X0)};
const TavOpcodeHandler TavOpcodesM0X0[256] = {TAV_65C816_OPCODES(TAV_ENTRY_M0X0)};
const TavOpcodeHandler TavOpcodesM0X1[256] = {TAV_65C816_OPCODES(TAV_ENTRY_M0X1)};

void PackStatus() { tav816::PackStatus<MainCpu>(); }
void UnpackStatus() { tav816::UnpackStatus<MainCpu>(); }
void SelectOpcodeTable() { tav816::SelectOpcodeTable<MainCpu>(); }
TavOpcodeTable OpcodeTableFor(uint16_t p) { return tav816::TableFor<MainCpu>(p); }

void TavOpcode_IRQ() { tav816::Interrupt<MainCpu, IntKind::Irq>(); }
void TavOpcode_NMI() { tav816::Interrupt<MainCpu, IntKind::Nmi>(); }

void TavCheckPCBank()
{
    if (!CPU.PcPtr)
        return;
    uint32_t pc = MainCpu::PcOffset();
    // With program bank $80 and offset 0x10002, execution goes on at $800002; an offset within the
    // bank needs nothing.
    if (pc > 0xFFFF)
        TavSetPCBase(ICPU.ProgramBank24 + (pc & 0xFFFF));
}
