// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The permanence report in words, as text for a reader and as JSON for scripts.
#include <optional>
#include <string>

#include "analysis/permanence.h"

namespace quintaro::analysis {

// A p-value for a reader: "0,042", or "< 0,001".
std::string pValue(double p);

// What each test says, in the words of the report and the window.
std::string uniformityWords(const RecordStats& stats);
std::string repeatsWords(const RecordStats& stats);
std::string absenceWords(const RecordStats& stats);
// Where the method's final balance on the record lies among the random records'.
std::string methodWords(const MethodComparison& method);
std::string colourName(Colour colour);

// One block a file and one for all files, in Italian.
std::string permanenceText(const PermanenceReport& report);
// One object: "files", an array, and "all"; the keys are listed in the README.
std::string permanenceJson(const PermanenceReport& report);

}  // namespace quintaro::analysis
