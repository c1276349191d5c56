// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "analysis/lanes.h"
#include "analysis/orderedpool.h"
#include "analysis/spinstream.h"
#include "files/linereader.h"
#include "files/platform.h"
#include "files/spinlist.h"
#include "engine/text.h"

namespace quintaro::analysis {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds the message from whether the file is still there: false says it was moved or deleted,
// true says its content differs from what the earlier run read.
SpinFileChangedError::SpinFileChangedError(const fs::path& file, bool exists)
    : std::runtime_error("Il file " + printableName(file) +
                         (exists ? " è stato cambiato dopo la simulazione, che ne ha letto un'altra versione"
                                 : " non c'è più: è stato spostato o cancellato dopo la simulazione") +
                         ": avvia di nuovo la simulazione per vederne le partite")
{}

// The switch breaks out for Limite and the return after it serves that case, so any value not
// listed also reads "limite".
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
    // Won is tested before lost; a game that is neither, whether stopped by maxSpins or by the end
    // of a spin file, counts as ended by the limit.
    const Outcome outcome = engine_.isWon() ? Outcome::Vinta : engine_.isLost() ? Outcome::Persa : Outcome::Limite;
    GameRecord r{engine_.figures(), staked_, outcome};
    // Set apart because neither GameRecord constructor takes betAtCap.
    r.betAtCap = betAtCap_;
    return r;
}

void Totals::add(const GameRecord& game)
{
    // The index picks the per-outcome tally, so each game goes into exactly one spins and one
    // finalCassa tally.
    const auto o = static_cast<std::size_t>(game.outcome);
    spins[o].add(game.spins);
    // The nested tries undo, in reverse, only the tallies already grown when a later one throws,
    // so a failed add leaves the totals as they were; the integer sums below cannot throw and come
    // last.
    try {
        finalCassa[o].add(game.finalCassa);
        try {
            lowestCassa.add(game.lowestCassa);
        } catch (...) {
            finalCassa[o].remove(game.finalCassa);
            throw;
        }
    } catch (...) {
        spins[o].remove(game.spins);
        throw;
    }
    if (game.betAtCap) ++capReached;
    chipsStaked += game.chipsStaked;
    // Widened before multiplying: a stake total of 4e9 chips squares to 1.6e19, beyond the int64
    // maximum of about 9.2e18.
    chipsStakedSquares += static_cast<Int128>(game.chipsStaked) * game.chipsStaked;
    cassaTimesStaked += static_cast<Int128>(game.finalCassa) * game.chipsStaked;
}

// Mirrors add step for step; being noexcept, it can serve as the rollback inside add.
void Totals::remove(const GameRecord& game) noexcept
{
    const auto o = static_cast<std::size_t>(game.outcome);
    spins[o].remove(game.spins);
    finalCassa[o].remove(game.finalCassa);
    lowestCassa.remove(game.lowestCassa);
    if (game.betAtCap) --capReached;
    chipsStaked -= game.chipsStaked;
    chipsStakedSquares -= static_cast<Int128>(game.chipsStaked) * game.chipsStaked;
    cassaTimesStaked -= static_cast<Int128>(game.finalCassa) * game.chipsStaked;
}

// Sums tally by tally and outcome by outcome; being integer sums, the result does not depend on
// which set is merged into which.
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

// Every added game sits in exactly one spins tally, so their counts add up to the number of games.
std::uint64_t Totals::games() const
{
    std::uint64_t n = 0;
    for (const Tally& t : spins) n += t.count();
    return n;
}

namespace {

// Keeps item in list, a list kept in order by before, when it is among the first kKept.
template <class Before>
void keepAmongFirst(std::vector<StandoutGame>& list, const StandoutGame& item, const Before& before)
{
    // A full list is left alone when the item does not beat the current last; otherwise it is
    // inserted after any equal entries and the overflow, the sixth when kKept is 5, is dropped.
    if (list.size() == Standouts::kKept && !before(item, list.back())) return;
    list.insert(std::upper_bound(list.begin(), list.end(), item, before), item);
    if (list.size() > Standouts::kKept) list.pop_back();
}

bool deeper(const StandoutGame& a, const StandoutGame& b)
{
    // Lower lowest balance first; on a tie the lower game number wins, which makes the order
    // total.
    return a.record.lowestCassa != b.record.lowestCassa ? a.record.lowestCassa < b.record.lowestCassa : a.game < b.game;
}

bool longer(const StandoutGame& a, const StandoutGame& b)
{
    // More spins first, ties again to the lower game number.
    return a.record.spins != b.record.spins ? a.record.spins > b.record.spins : a.game < b.game;
}

}  // namespace

void Standouts::note(std::uint64_t game, const GameRecord& record)
{
    const StandoutGame item{game, record};
    keepAmongFirst(deepest, item, deeper);
    keepAmongFirst(longest, item, longer);
}

std::optional<GameRecord> playRandomGame(const GameSettings& settings, SpinStream& spins, const std::stop_token& stop)
{
    Game game(settings);
    // A long spin limit is played in slices, so that a stop never waits for a whole game.
    for (std::int64_t left = settings.maxSpins; left > 0;) {
        // With S spins per slice, a limit of 2.5S plays as S, S and 0.5S.
        const std::int64_t slice = std::min(left, kSpinsBetweenChecks);
        for (std::int64_t i = 0; i < slice; ++i) {
            if (game.play(spins.draw())) return game.record();
        }
        left -= slice;
        // The stop is looked at only between slices and only when spins remain, so a game that
        // reached its limit exactly at a stop still returns its record.
        if (left > 0 && stop.stop_requested()) return std::nullopt;
    }
    return game.record();
}

namespace {

// The games of a block, from its first one, waiting to be taken in the order of
// the blocks. Summed up where they are taken: a block's own totals, grown afresh
// and merged, cost more than the games' own figures. A block cut short by a stop
// ends the run: no block after it counts.
struct PlayedBlock {
    std::vector<GameRecord> games;
    bool whole = true;
    // A block is not whole when playGames returned fewer games than the block holds.
    bool failed() const { return !whole; }
};

// Where a random run's blocks start: kGamesPerBlock games each, but on several threads the last
// games of the run go in blocks a quarter that size, so that the threads run out of work nearly
// together instead of one of them playing a last whole block alone.
class BlockPlan {
public:
    // With one thread every block is full size: games 2500 gives 3 blocks and bulk_ 2500, so no
    // small block follows. With several, threads*1024 games are held back for small blocks: games
    // 10000 on 4 threads gives (10000-4096)/1024 = 5 full blocks, bulk_ 5120, then ceil(4880/256)
    // = 20 small ones, the last of 16 games.
    BlockPlan(std::uint64_t games, unsigned threads)
        : games_(games),
          bulkBlocks_(threads < 2
                          ? (games + kGamesPerBlock - 1) / kGamesPerBlock
                          : (games - std::min(games, std::uint64_t{threads} * kGamesPerBlock)) / kGamesPerBlock),
          bulk_(std::min(games, bulkBlocks_ * kGamesPerBlock))
    {}
    // Full-size blocks plus the small blocks, rounded up, that cover what is left after bulk_.
    std::uint64_t blocks() const { return bulkBlocks_ + (games_ - bulk_ + kSmall - 1) / kSmall; }
    // The first game of a block; of blocks(), the number of games.
    std::uint64_t first(std::uint64_t block) const
    {
        // first(bulkBlocks_) equals bulk_; the min keeps the single-thread last block from running
        // past games_.
        if (block <= bulkBlocks_) return std::min(bulk_, block * kGamesPerBlock);
        return std::min(games_, bulk_ + (block - bulkBlocks_) * kSmall);
    }

private:
    static constexpr std::uint64_t kSmall = kGamesPerBlock / 4;
    std::uint64_t games_;
    std::uint64_t bulkBlocks_;
    std::uint64_t bulk_;
};

// The last live totals and progress of a random run, with whether it ended short.
void endRandomRun(SimulationResult& result, const ProgressCallback& progress, const LiveCallback& live)
{
    const std::uint64_t total = result.request.games;
    // Interrupted exactly when fewer games were taken than asked, whatever the cause.
    result.interrupted = result.gamesDone() < total;
    if (live) live(result.totals);
    if (progress)
        progress({result.gamesDone(),
                  result.interrupted ? static_cast<double>(result.gamesDone()) / static_cast<double>(total) : 1.0});
}

SimulationResult playRandom(const SimulationRequest& request, std::stop_token outer, const ProgressCallback& progress,
                            const GamesSink& onGames, const LiveCallback& live)
{
    SimulationResult result;
    result.request = request;
    const std::uint64_t total = request.games;
    const std::uint64_t fullSizeBlocks = (total + kGamesPerBlock - 1) / kGamesPerBlock;
    // Zero games returns an empty result that is not marked interrupted.
    if (fullSizeBlocks == 0) return result;
    // Capped by the full-size block count, so two or more threads always mean more than 1024
    // games, which BlockPlan relies on to hold threads*1024 games back.
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(runThreads(request.threads), fullSizeBlocks));
    const BlockPlan plan(total, threads);
    const std::uint64_t blocks = plan.blocks();
    // A block's size is the gap between its first game and the next block's first.
    const auto blockSize = [&](std::uint64_t block) { return plan.first(block + 1) - plan.first(block); };

    // A failure anywhere stops the other threads as a user's stop does.
    std::stop_source inner;
    // The callback object lives until the function returns, so an outer stop reaches inner for the
    // whole run.
    const std::stop_callback forward(outer, [&inner] { inner.request_stop(); });
    const std::stop_token stop = inner.get_token();
    // Any throw from a wrapped call first stops the inner source, so other workers end soon, and
    // is then rethrown unchanged.
    const auto stopping = [&inner](const auto& call) {
        try {
            return call();
        } catch (...) {
            inner.request_stop();
            throw;
        }
    };

    // Counts every game played, including those later dropped after a stop; here it feeds only the
    // progress fraction, so relaxed loads are enough.
    std::atomic<std::uint64_t> gamesDone{0};  // by every thread, in any block
    Recycled<GameRecord> buffers;
    const auto work = [&](std::size_t block) {
        return stopping([&] {
            const std::uint64_t first = plan.first(block);
            PlayedBlock played;
            played.games = buffers.take(blockSize(block));
            // playGames returns how many games it finished; the vector is cut to that count.
            played.games.resize(playGames(request.settings, request.seed, first, played.games, stop, &gamesDone));
            played.whole = played.games.size() == blockSize(block);
            return played;
        });
    };
    // Progress and live totals go on between blocks however slow onGames is.
    auto lastProgress = Clock::now();
    auto lastLive = lastProgress;
    bool liveStale = false;  // a block taken since live was last called
    // Takes the next block into the result, so that it always holds the games from the first one on.
    const auto take = [&](std::size_t block, PlayedBlock& played) {
        return stopping([&] {
            // Numbers each game from its block's first, so standouts get the same numbers
            // whichever thread played the block.
            std::uint64_t g = plan.first(block);
            for (const GameRecord& game : played.games) {
                result.totals.add(game);
                result.standouts.note(g++, game);
            }
            // Tests only: the window and the tool hand the games over instead of keeping them.
            if (request.keepGames) result.games.insert(result.games.end(), played.games.begin(), played.games.end());
            if (onGames && !played.games.empty()) onGames(played.games);
            // The vector goes back to buffers for a later work call to take.
            buffers.giveBack(std::move(played.games));
            // Tells the tick there are new totals to send to live.
            liveStale = true;
            return true;
        });
    };
    PoolOptions options;
    options.callerWorks = false;
    options.ahead = 8 * std::size_t{threads};
    options.stop = stop;
    options.tick = [&] {
        // Runs through stopping, so a throw from progress or live stops the workers too.
        stopping([&] {
            const auto now = Clock::now();
            // Live is sent only when a block has been taken since the last call and kLivePeriod
            // has passed.
            if (live && liveStale && now - lastLive >= kLivePeriod) {
                lastLive = now;
                liveStale = false;
                live(result.totals);
            }
            if (progress && now - lastProgress >= kProgressPeriod) {
                lastProgress = now;
                // The fraction counts games played by all threads, while gamesDone counts only
                // those taken in order, so the fraction can run ahead of the count; it is capped
                // at 1.0.
                const double fraction =
                    static_cast<double>(gamesDone.load(std::memory_order_relaxed)) / static_cast<double>(total);
                progress({result.gamesDone(), std::min(1.0, fraction)});
            }
        });
    };
    runInOrder<PlayedBlock>(blocks, threads, work, take, options);
    endRandomRun(result, progress, live);
    return result;
}

// The spin file of a run, with a checksum of what is read; when the request
// holds what an earlier run read, only if the file is still that one. Nothing
// when a stop came first.
std::unique_ptr<LineReader> openRunFile(const SimulationRequest& request, const std::stop_token& stop)
{
    const fs::path& path = *request.spinFile;
    std::error_code ec;
    // Checked before opening, so a vanished file throws SpinFileChangedError rather than an open
    // error; the error_code form makes a failing check count as not existing.
    if (request.spinFileAsRead && !fs::exists(path, ec)) throw SpinFileChangedError(path, false);
    auto source = std::make_unique<FileSource>(path);
    // Turned on before any read, so the checksum covers everything the reader takes.
    source->keepChecksum();
    if (request.spinFileAsRead) {
        switch (matchFingerprint(*source, *request.spinFileAsRead, [&stop] { return stop.stop_requested(); })) {
        case FileMatch::Same: break;
        case FileMatch::Changed: throw SpinFileChangedError(path, true);
        // A stop during the comparison gives no reader, which callers treat as interrupted.
        case FileMatch::Stopped: return nullptr;
        }
    }
    return std::make_unique<LineReader>(std::move(source), kBulkEndByte);
}

SimulationResult playFile(const SimulationRequest& request, const std::stop_token& stop,
                          const ProgressCallback& progress, const GamesSink& onGames, const LiveCallback& live)
{
    SimulationResult result;
    result.request = request;
    const fs::path& path = *request.spinFile;
    const GameSettings& settings = request.settings;
    // Without fileGames the limit is the largest count, so the whole file is played.
    const std::uint64_t limit = request.fileGames.value_or(std::numeric_limits<std::uint64_t>::max());
    const std::unique_ptr<LineReader> reader = openRunFile(request, stop);
    if (!reader) {
        result.interrupted = true;
        return result;
    }
    // Null when the reader's source is not a FileSource; then the fraction stays 0 and no
    // fingerprint is recorded.
    const auto* source = dynamic_cast<const FileSource*>(&reader->source());
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    const auto fraction = [&] {
        // An unknown or zero size gives 0 rather than a division by zero.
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
        // Noted before the add, so the number is the count of earlier games: the first game is 0.
        result.standouts.note(result.gamesDone(), record);
        result.totals.add(record);
        if (request.keepGames) result.games.push_back(record);
        if (onGames) {
            unsent.push_back(record);
            // Games go to onGames in batches of kGamesPerBlock, with the rest sent once at the
            // end.
            if (unsent.size() == kGamesPerBlock) send();
        }
        // A fresh Game starts on the next line of the file.
        game = Game(settings);
    };
    auto lastReport = Clock::now();
    auto lastLive = lastReport;
    SpinLineReader spins(*reader, path);
    std::uint64_t lines = 0;
    while (result.gamesDone() < limit) {
        const std::optional<std::uint8_t> n = spins.nextSpin();
        if (!n) break;
        // A game ends at a stop win or loss, or when its spins reach maxSpins.
        if (game.play(*n) || game.spins() >= settings.maxSpins) finish();
        // Stop, progress and live are looked at only once every kSpinsBetweenChecks lines.
        if (++lines % static_cast<std::uint64_t>(kSpinsBetweenChecks) != 0) continue;
        if (stop.stop_requested()) {
            result.interrupted = true;
            break;
        }
        const auto now = Clock::now();
        if (progress && now - lastReport >= kProgressPeriod) {
            lastReport = now;
            progress({result.gamesDone(), fraction()});
        }
        if (live && now - lastLive >= kLivePeriod) {
            lastLive = now;
            live(result.totals);
        }
    }
    // The figures hold only for the file as it was opened: the part read, when stopped early.
    const bool cutShort = result.interrupted || result.gamesDone() >= limit;
    if (cutShort)
        reader->source().check();
    else
        checkReadWhole(*reader);
    // The end of the data cuts the last game short: it counts as ended by the limit.
    if (!cutShort && game.spins() > 0) finish();
    result.spinFileRead = source ? source->fingerprint() : std::nullopt;
    // Flushes the last partial batch before the final live and progress calls.
    send();
    if (live) live(result.totals);
    if (progress) progress({result.gamesDone(), result.interrupted ? fraction() : 1.0});
    return result;
}

std::string gameNumberProblem(std::uint64_t game, std::uint64_t games, const std::string& where)
{
    // Shown from 1: game 5 of a run of 3 reads "la partita 6 non c'è: ... ha 3 partite".
    return "la partita " + std::to_string(game + 1) + " non c'è: " + where + " " +
           (games == 1 ? "ha 1 partita" : "ha " + std::to_string(games) + " partite");
}

}  // namespace

SimulationResult simulate(const SimulationRequest& request, std::stop_token stop, const ProgressCallback& progress,
                          const GamesSink& onGames, const LiveCallback& live)
{
    // Checked before either path, so neither ever plays with a limit below one spin.
    if (request.settings.maxSpins < 1) throw std::invalid_argument("il limite di boules deve essere almeno 1");
    if (request.spinFile) return playFile(request, stop, progress, onGames, live);
    return playRandom(request, std::move(stop), progress, onGames, live);
}

void checkSpinFileAtAGlance(const SimulationRequest& request)
{
    // Nothing to check for the generator or without a record of the earlier read.
    if (!request.spinFile || !request.spinFileAsRead) return;
    const std::optional<platform::FileIdentity> now = platform::identityOf(*request.spinFile);
    if (!now) throw SpinFileChangedError(*request.spinFile, false);
    // Compares size and modification time only; the content is not read.
    if (now->size != request.spinFileAsRead->size || now->modified != request.spinFileAsRead->modified)
        throw SpinFileChangedError(*request.spinFile, true);
}

GameRecord replayGame(const SimulationRequest& request, std::uint64_t game, BalanceTrace* trace)
{
    // A default stop token never requests a stop, so the optional always holds a record here.
    return *replayGame(request, game, trace, {}, {});
}

std::optional<GameRecord> replayGame(const SimulationRequest& request, std::uint64_t game, BalanceTrace* trace,
                                     const std::stop_token& stop, const ReplayProgressCallback& progress)
{
    const GameSettings& settings = request.settings;
    if (settings.maxSpins < 1) throw std::invalid_argument("il limite di boules deve essere almeno 1");
    Game played(settings);
    const auto spin = [&](int number) {
        const bool ended = played.play(number);
        // The trace gets the balance after every spin of the wanted game, the last one included.
        if (trace) trace->add(played.cassa());
        return ended || played.spins() >= settings.maxSpins;
    };
    // Asked every so many spins: true when stopped.
    auto lastReport = Clock::now();
    std::int64_t sinceCheck = 0;
    const auto stopped = [&](bool cutting, const auto& fraction) {
        // Counts calls and acts only on every kSpinsBetweenChecks-th one.
        if (++sinceCheck < kSpinsBetweenChecks) return false;
        sinceCheck = 0;
        if (stop.stop_requested()) return true;
        const auto now = Clock::now();
        if (progress && now - lastReport >= kProgressPeriod) {
            lastReport = now;
            // While earlier games are being cut, progress reports 0 spins and only the share of
            // the file grows.
            progress({cutting ? 0 : played.spins(), std::min(1.0, fraction())});
        }
        return false;
    };
    if (!request.spinFile) {
        // The game's own stream comes from the seed and its number, the same one the run played,
        // so no other game is played first.
        if (game >= request.games) throw GameNumberError(gameNumberProblem(game, request.games, "la simulazione"));
        SpinStream spins(request.seed, game);
        const auto share = [&] { return static_cast<double>(played.spins()) / static_cast<double>(settings.maxSpins); };
        // The share is spins over maxSpins and is capped at 1.0 by stopped.
        while (!spin(spins.draw())) {
            if (stopped(false, share)) return std::nullopt;
        }
        if (progress) progress({played.spins(), 1.0});
        return played.record();
    }

    // Only the fileGames bound can be checked up front; the file's own count is known only once it
    // has been read.
    if (request.fileGames && game >= *request.fileGames)
        throw GameNumberError(gameNumberProblem(game, *request.fileGames, "la simulazione"));
    // The games before it are cut as the run cuts them, only without their figures.
    const fs::path& path = *request.spinFile;
    const std::unique_ptr<LineReader> reader = openRunFile(request, stop);
    if (!reader) return std::nullopt;
    const auto* source = dynamic_cast<const FileSource*>(&reader->source());
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    const auto share = [&] {
        if (!source || ec || size == 0) return 0.0;
        return static_cast<double>(source->bytesRead()) / static_cast<double>(size);
    };
    std::uint64_t before = 0;
    SpinLineReader spins(*reader, path);
    while (const std::optional<std::uint8_t> n = spins.nextSpin()) {
        if (before < game) {
            // Earlier games end by the same rule as in playFile, so the wanted game starts on the
            // same line as in the run.
            if (played.play(*n) || played.spins() >= settings.maxSpins) {
                ++before;
                played = Game(settings);
            }
            if (stopped(true, share)) return std::nullopt;
            continue;
        }
        if (spin(*n)) {
            // As with a stopped run, only the part read is checked.
            reader->source().check();
            if (progress) progress({played.spins(), 1.0});
            return played.record();
        }
        if (stopped(false, share)) return std::nullopt;
    }
    // Reaching the end of data means the whole file is checked before the last, partial game can
    // count.
    checkReadWhole(*reader);
    // A trailing partial game counts when it is the wanted one, as playFile counts it at the end
    // of the data.
    if (before == game && played.spins() > 0) {
        if (progress) progress({played.spins(), 1.0});
        return played.record();
    }
    // A trailing partial game adds one: 3 whole games and a partial one, when game 7 is asked for,
    // reads "ha 4 partite".
    const std::uint64_t games = before + (played.spins() > 0 ? 1 : 0);
    throw GameNumberError(gameNumberProblem(game, games, "il file " + printableName(path)));
}

}  // namespace quintaro::analysis
