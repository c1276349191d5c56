// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "analysis/spinstream.h"
#include "files/linereader.h"
#include "files/spinlist.h"

namespace quintaro::analysis {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string_view outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Vinta: return "vinta";
    case Outcome::Persa: return "persa";
    case Outcome::Limite: break;
    }
    return "limite";
}

Game::Game(const GameSettings& settings) { engine_.setSettings(settings); }

GameRecord Game::record() const
{
    const Outcome outcome = engine_.isWon() ? Outcome::Vinta : engine_.isLost() ? Outcome::Persa : Outcome::Limite;
    GameRecord r{engine_.figures(), staked_, outcome};
    r.betAtCap = betAtCap_;
    return r;
}

void Totals::add(const GameRecord& game)
{
    const auto o = static_cast<std::size_t>(game.outcome);
    spins[o].add(game.spins);
    finalCassa[o].add(game.finalCassa);
    lowestCassa.add(game.lowestCassa);
    if (game.betAtCap) ++capReached;
    chipsStaked += game.chipsStaked;
    chipsStakedSquares += static_cast<Int128>(game.chipsStaked) * game.chipsStaked;
    cassaTimesStaked += static_cast<Int128>(game.finalCassa) * game.chipsStaked;
}

void Totals::merge(const Totals& other)
{
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        spins[o].merge(other.spins[o]);
        finalCassa[o].merge(other.finalCassa[o]);
    }
    lowestCassa.merge(other.lowestCassa);
    capReached += other.capReached;
    chipsStaked += other.chipsStaked;
    chipsStakedSquares += other.chipsStakedSquares;
    cassaTimesStaked += other.cassaTimesStaked;
}

std::uint64_t Totals::games() const
{
    std::uint64_t n = 0;
    for (const Tally& t : spins) n += t.count();
    return n;
}

namespace {

constexpr std::int64_t kSpinsBetweenChecks = std::int64_t{1} << 16;
constexpr auto kProgressPeriod = std::chrono::milliseconds(50);

// One random game; nothing when a stop came before it ended.
std::optional<GameRecord> playRandomGame(const GameSettings& settings, SpinStream& spins, const std::stop_token& stop)
{
    Game game(settings);
    // A long spin limit is played in slices, so that a stop never waits for a whole game.
    for (std::int64_t left = settings.maxSpins; left > 0;) {
        const std::int64_t slice = std::min(left, kSpinsBetweenChecks);
        for (std::int64_t i = 0; i < slice; ++i) {
            if (game.play(spins.draw())) return game.record();
        }
        left -= slice;
        if (left > 0 && stop.stop_requested()) return std::nullopt;
    }
    return game.record();
}

// The threads that could be started, at most count of them, each running work(index).
// Throws only when not even one could.
std::vector<std::thread> startThreads(unsigned count, const std::function<void(unsigned)>& work)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned t = 0; t < count; ++t) {
        try {
            threads.emplace_back(work, t);
        } catch (const std::exception& e) {  // std::system_error, or std::bad_alloc for its state
            if (threads.empty())
                throw std::runtime_error(std::string("Impossibile avviare i thread di calcolo: ") + e.what());
            break;  // a system short on resources: the threads started share the work
        }
    }
    return threads;
}

SimulationResult playRandom(const SimulationRequest& request, std::stop_token outer, const ProgressCallback& progress,
                            const GamesSink& onGames)
{
    SimulationResult result;
    result.request = request;
    const std::uint64_t total = request.games;
    const std::uint64_t blocks = (total + kGamesPerBlock - 1) / kGamesPerBlock;
    if (blocks == 0) return result;
    unsigned threads = request.threads != 0 ? request.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::uint64_t>({threads, blocks, kMaxThreads}));

    // A failing worker stops the others as a user's stop does.
    std::stop_source inner;
    const std::stop_callback forward(outer, [&inner] { inner.request_stop(); });
    const std::stop_token stop = inner.get_token();

    if (request.keepGames) result.games.resize(total);
    std::vector<std::uint64_t> finishedInBlock(blocks, 0);
    std::vector<Totals> perThread(threads);
    std::atomic<std::uint64_t> gamesDone{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextBlock = 0;  // under the lock, as the rest below
    unsigned running = threads;
    std::exception_ptr failure;
    // With onGames: the blocks finished and not yet handed over, and how far ahead a block may start.
    std::map<std::uint64_t, std::vector<GameRecord>> waiting;
    std::uint64_t handedOver = 0;
    const std::uint64_t ahead = 4 * std::uint64_t{threads};

    // The next block to play, or blocks when none is left or the run stops.
    const auto claim = [&] {
        std::unique_lock lock(mutex);
        while (onGames && nextBlock < blocks && nextBlock >= handedOver + ahead && !stop.stop_requested())
            changed.wait_for(lock, kProgressPeriod);
        if (stop.stop_requested() || nextBlock >= blocks) return blocks;
        return nextBlock++;
    };
    const auto work = [&](unsigned index) {
        try {
            Totals& totals = perThread[index];
            for (std::uint64_t block; (block = claim()) < blocks;) {
                const std::uint64_t first = block * kGamesPerBlock;
                const std::uint64_t end = std::min(total, first + kGamesPerBlock);
                std::vector<GameRecord> played;
                if (onGames) played.reserve(end - first);
                std::uint64_t g = first;
                std::uint64_t unreported = 0;
                for (; g < end && !stop.stop_requested(); ++g) {
                    SpinStream spins(request.seed, g);
                    const std::optional<GameRecord> game = playRandomGame(request.settings, spins, stop);
                    if (!game) break;
                    totals.add(*game);
                    if (request.keepGames) result.games[g] = *game;
                    if (onGames) played.push_back(*game);
                    // Short games are reported in batches: the counter is shared by every thread.
                    if (++unreported == 64 || game->spins >= 4096) {
                        gamesDone.fetch_add(unreported, std::memory_order_relaxed);
                        unreported = 0;
                    }
                }
                gamesDone.fetch_add(unreported, std::memory_order_relaxed);
                finishedInBlock[block] = g - first;
                if (onGames) {
                    const std::lock_guard lock(mutex);
                    waiting.emplace(block, std::move(played));
                    changed.notify_all();
                }
                if (stop.stop_requested()) break;
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            inner.request_stop();
        }
        const std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };

    std::vector<std::thread> workers = startThreads(threads, work);
    {
        std::unique_lock lock(mutex);
        running -= threads - static_cast<unsigned>(workers.size());
        auto lastProgress = Clock::now();
        // Hands the waiting blocks over in order; a block not yet finished stops it.
        const auto handOver = [&] {
            while (!failure) {
                const auto next = waiting.find(handedOver);
                if (next == waiting.end()) return;
                const std::vector<GameRecord> games = std::move(next->second);
                waiting.erase(next);
                lock.unlock();
                try {
                    if (!games.empty()) onGames(games);
                } catch (...) {
                    lock.lock();
                    if (!failure) failure = std::current_exception();
                    inner.request_stop();
                    return;
                }
                lock.lock();
                ++handedOver;
                changed.notify_all();
            }
        };
        while (true) {
            const bool over = changed.wait_for(lock, kProgressPeriod, [&] {
                return running == 0 || (onGames && waiting.contains(handedOver));
            });
            if (onGames) handOver();
            if (over && running == 0) break;
            if (!progress || Clock::now() - lastProgress < kProgressPeriod) continue;
            lastProgress = Clock::now();
            lock.unlock();
            const std::uint64_t done = gamesDone.load(std::memory_order_relaxed);
            progress({done, static_cast<double>(done) / static_cast<double>(total)});
            lock.lock();
        }
    }
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);

    for (const Totals& totals : perThread) result.totals.merge(totals);
    result.interrupted = result.gamesDone() < total;
    if (result.interrupted && request.keepGames) {
        // Each block played its games in order: keep the finished start of each.
        std::size_t kept = 0;
        for (std::uint64_t block = 0; block < blocks; ++block) {
            const std::size_t first = block * kGamesPerBlock;
            for (std::size_t i = 0; i < finishedInBlock[block]; ++i) result.games[kept++] = result.games[first + i];
        }
        result.games.resize(kept);
        result.games.shrink_to_fit();
    }
    if (progress) progress({result.gamesDone(), result.interrupted ? static_cast<double>(result.gamesDone()) /
                                                                         static_cast<double>(total)
                                                                   : 1.0});
    return result;
}

SimulationResult playFile(const SimulationRequest& request, const std::stop_token& stop,
                          const ProgressCallback& progress, const GamesSink& onGames)
{
    SimulationResult result;
    result.request = request;
    const fs::path& path = *request.spinFile;
    const GameSettings& settings = request.settings;
    const std::unique_ptr<LineReader> reader = openBulkReader(path);
    const auto* source = dynamic_cast<const FileSource*>(&reader->source());
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    const auto fraction = [&] {
        if (!source || ec || size == 0) return 0.0;
        return std::min(1.0, static_cast<double>(source->bytesRead()) / static_cast<double>(size));
    };

    Game game(settings);
    std::vector<GameRecord> unsent;
    const auto send = [&] {
        if (!onGames || unsent.empty()) return;
        onGames(unsent);
        unsent.clear();
    };
    const auto finish = [&] {
        const GameRecord record = game.record();
        result.totals.add(record);
        if (request.keepGames) result.games.push_back(record);
        if (onGames) {
            unsent.push_back(record);
            if (unsent.size() == kGamesPerBlock) send();
        }
        game = Game(settings);
    };
    auto lastReport = Clock::now();
    Line line;
    std::uint64_t lines = 0;
    while (reader->readLine(line)) {
        if (!line.value || !isWheelNumber(*line.value)) {
            checkReadWhole(*reader);  // a file changed under the reader is the cause, not its line
            throw SpinLineError(path, line.number, printableLine(line));
        }
        if (game.play(*line.value) || game.spins() >= settings.maxSpins) finish();
        if (++lines % static_cast<std::uint64_t>(kSpinsBetweenChecks) != 0) continue;
        if (stop.stop_requested()) {
            result.interrupted = true;
            break;
        }
        if (progress && Clock::now() - lastReport >= kProgressPeriod) {
            lastReport = Clock::now();
            progress({result.gamesDone(), fraction()});
        }
    }
    // The figures hold only for the file as it was opened: the part read, when stopped early.
    if (result.interrupted)
        reader->source().check();
    else
        checkReadWhole(*reader);
    // The end of the data cuts the last game short: it counts as ended by the limit.
    if (!result.interrupted && game.spins() > 0) finish();
    send();
    if (progress) progress({result.gamesDone(), result.interrupted ? fraction() : 1.0});
    return result;
}

}  // namespace

SimulationResult simulate(const SimulationRequest& request, std::stop_token stop, const ProgressCallback& progress,
                          const GamesSink& onGames)
{
    if (request.settings.maxSpins < 1) throw std::invalid_argument("il limite di boules deve essere almeno 1");
    if (request.spinFile) return playFile(request, stop, progress, onGames);
    return playRandom(request, std::move(stop), progress, onGames);
}

}  // namespace quintaro::analysis
