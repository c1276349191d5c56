// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the risk analysis: random spins drawn and played through whole games.
// Runs in the same binary as the engine-only benchmark, so one run compares them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "analysis/report.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "files/savefile.h"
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

// One game a stream against the reference, one stream a block of 1024 games as
// the generator was dealt before: the same game loop on one thread, spins per
// CPU second. The argument is the number of games.
template <bool kPerGame>
void streams(benchmark::State& state)
{
    const GameSettings settings;
    const auto games = static_cast<std::uint64_t>(state.range(0));
    std::uint64_t seed = 0;
    std::int64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        ++seed;
        const double before = processSeconds();
        std::int64_t played = 0;
        if constexpr (kPerGame) {
            for (std::uint64_t g = 0; g < games; ++g) {
                SpinStream stream(seed, g);
                played += playRandomGame(settings, stream)->spins;
            }
        } else {
            for (std::uint64_t block = 0; block * kGamesPerBlock < games; ++block) {
                SpinStream stream(seed, block);
                for (std::uint64_t g = block * kGamesPerBlock; g < std::min(games, (block + 1) * kGamesPerBlock); ++g)
                    played += playRandomGame(settings, stream)->spins;
            }
        }
        cpu += processSeconds() - before;
        spins += played;
        benchmark::DoNotOptimize(played);
    }
    state.SetItemsProcessed(spins);
    state.counters["spins_per_cpu_s"] = static_cast<double>(spins) / cpu;
}
void BM_StreamPerGame(benchmark::State& state) { streams<true>(state); }
void BM_StreamPerBlockReference(benchmark::State& state) { streams<false>(state); }
BENCHMARK(BM_StreamPerGame)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamPerBlockReference)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

// A run of N games on every core against the same run with its per-game lines
// written to a file as the export does (in order, through the CSV writer, whole
// or not at all). The argument is N.
void exportRun(benchmark::State& state, bool withLines)
{
    SimulationRequest request;
    request.games = static_cast<std::uint64_t>(state.range(0));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("quintaro-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".csv");
    std::uint64_t bytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        ++request.seed;
        const double before = processSeconds();
        if (withLines) {
            quintaro::AtomicFile out(file);
            GamesCsvWriter lines([&](std::string_view text) {
                out.write(text);
                bytes += text.size();
            });
            simulate(request, {}, {}, [&](std::span<const GameRecord> games) { lines.add(games); });
            lines.finish();
            out.commit();
        } else {
            benchmark::DoNotOptimize(simulate(request).totals.capReached);
        }
        cpu += processSeconds() - before;
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    if (withLines) state.counters["csv_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
void BM_RunWithoutExport(benchmark::State& state) { exportRun(state, false); }
void BM_RunWithExport(benchmark::State& state) { exportRun(state, true); }
BENCHMARK(BM_RunWithoutExport)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunWithExport)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
