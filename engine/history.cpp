#include "engine/history.h"

#include <array>
#include <stdexcept>

namespace quintaro {

namespace {
constexpr std::array<signed char, kHighestNumber + 1> kColours = {
    -1, 1, 0, 1, 0, 1, 0, 1, 0, 1,  // 0..9
    0,  0, 1, 0, 1, 0, 1, 0, 1, 1,  // 10..19
    0,  1, 0, 1, 0, 1, 0, 1, 0, 0,  // 20..29
    1,  0, 1, 0, 1, 0, 1,           // 30..36
};
}  // namespace

int numberColour(int n)
{
    if (!isWheelNumber(n)) throw std::out_of_range("numero fuori dalla ruota: " + std::to_string(n));
    return kColours[static_cast<std::size_t>(n)];
}

std::string entryText(int n)
{
    switch (numberColour(n)) {
    case -1: return std::string(8, ' ') + std::to_string(n);
    case 1: return std::to_string(n);
    default: return std::string(15, ' ') + std::to_string(n);
    }
}

void SpinHistory::addToHistory(int n)
{
    std::string text = entryText(n);
    if (observer_) observer_->historyAboutToInsertFront();
    oldestFirst_.push_back(std::move(text));
    if (observer_) observer_->historyInsertedFront();
}

void SpinHistory::clear()
{
    if (observer_) observer_->historyAboutToClear();
    oldestFirst_.clear();
    if (observer_) observer_->historyCleared();
}

}  // namespace quintaro
