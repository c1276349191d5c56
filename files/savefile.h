#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace quintaro {

// A file written whole or not at all: the bytes go to a temporary file in the
// target's folder, which replaces the target only on commit(). Until then, and
// after any failure, the old file stays as it was. Errors throw with the target's name.
class AtomicFile {
public:
    // Refuses a target that is a folder or that the user may not write.
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    void commit();
    const std::filesystem::path& target() const { return shown_; }

private:
    [[noreturn]] void fail(const std::string& reason) const;

    std::filesystem::path shown_;   // as the user named it
    std::filesystem::path target_;  // where a link leads
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
};

void saveFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace quintaro
