// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The comparison of settings: a grid of stop win, stop loss, largest stake and risk played on the same random games.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/simulation.h"
#include "analysis/summary.h"
#include "analysis/tally.h"
#include "engine/rulesettings.h"

namespace quintaro::analysis {

using GridParameter = RuleSetting;
inline constexpr std::size_t kParameters = kRuleSettings.size();

// As the tool takes them: "stop-win", "stop-loss", "max-stake", "risk".
std::string_view parameterKey(GridParameter parameter);
// As the windows and the reports show them: "Stop win", ..., "Rischio".
std::string_view parameterLabel(GridParameter parameter);
std::optional<GridParameter> parameterFromKey(std::string_view key);
// A value as the user writes it: the number, or "alto" and "basso" for the risk.
std::string valueText(GridParameter parameter, std::int32_t value);

// One parameter of the grid and its values, in the order given (a value may repeat).
// The risk's values are those of RiskMode.
struct Axis {
    GridParameter parameter = GridParameter::StopWin;
    std::vector<std::int32_t> values;

    friend bool operator==(const Axis&, const Axis&) = default;
};

// More cells than this would take hours at the default games a cell, and no window shows them.
inline constexpr std::uint64_t kMaxCells = 10'000;

// The values of a parameter from "FROM:TO:STEP" (both ends included) or a list "A,B,C";
// "alto,basso" for the risk. Throws std::invalid_argument saying what is wrong.
Axis parseAxis(GridParameter parameter, std::string_view values);
// "stop-win=10:200:10" and the like.
Axis parseVary(std::string_view text);

// Throws std::invalid_argument for a grid the comparison does not take: no parameter, a
// parameter twice, more than two of stop win, stop loss and largest stake, or more than kMaxCells cells.
void checkGrid(const std::vector<Axis>& axes);
std::uint64_t cellCount(const std::vector<Axis>& axes);

// The sums over the games played in both cells of the differences (cell minus reference)
// of the stop-win indicator and of the final balance, and of their squares. Exact integers,
// so that they do not depend on the order in which games are added; the cubes of the
// balance's differences, which only the interval's skew correction reads, are summed in the
// order of the games, which is the same for any thread count.
struct PairedSums {
    std::uint64_t pairs = 0;
    std::int64_t winSum = 0;
    std::uint64_t winSquares = 0;  // the games won in one cell only
    Int128 cassaSum = 0;
    Int128 cassaSquares = 0;
    long double cassaCubes = 0;

    void add(const GameRecord& cell, const GameRecord& reference);
    friend bool operator==(const PairedSums&, const PairedSums&) = default;
};

// A difference's mean over the paired games with its 95 % interval. A per-game difference is
// often skewed (mostly small and positive, now and then a lost game's -1000), and the plain
// mean ± 1.96 sd/√n then misses on one side more often than 2.5 %: that end is moved out by the
// skewness term of the studentized mean's Edgeworth expansion, m3 (1 + 2·1.96²) / (6 s² n), as
// Johnson's modified t has it (m3 the third central moment, s² the variance); the other end stays.
struct Difference {
    std::uint64_t pairs = 0;
    std::optional<Estimate> stopWinShare;  // nothing without games; NaN ends with one
    std::optional<Estimate> finalCassa;
};
Difference pairedDifference(const PairedSums& sums);

struct ComparisonRequest {
    GameSettings base;             // every setting that does not vary, and by default the reference
    std::vector<Axis> axes;        // the first one varies slowest
    std::uint64_t games = 10'000;  // a cell
    std::uint64_t seed = 0;
    unsigned threads = 0;  // 0: one per core, at most kMaxThreads
    // The reference cell: the first with these rules. Nothing: the base when a cell has
    // its rules, else the first cell.
    std::optional<RuleSettings> reference;
};

enum class ReferenceKind : std::uint8_t { Chosen, Base, FirstCell };

struct ComparisonCell {
    GameSettings settings;
    std::vector<std::int32_t> values;  // one an axis
    Totals totals;
    PairedSums paired;  // against the reference cell
};

struct ComparisonResult {
    ComparisonRequest request;
    std::vector<ComparisonCell> cells;
    std::size_t reference = 0;
    ReferenceKind referenceKind = ReferenceKind::Base;
    bool interrupted = false;
    // Memory ran out: the run ended with the games finished in every cell before it.
    bool outOfMemory = false;
    std::uint64_t gamesDone = 0;  // a cell; the same in every cell

    // The cell as a run of the simulation: its reports are the simulation's.
    SimulationResult cellResult(std::size_t cell) const;
};

// The settings of every cell, the last axis varying fastest.
std::vector<GameSettings> gridSettings(const ComparisonRequest& request);
// The cell whose rules the reference is, and how it was chosen; throws
// std::invalid_argument when a chosen reference is not in the grid.
std::pair<std::size_t, ReferenceKind> referenceCell(const ComparisonRequest& request);

// Plays game g of every cell on the same spins (game g of the seed's stream), on worker
// threads, and sums each cell up as the simulation does, so that a cell's figures are those
// of a simulation of its settings and seed. The same request gives the same result for any
// number of threads. Progress comes from the calling thread; a stop ends the run within
// milliseconds with the first games finished in every cell; so does the memory running
// out once the cells are made (outOfMemory). Throws std::invalid_argument for a grid that
// checkGrid() refuses, and std::bad_alloc when not even the cells can be made.
ComparisonResult compare(const ComparisonRequest& request, std::stop_token stop = {},
                         const ProgressCallback& progress = {});

}  // namespace quintaro::analysis
