// Test support: the renderer's memories and the render harness.
#include "tests/support/render_harness.h"

#include <cstdio>
#include <cstring>

#include "gfx/tile.h"
#include "port/kvlib/kvlib.h"
#include "tests/support/machine_fixture.h"

namespace gfxtest {

// Lays out guard, data, guard, so 256 x 239 pixels of two bytes take 122368 + 8192 bytes. Data()
// pointers taken before a new call are no longer valid.
void GuardedBuffer::Allocate(size_t bytes)
{
    size_ = bytes;
    mem_.assign(bytes + 2 * kGuard, kFill);
    std::memset(Data(), 0, bytes);
}

bool GuardedBuffer::GuardsIntact() const
{
    for (size_t i = 0; i < kGuard; i++)
        if (mem_[i] != kFill || mem_[kGuard + size_ + i] != kFill)
            return false;
    return true;
}

// Passing an earlier result as h continues that hash over further bytes, as Checksum does. With n
// = 0 the result is h itself.
uint64_t Fnv1a(const uint8_t *p, size_t n, uint64_t h)
{
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Only the global pointers are exchanged; the contents of the old memories are neither copied nor
// changed. Objects that overlap in time must go in the reverse order of their creation, or a
// pointer to freed memory is put back.
RenderMemory::RenderMemory()
    : vram_(TAV_VRAM_SIZE, 0), regram_(TAV_REGRAM_SIZE, 0), cache2_(0x80000, 0), cache4_(0x40000, 0),
      cache8_(0x20000, 0), marks2_(4096, 0), marks4_(2048, 0), marks8_(1024, 0)
{
    savedVram_ = Memory.VRAM;
    savedRegRam_ = Memory.RegRAM;
    // The destructor restores by index, so this order, three caches and then three marks, must
    // match the one there.
    uint8_t *caches[6] = {IPPU.TileCache2, IPPU.TileCache4, IPPU.TileCache8,
                          IPPU.TileMarks2, IPPU.TileMarks4, IPPU.TileMarks8};
    std::memcpy(savedCaches_, caches, sizeof caches);
    Memory.VRAM = vram_.data();
    Memory.RegRAM = regram_.data();
    IPPU.TileCache2 = cache2_.data();
    IPPU.TileCache4 = cache4_.data();
    IPPU.TileCache8 = cache8_.data();
    IPPU.TileMarks2 = marks2_.data();
    IPPU.TileMarks4 = marks4_.data();
    IPPU.TileMarks8 = marks8_.data();
}

// The body runs before the vectors are freed, so the globals stop pointing at them in time.
RenderMemory::~RenderMemory()
{
    Memory.VRAM = savedVram_;
    Memory.RegRAM = savedRegRam_;
    IPPU.TileCache2 = savedCaches_[0];
    IPPU.TileCache4 = savedCaches_[1];
    IPPU.TileCache8 = savedCaches_[2];
    IPPU.TileMarks2 = savedCaches_[3];
    IPPU.TileMarks4 = savedCaches_[4];
    IPPU.TileMarks8 = savedCaches_[5];
}

// The initialiser list saves the old state before the body changes it. The member memory_ is also
// built before the body, so the reset and the register writes below already work on the harness's
// own memories.
RenderHarness::RenderHarness(const HarnessOptions &o)
    : opt_(o), savedSettings_(Settings), savedGfx_(GFX), savedClip_(pCurrentClip)
{
    Memory.FramesPerSecond = 60;
    tavtest::DefaultSettings();
    Settings.CheatsOn = 0;  // the frame's end would poke the cheats through a bus the harness does not map
    // Transparency brings 16-bit pixels with it, even when the options ask for 8.
    Settings.Sixteen = o.Sixteen || o.Transparency;
    Settings.Transparency = o.Transparency;
    Settings.HiRes = o.HiRes;
    Settings.DisplayFrameRate = 0;
    Settings.NoWindows = 0;
    Settings.Mode7Smoothing = 0;
    Settings.BG3ScrollFix = 0;
    Settings.SramSaveDelay = 30;
    Settings.APUEnabled = 0;

    const uint32_t w = o.HiRes ? 512 : 256, l = o.HiRes ? 478 : 239, bpp = Settings.Sixteen ? 2 : 1;
    Frame.Allocate(size_t(w) * l * bpp);
    SubFrame.Allocate(size_t(w) * l * bpp);
    MainDepth.Allocate(size_t(w) * l);
    SubDepth.Allocate(size_t(w) * l);
    // Wipes the whole context, so it has to come before the buffer pointers, the pitch and the
    // pixel format are set.
    GFX = SRenderContext();
    GFX.FrameBuffer = Frame.Data();
    GFX.SubFrameBuffer = SubFrame.Data();
    GFX.MainDepth = MainDepth.Data();
    GFX.SubDepth = SubDepth.Data();
    GFX.Pitch = w * bpp;
    TavSetRenderPixelFormat(0);
    TavResetPPU();
    TavGraphicsInit();
    // Full brightness, no forced blank: what every scene starts from. The
    // reset leaves forced blank on with a stored 0, so it takes two writes.
    Write(0x2100, 0x8F);
    Write(0x2100, 0x0F);
}

RenderHarness::~RenderHarness()
{
    // Needs the harness's context, so it comes before GFX is restored. The buffers and memory_ are
    // still alive here, as members go only after this body.
    TavGraphicsDeinit();
    Settings = savedSettings_;
    GFX = savedGfx_;
    pCurrentClip = savedClip_;
}

// Suits the ports that take their value in two writes, such as the scroll registers.
void RenderHarness::Write16(uint16_t address, uint16_t value)
{
    Write(address, uint8_t(value));
    Write(address, uint8_t(value >> 8));
}

void RenderHarness::PokeVram(uint32_t wordAddress, const std::vector<uint16_t> &words)
{
    // With 0x80 the address moves on by one word after a write to $2119, so each word must be sent
    // low byte first.
    Write(0x2115, 0x80);
    Write(0x2116, uint8_t(wordAddress));
    Write(0x2117, uint8_t(wordAddress >> 8));
    for (uint16_t w : words) {
        Write(0x2118, uint8_t(w));
        Write(0x2119, uint8_t(w >> 8));
    }
}

// The ports are fed whole words, so a range with odd ends is widened. For address 3 and two bytes,
// first is 2 and end is 5: the word at 2 keeps its low byte and gets bytes[0] as its high one, and
// the word at 4 gets bytes[1] and keeps its high byte.
void RenderHarness::PokeVramBytes(uint32_t byteAddress, const uint8_t *bytes, size_t n)
{
    std::vector<uint16_t> words;
    // Keep the bytes around an odd start or end as they are.
    const uint32_t first = byteAddress & ~1u, end = uint32_t(byteAddress + n);
    for (uint32_t a = first; a < end; a += 2) {
        uint8_t lo = memory_.Vram()[a & 0xFFFF], hi = memory_.Vram()[(a + 1) & 0xFFFF];
        if (a >= byteAddress && a < end)
            lo = bytes[a - byteAddress];
        if (a + 1 >= byteAddress && a + 1 < end)
            hi = bytes[a + 1 - byteAddress];
        words.push_back(uint16_t(lo | hi << 8));
    }
    PokeVram(first / 2, words);
}

void RenderHarness::PokeColour(uint8_t index, uint16_t bgr555)
{
    // Selecting the entry first also makes the next write to $2122 count as the low byte.
    Write(0x2121, index);
    Write(0x2122, uint8_t(bgr555));
    Write(0x2122, uint8_t(bgr555 >> 8));
}

// Rewrites the whole table, starting from its present contents so that the other sprites stay as
// they are. n must be 0 to 127: four bytes each in the first 512, then two bits each in the last
// 32.
void RenderHarness::PokeSprite(int n, int x, int y, int name, uint8_t attr, bool large)
{
    uint8_t oam[544];
    std::memcpy(oam, PPU.OAMData, sizeof oam);
    oam[4 * n] = uint8_t(x);
    oam[4 * n + 1] = uint8_t(y);
    oam[4 * n + 2] = uint8_t(name);
    oam[4 * n + 3] = uint8_t((attr & 0xFE) | ((name >> 8) & 1));
    uint8_t &hi = oam[512 + n / 4];
    const int shift = 2 * (n % 4);
    // The two bits are bit 8 of x and the size. Sprite 5 at x = -8 stores 0xF8 in byte 20, and
    // sets bit 2 of byte 513 for the ninth bit.
    hi = uint8_t((hi & ~(3 << shift)) | (((x >> 8) & 1) << shift) | ((large ? 2 : 0) << shift));
    Write(0x2102, 0);
    Write(0x2103, 0);
    for (uint8_t b : oam)
        Write(0x2104, b);
}

// Draws a frame and keeps a copy of it, so Pixel, Checksum and WritePng give the same frame size
// and pixels until the next call. Registers written by before keep their values afterwards.
void RenderHarness::RunFrame(const std::function<void(int)> &before)
{
    IPPU.DrawThisFrame = 1;
    TavStartScreenRefresh();
    // The line count is read anew for each line, so a register write in before can still change
    // the frame's height.
    for (int line = 0; line < PPU.VisibleLines; line++) {
        if (before)
            before(line);
        RenderLine(uint8_t(line));
    }
    TavEndScreenRefresh();
    width_ = IPPU.OutputWidth;
    height_ = IPPU.OutputHeight;
    const uint32_t bpp = Settings.Sixteen ? 2 : 1;
    captured_.assign(size_t(width_) * height_ * bpp, 0);
    // Rows lie GFX.Pitch bytes apart in the frame buffer but are packed without gaps in the copy,
    // which is why Pixel indexes by width_.
    for (uint32_t y = 0; y < height_; y++)
        std::memcpy(&captured_[size_t(y) * width_ * bpp], GFX.FrameBuffer + size_t(y) * GFX.Pitch,
                    size_t(width_) * bpp);
}

uint32_t RenderHarness::Pixel(uint32_t x, uint32_t y) const
{
    // No real pixel has this value, as they are 16 bits wide at most. Before the first RunFrame
    // the size is 0 x 0, so every position gives it.
    if (x >= width_ || y >= height_)
        return 0xFFFFFFFFu;
    if (Settings.Sixteen) {
        uint16_t v;
        std::memcpy(&v, &captured_[(size_t(y) * width_ + x) * 2], 2);
        return v;
    }
    return captured_[size_t(y) * width_ + x];
}

uint64_t RenderHarness::Checksum() const
{
    // The size is hashed as well, so equal bytes in another shape, such as 256 x 224 and 512 x
    // 112, give different input.
    uint64_t h = Fnv1a(captured_.data(), captured_.size());
    const uint32_t dims[2] = {width_, height_};
    return Fnv1a(reinterpret_cast<const uint8_t *>(dims), sizeof dims, h);
}

bool RenderHarness::GuardsIntact() const
{
    return Frame.GuardsIntact() && SubFrame.GuardsIntact() && MainDepth.GuardsIntact() && SubDepth.GuardsIntact();
}

namespace {

// Works on the reflected polynomial, low bit first. The final inversion is left to Chunk.
uint32_t Crc32(const uint8_t *p, size_t n, uint32_t c = 0xFFFFFFFFu)
{
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c;
}

// High byte first, the order PNG uses for its numbers.
void Put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(uint8_t(x >> s));
}

// The length counts the data alone, while the CRC covers the four type letters too. An empty chunk
// such as IEND still has both.
void Chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    Put32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, Crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace

// An uncompressed PNG (stored deflate blocks) for people to look at.
bool RenderHarness::WritePng(const std::string &path) const
{
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height_; y++) {
        // Each row starts with its filter type; 0 means the bytes are stored as they are.
        raw.push_back(0);
        for (uint32_t x = 0; x < width_; x++) {
            const uint32_t p = Pixel(x, y);
            uint32_t r, g, b;
            if (Settings.Sixteen) {
                GFX.DecomposePixel(p, r, g, b);
            } else {
                // An 8-bit pixel is an index, looked up in colour memory as it is now. Colours
                // changed during or after the frame therefore show with their latest value.
                const uint16_t c = PPU.CGRAM[p & 0xFF];
                r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
            }
            raw.push_back(KV_Expand5(r));
            raw.push_back(KV_Expand5(g));
            raw.push_back(KV_Expand5(b));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // Adler-32 over the unpacked bytes, which closes the zlib stream. Reducing at each byte keeps
    // both sums within 32 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block has a 16-bit length, so it holds 65535 bytes at most. A 256 x 224 picture has
    // 224 * 769 = 172256 bytes and takes blocks of 65535, 65535 and 41186. The flag byte is 1 on
    // the last one, and the length is followed by its complement, both low byte first.
    for (size_t i = 0; i < raw.size(); i += 65535) {
        const size_t n = raw.size() - i < 65535 ? raw.size() - i : 65535;
        z.push_back(i + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(i), raw.begin() + long(i + n));
    }
    Put32(z, (b << 16) | a);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, width_);
    Put32(ihdr, height_);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

}  // namespace gfxtest
