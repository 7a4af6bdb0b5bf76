// The cartridges the save-state fuzz target runs: plain, SA-1 or SuperFX.
#pragma once

#include <cstring>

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

}  // namespace tavtest
