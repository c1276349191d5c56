// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/linereader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "files/platform.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
// The most one read puts into the buffer, and the buffer's room between the zeroed bytes before it
// and the padding after it.
constexpr std::size_t kChunk = 64 * 1024;
// A plain line cut by the end of the buffer is read again after a refill when
// no more than this is left; a longer rest is left to the byte-by-byte reading.
constexpr std::size_t kCarried = 256;
// What some editors put before the first line of a UTF-8 text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string systemReason(int error) { return platform::errorReason(error); }
}  // namespace

std::size_t MemorySource::read(char* buffer, std::size_t size)
{
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

FileSource::FileSource(const fs::path& path) : path_(path)
{
    // Errors from status are ignored here: a path that cannot be looked at falls through to the
    // opening, which gives the reason.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status))
        throw std::runtime_error("Impossibile aprire " + printableName(path) + ": è una cartella");
    // A device or a pipe could block or never end.
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw std::runtime_error("Impossibile aprire " + printableName(path) + ": non è un file normale");
    std::string reason;
    // Cleared first so that an ENOMEM seen below comes from this opening and not from an earlier
    // call.
    errno = 0;
    file_ = platform::openForReading(path, reason);
    const int error = errno;
    if (!file_) {
        // The system short of memory is no fault of the file: a back-test must not end
        // its report there as it does at a file that cannot be read.
        if (error == ENOMEM) throw std::bad_alloc();
        throw std::runtime_error("Impossibile aprire " + printableName(path) + ": " + reason);
    }
    // The identity at opening, against which checkWhole and matchFingerprint compare later.
    opened_ = platform::identityOf(file_);
}

FileSource::~FileSource()
{
    if (file_) std::fclose(file_);
}

// A short read with the error flag set throws; clearerr drops that flag so a later read does not
// report it again. A short read without it is the end of the file and is returned as it is. Only
// bytes read after keepChecksum go into the checksum.
std::size_t FileSource::read(char* buffer, std::size_t size)
{
    const std::size_t n = std::fread(buffer, 1, size, file_);
    if (n < size && std::ferror(file_)) {
        const int error = errno;
        std::clearerr(file_);
        throw std::runtime_error("Errore di lettura di " + printableName(path_) + ": " + systemReason(error));
    }
    bytesRead_ += n;
    if (checksummed_) checksum_.add(buffer, n);
    return n;
}

std::optional<FileFingerprint> FileSource::fingerprint() const
{
    // The checksum counts as many bytes as were read only when keepChecksum was called before the
    // first read or before the last rewind, which resets both counts.
    if (!opened_ || !checksummed_ || checksum_.size() != bytesRead_) return std::nullopt;
    return FileFingerprint{opened_->size, opened_->modified, bytesRead_, checksum_.value()};
}

void FileSource::rewind()
{
    // checksummed_ is left as it is, so a kept checksum starts again from the first byte.
    std::rewind(file_);
    bytesRead_ = 0;
    checksum_ = Checksum{};
}

void FileSource::check() const
{
    const std::optional<platform::FileIdentity> open = platform::identityOf(file_);
    // When the system cannot describe the open file, nothing is checked.
    if (!open) return;
    const std::optional<platform::FileIdentity> named = platform::identityOf(path_);
    if (!named || !named->sameFile(*open))
        throw std::runtime_error("Il file " + printableName(path_) +
                                 " è stato cancellato o sostituito durante la lettura");
    // The file now holds fewer bytes than were already read from it.
    if (open->size < bytesRead_)
        throw std::runtime_error("Il file " + printableName(path_) + " è stato accorciato durante la lettura");
}

void FileSource::checkWhole() const
{
    check();
    if (!opened_) return;
    // unchanged compares against the identity at opening, which also catches a file grown or
    // rewritten in place.
    const std::optional<platform::FileIdentity> now = platform::identityOf(file_);
    if (now && !now->unchanged(*opened_))
        throw std::runtime_error("Il file " + printableName(path_) + " è stato cambiato durante la lettura");
}

// The storage is kBefore zeroed bytes, then kChunk bytes of data, then kPadding bytes; the
// scanners may look into the bytes before the data and into the padding after it.
LineReader::LineReader(std::unique_ptr<ByteSource> source, unsigned char endByte, std::size_t keep)
    : source_(std::move(source)),
      endByte_(endByte),
      keep_(keep),
      storage_(std::make_unique_for_overwrite<char[]>(spinscan::kBefore + kChunk + spinscan::kPadding)),
      buffer_(storage_.get() + spinscan::kBefore)
{
    std::memset(storage_.get(), 0, spinscan::kBefore);
}

void LineReader::padAfterData() { std::memset(buffer_ + size_, 0, spinscan::kPadding); }

// Only the first read looks for the mark. markSoFar holds while the bytes so far are a proper
// beginning of it: if a source gives the mark's first byte alone and then its other two bytes with
// "1\n", reading goes on until n is 5, the mark is whole and pos_ is placed after it.
std::size_t LineReader::read(std::size_t into, std::size_t room)
{
    std::size_t n = source_->read(buffer_ + into, room);
    if (started_) return n;
    started_ = true;
    // The mark may come in pieces from a source that hands out a few bytes at a time.
    const auto markSoFar = [&] {
        return n < kByteOrderMark.size() && std::string_view(buffer_ + into, n) == kByteOrderMark.substr(0, n);
    };
    while (n > 0 && markSoFar()) {
        const std::size_t more = source_->read(buffer_ + into + n, room - n);
        if (more == 0) break;
        n += more;
    }
    if (std::string_view(buffer_ + into, n).starts_with(kByteOrderMark)) pos_ = into + kByteOrderMark.size();
    return n;
}

bool LineReader::fill()
{
    // A source holding only the mark gives no byte after it: read again.
    while (!exhausted_) {
        // fill is reached only once every byte in the buffer is used, so the buffer is started
        // afresh.
        pos_ = 0;
        size_ = read(0, kChunk);
        padAfterData();
        if (size_ == 0) exhausted_ = true;
        // A chunk holding nothing but the mark leaves pos_ equal to size_, and the loop reads on.
        if (pos_ < size_) return true;
    }
    return false;
}

bool LineReader::refill()
{
    if (exhausted_) return false;
    const std::size_t rest = size_ - pos_;
    // The bytes not read yet move to the front and the new ones come after them, so a line cut by
    // the end of the buffer comes out whole.
    std::memmove(buffer_, buffer_ + pos_, rest);
    pos_ = 0;
    const std::size_t added = read(rest, kChunk - rest);
    size_ = rest + added;
    padAfterData();
    if (added == 0) exhausted_ = true;
    return added != 0;
}

// Scans the plain lines, advances past them, and refills only when no more than kCarried bytes are
// left, which is a line cut by the end of the buffer; a longer rest is a line that is not plain,
// left for readLine. Each number is one line, so lineNumber_ grows by count.
std::size_t LineReader::readWheelNumbers(std::uint8_t* out, std::size_t capacity)
{
    static_assert(kNumberSlack >= spinscan::kSlack);
    // Lines found ahead by readLine start at pos_ and are found again here.
    plainCount_ = 0;
    plainNext_ = 0;
    std::size_t count = 0;
    while (!ended_ && count < capacity) {
        const spinscan::Run run = spinscan::scan(scanKind_, buffer_, pos_, size_, out + count, capacity - count);
        count += run.count;
        pos_ = run.end;
        if (count == capacity || size_ - pos_ > kCarried || !refill()) break;
    }
    lineNumber_ += count;
    return count;
}

bool LineReader::atEnd()
{
    if (ended_) return true;
    // The buffer is filled only when used up; ended_ stays true once set.
    if (pos_ == size_ && !fill()) return true;
    ended_ = static_cast<unsigned char>(buffer_[pos_]) == endByte_;
    return ended_;
}

void LineReader::scanPlainLines()
{
    plainNext_ = 0;
    plainCount_ = spinscan::scanLines(scanKind_, buffer_, pos_, size_, plain_.data(), kBatch,
                                      std::min<std::size_t>(keep_, UINT16_MAX))
                      .count;
}

bool LineReader::readLine(Line& line)
{
    // A new batch is scanned only when the last one is used up; lines that are not plain go the
    // byte-by-byte way below.
    if (plainNext_ == plainCount_) scanPlainLines();
    if (plainNext_ < plainCount_) {
        const spinscan::PlainLine& plain = plain_[plainNext_++];
        line.number = ++lineNumber_;
        line.text = std::string_view(buffer_ + plain.start, plain.length);
        line.truncated = false;
        // Both set from the plain value: copying the first optional into the second
        // right after writing it stalls on store forwarding.
        line.value = plain.value;
        line.valueAfterEquals = plain.value;
        pos_ = plain.next;
        return true;
    }
    if (atEnd()) return false;
    line.number = ++lineNumber_;
    // The slow path can drop the buffer in fill, so the kept bytes are copied into kept_, and
    // line.text points there.
    kept_.clear();
    line.truncated = false;
    // One scanner reads the whole line, the other only what follows the first '=': that '=' itself
    // is not fed to it, and later '=' signs are.
    IntegerScanner scanner(true);
    IntegerScanner afterEquals(true);
    bool equalsSeen = false;
    unsigned char stop = endByte_;
    bool found = false;
    while (!found && (pos_ < size_ || fill())) {
        const char* p = buffer_ + pos_;
        const char* const end = buffer_ + size_;
        for (; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '\r' || c == '\n' || c == endByte_) {
                stop = c;
                found = true;
                break;
            }
            scanner.feed(c);
            if (equalsSeen)
                afterEquals.feed(c);
            else
                equalsSeen = c == '=';
            // Bytes past the keep limit still count towards the values but are not kept.
            if (kept_.size() < keep_)
                kept_.push_back(static_cast<char>(c));
            else
                line.truncated = true;
        }
        pos_ = static_cast<std::size_t>(p - buffer_);
    }
    line.value = scanner.result();
    line.valueAfterEquals = equalsSeen ? afterEquals.result() : line.value;
    line.text = kept_;
    if (!found) return true;  // the last line, without a line end
    // The end byte is not passed over and ended_ stops every later read.
    if (stop == endByte_) {
        ended_ = true;
        return true;
    }
    ++pos_;
    // When the CR is the buffer's last byte, fill reads on to see whether a LF follows. "a\r\nb"
    // gives "a" and "b"; "a\rb" gives the same.
    if (stop == '\r' && (pos_ < size_ || fill()) && buffer_[pos_] == '\n') ++pos_;
    return true;
}

std::unique_ptr<LineReader> openStepReader(const fs::path& path)
{
    return std::make_unique<LineReader>(std::make_unique<FileSource>(path), kStepEndByte);
}

std::unique_ptr<LineReader> openBulkReader(const fs::path& path)
{
    return std::make_unique<LineReader>(std::make_unique<FileSource>(path), kBulkEndByte);
}

// At most 40 bytes are shown; up to three UTF-8 continuation bytes (10xxxxxx) are stepped back
// over. Example: if the byte at index 40 continues a character that starts at 39, 39 bytes are
// shown and "…" is added.
std::string printableLine(const Line& line)
{
    constexpr std::size_t kShown = 40;
    std::size_t shown = std::min(line.text.size(), kShown);
    // Cut between characters, not inside one.
    for (int back = 0; back < 3 && shown < line.text.size() && shown > 0 &&
                       (static_cast<unsigned char>(line.text[shown]) & 0xC0) == 0x80;
         ++back)
        --shown;
    std::string out = printableText(line.text.substr(0, shown));
    if (line.truncated || shown < line.text.size()) out += "…";
    return out;
}

}  // namespace quintaro
