// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/permanencereport.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/numbers.h"
#include "analysis/summary.h"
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
    // The bytes are copied into a plain string and dumped only as a test: nlohmann's dump, with
    // its default strict handling, throws type_error on a string that is not valid UTF-8, and the
    // dumped text itself is thrown away.
    try {
        (void)Json(bytes).dump();
    } catch (const nlohmann::json::type_error&) {
        // Invalid UTF-8 falls back to the name as the text report prints it, so the JSON document
        // never carries bytes it cannot encode.
        return printableName(path);
    }
    return bytes;
}

// An empty figure becomes JSON null, so every key is present in each block whether or not its
// figure could be computed.
Json optional(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

const char* methodName(PMethod method)
{
    switch (method) {
    case PMethod::Law: return "law";
    case PMethod::Exact: return "exact";
    case PMethod::Simulation: return "simulation";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

// A p-value, how it was had and, when simulated, from how many random records.
void putP(Json& into, const std::optional<PValue>& p)
{
    // "p" and "p_method" are always written, null without a p-value; "as_extreme" and "random"
    // appear only for a simulated one, so a reader can recompute it as (as_extreme + 1) / (random
    // + 1).
    into["p"] = p ? Json(p->p) : Json(nullptr);
    into["p_method"] = p ? Json(methodName(p->method)) : Json(nullptr);
    if (p && p->method == PMethod::Simulation) {
        into["as_extreme"] = p->asExtreme;
        into["random"] = p->random;
    }
}

std::string share(std::int64_t part, std::int64_t whole)
{
    // A whole of zero gives "-" rather than a division by zero.
    return whole > 0 ? percent(static_cast<double>(part) / static_cast<double>(whole), 1) : std::string("-");
}

std::string rankText(const std::optional<double>& rank)
{
    // A missing rank, as when no random records were played, prints "-"; otherwise the rank with
    // one place, then the tail words for it.
    return rank ? decimal(*rank, 1) + "° percentile, " + tailWords(*rank) : std::string("-");
}

std::string figuresText(const GameFigures& f)
{
    // "Max scoperto" is the lowest balance reached and "Max Cassa" the highest, in the order
    // GameFigures holds them.
    return "Boules " + std::to_string(f.spins) + ", Cassa finale " + std::to_string(f.finalCassa) + ", Max scoperto " +
           std::to_string(f.lowestCassa) + ", Max Cassa " + std::to_string(f.highestCassa) + ", Max puntata " +
           std::to_string(f.highestStake);
}

std::string blockText(const std::string& title, const RecordReport& r)
{
    const RecordStats& s = r.stats;
    std::string out = title + "\n";
    out += "  Boules: " + std::to_string(s.spins) + "\n";
    // Only a record with some spins but fewer than kLawSpins gets this warning line.
    if (const std::optional<std::string> small = smallRecordWords(r)) out += "  Attenzione: " + *small + "\n";
    out += "  Uscite per numero (attese " + decimal(static_cast<double>(s.spins) / kNumbers, 1) + "):\n";
    // Ten numbers a row: row * 10 < 37 gives rows 0..3, the last holding 30..36. Each cell is the
    // number in two columns and the count left-aligned in six, and the spaces the last cell leaves
    // are trimmed before the newline.
    for (int row = 0; row * 10 < kNumbers; ++row) {
        out += "   ";
        for (int n = row * 10; n < std::min(kNumbers, row * 10 + 10); ++n) {
            char cell[32];
            // The widest cell, a 64-bit count with its sign, takes 24 characters, within the
            // 32-byte buffer.
            std::snprintf(cell, sizeof cell, " %2d:%-6lld", n, static_cast<long long>(s.counts[n]));
            out += cell;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "\n";
    }
    out += "  Uniformità: " + uniformityWords(s) + "\n";
    // Without spins zeroShare is empty and the parenthesis with the share and the fair 1/37 is
    // left out.
    out += "  Zeri: " + std::to_string(s.zeros()) +
           (s.zeroShare() ? " (" + percent(*s.zeroShare(), 2) + ", atteso " + percent(1.0 / kNumbers, 2) + ")" : "") +
           "\n";
    out += "  Ripetizioni: " + repeatsWords(s) + "\n";
    out += "  Dopo una ripetizione: " + afterRepeatWords(s) + "\n";
    out += "  Assenza più lunga: " + absenceWords(s) + "\n";
    out += "  Assenza più lunga per numero:\n";
    // The same ten-a-row layout as the counts, filled with each number's longest absence.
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
    // A run length of 0 means no red or black spin at all, only zeros or nothing, and prints
    // "nessuna".
    out += "  Serie più lunga di un colore: " +
           (s.longestColourRun > 0 ? std::to_string(s.longestColourRun) + " (" + colourName(s.longestColour) + ")"
                                   : std::string("nessuna")) +
           "\n";
    const MethodComparison& m = r.method;
    out += "  Metodo: " + figuresText(m.record) + "\n";
    // The ranks and the verdict need random records; with none played the block ends at the
    // method's own figures.
    if (m.count > 0) {
        out += "  Contro " + std::to_string(m.count) + " permanenze casuali della stessa lunghezza (seme " +
               std::to_string(m.seed) + "):\n";
        out += "    cassa finale: " + rankText(m.finalCassaRank) + "\n";
        out += "    max scoperto: " + rankText(m.lowestCassaRank) + "\n";
        out += "    max puntata: " + rankText(m.highestStakeRank) + "\n";
        out += "    " + methodWords(r) + "\n";
    }
    return out;
}

Json blockJson(const RecordReport& r)
{
    const RecordStats& s = r.stats;
    Json j;
    // The pooled block has an empty path and so no "file" key; a file's block names only the file,
    // not its directory.
    if (!r.file.empty()) j["file"] = jsonName(r.file.filename());
    j["spins"] = s.spins;
    j["counts"] = s.counts;
    const Warnings& w = r.warnings;
    // The warned names follow a fixed order, uniformity, repeats, absence, method, the same order
    // summaryWords lists them in.
    Json warned = Json::array();
    for (const auto& [on, name] : {std::pair{w.uniformity, "chi_square"}, std::pair{w.repeats, "repeats"},
                                   std::pair{w.absence, "longest_absence"}, std::pair{w.method, "method"}})
        if (on) warned.push_back(name);
    // "random_with_as_many" is null when the record has no warning, since every random record has
    // at least zero; "small_record" uses the same bounds as smallRecordWords.
    j["summary"] = {{"tests", w.tests},
                    {"warnings", w.count()},
                    {"warned", warned},
                    {"random", w.random},
                    {"random_with_a_warning", w.randomWithOne},
                    {"random_with_as_many", w.count() > 0 ? Json(w.randomAsMany) : Json(nullptr)},
                    {"p", w.manyP ? Json(w.manyP->p) : Json(nullptr)},
                    {"small_record", s.spins > 0 && s.spins < kLawSpins}};
    // "p" is the p-value the report uses, by the law or by simulation, while "p_law" always holds
    // the chi-square law's; the two differ when the record is below kLawSpins spins.
    Json chi = {{"value", optional(s.chiSquare)}, {"df", kChiSquareDegrees}};
    putP(chi, s.uniformity);
    chi["p_law"] = optional(s.chiSquareP);
    j["chi_square"] = chi;
    j["zeros"] = {{"count", s.zeros()}, {"share", optional(s.zeroShare())}};
    // The repeats' p-value is always the exact binomial one, so its method is written as a
    // constant.
    j["repeats"] = {{"count", s.repeats},
                    {"expected", s.repeatsExpected},
                    {"ratio", optional(s.repeatsRatio)},
                    {"ratio_low", optional(s.repeatsRatioLow)},
                    {"ratio_high", optional(s.repeatsRatioHigh)},
                    {"z", optional(s.repeatsZ)},
                    {"p", optional(s.repeatsP)},
                    {"p_method", "exact"}};
    // The Wilson figure is computed even with no listings, but its share and bounds are written
    // only when there is at least one listing.
    const ShareFigure listed =
        wilson(static_cast<std::uint64_t>(s.listingHits), static_cast<std::uint64_t>(s.listings));
    j["after_repeat"] = {{"repeats_followed", s.followedRepeats},
                         {"next_hits", s.nextHits},
                         {"next_fair_share", 1.0 / kNumbers},
                         {"listings", s.listings},
                         {"listing_hits", s.listingHits},
                         {"listing_share", s.listings > 0 ? Json(listed.share) : Json(nullptr)},
                         {"listing_low", s.listings > 0 ? Json(listed.low) : Json(nullptr)},
                         {"listing_high", s.listings > 0 ? Json(listed.high) : Json(nullptr)},
                         {"listing_fair_share", fairListingChance()},
                         {"p", optional(s.listingP)}};
    // A longestNumber of -1, a record without spins, is written as null.
    Json absence = {{"number", s.longestNumber >= 0 ? Json(s.longestNumber) : Json(nullptr)},
                    {"spins", s.longestSpins}};
    // Here "p" is the test for any number staying away as long, from the random records;
    // "p_this_number" is the exact chance for one number chosen in advance, and the two must not
    // be confused.
    putP(absence, s.longestAnyNumber);
    absence["p_this_number"] = optional(s.longestOneNumberP);
    absence["p_this_number_method"] = "exact";
    absence["p_this_number_means"] = "a number chosen in advance";
    j["longest_absence"] = absence;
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
    // "at_least_as_good", "verdict" and "other_tests_warn" are null without random records, where
    // a zero count would mean nothing.
    method["random"] = {{"count", m.count},
                        {"seed", m.seed},
                        {"final_cassa_rank", optional(m.finalCassaRank)},
                        {"lowest_cassa_rank", optional(m.lowestCassaRank)},
                        {"highest_stake_rank", optional(m.highestStakeRank)},
                        {"share_at_least_as_good", optional(m.shareAtLeastAsGood)},
                        {"at_least_as_good", m.count > 0 ? Json(m.atLeastAsGood) : Json(nullptr)},
                        {"verdict", m.finalCassaRank ? Json(tailWords(*m.finalCassaRank)) : Json(nullptr)},
                        {"other_tests_warn", m.finalCassaRank ? Json(otherTestsWarn(r.warnings)) : Json(nullptr)}};
    j["method"] = method;
    return j;
}
}  // namespace

// Values below 0.001 are written as a bound instead of as "0,000"; the rest with three places.
std::string pValue(double p) { return p < 0.001 ? std::string("p < 0,001") : "p = " + decimal(p, 3); }

std::string pText(const PValue& p)
{
    // Law and exact p-values are printed directly, the exact ones tagged so.
    if (p.method != PMethod::Simulation) return pValue(p.p) + (p.method == PMethod::Exact ? " (esatta)" : "");
    const std::string of = " di " + std::to_string(p.random) + " permanenze casuali)";
    // With k of R random records as extreme the p printed is the simulated (k + 1) / (R + 1).
    if (p.asExtreme > 0) return pValue(p.p) + " (simulazione, " + std::to_string(p.asExtreme) + of;
    // None as extreme: the chance is below about 1 / R, written with enough places to show it.
    const double bound = 1.0 / static_cast<double>(p.random);
    int places = 3;
    while (places < 9 && bound * std::pow(10.0, places) < 1 - 1e-9) ++places;
    const double scale = std::pow(10.0, places);
    std::string text = decimal(std::ceil(bound * scale - 1e-9) / scale, places);
    while (text.back() == '0') text.pop_back();
    return "p < " + text + " (nessuna" + of;
}

// The method's own warning is left out: this asks only whether the record itself looks unlike a
// fair wheel, the question methodWords and the JSON verdict put beside the method's result.
bool otherTestsWarn(const Warnings& w) { return w.uniformity || w.repeats || w.absence; }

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
    // Both are empty only for a record without spins.
    if (!s.chiSquare || !s.uniformity) return "nessuna boule";
    std::string words = "chi quadro " + decimal(*s.chiSquare, 2) + " con " + std::to_string(kChiSquareDegrees) +
                        " gradi di libertà, " + pText(*s.uniformity) + ": ";
    // Two thresholds: below 0.01 the record is called far from fair, between 0.01 and kWarnP only
    // weakly non-uniform.
    if (s.uniformity->p < 0.01) return words + "non uniforme, lontana da una ruota equa";
    if (s.uniformity->p < kWarnP) return words + "poco uniforme (p sotto il 5 %)";
    return words + "compatibile con una ruota equa";
}

namespace {
// Whether the listed numbers came out more often than on a fair wheel, in words: "" without a test.
int listingSide(const RecordStats& s)
{
    // Returns 0 without a listing test or when its p is at least kWarnP; otherwise 1 when the hits
    // exceed the fair expectation (e.g. 100 listings at fair chance c expect 100c hits) and -1
    // when they fall short.
    if (!s.listingP || *s.listingP >= kWarnP) return 0;
    return static_cast<double>(s.listingHits) > static_cast<double>(s.listings) * fairListingChance() ? 1 : -1;
}
}  // namespace

std::string repeatsWords(const RecordStats& s)
{
    // Without a pair the z and p are empty and only the count against the expectation is given.
    std::string words = std::to_string(s.repeats) + " contro " + decimal(s.repeatsExpected, 1) + " attese";
    if (!s.repeatsZ || !s.repeatsP) return words;
    words += " (" + decimal(*s.repeatsRatio, 2) + " volte, al 95 % da " + decimal(*s.repeatsRatioLow, 2) + " a " +
             decimal(*s.repeatsRatioHigh, 2) + "), z = " + decimal(*s.repeatsZ, 2) + ", " + pValue(*s.repeatsP) +
             " (esatta): ";
    // An unremarkable p is checked first; only a significant excess of repeats goes on to ask
    // whether the repeated numbers also came back within 36 spins.
    if (*s.repeatsP >= kWarnP) return words + "nella norma di una ruota equa";
    if (*s.repeatsZ < 0) return words + "meno ripetizioni del caso";
    words +=
        "più ripetizioni del caso, come le darebbero boules scritte due volte; al metodo servono solo se il "
        "numero torna entro 36 boules, e su questa permanenza ";
    switch (listingSide(s)) {
    case 1: return words + "torna più spesso che su una ruota equa: lo aiutano";
    case -1: return words + "torna meno spesso che su una ruota equa: non lo aiutano";
    default: break;
    }
    // A listing test that is not significant means the returns match a fair wheel; with no listing
    // test at all nothing can be said.
    return words + (s.listingP ? "torna come su una ruota equa: non lo aiutano" : "non si può dire");
}

std::string afterRepeatWords(const RecordStats& s)
{
    // Without a repeat followed by a spin there is neither a next-spin figure nor any listing to
    // report.
    if (s.followedRepeats == 0) return "nessuna ripetizione seguita da un'altra boule";
    std::string words = "alla boule dopo il numero torna " + std::to_string(s.nextHits) + " volte su " +
                        std::to_string(s.followedRepeats) + " (" + share(s.nextHits, s.followedRepeats) +
                        "; su una ruota equa " + percent(1.0 / kNumbers, 1) + ")";
    if (s.listings == 0) return words + "; nessun numero in lista per 36 boules intere";
    const ShareFigure f = wilson(static_cast<std::uint64_t>(s.listingHits), static_cast<std::uint64_t>(s.listings));
    words += "; in lista esce entro 36 boules " + std::to_string(s.listingHits) + " volte su " +
             std::to_string(s.listings) + " (" + percent(f.share, 1) + ", al 95 % da " + percent(f.low, 1) + " a " +
             percent(f.high, 1) + "; su una ruota equa " + percent(fairListingChance(), 1) + "), " +
             pValue(*s.listingP) + ": ";
    switch (listingSide(s)) {
    case 1: return words + "più spesso che su una ruota equa, a vantaggio del metodo";
    case -1: return words + "meno spesso che su una ruota equa, a danno del metodo";
    default: break;
    }
    return words + "come su una ruota equa";
}

std::string absenceWords(const RecordStats& s)
{
    // A negative number means a record without spins.
    if (s.longestNumber < 0) return "nessuna boule";
    std::string words = "il " + std::to_string(s.longestNumber) + ", " + std::to_string(s.longestSpins) + " boules";
    // The any-number test exists only with random records; without them the line says they are
    // needed.
    if (s.longestAnyNumber) {
        words += "; per un numero qualsiasi " + pText(*s.longestAnyNumber);
        words +=
            s.longestAnyNumber->p < kWarnP ? ": più lunga di quanto una ruota equa dia di solito" : ": nella norma";
    } else {
        words += "; per un numero qualsiasi ci vogliono le permanenze casuali";
    }
    if (s.longestOneNumberP)
        words += "; per un numero scelto in anticipo sarebbe " + pValue(*s.longestOneNumberP) + " (esatta)";
    return words;
}

std::string methodWords(const RecordReport& r)
{
    const MethodComparison& m = r.method;
    // Both figures come from the random records, so without them only this phrase is returned.
    if (!m.finalCassaRank || !m.shareAtLeastAsGood) return "nessuna permanenza casuale";
    const std::string tail = tailWords(*m.finalCassaRank);
    std::string words = "Cassa finale " + std::to_string(m.record.finalCassa) + ": " + tail;
    const bool suspect = otherTestsWarn(r.warnings);
    // These suffixes depend on tailWords returning exactly these two strings; changing its wording
    // would drop them silently.
    if (tail == "nella coda alta")
        words += suspect ? ": fortuna, o un record che non è una ruota equa" : " (un risultato fortunato)";
    if (tail == "nella coda bassa")
        words += suspect ? ": sfortuna, o un record che non è una ruota equa" : " (un risultato sfortunato)";
    // When no random record did at least as well, the count is given instead of a 0 % share.
    if (m.atLeastAsGood == 0)
        return words + "; altrettanto bene nessuna di " + std::to_string(m.count) + " permanenze casuali";
    return words + "; almeno altrettanto bene " + percent(*m.shareAtLeastAsGood, 1) + " delle permanenze casuali (" +
           std::to_string(m.atLeastAsGood) + " di " + std::to_string(m.count) + ")";
}

std::string summaryWords(const RecordReport& r)
{
    const Warnings& w = r.warnings;
    // Without spins there is nothing to summarise, whatever the test count says.
    if (w.tests == 0 || r.stats.spins == 0) return "nessuna boule";
    std::vector<std::string> names;
    if (w.uniformity) names.emplace_back("uniformità");
    if (w.repeats) names.emplace_back("ripetizioni");
    if (w.absence) names.emplace_back("assenza");
    if (w.method) names.emplace_back("metodo");
    const int many = w.count();
    // E.g. two warnings out of four tests read "2 avvisi su 4 test (uniformità, metodo)"; the
    // names are appended by the loop and the parenthesis closed after it.
    std::string words = many == 0 ? "nessun avviso su " + std::to_string(w.tests) + " test"
                                  : std::to_string(many) + (many == 1 ? " avviso" : " avvisi") + " su " +
                                        std::to_string(w.tests) + " test (";
    for (std::size_t i = 0; i < names.size(); ++i) words += (i > 0 ? ", " : "") + names[i];
    if (many > 0) words += ")";
    // Without random records there is no fair-wheel frequency to compare the warnings with; a
    // record without warnings then ends here.
    if (w.random == 0)
        return words + (many == 0 ? std::string()
                                  : "; senza permanenze casuali non si sa quanto spesso capitino su una ruota equa");
    const std::string of = " di " + std::to_string(w.random) + " permanenze casuali";
    if (w.randomWithOne == 0)
        words += "; su una ruota equa nessuna" + of + " ha avuto un avviso";
    else
        words += "; su una ruota equa almeno un avviso capita in " + std::to_string(w.randomWithOne) + of;
    if (w.randomWithOne > 0)
        words += " (circa 1 su " +
                 std::to_string(std::llround(static_cast<double>(w.random) / static_cast<double>(w.randomWithOne))) +
                 ")";
    if (many == 0) return words;
    // The at-least-as-many count is added only for two or more warnings; for one it equals the
    // count with at least one warning, already given.
    if (many > 1) words += ", almeno " + std::to_string(many) + " in " + std::to_string(w.randomAsMany) + of;
    words += ", " + pText(*w.manyP) + ": ";
    return words + (w.manyP->p < kWarnP ? "più avvisi di quanti una ruota equa ne dia di solito"
                                        : "tanti avvisi capitano spesso su una ruota equa, da soli non la smentiscono");
}

std::optional<std::string> smallRecordWords(const RecordReport& r)
{
    const RecordStats& s = r.stats;
    if (s.spins == 0 || s.spins >= kLawSpins) return std::nullopt;
    return "con meno di " + std::to_string(kLawSpins) +
           " boules (5 attese per numero) i test vedono solo scarti grandi; " +
           (s.uniformity && s.uniformity->method == PMethod::Simulation
                ? std::string("il chi quadro si misura sulle permanenze casuali")
                : std::string("senza permanenze casuali il p del chi quadro è solo approssimato"));
}

std::string permanenceText(const PermanenceReport& report)
{
    std::string out = "In sintesi:\n";
    // Each file's one-line summary comes first, then the pooled one, then the full blocks in the
    // same order.
    for (const RecordReport& file : report.files)
        out += "  " + printableName(file.file.filename()) + ": " + summaryWords(file) + "\n";
    out += "  Tutti i file (" + std::to_string(report.files.size()) + "): " + summaryWords(report.all) + "\n\n";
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
    // "streams" records that each record's random records have their own streams of the seed,
    // which keeps the figures the same for any thread count.
    json["parameters"] = {{"risk", riskText(report.request.settings.risk)},
                          {"max_stake", report.request.settings.stakeCap},
                          {"random_permanences", report.request.randomRecords},
                          {"seed", report.request.seed},
                          {"streams", "per-record"}};
    // ordered_json keeps keys in the order they were set; the dump is indented two spaces and ends
    // with a newline.
    return json.dump(2) + "\n";
}

}  // namespace quintaro::analysis
