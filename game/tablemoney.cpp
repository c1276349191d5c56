// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/tablemoney.h"

#include <string>

namespace quintaro {

namespace {
// Matched as raw bytes at either end of the trimmed text, so the sign must come in this same byte
// encoding; its size says how much to cut off.
constexpr std::string_view kEuro = "\xE2\x82\xAC";

std::string_view trimmed(std::string_view text)
{
    // Only space and tab count as blank, so a newline or other whitespace stays in the text and
    // later makes readWhole refuse the amount.
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Digits alone, or grouped by "." in threes after a first group of one to three.
std::optional<std::int64_t> readWhole(std::string_view text)
{
    // An empty whole part is refused, so ",50" and "€" alone give nothing: a digit before the
    // comma is always required.
    if (text.empty()) return std::nullopt;
    const bool grouped = text.find('.') != std::string_view::npos;
    std::int64_t value = 0;
    std::size_t sinceDot = 0;
    bool first = true;
    for (const char c : text) {
        if (c == '.') {
            // A dot is refused when it follows another dot or opens the text (nothing since the
            // last one), when the first group is longer than three, or when a later group is not
            // exactly three. "1.234.567" passes, "1234.567" fails at its dot and "1.23.456" fails
            // at the second.
            if (sinceDot == 0 || (first && sinceDot > 3) || (!first && sinceDot != 3)) return std::nullopt;
            first = false;
            sinceDot = 0;
            continue;
        }
        if (!digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after every digit, so value is at most ten times the limit plus nine before it
        // is refused, far from the range of int64.
        if (value > kMaxCapitalUnits) return std::nullopt;
        ++sinceDot;
    }
    // The last group after a dot also needs three digits: "1.23" is refused, and a trailing dot
    // leaves sinceDot at 0 and is refused too.
    if (grouped && sinceDot != 3) return std::nullopt;
    return value;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    // C++ division truncates toward zero, so one is taken off when there is a remainder and the
    // signs differ: -7 / 2 gives q = -3 with remainder -1, and the result is -4.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}  // namespace

bool blankAmount(std::string_view text) { return trimmed(text).empty(); }

std::optional<std::int64_t> readEuroCents(std::string_view text)
{
    text = trimmed(text);
    // Only one sign is taken off, from the front first, so "€5€" keeps its trailing sign and
    // readWhole then refuses it.
    if (text.starts_with(kEuro))
        text = trimmed(text.substr(kEuro.size()));
    else if (text.ends_with(kEuro))
        text = trimmed(text.substr(0, text.size() - kEuro.size()));
    const std::size_t comma = text.find(',');
    // With no comma, comma is npos and substr takes the whole text as euros.
    const std::optional<std::int64_t> euros = readWhole(text.substr(0, comma));
    if (!euros) return std::nullopt;
    std::int64_t cents = 0;
    if (comma != std::string_view::npos) {
        const std::string_view decimals = text.substr(comma + 1);
        // "5," and "5,123" are refused. A single decimal counts as tenths.
        if (decimals.empty() || decimals.size() > 2) return std::nullopt;
        for (const char c : decimals) {
            if (!digit(c)) return std::nullopt;
        }
        // "12,5" gives 5 * 10 + 0 = 50 cents, and then 1250 in all.
        cents = (decimals[0] - '0') * 10 + (decimals.size() == 2 ? decimals[1] - '0' : 0);
    }
    // Keeps euros * 100 + cents at or below kMaxCapitalUnits without multiplying first. With 50
    // cents the euros may be at most (1'000'000'000'000 - 50) / 100 = 9'999'999'999.
    if (*euros > (kMaxCapitalUnits - cents) / 100) return std::nullopt;
    return *euros * 100 + cents;
}

std::optional<std::int64_t> readChipCount(std::string_view text) { return readWhole(trimmed(text)); }

MoneyOnHand moneyOnHand(const TableMoney& money, std::int64_t cassa, std::int64_t listed, std::int64_t stake)
{
    MoneyOnHand out;
    out.stakeChips = listed * stake;
    // Without a chip value both capital and cassa are chips and are simply added; cents and
    // stakeCents stay empty.
    if (!money.chipCents) {
        out.chips = money.capital + cassa;
        out.covers = out.stakeChips == 0 || out.chips >= out.stakeChips;
        return out;
    }
    const std::int64_t value = *money.chipCents;
    // Capital is already in cents here, while the game's balance is in chips and is turned into
    // cents at the chip's value.
    const std::int64_t cents = money.capital + cassa * value;
    out.cents = cents;
    // Floor division keeps a negative balance on the lower chip: -150 cents at 100 a chip gives -2
    // chips, not -1, while 150 gives 1.
    out.chips = floorDiv(cents, value);
    out.stakeCents = out.stakeChips * value;
    // The comparison is made in cents, so a fraction of a chip left in the capital still counts
    // toward covering the stake.
    out.covers = out.stakeChips == 0 || cents >= *out.stakeCents;
    return out;
}

}  // namespace quintaro
