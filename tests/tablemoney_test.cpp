// SPDX-License-Identifier: GPL-3.0-or-later
// The player's money beside the game: how it is written and whether it covers the next spin.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/tablemoney.h"

using namespace quintaro;

namespace {

// The comma marks cents and dots mark only thousands in groups of three, so "0.10" and "1.2345"
// fail while "1.234" is 1234 euros; one euro sign before or after is allowed, and 10000000000
// euros is the most accepted.
TEST(TableMoney, AmountsAreReadAsItaliansWriteThem)
{
    struct Case {
        std::string text;
        std::optional<std::int64_t> cents;
    };
    const std::vector<Case> cases = {
        {"0,10", 10},
        {"1", 100},
        {"2 \xE2\x82\xAC", 200},
        {"\xE2\x82\xAC 2,5", 250},
        {" 7,05 ", 705},
        {"1.234,56", 123456},
        {"1.234", 123400},
        {"12.345.678", 1234567800},
        {"10000000000", 1'000'000'000'000},
        {"10000000001", std::nullopt},
        {"0.10", std::nullopt},
        {"12.34", std::nullopt},
        {"1234.567", std::nullopt},
        {"1.2345", std::nullopt},
        {".123", std::nullopt},
        {"1,234", std::nullopt},
        {"1,", std::nullopt},
        {",5", std::nullopt},
        {"-5", std::nullopt},
        {"5 pezzi", std::nullopt},
        {"2 \xE2\x82\xAC \xE2\x82\xAC", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(readEuroCents(c.text), c.cents) << '"' << c.text << '"';

    // Chip counts take dots as thousands but no comma, and 1000000000001 is refused.
    EXPECT_EQ(readChipCount("500"), 500);
    EXPECT_EQ(readChipCount(" 1.000 "), 1000);
    EXPECT_EQ(readChipCount("1,5"), std::nullopt);
    EXPECT_EQ(readChipCount("1000000000001"), std::nullopt);
    // Only spaces count as blank; "0" is an amount.
    EXPECT_TRUE(blankAmount("  "));
    EXPECT_FALSE(blankAmount(" 0 "));
}

// Games worked by hand: the capital, the balance, the numbers listed and their stake.
TEST(TableMoney, MoneyOnHandCoversTheNextSpinOrNot)
{
    // TableMoney holds the capital in chips when its second value is absent and in cents
    // otherwise, and that second value is the chip's worth in cents.
    struct Case {
        const char* name;
        TableMoney money;
        std::int64_t cassa, listed, stake;
        MoneyOnHand expected;
    };
    // Tracing "euros, covered exactly": 1000 cents at 10 a chip make 100 chips, less 94 gives 6
    // chips or 60 cents, and 3 numbers at 2 chips stake 6 chips, so it covers; with 1005 cents the
    // chips round down to 100 while the cents stay exact.
    const std::vector<Case> cases = {
        {"chips, covered exactly", {10, std::nullopt}, -4, 2, 3, {6, std::nullopt, 6, std::nullopt, true}},
        {"chips, one short", {10, std::nullopt}, -5, 2, 3, {5, std::nullopt, 6, std::nullopt, false}},
        {"chips, nothing to stake", {0, std::nullopt}, -7, 0, 4, {-7, std::nullopt, 0, std::nullopt, true}},
        {"euros, covered exactly", {1000, 10}, -94, 3, 2, {6, 60, 6, 60, true}},
        {"euros, ten cents short", {1000, 10}, -95, 3, 2, {5, 50, 6, 60, false}},
        {"euros, a capital off the chip", {1005, 10}, 0, 0, 0, {100, 1005, 0, 0, true}},
        {"euros, in debt", {105, 10}, -11, 1, 1, {-1, -5, 1, 10, false}},
        {"euros, a win", {5000, 200}, 34, 1, 1, {59, 11800, 1, 200, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MoneyOnHand got = moneyOnHand(c.money, c.cassa, c.listed, c.stake);
        EXPECT_EQ(got.chips, c.expected.chips);
        EXPECT_EQ(got.cents, c.expected.cents);
        EXPECT_EQ(got.stakeChips, c.expected.stakeChips);
        EXPECT_EQ(got.stakeCents, c.expected.stakeCents);
        EXPECT_EQ(got.covers, c.expected.covers);
    }
}

}  // namespace
