// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/report.h"

#include "analysis/numbers.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/rulesettings.h"
#include "engine/text.h"

namespace quintaro::analysis {

namespace {

using Json = nlohmann::ordered_json;

// The order of the outcome rows in the text and of the outcome keys in JSON.
constexpr std::array<Outcome, kOutcomes> kAllOutcomes = {Outcome::Vinta, Outcome::Persa, Outcome::Limite};

std::string padLeft(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A 20-wide name, then five 10-wide columns: mean with one decimal, median, p90, p99, max; dashes
// when there are no figures.
void spinRow(std::string& out, const std::string& name, const std::optional<SpinFigures>& f)
{
    out += padRight(name, 20);
    if (!f) {
        for (int i = 0; i < 5; ++i) out += padLeft("-", 10);
    } else {
        out += padLeft(decimal(f->mean, 1), 10);
        for (std::int64_t v : {f->median, f->p90, f->p99, f->max}) out += padLeft(std::to_string(v), 10);
    }
    out += '\n';
}

// NaN and infinities have no JSON form and become null.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// The name as it is when it is UTF-8, which JSON requires; else as the messages show it.
std::string spinFileName(const std::filesystem::path& path)
{
    // The path's UTF-8 bytes are tried in a JSON dump, which throws type_error on invalid UTF-8;
    // only then is the printable name used.
    const std::u8string name = path.u8string();
    std::string bytes(name.begin(), name.end());
    try {
        (void)Json(bytes).dump();
    } catch (const nlohmann::json::type_error&) {
        return printableName(path);
    }
    return bytes;
}

Json spinJson(const std::optional<SpinFigures>& f)
{
    if (!f) return nullptr;
    return {{"mean", number(f->mean)}, {"median", f->median}, {"p90", f->p90}, {"p99", f->p99}, {"max", f->max}};
}

}  // namespace

std::string textReport(const SimulationResult& result, const Summary& summary)
{
    const SimulationRequest& request = result.request;
    const GameSettings& settings = request.settings;
    std::string out;
    // Singular wording for exactly one game.
    const bool one = summary.games == 1;
    out +=
        "Attacco sul pieno: " + std::to_string(summary.games) + (one ? " partita simulata\n" : " partite simulate\n");
    // A generated run says how many of the asked games finished; a file run only says it stopped
    // before the file's end.
    if (result.interrupted && !request.spinFile)
        out += (one ? "Interrotta: finita 1 partita di "
                    : "Interrotta: finite " + std::to_string(summary.games) + " partite di ") +
               std::to_string(request.games) + "\n";
    else if (result.interrupted)
        out += "Interrotta prima della fine del file\n";
    if (request.spinFile)
        out += "Boules dal file " + printableName(*request.spinFile) + "\n";
    else
        out += "Boules dal generatore casuale, seme " + std::to_string(request.seed) + "\n";
    out += "Stop win " + std::to_string(settings.stopWin) + ", stop loss " + std::to_string(settings.stopLoss) +
           ", max puntata " + std::to_string(settings.stakeCap) + ", rischio " + std::string(riskText(settings.risk)) +
           ", limite " + std::to_string(settings.maxSpins) + " boules\n\n";

    out += "Esito        Partite       Quota   Intervallo al 95 %\n";
    for (Outcome o : kAllOutcomes) {
        const ShareFigure& f = summary.outcomes[static_cast<std::size_t>(o)];
        out += padRight(std::string(outcomeName(o)), 8) + padLeft(std::to_string(f.count), 11);
        // With no games, shares and intervals are dashes.
        if (summary.games == 0) {
            out += padLeft("-", 12) + "   -\n";
            continue;
        }
        out += padLeft(percent(f.share, 3), 12) + "   " + percent(f.low, 3) + " - " + percent(f.high, 3) + "\n";
    }

    out += "\nBoules per partita       Media   Mediana       p90       p99       Max\n";
    spinRow(out, "tutte", summary.spins);
    for (Outcome o : kAllOutcomes)
        spinRow(out, std::string(outcomeName(o)), summary.spinsByOutcome[static_cast<std::size_t>(o)]);
    out += '\n';

    if (summary.finalCassa) {
        const Estimate& c = *summary.finalCassa;
        out += "Cassa finale: media " + decimal(c.value, 2) + ", intervallo al 95 % da " + decimal(c.low, 2) + " a " +
               decimal(c.high, 2) + "\n";
    }
    if (summary.lowestCassa) {
        const LowestFigures& l = *summary.lowestCassa;
        out += "Max scoperto: mediana " + std::to_string(l.median) + ", p90 " + std::to_string(l.p90) + ", p99 " +
               std::to_string(l.p99) + ", peggiore " + std::to_string(l.worst) + "\n";
    }
    if (summary.capReachedShare)
        out += "Puntata arrivata alla max puntata: " + percent(*summary.capReachedShare, 3) + " delle partite\n";
    out += "Pezzi puntati: " + std::to_string(summary.chipsStaked) + "\n";
    out += "Risultato per pezzo puntato: ";
    if (summary.resultPerChip) {
        const Estimate& r = *summary.resultPerChip;
        out += percent(r.value, 4) + ", intervallo al 95 % da " + percent(r.low, 4) + " a " + percent(r.high, 4);
    } else {
        out += "-";
    }
    out += " (esatto per i pieni: " + percent(Summary::kExactResultPerChip, 4) + ")\n";

    if (!summary.histogram.empty()) {
        out += "\nCassa finale           vinta     persa    limite\n";
        for (const HistogramBin& bin : summary.histogram) {
            if (bin.games == std::array<std::uint64_t, kOutcomes>{}) continue;  // the chart shows the gaps
            out += padLeft(std::to_string(bin.from), 8) + " .. " + padLeft(std::to_string(bin.to), 8);
            for (std::uint64_t count : bin.games) out += padLeft(std::to_string(count), 10);
            out += '\n';
        }
    }
    return out;
}

std::string jsonReport(const SimulationResult& result, const Summary& summary)
{
    const SimulationRequest& request = result.request;
    const GameSettings& settings = request.settings;
    Json json;
    json["games"] = summary.games;
    // A file run has no seed, so it is null.
    json["seed"] = request.spinFile ? Json(nullptr) : Json(request.seed);
    Json parameters = {{"stop_win", settings.stopWin},   {"stop_loss", settings.stopLoss},
                       {"max_stake", settings.stakeCap}, {"risk", riskText(settings.risk)},
                       {"max_spins", settings.maxSpins}, {"source", request.spinFile ? "file" : "generatore"}};
    if (request.spinFile)
        parameters["spin_file"] = spinFileName(*request.spinFile);
    else
        parameters["streams"] = "per-game";  // one stream a game, not the block streams of older versions
    json["parameters"] = parameters;
    json["interrupted"] = result.interrupted;

    // Both objects are keyed by outcome name, in kAllOutcomes' order.
    Json outcomes = Json::object(), byOutcome = Json::object();
    for (Outcome o : kAllOutcomes) {
        const auto i = static_cast<std::size_t>(o);
        const ShareFigure& f = summary.outcomes[i];
        // With no games every share and bound is null, while the counts stay.
        const bool any = summary.games > 0;
        outcomes[std::string(outcomeName(o))] = {{"count", f.count},
                                                 {"share", any ? number(f.share) : Json(nullptr)},
                                                 {"low", any ? number(f.low) : Json(nullptr)},
                                                 {"high", any ? number(f.high) : Json(nullptr)}};
        byOutcome[std::string(outcomeName(o))] = spinJson(summary.spinsByOutcome[i]);
    }
    json["outcomes"] = outcomes;
    json["spins"] = spinJson(summary.spins);
    json["spins_by_outcome"] = byOutcome;
    if (summary.finalCassa)
        json["final_cassa"] = {{"mean", number(summary.finalCassa->value)},
                               {"low", number(summary.finalCassa->low)},
                               {"high", number(summary.finalCassa->high)}};
    else
        json["final_cassa"] = nullptr;
    Json bins = Json::array();
    for (const HistogramBin& bin : summary.histogram) {
        Json entry = {{"from", bin.from}, {"to", bin.to}};
        for (Outcome o : kAllOutcomes) entry[std::string(outcomeName(o))] = bin.games[static_cast<std::size_t>(o)];
        bins.push_back(entry);
    }
    json["final_cassa_histogram"] = bins;
    if (summary.lowestCassa)
        json["lowest_cassa"] = {{"median", summary.lowestCassa->median},
                                {"p90", summary.lowestCassa->p90},
                                {"p99", summary.lowestCassa->p99},
                                {"worst", summary.lowestCassa->worst}};
    else
        json["lowest_cassa"] = nullptr;
    json["cap_reached_share"] = summary.capReachedShare ? Json(*summary.capReachedShare) : Json(nullptr);
    json["chips_staked"] = summary.chipsStaked;
    // The keys are always present; value and bounds stay null without an estimate, exact is always
    // given.
    Json perChip = {{"value", nullptr}, {"low", nullptr}, {"high", nullptr}, {"exact", Summary::kExactResultPerChip}};
    if (summary.resultPerChip) {
        perChip["value"] = number(summary.resultPerChip->value);
        perChip["low"] = number(summary.resultPerChip->low);
        perChip["high"] = number(summary.resultPerChip->high);
    }
    json["result_per_chip"] = perChip;
    return json.dump(2) + "\n";
}

GamesCsvWriter::GamesCsvWriter(ReportWriter write) : write_(std::move(write))
{
    // The header starts the buffer, so it reaches write_ with the first chunk.
    chunk_ = std::string(kGamesCsvHeader) + "\r\n";
}

void GamesCsvWriter::add(std::span<const GameRecord> games)
{
    for (const GameRecord& g : games) {
        // Rows are numbered from number_ across all add calls.
        chunk_ += std::to_string(++number_);
        chunk_ += ';';
        chunk_ += outcomeName(g.outcome);
        for (std::int64_t v : {g.spins, g.finalCassa, g.lowestCassa, g.highestCassa,
                               static_cast<std::int64_t>(g.highestStake), g.chipsStaked}) {
            chunk_ += ';';
            chunk_ += std::to_string(v);
        }
        chunk_ += "\r\n";
        // The buffer goes to write_ once it reaches 65536 bytes, so memory stays bounded for any
        // number of games.
        if (chunk_.size() >= 1 << 16) {
            write_(chunk_);
            chunk_.clear();
        }
    }
}

void GamesCsvWriter::finish()
{
    // Rows after the last full chunk reach write_ only here; with no games this writes the header
    // alone.
    write_(chunk_);
    chunk_.clear();
}

void writeGamesCsv(const std::vector<GameRecord>& games, const ReportWriter& write)
{
    GamesCsvWriter csv(write);
    csv.add(games);
    csv.finish();
}

}  // namespace quintaro::analysis
