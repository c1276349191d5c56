// SPDX-License-Identifier: GPL-3.0-or-later
// Games played alone again, the live totals of a run going, the standout games and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis/report.h"
#include "analysis/simulation.h"
#include "analysis/summary.h"
#include "engine/trace.h"
#include "engine/text.h"
#include "files/spinlist.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::analysis;
using quintaro::testing::TempDir;
using quintaro::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The recorded casino spins without their byte-order mark and header line.
fs::path recordedSpins(const TempDir& dir)
{
    const fs::path source = fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv";
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + source.string() + " (tests/data/spins)");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.erase(0, bytes.find('\n') + 1);
    const fs::path file = dir / "permanenza.txt";
    writeBytes(file, bytes);
    return file;
}

// What a replayed game's trace must say of the game it followed.
void expectTraceOf(const BalanceTrace& trace, const GameRecord& game)
{
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.spins(), game.spins);
    EXPECT_EQ(trace.lowest(), game.lowestCassa);
    EXPECT_EQ(trace.highest(), game.highestCassa);
    EXPECT_EQ(trace[trace.size() - 1].last, game.finalCassa);
}

struct ReplayCase {
    const char* name;
    GameSettings settings;
    bool fromFile;
    unsigned threads;
};

class ReplayAlone : public ::testing::TestWithParam<ReplayCase> {};

// Game g played alone is game g of the whole run, for the generator and for a spin file.
TEST_P(ReplayAlone, EqualsTheGameOfTheFullRun)
{
    const ReplayCase& c = GetParam();
    TempDir dir;
    SimulationRequest request;
    request.settings = c.settings;
    request.threads = c.threads;
    request.keepGames = true;
    if (c.fromFile)
        request.spinFile = recordedSpins(dir);
    else {
        request.games = 3 * kGamesPerBlock + 9;
        request.seed = 2027;
    }
    const SimulationResult run = simulate(request);
    ASSERT_GT(run.games.size(), 3u);
    std::vector<std::uint64_t> games = {0, 1, run.games.size() / 2, run.games.size() - 1};
    if (!c.fromFile) games.insert(games.end(), {kGamesPerBlock - 1, kGamesPerBlock, 2 * kGamesPerBlock + 3});
    for (const StandoutGame& g : run.standouts.deepest) games.push_back(g.game);
    for (const StandoutGame& g : run.standouts.longest) games.push_back(g.game);
    for (std::uint64_t g : games) {
        SCOPED_TRACE(g);
        auto trace = std::make_unique<BalanceTrace>();
        EXPECT_EQ(replayGame(request, g, trace.get()), run.games[g]);
        expectTraceOf(*trace, run.games[g]);
        // Without a trace the figures are the same.
        EXPECT_EQ(replayGame(request, g), run.games[g]);
    }
    // Past the last game there is none, with its number (from 1) in the message.
    try {
        replayGame(request, run.games.size());
        ADD_FAILURE() << "no error";
    } catch (const GameNumberError& e) {
        EXPECT_NE(std::string(e.what()).find("la partita " + std::to_string(run.games.size() + 1) + " non c'è"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(run.games.size()) + " partite"), std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ReplayAlone,
    ::testing::Values(ReplayCase{"generatore_basso", {RuleSettings{RiskMode::Basso, 50, 1000, 64}, 100000}, false, 2},
                      ReplayCase{"generatore_limite", {RuleSettings{RiskMode::Alto, 400, 3000, 16}, 700}, false, 3},
                      ReplayCase{"file_basso", {RuleSettings{RiskMode::Basso, 50, 1000, 64}, 100000}, true, 0},
                      ReplayCase{"file_alto_corte", {RuleSettings{RiskMode::Alto, 20, 60, 8}, 90}, true, 0}),
    [](const ::testing::TestParamInfo<ReplayCase>& param) { return std::string(param.param.name); });

// A file's last game cut short by its end is a game too; a stopped run's games are
// only those it kept.
TEST(Replay, FileGamesAndLimits)
{
    TempDir dir;
    const fs::path file = dir / "p.txt";
    writeBytes(file, "7\n7\n12\n7\n5\n5\n1\n");
    SimulationRequest request;
    request.spinFile = file;
    request.settings = {RiskMode::Basso, 30, 3, 64, 6};
    EXPECT_EQ(replayGame(request, 0), (GameRecord{4, 34, -1, 34, 2, 1, Outcome::Vinta}));
    EXPECT_EQ(replayGame(request, 1), (GameRecord{3, -1, -1, 0, 1, 1, Outcome::Limite}));
    EXPECT_THROW(replayGame(request, 2), GameNumberError);
    request.fileGames = 1;
    EXPECT_THROW(replayGame(request, 1), GameNumberError);
    const SimulationResult first = simulate(request);
    EXPECT_FALSE(first.interrupted);
    EXPECT_EQ(first.gamesDone(), 1u);

    writeBytes(file, "1\n2\nx\n");
    request.fileGames.reset();
    EXPECT_THROW(replayGame(request, 0), SpinLineError);

    SimulationRequest random;
    random.games = 10;
    EXPECT_THROW(replayGame(random, 10), GameNumberError);
    EXPECT_NO_THROW(replayGame(random, 9));
}

// The few deepest and longest games, the same for any thread count and as a sort of every game gives them.
TEST(Standouts, AreThoseOfAllTheGamesOnAnyThreadCount)
{
    SimulationRequest request;
    request.games = 6 * kGamesPerBlock + 100;
    request.seed = 808;
    // Short games, so that many tie on the lowest balance and on the length.
    request.settings = {RiskMode::Basso, 10, 40, 4, 60};
    request.keepGames = true;
    std::vector<Standouts> runs;
    for (unsigned threads : {1u, 2u, 3u}) {
        request.threads = threads;
        runs.push_back(simulate(request).standouts);
    }
    const std::vector<GameRecord> games = simulate(request).games;
    std::vector<StandoutGame> all;
    for (std::uint64_t g = 0; g < games.size(); ++g) all.push_back({g, games[g]});
    std::vector<StandoutGame> deepest = all, longest = all;
    std::stable_sort(deepest.begin(), deepest.end(), [](const StandoutGame& a, const StandoutGame& b) {
        return a.record.lowestCassa < b.record.lowestCassa;
    });
    std::stable_sort(longest.begin(), longest.end(),
                     [](const StandoutGame& a, const StandoutGame& b) { return a.record.spins > b.record.spins; });
    deepest.resize(Standouts::kKept);
    longest.resize(Standouts::kKept);
    // Ties exist, so the game number decides.
    ASSERT_EQ(longest.front().record.spins, longest.back().record.spins);
    for (const Standouts& s : runs) {
        EXPECT_EQ(s.deepest, deepest);
        EXPECT_EQ(s.longest, longest);
    }
}

// Each live update holds games 0 to n-1 of the run: its figures are those of a run of n games.
TEST(LiveTotals, EachUpdateIsTheRunOfItsGames)
{
    SimulationRequest request;
    request.games = 40 * kGamesPerBlock;
    request.seed = 61;
    request.threads = 2;
    request.settings = {RiskMode::Alto, 30, 100, 8, 400};
    std::vector<Totals> updates;
    // The sink slows the run down, so that updates come while it goes.
    const SimulationResult whole = simulate(
        request, {}, {},
        [](std::span<const GameRecord>) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); },
        [&](const Totals& totals) { updates.push_back(totals); });
    ASSERT_GE(updates.size(), 2u);
    EXPECT_GT(updates.front().games(), 0u);
    EXPECT_LT(updates.front().games(), request.games);
    // The last is the finished run's.
    EXPECT_EQ(jsonReport(whole, summarize(updates.back())), jsonReport(whole, summarize(whole.totals)));
    for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
        SimulationRequest shorter = request;
        shorter.games = updates[i].games();
        const SimulationResult same = simulate(shorter);
        EXPECT_EQ(jsonReport(same, summarize(updates[i])), jsonReport(same, summarize(same.totals))) << i;
        EXPECT_LE(updates[i].games(), updates[i + 1].games());
    }
}

struct StopCase {
    const char* name;
    bool withSinks;  // the games handed over and the live totals, as the window and the tool take them
};

class StopLatency : public ::testing::TestWithParam<StopCase> {};

// A run of 10^8 games ends soon after the stop, with the games from the first on.
TEST_P(StopLatency, HugeRunEndsSoonAfterTheStop)
{
    SimulationRequest request;
    request.games = 100'000'000;
    request.seed = 9;
    request.threads = 2;
    std::stop_source stop;
    Clock::time_point asked{};
    std::uint64_t handed = 0;
    const auto progress = [&](const Progress& p) {
        if (p.gamesDone > 2 * kGamesPerBlock && !stop.stop_requested()) {
            asked = Clock::now();
            stop.request_stop();
        }
    };
    const GamesSink sink = [&](std::span<const GameRecord> games) { handed += games.size(); };
    const LiveCallback live = [](const Totals&) {};
    const SimulationResult result = GetParam().withSinks ? simulate(request, stop.get_token(), progress, sink, live)
                                                         : simulate(request, stop.get_token(), progress);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_TRUE(stop.stop_requested());
    RecordProperty("stop_ms", static_cast<int>(took.count()));
    // 100 ms on an idle machine; the bound leaves room for a loaded one and still
    // catches a run that plays on (10^8 games take minutes).
    EXPECT_LT(took.count(), 1000) << took.count() << " ms";
    ASSERT_TRUE(result.interrupted);
    ASSERT_GT(result.gamesDone(), 2 * kGamesPerBlock);
    if (GetParam().withSinks) {
        EXPECT_EQ(handed, result.gamesDone());
    }

    // The games kept are games 0 to n-1: a run of n games gives the same figures.
    SimulationRequest same = request;
    same.games = result.gamesDone();
    const SimulationResult again = simulate(same);
    EXPECT_EQ(textReport(again, summarize(result.totals)), textReport(again, summarize(again.totals)));
    EXPECT_EQ(result.standouts.deepest, again.standouts.deepest);
}

INSTANTIATE_TEST_SUITE_P(Runs, StopLatency,
                         ::testing::Values(StopCase{"totals_only", false}, StopCase{"games_and_live", true}),
                         [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

TEST(Fingerprint, ChecksumIsTheSameHoweverTheBytesAreCutAndAnotherForOtherBytes)
{
    std::mt19937 generator(31);
    std::string bytes(1000, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    const auto checksumOf = [](const std::string& text, std::size_t piece) {
        Checksum checksum;
        for (std::size_t at = 0; at < text.size(); at += piece)
            checksum.add(text.data() + at, std::min(piece, text.size() - at));
        return checksum.value();
    };
    const std::uint64_t whole = checksumOf(bytes, bytes.size());
    for (std::size_t piece : {1, 2, 3, 7, 8, 9, 15, 31, 32, 33, 64, 999})
        EXPECT_EQ(checksumOf(bytes, piece), whole) << piece;
    for (std::size_t at : {0, 1, 7, 8, 31, 32, 500, 998, 999}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(checksumOf(changed, 7), whole) << at;
    }
    EXPECT_NE(checksumOf(bytes + '\0', 7), whole);
    EXPECT_NE(checksumOf(bytes.substr(0, 999), 7), whole);
    EXPECT_NE(checksumOf("", 1), checksumOf(std::string(1, '\0'), 1));
}

// A run from a file keeps what it read; its games, replayed or exported later, are
// refused from a file that is no longer that one, however it changed.
TEST(Replay, RefusesASpinFileThatIsNoLongerTheOneTheRunRead)
{
    const std::string spins = "7\n7\n12\n7\n5\n5\n1\n9\n9\n30\n";
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool refused;
        const char* why;
    } cases[] = {
        {"left alone", [](const fs::path&) {}, false, ""},
        {"same bytes, written again", [&](const fs::path& f) { writeBytes(f, spins); }, true, "è stato cambiato"},
        {"other bytes of the same size, its time put back",
         [&](const fs::path& f) {
             const auto time = fs::last_write_time(f);
             std::string other = spins;
             other[2] = '8';
             writeBytes(f, other);
             fs::last_write_time(f, time);
         },
         true, "è stato cambiato"},
        {"grown", [&](const fs::path& f) { writeBytes(f, spins + "3\n"); }, true, "è stato cambiato"},
        {"cut short", [&](const fs::path& f) { writeBytes(f, spins.substr(0, 8)); }, true, "è stato cambiato"},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, true, "non c'è più"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "p.txt";
        writeBytes(file, spins);
        SimulationRequest request;
        request.spinFile = file;
        request.settings = {RiskMode::Basso, 30, 3, 64, 6};
        const SimulationResult run = simulate(request);
        ASSERT_TRUE(run.spinFileRead.has_value());
        EXPECT_EQ(run.spinFileRead->bytesRead, spins.size());
        EXPECT_EQ(run.spinFileRead->size, spins.size());
        const GameRecord second = replayGame(request, 1);

        // The time moves on: a rewrite within the clock's last tick would keep it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(file);
        SimulationRequest again = request;
        again.spinFileAsRead = run.spinFileRead;
        again.fileGames = run.gamesDone();
        std::uint64_t handed = 0;
        const GamesSink sink = [&](std::span<const GameRecord> games) { handed += games.size(); };
        if (!c.refused) {
            EXPECT_EQ(replayGame(again, 1), second);
            EXPECT_EQ(simulate(again, {}, {}, sink).gamesDone(), run.gamesDone());
            EXPECT_EQ(handed, run.gamesDone());
            continue;
        }
        for (int exported = 0; exported < 2; ++exported) {
            try {
                if (exported)
                    simulate(again, {}, {}, sink);
                else
                    replayGame(again, 1);
                ADD_FAILURE() << "not refused";
            } catch (const SpinFileChangedError& e) {
                const std::string message = e.what();
                EXPECT_TRUE(message.starts_with("Il file " + printableName(file) + " ")) << message;
                EXPECT_NE(message.find(c.why), std::string::npos) << message;
            }
        }
        EXPECT_EQ(handed, 0u);
    }
}

// A game of 2^31 spins stops within milliseconds of the stop, its progress told as it goes.
TEST(Replay, LongGameStopsSoonAndTellsItsProgress)
{
    SimulationRequest request;
    request.games = 1;
    request.seed = 4;
    request.settings.stopWin = std::numeric_limits<std::int32_t>::max();
    request.settings.stopLoss = std::numeric_limits<std::int32_t>::max();
    request.settings.maxSpins = std::numeric_limits<std::int32_t>::max();
    std::stop_source stop;
    std::vector<ReplayProgress> told;
    Clock::time_point asked{};
    const auto progress = [&](const ReplayProgress& p) {
        told.push_back(p);
        if (told.size() == 3) {
            asked = Clock::now();
            stop.request_stop();
        }
    };
    auto trace = std::make_unique<BalanceTrace>();
    const std::optional<GameRecord> played = replayGame(request, 0, trace.get(), stop.get_token(), progress);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_FALSE(played.has_value());
    ASSERT_EQ(told.size(), 3u);
    EXPECT_LT(took.count(), 1000) << took.count() << " ms";
    for (std::size_t i = 0; i + 1 < told.size(); ++i) {
        EXPECT_LT(told[i].spins, told[i + 1].spins);
        EXPECT_LT(told[i].fraction, told[i + 1].fraction);
    }
    EXPECT_GT(told.front().spins, 0);
    EXPECT_GT(told.front().fraction, 0);

    // Cutting the games before it from a file stops as well, and so does the check of the file.
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 300000; ++i) lines += std::to_string(i % 37) + "\n";
    writeBytes(dir / "p.txt", lines);
    SimulationRequest fromFile;
    fromFile.spinFile = dir / "p.txt";
    const SimulationResult run = simulate(fromFile);
    ASSERT_GT(run.gamesDone(), 1u);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(replayGame(fromFile, run.gamesDone() - 1, nullptr, stopped.get_token()).has_value());
    fromFile.spinFileAsRead = run.spinFileRead;
    EXPECT_FALSE(replayGame(fromFile, run.gamesDone() - 1, nullptr, stopped.get_token()).has_value());
    EXPECT_TRUE(simulate(fromFile, stopped.get_token()).interrupted);
    EXPECT_TRUE(replayGame(fromFile, run.gamesDone() - 1, nullptr, {}).has_value());
}

}  // namespace
