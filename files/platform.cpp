#include "files/platform.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quintaro::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {
std::string reasonOf(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return "il file è aperto in un altro programma: chiudilo e riprova";
    case ERROR_ACCESS_DENIED:
        return "accesso negato";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "file o cartella inesistente";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "disco pieno";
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
        reason = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, mode);
    if (!file) {
        reason = std::strerror(errno);
        ::_close(fd);
    }
    return file;
}

std::optional<FileIdentity> identityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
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
}  // namespace

fs::path pathFromUtf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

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
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return reasonOf(::GetLastError());
    ::CloseHandle(handle);
    return {};
}

void keepModeOf(const fs::path& old, std::FILE* file)
{
    // ReplaceFileW keeps them too, but not every implementation of it does.
    const DWORD attributes = ::GetFileAttributesW(old.c_str());
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kKept) == 0) return;
    FILE_BASIC_INFO info{};  // times left at zero stay as they are
    info.FileAttributes = attributes & kKept;
    ::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &info, sizeof info);
}

bool flushToDisk(std::FILE* file)
{
    if (::FlushFileBuffers(handleOf(file))) return true;
    errno = EIO;
    return false;
}

std::string replaceFile(const fs::path& temporary, const fs::path& target)
{
    // Full paths: Wine's ReplaceFileW refuses relative ones.
    std::error_code ec;
    const fs::path from = fs::absolute(temporary, ec);
    const fs::path to = fs::absolute(target, ec);
    // ReplaceFileW keeps the old file's attributes, access rights and creation time.
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return {};
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return reasonOf(error);
    // No old file: the temporary one takes the name.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return reasonOf(::GetLastError());
}

std::optional<FileIdentity> identityOf(std::FILE* file) { return identityOfHandle(handleOf(file)); }

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
}

bool isHidden(const fs::directory_entry& entry)
{
    const std::wstring name = entry.path().filename().wstring();
    if (name.empty() || name.front() == L'.') return true;
    const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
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

#else  // POSIX

fs::path pathFromUtf8(std::string_view text) { return fs::path(text); }

std::FILE* openForReading(const fs::path& path, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) reason = std::strerror(errno);
    return file;
}

std::FILE* createNew(const fs::path& path, bool& taken, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    taken = !file && errno == EEXIST;
    if (!file) reason = std::strerror(errno);
    return file;
}

std::string whyNotReplaceable(const fs::path& path)
{
    // Replacing by rename needs only the folder's permission: ask the file's own.
    std::FILE* probe = std::fopen(path.c_str(), "r+b");
    if (!probe) return std::strerror(errno);
    std::fclose(probe);
    return {};
}

void keepModeOf(const fs::path& old, std::FILE* file)
{
    struct stat status {};
    if (::stat(old.c_str(), &status) == 0) ::fchmod(fileno(file), status.st_mode & 07777);
}

bool flushToDisk(std::FILE* file) { return ::fsync(fileno(file)) == 0; }

std::string replaceFile(const fs::path& temporary, const fs::path& target)
{
    if (std::rename(temporary.c_str(), target.c_str()) == 0) return {};
    return std::strerror(errno);
}

std::optional<FileIdentity> identityOf(std::FILE* file)
{
    struct stat status {};
    if (::fstat(fileno(file), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size)};
}

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size)};
}

bool isHidden(const fs::directory_entry& entry)
{
    const std::string name = entry.path().filename().string();
    return name.empty() || name.front() == '.';
}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void useBinaryStdout() {}

#endif

}  // namespace quintaro::platform
