// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Temporary folders and file helpers for the tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

namespace quintaro::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::random_device entropy;
        path_ = std::filesystem::temp_directory_path() / ("quintaro-test-" + std::to_string(entropy()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Bytes for a test's name: printable ASCII as it is, the rest as \xHH.
inline void printBytes(std::string_view bytes, std::ostream* os)
{
    for (unsigned char ch : bytes) {
        if (ch >= 0x20 && ch < 0x7F)
            *os << ch;
        else
            *os << "\\x" << std::hex << int(ch) << std::dec;
    }
}

// Wine runs the Windows build in CI; a few of its system calls do less than Windows' own.
inline bool runningUnderWine()
{
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifndef _WIN32
// Makes every write past the given size fail, for root too, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Every write past the given size fails until the end of the scope.
#define QUINTARO_LIMIT_FILE_SIZE(bytes) const ::quintaro::testing::FileSizeLimit fileSizeLimit(bytes)
#else
// Windows has no limit on what a process may write: the rest of the test cannot run.
#define QUINTARO_LIMIT_FILE_SIZE(bytes) \
    GTEST_SKIP() << "no file size limit on Windows (RLIMIT_FSIZE): a write failing halfway is not tested here"
#endif

}  // namespace quintaro::testing
