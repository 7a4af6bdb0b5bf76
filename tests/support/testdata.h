// Where the shared per-instruction vectors live: $TAVRIX_TESTDATA_DIR at run
// time, else the directory the build found. Empty when neither has the file,
// so a checkout without the vectors skips those tests instead of failing.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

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
