// Reader of the older save-state format: each block is a raw little-endian
// image of a record of that time, copied field by field into today's records.
#include "tools/snaporig.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "core/host.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "tools/snapshot.h"

namespace {

// Loads a save state in the older format into the machine's global records. ReadOrigSnapshot takes
// the blocks in file order: the CPU, PPU, DMA and voice blocks land in an Image first, and a Copy
// function moves values from fixed byte offsets into the live record, while the large memories are
// read in place. Block reading, the name check and the closing fix-ups are shared with the current
// format's reader through the snapshot namespace. Order matters: the reset waits for the header
// checks, and the last fix-ups need the registers already loaded.
constexpr int kNewestVersion = 4;
constexpr int kCpuImage = 72;
constexpr int kPpuImage = 3124;
constexpr int kDmaImage = 192;
constexpr int kApuImage = 224;
constexpr int kApuRegistersImage = 8;
// 48 bytes of shared state plus 8 voices of 8352 bytes: 48 + 66816 = 66864.
constexpr int kSoundImage = 66864;
constexpr int kVoiceImage = 8352;

// The sound unit and the SPC700 registers were saved in today's layout.
static_assert(sizeof(SSoundUnit) == kApuImage);
static_assert(sizeof(SSoundCpuRegs) == kApuRegistersImage);
static_assert(std::endian::native == std::endian::little, "record images are copied as they are");

// An image buffer read by position; bytes past the stored block are zero.
struct Image {
    std::vector<uint8_t> b;
    explicit Image(int size) : b(size_t(size), 0) {}
    uint8_t* data() { return b.data(); }
    int size() const { return int(b.size()); }
    uint8_t U8(size_t at) const { return b[at]; }
    // The accessors do not check the position, so at + 1 here, and at + 3 in U32, must stay below
    // the size the image was built with.
    uint16_t U16(size_t at) const { return uint16_t(b[at] | b[at + 1] << 8); }
    uint32_t U32(size_t at) const { return uint32_t(U16(at)) | uint32_t(U16(at + 2)) << 16; }
    void Put16(size_t at, uint16_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
};

// The name is four characters with its colon, as "CPU:". A stored block longer than the image is
// cut to fit and its surplus skipped, so the stream stands at the next header. The result 0, for
// an absent block, can only come back when held is given.
int Read(FILE* stream, const char* name, Image& image, snapshot::HeldHeader* held = nullptr)
{
    return snapshot::ReadBlock(stream, name, 4, image.data(), image.size(), held);
}
// Reads straight into live memory, so a stored block shorter than size leaves the remaining bytes
// as they were, not zero as in an Image.
int ReadRaw(FILE* stream, const char* name, uint8_t* memory, int size)
{
    if (!memory)
        return -1;
    return snapshot::ReadBlock(stream, name, 4, memory, size);
}

void CopyCPU(const Image& c, int version)
{
    CPU.RunFlags = c.U32(0);
    CPU.SkipNextBranch = c.U8(12);
    CPU.NmiLineActive = c.U8(13);
    CPU.IrqSources = c.U8(14);
    CPU.InWai = c.U8(15);
    CPU.EventKind = c.U8(17);
    // Version 3 has the clock values in 16-bit slots; any other version takes them from the 32-bit
    // slots at 48 to 64. The two cycle counts are signed and must be widened through int16_t: a
    // stored 0xFFFE is -2, not 65534.
    if (version == 3) {
        CPU.CycleCount = int16_t(c.U16(4));
        CPU.EventCycle = int16_t(c.U16(6));
        CPU.VLine = c.U16(10);
        CPU.FetchCost = c.U16(28);
        CPU.FetchCost2 = c.U16(30);
    } else {
        CPU.CycleCount = int32_t(c.U32(48));
        CPU.EventCycle = int32_t(c.U32(52));
        CPU.VLine = int32_t(c.U32(56));
        CPU.FetchCost = int32_t(c.U32(60));
        CPU.FetchCost2 = int32_t(c.U32(64));
    }
    CPU.HighBankRomCost = c.U16(32);
}

void CopyPPU(Image& p, int version)
{
    // Version 2 kept the name select as a small number and the name base at half scale. Both are
    // rewritten inside the image, before the reads at 2478 and 3116 below, so those serve every
    // version. A select of 3 becomes 3 << 13 = 0x6000, and a base of 0x2000 becomes 0x4000.
    if (version == 2) {
        p.Put16(3116, uint16_t(p.U8(2477) << 13));
        p.Put16(2478, uint16_t(p.U16(2478) * 2));
    }
    PPU.BGMode = p.U8(0);
    PPU.BG3Priority = p.U8(1);
    PPU.Brightness = p.U8(2);
    PPU.VramIncrementHigh = p.U8(4);
    PPU.VramIncrement = p.U8(5);
    PPU.VramAddress = p.U16(6);
    PPU.VramRemapMask = p.U16(8);
    PPU.VramRemapCount = p.U16(10);
    PPU.VramRemapShift = p.U16(12);
    for (size_t n = 0; n < 4; n++) {
        // Offsets advance 22 bytes per layer from the first value used, not from a record start.
        // Layer 3 begins at 86 and its MapSize fills bytes 98 and 99, short of the next field at
        // 102.
        const size_t at = 20 + 22 * n;
        SBgLayer& bg = PPU.BG[n];
        bg.MapAddress = p.U16(at);
        bg.VOffset = p.U16(at + 2);
        bg.HOffset = p.U16(at + 4);
        bg.LargeTiles = p.U8(at + 8);
        bg.TileAddress = p.U16(at + 10);
        bg.MapSize = p.U16(at + 12);
    }
    PPU.CgramWritePhase = p.U8(102);
    for (size_t c = 0; c < 256; c++)
        PPU.CGRAM[c] = p.U16(104 + 2 * c);
    PPU.FirstSpriteIndex = p.U8(616);
    for (size_t n = 0; n < 128; n++) {
        const size_t at = 618 + 14 * n;
        SSpriteAttr& s = PPU.OBJ[n];
        // Signed, so that a sprite partly off the left edge keeps its place: 0xFFF8 is -8.
        s.HPos = int16_t(p.U16(at));
        s.VPos = p.U16(at + 2);
        s.Name = p.U16(at + 4);
        s.VFlip = p.U8(at + 6);
        s.HFlip = p.U8(at + 7);
        s.Priority = p.U8(at + 8);
        s.Palette = p.U8(at + 9);
        s.Size = p.U8(at + 10);
    }
    PPU.OamPriorityRotation = p.U8(2424);
    PPU.OAMAddr = p.U16(2426);
    PPU.OamWritePhase = p.U8(2428);
    PPU.SpareWord = p.U16(2430);
    PPU.IrqVLine = p.U16(2432);
    PPU.IrqHPos = p.U16(2434);
    PPU.LatchedV = p.U16(2436);
    PPU.LatchedH = p.U16(2438);
    PPU.HCounterReadPhase = p.U8(2440);
    PPU.VCounterReadPhase = p.U8(2441);
    PPU.BeamLatched = p.U8(2442);
    PPU.M7A = int16_t(p.U16(2444));
    PPU.M7B = int16_t(p.U16(2446));
    PPU.M7C = int16_t(p.U16(2448));
    PPU.M7D = int16_t(p.U16(2450));
    PPU.M7X = int16_t(p.U16(2452));
    PPU.M7Y = int16_t(p.U16(2454));
    PPU.Port1SerialIndex = p.U8(2456);
    PPU.Port2SerialIndex = p.U8(2457);
    PPU.CgramAddress = p.U8(2458);
    PPU.FixedRed = p.U8(2459);
    PPU.FixedGreen = p.U8(2460);
    PPU.FixedBlue = p.U8(2461);
    PPU.OamAddrReload = p.U16(2462);
    PPU.VisibleLines = p.U16(2464);
    PPU.WramAddress = p.U32(2468);
    PPU.ForcedBlank = p.U8(2473);
    PPU.ObjSizePair = p.U8(2476);
    PPU.OBJNameBase = p.U16(2478);
    PPU.OamReadPhase = p.U8(2481);
    // The length comes from today's array, while the next field is fixed at 3026. The space
    // between is 544 bytes, the size of SNES sprite memory (512 + 32).
    std::memcpy(PPU.OAMData, p.data() + 2482, sizeof PPU.OAMData);
    PPU.VIrqEnabled = p.U8(3026);
    PPU.HIrqEnabled = p.U8(3027);
    PPU.HIrqCycle = int16_t(p.U16(3028));
    PPU.MosaicSize = p.U8(3030);
    std::memcpy(PPU.MosaicOn, p.data() + 3031, sizeof PPU.MosaicOn);
    PPU.M7HFlip = p.U8(3035);
    PPU.M7VFlip = p.U8(3036);
    PPU.M7Repeat = p.U8(3037);
    PPU.W1Left = p.U8(3038);
    PPU.W1Right = p.U8(3039);
    PPU.W2Left = p.U8(3040);
    PPU.W2Right = p.U8(3041);
    // Five byte arrays of six lie back to back: WindowLogic ends at 3089 and W1Enable starts at
    // 3090.
    for (size_t n = 0; n < 6; n++) {
        PPU.WindowLogic[n] = p.U8(3084 + n);
        PPU.W1Enable[n] = p.U8(3090 + n);
        PPU.W2Enable[n] = p.U8(3096 + n);
        PPU.W1Inside[n] = p.U8(3102 + n);
        PPU.W2Inside[n] = p.U8(3108 + n);
    }
    PPU.CgramReadPhase = p.U8(3115);
    PPU.OBJNameSelect = p.U16(3116);
    PPU.Mode7MatrixStale = p.U8(3118);
    PPU.MultiTapIndex = p.U8(3119);
}

void CopyDMA(const Image& d)
{
    for (size_t n = 0; n < 8; n++) {
        // Bytes 5 and 11 of a channel are skipped; they pad the 16-bit values to even offsets.
        // Channel 7 starts at 168 and its last byte read is 189, inside the 192.
        const size_t at = 24 * n;
        SDmaChannel& c = DMA[n];
        c.BToA = d.U8(at);
        c.FixedA = d.U8(at + 1);
        c.DecrementA = d.U8(at + 2);
        c.Mode = d.U8(at + 3);
        c.ABank = d.U8(at + 4);
        c.AAddress = d.U16(at + 6);
        c.TableAddress = d.U16(at + 8);
        c.BAddress = d.U8(at + 10);
        c.Count = d.U16(at + 12);
        c.Indirect = d.U8(at + 14);
        c.IndirectAddress = d.U16(at + 16);
        c.IndirectBank = d.U8(at + 18);
        c.Once = d.U8(at + 19);
        c.LineCounter = d.U8(at + 20);
        c.TransferNow = d.U8(at + 21);
    }
}

void CopySound(const Image& s)
{
    // The 48 bytes of shared state were saved in today's layout.
    static_assert(offsetof(SVoiceBank, voices) == 48);
    std::memcpy(&SoundData, s.b.data(), 48);
    for (size_t n = 0; n < 8; n++) {
        // Voice 7 starts at 48 + 7 * 8352 = 58512. Within a voice, the 8192 bytes from 20 to 8211
        // have no counterpart copied here, hence the jump from phase to loop_flag.
        const size_t at = 48 + kVoiceImage * n;
        Channel& ch = SoundData.voices[n];
        ch.state = int32_t(s.U32(at));
        ch.sound_type = int32_t(s.U32(at + 4));
        ch.vol_left = int16_t(s.U16(at + 8));
        ch.vol_right = int16_t(s.U16(at + 10));
        ch.pitch_hz = s.U32(at + 12);
        ch.phase = s.U32(at + 16);
        ch.loop_flag = s.U8(at + 8212);
        ch.height = int32_t(s.U32(at + 8216));
        ch.level_left = int16_t(s.U16(at + 8220));
        ch.level_right = int16_t(s.U16(at + 8222));
        ch.target = int16_t(s.U16(at + 8224));
        ch.env_error = s.U32(at + 8228);
        ch.env_step = s.U32(at + 8232);
        ch.direction = int32_t(s.U32(at + 8236));
        ch.attack_ms = s.U32(at + 8240);
        ch.decay_ms = s.U32(at + 8244);
        ch.sustain_ms = s.U32(at + 8248);
        ch.release_ms = s.U32(at + 8252);
        ch.sustain_level = s.U32(at + 8256);
        ch.sample = int16_t(s.U16(at + 8260));
        for (size_t k = 0; k < 16; k++)
            ch.decoded[k] = int16_t(s.U16(at + 8262 + 2 * k));
        ch.saved_history[0] = int16_t(s.U16(at + 8294));
        ch.saved_history[1] = int16_t(s.U16(at + 8296));
        ch.source_number = s.U16(at + 8298);
        ch.end_block = s.U8(at + 8300);
        ch.decode_pending = s.U8(at + 8301);
        ch.block_address = s.U32(at + 8304);
        ch.sample_index = s.U32(at + 8308);
        ch.mode = int32_t(s.U32(at + 8316));
    }
}

}  // namespace

// Returns before TavReset leave the machine's records as they were. A failure after it returns
// with the blocks read so far applied and the sound still muted.
int ReadOrigSnapshot(FILE* stream)
{
    char signature[14];
    if (std::fread(signature, 1, sizeof signature, stream) != sizeof signature ||
        std::memcmp(signature, "#!pelkan", 8) != 0)
        return -1;
    // The 14 bytes are the 8-character signature, a separator, then the version from byte 9;
    // parsing stops at the first character that is not a digit, so "0003" and a newline give 3.
    const long version = snapshot::ParseDecimal(signature + 9, 5);
    if (version > kNewestVersion)
        return -2;

    // Zero-filled so that a name shorter than the buffer is terminated.
    uint8_t name[TAV_SNAPSHOT_NAME_BUFFER] = {};
    if (snapshot::ReadBlock(stream, "NAM:", 4, name, sizeof name) != 1)
        return -1;
    // Nothing here is used, but blocks are read in sequence, so this one must be consumed to reach
    // "CPU:".
    uint8_t unused[65];
    if (snapshot::ReadBlock(stream, "HiR:", 4, unused, sizeof unused) != 1)
        return -1;
    // A mismatch shows a message and the load goes on; the result only decides in ReadMemories
    // whether the battery RAM counts as this cartridge's own.
    const bool same_cartridge = snapshot::CheckName(name, sizeof name);

    // Taken before the reset, because the whole APU record is later overwritten from the file; the
    // fix-up after that copy receives this session's value.
    const uint8_t apu_debug = APU.DebugFlags;
    TavReset();
    TavSetSoundMute(true);

    int rc;
    Image cpu(kCpuImage);
    if ((rc = Read(stream, "CPU:", cpu)) != 1)
        return rc;
    CopyCPU(cpu, int(version));
    // Must follow CopyCPU, which has just brought in the file's RunFlags with any stop or stepping
    // bits of the session that saved it.
    snapshot::DropSessionFlags();
    TavFixCPUAfterSnapshotLoad();
    Memory.FixROMSpeed();

    // Sized and copied whole by today's record, so SRegisterFile's layout has to stay that of the
    // stored block.
    Image reg(int(sizeof(SRegisterFile)));
    if ((rc = Read(stream, "REG:", reg)) != 1)
        return rc;
    std::memcpy(&Registers, reg.data(), sizeof Registers);

    Image ppu(kPpuImage);
    if ((rc = Read(stream, "PPU:", ppu)) != 1)
        return rc;
    CopyPPU(ppu, int(version));
    TavFixPPUAfterSnapshotLoad();

    Image dma(kDmaImage);
    if ((rc = Read(stream, "DMA:", dma)) != 1)
        return rc;
    CopyDMA(dma);
    TavFixDMAAfterSnapshotLoad();

    if ((rc = snapshot::ReadMemories(stream, 4, same_cartridge)) != 1)
        return rc;
    if (Settings.HasSA1)
        TavSA1ApplyBankRegisters();  // the file's register image holds the bank registers

    Image apu(kApuImage);
    snapshot::HeldHeader held;
    // The sound group is optional. With held given, a stream that ends here or another block's
    // header yields 0, which is no failure; once "APU:" is present, the three blocks after it are
    // required.
    if ((rc = Read(stream, "APU:", apu, &held)) < 0)
        return rc;
    const bool sound = rc == 1;
    if (sound) {
        std::memcpy(&APU, apu.data(), sizeof APU);
        TavFixAPUAfterSnapshotLoad(apu_debug);
        Image are(kApuRegistersImage);
        if ((rc = Read(stream, "ARE:", are)) != 1)
            return rc;
        std::memcpy(&APURegisters, are.data(), sizeof APURegisters);
        if ((rc = ReadRaw(stream, "ARA:", IAPU.RAM, int(APU_RAM_SIZE))) != 1)
            return rc;
        Image sou(kSoundImage);
        if ((rc = Read(stream, "SOU:", sou)) != 1)
            return rc;
        CopySound(sou);
        TavCheckVoicesAfterSnapshotLoad();
    }
    // Without the group this turns the APU off. With it, the sound CPU's registers are unpacked,
    // so "ARE:" must already be copied.
    snapshot::SoundGroupLoaded(sound);
    // Rebuilds the bank bases, program pointer, status and opcode table from Registers, and lifts
    // the mute only when sound was loaded.
    snapshot::FinishLoad(sound);
    return 1;
}

// A file that is not gzip-compressed reads as empty bytes, so the signature check fails and the
// result is false. The failure text is dropped here; TavUnfreezeGame does its own read and
// reports.
bool TavLoadOrigSnapshot(const char* filename)
{
    std::vector<uint8_t> bytes;
    std::string failure;
    return snapshot::ReadStateFile(filename, bytes, failure) && snapshot::ReadBytes(bytes, ReadOrigSnapshot) == 1;
}
