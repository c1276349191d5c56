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

#include "analysis/bankroll.h"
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

// Plays random records first, first + 1, ... of seed, each of spins spins drawn from
// SpinStream(seed, record), through the method as a whole-file run plays them (no stop ends
// them), into figures and longest (each record's longest absence of any number). Returns how
// many records from the first were finished, or nothing when the lanes cannot play them (the
// scalar engine chosen, settings or a length outside their bounds): the caller plays them.
std::optional<std::size_t> playRecords(const RuleSettings& settings, std::int64_t spins, std::uint64_t seed,
                                       std::uint64_t first, std::span<GameFigures> figures,
                                       std::span<std::int64_t> longest, const std::stop_token& stop = {},
                                       Engine engine = currentEngine());

// A spin at which the money needed, the stake less the session's result so far, is more than
// at any spin before: every bankroll below need is ruined here, if not before. Money is
// counted from the bankroll.
struct RuinPoint {
    std::int64_t need = 0;
    std::int64_t games = 0;  // the game in play counted
    std::int64_t spins = 0;  // played before this one
    std::int64_t money = 0;
    std::int64_t lowest = 0;
    std::int64_t staked = 0;

    friend bool operator==(const RuinPoint&, const RuinPoint&) = default;
};

// One session's games played once for every bankroll.
struct SessionPath {
    // Need rising: every new need in the scalar loop, in the lanes only those that ruin a
    // bankroll asked for; either gives each bankroll the same outcome.
    std::vector<RuinPoint> points;
    SessionRecord end;       // unruined, money counted from the bankroll
    std::int64_t spins = 0;  // spins played

    friend bool operator==(const SessionPath&, const SessionPath&) = default;
};

// Plays sessions first, first + 1, ... of the request into out, a game of a session a lane,
// exactly as the scalar session loop plays them, each up to the first spin that ruins even the
// largest bankroll, with the points that ruin each of the request's bankrolls (the first spin
// at which each is ruined): what their outcomes need. Returns how many sessions from the first
// were finished, or nothing when the lanes cannot play these games (the scalar engine chosen,
// or settings outside their bounds): the caller plays them. done counts the sessions finished.
std::optional<std::size_t> playSessionPaths(const BankrollRequest& request, std::uint64_t first,
                                            std::span<SessionPath> out, const std::stop_token& stop = {},
                                            std::atomic<std::uint64_t>* done = nullptr,
                                            Engine engine = currentEngine());

}  // namespace quintaro::analysis
