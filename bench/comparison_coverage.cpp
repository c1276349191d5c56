// SPDX-License-Identifier: GPL-3.0-or-later
// How often the comparison's 95 % interval of the mean final balance difference holds
// the true difference, over many seeds, for pairs of cells whose per-game differences
// are skewed; beside it, the plain mean ± 1.96 sd/√n of the same sums, and the paired
// half-width against the unpaired one (the two cells' own intervals).
//
// usage: quintaro_comparison_coverage [RUNS] [GAMES]   (default: 4000 1000)
//
// The true difference is the mean over all the runs' games, RUNS times more than one
// run has. Not timed: a figure of the statistics, not of the speed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/comparisonreport.h"

using namespace quintaro::analysis;

namespace {

struct Pair {
    const char* name;
    GridParameter parameter;
    const char* values;  // the reference first
};

struct Interval {
    double low, high;
};

Interval plain(const PairedSums& s)
{
    const auto n = static_cast<long double>(s.pairs);
    const long double mean = static_cast<long double>(s.cassaSum) / n;
    const long double variance =
        static_cast<long double>(static_cast<Int128>(s.pairs) * s.cassaSquares - s.cassaSum * s.cassaSum) /
        (n * (n - 1));
    const long double half = kZ95 * std::sqrt(variance / n);
    return {static_cast<double>(mean - half), static_cast<double>(mean + half)};
}

}  // namespace

int main(int argc, char** argv)
{
    const long runs = argc > 1 ? std::atol(argv[1]) : 4000;
    const std::uint64_t games = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
    if (runs < 10 || games < 2) {
        std::fprintf(stderr, "usage: quintaro_comparison_coverage [RUNS] [GAMES]\n");
        return 2;
    }
    const Pair pairs[] = {{"stop win 60 vs 50", GridParameter::StopWin, "50,60"},
                          {"stop loss 500 vs 1000", GridParameter::StopLoss, "1000,500"},
                          {"max stake 8 vs 64", GridParameter::StakeCap, "64,8"},
                          {"risk alto vs basso", GridParameter::Risk, "basso,alto"}};
    std::printf("%ld runs of %llu games a cell\n", runs, static_cast<unsigned long long>(games));
    for (const Pair& pair : pairs) {
        std::vector<Interval> corrected, uncorrected;
        Int128 sum = 0;
        std::uint64_t n = 0;
        double ratio = 0;
        for (long run = 0; run < runs; ++run) {
            ComparisonRequest request;
            request.axes = {parseAxis(pair.parameter, pair.values)};
            request.games = games;
            request.seed = 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(run + 1);
            request.threads = 1;  // the runs are many: one core each is the cheapest
            const ComparisonResult result = compare(request);
            const PairedSums& s = result.cells[1].paired;
            const Difference d = pairedDifference(s);
            corrected.push_back({d.finalCassa->low, d.finalCassa->high});
            uncorrected.push_back(plain(s));
            sum += s.cassaSum;
            n += s.pairs;
            const std::vector<Summary> summaries = summarizeCells(result);
            const auto half = [](const Estimate& e) { return (e.high - e.low) / 2; };
            ratio += (d.finalCassa->high - d.finalCassa->low) / 2 /
                     std::hypot(half(*summaries[0].finalCassa), half(*summaries[1].finalCassa));
        }
        const double truth = static_cast<double>(static_cast<long double>(sum) / static_cast<long double>(n));
        const auto count = [&](const std::vector<Interval>& list) {
            long below = 0, above = 0;
            for (const Interval& i : list) {
                if (truth < i.low) ++below;
                if (truth > i.high) ++above;
            }
            const double held = 1.0 - static_cast<double>(below + above) / static_cast<double>(runs);
            return std::to_string(held * 100).substr(0, 5) + " % (truth below " + std::to_string(below) + ", above " +
                   std::to_string(above) + ")";
        };
        std::printf("%-22s true difference %8.3f: skew-stretched %s, plain %s; paired/unpaired half-width %.2f\n",
                    pair.name, truth, count(corrected).c_str(), count(uncorrected).c_str(),
                    ratio / static_cast<double>(runs));
    }
    std::printf("binomial noise of a 95 %% coverage over %ld runs: ± %.2f points (2 sd)\n", runs,
                200 * std::sqrt(0.95 * 0.05 / static_cast<double>(runs)));
    return 0;
}
