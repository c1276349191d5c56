#include "files/platform.h"

#include <array>
#include <atomic>
#include <cerrno>

#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#define QUINTARO_POSIX 1
#endif

namespace quintaro::platform {

namespace fs = std::filesystem;

#ifdef QUINTARO_POSIX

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

extern "C" void removeAndEnd(int signal)
{
    for (std::atomic<const char*>& slot : removedNames) {
        if (const char* name = slot.load()) ::unlink(name);
    }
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

#else  // systems without these calls: nothing is known of a file's identity

std::optional<FileIdentity> identityOf(const fs::path&) { return std::nullopt; }
std::optional<FileIdentity> identityOf(std::FILE*) { return std::nullopt; }
std::optional<FileIdentity> identityOfStandardOutput() { return std::nullopt; }
bool isDescriptorLink(const fs::path&) { return false; }
void copyOwnerAndMode(std::FILE*, const fs::path&) {}
bool syncToDisk(std::FILE*) { return true; }
RemovedOnSignal::RemovedOnSignal(fs::path path) : name_(path.string()) {}
RemovedOnSignal::~RemovedOnSignal() = default;
SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;
void reserveStandardDescriptors() {}

#endif

}  // namespace quintaro::platform
