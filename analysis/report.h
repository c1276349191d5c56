#pragma once

// The risk analysis's summary as text for a reader, as JSON for scripts, and its games as CSV lines.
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

// One line per game, numbered from 1, after the header, as the back-test report writes them.
void writeGamesCsv(const std::vector<GameRecord>& games, const ReportWriter& write);

}  // namespace quintaro::analysis
