// Where the shared per-instruction vectors live: $TAVRIX_TESTDATA_DIR at run
// time, else the directory the build found. A test without its file skips,
// or fails when the build requires the vectors (TAVRIX_REQUIRE_TESTDATA).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#ifndef TAVRIX_REQUIRE_TESTDATA
#define TAVRIX_REQUIRE_TESTDATA 0
#endif

// The path of a vector file, or empty when neither place has it.
inline std::string TavTestDataFile(const char *name)
{
    const char *dirs[] = {std::getenv("TAVRIX_TESTDATA_DIR"), TAVRIX_TESTDATA_DIR};
    for (const char *dir : dirs) {
        if (!dir || !*dir)
            continue;
        std::string path = std::string(dir) + "/" + name;
        if (std::ifstream(path).good())
            return path;
    }
    return {};
}

// Declares `path` as the vector file `name`; leaves the test (skipped, or
// failed when the vectors are required) when it is missing.
#define TAV_TESTDATA_FILE(path, name) \
    const std::string path = TavTestDataFile(name); \
    if (path.empty()) { \
        if (TAVRIX_REQUIRE_TESTDATA) \
            FAIL() << name << " not found: set TAVRIX_TESTDATA_DIR or put it in ../shared/testdata"; \
        GTEST_SKIP() << name << " not found"; \
    }
