// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the permanence report: the statistics of a folder beside the plain
// back-test of the same folder (1 and 2 threads), 1,000 random records of
// 50,000 spins on 2 threads, and the random records of one file in the scalar
// engine and in the vector lanes, side by side, per CPU second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/backtest.h"
#include "analysis/lanes.h"
#include "analysis/permanence.h"
#include "analysis/spinstream.h"
#include "cpu_time.h"
#include "files/spinfolder.h"

using namespace quintaro;
using namespace quintaro::analysis;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kThreads = 2;
constexpr int kFiles = 40;
constexpr int kSpinsAFile = 50'000;

// A folder of kFiles spin lists of random spins, made once and removed at the end.
class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("quintaro-permanence-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(path_);
        for (int f = 0; f < kFiles; ++f) {
            SpinStream spins(1, static_cast<std::uint64_t>(f));
            std::string text;
            for (int i = 0; i < kSpinsAFile; ++i) text += std::to_string(spins.draw()) + "\r\n";
            std::ofstream(path_ / ("permanenza-" + std::to_string(100 + f) + ".txt"), std::ios::binary) << text;
        }
        files_ = listSpinFiles(path_);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::vector<fs::path>& files() const { return files_; }

private:
    fs::path path_;
    std::vector<fs::path> files_;
};

const Folder& folder()
{
    static const Folder made;
    return made;
}

// One spin list of 10 million random spins, made once and removed at the end.
class LongFile {
public:
    static constexpr std::int64_t kSpins = 10'000'000;
    LongFile() : path_(fs::temp_directory_path() / ("quintaro-permanence-long-" + std::to_string(::getpid()) + ".txt"))
    {
        SpinStream spins(2, 0);
        std::string text;
        text.reserve(static_cast<std::size_t>(kSpins) * 4);
        for (std::int64_t i = 0; i < kSpins; ++i) {
            text += std::to_string(spins.draw());
            text += "\r\n";
        }
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~LongFile()
    {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const LongFile& longFile()
{
    static const LongFile made;
    return made;
}

void BM_FolderBacktest(benchmark::State& state)
{
    for (auto _ : state) {
        AttackEngine engine;
        std::size_t bytes = 0;
        writeBacktestReport(
            engine, folder().files(), [&](std::string_view text) { bytes += text.size(); }, {}, {},
            static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kFiles * kSpinsAFile);
}

void BM_FolderStatistics(benchmark::State& state)
{
    PermanenceRequest request;
    request.files = folder().files();
    request.randomRecords = 0;
    request.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(analysePermanence(request).all.stats.spins);
    state.SetItemsProcessed(state.iterations() * kFiles * kSpinsAFile);
}

void BM_RandomPermanences1000x50000(benchmark::State& state)
{
    PermanenceRequest request;
    request.files = {folder().files().front()};
    request.randomRecords = 1000;
    request.seed = 1;
    request.threads = kThreads;
    for (auto _ : state) benchmark::DoNotOptimize(analysePermanence(request).all.method.finalCassaRank);
    state.SetItemsProcessed(state.iterations() * 1000 * kSpinsAFile);
}

// The random records of one file, range(0): the engine, 0 scalar, 1 AVX2, 2 AVX-512 (or the
// fastest this processor has); range(1):
// 0 for 1,000 records of 50,000 spins, 1 for 32 records of 10 million spins; on 2 threads.
void BM_RandomRecords(benchmark::State& state)
{
    const Engine before = currentEngine();
    const std::vector<Engine> engines = availableEngines();
    const Engine engine = engines[std::min<std::size_t>(static_cast<std::size_t>(state.range(0)), engines.size() - 1)];
    chooseEngine(engine);
    const bool longer = state.range(1) == 1;
    PermanenceRequest request;
    request.files = {longer ? longFile().path() : folder().files().front()};
    request.randomRecords = longer ? 32 : 1000;
    request.seed = 1;
    request.threads = kThreads;
    const double spins = static_cast<double>(request.randomRecords) *
                         static_cast<double>(longer ? LongFile::kSpins : std::int64_t{kSpinsAFile});
    double cpu = 0;
    for (auto _ : state) {
        const double start = quintaro::bench::processSeconds();
        benchmark::DoNotOptimize(analysePermanence(request).all.method.finalCassaRank);
        cpu += quintaro::bench::processSeconds() - start;
    }
    chooseEngine(before);
    state.counters["spins_per_cpu_s"] = spins * static_cast<double>(state.iterations()) / cpu;
    state.SetLabel(std::string(engineName(engine)));
}

// On 1 and 2 threads.
BENCHMARK(BM_FolderBacktest)->Arg(1)->Arg(2)->Repetitions(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderStatistics)->Arg(1)->Arg(2)->Repetitions(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomPermanences1000x50000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RandomRecords)->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
