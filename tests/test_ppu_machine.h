// A machine for the port and DMA tests: the real memory object with a blank
// LoROM image mapped, reset through TavReset, with tile marks to watch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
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
    static void SetUpTestSuite()
    {
        tavtest::InitMachine();
        if (!IAPU.RAM) {
            ASSERT_TRUE(TavInitAPU());
        }
    }

    void SetUp() override
    {
        tavtest::DefaultSettings();
        Settings.APUEnabled = 1;
        Settings.SoundOn = 1;
        Settings.FirstController = 1;
        memset(&CPU, 0, sizeof CPU);
        memset(&missing, 0, sizeof missing);
        memset(Memory.ROM, 0, 0x10000);
        Memory.ROM[0x7FFC] = 0x00;  // reset vector $8000
        Memory.ROM[0x7FFD] = 0x80;
        memset(Memory.CartName, 0, sizeof Memory.CartName);
        Memory.SramAddressMask = 0x1FFF;
        Memory.LoROMMap();
        marks2 = IPPU.TileMarks2;
        marks4 = IPPU.TileMarks4;
        marks8 = IPPU.TileMarks8;
        ASSERT_NE(marks2, nullptr);
        NumControllers = 5;
        memset(joypads, 0, sizeof joypads);
        TavReset();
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
        tav_headless_quiet = false;
    }

    static void W(uint16_t address, uint8_t byte) { TavSetPPU(byte, address); }
    static uint8_t R(uint16_t address) { return TavGetPPU(address); }
    static void WC(uint16_t address, uint8_t byte) { TavSetCPU(byte, address); }
    static uint8_t RC(uint16_t address) { return TavGetCPU(address); }
    static uint8_t Stored(uint16_t address) { return Memory.RegRAM[address]; }

    // Host byte behind a bus address, through the memory map.
    static uint8_t *Host(uint32_t address)
    {
        return reinterpret_cast<uint8_t *>(TavGetMemPointer(address));
    }

    static void SetVramAddress(uint16_t a)
    {
        W(0x2116, a & 0xFF);
        W(0x2117, a >> 8);
    }

    // Channel set-up through the registers, as a game does it.
    static void SetChannel(int c, uint8_t control, uint8_t b, uint32_t a, uint16_t count)
    {
        const uint16_t base = static_cast<uint16_t>(0x4300 + 16 * c);
        WC(base + 0, control);
        WC(base + 1, b);
        WC(base + 2, a & 0xFF);
        WC(base + 3, (a >> 8) & 0xFF);
        WC(base + 4, (a >> 16) & 0xFF);
        WC(base + 5, count & 0xFF);
        WC(base + 6, count >> 8);
    }

    uint8_t *savedFrameBuffer = nullptr;
    // The memory object's tile marks (4096, 2048 and 1024 bytes).
    uint8_t *marks2 = nullptr;
    uint8_t *marks4 = nullptr;
    uint8_t *marks8 = nullptr;
};
