#include "engine/attack.h"

#include <stdexcept>

namespace quintaro {

void BetList::push_back(BetEntry entry)
{
    // Only a number outside the wheel or listed twice could get here.
    if (size_ == kCapacity) throw std::length_error("lista dei numeri da puntare piena");
    entries_[size_++] = entry;
}

void BetList::erase(std::size_t i)
{
    for (std::size_t j = i + 1; j < size_; ++j) entries_[j - 1] = entries_[j];
    --size_;
}

std::string AttackEngine::betListText() const
{
    std::string text;
    for (const BetEntry& entry : betList) {
        if (!text.empty()) text += '-';
        text += std::to_string(entry.number);
    }
    return text;
}

void AttackEngine::resetGame()
{
    partialLoss = 0;
    cassa = 0;
    spinCount = 0;
    stake = 0;
    lowestCassa = 0;
    highestCassa = 0;
    highestStake = 0;
    betList.clear();
    if (history_) history_->clear();
}

}  // namespace quintaro
