// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quintaro-simulate's sessions against a bankroll: --bankroll, --target, --max-games, --sessions,
// --sessions-csv and --replay-session; with --spins, --random-permanences.
#include <atomic>
#include <optional>
#include <string>

#include "analysis/simulation.h"
#include "tools/cli.h"

namespace quintaro::tools {

// The lines of --help for these options.
std::string bankrollHelp();

// What else the command line holds, for the options that do not go with sessions.
struct OtherOptions {
    bool games = false;
    bool spinFile = false;
    bool gamesCsv = false;
    bool replay = false;
    bool comparison = false;  // --vary, --reference or --cells-csv
    bool json = false;
    bool seed = false;
    std::string spinPath;  // --spins, for the sessions on a record
};

// The sessions' options as given.
struct BankrollOptions {
    std::optional<std::string> bankroll;
    std::optional<std::string> target;
    std::optional<std::string> maxGames;
    std::optional<std::string> sessions;
    std::optional<std::string> sessionsCsv;
    std::optional<std::string> replaySession;
    std::optional<std::string> randomPermanences;

    // True when any of them was given: the command line asks for sessions.
    bool wanted() const;
};

// The sessions' options on a command line.
class BankrollOptionGroup {
public:
    // Declares them, before the command line is parsed.
    explicit BankrollOptionGroup(Options& options);
    // Their values, once it is.
    BankrollOptions values() const;

private:
    const std::optional<std::string>* bankroll_;
    const std::optional<std::string>* target_;
    const std::optional<std::string>* maxGames_;
    const std::optional<std::string>* sessions_;
    const std::optional<std::string>* sessionsCsv_;
    const std::optional<std::string>* replaySession_;
    const std::optional<std::string>* randomPermanences_;
};

// Plays the sessions of request's settings, seed and threads and prints their table; returns
// the exit status: kBadArguments (with the usage on standard error, before anything is
// played), kFailed, or kInterrupted when stopped by interrupted. endAtOnce is set while the
// program may wait for ever with nothing to keep (a FIFO nobody opens), so that a Ctrl+C ends it.
int runSessions(const analysis::SimulationRequest& request, const BankrollOptions& options, const OtherOptions& other,
                const std::atomic<bool>& interrupted, std::atomic<bool>& endAtOnce, const char* name,
                const char* usageText);

}  // namespace quintaro::tools
