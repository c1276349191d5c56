// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history.h"
#include "engine/text.h"
#include "files/spinlist.h"
#include "test_files.h"

using namespace quintaro;
using quintaro::testing::readBytes;
using quintaro::testing::TempDir;

namespace {

// Zero is indented by eight spaces, the reds in the list below by none, and the blacks by fifteen.
TEST(HistoryTest, EntryTextsPutEachColourInItsColumn)
{
    EXPECT_EQ(entryText(0), "        0");
    EXPECT_EQ(entryText(12), "12");
    EXPECT_EQ(entryText(13), std::string(15, ' ') + "13");
    // Stripped of its indent, every text from 0 to 36 reads back as its own number.
    for (int n = 0; n <= 36; ++n) EXPECT_EQ(readStrippedInteger(entryText(n)), n) << n;
}

TEST(HistoryTest, ColoursOfTheSingleZeroWheel)
{
    // 18 reds among 0 to 36. Everything else but 0 is black.
    const int reds[] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    int redCount = 0;
    for (int n = 0; n <= 36; ++n) redCount += numberColour(n) == 1;
    EXPECT_EQ(redCount, 18);
    for (int n : reds) EXPECT_EQ(numberColour(n), 1) << n;
    // Colour codes: 1 for red, 0 for black and -1 for zero. Any number outside 0 to 36 throws
    // std::out_of_range.
    EXPECT_EQ(numberColour(0), -1);
    EXPECT_EQ(numberColour(2), 0);
    EXPECT_EQ(numberColour(35), 0);
    EXPECT_THROW(numberColour(37), std::out_of_range);
    EXPECT_THROW(numberColour(-1), std::out_of_range);
}

TEST(HistoryTest, NewestFirst)
{
    SpinHistory history;
    for (int n : {3, 0, 8}) history.addToHistory(n);
    ASSERT_EQ(history.count(), 3u);
    // entry(0) is the newest spin: 8 was added last.
    EXPECT_EQ(history.entry(0), entryText(8));
    EXPECT_EQ(history.entry(1), entryText(0));
    EXPECT_EQ(history.entry(2), entryText(3));
    history.clear();
    EXPECT_TRUE(history.empty());
}

// Counts what a view following the history is told.
struct CountingObserver final : SpinHistory::Observer {
    // One counter for each notice, so a test can tell an insert apart from a reset.
    int aboutToInsert = 0, inserted = 0, aboutToReset = 0, resets = 0;
    void historyAboutToInsertFront() override { ++aboutToInsert; }
    void historyInsertedFront() override { ++inserted; }
    void historyAboutToReset() override { ++aboutToReset; }
    void historyReset() override { ++resets; }
};

TEST(HistoryTest, KeepsNumbersAndMakesTheirTexts)
{
    SpinHistory history;
    for (int n : {3, 0, 13, 36}) history.addToHistory(n);
    EXPECT_EQ(history.number(0), 36);
    EXPECT_EQ(history.number(3), 3);
    std::vector<std::string> texts;
    // oldestFirst gives the entries in the order they were added: 3, 0, 13, 36.
    for (const std::string& text : history.oldestFirst()) texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"3", "        0", std::string(15, ' ') + "13", "36"}));
    EXPECT_EQ(history.oldestFirst().size(), 4u);
    EXPECT_EQ(history.oldestFirst()[2], entryText(13));
    // An off-wheel number throws, and the count stays at 4, so nothing was added.
    EXPECT_THROW(history.addToHistory(37), std::out_of_range);
    EXPECT_EQ(history.count(), 4u);
}

TEST(HistoryTest, ABatchIsOneResetForItsObserver)
{
    SpinHistory history;
    CountingObserver seen;
    history.setObserver(&seen);
    history.addToHistory(1);
    EXPECT_EQ(seen.aboutToInsert, 1);
    EXPECT_EQ(seen.inserted, 1);
    {
        // The batch announces one reset when it is built and sends no notices while it lives: the
        // clear and the 1000 inserts inside it bring no insert or reset. The single reset comes
        // when it is destroyed at the closing brace.
        SpinHistory::Batch batch(history);
        EXPECT_EQ(seen.aboutToReset, 1);
        history.clear();
        for (int n = 0; n < 1000; ++n) history.addToHistory(n % 37);
        EXPECT_EQ(seen.resets, 0);
    }
    EXPECT_EQ(seen.aboutToInsert, 1);
    EXPECT_EQ(seen.aboutToReset, 1);
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(history.count(), 1000u);
    history.clear();
    // A clear outside any batch sends its own reset, so the count goes from 1 to 2.
    EXPECT_EQ(seen.resets, 2);
    EXPECT_TRUE(history.empty());
}

}  // namespace

namespace {

// The column a number's text takes, written out apart from entryText.
std::string expectedLine(int n)
{
    // Built from the colour list and not from entryText, so a wrong column in entryText shows as a
    // mismatch and is not copied into the expectation.
    static const std::set<int> reds = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    const std::string digits = std::to_string(n);
    if (n == 0) return "        0\r\n";
    // Every line of the file ends in CR LF.
    return (reds.count(n) ? digits : "               " + digits) + "\r\n";
}

std::uint64_t fnv1a(std::string_view bytes)
{
    // 64-bit FNV-1a: xor each byte in, then multiply by the prime.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char ch : bytes) hash = (hash ^ ch) * 1099511628211ull;
    return hash;
}

TEST(HistoryTest, SavedFileOfALongGameKeepsItsBytes)
{
    constexpr int kSpins = 300'000;
    // std::mt19937's output for a seed is fixed by the C++ standard, so every platform builds the
    // same 300,000 spins and the same file.
    std::mt19937 generator(2024);  // the standard fixes this sequence
    SpinHistory history;
    std::string expected;
    for (int i = 0; i < kSpins; ++i) {
        const int n = static_cast<int>(generator() % 37);
        history.addToHistory(n);
        // expected is appended in play order, so the saved file must list the spins oldest first.
        expected += expectedLine(n);
    }
    TempDir dir;
    saveSpinList(dir / "long.txt", history);
    const std::string saved = readBytes(dir / "long.txt");
    // The size is checked first, and the contents with EXPECT_TRUE, so a failure does not print
    // two multi-megabyte strings.
    ASSERT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
    // Pinned from the file the history wrote when it kept each spin's text.
    EXPECT_EQ(fnv1a(saved), 0x594804e7b25533aull);
}

}  // namespace
