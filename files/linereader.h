// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lines read from a file or memory in bounded memory, with the fast path for lines that are wheel numbers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.h"
#include "files/fingerprint.h"
#include "files/platform.h"
#include "files/spinscan.h"

namespace quintaro {

// Where a line reader takes its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into buffer; 0 at the end. Throws on a read error.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Throws when the bytes still to come can no longer be trusted.
    virtual void check() const {}
    // At the end of a whole-file run: throws when the source is no longer, whole,
    // the one that was opened, so the bytes read match no version of it.
    virtual void checkWhole() const {}
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* buffer, std::size_t size) override;

private:
    std::string_view bytes_;
};

class FileSource final : public ByteSource {
public:
    // Throws with the file's name when it cannot be opened.
    explicit FileSource(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t read(char* buffer, std::size_t size) override;
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t bytesRead() const { return bytesRead_; }
    // Throws when the file was deleted, replaced or cut short since it was opened.
    void check() const override;
    // Throws when the file was deleted, replaced, cut short, grown or rewritten since it was opened.
    void checkWhole() const override;

    // The file as it was when opened; nothing when the system could not say.
    const std::optional<platform::FileIdentity>& opened() const { return opened_; }
    // From now on, a checksum of every byte read.
    void keepChecksum() { checksummed_ = true; }
    // What was read so far, when a checksum was kept from the start.
    std::optional<FileFingerprint> fingerprint() const;
    // Back to the start of the file, as if just opened.
    void rewind();

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::optional<platform::FileIdentity> opened_;
    std::uint64_t bytesRead_ = 0;
    bool checksummed_ = false;
    Checksum checksum_;
};

// One line as a reader hands it out; its text stays valid until the reader reads again.
struct Line {
    std::uint64_t number = 0;           // 1 for the first line
    std::string_view text;              // the line's first bytes, at most the reader's keep limit
    bool truncated = false;             // the line held more than text
    std::optional<std::int32_t> value;  // the whole line, stripped, read as an integer
    // The same for the text after the first "=", or the whole line without one.
    std::optional<std::int32_t> valueAfterEquals;
};

// Splits bytes into lines at CR LF, a lone CR and a lone LF, in bounded memory
// whatever the length of a line. The end byte ends the text wherever it stands.
// A UTF-8 byte-order mark at the very start is not part of the first line.
class LineReader {
public:
    static constexpr std::size_t kDefaultKeep = 256;

    LineReader(std::unique_ptr<ByteSource> source, unsigned char endByte, std::size_t keep = kDefaultKeep);

    // True when no byte is left or the next byte is the end byte.
    bool atEnd();
    // The next line; false at the end.
    bool readLine(Line& line);
    // Room that readWheelNumbers may use past the numbers it gives, as scratch.
    static constexpr std::size_t kNumberSlack = 64;
    // The numbers of the lines ahead made of spaces, a wheel number of one or
    // two digits and CR LF or LF, up to capacity of them; each counts as a line
    // read. 0 when the next line is another (readLine reads it) or at the end.
    // out holds capacity + kNumberSlack bytes.
    std::size_t readWheelNumbers(std::uint8_t* out, std::size_t capacity);

    ByteSource& source() { return *source_; }
    // True once the end byte was met: the text stopped there, whatever followed it.
    bool stoppedAtEndByte() const { return ended_; }

private:
    static constexpr std::size_t kBatch = 128;

    bool fill();
    // Keeps the bytes not read yet and reads more after them; false when none came.
    bool refill();
    // Reads into the buffer at into; the first time, a byte-order mark is passed over.
    std::size_t read(std::size_t into, std::size_t room);
    void padAfterData();
    // Finds the plain lines ahead in the buffer, up to the first that is not plain.
    void scanPlainLines();

    std::unique_ptr<ByteSource> source_;
    spinscan::Kind scanKind_ = spinscan::fastest();
    unsigned char endByte_;
    std::size_t keep_;
    // Left uncleared: only the bytes read are looked at, and the padding around them.
    std::unique_ptr<char[]> storage_;
    char* buffer_;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    bool exhausted_ = false;
    bool ended_ = false;
    bool started_ = false;  // the first bytes were read
    std::uint64_t lineNumber_ = 0;
    std::string kept_;  // a line read byte by byte
    std::array<spinscan::PlainLine, kBatch> plain_{};
    std::size_t plainCount_ = 0;
    std::size_t plainNext_ = 0;
};

// The import file played one line per step: byte 26 (Ctrl+Z) ends it.
inline constexpr unsigned char kStepEndByte = 26;
// The whole-file runs: byte 0 ends the text, byte 26 is ordinary.
inline constexpr unsigned char kBulkEndByte = 0;

std::unique_ptr<LineReader> openStepReader(const std::filesystem::path& path);
std::unique_ptr<LineReader> openBulkReader(const std::filesystem::path& path);

// A line for a message: printable ASCII kept, other bytes as \xHH, cut when long.
std::string printableLine(const Line& line);

}  // namespace quintaro
