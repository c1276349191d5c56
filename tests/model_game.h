// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The method's rules written again from their description, apart from the engine, for the tests
// that check the sessions against them: a number that comes out twice in a row is listed; each
// spin every listed number is staked at the stake; a hit pays 36 stakes and leaves the list, a
// miss ages every entry, which goes at 36 misses; the stake is 1 plus a chip for every whole 36
// lost (of the balance, or of the attack's loss at high risk), at most the largest stake.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/attack.h"

namespace quintaro::testing {

struct ModelGame {
    quintaro::RuleSettings rules;
    std::vector<std::pair<int, int>> listed;  // number, misses
    std::int64_t cassa = 0, attackLoss = 0, stake = 0;
    int previous = -1;

    std::int64_t charge() const { return static_cast<std::int64_t>(listed.size()) * stake; }
    void play(int n)
    {
        if (!listed.empty()) {
            cassa -= charge();
            attackLoss -= charge();
            const auto hit = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == n; });
            if (hit != listed.end()) {
                listed.erase(hit);
                cassa += 36 * stake;
                attackLoss = std::min<std::int64_t>(0, attackLoss + 36 * stake);
            } else {
                for (auto& e : listed) ++e.second;
                std::erase_if(listed, [](const auto& e) { return e.second >= 36; });
            }
        }
        const std::int64_t lost = -(rules.risk == quintaro::RiskMode::Alto ? attackLoss : cassa);
        stake = std::min<std::int64_t>(rules.stakeCap, lost > 0 ? 1 + lost / 36 : 1);
        if (n == previous) listed.emplace_back(n, 0);
        previous = n;
    }
    bool over() const { return cassa >= rules.stopWin || cassa <= -static_cast<std::int64_t>(rules.stopLoss); }
};

}  // namespace quintaro::testing
