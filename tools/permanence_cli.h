// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quintaro-backtest --stats: the permanence report of a file or a folder.

namespace quintaro::tools {

// True when the command line holds --stats among its options.
bool asksForStats(int argc, char** argv);

// Reads the whole command line and prints the report; returns the exit status:
// 2 for bad arguments (with the usage on standard error), 1 for a failure.
int runStats(int argc, char** argv);

}  // namespace quintaro::tools
