// SPDX-License-Identifier: GPL-3.0-or-later
// Plays every spin list of a folder and writes the semicolon-separated report,
// as the program's hidden back-test does.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/backtest.h"
#include "engine/attack.h"
#include "engine/text.h"
#include "engine/trace.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "tools/cli.h"
#include "tools/permanence_cli.h"

namespace fs = std::filesystem;
using namespace quintaro;

namespace {
constexpr const char* kUsage =
    "uso: quintaro-backtest [--risk alto|basso] [--max-stake N] [--threads T] [--trace FILE] CARTELLA [REPORT]";

void printHelp()
{
    std::cout << kUsage << "\n\n"
              << "Gioca l'attacco sul pieno su ogni file di boules di CARTELLA, in ordine di nome,\n"
              << "ciascuno da una partita nuova, e scrive il report separato da \";\" in REPORT\n"
              << "(o sullo standard output se REPORT manca).\n\n"
              << "  --risk alto|basso   rischio: alto punta sulla perdita dell'attacco, basso sulla cassa (basso)\n"
              << "  --max-stake N       massima puntata per numero, N > 0 (64)\n"
              << "  --threads T         file giocati insieme, T > 0 (tutti i core, al più 256); il report non cambia\n"
              << "  --trace FILE        scrive in FILE l'andamento della cassa di ogni file, una riga per\n"
              << "                      gruppo di boules: File;Boule;Min Cassa;Max Cassa;Cassa\n"
              << "  --help              questo aiuto\n\n"
              << "Con --stats stampa invece il rapporto sulla permanenza di un FILE o di una CARTELLA\n"
              << "(quintaro-backtest --stats --help per le sue opzioni).\n\n"
              << "Uscita: 0 riuscito, 1 errore di file o riga non valida, 2 argomenti errati.\n";
}

int usage(const std::string& problem) { return tools::usage("quintaro-backtest", kUsage, problem); }

std::string standardOutputFailure(int error)
{
    return "Impossibile scrivere sullo standard output: " + platform::errorReason(error);
}

// Everything written to standard output reached it: a full disk or a closed
// output is an error, not a silent loss.
int finishStandardOutput(int status)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed || std::ferror(stdout) || !std::cout.flush()) {
        std::cerr << "quintaro-backtest: " << standardOutputFailure(error != 0 ? error : EIO) << "\n";
        return 1;
    }
    return status;
}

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
}  // namespace

int main(int argc, char** argv)
{
    platform::reserveStandardDescriptors();
    if (tools::asksForStats(argc, argv)) return tools::runStats(argc, argv);
    AttackEngine engine;
    unsigned threads = 0;
    std::optional<std::string> traceName;
    tools::Options options(argc, argv);
    const auto risk = options.value("--risk");
    const auto maxStake = options.value("--max-stake");
    const auto threadCount = options.value("--threads");
    const auto trace = options.value("--trace");
    if (const std::optional<std::string> problem = options.parse()) return usage(*problem);
    if (options.help()) {
        printHelp();
        return finishStandardOutput(0);
    }
    if (const std::optional<std::string> problem = tools::readRisk(*risk, engine.riskMode)) return usage(*problem);
    if (*maxStake) {
        if (const std::optional<std::string> problem = tools::readPositive("--max-stake", **maxStake, engine.stakeCap))
            return usage(*problem);
    }
    if (*threadCount) {
        std::int32_t count = 0;
        if (const std::optional<std::string> problem = tools::readPositive("--threads", **threadCount, count))
            return usage(*problem);
        threads = static_cast<unsigned>(count);
    }
    if (*trace) {
        if ((*trace)->empty()) return usage("--trace vuole il nome di un file");
        traceName = **trace;
    }
    const std::vector<std::string>& operands = options.operands();
    if (operands.empty() || operands.size() > 2) return usage("indica una CARTELLA e, se vuoi, un REPORT");

    Progress progress;
    // Written whole for the files played; at a failure it keeps the files before it, like the report.
    std::unique_ptr<AtomicFile> traceFile;
    bool traceFailed = false;  // a trace that could not be written is not committed
    try {
        const fs::path folder = platform::pathFromUtf8(operands[0]);
        const fs::path report = operands.size() == 2 ? platform::pathFromUtf8(operands[1]) : fs::path();
        const std::vector<fs::path> files = listSpinFiles(folder);
        if (operands.size() == 2) {
            refuseFolder("il report", report);
            checkReportPlace(folder, files, report);
        } else {
            checkStandardOutputPlace(files);
        }
        if (traceName) {
            const fs::path tracePath = platform::pathFromUtf8(*traceName);
            refuseFolder("--trace", tracePath);
            checkReportPlace(folder, files, tracePath);
            refuseSameTarget(tracePath, operands.size() == 2 ? std::optional<fs::path>(report) : std::nullopt);
        }
        const NewBetHook noHook;
        const BacktestProgress onFile = [&progress](std::size_t done, std::size_t total) { progress(done, total); };
        std::unique_ptr<BalanceTrace> balance;
        FileTraceSink onTrace;
        if (traceName) {
            traceFile = std::make_unique<AtomicFile>(platform::pathFromUtf8(*traceName), NonRegularTarget::WriteInto);
            traceFile->write("File;" + std::string(kTraceHeader) + "\r\n");
            balance = std::make_unique<BalanceTrace>();
            onTrace = [&](const fs::path& file, const BalanceTrace& played) {
                try {
                    traceFile->write(traceLines(played, reportField(file.filename().string())));
                } catch (...) {
                    traceFailed = true;
                    throw;
                }
            };
        }
        if (operands.size() == 2) {
            writeBacktestReportFile(engine, files, report, noHook, onFile, threads, NonRegularTarget::WriteInto,
                                    balance.get(), onTrace);
        } else {
            platform::useBinaryStdout();  // the report's CR LF as they are
            const ReportWriter toStdout = [](std::string_view text) {
                if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
                    throw std::runtime_error(standardOutputFailure(errno));
            };
            writeBacktestReport(engine, files, toStdout, noHook, onFile, threads, balance.get(), onTrace);
        }
        if (traceFile) std::unique_ptr<AtomicFile>(std::move(traceFile))->commit();  // committed once at most
        progress.finish();
    } catch (const ReportPlaceError& e) {
        // Found before anything is played: a bad argument, exit status 2.
        return usage(e.what());
    } catch (const std::exception& e) {
        progress.finish();
        try {
            if (traceFile && !traceFailed) traceFile->commit();
        } catch (const std::exception& traceError) {
            std::cerr << "quintaro-backtest: " << traceError.what() << "\n";
        }
        std::fflush(stdout);  // the lines before a bad one are part of the report
        std::cerr << "quintaro-backtest: " << tools::reasonOf(e) << "\n";
        return 1;
    }
    return finishStandardOutput(0);
}
