// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The risk analysis: many games of the method from fresh starts, played on worker threads, and their exact totals.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <vector>

#include "analysis/orderedpool.h"
#include "analysis/tally.h"
#include "engine/attack.h"
#include "engine/trace.h"
#include "files/fingerprint.h"

namespace quintaro::analysis {

class SpinStream;

enum class Outcome : std::uint8_t { Vinta, Persa, Limite };
inline constexpr std::size_t kOutcomes = 3;
// As the reports write them.
std::string_view outcomeName(Outcome outcome);

// The rules of each game and the spins after which a game counts as ended by the limit.
struct GameSettings : RuleSettings {
    std::int64_t maxSpins = 100000;
};

// One game from a fresh start.
struct GameRecord : GameFigures {
    std::int64_t chipsStaked = 0;
    Outcome outcome = Outcome::Limite;
    bool betAtCap = false;  // a bet was placed at the largest stake

    GameRecord() = default;
    GameRecord(const GameFigures& figures, std::int64_t staked, Outcome ended)
        : GameFigures(figures), chipsStaked(staked), outcome(ended)
    {}
    // Every figure, the chips staked before the largest stake.
    GameRecord(std::int64_t played, std::int64_t cassa, std::int64_t lowest, std::int64_t highest, std::int64_t staked,
               std::int32_t largestStake, Outcome ended)
        : GameFigures{played, cassa, lowest, highest, largestStake}, chipsStaked(staked), outcome(ended)
    {}

    friend bool operator==(const GameRecord&, const GameRecord&) = default;
};

// A game played spin by spin as the file turbo run plays it: settlement, then selection.
class Game {
public:
    explicit Game(const GameSettings& settings);

    // True when the spin brought the balance to the stop win or the stop loss.
    bool play(int number)
    {
        const auto listed = static_cast<std::int64_t>(engine_.betList.size());
        const std::int64_t charge = listed * engine_.stake;
        const bool atCap = listed > 0 && engine_.stake >= engine_.stakeCap;
        engine_.playSpin(number);
        staked_ += charge;
        betAtCap_ = betAtCap_ || atCap;
        return engine_.isWon() || engine_.isLost();
    }
    std::int64_t spins() const { return engine_.spinCount; }
    std::int64_t cassa() const { return engine_.cassa; }
    // The figures so far; a game stopped by neither stop counts as ended by the limit.
    GameRecord record() const;

private:
    AttackEngine engine_;
    std::int64_t staked_ = 0;
    bool betAtCap_ = false;
};

// The figures of a set of games, kept exactly: integer counts and sums only,
// so that they do not depend on the order in which games were added.
struct Totals {
    std::array<Tally, kOutcomes> spins;       // by outcome
    std::array<Tally, kOutcomes> finalCassa;  // by outcome
    Tally lowestCassa;
    std::uint64_t capReached = 0;  // games that placed a bet at the largest stake
    Int128 chipsStaked = 0;
    Int128 chipsStakedSquares = 0;
    Int128 cassaTimesStaked = 0;

    // Adds the game whole or, when memory runs out, not at all.
    void add(const GameRecord& game);
    // Takes back a game added before.
    void remove(const GameRecord& game) noexcept;
    void merge(const Totals& other);
    std::uint64_t games() const;
    std::uint64_t games(Outcome outcome) const { return spins[static_cast<std::size_t>(outcome)].count(); }
};

// Games are dealt to threads in blocks of this many. Each game has its own random
// stream, so the block changes no game; it still sets which games a stopped run finished.
inline constexpr std::uint64_t kGamesPerBlock = 1024;

struct SimulationRequest {
    GameSettings settings;
    std::uint64_t games = 100000;  // ignored for a spin file, whose games are as many as it holds
    std::uint64_t seed = 0;
    unsigned threads = 0;  // 0: one per core; never more than the blocks of games, nor kMaxThreads
    // Games cut from a recorded spin file instead of the generator.
    std::optional<std::filesystem::path> spinFile;
    // For a spin file: only its first this many games (a stopped run played again).
    std::optional<std::uint64_t> fileGames;
    // For a spin file: what an earlier run read of it. The games are those of that
    // run only while the file is still the same: another one is refused.
    std::optional<FileFingerprint> spinFileAsRead;
    bool keepGames = false;  // each game's figures in the result, for the per-game lines
};

// A game that stands out, by its number in the run (from 0).
struct StandoutGame {
    std::uint64_t game = 0;
    GameRecord record;
    friend bool operator==(const StandoutGame&, const StandoutGame&) = default;
};

// The few games with the lowest balance and the longest ones, each list best
// first; ties go to the lower game number, so any order of the games, and so
// any thread count, gives the same lists.
struct Standouts {
    static constexpr std::size_t kKept = 5;
    std::vector<StandoutGame> deepest;
    std::vector<StandoutGame> longest;

    void note(std::uint64_t game, const GameRecord& record);
};

struct Progress {
    std::uint64_t gamesDone = 0;
    double fraction = 0;  // of the work, 0..1
};
using ProgressCallback = std::function<void(const Progress&)>;
// Takes the totals of the games finished so far: always games 0 to n-1 of the
// run, so that they are the totals of a run of n games.
using LiveCallback = std::function<void(const Totals& totals)>;
// Takes the games in their order, a run of them at a time.
using GamesSink = std::function<void(std::span<const GameRecord> games)>;

struct SimulationResult {
    SimulationRequest request;
    bool interrupted = false;  // stopped early: the games finished before the stop
    Totals totals;
    std::vector<GameRecord> games;  // in order, when kept
    Standouts standouts = {};
    std::optional<FileFingerprint> spinFileRead = {};  // the spin file as this run read it
    std::uint64_t gamesDone() const { return totals.games(); }
};

// Plays the games. Progress is reported about every 50 ms from the calling
// thread, live totals about every 500 ms; a stop request ends the run within
// milliseconds. A stopped run keeps its games from the first up to the first
// one not finished, so that its figures are those of a run of that many games
// (a few games finished further on by other threads are dropped).
// A spin file with a line that is not 0..36 throws SpinLineError, as the file
// turbo run does, and one changed while it is read throws too: its games match
// no version of it; one that is not what spinFileAsRead says throws
// SpinFileChangedError before a game is played. A thread that cannot be started leaves the work to those
// that could; with none the run throws.
// onGames, when given, is called on the calling thread with every game kept, in
// order; only a few blocks per thread wait for it, so the games of a long run
// are never all held. What it throws ends the run.
SimulationResult simulate(const SimulationRequest& request, std::stop_token stop = {},
                          const ProgressCallback& progress = {}, const GamesSink& onGames = {},
                          const LiveCallback& live = {});

// One random game from a fresh start; nothing when a stop came before it ended.
std::optional<GameRecord> playRandomGame(const GameSettings& settings, SpinStream& spins,
                                         const std::stop_token& stop = {});

// A game number beyond the games of a run.
class GameNumberError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A spin file that is no longer the one an earlier run read (SimulationRequest::spinFileAsRead).
class SpinFileChangedError : public std::runtime_error {
public:
    SpinFileChangedError(const std::filesystem::path& file, bool exists);
};

// A quick look, without reading it: throws SpinFileChangedError when the spin
// file of request plainly is not what spinFileAsRead says (gone, another size
// or time). Nothing to do for the generator or without spinFileAsRead.
void checkSpinFileAtAGlance(const SimulationRequest& request);

// How far a replay has come: the spins of its game so far (0 while the games
// before it are cut from the file), and a share of the work that never goes back.
struct ReplayProgress {
    std::int64_t spins = 0;
    double fraction = 0;
};
using ReplayProgressCallback = std::function<void(const ReplayProgress&)>;

// Game number game (from 0) of the run that request describes, played alone:
// from its own stream, or cut from the spin file after the games before it.
// Its balance after every spin goes to trace when given. Throws GameNumberError
// for a number beyond the run's games, and what simulate throws for the file.
GameRecord replayGame(const SimulationRequest& request, std::uint64_t game, BalanceTrace* trace = nullptr);
// The same, ended within milliseconds by a stop (then nothing), with its
// progress about every 50 ms from the calling thread.
std::optional<GameRecord> replayGame(const SimulationRequest& request, std::uint64_t game, BalanceTrace* trace,
                                     const std::stop_token& stop, const ReplayProgressCallback& progress = {});

}  // namespace quintaro::analysis
