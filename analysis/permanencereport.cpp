// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/permanencereport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "analysis/numbers.h"
#include "engine/rulesettings.h"
#include "engine/text.h"

namespace quintaro::analysis {

namespace {
using Json = nlohmann::ordered_json;

// The name as it is when it is UTF-8, which JSON requires; else as the messages show it.
std::string jsonName(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    std::string bytes(name.begin(), name.end());
    try {
        (void)Json(bytes).dump();
    } catch (const nlohmann::json::type_error&) {
        return printableName(path);
    }
    return bytes;
}

Json optional(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

std::string rankText(const std::optional<double>& rank)
{
    return rank ? decimal(*rank, 1) + "° percentile, " + tailWords(*rank) : std::string("-");
}

std::string figuresText(const GameFigures& f)
{
    return "Boules " + std::to_string(f.spins) + ", Cassa finale " + std::to_string(f.finalCassa) + ", Max scoperto " +
           std::to_string(f.lowestCassa) + ", Max Cassa " + std::to_string(f.highestCassa) + ", Max puntata " +
           std::to_string(f.highestStake);
}

std::string blockText(const std::string& title, const RecordReport& r)
{
    const RecordStats& s = r.stats;
    std::string out = title + "\n";
    out += "  Boules: " + std::to_string(s.spins) + "\n";
    out += "  Uscite per numero (attese " + decimal(static_cast<double>(s.spins) / kNumbers, 1) + "):\n";
    for (int row = 0; row * 10 < kNumbers; ++row) {
        out += "   ";
        for (int n = row * 10; n < std::min(kNumbers, row * 10 + 10); ++n) {
            char cell[32];
            std::snprintf(cell, sizeof cell, " %2d:%-6lld", n, static_cast<long long>(s.counts[n]));
            out += cell;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "\n";
    }
    out += "  Uniformità: " + uniformityWords(s) + "\n";
    out += "  Zeri: " + std::to_string(s.zeros()) +
           (s.zeroShare() ? " (" + percent(*s.zeroShare(), 2) + ", atteso " + percent(1.0 / kNumbers, 2) + ")" : "") +
           "\n";
    out += "  Ripetizioni: " + repeatsWords(s) + "\n";
    out += "  Assenza più lunga: " + absenceWords(s) + "\n";
    out += "  Assenza più lunga per numero:\n";
    for (int row = 0; row * 10 < kNumbers; ++row) {
        out += "   ";
        for (int n = row * 10; n < std::min(kNumbers, row * 10 + 10); ++n) {
            char cell[32];
            std::snprintf(cell, sizeof cell, " %2d:%-6lld", n, static_cast<long long>(s.longestAbsence[n]));
            out += cell;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "\n";
    }
    out += "  Serie più lunga di un colore: " +
           (s.longestColourRun > 0 ? std::to_string(s.longestColourRun) + " (" + colourName(s.longestColour) + ")"
                                   : std::string("nessuna")) +
           "\n";
    const MethodComparison& m = r.method;
    out += "  Metodo: " + figuresText(m.record) + "\n";
    if (m.count > 0) {
        out += "  Contro " + std::to_string(m.count) + " permanenze casuali della stessa lunghezza (seme " +
               std::to_string(m.seed) + "):\n";
        out += "    cassa finale: " + rankText(m.finalCassaRank) + "\n";
        out += "    max scoperto: " + rankText(m.lowestCassaRank) + "\n";
        out += "    max puntata: " + rankText(m.highestStakeRank) + "\n";
        out += "    " + methodWords(m) + "\n";
    }
    return out;
}

Json blockJson(const RecordReport& r)
{
    const RecordStats& s = r.stats;
    Json j;
    if (!r.file.empty()) j["file"] = jsonName(r.file.filename());
    j["spins"] = s.spins;
    j["counts"] = s.counts;
    j["chi_square"] = {{"value", optional(s.chiSquare)}, {"df", kChiSquareDegrees}, {"p", optional(s.chiSquareP)}};
    j["zeros"] = {{"count", s.zeros()}, {"share", optional(s.zeroShare())}};
    j["repeats"] = {{"count", s.repeats},
                    {"expected", s.repeatsExpected},
                    {"z", optional(s.repeatsZ)},
                    {"p", optional(s.repeatsP)}};
    j["longest_absence"] = {{"number", s.longestNumber >= 0 ? Json(s.longestNumber) : Json(nullptr)},
                            {"spins", s.longestSpins},
                            {"p", optional(s.longestAnyNumberP)},
                            {"p_method", "simulation"},
                            {"p_this_number", optional(s.longestOneNumberP)},
                            {"p_this_number_method", "exact"}};
    j["longest_absence_by_number"] = s.longestAbsence;
    j["longest_colour_run"] = {
        {"spins", s.longestColourRun},
        {"colour", s.longestColour == Colour::None ? Json(nullptr) : Json(colourName(s.longestColour))}};
    const MethodComparison& m = r.method;
    const GameFigures& f = m.record;
    Json method;
    method["figures"] = {{"spins", f.spins},
                         {"final_cassa", f.finalCassa},
                         {"lowest_cassa", f.lowestCassa},
                         {"highest_cassa", f.highestCassa},
                         {"highest_stake", f.highestStake}};
    method["random"] = {{"count", m.count},
                        {"seed", m.seed},
                        {"final_cassa_rank", optional(m.finalCassaRank)},
                        {"lowest_cassa_rank", optional(m.lowestCassaRank)},
                        {"highest_stake_rank", optional(m.highestStakeRank)},
                        {"share_at_least_as_good", optional(m.shareAtLeastAsGood)},
                        {"verdict", m.finalCassaRank ? Json(tailWords(*m.finalCassaRank)) : Json(nullptr)}};
    j["method"] = method;
    return j;
}
}  // namespace

std::string pValue(double p) { return p < 0.001 ? std::string("< 0,001") : decimal(p, 3); }

std::string colourName(Colour colour)
{
    switch (colour) {
    case Colour::Red: return "rosso";
    case Colour::Black: return "nero";
    case Colour::None: break;
    }
    return "-";
}

std::string uniformityWords(const RecordStats& s)
{
    if (!s.chiSquare || !s.chiSquareP) return "nessuna boule";
    std::string words = "chi quadro " + decimal(*s.chiSquare, 2) + " con " + std::to_string(kChiSquareDegrees) +
                        " gradi di libertà, p = " + pValue(*s.chiSquareP) + ": ";
    if (*s.chiSquareP < 0.01) return words + "non uniforme, lontana da una ruota equa";
    if (*s.chiSquareP < 0.05) return words + "poco uniforme (p sotto il 5 %)";
    return words + "compatibile con una ruota equa";
}

std::string repeatsWords(const RecordStats& s)
{
    std::string words = std::to_string(s.repeats) + " contro " + decimal(s.repeatsExpected, 1) + " attese";
    if (!s.repeatsZ || !s.repeatsP) return words;
    words += ", z = " + decimal(*s.repeatsZ, 2) + ", p = " + pValue(*s.repeatsP) + ": ";
    if (*s.repeatsP >= 0.05) return words + "nella norma di una ruota equa";
    return words + (*s.repeatsZ > 0 ? "più ripetizioni del caso, il metodo vi sembra migliore di quanto sia"
                                    : "meno ripetizioni del caso");
}

std::string absenceWords(const RecordStats& s)
{
    if (s.longestNumber < 0) return "nessuna boule";
    std::string words = "il " + std::to_string(s.longestNumber) + ", " + std::to_string(s.longestSpins) + " boules";
    if (s.longestOneNumberP) words += "; per quel numero p = " + pValue(*s.longestOneNumberP) + " (esatta)";
    if (s.longestAnyNumberP) {
        words += ", per un numero qualsiasi p = " + pValue(*s.longestAnyNumberP) + " (simulazione)";
        words += *s.longestAnyNumberP < 0.05 ? ": più lunga di quanto una ruota equa dia di solito" : ": nella norma";
    }
    return words;
}

std::string methodWords(const MethodComparison& m)
{
    if (!m.finalCassaRank || !m.shareAtLeastAsGood) return "nessuna permanenza casuale";
    const std::string tail = tailWords(*m.finalCassaRank);
    std::string words = "Cassa finale " + std::to_string(m.record.finalCassa) + ": " + tail;
    if (tail == "nella coda alta") words += " (un risultato fortunato)";
    if (tail == "nella coda bassa") words += " (un risultato sfortunato)";
    return words + "; almeno altrettanto bene " + percent(*m.shareAtLeastAsGood, 1) + " delle permanenze casuali";
}

std::string permanenceText(const PermanenceReport& report)
{
    std::string out;
    for (const RecordReport& file : report.files)
        out += blockText("File " + printableName(file.file.filename()) +
                             (file.cutAtZeroByte ? " (letto fino al primo byte 0: il resto non conta)" : ""),
                         file) +
               "\n";
    out += blockText("Tutti i file (" + std::to_string(report.files.size()) + ")", report.all);
    return out;
}

std::string permanenceJson(const PermanenceReport& report)
{
    Json json;
    json["files"] = Json::array();
    for (const RecordReport& file : report.files) json["files"].push_back(blockJson(file));
    json["all"] = blockJson(report.all);
    json["parameters"] = {{"risk", riskText(report.request.settings.risk)},
                          {"max_stake", report.request.settings.stakeCap},
                          {"random_permanences", report.request.randomRecords},
                          {"seed", report.request.seed},
                          {"streams", "per-record"}};
    return json.dump(2) + "\n";
}

}  // namespace quintaro::analysis
