// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Temporary folders and file helpers for the tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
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

// A command-line tool run as a user runs it, with no input.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// output redirects standard output; by default it goes to a file that the result holds.
inline ToolRun runProgram(const std::string& program, const std::string& arguments, const TempDir& dir,
                          const std::string& output = "")
{
    const std::filesystem::path out = dir / "tool.out", err = dir / "tool.err";
    std::filesystem::remove(out);
    // Appended piece by piece: GCC 12 warns falsely of overlaps in "x" + string here.
    std::string command;
    const auto add = [&command](std::string_view before, const std::string& piece) {
        command += before;
        command += piece;
        command += ' ';
    };
#ifdef _WIN32
    // cmd.exe runs it: the tool's path with backslashes, and NUL for no input.
    add({}, std::filesystem::path(program).make_preferred().string());
    add({}, arguments);
    add(output.empty() ? ">" : "", output.empty() ? out.string() : output);
    add("2>", err.string());
    command += "<NUL";
    const int status = std::system(command.c_str());
    // Under a loaded Wine the child's standard error can carry Wine's own
    // diagnostics ("0050:err:ole:..."): they are not the tool's words.
    std::istringstream lines(readBytes(err));
    std::string toolErr, line;
    while (std::getline(lines, line)) {
        const bool wineNoise =
            line.size() > 5 && line[4] == ':' &&
            (line.compare(5, 4, "err:") == 0 || line.compare(5, 6, "fixme:") == 0 || line.compare(5, 5, "warn:") == 0);
        if (!wineNoise) toolErr += line + (lines.eof() ? "" : "\n");
    }
    return {status, readBytes(out), toolErr};
#else
    add({}, program);
    add({}, arguments);
    add(output.empty() ? ">" : "", output.empty() ? out.string() : output);
    add("2>", err.string());
    command += "</dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readBytes(out), readBytes(err)};
#endif
}

}  // namespace quintaro::testing
