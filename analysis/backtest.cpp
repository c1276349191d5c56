// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/backtest.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "analysis/orderedpool.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
// The report line of a file: its name and the figures its game reached.
std::string reportLine(const fs::path& file, const GameFigures& figures)
{
    return reportField(file.filename().string()) + ';' + std::to_string(figures.spins) + ';' +
           std::to_string(figures.finalCassa) + ';' + std::to_string(figures.lowestCassa) + ';' +
           std::to_string(figures.highestCassa) + ';' + std::to_string(figures.highestStake) + "\r\n";
}

struct FileTurn {
    BacktestFile file;
    bool failed() const { return file.error != nullptr; }
};
}  // namespace

unsigned backtestThreads(unsigned asked) { return runThreads(asked); }

BacktestFile playBacktestFile(const RuleSettings& rules, const fs::path& file, ReadAhead readAhead,
                              const StopAsk& stopped, bool withTrace)
{
    BacktestFile result;
    AttackEngine& game = result.game;
    game.setSettings(rules);
    try {
        if (withTrace) result.trace = std::make_unique<BalanceTrace>();
        playSpinFile(
            game, file, [&result] { ++result.newBets; }, readAhead, stopped, result.trace.get());
        result.line = reportLine(file, game.figures());
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

namespace {
// fileFailed tells, after a throw, whether a file's own play caused it.
void writeReport(AttackEngine& engine, const std::vector<fs::path>& files, const ReportWriter& write,
                 const NewBetHook& onNewBet, const BacktestProgress& progress, unsigned threads, BalanceTrace* trace,
                 const FileTraceSink& onTrace, bool& fileFailed)
{
    fileFailed = false;
    write("File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n");
    threads = backtestThreads(threads);
    // With fewer files than threads, each file also reads ahead on a thread of its own.
    const ReadAhead readAhead = files.size() < threads ? ReadAhead::Yes : ReadAhead::No;
    // Files after a failing one, or after a line that could not be written, are not needed: their plays end early.
    std::atomic<std::size_t> firstFailed = std::numeric_limits<std::size_t>::max();
    const auto work = [&](std::size_t i) {
        FileTurn turn{playBacktestFile(
            engine.settings(), files[i], readAhead, [&firstFailed, i] { return firstFailed < i; }, trace != nullptr)};
        // An atomic minimum: several files may fail at once, and the earliest in
        // the order of files is the one the report stops at, whoever got there first.
        if (turn.failed()) {
            std::size_t seen = firstFailed;
            while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
            }
        }
        return turn;
    };
    const auto deliver = [&](std::size_t i, FileTurn& turn) {
        // As if played here: each file is a game of its own, nothing carries over from the one before.
        engine.resetGame();
        engine.continueFrom(turn.file.game);
        if (trace && turn.file.trace) *trace = *turn.file.trace;
        if (onNewBet)
            for (std::size_t n = 0; n < turn.file.newBets; ++n) onNewBet();
        if (turn.file.error) {
            // The system short of memory or threads is no fault of the file.
            try {
                std::rethrow_exception(turn.file.error);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::system_error&) {
                throw;
            } catch (...) {
                fileFailed = true;
                throw;
            }
        }
        try {
            write(turn.file.line);
            if (trace && onTrace) onTrace(files[i], *trace);
        } catch (...) {
            firstFailed = i;  // the files being played are not needed any more
            throw;
        }
        engine.resetGame();
        if (trace) trace->clear();
        if (progress) progress(i + 1, files.size());
        return true;
    };
    runInOrder<FileTurn>(files.size(), threads, work, deliver);
}
}  // namespace

void writeBacktestReport(AttackEngine& engine, const std::vector<fs::path>& files, const ReportWriter& write,
                         const NewBetHook& onNewBet, const BacktestProgress& progress, unsigned threads,
                         BalanceTrace* trace, const FileTraceSink& onTrace)
{
    bool fileFailed = false;
    writeReport(engine, files, write, onNewBet, progress, threads, trace, onTrace, fileFailed);
}

void writeBacktestReportFile(AttackEngine& engine, const std::vector<fs::path>& files, const fs::path& report,
                             const NewBetHook& onNewBet, const BacktestProgress& progress, unsigned threads,
                             NonRegularTarget nonRegular, BalanceTrace* trace, const FileTraceSink& onTrace)
{
    AtomicFile out(report, nonRegular);
    const ReportWriter write = [&](std::string_view text) { out.write(text); };
    bool fileFailed = false;
    try {
        writeReport(engine, files, write, onNewBet, progress, threads, trace, onTrace, fileFailed);
    } catch (...) {
        // A bad line or a changed file: the lines before it make the report. Any other
        // failure (the report, the trace, the system) leaves the old report as it was.
        if (fileFailed) out.commit();
        throw;
    }
    out.commit();
}

}  // namespace quintaro
