// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quintaro-simulate's comparison of settings: --vary, --reference and --cells-csv.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/simulation.h"

namespace quintaro::tools {

struct CompareOptions {
    std::vector<std::string> vary;         // "PARAMETER=VALUES", once a parameter
    std::optional<std::string> reference;  // "stop-win=50,stop-loss=1000"
    std::optional<std::string> cellsCsv;
    bool json = false;
    bool gamesGiven = false;  // else a cell plays kDefaultGamesACell
    bool spinFileGiven = false;
    bool gamesCsvGiven = false;
};

// Fewer than the simulation's default: a grid plays them in every cell.
inline constexpr std::uint64_t kDefaultGamesACell = 10'000;

// True when the command line asks for a comparison rather than one simulation.
inline bool wantsComparison(const CompareOptions& options)
{
    return !options.vary.empty() || options.reference || options.cellsCsv;
}

// Runs the comparison of the settings of request (the other options) and prints its table;
// returns the exit status: kBadArguments (with the usage on standard error), kFailed, or
// kInterrupted when stopped by interrupted. endAtOnce is true while the cells' file is
// opened or written, which may wait for a reader for ever: there a Ctrl+C ends the program.
int runComparison(const analysis::SimulationRequest& request, const CompareOptions& options,
                  const std::atomic<bool>& interrupted, std::atomic<bool>& endAtOnce, const char* name,
                  const char* usageText);

}  // namespace quintaro::tools
