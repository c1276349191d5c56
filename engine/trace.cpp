// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/trace.h"

#include <algorithm>

namespace quintaro {

void BalanceTrace::clear()
{
    // The buckets past size() are never read, so they stay as they are.
    size_ = 0;
    // Width 1 and no room make the next add open bucket 0; the extremes go back to the balance of
    // 0 at spin 0.
    width_ = 1;
    room_ = 0;
    highest_ = highestSpin_ = lowest_ = lowestSpin_ = 0;
    ++generation_;
}

std::int64_t BalanceTrace::lastSpin(std::size_t i) const
{
    // Only the last bucket may be partial. Example: width 4, size 3 and room 1 give spins() 11, so
    // bucket 2 ends at 11 and bucket 0 at 4.
    return i + 1 == size_ ? spins() : static_cast<std::int64_t>(i + 1) * width_;
}

void BalanceTrace::open(std::int64_t cassa)
{
    if (size_ == kMaxBuckets) merge();
    buckets_[size_++] = {cassa, cassa, cassa};
    // Set after any merge so it uses the new width, and before noteExtreme so spins() counts this
    // spin: after merging 4096 buckets of width 1, spin 4097 opens bucket 2048 with room 1.
    room_ = width_ - 1;
    noteExtreme(cassa);
}

void BalanceTrace::merge()
{
    // Only ever called with every bucket full, so the merged ones are full too.
    for (std::size_t j = 0; j < size_ / 2; ++j) {
        const TraceBucket& a = buckets_[2 * j];
        const TraceBucket& b = buckets_[2 * j + 1];
        // Written in place: bucket j reads only buckets 2j and 2j+1, never one already
        // overwritten.
        buckets_[j] = {std::min(a.lowest, b.lowest), std::max(a.highest, b.highest), b.last};
    }
    size_ /= 2;
    width_ *= 2;
    room_ = 0;
}

std::string traceLines(const BalanceTrace& trace, std::string_view prefix)
{
    std::string lines;
    lines.reserve(trace.size() * (prefix.size() + 40));
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!prefix.empty()) {
            lines += prefix;
            lines += ';';
        }
        const TraceBucket& bucket = trace[i];
        lines += std::to_string(trace.firstSpin(i));
        lines += ';';
        lines += std::to_string(bucket.lowest);
        lines += ';';
        lines += std::to_string(bucket.highest);
        lines += ';';
        lines += std::to_string(bucket.last);
        lines += "\r\n";
    }
    return lines;
}

}  // namespace quintaro
