// SPDX-License-Identifier: GPL-3.0-or-later
// The peak memory of a comparison grid a cell: many cells of few games whose
// figures lie far apart (stop win and stop loss out of reach, so every game ends
// at the spin limit with its own balance), against the process before the run.
//
// usage: quintaro_comparison_memory [CELLS] [GAMES] [MAX_SPINS]   (default: 1000 50 10000)
//
// One process a grid: the peak (VmHWM) never goes down.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "analysis/comparison.h"

using namespace quintaro::analysis;

namespace {

// The process's peak resident memory in KiB, from Linux's /proc; 0 elsewhere.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::int32_t cells = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::uint64_t games = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50;
    const std::int64_t spins = argc > 3 ? std::atoll(argv[3]) : 10'000;
    if (cells < 1 || static_cast<std::uint64_t>(cells) > kMaxCells || games == 0 || spins < 1) {
        std::fprintf(stderr, "usage: quintaro_comparison_memory [CELLS] [GAMES] [MAX_SPINS]\n");
        return 2;
    }
    ComparisonRequest request;
    request.base.stopLoss = 2'147'483'647;
    request.base.maxSpins = spins;
    request.games = games;
    request.seed = 1;
    constexpr std::int32_t kFirst = 2'147'470'000;
    request.axes = {
        parseAxis(GridParameter::StopWin, std::to_string(kFirst) + ":" + std::to_string(kFirst + cells - 1) + ":1")};
    request.base.stopWin = kFirst;
    const long before = peakKiB();
    const ComparisonResult result = compare(request);
    const long peak = peakKiB();
    std::printf("%zu cells of %llu games of %lld spins: before %.1f MB, peak %.1f MB, %.1f KB a cell\n",
                result.cells.size(), static_cast<unsigned long long>(result.gamesDone), static_cast<long long>(spins),
                static_cast<double>(before) / 1024.0, static_cast<double>(peak) / 1024.0,
                static_cast<double>(peak - before) / static_cast<double>(result.cells.size()));
    return 0;
}
