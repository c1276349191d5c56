// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quintaro-simulate --bankroll with --spins: sessions on a recorded list of spins, against random records.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/bankroll.h"

namespace quintaro::tools {

inline constexpr std::uint64_t kDefaultRecordRandoms = 1000;
inline constexpr std::uint64_t kMostRecordRandoms = 100'000;

// Plays request's sessions on the spins of file and on randoms random records; prints the table
// or the JSON, and writes the sessions to sessionsCsv when given. Returns the exit status.
int runRecordSessions(const analysis::BankrollRequest& request, const std::string& file, std::uint64_t randoms,
                      const std::optional<std::string>& sessionsCsv, bool json, const std::atomic<bool>& interrupted,
                      std::atomic<bool>& endAtOnce, const char* name);

}  // namespace quintaro::tools
