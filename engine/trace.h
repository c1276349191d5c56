// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The balance trace of a game: its balance after every spin, in fixed memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quintaro {

// The balance over a stretch of consecutive spins.
struct TraceBucket {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::int64_t last = 0;
};

// The balance after every spin of a game, in fixed memory: at most kMaxBuckets
// buckets of width() spins each, the width a power of two that doubles (merging
// the buckets two by two) whenever one more bucket would be needed. So a game of
// any length costs the same memory, and the buckets are exact at their width.
class BalanceTrace {
public:
    static constexpr std::size_t kMaxBuckets = 4096;

    // The balance after one more settled spin.
    void add(std::int64_t cassa)
    {
        if (room_ == 0) {
            open(cassa);
            return;
        }
        --room_;
        TraceBucket& bucket = buckets_[size_ - 1];
        // A new extreme of the game is a new extreme of its bucket first.
        if (cassa < bucket.lowest) {
            bucket.lowest = cassa;
            noteExtreme(cassa);
        } else if (cassa > bucket.highest) {
            bucket.highest = cassa;
            noteExtreme(cassa);
        }
        bucket.last = cassa;
    }

    void clear();

    std::int64_t spins() const { return static_cast<std::int64_t>(size_) * width_ - room_; }
    std::int64_t width() const { return width_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const TraceBucket& operator[](std::size_t i) const { return buckets_[i]; }
    const TraceBucket* begin() const { return buckets_.data(); }
    const TraceBucket* end() const { return buckets_.data() + size_; }
    // The spins of bucket i, numbered from 1; the last bucket may not be full yet.
    std::int64_t firstSpin(std::size_t i) const { return static_cast<std::int64_t>(i) * width_ + 1; }
    std::int64_t lastSpin(std::size_t i) const;

    // The game's extremes, counting the balance of 0 it starts from at spin 0,
    // and the first spin that reached each.
    std::int64_t highest() const { return highest_; }
    std::int64_t highestSpin() const { return highestSpin_; }
    std::int64_t lowest() const { return lowest_; }
    std::int64_t lowestSpin() const { return lowestSpin_; }

    // Changes at every clear, so that a reader can tell a new game from one
    // that merely grew.
    std::uint64_t generation() const { return generation_; }

private:
    // The first spin of a bucket, once every width() spins.
    void open(std::int64_t cassa);
    void merge();
    void noteExtreme(std::int64_t cassa)
    {
        if (cassa > highest_) {
            highest_ = cassa;
            highestSpin_ = spins();
        } else if (cassa < lowest_) {
            lowest_ = cassa;
            lowestSpin_ = spins();
        }
    }

    std::array<TraceBucket, kMaxBuckets> buckets_{};
    std::size_t size_ = 0;
    std::int64_t width_ = 1;
    std::int64_t room_ = 0;  // spins the last bucket still takes; none at the start, so the first spin opens one
    std::int64_t highest_ = 0;
    std::int64_t highestSpin_ = 0;
    std::int64_t lowest_ = 0;
    std::int64_t lowestSpin_ = 0;
    std::uint64_t generation_ = 0;
};

inline constexpr std::string_view kTraceHeader = "Boule;Min Cassa;Max Cassa;Cassa";

// One line a bucket: its first spin, lowest, highest and last balance, ';'
// separated and ended by CR LF; each line starts with prefix and ';' when
// prefix is not empty.
std::string traceLines(const BalanceTrace& trace, std::string_view prefix = {});

}  // namespace quintaro
