#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/attack.h"
#include "files/spinlist.h"

namespace quintaro {

// The ordinary, visible files of a folder, by name without regard to case.
// Throws when the folder cannot be listed.
std::vector<std::filesystem::path> listSpinFiles(const std::filesystem::path& folder);

// Told how many files are done out of how many.
using BacktestProgress = std::function<void(std::size_t done, std::size_t total)>;

// Plays each file from a fresh game and writes the header and one result line
// per file to out; the game is cleared afterwards. At a bad line the lines so
// far stay written and the engine keeps the figures of the failing file.
// reportName names the report in messages.
void writeBacktestReport(AttackEngine& engine, const std::vector<std::filesystem::path>& files, std::ostream& out,
                         const std::string& reportName, const NewBetHook& onNewBet,
                         const BacktestProgress& progress = {});

// The same into a report file, created or overwritten.
void writeBacktestReportFile(AttackEngine& engine, const std::vector<std::filesystem::path>& files,
                             const std::filesystem::path& report, const NewBetHook& onNewBet,
                             const BacktestProgress& progress = {});

}  // namespace quintaro
