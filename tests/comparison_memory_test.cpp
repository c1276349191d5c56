// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison and the sessions when memory runs out at any point of a run: the games
// finished in every cell (the sessions under every bankroll) stay, as a shorter run gives them.
// A program of its own: it replaces the allocator, to make it fail on demand.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "analysis/bankroll.h"
#include "analysis/comparison.h"

namespace {
// Allocations left before the next one fails; below 0, none fails.
std::atomic<long> allocationsLeft{-1};
}  // namespace

void* operator new(std::size_t size)
{
    if (allocationsLeft.load(std::memory_order_relaxed) >= 0 && allocationsLeft.fetch_sub(1) <= 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The allocator's own pair: what operator new above took from malloc goes back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace quintaro::analysis;

void expectSameTotals(const Totals& a, const Totals& b)
{
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        EXPECT_EQ(a.spins[o].entries(), b.spins[o].entries());
        EXPECT_EQ(a.finalCassa[o].entries(), b.finalCassa[o].entries());
    }
    EXPECT_EQ(a.lowestCassa.entries(), b.lowestCassa.entries());
    EXPECT_EQ(a.capReached, b.capReached);
    EXPECT_TRUE(a.chipsStaked == b.chipsStaked && a.chipsStakedSquares == b.chipsStakedSquares &&
                a.cassaTimesStaked == b.cassaTimesStaked);
}

TEST(ComparisonShortOfMemory, KeepsTheGamesFinishedInEveryCell)
{
    ComparisonRequest request;
    // Out of reach of both stops: every game ends at the limit with a balance of its own, so tallies keep growing.
    request.base.stopLoss = 2'000'000'000;
    request.base.maxSpins = 2000;
    request.axes = {parseAxis(GridParameter::StopWin, "1000000:1000011:1"),
                    parseAxis(GridParameter::Risk, "alto,basso")};
    request.base.stopWin = 1'000'000;
    request.games = 400;
    request.seed = 9;
    int kept = 0;
    // 8 threads: a team of them adds the games to shares of the cells, each of which may run short.
    for (const unsigned threads : {3u, 8u}) {
        request.threads = threads;
        for (long left = 40; left < 400'000; left = left * 3 / 2) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << left << " allocations");
            ComparisonResult result;
            allocationsLeft = left;
            try {
                result = compare(request);
            } catch (const std::bad_alloc&) {
                allocationsLeft = -1;
                continue;  // not even the cells could be made
            }
            allocationsLeft = -1;
            EXPECT_EQ(result.outOfMemory, result.gamesDone < request.games);
            EXPECT_EQ(result.interrupted, result.outOfMemory);
            if (!result.outOfMemory) continue;
            ComparisonRequest shorter = request;
            shorter.games = result.gamesDone;
            const ComparisonResult same = compare(shorter);
            ASSERT_EQ(same.cells.size(), result.cells.size());
            for (std::size_t c = 0; c < result.cells.size(); ++c) {
                EXPECT_EQ(result.cells[c].totals.games(), result.gamesDone);
                EXPECT_EQ(result.cells[c].paired, same.cells[c].paired);
                expectSameTotals(result.cells[c].totals, same.cells[c].totals);
            }
            if (result.gamesDone > 0) ++kept;
        }
    }
    EXPECT_GT(kept, 4) << "memory never ran out in the middle of a run";
}

void expectSameBins(const BinnedTally& a, const BinnedTally& b)
{
    ASSERT_EQ(a.count(), b.count());
    EXPECT_TRUE(a.sum() == b.sum());
    if (a.empty()) return;
    EXPECT_EQ(a.lowest(), b.lowest());
    EXPECT_EQ(a.highest(), b.highest());
    const std::array<unsigned, 5> ranks{1, 100, 500, 900, 990};
    EXPECT_EQ(a.quantiles(ranks), b.quantiles(ranks));
    EXPECT_EQ(a.quantiles(ranks, true), b.quantiles(ranks, true));
}

TEST(BankrollShortOfMemory, KeepsTheSessionsFinishedUnderEveryBankroll)
{
    BankrollRequest request;
    request.bankrolls = parseBankrolls("100:6000:100");
    request.target = 3000;
    request.maxGames = 60;
    request.sessions = 1200;
    request.seed = 4;
    request.threads = 3;
    int kept = 0;
    // Fine steps: the lanes play whole units of sessions with few allocations each, so a coarse
    // sweep may miss every point inside the run.
    for (long left = 40; left < 400'000; left = left * 9 / 8 + 1) {
        SCOPED_TRACE(left);
        BankrollResult result;
        allocationsLeft = left;
        try {
            result = playSessions(request);
        } catch (const std::bad_alloc&) {
            allocationsLeft = -1;
            continue;  // not even the totals could be made
        }
        allocationsLeft = -1;
        EXPECT_EQ(result.outOfMemory, result.sessionsDone < request.sessions);
        if (!result.outOfMemory) continue;
        BankrollRequest shorter = request;
        shorter.sessions = result.sessionsDone;
        const BankrollResult same = playSessions(shorter);
        EXPECT_EQ(result.pairedViolations, same.pairedViolations);
        for (std::size_t b = 0; b < request.bankrolls.size(); ++b) {
            const BankrollTotals &x = result.totals[b], &y = same.totals[b];
            EXPECT_EQ(x.outcomes, y.outcomes);
            EXPECT_EQ(x.games.entries(), y.games.entries());
            expectSameBins(x.spins, y.spins);
            expectSameBins(x.lowestMoney, y.lowestMoney);
            expectSameBins(x.depth, y.depth);
            EXPECT_TRUE(x.finalSum == y.finalSum && x.staked == y.staked && x.resultTimesStaked == y.resultTimesStaked);
            EXPECT_EQ(result.deepest[b], same.deepest[b]);
        }
        if (result.sessionsDone > 0) ++kept;
    }
    EXPECT_GT(kept, 2) << "memory never ran out in the middle of a run";
}

}  // namespace
