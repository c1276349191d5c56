// SPDX-License-Identifier: GPL-3.0-or-later
// The table's summary of 1,000 bankrolls of 4,000 sessions each, what a Ctrl+C waits for: from
// the binned totals, against the same values in exact tallies read as the summary read them
// before (a walk of every value for each figure), side by side.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/bankroll.h"
#include "analysis/spinstream.h"
#include "analysis/tally.h"

using namespace quintaro::analysis;

namespace {

constexpr std::size_t kBankrolls = 1000;
constexpr std::uint64_t kSessions = 4000;

// Sessions of spread figures, as long runs give them: spins, depths and games all apart.
std::vector<SessionRecord> sessionsFor(std::int64_t bankroll, std::uint64_t seed)
{
    SpinStream draws(seed, static_cast<std::uint64_t>(bankroll));
    std::vector<SessionRecord> out(kSessions);
    for (SessionRecord& r : out) {
        const std::int64_t a = draws.draw(), b = draws.draw(), c = draws.draw();
        r.outcome = a < 12 ? SessionOutcome::Rovinata : SessionOutcome::Obiettivo;
        r.games = 1 + (a * 37 + b) % 1000;
        r.spins = 10'000 + (a * 1369 + b * 37 + c) * 6;
        r.lowestMoney = bankroll - std::min<std::int64_t>(bankroll, (b * 1369 + c * 37 + a) * 1);
        r.finalMoney = bankroll + c;
        r.chipsStaked = r.spins * 3;
    }
    return out;
}

struct ExactTotals {
    Tally games, spins, lowest;
};

void BM_SummaryOfThousandBankrolls(benchmark::State& state)
{
    BankrollResult result;
    result.request.bankrolls = parseBankrolls("1000:1000000:1000");
    result.totals.resize(kBankrolls);
    for (std::size_t b = 0; b < kBankrolls; ++b) {
        const std::int64_t bankroll = result.request.bankrolls[b];
        for (const SessionRecord& r : sessionsFor(bankroll, 1)) result.totals[b].add(r, bankroll);
    }
    for (auto _ : state) benchmark::DoNotOptimize(summarizeBankrolls(result));
}

void BM_SummaryOfThousandBankrollsExactTallies(benchmark::State& state)
{
    const std::vector<std::int64_t> bankrolls = parseBankrolls("1000:1000000:1000");
    std::vector<ExactTotals> totals(kBankrolls);
    for (std::size_t b = 0; b < kBankrolls; ++b) {
        for (const SessionRecord& r : sessionsFor(bankrolls[b], 1)) {
            totals[b].games.add(r.games);
            totals[b].spins.add(r.spins);
            totals[b].lowest.add(r.lowestMoney);
        }
    }
    for (auto _ : state) {
        std::int64_t figures = 0;
        for (const ExactTotals& t : totals) {
            for (const Tally* count : {&t.games, &t.spins}) {
                figures += static_cast<std::int64_t>(count->sum() / count->count());
                for (const unsigned q : {500u, 900u, 990u}) figures += count->quantile(q);
                figures += count->highest();
            }
            for (const unsigned q : {500u, 900u, 990u}) figures += t.lowest.quantile(q, true);
            figures += t.lowest.lowest();
        }
        benchmark::DoNotOptimize(figures);
    }
}

}  // namespace

BENCHMARK(BM_SummaryOfThousandBankrolls)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryOfThousandBankrollsExactTallies)->Repetitions(5)->Unit(benchmark::kMillisecond);
