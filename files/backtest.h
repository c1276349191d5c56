#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "analysis/trace.h"
#include "engine/attack.h"
#include "files/spinlist.h"

namespace quintaro {

// The ordinary, visible files of a folder, by name without regard to case.
// Throws when the folder cannot be listed.
std::vector<std::filesystem::path> listSpinFiles(const std::filesystem::path& folder);

// Told how many files are done out of how many.
using BacktestProgress = std::function<void(std::size_t done, std::size_t total)>;

// Takes the report's text as it is made; throws when it cannot be written.
using ReportWriter = std::function<void(std::string_view)>;

// Given each file's balance trace once the file is played.
using FileTraceSink = std::function<void(const std::filesystem::path& file, const BalanceTrace& trace)>;

// Plays each file from a fresh game and writes the header and one result line
// per file; the game is cleared afterwards. At a bad line the lines so far
// stay written and the engine keeps the figures of the failing file.
// A trace, when given, follows each file's game like the figures (cleared with
// them, and holding the failing file's spins at a bad line) and is shown to
// onTrace after each file's result line.
void writeBacktestReport(AttackEngine& engine, const std::vector<std::filesystem::path>& files,
                         const ReportWriter& write, const NewBetHook& onNewBet,
                         const BacktestProgress& progress = {}, BalanceTrace* trace = nullptr,
                         const FileTraceSink& onTrace = {});

// The same into a report file, created or overwritten. The old report is
// replaced only by a report written in full, up to the bad line if there is one;
// a report that cannot be created stops the run before anything is played.
void writeBacktestReportFile(AttackEngine& engine, const std::vector<std::filesystem::path>& files,
                             const std::filesystem::path& report, const NewBetHook& onNewBet,
                             const BacktestProgress& progress = {}, BalanceTrace* trace = nullptr,
                             const FileTraceSink& onTrace = {});

}  // namespace quintaro
