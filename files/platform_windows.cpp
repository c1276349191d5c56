// SPDX-License-Identifier: GPL-3.0-or-later
// The file calls of files/platform.h for Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "files/platform.h"
#include "files/platform_detail.h"

namespace quintaro::platform {

namespace fs = std::filesystem;

namespace {
std::string reasonOf(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return "il file è aperto in un altro programma: chiudilo e riprova";
    case ERROR_ACCESS_DENIED: return "accesso negato";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "file o cartella inesistente";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "disco pieno";
    default:
        return "errore di sistema " + std::to_string(error) + " (" +
               std::system_category().message(static_cast<int>(error)) + ")";
    }
}

HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

// A C stream over a handle; the stream owns the handle from now on.
std::FILE* streamOf(HANDLE handle, int flags, const char* mode, std::string& reason)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd == -1) {
        ::CloseHandle(handle);
        reason = errorReason(errno);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, mode);
    if (!file) {
        reason = errorReason(errno);
        ::_close(fd);
    }
    return file;
}

std::optional<FileIdentity> identityOfHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    const bool regular =
        ::GetFileType(handle) == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                        static_cast<std::int64_t>(written) * 100,  // counted in 100 ns
                        regular};
}

std::string utf8Of(const wchar_t* wide)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();  // the terminating zero
    return text;
}

// Runs on a thread of its own when the console asks the program to end.
BOOL WINAPI removeOnEnd(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) detail::removeNamed();
    return FALSE;  // the next handler, at last the system's, ends the program as before
}
}  // namespace

namespace detail {
void removeNamed()
{
    for (std::atomic<const wchar_t*>& slot : removedNames) {
        if (const wchar_t* name = slot.load()) ::DeleteFileW(name);
    }
}

void installEndHandlers()
{
    // Windows has no SIGHUP and raises SIGTERM never; the console's own events stand for them.
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(removeOnEnd, TRUE); });
}
}  // namespace detail

fs::path pathFromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::FILE* openForReading(const fs::path& path, std::string& reason)
{
    // Sharing delete as well lets other programs save over the file while it is read.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = reasonOf(::GetLastError());
        return nullptr;
    }
    // NUL, CON, COM1 and pipes open as files too; they could block or never end.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        reason = "non è un file normale";
        return nullptr;
    }
    return streamOf(handle, _O_RDONLY, "rb", reason);
}

std::FILE* openForWriting(const fs::path& path, std::string& reason)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = reasonOf(::GetLastError());
        return nullptr;
    }
    // A device (NUL, CON) has no length to cut.
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
        reason = reasonOf(::GetLastError());
        ::CloseHandle(handle);
        return nullptr;
    }
    return streamOf(handle, _O_WRONLY, "wb", reason);
}

std::FILE* createNew(const fs::path& path, bool& taken, std::string& reason)
{
    taken = false;
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        reason = reasonOf(error);
        return nullptr;
    }
    return streamOf(handle, _O_WRONLY, "wb", reason);
}

std::string whyNotReplaceable(const fs::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return "il file è di sola lettura";
    // Replacing needs the right to delete the old file: a program that holds it
    // open without sharing that right makes the save fail, so say so before writing.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return reasonOf(::GetLastError());
    ::CloseHandle(handle);
    return {};
}

std::string replaceFile(const fs::path& temporary, const fs::path& target)
{
    // Full paths: Wine's ReplaceFileW refuses relative ones.
    std::error_code ec;
    const fs::path from = fs::absolute(temporary, ec);
    const fs::path to = fs::absolute(target, ec);
    // A folder that took the target's name meanwhile is never replaced; Wine would let it be.
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "è una cartella";
    // ReplaceFileW keeps the old file's attributes, access rights and creation time.
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return reasonOf(error);
    // No old file: the temporary one takes the name.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return reasonOf(::GetLastError());
}

bool isHidden(const fs::directory_entry& entry)
{
    const std::wstring name = entry.path().filename().wstring();
    if (name.empty() || name.front() == L'.') return true;
    const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void useBinaryStdout()
{
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool standardErrorIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    // Backup semantics so that a folder opens too.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> identityOf(std::FILE* file) { return identityOfHandle(handleOf(file)); }

std::optional<FileIdentity> identityOfStandardOutput() { return identityOfHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }

// No /dev/fd or /proc on Windows: a link there always names a file.
bool isDescriptorLink(const fs::path&) { return false; }

void copyOwnerAndMode(std::FILE* file, const fs::path& model)
{
    // The owner and the access rights go with ReplaceFileW; the attributes are kept
    // here too, since not every implementation of it keeps them.
    const DWORD attributes = ::GetFileAttributesW(model.c_str());
    constexpr DWORD kKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kKept) == 0) return;
    FILE_BASIC_INFO info{};  // times left at zero stay as they are
    info.FileAttributes = attributes & kKept;
    ::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &info, sizeof info);
}

bool syncToDisk(std::FILE* file)
{
    if (::FlushFileBuffers(handleOf(file))) return true;
    errno = EIO;
    return false;
}

// No signal masks on Windows: the console handler runs on a thread of its own and
// may find a file just made but not yet named for removal.
SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;

// A handle opened later never takes a standard stream's place on Windows.
void reserveStandardDescriptors() {}

void failWritesInsteadOfSignals() {}

}  // namespace quintaro::platform
