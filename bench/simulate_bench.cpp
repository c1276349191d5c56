// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the risk analysis: random spins drawn and played through whole games.
// Runs in the same binary as the engine-only benchmark, so one run compares them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "cpu_time.h"

using namespace quintaro::analysis;

namespace {

using quintaro::bench::processSeconds;

std::int64_t spinsPlayed(const SimulationResult& result) { return quintaro::bench::spinsPlayed(result.totals); }

// Default settings; the argument is the thread count, 0 for every core.
void BM_Simulator(benchmark::State& state)
{
    SimulationRequest request;
    request.games = 20'000;
    request.threads = static_cast<unsigned>(state.range(0));
    std::int64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        ++request.seed;
        const double before = processSeconds();
        const SimulationResult result = simulate(request);
        cpu += processSeconds() - before;
        spins += spinsPlayed(result);
        benchmark::DoNotOptimize(result.totals.capReached);
    }
    // items_per_second by the wall clock; spins per CPU second is the speed of one core.
    state.SetItemsProcessed(spins);
    state.counters["spins_per_cpu_s"] = static_cast<double>(spins) / cpu;
}
BENCHMARK(BM_Simulator)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draw alone, for scale.
void BM_SpinStreamDraw(benchmark::State& state)
{
    SpinStream stream(1, 0);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < 1'000'000; ++i) sum += stream.draw();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_SpinStreamDraw)->Unit(benchmark::kMillisecond);

// A million games at the default settings on every core.
void BM_MillionGames(benchmark::State& state)
{
    SimulationRequest request;
    request.games = 1'000'000;
    std::int64_t spins = 0;
    for (auto _ : state) {
        ++request.seed;
        spins += spinsPlayed(simulate(request));
    }
    state.SetItemsProcessed(spins);
}
BENCHMARK(BM_MillionGames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
