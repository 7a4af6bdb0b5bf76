// The SA-1's processor: the 65c816 handler family instantiated over the
// SA-1's registers and bus, its interrupt entries and its scheduling.
#include "coproc/sa1.h"

#include "core/cpuops.h"
#include "core/cpuops_core.h"
#include "core/globals.h"
#include "tools/debug.h"

namespace {

using tav816::BranchKind;
using tav816::IntKind;
using tav816::SkipAction;

// The SA-1 counts no time: its pace is three instructions per main-CPU
// instruction, so every cost hook is empty.
struct SA1Cpu {
    static SRegisterFile& Reg() { return SA1Registers; }
    static uint8_t& Carry() { return SA1.Carry; }
    static uint8_t& Zero() { return SA1.Zero; }
    static uint8_t& Negative() { return SA1.Negative; }
    static uint8_t& Overflow() { return SA1.Overflow; }
    static uint32_t& PB24() { return SA1.ProgramBank24; }
    static uint32_t& DB24() { return SA1.DataBank24; }

    static uint32_t Fetch8() { return *SA1.PcPtr++; }
    static uint32_t Fetch16()
    {
        const uint8_t* p = SA1.PcPtr;
        SA1.PcPtr += 2;
        return p[0] | (uint32_t(p[1]) << 8);
    }
    static uint32_t Fetch24()
    {
        const uint8_t* p = SA1.PcPtr;
        SA1.PcPtr += 3;
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    static uint32_t PcOffset() { return uint32_t(reinterpret_cast<uintptr_t>(SA1.PcPtr) - SA1.PcOrigin); }
    static void SetPcInBank(uint32_t pc) { SA1.PcPtr = reinterpret_cast<uint8_t*>(SA1.PcOrigin + pc); }
    static void StepPc(int n) { SA1.PcPtr += n; }

    static uint8_t GetByte(uint32_t a) { return TavSA1GetByte(a); }
    static uint16_t GetWord(uint32_t a) { return TavSA1GetWord(a); }
    static void SetByte(uint8_t v, uint32_t a) { TavSA1SetByte(v, a); }
    static void SetWord(uint16_t v, uint32_t a) { TavSA1SetWord(v, a); }
    static void SetPCBase(uint32_t a) { TavSA1SetPCBase(a); }

    static void AddCycles(int32_t) {}
    static int32_t FetchCost() { return 0; }
    static int32_t FetchCost2() { return 0; }

    static TavOpcodeTable& OpTable() { return SA1.OpTable; }
    static constexpr TavOpcodeTable TableM1X1 = TavSA1OpcodesM1X1;
    static constexpr TavOpcodeTable TableM1X0 = TavSA1OpcodesM1X0;
    static constexpr TavOpcodeTable TableM0X0 = TavSA1OpcodesM0X0;
    static constexpr TavOpcodeTable TableM0X1 = TavSA1OpcodesM0X1;

    static uint8_t IrqSources() { return SA1.IrqSources; }
    static void IrqEntry() { TavSA1Opcode_IRQ(); }
    static bool NoIrq() { return Settings.NoIrq; }
    static bool NmiClearsFlags() { return Settings.NmiClearsFlags; }
    static bool Tracing() { return SA1.Flags & SA1_FLAG_TRACE; }
    static void TraceMessage(const char* text) { TavTraceMessage(text); }
    static void NoteAddress(uint32_t a) { OpAddress = a; }
    static void MarkEmulationMode() { missing.EmulationMode = 1; }
    static void MarkDecimalMode() { missing.DecimalMode = 1; }

    // The SA-1 has no sound ports to poll, so no branch is ever skipped.
    static SkipAction BranchSkip(BranchKind, bool) { return SkipAction::Go; }

    // A taken branch or JMP onto the title's waiting loop puts the SA-1 to
    // sleep on its second arrival; a watched byte's write wakes it.
    static void IdleCheck()
    {
        if (SA1.PcPtr == SA1.IdleAddress && Settings.SpeedHacks) [[unlikely]] {
            if (SA1.IdleCount)
                SA1.Running = 0;
            else
                SA1.IdleCount = 1;
        }
    }
    static void BranchTaken() { IdleCheck(); }
    static void JumpTaken() { IdleCheck(); }

    // IRQ and NMI addresses come from the SA-1's registers in both modes;
    // BRK and COP read the cartridge vectors through the SA-1's own map.
    static uint32_t Vector(IntKind k, bool emulation)
    {
        const uint8_t* r = Memory.RegRAM;
        if (k == IntKind::Irq)
            return r[0x2207] | (uint32_t(r[0x2208]) << 8);
        if (k == IntKind::Nmi)
            return r[0x2205] | (uint32_t(r[0x2206]) << 8);
        return tav816::CartridgeVector<SA1Cpu>(k, emulation);
    }
    static void OnBrk() {}
    static void Wait()
    {
        SA1.Waiting = 1;
        if (Settings.SpeedHacks)
            SA1.Running = 0;
    }
    static void Stop() { SA1.Flags |= SA1_FLAG_STOPPED; }
};

// An interrupt ends a WAI: the PC moves past it.
inline void LeaveWait()
{
    if (SA1.Waiting) {
        SA1.Waiting = 0;
        SA1.PcPtr++;
    }
}

// Out of line, so that the SA-1's instruction loop stays as lean as it is
// without a request.
[[gnu::noinline]] void TakePendingInterrupts()
{
    // An NMI is taken once, whatever I says; it returns past a WAI.
    if (SA1.Flags & SA1_FLAG_NMI_PENDING) {
        SA1.Flags &= ~SA1_FLAG_NMI_PENDING;
        LeaveWait();
        TavSA1Opcode_NMI();
    }
    // The IRQ is level-triggered: it is tried again on every call while a
    // source stays set, and the I flag decides.
    if (SA1.Flags & SA1_FLAG_IRQ_PENDING) {
        if (SA1.IrqSources) {
            LeaveWait();
            if (!(SA1Registers.P & FLAG_I))
                TavSA1Opcode_IRQ();
        } else {
            SA1.Flags &= ~SA1_FLAG_IRQ_PENDING;
        }
    }
}

constexpr tav816::OpcodeTable kM1X1 = tav816::MakeOpcodeTable<SA1Cpu, true, true>();
constexpr tav816::OpcodeTable kM1X0 = tav816::MakeOpcodeTable<SA1Cpu, true, false>();
constexpr tav816::OpcodeTable kM0X0 = tav816::MakeOpcodeTable<SA1Cpu, false, false>();
constexpr tav816::OpcodeTable kM0X1 = tav816::MakeOpcodeTable<SA1Cpu, false, true>();

}  // namespace

const TavOpcodeHandler TavSA1OpcodesM1X1[256] = TAV_SPREAD_TABLE(kM1X1);
const TavOpcodeHandler TavSA1OpcodesM1X0[256] = TAV_SPREAD_TABLE(kM1X0);
const TavOpcodeHandler TavSA1OpcodesM0X0[256] = TAV_SPREAD_TABLE(kM0X0);
const TavOpcodeHandler TavSA1OpcodesM0X1[256] = TAV_SPREAD_TABLE(kM0X1);

void SA1PackStatus() { tav816::PackStatus<SA1Cpu>(); }
void SA1UnpackStatus() { tav816::UnpackStatus<SA1Cpu>(); }
void SA1SelectOpcodeTable() { tav816::SelectOpcodeTable<SA1Cpu>(); }
TavOpcodeTable SA1OpcodeTableFor(uint16_t p) { return tav816::TableFor<SA1Cpu>(p); }

void TavSA1Opcode_IRQ() { tav816::Interrupt<SA1Cpu, IntKind::Irq>(); }
void TavSA1Opcode_NMI() { tav816::Interrupt<SA1Cpu, IntKind::Nmi>(); }

void TavSA1MainLoop()
{
    // A wake-up before the first reset has no code to run.
    if (!SA1.OpTable) [[unlikely]] {
        SA1.Running = 0;
        return;
    }
    if (SA1.Flags & (SA1_FLAG_IRQ_PENDING | SA1_FLAG_NMI_PENDING)) [[unlikely]]
        TakePendingInterrupts();
    for (int i = 0; i < 3 && SA1.Running; i++) {
        if (SA1.Flags & SA1_FLAG_TRACE) [[unlikely]]
            TavSA1Trace();
        SA1.OpcodePc = SA1.PcPtr;
        const uint8_t opcode = *SA1.PcPtr++;
        SA1.OpTable[opcode]();
    }
}
