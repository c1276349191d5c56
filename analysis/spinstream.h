// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The random spins of the risk analysis, one pcg32 stream a game.
#include <cstdint>

#include <pcg_random.hpp>

namespace quintaro::analysis {

// The random spins of one game. Each game has a pcg32 stream of its own, chosen
// by the run's seed and the game's number alone: a run plays the same games
// whatever the number of threads, any game can be replayed without the others,
// and game g sees the same spins under any settings.
class SpinStream {
public:
    SpinStream(std::uint64_t seed, std::uint64_t game);

    // A number uniformly in 0..36. The few top outputs that would favour the low
    // numbers are drawn again, so there is no modulo bias.
    int draw() { return static_cast<int>(pcg_extras::bounded_rand(generator_, 37u)); }

private:
    pcg32 generator_;
};

// Where game's stream starts: pcg32's state and increment, for the lane engine, which
// steps the streams of many games at once the way pcg32 steps one.
struct StreamStart {
    std::uint64_t state = 0;
    std::uint64_t increment = 0;
};
StreamStart streamStart(std::uint64_t seed, std::uint64_t game);
inline constexpr std::uint64_t kStreamMultiplier = 6364136223846793005ULL;

// A seed from the clock, for a run the user did not seed; printed so that the run can be
// repeated. Below 2^53, the largest integer that every JSON reader holds exactly.
std::uint64_t clockSeed();

}  // namespace quintaro::analysis
