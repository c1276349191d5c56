// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The spin history of a game, newest first, with the texts and colours of its entries.
#include <cstddef>
#include <cstdint>
#include <span>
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

// The spins of the game, newest first. Only the numbers are kept, a byte each;
// their texts are made when asked for, so a game of hours stays small.
class SpinHistory {
public:
    // Lets a view follow the list without keeping a copy of it.
    class Observer {
    public:
        virtual void historyAboutToInsertFront() = 0;
        virtual void historyInsertedFront() = 0;
        // Any other change: the whole list is to be read again.
        virtual void historyAboutToReset() = 0;
        virtual void historyReset() = 0;

    protected:
        ~Observer() = default;
    };

    // The entry texts oldest first, made one at a time.
    class Texts {
    public:
        class iterator {
        public:
            using value_type = std::string;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            explicit iterator(const std::uint8_t* at) : at_(at) {}
            std::string operator*() const { return entryText(*at_); }
            iterator& operator++()
            {
                ++at_;
                return *this;
            }
            iterator operator++(int)
            {
                iterator was = *this;
                ++at_;
                return was;
            }
            bool operator==(const iterator&) const = default;

        private:
            const std::uint8_t* at_ = nullptr;
        };

        explicit Texts(std::span<const std::uint8_t> numbers) : numbers_(numbers) {}
        iterator begin() const { return iterator(numbers_.data()); }
        iterator end() const { return iterator(numbers_.data() + numbers_.size()); }
        std::size_t size() const { return numbers_.size(); }
        bool empty() const { return numbers_.empty(); }
        std::string operator[](std::size_t i) const { return entryText(numbers_[i]); }

    private:
        std::span<const std::uint8_t> numbers_;
    };

    // While one lives the observer hears nothing of each change, and one reset at its end:
    // the undo replay rebuilds a long history without a view following it spin by spin.
    class Batch {
    public:
        explicit Batch(SpinHistory& history);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SpinHistory& history_;
        Observer* observer_;
    };

    void setObserver(Observer* observer) { observer_ = observer; }

    // n must be 0..36.
    void addToHistory(int n);
    void clear();
    std::size_t count() const { return oldestFirst_.size(); }
    bool empty() const { return oldestFirst_.empty(); }
    // Index 0 is the newest entry.
    int number(std::size_t i) const { return oldestFirst_[oldestFirst_.size() - 1 - i]; }
    std::string entry(std::size_t i) const { return entryText(number(i)); }
    std::span<const std::uint8_t> numbersOldestFirst() const { return oldestFirst_; }
    Texts oldestFirst() const { return Texts(oldestFirst_); }

private:
    std::vector<std::uint8_t> oldestFirst_;  // appending keeps a long game cheap
    Observer* observer_ = nullptr;
};

}  // namespace quintaro
