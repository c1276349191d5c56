// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator on one thread with each engine: the scalar one and the lanes of AVX2 and AVX-512,
// on the same games. Run it pinned to one core, interleaved, with repetitions:
//   taskset -c 2 build/bench/quintaro_bench --benchmark_filter=Engine
//     --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/lanes.h"
#include "analysis/simulation.h"
#include "cpu_time.h"

using namespace quintaro::analysis;

namespace {

bool available(benchmark::State& state, Engine engine)
{
    const std::vector<Engine> engines = availableEngines();
    if (std::find(engines.begin(), engines.end(), engine) != engines.end()) return true;
    state.SkipWithError("this processor lacks the engine");
    return false;
}

// Arguments: the engine (0 scalar, 1 AVX2, 2 AVX-512) and the settings (0 the defaults,
// 1 large stops: stop win 1,000, stop loss 20,000).
void BM_SimulatorEngine(benchmark::State& state)
{
    const auto engine = static_cast<Engine>(state.range(0));
    if (!available(state, engine)) return;
    SimulationRequest request;
    request.threads = 1;
    request.games = 20'000;
    if (state.range(1) == 1) {
        request.settings.stopWin = 1000;
        request.settings.stopLoss = 20'000;
        request.games = 2'000;
    }
    const Engine before = currentEngine();
    chooseEngine(engine);
    std::int64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        ++request.seed;  // every engine plays the same seeds, so the same games
        const double start = quintaro::bench::processSeconds();
        const SimulationResult result = simulate(request);
        cpu += quintaro::bench::processSeconds() - start;
        spins += quintaro::bench::spinsPlayed(result.totals);
        benchmark::DoNotOptimize(result.totals.capReached);
    }
    chooseEngine(before);
    state.SetLabel(std::string(engineName(engine)));
    state.SetItemsProcessed(spins);
    state.counters["spins_per_cpu_s"] = static_cast<double>(spins) / cpu;
}
BENCHMARK(BM_SimulatorEngine)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"engine", "stops"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 20 x 20 comparison grid (stop win 10 to 200 by 10, stop loss 100 to 2000 by 100) of
// 1,000 games a cell on one thread, each game's spins drawn once for its 400 cells; the
// argument is the engine, 0 the scalar one as the comparison played before the lanes.
void BM_Grid20x20Engine(benchmark::State& state)
{
    const auto engine = static_cast<Engine>(state.range(0));
    if (!available(state, engine)) return;
    ComparisonRequest request;
    request.axes = {parseVary("stop-win=10:200:10"), parseVary("stop-loss=100:2000:100")};
    request.games = 1000;
    request.threads = 1;
    const Engine before = currentEngine();
    chooseEngine(engine);
    std::int64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        ++request.seed;
        const double start = quintaro::bench::processSeconds();
        const ComparisonResult result = compare(request);
        cpu += quintaro::bench::processSeconds() - start;
        for (const ComparisonCell& cell : result.cells) spins += quintaro::bench::spinsPlayed(cell.totals);
    }
    chooseEngine(before);
    state.SetLabel(std::string(engineName(engine)));
    state.SetItemsProcessed(spins);
    state.counters["spins_per_cpu_s"] = static_cast<double>(spins) / cpu;
}
BENCHMARK(BM_Grid20x20Engine)
    ->ArgName("engine")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
