// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An exact count of integer values, cheap to add to and to merge, with its quantiles.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// How many times values from 0 up occurred, in bins of fixed places: each value below
// kExact in a bin of its own, then each power of two in kSubBins bins, so that a bin is
// at most 1/256 of its values wide. Memory depends on the range of the values, never on
// their number, and a summary reads a few thousand bins at most. The count, the sum,
// the lowest and the highest value are exact; a quantile is exact below kExact and
// otherwise the end of its bin that makes it a true bound. Counts do not depend on the
// order of the additions.
class BinnedTally {
public:
    static constexpr std::int64_t kExact = 1024;
    static constexpr std::size_t kSubBins = 256;

    BinnedTally() = default;
    BinnedTally(const BinnedTally& other) { *this = other; }
    BinnedTally& operator=(const BinnedTally& other);
    BinnedTally(BinnedTally&&) noexcept = default;
    BinnedTally& operator=(BinnedTally&&) noexcept = default;

    // Makes room for value, the one step that can fail (std::bad_alloc), so that a change
    // of several tallies can be made whole or not at all: reserve() each, then add() each.
    void reserve(std::int64_t value);
    // Counts a value, reserved before; a negative value counts as 0.
    void add(std::int64_t value) noexcept;

    std::uint64_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    Int128 sum() const { return sum_; }
    std::int64_t lowest() const { return lowest_; }    // of a tally that is not empty
    std::int64_t highest() const { return highest_; }  // of a tally that is not empty

    // The nearest-rank quantiles, per mille, as Tally::quantile() reads them, each
    // at once in one pass: out[i] for perMille[i]. Ascending, a binned quantile is its
    // bin's highest value (at least that share does not exceed it); fromTop, its bin's
    // lowest (at least that share stays at or above it). Of a tally that is not empty, with
    // perMille from the lowest up.
    template <std::size_t N>
    std::array<std::int64_t, N> quantiles(const std::array<unsigned, N>& perMille, bool fromTop = false) const
    {
        std::array<std::int64_t, N> out{};
        quantilesInto(perMille.data(), out.data(), N, fromTop);
        return out;
    }

private:
    static constexpr std::size_t kBlock = 256;
    // Bins up to values below 2^63: kExact of their own, then kSubBins for each power of two.
    static constexpr std::size_t kBins = kExact + (63 - 10) * kSubBins;
    static constexpr std::size_t kBlocks = kBins / kBlock;
    using Block = std::array<std::uint64_t, kBlock>;

    static std::size_t binOf(std::int64_t value);
    static std::int64_t binLow(std::size_t bin);
    static std::int64_t binHigh(std::size_t bin);
    void quantilesInto(const unsigned* perMille, std::int64_t* out, std::size_t n, bool fromTop) const;

    std::array<std::unique_ptr<Block>, kBlocks> blocks_{};
    std::uint64_t count_ = 0;
    Int128 sum_ = 0;
    std::int64_t lowest_ = 0;
    std::int64_t highest_ = 0;
};

}  // namespace quintaro::analysis
