// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The permanence report in words, as text for a reader and as JSON for scripts.
#include <optional>
#include <string>

#include "analysis/permanence.h"

namespace quintaro::analysis {

// A p-value for a reader: "p = 0,042", or "p < 0,001".
std::string pValue(double p);
// The same with how it was had; a simulated one with none as extreme as
// "p < 0,01 (nessuna di 100 permanenze casuali)".
std::string pText(const PValue& p);

// What each test says, in the words of the report and the window.
std::string uniformityWords(const RecordStats& stats);
std::string repeatsWords(const RecordStats& stats);
// After a repeat: the next spin, and the listed number within its spins, against a fair wheel.
std::string afterRepeatWords(const RecordStats& stats);
std::string absenceWords(const RecordStats& stats);
// Where the method's final balance on the record lies among the random records'.
std::string methodWords(const RecordReport& record);
// How many tests warn, and how often a fair wheel gives as many.
std::string summaryWords(const RecordReport& record);
// The warning for a record too short for the laws; nothing for a longer one.
std::optional<std::string> smallRecordWords(const RecordReport& record);
// Whether a test other than the method's rank warns.
bool otherTestsWarn(const Warnings& warnings);
std::string colourName(Colour colour);

// One block a file and one for all files, in Italian.
std::string permanenceText(const PermanenceReport& report);
// One object: "files", an array, and "all"; the keys are listed in the README.
std::string permanenceJson(const PermanenceReport& report);

}  // namespace quintaro::analysis
