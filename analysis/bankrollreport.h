// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sessions against a bankroll as a table for a reader, as JSON for scripts, and as CSV lines, one a session.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/bankroll.h"
#include "files/savefile.h"

namespace quintaro::analysis {

// The shares of risk of ruin the reports name a bankroll for.
inline constexpr double kRiskShares[] = {0.05, 0.01};

// "Capitale per un rischio di rovina sotto il 5 %: tra 3000 e 4000 (...)", the bankrolls that bracket
// the one the risk needs, with a warning and a range to try when the list does not bracket it.
std::string riskLine(const std::vector<BankrollSummary>& summaries, double share);

// One line a bankroll, aligned, after a head with the settings and the seed, and the bankrolls
// the risks need below it.
std::string bankrollText(const BankrollResult& result, const std::vector<BankrollSummary>& summaries);

// An array, one object a bankroll; the keys are listed in the README.
std::string bankrollJson(const BankrollResult& result, const std::vector<BankrollSummary>& summaries);

inline constexpr const char* kSessionsCsvHeader =
    "Sessione;Capitale;Esito;Partite;Boules;Capitale finale;Capitale minimo;Pezzi puntati";

// One line a session and bankroll, sessions numbered from 1, ";" separated, CR LF; handed to
// write in pieces of about 64 KiB, so that the sessions can come as a run plays them.
class SessionsCsvWriter {
public:
    SessionsCsvWriter(std::vector<std::int64_t> bankrolls, ReportWriter write);
    // The records of sessions first, first + 1, ..., one a bankroll each.
    void add(std::uint64_t first, std::span<const SessionRecord> records);
    void finish();

private:
    std::vector<std::int64_t> bankrolls_;
    ReportWriter write_;
    std::string chunk_;
};

// "Partita;Capitale" and the money after each game, game 0 being the start.
std::string sessionTraceText(const SessionTrace& trace, std::int64_t bankroll);

}  // namespace quintaro::analysis
