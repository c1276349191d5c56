// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the comparison of settings: a 20 x 20 grid played on shared spins, against
// the same cells played one by one as single simulations, side by side in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/simulation.h"
#include "cpu_time.h"

using namespace quintaro::analysis;

namespace {

constexpr std::uint64_t kGamesACell = 10'000;

using quintaro::bench::processSeconds;
using quintaro::bench::spinsPlayed;

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Stop win 10 to 200 by 10, stop loss 100 to 2000 by 100, the rest at the defaults.
ComparisonRequest gridRequest()
{
    ComparisonRequest request;
    request.axes = {parseVary("stop-win=10:200:10"), parseVary("stop-loss=100:2000:100")};
    request.games = kGamesACell;
    request.seed = 1;
    return request;
}

// cores_busy, CPU over wall time, shows the threads that wait rather than play.
void report(benchmark::State& state, std::int64_t spins, double cpu, double wall)
{
    state.SetItemsProcessed(spins);
    state.counters["spins_per_cpu_s"] = static_cast<double>(spins) / cpu;
    state.counters["cores_busy"] = cpu / wall;
    state.counters["spins"] = static_cast<double>(spins) / static_cast<double>(state.iterations());
}

void BM_Grid20x20(benchmark::State& state)
{
    ComparisonRequest request = gridRequest();
    std::int64_t spins = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        const double started = wallSeconds();
        const ComparisonResult result = compare(request);
        cpu += processSeconds() - before;
        wall += wallSeconds() - started;
        for (const ComparisonCell& cell : result.cells) spins += spinsPlayed(cell.totals);
    }
    report(state, spins, cpu, wall);
}

// The same 400 cells, each as a simulation of its own on every core.
void BM_SingleSettingRuns20x20(benchmark::State& state)
{
    const std::vector<GameSettings> cells = gridSettings(gridRequest());
    std::int64_t spins = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        const double started = wallSeconds();
        for (const GameSettings& settings : cells) {
            SimulationRequest request;
            request.settings = settings;
            request.games = kGamesACell;
            request.seed = 1;
            spins += spinsPlayed(simulate(request).totals);
        }
        cpu += processSeconds() - before;
        wall += wallSeconds() - started;
    }
    report(state, spins, cpu, wall);
}

// Interleaved with repetitions, as the machine's load drifts: --benchmark_filter=20x20
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=7.
BENCHMARK(BM_Grid20x20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SingleSettingRuns20x20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
