// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/lanes.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"

using namespace quintaro;
using namespace quintaro::analysis;

namespace {

// The lane engines this machine has, without the scalar one.
std::vector<Engine> laneEngines()
{
    std::vector<Engine> engines = availableEngines();
    engines.erase(engines.begin());
    return engines;
}

std::vector<GameRecord> played(const GameSettings& settings, std::uint64_t seed, std::uint64_t first, std::size_t count,
                               Engine engine)
{
    std::vector<GameRecord> out(count);
    EXPECT_EQ(playGames(settings, seed, first, out, {}, nullptr, engine), count);
    return out;
}

// Every game of the lanes against the scalar engine's, named by its number when they differ.
void expectSameGames(const GameSettings& settings, std::uint64_t seed, std::uint64_t first, std::size_t count,
                     const std::string& what)
{
    const std::vector<GameRecord> scalar = played(settings, seed, first, count, Engine::Scalar);
    for (const Engine engine : laneEngines()) {
        const std::vector<GameRecord> lanes = played(settings, seed, first, count, engine);
        for (std::size_t g = 0; g < count; ++g) {
            ASSERT_EQ(lanes[g], scalar[g]) << what << ", " << engineName(engine) << ", game " << first + g;
        }
    }
}

GameSettings settingsOf(RiskMode risk, std::int32_t win, std::int32_t loss, std::int32_t cap, std::int64_t spins)
{
    GameSettings s;
    s.risk = risk;
    s.stopWin = win;
    s.stopLoss = loss;
    s.stakeCap = cap;
    s.maxSpins = spins;
    return s;
}

// pcg32 stepped by hand from where a game's stream starts, counting the draws SpinStream rejects.
struct CountingStream {
    std::uint64_t state;
    std::uint64_t increment;
    int rejected = 0;

    CountingStream(std::uint64_t seed, std::uint64_t game)
    {
        const StreamStart s = streamStart(seed, game);
        state = s.state;
        increment = s.increment;
    }
    int draw()
    {
        for (;;) {
            const std::uint64_t old = state;
            state = old * kStreamMultiplier + increment;
            const auto r =
                std::rotr(static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27), static_cast<int>(old >> 59));
            if (r >= 7) return static_cast<int>(r % 37);
            ++rejected;
        }
    }
};

// What the scalar engine went through in a game: the largest list, the draws rejected.
struct GameShape {
    std::size_t longestList = 0;
    int rejected = 0;
};

GameShape shapeOf(const GameSettings& settings, std::uint64_t seed, std::uint64_t game)
{
    CountingStream stream(seed, game);
    AttackEngine engine;
    engine.setSettings(settings);
    GameShape shape;
    for (std::int64_t i = 0; i < settings.maxSpins && !engine.isWon() && !engine.isLost(); ++i) {
        engine.playSpin(stream.draw());
        shape.longestList = std::max(shape.longestList, engine.betList.size());
    }
    shape.rejected = stream.rejected;
    return shape;
}

TEST(Lanes, StreamStartIsWhereSpinStreamStarts)
{
    for (const std::uint64_t game : {0ULL, 1ULL, 63258ULL, 1ULL << 40}) {
        SpinStream spins(12345, game);
        CountingStream hand(12345, game);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(hand.draw(), spins.draw()) << "game " << game << ", draw " << i;
    }
}

TEST(Lanes, EveryGameAsTheScalarEngineOverATableOfSettings)
{
    const std::int64_t kLimit = 100'000;
    const struct {
        GameSettings settings;
        std::size_t games;
        const char* what;
    } cases[] = {
        {settingsOf(RiskMode::Basso, 50, 1000, 64, kLimit), 3000, "the defaults"},
        {settingsOf(RiskMode::Alto, 50, 1000, 64, kLimit), 3000, "alto"},
        {settingsOf(RiskMode::Basso, 50, 1000, 1, kLimit), 1000, "cap 1"},
        {settingsOf(RiskMode::Alto, 50, 1000, 1, kLimit), 1000, "alto, cap 1"},
        {settingsOf(RiskMode::Basso, 50, 1000, 3, 500), 2000, "cap 3, limit 500"},
        {settingsOf(RiskMode::Alto, 50, 1000, 3, 500), 2000, "alto, cap 3, limit 500"},
        {settingsOf(RiskMode::Basso, 200, 20000, 1820, kLimit), 1000, "cap 1820"},
        {settingsOf(RiskMode::Alto, 200, 20000, 1820, kLimit), 1000, "alto, cap 1820"},
        // Deficits up to and past 36 · 1,820, where the stake reaches the cap.
        {settingsOf(RiskMode::Basso, 500'000, 500'000, 1820, 20'000), 200, "cap 1820, deep stops"},
        {settingsOf(RiskMode::Basso, 200, 20000, 1821, 2000), 200, "cap 1821, past the lanes' bound"},
        {settingsOf(RiskMode::Basso, 1, 1, 64, kLimit), 3000, "small stops"},
        {settingsOf(RiskMode::Alto, 1, 1, 64, kLimit), 3000, "alto, small stops"},
        {settingsOf(RiskMode::Basso, 1'000'000, 100'000'000, 64, 20'000), 64, "huge stops"},
        {settingsOf(RiskMode::Alto, 1'000'000, 100'000'000, 64, 20'000), 64, "alto, huge stops"},
        {settingsOf(RiskMode::Basso, 600'000'000, 600'000'000, 64, 3000), 40, "stops past the lanes' bound"},
        {settingsOf(RiskMode::Basso, 50, 1000, 64, 1), 500, "a spin limit of 1"},
        {settingsOf(RiskMode::Alto, 50, 1000, 64, 500), 2000, "alto, a spin limit of 500"},
        {settingsOf(RiskMode::Basso, 50, 1000, 64, 500), 2000, "a spin limit of 500"},
    };
    for (const auto& c : cases) expectSameGames(c.settings, 20240607, 1000, c.games, c.what);
    // The deep case does reach the largest stake, where the lanes' division ends.
    const std::vector<GameRecord> deep = played(cases[8].settings, 20240607, 1000, cases[8].games, Engine::Scalar);
    EXPECT_TRUE(std::any_of(deep.begin(), deep.end(), [](const GameRecord& g) { return g.highestStake == 1820; }));
    EXPECT_FALSE(lanesPlayExactly(cases[9].settings));
    EXPECT_FALSE(lanesPlayExactly(cases[14].settings));
    EXPECT_TRUE(lanesPlayExactly(cases[6].settings));
}

TEST(Lanes, GamesWithARejectedDraw)
{
    // Seed 12345 has a draw that SpinStream rejects in games 63,258 and 1,009,946.
    for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        const GameSettings settings = settingsOf(risk, 50, 1000, 64, 100'000);
        for (const std::uint64_t game : {63258ULL, 1009946ULL}) {
            ASSERT_GT(shapeOf(settings, 12345, game).rejected, 0) << game;
            expectSameGames(settings, 12345, game - 20, 41, "around game " + std::to_string(game));
        }
    }
}

TEST(Lanes, GamesThatListAFourthNumber)
{
    for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        const GameSettings settings = settingsOf(risk, 50, 1000, 64, 100'000);
        std::vector<std::uint64_t> fourth;
        for (std::uint64_t g = 0; g < 2000 && fourth.size() < 40; ++g) {
            if (shapeOf(settings, 7, g).longestList >= 4) fourth.push_back(g);
        }
        ASSERT_GE(fourth.size(), 10u);
        for (const std::uint64_t g : fourth) expectSameGames(settings, 7, g, 1, "a fourth number");
        expectSameGames(settings, 7, 0, 2000, "the games around them");
    }
}

TEST(Lanes, BlocksOfEverySizeAroundTheLanes)
{
    const GameSettings settings = settingsOf(RiskMode::Basso, 50, 1000, 64, 100'000);
    for (const std::size_t count : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 33, 1024}) {
        expectSameGames(settings, 99, 5, count, std::to_string(count) + " games");
    }
}

TEST(Lanes, StoppedBlockKeepsItsFirstGamesAndNoneUnfinished)
{
    // Games of up to 2^25 spins: a stop 100 ms in comes before the first one ends.
    const GameSettings endless = settingsOf(RiskMode::Basso, 1'000'000, 100'000'000, 64, (1 << 25) - 65);
    // A block long enough that a stop, once 10 games are done, comes while some have ended and
    // others play on: the games kept are those from the first, each the scalar engine's.
    const GameSettings longer = settingsOf(RiskMode::Alto, 1000, 20'000, 64, 100'000);
    const std::vector<GameRecord> scalar = played(longer, 5, 0, 1024, Engine::Scalar);
    for (const Engine engine : availableEngines()) {
        std::vector<GameRecord> out(64);
        {
            std::stop_source stop;
            std::jthread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                stop.request_stop();
            });
            EXPECT_EQ(playGames(endless, 5, 0, out, stop.get_token(), nullptr, engine), 0u) << engineName(engine);
        }
        std::stop_source before;
        before.request_stop();
        EXPECT_EQ(playGames(endless, 5, 0, out, before.get_token(), nullptr, engine), 0u) << engineName(engine);

        std::stop_source stop;
        std::atomic<std::uint64_t> done{0};
        std::jthread stopper([&] {
            while (done.load() < 10 && !stop.stop_requested()) std::this_thread::yield();
            stop.request_stop();
        });
        std::vector<GameRecord> many(1024);
        const std::size_t kept = playGames(longer, 5, 0, many, stop.get_token(), &done, engine);
        stop.request_stop();
        EXPECT_LE(kept, done.load()) << engineName(engine);
        for (std::size_t g = 0; g < kept; ++g) ASSERT_EQ(many[g], scalar[g]) << engineName(engine) << ", game " << g;
    }
}

TEST(Lanes, SimulationIsTheSameWithEveryEngine)
{
    SimulationRequest request;
    request.games = 5000;
    request.seed = 424242;
    request.keepGames = true;
    std::vector<SimulationResult> results;
    const Engine before = currentEngine();
    for (const Engine engine : availableEngines()) {
        chooseEngine(engine);
        EXPECT_EQ(currentEngine(), engine);
        for (const unsigned threads : {1u, 3u}) {
            request.threads = threads;
            results.push_back(simulate(request));
        }
    }
    chooseEngine(before);
    for (const SimulationResult& r : results) {
        EXPECT_EQ(r.games, results.front().games);
        EXPECT_EQ(r.standouts.deepest, results.front().standouts.deepest);
        EXPECT_EQ(r.standouts.longest, results.front().standouts.longest);
        EXPECT_EQ(r.totals.chipsStaked, results.front().totals.chipsStaked);
    }
}

// The cells of a comparison read one buffer of each game's spins: every record as the game
// played alone by the scalar engine with the cell's settings.
TEST(Lanes, CellsReadTheSameSpinsAsTheirGamesAlone)
{
    const std::vector<GameSettings> cells = {
        settingsOf(RiskMode::Basso, 50, 1000, 64, 100'000),
        settingsOf(RiskMode::Alto, 50, 1000, 64, 100'000),
        settingsOf(RiskMode::Basso, 10, 100, 1, 100'000),
        settingsOf(RiskMode::Alto, 200, 2000, 3, 500),
        settingsOf(RiskMode::Basso, 50, 1000, 64, 1),
        settingsOf(RiskMode::Alto, 200, 20000, 1820, 100'000),
        // Games far longer than the buffer of a game's spins.
        settingsOf(RiskMode::Basso, 1'000'000, 100'000'000, 64, 40'000),
        settingsOf(RiskMode::Basso, 1, 1, 64, 100'000),
    };
    for (const std::size_t games : {1, 2, 17, 40, 300}) {
        for (const std::size_t used : {std::size_t{1}, std::size_t{2}, cells.size()}) {
            const std::span<const GameSettings> grid(cells.data() + cells.size() - used, used);
            for (const Engine engine : laneEngines()) {
                std::vector<GameRecord> out(games * used);
                ASSERT_EQ(playCells(grid, 12345, 63'250, games, out, {}, nullptr, engine), games);
                for (std::size_t g = 0; g < games; ++g) {
                    for (std::size_t c = 0; c < used; ++c) {
                        std::vector<GameRecord> alone(1);
                        playGames(grid[c], 12345, 63'250 + g, alone, {}, nullptr, Engine::Scalar);
                        ASSERT_EQ(out[g * used + c], alone[0])
                            << engineName(engine) << ", " << games << " games, game " << g << ", cell " << c;
                    }
                }
            }
        }
    }
    std::vector<GameRecord> out(2);
    EXPECT_FALSE(playCells(cells, 1, 0, 1, out, {}, nullptr, Engine::Scalar).has_value());
    const std::vector<GameSettings> past = {settingsOf(RiskMode::Basso, 50, 1000, 1821, 100)};
    EXPECT_FALSE(playCells(past, 1, 0, 2, out, {}, nullptr, availableEngines().back()).has_value());
}

TEST(Lanes, ComparisonIsTheSameWithEveryEngine)
{
    ComparisonRequest request;
    request.axes = {parseVary("stop-win=10:200:40"), parseVary("risk=alto,basso")};
    request.games = 700;
    request.seed = 12345;
    const Engine before = currentEngine();
    std::vector<ComparisonResult> results;
    for (const Engine engine : availableEngines()) {
        chooseEngine(engine);
        for (const unsigned threads : {1u, 4u}) {
            request.threads = threads;
            results.push_back(compare(request));
        }
    }
    chooseEngine(before);
    for (const ComparisonResult& r : results) {
        ASSERT_EQ(r.cells.size(), results.front().cells.size());
        EXPECT_EQ(r.gamesDone, request.games);
        for (std::size_t c = 0; c < r.cells.size(); ++c) {
            const Totals& a = r.cells[c].totals;
            const Totals& b = results.front().cells[c].totals;
            EXPECT_EQ(a.chipsStaked, b.chipsStaked) << c;
            EXPECT_EQ(a.chipsStakedSquares, b.chipsStakedSquares) << c;
            EXPECT_EQ(a.cassaTimesStaked, b.cassaTimesStaked) << c;
            EXPECT_EQ(a.capReached, b.capReached) << c;
            for (std::size_t o = 0; o < kOutcomes; ++o) {
                EXPECT_EQ(a.spins[o].count(), b.spins[o].count()) << c;
                EXPECT_EQ(a.finalCassa[o].sum(), b.finalCassa[o].sum()) << c;
            }
            EXPECT_EQ(r.cells[c].paired, results.front().cells[c].paired) << c;
        }
    }
}

}  // namespace
