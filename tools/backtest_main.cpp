// SPDX-License-Identifier: GPL-3.0-or-later
// Plays every spin list of a folder and writes the semicolon-separated report,
// as the program's hidden back-test does.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/backtest.h"
#include "analysis/orderedpool.h"
#include "engine/attack.h"
#include "engine/text.h"
#include "engine/trace.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "files/spinfolder.h"
#include "tools/cli.h"
#include "tools/permanence_cli.h"

namespace fs = std::filesystem;
using namespace quintaro;

namespace {
constexpr const char* kName = "quintaro-backtest";
constexpr const char* kUsage =
    "uso: quintaro-backtest [--risk alto|basso] [--max-stake N] [--threads T] [--trace FILE] CARTELLA [REPORT]";

std::string helpText()
{
    const RuleSettings rules{};
    return std::string(kUsage) + "\n\n" +
           "Gioca l'attacco sul pieno su ogni file di boules di CARTELLA, in ordine di nome,\n"
           "ciascuno da una partita nuova, e scrive il report separato da \";\" in REPORT\n"
           "(o sullo standard output se REPORT manca).\n\n"
           "  --risk alto|basso   rischio: alto punta sulla perdita dell'attacco, basso sulla cassa" +
           tools::defaultShown(rules.risk) + "\n" + "  --max-stake N       massima puntata per numero, N > 0" +
           tools::defaultShown(static_cast<std::uint64_t>(rules.stakeCap)) + "\n" +
           "  --threads T         file giocati insieme, T > 0 (tutti i core, al più " + std::to_string(kMaxThreads) +
           "); il report non cambia\n" +
           "  --trace FILE        scrive in FILE l'andamento della cassa di ogni file, una riga per\n"
           "                      gruppo di boules: File;Boule;Min Cassa;Max Cassa;Cassa\n"
           "  --help              questo aiuto\n\n"
           "Con --stats stampa invece il rapporto sulla permanenza di un FILE o di una CARTELLA\n"
           "(quintaro-backtest --stats --help per le sue opzioni).\n\n"
           "Uscita: " +
           std::to_string(tools::kSucceeded) + " riuscito, " + std::to_string(tools::kFailed) +
           " errore di file o riga non valida, " + std::to_string(tools::kBadArguments) + " argomenti errati.\n";
}

int usage(const std::string& problem) { return tools::usage(kName, kUsage, problem); }

int finishStandardOutput(int status) { return tools::finishStandardOutput(kName, status); }

void refuseFolder(const std::string& what, const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(fs::status(path, ec)))
        throw ReportPlaceError(what + " " + printableName(path) + " è una cartella");
}

// The same place, existing or not: links followed, and the folders' own links too.
bool samePlace(const fs::path& a, const fs::path& b)
{
    std::error_code ec, ed;
    const fs::path x = fs::weakly_canonical(fs::absolute(linkTarget(a)), ec);
    const fs::path y = fs::weakly_canonical(fs::absolute(linkTarget(b)), ed);
    return !ec && !ed && x == y;
}

// Refuses a trace that would go where the report goes (report empty: standard output),
// through links, hard links and /dev/stdout; a terminal or a device such as
// /dev/null may take both.
void refuseSameTarget(const fs::path& trace, const std::optional<fs::path>& report)
{
    const std::optional<platform::FileIdentity> traced = platform::identityOf(trace);
    const std::optional<platform::FileIdentity> reported =
        report ? platform::identityOf(*report) : platform::identityOfStandardOutput();
    std::error_code ec;
    const bool device = fs::is_character_file(fs::status(trace, ec));
    const bool same = (traced && reported && traced->sameFile(*reported) && !device) ||
                      (report && !traced && samePlace(trace, *report));
    if (!same) return;
    throw ReportPlaceError("--trace " + printableName(trace) +
                           (report ? " è il report " + printableName(*report) : std::string(" è lo standard output")) +
                           ": il report e l'andamento si sovrascriverebbero");
}

// Shows files done of total on a terminal once the run has taken a moment.
class Progress {
public:
    void operator()(std::size_t done, std::size_t total)
    {
        if (!line_.enabled()) return;
        if (!started_ && std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(500)) return;
        started_ = true;
        line_.show(std::to_string(done) + " di " + std::to_string(total) + " file");
    }
    void finish() const { line_.finish(); }

private:
    tools::ProgressLine line_;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The command line read.
struct BacktestOptions {
    RuleSettings rules;
    unsigned threads = 0;  // 0: every core
    // As given, in UTF-8: made paths where their failure is a run's failure.
    std::optional<std::string> trace;
    std::string folder;
    std::optional<std::string> report;  // standard output when not given
};

// Where a run reads and writes.
struct Places {
    fs::path folder;
    std::optional<fs::path> report;
    std::optional<fs::path> trace;

    explicit Places(const BacktestOptions& options) : folder(platform::pathFromUtf8(options.folder))
    {
        if (options.report) report = platform::pathFromUtf8(*options.report);
        if (options.trace) trace = platform::pathFromUtf8(*options.trace);
    }
};

// Reads argc and argv into options; the exit status when the command line ends there
// (--help, or bad arguments told on standard error), nothing when there is a run to make.
std::optional<int> readCommandLine(int argc, char** argv, BacktestOptions& read)
{
    tools::Options options(argc, argv);
    const tools::RuleOptions rules(options);
    const auto trace = options.value("--trace");
    if (const std::optional<std::string> problem = options.parse()) return usage(*problem);
    if (options.help()) {
        std::cout << helpText();
        return finishStandardOutput(tools::kSucceeded);
    }
    if (const std::optional<std::string> problem = rules.read(read.rules, read.threads)) return usage(*problem);
    if (*trace) {
        if ((*trace)->empty()) return usage("--trace vuole il nome di un file");
        read.trace = **trace;
    }
    const std::vector<std::string>& operands = options.operands();
    if (operands.empty() || operands.size() > 2) return usage("indica una CARTELLA e, se vuoi, un REPORT");
    read.folder = operands[0];
    if (operands.size() == 2) read.report = operands[1];
    return std::nullopt;
}

// Throws ReportPlaceError where the report or the trace would overwrite what is read,
// or each other, before anything is played.
void checkPlaces(const Places& options, const std::vector<fs::path>& files)
{
    if (options.report) {
        refuseFolder("il report", *options.report);
        checkReportPlace(options.folder, files, *options.report);
    } else {
        checkStandardOutputPlace(files);
    }
    if (options.trace) {
        refuseFolder("--trace", *options.trace);
        checkReportPlace(options.folder, files, *options.trace);
        refuseSameTarget(*options.trace, options.report);
    }
}

// The trace of every file played, written whole; at a failure it keeps the files before
// it, like the report, unless its own writing failed.
class TraceFile {
public:
    explicit TraceFile(const fs::path& path) : file_(std::make_unique<AtomicFile>(path, NonRegularTarget::WriteInto))
    {
        file_->write("File;" + std::string(kTraceHeader) + "\r\n");
    }
    BalanceTrace* balance() { return &balance_; }
    FileTraceSink sink()
    {
        return [this](const fs::path& file, const BalanceTrace& played) {
            try {
                file_->write(traceLines(played, reportField(file.filename().string())));
            } catch (...) {
                failed_ = true;
                throw;
            }
        };
    }
    void commit() { std::unique_ptr<AtomicFile>(std::move(file_))->commit(); }  // once at most
    // After a failure: keeps what was written, telling why it could not.
    void keep()
    {
        try {
            if (file_ && !failed_) file_->commit();
        } catch (const std::exception& traceError) {
            std::cerr << kName << ": " << traceError.what() << "\n";
        }
    }

private:
    std::unique_ptr<AtomicFile> file_;
    BalanceTrace balance_;
    bool failed_ = false;
};

int runBacktest(const BacktestOptions& options)
{
    AttackEngine engine;
    engine.setSettings(options.rules);
    Progress progress;
    std::optional<TraceFile> trace;
    try {
        const Places places(options);
        std::vector<fs::path> listed = listSpinFiles(places.folder);
        checkPlaces(places, listed);
        const SpinFolder folder = splitSpinLists(std::move(listed));
        if (!folder.passedOver.empty()) std::cerr << kName << ": " << passedOverNote(folder.passedOver) << "\n";
        const std::vector<fs::path>& files = folder.spinLists;
        const NewBetHook noHook;
        const BacktestProgress onFile = [&progress](std::size_t done, std::size_t total) { progress(done, total); };
        if (places.trace) trace.emplace(*places.trace);
        BalanceTrace* const balance = trace ? trace->balance() : nullptr;
        const FileTraceSink onTrace = trace ? trace->sink() : FileTraceSink();
        if (options.report) {
            writeBacktestReportFile(engine, files, *places.report, noHook, onFile, options.threads,
                                    NonRegularTarget::WriteInto, balance, onTrace);
        } else {
            platform::useBinaryStdout();  // the report's CR LF as they are
            const ReportWriter toStdout = [](std::string_view text) {
                if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
                    tools::standardOutputFailureTold() = true;
                    throw std::runtime_error(tools::standardOutputFailure(errno));
                }
            };
            writeBacktestReport(engine, files, toStdout, noHook, onFile, options.threads, balance, onTrace);
        }
        if (trace) trace->commit();
        progress.finish();
    } catch (const ReportPlaceError& e) {
        // Found before anything is played: a bad argument.
        return usage(e.what());
    } catch (const std::exception& e) {
        progress.finish();
        if (trace) trace->keep();
        std::fflush(stdout);  // the lines before a bad one are part of the report
        return tools::failure(kName, e);
    }
    return finishStandardOutput(tools::kSucceeded);
}
}  // namespace

int main(int argc, char** argv)
{
    platform::reserveStandardDescriptors();
    platform::failWritesInsteadOfSignals();
    if (tools::asksForStats(argc, argv)) return tools::runStats(argc, argv);
    BacktestOptions options;
    if (const std::optional<int> status = readCommandLine(argc, argv, options)) return *status;
    return runBacktest(options);
}
