// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the sessions against a bankroll: 10 bankrolls x 10,000 sessions at the defaults, in
// the scalar engine and in the vector lanes, against the same games played as a plain simulation
// plays them, side by side, on one and two threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/bankroll.h"
#include "analysis/lanes.h"
#include "analysis/orderedpool.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "cpu_time.h"

using namespace quintaro::analysis;

namespace {

using quintaro::bench::processSeconds;

BankrollRequest curveRequest(unsigned threads = 2)
{
    BankrollRequest request;
    request.bankrolls = parseBankrolls("1000:10000:1000");
    request.sessions = 10'000;
    request.seed = 1;
    request.threads = threads;
    return request;
}

// range(0): the engine, 0 scalar, 1 AVX2, 2 AVX-512 (or the fastest this processor has);
// range(1): the threads.
Engine engineOf(const benchmark::State& state)
{
    const std::vector<Engine> engines = availableEngines();
    return engines[std::min<std::size_t>(static_cast<std::size_t>(state.range(0)), engines.size() - 1)];
}

void report(benchmark::State& state, std::uint64_t spins, double cpu)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(spins));
    state.counters["spins_per_cpu_s"] = static_cast<double>(spins) / cpu;
    state.counters["spins"] = static_cast<double>(spins) / static_cast<double>(state.iterations());
}

void BM_Sessions10Bankrolls(benchmark::State& state)
{
    const BankrollRequest request = curveRequest(static_cast<unsigned>(state.range(1)));
    const Engine before = currentEngine();
    chooseEngine(engineOf(state));
    std::uint64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        const BankrollResult result = playSessions(request);
        cpu += processSeconds() - start;
        spins += result.spinsPlayed;
    }
    chooseEngine(before);
    report(state, spins, cpu);
    state.SetLabel(std::string(engineName(engineOf(state))));
}

// The games the largest bankroll's sessions played, each from its own stream and played
// whole by the simulation's own game loop, on the same two threads.
void BM_SameGamesAsSimulation(benchmark::State& state)
{
    BankrollRequest request = curveRequest();
    request.bankrolls = {request.bankrolls.back()};
    request.keepSessions = true;
    const BankrollResult sessions = playSessions(request);
    struct Played {
        std::uint64_t spins = 0;
        static bool failed() { return false; }
    };
    std::uint64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        quintaro::runInOrder<Played>(
            request.sessions, request.threads,
            [&](std::size_t s) {
                Played out;
                for (std::int64_t j = 0; j < sessions.session(s, 0).games; ++j) {
                    SpinStream stream(request.seed, sessionGameStream(s, static_cast<std::uint64_t>(j)));
                    const std::optional<GameRecord> game = playRandomGame(request.settings, stream);
                    out.spins += static_cast<std::uint64_t>(game->spins);
                }
                return out;
            },
            [&](std::size_t, const Played& p) {
                spins += p.spins;
                return true;
            });
        cpu += processSeconds() - before;
    }
    report(state, spins, cpu);
}

// As many games as the largest bankroll's sessions played, as the simulation plays its own games
// (with the vector lanes where the processor has them), on the same two threads.
void BM_SameGameCountAsSimulation(benchmark::State& state)
{
    BankrollRequest request = curveRequest(static_cast<unsigned>(state.range(1)));
    const Engine chosen = currentEngine();
    chooseEngine(engineOf(state));
    request.bankrolls = {request.bankrolls.back()};
    const BankrollResult sessions = playSessions(request);
    SimulationRequest simulation;
    simulation.settings = request.settings;
    simulation.games = static_cast<std::uint64_t>(sessions.totals[0].games.sum());
    simulation.seed = request.seed;
    simulation.threads = request.threads;
    std::uint64_t spins = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        const SimulationResult result = simulate(simulation);
        cpu += processSeconds() - before;
        spins += static_cast<std::uint64_t>(quintaro::bench::spinsPlayed(result.totals));
    }
    chooseEngine(chosen);
    report(state, spins, cpu);
    state.SetLabel(std::string(engineName(engineOf(state))));
}

BENCHMARK(BM_Sessions10Bankrolls)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SameGamesAsSimulation)->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SameGameCountAsSimulation)
    ->ArgsProduct({{1, 2}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
