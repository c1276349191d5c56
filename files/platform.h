#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the file code needs from the operating system beyond standard C++,
// with one branch for POSIX systems and one for Windows. Failures come back
// as a short reason for the caller's message, which names the file.
namespace quintaro::platform {

// The program's texts are UTF-8; on POSIX a name's bytes pass unchanged, on
// Windows they become the wide name the file system holds.
std::filesystem::path pathFromUtf8(std::string_view text);

// Opens a regular file for reading; others may go on writing, renaming or
// deleting it meanwhile, which identityOf() lets the reader notice.
std::FILE* openForReading(const std::filesystem::path& path, std::string& reason);

// Creates a file for writing that must not exist yet; taken is set when the name is in use.
std::FILE* createNew(const std::filesystem::path& path, bool& taken, std::string& reason);

// Empty when the user may replace this existing file, else why not
// (write protection; on Windows also a file that another program holds open).
std::string whyNotReplaceable(const std::filesystem::path& path);

// Gives a new file the permission bits of the one it will replace. Windows
// keeps the old file's attributes and access rights in replaceFile() instead.
void keepModeOf(const std::filesystem::path& old, std::FILE* file);

// Writes what the system still holds of the file to the disk.
bool flushToDisk(std::FILE* file);

// Puts temporary in target's place in one step, whether target exists or not.
// Empty when done, else the reason; target is then as it was.
std::string replaceFile(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Which file it is and how long it is now.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;

    bool sameFile(const FileIdentity& other) const { return device == other.device && index == other.index; }
};
std::optional<FileIdentity> identityOf(std::FILE* file);
// No value when nothing by that name can be opened (deleted, or about to be).
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

// Hidden from a folder listing: a name starting with "." and, on Windows,
// the hidden and system attributes.
bool isHidden(const std::filesystem::directory_entry& entry);

// The command-line tools: arguments as UTF-8 (Windows passes them in its own
// code page otherwise), and standard output as bytes, with no CR added before LF.
std::vector<std::string> utf8Arguments(int argc, char** argv);
void useBinaryStdout();

}  // namespace quintaro::platform
