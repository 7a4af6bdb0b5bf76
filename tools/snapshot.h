// Save states: the field tables, the writer, the reader with its load
// fix-ups, and the SPC sound dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A save-state byte stream (the decompressed side of the gzip pipe, or any
// FILE* for tests and the fuzz target).
typedef FILE* STREAM;

// One entry of a field table. Kinds: 0 one integer of size 1, 2, 4 or 8
// bytes; 1 an array of size bytes; 2 of size 16-bit words; 3 of size 32-bit
// words. Integers and words are stored most significant byte first.
struct FreezeData {
    int32_t offset;
    int32_t size;
    int32_t type;
};
enum : int32_t { FREEZE_INT = 0, FREEZE_BYTES = 1, FREEZE_WORDS = 2, FREEZE_DWORDS = 3 };

constexpr int FreezeSize(int size, int type)
{
    switch (type) {
    case FREEZE_INT: return (size == 1 || size == 2 || size == 4 || size == 8) ? size : 0;
    case FREEZE_BYTES: return size;
    case FREEZE_WORDS: return size * 2;
    case FREEZE_DWORDS: return size * 4;
    default: return 0;
    }
}

// What a block carries in its filler, after the table's values: files
// written before it hold zeros there and older readers skip it, so a tail of
// zeros must give what a load gave before the tail existed.
typedef void (*SnapTailPack)(uint8_t* tail, int bytes);
typedef void (*SnapTailUnpack)(const uint8_t* tail, int bytes);

namespace snapshot {
// The format's integers, most significant byte first; the cursor moves past them.
inline void PutBE(uint8_t*& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        *out++ = uint8_t(v >> (8 * i));
}
inline uint64_t GetBE(const uint8_t*& in, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | *in++;
    return v;
}
inline void PutBE32(uint8_t*& out, uint32_t v) { PutBE(out, v, 4); }
inline uint32_t GetBE32(const uint8_t*& in) { return uint32_t(GetBE(in, 4)); }
}  // namespace snapshot

// A structured block: its table and the length it is written with (the
// packed values, then filler, of which the tail functions may use a part).
struct SnapBlock {
    const char* name;
    const FreezeData* fields;
    int count;
    int values;                            // bytes of packed values
    int length;                            // bytes of the block
    SnapTailPack pack_tail = nullptr;      // fills the filler (zeroed first)
    SnapTailUnpack unpack_tail = nullptr;  // after the values are unpacked
};
extern const SnapBlock SnapCPU, SnapRegisters, SnapPPU, SnapDMA, SnapAPU, SnapAPURegisters, SnapSoundData, SnapSA1,
    SnapSA1Registers;

// The format's version and its largest NAM buffer.
constexpr int TAV_SNAPSHOT_VERSION = 1;
constexpr int TAV_SNAPSHOT_NAME_BUFFER = 1024;

// Entry points.
bool TavLoadSnapshot(const char* filename);
bool TavUnfreezeGame(const char* filename);
// False when the stream cannot be opened or any write, the compression or
// the close fails; the previous file under that name then stays as it was.
bool TavFreezeGame(const char* filename);
bool Snapshot(const char* filename);
// The SPC dump of the sound processor; false on any failed write.
bool TavSPCDump(const char* filename);

// The format over a stream. Freeze is true when every byte was written.
bool Freeze(STREAM stream);
int Unfreeze(STREAM stream);
void FreezeStruct(STREAM stream, const char* name, void* record, const SnapBlock& block);
int FreezeBlock(STREAM stream, const char* name, const uint8_t* data, int length);
int UnfreezeStruct(STREAM stream, const char* name, void* record, const SnapBlock& block);
int UnfreezeBlock(STREAM stream, const char* name, uint8_t* buffer, int capacity);

// Packing of one table into a buffer and back (buffer of block.values bytes at least).
void PackFields(const void* record, const SnapBlock& block, uint8_t* out);
void UnpackFields(void* record, const SnapBlock& block, const uint8_t* in);

// Shared by both readers.
namespace snapshot {
// An 11-byte header kept from a block read that found another block's
// header; the next block read tests it instead of reading.
struct HeldHeader {
    bool held = false;
    char bytes[11] = {};
};
// Reads a block whose header starts with the name's characters (3 for the
// current format, 4 with the colon for the older one); 1 or -1. With held
// given the block is the first of an optional group, and 0 says it is
// absent: the stream ended where its header would start, or a whole header
// of another block came (kept in held). A header or data cut short is -1.
int ReadBlock(STREAM stream, const char* name, size_t name_length, uint8_t* buffer, int capacity,
              HeldHeader* held = nullptr);
// The decimal number at the start of text, at most max characters (after
// blanks and a sign, as atoi reads it); 0 when there is none.
long ParseDecimal(const char* text, size_t max);
// The decompressed bytes of a state file (the name completed as
// TavOpenSnapshotFile does). False, with the completed path and the reason in
// failure, when the file cannot be opened or its gzip stream does not
// decompress completely and cleanly. A file that is not gzip-compressed
// gives no bytes.
bool ReadStateFile(const char* filename, std::vector<uint8_t>& bytes, std::string& failure);
// Runs a reader over the bytes as a stream.
int ReadBytes(const std::vector<uint8_t>& bytes, int (*reader)(STREAM));
// VRA, RAM, SRA and FIL straight into the live memories, with names compared
// over name_length characters (3 or 4); 1, or the first block's failure.
// Battery RAM of a state of another cartridge is marked in Memory.SramForeign.
int ReadMemories(STREAM stream, size_t name_length, bool same_cartridge);
// Warns when the stored cartridge name is not the loaded one's; true when it is.
bool CheckName(const uint8_t* stored, size_t capacity);
// The debugger's stop, single step, breakpoints and frame advance in a
// loaded flag word belong to the session that wrote the state: a state
// resumes running. A machine that STP halted stays halted where it was; in
// a file written without that mark it halts again on that STP.
void DropSessionFlags();
// The sound group loaded (true) or absent (false).
void SoundGroupLoaded(bool loaded);
// Main-processor derived state.
void FixCPU();
// The last steps of both readers: the sound fix-up, the output unmuted after
// it when the sound group loaded, the main processor's derived state and the
// next scan-line event.
void FinishLoad(bool sound);
}  // namespace snapshot
