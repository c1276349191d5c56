// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/bankrollreport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/numbers.h"
#include "engine/rulesettings.h"

namespace quintaro::analysis {

namespace {

using Json = nlohmann::ordered_json;

// The outcomes in the enum's order, so the JSON "outcomes" object always lists its keys in that
// order, each named by sessionOutcomeName.
constexpr SessionOutcome kAllOutcomes[] = {SessionOutcome::Rovinata, SessionOutcome::Obiettivo, SessionOutcome::Limite};

// Right-aligns by padding with spaces in front; a text already as wide as the column or wider
// comes back whole, so a long value pushes the rest of its row to the right instead of being cut.
// Example: "42" at width 5 gives "   42".
std::string padLeft(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A NaN or infinite figure becomes JSON null rather than a number.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// No figures (no session counted) give null; the mean goes through number(), while the median and
// percentiles are written as they stand.
Json countJson(const std::optional<SpinFigures>& f)
{
    if (!f) return nullptr;
    return {{"mean", number(f->mean)}, {"median", f->median}, {"p90", f->p90}, {"p99", f->p99}, {"max", f->max}};
}

// The ruin share, found by using the enum value as the index into outcomes, so the array must keep
// the enum's order.
const ShareFigure& ruin(const BankrollSummary& s)
{
    return s.outcomes[static_cast<std::size_t>(SessionOutcome::Rovinata)];
}

}  // namespace

namespace {
// "da A a B (A:B:S)": a range to list next, in the bankrolls' own syntax, about ten of them.
std::string rangeToTry(std::int64_t from, std::int64_t to)
{
    // Keeps the suggestion inside 1 to kMaxBankroll and never backwards: a bankroll under 10 gives
    // from = 0 here, which becomes 1.
    from = std::clamp<std::int64_t>(from, 1, kMaxBankroll);
    to = std::clamp<std::int64_t>(to, from, kMaxBankroll);
    // About ten steps, never zero. Example: 300 to 3000 gives step 270 and "da 300 a 3000
    // (300:3000:270)"; 5 to 12 gives (12 - 5) / 10 = 0, so step 1.
    const std::int64_t step = std::max<std::int64_t>(1, (to - from) / 10);
    return "da " + std::to_string(from) + " a " + std::to_string(to) + " (" + std::to_string(from) + ":" +
           std::to_string(to) + ":" + std::to_string(step) + ")";
}
}  // namespace

// Builds one line from bankrollForRisk's bracket. With a bankroll above and one below, it names
// both. With only above, it names an upper bound and warns if nothing smaller was tried. With
// nothing above, it names a lower bound or no answer and suggests larger bankrolls.
std::string riskLine(const std::vector<BankrollSummary>& summaries, double share)
{
    std::string out = "Capitale per un rischio di rovina sotto il " + percent(share, 0) + ": ";
    const RiskBracket bracket = bankrollForRisk(summaries, share);
    // A bankroll that is not enough: the lower end of its ruin interval is still over the risk.
    const auto notEnough = [&](std::size_t i) {
        return std::to_string(summaries[i].bankroll) + ": rovina al 95 % almeno " + percent(ruin(summaries[i]).low, 2);
    };
    if (bracket.above) {
        const BankrollSummary& s = summaries[*bracket.above];
        const std::string enough = std::to_string(s.bankroll) + ": rovina " + percent(ruin(s).share, 2) +
                                   ", al 95 % al più " + percent(ruin(s).high, 2);
        // Bracketed on both sides: the needed bankroll lies between the two listed ones.
        if (bracket.below)
            return out + "tra " + std::to_string(summaries[*bracket.below].bankroll) + " e " +
                   std::to_string(s.bankroll) + " (" + notEnough(*bracket.below) + "; " + enough + ")";
        out += "al più " + std::to_string(s.bankroll) + " (" + enough + ")";
        // The first listed bankroll is already enough, so the suggestion reaches down to a tenth
        // of it. Example: 3000 suggests 300:3000:270.
        if (!bracket.triedSmaller)
            return out + "; attenzione: è il più piccolo dei capitali provati e ne può bastare uno minore, prova " +
                   rangeToTry(s.bankroll / 10, s.bankroll);
        // Smaller bankrolls were tried, but their intervals straddle the risk, so neither answer
        // is sure for them.
        return out + "; i capitali più piccoli provati restano incerti, più sessioni stringono gli intervalli";
    }
    // Checked before back(), which an empty list cannot give; with no summaries there is no
    // bracket either.
    if (summaries.empty()) return out + "nessun capitale provato";
    // The suggestion runs from the largest tried to ten times it. Example: 5000 gives
    // 5000:50000:4500.
    const std::int64_t largest = summaries.back().bankroll;
    if (bracket.below)
        out += "più di " + std::to_string(summaries[*bracket.below].bankroll) + " (" + notEnough(*bracket.below) + ")";
    else
        out += "nessuno dei capitali provati dà una risposta (gli intervalli comprendono il " + percent(share, 0) + ")";
    return out + "; attenzione: nessuno dei capitali provati basta di sicuro, prova " +
           rangeToTry(largest, largest * 10);
}

std::string bankrollText(const BankrollResult& result, const std::vector<BankrollSummary>& summaries)
{
    const BankrollRequest& r = result.request;
    const GameSettings& settings = r.settings;
    std::string out = "Sessioni contro un capitale: " + std::to_string(result.sessionsDone) +
                      (result.sessionsDone == 1 ? " sessione" : " sessioni") + ", obiettivo +" +
                      std::to_string(r.target) + ", al più " + std::to_string(r.maxGames) +
                      (r.maxGames == 1 ? " partita\n" : " partite\n");
    if (result.interrupted)
        out += "Interrotta: finite " + std::to_string(result.sessionsDone) + " sessioni di " +
               std::to_string(r.sessions) + "\n";
    out += "Boules dal generatore casuale, seme " + std::to_string(r.seed) + "\n";
    out += "Stop win " + std::to_string(settings.stopWin) + ", stop loss " + std::to_string(settings.stopLoss) +
           ", max puntata " + std::to_string(settings.stakeCap) + ", rischio " + std::string(riskText(settings.risk)) +
           ", limite " + std::to_string(settings.maxSpins) + " boules\n\n";
    // The heading's column widths match the padLeft/padRight widths in the loop below (12, 10, 2 +
    // 17, 11, 10, 9, 7, 11, 13, 14, 11). Changing one needs the other.
    out +=
        "    Capitale  Rovinata  al 95 %            Obiettivo    Limite  Partite    p90     Boules"
        "  Cap. finale  Cap. min p99  Per pezzo\n";
    for (const BankrollSummary& s : summaries) {
        out += padLeft(std::to_string(s.bankroll), 12);
        // With no session the optional figures are empty. The row stops at "-" before the
        // dereferences below can touch them.
        if (s.sessions == 0) {
            out += "  -\n";
            continue;
        }
        const auto& o = s.outcomes;
        // games, spins, finalMoney and lowestMoney are dereferenced unchecked, relying on sessions
        // > 0. resultPerChip may still be empty (no chip staked) and then shows "-".
        out += padLeft(percent(ruin(s).share, 2), 10) + "  " +
               padRight(percent(ruin(s).low, 2) + " - " + percent(ruin(s).high, 2), 17) +
               padLeft(percent(o[static_cast<std::size_t>(SessionOutcome::Obiettivo)].share, 2), 11) +
               padLeft(percent(o[static_cast<std::size_t>(SessionOutcome::Limite)].share, 2), 10) +
               padLeft(decimal(s.games->mean, 1), 9) + padLeft(std::to_string(s.games->p90), 7) +
               padLeft(decimal(s.spins->mean, 0), 11) + padLeft(decimal(s.finalMoney->value, 1), 13) +
               padLeft(std::to_string(s.lowestMoney->p99), 14) +
               padLeft(s.resultPerChip ? percent(s.resultPerChip->value, 3) : "-", 11) + "\n";
    }
    out += "\n";
    // One line per share in kRiskShares: 5 % first, then 1 %.
    for (const double share : kRiskShares) out += riskLine(summaries, share) + "\n";
    // The paired check compares bankrolls, so it is reported only when there are two or more.
    if (summaries.size() > 1)
        out += result.pairedViolations == 0
                   ? "Stesse sessioni per ogni capitale: nessuna rovinata con un capitale e salva con uno più piccolo\n"
                   : "Attenzione: " + std::to_string(result.pairedViolations) +
                         " sessioni rovinate con un capitale e salve con uno più piccolo\n";
    out += "Risultato per pezzo esatto per i pieni: " + percent(Summary::kExactResultPerChip, 3) + "\n";
    return out;
}

std::string bankrollJson(const BankrollResult& result, const std::vector<BankrollSummary>& summaries)
{
    const BankrollRequest& r = result.request;
    const GameSettings& settings = r.settings;
    // The same in every object: the bankrolls each risk needs lies between, from the whole list.
    Json risks = Json::array();
    // Computed once from the whole list. The same array is copied into every bankroll's object.
    for (const double share : kRiskShares) {
        const RiskBracket b = bankrollForRisk(summaries, share);
        const auto bankroll = [&](const std::optional<std::size_t>& i) {
            return i ? Json(summaries[*i].bankroll) : Json(nullptr);
        };
        risks.push_back({{"risk", share},
                         {"below", bankroll(b.below)},
                         {"above", bankroll(b.above)},
                         {"tried_smaller", b.triedSmaller},
                         {"tried_larger", b.triedLarger}});
    }
    Json all = Json::array();
    for (const BankrollSummary& s : summaries) {
        Json json;
        json["bankroll"] = s.bankroll;
        json["target"] = r.target;
        json["max_games"] = r.maxGames;
        json["sessions"] = s.sessions;
        json["seed"] = r.seed;
        json["parameters"] = {{"stop_win", settings.stopWin},   {"stop_loss", settings.stopLoss},
                              {"max_stake", settings.stakeCap}, {"risk", riskText(settings.risk)},
                              {"max_spins", settings.maxSpins}, {"source", "generatore"},
                              {"streams", "per-session-game"}};
        json["interrupted"] = result.interrupted;
        Json outcomes = Json::object();
        // With no session the shares and interval ends are null, while the counts are still
        // written.
        const bool any = s.sessions > 0;
        for (const SessionOutcome o : kAllOutcomes) {
            const ShareFigure& f = s.outcomes[static_cast<std::size_t>(o)];
            outcomes[std::string(sessionOutcomeName(o))] = {{"count", f.count},
                                                            {"share", any ? number(f.share) : Json(nullptr)},
                                                            {"low", any ? number(f.low) : Json(nullptr)},
                                                            {"high", any ? number(f.high) : Json(nullptr)}};
        }
        json["outcomes"] = outcomes;
        json["games"] = countJson(s.games);
        json["spins"] = countJson(s.spins);
        if (s.finalMoney)
            json["final_money"] = {{"mean", number(s.finalMoney->value)},
                                   {"low", number(s.finalMoney->low)},
                                   {"high", number(s.finalMoney->high)}};
        else
            json["final_money"] = nullptr;
        if (s.lowestMoney)
            json["lowest_money"] = {{"median", s.lowestMoney->median},
                                    {"p90", s.lowestMoney->p90},
                                    {"p99", s.lowestMoney->p99},
                                    {"worst", s.lowestMoney->worst}};
        else
            json["lowest_money"] = nullptr;
        // The Int128 total is written as an exact integer while it fits an int64, whose largest
        // value is about 9.22e18. Past 9e18 it is written as a double, losing the low digits.
        json["chips_staked"] = static_cast<double>(s.chipsStaked) < 9e18
                                   ? Json(static_cast<std::int64_t>(s.chipsStaked))
                                   : Json(static_cast<double>(s.chipsStaked));
        // Always present with the exact figure; the estimate's fields stay null when there is no
        // result per chip.
        Json perChip = {
            {"value", nullptr}, {"low", nullptr}, {"high", nullptr}, {"exact", Summary::kExactResultPerChip}};
        if (s.resultPerChip) {
            perChip["value"] = number(s.resultPerChip->value);
            perChip["low"] = number(s.resultPerChip->low);
            perChip["high"] = number(s.resultPerChip->high);
        }
        json["result_per_chip"] = perChip;
        json["paired_violations"] = result.pairedViolations;
        json["bankroll_for_risk"] = risks;
        all.push_back(json);
    }
    // Indented by 2 and ended with a newline.
    return all.dump(2) + "\n";
}

SessionsCsvWriter::SessionsCsvWriter(std::vector<std::int64_t> bankrolls, ReportWriter write)
    : bankrolls_(std::move(bankrolls)), write_(std::move(write))
{
    // The header starts the first chunk, so it reaches write with the first piece, or in finish()
    // when no session came.
    chunk_ = std::string(kSessionsCsvHeader) + "\r\n";
}

// Records come session-major, one per bankroll. i / nb is the session's offset from first, and i %
// nb is the bankroll. Example: nb = 3, first = 10, i = 4 gives session 10 + 1 + 1 = 12 (numbered
// from 1) under bankroll index 1.
void SessionsCsvWriter::add(std::uint64_t first, std::span<const SessionRecord> records)
{
    const std::size_t nb = bankrolls_.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SessionRecord& s = records[i];
        chunk_ += std::to_string(first + i / nb + 1);
        chunk_ += ';';
        chunk_ += std::to_string(bankrolls_[i % nb]);
        chunk_ += ';';
        chunk_ += sessionOutcomeName(s.outcome);
        for (const std::int64_t v : {s.games, s.spins, s.finalMoney, s.lowestMoney, s.chipsStaked}) {
            chunk_ += ';';
            chunk_ += std::to_string(v);
        }
        chunk_ += "\r\n";
        // Handed on once the chunk holds 65536 bytes or more, only ever after a whole line, so
        // each write ends on a CR LF.
        if (chunk_.size() >= 1 << 16) {
            write_(chunk_);
            chunk_.clear();
        }
    }
}

// Writes whatever is left, even an empty chunk. Without this call the last lines under 64 KiB
// never reach write.
void SessionsCsvWriter::finish()
{
    write_(chunk_);
    chunk_.clear();
}

std::string sessionTraceText(const SessionTrace& trace, std::int64_t bankroll)
{
    // Row 0 is the bankroll at the start. Row i + 1 is the money after game i + 1, so the last row
    // is the final money.
    std::string out = "Partita;Capitale\r\n0;" + std::to_string(bankroll) + "\r\n";
    for (std::size_t i = 0; i < trace.moneyAfterGame.size(); ++i)
        out += std::to_string(i + 1) + ";" + std::to_string(trace.moneyAfterGame[i]) + "\r\n";
    return out;
}

}  // namespace quintaro::analysis
