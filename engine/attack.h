// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rules of the method: the bet list, the settlement of a spin and the figures of a game.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/history.h"

namespace quintaro {

namespace checked {
// a - b and a + b into out; true when the exact result does not fit.
inline bool subtract(std::int64_t a, std::int64_t b, std::int64_t& out)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_sub_overflow(a, b, &out);
#else
    out = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    return b < 0 ? a > std::numeric_limits<std::int64_t>::max() + b : a < std::numeric_limits<std::int64_t>::min() + b;
#endif
}

inline bool add(std::int64_t a, std::int64_t b, std::int64_t& out)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_add_overflow(a, b, &out);
#else
    out = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
    return b < 0 ? a < std::numeric_limits<std::int64_t>::min() - b : a > std::numeric_limits<std::int64_t>::max() - b;
#endif
}
}  // namespace checked

// The codes are the values the original program stored for the two choices of its risk
// option group; only Alto is ever tested for, so nothing else depends on them.
enum class RiskMode : std::int32_t { Alto = 11, Basso = 5 };

// The rules a game is played by: what the stake follows, where it stops, the largest stake.
struct RuleSettings {
    RiskMode risk = RiskMode::Basso;
    std::int32_t stopWin = 50;
    std::int32_t stopLoss = 1000;
    std::int32_t stakeCap = 64;

    friend bool operator==(const RuleSettings&, const RuleSettings&) = default;
};

// What a game reached, as the reports show it.
struct GameFigures {
    std::int64_t spins = 0;
    std::int64_t finalCassa = 0;  // the balance after the last spin
    std::int64_t lowestCassa = 0;
    std::int64_t highestCassa = 0;
    std::int32_t highestStake = 0;

    friend bool operator==(const GameFigures&, const GameFigures&) = default;
};

struct BetEntry {
    std::int32_t number = 0;
    std::int32_t age = 0;  // losing spins since the entry was listed
};

// The bet list holds each wheel number at most once, so 37 places always do.
class BetList {
public:
    static constexpr std::size_t kCapacity = kHighestNumber + 1;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const BetEntry& operator[](std::size_t i) const { return entries_[i]; }
    BetEntry& operator[](std::size_t i) { return entries_[i]; }
    const BetEntry* begin() const { return entries_.data(); }
    const BetEntry* end() const { return entries_.data() + size_; }

    void push_back(BetEntry entry);
    void erase(std::size_t i);
    void clear() { size_ = 0; }

private:
    std::array<BetEntry, kCapacity> entries_{};
    std::size_t size_ = 0;
};

// Where a game stands: the numbers, the figures and the bet list, as one value
// that a view is shown and a game is copied or cleared by, so that no field is
// left behind.
struct GameState {
    std::int32_t currentNumber = 0;
    std::int32_t previousNumber = -1;
    std::int64_t spinCount = 0;  // 64-bit like the balance: repeated file runs can pass 2^31 spins
    // The balance figures are 64-bit: long file runs overflow 32 bits.
    std::int64_t cassa = 0;
    std::int64_t partialLoss = 0;
    std::int32_t stake = 0;
    std::int64_t lowestCassa = 0;
    std::int64_t highestCassa = 0;
    std::int32_t highestStake = 0;
    BetList betList;

    GameFigures figures() const { return {spinCount, cassa, lowestCassa, highestCassa, highestStake}; }
    bool isListed(std::int32_t number) const;
    std::string betListText() const;
};

// The state's fields are the engine's own (engine.cassa, engine.betList), the
// settings beside them.
class AttackEngine : public GameState {
public:
    explicit AttackEngine(SpinHistory* history = nullptr) : history_(history) {}

    GameState& state() { return *this; }
    const GameState& state() const { return *this; }

    RiskMode riskMode = RiskMode::Basso;
    std::int32_t stopWin = 50;
    std::int32_t stopLoss = 1000;
    std::int32_t stakeCap = 64;

    RuleSettings settings() const { return {riskMode, stopWin, stopLoss, stakeCap}; }
    void setSettings(const RuleSettings& rules)
    {
        riskMode = rules.risk;
        stopWin = rules.stopWin;
        stopLoss = rules.stopLoss;
        stakeCap = rules.stakeCap;
    }
    // Takes the game of another engine, where it stands, keeping this one's settings and history.
    void continueFrom(const AttackEngine& other);

    // One spin of n, settled and counted; the random turbo run stops here, the other
    // runs go on with selectNumbers(). It is counted only once settled, so a spin that
    // cannot be settled throws with every figure, the count included, as before it
    // (settleSpin does not read the count).
    void settleAndCount(std::int32_t n)
    {
        currentNumber = n;
        settleSpin();
        ++spinCount;
    }
    // One whole spin of n: settled and counted, then the caller's extras (history,
    // trace), then n is listed when it repeats the spin before; true when it was
    // listed. Throws as settleAndCount() does, before the extras. The extras come
    // before the selection as they always did: the file run is measurably slower
    // with its trace after it.
    template <class Extras>
    bool playSpin(std::int32_t n, const Extras& extras)
    {
        settleAndCount(n);
        extras();
        return selectNumbers();
    }
    bool playSpin(std::int32_t n)
    {
        return playSpin(n, [] {});
    }

    // Applies currentNumber to the bet list and the figures, then computes the next stake.
    // Throws std::overflow_error, with the game as it was before the spin, when a
    // balance would leave the 64-bit range.
    void settleSpin()
    {
        const auto listed = static_cast<std::int64_t>(betList.size());
        if (listed > 0) {
            // Both fit: at most 37 numbers at a 32-bit stake.
            const std::int64_t charge = listed * stake;
            const std::int64_t win = 36 * static_cast<std::int64_t>(stake);
            // A spin moves a balance by less than 2^38, so only a balance within 2^62
            // of either end of the range needs the exact test.
            constexpr auto kSafe = std::uint64_t{1} << 62;
            if (((static_cast<std::uint64_t>(cassa) + kSafe) | (static_cast<std::uint64_t>(partialLoss) + kSafe)) >> 63)
                [[unlikely]]
                checkSettlement(charge, win);
            cassa -= charge;
            partialLoss -= charge;
            if (removeHit()) {
                cassa += win;
                partialLoss += win;
                if (partialLoss > 0) partialLoss = 0;
            } else {
                ageBets();
            }
        }
        const std::int64_t base = riskMode == RiskMode::Alto ? partialLoss : cassa;
        // -(base / 36) rather than (-base) / 36, the same quotient, which cannot overflow.
        std::int64_t next = base < 0 ? 1 - base / 36 : 1;
        if (stakeCap < next) next = stakeCap;
        stake = static_cast<std::int32_t>(next);
        if (stake > highestStake) highestStake = stake;
        if (cassa < lowestCassa) lowestCassa = cassa;
        if (cassa > highestCassa) highestCassa = cassa;
    }

    // Removes the entries of currentNumber; true when one was removed.
    bool removeHit()
    {
        bool hit = false;
        for (std::size_t i = betList.size(); i-- > 0;) {
            if (betList[i].number == currentNumber) {
                betList.erase(i);
                hit = true;
            }
        }
        return hit;
    }

    // One losing spin more for every entry; those that reach 36 expire.
    void ageBets()
    {
        for (std::size_t i = betList.size(); i-- > 0;) {
            if (++betList[i].age >= 36) betList.erase(i);
        }
    }

    // Lists a number that came out twice in a row; true when one was listed.
    bool selectNumbers()
    {
        const bool added = currentNumber == previousNumber;
        if (added) betList.push_back({currentNumber, 0});
        previousNumber = currentNumber;
        return added;
    }

    // Clears the game but for the numbers, so that the first spin after it still
    // pairs with the last one before it; the settings stay.
    void resetGame();
    bool isWon() const { return cassa >= stopWin; }
    bool isLost() const { return cassa <= -static_cast<std::int64_t>(stopLoss); }

private:
    // Throws when charging the spin, or paying it if currentNumber is listed, leaves the range.
    void checkSettlement(std::int64_t charge, std::int64_t win) const;

    SpinHistory* history_;
};

}  // namespace quintaro
