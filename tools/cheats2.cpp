// The cheat list and its .cht file.
#include "tools/cheats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/globals.h"
#include "core/memmap.h"
#include "core/savefile.h"

namespace {
// Keeps the list of cheats, patches their bytes into memory and takes them out again, and moves
// the list to and from a file of 28-byte records. The first Cheat.count entries are the live ones,
// and calls with an index beyond them do nothing. Adding or loading only fills entries; memory
// changes when a cheat is applied. Each entry carries the byte it replaced, which is what makes
// removal possible.
constexpr size_t RECORD = 28;

// Plain blocks are patched directly (ROM too, with no bus cost); handler
// blocks go through the bus write.
void Poke(uint32_t address, uint8_t value)
{
    // The mask keeps the index inside the map even for an address above 24 bits.
    uintptr_t entry = Memory.ReadMap[(address >> TAV_BLOCK_SHIFT) & (TAV_BLOCKS - 1)];
    // Values above BlockLast are host base pointers, to which the low 16 address bits are added.
    if (entry > BlockLast)
        *reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF)) = value;
    else
        TavSetByte(value, address);
}
}  // namespace

void TavInitCheatData()
{
    Cheat.ram = Memory.RAM;
    Cheat.register_image = Memory.RegRAM;
    Cheat.battery_ram = SRAM;
}

void TavAddCheat(uint8_t, uint8_t save_current, uint32_t address, uint8_t value)
{
    if (Cheat.count >= MAX_CHEATS)
        return;
    SCheatEntry& e = Cheat.entries[Cheat.count];
    // A reused slot starts clean: nothing of a former entry carries over.
    memset(&e, 0, sizeof e);
    e.address = address;
    e.value = value;
    e.enabled = 1;
    if (save_current) {
        e.saved_value = TavGetByte(address);
        e.saved = 1;
    }
    Cheat.count++;
}

void TavApplyCheat(uint32_t index)
{
    if (index >= Cheat.count)
        return;
    SCheatEntry& e = Cheat.entries[index];
    // Only the first apply captures the old byte. If memory held 03 and the cheat writes 63, a
    // second capture would save 63 and the 03 would be lost.
    if (!e.saved)
        e.saved_value = TavGetByte(e.address);
    Poke(e.address, e.value);
    e.saved = 1;
}

void TavRemoveCheat(uint32_t index)
{
    if (index >= Cheat.count)
        return;
    SCheatEntry& e = Cheat.entries[index];
    if (e.saved)
        Poke(e.address, e.saved_value);
}

void TavApplyCheats()
{
    if (!Settings.CheatsOn)
        return;
    for (uint32_t i = 0; i < Cheat.count; i++)
        if (Cheat.entries[i].enabled)
            TavApplyCheat(i);
}

// Does not look at Settings.CheatsOn, so patches can still be taken out after cheats were switched
// off.
void TavRemoveCheats()
{
    for (uint32_t i = 0; i < Cheat.count; i++)
        if (Cheat.entries[i].enabled)
            TavRemoveCheat(i);
}

void TavEnableCheat(uint32_t index)
{
    if (index >= Cheat.count || Cheat.entries[index].enabled)
        return;
    Cheat.entries[index].enabled = 1;
    TavApplyCheat(index);
}

void TavDisableCheat(uint32_t index)
{
    if (index >= Cheat.count || !Cheat.entries[index].enabled)
        return;
    TavRemoveCheat(index);
    Cheat.entries[index].enabled = 0;
}

void TavDeleteCheat(uint32_t index)
{
    if (index >= Cheat.count)
        return;
    if (Cheat.entries[index].enabled)
        TavRemoveCheat(index);
    // Later entries move down one place, so their indexes change. With 5 entries, deleting index 1
    // moves 3; deleting the last moves none.
    memmove(&Cheat.entries[index], &Cheat.entries[index + 1], sizeof(SCheatEntry) * (Cheat.count - index - 1));
    Cheat.count--;
}

void TavDeleteCheats()
{
    // Has to run while count still covers the entries, or no byte would be restored.
    TavRemoveCheats();
    Cheat.count = 0;
}

bool TavLoadCheatFile(const char* filename)
{
    // The old list goes even if the file cannot be opened, and its patched bytes are not restored
    // here.
    Cheat.count = 0;
    FILE* f = filename ? fopen(filename, "rb") : nullptr;
    if (!f)
        return false;
    uint8_t r[RECORD];
    // A short record at the end of the file is ignored.
    while (Cheat.count < MAX_CHEATS && fread(r, 1, RECORD, f) == RECORD) {
        SCheatEntry& e = Cheat.entries[Cheat.count];
        // Bit 2 means disabled and bit 3 means a saved byte is present: 0x0C is a disabled cheat
        // with its old byte.
        e.enabled = (r[0] & 0x04) ? 0 : 1;
        e.value = r[1];
        e.address = uint32_t(r[2]) | uint32_t(r[3]) << 8 | uint32_t(r[4]) << 16;
        e.saved_value = r[5];
        e.saved = (r[0] & 0x08) ? 1 : 0;
        memcpy(e.name, r + 8, 20);
        e.name[20] = 0;
        Cheat.count++;
    }
    fclose(f);
    return true;
}

bool TavSaveCheatFile(const char* filename)
{
    if (!filename)
        return false;
    if (Cheat.count == 0) {
        // unlink, not remove: a directory standing at the name is not ours to delete.
        unlink(filename);
        return true;
    }
    // Replaced, not rewritten: a failed write leaves the old list in place.
    uint8_t bytes[MAX_CHEATS * RECORD] = {};
    const uint32_t count = Cheat.count < MAX_CHEATS ? Cheat.count : MAX_CHEATS;
    for (uint32_t i = 0; i < count; i++) {
        const SCheatEntry& e = Cheat.entries[i];
        uint8_t* r = bytes + i * RECORD;
        r[0] = uint8_t((e.enabled ? 0 : 0x04) | (e.saved ? 0x08 : 0));
        r[1] = e.value;
        // Low byte first: address 7E0DBE is stored as BE 0D 7E.
        r[2] = uint8_t(e.address);
        r[3] = uint8_t(e.address >> 8);
        r[4] = uint8_t(e.address >> 16);
        r[5] = e.saved_value;
        if (i == 0) {
            r[6] = 0xFE;
            r[7] = 0xFC;
        }
        // The twentieth name byte stays zero from the initializer, so the stored name is
        // terminated.
        memcpy(r + 8, e.name, 19);
    }
    return TavReplaceFile(filename, bytes, count * RECORD);
}
