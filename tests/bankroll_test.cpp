// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bankroll.h"
#include "analysis/bankrollreport.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "analysis/summary.h"
#include "model_game.h"

using namespace quintaro;
using namespace quintaro::analysis;
using quintaro::testing::ModelGame;

namespace {

// Base request most tests copy and then alter: five rising bankrolls, 40 games and 64 sessions,
// two threads, and keepSessions set so result.session(s, b) can read each record back.
BankrollRequest smallRequest()
{
    BankrollRequest r;
    r.bankrolls = {200, 500, 1000, 1500, 3000};
    r.target = 300;
    r.maxGames = 40;
    r.sessions = 64;
    r.seed = 20261217;
    r.threads = 2;
    r.keepSessions = true;
    return r;
}

// A session of the model: game j of session s from the simulation's generator, game number
// 2^62 + s * 2^24 + j, as the README gives the mapping.
SessionRecord modelSession(const BankrollRequest& r, std::uint64_t s, std::int64_t bankroll)
{
    // money carries the bankroll from game to game; lowest also sees the dips inside a game, since
    // it is updated after every spin; staked sums the charge of each spin actually played.
    std::int64_t money = bankroll, lowest = bankroll, staked = 0, spins = 0;
    for (std::uint64_t j = 0; j < r.maxGames; ++j) {
        // One stream a game, keyed by seed and game number: session 3, game 5 draws from 2^62 + 3
        // * 2^24 + 5, so two sessions never share a number while j stays under 2^24.
        SpinStream stream(r.seed, (std::uint64_t{1} << 62) + s * (std::uint64_t{1} << 24) + j);
        ModelGame game;
        game.rules = r.settings;
        // A game ends at its own end or after maxSpins spins, whichever comes first.
        for (std::int64_t k = 0; k < r.settings.maxSpins && !game.over(); ++k) {
            // Ruin is tested before each stake: the money outside the game plus the game's running
            // cassa must cover the next charge, else the session stops as Rovinata, with the
            // unfinished game counted in its games.
            if (money + game.cassa < game.charge())
                return {SessionOutcome::Rovinata,
                        static_cast<std::int64_t>(j) + 1,
                        spins,
                        money + game.cassa,
                        lowest,
                        staked};
            // The charge is counted before the spin is played, so a spin the money cannot cover
            // adds nothing to staked.
            staked += game.charge();
            game.play(stream.draw());
            ++spins;
            lowest = std::min(lowest, money + game.cassa);
        }
        // The game's cassa joins the money only when the game ends.
        money += game.cassa;
        // The target is checked only between games, so a game that crosses it midway still plays
        // to its end.
        if (money >= bankroll + r.target)
            return {SessionOutcome::Obiettivo, static_cast<std::int64_t>(j) + 1, spins, money, lowest, staked};
    }
    // Neither ruin nor target within maxGames games: Limite, with every game counted.
    return {SessionOutcome::Limite, static_cast<std::int64_t>(r.maxGames), spins, money, lowest, staked};
}

// All three outputs of a result in one string, JSON, text table and sessions CSV, so a single
// comparison catches a difference in any of them.
std::string bytesOf(const BankrollResult& result)
{
    std::string csv;
    SessionsCsvWriter lines(result.request.bankrolls, [&](std::string_view t) { csv += t; });
    // Writes every kept session, starting from session 0; finish then completes the CSV.
    lines.add(0, result.sessions);
    lines.finish();
    // The summaries are made once and shared by the JSON and the text.
    const std::vector<BankrollSummary> s = summarizeBankrolls(result);
    return bankrollJson(result, s) + bankrollText(result, s) + csv;
}

}  // namespace

// Worked by hand: 7 7 lists 7 at 1 chip; 8 8 lose a chip each and list 8; 9 has two numbers
// at stake (2 chips); 10 again 2 chips.
TEST(BankrollSession, RuinComesAtTheFirstSpinTheMoneyCannotCover)
{
    // Each inner list is one game's draws, played in order; a session takes the first game, then
    // the second.
    const std::vector<std::vector<int>> games = {{7, 7, 8, 8, 9, 10}, {5, 5, 5}};
    BankrollRequest r;
    r.bankrolls = {3, 4, 1000};
    r.target = 20;
    r.maxGames = 5;
    // Each expected record lists outcome, games, spins, final money, lowest money and chips
    // staked, the same order modelSession builds.
    const struct {
        std::int64_t bankroll;
        SessionRecord expected;
    } cases[] = {
        // 3 chips: after four spins 1 is left, short of the 2 that spin five stakes.
        {3, {SessionOutcome::Rovinata, 1, 4, 1, 1, 2}},
        // 4 chips: spin five is covered exactly and lost, leaving 0 for the 2 of spin six.
        {4, {SessionOutcome::Rovinata, 1, 5, 0, 0, 4}},
        // Enough for all: the first game ends with its spins at -6, the second wins 35 on its third spin.
        {1000, {SessionOutcome::Obiettivo, 2, 9, 1029, 994, 7}},
    };
    // One pass over the shared games gives one record per bankroll, in the order of r.bankrolls.
    const std::vector<SessionRecord> shared = sessionOnSpins(r, games);
    ASSERT_EQ(shared.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shared[i], cases[i].expected) << cases[i].bankroll;
        // The same bankroll played by itself must end exactly as in the shared pass.
        const SessionTrace alone = replayOnSpins(r, games, cases[i].bankroll);
        EXPECT_EQ(alone.record, cases[i].expected) << cases[i].bankroll;
    }
    // moneyAfterGame has one entry per game played: 1000 - 6 = 994 after the first game, 994 + 35
    // = 1029 after the second.
    EXPECT_EQ(replayOnSpins(r, games, 1000).moneyAfterGame, (std::vector<std::int64_t>{994, 1029}));
    // The game in which bankroll 4 is ruined still gets its entry, the 0 left at ruin.
    EXPECT_EQ(replayOnSpins(r, games, 4).moneyAfterGame, (std::vector<std::int64_t>{0}));
}

TEST(BankrollSession, EveryBankrollFromTheSharedGamesEqualsPlayingItAlone)
{
    const BankrollRequest r = smallRequest();
    const BankrollResult result = playSessions(r);
    // A run that is not stopped plays every requested session.
    ASSERT_EQ(result.sessionsDone, r.sessions);
    // Counts of the outcomes met, indexed by each outcome's integer value.
    std::array<std::uint64_t, kSessionOutcomes> seen{};
    for (std::uint64_t s = 0; s < r.sessions; ++s) {
        for (std::size_t b = 0; b < r.bankrolls.size(); ++b) {
            // Each session replayed alone under each bankroll must give the record the shared run
            // kept.
            const SessionTrace alone = replaySession(r, s, r.bankrolls[b]);
            ASSERT_EQ(result.session(s, b), alone.record) << "session " << s << " bankroll " << r.bankrolls[b];
            // The per-game money trail is as long as the session's game count and ends at its
            // final money.
            ASSERT_EQ(alone.moneyAfterGame.size(), static_cast<std::size_t>(alone.record.games));
            EXPECT_EQ(alone.moneyAfterGame.back(), alone.record.finalMoney);
            ++seen[static_cast<std::size_t>(alone.record.outcome)];
        }
    }
    // The fixture reaches every outcome, so every path of the derivation was compared.
    for (const std::uint64_t n : seen) EXPECT_GT(n, 0u);
    // Sessions are numbered from 0, so r.sessions is one past the last and must be refused.
    EXPECT_THROW((void)replaySession(r, r.sessions, 500), SessionNumberError);
}

TEST(BankrollSession, AStoppableReplayIsThePlainOneOrNothingWhenStopped)
{
    BankrollRequest r = smallRequest();
    // The largest bankroll with an equal target; the checks below expect the session to reach all
    // 20000 games, so progress is reported many times along the way.
    r.bankrolls = {kMaxBankroll};
    r.target = kMaxBankroll;
    r.maxGames = 20000;
    r.sessions = 2;
    const SessionTrace plain = replaySession(r, 1, kMaxBankroll);
    std::vector<Progress> seen;
    const std::optional<SessionTrace> watched =
        replaySession(r, 1, kMaxBankroll, std::stop_token{}, [&](const Progress& p) { seen.push_back(p); });
    ASSERT_TRUE(watched.has_value());
    EXPECT_EQ(watched->record, plain.record);
    EXPECT_EQ(watched->moneyAfterGame, plain.moneyAfterGame);
    ASSERT_FALSE(seen.empty());
    // Progress fractions never go back.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].fraction, seen[i].fraction);
    // The last report comes at the very end: all 20000 games and a fraction of exactly 1.
    EXPECT_EQ(seen.back().gamesDone, 20000u);
    EXPECT_EQ(seen.back().fraction, 1.0);

    // Stopped from the start, or by its own progress after some games: nothing comes back.
    std::stop_source stopped;
    stopped.request_stop();
    // A stop already requested before the call gives back nothing, not a partial trace.
    EXPECT_FALSE(replaySession(r, 1, kMaxBankroll, stopped.get_token()).has_value());
    r.maxGames = kMaxGamesASession;  // far longer than the first report's 50 ms
    std::stop_source midway;
    std::uint64_t gamesAtStop = 0;
    const std::optional<SessionTrace> cut =
        replaySession(r, 1, kMaxBankroll, midway.get_token(), [&](const Progress& p) {
            // Stops at the first report that shows games done; gamesAtStop being set keeps later
            // reports from stopping again.
            if (gamesAtStop == 0 && p.gamesDone > 0) {
                gamesAtStop = p.gamesDone;
                midway.request_stop();
            }
        });
    // A stop in mid-session also gives no trace, and the stop came before the session's last game.
    EXPECT_FALSE(cut.has_value());
    EXPECT_GT(gamesAtStop, 0u);
    EXPECT_LT(gamesAtStop, kMaxGamesASession);
    // With r.sessions at 2, session 2 is out of range and the stoppable form throws too.
    EXPECT_THROW((void)replaySession(r, 2, 500, std::stop_token{}), SessionNumberError);
}

TEST(BankrollSession, FiguresOfSessionsMatchAnIndependentModelOfTheRules)
{
    BankrollRequest r = smallRequest();
    r.sessions = 10;
    // Two rule sets, one per RiskMode, each checked against the model below.
    const RuleSettings rules[] = {{RiskMode::Basso, 50, 1000, 64}, {RiskMode::Alto, 30, 400, 8}};
    for (const RuleSettings& rule : rules) {
        // The cast assigns only the RuleSettings part of r.settings, leaving the rest of it as it
        // was; maxSpins is then set the same for both runs.
        static_cast<RuleSettings&>(r.settings) = rule;
        r.settings.maxSpins = 3000;
        const BankrollResult result = playSessions(r);
        bool ruined = false;
        for (std::uint64_t s = 0; s < r.sessions; ++s) {
            for (std::size_t b = 0; b < r.bankrolls.size(); ++b) {
                // modelSession plays the session from ModelGame and SpinStream alone and must
                // agree field for field with the library's record.
                const SessionRecord model = modelSession(r, s, r.bankrolls[b]);
                EXPECT_EQ(result.session(s, b), model) << "session " << s << " bankroll " << r.bankrolls[b];
                ruined = ruined || model.outcome == SessionOutcome::Rovinata;
            }
        }
        // Each rule set must ruin some session, so the model's ruin path is compared too.
        EXPECT_TRUE(ruined);
    }
}

TEST(BankrollSession, SameBytesOnAnyThreadCountAndASessionReplaysAlone)
{
    BankrollRequest r = smallRequest();
    r.sessions = 150;
    std::string first;
    // The same request on one, two and three threads must give byte-identical outputs.
    for (const unsigned threads : {1u, 2u, 3u}) {
        r.threads = threads;
        std::string streamed;
        std::uint64_t next = 0;
        SessionsCsvWriter lines(r.bankrolls, [&](std::string_view t) { streamed += t; });
        const BankrollResult result =
            playSessions(r, {}, {}, [&](std::uint64_t from, std::span<const SessionRecord> rows) {
                EXPECT_EQ(from, next);  // in order
                next += rows.size() / r.bankrolls.size();
                lines.add(from, rows);
            });
        lines.finish();
        // The kept sessions' outputs followed by the CSV streamed during the run.
        const std::string bytes = bytesOf(result) + streamed;
        // The one-thread pass sets the bytes the others must match.
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads << " threads";
    }
    // Session 97 of the whole run is session 97 played by itself.
    r.threads = 1;
    const BankrollResult whole = playSessions(r);
    // Bankroll index 2 is 1000 in smallRequest's list.
    EXPECT_EQ(replaySession(r, 97, 1000).record, whole.session(97, 2));
}

TEST(BankrollSession, ABankrollNoSessionExhaustsPlaysTheSimulationsOwnGames)
{
    BankrollRequest r;
    // Largest bankroll and an equal target; every session is expected to end as Limite after its 7
    // games, so each plays exactly the games the simulation would.
    r.bankrolls = {kMaxBankroll};
    r.target = kMaxBankroll;
    r.maxGames = 7;
    r.sessions = 30;
    r.seed = 5;
    r.keepSessions = true;
    r.settings.maxSpins = 5000;
    const BankrollResult result = playSessions(r);
    // A simulation request with the same settings and seed, so replayGame plays the game that a
    // session stream names.
    SimulationRequest simulation;
    simulation.settings = r.settings;
    simulation.seed = r.seed;
    simulation.games = kSessionStreamBase + r.sessions * kPlacesPerSession;
    Totals games;
    for (std::uint64_t s = 0; s < r.sessions; ++s) {
        // Starts as a full Limite session with nothing played yet; each game's figures are added
        // in the loop.
        SessionRecord expected{SessionOutcome::Limite, 7, 0, kMaxBankroll, kMaxBankroll, 0};
        std::int64_t result_ = 0;
        for (std::uint64_t j = 0; j < r.maxGames; ++j) {
            // Game j of session s, played by the simulation's own replay.
            const GameRecord g = replayGame(simulation, sessionGameStream(s, j));
            games.add(g);
            expected.spins += g.spins;
            expected.chipsStaked += g.chipsStaked;
            // The session's lowest money is the bankroll plus the earlier games' results plus this
            // game's lowest cassa.
            expected.lowestMoney = std::min(expected.lowestMoney, kMaxBankroll + result_ + g.lowestCassa);
            result_ += g.finalCassa;
        }
        // Final money is the bankroll plus the sum of the 7 games' final cassa.
        expected.finalMoney += result_;
        EXPECT_EQ(result.session(s, 0), expected) << s;
    }
    // Summed up, the sessions stake and win what the simulation's summary of those games says.
    const Summary summary = summarize(games);
    const BankrollSummary sessions = summarizeBankroll(result.totals[0], kMaxBankroll);
    EXPECT_EQ(static_cast<std::int64_t>(sessions.chipsStaked), summary.chipsStaked);
    EXPECT_DOUBLE_EQ(sessions.resultPerChip->value, summary.resultPerChip->value);
    // Each session plays exactly 7 games, so its mean spins are 7 times a game's mean.
    EXPECT_DOUBLE_EQ(sessions.spins->mean, summary.spins->mean * 7);
    EXPECT_EQ(sessions.outcomes[static_cast<std::size_t>(SessionOutcome::Limite)].count, r.sessions);
}

TEST(BankrollSession, RiskOfRuinNeverRisesWithTheBankrollOnTheSameSessions)
{
    BankrollRequest r = smallRequest();
    // "100:4000:150" gives 27 bankrolls, 100, 250, 400 and on to 4000, since 100 + 26 * 150 =
    // 4000.
    r.bankrolls = parseBankrolls("100:4000:150");
    r.sessions = 400;
    r.target = 500;
    const BankrollResult result = playSessions(r);
    // The result's own count of sessions breaking the rule checked below must be zero.
    EXPECT_EQ(result.pairedViolations, 0u);
    for (std::uint64_t s = 0; s < r.sessions; ++s) {
        for (std::size_t b = 1; b < r.bankrolls.size(); ++b) {
            // On the same session, ruin under a bankroll must mean ruin under the next smaller
            // one, and so down the list.
            if (result.session(s, b).outcome == SessionOutcome::Rovinata) {
                EXPECT_EQ(result.session(s, b - 1).outcome, SessionOutcome::Rovinata) << s << " " << b;
            }
        }
    }
    const std::vector<BankrollSummary> summaries = summarizeBankrolls(result);
    // outcomes[0] is the ruin figure, the one the bracket checks below also read.
    const auto ruined = [&](std::size_t b) { return summaries[b].outcomes[0].count; };
    // The ruin count never rises along the list.
    for (std::size_t b = 1; b < summaries.size(); ++b) EXPECT_LE(ruined(b), ruined(b - 1));
    // The smallest bankroll is ruined strictly more often, so the curve is not flat.
    EXPECT_GT(ruined(0), ruined(summaries.size() - 1));

    // The bracket of the bankroll a risk needs: above, the first whose interval's upper end is
    // under it; below, the last before it whose lower end is over it.
    for (const double share : {0.5, 0.2, 0.05}) {
        // above and below are optional indices into summaries.
        const RiskBracket found = bankrollForRisk(summaries, share);
        for (std::size_t b = 0; b < summaries.size(); ++b) {
            const ShareFigure& ruin = summaries[b].outcomes[0];
            // Every bankroll before above, or every one when above is empty, has an upper end at
            // or over the risk.
            if (!found.above || b < *found.above) {
                EXPECT_GE(ruin.high, share) << share << " " << b;
            }
            if (found.above && b == *found.above) {
                EXPECT_LT(ruin.high, share) << share << " " << b;
            }
            // Bankrolls strictly between below and above have a lower end at or under the risk, so
            // none of them settles the answer.
            if (found.below && b > *found.below && (!found.above || b < *found.above)) {
                EXPECT_LE(ruin.low, share) << share << " " << b;
            }
        }
        if (found.below) {
            // below itself is surely riskier: its lower end is over the risk.
            EXPECT_GT(summaries[*found.below].outcomes[0].low, share) << share;
        }
    }
}

TEST(BankrollSession, TheBracketOfTheBankrollARiskNeedsOverListsAroundTheAnswer)
{
    // A known curve of ruin, 0.5 e^(-B/1000), over 20,000 sessions: 5 % at B = 1000 ln 10, about 2303.
    const auto summariesOf = [](const std::vector<std::int64_t>& bankrolls) {
        // Summaries built by hand: the ruin count is the curve's share of 20000 sessions, rounded,
        // with its interval from wilson; at B = 2000 that is round(10000 * e^-2) = 1353, about 6.8
        // %, and at 2500 it is 821, about 4.1 %.
        std::vector<BankrollSummary> out;
        for (const std::int64_t b : bankrolls) {
            BankrollSummary s;
            s.bankroll = b;
            s.sessions = 20000;
            s.outcomes[0] =
                wilson(static_cast<std::uint64_t>(std::llround(20000 * 0.5 * std::exp(-static_cast<double>(b) / 1000))),
                       20000);
            out.push_back(s);
        }
        return out;
    };
    // One curve, different lists tried: the bankrolls, the bracket expected, the two tried flags
    // and phrases the risk line must contain.
    struct Case {
        const char* name;
        std::vector<std::int64_t> bankrolls;
        std::optional<std::int64_t> below, above;
        bool triedSmaller, triedLarger;
        std::vector<std::string> words;
    };
    // At B = 2300 the count is 1003 of 20000, about 5.0 %, so its interval covers 5 % and it stays
    // uncertain; 3000 gives 498, about 2.5 %, clearly under.
    const std::vector<Case> cases = {
        {"starts above",
         {3000, 4000, 5000},
         std::nullopt,
         3000,
         false,
         true,
         {": al più 3000 (", "è il più piccolo dei capitali provati", "prova da 300 a 3000 (300:3000:270)"}},
        {"straddles",
         {1000, 2000, 2300, 2500, 4000},
         2000,
         2500,
         true,
         true,
         {": tra 2000 e 2500 (2000: rovina al 95 % almeno "}},
        {"ends below",
         {500, 1000, 2000},
         2000,
         std::nullopt,
         true,
         false,
         {": più di 2000 (", "nessuno dei capitali provati basta", "prova da 2000 a 20000 (2000:20000:1800)"}},
        {"only uncertain",
         {2300},
         std::nullopt,
         std::nullopt,
         true,
         false,
         {"nessuno dei capitali provati dà una risposta", "prova da 2300 a 23000"}},
        {"uncertain below the answer",
         {2300, 3000},
         std::nullopt,
         3000,
         true,
         true,
         {": al più 3000 (", "i capitali più piccoli provati restano incerti"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BankrollSummary> summaries = summariesOf(c.bankrolls);
        // Bracket for a risk of 5 %.
        const RiskBracket bracket = bankrollForRisk(summaries, 0.05);
        // Maps an optional index to the bankroll at it, keeping empty as empty.
        const auto bankroll = [&](const std::optional<std::size_t>& i) {
            return i ? std::optional<std::int64_t>(summaries[*i].bankroll) : std::nullopt;
        };
        EXPECT_EQ(bankroll(bracket.below), c.below);
        EXPECT_EQ(bankroll(bracket.above), c.above);
        EXPECT_EQ(bracket.triedSmaller, c.triedSmaller);
        EXPECT_EQ(bracket.triedLarger, c.triedLarger);
        // The answer lies inside the bracket.
        if (bracket.below) {
            // 2303 is 1000 ln 10, where the curve falls to 5 %.
            EXPECT_LT(*bankroll(bracket.below), 2303);
        }
        if (bracket.above) {
            EXPECT_GT(*bankroll(bracket.above), 2303);
        }
        const std::string line = riskLine(summaries, 0.05);
        // rfind from position 0 can only match at the start, so this checks the line's prefix.
        EXPECT_EQ(line.rfind("Capitale per un rischio di rovina sotto il 5 %: ", 0), 0u) << line;
        // Each case's phrases, including a suggested range to try when the answer lies outside the
        // tried list.
        for (const std::string& w : c.words) EXPECT_NE(line.find(w), std::string::npos) << w << " in " << line;
    }
}

TEST(BankrollSession, AStoppedRunKeepsItsFirstWholeSessions)
{
    BankrollRequest r = smallRequest();
    // Far more sessions than the stop lets run; keepSessions is off, so only the totals are
    // compared.
    r.sessions = 100000;
    r.keepSessions = false;
    std::stop_source stop;
    // Stops at the first report of 300 or more games.
    const BankrollResult stopped = playSessions(r, stop.get_token(), [&](const Progress& p) {
        if (p.gamesDone >= 300) stop.request_stop();
    });
    ASSERT_TRUE(stopped.interrupted);
    ASSERT_GT(stopped.sessionsDone, 0u);
    ASSERT_LT(stopped.sessionsDone, r.sessions);
    // The same request cut to exactly the sessions the stopped run finished.
    r.sessions = stopped.sessionsDone;
    const BankrollResult whole = playSessions(r);
    EXPECT_FALSE(whole.interrupted);
    const auto a = summarizeBankrolls(whole), b = summarizeBankrolls(stopped);
    // Equal ruin counts, stake and mean spins show the stopped run's totals are those of its first
    // sessionsDone sessions, with no partial session mixed in.
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].outcomes[0].count, b[i].outcomes[0].count);
        EXPECT_EQ(a[i].chipsStaked, b[i].chipsStaked);
        EXPECT_EQ(a[i].spins->mean, b[i].spins->mean);
    }
}

TEST(BankrollRequestTest, BankrollListsAndBadRequests)
{
    // Sorted, with duplicates dropped.
    EXPECT_EQ(parseBankrolls("3000,1000,2000,1000"), (std::vector<std::int64_t>{1000, 2000, 3000}));
    // start:end:step includes the end: 1000 to 2500 by 500 gives four values.
    EXPECT_EQ(parseBankrolls("1000:2500:500"), (std::vector<std::int64_t>{1000, 1500, 2000, 2500}));
    // 1000000000000 parses to kMaxBankroll, while one more is among the bad inputs below.
    EXPECT_EQ(parseBankrolls("1000000000000"), (std::vector<std::int64_t>{kMaxBankroll}));
    // Refused: empty, zero, negative, an empty item, exponent form, a range going down, a range
    // without step, a range of too many values, a value over the maximum, a leading space, a zero
    // step and letters.
    for (const char* bad : {"", "0", "-5", "10,,20", "1e3", "1000:500:100", "1:2", "1:1000000:1", "1000000000001",
                            " 100", "100:200:0", "abc"})
        EXPECT_THROW((void)parseBankrolls(bad), std::invalid_argument) << bad;

    // Each change to a default request must be refused by checkRequest and also by playSessions
    // itself.
    const auto refused = [](auto change) {
        BankrollRequest r;
        change(r);
        EXPECT_THROW(checkRequest(r), std::invalid_argument);
        EXPECT_THROW((void)playSessions(r), std::invalid_argument);
    };
    refused([](BankrollRequest& r) { r.bankrolls.clear(); });
    // A request, unlike parseBankrolls, must already hold its bankrolls strictly rising, with no
    // duplicates.
    refused([](BankrollRequest& r) { r.bankrolls = {2000, 1000}; });
    refused([](BankrollRequest& r) { r.bankrolls = {1000, 1000}; });
    refused([](BankrollRequest& r) { r.target = 0; });
    // maxGames must lie from 1 to kMaxGamesASession.
    refused([](BankrollRequest& r) { r.maxGames = kMaxGamesASession + 1; });
    refused([](BankrollRequest& r) { r.maxGames = 0; });
    refused([](BankrollRequest& r) { r.settings.maxSpins = 0; });
}
