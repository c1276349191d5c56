// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/fingerprint.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "files/linereader.h"

namespace quintaro {

namespace {
// Odd multiplier used by mixed; an odd factor keeps the multiplication one-to-one on 64-bit words,
// so no two states collapse into one.
constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15u;
constexpr std::size_t kCheckChunk = 256 * 1024;

// Folds one word into a lane's state: the word is XORed in and the product taken modulo 2^64, then
// the high bits, which the multiplication changes most, are shifted back down into the low ones.
std::uint64_t mixed(std::uint64_t state, std::uint64_t word)
{
    state = (state ^ word) * kOdd;
    return state ^ (state >> 29);
}
}  // namespace

// Each of the four lanes takes its own 8-byte word of the 32-byte block; memcpy reads it whatever
// the alignment of block, in the machine's byte order.
void Checksum::mixBlock(const char* block)
{
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + 8 * lane, sizeof word);
        lanes_[lane] = mixed(lanes_[lane], word);
    }
}

// size_ counts every byte given. Pending bytes are topped up first, then whole blocks are mixed
// straight from the input and the rest is kept. Example: 20 pending, add 50: 12 complete the
// block, which is mixed; of the 38 left one block of 32 is mixed and 6 stay pending, as if the 70
// bytes had come at once.
void Checksum::add(const char* bytes, std::size_t size)
{
    size_ += size;
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(size, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, bytes, taken);
        pendingSize_ += taken;
        bytes += taken;
        size -= taken;
        if (pendingSize_ < pending_.size()) return;
        mixBlock(pending_.data());
        pendingSize_ = 0;
    }
    for (; size >= kBlock; bytes += kBlock, size -= kBlock) mixBlock(bytes);
    std::memcpy(pending_.data(), bytes, size);
    pendingSize_ = size;
}

std::uint64_t Checksum::value() const
{
    // The bytes of a last, partial block, zero-filled, then the length, so that
    // trailing zero bytes still count.
    std::array<char, kBlock> last{};
    std::memcpy(last.data(), pending_.data(), pendingSize_);
    // Works on a copy so that the checksum can still take more bytes afterwards; when nothing is
    // pending a block of zeros is still mixed, and the length tells it apart.
    Checksum ended = *this;
    ended.mixBlock(last.data());
    std::uint64_t h = mixed(0, size_);
    for (std::uint64_t lane : ended.lanes_) h = mixed(h, lane);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    return h;
}

// Size and time are compared first, so a file that differs there is not read at all. Only on Same
// is the source rewound; on Changed or Stopped it is left where the reading stopped.
FileMatch matchFingerprint(FileSource& source, const FileFingerprint& fingerprint, const std::function<bool()>& stopped)
{
    const std::optional<platform::FileIdentity>& opened = source.opened();
    if (!opened || opened->size != fingerprint.size || opened->modified != fingerprint.modified)
        return FileMatch::Changed;
    Checksum checksum;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCheckChunk);
    for (std::uint64_t left = fingerprint.bytesRead; left > 0;) {
        if (stopped && stopped()) return FileMatch::Stopped;
        const std::size_t n =
            source.read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kCheckChunk)));
        // The file ended before bytesRead bytes came back.
        if (n == 0) return FileMatch::Changed;  // shorter than it was
        checksum.add(buffer.get(), n);
        left -= n;
    }
    if (checksum.value() != fingerprint.checksum) return FileMatch::Changed;
    source.rewind();
    return FileMatch::Same;
}

}  // namespace quintaro
