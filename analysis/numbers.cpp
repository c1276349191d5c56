// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/numbers.h"

#include <cmath>
#include <cstdio>

namespace quintaro::analysis {

std::string decimal(double value, int places)
{
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string out = text;
    // A rounded negative that reads as zero, such as -0.04 at one place giving "-0.0", loses its
    // sign so it shows as "0,0".
    if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') out.erase(0, 1);
    for (char& c : out) {
        if (c == '.') c = ',';
    }
    return out;
}

std::string percent(double share, int places) { return decimal(100 * share, places) + " %"; }

std::string duration(double seconds)
{
    // Adding 0.5 before truncating rounds to the nearest second: 184.6 becomes 185, shown as "3
    // min 5 s".
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace quintaro::analysis
