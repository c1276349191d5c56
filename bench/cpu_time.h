// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the analysis benchmarks measure: the processor time of the whole process and the spins played.
#include <cstdint>
#include <ctime>

#include "analysis/simulation.h"

namespace quintaro::bench {

// CPU seconds of every thread of the process: on a shared machine the wall clock
// says more about the neighbours than about the code.
inline double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

inline std::int64_t spinsPlayed(const analysis::Totals& totals)
{
    std::int64_t spins = 0;
    for (const auto& tally : totals.spins) spins += static_cast<std::int64_t>(tally.sum());
    return spins;
}

}  // namespace quintaro::bench
