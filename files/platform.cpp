#include "files/platform.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <windows.h>
#include <shellapi.h>
#else
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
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
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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

// The names to remove; a slot holds one name or nothing.
std::array<std::atomic<const wchar_t*>, 16> removedNames{};

void removeNames()
{
    for (std::atomic<const wchar_t*>& slot : removedNames) {
        if (const wchar_t* name = slot.load()) ::DeleteFileW(name);
    }
}

// Runs on a thread of its own when the console asks the program to end.
BOOL WINAPI removeOnEnd(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) removeNames();
    return FALSE;  // the next handler, at last the system's, ends the program as before
}
}  // namespace

void removeKeptFiles() { removeNames(); }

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
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return {};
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

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    // Backup semantics so that a folder opens too.
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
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

RemovedOnSignal::RemovedOnSignal(fs::path path) : name_(path.native())
{
    // Windows has no SIGHUP and raises SIGTERM never; the console's own events stand for them.
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(removeOnEnd, TRUE); });
    for (std::size_t i = 0; i < removedNames.size(); ++i) {
        const wchar_t* empty = nullptr;
        if (removedNames[i].compare_exchange_strong(empty, name_.c_str())) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    if (slot_ >= 0) removedNames[static_cast<std::size_t>(slot_)].store(nullptr);
}

// No signal masks on Windows: the console handler runs on a thread of its own and
// may find a file just made but not yet named for removal.
SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;

// A handle opened later never takes a standard stream's place on Windows.
void reserveStandardDescriptors() {}

#else  // POSIX


namespace {
FileIdentity identityFrom(const struct stat& s)
{
#ifdef __APPLE__
    const struct timespec& modified = s.st_mtimespec;
#else
    const struct timespec& modified = s.st_mtim;
#endif
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
            static_cast<std::uint64_t>(s.st_size),
            static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec, S_ISREG(s.st_mode)};
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The names to remove; a slot holds one name or nothing.
std::array<std::atomic<const char*>, 16> removedNames{};

void removeNames()
{
    for (std::atomic<const char*>& slot : removedNames) {
        if (const char* name = slot.load()) ::unlink(name);
    }
}

extern "C" void removeAndEnd(int signal)
{
    removeNames();
    // SA_RESETHAND put the default action back: the signal ends the program as it would have.
    ::raise(signal);
}

// Looked at each time, not once: a program may choose its own handling later.
void installHandlers()
{
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        // A signal that is ignored or handled already is left to whoever chose so.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}
}  // namespace

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return std::nullopt;
    return identityFrom(s);
}

std::optional<FileIdentity> identityOf(std::FILE* file)
{
    struct stat s {};
    if (::fstat(fileno(file), &s) != 0) return std::nullopt;
    return identityFrom(s);
}

std::optional<FileIdentity> identityOfStandardOutput()
{
    struct stat s {};
    if (::fstat(STDOUT_FILENO, &s) != 0) return std::nullopt;
    return identityFrom(s);
}

bool isDescriptorLink(const fs::path& path)
{
#ifdef __linux__
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return false;
    const fs::path folder = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
    return !ec && folder.string().starts_with("/proc/");
#else
    (void)path;
    return false;
#endif
}

void copyOwnerAndMode(std::FILE* file, const fs::path& model)
{
    struct stat s {};
    if (::stat(model.c_str(), &s) != 0) return;
    const int fd = fileno(file);
    // Only root may give a file away; anyone may keep the group when a member of it.
    if (::fchown(fd, s.st_uid, s.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), s.st_gid) != 0) {
        // neither is allowed: the file stays the writer's own
    }
    // After the owner: changing it may clear the set-user-ID bits.
    ::fchmod(fd, s.st_mode & 07777);
}

bool syncToDisk(std::FILE* file) { return ::fsync(fileno(file)) == 0; }

void removeKeptFiles() { removeNames(); }

RemovedOnSignal::RemovedOnSignal(fs::path path) : name_(path.native())
{
    installHandlers();
    for (std::size_t i = 0; i < removedNames.size(); ++i) {
        const char* empty = nullptr;
        if (removedNames[i].compare_exchange_strong(empty, name_.c_str())) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    if (slot_ >= 0) removedNames[static_cast<std::size_t>(slot_)].store(nullptr);
}

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 16);

SignalsHeld::SignalsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    held_ = ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved_)) == 0;
}

SignalsHeld::~SignalsHeld()
{
    if (held_) ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void reserveStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

fs::path pathFromUtf8(std::string_view text) { return fs::path(text); }

std::FILE* openForReading(const fs::path& path, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) reason = std::strerror(errno);
    return file;
}

std::FILE* openForWriting(const fs::path& path, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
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

std::string replaceFile(const fs::path& temporary, const fs::path& target)
{
    std::error_code ec;
    fs::rename(temporary, target, ec);
    return ec ? ec.message() : std::string();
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
