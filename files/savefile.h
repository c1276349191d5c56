// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files written whole or not at all, and the writer that reports are made through.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/platform.h"

namespace quintaro {

// What a writer does with a target that exists and is not a regular file
// (a pipe, a device, /dev/stdout).
enum class NonRegularTarget {
    Refuse,     // an error: a window would hang on a pipe that nobody reads
    WriteInto,  // written straight into, as a shell redirection does
};

// A file written whole or not at all: the bytes go to a hidden temporary file of
// a short fixed name in the target's folder, which replaces the target only on
// commit(). Until then, and after any failure or SIGINT/SIGTERM, the old file
// stays as it was and the temporary file is gone. A link is followed and kept,
// a dangling one gets its target created; the new file keeps the old one's mode
// and, where the system allows it, its owner. Errors throw with the target's name.
class AtomicFile {
public:
    // Refuses a folder, and a file that the user may not write.
    explicit AtomicFile(const std::filesystem::path& target, NonRegularTarget nonRegular = NonRegularTarget::Refuse);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    void commit();
    const std::filesystem::path& target() const { return shown_; }

private:
    [[noreturn]] void fail(const std::string& reason) const;
    void openTemporary(bool replacing);
    void discardTemporary();

    std::filesystem::path shown_;      // as the user named it
    std::filesystem::path target_;     // where the links lead
    std::filesystem::path temporary_;  // empty when writing straight into the target
    std::optional<platform::RemovedOnSignal> removal_;
    std::FILE* file_ = nullptr;
};

// Where writing target puts the bytes: links followed to the file they lead to,
// which may not exist yet. throughDescriptor tells whether a link on the way
// stands for an open descriptor (/dev/stdout) rather than for a named file.
std::filesystem::path linkTarget(const std::filesystem::path& target, bool* throughDescriptor = nullptr);

// Takes a report's text as it is made; throws when it cannot be written.
using ReportWriter = std::function<void(std::string_view)>;

void saveFileAtomically(const std::filesystem::path& target, std::string_view content,
                        NonRegularTarget nonRegular = NonRegularTarget::Refuse);

}  // namespace quintaro
