// Cheat-code converters and the cheat search.
#include "tools/cheats.h"

#include <cctype>
#include <cstdio>
#include <cstring>

SCheatData Cheat;

bool TavAllHex(const char* text, int length) {
    if (!text) return false;
    for (int i = 0; i < length; i++)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

const char* TavProActionReplayToRaw(const char* code, uint32_t& address, uint8_t& byte) {
    static const char* const error = "Invalid Pro Action Replay code - should be 8 hex digits in length.";
    unsigned int v;
    if (!code || strlen(code) != 8 || !TavAllHex(code, 8) || sscanf(code, "%x", &v) != 1) return error;
    address = v >> 8;
    byte = uint8_t(v);
    return nullptr;
}

// Scans up to len characters of text as "%x" does; false when no number.
static bool ScanHex(const char* text, size_t len, unsigned int& out) {
    char buf[8];
    if (len >= sizeof buf) len = sizeof buf - 1;
    memcpy(buf, text, len);
    buf[len] = 0;
    return sscanf(buf, "%x", &out) == 1;
}

const char* TavGoldFingerToRaw(const char* code, uint32_t& address, uint8_t& sram,
                               uint8_t& num_bytes, uint8_t bytes[3]) {
    if (!code || strlen(code) != 14) return "Invalid Gold Finger code should be 14 hex digits in length.";
    unsigned int v;
    if (!ScanHex(code, 5, v)) return "Invalid Gold Finger code.";
    address = v;
    int i = 0;
    for (; i < 3; i++) {
        unsigned int b;
        if (!ScanHex(code + 5 + i * 2, 2, b)) break;
        bytes[i] = uint8_t(b);
    }
    num_bytes = uint8_t(i);
    sram = code[13] == '1';
    return nullptr;
}

const char* TavGameGenieToRaw(const char* code, uint32_t& address, uint8_t& byte) {
    static const char genie_hex[] = "DF4709156BC8A23E";
    static const char real_hex[] = "0123456789ABCDEF";
    if (!code || strlen(code) != 9 || code[4] != '-' || !TavAllHex(code, 4) || !TavAllHex(code + 5, 4))
        return "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'.";
    uint32_t v = 0;
    for (int i = 0; i < 9; i++) {
        if (i == 4) continue;
        char c = char(toupper(static_cast<unsigned char>(code[i])));
        const char* p = strchr(genie_hex, c);
        if (!p || !c) return "Invalid hex-character in Game Genie(tm) code";
        char real = real_hex[p - genie_hex];
        v = (v << 4) | uint32_t(real <= '9' ? real - '0' : real - 'A' + 10);
    }
    byte = uint8_t(v >> 24);
    uint32_t a = v & 0xFFFFFF;
    address = ((a & 0x000003) << 10) | ((a & 0x00003C) << 14) | ((a & 0x0003C0) >> 6) |
              ((a & 0x003C00) << 10) | ((a & 0x00C000) >> 6) | ((a & 0x0F0000) >> 12) |
              ((a & 0xF00000) >> 8);
    return nullptr;
}

// The search is the debugger's; nothing in this build calls it yet.
void TavStartCheatSearch(SCheatData*) {}
void TavSearchForChange(SCheatData*, int, int, uint8_t, uint8_t) {}
void TavSearchForValue(SCheatData*, int, int, uint32_t, uint8_t, uint8_t) {}
void TavOutputCheatSearchResults(SCheatData*) {}
