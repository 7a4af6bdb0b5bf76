// Save states: field tables built from the records' saved-field lists, the
// writer, the reader with its load fix-ups, and the SPC sound dump.
#include "tools/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "coproc/fxemu2.h"
#include "coproc/sa1.h"
#include "core/cpu.h"
#include "core/cpuexec.h"
#include "core/cpuops.h"
#include "core/cpuports.h"
#include "core/dma.h"
#include "core/globals.h"
#include "core/memmap.h"
#include "core/ppu.h"
#include "core/savefile.h"
#include "core/host.h"
#include "core/paths.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "tools/snaporig.h"

// ---------------------------------------------------------------------------
// Field tables

namespace {

// The largest table, the one for the PPU, needs 1139 entries. The builders run at compile time, so
// a list that outgrew this capacity would stop the build rather than write past the array.
constexpr int kMaxFields = 1200;

// Compile-time scratch list with room to spare. The order of the Add calls becomes the order of
// the fields in the stored block, which carries no field names, so moving a line in a saved-field
// list changes the format.
struct Builder {
    FreezeData e[kMaxFields]{};
    int n = 0;
    // Turns a size in bytes into a count of the kind's units: a 512-byte array of FREEZE_WORDS is
    // entered with size 256, while a FREEZE_INT of 4 bytes keeps size 4, its width.
    constexpr void Add(size_t offset, size_t bytes, int32_t type)
    {
        const size_t unit = type == FREEZE_WORDS ? 2 : type == FREEZE_DWORDS ? 4 : 1;
        e[n++] = {int32_t(offset), int32_t(bytes / unit), type};
    }
    // Sums FreezeSize over the used entries. The asserts below pin the result, so a changed field
    // width is caught even when the number of fields stays the same.
    constexpr int Values() const
    {
        int total = 0;
        for (int i = 0; i < n; i++)
            total += FreezeSize(e[i].size, e[i].type);
        return total;
    }
};

// The array sits in a struct because a function cannot return a bare array.
template <int N> struct Table {
    FreezeData e[N];
};
// Copies the first N entries into a table of exactly that length. N has to be the builder's own n:
// a smaller one would drop fields, a larger one would append empty entries.
template <int N> constexpr Table<N> Shrink(const Builder& b)
{
    Table<N> t{};
    for (int i = 0; i < N; i++)
        t.e[i] = b.e[i];
    return t;
}

// A field fits its kind: one fixed-width integer, or an array of elements of
// the kind's width.
template <class T> constexpr bool FitsKind(int32_t kind)
{
    using E = std::remove_all_extents_t<T>;
    // LoadInt and StoreInt handle widths of 1, 2 and 4 and take every other width as 8, so no
    // other size may reach them.
    constexpr bool fixed_width = sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8;
    constexpr bool integer = std::is_integral_v<T> || std::is_enum_v<T>;
    if (kind == FREEZE_INT)
        return !std::is_array_v<T> && integer && fixed_width;
    const size_t unit = kind == FREEZE_WORDS ? 2 : kind == FREEZE_DWORDS ? 4 : 1;
    // E has all dimensions removed, so a two-dimensional array passes too and is stored as one
    // flat run of elements.
    return std::is_array_v<T> && std::is_integral_v<E> && sizeof(E) == unit;
}

#define SNAP_KIND_INT FREEZE_INT
#define SNAP_KIND_BYTES FREEZE_BYTES
#define SNAP_KIND_WORDS FREEZE_WORDS
#define SNAP_KIND_DWORDS FREEZE_DWORDS

// Expects a type alias Rec and a Builder b in the scope where it is expanded. The check on the
// kind stops the build if a field's type no longer suits its entry.
#define SNAP_FIELD(f, k) \
    static_assert(FitsKind<decltype(Rec::f)>(SNAP_KIND_##k), #f " does not fit its kind"); \
    b.Add(offsetof(Rec, f), sizeof(Rec::f), SNAP_KIND_##k);
// Like SNAP_FIELD for a member of a nested record: Sub names the element type and base is the
// offset of that element within the outer record.
#define SNAP_SUBFIELD(f, k) \
    static_assert(FitsKind<decltype(Sub::f)>(SNAP_KIND_##k), #f " does not fit its kind"); \
    b.Add(base + offsetof(Sub, f), sizeof(Sub::f), SNAP_KIND_##k);
// Walks an array of records and lists the fields of one element completely before going on to the
// next. Element n begins at the array's offset plus n times the element size.
#define SNAP_RECORDS(arr, LIST) \
    for (size_t n = 0; n < std::extent_v<decltype(Rec::arr)>; n++) { \
        using Sub = std::remove_extent_t<decltype(Rec::arr)>; \
        const size_t base = offsetof(Rec, arr) + n * sizeof(Sub); \
        LIST(SNAP_SUBFIELD) \
    }
// Adds only element n of an array, where n is the counter of the enclosing SNAP_SLICES loop.
#define SNAP_SLICE(arr, k) \
    static_assert(FitsKind<std::remove_extent_t<decltype(Rec::arr)>>(SNAP_KIND_##k), #arr); \
    b.Add(offsetof(Rec, arr) + n * sizeof(std::remove_extent_t<decltype(Rec::arr)>), \
          sizeof(std::remove_extent_t<decltype(Rec::arr)>), SNAP_KIND_##k);
// Interleaves parallel arrays: with arrays A and B and a count of 2 the order is A[0], B[0], A[1],
// B[1], not all of A followed by all of B.
#define SNAP_SLICES(count, LIST) \
    for (size_t n = 0; n < (count); n++) { \
        LIST(SNAP_SLICE) \
    }

constexpr Builder kCpu = [] {
    Builder b;
    using Rec = SCpuRunState;
    TAV_CPU_SAVED_FIELDS(SNAP_FIELD)
    return b;
}();
constexpr Builder kRegisters = [] {
    Builder b;
    using Rec = SRegisterFile;
    TAV_REGISTERS_SAVED_FIELDS(SNAP_FIELD)
    return b;
}();
constexpr Builder kPpu = [] {
    Builder b;
    using Rec = SPpuState;
    TAV_PPU_SAVED_FIELDS(SNAP_FIELD, SNAP_RECORDS, SNAP_SLICES)
    return b;
}();
// There is no outer record here: the offsets count from the first channel, so the record passed
// along with this table must be the start of the whole DMA array.
constexpr Builder kDma = [] {
    Builder b;
    for (size_t n = 0; n < 8; n++) {
        using Sub = SDmaChannel;
        const size_t base = n * sizeof(Sub);
        TAV_DMA_SAVED_FIELDS(SNAP_SUBFIELD)
    }
    return b;
}();
constexpr Builder kApu = [] {
    Builder b;
    using Rec = SSoundUnit;
    TAV_APU_SAVED_FIELDS(SNAP_FIELD)
    return b;
}();
constexpr Builder kApuRegisters = [] {
    Builder b;
    using Rec = SSoundCpuRegs;
    TAV_APU_REGISTERS_SAVED_FIELDS(SNAP_FIELD)
    return b;
}();
constexpr Builder kSound = [] {
    Builder b;
    using Rec = SVoiceBank;
    TAV_SOUND_SAVED_FIELDS(SNAP_FIELD, SNAP_RECORDS)
    return b;
}();
constexpr Builder kSa1 = [] {
    Builder b;
    using Rec = SSA1State;
    TAV_SA1_SAVED_FIELDS(SNAP_FIELD)
    return b;
}();

// Counts, packed sizes and block lengths are fixed by the format.
static_assert(kCpu.n == 12 && kCpu.Values() == 33);
static_assert(kRegisters.n == 9 && kRegisters.Values() == 16);
static_assert(kPpu.n == 1139 && kPpu.Values() == 2625);
// Eight channels of 15 fields and 19 packed bytes each.
static_assert(kDma.n == 120 && kDma.Values() == 152);
static_assert(kApu.n == 11 && kApu.Values() == 221);
static_assert(kApuRegisters.n == 5 && kApuRegisters.Values() == 7);
static_assert(kSound.n == 236 && kSound.Values() == 984);
static_assert(kSa1.n == 9 && kSa1.Values() == 24);

constexpr auto kCpuTable = Shrink<kCpu.n>(kCpu);
constexpr auto kRegistersTable = Shrink<kRegisters.n>(kRegisters);
constexpr auto kPpuTable = Shrink<kPpu.n>(kPpu);
constexpr auto kDmaTable = Shrink<kDma.n>(kDma);
constexpr auto kApuTable = Shrink<kApu.n>(kApu);
constexpr auto kApuRegistersTable = Shrink<kApuRegisters.n>(kApuRegisters);
constexpr auto kSoundTable = Shrink<kSound.n>(kSound);
constexpr auto kSa1Table = Shrink<kSa1.n>(kSa1);

}  // namespace


const SnapBlock SnapCPU{"CPU", kCpuTable.e, kCpu.n, kCpu.Values(), 56, TavPackCPUTail, TavUnpackCPUTail};
const SnapBlock SnapRegisters{"REG", kRegistersTable.e, kRegisters.n, kRegisters.Values(), 16};
const SnapBlock SnapPPU{"PPU", kPpuTable.e, kPpu.n, kPpu.Values(), 2774, TavPackPPUTail, TavUnpackPPUTail};
const SnapBlock SnapDMA{"DMA", kDmaTable.e, kDma.n, kDma.Values(), 176, TavPackDMATail, TavUnpackDMATail};
const SnapBlock SnapAPU{"APU", kApuTable.e, kApu.n, kApu.Values(), 222};
const SnapBlock SnapAPURegisters{"ARE", kApuRegistersTable.e, kApuRegisters.n, kApuRegisters.Values(), 8};
// The voice block's filler: the voices' own part first, then the sound CPU's.
constexpr int kSoundTailVoices = 400;
void PackSoundTail(uint8_t* tail, int bytes)
{
    TavPackVoiceTail(tail, kSoundTailVoices);
    TavPackSoundCpuTail(tail + kSoundTailVoices, bytes - kSoundTailVoices);
}
void UnpackSoundTail(const uint8_t* tail, int bytes)
{
    TavUnpackVoiceTail(tail, kSoundTailVoices);
    TavUnpackSoundCpuTail(tail + kSoundTailVoices, bytes - kSoundTailVoices);
}
const SnapBlock SnapSoundData{"SOU", kSoundTable.e, kSound.n, kSound.Values(), 1500, PackSoundTail, UnpackSoundTail};
const SnapBlock SnapSA1{"SA1", kSa1Table.e, kSa1.n, kSa1.Values(), 36945, TavPackSA1Tail, TavUnpackSA1Tail};
const SnapBlock SnapSA1Registers{"SAR", kRegistersTable.e, kRegisters.n, kRegisters.Values(), 16};

// ---------------------------------------------------------------------------
// Packing

namespace {

uint64_t LoadInt(const uint8_t* p, int size)
{
    switch (size) {
    case 1: return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}
void StoreInt(uint8_t* p, int size, uint64_t v)
{
    switch (size) {
    case 1: *p = uint8_t(v); break;
    case 2: {
        uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
        break;
    }
    case 4: {
        uint32_t w = uint32_t(v);
        std::memcpy(p, &w, 4);
        break;
    }
    default: std::memcpy(p, &v, 8); break;
    }
}
using snapshot::GetBE;
using snapshot::PutBE;

}  // namespace

// The output needs room for all packed fields, as no bound is checked. Bytes after the last field
// are left alone, so the caller decides what the padding holds.
void PackFields(const void* record, const SnapBlock& block, uint8_t* out)
{
    const uint8_t* r = static_cast<const uint8_t*>(record);
    for (int i = 0; i < block.count; i++) {
        const FreezeData& f = block.fields[i];
        const uint8_t* p = r + f.offset;
        switch (f.type) {
        case FREEZE_INT: PutBE(out, LoadInt(p, f.size), f.size); break;
        case FREEZE_BYTES:
            std::memcpy(out, p, size_t(f.size));
            out += f.size;
            break;
        // For words and dwords f.size counts elements, not bytes, hence the stride of 2 or 4. Each
        // element is converted on its own, unlike the plain copy that does for bytes.
        case FREEZE_WORDS:
            for (int k = 0; k < f.size; k++)
                PutBE(out, LoadInt(p + 2 * k, 2), 2);
            break;
        case FREEZE_DWORDS:
            for (int k = 0; k < f.size; k++)
                PutBE(out, LoadInt(p + 4 * k, 4), 4);
            break;
        }
    }
}

// Walks the table in the same order as PackFields and must consume exactly what that wrote for
// each kind; a difference in one field would shift all those after it.
void UnpackFields(void* record, const SnapBlock& block, const uint8_t* in)
{
    uint8_t* r = static_cast<uint8_t*>(record);
    for (int i = 0; i < block.count; i++) {
        const FreezeData& f = block.fields[i];
        uint8_t* p = r + f.offset;
        switch (f.type) {
        case FREEZE_INT: StoreInt(p, f.size, GetBE(in, f.size)); break;
        case FREEZE_BYTES:
            std::memcpy(p, in, size_t(f.size));
            in += f.size;
            break;
        case FREEZE_WORDS:
            for (int k = 0; k < f.size; k++)
                StoreInt(p + 2 * k, 2, GetBE(in, 2));
            break;
        case FREEZE_DWORDS:
            for (int k = 0; k < f.size; k++)
                StoreInt(p + 4 * k, 4, GetBE(in, 4));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Blocks

int FreezeBlock(STREAM stream, const char* name, const uint8_t* data, int length)
{
    // A header is three letters, a colon, six digits and a colon, 11 characters as in
    // "CPU:000056:". A longer name or a length of seven digits gives another count, and the data
    // is then not written.
    if (std::fprintf(stream, "%s:%06d:", name, length) != 11)
        return 0;
    return int(std::fwrite(data, 1, size_t(length), stream));
}

void FreezeStruct(STREAM stream, const char* name, void* record, const SnapBlock& block)
{
    std::vector<uint8_t> buffer(size_t(block.length), 0);
    PackFields(record, block, buffer.data());
    if (block.pack_tail)
        block.pack_tail(buffer.data() + block.values, block.length - block.values);
    FreezeBlock(stream, name, buffer.data(), block.length);
}

// Reads at most max characters, so the text needs no terminator. It stops at the first non-digit
// and gives 0 when there is no digit: "000056:" yields 56. Overflow is not checked, so max must
// stay small; the calls here pass 7 and 5.
long snapshot::ParseDecimal(const char* text, size_t max)
{
    size_t i = 0;
    while (i < max && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < max && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < max && text[i] >= '0' && text[i] <= '9'; i++)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int snapshot::ReadBlock(STREAM stream, const char* name, size_t name_length, uint8_t* buffer, int capacity,
                        HeldHeader* held)
{
    char header[11];
    if (held && held->held) {
        std::memcpy(header, held->bytes, sizeof header);
        held->held = false;
    } else if (const size_t got = std::fread(header, 1, sizeof header, stream); got != sizeof header) {
        // An optional block is absent where the stream ends at a block
        // boundary; a header cut short is a cut file.
        return held && got == 0 && !std::ferror(stream) ? 0 : -1;
    }
    if (std::memcmp(header, name, name_length) != 0 || header[3] != ':') {
        // Another block's header: the optional block is absent, and the
        // header goes to the next block read.
        if (held && header[3] == ':') {
            std::memcpy(held->bytes, header, sizeof header);
            held->held = true;
            return 0;
        }
        return -1;
    }
    // Bytes 4-10: six digits and the colon, which ends the number.
    const long length = ParseDecimal(header + 4, 7);
    if (length <= 0)
        return -1;
    const size_t wanted = size_t(std::min<long>(length, capacity));
    if (std::fread(buffer, 1, wanted, stream) != wanted)
        return -1;
    // The surplus of a longer block is read and dropped; a block that
    // ends before its length is cut all the same.
    uint8_t scratch[4096];
    for (long rest = length - long(wanted); rest > 0;) {
        const size_t n = std::fread(scratch, 1, size_t(std::min<long>(rest, sizeof scratch)), stream);
        if (n == 0)
            return -1;
        rest -= long(n);
    }
    return 1;
}

// Without a holder a header that does not match is gone from the stream, so this suits blocks that
// must be present.
int UnfreezeBlock(STREAM stream, const char* name, uint8_t* buffer, int capacity)
{
    return snapshot::ReadBlock(stream, name, 3, buffer, capacity);
}

namespace {

int UnfreezeStructHeld(STREAM stream, const char* name, void* record, const SnapBlock& block,
                       snapshot::HeldHeader* held)
{
    // Bytes past a short stored block keep the record's own values.
    std::vector<uint8_t> buffer(size_t(block.length), 0);
    PackFields(record, block, buffer.data());
    const int rc = snapshot::ReadBlock(stream, name, 3, buffer.data(), block.length, held);
    if (rc == 1) {
        UnpackFields(record, block, buffer.data());
        // A stored block too short for the tail leaves it zero: not carried.
        if (block.unpack_tail)
            block.unpack_tail(buffer.data() + block.values, block.length - block.values);
    }
    return rc;
}

// Reads straight into the memory, so a block that breaks off may have overwritten part of it.
int UnfreezeRaw(STREAM stream, const char* name, uint8_t* memory, int size)
{
    if (!memory)
        return -1;
    return UnfreezeBlock(stream, name, memory, size);
}

}  // namespace

int snapshot::ReadMemories(STREAM stream, size_t name_length, bool same_cartridge)
{
    const struct {
        const char* name;
        uint8_t* memory;
        uint32_t size;
    } blocks[] = {
        {"VRA:", Memory.VRAM, TAV_VRAM_SIZE},
        {"RAM:", Memory.RAM, TAV_RAM_SIZE},
        {"SRA:", Memory.SRAM, TAV_SRAM_SIZE},
        {"FIL:", Memory.RegRAM, TAV_REGRAM_SIZE},
    };
    for (const auto& b : blocks) {
        if (!b.memory)
            return -1;
        // Battery RAM of another cartridge's state is never saved over this
        // cartridge's file; one of its own replaces it whole.
        const bool battery = b.memory == Memory.SRAM;
        if (battery && !same_cartridge)
            Memory.SramForeign = true;
        const int rc = ReadBlock(stream, b.name, name_length, b.memory, int(b.size));
        if (rc != 1)
            return rc;
        if (battery && same_cartridge)
            Memory.SramForeign = false;
    }
    return 1;
}

int UnfreezeStruct(STREAM stream, const char* name, void* record, const SnapBlock& block)
{
    return UnfreezeStructHeld(stream, name, record, block, nullptr);
}

// ---------------------------------------------------------------------------
// Load fix-ups and value checks shared by both readers

bool snapshot::CheckName(const uint8_t* stored, size_t capacity)
{
    const std::string name(reinterpret_cast<const char*>(stored),
                           strnlen(reinterpret_cast<const char*>(stored), capacity - 1));
    const char* loaded = Memory.ImageFilename.c_str();
    if (strcasecmp(name.c_str(), loaded) == 0)
        return true;
    if (strcasecmp(TavBasename(name.c_str()), TavBasename(loaded)) == 0)
        return true;
    TavMessage(2, 19, "Current loaded ROM image doesn't match that required by freeze-game file.");
    return false;
}

void snapshot::DropSessionFlags()
{
    CPU.RunFlags &= ~uint32_t(RUNFLAG_STOP | RUNFLAG_SINGLE_STEP | RUNFLAG_BREAKPOINTS | RUNFLAG_FRAME_ADVANCE);
    // STP's stop is the machine's: it stays stopped with its clock where it was.
    if (CPU.Stopped)
        CPU.RunFlags |= RUNFLAG_STOP;
}

void snapshot::SoundGroupLoaded(bool loaded)
{
    if (loaded) {
        // The sound stays muted until the voices are fixed up.
        TavAPUUnpackRegisters();
        TavAPURunAfterSnapshotLoad();
        Settings.APUEnabled = 1;
    } else {
        Settings.APUEnabled = 0;
        IAPU.Running = 0;
        TavSetSoundMute(true);
    }
}

void snapshot::FixCPU()
{
    ICPU.ProgramBank24 = uint32_t(Registers.PB) << 16;
    ICPU.DataBank24 = uint32_t(Registers.DB) << 16;
    TavSetPCBase(ICPU.ProgramBank24 + Registers.PC);
    UnpackStatus();
    ICPU.OpTable = OpcodeTableFor(Registers.P);  // X and Y keep their high bytes
}

void snapshot::FinishLoad(bool sound)
{
    TavFixSoundAfterSnapshotLoad();
    if (sound)
        TavSetSoundMute(false);
    FixCPU();
    TavFixHDMAAfterSnapshotLoad();
    TavRescheduleAfterSnapshotLoad();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Eight characters, followed in the file by a colon, four digits and a newline: 14 bytes, the
// amount Unfreeze reads at once.
constexpr char kSignature[] = "#!tavrix";

bool WriteRaw(STREAM stream, const char* name, const uint8_t* memory, int size)
{
    if (!memory)
        return false;
    return FreezeBlock(stream, name, memory, size) == size;
}

// A gzip child that died leaves our writes to a pipe without a reader: they
// must fail, not raise SIGPIPE. The signal is held back on this thread while
// the state is written and any raised is taken before it is let through.
class HoldSigpipe {
public:
    // Keeps the previous mask in old_, which the destructor needs both to restore it and to tell
    // whether SIGPIPE was already blocked.
    HoldSigpipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~HoldSigpipe()
    {
        sigset_t pending;
        sigpending(&pending);
        // If the caller had SIGPIPE blocked already, a pending one is left for the caller.
        // Otherwise it is taken here, since restoring the mask with it still pending would deliver
        // it. The zero timeout makes the wait return at once.
        if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    HoldSigpipe(const HoldSigpipe&) = delete;
    HoldSigpipe& operator=(const HoldSigpipe&) = delete;

private:
    sigset_t pipe_, old_;
};

}  // namespace

bool Freeze(STREAM stream)
{
    // The sound CPU's registers are packed only when a frame returns: before
    // the first one they would still be the reset's zeros.
    TavAPUPackRegisters();
    TavSetSoundMute(true);
    // The SuperFX travels in the register image, at GSU_STATE_OFFSET.
    if (Settings.HasSuperFX)
        TavSuperFXPreSaveState();
    for (Channel& ch : SoundData.voices) {
        ch.saved_history[0] = int16_t(ch.history[0]);
        ch.saved_history[1] = int16_t(ch.history[1]);
    }
    std::fprintf(stream, "%s:%04d\n", kSignature, TAV_SNAPSHOT_VERSION);

    // A name too long for the six-digit length is cut so the header stays 11 bytes.
    const char* name = Memory.ImageFilename.c_str();
    const int name_length = int(std::min<size_t>(std::strlen(name), 999998));
    std::fprintf(stream, "NAM:%06d:%.*s%c", name_length + 1, name_length, name, 0);

    FreezeStruct(stream, "CPU", &CPU, SnapCPU);
    FreezeStruct(stream, "REG", &Registers, SnapRegisters);
    FreezeStruct(stream, "PPU", &PPU, SnapPPU);
    FreezeStruct(stream, "DMA", DMA, SnapDMA);
    bool ok = WriteRaw(stream, "VRA", Memory.VRAM, int(TAV_VRAM_SIZE));
    ok = WriteRaw(stream, "RAM", Memory.RAM, int(TAV_RAM_SIZE)) && ok;
    ok = WriteRaw(stream, "SRA", Memory.SRAM, int(TAV_SRAM_SIZE)) && ok;
    ok = WriteRaw(stream, "FIL", Memory.RegRAM, int(TAV_REGRAM_SIZE)) && ok;

    if (Settings.APUEnabled) {
        FreezeStruct(stream, "APU", &APU, SnapAPU);
        FreezeStruct(stream, "ARE", &APURegisters, SnapAPURegisters);
        ok = WriteRaw(stream, "ARA", IAPU.RAM, int(APU_RAM_SIZE)) && ok;
        FreezeStruct(stream, "SOU", &SoundData, SnapSoundData);
    }
    if (Settings.HasSA1) {
        SA1Registers.PC = uint16_t(reinterpret_cast<uintptr_t>(SA1.PcPtr) - SA1.PcOrigin);
        SA1PackStatus();
        FreezeStruct(stream, "SA1", &SA1, SnapSA1);
        FreezeStruct(stream, "SAR", &SA1Registers, SnapSA1Registers);
    }
    // The mixer's block goes after the last group, where older readers stop.
    if (Settings.APUEnabled) {
        std::vector<uint8_t> mixer(static_cast<size_t>(TavMixerStateBytes()));
        TavPackMixerState(mixer.data(), int(mixer.size()));
        ok = WriteRaw(stream, "MIX", mixer.data(), int(mixer.size())) && ok;
    }
    TavSetSoundMute(false);
    if (Settings.HasSuperFX)
        TavSuperFXPostSaveState();
    return ok && std::fflush(stream) == 0 && !std::ferror(stream);
}

bool TavFreezeGame(const char* filename)
{
    // Declared first so that it is destroyed last: closing the file can still write to the pipe
    // and must happen with the signal held back.
    HoldSigpipe hold;
    STREAM stream;
    if (!TavOpenSnapshotFile(filename, false, &stream))
        return false;
    const bool written = Freeze(stream);
    // A state not written whole never replaces the one before it.
    return TavCloseSnapshotFile(stream, written) && written;
}

bool Snapshot(const char* filename) { return TavFreezeGame(filename); }

// ---------------------------------------------------------------------------
// Reader

int Unfreeze(STREAM stream)
{
    char signature[14];
    if (std::fread(signature, 1, sizeof signature, stream) != sizeof signature ||
        std::memcmp(signature, kSignature, 8) != 0)
        return -1;
    if (snapshot::ParseDecimal(signature + 9, 5) > TAV_SNAPSHOT_VERSION)
        return -2;

    uint8_t name[TAV_SNAPSHOT_NAME_BUFFER] = {};
    if (UnfreezeBlock(stream, "NAM", name, sizeof name) != 1)
        return -1;
    const bool same_cartridge = snapshot::CheckName(name, sizeof name);

    // The session's stop goes on only when it is the debugger's: one that
    // STP left is the session's machine's, not the loaded one's.
    const uint32_t flags = CPU.RunFlags & ~(CPU.Stopped ? uint32_t(RUNFLAG_STOP) : 0u);
    const uint32_t sa1_flags = SA1.Flags;
    const uint8_t apu_debug = APU.DebugFlags;
    TavReset();
    TavSetSoundMute(true);

    int rc;
    if ((rc = UnfreezeStruct(stream, "CPU", &CPU, SnapCPU)) != 1)
        return rc;
    snapshot::DropSessionFlags();
    TavFixCPUAfterSnapshotLoad();
    Memory.FixROMSpeed();
    CPU.RunFlags |= flags & (RUNFLAG_STOP | RUNFLAG_TRACE | RUNFLAG_SINGLE_STEP | RUNFLAG_FRAME_ADVANCE);
    if ((rc = UnfreezeStruct(stream, "REG", &Registers, SnapRegisters)) != 1)
        return rc;
    if ((rc = UnfreezeStruct(stream, "PPU", &PPU, SnapPPU)) != 1)
        return rc;
    TavFixPPUAfterSnapshotLoad();
    if ((rc = UnfreezeStruct(stream, "DMA", DMA, SnapDMA)) != 1)
        return rc;
    TavFixDMAAfterSnapshotLoad();
    if ((rc = snapshot::ReadMemories(stream, 3, same_cartridge)) != 1)
        return rc;

    snapshot::HeldHeader held;
    if ((rc = UnfreezeStructHeld(stream, "APU", &APU, SnapAPU, &held)) < 0)
        return rc;
    const bool sound = rc == 1;
    if (sound) {
        TavFixAPUAfterSnapshotLoad(apu_debug);
        if ((rc = UnfreezeStruct(stream, "ARE", &APURegisters, SnapAPURegisters)) != 1)
            return rc;
        if ((rc = UnfreezeRaw(stream, "ARA", IAPU.RAM, int(APU_RAM_SIZE))) != 1)
            return rc;
        if ((rc = UnfreezeStruct(stream, "SOU", &SoundData, SnapSoundData)) != 1)
            return rc;
        TavCheckVoicesAfterSnapshotLoad();
    }
    snapshot::SoundGroupLoaded(sound);

    if ((rc = UnfreezeStructHeld(stream, "SA1", &SA1, SnapSA1, &held)) < 0)
        return rc;
    if (rc == 1) {
        TavFixSA1FieldsAfterSnapshotLoad();
        if ((rc = UnfreezeStruct(stream, "SAR", &SA1Registers, SnapSA1Registers)) != 1)
            return rc;
        // A cartridge without an SA-1 keeps it stopped as the reset left it.
        if (Settings.HasSA1) {
            TavFixSA1AfterSnapshotLoad();
            SA1.Flags |= sa1_flags & RUNFLAG_TRACE;
        }
    }

    // The mixer's block, absent from older files: their echo starts silent.
    std::vector<uint8_t> mixer(size_t(TAV_MIXER_STATE_MAX), 0);
    if ((rc = snapshot::ReadBlock(stream, "MIX", 3, mixer.data(), int(mixer.size()), &held)) < 0)
        return rc;
    if (rc == 1 && sound)
        TavUnpackMixerState(mixer.data(), int(mixer.size()));

    snapshot::FinishLoad(sound);
    if (Settings.HasSuperFX)
        TavSuperFXPostLoadState();
    return 1;
}

bool snapshot::ReadStateFile(const char* filename, std::vector<uint8_t>& bytes, std::string& failure)
{
    bytes.clear();
    const std::string path = TavSnapshotPath(filename);
    // Only a plain file that opens reaches gzip, which would otherwise say
    // why it failed in its own words, and give an empty stream.
    int error = 0;
    uint8_t magic[2] = {};
    ssize_t got = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
        error = errno;
    } else {
        while ((got = ::read(fd, magic, sizeof magic)) < 0 && errno == EINTR) {
        }
        if (got < 0)
            error = errno;
        ::close(fd);
    }
    if (error) {
        failure = path + ": " + std::strerror(error);
        return false;
    }
    // A file that is not gzip-compressed holds nothing of either format.
    if (got != 2 || magic[0] != 0x1F || magic[1] != 0x8B)
        return true;

    STREAM stream;
    if (!TavOpenSnapshotFile(filename, true, &stream)) {
        failure = path + ": gzip could not be started";
        return false;
    }
    // Fifteen blocks of the longest length a header can give, and more.
    constexpr size_t kMaxBytes = size_t(16) << 20;
    uint8_t chunk[16384];
    bool large = false;
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) {
        if (bytes.size() + n > kMaxBytes) {
            large = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool read_error = std::ferror(stream) != 0;
    const bool clean = TavCloseSnapshotFile(stream);
    if (large)
        failure = path + ": larger than any freeze file";
    else if (read_error || !clean)
        failure = path + ": its gzip stream is cut or damaged";
    else
        return true;
    bytes.clear();
    return false;
}

int snapshot::ReadBytes(const std::vector<uint8_t>& bytes, int (*reader)(STREAM))
{
    // fmemopen refuses an empty buffer; a temporary file stands in for it.
    FILE* f = bytes.empty() ? std::tmpfile() : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (!f)
        return -1;
    const int rc = reader(f);
    std::fclose(f);
    return rc;
}

bool TavUnfreezeGame(const char* filename)
{
    // The file is decompressed whole before anything of it is applied: one
    // that cannot be read, or whose gzip stream is cut or damaged, changes
    // nothing.
    std::vector<uint8_t> bytes;
    std::string failure;
    if (!snapshot::ReadStateFile(filename, bytes, failure)) {
        TavMessage(4, 16, ("Freeze file not read from " + failure).c_str());
        return false;
    }
    // The older format first; a file it does not take is read again from
    // its start in this one.
    if (snapshot::ReadBytes(bytes, ReadOrigSnapshot) == 1)
        return true;
    const int rc = snapshot::ReadBytes(bytes, Unfreeze);
    const std::string path = TavSnapshotPath(filename);
    if (rc == -2)
        TavMessage(4, 14, ("Incompatable Tavrix freeze file format version: " + path).c_str());
    else if (rc != 1)
        TavMessage(4, 13, ("File not in Tavrix freeze format: " + path).c_str());
    return rc == 1;
}

bool TavLoadSnapshot(const char* filename) { return TavUnfreezeGame(filename); }

// ---------------------------------------------------------------------------
// SPC sound dump

bool TavSPCDump(const char* filename)
{
    if (!filename || !IAPU.RAM)
        return false;
    // The dump replaces an older file only once it is complete, as the saves do.
    static const char kSpcSignature[] = "SNES-SPC700 Sound File Data 0.10";
    static_assert(sizeof kSpcSignature == 33);
    std::vector<uint8_t> spc(256 + APU_RAM_SIZE + 128 + 64 + 64, 0);
    TavAPUPackRegisters();  // the live registers, also before the first frame
    TavSetSoundMute(true);
    std::memcpy(&spc[0], kSpcSignature, 32);
    const uint8_t registers[7] = {
        uint8_t(APURegisters.PC), uint8_t(APURegisters.PC >> 8), uint8_t(APURegisters.YA),
        uint8_t(APURegisters.X),  uint8_t(APURegisters.YA >> 8), APURegisters.P,
        APURegisters.S,
    };
    std::memcpy(&spc[37], registers, sizeof registers);
    uint8_t* out = &spc[256];
    std::memcpy(out, IAPU.RAM, APU_RAM_SIZE);
    out += APU_RAM_SIZE;
    std::memcpy(out, APU.DSPRegisters, 128);
    std::memcpy(out + 128, APU.RamUnderIpl, 64);
    std::memcpy(out + 192, APU.RamUnderIpl, 64);
    TavSetSoundMute(false);
    return TavReplaceFile(filename, spc.data(), spc.size());
}
