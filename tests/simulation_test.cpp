// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/report.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "analysis/summary.h"
#include "analysis/tally.h"
#include "files/spinlist.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::analysis;
using quintaro::testing::TempDir;
using quintaro::testing::writeBytes;

namespace {

// Pearson's statistic of counts against equal shares.
double chiSquare(const std::vector<std::uint64_t>& counts)
{
    // Sums the counts first so the expected count per bin is the mean; with 37 bins and 10,000,000
    // draws that is about 270,270 per bin.
    std::uint64_t total = 0;
    for (std::uint64_t c : counts) total += c;
    const double expected = static_cast<double>(total) / static_cast<double>(counts.size());
    double statistic = 0;
    // Each bin adds its squared gap from the expected count divided by the expected count, so
    // larger bias gives a larger statistic.
    for (std::uint64_t c : counts)
        statistic += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
    return statistic;
}

// The 99th percentile of the chi-square distribution with 36 degrees of freedom.
constexpr double kChiSquare36At99 = 58.619;

// Draws ten million spins from one stream and checks each is in 0..36 and that the counts over the
// 37 bins pass the chi-square bound.
TEST(SpinStream, DrawIsUniformOn0To36)
{
    SpinStream stream(20240607, 3);
    std::vector<std::uint64_t> counts(37, 0);
    for (int i = 0; i < 10'000'000; ++i) {
        const int n = stream.draw();
        // ASSERT rather than EXPECT so an out-of-range value stops the loop before it indexes past
        // the 37 counts.
        ASSERT_TRUE(n >= 0 && n <= 36) << n;
        ++counts[static_cast<std::size_t>(n)];
    }
    // 37 bins leave 36 degrees of freedom, hence the 36-degree bound; a fair stream fails it about
    // once in a hundred seeds.
    EXPECT_LT(chiSquare(counts), kChiSquare36At99);

    // The same test finds the bias of a plain modulo over a narrow output.
    pcg32 narrow(20240607, 3);
    std::vector<std::uint64_t> biased(37, 0);
    // Only the low 8 bits are kept, giving 256 values; 256 = 6 * 37 + 34, so residues 0..33 get 7
    // chances in 256 and 34..36 only 6, which puts the statistic far above the bound.
    for (int i = 0; i < 10'000'000; ++i) ++biased[(narrow() & 0xFF) % 37];
    // Shows the bound is strict enough to catch a modulo bias of this size, so the first check is
    // not passing by being loose.
    EXPECT_GT(chiSquare(biased), kChiSquare36At99);
}

TEST(SpinStream, StreamDependsOnSeedAndGameOnly)
{
    // The first 64 spins of a stream serve as its fingerprint.
    const auto first = [](std::uint64_t seed, std::uint64_t game) {
        SpinStream stream(seed, game);
        std::vector<int> spins(64);
        for (int& n : spins) n = stream.draw();
        return spins;
    };
    // Two streams built from the same seed and game number must give the same spins.
    EXPECT_EQ(first(7, 0), first(7, 0));
    // Five pairs that differ in seed, in game number or in both; a set of size 5 means no two of
    // them share their first 64 spins.
    const std::set<std::vector<int>> distinct = {first(7, 0), first(7, 1), first(8, 0), first(8, 1), first(0, 0)};
    EXPECT_EQ(distinct.size(), 5u);
}

TEST(Tally, CountsQuantilesAndFarValues)
{
    Tally t;
    // Ten values with sum 46; the sorted list is 1 2 3 3 3 4 5 7 8 10.
    for (std::int64_t v : {5, 1, 3, 3, 10, 2, 4, 3, 8, 7}) t.add(v);
    // Values far apart take the map; the counts stay exact.
    t.add(-5'000'000'000);
    // Adds the far value with a count of 2 in one call, so the count is 13 and the sum gains
    // 18,000,000,000.
    t.add(9'000'000'000, 2);
    EXPECT_EQ(t.count(), 13u);
    EXPECT_EQ(t.lowest(), -5'000'000'000);
    EXPECT_EQ(t.highest(), 9'000'000'000);
    // Ranks are per mille: 500 of 13 values rounds 6.5 up to the 7th, in the sorted list -5e9 1 2
    // 3 3 3 4 5 7 8 10 9e9 9e9.
    EXPECT_EQ(t.quantile(500), 4);   // 7th of 13
    EXPECT_EQ(t.quantile(800), 10);  // 11th of 13
    // 900 of 13 gives 11.7, rounded up to the 12th value, which is the first of the two far
    // values.
    EXPECT_EQ(t.quantile(900), 9'000'000'000);
    EXPECT_EQ(t.quantile(500, true), 4);  // 7th from the top
    // Counting from the top the order is 9e9 9e9 10 8 7 5 4 3 3 3 2 1, so the 12th is 1.
    EXPECT_EQ(t.quantile(900, true), 1);  // 12th from the top
    // The sum is an Int128 so the far values cannot overflow it; 46 plus the two far values'
    // contributions.
    EXPECT_EQ(t.sum(), static_cast<Int128>(46) - 5'000'000'000 + 18'000'000'000);

    // Merging in any order gives the same entries.
    Tally a, b, ab, ba;
    // Splits -300..299 by i % 3, where negative multiples of 3 also give 0, so a and b together
    // hold all 600 values exactly once.
    for (int i = -300; i < 300; ++i) (i % 3 == 0 ? a : b).add(i * 997);
    ab.merge(a);
    ab.merge(b);
    ba.merge(b);
    ba.merge(a);
    // Merging a then b and b then a must give the same sorted entries.
    EXPECT_EQ(ab.entries(), ba.entries());
    EXPECT_EQ(ab.count(), 600u);
}

// Scattered values first take the map; as more values come the window widens over
// some of them. Every value must be counted once, in one place, whatever the order.
TEST(Tally, ScatteredValuesThenAWideningWindowStayExact)
{
    // A std::map of the same additions is the reference: sorted values with their summed counts.
    std::map<std::int64_t, std::uint64_t> expected;
    Tally t;
    const auto add = [&](std::int64_t v, std::uint64_t n) {
        t.add(v, n);
        expected[v] += n;
    };
    // Far apart compared with the few counted: none of them may take a wide window.
    for (std::int64_t v :
         std::initializer_list<std::int64_t>{0, 60'000, -30'000, 45'000, 65'535, -65'536, 5'000'000'000})
        add(v, 1);
    // Adds 60,000 again, so a value already placed gets more count and must not appear twice.
    add(60'000, 2);
    // Then many values near both ends, widening the window over the far ones.
    for (std::int64_t i = 0; i < 20'000; ++i)
        add(i % 2 == 0 ? i * 3 : 60'000 - i, 1 + static_cast<std::uint64_t>(i % 3));
    // Values going down from 0 in steps of 13 to -64,987, reaching toward -65,536 and -30,000 that
    // were placed early.
    for (std::int64_t i = 0; i < 5'000; ++i) add(-i * 13, 1);
    // The reference entries in value order, as entries() is expected to list them.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> want(expected.begin(), expected.end());
    EXPECT_EQ(t.entries(), want);
    std::uint64_t count = 0;
    Int128 sum = 0;
    // Count and sum are worked out again from the reference to check the tally's own totals.
    for (const auto& [v, n] : want) {
        count += n;
        sum += static_cast<Int128>(v) * n;
    }
    EXPECT_EQ(t.count(), count);
    EXPECT_EQ(t.sum(), sum);
    // The same values merged from pieces give the same tally.
    Tally pieces[3], merged;
    std::size_t i = 0;
    // Deals the entries round-robin over three tallies, so each piece gets scattered values with
    // no shared value.
    for (const auto& [v, n] : want) pieces[i++ % 3].add(v, n);
    for (const Tally& p : pieces) merged.merge(p);
    EXPECT_EQ(merged.entries(), want);
}

// The binned tally against the exact one over a table of value sets: exact below 1024, and
// above it a bound within 1/256 of the exact quantile, on the side the quantile promises.
TEST(BinnedTally, QuantilesAreExactBelow1024AndTrueBoundsAbove)
{
    // Each case gives the i-th value through a function, so the same values can be added forwards
    // and backwards.
    struct Case {
        const char* name;
        std::function<std::int64_t(std::uint64_t)> value;  // the i-th value
        std::uint64_t count;
    };
    const Case cases[] = {
        {"small values", [](std::uint64_t i) { return static_cast<std::int64_t>((i * 7919) % 1000); }, 5000},
        {"one value", [](std::uint64_t) { return std::int64_t{123456789}; }, 10},
        {"zero and the largest", [](std::uint64_t i) { return i % 2 ? std::int64_t{0} : INT64_MAX; }, 9},
        {"across the exact end", [](std::uint64_t i) { return static_cast<std::int64_t>(1000 + i % 60); }, 600},
        {"spread over powers",
         [](std::uint64_t i) { return static_cast<std::int64_t>((i * i * 2654435761u) % 3000000000u); }, 20000},
    };
    // Per-mille ranks from the lowest value (1) to the highest (1000).
    const std::array<unsigned, 6> ranks{1, 100, 500, 900, 990, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tally exact;
        BinnedTally binned, backwards;
        for (std::uint64_t i = 0; i < c.count; ++i) {
            // w walks the same values from the last to the first, so backwards holds the same
            // values in reverse order.
            const std::int64_t v = c.value(i), w = c.value(c.count - 1 - i);
            exact.add(v);
            // Each value is reserved before it is added, in both binned tallies.
            binned.reserve(v);
            binned.add(v);
            backwards.reserve(w);
            backwards.add(w);
        }
        EXPECT_EQ(binned.count(), c.count);
        // The sum is checked against the exact tally, so binning loses nothing in the sum;
        // EXPECT_TRUE compares Int128 values without printing them.
        EXPECT_TRUE(binned.sum() == exact.sum());
        EXPECT_EQ(binned.lowest(), exact.lowest());
        EXPECT_EQ(binned.highest(), exact.highest());
        for (const bool fromTop : {false, true}) {
            const auto got = binned.quantiles(ranks, fromTop);
            // Adding order and copying must not change any quantile.
            EXPECT_EQ(got, backwards.quantiles(ranks, fromTop));            // any order of adding
            EXPECT_EQ(got, BinnedTally(binned).quantiles(ranks, fromTop));  // a copy
            for (std::size_t r = 0; r < ranks.size(); ++r) {
                const std::int64_t truth = exact.quantile(ranks[r], fromTop);
                SCOPED_TRACE(std::to_string(ranks[r]) + (fromTop ? " from the top" : ""));
                // Below the exact end the binned result must equal the true quantile.
                if (truth < BinnedTally::kExact) {
                    EXPECT_EQ(got[r], truth);
                } else if (fromTop) {
                    // From the top, the result may sit below the truth but by at most truth / 256.
                    EXPECT_LE(got[r], truth);
                    EXPECT_GE(got[r], truth - truth / 256);
                } else {
                    // From the bottom, the result may sit above the truth but by at most truth /
                    // 256; subtracting first keeps the check from overflowing near INT64_MAX.
                    EXPECT_GE(got[r], truth);
                    EXPECT_LE(got[r] - truth, truth / 256);
                }
            }
        }
    }
}

TEST(Summary, WilsonIntervals)
{
    struct Case {
        std::uint64_t count, n;
        double low, high;
    };
    // Reference bounds for the two edge shares, a middle share and a share near 1; the first and
    // last cases mirror each other, 0.2775... and 1 - 0.2775....
    const Case cases[] = {
        {0, 10, 0.0, 0.2775327998628892},
        {5, 10, 0.236593090512564, 0.7634069094874361},
        {93, 100, 0.8625048526092651, 0.9656807389327273},
        {10, 10, 0.7224672001371108, 1.0},
    };
    for (const Case& c : cases) {
        const ShareFigure f = wilson(c.count, c.n);
        // The share itself is the plain ratio; only the bounds come from the Wilson formula.
        EXPECT_DOUBLE_EQ(f.share, static_cast<double>(c.count) / static_cast<double>(c.n));
        EXPECT_NEAR(f.low, c.low, 1e-12) << c.count << "/" << c.n;
        EXPECT_NEAR(f.high, c.high, 1e-12) << c.count << "/" << c.n;
    }
    // A share of 0 or 1 has its end exactly there, with no rounding residue, for any n.
    for (const std::uint64_t n : {3u, 7u, 10u, 100u, 123u, 200u, 1000u, 8000u}) {
        // Checked with EXPECT_EQ, not NEAR: the ends must be exactly 0.0 and 1.0.
        EXPECT_EQ(wilson(0, n).low, 0.0) << n;
        EXPECT_EQ(wilson(n, n).high, 1.0) << n;
        // The far end stays strictly inside (0, 1), so the interval is never empty.
        EXPECT_GT(wilson(0, n).high, 0.0) << n;
        EXPECT_LT(wilson(n, n).low, 1.0) << n;
    }
}

// Builds a game record from the few fields the summary tests vary; the stake defaults to 1 and no
// bet at the cap.
GameRecord record(Outcome o, std::int64_t spins, std::int64_t cassa, std::int64_t lowest, std::int64_t staked,
                  std::int32_t highestStake = 1, bool betAtCap = false)
{
    GameRecord r;
    r.outcome = o;
    r.spins = spins;
    r.finalCassa = cassa;
    r.lowestCassa = lowest;
    // A game starts at a balance of 0, so the highest balance is at least 0 even when the game
    // ends below it.
    r.highestCassa = std::max<std::int64_t>(cassa, 0);
    r.chipsStaked = staked;
    r.highestStake = highestStake;
    r.betAtCap = betAtCap;
    return r;
}

TEST(Summary, FiguresOfAFewGamesWorkedByHand)
{
    Totals totals;
    // Spins 10, 30, 100, 200; final balances 50, 60, -1000, -20; lowest balances -10, -40, -1000,
    // -60; chips 20, 40, 2000, 100; the middle two bet at the cap.
    const GameRecord games[] = {
        record(Outcome::Vinta, 10, 50, -10, 20),
        record(Outcome::Vinta, 30, 60, -40, 40, 4, true),
        record(Outcome::Persa, 100, -1000, -1000, 2000, 4, true),
        record(Outcome::Limite, 200, -20, -60, 100),
    };
    for (const GameRecord& g : games) totals.add(g);
    const Summary s = summarize(totals, 10);
    EXPECT_EQ(s.games, 4u);
    EXPECT_EQ(s.outcomes[0].count, 2u);
    EXPECT_DOUBLE_EQ(s.outcomes[0].share, 0.5);
    ASSERT_TRUE(s.spins && s.spinsByOutcome[0] && s.spinsByOutcome[1] && s.spinsByOutcome[2]);
    // Mean spins (10 + 30 + 100 + 200) / 4 = 85; the median is the 2nd of 4 (30) and p90 rounds
    // 3.6 up to the 4th (200).
    EXPECT_DOUBLE_EQ(s.spins->mean, 85);
    EXPECT_EQ(s.spins->median, 30);
    EXPECT_EQ(s.spins->p90, 200);
    EXPECT_EQ(s.spins->max, 200);
    EXPECT_DOUBLE_EQ(s.spinsByOutcome[0]->mean, 20);
    // The winning games alone have spins 10 and 30, so the mean is 20 and the median, the 1st of
    // 2, is 10.
    EXPECT_EQ(s.spinsByOutcome[0]->median, 10);
    // Mean -227.5, sample deviation 531.2..., so the half width is 1.96 * 531.2 / 2.
    ASSERT_TRUE(s.finalCassa);
    EXPECT_DOUBLE_EQ(s.finalCassa->value, -227.5);
    // The gaps from the mean -227.5 are 277.5, 287.5, -772.5 and 207.5; dividing by n - 1 = 3
    // gives the sample variance.
    const double sd = std::sqrt((277.5 * 277.5 + 287.5 * 287.5 + 772.5 * 772.5 + 207.5 * 207.5) / 3);
    EXPECT_NEAR(s.finalCassa->high - s.finalCassa->value, kZ95 * sd / 2, 1e-9);
    ASSERT_TRUE(s.lowestCassa);
    // The lowest balance is ranked from the top: -10, -40, -60, -1000, so the 2nd is -40 and p90,
    // the 4th, is the worst game.
    EXPECT_EQ(s.lowestCassa->median, -40);  // two of the four games never went below -40
    EXPECT_EQ(s.lowestCassa->p90, -1000);
    EXPECT_EQ(s.lowestCassa->worst, -1000);
    EXPECT_DOUBLE_EQ(*s.capReachedShare, 0.5);
    // 20 + 40 + 2000 + 100 chips staked in all.
    EXPECT_EQ(s.chipsStaked, 2160);
    ASSERT_TRUE(s.resultPerChip);
    // The sum of final balances, 50 + 60 - 1000 - 20 = -910, over the chips staked.
    EXPECT_DOUBLE_EQ(s.resultPerChip->value, -910.0 / 2160.0);
    EXPECT_LT(s.resultPerChip->low, s.resultPerChip->value);
    EXPECT_GT(s.resultPerChip->high, s.resultPerChip->value);

    // Bins 200 wide from -1000 to 199: 6 of them.
    ASSERT_EQ(s.histogram.size(), 6u);
    EXPECT_EQ(s.histogram.front().from, -1000);
    EXPECT_EQ(s.histogram.front().to, -801);
    // Each bin counts games by outcome, in the order win, loss, limit: the -1000 loss sits in the
    // first.
    EXPECT_EQ(s.histogram.front().games, (std::array<std::uint64_t, 3>{0, 1, 0}));
    EXPECT_EQ(s.histogram[4].from, -200);
    // -20 ended at the limit, so it is the third count of the bin from -200.
    EXPECT_EQ(s.histogram[4].games, (std::array<std::uint64_t, 3>{0, 0, 1}));
    EXPECT_EQ(s.histogram[5].games, (std::array<std::uint64_t, 3>{2, 0, 0}));

    // Five points spread from 0 spins to the longest game.
    const std::vector<SurvivalPoint> curve = survivalCurve(totals, 5);
    ASSERT_EQ(curve.size(), 5u);
    const std::int64_t ks[] = {0, 50, 100, 150, 200};
    // The share of games that lasted more than k spins: at 50 the games of 100 and 200 remain, at
    // 100 and 150 only the game of 200, at 200 none.
    const double shares[] = {1.0, 0.5, 0.25, 0.25, 0.0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(curve[i].spins, ks[i]);
        EXPECT_DOUBLE_EQ(curve[i].share, shares[i]) << ks[i];
    }
}

TEST(Summary, NoGamesGivesNoFigures)
{
    // Every optional figure needs at least one game, so an empty total leaves them all unset.
    const Summary s = summarize(Totals{});
    EXPECT_EQ(s.games, 0u);
    EXPECT_FALSE(s.spins || s.finalCassa || s.lowestCassa || s.capReachedShare || s.resultPerChip);
    EXPECT_TRUE(s.histogram.empty());
    // The report of an empty result must still parse, with null in place of figures and zero
    // counts.
    const nlohmann::json json = nlohmann::json::parse(jsonReport(SimulationResult{}, s));
    EXPECT_TRUE(json["spins"].is_null());
    EXPECT_TRUE(json["result_per_chip"]["value"].is_null());
    EXPECT_EQ(json["outcomes"]["vinta"]["count"], 0);
}

// Summary, report and per-game lines: everything a run shows.
struct Shown {
    std::string text, json;
    std::vector<GameRecord> games;
    // Two runs match only when both reports and the kept games match.
    bool operator==(const Shown&) const = default;
};

Shown show(const SimulationResult& result)
{
    // Summarizes with the default arguments, as the runs under comparison all do.
    const Summary summary = summarize(result.totals);
    return {textReport(result, summary), jsonReport(result, summary), result.games};
}

TEST(Simulation, SameSeedSameResultOnAnyNumberOfThreads)
{
    SimulationRequest request;
    // Five full blocks and 17 more games, so the last block is shorter than the rest.
    request.games = 5 * kGamesPerBlock + 17;  // a last block cut short too
    request.seed = 123456789;
    request.keepGames = true;
    request.settings.risk = RiskMode::Alto;
    std::vector<Shown> runs;
    for (unsigned threads : {1u, 2u, 3u}) {
        request.threads = threads;
        const SimulationResult result = simulate(request);
        EXPECT_FALSE(result.interrupted);
        EXPECT_EQ(result.gamesDone(), request.games);
        // The reports and games of each thread count are kept for comparison afterwards.
        runs.push_back(show(result));
    }
    // One, two and three threads must give byte-equal reports and the same games in the same
    // order.
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
    // The text report names the seed.
    EXPECT_NE(runs[0].text.find("seme 123456789"), std::string::npos);

    request.seed = 123456790;
    // One seed step changes the games, so the match above is not one of constant output.
    EXPECT_NE(show(simulate(request)).games, runs[0].games);
}

// One game as the file turbo run would play it, spin by spin, through the engine itself.
GameRecord replay(const GameSettings& settings, SpinStream& stream)
{
    AttackEngine engine;
    engine.riskMode = settings.risk;
    engine.stopWin = settings.stopWin;
    engine.stopLoss = settings.stopLoss;
    engine.stakeCap = settings.stakeCap;
    GameRecord r;
    do {
        // Chips are counted before the spin: every listed number carries the current stake.
        r.chipsStaked += static_cast<std::int64_t>(engine.betList.size()) * engine.stake;
        // A game counts as at the cap only when it has a bet on the table at a stake of the cap or
        // above.
        r.betAtCap = r.betAtCap || (!engine.betList.empty() && engine.stake >= engine.stakeCap);
        // Draw, count the spin, settle it, then choose the next numbers; the next turn's stake
        // count depends on this order.
        engine.currentNumber = stream.draw();
        ++engine.spinCount;
        engine.settleSpin();
        engine.selectNumbers();
    } while (!engine.isWon() && !engine.isLost() && engine.spinCount < settings.maxSpins);
    r.spins = engine.spinCount;
    r.finalCassa = engine.cassa;
    r.lowestCassa = engine.lowestCassa;
    r.highestCassa = engine.highestCassa;
    r.highestStake = engine.highestStake;
    // A win is checked before a loss, and a game that met neither ended at the spin limit.
    r.outcome = engine.isWon() ? Outcome::Vinta : engine.isLost() ? Outcome::Persa : Outcome::Limite;
    return r;
}

// Game g of a seed is stream (seed, g) played alone, under any settings: the same game
// number in two runs with other settings sees the same spins.
TEST(Simulation, EachGamePlaysFromItsOwnStream)
{
    SimulationRequest request;
    request.games = 2 * kGamesPerBlock + 5;
    request.seed = 99;
    request.keepGames = true;
    request.threads = 2;
    std::vector<std::vector<GameRecord>> runs;
    for (const GameSettings& settings : {GameSettings{RuleSettings{RiskMode::Basso, 50, 1000, 64}, 300},
                                         GameSettings{RuleSettings{RiskMode::Alto, 400, 3000, 16}, 5000}}) {
        request.settings = settings;  // the first with some games ended at the limit
        const SimulationResult result = simulate(request);
        for (std::uint64_t g :
             {std::uint64_t{0}, std::uint64_t{1}, kGamesPerBlock - 1, kGamesPerBlock, request.games - 1}) {
            // A fresh stream for game g alone must replay the very game the threaded run kept at
            // position g.
            SpinStream stream(request.seed, g);
            EXPECT_EQ(replay(settings, stream), result.games[g]) << g;
        }
        runs.push_back(result.games);
    }
    // The two settings must really produce different games from the same spins.
    EXPECT_NE(runs[0], runs[1]);
}

TEST(Simulation, GamesObeyTheirInvariants)
{
    for (RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        SimulationRequest request;
        request.games = 20'000;
        request.seed = 4242;
        request.keepGames = true;
        // Stop win 40, stop loss 200, largest stake 3, limit 250 spins: short enough that all
        // three outcomes occur often.
        request.settings = {risk, 40, 200, 3, 250};
        const SimulationResult result = simulate(request);
        const GameSettings& s = request.settings;
        std::array<std::uint64_t, 3> seen{};
        Totals again;
        for (const GameRecord& g : result.games) {
            ++seen[static_cast<std::size_t>(g.outcome)];
            again.add(g);
            ASSERT_GE(g.spins, 1);
            ASSERT_LE(g.spins, s.maxSpins);
            ASSERT_LE(g.highestStake, s.stakeCap);
            ASSERT_GE(g.chipsStaked, 0);
            // The balance at the end lies between the lowest and highest seen, and both of these
            // include the starting 0.
            ASSERT_TRUE(g.lowestCassa <= g.finalCassa && g.finalCassa <= g.highestCassa);
            ASSERT_TRUE(g.lowestCassa <= 0 && g.highestCassa >= 0);
            // Every spin before the last kept the balance strictly between the stops.
            switch (g.outcome) {
            case Outcome::Vinta:
                ASSERT_GE(g.finalCassa, s.stopWin);
                // A win ends the game the moment it reaches the stop, so its final balance is its
                // highest.
                ASSERT_EQ(g.highestCassa, g.finalCassa);
                ASSERT_GT(g.lowestCassa, -s.stopLoss);
                break;
            case Outcome::Persa:
                ASSERT_LE(g.finalCassa, -s.stopLoss);
                ASSERT_EQ(g.lowestCassa, g.finalCassa);
                ASSERT_LT(g.highestCassa, s.stopWin);
                break;
            case Outcome::Limite:
                // A game ending at the limit played exactly the spin limit.
                ASSERT_EQ(g.spins, s.maxSpins);
                ASSERT_GT(g.lowestCassa, -s.stopLoss);
                ASSERT_LT(g.highestCassa, s.stopWin);
                break;
            }
        }
        // Every outcome occurs, and the totals are those of the games.
        for (std::uint64_t n : seen) EXPECT_GT(n, 100u);
        // Totals rebuilt from the kept games must give the same reports as the run's own totals.
        EXPECT_EQ(show(SimulationResult{request, false, again, result.games}), show(result));
    }
}

TEST(Simulation, ResultPerChipOfAMillionGamesMatchesTheWheel)
{
    SimulationRequest request;
    request.games = 1'000'000;
    request.seed = 37;
    // Short games keep the test quick; the share of the wheel holds for any stops.
    request.settings = {RiskMode::Basso, 10, 60, 64, 2000};
    const SimulationResult result = simulate(request);
    const Summary s = summarize(result.totals);
    ASSERT_EQ(s.games, 1'000'000u);
    ASSERT_TRUE(s.resultPerChip);
    const Estimate& r = *s.resultPerChip;
    // The interval around the measured result per chip must contain the exact value.
    EXPECT_LE(r.low, Summary::kExactResultPerChip);
    EXPECT_GE(r.high, Summary::kExactResultPerChip);
    // Narrow enough to tell a wrong payout from the right one: 35 to 1 would give -5.4 %.
    EXPECT_LT(r.high - r.low, 0.005);
}

TEST(Simulation, StopBeforeTheStartGivesAnEmptyValidResult)
{
    std::stop_source source;
    // The stop is requested before the run begins.
    source.request_stop();
    SimulationRequest request;
    request.games = 10'000;
    request.keepGames = true;
    // With no game played, the run still returns a result marked interrupted with empty totals.
    const SimulationResult result = simulate(request, source.get_token());
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.gamesDone(), 0u);
    EXPECT_TRUE(result.games.empty());
    EXPECT_EQ(summarize(result.totals).games, 0u);
}

TEST(Simulation, StoppedRunKeepsTheGamesFinished)
{
    SimulationRequest request;
    request.games = 1000 * kGamesPerBlock;
    request.seed = 5;
    request.threads = 2;
    request.keepGames = true;
    std::stop_source source;
    std::vector<Progress> reports;
    // The progress callback stops the run at the first report with a finished game, so only a few
    // blocks run.
    const SimulationResult result = simulate(request, source.get_token(), [&](const Progress& p) {
        reports.push_back(p);
        if (p.gamesDone > 0) source.request_stop();
    });
    ASSERT_TRUE(result.interrupted);
    const std::uint64_t done = result.gamesDone();
    ASSERT_GT(done, 0u);
    // Some games are done but far fewer than the 1000 blocks asked for.
    ASSERT_LT(done, request.games);
    ASSERT_EQ(result.games.size(), done);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().gamesDone, done);
    // Progress never goes backwards and ends at the games kept.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].gamesDone, reports[i - 1].gamesDone);

    // The totals are those of the games kept.
    Totals again;
    for (const GameRecord& g : result.games) again.add(g);
    // The totals of an interrupted run are those of exactly the games it kept.
    EXPECT_EQ(show(SimulationResult{result.request, true, again, result.games}), show(result));

    // The games kept are, block by block, the first games of the full run's blocks;
    // at most one block per thread was cut.
    SimulationRequest full = request;
    // Enough whole blocks to cover every block the stopped run may have started, plus one spare
    // block for each thread.
    full.games = (done / kGamesPerBlock + request.threads + 1) * kGamesPerBlock;
    const SimulationResult whole = simulate(full);
    std::size_t kept = 0, cut = 0;
    // Walks the full run block by block, matching the longest run of kept games that equals the
    // start of that block.
    for (std::uint64_t block = 0; kept < done && block * kGamesPerBlock < full.games; ++block) {
        std::size_t same = 0;
        while (same < kGamesPerBlock && kept + same < done &&
               result.games[kept + same] == whole.games[block * kGamesPerBlock + same])
            ++same;
        // A block matched only in part is one the stop cut short.
        if (same < kGamesPerBlock) ++cut;
        kept += same;
    }
    // Every kept game was found at the start of some block of the full run.
    EXPECT_EQ(kept, done);
    // Each thread cuts at most the block it was playing when the stop came.
    EXPECT_LE(cut, request.threads);
    // The text report marks the run as interrupted.
    EXPECT_NE(textReport(result, summarize(result.totals)).find("Interrotta"), std::string::npos);
}

// The games handed over while the run plays them are those kept in the result, in
// the same order, for any thread count and after a stop; the CSV made from them is
// the same bytes.
TEST(Simulation, GamesHandedOverInOrderAsTheyArePlayed)
{
    SimulationRequest request;
    request.games = 9 * kGamesPerBlock + 17;
    request.seed = 31;
    request.keepGames = true;
    request.settings = {RiskMode::Alto, 30, 100, 8, 400};
    // A run that keeps its games gives the reference list and, through writeGamesCsv, the
    // reference CSV bytes.
    const SimulationResult kept = simulate(request);
    std::string expected;
    writeGamesCsv(kept.games, [&](std::string_view text) { expected += text; });
    // The runs below keep nothing and get every game only through the sink.
    request.keepGames = false;
    for (unsigned threads : {1u, 2u, 3u, 7u}) {
        request.threads = threads;
        std::vector<GameRecord> handed;
        std::string csv;
        GamesCsvWriter lines([&](std::string_view text) { csv += text; });
        // No stop token and no progress callback; the fourth argument receives the games as they
        // finish.
        const SimulationResult result = simulate(request, {}, {}, [&](std::span<const GameRecord> games) {
            // The sink gets at most one block at a time.
            EXPECT_LE(games.size(), kGamesPerBlock);
            handed.insert(handed.end(), games.begin(), games.end());
            lines.add(games);
        });
        // The streaming writer is finished after the run, and its bytes must equal those written
        // in one go.
        lines.finish();
        EXPECT_EQ(handed, kept.games) << threads;
        EXPECT_EQ(csv, expected) << threads;
        // With keepGames off, the games reach the sink only.
        EXPECT_TRUE(result.games.empty());
    }

    // Stopped halfway: the finished start of each block, as the result keeps them.
    request.games = 400 * kGamesPerBlock;
    request.threads = 3;
    request.keepGames = true;
    std::stop_source source;
    std::vector<GameRecord> handed;
    const SimulationResult stopped = simulate(request, source.get_token(), {}, [&](std::span<const GameRecord> games) {
        handed.insert(handed.end(), games.begin(), games.end());
        // Stops once 20 blocks' worth of games have been handed over, while other threads may
        // still be mid-block.
        if (handed.size() >= 20 * kGamesPerBlock) source.request_stop();
    });
    EXPECT_TRUE(stopped.interrupted);
    // What the sink saw is exactly what the stopped result kept, in the same order.
    EXPECT_EQ(handed, stopped.games);
    EXPECT_EQ(handed.size(), stopped.gamesDone());
}

TEST(Simulation, WhatTheSinkThrowsEndsTheRun)
{
    SimulationRequest request;
    request.games = 50 * kGamesPerBlock;
    request.threads = 2;
    std::size_t calls = 0;
    EXPECT_THROW(simulate(request, {}, {},
                          [&](std::span<const GameRecord>) {
                              // The third call throws; the test then checks that the error leaves
                              // simulate and no fourth call follows.
                              if (++calls == 3) throw std::runtime_error("pieno");
                          }),
                 std::runtime_error);
    EXPECT_EQ(calls, 3u);
}

TEST(Simulation, ClockSeedsStayBelowTwoToThe53)
{
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t seed = clockSeed();
        // Below 2^53 every integer is exact in a double.
        ASSERT_LT(seed, std::uint64_t{1} << 53);
        seen.insert(seed);
        // The seed a double holds is the seed itself.
        ASSERT_EQ(static_cast<std::uint64_t>(static_cast<double>(seed)), seed);
    }
    // A thousand calls must give more than one seed.
    EXPECT_GT(seen.size(), 1u);
}

class SpinFileGames : public ::testing::Test {
protected:
    // Writes the bytes to the temporary file and plays it with stop win 30, stop loss 3, largest
    // stake 64 and a limit of 6 spins.
    SimulationResult play(const std::string& bytes)
    {
        writeBytes(file, bytes);
        SimulationRequest request;
        request.spinFile = file;
        request.keepGames = true;
        request.settings = {RiskMode::Basso, 30, 3, 64, 6};
        return simulate(request);
    }

    TempDir dir;
    // Declared after dir so the directory exists before the path inside it is formed.
    std::filesystem::path file = dir / "permanenza.txt";
};

TEST_F(SpinFileGames, GamesCutFromAFileMatchTheHandWorkedTable)
{
    // 7 7 12 7: listed at the second 7, paid at the last (34 >= 30).
    // 5 5 1 2 3: listed at the second 5, three losing spins reach -3.
    // 1..6: no repeat, six spins reach the limit.
    // 6 0 0 36: the 6 is no repeat of the last game's 6; the file ends after one losing spin.
    const SimulationResult result =
        play("7\r\n 7 \n12\r7\r\n5\r\n5\r\n1\r\n2\r\n3\r\n1\n2\n3\n4\n5\n6\n6\n0\n0\n\t36\r\n");
    // Fields in order: spins, final, lowest, highest balance, chips staked, highest stake,
    // outcome.
    const std::vector<GameRecord> expected = {
        {4, 34, -1, 34, 2, 1, Outcome::Vinta},
        {5, -3, -3, 0, 3, 1, Outcome::Persa},
        {6, 0, 0, 0, 0, 1, Outcome::Limite},
        {4, -1, -1, 0, 1, 1, Outcome::Limite},
    };
    EXPECT_EQ(result.games, expected);
    EXPECT_FALSE(result.interrupted);

    std::string csv;
    writeGamesCsv(result.games, [&](std::string_view text) { csv += text; });
    // Semicolon-separated with CRLF line ends; the highest stake column comes before the chips
    // staked.
    EXPECT_EQ(csv,
              "Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati\r\n"
              "1;vinta;4;34;-1;34;1;2\r\n"
              "2;persa;5;-3;-3;0;1;3\r\n"
              "3;limite;6;0;0;0;1;0\r\n"
              "4;limite;4;-1;-1;0;1;1\r\n");

    const nlohmann::json json = nlohmann::json::parse(jsonReport(result, summarize(result.totals)));
    // A run over a file has no seed and lists the file in place of the streams.
    EXPECT_TRUE(json["seed"].is_null());
    EXPECT_EQ(json["parameters"]["source"], "file");
    EXPECT_EQ(json["parameters"]["spin_file"], file.string());
    EXPECT_FALSE(json["parameters"].contains("streams"));
    EXPECT_EQ(json["outcomes"]["limite"]["count"], 2);
    EXPECT_EQ(json["chips_staked"], 6);
}

TEST_F(SpinFileGames, GameEndingWithTheFileLeavesNoEmptyGame)
{
    // When the file ends on the spin that ends a game, no fifth game with no spins follows.
    EXPECT_EQ(play("7\n7\n12\n7\n").games, (std::vector<GameRecord>{{4, 34, -1, 34, 2, 1, Outcome::Vinta}}));
    // An empty file gives no games at all.
    EXPECT_TRUE(play("").games.empty());
}

// Only a game that placed a bet at the largest stake counts: with a largest stake
// of 1 a game that never bets has its stake at 1 all along, yet never reached it.
TEST_F(SpinFileGames, CapReachedCountsOnlyGamesThatBetAtTheCap)
{
    writeBytes(file, "7\n7\n12\n7\n1\n2\n3\n4\n5\n6\n");
    SimulationRequest request;
    request.spinFile = file;
    request.keepGames = true;
    // A largest stake of 1: the first game bets at 1, which is the cap.
    request.settings = {RiskMode::Basso, 30, 3, 1, 6};
    const SimulationResult result = simulate(request);
    ASSERT_EQ(result.games.size(), 2u);
    EXPECT_TRUE(result.games[0].betAtCap);
    EXPECT_FALSE(result.games[1].betAtCap);
    // The highest stake still reads 1 in the game that never bet.
    EXPECT_EQ(result.games[1].highestStake, 1);  // the figure of the CSV stays as it was
    // Only one of the two games bet at the cap.
    EXPECT_DOUBLE_EQ(*summarize(result.totals).capReachedShare, 0.5);
}

// The games of a file changed while it is read match no version of it: no figures.
TEST_F(SpinFileGames, FileChangedWhileReadGivesNoFigures)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const Case cases[] = {
        {"cut short", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 40'000); }},
        {"appended",
         [](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "1\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Games of three spins at most, so that the first ones are handed over long before the end.
        std::string lines;
        // 200,000 lines of 1, about 400,000 bytes, so cutting to 40,000 bytes removes most of the
        // file.
        for (int i = 0; i < 200'000; ++i) lines += "1\n";
        writeBytes(file, lines);
        SimulationRequest request;
        request.spinFile = file;
        // A limit of 3 spins ends each game quickly, so the sink is called well before the file is
        // read through.
        request.settings = {RiskMode::Basso, 30, 3, 64, 3};
        bool changed = false;
        try {
            simulate(request, {}, {}, [&](std::span<const GameRecord>) {
                // std::exchange makes the change happen only on the first call.
                if (!std::exchange(changed, true)) c.change(file);
            });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The error must say the file changed during reading.
            EXPECT_NE(std::string(e.what()).find("durante la lettura"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(changed);
    }
}

TEST_F(SpinFileGames, BadLineStopsWithTheErrorOfTheTurboRun)
{
    // A line that is not a number, an empty line, and 37, which is outside 0..36.
    for (const char* bytes : {"7\n7\nx\n", "1\n\n2\n", "1\n2\n37\n"}) {
        writeBytes(file, bytes);
        AttackEngine engine;
        std::string turboError;
        try {
            // The turbo run's message for the same bytes is the reference.
            playSpinFile(engine, file, {});
        } catch (const SpinLineError& e) {
            turboError = e.what();
        }
        ASSERT_FALSE(turboError.empty()) << bytes;
        try {
            play(bytes);
            ADD_FAILURE() << "no error for " << bytes;
        } catch (const SpinLineError& e) {
            // The run over the file fails with the same message as the turbo run and names the
            // file.
            EXPECT_EQ(e.what(), turboError);
            EXPECT_EQ(e.file(), file);
        }
    }
}

TEST(Report, JsonHoldsTheListedKeys)
{
    SimulationRequest request;
    // Default settings, so the JSON parameters below are the defaults.
    request.games = 3000;
    request.seed = 11;
    const SimulationResult result = simulate(request);
    const nlohmann::json json = nlohmann::json::parse(jsonReport(result, summarize(result.totals)));
    for (const char* key : {"games", "seed", "parameters", "outcomes", "spins", "final_cassa", "lowest_cassa",
                            "cap_reached_share", "chips_staked", "result_per_chip"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["games"], 3000);
    EXPECT_EQ(json["seed"], 11);
    const nlohmann::json& p = json["parameters"];
    // The default stop win, stop loss, largest stake, risk and spin limit.
    EXPECT_EQ(p["stop_win"], 50);
    EXPECT_EQ(p["stop_loss"], 1000);
    EXPECT_EQ(p["max_stake"], 64);
    EXPECT_EQ(p["risk"], "basso");
    EXPECT_EQ(p["max_spins"], 100000);
    EXPECT_EQ(p["source"], "generatore");
    EXPECT_EQ(p["streams"], "per-game");
    std::uint64_t counted = 0;
    for (const char* outcome : {"vinta", "persa", "limite"}) {
        const nlohmann::json& o = json["outcomes"][outcome];
        for (const char* key : {"count", "share", "low", "high"}) EXPECT_TRUE(o.contains(key)) << outcome << key;
        counted += o["count"].get<std::uint64_t>();
        // Each outcome's share lies inside its own interval.
        EXPECT_LE(o["low"].get<double>(), o["share"].get<double>());
        EXPECT_GE(o["high"].get<double>(), o["share"].get<double>());
    }
    // The outcome counts add up to all the games.
    EXPECT_EQ(counted, 3000u);
    for (const char* key : {"mean", "median", "p90", "p99", "max"}) EXPECT_TRUE(json["spins"][key].is_number()) << key;
    for (const char* key : {"mean", "low", "high"}) EXPECT_TRUE(json["final_cassa"][key].is_number()) << key;
    for (const char* key : {"median", "p90", "p99", "worst"}) EXPECT_TRUE(json["lowest_cassa"][key].is_number()) << key;
    for (const char* key : {"value", "low", "high", "exact"})
        EXPECT_TRUE(json["result_per_chip"][key].is_number()) << key;
    // The exact result per chip is -1 / 37.
    EXPECT_DOUBLE_EQ(json["result_per_chip"]["exact"].get<double>(), -1.0 / 37.0);
    std::uint64_t binned = 0;
    for (const nlohmann::json& bin : json["final_cassa_histogram"])
        binned +=
            bin["vinta"].get<std::uint64_t>() + bin["persa"].get<std::uint64_t>() + bin["limite"].get<std::uint64_t>();
    // Every game falls into exactly one histogram bin.
    EXPECT_EQ(binned, 3000u);
}

}  // namespace
