// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/attack.h"
#include "fake_view.h"
#include "files/spinlist.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;

namespace {

// One shown spin as the caller plays it.
void play(AttackEngine& engine, int n)
{
    // Settling runs before selection, so the number just spun is paid or charged against the list
    // as it stood before it, and a repeat listed by this spin is first staked on the next one.
    engine.currentNumber = n;
    ++engine.spinCount;
    engine.settleSpin();
    engine.selectNumbers();
}

void play(AttackEngine& engine, std::initializer_list<int> numbers)
{
    for (int n : numbers) play(engine, n);
}

// Runs each test below once per risk mode, since the behaviour checked there must not depend on
// the mode.
class BothRiskModes : public ::testing::TestWithParam<RiskMode> {};

TEST_P(BothRiskModes, RepeatIsListedThenPaid)
{
    AttackEngine engine;
    engine.riskMode = GetParam();
    // The second 7 repeats the first, so 7 is listed at a stake of 1; the first 7 was never
    // staked, so nothing is charged yet.
    play(engine, {7, 7});
    ASSERT_EQ(engine.betListText(), "7");
    EXPECT_EQ(engine.stake, 1);

    // A miss charges the one chip to both the balance and the partial loss and ages the entry by
    // one.
    play(engine, 12);
    EXPECT_EQ(engine.cassa, -1);
    EXPECT_EQ(engine.partialLoss, -1);
    ASSERT_EQ(engine.betList.size(), 1u);
    EXPECT_EQ(engine.betList[0].age, 1);

    // A hit costs the chip again and pays 36: -1 - 1 + 36 = 34; the partial loss goes back to 0
    // and the entry leaves the list.
    play(engine, 7);
    EXPECT_EQ(engine.cassa, 34);
    EXPECT_EQ(engine.partialLoss, 0);
    EXPECT_TRUE(engine.betList.empty());
    EXPECT_EQ(engine.highestCassa, 34);
    EXPECT_EQ(engine.lowestCassa, -1);
    EXPECT_EQ(engine.spinCount, 4);
}

TEST_P(BothRiskModes, EntryExpiresAfter36LosingSpins)
{
    AttackEngine engine;
    engine.riskMode = GetParam();
    // After 5, 5 the list holds only 5; the alternating 1 and 2 never repeat, so no other number
    // gets listed and every spin costs exactly one chip.
    play(engine, {5, 5});
    // 36 spins that neither hit 5 nor repeat.
    for (int i = 0; i < 35; ++i) play(engine, i % 2 == 0 ? 1 : 2);
    EXPECT_EQ(engine.cassa, -35);
    EXPECT_EQ(engine.stake, 1);
    ASSERT_EQ(engine.betList.size(), 1u);
    EXPECT_EQ(engine.betList[0].age, 35);

    // The 36th losing spin takes the balance to -36, drops the entry, and the stake worked out
    // after the charge rises to 2.
    play(engine, 3);
    EXPECT_EQ(engine.cassa, -36);
    EXPECT_TRUE(engine.betList.empty());
    EXPECT_EQ(engine.stake, 2);
}

// The name function gives each instance a readable suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Modes, BothRiskModes, ::testing::Values(RiskMode::Alto, RiskMode::Basso),
                         [](const auto& mode) { return mode.param == RiskMode::Alto ? "Alto" : "Basso"; });

TEST(EngineTest, StakeFollowsTheDeficitOfTheChosenMode)
{
    struct Case {
        RiskMode mode;
        std::int64_t cassa;
        std::int64_t partialLoss;
        std::int32_t cap;
        std::int32_t stake;
    };
    // Basso follows the balance and Alto the partial loss, as 1 plus each full 36 chips of
    // deficit: -35 gives 1, -36 gives 2, -72 gives 3, -100 gives 3; Alto with a partial loss of
    // -40 gives 2 whatever the balance. A surplus of 500 still gives 1, and -36000 would give 1001
    // but is held to the cap of 64 or 5.
    const Case cases[] = {
        {RiskMode::Basso, 0, 0, 64, 1},      {RiskMode::Alto, 0, 0, 64, 1},        {RiskMode::Alto, 0, -40, 64, 2},
        {RiskMode::Basso, -100, -40, 64, 3}, {RiskMode::Alto, -100, -40, 64, 2},   {RiskMode::Basso, -35, 0, 64, 1},
        {RiskMode::Basso, -36, 0, 64, 2},    {RiskMode::Basso, -71, 0, 64, 2},     {RiskMode::Basso, -72, 0, 64, 3},
        {RiskMode::Basso, 500, 0, 64, 1},    {RiskMode::Basso, -36000, 0, 64, 64}, {RiskMode::Basso, -36000, 0, 5, 5},
    };
    for (const Case& c : cases) {
        // No entries are listed, so the spin charges nothing and the balance stays put.
        AttackEngine engine;  // empty list: only the stake and the extremes move
        engine.riskMode = c.mode;
        engine.cassa = c.cassa;
        engine.partialLoss = c.partialLoss;
        engine.stakeCap = c.cap;
        engine.settleSpin();
        EXPECT_EQ(engine.stake, c.stake) << c.cassa << ' ' << c.partialLoss << ' ' << c.cap;
        EXPECT_EQ(engine.highestStake, c.stake);
        EXPECT_EQ(engine.cassa, c.cassa);
        EXPECT_EQ(engine.lowestCassa, std::min<std::int64_t>(0, c.cassa));
        EXPECT_EQ(engine.highestCassa, std::max<std::int64_t>(0, c.cassa));
    }
}

TEST(EngineTest, HitKeepsTheRemainderOfAPartialLoss)
{
    AttackEngine engine;
    engine.riskMode = RiskMode::Alto;
    engine.betList.push_back({9, 3});
    engine.stake = 2;
    engine.partialLoss = -100;
    engine.cassa = -100;
    engine.currentNumber = 9;
    // A hit at a stake of 2 pays 72: the partial loss goes -100 - 2 + 72 = -30, and the balance
    // the same.
    engine.settleSpin();
    EXPECT_EQ(engine.partialLoss, -100 - 2 + 72);
    EXPECT_EQ(engine.cassa, -30);

    engine.betList.push_back({9, 0});
    engine.stake = 1;
    engine.partialLoss = -10;
    // -10 - 1 + 36 = 25 would leave the partial loss positive, so it is set to 0 instead.
    engine.settleSpin();
    EXPECT_EQ(engine.partialLoss, 0);  // lifted above zero, so reset
}

TEST(EngineTest, OnlyTheHitEntryIsPaidAndTheOtherKeepsItsAge)
{
    AttackEngine engine;
    // 17, 17 lists 17; each 4 then costs 1, and the second 4 also lists 4, giving "17-4" at a
    // balance of -2.
    play(engine, {17, 17, 4, 4});
    ASSERT_EQ(engine.betListText(), "17-4");
    const int ageOf17 = engine.betList[0].age;
    // Both entries are staked on the hit spin, but only the hit one is paid; that 4 repeats the
    // previous 4, so it is listed again with age 0.
    play(engine, 4);  // hit: 4 paid, removed and listed again, 17 not aged
    ASSERT_EQ(engine.betListText(), "17-4");
    EXPECT_EQ(engine.betList[0].age, ageOf17);
    EXPECT_EQ(engine.betList[1].age, 0);
    // 17 alone cost 1 on each of the two 4s before; then two chips out, 36 back.
    EXPECT_EQ(engine.cassa, -2 - 2 + 36);
}

TEST(EngineTest, ResetKeepsPreviousNumberModeAndSettings)
{
    SpinHistory history;
    AttackEngine engine(&history);
    engine.riskMode = RiskMode::Alto;
    engine.stopWin = 7;
    // The history entry is added by hand because the local play helper never writes to the
    // history; it shows that resetGame empties the attached history.
    history.addToHistory(9);
    play(engine, {9, 9, 1});
    engine.resetGame();
    EXPECT_EQ(engine.cassa, 0);
    EXPECT_EQ(engine.spinCount, 0);
    EXPECT_EQ(engine.highestStake, 0);
    EXPECT_TRUE(engine.betList.empty());
    EXPECT_TRUE(history.empty());
    // The last spin, 1, stays as the previous number, so the 1 played after the reset counts as a
    // repeat.
    EXPECT_EQ(engine.previousNumber, 1);
    EXPECT_EQ(engine.riskMode, RiskMode::Alto);
    EXPECT_EQ(engine.stopWin, 7);
    play(engine, 1);  // still pairs with the spin before the reset
    EXPECT_EQ(engine.betListText(), "1");
}

// Every field of the game, so that a field copied or cleared by hand and missed shows.
std::string describe(const GameState& g)
{
    std::string text;
    // All figures widened to 64 bits so one loop prints them in a fixed order.
    const std::int64_t figures[] = {g.currentNumber, g.previousNumber, g.spinCount,    g.cassa,       g.partialLoss,
                                    g.stake,         g.lowestCassa,    g.highestCassa, g.highestStake};
    for (const std::int64_t figure : figures) text += std::to_string(figure) + ' ';
    // Entries are printed in list order with their ages, so a list copied out of order or with
    // wrong ages also shows as a difference.
    for (const BetEntry& entry : g.betList)
        text += std::to_string(entry.number) + '/' + std::to_string(entry.age) + ' ';
    return text;
}

TEST(EngineTest, ContinueFromTakesTheWholeGameAndResetClearsAllButTheNumbers)
{
    SpinHistory history;
    AttackEngine source;
    source.riskMode = RiskMode::Alto;
    source.stakeCap = 3;
    // 20, 5 and 30 repeat and are listed in that order; 8, 2 and 11 do not repeat.
    play(source, {20, 20, 5, 5, 8, 30, 30, 2, 11});
    source.highestCassa = 12;  // no field left at its start value
    ASSERT_EQ(source.betListText(), "20-5-30");

    AttackEngine engine(&history);
    engine.stopWin = 7;
    engine.stakeCap = 40;
    history.addToHistory(6);
    // The game state is copied whole, while the risk mode, stop win, stake cap and the attached
    // history stay the target's own.
    engine.continueFrom(source);
    EXPECT_EQ(describe(engine), describe(source));
    EXPECT_EQ(engine.riskMode, RiskMode::Basso);
    EXPECT_EQ(engine.stopWin, 7);
    EXPECT_EQ(engine.stakeCap, 40);
    EXPECT_EQ(history.count(), 1u);

    engine.resetGame();
    // Apart from both numbers, which keep the last spin 11, a reset must leave every field at a
    // default-constructed state's value.
    GameState cleared;
    cleared.currentNumber = 11;
    cleared.previousNumber = 11;
    EXPECT_EQ(describe(engine), describe(cleared));
    EXPECT_EQ(engine.stopWin, 7);
    EXPECT_TRUE(history.empty());
}

TEST(EngineTest, WonAndLostThresholds)
{
    // A default engine has the stop win at 50 and the stop loss at 1000, and both limits count as
    // reached when met exactly.
    AttackEngine engine;
    engine.cassa = 49;
    EXPECT_FALSE(engine.isWon());
    engine.cassa = 50;
    EXPECT_TRUE(engine.isWon());
    engine.cassa = -999;
    EXPECT_FALSE(engine.isLost());
    engine.cassa = -1000;
    EXPECT_TRUE(engine.isLost());
}

TEST(EngineTest, BalanceBeyond32BitsDoesNotWrap)
{
    AttackEngine engine;
    engine.stakeCap = 2147483647;
    engine.cassa = -(std::int64_t{1} << 40);
    engine.betList.push_back({1, 0});
    engine.stake = 2147483647;
    engine.currentNumber = 2;
    // The miss charges a full 32-bit stake on a balance of -2^40; the sum is taken in 64 bits, and
    // the new stake, far above the cap, is held at the 32-bit maximum.
    engine.settleSpin();
    EXPECT_EQ(engine.cassa, -(std::int64_t{1} << 40) - 2147483647);
    EXPECT_EQ(engine.stake, 2147483647);  // capped, not wrapped
    EXPECT_LT(engine.lowestCassa, -(std::int64_t{1} << 40));
}

TEST(EngineTest, BalanceThatWouldLeaveTheRangeEndsWithAnError)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::int64_t cassa;
        std::int64_t partialLoss;
        std::int32_t stake;
        int spin;  // 7 is listed
        bool overflows;
        std::int64_t cassaAfter;  // when it does not
    };
    // Worked bounds: kMin + 5 - 10 passes the bottom; kMax - 5 - 1 + 36 passes the top; kMin + 10
    // - 10 lands exactly on kMin and is allowed.
    const Case cases[] = {
        {"charge below the bottom", kMin + 5, 0, 10, 2, true, 0},
        {"partial loss below the bottom", 0, kMin + 5, 10, 2, true, 0},
        {"win above the top", kMax - 5, 0, 1, 7, true, 0},
        {"near the top without a hit", kMax - 5, 0, 1, 2, false, kMax - 6},
        {"down to the bottom exactly", kMin + 10, 0, 10, 2, false, kMin},
        {"far from both ends", -(std::int64_t{1} << 61), 0, 2147483647, 2, false,
         -(std::int64_t{1} << 61) - 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttackEngine engine;
        engine.stakeCap = 2147483647;
        engine.betList.push_back({7, 3});
        engine.cassa = c.cassa;
        engine.partialLoss = c.partialLoss;
        engine.stake = c.stake;
        engine.currentNumber = c.spin;
        if (c.overflows) {
            // The error comes before anything is stored, so the extremes stay at their start value
            // of 0 as well.
            EXPECT_THROW(engine.settleSpin(), std::overflow_error);
            // The game stays as it was before the spin.
            EXPECT_EQ(engine.cassa, c.cassa);
            EXPECT_EQ(engine.partialLoss, c.partialLoss);
            EXPECT_EQ(engine.stake, c.stake);
            ASSERT_EQ(engine.betList.size(), 1u);
            EXPECT_EQ(engine.betList[0].age, 3);
            EXPECT_EQ(engine.lowestCassa, 0);
            EXPECT_EQ(engine.highestCassa, 0);
        } else {
            engine.settleSpin();
            EXPECT_EQ(engine.cassa, c.cassaAfter);
            EXPECT_EQ(engine.lowestCassa, std::min<std::int64_t>(0, c.cassaAfter));
            EXPECT_EQ(engine.highestCassa, std::max<std::int64_t>(0, c.cassaAfter));
            // A negative result asks for a stake far above the cap and is held at it; a positive
            // one needs only 1.
            EXPECT_EQ(engine.stake, c.cassaAfter < 0 ? 2147483647 : 1);
        }
    }
}

// Every caller of the spin step: a spin whose charge would leave the balance's range
// ends with an error and changes nothing of the game, the count and the history included.
TEST(EngineTest, FailingSpinLeavesTheGameAsBeforeForEveryCaller)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Each caller gets an engine with 7 listed, 12 spins and a balance 5 chips above the bottom,
    // then plays a 2 at a stake of 10.
    const auto prepare = [&](AttackEngine& engine) {
        // A stake of 10 on a balance 5 above the 64-bit bottom makes the miss on 2 the failing
        // charge; the partial loss of -40 would not fail on its own.
        engine.stakeCap = 2147483647;
        engine.betList.push_back({7, 3});
        engine.previousNumber = 4;
        engine.spinCount = 12;
        engine.cassa = kMin + 5;
        engine.lowestCassa = kMin + 5;
        engine.partialLoss = -40;
        engine.stake = 10;
        engine.highestStake = 10;
    };
    struct Caller {
        const char* name;
        std::function<void(AttackEngine&, SpinHistory&, BalanceTrace&)> failingSpin;
        bool withController;
        std::function<void(GameController&)> controllerSpin;
    };
    quintaro::testing::TempDir dir;
    const std::filesystem::path spinFile = dir / "spins.txt";
    // The 7 after the failing 2 is listed, so any spin played past the failure would show in the
    // balance.
    quintaro::testing::writeBytes(spinFile, "2\r\n7\r\n");
    const Caller callers[] = {
        {"engine step", [](AttackEngine& e, SpinHistory&, BalanceTrace&) { e.playSpin(2); }, false, {}},
        {"whole-file run",
         [&](AttackEngine& e, SpinHistory&, BalanceTrace& t) { playSpinFile(e, spinFile, {}, ReadAhead::No, {}, &t); },
         false,
         {}},
        {"shown spin", {}, true, [](GameController& c) { c.processSpin(2); }},
        {"random turbo run", {}, true, [](GameController& c) { c.turboRandom(); }},
    };
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.name);
        quintaro::testing::FakeView view;
        std::unique_ptr<GameController> controller;
        SpinHistory ownHistory;
        AttackEngine ownEngine(&ownHistory);
        BalanceTrace ownTrace;
        AttackEngine* engine = &ownEngine;
        SpinHistory* history = &ownHistory;
        // Points at whichever trace the caller writes to, the engine's own or the controller's, so
        // one set of checks covers both.
        const BalanceTrace* trace = &ownTrace;
        if (caller.withController) {
            quintaro::testing::writeBytes(dir / "Quintaro.ini",
                                          "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
            // The fixed generator yields only 2, so the random turbo run fails on its first draw.
            controller = std::make_unique<GameController>(
                view, std::make_unique<quintaro::testing::FixedSpins>(std::vector<int>{2}),
                GamePaths{dir / "Quintaro.ini", dir / "permanenze", dir / "report.txt", dir.path()});
            controller->startUp(RiskMode::Basso);
            // These two spins give the controller's history the same two entries as the
            // engine-only callers; prepare then overwrites the game that results.
            controller->processSpin(1);
            controller->processSpin(4);
            engine = &controller->engine();
            history = &controller->history();
            trace = &controller->trace();
        } else {
            ownHistory.addToHistory(1);
            ownHistory.addToHistory(4);
        }
        prepare(*engine);
        // The snapshot is taken after prepare, so it reflects the rigged state the failing spin
        // must leave unchanged.
        const GameFigures figures = engine->figures();
        const std::int64_t partialLoss = engine->partialLoss;
        const std::size_t historyCount = history->count();
        const std::int64_t traceSpins = trace->spins();

        // Controller callers may wrap the failure, so any standard exception is accepted here.
        if (caller.withController)
            EXPECT_THROW(caller.controllerSpin(*controller), std::exception);
        else
            EXPECT_THROW(caller.failingSpin(*engine, ownHistory, ownTrace), std::exception);

        EXPECT_EQ(engine->figures(), figures);
        EXPECT_EQ(engine->spinCount, 12);
        EXPECT_EQ(engine->cassa, kMin + 5);
        EXPECT_EQ(engine->partialLoss, partialLoss);
        EXPECT_EQ(engine->stake, 10);
        EXPECT_EQ(engine->betListText(), "7");
        EXPECT_EQ(engine->betList[0].age, 3);
        EXPECT_EQ(engine->previousNumber, 4);
        EXPECT_EQ(history->count(), historyCount);
        // The trace must not record the spin either, keeping it in step with the count and the
        // history.
        EXPECT_EQ(trace->spins(), traceSpins);
    }
}

}  // namespace
