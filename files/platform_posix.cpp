// SPDX-License-Identifier: GPL-3.0-or-later
// The file calls of files/platform.h for Linux and the other POSIX systems.
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "files/platform.h"
#include "files/platform_detail.h"

namespace quintaro::platform {

namespace fs = std::filesystem;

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

// Every signal whose default action ends the program and that can be caught.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

extern "C" void removeAndEnd(int signal)
{
    detail::removeNamed();
    // SA_RESETHAND put the default action back: the signal ends the program as it would have.
    ::raise(signal);
}

}  // namespace

namespace detail {
void removeNamed()
{
    for (std::atomic<const char*>& slot : removedNames) {
        if (const char* name = slot.load()) ::unlink(name);
    }
}

// Looked at each time, not once: a program may choose its own handling later.
void installEndHandlers()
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
}  // namespace detail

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

void failWritesInsteadOfSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

fs::path pathFromUtf8(std::string_view text) { return fs::path(text); }

std::FILE* openForReading(const fs::path& path, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) reason = errorReason(errno);
    return file;
}

std::FILE* openForWriting(const fs::path& path, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) reason = errorReason(errno);
    return file;
}

std::FILE* createNew(const fs::path& path, bool& taken, std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    taken = !file && errno == EEXIST;
    if (!file) reason = errorReason(errno);
    return file;
}

std::string whyNotReplaceable(const fs::path& path)
{
    // Replacing by rename needs only the folder's permission: ask the file's own.
    std::FILE* probe = std::fopen(path.c_str(), "r+b");
    if (!probe) return errorReason(errno);
    std::fclose(probe);
    return {};
}

std::string replaceFile(const fs::path& temporary, const fs::path& target)
{
    std::error_code ec;
    fs::rename(temporary, target, ec);
    return ec ? errorReason(ec.value()) : std::string();
}

bool isHidden(const fs::directory_entry& entry)
{
    const std::string name = entry.path().filename().string();
    return name.empty() || name.front() == '.';
}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void useBinaryStdout() {}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

}  // namespace quintaro::platform
