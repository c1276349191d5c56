#include "analysis/backtest.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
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

unsigned backtestThreads(unsigned asked)
{
    if (asked != 0) return asked;
    return std::max(1u, std::thread::hardware_concurrency());
}

BacktestFile playBacktestFile(const AttackEngine& settings, const fs::path& file, ReadAhead readAhead,
                              const StopAsk& stopped, bool withTrace)
{
    BacktestFile result;
    if (withTrace) result.trace = std::make_unique<BalanceTrace>();
    AttackEngine& game = result.game;
    game.setSettings(settings.settings());
    try {
        playSpinFile(game, file, [&result] { ++result.newBets; }, readAhead, stopped, result.trace.get());
        result.line = reportLine(file, game.figures());
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

void writeBacktestReport(AttackEngine& engine, const std::vector<fs::path>& files, const ReportWriter& write,
                         const NewBetHook& onNewBet, const BacktestProgress& progress, unsigned threads,
                         BalanceTrace* trace, const FileTraceSink& onTrace)
{
    write("File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n");
    threads = backtestThreads(threads);
    // With fewer files than threads, each file also reads ahead on a thread of its own.
    const ReadAhead readAhead = files.size() < threads ? ReadAhead::Yes : ReadAhead::No;
    // Files after a failing one, or after a line that could not be written, are not needed: their plays end early.
    std::atomic<std::size_t> firstFailed = std::numeric_limits<std::size_t>::max();
    const auto work = [&](std::size_t i) {
        FileTurn turn{playBacktestFile(engine, files[i], readAhead, [&firstFailed, i] { return firstFailed < i; },
                                       trace != nullptr)};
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
        if (trace) *trace = *turn.file.trace;
        if (onNewBet)
            for (std::size_t n = 0; n < turn.file.newBets; ++n) onNewBet();
        if (turn.file.error) std::rethrow_exception(turn.file.error);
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

void writeBacktestReportFile(AttackEngine& engine, const std::vector<fs::path>& files, const fs::path& report,
                             const NewBetHook& onNewBet, const BacktestProgress& progress, unsigned threads,
                             NonRegularTarget nonRegular, BalanceTrace* trace, const FileTraceSink& onTrace)
{
    AtomicFile out(report, nonRegular);
    bool writeFailed = false;
    const ReportWriter write = [&](std::string_view text) {
        try {
            out.write(text);
        } catch (...) {
            writeFailed = true;
            throw;
        }
    };
    try {
        writeBacktestReport(engine, files, write, onNewBet, progress, threads, trace, onTrace);
    } catch (...) {
        if (!writeFailed) out.commit();  // a bad line: the lines before it make the report
        throw;
    }
    out.commit();
}

}  // namespace quintaro
