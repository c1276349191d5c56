#include "files/backtest.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/text.h"
#include "files/platform.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
unsigned char lowered(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool nameBefore(const fs::path& a, const fs::path& b)
{
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    const auto byLowered = [](char p, char q) { return lowered(p) < lowered(q); };
    const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), byLowered);
    const bool greater = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), byLowered);
    return less || (!greater && x < y);  // names equal but for case keep a fixed order
}

void refuseIfRead(const std::optional<platform::FileIdentity>& report, const std::string& shown,
                  const std::vector<fs::path>& files)
{
    if (!report) return;
    for (const fs::path& file : files) {
        const std::optional<platform::FileIdentity> read = platform::identityOf(file);
        if (read && read->sameFile(*report))
            throw ReportPlaceError("Il report " + shown + " è il file di boules " + printableName(file) +
                                   ": la prova lo sovrascriverebbe");
    }
}

}  // namespace

void checkReportPlace(const fs::path& folder, const std::vector<fs::path>& files, const fs::path& report)
{
    const fs::path written = linkTarget(report);
    const std::optional<platform::FileIdentity> folderId = platform::identityOf(folder);
    const std::optional<platform::FileIdentity> reportFolder =
        platform::identityOf(written.has_parent_path() ? written.parent_path() : fs::path("."));
    if (folderId && reportFolder && folderId->sameFile(*reportFolder))
        throw ReportPlaceError("Il report " + printableName(report) + " è nella cartella " + printableName(folder) +
                               ": la prova successiva lo leggerebbe come file di boules");
    refuseIfRead(platform::identityOf(report), printableName(report), files);
}

void checkStandardOutputPlace(const std::vector<fs::path>& files)
{
    refuseIfRead(platform::identityOfStandardOutput(), "sullo standard output", files);
}

std::string reportField(std::string_view name)
{
    if (name.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(name);
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::vector<fs::path> listSpinFiles(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw std::runtime_error("Impossibile leggere la cartella " + printableName(folder) + ": " + ec.message());
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : it) {
        if (platform::isHidden(entry) || !entry.is_regular_file(ec)) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), nameBefore);
    return files;
}

namespace {
// The figures of a game, without its settings and its history.
void takeFigures(AttackEngine& into, const AttackEngine& from)
{
    into.currentNumber = from.currentNumber;
    into.previousNumber = from.previousNumber;
    into.spinCount = from.spinCount;
    into.cassa = from.cassa;
    into.partialLoss = from.partialLoss;
    into.stake = from.stake;
    into.lowestCassa = from.lowestCassa;
    into.highestCassa = from.highestCassa;
    into.highestStake = from.highestStake;
    into.betList = from.betList;
}

// Runs work(i) for i from 0 to count on threads threads, the calling one
// among them, and hands each result to deliver in the order of i, on the
// calling thread. deliver returns false to end the run; a result whose
// failed() is true ends it after it, so no later item is started.
// Results wait for their turn in a window of a few items, which bounds memory.
template <class Result, class Work, class Deliver>
void runInOrder(std::size_t count, unsigned threads, const Work& work, const Deliver& deliver)
{
    const std::size_t window = 2 * std::size_t{threads};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Result> ready;
    std::size_t claimed = 0;    // items started
    std::size_t delivered = 0;  // items handed to deliver
    std::size_t end = count;    // no item from here on is started
    bool over = false;

    // Under the lock: the next item to start, or count when none may start now.
    const auto claim = [&] {
        if (over || claimed >= end || claimed >= delivered + window) return count;
        return claimed++;
    };
    const auto finish = [&](std::size_t i, Result&& result) {
        if (result.failed()) end = std::min(end, i + 1);
        ready.emplace(i, std::move(result));
    };
    const auto worker = [&] {
        std::unique_lock lock(mutex);
        while (true) {
            std::size_t i;
            changed.wait(lock, [&] { return (i = claim()) != count || over || claimed >= end; });
            if (i == count) return;
            lock.unlock();
            Result result = work(i);
            lock.lock();
            finish(i, std::move(result));
            changed.notify_all();
        }
    };

    std::vector<std::thread> helpers;
    const auto stopHelpers = [&] {
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        changed.notify_all();
        for (std::thread& t : helpers) t.join();
    };
    try {
        for (unsigned t = 1; t < threads && t < count; ++t) {
            try {
                helpers.emplace_back(worker);
            } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
                break;  // no thread to be had: the ones started, this one among them, share the work
            }
        }
        std::unique_lock lock(mutex);
        for (std::size_t next = 0; next < count; ++next) {
            // Waiting for the next result, this thread plays an item of its own.
            while (!ready.contains(next)) {
                if (const std::size_t i = claim(); i != count) {
                    lock.unlock();
                    Result result = work(i);
                    lock.lock();
                    finish(i, std::move(result));
                    changed.notify_all();
                } else {
                    changed.wait(lock);
                }
            }
            Result result = std::move(ready.at(next));
            ready.erase(next);
            delivered = next + 1;
            changed.notify_all();
            lock.unlock();
            const bool more = deliver(next, result) && !result.failed();
            lock.lock();
            if (!more) break;
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
    stopHelpers();
}

struct FileTurn {
    BacktestFile file;
    bool failed() const { return file.error != nullptr; }
};
}  // namespace

unsigned backtestThreads(unsigned asked)
{
    const unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads, kMaxBacktestThreads);
}

BacktestFile playBacktestFile(const AttackEngine& settings, const fs::path& file, ReadAhead readAhead,
                              const StopAsk& stopped, bool withTrace)
{
    BacktestFile result;
    if (withTrace) result.trace = std::make_unique<BalanceTrace>();
    AttackEngine& game = result.game;
    game.riskMode = settings.riskMode;
    game.stakeCap = settings.stakeCap;
    game.stopWin = settings.stopWin;
    game.stopLoss = settings.stopLoss;
    try {
        playSpinFile(game, file, [&result] { ++result.newBets; }, readAhead, stopped, result.trace.get());
        result.line = reportField(file.filename().string()) + ';' + std::to_string(game.spinCount) + ';' +
                      std::to_string(game.cassa) + ';' + std::to_string(game.lowestCassa) + ';' +
                      std::to_string(game.highestCassa) + ';' + std::to_string(game.highestStake) + "\r\n";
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
        FileTurn turn{playBacktestFile(engine, files[i], readAhead, [&firstFailed, i] { return firstFailed < i; },
                                       trace != nullptr)};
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
        takeFigures(engine, turn.file.game);
        if (trace) *trace = *turn.file.trace;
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
