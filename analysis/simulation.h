#pragma once

// The risk analysis: many games of the method from fresh starts, played on worker threads, and their exact totals.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "analysis/tally.h"
#include "engine/attack.h"

namespace quintaro::analysis {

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

    GameRecord() = default;
    GameRecord(const GameFigures& figures, std::int64_t staked, Outcome ended)
        : GameFigures(figures), chipsStaked(staked), outcome(ended)
    {
    }
    // Every figure, the chips staked before the largest stake.
    GameRecord(std::int64_t played, std::int64_t cassa, std::int64_t lowest, std::int64_t highest, std::int64_t staked,
               std::int32_t largestStake, Outcome ended)
        : GameFigures{played, cassa, lowest, highest, largestStake}, chipsStaked(staked), outcome(ended)
    {
    }

    friend bool operator==(const GameRecord&, const GameRecord&) = default;
};

// A game played spin by spin as the file turbo run plays it: settlement, then selection.
class Game {
public:
    explicit Game(const GameSettings& settings);

    // True when the spin brought the balance to the stop win or the stop loss.
    bool play(int number)
    {
        const std::int64_t charge = static_cast<std::int64_t>(engine_.betList.size()) * engine_.stake;
        engine_.playSpin(number);
        staked_ += charge;
        return engine_.isWon() || engine_.isLost();
    }
    std::int64_t spins() const { return engine_.spinCount; }
    // The figures so far; a game stopped by neither stop counts as ended by the limit.
    GameRecord record() const;

private:
    AttackEngine engine_;
    std::int64_t staked_ = 0;
};

// The figures of a set of games, kept exactly: integer counts and sums only,
// so that they do not depend on the order in which games were added.
struct Totals {
    std::array<Tally, kOutcomes> spins;       // by outcome
    std::array<Tally, kOutcomes> finalCassa;  // by outcome
    Tally lowestCassa;
    std::uint64_t capReached = 0;  // games whose stake reached the largest stake
    Int128 chipsStaked = 0;
    Int128 chipsStakedSquares = 0;
    Int128 cassaTimesStaked = 0;

    void add(const GameRecord& game, std::int32_t stakeCap);
    void merge(const Totals& other);
    std::uint64_t games() const;
    std::uint64_t games(Outcome outcome) const { return spins[static_cast<std::size_t>(outcome)].count(); }
};

// Games are dealt to threads in blocks of this many; each block has its own
// random stream, so this number is part of what a seed means and stays fixed.
inline constexpr std::uint64_t kGamesPerBlock = 1024;

struct SimulationRequest {
    GameSettings settings;
    std::uint64_t games = 100000;  // ignored for a spin file, whose games are as many as it holds
    std::uint64_t seed = 0;
    unsigned threads = 0;  // 0: one per core
    // Games cut from a recorded spin file instead of the generator.
    std::optional<std::filesystem::path> spinFile;
    bool keepGames = false;  // each game's figures, for the per-game lines
};

struct Progress {
    std::uint64_t gamesDone = 0;
    double fraction = 0;  // of the work, 0..1
};
using ProgressCallback = std::function<void(const Progress&)>;

struct SimulationResult {
    SimulationRequest request;
    bool interrupted = false;  // stopped early: the games finished before the stop
    Totals totals;
    std::vector<GameRecord> games;  // in order, when kept
    std::uint64_t gamesDone() const { return totals.games(); }
};

// Plays the games. Progress is reported about every 50 ms from the calling
// thread; a stop request ends the run within milliseconds with the games
// finished so far. A spin file with a line that is not 0..36 throws
// SpinLineError, as the file turbo run does.
SimulationResult simulate(const SimulationRequest& request, std::stop_token stop = {},
                          const ProgressCallback& progress = {});

}  // namespace quintaro::analysis
