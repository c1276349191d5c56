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

#include "analysis/bankroll.h"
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
    // The list starts with Engine::Scalar, and only that entry is dropped. On a machine without
    // lane engines the result is empty.
    std::vector<Engine> engines = availableEngines();
    engines.erase(engines.begin());
    return engines;
}

// Plays count games numbered from first, with no stop token and no progress counter, so every game
// must finish.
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
    // The scalar games are played once and each lane engine is held against them. ASSERT_EQ stops
    // at the first differing game, which is named by case, engine and game number.
    const std::vector<GameRecord> scalar = played(settings, seed, first, count, Engine::Scalar);
    for (const Engine engine : laneEngines()) {
        const std::vector<GameRecord> lanes = played(settings, seed, first, count, engine);
        for (std::size_t g = 0; g < count; ++g) {
            ASSERT_EQ(lanes[g], scalar[g]) << what << ", " << engineName(engine) << ", game " << first + g;
        }
    }
}

// Fields not set here keep GameSettings' defaults.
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
    // The generator state, stepped exactly as the draws below step it.
    std::uint64_t state;
    std::uint64_t increment;
    int rejected = 0;

    CountingStream(std::uint64_t seed, std::uint64_t game)
    {
        // The state and increment that SpinStream starts the given game from, so this stream and
        // SpinStream must agree draw for draw.
        const StreamStart s = streamStart(seed, game);
        state = s.state;
        increment = s.increment;
    }
    int draw()
    {
        for (;;) {
            const std::uint64_t old = state;
            // As in pcg32, the output comes from the old state while the state moves on by one LCG
            // step.
            state = old * kStreamMultiplier + increment;
            const auto r =
                std::rotr(static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27), static_cast<int>(old >> 59));
            // 2^32 leaves a remainder of 7 when divided by 37. Dropping outputs 0 to 6 leaves a
            // multiple of 37 values, so r % 37 gives each number equally often.
            if (r >= 7) return static_cast<int>(r % 37);
            ++rejected;
        }
    }
};

// What the scalar engine went through in a game: the largest list, the draws rejected.
struct GameShape {
    // The most numbers the bet list held at once during the game.
    std::size_t longestList = 0;
    int rejected = 0;
};

// Replays one game with the scalar AttackEngine, fed by the hand-stepped stream, to learn what the
// game went through.
GameShape shapeOf(const GameSettings& settings, std::uint64_t seed, std::uint64_t game)
{
    CountingStream stream(seed, game);
    AttackEngine engine;
    engine.setSettings(settings);
    GameShape shape;
    // The spin limit, win and loss are tested before each spin, so the game ends as soon as a stop
    // is reached.
    for (std::int64_t i = 0; i < settings.maxSpins && !engine.isWon() && !engine.isLost(); ++i) {
        engine.playSpin(stream.draw());
        shape.longestList = std::max(shape.longestList, engine.betList.size());
    }
    shape.rejected = stream.rejected;
    return shape;
}

TEST(Lanes, StreamStartIsWhereSpinStreamStarts)
{
    // Game indices from 0 to 2^40, so a large game number must still start the stream where
    // SpinStream starts it.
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
    // Every case uses seed 20240607 and starts at game 1000.
    for (const auto& c : cases) expectSameGames(c.settings, 20240607, 1000, c.games, c.what);
    // The deep case does reach the largest stake, where the lanes' division ends.
    const std::vector<GameRecord> deep = played(cases[8].settings, 20240607, 1000, cases[8].games, Engine::Scalar);
    EXPECT_TRUE(std::any_of(deep.begin(), deep.end(), [](const GameRecord& g) { return g.highestStake == 1820; }));
    // These two cases fall outside what the lanes play exactly, yet expectSameGames above still
    // required the same records. The cap-1820 case is inside.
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
            // Confirms the game really holds a rejected draw under these settings, so the
            // comparison cannot pass without meeting one.
            ASSERT_GT(shapeOf(settings, 12345, game).rejected, 0) << game;
            // Compares 41 games, from 20 before the game to 20 after it.
            expectSameGames(settings, 12345, game - 20, 41, "around game " + std::to_string(game));
        }
    }
}

TEST(Lanes, GamesThatListAFourthNumber)
{
    for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        const GameSettings settings = settingsOf(risk, 50, 1000, 64, 100'000);
        std::vector<std::uint64_t> fourth;
        // Searches at most 2000 games and keeps up to 40 in which the list reached four numbers.
        for (std::uint64_t g = 0; g < 2000 && fourth.size() < 40; ++g) {
            if (shapeOf(settings, 7, g).longestList >= 4) fourth.push_back(g);
        }
        // At least ten such games must be found, or the test would cover the fourth number too
        // thinly.
        ASSERT_GE(fourth.size(), 10u);
        // Each such game is played first as a block of one and then among all 2000.
        for (const std::uint64_t g : fourth) expectSameGames(settings, 7, g, 1, "a fourth number");
        expectSameGames(settings, 7, 0, 2000, "the games around them");
    }
}

TEST(Lanes, BlocksOfEverySizeAroundTheLanes)
{
    const GameSettings settings = settingsOf(RiskMode::Basso, 50, 1000, 64, 100'000);
    // Block sizes of 0 and 1, just below, at and just above 8, 16 and 32, and one large block, so
    // partly filled blocks are played as well as full ones.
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
    // The scalar records that every kept game of the stopped block must match, by game number from
    // 0.
    const std::vector<GameRecord> scalar = played(longer, 5, 0, 1024, Engine::Scalar);
    for (const Engine engine : availableEngines()) {
        std::vector<GameRecord> out(64);
        {
            std::stop_source stop;
            std::jthread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                stop.request_stop();
            });
            // The stopper's jthread joins at the closing brace, so its stop has happened before
            // the next step. The stop lands while every game is still far from its end, and none
            // may be kept.
            EXPECT_EQ(playGames(endless, 5, 0, out, stop.get_token(), nullptr, engine), 0u) << engineName(engine);
        }
        // A stop requested before the call must also keep nothing.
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
        // Lets the stopper leave its loop if playGames returned before ten games were counted.
        stop.request_stop();
        // Only finished games are kept: never more than the counter reports, and each kept record
        // is the scalar engine's for the same game number.
        EXPECT_LE(kept, done.load()) << engineName(engine);
        for (std::size_t g = 0; g < kept; ++g) ASSERT_EQ(many[g], scalar[g]) << engineName(engine) << ", game " << g;
    }
}

TEST(Lanes, SimulationIsTheSameWithEveryEngine)
{
    // A fixed seed and kept games, so every engine and thread count must give the same totals and
    // the same standout games.
    SimulationRequest request;
    request.games = 5000;
    request.seed = 424242;
    request.keepGames = true;
    std::vector<SimulationResult> results;
    // The engine is chosen for the whole process through chooseEngine, so the engine in use before
    // is saved here and put back afterwards.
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
    // Every result is compared with the first, which is the first engine's with one thread.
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
    // Cell settings covering both risks, caps 1, 3, 64 and 1820, spin limits of 1 and 500, and
    // small and huge stops.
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
            // The last used cells: one takes only the small-stops cell, two adds the very long
            // games before it, and cells.size() takes all eight.
            const std::span<const GameSettings> grid(cells.data() + cells.size() - used, used);
            for (const Engine engine : laneEngines()) {
                std::vector<GameRecord> out(games * used);
                // Records come back game by game, and within each game cell by cell, so game g of
                // cell c is at g * used + c. The return value is the number of games done.
                ASSERT_EQ(playCells(grid, 12345, 63'250, games, out, {}, nullptr, engine), games);
                for (std::size_t g = 0; g < games; ++g) {
                    for (std::size_t c = 0; c < used; ++c) {
                        std::vector<GameRecord> alone(1);
                        // The same game number played alone by the scalar engine with the cell's
                        // settings.
                        playGames(grid[c], 12345, 63'250 + g, alone, {}, nullptr, Engine::Scalar);
                        ASSERT_EQ(out[g * used + c], alone[0])
                            << engineName(engine) << ", " << games << " games, game " << g << ", cell " << c;
                    }
                }
            }
        }
    }
    std::vector<GameRecord> out(2);
    // With the scalar engine, and with a cap of 1821 on the fastest engine, playCells gives an
    // empty optional instead of a count of games.
    EXPECT_FALSE(playCells(cells, 1, 0, 1, out, {}, nullptr, Engine::Scalar).has_value());
    const std::vector<GameSettings> past = {settingsOf(RiskMode::Basso, 50, 1000, 1821, 100)};
    EXPECT_FALSE(playCells(past, 1, 0, 2, out, {}, nullptr, availableEngines().back()).has_value());
}

TEST(Lanes, ComparisonIsTheSameWithEveryEngine)
{
    ComparisonRequest request;
    // Two axes crossed into cells, played at 1 and 4 threads with every engine.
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
    // Every result must have the same cells as the first, the same totals and the same paired
    // figures in each cell, and all games done.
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

// Sessions played with one engine, the engine chosen before put back.
BankrollResult sessionsWith(Engine engine, const BankrollRequest& request)
{
    // Puts back the engine chosen before, so the process-wide choice does not leak into later
    // tests.
    const Engine before = currentEngine();
    chooseEngine(engine);
    BankrollResult result = playSessions(request);
    chooseEngine(before);
    return result;
}

// Every session's record under every bankroll, and the spins played, as the scalar engine's.
void expectSameSessions(const BankrollRequest& request, const std::string& what)
{
    // One record for each session and bankroll pair, read back through session(s, b).
    const BankrollResult scalar = sessionsWith(Engine::Scalar, request);
    ASSERT_EQ(scalar.sessions.size(), request.sessions * request.bankrolls.size()) << what;
    for (const Engine engine : laneEngines()) {
        const BankrollResult lanes = sessionsWith(engine, request);
        EXPECT_EQ(lanes.spinsPlayed, scalar.spinsPlayed) << what << ", " << engineName(engine);
        EXPECT_EQ(lanes.pairedViolations, scalar.pairedViolations) << what << ", " << engineName(engine);
        ASSERT_EQ(lanes.sessions.size(), scalar.sessions.size()) << what;
        for (std::uint64_t s = 0; s < request.sessions; ++s) {
            for (std::size_t b = 0; b < request.bankrolls.size(); ++b) {
                // The first differing record stops the comparison and names the engine, the
                // session and the bankroll.
                ASSERT_EQ(lanes.session(s, b), scalar.session(s, b))
                    << what << ", " << engineName(engine) << ", session " << s << ", bankroll " << request.bankrolls[b];
            }
        }
    }
}

BankrollRequest sessionRequest(const GameSettings& settings, std::int64_t target, std::uint64_t maxGames,
                               std::uint64_t sessions)
{
    // A fixed seed, three threads, and kept sessions, so that records can be compared one by one.
    BankrollRequest r;
    r.settings = settings;
    r.target = target;
    r.maxGames = maxGames;
    r.sessions = sessions;
    r.seed = 20261217;
    r.threads = 3;
    r.keepSessions = true;
    return r;
}

// The bankrolls at which the sessions' ruin falls: each need the sessions meet (at a dense
// list of bankrolls) and one chip less, so that a bankroll is ruined at a spin or just passes
// it, thinned to at most 120 and cut at the middle need, so that the largest is ruined in
// about half the sessions.
std::vector<std::int64_t> bankrollsAtTheRuins(BankrollRequest request)
{
    const Engine engine = availableEngines().back();
    // Without a lane engine there are no ruin paths to read, and a short fixed list is used
    // instead.
    if (engine == Engine::Scalar) return {1, 100, 1000};
    request.bankrolls.clear();
    // Every bankroll from 1 to 500, then steps of about 2% truncated: 510, 520, 530 and so on, up
    // to kMaxBankrolls entries.
    for (std::int64_t b = 1; b <= 500; ++b) request.bankrolls.push_back(b);
    for (double b = 510; request.bankrolls.size() < kMaxBankrolls; b *= 1.02)
        request.bankrolls.push_back(static_cast<std::int64_t>(b));
    std::vector<SessionPath> paths(request.sessions);
    // Each session's path lists the needs at which a bankroll would be ruined. The fastest engine
    // plays them.
    EXPECT_EQ(playSessionPaths(request, 0, paths, {}, nullptr, engine), paths.size());
    std::vector<std::int64_t> needs, peaks;
    for (const SessionPath& path : paths) {
        for (const RuinPoint& p : path.points) {
            needs.push_back(p.need);
            // A bankroll equal to a need is ruined there, while a bankroll one chip smaller just
            // passes it.
            if (p.need > 1) needs.push_back(p.need - 1);
        }
        // The last point's need is taken as the session's peak.
        if (!path.points.empty()) peaks.push_back(path.points.back().need);
    }
    if (peaks.empty()) return {1, 100, 1000};
    std::sort(peaks.begin(), peaks.end());
    // The median peak, at least 1: bankrolls above it are dropped, so the largest one is ruined in
    // about half the sessions.
    const std::int64_t cut = std::max<std::int64_t>(1, peaks[peaks.size() / 2]);
    std::sort(needs.begin(), needs.end());
    needs.erase(std::unique(needs.begin(), needs.end()), needs.end());
    std::erase_if(needs, [&](std::int64_t n) { return n > cut; });
    std::vector<std::int64_t> out;
    // Keeps every step-th need, so at most about 120 remain: 250 needs give a step of 3 and 84
    // bankrolls. The cut itself is always added last.
    const std::size_t step = needs.size() / 120 + 1;
    for (std::size_t i = 0; i < needs.size(); i += step) out.push_back(needs[i]);
    if (out.empty() || out.back() != cut) out.push_back(cut);
    return out;
}

TEST(LaneSessions, EverySessionAsTheScalarEngineOverATableOfSettings)
{
    const struct {
        GameSettings settings;
        std::int64_t target;
        std::uint64_t maxGames;
        std::uint64_t sessions;
        const char* what;
    } cases[] = {
        {settingsOf(RiskMode::Basso, 50, 1000, 64, 100'000), 1000, 1000, 300, "the defaults"},
        {settingsOf(RiskMode::Alto, 50, 1000, 64, 100'000), 1000, 1000, 300, "alto"},
        {settingsOf(RiskMode::Basso, 50, 1000, 64, 100'000), 1000, 1, 129, "one game a session"},
        {settingsOf(RiskMode::Basso, 10, 100, 1, 100'000), 200, 300, 200, "cap 1"},
        {settingsOf(RiskMode::Alto, 200, 20000, 1820, 100'000), 5000, 50, 100, "alto, cap 1820"},
        {settingsOf(RiskMode::Basso, 1'000'000, 1'000'000, 1820, 5000), 1'000'000, 5, 40, "cap 1820, deep stops"},
        // A game's only spin with a stake is its last: ruin falls there.
        {settingsOf(RiskMode::Basso, 50, 1000, 64, 3), 20, 2000, 150, "a spin limit of 3"},
        {settingsOf(RiskMode::Alto, 50, 1000, 64, 37), 100, 500, 150, "alto, a spin limit of 37"},
        {settingsOf(RiskMode::Basso, 1, 1, 64, 100'000), 5, 1000, 300, "small stops"},
        {settingsOf(RiskMode::Basso, 50, 1000, 64, 1), 10, 50, 17, "a spin limit of 1, no stake ever"},
        {settingsOf(RiskMode::Basso, 1, 1, 64, 100'000), 1, 1000, 9, "a target of 1"},
    };
    for (const auto& c : cases) {
        BankrollRequest request = sessionRequest(c.settings, c.target, c.maxGames, c.sessions);
        // The bankrolls are chosen for each case from that case's own ruin points.
        request.bankrolls = bankrollsAtTheRuins(request);
        expectSameSessions(request, c.what);
    }
    // Past the lanes' bounds the scalar engine plays: the same records.
    BankrollRequest past = sessionRequest(settingsOf(RiskMode::Basso, 200, 20000, 1821, 2000), 1000, 100, 20);
    past.bankrolls = {100, 10'000};
    // A cap of 1821 is past the lanes' bounds. The fastest engine gives no paths for it, and the
    // scalar engine gives none even for default settings.
    EXPECT_FALSE(lanesPlayExactly(past.settings));
    std::vector<SessionPath> paths(1);
    EXPECT_FALSE(playSessionPaths(past, 0, paths, {}, nullptr, availableEngines().back()).has_value());
    EXPECT_FALSE(playSessionPaths(sessionRequest(GameSettings{}, 1000, 10, 1), 0, paths, {}, nullptr, Engine::Scalar)
                     .has_value());
    // The sessions are still compared with every lane engine chosen.
    expectSameSessions(past, "cap 1821");
}

TEST(LaneSessions, RuinInTheFirstGameAndLaterOnesAndTheSamePathsInEveryBlock)
{
    // Bankrolls from 1 up: the smallest ones are ruined in the first game, the middle ones in
    // later games, mid-game, the largest at spins that ruin every bankroll.
    BankrollRequest request = sessionRequest(settingsOf(RiskMode::Basso, 50, 1000, 64, 100'000), 1000, 1000, 64);
    // Bankrolls grow roughly by the golden ratio from 1 to 987, so both small and middling ruins
    // are covered.
    request.bankrolls = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};
    expectSameSessions(request, "small bankrolls");
    const BankrollResult result = sessionsWith(Engine::Scalar, request);
    // Checks that the request really holds each kind of session it names: ruined in the first
    // game, ruined later, and not ruined.
    bool firstGame = false, laterGame = false, unruined = false;
    for (const SessionRecord& r : result.sessions) {
        firstGame = firstGame || (r.outcome == SessionOutcome::Rovinata && r.games == 1);
        laterGame = laterGame || (r.outcome == SessionOutcome::Rovinata && r.games > 1);
        unruined = unruined || r.outcome != SessionOutcome::Rovinata;
    }
    EXPECT_TRUE(firstGame && laterGame && unruined);
    // The lanes' paths of the sessions are the same for every block of sessions.
    for (const Engine engine : laneEngines()) {
        std::vector<SessionPath> all(64);
        ASSERT_EQ(playSessionPaths(request, 0, all, {}, nullptr, engine), 64u);
        for (const std::uint64_t first : {0u, 1u, 7u, 8u, 9u, 17u, 40u}) {
            for (const std::size_t count : {1u, 2u, 3u, 15u, 16u, 24u}) {
                // Windows that run past the 64 sessions are skipped.
                if (first + count > all.size()) continue;
                std::vector<SessionPath> part(count);
                ASSERT_EQ(playSessionPaths(request, first, part, {}, nullptr, engine), count);
                for (std::size_t k = 0; k < count; ++k)
                    ASSERT_EQ(part[k], all[first + k]) << engineName(engine) << ", session " << first + k;
            }
        }
    }
}

TEST(LaneSessions, ASessionWithARejectedDraw)
{
    // Seed 1: the third game of session 20,193 draws a value SpinStream rejects at its 277th draw.
    const GameSettings settings = settingsOf(RiskMode::Basso, 100'000, 100'000, 64, 300);
    // Game index 2 of session 20,193. The 300 draws reach the rejected 277th, and ASSERT_GT
    // confirms that the rejection is really there.
    CountingStream stream(1, sessionGameStream(20193, 2));
    for (int i = 0; i < 300; ++i) stream.draw();
    ASSERT_GT(stream.rejected, 0);
    for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        // 20,210 sessions so that session 20,193 is played, with at most three games each.
        BankrollRequest request = sessionRequest(settings, 1'000'000, 3, 20'210);
        request.settings.risk = risk;
        request.seed = 1;
        request.bankrolls = {100, 1'000'000};
        const BankrollResult scalar = sessionsWith(Engine::Scalar, request);
        // Under the bankroll of 1,000,000 the session plays all three games, so the rejected draw
        // is reached.
        EXPECT_EQ(scalar.session(20193, 1).games, 3);
        for (const unsigned threads : {1u, 2u}) {
            request.threads = threads;
            expectSameSessions(request, "a rejected draw, " + std::to_string(threads) + " threads");
        }
    }
}

// A random record as the back-test plays a record: every spin through the engine, no stop.
struct PlainRecord {
    GameFigures figures;
    // The most spins in a row during which one number did not come up, counted before its first
    // draw and after its last.
    std::int64_t longest = 0;
};

PlainRecord plainRecord(const RuleSettings& settings, std::uint64_t seed, std::uint64_t record, std::int64_t spins)
{
    SpinStream stream(seed, record);
    AttackEngine engine;
    engine.setSettings(settings);
    // -1 for a number not yet drawn. A number drawn first at spin 2 gives a gap of 2 - (-1) - 1 =
    // 2.
    std::vector<std::int64_t> last(37, -1);
    PlainRecord out;
    for (std::int64_t i = 0; i < spins; ++i) {
        const int n = stream.draw();
        out.longest = std::max(out.longest, i - last[static_cast<std::size_t>(n)] - 1);
        last[static_cast<std::size_t>(n)] = i;
        engine.playSpin(n);
    }
    // Closes each number's last gap. A number never drawn gives spins - (-1) - 1, the whole
    // record.
    for (const std::int64_t l : last) out.longest = std::max(out.longest, spins - l - 1);
    out.figures = engine.figures();
    return out;
}

RuleSettings rulesOf(RiskMode risk, std::int32_t cap)
{
    RuleSettings r;
    r.risk = risk;
    r.stakeCap = cap;
    return r;
}

// Every record of the lanes as played alone; the records' lowest balance, for the caller.
std::int64_t expectSameRecords(const RuleSettings& settings, std::int64_t spins, std::uint64_t seed,
                               std::uint64_t first, std::size_t count, const std::string& what)
{
    // Starts at 0, so the lowest balance reported is never above zero.
    std::int64_t lowest = 0;
    std::vector<PlainRecord> plain;
    for (std::size_t r = 0; r < count; ++r) {
        plain.push_back(plainRecord(settings, seed, first + r, spins));
        lowest = std::min(lowest, plain.back().figures.lowestCassa);
    }
    for (const Engine engine : laneEngines()) {
        std::vector<GameFigures> figures(count);
        // Filled with -7, a length no record can have, so an entry left unwritten shows up as a
        // mismatch.
        std::vector<std::int64_t> longest(count, -7);
        EXPECT_EQ(playRecords(settings, spins, seed, first, figures, longest, {}, engine), count) << what;
        for (std::size_t r = 0; r < count; ++r) {
            EXPECT_EQ(figures[r], plain[r].figures) << what << ", " << engineName(engine) << ", record " << first + r;
            EXPECT_EQ(longest[r], plain[r].longest) << what << ", " << engineName(engine) << ", record " << first + r;
            // Leaves at the first failure rather than report every later record.
            if (::testing::Test::HasFailure()) return lowest;
        }
    }
    return lowest;
}

TEST(LaneRecords, EveryRandomRecordAsPlayedAloneOverATableOfLengthsAndSettings)
{
    const struct {
        RuleSettings settings;
        std::int64_t spins;
        std::size_t count;
    } cases[] = {
        {rulesOf(RiskMode::Basso, 64), 1, 17},      {rulesOf(RiskMode::Basso, 64), 2, 17},
        {rulesOf(RiskMode::Alto, 64), 36, 33},      {rulesOf(RiskMode::Basso, 64), 37, 33},
        {rulesOf(RiskMode::Basso, 64), 38, 9},      {rulesOf(RiskMode::Basso, 64), 50'000, 17},
        {rulesOf(RiskMode::Alto, 64), 50'000, 17},  {rulesOf(RiskMode::Basso, 1), 5000, 40},
        {rulesOf(RiskMode::Alto, 1820), 20'000, 3}, {rulesOf(RiskMode::Basso, 3), 5000, 1},
        {rulesOf(RiskMode::Basso, 64), 200'000, 2},
    };
    // Lengths of 1, 2, 36, 37 and 38 spins around the 37 numbers, long records, and caps of 1, 3,
    // 64 and 1820.
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.spins) + " spins, cap " + std::to_string(c.settings.stakeCap);
        expectSameRecords(c.settings, c.spins, 77, 1000, c.count, what);
    }
    // Around the rejected draws of seed 12345's streams 63,258 and 1,009,946.
    for (const std::uint64_t record : {63258ULL, 1009946ULL}) {
        CountingStream stream(12345, record);
        for (int i = 0; i < 3000; ++i) stream.draw();
        // Confirms that the first 3000 draws hold a rejection. Then 19 records, from nine before
        // to nine after, are compared with both risks.
        ASSERT_GT(stream.rejected, 0) << record;
        for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto})
            expectSameRecords(rulesOf(risk, 64), 3000, 12345, record - 9, 19, "a rejected draw");
    }
    // A balance that leaves the lanes' band goes on in scalar.
    const std::int64_t deepest = expectSameRecords(rulesOf(RiskMode::Basso, 1820), 8'000'000, 3, 1, 1, "deep");
    // The deep record's balance must fall below -2^27, so the comparison above covered a balance
    // outside the lanes' band.
    EXPECT_LT(deepest, -(std::int64_t{1} << 27));
    // Outside the lanes' bounds the caller plays.
    std::vector<GameFigures> figures(1);
    std::vector<std::int64_t> longest(1);
    const Engine fastest = availableEngines().back();
    // The scalar engine, a cap of 1821, 0 spins and 2^25 spins each give an empty optional instead
    // of a count.
    EXPECT_FALSE(playRecords(rulesOf(RiskMode::Basso, 64), 10, 1, 0, figures, longest, {}, Engine::Scalar));
    EXPECT_FALSE(playRecords(rulesOf(RiskMode::Basso, 1821), 10, 1, 0, figures, longest, {}, fastest));
    EXPECT_FALSE(playRecords(rulesOf(RiskMode::Basso, 64), 0, 1, 0, figures, longest, {}, fastest));
    EXPECT_FALSE(playRecords(rulesOf(RiskMode::Basso, 64), std::int64_t{1} << 25, 1, 0, figures, longest, {}, fastest));
}

TEST(LaneRecords, AStopKeepsNoUnfinishedRecord)
{
    for (const Engine engine : laneEngines()) {
        std::vector<GameFigures> figures(40);
        std::vector<std::int64_t> longest(40);
        std::stop_source before;
        before.request_stop();
        // A stop requested before the call keeps no record.
        EXPECT_EQ(playRecords(rulesOf(RiskMode::Basso, 64), 1000, 1, 0, figures, longest, before.get_token(), engine),
                  0u);
        std::stop_source stop;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop.request_stop();
        });
        // Records of 30 million spins: the stop comes long before the first ends.
        EXPECT_EQ(
            playRecords(rulesOf(RiskMode::Basso, 64), 30'000'000, 1, 0, figures, longest, stop.get_token(), engine),
            0u);
    }
}

}  // namespace
