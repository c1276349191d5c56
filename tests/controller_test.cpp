// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;

namespace {

class ControllerTest : public ::testing::Test {
protected:
    void start(std::vector<int> spins = {})
    {
        writeBytes(dir / "Quintaro.ini", "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
        game = std::make_unique<GameController>(
            view, std::make_unique<FixedSpins>(std::move(spins), &reseeds),
            GamePaths{dir / "Quintaro.ini", dir / "permanenze", dir / "report.txt", dir.path()});
        game->startUp(RiskMode::Basso);
    }
    void play(const std::vector<int>& numbers)
    {
        for (int n : numbers) game->processSpin(n);
    }

    TempDir dir;
    FakeView view;
    int reseeds = 0;
    std::unique_ptr<GameController> game;
};

TEST_F(ControllerTest, StartUpRefreshesOnceWithAnEmptyGame)
{
    start();
    const AttackEngine& e = game->engine();
    EXPECT_EQ(view.figureRefreshes, 1);
    EXPECT_EQ(view.parameterRefreshes, 1);
    EXPECT_EQ(e.previousNumber, -1);
    EXPECT_EQ(e.stake, 0);
    EXPECT_EQ(e.riskMode, RiskMode::Basso);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.countdowns, 0);
    EXPECT_TRUE(game->importFileName().empty());
}

TEST_F(ControllerTest, SpinPipelineCountsListsAndRefreshes)
{
    start();
    play({7, 7, 12, 7});
    const AttackEngine& e = game->engine();
    EXPECT_EQ(e.spinCount, 4);
    EXPECT_EQ(e.cassa, 34);
    EXPECT_EQ(game->history().count(), 4u);
    EXPECT_EQ(game->history().entry(0), entryText(7));
    EXPECT_EQ(view.figureRefreshes, 1 + 4);
    // The view is handed the game as it stands, not a copy made before the spin.
    EXPECT_EQ(view.shownGame.figures(), e.figures());
    EXPECT_EQ(view.shownGame.partialLoss, e.partialLoss);
    EXPECT_EQ(view.shownGame.previousNumber, 7);
    EXPECT_EQ(view.shownGame.betListText(), e.betListText());
    EXPECT_EQ(view.shownRisk, RiskMode::Basso);
}

TEST_F(ControllerTest, NumbersOffTheWheelNeverReachTheGame)
{
    start();
    play({37, -1, 1000});
    EXPECT_EQ(game->engine().spinCount, 0);
    EXPECT_TRUE(game->history().empty());
    EXPECT_EQ(view.figureRefreshes, 1);
}

TEST_F(ControllerTest, ManualFieldTakesOnlyAWheelNumberReadUnstripped)
{
    start();
    struct Case {
        const char* text;
        bool played;
    };
    const Case cases[] = {{"37", false}, {"-1", false}, {"cinque", false}, {"", false},
                          {" 5", true},  {"5 ", false}, {"0", true},       {"36", true}};
    std::int64_t spins = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(game->manualEntry(c.text), c.played) << '"' << c.text << '"';
        spins += c.played;
        EXPECT_EQ(game->engine().spinCount, spins) << '"' << c.text << '"';
    }
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ControllerTest, UndoWithOneSpinClearsTheGame)
{
    start();
    play({9});
    game->undo();
    EXPECT_EQ(game->engine().spinCount, 0);
    EXPECT_TRUE(game->history().empty());
    EXPECT_TRUE(game->engine().betList.empty());
}

TEST_F(ControllerTest, UndoAfterARepeatDropsThePair)
{
    start();
    play({4, 9, 9});
    game->undo();
    EXPECT_EQ(game->engine().spinCount, 2);
    EXPECT_TRUE(game->engine().betList.empty());
    ASSERT_EQ(game->history().count(), 2u);
    EXPECT_EQ(game->history().entry(0), entryText(9));
    EXPECT_EQ(game->history().entry(1), entryText(4));
}

TEST_F(ControllerTest, UndoDoesNotPairTheUndoneSpinWithTheFirstReplayed)
{
    start();
    play({9, 4, 9});
    game->undo();
    const AttackEngine& e = game->engine();
    EXPECT_EQ(e.spinCount, 2);
    EXPECT_TRUE(e.betList.empty());
    EXPECT_EQ(e.cassa, 0);
    EXPECT_EQ(e.previousNumber, 4);
}

TEST_F(ControllerTest, UndoOnAnEmptyHistoryDoesNothing)
{
    start();
    game->undo();
    EXPECT_EQ(view.figureRefreshes, 1);
}

TEST_F(ControllerTest, ResetKeepsThePreviousNumber)
{
    start();
    play({3, 5});
    game->reset();
    EXPECT_EQ(game->engine().spinCount, 0);
    EXPECT_TRUE(game->history().empty());
    play({5});
    EXPECT_EQ(game->engine().betListText(), "5");
}

TEST_F(ControllerTest, StopWinAndStopLossStopPlayAndReseed)
{
    start();
    game->engine().stopWin = 30;
    play({7, 7, 12});
    EXPECT_TRUE(view.messages.empty());
    const int stopsBefore = view.stops;
    play({7});  // cassa 34
    ASSERT_EQ(view.messages, std::vector<std::string>{"Hai Vinto"});
    EXPECT_EQ(view.stops, stopsBefore + 1);
    EXPECT_EQ(reseeds, 2);  // start-up and the win
    EXPECT_TRUE(view.noticeWon);
    // Still won: the next spin stops play and reseeds again, and says so in the
    // notice rather than in a box that would take the keys typed for the spin after.
    play({1});
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.stops, stopsBefore + 2);
    EXPECT_EQ(reseeds, 3);
    EXPECT_TRUE(view.noticeWon);
    EXPECT_FALSE(view.noticeLost);

    game->reset();
    EXPECT_FALSE(view.noticeWon);
    game->engine().stopLoss = 1;
    play({2, 2, 3});  // cassa -1
    EXPECT_EQ(view.messages.back(), "Hai perso");
    EXPECT_TRUE(view.noticeLost);
}

// The box comes on the spin that reaches a stop, and again only once the game has left
// the stop and reached it anew; every spin while it holds is played and noticed.
TEST_F(ControllerTest, AStopIsToldOnceEachTimeItIsReached)
{
    start();
    game->engine().stopLoss = 2;
    play({2, 2, 3});  // cassa -1
    EXPECT_TRUE(view.messages.empty());
    play({4});  // -2: reached
    EXPECT_EQ(view.messages, std::vector<std::string>{"Hai perso"});
    const std::vector<int> typed = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    play(typed);
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(view.noticeLost);
    ASSERT_EQ(game->engine().spinCount, 14);
    for (std::size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(game->history().entry(typed.size() - 1 - i), entryText(typed[i])) << i;
    // Out of the stop by undoing back to -1, then into it again.
    for (int i = 0; i < 11; ++i) game->undo();
    EXPECT_EQ(game->engine().cassa, -1);
    EXPECT_FALSE(view.noticeLost);
    play({20});
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Hai perso", "Hai perso"}));
}

TEST_F(ControllerTest, NewBetStopsAutomaticPlayOnlyWhenTicked)
{
    start();
    view.stopAtBet = false;
    play({8, 8});
    EXPECT_EQ(view.stops, 0);
    view.stopAtBet = true;
    play({6, 6});
    EXPECT_EQ(view.stops, 1);
    EXPECT_EQ(game->engine().betListText(), "8-6");
}

TEST_F(ControllerTest, RandomStepsDrawFromTheGenerator)
{
    start({3, 3, 21});
    game->step();
    game->step();
    game->step();
    EXPECT_EQ(game->engine().spinCount, 3);
    EXPECT_EQ(game->engine().betListText(), "3");
    EXPECT_EQ(game->history().entry(0), entryText(21));
}

TEST_F(ControllerTest, RandomTurboOnAFreshGameOnlyCounts)
{
    start(std::vector<int>(kRandomTurboSpins, 5));  // nothing but repeats
    game->turboRandom();
    const AttackEngine& e = game->engine();
    EXPECT_EQ(e.spinCount, 50001);
    EXPECT_EQ(e.cassa, 0);
    EXPECT_TRUE(e.betList.empty());  // no number is listed by a turbo run
    EXPECT_EQ(e.previousNumber, -1);
    EXPECT_TRUE(game->history().empty());
    EXPECT_EQ(e.highestStake, 0);
    EXPECT_EQ(view.figureRefreshes, 2);
    EXPECT_EQ(view.historyVisibility, (std::vector<bool>{false, true}));
}

TEST_F(ControllerTest, RandomTurboPlaysListedNumbersUntilTheyExpire)
{
    start(std::vector<int>(kRandomTurboSpins, 1));
    play({17, 17});
    game->turboRandom();
    const AttackEngine& e = game->engine();
    EXPECT_EQ(e.spinCount, 2 + 50001);
    EXPECT_EQ(e.cassa, -36);  // 36 losing spins at a stake of 1
    EXPECT_TRUE(e.betList.empty());
    EXPECT_EQ(e.stake, 2);
    EXPECT_EQ(e.highestStake, 0);
    EXPECT_EQ(e.previousNumber, 17);
    EXPECT_EQ(game->history().count(), 2u);
}

TEST_F(ControllerTest, UndoAfterARandomTurboForgetsItsSpins)
{
    start(std::vector<int>(kRandomTurboSpins, 1));
    play({17, 17, 30});
    game->turboRandom();
    game->undo();
    EXPECT_EQ(game->engine().spinCount, 2);
    EXPECT_EQ(game->engine().betListText(), "17");
    EXPECT_EQ(game->engine().cassa, 0);
}

TEST_F(ControllerTest, FileTurboWithoutAnImportSaysSo)
{
    start();
    try {
        game->turboFile();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Nessun file importato"), std::string::npos);
    }
    EXPECT_EQ(view.historyVisibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(view.figureRefreshes, 1);
}

}  // namespace

namespace {

// A game that passes the stop win of 50 on its eighth spin and has nothing
// listed after it: 5 and then 7 are each listed and hit once, the balance at 68.
std::vector<int> winningStart() { return {5, 5, 8, 5, 7, 7, 8, 7}; }

TEST_F(ControllerTest, UndoShowsOneStopMessageForTheStateItReaches)
{
    struct Case {
        const char* name;
        std::vector<int> spins;
        std::vector<std::string> messages;
        bool won;
    };
    std::vector<Case> cases;
    {
        // 20 spins, past the stop win from the eighth to the end: 12 replayed spins would each say so.
        std::vector<int> spins = winningStart();
        for (int n = 10; n < 22; ++n) spins.push_back(n);
        // Won before the undo too: the stop is not reached anew, only noticed.
        cases.push_back({"still won", spins, {}, true});
    }
    {
        // Past the stop win for a while, then 9 is listed and loses until the balance is under it.
        std::vector<int> spins = winningStart();
        spins.push_back(9);
        spins.push_back(9);
        for (int i = 0; i < 36; ++i) spins.push_back(10 + i % 20);
        cases.push_back({"won on the way only", spins, {}, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView{};
        start();
        for (int n : c.spins) game->processSpin(n);
        ASSERT_EQ(game->engine().spinCount, static_cast<std::int64_t>(c.spins.size()));
        ASSERT_EQ(game->engine().highestCassa, 68);
        view.messages.clear();
        const int refreshes = view.figureRefreshes;
        const int seeds = reseeds;
        game->undo();
        EXPECT_EQ(view.messages, c.messages);
        EXPECT_EQ(view.figureRefreshes, refreshes + 1);
        EXPECT_EQ(reseeds - seeds, c.won ? 1 : 0);
        EXPECT_EQ(view.noticeWon, c.won);
        EXPECT_EQ(game->engine().spinCount, static_cast<std::int64_t>(c.spins.size()) - 1);
        EXPECT_EQ(game->history().count(), c.spins.size() - 1);
        EXPECT_EQ(game->engine().isWon(), c.won);
    }
}

}  // namespace
