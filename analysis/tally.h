// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An exact count of integer values, cheap to add to and to merge, with its quantiles.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace quintaro::analysis {

using Int128 = __int128;

// How many times each integer value occurred. The figures of a game (spins,
// balances) fall in narrow ranges, so most values land in a dense window that
// costs one increment; the rare far ones go to a map. The window grows only as
// wide as the values counted pay for, so a tally of a few scattered values stays
// a few of them in size. Counts are exact and the order of the additions does
// not matter, so merging per-thread tallies gives the same tally for any number
// of threads.
class Tally {
public:
    void add(std::int64_t value)
    {
        const std::uint64_t index = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(base_);
        if (index < dense_.size()) {
            ++dense_[index];
            ++count_;
        } else {
            addFar(value, 1);
        }
    }
    void add(std::int64_t value, std::uint64_t count);
    // Takes back one count of a value added before: what undoes an add() when
    // a later step of the same change fails. Allocates nothing.
    void remove(std::int64_t value) noexcept;
    void merge(const Tally& other);

    std::uint64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Every value with its count, smallest first.
    std::vector<std::pair<std::int64_t, std::uint64_t>> entries() const;
    Int128 sum() const;
    Int128 sumOfSquares() const;
    std::int64_t lowest() const;   // of a tally that is not empty
    std::int64_t highest() const;  // of a tally that is not empty

    // The nearest-rank quantile, per mille: the smallest value that at least
    // perMille/1000 of the counts do not exceed. fromTop reads the values from
    // the highest down (the depth that perMille/1000 of the games did not pass).
    std::int64_t quantile(unsigned perMille, bool fromTop = false) const;

private:
    static constexpr std::size_t kDenseSpan = std::size_t{1} << 16;
    // Window slots a counted value pays for: about what a map entry costs.
    static constexpr std::uint64_t kSlotsPerValue = 8;

    void addFar(std::int64_t value, std::uint64_t count);

    std::int64_t base_ = 0;
    std::vector<std::uint64_t> dense_;
    std::map<std::int64_t, std::uint64_t> far_;
    std::uint64_t count_ = 0;
};

}  // namespace quintaro::analysis
