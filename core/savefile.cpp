// Saved files replaced through a temporary file beside the old one.
#include "core/savefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends a failed replacement with errno kept as the failure left it.
bool Fail(TavReplacement& r, int error)
{
    if (r.fd >= 0)
        ::close(r.fd);
    if (!r.temp.empty())
        ::unlinkat(r.dir, r.temp.c_str(), 0);
    if (r.dir >= 0)
        ::close(r.dir);
    r.fd = r.dir = -1;
    r.temp.clear();
    errno = error;
    return false;
}

}  // namespace

bool TavBeginReplace(const char* path, TavReplacement& r)
{
    r = TavReplacement{};
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    r.target = path;
    if (char* resolved = ::realpath(path, nullptr)) {
        r.target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool exists = ::stat(r.target.c_str(), &old) == 0;
    // Only a plain file is replaced: renaming over a directory fails, and a
    // device or a pipe is not ours to swap for a file.
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (exists && ::access(r.target.c_str(), W_OK) != 0)
        return false;

    // The temporary file gets a short name of its own and is reached through
    // its directory, so it fits wherever the target's name fits.
    const size_t slash = r.target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : r.target.substr(0, slash);
    r.name = slash == std::string::npos ? r.target : r.target.substr(slash + 1);
    r.dir = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.dir < 0)
        return Fail(r, errno);
    // One process may have several replacements open (a save state and the
    // battery RAM); a name left by an earlier run is stepped over.
    static unsigned serial = 0;
    int error = 0;
    for (int attempt = 0; attempt < 100 && r.fd < 0; attempt++) {
        r.temp = ".tavrix-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        r.fd = ::openat(r.dir, r.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (r.fd < 0 && error != EEXIST)
            break;
    }
    if (r.fd < 0) {
        r.temp.clear();
        return Fail(r, error);
    }
    if (exists && ::fchmod(r.fd, old.st_mode & 07777) != 0)
        return Fail(r, errno);
    return true;
}

bool TavFinishReplace(TavReplacement& r, bool ok)
{
    if (r.temp.empty()) {
        if (r.dir >= 0)
            ::close(r.dir);
        r.dir = -1;
        return false;
    }
    int error = EIO;
    const int fd = r.fd >= 0 ? r.fd : ::openat(r.dir, r.temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (ok && (fd < 0 || ::fsync(fd) != 0)) {
        error = errno;
        ok = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    r.fd = -1;
    if (ok && ::renameat(r.dir, r.temp.c_str(), r.dir, r.name.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok)
        return Fail(r, error);
    ::close(r.dir);
    r.dir = -1;
    r.temp.clear();
    return true;
}

bool TavReplaceFile(const char* path, const uint8_t* bytes, size_t count)
{
    TavReplacement r;
    if (!TavBeginReplace(path, r))
        return false;
    bool ok = true;
    int error = EIO;
    while (ok && count > 0) {
        const ssize_t n = ::write(r.fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0) {
            error = errno;
        }
    }
    if (!ok)
        return Fail(r, error);
    return TavFinishReplace(r, true);
}
