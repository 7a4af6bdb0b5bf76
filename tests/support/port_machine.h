// Test support: the fixture of the port and DMA tests, the real memory
// object with a blank LoROM image mapped, reset through TavReset (see
// tavtest::ResetMachine), with tile marks to watch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "gfx/gfx.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "sound/apu.h"
#include "tests/support/machine_fixture.h"

extern std::vector<std::string> tav_headless_messages;
extern bool tav_headless_quiet;

class PortMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_ = Settings;
        numControllers_ = NumControllers;
        tavtest::ResetMachine();
        Settings.APUEnabled = 1;
        Settings.FirstController = 1;
        marks2 = IPPU.TileMarks2;
        marks4 = IPPU.TileMarks4;
        marks8 = IPPU.TileMarks8;
        ASSERT_NE(marks2, nullptr);
        NumControllers = 5;
        memset(joypads, 0, sizeof joypads);
        // Keep the scheduler out of the way unless a test wants it.
        CPU.CycleCount = 0;
        CPU.EventCycle = 0x7FFFFFFF;
        tav_headless_messages.clear();
        tav_headless_quiet = true;
        // Band flushes still happen, but draw nowhere.
        savedFrameBuffer = GFX.FrameBuffer;
        GFX.FrameBuffer = nullptr;
    }

    void TearDown() override
    {
        GFX.FrameBuffer = savedFrameBuffer;
        CPU.RunFlags = 0;
        tav_headless_quiet = false;
        memset(joypads, 0, sizeof joypads);
        NumControllers = numControllers_;
        Settings = settings_;
    }

    static void W(uint16_t address, uint8_t byte) { TavSetPPU(byte, address); }
    static uint8_t R(uint16_t address) { return TavGetPPU(address); }
    static void WC(uint16_t address, uint8_t byte) { TavSetCPU(byte, address); }
    static uint8_t RC(uint16_t address) { return TavGetCPU(address); }
    static uint8_t Stored(uint16_t address) { return Memory.RegRAM[address]; }

    // Host byte behind a bus address, through the memory map.
    static uint8_t *Host(uint32_t address) { return reinterpret_cast<uint8_t *>(TavGetMemPointer(address)); }

    static void SetVramAddress(uint16_t a)
    {
        W(0x2116, a & 0xFF);
        W(0x2117, a >> 8);
    }

    // Channel set-up through the registers, as a game does it.
    static void SetChannel(int c, uint8_t control, uint8_t b, uint32_t a, uint16_t count)
    {
        tavtest::SetDmaChannel(c, control, b, a, count);
    }

    SRunConfig settings_;
    int32_t numControllers_ = 5;
    uint8_t *savedFrameBuffer = nullptr;
    // The memory object's tile marks (4096, 2048 and 1024 bytes).
    uint8_t *marks2 = nullptr;
    uint8_t *marks4 = nullptr;
    uint8_t *marks8 = nullptr;
};

// A PortMachine that runs a small 65c816 program written into the image
// from $00:8000 (image offset 0), with the sound CPU off.
class ProgramMachine : public PortMachine {
protected:
    void SetUp() override
    {
        PortMachine::SetUp();
        Settings.SoundOn = 0;
        Settings.APUEnabled = 0;
        at = 0;
    }
    void Code(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            Memory.ROM[at++] = b;
    }
    // BRA to itself: the program's end.
    void Spin() { Code({0x80, 0xFE}); }
    // The machine reset, which starts the program from the reset vector.
    void Boot()
    {
        TavReset();
        CPU.CycleCount = 0;
    }
    uint32_t at = 0;
};
