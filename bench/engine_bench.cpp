// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the engine and of the turbo runs, without a window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_view.h"
#include "engine/attack.h"
#include "engine/history.h"
#include "engine/trace.h"
#include "files/linereader.h"
#include "files/spinlist.h"
#include "game/controller.h"

using namespace quintaro;
namespace fs = std::filesystem;

namespace {

// Seeds the generator with a fixed 12345, so every run and every benchmark here gets the same
// spins, drawn uniformly from 0 to kHighestNumber inclusive.
std::vector<int> fixedSpins(std::size_t count)
{
    std::mt19937 generator(12345);
    std::uniform_int_distribution<int> wheel(0, kHighestNumber);
    std::vector<int> spins(count);
    for (int& n : spins) n = wheel(generator);
    return spins;
}

void BM_SettleAndSelect(benchmark::State& state)
{
    // Drawn once, outside the timed loop, so only the engine's work is measured.
    const std::vector<int> spins = fixedSpins(10'000'000);
    for (auto _ : state) {
        // A fresh engine for each iteration, so every pass starts from the same state and plays
        // the same 10 million spins.
        AttackEngine engine;
        for (int n : spins) {
            // The number and the spin count are set before settleSpin, and selectNumbers runs
            // after it to pick for the next spin; this is the order of one spin.
            engine.currentNumber = n;
            ++engine.spinCount;
            engine.settleSpin();
            engine.selectNumbers();
        }
        benchmark::DoNotOptimize(engine.cassa);
    }
    // Counts every spin of every iteration, so the report gives spins a second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(spins.size()));
}
BENCHMARK(BM_SettleAndSelect)->Unit(benchmark::kMillisecond);

// The same with the balance trace fed after every spin, as the turbo runs do.
void BM_SettleAndSelectTraced(benchmark::State& state)
{
    const std::vector<int> spins = fixedSpins(10'000'000);
    // Made once outside the timed loop; clear() at the top of each iteration keeps every pass
    // tracing only its own balances.
    auto trace = std::make_unique<BalanceTrace>();
    for (auto _ : state) {
        AttackEngine engine;
        trace->clear();
        for (int n : spins) {
            engine.currentNumber = n;
            ++engine.spinCount;
            engine.settleSpin();
            // Fed the balance after this spin has been settled and before the next selection.
            trace->add(engine.cassa);
            engine.selectNumbers();
        }
        benchmark::DoNotOptimize(engine.cassa);
        benchmark::DoNotOptimize(trace->highest());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(spins.size()));
}
BENCHMARK(BM_SettleAndSelectTraced)->Unit(benchmark::kMillisecond);

// A game whose settings never stop it.
std::unique_ptr<GameController> quietGame(QuietView& view, const fs::path& folder)
{
    // Binary mode keeps the \r\n line ends as written; both stops sit at 2147483647, the largest
    // 32-bit int.
    std::ofstream(folder / "Quintaro.ini", std::ios::binary)
        << "REVISIONE = 3\r\nSTOP WIN = 2147483647\r\nSTOP LOSS = 2147483647\r\nMAX PUNTATA = 64\r\n";
    // The settings file, the spin folders and r.txt all sit in the one temporary folder.
    auto game = std::make_unique<GameController>(view, std::make_unique<ClockSpinGenerator>(),
                                                 GamePaths{folder / "Quintaro.ini", folder, folder / "r.txt", folder});
    game->startUp(RiskMode::Basso);
    return game;
}

void BM_RandomTurbo(benchmark::State& state)
{
    QuietView view;
    const fs::path folder = fs::temp_directory_path();
    auto game = quietGame(view, folder);
    // The items are counted as kRandomTurboSpins an iteration, not as spins measured from the
    // engine.
    for (auto _ : state) game->turboRandom();
    state.SetItemsProcessed(state.iterations() * kRandomTurboSpins);
}
BENCHMARK(BM_RandomTurbo)->Unit(benchmark::kMicrosecond);

// The spin list given by QUINTARO_BENCH_FILE, else 10 million lines written as the program saves them.
fs::path benchFile()
{
    // A path given in the environment is used as it stands, with no check that it exists.
    if (const char* given = std::getenv("QUINTARO_BENCH_FILE")) return given;
    const fs::path path = fs::temp_directory_path() / "quintaro-bench-10M.txt";
    // Written only when absent, so later runs reuse the file; an existing file is not checked
    // against the fixed spins.
    if (!fs::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        for (int n : fixedSpins(10'000'000)) out << entryText(n) << "\r\n";
    }
    return path;
}

// The bulk reader alone over the same file, as the whole-file runs read it.
void BM_BulkReader(benchmark::State& state)
{
    const fs::path path = benchFile();
    std::int64_t spins = 0;
    for (auto _ : state) {
        LineReader reader(std::make_unique<FileSource>(path), kBulkEndByte);
        SpinReader decoder(reader, path);
        // Room for kSpinRun spins plus LineReader::kNumberSlack bytes beyond the kSpinRun asked of
        // read.
        std::uint8_t run[kSpinRun + LineReader::kNumberSlack];
        std::int64_t sum = 0;
        // The loop ends when read returns 0.
        while (const std::size_t count = decoder.read(run, kSpinRun)) {
            for (std::size_t i = 0; i < count; ++i) sum += run[i];
            spins += static_cast<std::int64_t>(count);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(spins);
    // Bytes are the file's size once for each iteration, since every pass reads the whole file.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_BulkReader)->Unit(benchmark::kMillisecond);

// The same file a line at a time, as the settings and the step reader read theirs.
void BM_LineByLine(benchmark::State& state)
{
    const fs::path path = benchFile();
    std::int64_t lines = 0;
    for (auto _ : state) {
        LineReader reader(std::make_unique<FileSource>(path), kBulkEndByte);
        Line line;
        std::int64_t sum = 0;
        while (reader.readLine(line)) sum += line.value.value_or(0);
        benchmark::DoNotOptimize(sum);
        // After the last read, line.number is taken as the count of lines in that pass.
        lines += static_cast<std::int64_t>(line.number);
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_LineByLine)->Unit(benchmark::kMillisecond);

// The same with a checksum of every byte read, as a run of the simulation from a file reads it.
void BM_LineByLineChecksummed(benchmark::State& state)
{
    const fs::path path = benchFile();
    std::int64_t lines = 0;
    for (auto _ : state) {
        auto source = std::make_unique<FileSource>(path);
        // Turned on before the source is moved into the reader, which then owns it.
        source->keepChecksum();
        LineReader reader(std::move(source), kBulkEndByte);
        Line line;
        std::int64_t sum = 0;
        while (reader.readLine(line)) sum += line.value.value_or(0);
        benchmark::DoNotOptimize(sum);
        lines += static_cast<std::int64_t>(line.number);
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_LineByLineChecksummed)->Unit(benchmark::kMillisecond);

void BM_FileTurbo(benchmark::State& state)
{
    QuietView view;
    const fs::path folder = fs::temp_directory_path();
    auto game = quietGame(view, folder);
    // importFile takes the file to load from the view, so it is set first.
    view.file = benchFile().string();
    game->importFile();
    std::int64_t spins = 0;
    for (auto _ : state) {
        // The engine lasts across iterations, so the spins of each turbo run are the rise in its
        // spin count.
        const std::int64_t before = game->engine().spinCount;
        game->turboFile();
        spins += game->engine().spinCount - before;
    }
    state.SetItemsProcessed(spins);
}
BENCHMARK(BM_FileTurbo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
