// File-name helpers of the loader, the command line, the save-state readers
// and the port: plain text work, no file is touched.
#pragma once

#include <cstddef>
#include <string>

// Longest path a caller buffer of _splitpath/_makepath holds, NUL included.
constexpr size_t TAV_MAX_PATH = 1024;

// Caller buffers of TAV_MAX_PATH bytes each (drive may be null). A path whose
// parts do not fit gives false and empty buffers rather than a cut name.
bool _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
bool _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);
// The same without length limits.
void TavSplitPath(const std::string& path, std::string& dir, std::string& fname, std::string& ext);
std::string TavMakePath(const std::string& dir, const std::string& fname, const std::string& ext);
const char* TavBasename(const char* path);
