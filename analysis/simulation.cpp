#include "analysis/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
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
    return {engine_.figures(), staked_, outcome};
}

void Totals::add(const GameRecord& game, std::int32_t stakeCap)
{
    const auto o = static_cast<std::size_t>(game.outcome);
    spins[o].add(game.spins);
    finalCassa[o].add(game.finalCassa);
    lowestCassa.add(game.lowestCassa);
    if (game.highestStake >= stakeCap) ++capReached;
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

SimulationResult playRandom(const SimulationRequest& request, std::stop_token outer, const ProgressCallback& progress)
{
    SimulationResult result;
    result.request = request;
    const std::uint64_t total = request.games;
    const std::uint64_t blocks = (total + kGamesPerBlock - 1) / kGamesPerBlock;
    if (blocks == 0) return result;
    unsigned threads = request.threads != 0 ? request.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, blocks));

    // A failing worker stops the others as a user's stop does.
    std::stop_source inner;
    const std::stop_callback forward(outer, [&inner] { inner.request_stop(); });
    const std::stop_token stop = inner.get_token();

    if (request.keepGames) result.games.resize(total);
    std::vector<std::uint64_t> finishedInBlock(blocks, 0);
    std::vector<Totals> perThread(threads);
    std::atomic<std::uint64_t> nextBlock{0};
    std::atomic<std::uint64_t> gamesDone{0};
    std::mutex mutex;
    std::condition_variable workersDone;
    unsigned running = threads;
    std::exception_ptr failure;

    const auto work = [&](unsigned index) {
        try {
            Totals& totals = perThread[index];
            for (std::uint64_t block; (block = nextBlock.fetch_add(1)) < blocks;) {
                SpinStream spins(request.seed, block);
                const std::uint64_t first = block * kGamesPerBlock;
                const std::uint64_t end = std::min(total, first + kGamesPerBlock);
                std::uint64_t g = first;
                std::uint64_t unreported = 0;
                for (; g < end && !stop.stop_requested(); ++g) {
                    const std::optional<GameRecord> game = playRandomGame(request.settings, spins, stop);
                    if (!game) break;
                    totals.add(*game, request.settings.stakeCap);
                    if (request.keepGames) result.games[g] = *game;
                    // Short games are reported in batches: the counter is shared by every thread.
                    if (++unreported == 64 || game->spins >= 4096) {
                        gamesDone.fetch_add(unreported, std::memory_order_relaxed);
                        unreported = 0;
                    }
                }
                gamesDone.fetch_add(unreported, std::memory_order_relaxed);
                finishedInBlock[block] = g - first;
                if (stop.stop_requested()) break;
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            inner.request_stop();
        }
        const std::lock_guard lock(mutex);
        --running;
        workersDone.notify_all();
    };

    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work, t);
    {
        std::unique_lock lock(mutex);
        while (!workersDone.wait_for(lock, kProgressPeriod, [&] { return running == 0; })) {
            if (!progress) continue;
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
                          const ProgressCallback& progress)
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
    const auto finish = [&] {
        const GameRecord record = game.record();
        result.totals.add(record, settings.stakeCap);
        if (request.keepGames) result.games.push_back(record);
        game = Game(settings);
    };
    auto lastReport = Clock::now();
    Line line;
    std::uint64_t lines = 0;
    while (reader->readLine(line)) {
        if (!line.value || !isWheelNumber(*line.value)) throw SpinLineError(path, line.number, printableLine(line));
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
    // The end of the data cuts the last game short: it counts as ended by the limit.
    if (!result.interrupted && game.spins() > 0) finish();
    if (progress) progress({result.gamesDone(), result.interrupted ? fraction() : 1.0});
    return result;
}

}  // namespace

SimulationResult simulate(const SimulationRequest& request, std::stop_token stop, const ProgressCallback& progress)
{
    if (request.settings.maxSpins < 1) throw std::invalid_argument("il limite di boules deve essere almeno 1");
    if (request.spinFile) return playFile(request, stop, progress);
    return playRandom(request, std::move(stop), progress);
}

}  // namespace quintaro::analysis
