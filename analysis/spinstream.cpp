// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/spinstream.h"

#include <chrono>

namespace quintaro::analysis {

namespace {
// The splitmix64 finaliser: nearby seeds and block indices give unrelated states.
std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
}  // namespace

// The game picks the stream (pcg32 has 2^63 of them) and, mixed with the seed,
// the starting state, so that no two games start at related points of related streams.
SpinStream::SpinStream(std::uint64_t seed, std::uint64_t game)
    : generator_(mix(seed ^ mix(game + 0x9E3779B97F4A7C15ULL)), game)
{}

StreamStart streamStart(std::uint64_t seed, std::uint64_t game)
{
    // pcg32(initial, stream): the increment from the stream, then one step from initial + increment.
    const std::uint64_t increment = (game << 1) | 1;
    const std::uint64_t initial = mix(seed ^ mix(game + 0x9E3779B97F4A7C15ULL));
    return {(initial + increment) * kStreamMultiplier + increment, increment};
}

std::uint64_t clockSeed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // Below 2^53, so that a JSON reader that holds numbers as doubles reads the seed exactly.
    return mix(static_cast<std::uint64_t>(nanoseconds)) >> 11;
}

}  // namespace quintaro::analysis
