// Replacing a saved file through a synced temporary file beside it.
#include "core/savefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TavBeginReplace(const char* path, TavReplacement& r)
{
    r = TavReplacement{};
    if (!path || !*path)
        return false;
    r.target = path;
    if (char* resolved = ::realpath(path, nullptr)) {
        r.target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool exists = ::stat(r.target.c_str(), &old) == 0;
    if (exists && ::access(r.target.c_str(), W_OK) != 0)
        return false;
    // One process may have several replacements open (a save state and the
    // battery RAM); a name left by an earlier run is stepped over.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100 && r.fd < 0; attempt++) {
        r.temp = r.target + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        r.fd = ::open(r.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (r.fd < 0 && errno != EEXIST)
            break;
    }
    if (r.fd < 0) {
        r.temp.clear();
        return false;
    }
    if (exists && ::fchmod(r.fd, old.st_mode & 07777) != 0) {
        TavFinishReplace(r, false);
        return false;
    }
    return true;
}

bool TavFinishReplace(TavReplacement& r, bool ok)
{
    if (r.temp.empty())
        return false;
    const int fd = r.fd >= 0 ? r.fd : ::open(r.temp.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    r.fd = -1;
    ok = ok && std::rename(r.temp.c_str(), r.target.c_str()) == 0;
    if (!ok)
        ::unlink(r.temp.c_str());
    r.temp.clear();
    return ok;
}

bool TavReplaceFile(const char* path, const uint8_t* bytes, size_t count)
{
    TavReplacement r;
    if (!TavBeginReplace(path, r))
        return false;
    bool ok = true;
    while (ok && count > 0) {
        const ssize_t n = ::write(r.fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            bytes += n;
            count -= static_cast<size_t>(n);
        }
    }
    return TavFinishReplace(r, ok);
}
