// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quintaro-simulate's sessions against a bankroll: --bankroll, --target, --max-games, --sessions,
// --sessions-csv and --replay-session.
#include <atomic>
#include <optional>
#include <string>

#include "analysis/simulation.h"
#include "tools/cli.h"

namespace quintaro::tools {

// The lines of --help for these options.
extern const char* const kBankrollHelp;

// What else the command line holds, for the options that do not go with sessions.
struct OtherOptions {
    bool games = false;
    bool spinFile = false;
    bool gamesCsv = false;
    bool replay = false;
    bool comparison = false;  // --vary, --reference or --cells-csv
    bool json = false;
    bool seed = false;
};

class BankrollOptions {
public:
    // Declares the options on the command line, before it is parsed.
    explicit BankrollOptions(Options& options);
    // True when any of them was given: the command line asks for sessions.
    bool wanted() const;

    // Plays the sessions of request's settings, seed and threads and prints their table; returns
    // the exit status: 2 for bad arguments (with the usage on standard error, before anything is
    // played), 1 for a failure, 130 when stopped by interrupted. endAtOnce is set while the
    // program may wait for ever with nothing to keep (a FIFO nobody opens), so that a Ctrl+C ends it.
    int run(const analysis::SimulationRequest& request, const OtherOptions& other, const std::atomic<bool>& interrupted,
            std::atomic<bool>& endAtOnce, const char* name, const char* usageText) const;

private:
    const std::optional<std::string>* bankroll_;
    const std::optional<std::string>* target_;
    const std::optional<std::string>* maxGames_;
    const std::optional<std::string>* sessions_;
    const std::optional<std::string>* sessionsCsv_;
    const std::optional<std::string>* replaySession_;
};

}  // namespace quintaro::tools
