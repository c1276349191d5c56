// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the permanence report: the statistics of a folder beside the plain
// back-test of the same folder (1 and 2 threads), and 1,000 random records of
// 50,000 spins on 2 threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/backtest.h"
#include "analysis/permanence.h"
#include "analysis/spinstream.h"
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

// On 1 and 2 threads.
BENCHMARK(BM_FolderBacktest)->Arg(1)->Arg(2)->Repetitions(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderStatistics)->Arg(1)->Arg(2)->Repetitions(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomPermanences1000x50000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
