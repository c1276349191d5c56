// Simulates many games of the method and prints their summary, as the
// "Simulazione di molte partite" window does.
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "analysis/numbers.h"
#include "analysis/report.h"
#include "analysis/simulation.h"
#include "analysis/spinstream.h"
#include "analysis/summary.h"
#include "engine/text.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "tools/cli.h"

namespace fs = std::filesystem;
using namespace quintaro;
using namespace quintaro::analysis;

namespace {
constexpr const char* kName = "quintaro-simulate";
constexpr const char* kUsage =
    "uso: quintaro-simulate [--games N] [--max-spins M] [--stop-win W] [--stop-loss L] [--max-stake C]\n"
    "                       [--risk alto|basso] [--seed S] [--threads T] [--spins FILE] [--json]\n"
    "                       [--games-csv FILE]";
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
              << "  --threads T        thread di calcolo (uno per core)\n"
              << "  --spins FILE       partite tagliate una dopo l'altra dalle boules di FILE invece che\n"
              << "                     dal generatore; non va con --games e --seed\n"
              << "  --json             riepilogo in JSON invece che in testo\n"
              << "  --games-csv FILE   una riga per partita in FILE, separata da \";\"\n"
              << "  --help             questo aiuto\n\n"
              << "I numeri interi vanno scritti come nel file delle impostazioni. Con lo standard error su\n"
              << "un terminale mostra l'avanzamento; Ctrl+C ferma la simulazione e stampa il riepilogo\n"
              << "delle partite finite.\n\n"
              << "Uscita: 0 riuscita, 1 errore di file o riga non valida, 2 argomenti errati,\n"
              << "130 interrotta con Ctrl+C.\n";
}

int usage(const std::string& problem) { return tools::usage(kName, kUsage, problem); }

std::atomic<bool> ctrlC{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int)
{
    ctrlC.store(true);
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl+C ends the program at once
}

void catchCtrlC() { std::signal(SIGINT, onInterrupt); }

// Games done, games per second and time left, on a terminal only.
class GamesProgress {
public:
    GamesProgress(std::uint64_t games, bool fromFile) : games_(games), fromFile_(fromFile) {}
    void show(const Progress& p, double elapsed)
    {
        if (!line_.enabled() || elapsed < 0.3) return;
        const double rate = static_cast<double>(p.gamesDone) / elapsed;
        std::string line = std::to_string(p.gamesDone);
        line += fromFile_ ? " partite" : " di " + std::to_string(games_) + " partite";
        line += ", " + std::to_string(static_cast<long long>(rate)) + " partite/s";
        if (p.fraction > 0.001) line += ", " + duration(elapsed * (1 - p.fraction) / p.fraction) + " rimanenti";
        line_.show(line + "    ");
    }
    void finish() const { line_.finish(); }

private:
    tools::ProgressLine line_;
    std::uint64_t games_;
    bool fromFile_;
};
}  // namespace

int main(int argc, char** argv)
{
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
    const bool* json = options.flag("--json");
    if (const std::optional<std::string> problem = options.parse()) return usage(*problem);
    if (options.help()) {
        printHelp();
        return 0;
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
        if (const std::optional<std::string> problem = tools::readPositive(n.text, n.name, *n.target))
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
    if (*spins) {
        if (*games) return usage("--spins e --games non vanno insieme: le partite sono quelle del file");
        if (*seed) return usage("--spins e --seed non vanno insieme: le boules sono quelle del file");
        request.spinFile = platform::pathFromUtf8(**spins);
    }
    request.keepGames = csv->has_value();

    GamesProgress progress(request.games, request.spinFile.has_value());
    try {
        // The file is opened first, so that a bad name stops the run before it starts.
        std::unique_ptr<AtomicFile> gamesFile;
        if (*csv) gamesFile = std::make_unique<AtomicFile>(platform::pathFromUtf8(**csv));

        std::stop_source stop;
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const SimulationResult result = simulate(request, stop.get_token(), [&](const Progress& p) {
            if (ctrlC.load()) stop.request_stop();
            progress.show(p, elapsed());
        });
        const double took = elapsed();
        progress.finish();
        const std::uint64_t done = result.gamesDone();
        std::fprintf(stderr, "%s: %llu partite in %.2f s (%.0f partite/s)\n", kName,
                     static_cast<unsigned long long>(done), took, took > 0 ? static_cast<double>(done) / took : 0.0);

        if (gamesFile) {
            writeGamesCsv(result.games, [&](std::string_view text) { gamesFile->write(text); });
            gamesFile->commit();
        }
        const Summary summary = summarize(result.totals);
        std::cout << (*json ? jsonReport(result, summary) : textReport(result, summary)) << std::flush;
        if (!std::cout) throw std::runtime_error("Impossibile scrivere il riepilogo sullo standard output");
        return result.interrupted && ctrlC.load() ? kInterruptedStatus : 0;
    } catch (const std::exception& e) {
        progress.finish();
        std::cerr << kName << ": " << e.what() << "\n";
        return 1;
    }
}
