// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/history.h"

#include <array>
#include <stdexcept>

namespace quintaro {

namespace {
// One entry per wheel number from 0 to kHighestNumber, indexed by the number itself; each holds
// the code of a Colour.
constexpr std::array<signed char, kHighestNumber + 1> kColours = {
    -1, 1, 0, 1, 0, 1, 0, 1, 0, 1,  // 0..9
    0,  0, 1, 0, 1, 0, 1, 0, 1, 1,  // 10..19
    0,  1, 0, 1, 0, 1, 0, 1, 0, 0,  // 20..29
    1,  0, 1, 0, 1, 0, 1,           // 30..36
};
}  // namespace

int numberColour(int n)
{
    // Checked before indexing, so any int outside 0..36 throws instead of reading past the table.
    if (!isWheelNumber(n)) throw std::out_of_range("numero fuori dalla ruota: " + std::to_string(n));
    return kColours[static_cast<std::size_t>(n)];
}

std::string entryText(int n)
{
    switch (numberColour(n)) {
    // A code of -1 gets 8 leading spaces, 1 gets none and any other code gets 15; an off-wheel
    // number has already thrown.
    case -1: return std::string(8, ' ') + std::to_string(n);
    case 1: return std::to_string(n);
    default: return std::string(15, ' ') + std::to_string(n);
    }
}

SpinHistory::Batch::Batch(SpinHistory& history) : history_(history), observer_(history.observer_)
{
    if (observer_) observer_->historyAboutToReset();
    // Detached so changes made while the Batch lives notify nothing; the destructor restores the
    // observer taken here, overriding any setObserver in between.
    history_.observer_ = nullptr;
}

SpinHistory::Batch::~Batch()
{
    history_.observer_ = observer_;
    if (observer_) observer_->historyReset();
}

void SpinHistory::addToHistory(int n)
{
    // Checked here so that a byte always holds a wheel number.
    numberColour(n);
    // The back of the vector is index 0 of number(), hence an insert at the front.
    if (observer_) observer_->historyAboutToInsertFront();
    oldestFirst_.push_back(static_cast<std::uint8_t>(n));
    if (observer_) observer_->historyInsertedFront();
}

void SpinHistory::clear()
{
    if (observer_) observer_->historyAboutToReset();
    oldestFirst_.clear();
    // A long game's buffer goes back to the system with it.
    oldestFirst_.shrink_to_fit();
    if (observer_) observer_->historyReset();
}

}  // namespace quintaro
