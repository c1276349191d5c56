// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few system calls that the standard library does not offer, each system's in a source file of its own.

// platform_posix.cpp and platform_windows.cpp hold each system's half, platform.cpp
// what both share. A failure comes back as a short reason for the caller's
// message, which names the file.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro::platform {

// Why a call of the C library failed, from its errno: in Italian for the usual
// causes, else the system's words with the number.
std::string errorReason(int error);

// The program's texts are UTF-8; on POSIX a name's bytes pass unchanged, on
// Windows they become the wide name the file system holds.
std::filesystem::path pathFromUtf8(std::string_view text);

// Opens a regular file for reading; others may go on writing, renaming or
// deleting it meanwhile, which identityOf() lets the reader notice.
std::FILE* openForReading(const std::filesystem::path& path, std::string& reason);

// Opens a file for writing from its start, emptied, as a shell redirection does.
std::FILE* openForWriting(const std::filesystem::path& path, std::string& reason);

// Creates a file for writing that must not exist yet; taken is set when the name is in use.
std::FILE* createNew(const std::filesystem::path& path, bool& taken, std::string& reason);

// Empty when the user may replace this existing file, else why not
// (write protection; on Windows also a file that another program holds open).
std::string whyNotReplaceable(const std::filesystem::path& path);

// Puts temporary in target's place in one step, whether target exists or not.
// Empty when done, else the reason; target is then as it was.
std::string replaceFile(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Hidden from a folder listing: a name starting with "." and, on Windows,
// the hidden and system attributes.
bool isHidden(const std::filesystem::directory_entry& entry);

// The command-line tools: arguments as UTF-8 (Windows passes them in its own
// code page otherwise), and standard output as bytes, with no CR added before LF.
std::vector<std::string> utf8Arguments(int argc, char** argv);
void useBinaryStdout();
// True when standard error is a terminal, where a line may be rewritten in place.
bool standardErrorIsTerminal();

// What tells one file from another, and what shows that it was changed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // on Windows the file index within its volume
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
// On Windows the attributes; replaceFile() keeps the access rights there.
void copyOwnerAndMode(std::FILE* file, const std::filesystem::path& model);

// Writes what the system holds of the file to the disk; false with errno set on failure.
bool syncToDisk(std::FILE* file);

// Keeps the name of a temporary file to remove when a signal ends the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, the user and the limit signals), which then ends as the
// signal would have ended it. On Windows:
// when Ctrl+C, Ctrl+Break or closing the console ends it.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(std::filesystem::path path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::filesystem::path::string_type name_;
    int slot_ = -1;
};

// Removes every name that a RemovedOnSignal keeps, at once: for a program that
// handles SIGINT itself and ends from its handler. Safe to call from a signal handler.
void removeKeptFiles();

// Holds the signals above back in the calling thread while it lives, so that a
// temporary file is never made or renamed without its name being kept. Windows
// has no signal masks: there it holds nothing.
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
// standard output fails as it should. Nothing to do on Windows, where a handle
// opened later never takes a standard stream's place.
void reserveStandardDescriptors();

// For the command-line tools: a pipe whose reader went away and a file past the size limit make
// the write fail (EPIPE, EFBIG) instead of ending the program, so that what was played is still
// told and no temporary file stays. Nothing to do on Windows.
void failWritesInsteadOfSignals();

}  // namespace quintaro::platform
