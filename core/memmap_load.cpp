// The cartridge loader: image files and their parts, copier headers, layout
// scoring, interleaved layouts, the header, the map choice, the information
// line, per-title fixes and battery RAM files.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "port/hostport.h"
#include "sound/apu.h"
#include "tools/cheats.h"

namespace {

constexpr uint32_t kBlock32K = 0x8000;

uint32_t HeaderStart(bool hirom) { return hirom ? 0xFFB0 : 0x7FB0; }

// Number of 32 KB block pairs an interleave table covers.
uint32_t InterleaveHalf(uint32_t checksum_size)
{
    const uint32_t blocks = checksum_size / kBlock32K;
    if (blocks > 64)
        return 64;
    uint32_t n = 0;
    for (uint32_t p = 1; p < blocks; p <<= 1)
        n = p;
    return n;
}

void FirstTable(uint8_t* t, uint32_t n)
{
    for (uint32_t k = 0; k < n; k++) {
        t[2 * k] = static_cast<uint8_t>(n + k);
        t[2 * k + 1] = static_cast<uint8_t>(k);
    }
}

void SecondTable(uint8_t* t, uint32_t n)
{
    for (uint32_t i = 0; i < 2 * n; i++)
        t[i] = static_cast<uint8_t>((i & 0xE1) | ((i & 0x06) << 2) | ((i & 0x18) >> 2));
}

uint32_t ModeFiveTable(uint8_t* t)
{
    for (uint32_t k = 0; k < 32; k++) {
        t[2 * k] = static_cast<uint8_t>(32 + k);
        t[2 * k + 1] = static_cast<uint8_t>(k);
    }
    for (uint32_t k = 0; k < 64; k++) {
        t[64 + 2 * k] = static_cast<uint8_t>(128 + k);
        t[65 + 2 * k] = static_cast<uint8_t>(64 + k);
    }
    return 96;
}

// Block b of the result is block t[b] of the image before the exchanges.
void ApplyTable(uint8_t* t, uint32_t count)
{
    static uint8_t scratch[kBlock32K];
    uint8_t* rom = Memory.ROM;
    for (uint32_t b = 0; b < count; b++) {
        for (uint32_t i = b; i < count; i++) {
            if (t[i] != b)
                continue;
            uint8_t* here = rom + b * kBlock32K;
            uint8_t* there = rom + t[b] * kBlock32K;
            std::memcpy(scratch, here, kBlock32K);
            std::memcpy(here, there, kBlock32K);
            std::memcpy(there, scratch, kBlock32K);
            t[i] = t[b];
            t[b] = static_cast<uint8_t>(b);
            break;
        }
    }
}

// The name of the part after this one, or an empty string.
std::string NextPartName(const std::string& dir, std::string& base, std::string& ext)
{
    if (ext.size() == 1 && ext[0] >= '0' && ext[0] <= '8') {
        ext[0]++;
        return TavMakePath(dir, base, ext);
    }
    const size_t len = base.size();
    if ((len == 7 || len == 8) && std::tolower(static_cast<unsigned char>(base[0])) == 's' &&
        std::tolower(static_cast<unsigned char>(base[1])) == 'f' &&
        std::isdigit(static_cast<unsigned char>(base[2])) && std::isdigit(static_cast<unsigned char>(base[3])) &&
        std::isdigit(static_cast<unsigned char>(base[4])) && std::isdigit(static_cast<unsigned char>(base[5])) &&
        std::isalpha(static_cast<unsigned char>(base[len - 1]))) {
        base[len - 1]++;
        return TavMakePath(dir, base, ext);
    }
    return std::string();
}

bool TitleIs(const char* title) { return std::strcmp(Memory.CartName, title) == 0; }

bool TitleBegins(const char* text) { return std::strncmp(Memory.CartName, text, std::strlen(text)) == 0; }

// SA-1 waiting loops and the bytes whose main-processor write wakes the SA-1.
struct SSA1IdleFix {
    const char* code;
    uint32_t idle;      // SA-1 bus address
    char kind1, kind2;  // 'I' I-RAM, 'B' battery RAM, 0 none
    uint16_t byte1, byte2;
};

constexpr SSA1IdleFix kSA1IdleFixes[] = {
    {"ZBPJ", 0x0093F1, 'I', 0, 0x304A, 0},  {"AEVJ", 0x0ED18D, 'I', 0, 0x3000, 0},
    {"A2DJ", 0x008B62, 0, 0, 0, 0},         {"AZIJ", 0x008083, 'I', 0, 0x3020, 0},
    {"ZX3J", 0x0087F2, 'I', 0, 0x30C4, 0},  {"AARJ", 0xC1F85A, 'B', 'B', 0x0C64, 0x0C66},
    {"A23J", 0xC25037, 'B', 'B', 0x0C06, 0x0C08}, {"AIIJ", 0xC100BE, 'B', 'B', 0x1002, 0x1004},
    {"AITJ", 0x0080B7, 0, 0, 0, 0},         {"AJ6J", 0xC0F74A, 0, 0, 0, 0},
    {"AJUJ", 0x00D926, 0, 0, 0, 0},         {"AKAJ", 0x00F070, 0, 0, 0, 0},
    {"AFJJ", 0x0082D4, 'B', 0, 0x72A4, 0},  {"AFJE", 0x0082D4, 'B', 0, 0x72A4, 0},
    {"AKFJ", 0x008C93, 'I', 'I', 0x300A, 0x300E}, {"AKFE", 0x008CB8, 'I', 'I', 0x300A, 0x300E},
    {"ARWJ", 0xC0816F, 'I', 0, 0x3000, 0},  {"ARWE", 0xC0816F, 'I', 0, 0x3000, 0},
    {"AVRJ", 0x0085F2, 'I', 0, 0x3024, 0},  {"AO3J", 0x00DDDB, 'I', 0, 0x37B4, 0},
    {"AJOJ", 0x8084E5, 0, 0, 0, 0},         {"APBJ", 0x00857A, 0, 0, 0, 0},
    {"AONJ", 0x00DF33, 'I', 0, 0x37B4, 0},  {"AEPE", 0x003700, 'I', 0, 0x3102, 0},
    {"A3GE", 0x003700, 'I', 0, 0x3102, 0},  {"A4RE", 0x009899, 'I', 0, 0x3000, 0},
    {"AGFJ", 0x0181BC, 0, 0, 0, 0},         {"ASYJ", 0x00F2CC, 'B', 'B', 0x7FFE, 0x7FFC},
    {"AX2J", 0x00D675, 0, 0, 0, 0},         {"A4WJ", 0xC048BE, 0, 0, 0, 0},
    {"AHJJ", 0xC1002A, 'B', 'B', 0x0806, 0x0808},
};

uint8_t* WatchedPlace(char kind, uint16_t where)
{
    if (kind == 'I')
        return Memory.RegRAM + where;
    if (kind == 'B')
        return Memory.SRAM + where;
    return nullptr;
}

uint8_t* SA1HostAddress(uint32_t address)
{
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e <= BlockLast)
        return nullptr;
    return reinterpret_cast<uint8_t*>(e + (address & 0xFFFF));
}

constexpr const char* kContents[3] = {"ROM", "ROM+RAM", "ROM+RAM+BAT"};
constexpr const char* kCoprocessor[16] = {
    "DSP1",    "SuperFX", "OBC1",     "SA-1",     "S-DD1",    "CoPro#5",  "CoPro#6",  "CoPro#7",
    "CoPro#8", "CoPro#9", "CoPro#10", "CoPro#11", "CoPro#12", "CoPro#13", "CoPro#14", "CoPro-Custom",
};

} // namespace

bool CMemory::AllASCII(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; i++)
        if (bytes[i] < 32 || bytes[i] > 126)
            return false;
    return true;
}

const char* CMemory::Safe(const char* text)
{
    static std::string safe;
    safe.assign(text ? text : "");
    for (char& c : safe) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126)
            c = '?';
    }
    return safe.c_str();
}

int CMemory::ScoreHiROM(bool skipHeader)
{
    const uint8_t* h = ROM + 0xFFB0 + (skipHeader ? 0x200 : 0);
    int score = 0;
    if ((h[0x2C] + 256 * h[0x2D]) + (h[0x2E] + 256 * h[0x2F]) == 0xFFFF)
        score += 2;
    if (h[0x2A] == 0x33)
        score += 2;
    if ((h[0x25] & 0x0F) <= 3)
        score += 2;
    if (h[0x4D] < 0x80)
        score -= 4;
    if (ChecksumSize > 0x300000)
        score += 4;
    if (h[0x27] % 32 < 6 || h[0x27] % 32 > 12)
        score -= 1;
    if (!AllASCII(h, 6))
        score -= 1;
    if (!AllASCII(h + 0x10, 22))
        score -= 1;
    return score;
}

int CMemory::ScoreLoROM(bool skipHeader)
{
    const uint8_t* h = ROM + 0x7FB0 + (skipHeader ? 0x200 : 0);
    int score = 0;
    if ((h[0x2C] + 256 * h[0x2D]) + (h[0x2E] + 256 * h[0x2F]) == 0xFFFF)
        score += 2;
    if (h[0x2A] == 0x33)
        score += 2;
    if ((h[0x25] & 0x0F) <= 3)
        score += 2;
    if (h[0x4D] < 0x80)
        score -= 4;
    if (ChecksumSize <= 0x1000000)
        score += 2;
    if (h[0x27] % 32 < 6 || h[0x27] % 32 > 12)
        score -= 1;
    if (!AllASCII(h, 6))
        score -= 1;
    if (!AllASCII(h + 0x10, 22))
        score -= 1;
    return score;
}

bool CMemory::LoadROM(const char* filename)
{
    CPU.Mode2Tried = 0;
    ChecksumSize = 0;
    bool retried = false;
    bool mode5 = false;
    const std::string given = filename ? filename : "";

    for (;;) {
        std::string dir, base, ext;
        TavSplitPath(given, dir, base, ext);
        std::string name = TavMakePath(dir, base, ext);
        FILE* f = std::fopen(name.c_str(), "rb");
        if (!f)
            return false;
        ImageFilename = name;
        CopierHeaders = 0;
        uint32_t total = 0;
        while (f) {
            const size_t room = TAV_IMAGE_AREA_SIZE - total;
            size_t n = std::fread(ROM + total, 1, room, f);
            std::fclose(f);
            f = nullptr;
            if ((n % 8192 == 512 && !Settings.ForceNoHeader) || Settings.ForceHeader) {
                // A part shorter than its header contributes nothing.
                const size_t kept = n > 512 ? n - 512 : 0;
                std::memmove(ROM + total, ROM + total + 512, kept);
                CopierHeaders++;
                n = kept;
            }
            total += static_cast<uint32_t>(n);
            if (total >= TAV_IMAGE_AREA_SIZE)
                break;
            const std::string next = NextPartName(dir, base, ext);
            if (!next.empty())
                f = std::fopen(next.c_str(), "rb");
        }

        ChecksumSize = total & ~0x1FFFu;
        TavMessage(3, 1,
                   CopierHeaders == 0   ? "No ROM file header found."
                   : CopierHeaders == 1 ? "Found ROM file header (and ignored it)."
                                        : "Found multiple ROM file headers (and ignored them).");
        if (total < TAV_MAX_ROM_SIZE)
            std::memset(ROM + total, 0, TAV_MAX_ROM_SIZE - total);

        int hi = ScoreHiROM(false);
        int lo = ScoreLoROM(false);
        if (CopierHeaders == 0 && ((hi > lo && ScoreHiROM(true) > hi) || (hi <= lo && ScoreLoROM(true) > lo)))
            TavMessage(3, 20, "Try specifying the -hd command line option if the game doesn't work\n");

        bool interleaved = Settings.ForceInterleaved || Settings.ForceInterleaved2;
        if (Settings.ForceLoROM || (!Settings.ForceHiROM && lo >= hi)) {
            LoROM = 1;
            HiROM = 0;
            const uint8_t m = ROM[0x7FD5];
            if ((m & 0xF0) == 0x20 || (m & 0xF0) == 0x30) {
                switch (m & 0x0F) {
                case 1: interleaved = true; break;
                case 2:
                    if (!Settings.ForceLoROM && std::memcmp(ROM + 0x7FC0, "SUPER FORMATION SOCCE", 21) != 0) {
                        LoROM = 0;
                        HiROM = 1;
                    }
                    break;
                case 5:
                    interleaved = true;
                    mode5 = true;
                    break;
                default: break;
                }
            }
        } else {
            const uint8_t m = ROM[0xFFD5];
            if (((m & 0xF0) == 0x20 || (m & 0xF0) == 0x30) && ((m & 0x0F) == 0 || (m & 0x0F) == 3))
                interleaved = true;
            LoROM = 0;
            HiROM = 1;
        }

        if (Settings.ForceNoInterleave || !interleaved)
            break;

        CPU.Mode2Tried = 1;
        TavMessage(3, 3, "ROM image is in interleaved format - converting...");
        uint8_t table[192];
        uint32_t n = InterleaveHalf(ChecksumSize);
        if (mode5) {
            n = ModeFiveTable(table);
            LoROM = 0;
            HiROM = 1;
        } else if (Settings.ForceInterleaved2) {
            SecondTable(table, n);
        } else {
            FirstTable(table, n);
            std::swap(LoROM, HiROM);
        }
        ApplyTable(table, 2 * n);

        hi = ScoreHiROM(false);
        lo = ScoreLoROM(false);
        const bool wrong = (HiROM && (lo >= hi || hi < 0)) || (LoROM && (hi > lo || lo < 0));
        if (!wrong || retried)
            break;
        TavMessage(3, 2, "ROM lied about its type! Trying again.");
        Settings.ForceNoInterleave = 1;
        Settings.ForceInterleaved = 0;
        retried = true;
    }

    InitROM(mode5);
    TavApplyCheats();
    TavReset();
    return true;
}

uint32_t CMemory::Checksum() const
{
    uint32_t p = 1;
    while (p * 2 <= ChecksumSize)
        p *= 2;
    if (ChecksumSize == 0)
        p = 1;
    const uint32_t r = ChecksumSize > p ? ChecksumSize - p : 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < p; i++)
        sum += ROM[i];
    if (r > 0) {
        uint32_t rest = 0;
        for (uint32_t i = p; i < p + r; i++)
            rest += ROM[i];
        sum += (p / r) * rest;
    }
    return sum & 0xFFFF;
}

void CMemory::InitROM(bool interleaved)
{
    Settings.MultiPlayer5 = Settings.MultiPlayer5Wanted;
    Settings.Mouse = Settings.MouseWanted;
    Settings.SuperScope = Settings.SuperScopeWanted;
    Settings.HasDSP1 = Settings.ForceDSP1;
    Settings.HasSuperFX = 0;

    std::memset(RamBlock, 0, sizeof(RamBlock));
    std::memset(RomBlock, 0, sizeof(RomBlock));
    ::SRAM = SRAM;
    std::memset(ROMId, 0, sizeof(ROMId));

    const uint8_t* h = ROM + HeaderStart(HiROM);
    SramSizeCode = h[0x28];
    MapModeByte = h[0x25];
    CartTypeByte = h[0x26];
    RomSizeCode = h[0x27];
    HeaderChecksum = h[0x2E] | (h[0x2F] << 8);
    HeaderComplement = h[0x2C] | (h[0x2D] << 8);
    std::memset(CartName, 0, sizeof(CartName));
    for (int i = 0; i < 22 && h[0x10 + i]; i++)
        CartName[i] = static_cast<char>(h[0x10 + i]);
    std::memcpy(ROMId, h + 0x02, 4);

    if (!Settings.ForceNoDSP1 && (CartTypeByte & 0x0F) > 2 && (CartTypeByte & 0xF0) == 0)
        Settings.HasDSP1 = 1;

    const uint8_t m = MapModeByte & 0xEF;
    if (HiROM) {
        if (m == 0x25)
            TalesROMMap(interleaved);
        else if (m == 0x22 && std::strncmp(CartName, "Super Street Fighter", 20) != 0)
            AlphaROMMap();
        else
            HiROMMap();
    } else {
        Settings.HasSuperFX = Settings.ForceSuperFX;
        if ((CartTypeByte & 0xF0) == 0x10)
            Settings.HasSuperFX = !Settings.ForceNoSuperFX;
        Settings.HasSA1 = 0;
        if (Settings.HasSuperFX) {
            SuperFXROMMap();
            Settings.MultiPlayer5 = 0;
            Settings.HasDSP1 = 0;
            Settings.HasSA1 = 0;
        } else if (Settings.ForceSA1 || (!Settings.ForceNoSA1 && m == 0x23 && (CartTypeByte & 0x0F) > 3 &&
                                         (CartTypeByte & 0xF0) == 0x30)) {
            Settings.HasSA1 = 1;
            Settings.MultiPlayer5 = 0;
            Settings.HasDSP1 = 0;
            SA1ROMMap();
        } else if (m == 0x25) {
            TalesROMMap(interleaved);
        } else if (std::memcmp(ROM + 0x7FC0, "SOUND NOVEL-TCOOL", 17) == 0 ||
                   std::memcmp(ROM + 0x7FC0, "DERBY STALLION 96", 17) == 0) {
            LoROM24MBSMap();
            Settings.HasDSP1 = 0;
        } else {
            LoROMMap();
        }
    }

    CalculatedChecksum = Checksum();

    if (Settings.ForceNtsc)
        Settings.PalTiming = 0;
    else if (Settings.ForcePal)
        Settings.PalTiming = 1;
    else
        Settings.PalTiming = h[0x29] > 1;
    if (Settings.PalTiming) {
        Settings.FrameTimeInUse = Settings.FrameTimePal;
        FramesPerSecond = 50;
    } else {
        Settings.FrameTimeInUse = Settings.FrameTimeNtsc;
        FramesPerSecond = 60;
    }

    CartName[22] = 0;
    size_t len = std::strlen(CartName);
    if (len > 0) {
        CartName[--len] = 0;
        while (len > 0 && CartName[len - 1] == ' ')
            CartName[--len] = 0;
    }

    if (Settings.HasSuperFX) {
        SramAddressMask = 0xFFFF;
        SramSizeCode = 16;
    } else if (SramSizeCode == 0) {
        SramAddressMask = 0;
    } else if (SramSizeCode <= 5) {
        SramAddressMask = static_cast<uint16_t>((1024 << SramSizeCode) - 1);
    } else {
        SramAddressMask = 0xFFFF;
    }

    IAPU.ClocksPerCycle = 14;
    ApplyROMFixes();

    std::strncpy(CartName, Safe(CartName), sizeof(CartName) - 1);
    std::strncpy(ROMId, Safe(ROMId), sizeof(ROMId) - 1);

    const bool checksum_ok = HeaderComplement + HeaderChecksum == 0xFFFF && HeaderChecksum == CalculatedChecksum;
    std::snprintf(String, sizeof(String), "\"%s\" [%s] %s, %s, Type: %s, Mode: %s, TV: %s, S-RAM: %s, ROMId: %s",
                  CartName, checksum_ok ? "checksum ok" : "bad checksum", MapType(), Size(), KartContents(),
                  MapMode(), TVStandard(), StaticRAMSize(), ROMId);
    TavMessage(3, 0, String);
}

void CMemory::ApplyROMFixes()
{
    if (TitleIs("BREATH OF FIRE 2"))
        SramAddressMask = 0xFFFF;
    CPU.NmiDelay = 4;
    if (TitleIs("CACOMA KNIGHT"))
        CPU.NmiDelay = 25;
    if (TitleIs("TETRIS&Dr.MARIO") || TitleIs("JIGSAW PARTY") || TitleIs("SUPER PICROSS") ||
        TitleIs("KIRBY NO KIRA KIZZU") || TitleIs("BLOCK") || TitleIs("SUPER BOMBLISS(J)")) {
        Settings.MultiPlayer5 = 0;
        Settings.Mouse = 0;
        Settings.SuperScope = 0;
    }
    if (std::memcmp(ROM + HeaderStart(HiROM), "DE", 2) == 0 || TitleIs("SUPER FORMATION SOCCE") ||
        TitleIs("HOOK") || TitleIs("SUPER EMPIRE STRIKES") || TitleIs("SUPER SOCCER"))
        IAPU.ClocksPerCycle = 17;
    if (TitleIs("EARTHWORM JIM 2") || TitleIs("ULTIMATE KOMBAT 3") || TitleBegins("MORTAL KOMBAT 3"))
        IAPU.ClocksPerCycle = 30;
    Settings.BG3ScrollFix = TitleIs("STAR FOX") || TitleIs("STAR WING");
    Settings.GsuTimeSliceFix = TitleIs("FX SKIING NINTENDO 96") || TitleIs("DIRT RACER");
    Settings.TimerIrqFix = TitleIs("CHUCK ROCK");

    SA1.IdleAddress = nullptr;
    SA1.WatchedByte1 = nullptr;
    SA1.WatchedByte2 = nullptr;
    for (const SSA1IdleFix& fix : kSA1IdleFixes) {
        if (std::strcmp(ROMId, fix.code) != 0)
            continue;
        SA1.IdleAddress = SA1HostAddress(fix.idle);
        SA1.WatchedByte1 = WatchedPlace(fix.kind1, fix.byte1);
        SA1.WatchedByte2 = WatchedPlace(fix.kind2, fix.byte2);
    }
}

const char* CMemory::TVStandard() { return Settings.PalTiming ? "PAL" : "NTSC"; }

const char* CMemory::Speed() { return (MapModeByte & 0x10) ? "120ns" : "200ns"; }

const char* CMemory::MapType() { return HiROM ? "HiROM" : "LoROM"; }

const char* CMemory::StaticRAMSize()
{
    static char text[20];
    if (SramSizeCode > 16)
        return "Corrupt";
    std::snprintf(text, sizeof(text), "%dKb", (SramAddressMask + 1) >> 10);
    return text;
}

const char* CMemory::Size()
{
    static char text[20];
    if (RomSizeCode < 7 || RomSizeCode > 30)
        return "Corrupt";
    std::snprintf(text, sizeof(text), "%dMbits", 1 << (RomSizeCode - 7));
    return text;
}

const char* CMemory::KartContents()
{
    static char text[30];
    if (CartTypeByte == 0)
        return "ROM only";
    const char* contents = kContents[(CartTypeByte & 0x0F) % 3];
    if ((CartTypeByte & 0x0F) > 2) {
        std::snprintf(text, sizeof(text), "%s+%s", contents, kCoprocessor[CartTypeByte >> 4]);
        return text;
    }
    return contents;
}

const char* CMemory::MapMode()
{
    static char text[4];
    std::snprintf(text, sizeof(text), "%02x", MapModeByte & 0xEF);
    return text;
}

const char* CMemory::ROMID() { return ROMId; }

uint32_t CMemory::SramBytes() const
{
    if (SramSizeCode == 0)
        return 0;
    if (SramSizeCode <= 6)
        return 1024u << SramSizeCode;
    return 0x10000;
}

bool CMemory::LoadSRAM(const char* filename)
{
    const uint32_t size = SramBytes();
    std::memset(SRAM, 0xAA, TAV_SRAM_SIZE);
    if (size == 0)
        return true;
    FILE* f = filename ? std::fopen(filename, "rb") : nullptr;
    if (!f)
        return false;
    const size_t n = std::fread(SRAM, 1, TAV_SRAM_SIZE, f);
    std::fclose(f);
    if (n == size + 512)
        std::memmove(SRAM, SRAM + 512, size);
    return true;
}

bool CMemory::SaveSRAM(const char* filename)
{
    const uint32_t size = SramBytes();
    if (size == 0 || ImageFilename.empty())
        return true;
    if (!filename || !*filename)
        return false;
    // Write beside the old save and replace it only once every byte is on
    // disk, so a failed write never costs the player the previous save.
    const std::string temp = std::string(filename) + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    bool ok = std::fwrite(SRAM, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), filename) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

void TavDeinterleaveMode2()
{
    TavMessage(3, 3, "ROM image is in interleaved format - converting...");
    uint8_t table[128];
    const uint32_t n = InterleaveHalf(Memory.ChecksumSize);
    SecondTable(table, n);
    ApplyTable(table, 2 * n);
    Memory.InitROM(false);
    TavReset();
}
