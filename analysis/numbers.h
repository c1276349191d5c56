// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Numbers as the reports, the tools and the windows show them: Italian decimals, percentages, durations, round steps.
#include <cstdint>
#include <string>

namespace quintaro::analysis {

// A decimal with a comma, as an Italian reader writes it; "-" where there is no value, never "-0,0".
std::string decimal(double value, int places);

// A share as a percentage: 0.5 is "50,0 %" at one place.
std::string percent(double share, int places);

// Whole seconds, rounded: "42 s", or "3 min 5 s" from a minute on.
std::string duration(double seconds);

// The smallest of 1, 2, 5, 10, 20, 50, ... for which fits(step) holds; the largest
// such step that fits in 64 bits when none does.
template <class Fits>
std::int64_t roundStep(const Fits& fits)
{
    for (std::int64_t decade = 1;; decade *= 10) {
        for (const std::int64_t factor : {1, 2, 5}) {
            if (fits(factor * decade)) return factor * decade;
        }
        if (decade > INT64_MAX / 100) return INT64_MAX;
    }
}

}  // namespace quintaro::analysis
