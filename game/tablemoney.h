// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The money a player brings to a table, followed beside the game: in chips, or in euros at a chip's value.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quintaro {

inline constexpr std::int64_t kMaxCapitalUnits = 1'000'000'000'000;  // chips, or cents
inline constexpr std::int64_t kMaxChipCents = 1'000'000;             // 10.000 € a chip

// True for a text of spaces only: the amount is not followed.
bool blankAmount(std::string_view text);
// Italian writing: digits grouped by "." in threes or not at all, "," and up to two
// decimals, "€" before or after; nothing for anything else or more than kMaxCapitalUnits.
std::optional<std::int64_t> readEuroCents(std::string_view text);
// A whole number of chips, grouped or not.
std::optional<std::int64_t> readChipCount(std::string_view text);

struct TableMoney {
    std::int64_t capital = 0;               // in cents with a chip value, in chips without
    std::optional<std::int64_t> chipCents;  // the value of one chip
};

struct MoneyOnHand {
    std::int64_t chips = 0;  // whole chips: what can be staked
    std::optional<std::int64_t> cents;
    std::int64_t stakeChips = 0;  // on the table at the next spin
    std::optional<std::int64_t> stakeCents;
    // As the sessions count ruin: the next spin is played only when the money on
    // hand covers its whole stake; a spin with nothing staked needs none.
    bool covers = true;
};

// The capital plus the game's balance, against the next spin's stake of every listed number.
MoneyOnHand moneyOnHand(const TableMoney& money, std::int64_t cassa, std::int64_t listed, std::int64_t stake);

}  // namespace quintaro
