// SPDX-License-Identifier: GPL-3.0-or-later
// Simulates many games of the method and prints their summary, as the
// "Simulazione di molte partite" window does.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include <CLI/CLI.hpp>

#include "analysis/numbers.h"
#include "analysis/report.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "analysis/summary.h"
#include "engine/text.h"
#include "engine/trace.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "tools/cli.h"
#include "tools/compare_cli.h"

namespace fs = std::filesystem;
using namespace quintaro;
using namespace quintaro::analysis;

namespace {
constexpr const char* kName = "quintaro-simulate";
constexpr const char* kUsage =
    "uso: quintaro-simulate [--games N] [--max-spins M] [--stop-win W] [--stop-loss L] [--max-stake C]\n"
    "                       [--risk alto|basso] [--seed S] [--threads T] [--spins FILE] [--json]\n"
    "                       [--games-csv FILE] [--replay G]\n"
    "                       [--vary P=VALORI ...] [--reference P=V,...] [--cells-csv FILE]";
constexpr int kInterruptedStatus = 130;

void printHelp()
{
    std::cout << kUsage << "\n\n"
              << "Simula molte partite dell'attacco sul pieno, ciascuna da una partita nuova fino allo\n"
              << "stop win, allo stop loss o al limite di boules, e ne stampa il riepilogo con gli\n"
              << "intervalli al 95 %. Lo stesso seme dà lo stesso riepilogo con qualsiasi numero di thread.\n\n"
              << "  --games N          partite da simulare (100000)\n"
              << "  --max-spins M      limite di boules per partita (100000)\n"
              << "  --stop-win W       cassa alla quale la partita è vinta (50)\n"
              << "  --stop-loss L      perdita alla quale la partita è persa (1000)\n"
              << "  --max-stake C      massima puntata per numero (64)\n"
              << "  --risk alto|basso  rischio: alto punta sulla perdita dell'attacco, basso sulla cassa (basso)\n"
              << "  --seed S           seme del generatore, da 0 a 18446744073709551615 (dall'orologio,\n"
              << "                     stampato nel riepilogo)\n"
              << "  --threads T        thread di calcolo (uno per core, al più 256)\n"
              << "  --spins FILE       partite tagliate una dopo l'altra dalle boules di FILE invece che\n"
              << "                     dal generatore; non va con --games e --seed\n"
              << "  --json             riepilogo in JSON invece che in testo\n"
              << "  --games-csv FILE   una riga per partita in FILE, separata da \";\"\n"
              << "  --replay G         rigioca da sola la partita G (da 1) con le stesse opzioni e il seme\n"
              << "                     (--seed, o --spins) e ne stampa l'andamento della cassa,\n"
              << "                     Boule;Min Cassa;Max Cassa;Cassa, invece del riepilogo\n"
              << "  --vary P=VALORI    confronta le impostazioni: gioca le stesse partite con ogni valore di P\n"
              << "                     (stop-win, stop-loss, max-stake o risk), dato come DA:A:PASSO o come\n"
              << "                     elenco A,B,C (alto,basso per risk); fino a due tra stop-win, stop-loss e\n"
              << "                     max-stake, più risk, al più 10000 celle; --games è per cella (10000)\n"
              << "  --reference P=V,...\n"
              << "                     la cella con cui si confrontano le altre (le impostazioni date,\n"
              << "                     se sono nella griglia, altrimenti la prima cella)\n"
              << "  --cells-csv FILE   con --vary, una riga per cella in FILE, separata da \";\"\n"
              << "  --help             questo aiuto\n\n"
              << "I numeri interi vanno scritti come nel file delle impostazioni. Con lo standard error su\n"
              << "un terminale mostra l'avanzamento; Ctrl+C ferma la simulazione e stampa il riepilogo\n"
              << "delle partite finite.\n\n"
              << "Uscita: 0 riuscita, 1 errore di file o riga non valida, 2 argomenti errati,\n"
              << "130 interrotta con Ctrl+C.\n";
}

int usage(const std::string& problem) { return tools::usage(kName, kUsage, problem); }

std::atomic<bool> ctrlC{false};
// True where there is nothing to keep, or the program may wait for ever (a FIFO that
// nobody reads): the first Ctrl+C ends it.
std::atomic<bool> endAtOnce{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int)
{
    if (endAtOnce.load()) {
        platform::removeKeptFiles();
        std::_Exit(kInterruptedStatus);
    }
    if (!ctrlC.exchange(true)) return;
    // A second Ctrl+C ends the program at once, as it would have without this
    // handler, and takes the CSV's temporary file with it.
    platform::removeKeptFiles();
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

void catchCtrlC()
{
    // A SIGINT that the caller set to be ignored (nohup, a background job) stays ignored.
    if (std::signal(SIGINT, onInterrupt) == SIG_IGN) std::signal(SIGINT, SIG_IGN);
}

// Everything written to standard output reached it: a full disk or a closed
// output is an error, not a silent loss.
int finishStandardOutput(int status)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed || std::ferror(stdout) || !std::cout.flush()) {
        std::cerr << kName << ": Impossibile scrivere sullo standard output: " << platform::errorReason(error != 0 ? error : EIO)
                  << "\n";
        return 1;
    }
    return status;
}

// What is wrong with the place of the per-game file, before anything is played.
std::optional<std::string> csvPlaceProblem(const fs::path& csv, const std::optional<fs::path>& spinFile)
{
    std::error_code ec;
    if (fs::is_directory(fs::status(csv, ec))) return "--games-csv " + printableName(csv) + " è una cartella";
    const std::optional<platform::FileIdentity> target = platform::identityOf(csv);
    if (!target) return std::nullopt;
    if (spinFile) {
        const std::optional<platform::FileIdentity> read = platform::identityOf(*spinFile);
        if (read && read->sameFile(*target))
            return "--games-csv " + printableName(csv) + " è il file di boules " + printableName(*spinFile) +
                   ": la simulazione lo sovrascriverebbe";
    }
    // Written from its start while the summary goes on at the offset of standard output.
    const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
    if (out && target->regular && out->sameFile(*target))
        return "--games-csv " + printableName(csv) + " è il file dello standard output: le partite e il riepilogo "
               "si sovrapporrebbero";
    return std::nullopt;
}

// Games done, games per second, the share of games won so far with its
// interval, and time left, on a terminal only.
class GamesProgress {
public:
    GamesProgress(std::uint64_t games, bool fromFile) : games_(games), fromFile_(fromFile) {}
    bool enabled() const { return line_.enabled(); }
    void show(const Progress& p, double elapsed)
    {
        if (!line_.enabled() || elapsed < 0.3) return;
        const double rate = static_cast<double>(p.gamesDone) / elapsed;
        std::string line = std::to_string(p.gamesDone);
        line += fromFile_ ? " partite" : " di " + std::to_string(games_) + " partite";
        line += ", " + std::to_string(static_cast<long long>(rate)) + " partite/s";
        if (won_) line += ", vinte " + percent(won_->share, 2) + " (95 %: " + percent(won_->low, 2) + " - " +
                          percent(won_->high, 2) + ")";
        if (p.fraction > 0.001) line += ", " + duration(elapsed * (1 - p.fraction) / p.fraction) + " rimanenti";
        line_.show(line + "    ");
    }
    void update(const Totals& totals)
    {
        if (totals.games() > 0) won_ = wilson(totals.games(Outcome::Vinta), totals.games());
    }
    void finish() const { line_.finish(); }

private:
    tools::ProgressLine line_;
    std::uint64_t games_;
    bool fromFile_;
    std::optional<ShareFigure> won_;
};

// Game number (from 1) played alone, its balance trace on standard output and
// its figures on standard error.
int replay(const SimulationRequest& request, std::int32_t number)
{
    const auto game = static_cast<std::uint64_t>(number) - 1;
    auto trace = std::make_unique<BalanceTrace>();
    GameRecord played;
    try {
        played = replayGame(request, game, trace.get());
    } catch (const GameNumberError& e) {
        return usage("--replay " + std::to_string(number) + ": " + e.what());
    }
    std::cout << kTraceHeader << "\r\n" << traceLines(*trace) << std::flush;
    if (!std::cout) throw std::runtime_error("Impossibile scrivere l'andamento sullo standard output");
    std::cerr << kName << ": partita " << number << ": " << outcomeName(played.outcome) << ", " << played.spins
              << " boules, cassa finale " << played.finalCassa << ", max scoperto " << played.lowestCassa
              << ", max cassa " << played.highestCassa << ", max puntata " << played.highestStake << "\n";
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // Before any file is opened: no file may take the place of a closed standard stream.
    platform::reserveStandardDescriptors();
    // First of all: a Ctrl+C at any moment ends with the summary of the games finished.
    catchCtrlC();
    platform::useBinaryStdout();  // the same bytes on every system
    tools::Options options(argc, argv);
    const auto games = options.value("--games");
    const auto maxSpins = options.value("--max-spins");
    const auto stopWin = options.value("--stop-win");
    const auto stopLoss = options.value("--stop-loss");
    const auto maxStake = options.value("--max-stake");
    const auto risk = options.value("--risk");
    const auto seed = options.value("--seed");
    const auto threads = options.value("--threads");
    const auto spins = options.value("--spins");
    const auto csv = options.value("--games-csv");
    const auto replayed = options.value("--replay");
    const bool* json = options.flag("--json");
    const auto vary = options.values("--vary");
    const auto reference = options.value("--reference");
    const auto cellsCsv = options.value("--cells-csv");
    if (const std::optional<std::string> problem = options.parse()) return usage(*problem);
    if (options.help()) {
        printHelp();
        return finishStandardOutput(0);
    }
    if (!options.operands().empty()) return usage("argomento in più " + printableText(options.operands().front()));

    SimulationRequest request;
    GameSettings& settings = request.settings;
    struct Number {
        const std::optional<std::string>& text;
        const char* name;
        std::int32_t* target;
    };
    std::int32_t gameCount = 100000, spinLimit = 100000, threadCount = 0;
    const Number numbers[] = {{*games, "--games", &gameCount},          {*maxSpins, "--max-spins", &spinLimit},
                              {*stopWin, "--stop-win", &settings.stopWin}, {*stopLoss, "--stop-loss", &settings.stopLoss},
                              {*maxStake, "--max-stake", &settings.stakeCap}, {*threads, "--threads", &threadCount}};
    for (const Number& n : numbers) {
        if (!n.text) continue;
        if (const std::optional<std::string> problem = tools::readPositive(n.name, *n.text, *n.target))
            return usage(*problem);
    }
    request.games = static_cast<std::uint64_t>(gameCount);
    settings.maxSpins = spinLimit;
    request.threads = static_cast<unsigned>(threadCount);
    if (const std::optional<std::string> problem = tools::readRisk(*risk, settings.risk)) return usage(*problem);
    request.seed = clockSeed();
    if (*seed) {
        const std::string& text = **seed;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), request.seed);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return usage("--seed vuole un numero intero da 0 a 18446744073709551615");
    }
    const tools::CompareOptions comparison{*vary, *reference, *cellsCsv, *json, games->has_value(), spins->has_value(),
                                           csv->has_value()};
    if (*replayed && !vary->empty())
        return usage("--replay e --vary non vanno insieme: --replay rigioca una partita di una simulazione");
    if (tools::wantsComparison(comparison))
        return finishStandardOutput(tools::runComparison(request, comparison, ctrlC, endAtOnce, kName, kUsage));
    if (*spins) {
        if (*games) return usage("--spins e --games non vanno insieme: le partite sono quelle del file");
        if (*seed) return usage("--spins e --seed non vanno insieme: le boules sono quelle del file");
        request.spinFile = platform::pathFromUtf8(**spins);
        const std::optional<platform::FileIdentity> read = platform::identityOf(*request.spinFile);
        const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
        if (read && out && read->sameFile(*out))
            return usage("lo standard output è il file di boules " + printableName(*request.spinFile) +
                         ": il riepilogo lo sovrascriverebbe");
    }
    if (*csv) {
        if ((*csv)->empty()) return usage("--games-csv vuole il nome di un file");
        if (const std::optional<std::string> problem = csvPlaceProblem(platform::pathFromUtf8(**csv), request.spinFile))
            return usage(*problem);
    }

    if (*replayed) {
        std::int32_t number = 0;
        if (const std::optional<std::string> problem = tools::readPositive("--replay", **replayed, number))
            return usage(*problem);
        if (*csv || *json) return usage("--replay non va con --games-csv e --json: stampa l'andamento della partita");
        if (!*seed && !*spins) return usage("--replay vuole il seme della simulazione (--seed) o il file (--spins)");
        if (!*spins && static_cast<std::uint64_t>(number) > request.games)
            return usage("--replay " + std::to_string(number) + ": la partita non c'è, le partite sono " +
                         std::to_string(request.games));
        // Nothing is printed before the game ends: a Ctrl+C has nothing to keep.
        endAtOnce = true;
        if (ctrlC.load()) return kInterruptedStatus;
        try {
            return finishStandardOutput(replay(request, number));
        } catch (const std::exception& e) {
            std::cerr << kName << ": " << tools::reasonOf(e) << "\n";
            return 1;
        }
    }

    GamesProgress progress(request.games, request.spinFile.has_value());
    try {
        // The file is opened first, so that a bad name stops the run before it starts.
        // A pipe or a device is written into, as the back-test does.
        std::unique_ptr<AtomicFile> gamesFile;
        std::optional<analysis::GamesCsvWriter> lines;
        // A line that cannot be written drops the file, not the run: the summary still comes.
        std::optional<std::string> csvFailure;
        const auto csvFailed = [&](const std::exception& e) {
            csvFailure = e.what();
            lines.reset();
            gamesFile.reset();  // the temporary file goes at once, with the room it took
        };
        if (*csv) {
            // A FIFO opens only when a reader comes: until then a Ctrl+C ends the program.
            endAtOnce = true;
            if (ctrlC.load()) return kInterruptedStatus;
            gamesFile = std::make_unique<AtomicFile>(platform::pathFromUtf8(**csv), NonRegularTarget::WriteInto);
            endAtOnce = false;
            lines.emplace([&](std::string_view text) { gamesFile->write(text); });
        }
        GamesSink onGames;
        if (lines) {
            onGames = [&](std::span<const GameRecord> played) {
                if (!lines) return;
                try {
                    lines->add(played);
                } catch (const std::exception& e) {
                    csvFailed(e);
                }
            };
        }

        std::stop_source stop;
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const SimulationResult result = simulate(
            request, stop.get_token(),
            [&](const Progress& p) {
                if (ctrlC.load()) stop.request_stop();
                progress.show(p, elapsed());
            },
            onGames, progress.enabled() ? LiveCallback([&](const Totals& totals) { progress.update(totals); }) : LiveCallback());
        const double took = elapsed();
        progress.finish();
        const std::uint64_t done = result.gamesDone();
        std::fprintf(stderr, "%s: %llu %s in %.2f s (%.0f partite/s)\n", kName, static_cast<unsigned long long>(done),
                     done == 1 ? "partita" : "partite", took, took > 0 ? static_cast<double>(done) / took : 0.0);

        // Written whole before the summary, which may follow it into the same pipe.
        if (lines) {
            try {
                lines->finish();
                std::unique_ptr<AtomicFile>(std::move(gamesFile))->commit();
            } catch (const std::exception& e) {
                csvFailed(e);
            }
        }
        const Summary summary = summarize(result.totals);
        std::cout << (*json ? jsonReport(result, summary) : textReport(result, summary)) << std::flush;
        if (!std::cout) throw std::runtime_error("Impossibile scrivere il riepilogo sullo standard output");
        if (csvFailure) {
            std::cerr << kName << ": " << *csvFailure << "\n";
            return 1;
        }
        return result.interrupted && ctrlC.load() ? kInterruptedStatus : 0;
    } catch (const std::exception& e) {
        progress.finish();
        std::cerr << kName << ": " << tools::reasonOf(e) << "\n";
        return 1;
    }
}
