#include <gtest/gtest.h>

#include <string>

#include "engine/history.h"
#include "engine/text.h"

using namespace quintaro;

namespace {

TEST(HistoryTest, EntryTextsPutEachColourInItsColumn)
{
    EXPECT_EQ(entryText(0), "        0");
    EXPECT_EQ(entryText(12), "12");
    EXPECT_EQ(entryText(13), std::string(15, ' ') + "13");
    for (int n = 0; n <= 36; ++n) EXPECT_EQ(readStrippedInteger(entryText(n)), n) << n;
}

TEST(HistoryTest, ColoursOfTheSingleZeroWheel)
{
    const int reds[] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    int redCount = 0;
    for (int n = 0; n <= 36; ++n) redCount += numberColour(n) == 1;
    EXPECT_EQ(redCount, 18);
    for (int n : reds) EXPECT_EQ(numberColour(n), 1) << n;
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
    EXPECT_EQ(history.entry(0), entryText(8));
    EXPECT_EQ(history.entry(1), entryText(0));
    EXPECT_EQ(history.entry(2), entryText(3));
    history.clear();
    EXPECT_TRUE(history.empty());
}

}  // namespace
