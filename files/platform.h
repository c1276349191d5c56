#pragma once

#include <cstdio>
#include <filesystem>

// What the file code needs from the operating system beyond standard C++,
// with one branch for POSIX systems and one for Windows.
namespace quintaro::platform {

// std::fopen for a path in the system's own form: wide on Windows, so that
// any name the file system holds can be opened.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

}  // namespace quintaro::platform
