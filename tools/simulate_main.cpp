// SPDX-License-Identifier: GPL-3.0-or-later
// Simulates many games of the method and prints their summary, as the
// "Simulazione di molte partite" window does.
#include <atomic>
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

#include "analysis/comparison.h"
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
#include "tools/bankroll_cli.h"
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
    "                       [--vary P=VALORI ...] [--reference P=V,...] [--cells-csv FILE]\n"
    "                       [--bankroll B,...] [--target T] [--max-games G] [--sessions N]\n"
    "                       [--sessions-csv FILE] [--replay-session S] [--random-permanences R]";

std::string helpText()
{
    const SimulationRequest request{};
    const GameSettings& settings = request.settings;
    using tools::defaultShown;
    return std::string(kUsage) + "\n\n" +
           "Simula molte partite dell'attacco sul pieno, ciascuna da una partita nuova fino allo\n"
           "stop win, allo stop loss o al limite di boules, e ne stampa il riepilogo con gli\n"
           "intervalli al 95 %. Lo stesso seme dà lo stesso riepilogo con qualsiasi numero di thread.\n\n"
           "  --games N          partite da simulare" +
           defaultShown(request.games) + "\n" + "  --max-spins M      limite di boules per partita" +
           defaultShown(static_cast<std::uint64_t>(settings.maxSpins)) + "\n" +
           "  --stop-win W       cassa alla quale la partita è vinta" +
           defaultShown(static_cast<std::uint64_t>(settings.stopWin)) + "\n" +
           "  --stop-loss L      perdita alla quale la partita è persa" +
           defaultShown(static_cast<std::uint64_t>(settings.stopLoss)) + "\n" +
           "  --max-stake C      massima puntata per numero" +
           defaultShown(static_cast<std::uint64_t>(settings.stakeCap)) + "\n" +
           "  --risk alto|basso  rischio: alto punta sulla perdita dell'attacco, basso sulla cassa" +
           defaultShown(settings.risk) + "\n" +
           "  --seed S           seme del generatore, da 0 a 18446744073709551615 (dall'orologio,\n"
           "                     stampato nel riepilogo)\n"
           "  --threads T        thread di calcolo (uno per core, al più " +
           std::to_string(kMaxThreads) + ")\n" +
           "  --spins FILE       partite tagliate una dopo l'altra dalle boules di FILE invece che\n"
           "                     dal generatore; non va con --games e --seed (con --bankroll, il seme\n"
           "                     è quello delle permanenze casuali)\n"
           "  --json             riepilogo in JSON invece che in testo\n"
           "  --games-csv FILE   una riga per partita in FILE, separata da \";\"\n"
           "  --replay G         rigioca da sola la partita G (da 1) con le stesse opzioni e il seme\n"
           "                     (--seed, o --spins) e ne stampa l'andamento della cassa,\n"
           "                     Boule;Min Cassa;Max Cassa;Cassa, invece del riepilogo\n"
           "  --vary P=VALORI    confronta le impostazioni: gioca le stesse partite con ogni valore di P\n"
           "                     (stop-win, stop-loss, max-stake o risk), dato come DA:A:PASSO o come\n"
           "                     elenco A,B,C (alto,basso per risk); fino a due tra stop-win, stop-loss e\n"
           "                     max-stake, più risk, al più " +
           std::to_string(kMaxCells) + " celle; --games è per cella" + defaultShown(tools::kDefaultGamesACell) + "\n" +
           "  --reference P=V,...\n"
           "                     la cella con cui si confrontano le altre (le impostazioni date,\n"
           "                     se sono nella griglia, altrimenti la prima cella)\n"
           "  --cells-csv FILE   con --vary, una riga per cella in FILE, separata da \";\"\n" +
           tools::bankrollHelp() +
           "  --help             questo aiuto\n\n"
           "I numeri interi vanno scritti come nel file delle impostazioni. Con lo standard error su\n"
           "un terminale mostra l'avanzamento; Ctrl+C ferma la simulazione e stampa il riepilogo\n"
           "delle partite finite.\n\n"
           "Uscita: " +
           std::to_string(tools::kSucceeded) + " riuscita, " + std::to_string(tools::kFailed) +
           " errore di file o riga non valida, " + std::to_string(tools::kBadArguments) + " argomenti errati,\n" +
           std::to_string(tools::kInterrupted) + " interrotta con Ctrl+C.\n";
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
        std::_Exit(tools::kInterrupted);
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

int finishStandardOutput(int status) { return tools::finishStandardOutput(kName, status); }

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
        return "--games-csv " + printableName(csv) +
               " è il file dello standard output: le partite e il riepilogo "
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
        if (won_)
            line += ", vinte " + percent(won_->share, 2) + " (95 %: " + percent(won_->low, 2) + " - " +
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
    tools::writeStandardOutput(std::string(kTraceHeader) + "\r\n" + traceLines(*trace));
    std::cerr << kName << ": partita " << number << ": " << outcomeName(played.outcome) << ", " << played.spins
              << " boules, cassa finale " << played.finalCassa << ", max scoperto " << played.lowestCassa
              << ", max cassa " << played.highestCassa << ", max puntata " << played.highestStake << "\n";
    return 0;
}

// The command line read: the request it makes, and the other options as given.
struct SimulateOptions {
    SimulationRequest request;  // its seed from the clock unless given
    bool gamesGiven = false;
    bool seedGiven = false;
    bool json = false;
    std::optional<std::string> spins;
    std::optional<std::string> gamesCsv;
    std::optional<std::string> replay;
    tools::CompareOptions comparison;
    tools::BankrollOptions bankroll;
};

// Reads argc and argv into options; the exit status when the command line ends there
// (--help, or bad arguments told on standard error), nothing when there is a run to make.
std::optional<int> readCommandLine(int argc, char** argv, SimulateOptions& read)
{
    tools::Options options(argc, argv);
    const auto games = options.value("--games");
    const auto maxSpins = options.value("--max-spins");
    const auto stopWin = options.value("--stop-win");
    const auto stopLoss = options.value("--stop-loss");
    const tools::RuleOptions rules(options);
    const auto seed = options.value("--seed");
    const auto spins = options.value("--spins");
    const auto csv = options.value("--games-csv");
    const auto replayed = options.value("--replay");
    const bool* json = options.flag("--json");
    const auto vary = options.values("--vary");
    const auto reference = options.value("--reference");
    const auto cellsCsv = options.value("--cells-csv");
    const tools::BankrollOptionGroup bankroll(options);
    if (const std::optional<std::string> problem = options.parse()) return usage(*problem);
    if (options.help()) {
        std::cout << helpText();
        return finishStandardOutput(tools::kSucceeded);
    }
    if (!options.operands().empty()) return usage("argomento in più " + printableText(options.operands().front()));

    SimulationRequest& request = read.request;
    GameSettings& settings = request.settings;
    auto gameCount = static_cast<std::int32_t>(request.games);
    auto spinLimit = static_cast<std::int32_t>(settings.maxSpins);
    struct Number {
        const std::optional<std::string>& text;
        const char* name;
        std::int32_t* target;
    };
    const Number numbers[] = {{*games, "--games", &gameCount},
                              {*maxSpins, "--max-spins", &spinLimit},
                              {*stopWin, "--stop-win", &settings.stopWin},
                              {*stopLoss, "--stop-loss", &settings.stopLoss}};
    for (const Number& n : numbers) {
        if (!n.text) continue;
        if (const std::optional<std::string> problem = tools::readPositive(n.name, *n.text, *n.target))
            return usage(*problem);
    }
    if (const std::optional<std::string> problem = rules.readMaxStake(settings.stakeCap)) return usage(*problem);
    if (const std::optional<std::string> problem = rules.readThreads(request.threads)) return usage(*problem);
    request.games = static_cast<std::uint64_t>(gameCount);
    settings.maxSpins = spinLimit;
    if (const std::optional<std::string> problem = rules.readRisk(settings.risk)) return usage(*problem);
    request.seed = clockSeed();
    if (*seed) {
        if (const std::optional<std::string> problem = tools::readSeed(**seed, request.seed)) return usage(*problem);
    }
    read.gamesGiven = games->has_value();
    read.seedGiven = seed->has_value();
    read.json = *json;
    read.spins = *spins;
    read.gamesCsv = *csv;
    read.replay = *replayed;
    read.comparison = {*vary, *reference, *cellsCsv, *json, games->has_value(), spins->has_value(), csv->has_value()};
    read.bankroll = bankroll.values();
    return std::nullopt;
}

// The spin file and the per-game file set into the request and checked; the exit status
// of bad arguments, or nothing.
std::optional<int> checkFiles(const SimulateOptions& options, SimulationRequest& request)
{
    if (options.spins) {
        if (options.gamesGiven) return usage("--spins e --games non vanno insieme: le partite sono quelle del file");
        if (options.seedGiven) return usage("--spins e --seed non vanno insieme: le boules sono quelle del file");
        request.spinFile = platform::pathFromUtf8(*options.spins);
        const std::optional<platform::FileIdentity> read = platform::identityOf(*request.spinFile);
        const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
        if (read && out && read->sameFile(*out))
            return usage("lo standard output è il file di boules " + printableName(*request.spinFile) +
                         ": il riepilogo lo sovrascriverebbe");
    }
    if (options.gamesCsv) {
        if (options.gamesCsv->empty()) return usage("--games-csv vuole il nome di un file");
        if (const std::optional<std::string> problem =
                csvPlaceProblem(platform::pathFromUtf8(*options.gamesCsv), request.spinFile))
            return usage(*problem);
    }
    return std::nullopt;
}

// --replay G: one game played alone, its balance trace printed.
int runReplay(const SimulateOptions& options, const SimulationRequest& request)
{
    std::int32_t number = 0;
    if (const std::optional<std::string> problem = tools::readPositive("--replay", *options.replay, number))
        return usage(*problem);
    if (options.gamesCsv || options.json)
        return usage("--replay non va con --games-csv e --json: stampa l'andamento della partita");
    if (!options.seedGiven && !options.spins)
        return usage("--replay vuole il seme della simulazione (--seed) o il file (--spins)");
    if (!options.spins && static_cast<std::uint64_t>(number) > request.games)
        return usage("--replay " + std::to_string(number) + ": la partita non c'è, le partite sono " +
                     std::to_string(request.games));
    // Nothing is printed before the game ends: a Ctrl+C has nothing to keep.
    endAtOnce = true;
    if (ctrlC.load()) return tools::kInterrupted;
    try {
        return finishStandardOutput(replay(request, number));
    } catch (const std::exception& e) {
        return tools::failure(kName, e);
    }
}

// The per-game file, written as the games come in. A line that cannot be written drops
// the file, not the run: the summary still comes, and the failure is told after it.
class GamesFile {
public:
    // Opened first, so that a bad name stops the run before it starts; a pipe or a device
    // is written into, as the back-test does.
    explicit GamesFile(const std::string& name)
        : file_(std::make_unique<AtomicFile>(platform::pathFromUtf8(name), NonRegularTarget::WriteInto))
    {
        lines_.emplace([this](std::string_view text) { file_->write(text); });
    }
    GamesSink sink()
    {
        return [this](std::span<const GameRecord> played) {
            if (!lines_) return;
            try {
                lines_->add(played);
            } catch (const std::exception& e) {
                fail(e);
            }
        };
    }
    // Written whole before the summary, which may follow it into the same pipe.
    void finish()
    {
        if (!lines_) return;
        try {
            lines_->finish();
            std::unique_ptr<AtomicFile>(std::move(file_))->commit();
        } catch (const std::exception& e) {
            fail(e);
        }
    }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void fail(const std::exception& e)
    {
        failure_ = e.what();
        lines_.reset();
        file_.reset();  // the temporary file goes at once, with the room it took
    }

    std::unique_ptr<AtomicFile> file_;
    std::optional<analysis::GamesCsvWriter> lines_;
    std::optional<std::string> failure_;
};

// The games played, the per-game file written, the summary printed.
int runSimulation(const SimulateOptions& options, const SimulationRequest& request)
{
    GamesProgress progress(request.games, request.spinFile.has_value());
    try {
        std::optional<GamesFile> gamesFile;
        if (options.gamesCsv) {
            // A FIFO opens only when a reader comes: until then a Ctrl+C ends the program.
            endAtOnce = true;
            if (ctrlC.load()) return tools::kInterrupted;
            gamesFile.emplace(*options.gamesCsv);
            endAtOnce = false;
        }
        std::stop_source stop;
        const tools::Stopwatch clock;
        const SimulationResult result = simulate(
            request, stop.get_token(),
            [&](const Progress& p) {
                if (ctrlC.load()) stop.request_stop();
                progress.show(p, clock.seconds());
            },
            gamesFile ? gamesFile->sink() : GamesSink(),
            progress.enabled() ? LiveCallback([&](const Totals& totals) { progress.update(totals); }) : LiveCallback());
        const double took = clock.seconds();
        progress.finish();
        const std::uint64_t done = result.gamesDone();
        std::fprintf(stderr, "%s: %llu %s in %.2f s (%.0f partite/s)\n", kName, static_cast<unsigned long long>(done),
                     done == 1 ? "partita" : "partite", took, took > 0 ? static_cast<double>(done) / took : 0.0);
        if (gamesFile) gamesFile->finish();
        const Summary summary = summarize(result.totals);
        tools::writeStandardOutput(options.json ? jsonReport(result, summary) : textReport(result, summary));
        if (gamesFile && gamesFile->failure()) {
            std::cerr << kName << ": " << *gamesFile->failure() << "\n";
            return tools::kFailed;
        }
        return ctrlC.load() ? tools::kInterrupted : tools::kSucceeded;
    } catch (const std::exception& e) {
        progress.finish();
        return tools::failure(kName, e);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    // Before any file is opened: no file may take the place of a closed standard stream.
    platform::reserveStandardDescriptors();
    platform::failWritesInsteadOfSignals();
    // First of all: a Ctrl+C at any moment ends with the summary of the games finished.
    catchCtrlC();
    platform::useBinaryStdout();  // the same bytes on every system
    SimulateOptions options;
    if (const std::optional<int> status = readCommandLine(argc, argv, options)) return *status;
    // Only the scalar engine can be asked for: any other word would silently play the lanes.
    if (const char* engine = std::getenv("QUINTARO_ENGINE"); engine && *engine && std::strcmp(engine, "scalar") != 0)
        return usage("QUINTARO_ENGINE vale scalar o vuoto, non \"" + printableText(engine) + "\"");
    SimulationRequest request = options.request;
    if (options.bankroll.wanted()) {
        tools::OtherOptions other{options.gamesGiven,
                                  options.spins.has_value(),
                                  options.gamesCsv.has_value(),
                                  options.replay.has_value(),
                                  tools::wantsComparison(options.comparison),
                                  options.json,
                                  options.seedGiven,
                                  options.spins.value_or("")};
        return finishStandardOutput(
            tools::runSessions(request, options.bankroll, other, ctrlC, endAtOnce, kName, kUsage));
    }
    if (options.replay && !options.comparison.vary.empty())
        return usage("--replay e --vary non vanno insieme: --replay rigioca una partita di una simulazione");
    if (tools::wantsComparison(options.comparison))
        return finishStandardOutput(tools::runComparison(request, options.comparison, ctrlC, endAtOnce, kName, kUsage));
    if (const std::optional<int> status = checkFiles(options, request)) return *status;
    return options.replay ? runReplay(options, request) : runSimulation(options, request);
}
