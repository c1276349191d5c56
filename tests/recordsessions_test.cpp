// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/bankroll.h"
#include "analysis/permanence.h"
#include "analysis/recordsessions.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "model_game.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::analysis;
using quintaro::testing::readBytes;
using quintaro::testing::TempDir;
namespace fs = std::filesystem;
using quintaro::testing::ModelGame;

namespace {

// Sessions the model finds, in record order: those ended by ruin, by target or by the game limit,
// plus at most one left open because the spins ran out mid-session.
struct ModelSessions {
    std::vector<SessionRecord> finished;
    std::optional<SessionRecord> unfinished;
};

// The record's sessions by the rules alone, with one cursor over the spins.
ModelSessions modelSessions(const BankrollRequest& r, const std::vector<std::uint8_t>& spins, std::int64_t bankroll)
{
    ModelSessions out;
    // One cursor over the spins for every session and game. Sessions follow one another with no
    // gap, so each spin is read once.
    std::size_t at = 0;
    while (at < spins.size()) {
        // Every session starts again from the full bankroll. money carries the balance between the
        // session's games, and lowest tracks the worst balance including the running game's cassa.
        std::int64_t money = bankroll, lowest = bankroll, staked = 0, played = 0;
        std::optional<SessionRecord> done;
        bool cut = false;
        std::uint64_t j = 0;
        // The game count stops at maxGames. done (ruin or target) or cut (record exhausted) ends
        // the session sooner.
        for (; j < r.maxGames && !done && !cut; ++j) {
            ModelGame game;
            game.rules = r.settings;
            std::int64_t k = 0;
            for (; k < r.settings.maxSpins && !game.over(); ++k) {
                // Ruin is tested before the end of the record. A balance that cannot cover the
                // next charge ends the session as ruined even when no spin is left, which is why 5
                // 5 7 alone gives a ruined session and no unfinished one.
                if (money + game.cassa < game.charge()) {
                    done = SessionRecord{SessionOutcome::Rovinata,
                                         static_cast<std::int64_t>(j + 1),
                                         played,
                                         money + game.cassa,
                                         lowest,
                                         staked};
                    break;
                }
                // Reached only when the stake can be met. The record ran out mid-session, so this
                // session is kept apart as unfinished and never joins the finished ones.
                if (at == spins.size()) {
                    // The running game counts only if it has played a spin. With k = 0 it has not
                    // started, so a cut at the start of game 2 (j = 1) reports 1 game.
                    out.unfinished = SessionRecord{SessionOutcome::Limite,
                                                   static_cast<std::int64_t>(k > 0 ? j + 1 : j),
                                                   played,
                                                   money + game.cassa,
                                                   lowest,
                                                   staked};
                    cut = true;
                    break;
                }
                // The charge is added to staked before the spin is played, the same charge the
                // ruin test above compared.
                staked += game.charge();
                game.play(spins[at++]);
                ++played;
                lowest = std::min(lowest, money + game.cassa);
            }
            if (done || cut) break;
            // The game's cassa joins the session balance only once the game is over, by its own
            // end or by maxSpins. The target is then tested on the gain over the bankroll, so a
            // gain equal to the target counts.
            money += game.cassa;
            if (money - bankroll >= r.target)
                done = SessionRecord{
                    SessionOutcome::Obiettivo, static_cast<std::int64_t>(j + 1), played, money, lowest, staked};
        }
        if (cut) break;
        // A session that used all maxGames games without ruin or target ends as Limite, with games
        // set to maxGames.
        if (!done)
            done = SessionRecord{
                SessionOutcome::Limite, static_cast<std::int64_t>(r.maxGames), played, money, lowest, staked};
        // The while restarts where this session stopped. If that is the record's end, no new
        // session opens, so a session ending exactly with the record leaves no unfinished one.
        out.finished.push_back(*done);
    }
    return out;
}

// Spins drawn in order from the SpinStream for (seed, stream). The tests rely on the same pair
// giving the same spins as the library's own random records.
std::vector<std::uint8_t> randomSpins(std::uint64_t seed, std::uint64_t stream, std::size_t count)
{
    SpinStream s(seed, stream);
    std::vector<std::uint8_t> out(count);
    for (std::uint8_t& n : out) n = static_cast<std::uint8_t>(s.draw());
    return out;
}

// Shared settings: three bankrolls, a target of 100 over the bankroll and at most 12 games per
// session, on two threads.
BankrollRequest smallRequest()
{
    BankrollRequest r;
    r.settings.stopWin = 60;
    r.settings.stopLoss = 400;
    r.settings.maxSpins = 300;
    r.bankrolls = {50, 200, 800};
    r.target = 100;
    r.maxGames = 12;
    r.seed = 77;
    r.threads = 2;
    return r;
}

TEST(RecordSessions, HandWorkedRecordRuinsReachesTargetAndLimitThenEndsCut)
{
    BankrollRequest r;
    r.settings.stopWin = 30;
    r.settings.maxSpins = 4;
    r.bankrolls = {1};
    r.target = 35;  // the hit's gain exactly
    r.maxGames = 2;
    // 5 5 7: the 5 listed and lost, nothing left for the next stake, so the 9 starts a session;
    // 9 9 9: a hit of 36 stakes; 1..4 and 11..14: two games at the spin limit; 20 21: cut.
    const std::vector<std::uint8_t> spins = {5, 5, 7, 9, 9, 9, 1, 2, 3, 4, 11, 12, 13, 14, 20, 21};
    // With bankroll 1, the lost 5 leaves a balance of 0, below the next charge, so the first
    // session is ruined after 3 spins.
    const RecordPlay play = playRecord(r, spins, 1);
    const std::vector<SessionRecord> expected = {
        {SessionOutcome::Rovinata, 1, 3, 0, 0, 1},
        {SessionOutcome::Obiettivo, 1, 3, 36, 1, 1},
        {SessionOutcome::Limite, 2, 8, 1, 1, 0},
    };
    EXPECT_EQ(play.sessions, expected);
    ASSERT_TRUE(play.unfinished);
    // The cut session played 20 and 21 in one game, so k > 0 and it counts 1 game and 2 spins. It
    // stays out of the totals, which count 3 sessions.
    EXPECT_EQ(*play.unfinished, (SessionRecord{SessionOutcome::Limite, 1, 2, 1, 1, 0}));
    EXPECT_EQ(play.totals.sessions(), 3u);
    EXPECT_EQ(play.ruined(), 1u);
    const ModelSessions model = modelSessions(r, spins, 1);
    EXPECT_EQ(model.finished, expected);
    EXPECT_EQ(model.unfinished, play.unfinished);

    // Ruin is known before the spin comes: a record that ends where the stake cannot be met
    // ends with a ruined session, not a cut one.
    const RecordPlay ruinedAtEnd = playRecord(r, std::vector<std::uint8_t>{5, 5, 7}, 1);
    EXPECT_EQ(ruinedAtEnd.sessions, std::vector<SessionRecord>{expected.front()});
    EXPECT_FALSE(ruinedAtEnd.unfinished);
    // An empty record opens no session, since the outer loop needs a spin left.
    EXPECT_TRUE(playRecord(r, std::vector<std::uint8_t>{}, 1).sessions.empty());
}

TEST(RecordSessions, EveryBankrollMatchesTheModelOnRandomRecords)
{
    // Each case varies risk, stake cap and games per session; maxGames 1 makes every session a
    // single game.
    const struct {
        RiskMode risk;
        std::int32_t stakeCap;
        std::uint64_t maxGames;
        std::size_t length;
    } cases[] = {{RiskMode::Basso, 64, 12, 5000}, {RiskMode::Alto, 8, 3, 3000}, {RiskMode::Basso, 2, 1, 800}};
    // Each case draws its own stream, so the three records differ.
    std::uint64_t stream = 0;
    for (const auto& c : cases) {
        BankrollRequest r = smallRequest();
        r.settings.risk = c.risk;
        r.settings.stakeCap = c.stakeCap;
        r.maxGames = c.maxGames;
        const std::vector<std::uint8_t> spins = randomSpins(5, stream++, c.length);
        // These bankrolls go straight to playRecord, which takes any bankroll, not only those
        // listed in the request.
        for (const std::int64_t b : {1, 10, 50, 200, 800, 5000}) {
            const RecordPlay play = playRecord(r, spins, b);
            const ModelSessions model = modelSessions(r, spins, b);
            EXPECT_EQ(play.sessions, model.finished) << b;
            EXPECT_EQ(play.unfinished, model.unfinished) << b;
            EXPECT_EQ(play.totals.sessions(), model.finished.size()) << b;
            // Every spin of the record is played by one session or another.
            std::int64_t played = play.unfinished ? play.unfinished->spins : 0;
            // Finished and unfinished spins must add up to the record's length: no spin is skipped
            // between sessions and none is shared.
            for (const SessionRecord& s : play.sessions) played += s.spins;
            EXPECT_EQ(played, static_cast<std::int64_t>(spins.size())) << b;
        }
    }
}

// The generator's sessions laid out one after the other, each with the spins it played under
// bankroll, are a record whose sessions under that bankroll are the generator's.
TEST(RecordSessions, TheGeneratorsOwnSpinsInSessionOrderGiveItsSessions)
{
    BankrollRequest r = smallRequest();
    r.sessions = 40;
    r.keepSessions = true;
    // keepSessions lets session(s, b) give each session by its bankroll index, so the spins each
    // one played can be rebuilt.
    const BankrollResult generator = playSessions(r);
    ASSERT_EQ(generator.sessionsDone, r.sessions);
    for (std::size_t b = 0; b < r.bankrolls.size(); ++b) {
        const std::int64_t bankroll = r.bankrolls[b];
        std::vector<std::uint8_t> spins;
        for (std::uint64_t s = 0; s < r.sessions; ++s) {
            const SessionRecord& session = generator.session(s, b);
            // left caps the spins at the session's own count, so a session ruined mid-game gives
            // only the spins it played.
            std::int64_t left = session.spins;
            for (std::int64_t j = 0; j < session.games && left > 0; ++j) {
                // Game j of session s draws from stream sessionGameStream(s, j) for every
                // bankroll. Bankrolls differ only in how many spins each game takes.
                SpinStream stream(r.seed, sessionGameStream(s, static_cast<std::uint64_t>(j)));
                Game game(r.settings);
                while (left > 0) {
                    const int n = stream.draw();
                    spins.push_back(static_cast<std::uint8_t>(n));
                    --left;
                    // A true return from play, or reaching maxSpins, ends this game's draws; the
                    // next game starts on a fresh stream.
                    if (game.play(n) || game.spins() >= r.settings.maxSpins) break;
                }
            }
        }
        // Played as one record, the concatenation must split back into exactly the generator's
        // sessions, with nothing left open.
        const RecordPlay play = playRecord(r, spins, bankroll);
        ASSERT_EQ(play.sessions.size(), r.sessions) << bankroll;
        EXPECT_FALSE(play.unfinished) << bankroll;
        for (std::uint64_t s = 0; s < r.sessions; ++s) EXPECT_EQ(play.sessions[s], generator.session(s, b)) << s;
        EXPECT_EQ(play.totals.outcomes, generator.totals[b].outcomes);
        EXPECT_EQ(play.totals.finalSum, generator.totals[b].finalSum);
        EXPECT_EQ(play.totals.staked, generator.totals[b].staked);
    }
}

TEST(RecordSessions, PercentileIsTheDirectCountOverThePermanenceStreams)
{
    // 24 random records, each as long as the record, are played to place the record's ruin share
    // among them.
    RecordSessionsRequest request{smallRequest(), 24};
    const std::vector<std::uint8_t> spins = randomSpins(3, 999, 4000);
    std::vector<std::uint64_t> reported;
    const RecordSessionsResult result = playRecordSessions(request, spins, {}, [&](const Progress& p) {
        reported.push_back(p.gamesDone);
        EXPECT_DOUBLE_EQ(p.fraction, static_cast<double>(p.gamesDone) / 24);
    });
    ASSERT_EQ(result.randomDone, 24u);
    EXPECT_FALSE(result.interrupted);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 24u);
    for (const RecordBankroll& b : result.bankrolls) {
        // mine is the record's share of ruined sessions among its finished ones.
        const double mine = static_cast<double>(b.play.ruined()) / static_cast<double>(b.play.totals.sessions());
        std::uint64_t below = 0, equal = 0, without = 0;
        std::vector<double> shares;
        for (std::uint64_t k = 0; k < 24; ++k) {
            const RecordPlay random =
                playRecord(request.sessions, randomSpins(request.sessions.seed, k, spins.size()), b.bankroll, false);
            // A random record with no finished session has no share. It is counted in
            // withoutSessions and left out of shares and of the rank's denominator.
            if (random.totals.sessions() == 0) {
                ++without;
                continue;
            }
            const double share = static_cast<double>(random.ruined()) / static_cast<double>(random.totals.sessions());
            below += share < mine;
            equal += share == mine;
            shares.push_back(share);
        }
        // The random records' band: each part's share is the least one that many records reach.
        EXPECT_EQ(b.random.shares, shares) << b.bankroll;
        for (const double part : {0.0, 0.05, 0.5, 0.95, 1.0}) {
            const std::optional<double> q = randomShareQuantile(b.random, part);
            ASSERT_TRUE(q);
            const auto atOrBelow =
                static_cast<double>(std::count_if(shares.begin(), shares.end(), [&](double x) { return x <= *q; }));
            const auto under =
                static_cast<double>(std::count_if(shares.begin(), shares.end(), [&](double x) { return x < *q; }));
            // q for part p is the least share that at least max(1, p·n) of the n shares reach.
            // With n = 20 and p = 0.5, q is the 10th smallest; for p = 0 or 0.05 the floor of 1
            // makes it the smallest.
            const double wanted = part * static_cast<double>(shares.size());
            EXPECT_GE(atOrBelow, std::max(1.0, wanted)) << b.bankroll << " " << part;
            EXPECT_LT(under, std::max(1.0, wanted)) << b.bankroll << " " << part;
        }
        EXPECT_EQ(b.random.records, 24u);
        EXPECT_EQ(b.random.below, below) << b.bankroll;
        EXPECT_EQ(b.random.equal, equal) << b.bankroll;
        EXPECT_EQ(b.random.withoutSessions, without) << b.bankroll;
        ASSERT_TRUE(b.random.rank());
        // Ties get half weight: 6 below and 4 equal among 24 records, none without sessions, give
        // 100·(6 + 2)/24 ≈ 33.3.
        EXPECT_DOUBLE_EQ(*b.random.rank(), 100.0 * (static_cast<double>(below) + static_cast<double>(equal) / 2) /
                                               static_cast<double>(24 - without));
    }
}

// In a folder, file f's random record r is the permanence report's stream f * R + r: each file is
// judged against the random records the report draws for it.
TEST(RecordSessions, AFoldersFilesEachPlayTheirOwnRandomRecords)
{
    TempDir dir;
    const std::vector<std::size_t> lengths = {2200, 1500};
    std::vector<fs::path> files;
    for (std::size_t f = 0; f < lengths.size(); ++f) {
        std::string text;
        for (const std::uint8_t n : randomSpins(5, f, lengths[f])) text += std::to_string(n) + "\n";
        files.push_back(dir / ("record" + std::to_string(f) + ".txt"));
        quintaro::testing::writeBytes(files.back(), text);
    }
    // File f's record r is stream f·R + r, so file 1's first random record is stream 7.
    constexpr std::uint64_t R = 7;
    const RecordSessionsRequest request{smallRequest(), R};
    const std::vector<RecordFolderEntry> entries = playRecordFolder(request, files);
    ASSERT_EQ(entries.size(), 2u);
    PermanenceRequest report;
    report.files = files;
    report.randomRecords = R;
    report.seed = request.sessions.seed;
    report.settings = request.sessions.settings;
    // The report plays the same files with the same seed and settings, so its per-record cassa
    // shows which streams it drew.
    const PermanenceReport permanence = analysePermanence(report);
    for (std::size_t f = 0; f < 2; ++f) {
        const RecordSessionsResult& got = entries[f].result;
        EXPECT_EQ(got.spins, static_cast<std::int64_t>(lengths[f]));
        ASSERT_TRUE(entries[f].fingerprint);
        const MethodComparison& m = permanence.files[f].method;
        for (std::uint64_t r = 0; r < R; ++r) {
            const std::vector<std::uint8_t> random = randomSpins(request.sessions.seed, f * R + r, lengths[f]);
            AttackEngine engine;
            engine.setSettings(report.settings);
            for (const std::uint8_t n : random) engine.playSpin(n);
            // Matching AttackEngine's final cassa on stream f·R + r against the report's r-th
            // record ties this numbering to the report's.
            EXPECT_EQ(engine.cassa, m.finalCassa[r]) << f << " " << r;
        }
        for (const RecordBankroll& b : got.bankrolls) {
            // Each file's own sessions are those of its spins alone, drawn from stream f under
            // seed 5.
            EXPECT_EQ(b.play.sessions,
                      playRecord(request.sessions, randomSpins(5, f, lengths[f]), b.bankroll).sessions);
            std::vector<double> shares;
            for (std::uint64_t r = 0; r < R; ++r) {
                const RecordPlay play = playRecord(
                    request.sessions, randomSpins(request.sessions.seed, f * R + r, lengths[f]), b.bankroll, false);
                if (play.totals.sessions() > 0)
                    shares.push_back(static_cast<double>(play.ruined()) / static_cast<double>(play.totals.sessions()));
            }
            EXPECT_EQ(b.random.shares, shares) << f << " " << b.bankroll;
        }
    }
    // The folder text is each file's text in file order, joined by a single newline.
    const std::string text = recordFolderText(entries);
    EXPECT_EQ(text,
              recordSessionsText(entries[0].result, files[0]) + "\n" + recordSessionsText(entries[1].result, files[1]));
}

// Random record r is the permanence report's random record r of a single file, spin for spin.
TEST(RecordSessions, RandomRecordsAreThePermanenceReportsOnes)
{
    TempDir dir;
    const fs::path file = dir / "record.txt";
    std::string text;
    // A single file is file 0, so its random record r is stream r under the request's seed.
    for (const std::uint8_t n : randomSpins(4, 2, 2500)) text += std::to_string(n) + "\n";
    quintaro::testing::writeBytes(file, text);
    PermanenceRequest request;
    request.files = {file};
    request.randomRecords = 6;
    request.seed = 31;
    request.threads = 2;
    const PermanenceReport report = analysePermanence(request);
    ASSERT_EQ(report.files.size(), 1u);
    const MethodComparison& m = report.files.front().method;
    ASSERT_EQ(m.finalCassa.size(), 6u);
    for (std::uint64_t r = 0; r < 6; ++r) {
        AttackEngine engine;
        engine.setSettings(request.settings);
        for (const std::uint8_t n : randomSpins(request.seed, r, 2500)) engine.playSpin(n);
        EXPECT_EQ(engine.cassa, m.finalCassa[r]) << r;
        EXPECT_EQ(engine.lowestCassa, m.lowestCassa[r]) << r;
    }
}

TEST(RecordSessions, SameBytesOnAnyThreadCountAndAStopKeepsTheRecord)
{
    TempDir dir;
    const fs::path file = dir / "record.txt";
    const std::vector<std::uint8_t> spins = randomSpins(8, 1, 3000);
    std::string text;
    // CRLF line ends: reading must still give the same spins, and the fingerprint counts every
    // byte, carriage returns included.
    for (const std::uint8_t n : spins) text += std::to_string(n) + "\r\n";
    quintaro::testing::writeBytes(file, text);
    const RecordFile read = readRecordFile(file);
    ASSERT_EQ(read.spins, spins);
    ASSERT_TRUE(read.fingerprint);
    EXPECT_EQ(read.fingerprint->bytesRead, text.size());

    std::string first;
    // One, three and eight threads must give byte-identical JSON, text and CSV, so the split of
    // work cannot change any figure or the output order.
    for (const unsigned threads : {1u, 3u, 8u}) {
        RecordSessionsRequest request{smallRequest(), 37};
        request.sessions.threads = threads;
        const RecordSessionsResult result = playRecordSessions(request, read.spins);
        const std::string bytes = recordSessionsJson(result, file, read.fingerprint) +
                                  recordSessionsText(result, file) + recordSessionsCsv(result);
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << threads;
    }
    // The JSON comes first and ends with a bracket on its own line. Cutting just after "\n]\n"
    // leaves the array, with one entry per bankroll of smallRequest.
    const nlohmann::json all = nlohmann::json::parse(first.substr(0, first.find("\n]\n") + 3));
    ASSERT_EQ(all.size(), 3u);
    for (const nlohmann::json& b : all) {
        EXPECT_EQ(b["source"]["spins"], 3000);
        EXPECT_EQ(b["source"]["fingerprint"]["size"], text.size());
        EXPECT_EQ(b["parameters"]["source"], "permanenza");
        EXPECT_EQ(b["sessions"], b["sessions_played"]);
        EXPECT_EQ(b["random"]["count"], 37);
    }

    std::stop_source stop;
    stop.request_stop();
    // With a stop requested before the call, no random record is played, yet the record's own
    // sessions are still computed in full.
    const RecordSessionsResult stopped = playRecordSessions({smallRequest(), 37}, read.spins, stop.get_token());
    EXPECT_TRUE(stopped.interrupted);
    EXPECT_EQ(stopped.randomDone, 0u);
    // bankrolls.front() is bankroll 50, the first of smallRequest.
    EXPECT_EQ(stopped.bankrolls.front().play.sessions, playRecord(smallRequest(), read.spins, 50).sessions);
    // With no random records there is neither a rank nor a quantile.
    EXPECT_FALSE(stopped.bankrolls.front().random.rank());
    EXPECT_FALSE(randomShareQuantile(stopped.bankrolls.front().random, 0.5));
}

}  // namespace
