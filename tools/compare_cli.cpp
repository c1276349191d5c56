// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/compare_cli.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/comparisonreport.h"
#include "analysis/numbers.h"
#include "engine/text.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "tools/cli.h"

namespace quintaro::tools {

using namespace analysis;

namespace {

// "stop-win=50,risk=alto": the base settings with those values, and which parameters it named.
std::pair<RuleSettings, std::array<bool, kParameters>> readReference(const std::string& text, RuleSettings rules)
{
    // One flag per parameter index, all false at first; a second mention of a parameter is refused
    // below, and referenceText marks every unnamed parameter.
    std::array<bool, kParameters> named{};
    std::size_t from = 0;
    // A do-while, so an empty text still gives one empty piece to parseVary. A trailing comma
    // leaves from equal to text.size(), so one more empty piece is read.
    do {
        const std::size_t comma = text.find(',', from);
        const std::string piece = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // Traced on "stop-win=50,risk=alto" (22 characters): the comma at 11 gives "stop-win=50"
        // and sets from to 12; no comma is found after it, so the piece is "risk=alto" and from
        // becomes 23, which ends the loop.
        from = comma == std::string::npos ? text.size() + 1 : comma + 1;
        Axis axis;
        try {
            // Each piece uses the --vary syntax, PARAMETER=VALUES, so its errors come back as
            // --vary messages.
            axis = parseVary(piece);
        } catch (const std::invalid_argument& e) {
            std::string reason = e.what();
            // A message that begins with "--vary" loses those 6 characters and gets "--reference"
            // in their place. Any other message gets "--reference" put straight in front of it.
            if (reason.rfind("--vary", 0) == 0) reason.erase(0, 6);
            throw std::invalid_argument("--reference" + reason);
        }
        const std::string key(parameterKey(axis.parameter));
        // A range or list parses into several values, but a reference names a single cell, so
        // exactly one value is allowed.
        if (axis.values.size() != 1) throw std::invalid_argument("--reference vuole un valore solo per " + key);
        bool& seen = named[static_cast<std::size_t>(axis.parameter)];
        if (seen) throw std::invalid_argument("--reference: " + key + " dato due volte");
        seen = true;
        // rules is a copy of the base settings, so every parameter not named keeps the value given
        // by the other options.
        setSettingValue(rules, axis.parameter, axis.values.front());
    } while (from <= text.size());
    return {rules, named};
}

// "stop win 30, stop loss 1000 (dalle altre opzioni), ...": the settings a reference looked for.
std::string referenceText(const RuleSettings& rules, const std::array<bool, kParameters>& named)
{
    std::string text;
    // Every parameter is listed in index order, joined by ", ", so the message shows the whole
    // cell that was looked for.
    for (std::size_t p = 0; p < kParameters; ++p) {
        const auto parameter = static_cast<GridParameter>(p);
        std::string label(parameterLabel(parameter));
        // Only the first letter is lowered, so the label can sit inside the sentence.
        label[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[0])));
        if (!text.empty()) text += ", ";
        text += label + " " + valueText(parameter, settingValue(rules, parameter));
        if (!named[p]) text += " (dalle altre opzioni)";
    }
    return text;
}

std::optional<std::string> csvPlaceProblem(const std::string& name)
{
    if (name.empty()) return "--cells-csv vuole il nome di un file";
    const std::filesystem::path path = platform::pathFromUtf8(name);
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; such a path simply
    // does not count as a folder.
    if (std::filesystem::is_directory(std::filesystem::status(path, ec)))
        return "--cells-csv " + printableName(path) + " è una cartella";
    const std::optional<platform::FileIdentity> target = platform::identityOf(path);
    const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
    // Only a regular file that is also standard output is refused. The cells are written from the
    // start of the file while the table goes on at standard output's offset, so each would
    // overwrite the other.
    if (target && out && target->regular && out->sameFile(*target))
        return "--cells-csv " + printableName(path) +
               " è il file dello standard output: le celle e la tabella "
               "si sovrapporrebbero";
    return std::nullopt;
}

// The comparison the options ask for, checked, or the exit status of bad arguments.
std::optional<int> readComparison(const SimulationRequest& simulation, const CompareOptions& options,
                                  const std::function<int(const std::string&)>& bad, ComparisonRequest& request)
{
    // Reached only when wantsComparison is true, so without --vary one of --reference or
    // --cells-csv was given. The message names --reference when it is present.
    if (options.vary.empty())
        return bad(std::string(options.reference ? "--reference" : "--cells-csv") + " vale solo con --vary");
    if (options.spinFileGiven)
        return bad("--vary e --spins non vanno insieme: il confronto gioca le partite del generatore");
    if (options.gamesCsvGiven) return bad("--vary e --games-csv non vanno insieme: per le celle c'è --cells-csv");

    request.base = simulation.settings;
    // Without --games, each cell plays kDefaultGamesACell (10,000) games. With --games N, each
    // cell plays N, so the total is N times the number of cells.
    request.games = options.gamesGiven ? simulation.games : kDefaultGamesACell;
    request.seed = simulation.seed;
    request.threads = simulation.threads;
    try {
        for (const std::string& text : options.vary) request.axes.push_back(parseVary(text));
        // checkGrid and the parsers report through std::invalid_argument, which the outer catch
        // turns into the bad-arguments status.
        checkGrid(request.axes);
        std::array<bool, kParameters> named{};
        // The reference starts from request.base, so the parameters it does not name take the
        // values of the other options.
        if (options.reference) std::tie(request.reference, named) = readReference(*options.reference, request.base);
        try {
            (void)referenceCell(request);
        } catch (const std::invalid_argument& e) {
            // Without --reference, the error goes on unchanged. With one, it gains the full list
            // of settings that were looked for, each unnamed parameter marked as coming from the
            // other options.
            if (!request.reference) throw;
            throw std::invalid_argument(std::string(e.what()) + ": cercava " +
                                        referenceText(*request.reference, named));
        }
    } catch (const std::invalid_argument& e) {
        return bad(e.what());
    }
    // The file's place is checked only after every other argument has passed.
    if (options.cellsCsv) {
        if (const std::optional<std::string> problem = csvPlaceProblem(*options.cellsCsv)) return bad(*problem);
    }
    return std::nullopt;
}

// Games done, games per second and time left.
std::string progressText(const Progress& p, double seconds)
{
    // Shown only after 0.3 s (see the progress callback in playGrid), so seconds is never zero
    // here.
    std::string text = std::to_string(p.gamesDone) + " partite, " +
                       std::to_string(static_cast<long long>(static_cast<double>(p.gamesDone) / seconds)) +
                       " partite/s";
    // Time left is elapsed × (1 − f) / f. For example, 10 s at a fraction of 0.25 gives 30 s.
    // Fractions up to 0.001 show no estimate, which also keeps a zero fraction out of the
    // division.
    if (p.fraction > 0.001) text += ", " + duration(seconds * (1 - p.fraction) / p.fraction) + " rimanenti";
    return text + "    ";
}

// The cells' lines into the file opened for them; the failure's reason, or nothing.
std::optional<std::string> writeCells(std::unique_ptr<AtomicFile> cellsFile, const ComparisonResult& result,
                                      const std::vector<Summary>& summaries, std::atomic<bool>& endAtOnce)
{
    std::optional<std::string> failure;
    // A pipe that nobody reads holds the writing for ever: a Ctrl+C ends it.
    endAtOnce = true;
    try {
        // The writer pushes each piece of text straight into the open AtomicFile.
        writeCellsCsv(result, summaries, [&](std::string_view text) { cellsFile->write(text); });
        // Moving into a temporary destroys the AtomicFile right after commit, so cellsFile is
        // empty from here on.
        std::unique_ptr<AtomicFile>(std::move(cellsFile))->commit();
    } catch (const std::exception& e) {
        failure = reasonOf(e);
        // On failure the AtomicFile is destroyed here, not when the function returns.
        cellsFile.reset();
    }
    // Cleared on both paths, so a Ctrl+C after the file is done goes back to stopping the run
    // instead of ending the program.
    endAtOnce = false;
    return failure;
}

// Every cell played, the cells' file written, the table printed.
int playGrid(const ComparisonRequest& request, const CompareOptions& options, const std::atomic<bool>& interrupted,
             std::atomic<bool>& endAtOnce, const char* name)
{
    ProgressLine line;
    try {
        // Opened first, so that a bad name stops the run before it starts.
        std::unique_ptr<AtomicFile> cellsFile;
        if (options.cellsCsv) {
            // A FIFO opens only when a reader comes: until then a Ctrl+C ends the program.
            endAtOnce = true;
            // endAtOnce is set before this check. A Ctrl+C from then on ends the program in the
            // handler, and one that came earlier was only recorded in interrupted and is caught
            // here.
            if (interrupted.load()) return kInterrupted;
            cellsFile =
                std::make_unique<AtomicFile>(platform::pathFromUtf8(*options.cellsCsv), NonRegularTarget::WriteInto);
            endAtOnce = false;
        }
        std::stop_source stop;
        const Stopwatch clock;
        // Progress comes between games only: a game of millions of spins would hold a Ctrl+C back.
        InterruptWatch watch(interrupted, stop);
        // The callback turns a recorded Ctrl+C into a stop request. The result then holds the
        // games finished so far.
        const ComparisonResult result = compare(request, stop.get_token(), [&](const Progress& p) {
            if (interrupted.load()) stop.request_stop();
            const double seconds = clock.seconds();
            // Nothing is shown in the first 0.3 s, which also keeps progressText from dividing by
            // a tiny time.
            if (!line.enabled() || seconds < 0.3) return;
            line.show(progressText(p, seconds));
        });
        watch.end();
        const double took = clock.seconds();
        line.finish();
        // gamesDone counts games per cell. For example, 4 cells of 10,000 games give 40,000, the
        // figure behind the rate below; a zero time gives a rate of 0.
        const std::uint64_t games = result.gamesDone * result.cells.size();
        std::fprintf(stderr, "%s: %llu %s di %llu partite in %.2f s (%.0f partite/s)\n", name,
                     static_cast<unsigned long long>(result.cells.size()), result.cells.size() == 1 ? "cella" : "celle",
                     static_cast<unsigned long long>(result.gamesDone), took,
                     took > 0 ? static_cast<double>(games) / took : 0.0);

        // Computed once and shared by the CSV and the table, so both show the same figures.
        const std::vector<Summary> summaries = summarizeCells(result);
        // A file that cannot be written loses the file, not the table.
        std::optional<std::string> csvFailure;
        // The CSV is written whole before the table, since standard output may be the same pipe.
        if (cellsFile) csvFailure = writeCells(std::move(cellsFile), result, summaries, endAtOnce);
        writeStandardOutput(options.json ? comparisonJson(result, summaries) : comparisonText(result, summaries));
        // The table is printed even then. Running out of memory is checked before the CSV failure,
        // so when both happen only this message appears.
        if (result.outOfMemory) {
            std::cerr << name << ": memoria insufficiente: la tabella ha le prime " << result.gamesDone
                      << " partite di ogni cella\n";
            return kFailed;
        }
        if (csvFailure) {
            std::cerr << name << ": " << *csvFailure << "\n";
            return kFailed;
        }
        // An interrupted run still prints the table of the games done, but ends with kInterrupted.
        return interrupted.load() ? kInterrupted : kSucceeded;
    } catch (const std::exception& e) {
        // The progress line is closed before failure reports the exception.
        line.finish();
        return failure(name, e);
    }
}

}  // namespace

int runComparison(const SimulationRequest& simulation, const CompareOptions& options,
                  const std::atomic<bool>& interrupted, std::atomic<bool>& endAtOnce, const char* name,
                  const char* usageText)
{
    // Every bad argument goes through usage, with this program's name and usage text.
    const auto bad = [&](const std::string& problem) { return usage(name, usageText, problem); };
    ComparisonRequest request;
    // readComparison fills request, and the grid is played only when it returns no status.
    if (const std::optional<int> status = readComparison(simulation, options, bad, request)) return *status;
    return playGrid(request, options, interrupted, endAtOnce, name);
}

}  // namespace quintaro::tools
