// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/tally.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace quintaro::analysis {

void Tally::add(std::int64_t value, std::uint64_t count)
{
    // A zero count returns at once. Otherwise it could open a window or leave a far entry of 0
    // that entries() would list.
    if (count == 0) return;
    // The unsigned difference wraps a value below base_ to a huge index, so one comparison checks
    // both sides. With base_ 100 and 16 slots, 99 fails and 115 gives 15.
    const std::uint64_t index = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(base_);
    if (index < dense_.size()) {
        dense_[index] += count;
        count_ += count;
    } else {
        addFar(value, count);
    }
}

// The first value opens a 16-slot window at itself. A later value widens the window when the
// counts pay for the span, and otherwise goes to far_. With 5 counts plus 1, the tally affords 48
// slots, floored to 32: with base_ 0 and 16 slots, 20 (span 21) widens the window to 32, while 40
// (span 41) goes to far_.
void Tally::addFar(std::int64_t value, std::uint64_t count)
{
    // The count changes last: a failed allocation leaves the tally as it was.
    if (dense_.empty()) {
        dense_.assign(16, 0);
        base_ = value;
        dense_[0] = count;
        count_ += count;
        return;
    }
    // Spans in unsigned arithmetic: any two 64-bit values are less than 2^64 apart.
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    const std::uint64_t size = dense_.size();
    const std::uint64_t span = value < base_ ? u(base_) - u(value) + size : u(value) - u(base_) + 1;
    // Powers of two only, so that a window is copied a few times in all.
    const std::uint64_t affordable =
        std::bit_floor(std::clamp<std::uint64_t>(kSlotsPerValue * (count_ + count), 16, kDenseSpan));
    if (span > affordable) {
        far_[value] += count;
        count_ += count;
        return;
    }
    // Grow by doubling, toward the new value, within the span allowed.
    const std::uint64_t grown = std::min(affordable, std::bit_ceil(std::max(span, 2 * size)));
    std::vector<std::uint64_t> wider(grown, 0);
    // Growing downward puts the old window at the top of the new one. Since span <= grown, value
    // lands at or above newBase.
    const std::uint64_t shift = value < base_ ? grown - size : 0;
    std::copy(dense_.begin(), dense_.end(), wider.begin() + static_cast<std::ptrdiff_t>(shift));
    const auto newBase = static_cast<std::int64_t>(u(base_) - shift);
    // Far values that the wider window covers move into it: a value is in one place only.
    std::map<std::int64_t, std::uint64_t> outside = far_;
    for (auto it = outside.begin(); it != outside.end();) {
        const std::uint64_t index = u(it->first) - u(newBase);
        if (index < grown) {
            wider[index] += it->second;
            it = outside.erase(it);
        } else {
            ++it;
        }
    }
    wider[u(value) - u(newBase)] += count;
    base_ = newBase;
    dense_ = std::move(wider);
    far_ = std::move(outside);
    count_ += count;
}

// A value never counted changes nothing. A far count that reaches 0 is erased and an emptied slot
// is skipped, so entries() lists no zero count.
void Tally::remove(std::int64_t value) noexcept
{
    const std::uint64_t index = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(base_);
    if (index < dense_.size() && dense_[index] > 0) {
        --dense_[index];
        --count_;
    } else if (const auto at = far_.find(value); at != far_.end()) {
        if (--at->second == 0) far_.erase(at);
        --count_;
    }
}

// Each nonzero slot and far entry is added again at its value, so this tally places it by its own
// window, whatever other's layout.
void Tally::merge(const Tally& other)
{
    for (std::size_t i = 0; i < other.dense_.size(); ++i) {
        if (other.dense_[i] != 0)
            add(static_cast<std::int64_t>(static_cast<std::uint64_t>(other.base_) + i), other.dense_[i]);
    }
    for (const auto& [value, count] : other.far_) add(value, count);
}

std::vector<std::pair<std::int64_t, std::uint64_t>> Tally::entries() const
{
    std::vector<std::pair<std::int64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < dense_.size(); ++i) {
        if (dense_[i] != 0)
            out.emplace_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(base_) + i), dense_[i]);
    }
    // Far values lie outside the dense window, so they never repeat one of it.
    out.insert(out.end(), far_.begin(), far_.end());
    // far_ values can lie on either side of the window, so the joined list must be sorted.
    std::sort(out.begin(), out.end());
    return out;
}

Int128 Tally::sum() const
{
    Int128 total = 0;
    for (const auto& [value, count] : entries()) total += static_cast<Int128>(value) * count;
    return total;
}

Int128 Tally::sumOfSquares() const
{
    Int128 total = 0;
    for (const auto& [value, count] : entries()) total += static_cast<Int128>(value) * value * count;
    return total;
}

std::int64_t Tally::lowest() const
{
    if (empty()) throw std::logic_error("Tally::lowest of an empty tally");
    return entries().front().first;
}

std::int64_t Tally::highest() const
{
    if (empty()) throw std::logic_error("Tally::highest of an empty tally");
    return entries().back().first;
}

std::int64_t Tally::quantile(unsigned perMille, bool fromTop) const
{
    if (empty()) throw std::logic_error("Tally::quantile of an empty tally");
    const auto list = entries();
    // Integer ranks: no rounding decides which value a percentile is.
    const std::uint64_t rank = std::max<std::uint64_t>(1, (count_ * perMille + 999) / 1000);
    std::uint64_t seen = 0;
    if (fromTop) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            seen += it->second;
            if (seen >= rank) return it->first;
        }
        // Reached only when the rank exceeds the count, that is, when perMille is above 1000.
        return list.front().first;
    }
    for (const auto& [value, count] : list) {
        seen += count;
        if (seen >= rank) return value;
    }
    return list.back().first;
}

static_assert(BinnedTally::kExact == 1024 && BinnedTally::kSubBins == 256, "binOf() counts on these");

// Below 1024 a value is its own bin, and a negative one goes to bin 0. Above that, the leading bit
// picks a group of 256 bins and the 8 bits under it pick the bin. For 1500: power 10, 1500 >> 2 =
// 375, sub 119, bin 1143, covering 1500..1503.
std::size_t BinnedTally::binOf(std::int64_t value)
{
    if (value < kExact) return static_cast<std::size_t>(std::max<std::int64_t>(value, 0));
    const auto v = static_cast<std::uint64_t>(value);
    const int power = static_cast<int>(std::bit_width(v)) - 1;  // 10 or more
    const std::uint64_t sub = (v >> (power - 8)) & (kSubBins - 1);
    return static_cast<std::size_t>(kExact) + static_cast<std::size_t>(power - 10) * kSubBins +
           static_cast<std::size_t>(sub);
}

// Adding 256 restores the leading bit before shifting back: (256 + 119) << 2 = 1500 for bin 1143.
// The width 2^(power-8) is at most 1/256 of that low end.
std::int64_t BinnedTally::binLow(std::size_t bin)
{
    if (bin < static_cast<std::size_t>(kExact)) return static_cast<std::int64_t>(bin);
    const std::size_t above = bin - static_cast<std::size_t>(kExact);
    const int power = 10 + static_cast<int>(above / kSubBins);
    return static_cast<std::int64_t>((kSubBins + above % kSubBins) << (power - 8));
}

std::int64_t BinnedTally::binHigh(std::size_t bin)
{
    if (bin < static_cast<std::size_t>(kExact)) return static_cast<std::int64_t>(bin);
    const int power = 10 + static_cast<int>((bin - static_cast<std::size_t>(kExact)) / kSubBins);
    return binLow(bin) + ((std::int64_t{1} << (power - 8)) - 1);
}

BinnedTally& BinnedTally::operator=(const BinnedTally& other)
{
    if (this == &other) return *this;
    // Every block is copied into a local array before blocks_ changes, so std::bad_alloc leaves
    // *this as it was. The copy constructor relies on this.
    std::array<std::unique_ptr<Block>, kBlocks> copied{};
    for (std::size_t b = 0; b < kBlocks; ++b) {
        if (other.blocks_[b]) copied[b] = std::make_unique<Block>(*other.blocks_[b]);
    }
    blocks_ = std::move(copied);
    count_ = other.count_;
    sum_ = other.sum_;
    lowest_ = other.lowest_;
    highest_ = other.highest_;
    return *this;
}

void BinnedTally::reserve(std::int64_t value)
{
    std::unique_ptr<Block>& block = blocks_[binOf(value) / kBlock];
    if (!block) block = std::make_unique<Block>();  // zeroed
}

void BinnedTally::add(std::int64_t value) noexcept
{
    // It writes only into the block reserve() made for this value and allocates nothing. Clamping
    // first keeps lowest_ at 0 or above.
    value = std::max<std::int64_t>(value, 0);
    const std::size_t bin = binOf(value);
    ++(*blocks_[bin / kBlock])[bin % kBlock];
    lowest_ = count_ == 0 ? value : std::min(lowest_, value);
    highest_ = count_ == 0 ? value : std::max(highest_, value);
    ++count_;
    sum_ += value;
}

// Walks the bins up, or down for fromTop, skipping absent blocks and empty bins, and writes each
// quantile once the running count reaches its rank.
void BinnedTally::quantilesInto(const unsigned* perMille, std::int64_t* out, std::size_t n, bool fromTop) const
{
    if (empty()) throw std::logic_error("BinnedTally::quantiles of an empty tally");
    if (!std::is_sorted(perMille, perMille + n)) throw std::logic_error("BinnedTally::quantiles out of order");
    // One walk for them all: the ranks rise with perMille. Integer ranks, as Tally::quantile() takes them.
    const auto rankOf = [&](std::size_t q) { return std::max<std::uint64_t>(1, (count_ * perMille[q] + 999) / 1000); };
    std::size_t next = 0;
    std::uint64_t seen = 0;
    for (std::size_t k = 0; k < kBlocks && next < n; ++k) {
        const std::size_t b = fromTop ? kBlocks - 1 - k : k;
        if (!blocks_[b]) continue;
        const Block& block = *blocks_[b];
        for (std::size_t i = 0; i < kBlock && next < n; ++i) {
            const std::size_t at = fromTop ? kBlock - 1 - i : i;
            if (block[at] == 0) continue;
            seen += block[at];
            const std::size_t bin = b * kBlock + at;
            while (next < n && seen >= rankOf(next))
                out[next++] = fromTop ? std::max(binLow(bin), lowest_) : std::min(binHigh(bin), highest_);
        }
    }
    // Only ranks above the count, from perMille over 1000, remain here, and they take the far end.
    for (; next < n; ++next) out[next] = fromTop ? lowest_ : highest_;
}

}  // namespace quintaro::analysis
