// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/attack.h"
#include "engine/trace.h"
#include "fake_view.h"
#include "files/spinlist.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;

namespace {

// Held as int64 so the width arithmetic below mixes no signed and unsigned values; the line test's
// tail shows it is 4096.
constexpr std::int64_t kBuckets = static_cast<std::int64_t>(BalanceTrace::kMaxBuckets);

// Equality over all three fields, for use in EXPECT_TRUE comparisons.
bool operator==(const TraceBucket& a, const TraceBucket& b)
{
    return a.lowest == b.lowest && a.highest == b.highest && a.last == b.last;
}

// The width the buckets must have after `spins` spins: the smallest power of
// two that needs no more than kMaxBuckets of them.
std::int64_t expectedWidth(std::int64_t spins)
{
    // Example: 4096 spins fit at width 1. At 4097, width 1 would need 4097 buckets, so the width
    // doubles to 2, giving 2049. At 65573 spins, width 16 would need 4099 buckets, so the width is
    // 32, with 2050 buckets.
    std::int64_t width = 1;
    while ((spins + width - 1) / width > kBuckets) width *= 2;
    return width;
}

// Covers balances[first, end); end must be greater than first. Lowest and highest start from the
// first balance, and last is the final one.
TraceBucket plainBucket(const std::vector<std::int64_t>& balances, std::int64_t first, std::int64_t end)
{
    TraceBucket bucket{balances[first], balances[first], balances[end - 1]};
    for (std::int64_t s = first; s < end; ++s) {
        bucket.lowest = std::min(bucket.lowest, balances[s]);
        bucket.highest = std::max(bucket.highest, balances[s]);
    }
    return bucket;
}

// The bucket of `index` over the first `spins` balances, straight from the list.
void expectBucket(const BalanceTrace& trace, const std::vector<std::int64_t>& balances, std::int64_t spins,
                  std::size_t index)
{
    // The last bucket may be short, so its end is clipped to spins.
    const std::int64_t width = expectedWidth(spins);
    const std::int64_t first = static_cast<std::int64_t>(index) * width;
    const std::int64_t end = std::min(first + width, spins);
    // Spins are numbered from 1, so the first spin is index*width + 1 and the last spin equals
    // end.
    EXPECT_EQ(trace.firstSpin(index), first + 1) << "bucket " << index << " after " << spins;
    EXPECT_EQ(trace.lastSpin(index), end) << "bucket " << index << " after " << spins;
    EXPECT_TRUE(trace[index] == plainBucket(balances, first, end)) << "bucket " << index << " after " << spins;
}

void expectShape(const BalanceTrace& trace, std::int64_t spins)
{
    const std::int64_t width = expectedWidth(spins);
    EXPECT_EQ(trace.spins(), spins);
    EXPECT_EQ(trace.width(), width) << "after " << spins;
    // The bucket count is spins divided by width, rounded up.
    EXPECT_EQ(static_cast<std::int64_t>(trace.size()), (spins + width - 1) / width) << "after " << spins;
}

void expectWholeTrace(const BalanceTrace& trace, const std::vector<std::int64_t>& balances, std::int64_t spins)
{
    expectShape(trace, spins);
    for (std::size_t i = 0; i < trace.size(); ++i) expectBucket(trace, balances, spins, i);
    // The extremes count the 0 the game starts from, and their first spin.
    std::int64_t highest = 0, highestSpin = 0, lowest = 0, lowestSpin = 0;
    // The strict comparisons keep the first spin at which an extreme is reached. A game that never
    // rises above 0 reports a highest of 0 at spin 0.
    for (std::int64_t s = 0; s < spins; ++s) {
        if (balances[s] > highest) highest = balances[s], highestSpin = s + 1;
        if (balances[s] < lowest) lowest = balances[s], lowestSpin = s + 1;
    }
    EXPECT_EQ(trace.highest(), highest) << "after " << spins;
    EXPECT_EQ(trace.highestSpin(), highestSpin) << "after " << spins;
    EXPECT_EQ(trace.lowest(), lowest) << "after " << spins;
    EXPECT_EQ(trace.lowestSpin(), lowestSpin) << "after " << spins;
}

// Balances after each spin of a random game of the method.
std::vector<std::int64_t> gameBalances(std::size_t spins, unsigned seed, RiskMode risk, std::int32_t cap)
{
    std::mt19937 generator(seed);
    // Inclusive on both ends, so every number from 0 to kHighestNumber can come out.
    std::uniform_int_distribution<int> wheel(0, kHighestNumber);
    AttackEngine engine;
    engine.riskMode = risk;
    engine.stakeCap = cap;
    std::vector<std::int64_t> balances;
    for (std::size_t i = 0; i < spins; ++i) {
        // Each spin is counted and settled before the next numbers are chosen, and the balance is
        // read only after both steps.
        engine.currentNumber = wheel(generator);
        ++engine.spinCount;
        engine.settleSpin();
        engine.selectNumbers();
        balances.push_back(engine.cassa);
    }
    return balances;
}

// Any 64-bit balances, far beyond what a game reaches.
std::vector<std::int64_t> wildBalances(std::size_t spins, unsigned seed)
{
    std::mt19937_64 generator(seed);
    // Both bounds, plus and minus 2^62, lie well inside int64.
    std::uniform_int_distribution<std::int64_t> any(-(std::int64_t{1} << 62), std::int64_t{1} << 62);
    std::vector<std::int64_t> balances(spins);
    for (std::int64_t& b : balances) b = any(generator);
    return balances;
}

// The name becomes the test's name, and the function builds that many balances.
struct GameCase {
    const char* name;
    std::function<std::vector<std::int64_t>(std::size_t)> balances;
};

class TraceAgainstAPlainList : public ::testing::TestWithParam<GameCase> {};

// Four merges, with a few spins into the fifth width.
constexpr std::int64_t kLongest = 16 * kBuckets + 37;

// The trace grows one spin at a time. After each add, its shape and last bucket are checked, and
// the whole trace is checked at chosen lengths. intoWidth is the position within the span a full
// set of buckets covers at the current width. Example: at width 1 that span is 4096, so 4095 and
// 4096 spins count as near a merge; at width 2, 8191 and 8192 do.
TEST_P(TraceAgainstAPlainList, EveryLengthUpToFourMerges)
{
    const std::vector<std::int64_t> balances = GetParam().balances(kLongest);
    BalanceTrace trace;
    expectWholeTrace(trace, balances, 0);
    for (std::int64_t spins = 1; spins <= kLongest; ++spins) {
        trace.add(balances[spins - 1]);
        // Only the last bucket changes between merges: that one at every length,
        // all of them at the merges, around them and every so often.
        expectShape(trace, spins);
        expectBucket(trace, balances, spins, trace.size() - 1);
        const std::int64_t intoWidth = spins % (kBuckets * expectedWidth(spins));
        const bool nearMerge = intoWidth <= 1 || intoWidth == kBuckets * expectedWidth(spins) - 1;
        if (spins <= 70 || nearMerge || spins % 997 == 0 || spins == kLongest) expectWholeTrace(trace, balances, spins);
        // HasFailure also sees earlier failures in this test, so the run stops at the first wrong
        // length instead of repeating the error thousands of times.
        if (::testing::Test::HasFailure()) FAIL() << "first wrong after " << spins << " spins";
    }
    // 16*4096 + 37 = 65573 spins needs width 32, as traced in expectedWidth.
    EXPECT_EQ(trace.width(), 32);
}

// Two real games with different risk modes and caps, plus arbitrary balances; the last lambda
// names each instance after its GameCase.
INSTANTIATE_TEST_SUITE_P(
    Games, TraceAgainstAPlainList,
    ::testing::Values(GameCase{"basso", [](std::size_t n) { return gameBalances(n, 1, RiskMode::Basso, 64); }},
                      GameCase{"alto", [](std::size_t n) { return gameBalances(n, 2, RiskMode::Alto, 5000); }},
                      GameCase{"wild", [](std::size_t n) { return wildBalances(n, 3); }}),
    [](const ::testing::TestParamInfo<GameCase>& param) { return std::string(param.param.name); });

// After clear the trace must read as an empty game and fill again from spin 1, yet carry a
// generation unlike the one before.
TEST(BalanceTrace, ClearStartsAFreshGameOfANewGeneration)
{
    BalanceTrace trace;
    // 12288 spins take the width to 4, so clear must also bring the width back to 1.
    for (std::int64_t b : wildBalances(3 * kBuckets, 9)) trace.add(b);
    const std::uint64_t before = trace.generation();
    trace.clear();
    EXPECT_NE(trace.generation(), before);
    expectWholeTrace(trace, {}, 0);
    trace.add(-5);
    trace.add(7);
    expectWholeTrace(trace, {-5, 7}, 2);
}

TEST(BalanceTrace, LinesGiveFirstSpinLowestHighestAndLast)
{
    BalanceTrace trace;
    for (std::int64_t b : {0, 0, -1, 34}) trace.add(b);
    // One CRLF line per bucket: first spin, lowest, highest, last. The optional name becomes a
    // leading column, and an empty trace gives an empty string.
    EXPECT_EQ(traceLines(trace), "1;0;0;0\r\n2;0;0;0\r\n3;-1;-1;-1\r\n4;34;34;34\r\n");
    EXPECT_EQ(traceLines(trace, "a.txt"), "a.txt;1;0;0;0\r\na.txt;2;0;0;0\r\na.txt;3;-1;-1;-1\r\na.txt;4;34;34;34\r\n");
    EXPECT_EQ(traceLines(BalanceTrace()), "");

    // One spin past the last bucket: pairs, each starting at an odd spin.
    trace.clear();
    // 4097 spins at width 2 make 2048 pairs. In each pair, the odd spin s is positive and the
    // following even spin is negative, so lowest and last are the even spin's value and highest is
    // the odd one's. The 4097th spin sits alone.
    for (std::int64_t s = 1; s <= kBuckets + 1; ++s) trace.add(s % 2 == 0 ? -s : s);
    const std::string lines = traceLines(trace);
    // Twenty-two characters are exactly the first two lines.
    EXPECT_EQ(lines.substr(0, 22), "1;-2;1;-2\r\n3;-4;3;-4\r\n");
    const std::string tail = "4095;-4096;4095;-4096\r\n4097;4097;4097;4097\r\n";
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail);
    // 2048 pairs plus the lone last bucket.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kBuckets / 2 + 1);
}

// --- The game controller feeds it ---

class ControllerTraceTest : public ::testing::Test {
protected:
    // The settings file is written fresh for each game: stop win 50, stop loss 1000 and a cap of
    // 64, which the chart tests also expect. The FixedSpins list feeds the generator.
    std::unique_ptr<GameController> newGame(std::vector<int> spins = {})
    {
        writeBytes(dir / "Quintaro.ini", "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
        auto made = std::make_unique<GameController>(
            view, std::make_unique<FixedSpins>(std::move(spins)),
            GamePaths{dir / "Quintaro.ini", dir / "permanenze", dir / "report.txt", dir.path()});
        made->startUp(RiskMode::Basso);
        return made;
    }
    static std::vector<std::int64_t> lasts(const BalanceTrace& trace)
    {
        std::vector<std::int64_t> values;
        for (const TraceBucket& bucket : trace) values.push_back(bucket.last);
        return values;
    }
    // These ASSERTs return only from this helper, and the calling test goes on.
    static void expectSameTrace(const BalanceTrace& a, const BalanceTrace& b)
    {
        ASSERT_EQ(a.spins(), b.spins());
        ASSERT_EQ(a.width(), b.width());
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "bucket " << i;
        EXPECT_EQ(a.highest(), b.highest());
        EXPECT_EQ(a.highestSpin(), b.highestSpin());
        EXPECT_EQ(a.lowest(), b.lowest());
        EXPECT_EQ(a.lowestSpin(), b.lowestSpin());
    }

    // Declared before view, so the folder exists by the time the game is made.
    TempDir dir;
    FakeView view;
};

TEST_F(ControllerTraceTest, EveryShownSpinFeedsIt)
{
    // Of the six inputs, the two refused ones (37 and -1) add nothing. The four accepted spins, 7,
    // 7, 12 and 7, give balances 0, 0, -1 and 34.
    auto game = newGame({12});
    game->processSpin(7);     // the pad
    game->manualEntry(" 7");  // the manual field
    game->manualEntry("37");  // not a spin
    game->processSpin(-1);    // nor this
    game->step();             // the generator: 12
    game->processSpin(7);
    const BalanceTrace& trace = game->trace();
    EXPECT_EQ(lasts(trace), (std::vector<std::int64_t>{0, 0, -1, 34}));
    // The trace's extremes must agree with the engine's.
    EXPECT_EQ(trace.highest(), game->engine().highestCassa);
    EXPECT_EQ(trace.highestSpin(), 4);
    EXPECT_EQ(trace.lowest(), game->engine().lowestCassa);
    EXPECT_EQ(trace.lowestSpin(), 3);
}

TEST_F(ControllerTraceTest, TurboRunsFeedItEverySpin)
{
    // After two 17s, a turbo run of kRandomTurboSpins 1s follows. Width 16 means the total lies
    // between 32769 and 65536 spins.
    auto game = newGame(std::vector<int>(kRandomTurboSpins, 1));
    game->processSpin(17);
    game->processSpin(17);
    game->turboRandom();
    const BalanceTrace& trace = game->trace();
    EXPECT_EQ(trace.spins(), 2 + kRandomTurboSpins);
    EXPECT_EQ(trace.width(), 16);
    EXPECT_EQ(trace[trace.size() - 1].last, game->engine().cassa);
    EXPECT_EQ(trace.lowest(), -36);  // 36 losing spins at a stake of 1
    EXPECT_EQ(trace.lowestSpin(), 2 + 36);

    // The file turbo run: 7, 7, 12, 7 played on top, and then a bad line.
    writeBytes(dir / "f.txt", "7\r\n7\r\n12\r\n7\r\nsette\r\n1\r\n");
    view.openAnswers.push_back((dir / "f.txt").string());
    game->importFile();
    // The four good spins before "sette" are played and stay in the trace when the bad line
    // throws.
    EXPECT_THROW(game->turboFile(), SpinLineError);
    EXPECT_EQ(trace.spins(), 2 + kRandomTurboSpins + 4);
    EXPECT_EQ(trace[trace.size() - 1].last, game->engine().cassa);
    // The trace and the engine count the same spins.
    EXPECT_EQ(trace.spins(), game->engine().spinCount);
}

// At 9000 spins the width is already 4, so the undo happens inside merged buckets. It must still
// match a game of 8999 spins exactly. Length 1 undoes back to an empty trace.
TEST_F(ControllerTraceTest, UndoLeavesTheTraceOfTheGameWithoutTheUndoneSpin)
{
    std::mt19937 generator(77);
    std::uniform_int_distribution<int> wheel(0, kHighestNumber);
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{40}, std::size_t{9000}}) {
        std::vector<int> spins(length);
        for (int& n : spins) n = wheel(generator);
        auto undone = newGame();
        for (int n : spins) undone->processSpin(n);
        undone->undo();
        auto shorter = newGame();
        for (std::size_t i = 0; i + 1 < length; ++i) shorter->processSpin(spins[i]);
        SCOPED_TRACE(length);
        expectSameTrace(undone->trace(), shorter->trace());
        EXPECT_EQ(undone->trace().spins(), static_cast<std::int64_t>(length) - 1);
    }
}

// Reset empties the trace and gives it a new generation, even though its length is simply 0 again.
TEST_F(ControllerTraceTest, ResetAndTheFolderBacktestClearIt)
{
    auto game = newGame();
    game->processSpin(3);
    game->processSpin(3);
    const std::uint64_t generation = game->trace().generation();
    game->reset();
    EXPECT_TRUE(game->trace().empty());
    EXPECT_EQ(game->trace().spins(), 0);
    EXPECT_NE(game->trace().generation(), generation);

    game->processSpin(3);
    std::filesystem::create_directory(dir / "permanenze");
    writeBytes(dir / "permanenze" / "a.txt", "5\r\n5\r\n");
    // A folder back-test that succeeds leaves no spins in the engine or the trace.
    game->runFolderBacktest();
    EXPECT_EQ(game->engine().spinCount, 0);
    EXPECT_EQ(game->trace().spins(), 0);

    // A bad line leaves the failing file's figures, and its trace beside them.
    writeBytes(dir / "permanenze" / "b.txt", "5\r\n5\r\n8\r\nventi\r\n");
    // a.txt passes and b.txt fails at "venti". Only b.txt's three spins, 5, 5 and 8, remain, with
    // balances 0, 0 and -1.
    EXPECT_THROW(game->runFolderBacktest(), SpinLineError);
    EXPECT_EQ(game->engine().spinCount, 3);
    EXPECT_EQ(game->trace().spins(), 3);
    EXPECT_EQ(lasts(game->trace()), (std::vector<std::int64_t>{0, 0, -1}));
}

}  // namespace
