// Cartridge loading: the memory object's buffers, the image loader and its
// layouts, the header and map choice, the information line, the per-title
// fixes and the battery-RAM files.
#include "core/memmap.h"
#include "core/savefile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/globals.h"
#include "core/ppu.h"
#include "core/host.h"
#include "core/paths.h"
#include "sound/apu.h"
#include "tools/cheats.h"

// ---------------------------------------------------------------------------
// Buffers.

namespace {

// A zeroed buffer with a guard zone of zeros on each side; returns the
// usable start, or null. raw receives the allocation to free.
uint8_t* GuardedAlloc(size_t size, uint8_t*& raw)
{
    // calloc zeroes the guard zones along with the buffer. The returned pointer lies
    // TAV_GUARD_SIZE bytes inside the allocation, so it must not be handed to free. When the
    // allocation fails, raw is null as well.
    raw = static_cast<uint8_t*>(std::calloc(size + 2 * TAV_GUARD_SIZE, 1));
    return raw ? raw + TAV_GUARD_SIZE : nullptr;
}

uint8_t* PlainAlloc(size_t size) { return static_cast<uint8_t*>(std::calloc(size, 1)); }

template <typename T> void FreeAndClear(T*& p)
{
    std::free(p);
    p = nullptr;
}

// The buffers Init makes for other records: what was allocated here is
// remembered, so Deinit frees exactly that and nothing a caller put there.
struct SOwnedBuffer {
    uint8_t** field;
    // The TileMarks sizes follow from the 64 KB of VRAM, one byte per tile: 65536 / 16 = 4096, /
    // 32 = 2048 and / 64 = 1024. ClearTileMarks indexes them on that basis and TavResetPPU clears
    // the same literal sizes, so the three places must change together.
    size_t size;
    uint8_t* owned;
};

// clang-format off
SOwnedBuffer OwnedBuffers[] = {
    {&SFXPlotTable, 0x100000, nullptr},     {&IPPU.TileCache2, 0x80000, nullptr},
    {&IPPU.TileCache4, 0x40000, nullptr},   {&IPPU.TileCache8, 0x20000, nullptr},
    {&IPPU.TileMarks2, 4096, nullptr},      {&IPPU.TileMarks4, 2048, nullptr},
    {&IPPU.TileMarks8, 1024, nullptr},
};
// clang-format on

}  // namespace

// Returns false when any allocation fails. Whatever did succeed stays recorded in the Alloc
// members and in OwnedBuffers, so the next Init or Deinit releases it.
bool CMemory::Init()
{
    bool allocated = RamAlloc || SramAlloc || VramAlloc || ImageAlloc;
    for (const SOwnedBuffer& b : OwnedBuffers)
        allocated = allocated || b.owned;
    if (allocated)
        Deinit();
    // Stays null until every buffer exists: TavResetPPU tests it before clearing the register
    // area.
    RegRAM = nullptr;
    RAM = GuardedAlloc(TAV_RAM_SIZE, RamAlloc);
    SRAM = GuardedAlloc(TAV_SRAM_SIZE, SramAlloc);
    VramAlloc = PlainAlloc(TAV_VRAM_SIZE);
    VRAM = VramAlloc;
    // One allocation holds the register area and, TAV_REGRAM_SIZE bytes further on, the cartridge
    // image; ROM is therefore a pointer into ImageAlloc and is not freed by itself.
    uint8_t* image = GuardedAlloc(TAV_IMAGE_ALLOC_SIZE, ImageAlloc);
    for (SOwnedBuffer& b : OwnedBuffers)
        *b.field = b.owned = PlainAlloc(b.size);
    // The SuperFX reset takes the line-table buffer over, so it is checked too.
    if (!RAM || !SRAM || !VRAM || !image || !SFXPlotTable || !IPPU.TileCache2 || !IPPU.TileCache4 || !IPPU.TileCache8 ||
        !IPPU.TileMarks2 || !IPPU.TileMarks4 || !IPPU.TileMarks8)
        return false;
    RegRAM = image;
    ROM = image + TAV_REGRAM_SIZE;
    BWRAM = nullptr;
    ::ROM = ROM;
    ::SRAM = SRAM;
    ::RegRAM = RegRAM;
    std::memset(SRAM, 0xAA, TAV_SRAM_SIZE);
    std::memset(ReadMap, 0, sizeof(ReadMap));
    std::memset(WriteMap, 0, sizeof(WriteMap));
    // With no image name SaveSRAM writes nothing, so a memory object that holds no cartridge
    // cannot replace a save file.
    ImageFilename.clear();
    return true;
}

void CMemory::Deinit()
{
    FreeAndClear(RamAlloc);
    FreeAndClear(SramAlloc);
    FreeAndClear(VramAlloc);
    FreeAndClear(ImageAlloc);
    for (SOwnedBuffer& b : OwnedBuffers) {
        // A field that now holds another buffer is left alone; the block made here is freed either
        // way.
        if (b.owned && *b.field == b.owned)
            *b.field = nullptr;
        FreeAndClear(b.owned);
    }
    RAM = ROM = VRAM = SRAM = BWRAM = RegRAM = nullptr;
    ::ROM = ::SRAM = ::RegRAM = nullptr;
    // The maps name freed memory now: send every block to the ports.
    std::memset(ReadMap, 0, sizeof(ReadMap));
    std::memset(WriteMap, 0, sizeof(WriteMap));
}

// ---------------------------------------------------------------------------
// Header scores.

namespace {

// Image offsets of the header, 0x50 bytes before the end of the first 32 KB (LoROM) or 64 KB
// (HiROM). The fields sit at the same distance from either start, for example the map-mode byte at
// +0x25: 0x7FD5 or 0xFFD5.
constexpr uint32_t LoRomHeader = 0x7FB0;
constexpr uint32_t HiRomHeader = 0xFFB0;
constexpr uint32_t BlockBytes = 0x8000;  // the 32 KB unit the interleave tables move

// Rates how plausible the bytes at h are as a header; LoadROM compares the two layouts and
// distrusts a negative result. A HiROM score runs from -7 to 10. ChecksumSize must be set and the
// area behind a short image cleared first, or bytes of an earlier image would be rated.
int Score(const uint8_t* h, bool hirom)
{
    int score = 0;
    const uint32_t complement = h[0x2C] | (h[0x2D] << 8);
    const uint32_t checksum = h[0x2E] | (h[0x2F] << 8);
    if (complement + checksum == 0xFFFF)
        score += 2;
    if (h[0x2A] == 0x33)
        score += 2;
    if ((h[0x25] & 0x0F) <= 3)
        score += 2;
    // Offset 0x4D is the high byte of the 65816 reset vector ($FFFD on the bus). Below 0x80 it
    // would start the program under $8000, outside the ROM half of bank 0, so this costs the most.
    if (h[0x4D] < 0x80)
        score -= 4;
    // Size bias: a 4 MB image collects 4 points here as HiROM against 2 as LoROM.
    if (hirom && Memory.ChecksumSize > 0x300000)
        score += 4;
    if (!hirom && Memory.ChecksumSize <= 0x1000000)
        score += 2;
    const int size = h[0x27] % 32;
    if (size < 6 || size > 12)
        score -= 1;
    if (!CMemory::AllASCII(h, 6))
        score -= 1;
    // The 22 bytes are 21 of title and the map-mode byte at 0x25, which is printable too when it
    // lies between 0x20 and 0x7E.
    if (!CMemory::AllASCII(h + 0x10, 22))
        score -= 1;
    return score;
}

// N of the interleave conversion for an image of ChecksumSize bytes.
uint32_t InterleaveHalf()
{
    const uint32_t blocks = Memory.ChecksumSize / BlockBytes;
    if (blocks > 64)
        return 64;
    // Finds the largest power of two below the block count: 40 blocks give 32, and 32 blocks give
    // 16, half of the image. For 0 or 1 block n stays 0, the tables are empty and nothing is
    // moved.
    uint32_t n = 0;
    for (uint32_t p = 1; p < blocks; p <<= 1)
        n = p;
    return n;
}

// Even places take the upper half in order and odd places the lower half: n = 4 gives 4, 0, 5, 1,
// 6, 2, 7, 3.
std::vector<uint32_t> FirstTable(uint32_t n)
{
    std::vector<uint32_t> t(2 * n);
    for (uint32_t k = 0; k < n; k++) {
        t[2 * k] = n + k;
        t[2 * k + 1] = k;
    }
    return t;
}

// Swaps bits 1-2 of the block number with bits 3-4 and keeps the rest: place 2 takes block 8 and
// place 8 takes block 2. Within a full group of 32 blocks the mapping is its own inverse.
std::vector<uint32_t> SecondTable(uint32_t n)
{
    std::vector<uint32_t> t(2 * n);
    for (uint32_t i = 0; i < 2 * n; i++)
        t[i] = (i & 0xE1) | ((i & 0x06) << 2) | ((i & 0x18) >> 2);
    return t;
}

// A fixed table for 192 blocks (6 MB), whatever ChecksumSize says. It applies the pattern of
// FirstTable twice: to blocks 0-63 with a half of 32, then to blocks 64-191 with a half of 64, so
// place 64 takes block 128 and place 65 block 64.
std::vector<uint32_t> Mode5Table()
{
    std::vector<uint32_t> t(192);
    for (uint32_t k = 0; k < 32; k++) {
        t[2 * k] = 32 + k;
        t[2 * k + 1] = k;
    }
    for (uint32_t k = 0; k < 64; k++) {
        t[64 + 2 * k] = 128 + k;
        t[65 + 2 * k] = 64 + k;
    }
    return t;
}

// Puts block T[b] of the image at block b, by exchanges. Every table names
// blocks below 192, so every exchange stays inside the image area.
void ApplyInterleave(std::vector<uint32_t> t)
{
    static_assert(192 * BlockBytes <= TAV_IMAGE_AREA_SIZE);
    // After step b, places 0 to b are final and the later entries of t say where their wanted
    // blocks are now. With t = 2, 0, 3, 1 and blocks A B C D the image goes C B A D, C A B D, C A
    // D B.
    for (uint32_t b = 0; b < t.size(); b++) {
        // Finds the later place that still wants what lies in block b, because the exchange moves
        // those bytes to block t[b] and that entry must follow them.
        auto it = std::find(t.begin() + b, t.end(), b);
        if (it == t.end())
            continue;
        uint8_t* here = Memory.ROM + b * BlockBytes;
        uint8_t* there = Memory.ROM + t[b] * BlockBytes;
        if (here != there)
            std::swap_ranges(here, here + BlockBytes, there);
        *it = t[b];
        t[b] = b;
    }
}

// The name of the part after this one, or false when there is none.
bool NextPartName(std::string& fname, std::string& ext)
{
    if (ext.size() == 1 && ext[0] >= '0' && ext[0] <= '8') {
        ext[0]++;
        return true;
    }
    const size_t len = fname.size();
    // The second scheme is sf in either case, four digits, and a letter as the last character:
    // sf1234a is followed by sf1234b. The extension stays the same. The result is only a
    // candidate; LoadROM stops when it cannot be opened.
    if ((len == 7 || len == 8) && std::tolower(static_cast<unsigned char>(fname[0])) == 's' &&
        std::tolower(static_cast<unsigned char>(fname[1])) == 'f') {
        for (size_t i = 2; i < 6; i++)
            if (!std::isdigit(static_cast<unsigned char>(fname[i])))
                return false;
        unsigned char last = static_cast<unsigned char>(fname[len - 1]);
        if (!std::isalpha(last))
            return false;
        fname[len - 1] = static_cast<char>(last + 1);
        return true;
    }
    return false;
}

}  // namespace

int CMemory::ScoreHiROM(bool skipHeader) { return Score(ROM + HiRomHeader + (skipHeader ? 0x200 : 0), true); }

int CMemory::ScoreLoROM(bool skipHeader) { return Score(ROM + LoRomHeader + (skipHeader ? 0x200 : 0), false); }

bool CMemory::AllASCII(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; i++)
        if (bytes[i] < 32 || bytes[i] > 126)
            return false;
    return true;
}

// Returns a pointer into one static string that the next call overwrites, so a result must be
// copied before Safe is called again, as InitROM does. Null gives an empty text.
const char* CMemory::Safe(const char* text)
{
    static std::string safe;
    safe = text ? text : "";
    for (char& c : safe) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126)
            c = '?';
    }
    return safe.c_str();
}

// ---------------------------------------------------------------------------
// Loading.

namespace {

constexpr int kMsgCompressedImage = 24;

// The programs whose streams a cartridge image is sometimes kept in; the
// loader reads raw images only.
const char* CompressedKind(const uint8_t* bytes, size_t n)
{
    if (n < 2 || bytes[0] != 0x1F)
        return nullptr;
    return bytes[1] == 0x8B ? "gzip" : bytes[1] == 0x9D ? "compress" : nullptr;
}

}  // namespace

// Reads the parts into ROM, strips copier headers, picks the layout by score, undoes interleaving,
// then builds the maps and resets the machine. Returns false when there is no buffer or the first
// file cannot be opened, cannot be read or is compressed. The read goes straight into the image
// area, so a failure after it does not keep the previous image's bytes.
bool CMemory::LoadROM(const char* filename)
{
    CPU.Mode2Tried = 0;
    ChecksumSize = 0;
    bool retried = false;
    bool mode5 = false;
    const std::string given = filename ? filename : "";
    if (!ROM)
        return false;

    // Runs once, or twice when the conversion turns out wrong. The second pass reads the file
    // again, because the block exchanges have altered the image in place.
    for (;;) {
        std::string dir, fname, ext;
        TavSplitPath(given, dir, fname, ext);
        auto join = [&] {
            std::string joined = TavMakePath(dir, fname, ext);
            // A name in the root directory keeps its root.
            if (!given.empty() && given[0] == '/' && (joined.empty() || joined[0] != '/'))
                joined.insert(0, 1, '/');
            return joined;
        };
        std::string name = join();
        FILE* file = std::fopen(name.c_str(), "rb");
        if (!file)
            return false;
        CopierHeaders = 0;
        uint32_t total = 0;
        bool first = true;

        while (file) {
            size_t n = std::fread(ROM + total, 1, TAV_IMAGE_AREA_SIZE - total, file);
            const bool unreadable = std::ferror(file) != 0;
            std::fclose(file);
            file = nullptr;
            if (first) {
                first = false;
                // A first file that opens but cannot be read (a directory) is
                // no image; a later part that cannot be read ends the image.
                if (unreadable)
                    return false;
                if (const char* kind = CompressedKind(ROM, n)) {
                    const std::string text = "Cartridge image " + name + " is " + kind + "-compressed: unpack it first";
                    TavMessage(4, kMsgCompressedImage, text.c_str());
                    return false;
                }
                ImageFilename = name;
            }
            // A copier header shows as 512 bytes beyond a multiple of 8 KB: 524800 = 64 * 8192 +
            // 512, so 524288 bytes are kept. The test is made for each part. ForceHeader wins when
            // both settings are on.
            if (((n % 8192) == 512 && !Settings.ForceNoHeader) || Settings.ForceHeader) {
                // A part no longer than its header gives no bytes at all.
                const size_t kept = n > 512 ? n - 512 : 0;
                std::memmove(ROM + total, ROM + total + 512, kept);
                CopierHeaders++;
                n = kept;
            }
            total += static_cast<uint32_t>(n);
            if (total >= TAV_IMAGE_AREA_SIZE || !NextPartName(fname, ext))
                break;
            name = join();
            file = std::fopen(name.c_str(), "rb");
        }

        // Rounded down to whole 8 KB units: 0x80123 becomes 0x80000. Scores, interleave tables and
        // checksum work from this size.
        ChecksumSize = total & ~0x1FFFu;
        if (CopierHeaders == 0)
            TavMessage(3, 1, "No ROM file header found.");
        else if (CopierHeaders == 1)
            TavMessage(3, 1, "Found ROM file header (and ignored it).");
        else
            TavMessage(3, 1, "Found multiple ROM file headers (and ignored them).");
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
                // A header at the LoROM place that declares mode 1 (HiROM) means the halves are
                // interleaved.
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
            // The reverse case: a header at the HiROM place that declares mode 0 or 3, both LoROM
            // layouts.
            if (((m & 0xF0) == 0x20 || (m & 0xF0) == 0x30) && ((m & 0x0F) == 0 || (m & 0x0F) == 3))
                interleaved = true;
            LoROM = 0;
            HiROM = 1;
        }

        // ForceNoInterleave overrides the header's sign and both force settings; the second pass
        // depends on that to end the loop.
        if (!Settings.ForceNoInterleave && interleaved) {
            CPU.Mode2Tried = 1;
            TavMessage(3, 3, "ROM image is in interleaved format - converting...");
            const uint32_t n = InterleaveHalf();
            if (mode5) {
                ApplyInterleave(Mode5Table());
                LoROM = 0;
                HiROM = 1;
            } else if (Settings.ForceInterleaved2) {
                ApplyInterleave(SecondTable(n));
            } else {
                ApplyInterleave(FirstTable(n));
                // The header moves with its block: block 0 goes to place 1, so 0x7FB0 becomes
                // 0xFFB0 and the layout changes over.
                std::swap(LoROM, HiROM);
            }
            hi = ScoreHiROM(false);
            lo = ScoreLoROM(false);
            // The header must now score best at the place the new layout reads it from, and not
            // below 0. A tie counts against HiROM, as in the first choice.
            const bool wrong = (HiROM && (lo >= hi || hi < 0)) || (LoROM && (hi > lo || lo < 0));
            if (wrong && !retried) {
                TavMessage(3, 2, "ROM lied about its type! Trying again.");
                Settings.ForceNoInterleave = 1;
                Settings.ForceInterleaved = 0;
                retried = true;
                continue;
            }
        }
        break;
    }

    InitROM(mode5);
    TavApplyCheats();
    TavReset();
    return true;
}

// Converts the image already in memory without reading the file again. HiROM and LoROM stay as
// they are; InitROM reads the header anew, since the exchanges may have brought other bytes to its
// place.
void TavDeinterleaveMode2()
{
    TavMessage(3, 3, "ROM image is in interleaved format - converting...");
    ApplyInterleave(SecondTable(InterleaveHalf()));
    Memory.InitROM(false);
    TavReset();
}

// ---------------------------------------------------------------------------
// Header and map.

uint32_t CMemory::Checksum() const
{
    // Splits the size into the largest power of two p and a rest r, and counts the rest as often
    // as it fits into p: 3 MB gives p = 2 MB, r = 1 MB and the last megabyte counted twice.
    uint32_t p = 1;
    while (p * 2 <= ChecksumSize)
        p *= 2;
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

// Needs ROM, ChecksumSize and HiROM set. It can run again on the same image, as
// TavDeinterleaveMode2 does, so it starts by putting back the settings an earlier image or title
// fix may have changed. interleaved only goes on to TalesROMMap.
void CMemory::InitROM(bool interleaved)
{
    Settings.MultiPlayer5 = Settings.MultiPlayer5Wanted;
    Settings.Mouse = Settings.MouseWanted;
    Settings.SuperScope = Settings.SuperScopeWanted;
    Settings.HasDSP1 = Settings.ForceDSP1;
    Settings.HasSuperFX = 0;
    // Only the LoROM layout may carry an SA-1; no earlier image's survives.
    Settings.HasSA1 = 0;

    std::memset(RamBlock, 0, sizeof(RamBlock));
    std::memset(RomBlock, 0, sizeof(RomBlock));
    ::SRAM = SRAM;
    std::memset(ROMId, 0, sizeof(ROMId));

    HiROM = HiROM ? 1 : 0;
    const uint8_t* h = ROM + (HiROM ? HiRomHeader : LoRomHeader);
    SramSizeCode = h[0x28];
    MapModeByte = h[0x25];
    CartTypeByte = h[0x26];
    RomSizeCode = h[0x27];
    HeaderChecksum = h[0x2E] | (h[0x2F] << 8);
    HeaderComplement = h[0x2C] | (h[0x2D] << 8);
    std::memset(CartName, 0, sizeof(CartName));
    // Copies up to 22 bytes, the map-mode byte behind the 21-byte title included; that byte is
    // taken off again further down.
    for (int i = 0; i < 22 && h[0x10 + i]; i++)
        CartName[i] = static_cast<char>(h[0x10 + i]);
    std::memcpy(ROMId, h + 0x02, 4);

    if (!Settings.ForceNoDSP1 && (CartTypeByte & 0x0F) > 2 && (CartTypeByte & 0xF0) == 0)
        Settings.HasDSP1 = 1;

    // Drops bit 4, which Speed() reads, so 0x25 and 0x35 choose the same map.
    const uint8_t mode = MapModeByte & 0xEF;
    if (HiROM) {
        if (mode == 0x25)
            TalesROMMap(interleaved);
        else if (mode == 0x22 && std::strncmp(CartName, "Super Street Fighter", 20) != 0)
            AlphaROMMap();
        else
            HiROMMap();
    } else {
        // The header beats ForceSuperFX: with a high nibble of 1, ForceNoSuperFX alone decides.
        // SuperFX is tested before the SA-1, and each of them turns off HasDSP1 and MultiPlayer5.
        Settings.HasSuperFX = Settings.ForceSuperFX;
        if ((CartTypeByte & 0xF0) == 0x10)
            Settings.HasSuperFX = !Settings.ForceNoSuperFX;
        Settings.HasSA1 = 0;
        if (Settings.HasSuperFX) {
            SuperFXROMMap();
            Settings.MultiPlayer5 = 0;
            Settings.HasDSP1 = 0;
            Settings.HasSA1 = 0;
        } else if (Settings.ForceSA1 || (!Settings.ForceNoSA1 && mode == 0x23 && (CartTypeByte & 0x0F) > 3 &&
                                         (CartTypeByte & 0xF0) == 0x30)) {
            Settings.HasSA1 = 1;
            Settings.MultiPlayer5 = 0;
            Settings.HasDSP1 = 0;
            SA1ROMMap();
        } else if (mode == 0x25) {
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

    // Drop the map-mode byte behind the title and the spaces before it.
    CartName[22] = 0;
    // The title fixes compare exact text, so the padding has to go first: HOOK, its spaces and the
    // map-mode byte become just HOOK.
    size_t len = std::strlen(CartName);
    if (len > 0) {
        CartName[--len] = 0;
        while (len > 0 && CartName[len - 1] == ' ')
            CartName[--len] = 0;
    }

    if (Settings.HasSuperFX) {
        // The header's code is ignored here. 16 makes SramBytes return the whole buffer and is the
        // highest value StaticRAMSize does not call corrupt.
        SramAddressMask = 0xFFFF;
        SramSizeCode = 16;
    } else if (SramSizeCode == 0) {
        SramAddressMask = 0;
    } else if (SramSizeCode <= 5) {
        // Code 3 gives 1024 << 3 = 8192 bytes and the mask 0x1FFF; code 5 gives 0x7FFF.
        SramAddressMask = static_cast<uint16_t>((1024u << SramSizeCode) - 1);
    } else {
        SramAddressMask = 0xFFFF;
    }

    IAPU.ClocksPerCycle = 14;

    // Runs after the maps and the mask are set, because it looks up SA-1 map entries and may widen
    // the mask, and before Safe, so that titles and codes are compared as the cartridge gives
    // them.
    ApplyROMFixes();

    std::snprintf(CartName, sizeof(CartName), "%s", Safe(CartName));
    std::snprintf(ROMId, sizeof(ROMId), "%s", Safe(ROMId));

    std::snprintf(String, sizeof(String), "\"%s\" [%s] %s, %s, Type: %s, Mode: %s, TV: %s, S-RAM: %s, ROMId: %s",
                  CartName,
                  HeaderComplement + HeaderChecksum == 0xFFFF && HeaderChecksum == CalculatedChecksum ? "checksum ok"
                                                                                                      : "bad checksum",
                  MapType(), Size(), KartContents(), MapMode(), TVStandard(), StaticRAMSize(), ROMId);
    TavMessage(3, 0, String);
}

// ---------------------------------------------------------------------------
// Per-title fixes.

namespace {

enum WatchKind : uint8_t { WatchNone, WatchIram, WatchSram };

struct SWatch {
    WatchKind kind;
    uint16_t address;  // I-RAM address ($3xxx) or battery-RAM offset
};

struct SSA1IdleLoop {
    const char* code;
    uint32_t idle;  // SA-1 bus address of the waiting loop
    SWatch first;
    SWatch second;
};

constexpr SWatch None{WatchNone, 0};
constexpr SWatch Iram(uint16_t a) { return {WatchIram, a}; }
constexpr SWatch Bwram(uint16_t a) { return {WatchSram, a}; }

// SA-1 waiting loops and the bytes whose main-processor writes end them.
constexpr SSA1IdleLoop SA1IdleLoops[] = {
    {"ZBPJ", 0x0093F1, Iram(0x304A), None},
    {"AEVJ", 0x0ED18D, Iram(0x3000), None},
    {"A2DJ", 0x008B62, None, None},
    {"AZIJ", 0x008083, Iram(0x3020), None},
    {"ZX3J", 0x0087F2, Iram(0x30C4), None},
    {"AARJ", 0xC1F85A, Bwram(0x0C64), Bwram(0x0C66)},
    {"A23J", 0xC25037, Bwram(0x0C06), Bwram(0x0C08)},
    {"AIIJ", 0xC100BE, Bwram(0x1002), Bwram(0x1004)},
    {"AITJ", 0x0080B7, None, None},
    {"AJ6J", 0xC0F74A, None, None},
    {"AJUJ", 0x00D926, None, None},
    {"AKAJ", 0x00F070, None, None},
    {"AFJJ", 0x0082D4, Bwram(0x72A4), None},
    {"AFJE", 0x0082D4, Bwram(0x72A4), None},
    {"AKFJ", 0x008C93, Iram(0x300A), Iram(0x300E)},
    {"AKFE", 0x008CB8, Iram(0x300A), Iram(0x300E)},
    {"ARWJ", 0xC0816F, Iram(0x3000), None},
    {"ARWE", 0xC0816F, Iram(0x3000), None},
    {"AVRJ", 0x0085F2, Iram(0x3024), None},
    {"AO3J", 0x00DDDB, Iram(0x37B4), None},
    {"AJOJ", 0x8084E5, None, None},
    {"APBJ", 0x00857A, None, None},
    {"AONJ", 0x00DF33, Iram(0x37B4), None},
    {"AEPE", 0x003700, Iram(0x3102), None},
    {"A3GE", 0x003700, Iram(0x3102), None},
    {"A4RE", 0x009899, Iram(0x3000), None},
    {"AGFJ", 0x0181BC, None, None},
    {"ASYJ", 0x00F2CC, Bwram(0x7FFE), Bwram(0x7FFC)},
    {"AX2J", 0x00D675, None, None},
    {"A4WJ", 0xC048BE, None, None},
    {"AHJJ", 0xC1002A, Bwram(0x0806), Bwram(0x0808)},
};

// I-RAM addresses index RegRAM directly, because that area holds the bus range $3000-$37FF at its
// own addresses.
uint8_t* WatchedByte(const SWatch& w)
{
    switch (w.kind) {
    case WatchIram: return Memory.RegRAM + w.address;
    case WatchSram: return Memory.SRAM + w.address;
    default: return nullptr;
    }
}

// The host address the SA-1 read map gives for a bus address; null where the
// block is no plain memory (no SA-1 map was built for this image).
uint8_t* SA1HostAddress(uint32_t address)
{
    // The entry is picked by the upper address bits. Values up to BlockLast are codes for special
    // blocks; larger ones are host bases to which the low 16 bits of the bus address are added.
    const uintptr_t e = SA1.ReadMap[(address >> TAV_BLOCK_SHIFT) & 0xFFF];
    if (e <= BlockLast)
        return nullptr;
    return reinterpret_cast<uint8_t*>(e + (address & 0xFFFF));
}

bool TitleIs(const char* title) { return std::strcmp(Memory.CartName, title) == 0; }

bool TitleBegins(const char* text) { return std::strncmp(Memory.CartName, text, std::strlen(text)) == 0; }

}  // namespace

// Works on CartName with its padding removed. Each field is first set to its normal value, here or
// in InitROM, so no fix survives into the next image.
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

    const uint8_t* maker = ROM + (HiROM ? HiRomHeader : LoRomHeader);
    if ((maker[0] == 'D' && maker[1] == 'E') || TitleIs("SUPER FORMATION SOCCE") || TitleIs("HOOK") ||
        TitleIs("SUPER EMPIRE STRIKES") || TitleIs("SUPER SOCCER"))
        IAPU.ClocksPerCycle = 17;

    if (TitleIs("EARTHWORM JIM 2") || TitleIs("ULTIMATE KOMBAT 3") || TitleBegins("MORTAL KOMBAT 3"))
        IAPU.ClocksPerCycle = 30;

    Settings.BG3ScrollFix = TitleIs("STAR FOX") || TitleIs("STAR WING");
    Settings.GsuTimeSliceFix = TitleIs("FX SKIING NINTENDO 96") || TitleIs("DIRT RACER");
    Settings.TimerIrqFix = TitleIs("CHUCK ROCK");

    SA1.IdleAddress = nullptr;
    SA1.WatchedByte1 = nullptr;
    SA1.WatchedByte2 = nullptr;
    for (const SSA1IdleLoop& loop : SA1IdleLoops) {
        if (std::strcmp(ROMId, loop.code) != 0)
            continue;
        SA1.IdleAddress = SA1HostAddress(loop.idle);
        SA1.WatchedByte1 = WatchedByte(loop.first);
        SA1.WatchedByte2 = WatchedByte(loop.second);
    }
}

// ---------------------------------------------------------------------------
// Information line pieces.

namespace {

const char* const Contents[3] = {"ROM", "ROM+RAM", "ROM+RAM+BAT"};
const char* const Coprocessors[16] = {"DSP1",     "SuperFX",  "OBC1",     "SA-1",        "S-DD1",    "CoPro#5",
                                      "CoPro#6",  "CoPro#7",  "CoPro#8",  "CoPro#9",     "CoPro#10", "CoPro#11",
                                      "CoPro#12", "CoPro#13", "CoPro#14", "CoPro-Custom"};

}  // namespace

const char* CMemory::TVStandard() { return Settings.PalTiming ? "PAL" : "NTSC"; }

const char* CMemory::Speed() { return (MapModeByte & 0x10) ? "120ns" : "200ns"; }

// Derived from the mask, not the code: 0x1FFF gives 8Kb, and mask 0 gives 1 >> 10 = 0Kb.
const char* CMemory::StaticRAMSize()
{
    static char text[16];
    if (SramSizeCode > 16)
        return "Corrupt";
    std::snprintf(text, sizeof(text), "%dKb", (static_cast<int>(SramAddressMask) + 1) >> 10);
    return text;
}

const char* CMemory::MapType() { return HiROM ? "HiROM" : "LoROM"; }

const char* CMemory::MapMode()
{
    static char text[4];
    std::snprintf(text, sizeof(text), "%02x", MapModeByte & 0xEF);
    return text;
}

const char* CMemory::KartContents()
{
    static char text[32];
    if (CartTypeByte == 0)
        return "ROM only";
    // Type 0x13 gives 3 % 3 = 0, ROM, and coprocessor 1, so the text is ROM+SuperFX.
    const char* contents = Contents[(CartTypeByte & 0x0F) % 3];
    if ((CartTypeByte & 0x0F) > 2) {
        std::snprintf(text, sizeof(text), "%s+%s", contents, Coprocessors[CartTypeByte >> 4]);
        return text;
    }
    return contents;
}

const char* CMemory::Size()
{
    static char text[16];
    if (RomSizeCode < 7 || RomSizeCode > 30)
        return "Corrupt";
    std::snprintf(text, sizeof(text), "%dMbits", 1 << (RomSizeCode - 7));
    return text;
}

const char* CMemory::ROMID() { return ROMId; }

// ---------------------------------------------------------------------------
// Battery-RAM files.

uint32_t CMemory::SramBytes() const
{
    if (SramSizeCode == 0)
        return 0;
    // Code 3 means 8 KB and code 6 64 KB; anything above, the SuperFX's 16 included, means the
    // whole buffer.
    if (SramSizeCode <= 6)
        return 1024u << SramSizeCode;
    return TAV_SRAM_SIZE;
}

namespace {

constexpr int kMsgSramNotRead = 21, kMsgSramNotSaved = 22;

// Failures to read or write the battery RAM are said, naming the file and the reason.
void ReportSramFailure(int number, const char* filename, int error)
{
    const std::string text =
        std::string(number == kMsgSramNotRead ? "Battery RAM not read from " : "Battery RAM not saved to ") +
        (filename ? filename : "") + ": " + std::strerror(error);
    TavMessage(4, number, text.c_str());
}

}  // namespace

// True when the file was read or the cartridge has no battery RAM; false leaves the 0xAA fill. A
// file shorter than the RAM leaves the fill behind its bytes.
bool CMemory::LoadSRAM(const char* filename)
{
    const uint32_t size = SramBytes();
    std::memset(SRAM, 0xAA, TAV_SRAM_SIZE);
    SramForeign = false;
    if (size == 0)
        return true;
    if (!filename)
        return false;
    // A missing file is a first run and says nothing; anything else that
    // keeps the battery RAM from being read is reported. Only a plain file
    // is opened, so a pipe cannot hold up the start.
    struct stat st {};
    if (::stat(filename, &st) != 0) {
        if (errno != ENOENT)
            ReportSramFailure(kMsgSramNotRead, filename, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ReportSramFailure(kMsgSramNotRead, filename, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    FILE* file = std::fopen(filename, "rb");
    if (!file) {
        ReportSramFailure(kMsgSramNotRead, filename, errno);
        return false;
    }
    const size_t n = std::fread(SRAM, 1, TAV_SRAM_SIZE, file);
    std::fclose(file);
    // A file with a 512-byte header: 8704 bytes for 8 KB of RAM. The header is dropped by moving
    // the data down.
    if (n == size + 512)
        std::memmove(SRAM, SRAM + 512, size);
    return true;
}

// The new contents go to a temporary file beside the old one, which is
// replaced only once every byte is on disk: a failed save keeps the old one,
// and says so, since the game's battery RAM is then lost with this run.
bool CMemory::SaveSRAM(const char* filename)
{
    const uint32_t size = SramBytes();
    if (size == 0 || ImageFilename.empty())
        return true;
    if (!filename || !*filename) {
        ReportSramFailure(kMsgSramNotSaved, filename, ENOENT);
        return false;
    }
    // RAM that came from another cartridge's state must not replace this one's save; LoadSRAM
    // clears the mark.
    if (SramForeign) {
        const std::string text =
            std::string("Battery RAM not saved to ") + filename + ": it came from a freeze file of another cartridge";
        TavMessage(4, kMsgSramNotSaved, text.c_str());
        return false;
    }
    if (TavReplaceFile(filename, SRAM, size))
        return true;
    ReportSramFailure(kMsgSramNotSaved, filename, errno);
    return false;
}
