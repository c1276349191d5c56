// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The back-test: many spin files played, each from a fresh game, into one report in the order of the files.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/attack.h"
#include "engine/trace.h"
#include "files/savefile.h"
#include "files/spinfolder.h"
#include "files/spinlist.h"

namespace quintaro {

// Told how many files are done out of how many.
using BacktestProgress = std::function<void(std::size_t done, std::size_t total)>;

// Given each file's balance trace once the file is played.
using FileTraceSink = std::function<void(const std::filesystem::path& file, const BalanceTrace& trace)>;

// One file played from a fresh game with the settings of an engine.
struct BacktestFile {
    std::string line;          // its report line, CR LF included; empty after an error
    std::exception_ptr error;  // what ended the play early
    // The game where it stands, without a history: after a failing file the
    // game goes on from its bet list and last number, not only its figures.
    AttackEngine game;
    std::size_t newBets = 0;              // numbers put on the bet list
    std::unique_ptr<BalanceTrace> trace;  // the game's balance, when asked for
};
BacktestFile playBacktestFile(const RuleSettings& rules, const std::filesystem::path& file,
                              ReadAhead readAhead = ReadAhead::No, const StopAsk& stopped = {}, bool withTrace = false);

// Threads for a run: 0 takes every core; more than kMaxThreads are taken as that many.
unsigned backtestThreads(unsigned asked);

// Plays each file from a fresh game and writes the header and one result line
// per file, in the order of files, the same whatever the threads; the game is
// cleared afterwards. The files are played on threads threads (0: every core;
// fewer when the system cannot start them all),
// onNewBet and progress are called on the calling thread. At a bad line the
// lines of the files before stay written and the engine keeps the figures of
// the failing file, the first in the order of files.
// A trace, when given, follows each file's game like the figures (cleared with
// them, and holding the failing file's spins at a bad line) and is shown to
// onTrace after each file's result line.
void writeBacktestReport(AttackEngine& engine, const std::vector<std::filesystem::path>& files,
                         const ReportWriter& write, const NewBetHook& onNewBet, const BacktestProgress& progress = {},
                         unsigned threads = 0, BalanceTrace* trace = nullptr, const FileTraceSink& onTrace = {});

// The same into a report file, created or overwritten. The old report is
// replaced only by a report written in full, up to the bad line if there is one;
// a report that cannot be created stops the run before anything is played.
void writeBacktestReportFile(AttackEngine& engine, const std::vector<std::filesystem::path>& files,
                             const std::filesystem::path& report, const NewBetHook& onNewBet,
                             const BacktestProgress& progress = {}, unsigned threads = 0,
                             NonRegularTarget nonRegular = NonRegularTarget::Refuse, BalanceTrace* trace = nullptr,
                             const FileTraceSink& onTrace = {});

}  // namespace quintaro
