// Cheat-code converters and the cheat search.
#include "tools/cheats.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Turns three kinds of written cheat codes into raw addresses and bytes, and searches memory for
// the place where a game keeps a value. The converters hold no state; the search works on an
// SCheatData such as the global one defined here. TavStartCheatSearch has to come first, as it
// copies memory and makes each byte a candidate. The narrowing calls never set a candidate bit
// again, so the set can only shrink until it is printed. The memory pointers must be set before
// that, since a null one leaves its region out.
SCheatData Cheat;

// A text shorter than length is no danger: its terminator is not a hex digit, so the loop ends
// there with false. A length of 0 gives true.
bool TavAllHex(const char* text, int length)
{
    if (!text)
        return false;
    for (int i = 0; i < length; i++)
        if (!isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

const char* TavProActionReplayToRaw(const char* code, uint32_t& address, uint8_t& byte)
{
    static const char* const error = "Invalid Pro Action Replay code - should be 8 hex digits in length.";
    unsigned int v;
    // The digit test comes before sscanf because "%x" alone would also take blanks, a sign or a 0x
    // prefix. For 7E0DBE05 the address becomes 7E0DBE and the byte 05.
    if (!code || strlen(code) != 8 || !TavAllHex(code, 8) || sscanf(code, "%x", &v) != 1)
        return error;
    address = v >> 8;
    byte = uint8_t(v);
    return nullptr;
}

namespace {

// Scans up to len characters of text as "%x" does; false when no number.
bool ScanHex(const char* text, size_t len, unsigned int& out)
{
    char buf[8];
    if (len >= sizeof buf)
        len = sizeof buf - 1;
    memcpy(buf, text, len);
    buf[len] = 0;
    return sscanf(buf, "%x", &out) == 1;
}

}  // namespace

// The first byte pair that does not parse ends the list, so num_bytes is 0 to 3 and 0 still counts
// as success. Elements of bytes from num_bytes on are left as they were.
const char* TavGoldFingerToRaw(const char* code, uint32_t& address, uint8_t& sram, uint8_t& num_bytes, uint8_t bytes[3])
{
    if (!code || strlen(code) != 14)
        return "Invalid Gold Finger code should be 14 hex digits in length.";
    unsigned int v;
    if (!ScanHex(code, 5, v))
        return "Invalid Gold Finger code.";
    address = v;
    int i = 0;
    for (; i < 3; i++) {
        unsigned int b;
        if (!ScanHex(code + 5 + i * 2, 2, b))
            break;
        bytes[i] = uint8_t(b);
    }
    num_bytes = uint8_t(i);
    sram = code[13] == '1';
    return nullptr;
}

const char* TavGameGenieToRaw(const char* code, uint32_t& address, uint8_t& byte)
{
    // A character's position in this string is its real digit: D is 0, F is 1, 4 is 2.
    static const char genie_hex[] = "DF4709156BC8A23E";
    static const char real_hex[] = "0123456789ABCDEF";
    if (!code || strlen(code) != 9 || code[4] != '-' || !TavAllHex(code, 4) || !TavAllHex(code + 5, 4))
        return "Invalid Game Genie(tm) code - should be 'xxxx-xxxx'.";
    uint32_t v = 0;
    for (int i = 0; i < 9; i++) {
        if (i == 4)
            continue;
        char c = char(toupper(static_cast<unsigned char>(code[i])));
        const char* p = strchr(genie_hex, c);
        if (!p || !c)
            return "Invalid hex-character in Game Genie(tm) code";
        char real = real_hex[p - genie_hex];
        v = (v << 4) | uint32_t(real <= '9' ? real - '0' : real - 'A' + 10);
    }
    byte = uint8_t(v >> 24);
    uint32_t a = v & 0xFFFFFF;
    // The groups of bits land side by side without overlap and fill all 24 address bits. F4DD-DDDF
    // decodes to 12000001: the byte is 12, and bit 0 of the rest moves to bit 10, giving address
    // 000400.
    address = ((a & 0x000003) << 10) | ((a & 0x00003C) << 14) | ((a & 0x0003C0) >> 6) | ((a & 0x003C00) << 10) |
              ((a & 0x00C000) >> 6) | ((a & 0x0F0000) >> 12) | ((a & 0xF00000) >> 8);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The search: snapshots of work RAM, battery RAM and the I-RAM area of the
// register image, one candidate bit per byte.

namespace {

// One searchable area. The pointers are borrowed from an SCheatData, size counts bytes, and line
// is a printf format that must take an offset and then a byte.
struct Region {
    const uint8_t* current;
    uint8_t* snapshot;
    uint32_t* candidates;
    uint32_t size;
    const char* line;
};

// Fills out from the front and returns how many entries are valid, 0 to 3.
int Regions(SCheatData* c, Region out[3])
{
    int n = 0;
    if (c->ram)
        out[n++] = {c->ram, c->ram_snapshot, c->ram_candidates, 0x20000, "WRAM: %05x: %02x\n"};
    if (c->battery_ram)
        out[n++] = {c->battery_ram, c->sram_snapshot, c->sram_candidates, 0x10000, "SRAM: %04x: %02x\n"};
    if (c->register_image)
        out[n++] = {c->register_image + 0x3000, c->iram_snapshot, c->iram_candidates, 0x2000, "IRAM: %05x: %02x\n"};
    return n;
}

// Offset 0x25, for example, is bit 5 of word 1.
bool Candidate(const uint32_t* bits, uint32_t a) { return (bits[a >> 5] >> (a & 31)) & 1; }
void Clear(uint32_t* bits, uint32_t a) { bits[a >> 5] &= ~(1u << (a & 31)); }

int Bytes(int size) { return size >= 0 && size <= 2 ? size + 1 : 4; }

// The value of n bytes at p, little-endian, sign- or zero-extended.
int64_t Value(const uint8_t* p, int n, bool is_signed)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= uint32_t(p[i]) << (8 * i);
    if (!is_signed)
        return int64_t(v);
    // Moves the value's top bit to bit 31, so that the shift back copies the sign. Bytes FF FF
    // give -1 here and 65535 when unsigned.
    const int shift = 32 - 8 * n;
    return int64_t(int32_t(v << shift) >> shift);
}

bool Compare(int comparison, int64_t c, int64_t r)
{
    switch (comparison) {
    case TAV_LESS_THAN: return c < r;
    case TAV_GREATER_THAN: return c > r;
    case TAV_LESS_THAN_OR_EQUAL: return c <= r;
    case TAV_GREATER_THAN_OR_EQUAL: return c >= r;
    case TAV_EQUAL: return c == r;
    default: return c != r;
    }
}

template <bool kAgainstSnapshot>
void Narrow(SCheatData* cheat, int comparison, int size, int64_t value, bool is_signed, bool update)
{
    Region regions[3];
    const int count = Regions(cheat, regions);
    const int n = Bytes(size);
    for (int r = 0; r < count; r++) {
        Region& g = regions[r];
        // The bound keeps all n bytes inside the region: with 4 bytes and size 0x2000 the last
        // offset is 0x1FFC.
        for (uint32_t a = 0; a + uint32_t(n - 1) < g.size; a++) {
            if (!Candidate(g.candidates, a))
                continue;
            const int64_t c = Value(g.current + a, n, is_signed);
            const int64_t ref = kAgainstSnapshot ? Value(g.snapshot + a, n, is_signed) : value;
            if (Compare(comparison, c, ref)) {
                if (update)
                    g.snapshot[a] = g.current[a];
            } else {
                Clear(g.candidates, a);
            }
        }
    }
}

}  // namespace

void TavStartCheatSearch(SCheatData* cheat)
{
    Region regions[3];
    const int count = Regions(cheat, regions);
    for (int r = 0; r < count; r++) {
        memcpy(regions[r].snapshot, regions[r].current, regions[r].size);
        memset(regions[r].candidates, 0xFF, regions[r].size / 8);
    }
}

void TavSearchForChange(SCheatData* cheat, int comparison, int size, uint8_t is_signed, uint8_t update)
{
    Narrow<true>(cheat, comparison, size, 0, is_signed, update);
}

void TavSearchForValue(SCheatData* cheat, int comparison, int size, uint32_t value, uint8_t is_signed, uint8_t update)
{
    // The value is widened from 32 bits whatever the size is. A signed 8-bit search for -1
    // therefore needs FFFFFFFF; 000000FF means 255, which no signed byte equals.
    Narrow<false>(cheat, comparison, size, is_signed ? int64_t(int32_t(value)) : int64_t(value), is_signed, update);
}

void TavOutputCheatSearchResults(SCheatData* cheat)
{
    Region regions[3];
    const int count = Regions(cheat, regions);
    for (int r = 0; r < count; r++)
        for (uint32_t a = 0; a < regions[r].size; a++)
            if (Candidate(regions[r].candidates, a))
                printf(regions[r].line, a, regions[r].current[a]);
}
