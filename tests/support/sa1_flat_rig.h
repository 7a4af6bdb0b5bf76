// Test support: the SA-1 instance over one flat 16 MB buffer, every block of
// its maps plain memory, no idle loop and no watched byte; for the SA-1
// processor tests and its benchmark. Leaves SA1, SA1Registers and Settings
// as it found them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "coproc/sa1.h"
#include "core/globals.h"
#include "core/memmap.h"

namespace sa1test {

class SA1FlatRig {
public:
    SA1FlatRig() : flat_(static_cast<uint8_t*>(std::calloc(kGuard + 0x1000000 + kGuard, 1))), saved_(new SSA1State(SA1))
    {
        saved_regs_ = SA1Registers;
        saved_settings_ = Settings;
        for (int b = 0; b < TAV_BLOCKS; b++)
            SA1.ReadMap[b] = SA1.WriteMap[b] = reinterpret_cast<uintptr_t>(Mem() + ((b >> 4) << 16));
        SA1.IdleAddress = SA1.WatchedByte1 = SA1.WatchedByte2 = nullptr;
        SA1.Flags = 0;
        SA1.IrqSources = 0;
        SA1.Waiting = 0;
        SA1.Running = 1;
        Settings.SpeedHacks = 0;
    }
    ~SA1FlatRig()
    {
        SA1 = *saved_;
        SA1Registers = saved_regs_;
        Settings = saved_settings_;
        std::free(flat_);
    }
    SA1FlatRig(const SA1FlatRig&) = delete;
    SA1FlatRig& operator=(const SA1FlatRig&) = delete;

    uint8_t* Mem() { return flat_ + kGuard; }
    uint8_t& At(uint32_t a) { return Mem()[a & 0xFFFFFF]; }
    template <size_t N> void Load(uint32_t at, const uint8_t (&code)[N])
    {
        for (size_t k = 0; k < N; k++)
            At(at + uint32_t(k)) = code[k];
    }
    // PC at pc in bank 0 with status p (emulation mode, as after a reset,
    // by default) and the table that p selects.
    void Start(uint16_t pc, uint16_t p = 0x134)
    {
        SA1Registers = SRegisterFile{};
        SA1Registers.P = p;
        SA1Registers.S = 0x01FF;
        SA1Registers.PC = pc;
        SA1.Carry = SA1.Negative = SA1.Overflow = 0;
        SA1.Zero = 1;
        SA1.ProgramBank24 = SA1.DataBank24 = 0;
        SA1.OpTable = SA1OpcodeTableFor(p);
        TavSA1SetPCBase(pc);
        SA1.Running = 1;
    }
    uint32_t Pc() { return uint32_t(reinterpret_cast<uintptr_t>(SA1.PcPtr) - SA1.PcOrigin); }

private:
    static constexpr size_t kGuard = 0x10000;
    uint8_t* flat_;
    std::unique_ptr<SSA1State> saved_;
    SRegisterFile saved_regs_;
    SRunConfig saved_settings_;
};

}  // namespace sa1test
