// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/comparison.h"
#include "analysis/comparisonreport.h"
#include "analysis/report.h"
#include "analysis/simulation.h"
#include "analysis/summary.h"

using namespace quintaro;
using namespace quintaro::analysis;

namespace {

// Fills only risk, the two stops, the stake cap and the spin limit; every other field keeps the
// GameSettings default. The spin limit defaults to 100000.
GameSettings settingsOf(RiskMode risk, std::int32_t stopWin, std::int32_t stopLoss, std::int32_t cap,
                        std::int64_t maxSpins = 100000)
{
    GameSettings s;
    s.risk = risk;
    s.stopWin = stopWin;
    s.stopLoss = stopLoss;
    s.stakeCap = cap;
    s.maxSpins = maxSpins;
    return s;
}

// Always runs on two threads. With keep set, the result also holds each game's record, which the
// pairing check needs in order to match game g of a cell with game g of the reference.
SimulationResult simulation(const GameSettings& settings, std::uint64_t games, std::uint64_t seed, bool keep = false)
{
    SimulationRequest r;
    r.settings = settings;
    r.games = games;
    r.seed = seed;
    r.threads = 2;
    r.keepGames = keep;
    return simulate(r);
}

// Leaves the request's reference unset, so referenceCell chooses by its own rule: the base if it
// is in the grid, else the first cell. Like simulation, it uses two threads.
ComparisonRequest grid(const GameSettings& base, std::vector<Axis> axes, std::uint64_t games, std::uint64_t seed)
{
    ComparisonRequest r;
    r.base = base;
    r.axes = std::move(axes);
    r.games = games;
    r.seed = seed;
    r.threads = 2;
    return r;
}

// The summaries are computed once and shared by the text, JSON and CSV writers. Joining all three
// into one string lets a single equality cover every report format.
std::string allReports(const ComparisonResult& result)
{
    const std::vector<Summary> summaries = summarizeCells(result);
    std::string csv;
    writeCellsCsv(result, summaries, [&](std::string_view text) { csv += text; });
    return comparisonText(result, summaries) + comparisonJson(result, summaries) + csv;
}

// A one-cell grid is the simulation of its settings, report for report.
class OneCell : public ::testing::TestWithParam<GameSettings> {};

TEST_P(OneCell, EqualsTheSimulationByteForByte)
{
    const GameSettings& settings = GetParam();
    // The only axis varies the stop loss over the base's own value, so the grid has exactly one
    // cell and it is the base. That is why the reference kind is Base.
    const ComparisonResult compared =
        compare(grid(settings, {{GridParameter::StopLoss, {settings.stopLoss}}}, 2500, 91));
    ASSERT_EQ(compared.cells.size(), 1u);
    EXPECT_EQ(compared.referenceKind, ReferenceKind::Base);
    const SimulationResult alone = simulation(settings, 2500, 91);
    const SimulationResult cell = compared.cellResult(0);
    // Both reports are built from summaries of their own totals, so any difference in the games
    // played or tallied would show in the text or JSON bytes.
    const Summary a = summarize(alone.totals), b = summarize(cell.totals);
    EXPECT_EQ(textReport(cell, b), textReport(alone, a));
    EXPECT_EQ(jsonReport(cell, b), jsonReport(alone, a));
}

// The last setting has both stops at 1 and a limit of 10 spins, so nearly every game ends at once
// or at the limit.
INSTANTIATE_TEST_SUITE_P(Settings, OneCell,
                         ::testing::Values(settingsOf(RiskMode::Basso, 50, 1000, 64),
                                           settingsOf(RiskMode::Alto, 30, 300, 8),
                                           settingsOf(RiskMode::Basso, 200, 5000, 256, 3000),
                                           settingsOf(RiskMode::Alto, 1, 1, 1, 10)));

TEST(Comparison, EveryCellPlaysTheSimulationsGamesOnTheSameSpins)
{
    const GameSettings base = settingsOf(RiskMode::Basso, 50, 1000, 64);
    // A 3×2 grid. The first axis varies slowest: cells 0 and 1 have stop win 20 (alto, then
    // basso), and cell 5 has stop win 120 with basso. The base is stop win 50 (index 1) with basso
    // (index 1), so the reference is 1·2+1 = 3.
    const ComparisonResult compared =
        compare(grid(base,
                     {{GridParameter::StopWin, {20, 50, 120}},
                      {GridParameter::Risk,
                       {static_cast<std::int32_t>(RiskMode::Alto), static_cast<std::int32_t>(RiskMode::Basso)}}},
                     1200, 5));
    ASSERT_EQ(compared.cells.size(), 6u);
    // The reference is the base, stop win 50 with risk basso: the fourth cell.
    EXPECT_EQ(compared.reference, 3u);
    // The reference is simulated alone with its per-game records kept, on the same seed and game
    // count as every cell.
    const SimulationResult reference = simulation(base, 1200, 5, true);
    for (std::size_t c = 0; c < compared.cells.size(); ++c) {
        const ComparisonCell& cell = compared.cells[c];
        const SimulationResult alone = simulation(cell.settings, 1200, 5, true);
        EXPECT_EQ(summarize(cell.totals).histogram.size(), summarize(alone.totals).histogram.size());
        EXPECT_EQ(textReport(compared.cellResult(c), summarize(cell.totals)),
                  textReport(alone, summarize(alone.totals)))
            << c;
        // The pairs are game g of the cell against game g of the reference.
        PairedSums expected;
        // The expected pairing repeats the cell's own sums: for each g, game g of the cell's solo
        // run is paired with game g of the reference's solo run.
        for (std::size_t g = 0; g < alone.games.size(); ++g) expected.add(alone.games[g], reference.games[g]);
        EXPECT_EQ(cell.paired, expected) << c;
    }
    EXPECT_EQ(compared.cells[0].values, (std::vector<std::int32_t>{20, static_cast<std::int32_t>(RiskMode::Alto)}));
    EXPECT_EQ(compared.cells[5].settings.stopWin, 120);
    EXPECT_EQ(compared.cells[5].settings.risk, RiskMode::Basso);
}

TEST(Comparison, AValueListedTwiceGivesTheSameGamesAndADifferenceOfExactlyZero)
{
    const GameSettings base = settingsOf(RiskMode::Basso, 50, 1000, 64);
    // Stop loss 400 is listed twice. The chosen reference equals the base with stop loss 400,
    // which matches both cell 0 and cell 2, and the first match wins.
    ComparisonRequest request = grid(base, {{GridParameter::StopLoss, {400, 1000, 400}}}, 3000, 17);
    request.reference = settingsOf(RiskMode::Basso, 50, 400, 64);
    const ComparisonResult compared = compare(request);
    EXPECT_EQ(compared.reference, 0u);  // the first cell with those rules
    EXPECT_EQ(compared.referenceKind, ReferenceKind::Chosen);
    const std::vector<Summary> s = summarizeCells(compared);
    EXPECT_EQ(textReport(compared.cellResult(0), s[0]), textReport(compared.cellResult(2), s[2]));
    for (const std::size_t c : {0u, 2u}) {
        // Cells 0 and 2 play the reference's exact games, so every paired difference is 0. The
        // mean and both interval ends collapse to exactly zero, not merely near it.
        const Difference d = pairedDifference(compared.cells[c].paired);
        ASSERT_TRUE(d.stopWinShare && d.finalCassa);
        EXPECT_EQ(d.pairs, 3000u);
        for (const Estimate& e : {*d.stopWinShare, *d.finalCassa}) {
            EXPECT_EQ(e.value, 0.0);
            EXPECT_EQ(e.low, 0.0);
            EXPECT_EQ(e.high, 0.0);
        }
    }
    // The other cell does differ, and its interval has a width.
    const Difference other = pairedDifference(compared.cells[1].paired);
    EXPECT_LT(other.finalCassa->low, other.finalCassa->high);
    EXPECT_NE(other.stopWinShare->value, 0.0);
}

// Common spins make the difference of two close settings far less noisy than each cell alone.
TEST(Comparison, PairedIntervalIsNarrowerThanTheUnpairedOne)
{
    const GameSettings base = settingsOf(RiskMode::Basso, 50, 1000, 64);
    // Stop win 50 is the base, so cell 0 is the reference and cell 1's paired sums compare 60
    // against 50.
    const ComparisonResult compared = compare(grid(base, {{GridParameter::StopWin, {50, 60}}}, 4000, 2024));
    const std::vector<Summary> s = summarizeCells(compared);
    const Difference d = pairedDifference(compared.cells[1].paired);
    ASSERT_TRUE(d.finalCassa && d.stopWinShare);

    // The difference of the means is the same paired or not; only its spread differs.
    EXPECT_NEAR(d.finalCassa->value, s[1].finalCassa->value - s[0].finalCassa->value, 1e-9);
    const auto half = [](const Estimate& e) { return (e.high - e.low) / 2; };
    // The unpaired half-width treats the two cells as independent: the square root of the sum of
    // their squared half-widths. The paired interval must be under half of that.
    const double unpairedCassa = std::hypot(half(*s[0].finalCassa), half(*s[1].finalCassa));
    EXPECT_LT(half(*d.finalCassa), 0.5 * unpairedCassa);

    // outcomes[0] is the stop-win share, the "vinta" outcome. The unpaired half-width is the
    // normal binomial one, with 4000 games in each cell.
    const double p0 = s[0].outcomes[0].share, p1 = s[1].outcomes[0].share;
    EXPECT_NEAR(d.stopWinShare->value, p1 - p0, 1e-12);
    const double unpairedWin = kZ95 * std::sqrt(p0 * (1 - p0) / 4000 + p1 * (1 - p1) / 4000);
    EXPECT_LT(half(*d.stopWinShare), 0.5 * unpairedWin);
    EXPECT_GT(half(*d.stopWinShare), 0.0);
}

TEST(Comparison, PairedDifferenceOfAFixedCase)
{
    // Differences 2, 0, -1, 3: mean 1, sample variance 10/3.
    GameRecord ref(1, 0, 0, 0, 0, 1, Outcome::Persa);
    PairedSums sums;
    for (const std::int64_t cassa : {2, 0, -1, 3}) {
        // Only the cassas 2 and 3 are wins, so the stop-win differences against the lost reference
        // are 1, 0, 0, 1. That gives mean 0.5 and sample variance 1/3.
        GameRecord cell(1, cassa, 0, 0, 0, 1, cassa > 0 ? Outcome::Vinta : Outcome::Persa);
        sums.add(cell, ref);
    }
    const Difference d = pairedDifference(sums);
    EXPECT_DOUBLE_EQ(d.finalCassa->value, 1.0);
    // Half-width is z·sqrt(variance/n) with n = 4. The deviations 1, −1, −2, 2 have a third moment
    // of zero, so no skew shift is added to either end.
    EXPECT_NEAR(d.finalCassa->high - 1.0, kZ95 * std::sqrt(10.0 / 3.0 / 4.0), 1e-12);
    EXPECT_DOUBLE_EQ(d.stopWinShare->value, 0.5);  // two of four won where the reference lost
    EXPECT_NEAR(d.stopWinShare->high - 0.5, kZ95 * std::sqrt(1.0 / 3.0 / 4.0), 1e-12);
    // One pair has a mean but no interval.
    PairedSums one;
    one.add(GameRecord(1, 5, 0, 0, 0, 1, Outcome::Limite), ref);
    EXPECT_DOUBLE_EQ(pairedDifference(one).finalCassa->value, 5.0);
    EXPECT_TRUE(std::isnan(pairedDifference(one).finalCassa->low));
    EXPECT_FALSE(pairedDifference(PairedSums{}).finalCassa);
}

// A skewed difference (three small gains, one large loss) stretches the interval toward its long
// tail by m3 (1 + 2z²) / (6 s² n); the other end stays the plain one, and a symmetric sample (above) is not stretched.
TEST(Comparison, SkewedDifferencesMoveTheIntervalTowardTheirTail)
{
    GameRecord ref(1, 0, 0, 0, 0, 1, Outcome::Persa);
    PairedSums sums;
    // Sample variance (3·9 + 81)/3 = 36, so s = 3 and the plain half-width is z·3. The third
    // moment is taken over n, not n−1.
    for (const std::int64_t cassa : {3, 3, 3, -9}) sums.add(GameRecord(1, cassa, 0, 0, 0, 1, Outcome::Persa), ref);
    // Mean 0, sample variance 36, third central moment (27 + 27 + 27 - 729) / 4 = -162.
    const Difference d = pairedDifference(sums);
    // The shift is negative because the long tail is the −9 loss. Only the low end moves down; the
    // high end stays the plain z·3.
    const double shift = -162.0 * (1 + 2 * kZ95 * kZ95) / (6 * 36.0 * 4);
    EXPECT_DOUBLE_EQ(d.finalCassa->value, 0.0);
    EXPECT_NEAR(d.finalCassa->low, -kZ95 * 3.0 + shift, 1e-12);
    EXPECT_NEAR(d.finalCassa->high, kZ95 * 3.0, 1e-12);
    // The same through the stop-win share: won in the cell once, lost in it three times where the reference won.
    PairedSums wins;
    // Only the first pair differs in stop-win terms (cell won, reference lost, difference 1).
    // Sample variance: (0.5625 + 3·0.0625)/3 = 0.25. Third moment: (0.421875 − 3·0.015625)/4 =
    // 3/32, positive, so only the high end is stretched.
    const GameRecord won(1, 1, 0, 0, 0, 1, Outcome::Vinta), lost(1, -1, 0, 0, 0, 1, Outcome::Persa);
    wins.add(won, lost);
    for (int i = 0; i < 3; ++i) wins.add(lost, lost);
    // Differences 1, 0, 0, 0: mean 1/4, variance 1/4, third central moment 3/32.
    const Difference w = pairedDifference(wins);
    const double half = kZ95 * std::sqrt(0.25 / 4);
    EXPECT_NEAR(w.stopWinShare->low, 0.25 - half, 1e-12);
    EXPECT_NEAR(w.stopWinShare->high, 0.25 + half + (3.0 / 32) * (1 + 2 * kZ95 * kZ95) / (6 * 0.25 * 4), 1e-12);
}

// From 4 threads on, a team of threads adds the games to shares of the cells.
TEST(Comparison, SameBytesOnAnyThreadCount)
{
    // A 3×4 grid of 12 cells. The single-thread reports are the baseline, and thread counts 4 and
    // 7 take the team path.
    ComparisonRequest request =
        grid(settingsOf(RiskMode::Alto, 50, 1000, 64),
             {{GridParameter::StopWin, {10, 40, 90}}, {GridParameter::StakeCap, {4, 16, 64, 256}}}, 1700, 8);
    request.threads = 1;
    const std::string one = allReports(compare(request));
    for (const unsigned threads : {2u, 3u, 4u, 7u}) {
        request.threads = threads;
        EXPECT_EQ(allReports(compare(request)), one) << threads;
    }
}

TEST(Comparison, GamesLongerThanTheSharedBufferReadOnFromTheStream)
{
    // No stop can be reached: every game runs to its limit, past the buffered spins.
    const GameSettings base = settingsOf(RiskMode::Alto, 2'000'000'000, 2'000'000'000, 1, 1'100'000);
    const ComparisonResult compared = compare(grid(base, {{GridParameter::StakeCap, {1, 2}}}, 2, 3));
    for (std::size_t c = 0; c < 2; ++c) {
        const SimulationResult alone = simulation(compared.cells[c].settings, 2, 3);
        EXPECT_EQ(jsonReport(compared.cellResult(c), summarize(compared.cells[c].totals)),
                  jsonReport(alone, summarize(alone.totals)));
    }
}

TEST(Comparison, AStopKeepsTheFirstGamesOfEveryCell)
{
    const GameSettings base = settingsOf(RiskMode::Basso, 50, 1000, 64);
    std::stop_source stop;
    ComparisonRequest request = grid(base, {{GridParameter::StopLoss, {500, 1000, 3000}}}, 200'000, 4);
    // Stopped once several units' worth of games are played: whatever two threads still hold,
    // the first units are whole.
    const ComparisonResult compared = compare(request, stop.get_token(), [&](const Progress& p) {
        if (p.gamesDone >= 10'000) stop.request_stop();
    });
    ASSERT_TRUE(compared.interrupted);
    ASSERT_GT(compared.gamesDone, 0u);
    ASSERT_LT(compared.gamesDone, 200'000u);
    for (std::size_t c = 0; c < compared.cells.size(); ++c) {
        // Every cell holds exactly gamesDone games and pairs. An interruption never leaves cells
        // at different counts.
        EXPECT_EQ(compared.cells[c].totals.games(), compared.gamesDone);
        EXPECT_EQ(compared.cells[c].paired.pairs, compared.gamesDone);
        const SimulationResult alone = simulation(compared.cells[c].settings, compared.gamesDone, 4);
        SimulationResult cell = compared.cellResult(c);
        // The interrupted flag and the requested game count are the only ways this result differs
        // from an uninterrupted run of gamesDone games, so both are reset before the text
        // comparison.
        cell.interrupted = false;
        cell.request.games = compared.gamesDone;
        EXPECT_EQ(textReport(cell, summarize(cell.totals)), textReport(alone, summarize(alone.totals)));
    }
}

TEST(Comparison, ReferenceIsTheBaseWhenInTheGridElseTheFirstCell)
{
    const GameSettings base = settingsOf(RiskMode::Basso, 50, 1000, 64);
    // With stop win {10, 50}, the base's 50 sits at index 1. With {10, 20} the base is absent, so
    // the first cell is used. In the 2×2 grid, stop win 20 (index 1) with stop loss 100 (index 0)
    // is cell 1·2+0 = 2.
    EXPECT_EQ(referenceCell(grid(base, {{GridParameter::StopWin, {10, 50}}}, 1, 0)),
              std::make_pair(std::size_t{1}, ReferenceKind::Base));
    EXPECT_EQ(referenceCell(grid(base, {{GridParameter::StopWin, {10, 20}}}, 1, 0)),
              std::make_pair(std::size_t{0}, ReferenceKind::FirstCell));
    ComparisonRequest chosen =
        grid(base, {{GridParameter::StopWin, {10, 20}}, {GridParameter::StopLoss, {100, 200}}}, 1, 0);
    chosen.reference = settingsOf(RiskMode::Basso, 20, 100, 64);
    EXPECT_EQ(referenceCell(chosen), std::make_pair(std::size_t{2}, ReferenceKind::Chosen));
    chosen.reference = settingsOf(RiskMode::Alto, 20, 100, 64);
    // Risk alto is not in any cell of this grid, so the chosen reference matches nothing and
    // referenceCell throws.
    EXPECT_THROW(referenceCell(chosen), std::invalid_argument);
}

struct AxisCase {
    const char* text;
    // An empty list marks text that parseVary must refuse. In that case problem must appear in the
    // exception's message.
    std::vector<std::int32_t> values;  // empty: refused
    const char* problem = "";          // a part of the message
};

class AxisText : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisText, ReadsOrRefusesWithAClearMessage)
{
    const AxisCase& c = GetParam();
    if (c.values.empty()) {
        try {
            parseVary(c.text);
            FAIL() << c.text << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        return;
    }
    // For accepted text, the values come out in the order written, duplicates kept.
    EXPECT_EQ(parseVary(c.text).values, c.values);
}

// Risk values are stored in an axis as the integer form of RiskMode.
const std::int32_t kAlto = static_cast<std::int32_t>(RiskMode::Alto);
const std::int32_t kBasso = static_cast<std::int32_t>(RiskMode::Basso);

// Ranges include their start and stop at the last step not past the end. The "$10" case shows a $
// prefix read as hexadecimal, giving 16. 1:20000:1 and 1:2147483647:1 are refused with different
// messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, AxisText,
    ::testing::Values(
        AxisCase{"stop-win=10:50:10", {10, 20, 30, 40, 50}},
        AxisCase{"stop-win=10:45:10", {10, 20, 30, 40}},  // the end need not be on a step
        AxisCase{"stop-loss=7:7:1", {7}}, AxisCase{"max-stake=16,4,16", {16, 4, 16}},
        AxisCase{"max-stake=$10", {16}},  // integers as the settings file reads them
        AxisCase{"risk=alto,basso", {kAlto, kBasso}}, AxisCase{"risk=basso", {kBasso}},
        AxisCase{"stop-win=", {}, "vuole dei valori"}, AxisCase{"stop-win=200:10:10", {}, "all'indietro"},
        AxisCase{"stop-win=10:200:0", {}, "passo"}, AxisCase{"stop-win=10:200:-5", {}, "passo"},
        AxisCase{"stop-win=0:200:10", {}, "maggiori di 0"}, AxisCase{"stop-win=1:20000:1", {}, "20000 valori"},
        AxisCase{"stop-win=1:2147483647:1", {}, "celle possibili"}, AxisCase{"stop-win=10:200", {}, "DA:A:PASSO"},
        AxisCase{"stop-win=10:x:5", {}, "\"x\""}, AxisCase{"stop-loss=100,,300", {}, "valore vuoto"},
        AxisCase{"stop-loss=100,-3", {}, "maggiori di 0"}, AxisCase{"stop-loss=9999999999", {}, "fino a 2147483647"},
        AxisCase{"risk=alto:basso:1", {}, "elenco"}, AxisCase{"risk=medio", {}, "alto o basso"},
        AxisCase{"stake=1,2", {}, "parametro sconosciuto"}, AxisCase{"stop-win", {}, "PARAMETRO=VALORI"}));

TEST(Comparison, GridsThatAreRefused)
{
    // Value counts: 10 stop wins, 10 stop losses, 10 stakes, 2 risks.
    const Axis wins = parseVary("stop-win=10:100:10");
    const Axis losses = parseVary("stop-loss=100:1000:100");
    const Axis stakes = parseVary("max-stake=2:20:2");
    const Axis risks = parseVary("risk=alto,basso");
    const struct {
        std::vector<Axis> axes;
        const char* problem;
    } refused[] = {
        {{}, "nessun parametro"},
        {{wins, wins}, "stop-win varia due volte"},
        {{wins, losses, stakes}, "al più due"},
        {{parseVary("stop-win=1:101:1"), parseVary("stop-loss=1:100:1")}, "più di 10000 celle"},
        {{Axis{GridParameter::StopWin, {}}}, "senza valori"},
    };
    for (const auto& r : refused) {
        try {
            // checkGrid must throw invalid_argument whose message contains the listed text; a grid
            // it accepts is recorded as a failure.
            checkGrid(r.axes);
            ADD_FAILURE() << r.problem;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(r.problem), std::string::npos) << e.what();
        }
    }
    // Three numeric axes are refused, yet stop win and stop loss with risk are accepted: 10·10·2 =
    // 200 cells. 101·100 = 10100 cells is over the limit, while 100·100 is exactly 10000 and
    // accepted.
    EXPECT_NO_THROW(checkGrid({wins, losses, risks}));
    EXPECT_EQ(cellCount({wins, losses, risks}), 200u);
    EXPECT_NO_THROW(checkGrid({parseVary("stop-win=1:100:1"), parseVary("stop-loss=1:100:1")}));  // exactly 10000
}

TEST(ComparisonReports, CsvHasOneLineACellWithTheHeadersColumns)
{
    // A 2×2 grid with stop win as the outer axis, so cell c has stop win 30 for c < 2 and alto for
    // even c. The base, stop win 50 with basso, is cell 3 and the reference.
    const ComparisonResult compared =
        compare(grid(settingsOf(RiskMode::Basso, 50, 1000, 64),
                     {{GridParameter::StopWin, {30, 50}}, {GridParameter::Risk, {kAlto, kBasso}}}, 300, 12));
    const std::vector<Summary> summaries = summarizeCells(compared);
    std::string csv;
    writeCellsCsv(compared, summaries, [&](std::string_view text) { csv += text; });
    std::vector<std::string> lines;
    // Each line must end with CR LF. A trailing piece without one fails the test instead of being
    // taken as a line.
    for (std::size_t from = 0; from < csv.size();) {
        const std::size_t end = csv.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(csv.substr(from, end - from));
        from = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], kCellsCsvHeader);
    const auto fields = [](const std::string& line) {
        // Starting with one empty field and opening a new one at each ';' keeps empty fields, so n
        // separators always give n+1 fields.
        std::vector<std::string> out(1);
        for (const char ch : line) {
            if (ch == ';')
                out.emplace_back();
            else
                out.back() += ch;
        }
        return out;
    };
    const std::size_t columns = fields(lines[0]).size();
    for (std::size_t c = 0; c < 4; ++c) {
        const std::vector<std::string> f = fields(lines[c + 1]);
        ASSERT_EQ(f.size(), columns) << lines[c + 1];
        // Column 0 holds stop win, 3 the risk name, 5 the game count, and the last column whether
        // the cell is the reference.
        EXPECT_EQ(f[0], c < 2 ? "30" : "50");
        EXPECT_EQ(f[3], c % 2 == 0 ? "alto" : "basso");
        EXPECT_EQ(f[5], "300");
        EXPECT_EQ(f.back(), c == 3 ? "sì" : "no");
        // The reference's differences to itself are zero; shares are written with a comma.
        if (c == 3) {
            // Column 22 holds a difference of the reference to itself, written as zero with a
            // decimal comma and six digits.
            EXPECT_EQ(f[22], "0,000000");
        }
        EXPECT_NE(f[9].find(','), std::string::npos);
    }
    // The JSON is an array with one object per cell, in the same order as the CSV lines.
    const nlohmann::json json = nlohmann::json::parse(comparisonJson(compared, summaries));
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[2]["varied"], nlohmann::json::parse(R"({"stop_win": 50, "risk": "alto"})"));
    EXPECT_EQ(json[3]["reference"], true);
    EXPECT_EQ(json[3]["difference"]["final_cassa"]["high"], 0.0);
    EXPECT_EQ(json[1]["outcomes"]["vinta"]["count"], summaries[1].outcomes[0].count);
    EXPECT_EQ(json[1]["parameters"]["stop_win"], 30);
}

}  // namespace
