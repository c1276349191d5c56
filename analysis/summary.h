// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The figures of the risk analysis worked out from its totals: shares, means, percentiles, intervals.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/simulation.h"

namespace quintaro::analysis {

// Where an interval cannot be had (a single game), its ends are NaN.
struct ShareFigure {
    std::uint64_t count = 0;
    double share = 0;
    double low = 0;  // the Wilson 95 % interval
    double high = 0;
};

struct SpinFigures {
    double mean = 0;
    std::int64_t median = 0;
    std::int64_t p90 = 0;
    std::int64_t p99 = 0;
    std::int64_t max = 0;
};

struct Estimate {
    double value = 0;
    double low = 0;  // the 95 % interval
    double high = 0;
};

// Percentiles of the depth: p90 is the balance that 90 % of the games never went below.
struct LowestFigures {
    std::int64_t median = 0;
    std::int64_t p90 = 0;
    std::int64_t p99 = 0;
    std::int64_t worst = 0;
};

struct HistogramBin {
    std::int64_t from = 0;  // both ends included
    std::int64_t to = 0;
    std::array<std::uint64_t, kOutcomes> games{};  // by outcome
};

struct SurvivalPoint {
    std::int64_t spins = 0;
    double share = 0;  // of the games still running after that many spins
};

// Every figure is worked out from the exact totals in one fixed order, so the
// same games give the same bits whatever the threads that played them.
struct Summary {
    static constexpr double kExactResultPerChip = -1.0 / 37.0;  // a straight-up bet on a single-zero wheel

    std::uint64_t games = 0;
    std::array<ShareFigure, kOutcomes> outcomes{};  // share 0 with no games
    // The rest is there when at least one game (or one chip staked) is.
    std::optional<SpinFigures> spins;
    std::array<std::optional<SpinFigures>, kOutcomes> spinsByOutcome;
    std::optional<Estimate> finalCassa;
    std::vector<HistogramBin> histogram;  // of the final balance, with round bin widths
    std::optional<LowestFigures> lowestCassa;
    std::optional<double> capReachedShare;
    std::int64_t chipsStaked = 0;
    std::optional<Estimate> resultPerChip;  // the balance over the chips staked
};

inline constexpr double kZ95 = 1.959963984540054;

// The Wilson score interval of count successes out of n > 0.
ShareFigure wilson(std::uint64_t count, std::uint64_t n);
// The mean of n values from their exact sum and sum of squares, with its 95 % interval from 2 values on.
Estimate meanEstimate(Int128 sum, Int128 squares, std::uint64_t n);
// Σy / Σx over n independent units (games, sessions), with its 95 % interval by the delta
// method from 2 units on: the result per chip staked. x's sum must be above 0.
Estimate ratioEstimate(Int128 ySum, Int128 ySquares, Int128 yTimesX, Int128 xSum, Int128 xSquares, std::uint64_t n);

Summary summarize(const Totals& totals, std::size_t histogramBins = 40);

// The share of games still running after k spins, at most points values of k
// from 0 to the longest game, evenly spread.
std::vector<SurvivalPoint> survivalCurve(const Totals& totals, std::size_t points);

}  // namespace quintaro::analysis
