// Test support: save states written to and read from memory, and the
// decompressed bytes of a state file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "tools/snapshot.h"

namespace statetest {

using Bytes = std::vector<uint8_t>;

// The whole state as the writer gives it; ok says whether every byte was written.
inline Bytes FreezeToBytes(bool* ok = nullptr)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    const bool written = Freeze(f);
    fclose(f);
    if (ok)
        *ok = written;
    else
        EXPECT_TRUE(written);
    Bytes out(data, data + size);
    free(data);
    return out;
}

// A stream over bytes in memory, as the gzip pipe would give them (an empty
// one too, which fmemopen refuses).
struct MemoryStream {
    FILE* f = nullptr;
    explicit MemoryStream(const Bytes& bytes)
    {
        f = tmpfile();
        if (f && !bytes.empty())
            fwrite(bytes.data(), 1, bytes.size(), f);
        if (f)
            rewind(f);
    }
    ~MemoryStream()
    {
        if (f)
            fclose(f);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

inline int UnfreezeBytes(const Bytes& bytes)
{
    MemoryStream s(bytes);
    return s.f ? Unfreeze(s.f) : -1;
}

// The decompressed bytes of a state file; empty when it cannot be read.
inline std::string StateFileBytes(const std::string& path)
{
    std::string bytes;
    if (gzFile f = gzopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(n));
        gzclose(f);
    }
    return bytes;
}

// One block of a state: its name and where its data lies in the stream.
struct Block {
    std::string name;
    size_t data;  // position of the first data byte
    size_t length;
};

// The blocks after the signature line, by their headers, of a state held as
// Bytes or as a std::string.
template <class Stream> std::vector<Block> Blocks(const Stream& b)
{
    std::vector<Block> out;
    for (size_t at = 14; at + 11 <= b.size();) {
        const std::string header(b.begin() + long(at), b.begin() + long(at) + 11);
        const Block k{header.substr(0, 3), at + 11, size_t(std::strtoul(header.substr(4, 6).c_str(), nullptr, 10))};
        out.push_back(k);
        at = k.data + k.length;
    }
    return out;
}

// Where two states part, for a failure message: the block and the byte in
// it, "past the end" when one is a prefix of the other, "nowhere" when alike.
template <class Stream> std::string WhereStatesPart(const Stream& a, const Stream& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        at++;
    if (at == a.size() && at == b.size())
        return "nowhere";
    for (const Block& k : Blocks(a))
        if (at >= k.data && at < k.data + k.length)
            return k.name + " +" + std::to_string(at - k.data);
    return "past the end";
}

// The first line at which two instruction traces part, for a failure message.
inline std::string WhereTracesPart(const std::string& unbroken, const std::string& resumed)
{
    std::istringstream a(unbroken), b(resumed);
    std::string x, y;
    for (int line = 1;; line++) {
        const bool more_a = bool(std::getline(a, x)), more_b = bool(std::getline(b, y));
        if (!more_a && !more_b)
            return "traces alike";
        if (!more_a || !more_b || x != y)
            return "traces part at line " + std::to_string(line) + ":\n  unbroken " + x + "\n  resumed  " + y;
    }
}

}  // namespace statetest
