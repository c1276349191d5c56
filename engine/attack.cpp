// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/attack.h"

#include <limits>
#include <stdexcept>

namespace quintaro {

void BetList::push_back(BetEntry entry)
{
    // Only a number outside the wheel or listed twice could get here.
    if (size_ == kCapacity) throw std::length_error("lista dei numeri da puntare piena");
    entries_[size_++] = entry;
}

// Shifts every later entry one place left, so the list keeps its order; i must be below size.
void BetList::erase(std::size_t i)
{
    for (std::size_t j = i + 1; j < size_; ++j) entries_[j - 1] = entries_[j];
    --size_;
}

bool GameState::isListed(std::int32_t number) const
{
    for (const BetEntry& entry : betList) {
        if (entry.number == number) return true;
    }
    return false;
}

void AttackEngine::checkSettlement(std::int64_t charge, std::int64_t win) const
{
    std::int64_t charged = 0, partial = 0, paid = 0;
    const bool chargeOverflows =
        checked::subtract(cassa, charge, charged) || checked::subtract(partialLoss, charge, partial);
    // The win is tried only when the charge fits. Its overflow counts only when currentNumber is
    // listed, since only then would settleSpin pay it.
    const bool winOverflows =
        !chargeOverflows && (checked::add(charged, win, paid) || checked::add(partial, win, paid));
    if (chargeOverflows || (winOverflows && isListed(currentNumber)))
        throw std::overflow_error("la cassa uscirebbe dai limiti del conto, da " +
                                  std::to_string(std::numeric_limits<std::int64_t>::min()) + " a " +
                                  std::to_string(std::numeric_limits<std::int64_t>::max()) + " pezzi");
}

std::string GameState::betListText() const
{
    std::string text;
    for (const BetEntry& entry : betList) {
        // A dash goes between numbers, none before the first: entries 3 and 17 give "3-17".
        if (!text.empty()) text += '-';
        text += std::to_string(entry.number);
    }
    return text;
}

// Assigns only the GameState part, so riskMode, the stop limits, stakeCap and history_ stay this
// engine's.
void AttackEngine::continueFrom(const AttackEngine& other) { state() = other.state(); }

void AttackEngine::resetGame()
{
    GameState cleared;
    cleared.currentNumber = currentNumber;
    cleared.previousNumber = previousNumber;
    state() = cleared;
    // history_ is null for an engine built without a history, so it is cleared only when one was
    // given.
    if (history_) history_->clear();
}

}  // namespace quintaro
