// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a file held when it was read, so that a later reading can tell whether it is still the same file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quintaro {

// A checksum of a stream of bytes: the same however the stream is cut into
// pieces, and almost surely another for any other bytes. Not a defence against
// someone who wants to forge a file, only against a file changed meanwhile.
class Checksum {
public:
    void add(const char* bytes, std::size_t size);
    std::uint64_t value() const;
    std::uint64_t size() const { return size_; }

private:
    // Four words at a time, one a lane: the lanes' multiplications overlap.
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kBlock = kLanes * 8;
    void mixBlock(const char* block);

    std::array<std::uint64_t, kLanes> lanes_{0x6A09E667F3BCC908u, 0xBB67AE8584CAA73Bu, 0x3C6EF372FE94F82Bu,
                                             0xA54FF53A5F1D36F1u};
    std::uint64_t size_ = 0;
    std::array<char, kBlock> pending_{};
    std::size_t pendingSize_ = 0;
};

// A file as a reading found it: its size and time when opened, and a checksum
// of the bytes read from its start.
struct FileFingerprint {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::uint64_t bytesRead = 0;
    std::uint64_t checksum = 0;

    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

class FileSource;

enum class FileMatch { Same, Changed, Stopped };

// Whether the file that source opened is the one of fingerprint: the same size
// and time, and the same bytes as far as that reading went. Reads those bytes
// again, then goes back to the start of the file, so that source reads it
// afresh; asks stopped now and then. Throws on a read error.
FileMatch matchFingerprint(FileSource& source, const FileFingerprint& fingerprint,
                           const std::function<bool()>& stopped = {});

}  // namespace quintaro
