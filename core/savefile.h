// Saved files (battery RAM, the cheat list, save states) are replaced, never
// rewritten in place: the new contents go to a temporary file beside the old
// one, which takes its place only once every byte is written and synced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TavReplacement {
    std::string target;  // the file replaced, links resolved
    std::string name;    // its name within dir
    std::string temp;    // name within dir of the new contents until they are complete
    int dir = -1;        // the target's directory, open while the replacement lasts
    int fd = -1;         // open for writing on temp; -1 once handed on
};

// Opens the temporary file for path. A file behind a link is replaced where
// the link points and keeps the old file's permissions (a new one gets those
// of a plain create); one the user may not write, or that is not a plain
// file, is left alone (false). Every false result leaves the reason in errno.
bool TavBeginReplace(const char* path, TavReplacement& r);

// Syncs and closes the temporary file (reopening it when fd was handed on)
// and renames it over the target when ok; otherwise it is removed and the old
// file stays as it was. True when the target now holds the new contents.
bool TavFinishReplace(TavReplacement& r, bool ok);

// Both steps around one write of count bytes.
bool TavReplaceFile(const char* path, const uint8_t* bytes, size_t count);
