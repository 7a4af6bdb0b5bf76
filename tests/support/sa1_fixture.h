// Test support: a synthetic SA-1 cartridge loaded through the real loader,
// with helpers to place SA-1 code, start the SA-1 and step it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "core/cpuexec.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "port/headless/kv_headless.h"
#include "sound/apu.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/rom_image.h"

namespace sa1test {

class SA1Cartridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        tavtest::InitMachine();  // the memory object and the sound unit, reallocated if freed
        tavtest::ClearSA1();
        dir_ = tavtest::MakeTempDir();
        tavtest::RomRecipe r;
        r.size = 0x400000;  // four 1 MB units for the bank registers
        r.romSize = 0x0C;
        r.title = "SA1 TEST";
        r.map = 0x23;
        r.type = 0x35;
        r.sramCode = 5;  // 32 KB of BW-RAM
        r.gameCode = "ZSAJ";
        r.code = {0x80, 0xFE};
        std::vector<uint8_t> image = tavtest::BuildImage(r);
        // Mark each 1 MB unit so that bank switching shows.
        for (uint32_t u = 0; u < 4; u++)
            image[u * 0x100000 + 0x4000] = uint8_t(0xB0 + u);
        tavtest::FixChecksum(image, {tavtest::HeaderOffset(tavtest::RomLayout::LoROM)});
        const std::string path = dir_ + "/sa1.sfc";
        tavtest::WriteBytes(path, image);
        tav_headless_quiet = true;
        ASSERT_TRUE(Memory.LoadROM(path.c_str()));
        ASSERT_EQ(Settings.HasSA1, 1);
        ASSERT_EQ(Memory.SramAddressMask, 0x7FFF);
        std::memset(Memory.SRAM, 0, TAV_SRAM_SIZE);
    }
    void TearDown() override
    {
        tav_headless_quiet = false;
        TavSA1Init();
        CPU.RunFlags = 0;
        // No map of this cartridge outlives it (a later test may free the buffers).
        tavtest::ClearSA1();
        std::filesystem::remove_all(dir_);
    }

    // SA-1 code in bank 0 ($8000-$FFFF is the image's first 32 KB).
    static void Code(uint16_t at, const std::vector<uint8_t>& bytes)
    {
        for (size_t k = 0; k < bytes.size(); k++)
            Memory.ROM[at - 0x8000 + k] = bytes[k];
    }
    // Resets the SA-1 and releases it at pc.
    static void Start(uint16_t pc)
    {
        TavSetSA1(pc & 0xFF, 0x2203);
        TavSetSA1(pc >> 8, 0x2204);
        TavSetSA1(0x20, 0x2200);
        TavSetSA1(0x00, 0x2200);
    }
    static uint16_t Pc() { return uint16_t(reinterpret_cast<uintptr_t>(SA1.PcPtr) - SA1.PcOrigin); }
    static uint8_t* Iram() { return Memory.RegRAM + 0x3000; }

    std::string dir_;
    tavtest::SettingsScope settings_;
};

}  // namespace sa1test
