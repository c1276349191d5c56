#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quintaro {

enum class Colour { Green = -1, Black = 0, Red = 1 };

constexpr int kHighestNumber = 36;

constexpr bool isWheelNumber(long long n) { return n >= 0 && n <= kHighestNumber; }

// Colour of a number of the single-zero wheel; n must be 0..36.
int numberColour(int n);

// The history text of a spin: the leading spaces put red numbers, zero and
// black numbers in three columns of a proportional font. Saved spin lists
// hold these texts unchanged.
std::string entryText(int n);

// The spins of the game, newest first.
class SpinHistory {
public:
    // Lets a view follow the list without keeping a copy of it.
    class Observer {
    public:
        virtual void historyAboutToInsertFront() = 0;
        virtual void historyInsertedFront() = 0;
        virtual void historyAboutToClear() = 0;
        virtual void historyCleared() = 0;

    protected:
        ~Observer() = default;
    };

    void setObserver(Observer* observer) { observer_ = observer; }

    void addToHistory(int n);
    void clear();
    std::size_t count() const { return oldestFirst_.size(); }
    bool empty() const { return oldestFirst_.empty(); }
    // Index 0 is the newest entry.
    const std::string& entry(std::size_t i) const { return oldestFirst_[oldestFirst_.size() - 1 - i]; }
    const std::vector<std::string>& oldestFirst() const { return oldestFirst_; }

private:
    std::vector<std::string> oldestFirst_;  // appending keeps a long game cheap
    Observer* observer_ = nullptr;
};

}  // namespace quintaro
