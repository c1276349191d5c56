#pragma once

// The few file calls that the standard library does not offer, gathered here so
// that each operating system has one place of its own.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quintaro::platform {

// What tells one file from another, and what shows that it was changed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    bool regular = false;

    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool unchanged(const FileIdentity& other) const
    {
        return sameFile(other) && size == other.size && modified == other.modified;
    }
};

// Links followed; no value when the file cannot be looked at.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);
std::optional<FileIdentity> identityOf(std::FILE* file);
std::optional<FileIdentity> identityOfStandardOutput();

// True when the link at path stands for an open file descriptor of a process
// (/dev/stdout, /dev/fd/N, a process substitution) rather than for a named file.
bool isDescriptorLink(const std::filesystem::path& path);

// Gives file the owner, group and mode of model, each where the system allows it.
void copyOwnerAndMode(std::FILE* file, const std::filesystem::path& model);

// Writes what the system holds of the file to the disk; false with errno set on failure.
bool syncToDisk(std::FILE* file);

// Keeps the name of a temporary file to remove when SIGINT or SIGTERM ends the
// program, which then ends as the signal would have ended it.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(std::filesystem::path path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::string name_;
    int slot_ = -1;
};

// Holds SIGINT and SIGTERM back in the calling thread while it lives, so that a
// temporary file is never made or renamed without its name being kept.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    alignas(16) unsigned char saved_[128];  // the thread's signal mask, whatever its type on this system
    bool held_ = false;
};

// Standard input, output and error, when closed at start, are opened on a file
// that refuses writes: no file opened later takes their place, and writing to
// standard output fails as it should.
void reserveStandardDescriptors();

}  // namespace quintaro::platform
