// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The risk analysis's summary as text for a reader, as JSON for scripts, and its games as CSV lines.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/simulation.h"
#include "analysis/summary.h"
#include "files/savefile.h"

namespace quintaro::analysis {

// The summary for a reader, in Italian. Nothing in it depends on the threads
// or the clock but the seed.
std::string textReport(const SimulationResult& result, const Summary& summary);

// The same for scripts; the keys are listed in the README.
std::string jsonReport(const SimulationResult& result, const Summary& summary);

inline constexpr const char* kGamesCsvHeader =
    "Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati";

// One line per game, numbered from 1, after the header, as the back-test report
// writes them; handed to write in pieces of about 64 KiB, so that the games can
// come as a run plays them.
class GamesCsvWriter {
public:
    explicit GamesCsvWriter(ReportWriter write);
    void add(std::span<const GameRecord> games);
    // Writes what is left; the header alone when no game came.
    void finish();

private:
    ReportWriter write_;
    std::string chunk_;
    std::uint64_t number_ = 0;
};

// The same for games already held.
void writeGamesCsv(const std::vector<GameRecord>& games, const ReportWriter& write);

}  // namespace quintaro::analysis
