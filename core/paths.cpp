// File-name helpers: splitting and composing paths as text.
#include "core/paths.h"

#include <cstring>

void TavSplitPath(const std::string& path, std::string& dir, std::string& fname, std::string& ext)
{
    // A backslash counts as separator only when the path has no forward slash.
    size_t sep = path.rfind('/');
    if (sep == std::string::npos)
        sep = path.rfind('\\');
    size_t start = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = path.rfind('.');
    // A dot inside a directory name starts no extension: v1.2/game gives dir v1.2, fname game and
    // an empty ext.
    if (dot != std::string::npos && dot < start)
        dot = std::string::npos;
    // The separator belongs to no part, so /game.sfc gives an empty dir and looks the same as
    // game.sfc; LoadROM puts the root back itself.
    dir = sep == std::string::npos ? std::string() : path.substr(0, sep);
    fname = path.substr(start, (dot == std::string::npos ? path.size() : dot) - start);
    ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string TavMakePath(const std::string& dir, const std::string& fname, const std::string& ext)
{
    std::string r;
    if (!dir.empty())
        r = dir + "/";
    r += fname;
    if (!ext.empty())
        r += "." + ext;
    return r;
}

namespace {

bool CopyPart(char* out, const std::string& s)
{
    if (!out)
        return true;
    // The + 1 is the closing NUL; a part of 1023 characters just fits.
    if (s.size() + 1 > TAV_MAX_PATH)
        return false;
    memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace

bool _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext)
{
    std::string d, f, e;
    TavSplitPath(path ? path : "", d, f, e);
    if (drive)
        drive[0] = 0;
    if (CopyPart(dir, d) && CopyPart(fname, f) && CopyPart(ext, e))
        return true;
    // One part that does not fit empties all three, so a caller that ignores the result cannot use
    // a mixed path.
    for (char* p : {dir, fname, ext})
        if (p)
            p[0] = 0;
    return false;
}

bool _makepath(char* path, const char*, const char* dir, const char* fname, const char* ext)
{
    std::string r = TavMakePath(dir ? dir : "", fname ? fname : "", ext ? ext : "");
    if (CopyPart(path, r))
        return true;
    if (path)
        path[0] = 0;
    return false;
}

const char* TavBasename(const char* path)
{
    if (!path)
        return path;
    const char* p = strrchr(path, '/');
    if (!p)
        p = strrchr(path, '\\');
    return p ? p + 1 : path;
}
