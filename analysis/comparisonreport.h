// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The comparison of settings as a table for a reader, as JSON for scripts and as CSV lines, one a cell.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/summary.h"
#include "files/savefile.h"

namespace quintaro::analysis {

// What a heat map of the grid can show.
enum class Measure : std::uint8_t { StopWinShare, FinalCassa, LowestP99, ResultPerChip };
inline constexpr std::size_t kMeasures = 4;
std::string_view measureLabel(Measure measure);
// The measure's value in a cell, with its interval where it has one (not the p99, a
// percentile); nothing where the cell has none (no games, no chip staked).
std::optional<Estimate> measureValue(const Summary& summary, Measure measure);
// The value as the cell shows it: a percentage for the shares, a decimal for balances.
std::string measureText(Measure measure, double value);

// Every cell's summary, in the order of the cells.
std::vector<Summary> summarizeCells(const ComparisonResult& result);

// Where the reference cell comes from, in words: "le impostazioni date", ...
std::string referenceText(const ComparisonResult& result);

// One line a cell, aligned, after a head that names the grid, the seed and the reference.
std::string comparisonText(const ComparisonResult& result, const std::vector<Summary>& summaries);

// An array of cells: each with its varied values, the simulation's summary keys, whether it is
// the reference and its differences to it.
std::string comparisonJson(const ComparisonResult& result, const std::vector<Summary>& summaries);

inline constexpr const char* kCellsCsvHeader =
    "Stop win;Stop loss;Max puntata;Rischio;Limite boules;Partite;Vinte;Perse;Al limite;Quota vinte;Quota vinte da;"
    "Quota vinte a;Boules media;Cassa finale media;Cassa finale da;Cassa finale a;Max scoperto p99;"
    "Max scoperto peggiore;Risultato per pezzo;Risultato per pezzo da;Risultato per pezzo a;Quota alla max puntata;"
    "Diff quota vinte;Diff quota vinte da;Diff quota vinte a;Diff cassa finale;Diff cassa finale da;"
    "Diff cassa finale a;Riferimento";

// The header and one line a cell, ";" separated, CR LF, decimals with a comma.
void writeCellsCsv(const ComparisonResult& result, const std::vector<Summary>& summaries, const ReportWriter& write);

}  // namespace quintaro::analysis
