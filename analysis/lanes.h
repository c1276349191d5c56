// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Random games played many at once, one a lane of a vector register, each exactly as the scalar engine plays it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "analysis/simulation.h"

namespace quintaro::analysis {

enum class Engine : std::uint8_t { Scalar, Avx2, Avx512 };

// "scalare", "avx2", "avx512".
std::string_view engineName(Engine engine);
// The engines this build and processor can run, the scalar one first.
std::vector<Engine> availableEngines();
// The engine random games are played by: the fastest available, or the scalar one when the
// environment variable QUINTARO_ENGINE is "scalar" (read once), or as chooseEngine() set it.
Engine currentEngine();
// For checks and benchmarks: every later run plays with this engine (when available).
void chooseEngine(Engine engine);

// Whether the lanes play games of these settings exactly: a largest stake from 1 to 1,820, stops
// and stakes that keep the balance well inside 32 bits, a spin limit below 2^25 - 64. Outside
// these bounds the scalar engine plays.
bool lanesPlayExactly(const GameSettings& settings);

// Plays games first, first + 1, ... of seed into out, each from SpinStream(seed, game) from a
// fresh start, exactly as playRandomGame() plays them, and returns how many games from the
// first one were finished: all of them unless a stop came first. done, when given, counts
// the games finished, as they finish.
std::size_t playGames(const GameSettings& settings, std::uint64_t seed, std::uint64_t first, std::span<GameRecord> out,
                      const std::stop_token& stop = {}, std::atomic<std::uint64_t>* done = nullptr,
                      Engine engine = currentEngine());

// Plays games first .. first + games - 1 of seed in every cell of a comparison, each game on
// the same spins in every cell (drawn once from SpinStream(seed, game)), into out game-major
// (the cells of the first game, then of the next). Returns how many games from the first were
// finished in every cell, or nothing when the lanes cannot play these cells (the scalar
// engine chosen, or a cell outside their bounds): the caller plays them. done counts records.
std::optional<std::size_t> playCells(std::span<const GameSettings> cells, std::uint64_t seed, std::uint64_t first,
                                     std::size_t games, std::span<GameRecord> out, const std::stop_token& stop = {},
                                     std::atomic<std::uint64_t>* done = nullptr, Engine engine = currentEngine());

}  // namespace quintaro::analysis
