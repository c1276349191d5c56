// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/bankroll_cli.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <thread>

#include "analysis/bankroll.h"
#include "analysis/bankrollreport.h"
#include "analysis/numbers.h"
#include "analysis/summary.h"
#include "engine/text.h"
#include "files/platform.h"
#include "files/savefile.h"

namespace quintaro::tools {

using namespace analysis;

const char* const kBankrollHelp =
    "  --bankroll B,...   sessioni contro un capitale: partite una dopo l'altra finché il capitale\n"
    "                     non basta più per la puntata di una boule (rovinata), il guadagno arriva\n"
    "                     all'obiettivo o le partite al massimo; più capitali, come elenco A,B,C o\n"
    "                     DA:A:PASSO, giocano le stesse sessioni\n"
    "  --target T         con --bankroll, il guadagno che chiude la sessione (1000)\n"
    "  --max-games G      con --bankroll, partite di una sessione al più, fino a 1000000 (1000)\n"
    "  --sessions N       con --bankroll, sessioni da giocare (10000)\n"
    "  --sessions-csv FILE\n"
    "                     con --bankroll, una riga per sessione e capitale in FILE, separata da \";\"\n"
    "  --replay-session S rigioca da sola la sessione S (da 1) con un capitale solo e il seme (--seed)\n"
    "                     e stampa il capitale dopo ogni partita, Partita;Capitale\n";

namespace {

std::optional<std::string> csvPlaceProblem(const std::string& name)
{
    if (name.empty()) return "--sessions-csv vuole il nome di un file";
    const std::filesystem::path path = platform::pathFromUtf8(name);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::status(path, ec)))
        return "--sessions-csv " + printableName(path) + " è una cartella";
    const std::optional<platform::FileIdentity> target = platform::identityOf(path);
    const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
    if (target && out && target->regular && out->sameFile(*target))
        return "--sessions-csv " + printableName(path) + " è il file dello standard output: le sessioni e la tabella "
               "si sovrapporrebbero";
    return std::nullopt;
}

}  // namespace

BankrollOptions::BankrollOptions(Options& options)
    : bankroll_(options.value("--bankroll")),
      target_(options.value("--target")),
      maxGames_(options.value("--max-games")),
      sessions_(options.value("--sessions")),
      sessionsCsv_(options.value("--sessions-csv")),
      replaySession_(options.value("--replay-session"))
{
}

bool BankrollOptions::wanted() const
{
    for (const auto* given : {bankroll_, target_, maxGames_, sessions_, sessionsCsv_, replaySession_}) {
        if (given->has_value()) return true;
    }
    return false;
}

int BankrollOptions::run(const SimulationRequest& simulation, const OtherOptions& other,
                         const std::atomic<bool>& interrupted, std::atomic<bool>& endAtOnce, const char* name,
                         const char* usageText) const
{
    const auto bad = [&](const std::string& problem) { return usage(name, usageText, problem); };
    if (!*bankroll_) {
        const char* given = *target_ ? "--target" : *maxGames_ ? "--max-games" : *sessions_ ? "--sessions"
                          : *sessionsCsv_ ? "--sessions-csv" : "--replay-session";
        return bad(std::string(given) + " vale solo con --bankroll");
    }
    if (other.comparison) return bad("--bankroll non va con --vary, --reference e --cells-csv: sono due analisi diverse");
    if (other.spinFile) return bad("--bankroll e --spins non vanno insieme: le sessioni giocano le partite del generatore");
    if (other.games) return bad("--bankroll e --games non vanno insieme: le sessioni si contano con --sessions");
    if (other.gamesCsv) return bad("--bankroll e --games-csv non vanno insieme: per le sessioni c'è --sessions-csv");
    if (other.replay) return bad("--bankroll e --replay non vanno insieme: per una sessione c'è --replay-session");

    BankrollRequest request;
    request.settings = simulation.settings;
    request.seed = simulation.seed;
    request.threads = simulation.threads;
    try {
        request.bankrolls = parseBankrolls(**bankroll_);
    } catch (const std::invalid_argument& e) {
        return bad(std::string("--bankroll: ") + e.what());
    }
    std::int32_t value = 0;
    if (*target_) {
        if (const std::optional<std::string> problem = readPositive("--target", **target_, value)) return bad(*problem);
        request.target = value;
    }
    if (*maxGames_) {
        if (const std::optional<std::string> problem = readPositive("--max-games", **maxGames_, value))
            return bad(*problem);
        if (static_cast<std::uint64_t>(value) > kMaxGamesASession)
            return bad("--max-games vuole al più " + std::to_string(kMaxGamesASession) + " partite");
        request.maxGames = static_cast<std::uint64_t>(value);
    }
    if (*sessions_) {
        if (const std::optional<std::string> problem = readPositive("--sessions", **sessions_, value))
            return bad(*problem);
        request.sessions = static_cast<std::uint64_t>(value);
    }
    try {
        checkRequest(request);
    } catch (const std::invalid_argument& e) {
        return bad(e.what());
    }

    if (*replaySession_) {
        std::int32_t number = 0;
        if (const std::optional<std::string> problem = readPositive("--replay-session", **replaySession_, number))
            return bad(*problem);
        if (*sessionsCsv_ || other.json)
            return bad("--replay-session non va con --sessions-csv e --json: stampa il capitale della sessione");
        if (request.bankrolls.size() != 1) return bad("--replay-session vuole un capitale solo in --bankroll");
        if (!other.seed) return bad("--replay-session vuole il seme delle sessioni (--seed)");
        if (static_cast<std::uint64_t>(number) > request.sessions)
            return bad("--replay-session " + std::to_string(number) + ": la sessione non c'è, le sessioni sono " +
                       std::to_string(request.sessions));
        // Nothing is printed before the session ends: a Ctrl+C has nothing to keep.
        endAtOnce = true;
        if (interrupted.load()) return 130;
        try {
            const std::int64_t b = request.bankrolls.front();
            const SessionTrace trace = replaySession(request, static_cast<std::uint64_t>(number) - 1, b);
            std::cout << sessionTraceText(trace, b) << std::flush;
            if (!std::cout) throw std::runtime_error("Impossibile scrivere la sessione sullo standard output");
            const SessionRecord& r = trace.record;
            std::cerr << name << ": sessione " << number << ": " << sessionOutcomeName(r.outcome) << ", " << r.games
                      << " partite, " << r.spins << " boules, capitale finale " << r.finalMoney << ", capitale minimo "
                      << r.lowestMoney << ", pezzi puntati " << r.chipsStaked << "\n";
            return 0;
        } catch (const std::exception& e) {
            std::cerr << name << ": " << reasonOf(e) << "\n";
            return 1;
        }
    }
    if (*sessionsCsv_) {
        if (const std::optional<std::string> problem = csvPlaceProblem(**sessionsCsv_)) return bad(*problem);
    }

    ProgressLine line;
    try {
        // Opened first, so that a bad name stops the run before it starts.
        std::unique_ptr<AtomicFile> file;
        std::optional<SessionsCsvWriter> lines;
        std::optional<std::string> csvFailure;  // a file that cannot be written loses the file, not the table
        if (*sessionsCsv_) {
            // A FIFO opens only when a reader comes: until then a Ctrl+C ends the program.
            endAtOnce = true;
            if (interrupted.load()) return 130;
            file = std::make_unique<AtomicFile>(platform::pathFromUtf8(**sessionsCsv_), NonRegularTarget::WriteInto);
            endAtOnce = false;
            lines.emplace(request.bankrolls, [&](std::string_view text) { file->write(text); });
        }
        const auto csvFailed = [&](const std::exception& e) {
            csvFailure = reasonOf(e);
            lines.reset();
            file.reset();
        };
        SessionSink sink;
        if (lines) {
            sink = [&](std::uint64_t first, std::span<const SessionRecord> records) {
                if (!lines) return;
                try {
                    lines->add(first, records);
                } catch (const std::exception& e) {
                    csvFailed(e);
                }
            };
        }

        std::stop_source stop;
        std::optional<ShareFigure> ruined;  // of the smallest bankroll, as the sessions come in
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        // Progress comes between sessions only: a long session would hold a Ctrl+C back.
        // Without a thread to be had, the progress still looks.
        std::optional<std::jthread> watch;
        try {
            watch.emplace([&](std::stop_token over) {
                while (!over.stop_requested() && !interrupted.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (interrupted.load()) stop.request_stop();
            });
        } catch (const std::system_error&) {
        }
        const BankrollResult result = playSessions(
            request, stop.get_token(),
            [&](const Progress& p) {
                if (interrupted.load()) stop.request_stop();
                const double seconds = elapsed();
                if (!line.enabled() || seconds < 0.3) return;
                std::string text = std::to_string(p.gamesDone) + " di " + std::to_string(request.sessions) +
                                   " sessioni, " +
                                   std::to_string(static_cast<long long>(static_cast<double>(p.gamesDone) / seconds)) +
                                   " sessioni/s";
                if (ruined) text += ", rovinate con " + std::to_string(request.bankrolls.front()) + " " +
                                    percent(ruined->share, 2) + " (95 %: " + percent(ruined->low, 2) + " - " +
                                    percent(ruined->high, 2) + ")";
                if (p.fraction > 0.001) text += ", " + duration(seconds * (1 - p.fraction) / p.fraction) + " rimanenti";
                line.show(text + "    ");
            },
            sink,
            line.enabled() ? BankrollLiveCallback([&](const std::vector<BankrollTotals>& totals, std::uint64_t done) {
                ruined = wilson(totals.front().outcomes[0], done);
            })
                           : BankrollLiveCallback());
        watch.reset();  // asked to stop, and joined
        const double took = elapsed();
        line.finish();
        std::fprintf(stderr, "%s: %llu %s, %llu boules, in %.2f s (%.0f boules/s)\n", name,
                     static_cast<unsigned long long>(result.sessionsDone),
                     result.sessionsDone == 1 ? "sessione" : "sessioni",
                     static_cast<unsigned long long>(result.spinsPlayed), took,
                     took > 0 ? static_cast<double>(result.spinsPlayed) / took : 0.0);
        if (lines) {
            try {
                // A pipe that nobody reads holds the writing for ever: a Ctrl+C ends it.
                endAtOnce = true;
                lines->finish();
                std::unique_ptr<AtomicFile>(std::move(file))->commit();
                endAtOnce = false;
            } catch (const std::exception& e) {
                endAtOnce = false;
                csvFailed(e);
            }
        }
        const std::vector<BankrollSummary> summaries = summarizeBankrolls(result);
        std::cout << (other.json ? bankrollJson(result, summaries) : bankrollText(result, summaries)) << std::flush;
        if (!std::cout) throw std::runtime_error("Impossibile scrivere la tabella sullo standard output");
        if (csvFailure) {
            std::cerr << name << ": " << *csvFailure << "\n";
            return 1;
        }
        return result.interrupted && interrupted.load() ? 130 : 0;
    } catch (const std::exception& e) {
        line.finish();
        std::cerr << name << ": " << reasonOf(e) << "\n";
        return 1;
    }
}

}  // namespace quintaro::tools
