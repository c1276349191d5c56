// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/numbers.h"

namespace quintaro::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mean and nearest-rank percentiles of a spin tally, which must not be empty, since quantile() and
// highest() throw on an empty one.
SpinFigures spinFigures(const Tally& spins)
{
    SpinFigures f;
    f.mean = static_cast<double>(static_cast<long double>(spins.sum()) / static_cast<long double>(spins.count()));
    f.median = spins.quantile(500);
    f.p90 = spins.quantile(900);
    f.p99 = spins.quantile(990);
    f.max = spins.highest();
    return f;
}

// Rounds toward minus infinity, where C++ '/' truncates toward zero: floorDiv(-7, 2) has q = -3
// and a remainder of the other sign, so it gives -4. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The smallest round width that splits the range into at most bins parts.
std::int64_t roundWidth(std::int64_t lowest, std::int64_t highest, std::size_t bins)
{
    // The predicate counts the bins a width gives, in 128 bits so the difference of the floors
    // cannot overflow at width 1. For lowest -15, highest 25, width 10: 2 - (-2) + 1 = 5 bins,
    // from -20..-11 up to 20..29.
    const auto count = static_cast<Int128>(bins);
    return roundStep([&](std::int64_t width) {
        return static_cast<Int128>(floorDiv(highest, width)) - floorDiv(lowest, width) + 1 <= count;
    });
}

// Bins sit on multiples of width, so every edge is round and a value's bin is floorDiv(value,
// width) - firstBin. With no final balances or no bins asked for, there is no histogram.
std::vector<HistogramBin> histogram(const Totals& totals, std::size_t bins)
{
    Tally all;
    for (const Tally& t : totals.finalCassa) all.merge(t);
    if (all.empty() || bins == 0) return {};
    const std::int64_t lowest = all.lowest(), highest = all.highest();
    const std::int64_t width = roundWidth(lowest, highest, bins);
    const std::int64_t firstBin = floorDiv(lowest, width);
    const auto used = static_cast<std::size_t>(floorDiv(highest, width) - firstBin + 1);
    std::vector<HistogramBin> out(used);
    for (std::size_t i = 0; i < used; ++i) {
        out[i].from = (firstBin + static_cast<std::int64_t>(i)) * width;
        out[i].to = out[i].from + (width - 1);
    }
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        for (const auto& [value, count] : totals.finalCassa[o].entries())
            out[static_cast<std::size_t>(floorDiv(value, width) - firstBin)].games[o] += count;
    }
    return out;
}

}  // namespace

// Needs n > 0. For 0 of 10: p = 0, z² ≈ 3.84, denominator ≈ 1.384, and centre and half are both ≈
// 0.139, so the interval runs from 0 to ≈ 0.278.
ShareFigure wilson(std::uint64_t count, std::uint64_t n)
{
    ShareFigure f;
    f.count = count;
    const double trials = static_cast<double>(n);
    const double p = static_cast<double>(count) / trials;
    const double z2 = kZ95 * kZ95;
    const double denominator = 1 + z2 / trials;
    const double centre = (p + z2 / (2 * trials)) / denominator;
    const double half = kZ95 * std::sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials)) / denominator;
    f.share = p;
    // At a share of 0 or 1 the end is exact: centre and half are then equal, and rounding
    // would leave a residue of about 1e-18.
    f.low = count == 0 ? 0.0 : std::max(0.0, centre - half);
    f.high = count == n ? 1.0 : std::min(1.0, centre + half);
    return f;
}

// Sample variance from the exact sums, (nΣx² - (Σx)²) / (n(n-1)), and half-width
// z·sqrt(variance/n). For values 1 and 3: spread 20 - 16 = 4, variance 2, half 1.96, so 2 within
// 0.04..3.96.
Estimate meanEstimate(Int128 sum, Int128 squares, std::uint64_t n)
{
    const auto count = static_cast<long double>(n);
    const long double mean = static_cast<long double>(sum) / count;
    Estimate e{static_cast<double>(mean), kNaN, kNaN};
    if (n < 2) return e;
    // n Σx² - (Σx)² is exact in 128 bits; only the last steps round.
    const Int128 spread = static_cast<Int128>(n) * squares - sum * sum;
    const long double variance = static_cast<long double>(spread) / (count * (count - 1));
    const long double half = static_cast<long double>(kZ95) * std::sqrt(variance / count);
    e.low = static_cast<double>(mean - half);
    e.high = static_cast<double>(mean + half);
    return e;
}

Estimate ratioEstimate(Int128 ySum, Int128 ySquares, Int128 yTimesX, Int128 xSum, Int128 xSquares, std::uint64_t n)
{
    const auto count = static_cast<long double>(n);
    const auto x = static_cast<long double>(xSum);
    const long double ratio = static_cast<long double>(ySum) / x;
    Estimate e{static_cast<double>(ratio), kNaN, kNaN};
    if (n < 2) return e;
    // Σ(y - r·x)² expanded into Σy² - 2rΣxy + r²Σx²; scaled, rooted and divided by Σx it is the
    // standard error of r.
    const long double residuals = static_cast<long double>(ySquares) - 2 * ratio * static_cast<long double>(yTimesX) +
                                  ratio * ratio * static_cast<long double>(xSquares);
    // The expanded form can round just below zero. For y = -1 and x = 1 in each of two games, it
    // is exactly 0 and the interval is the point -1.
    const long double error = std::sqrt(std::max(0.0L, residuals) * count / (count - 1)) / x;
    e.low = static_cast<double>(ratio - static_cast<long double>(kZ95) * error);
    e.high = static_cast<double>(ratio + static_cast<long double>(kZ95) * error);
    return e;
}

// With no games, only games and chipsStaked are set and every optional figure stays empty.
// Otherwise the outcomes are folded in index order.
Summary summarize(const Totals& totals, std::size_t histogramBins)
{
    Summary s;
    const std::uint64_t n = totals.games();
    s.games = n;
    s.chipsStaked = static_cast<std::int64_t>(totals.chipsStaked);
    if (n == 0) return s;

    Tally allSpins;
    Int128 cassaSum = 0, cassaSquares = 0;
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        s.outcomes[o] = wilson(totals.spins[o].count(), n);
        if (!totals.spins[o].empty()) s.spinsByOutcome[o] = spinFigures(totals.spins[o]);
        allSpins.merge(totals.spins[o]);
        cassaSum += totals.finalCassa[o].sum();
        cassaSquares += totals.finalCassa[o].sumOfSquares();
    }
    s.spins = spinFigures(allSpins);

    s.finalCassa = meanEstimate(cassaSum, cassaSquares, n);
    s.histogram = histogram(totals, histogramBins);

    LowestFigures lowest;
    // Read from the top down. For lowest balances -10, -20, ..., -100 over 10 games, rank (10·900
    // + 999)/1000 = 9 lands on -90, the balance 9 of the 10 games stayed at or above.
    lowest.median = totals.lowestCassa.quantile(500, true);
    lowest.p90 = totals.lowestCassa.quantile(900, true);
    lowest.p99 = totals.lowestCassa.quantile(990, true);
    lowest.worst = totals.lowestCassa.lowest();
    s.lowestCassa = lowest;
    s.capReachedShare = static_cast<double>(totals.capReached) / static_cast<double>(n);

    // ratioEstimate divides by the chips staked, so it runs only when some were.
    if (totals.chipsStaked > 0)
        s.resultPerChip = ratioEstimate(cassaSum, cassaSquares, totals.cassaTimesStaked, totals.chipsStaked,
                                        totals.chipsStakedSquares, n);
    return s;
}

// steps <= longest keeps the k values distinct, rising integers. For a longest game of 10 spins
// and 4 points, k is 0, 3, 6, 10.
std::vector<SurvivalPoint> survivalCurve(const Totals& totals, std::size_t points)
{
    Tally all;
    for (const Tally& t : totals.spins) all.merge(t);
    if (all.empty() || points < 2) return {};
    const auto entries = all.entries();
    const std::int64_t longest = entries.back().first;
    const auto n = static_cast<double>(all.count());
    const std::int64_t steps = std::min<std::int64_t>(longest, static_cast<std::int64_t>(points) - 1);
    if (steps <= 0) return {{0, 0.0}};
    std::vector<SurvivalPoint> curve;
    curve.reserve(static_cast<std::size_t>(steps) + 1);
    std::size_t next = 0;
    std::uint64_t ended = 0;  // games of at most k spins
    for (std::int64_t j = 0; j <= steps; ++j) {
        const auto k = static_cast<std::int64_t>(static_cast<Int128>(longest) * j / steps);
        while (next < entries.size() && entries[next].first <= k) ended += entries[next++].second;
        curve.push_back({k, static_cast<double>(all.count() - ended) / n});
    }
    return curve;
}

}  // namespace quintaro::analysis
