// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/bankroll_cli.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <vector>

#include "analysis/bankroll.h"
#include "analysis/bankrollreport.h"
#include "analysis/numbers.h"
#include "analysis/summary.h"
#include "engine/text.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "tools/record_cli.h"

namespace quintaro::tools {

using namespace analysis;

// Builds the bankroll lines of --help. Every default shown is read from a value-initialised
// BankrollRequest, so the help follows that type's defaults instead of repeating numbers here.
std::string bankrollHelp()
{
    // Never played: it only supplies target, maxGames and sessions to defaultShown, and target is
    // cast so that the uint64_t overload is chosen.
    const BankrollRequest request{};
    return std::string(
               "  --bankroll B,...   sessioni contro un capitale: partite una dopo l'altra finché il capitale\n"
               "                     non basta più per la puntata di una boule (rovinata), il guadagno arriva\n"
               "                     all'obiettivo o le partite al massimo; più capitali, come elenco A,B,C o\n"
               "                     DA:A:PASSO, giocano le stesse sessioni\n") +
           "  --target T         con --bankroll, il guadagno che chiude la sessione" +
           defaultShown(static_cast<std::uint64_t>(request.target)) + "\n" +
           "  --max-games G      con --bankroll, partite di una sessione al più, fino a " +
           std::to_string(kMaxGamesASession) + defaultShown(request.maxGames) + "\n" +
           "  --sessions N       con --bankroll, sessioni da giocare" + defaultShown(request.sessions) + "\n" +
           "  --sessions-csv FILE\n"
           "                     con --bankroll, una riga per sessione e capitale in FILE, separata da \";\"\n"
           "  --replay-session S rigioca da sola la sessione S (da 1) con un capitale solo e il seme (--seed)\n"
           "                     e stampa il capitale dopo ogni partita, Partita;Capitale\n"
           "  con --spins FILE, le sessioni giocano la permanenza di FILE in ordine, una dopo l'altra, e\n"
           "  la confrontano con permanenze casuali lunghe quanto il file:\n"
           "  --random-permanences R\n"
           "                     permanenze casuali, da 0 a " +
           std::to_string(kMostRecordRandoms) + defaultShown(kDefaultRecordRandoms) + "\n";
}

namespace {

// The reason the --sessions-csv name cannot be used, or nothing. It runs before any session, so a
// bad place ends the run as a usage error with nothing played.
std::optional<std::string> csvPlaceProblem(const std::string& name)
{
    if (name.empty()) return "--sessions-csv vuole il nome di un file";
    const std::filesystem::path path = platform::pathFromUtf8(name);
    std::error_code ec;
    // The error_code overload of status does not throw. A name that does not exist yet gets a
    // status that is not a directory, so a new file passes this check.
    if (std::filesystem::is_directory(std::filesystem::status(path, ec)))
        return "--sessions-csv " + printableName(path) + " è una cartella";
    // Either identity may be absent, and then the check passes. The same-file test applies only
    // when the target is a regular file, so a device or pipe that standard output also reaches is
    // not refused here.
    const std::optional<platform::FileIdentity> target = platform::identityOf(path);
    const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
    if (target && out && target->regular && out->sameFile(*target))
        return "--sessions-csv " + printableName(path) +
               " è il file dello standard output: le sessioni e la tabella "
               "si sovrapporrebbero";
    return std::nullopt;
}

// Where the sessions are played and told.
struct Run {
    // Polled before and during play; when set, the run ends with kInterrupted.
    const std::atomic<bool>& interrupted;
    // Raised only around steps that may wait for ever with nothing to keep, and lowered once past
    // them, so that a Ctrl+C then ends the program at once.
    std::atomic<bool>& endAtOnce;
    const char* name;
    const char* usageText;
    // Prints the problem and the usage, and returns kBadArguments for the caller to pass straight
    // back.
    int bad(const std::string& problem) const { return usage(name, usageText, problem); }
};

// The request the options make, or the exit status of bad arguments.
std::optional<int> readRequest(const SimulationRequest& simulation, const BankrollOptions& options,
                               const OtherOptions& other, const Run& run, BankrollRequest& request)
{
    // Every sessions option needs --bankroll. The chain names the first given option in this order
    // and falls back to --random-permanences.
    if (!options.bankroll) {
        const char* given = options.target          ? "--target"
                            : options.maxGames      ? "--max-games"
                            : options.sessions      ? "--sessions"
                            : options.sessionsCsv   ? "--sessions-csv"
                            : options.replaySession ? "--replay-session"
                                                    : "--random-permanences";
        return run.bad(std::string(given) + " vale solo con --bankroll");
    }
    // The conflicts are checked before any value is parsed, so a clash of options is reported
    // ahead of a malformed number.
    if (other.comparison)
        return run.bad("--bankroll non va con --vary, --reference e --cells-csv: sono due analisi diverse");
    if (other.spinFile && options.sessions)
        return run.bad("--sessions e --spins non vanno insieme: le sessioni sono quelle della permanenza");
    if (other.spinFile && options.replaySession)
        return run.bad("--replay-session e --spins non vanno insieme: rigioca una sessione del generatore");
    if (!other.spinFile && options.randomPermanences)
        return run.bad("--random-permanences vale solo con --bankroll e --spins");
    if (other.games) return run.bad("--bankroll e --games non vanno insieme: le sessioni si contano con --sessions");
    if (other.gamesCsv)
        return run.bad("--bankroll e --games-csv non vanno insieme: per le sessioni c'è --sessions-csv");
    if (other.replay) return run.bad("--bankroll e --replay non vanno insieme: per una sessione c'è --replay-session");

    // Only these three come from the simulation request; target, maxGames and sessions keep
    // BankrollRequest's defaults unless given below.
    request.settings = simulation.settings;
    request.seed = simulation.seed;
    request.threads = simulation.threads;
    try {
        // parseBankrolls reports a malformed list with std::invalid_argument, whose text gets the
        // option's name in front of it.
        request.bankrolls = parseBankrolls(*options.bankroll);
    } catch (const std::invalid_argument& e) {
        return run.bad(std::string("--bankroll: ") + e.what());
    }
    // Shared by the three reads. Each read writes it only on success, so each assignment below
    // takes that option's own number.
    std::int32_t value = 0;
    if (options.target) {
        if (const std::optional<std::string> problem = readPositive("--target", *options.target, value))
            return run.bad(*problem);
        request.target = value;
    }
    if (options.maxGames) {
        if (const std::optional<std::string> problem =
                readUpTo("--max-games", *options.maxGames, static_cast<std::int32_t>(kMaxGamesASession), value))
            return run.bad(*problem);
        // value is at least 1 here, so the cast to uint64_t cannot wrap.
        request.maxGames = static_cast<std::uint64_t>(value);
    }
    if (options.sessions) {
        if (const std::optional<std::string> problem = readPositive("--sessions", *options.sessions, value))
            return run.bad(*problem);
        request.sessions = static_cast<std::uint64_t>(value);
    }
    try {
        // Checks the filled request as a whole; its invalid_argument also becomes a usage error.
        checkRequest(request);
    } catch (const std::invalid_argument& e) {
        return run.bad(e.what());
    }
    // Nothing returned means the request is complete and play may start.
    return std::nullopt;
}

// --replay-session S: one session played alone, its money after every game printed.
int replayOne(const BankrollRequest& request, const BankrollOptions& options, const OtherOptions& other, const Run& run)
{
    std::int32_t number = 0;
    // number counts from 1, as the user gives it.
    if (const std::optional<std::string> problem = readPositive("--replay-session", *options.replaySession, number))
        return run.bad(*problem);
    if (options.sessionsCsv || other.json)
        return run.bad("--replay-session non va con --sessions-csv e --json: stampa il capitale della sessione");
    if (request.bankrolls.size() != 1) return run.bad("--replay-session vuole un capitale solo in --bankroll");
    // Without an explicit seed the session could not be played again the same way, so it is
    // refused.
    if (!other.seed) return run.bad("--replay-session vuole il seme delle sessioni (--seed)");
    // With 1000 sessions, 1001 is refused here, while 1000 passes and is replayed as index 999.
    if (static_cast<std::uint64_t>(number) > request.sessions)
        return run.bad("--replay-session " + std::to_string(number) + ": la sessione non c'è, le sessioni sono " +
                       std::to_string(request.sessions));
    // Nothing is printed before the session ends: a Ctrl+C has nothing to keep.
    run.endAtOnce = true;
    // An interruption already seen ends the run here, before the session is played.
    if (run.interrupted.load()) return kInterrupted;
    try {
        const std::int64_t b = request.bankrolls.front();
        // Subtracting 1 turns the 1-based number into an index; number is at least 1, so this
        // cannot wrap.
        const SessionTrace trace = replaySession(request, static_cast<std::uint64_t>(number) - 1, b);
        // The per-game lines go to standard output and the summary to standard error, so a
        // redirected output holds only the Partita;Capitale lines.
        writeStandardOutput(sessionTraceText(trace, b));
        const SessionRecord& r = trace.record;
        std::cerr << run.name << ": sessione " << number << ": " << sessionOutcomeName(r.outcome) << ", " << r.games
                  << (r.games == 1 ? " partita, " : " partite, ") << r.spins << " boules, capitale finale "
                  << r.finalMoney << ", capitale minimo " << r.lowestMoney << ", pezzi puntati " << r.chipsStaked
                  << "\n";
        return kSucceeded;
    } catch (const std::exception& e) {
        // Covers a failed write to standard output as well; the reason goes to standard error and
        // the status is kFailed.
        return failure(run.name, e);
    }
}

// The per-session file, written as the sessions come in. A file that cannot be written
// loses the file, not the table, and the failure is told after it.
class SessionsFile {
public:
    // Opened first, so that a bad name stops the run before it starts.
    SessionsFile(const std::string& name, const std::vector<std::int64_t>& bankrolls)
        : file_(std::make_unique<AtomicFile>(platform::pathFromUtf8(name), NonRegularTarget::WriteInto))
    {
        // The writer's text goes straight into the AtomicFile through this. The lambda captures
        // this, so the object must stay where it was built, as the optional in playAll keeps it.
        lines_.emplace(bankrolls, [this](std::string_view text) { file_->write(text); });
    }
    SessionSink sink()
    {
        // After a failure lines_ is empty and later batches are dropped, while play and the table
        // go on.
        return [this](std::uint64_t first, std::span<const SessionRecord> records) {
            if (!lines_) return;
            try {
                lines_->add(first, records);
            } catch (const std::exception& e) {
                // Any error while writing records its reason and closes the file, instead of
                // ending the run.
                fail(e);
            }
        };
    }
    // Flushes the writer, then commits the file. It is a no-op once a failure has already closed
    // them.
    void finish(std::atomic<bool>& endAtOnce)
    {
        if (!lines_) return;
        try {
            // A pipe that nobody reads holds the writing for ever: a Ctrl+C ends it.
            endAtOnce = true;
            lines_->finish();
            // Moving file_ into a temporary releases the AtomicFile as soon as commit returns or
            // throws.
            std::unique_ptr<AtomicFile>(std::move(file_))->commit();
            // Lowered on both paths, so a later Ctrl+C again stops the run without losing the
            // table.
            endAtOnce = false;
        } catch (const std::exception& e) {
            endAtOnce = false;
            fail(e);
        }
    }
    // Empty while every write succeeded; playAll reports it after the table and exits with
    // kFailed.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void fail(const std::exception& e)
    {
        // reasonOf turns std::bad_alloc into the Italian "memoria insufficiente".
        failure_ = reasonOf(e);
        // The writer goes first, since its callback writes through file_.
        lines_.reset();
        file_.reset();
    }

    std::unique_ptr<AtomicFile> file_;
    std::optional<SessionsCsvWriter> lines_;
    std::optional<std::string> failure_;
};

// Sessions done, sessions per second, the share ruined of the smallest bankroll so far, time left.
std::string progressText(const Progress& p, double seconds, const BankrollRequest& request,
                         const std::optional<ShareFigure>& ruined)
{
    // gamesDone counts sessions here: 500 done in 2.0 s shows 250 sessioni/s. The caller waits at
    // least 0.3 s before calling, so seconds is never 0.
    std::string text = std::to_string(p.gamesDone) + " di " + std::to_string(request.sessions) + " sessioni, " +
                       std::to_string(static_cast<long long>(static_cast<double>(p.gamesDone) / seconds)) +
                       " sessioni/s";
    if (ruined)
        text += ", rovinate con " + std::to_string(request.bankrolls.front()) + " " + percent(ruined->share, 2) +
                " (95 %: " + percent(ruined->low, 2) + " - " + percent(ruined->high, 2) + ")";
    // The elapsed time is scaled by what is left: at fraction 0.25 after 10 s, 10 × 0.75 / 0.25
    // gives 30 s. At or below 0.001 the estimate is skipped, so it never divides by zero.
    if (p.fraction > 0.001) text += ", " + duration(seconds * (1 - p.fraction) / p.fraction) + " rimanenti";
    // The line is redrawn after a carriage return, and the trailing spaces cover the end of a
    // longer earlier text.
    return text + "    ";
}

// Every session played under every bankroll, the file written, the table printed.
int playAll(const BankrollRequest& request, const BankrollOptions& options, const OtherOptions& other, const Run& run)
{
    // Declared outside the try, so the handler can still end the line.
    ProgressLine line;
    try {
        std::optional<SessionsFile> file;
        if (options.sessionsCsv) {
            // A FIFO opens only when a reader comes: until then a Ctrl+C ends the program.
            run.endAtOnce = true;
            if (run.interrupted.load()) return kInterrupted;
            file.emplace(*options.sessionsCsv, request.bankrolls);
            // Lowered once the file is open, so a later Ctrl+C stops play and still gets the
            // table.
            run.endAtOnce = false;
        }
        // Shared by the watch and the progress callback; either may request the stop.
        std::stop_source stop;
        std::optional<ShareFigure> ruined;  // of the smallest bankroll, as the sessions come in
        const Stopwatch clock;
        // Progress comes between sessions only: a long session would hold a Ctrl+C back.
        InterruptWatch watch(run.interrupted, stop);
        const BankrollResult result = playSessions(
            request, stop.get_token(),
            [&](const Progress& p) {
                // Also stops the run when InterruptWatch could get no thread.
                if (run.interrupted.load()) stop.request_stop();
                const double seconds = clock.seconds();
                // No redraw in the first 0.3 s, which also keeps the rate away from tiny elapsed
                // times.
                if (!line.enabled() || seconds < 0.3) return;
                line.show(progressText(p, seconds, request, ruined));
            },
            file ? file->sink() : SessionSink(),
            line.enabled() ? BankrollLiveCallback([&](const std::vector<BankrollTotals>& totals, std::uint64_t done) {
                ruined = wilson(totals.front().outcomes[0], done);
            })
                           : BankrollLiveCallback());
        // Joins the watch thread before anything is printed.
        watch.end();
        const double took = clock.seconds();
        line.finish();
        // The rate is guarded for a zero duration and printed as 0 then.
        std::fprintf(stderr, "%s: %llu %s, %llu boules, in %.2f s (%.0f boules/s)\n", run.name,
                     static_cast<unsigned long long>(result.sessionsDone),
                     result.sessionsDone == 1 ? "sessione" : "sessioni",
                     static_cast<unsigned long long>(result.spinsPlayed), took,
                     took > 0 ? static_cast<double>(result.spinsPlayed) / took : 0.0);
        // The file is committed before the table is written. Its failure is told only after the
        // table.
        if (file) file->finish(run.endAtOnce);
        const std::vector<BankrollSummary> summaries = summarizeBankrolls(result);
        // The table is written even after an interruption or a memory failure, covering the
        // sessions that were done.
        writeStandardOutput(other.json ? bankrollJson(result, summaries) : bankrollText(result, summaries));
        // A memory failure is reported ahead of a file failure, and both give kFailed.
        if (result.outOfMemory) {
            std::cerr << run.name << ": memoria insufficiente: la tabella ha le prime " << result.sessionsDone
                      << " sessioni\n";
            return kFailed;
        }
        if (file && file->failure()) {
            std::cerr << run.name << ": " << *file->failure() << "\n";
            return kFailed;
        }
        // A Ctrl+C after the last session still says so.
        return run.interrupted.load() ? kInterrupted : kSucceeded;
    } catch (const std::exception& e) {
        // Ends the progress line, so the error starts on a line of its own.
        line.finish();
        return failure(run.name, e);
    }
}

// Digits only: from_chars rejects a sign or a space, overflow returns nothing, and so do empty
// text and trailing characters such as "12x".
std::optional<std::uint64_t> readUnsigned(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// --spins FILE: the sessions on the record, against random records.
int onRecord(const BankrollRequest& request, const BankrollOptions& options, const OtherOptions& other, const Run& run)
{
    // Unlike readPositive, 0 is accepted here, up to kMostRecordRandoms.
    std::uint64_t randoms = kDefaultRecordRandoms;
    if (options.randomPermanences) {
        const std::optional<std::uint64_t> r = readUnsigned(*options.randomPermanences);
        if (!r || *r > kMostRecordRandoms)
            return run.bad("--random-permanences vuole un numero intero da 0 a " + std::to_string(kMostRecordRandoms));
        randoms = *r;
    }
    if (other.spinPath.empty()) return run.bad("--spins vuole il nome di un file");
    // The record is read whole before anything is written, but writing over it would lose it.
    const std::filesystem::path record = platform::pathFromUtf8(other.spinPath);
    // A record that cannot be identified skips these checks.
    if (const std::optional<platform::FileIdentity> read = platform::identityOf(record)) {
        const std::optional<platform::FileIdentity> out = platform::identityOfStandardOutput();
        if (out && read->sameFile(*out))
            return run.bad("lo standard output è il file di boules " + printableName(record) +
                           ": la tabella lo sovrascriverebbe");
        const std::optional<platform::FileIdentity> csv =
            options.sessionsCsv ? platform::identityOf(platform::pathFromUtf8(*options.sessionsCsv)) : std::nullopt;
        if (csv && read->sameFile(*csv)) return run.bad("--sessions-csv è il file di boules " + printableName(record));
    }
    return runRecordSessions(request, other.spinPath, randoms, options.sessionsCsv, other.json, run.interrupted,
                             run.endAtOnce, run.name);
}

}  // namespace

// Each value() call declares an option before parsing and returns a pointer that parse fills.
// Options keeps these values in a deque, so the pointers stay valid as more options are added.
BankrollOptionGroup::BankrollOptionGroup(Options& options)
    : bankroll_(options.value("--bankroll")),
      target_(options.value("--target")),
      maxGames_(options.value("--max-games")),
      sessions_(options.value("--sessions")),
      sessionsCsv_(options.value("--sessions-csv")),
      replaySession_(options.value("--replay-session")),
      randomPermanences_(options.value("--random-permanences"))
{}

BankrollOptions BankrollOptionGroup::values() const
{
    // Reading these is meaningful only after Options::parse has run.
    return {*bankroll_, *target_, *maxGames_, *sessions_, *sessionsCsv_, *replaySession_, *randomPermanences_};
}

bool BankrollOptions::wanted() const
{
    // Any given option counts, even with empty text, because only has_value is tested.
    for (const auto* given :
         {&bankroll, &target, &maxGames, &sessions, &sessionsCsv, &replaySession, &randomPermanences}) {
        if (given->has_value()) return true;
    }
    return false;
}

int runSessions(const SimulationRequest& simulation, const BankrollOptions& options, const OtherOptions& other,
                const std::atomic<bool>& interrupted, std::atomic<bool>& endAtOnce, const char* name,
                const char* usageText)
{
    const Run run{interrupted, endAtOnce, name, usageText};
    BankrollRequest request;
    // Any bad argument returns here, before any file is opened or session played.
    if (const std::optional<int> status = readRequest(simulation, options, other, run, request)) return *status;
    // A replay takes its own path; replayOne refuses --sessions-csv with its own message, so the
    // file place is never checked for it.
    if (options.replaySession) return replayOne(request, options, other, run);
    if (options.sessionsCsv) {
        // Checked ahead of both the record and the generated sessions, so neither starts with an
        // unusable CSV name.
        if (const std::optional<std::string> problem = csvPlaceProblem(*options.sessionsCsv)) return run.bad(*problem);
    }
    // With --spins the sessions are played on the record file; otherwise they come from the
    // generator.
    if (other.spinFile) return onRecord(request, options, other, run);
    return playAll(request, options, other, run);
}

}  // namespace quintaro::tools
