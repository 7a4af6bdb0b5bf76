// The cartridges the save-state fuzz target runs: plain, SA-1 or SuperFX,
// and the machine started on one.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "port/hostport.h"
#include "tests/support/rom_image.h"

namespace tavtest {

inline RomRecipe FuzzCartridge(const char* kind)
{
    RomRecipe r;
    r.code = {0xA9, 0x0F, 0x8D, 0x00, 0x21, 0x80, 0xFE};  // LDA #$0F; STA $2100; BRA *
    if (std::strcmp(kind, "sa1") == 0) {
        r.size = 0x400000;
        r.romSize = 0x0C;
        r.map = 0x23;
        r.type = 0x35;
        r.sramCode = 5;
        r.gameCode = "ZSAJ";
    } else if (std::strcmp(kind, "superfx") == 0) {
        r.size = 0x100000;
        r.romSize = 0x0A;
        r.type = 0x13;
    }
    return r;
}

// Starts the machine on a cartridge of that kind, written to a new temporary
// directory that is removed again once it is loaded. The player's battery RAM
// and cheat files are neither read nor written.
inline void StartFuzzMachine(const char* program, const char* kind)
{
    TavNoUserFiles = true;
    const std::string dir = MakeTempDir();
    const std::string rom = dir + "/fuzz.sfc";
    WriteBytes(rom, BuildImage(FuzzCartridge(kind)));
    static std::string arg0, arg1;
    arg0 = program;
    arg1 = rom;
    static char* argv[] = {arg0.data(), arg1.data(), nullptr};
    TavStartup(2, argv);
    std::remove(rom.c_str());
    std::remove(dir.c_str());
}

}  // namespace tavtest
