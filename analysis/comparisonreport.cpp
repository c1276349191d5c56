// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/comparisonreport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "analysis/numbers.h"
#include "analysis/report.h"
#include "engine/rulesettings.h"

namespace quintaro::analysis {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the Measure's value in measureLabel(), so the order of these labels must follow the
// order of the Measure enumerators.
constexpr std::array<std::string_view, kMeasures> kMeasureLabels = {"Quota vinte", "Cassa finale media",
                                                                    "Max scoperto p99", "Risultato per pezzo"};

// Spells out the four varied rules in Italian. comparisonText() uses it for both the fixed
// settings line and the reference line, so those two lines read alike.
std::string rulesText(const RuleSettings& rules)
{
    return "stop win " + std::to_string(rules.stopWin) + ", stop loss " + std::to_string(rules.stopLoss) +
           ", max puntata " + std::to_string(rules.stakeCap) + ", rischio " + std::string(riskText(rules.risk));
}

std::string range(const std::string& low, const std::string& high) { return low + " - " + high; }

// JSON has no NaN or infinity, so a non-finite figure becomes null. This covers the NaN ends of an
// interval over one pair, and the NaN ends that measureValue() gives the p99.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// An absent estimate becomes null. A present one becomes an object with value, low and high, each
// of which may itself be null.
Json estimateJson(const std::optional<Estimate>& e)
{
    if (!e) return nullptr;
    return {{"value", number(e->value)}, {"low", number(e->low)}, {"high", number(e->high)}};
}

}  // namespace

std::string_view measureLabel(Measure measure) { return kMeasureLabels[static_cast<std::size_t>(measure)]; }

// Puts the four table measures into one Estimate form. The stop-win share is the Vinta outcome's
// share and interval, with nothing when no game was played. The lowest-balance p99 has no
// interval, so its ends are NaN.
std::optional<Estimate> measureValue(const Summary& s, Measure measure)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    switch (measure) {
    case Measure::StopWinShare: {
        if (s.games == 0) return std::nullopt;
        const ShareFigure& f = s.outcomes[static_cast<std::size_t>(Outcome::Vinta)];
        return Estimate{f.share, f.low, f.high};
    }
    case Measure::FinalCassa: return s.finalCassa;
    case Measure::LowestP99:
        if (!s.lowestCassa) return std::nullopt;
        return Estimate{static_cast<double>(s.lowestCassa->p99), kNaN, kNaN};
    case Measure::ResultPerChip: return s.resultPerChip;
    }
    // Reached only for a value outside the enumerators.
    return std::nullopt;
}

// Shares and the result per chip print as percentages, balances as decimals. The p99 is an integer
// balance, so it gets no decimal places.
std::string measureText(Measure measure, double value)
{
    switch (measure) {
    case Measure::StopWinShare: return percent(value, 1);
    case Measure::FinalCassa: return decimal(value, 1);
    case Measure::LowestP99: return decimal(value, 0);
    case Measure::ResultPerChip: return percent(value, 2);
    }
    return decimal(value, 2);
}

// Gives one summary per cell, in cell order. The report functions index this vector by cell
// number, so it must come from the same result they are given.
std::vector<Summary> summarizeCells(const ComparisonResult& result)
{
    std::vector<Summary> summaries;
    summaries.reserve(result.cells.size());
    for (const ComparisonCell& cell : result.cells) summaries.push_back(summarize(cell.totals));
    return summaries;
}

// Gives the parenthesised note after the reference line. FirstCell falls through to the note that
// the given settings are not among the cells.
std::string referenceText(const ComparisonResult& result)
{
    switch (result.referenceKind) {
    case ReferenceKind::Chosen: return "il riferimento scelto";
    case ReferenceKind::Base: return "le impostazioni date";
    case ReferenceKind::FirstCell: break;
    }
    return "la prima cella: le impostazioni date non sono nella griglia";
}

// Writes a few header lines and then a right-aligned table. The table's first column marks the
// reference with '*', then comes one column per axis and then sixteen figure columns. Every row
// has as many fields as the header, which the width pass below relies on.
std::string comparisonText(const ComparisonResult& result, const std::vector<Summary>& summaries)
{
    const ComparisonRequest& request = result.request;
    std::string out = "Confronto delle impostazioni: " + std::to_string(result.cells.size()) +
                      (result.cells.size() == 1 ? " cella di " : " celle di ") + std::to_string(result.gamesDone) +
                      (result.gamesDone == 1 ? " partita" : " partite") + ", seme " + std::to_string(request.seed) +
                      "\n";
    // gamesDone is a count per cell; every cell stops at the same game.
    if (result.interrupted)
        out += "Interrotto: finite " + std::to_string(result.gamesDone) + " partite a cella di " +
               std::to_string(request.games) + "\n";
    out += "Fisse: " + rulesText(request.base) + ", limite " + std::to_string(request.base.maxSpins) + " boules\n";
    out +=
        "Riferimento (*): " + rulesText(result.cells[result.reference].settings) + " (" + referenceText(result) + ")\n";
    out += "Differenze: cella meno riferimento sulle stesse partite, intervallo al 95 %\n\n";

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {""};
    for (const Axis& axis : request.axes) head.emplace_back(parameterLabel(axis.parameter));
    for (const char* name : {"Vinte", "95 %", "Perse", "Limite", "Boules", "Cassa media", "95 %", "Scoperto p99",
                             "Peggiore", "Per pezzo", "95 %", "Max punt.", "Diff vinte", "95 %", "Diff cassa", "95 %"})
        head.emplace_back(name);
    rows.push_back(head);
    for (std::size_t c = 0; c < result.cells.size(); ++c) {
        const ComparisonCell& cell = result.cells[c];
        const Summary& s = summaries[c];
        std::vector<std::string> row = {c == result.reference ? "*" : ""};
        for (std::size_t a = 0; a < request.axes.size(); ++a)
            row.push_back(valueText(request.axes[a].parameter, cell.values[a]));
        const auto share = [&](Outcome o) { return s.outcomes[static_cast<std::size_t>(o)]; };
        // Without games, the three outcome shares and their interval show "-" rather than a
        // percentage of zero games.
        const bool any = s.games > 0;
        row.push_back(any ? percent(share(Outcome::Vinta).share, 2) : "-");
        row.push_back(any ? range(percent(share(Outcome::Vinta).low, 2), percent(share(Outcome::Vinta).high, 2)) : "-");
        row.push_back(any ? percent(share(Outcome::Persa).share, 2) : "-");
        row.push_back(any ? percent(share(Outcome::Limite).share, 2) : "-");
        row.push_back(s.spins ? decimal(s.spins->mean, 1) : "-");
        row.push_back(s.finalCassa ? decimal(s.finalCassa->value, 2) : "-");
        row.push_back(s.finalCassa ? range(decimal(s.finalCassa->low, 2), decimal(s.finalCassa->high, 2)) : "-");
        row.push_back(s.lowestCassa ? std::to_string(s.lowestCassa->p99) : "-");
        row.push_back(s.lowestCassa ? std::to_string(s.lowestCassa->worst) : "-");
        row.push_back(s.resultPerChip ? percent(s.resultPerChip->value, 3) : "-");
        row.push_back(s.resultPerChip ? range(percent(s.resultPerChip->low, 3), percent(s.resultPerChip->high, 3))
                                      : "-");
        row.push_back(s.capReachedShare ? percent(*s.capReachedShare, 1) : "-");
        const Difference d = pairedDifference(cell.paired);
        // All four difference columns depend only on stopWinShare being present, and finalCassa is
        // dereferenced inside the same branch.
        if (d.stopWinShare) {
            row.push_back(percent(d.stopWinShare->value, 2));
            row.push_back(range(percent(d.stopWinShare->low, 2), percent(d.stopWinShare->high, 2)));
            row.push_back(decimal(d.finalCassa->value, 2));
            row.push_back(range(decimal(d.finalCassa->low, 2), decimal(d.finalCassa->high, 2)));
        } else {
            // Four dashes stand in for the two differences and their intervals, so the row stays
            // as wide as the header.
            row.insert(row.end(), 4, "-");
        }
        rows.push_back(row);
    }
    // Each column's width is the longest field in it, header included. A column headed "Cassa
    // media" (11 bytes) pads a "-" with 10 spaces.
    std::vector<std::size_t> widths(head.size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Two spaces separate the columns, and the left padding right-aligns every field.
            if (i > 0) line += "  ";
            // The figures hold no letters outside ASCII; byte widths align them.
            line += std::string(widths[i] - row[i].size(), ' ') + row[i];
        }
        out += line + "\n";
    }
    return out;
}

// Writes a JSON array with one object per cell, in cell order. Each object holds the cell index,
// the varied values, a reference flag, every key of the simulation's own report for that cell, and
// then the paired differences.
std::string comparisonJson(const ComparisonResult& result, const std::vector<Summary>& summaries)
{
    Json cells = Json::array();
    for (std::size_t c = 0; c < result.cells.size(); ++c) {
        const ComparisonCell& cell = result.cells[c];
        Json entry;
        Json varied = Json::object();
        for (std::size_t a = 0; a < result.request.axes.size(); ++a) {
            const GridParameter p = result.request.axes[a].parameter;
            std::string key(parameterKey(p));
            // The tool's keys become JSON names, so "stop-win" is written as "stop_win".
            std::replace(key.begin(), key.end(), '-', '_');
            // The risk is written as its text, such as "alto"; the other parameters are written as
            // numbers.
            varied[key] = p == GridParameter::Risk ? Json(valueText(p, cell.values[a])) : Json(cell.values[a]);
        }
        entry["cell"] = c;
        entry["varied"] = varied;
        entry["reference"] = c == result.reference;
        // The summary's keys are the simulation's own: its report, read back.
        const Json summary = Json::parse(jsonReport(result.cellResult(c), summaries[c]));
        // ordered_json keeps the order of insertion, so cell, varied and reference come first. A
        // report key with one of those names would replace it.
        for (const auto& [key, value] : summary.items()) entry[key] = value;
        const Difference d = pairedDifference(cell.paired);
        entry["difference"] = {{"pairs", d.pairs},
                               {"vinta_share", estimateJson(d.stopWinShare)},
                               {"final_cassa", estimateJson(d.finalCassa)}};
        cells.push_back(entry);
    }
    return cells.dump(2) + "\n";
}

// Writes a semicolon-separated file with CRLF line ends, starting with kCellsCsvHeader. The fields
// are pushed in a fixed order that must match that header.
void writeCellsCsv(const ComparisonResult& result, const std::vector<Summary>& summaries, const ReportWriter& write)
{
    std::string out = std::string(kCellsCsvHeader) + "\r\n";
    for (std::size_t c = 0; c < result.cells.size(); ++c) {
        const ComparisonCell& cell = result.cells[c];
        const Summary& s = summaries[c];
        const GameSettings& g = cell.settings;
        std::vector<std::string> fields = {std::to_string(g.stopWin),  std::to_string(g.stopLoss),
                                           std::to_string(g.stakeCap), std::string(riskText(g.risk)),
                                           std::to_string(g.maxSpins), std::to_string(s.games)};
        // Adds one count per outcome, in the order of the summary's outcomes.
        for (const ShareFigure& f : s.outcomes) fields.push_back(std::to_string(f.count));
        // Always gives three fields (value, low, high), or three dashes, so that every row keeps
        // the same number of columns.
        const auto optional = [](const std::optional<Estimate>& e, int places) {
            return e ? std::array<std::string, 3>{decimal(e->value, places), decimal(e->low, places),
                                                  decimal(e->high, places)}
                     : std::array<std::string, 3>{"-", "-", "-"};
        };
        // The share is written as a fraction with six places, not as a percentage as in the text
        // table.
        for (const std::string& f : optional(measureValue(s, Measure::StopWinShare), 6)) fields.push_back(f);
        fields.push_back(s.spins ? decimal(s.spins->mean, 2) : "-");
        for (const std::string& f : optional(s.finalCassa, 4)) fields.push_back(f);
        fields.push_back(s.lowestCassa ? std::to_string(s.lowestCassa->p99) : "-");
        fields.push_back(s.lowestCassa ? std::to_string(s.lowestCassa->worst) : "-");
        for (const std::string& f : optional(s.resultPerChip, 6)) fields.push_back(f);
        fields.push_back(s.capReachedShare ? decimal(*s.capReachedShare, 6) : "-");
        const Difference d = pairedDifference(cell.paired);
        for (const std::string& f : optional(d.stopWinShare, 6)) fields.push_back(f);
        for (const std::string& f : optional(d.finalCassa, 4)) fields.push_back(f);
        fields.emplace_back(c == result.reference ? "sì" : "no");
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ';';
            out += fields[i];
        }
        out += "\r\n";
        // Text is handed to write in chunks once it reaches 65,536 bytes, so the whole file is
        // never held at once. The header goes out with the first chunk.
        if (out.size() >= 1 << 16) {
            write(out);
            out.clear();
        }
    }
    // Sends whatever remains, which is only the header when there are no cells, and an empty
    // string when the last row has just been flushed.
    write(out);
}

}  // namespace quintaro::analysis
