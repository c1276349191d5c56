// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/permanence_cli.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/backtest.h"
#include "analysis/permanence.h"
#include "analysis/permanencereport.h"
#include "analysis/recordsessions.h"
#include "analysis/spinstream.h"
#include "files/spinfolder.h"
#include "tools/cli.h"

namespace quintaro::tools {

namespace fs = std::filesystem;

namespace {
constexpr const char* kName = "quintaro-backtest";
constexpr const char* kUsage =
    "uso: quintaro-backtest --stats [--random-permanences R] [--seed S] [--json] [--risk alto|basso]\n"
    "                       [--max-stake N] [--threads T] [--bankroll LISTA [--target T] [--max-games G]]\n"
    "                       FILE|CARTELLA";
// The upper bound for --random-permanences; zero is allowed.
constexpr std::uint64_t kMostRandomRecords = 1'000'000;

// Returns the status that usage gives, so callers can return it directly.
int bad(const std::string& problem) { return usage(kName, kUsage, problem); }

// A whole number from 0, digits only.
std::optional<std::uint64_t> readUnsigned(const std::string& text)
{
    std::uint64_t value = 0;
    // std::from_chars for an unsigned type takes no sign and no leading spaces, and it reports
    // overflow past 2^64 − 1 as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check turns away trailing characters, as in "12x". Leading zeros pass: "007" gives
    // 7.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}
}  // namespace

bool asksForStats(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Anything after "--" is an operand, so a file named "--stats" placed there does not
        // count.
        if (std::strcmp(argv[i], "--") == 0) return false;
        // Both "--stats" and "--stats=..." count, before the full command line is read.
        if (std::strcmp(argv[i], "--stats") == 0 || std::strncmp(argv[i], "--stats=", 8) == 0) return true;
    }
    return false;
}

namespace {

std::string helpText()
{
    // A default request, so the help shows the real default for R.
    const analysis::PermanenceRequest request{};
    return std::string(kUsage) + "\n\n" +
           "Il rapporto sulla permanenza di FILE, o di ogni file di CARTELLA in ordine di nome e di\n"
           "tutti insieme: uscite per numero con il test del chi quadro, zeri, ripetizioni con z e p,\n"
           "assenze più lunghe, serie più lunga di un colore, e il risultato del metodo contro R\n"
           "permanenze casuali della stessa lunghezza.\n\n"
           "  --random-permanences R  permanenze casuali per file, da 0 a " +
           std::to_string(kMostRandomRecords) + defaultShown(request.randomRecords) + "\n" +
           "  --seed S                seme, da 0 a 18446744073709551615 (dall'orologio, stampato)\n"
           "  --json                  rapporto in JSON invece che in testo\n"
           "  --bankroll LISTA        invece del rapporto, le sessioni contro i capitali A,B,C o DA:A:PASSO\n"
           "                          su ogni file, come quintaro-simulate --bankroll --spins FILE\n"
           "  --target T, --max-games G  l'obiettivo e le partite al più di una sessione, con --bankroll\n"
           "  --risk, --max-stake, --threads come per il back-test\n\n"
           "Uscita: " +
           std::to_string(kSucceeded) + " riuscito, " + std::to_string(kFailed) +
           " errore di file o riga non valida, " + std::to_string(kBadArguments) + " argomenti errati.\n";
}

// The command line read.
struct StatsOptions {
    analysis::PermanenceRequest request;  // without its files
    bool json = false;
    std::string path;
    std::optional<analysis::BankrollRequest> sessions;  // with --bankroll
};

// Reads argc and argv into options; the exit status when the command line ends there
// (--help, or bad arguments told on standard error), nothing when there is a run to make.
std::optional<int> readCommandLine(int argc, char** argv, StatsOptions& read)
{
    Options options(argc, argv);
    (void)options.flag("--stats");
    const bool* json = options.flag("--json");
    const auto records = options.value("--random-permanences");
    const auto seed = options.value("--seed");
    const RuleOptions rules(options);
    // --trace is read only so it can be refused with its own message.
    const auto trace = options.value("--trace");
    const auto bankroll = options.value("--bankroll");
    const auto target = options.value("--target");
    const auto maxGames = options.value("--max-games");
    // Parse problems come before --help, so a bad option wins even when --help is given.
    if (const std::optional<std::string> problem = options.parse()) return bad(*problem);
    if (options.help()) {
        std::cout << helpText();
        return finishStandardOutput(kName, kSucceeded);
    }
    if (*trace) return bad("--stats non va con --trace");
    analysis::PermanenceRequest& request = read.request;
    if (const std::optional<std::string> problem = rules.read(request.settings, request.threads)) return bad(*problem);
    if (*records) {
        const std::optional<std::uint64_t> r = readUnsigned(**records);
        // 0 through 1,000,000 are accepted; any text that is not plain digits is refused.
        if (!r || *r > kMostRandomRecords)
            return bad("--random-permanences vuole un numero intero da 0 a " + std::to_string(kMostRandomRecords));
        request.randomRecords = *r;
    }
    // The seed is set before the sessions copy it, so both reports use the same seed.
    request.seed = analysis::clockSeed();
    if (*seed) {
        if (const std::optional<std::string> problem = readSeed(**seed, request.seed)) return bad(*problem);
    }
    if (!*bankroll && (*target || *maxGames)) return bad("--target e --max-games valgono solo con --bankroll");
    if (*bankroll) {
        analysis::BankrollRequest& sessions = read.sessions.emplace();
        // Only the RuleSettings part of the session settings is overwritten; the rest keeps its
        // defaults.
        static_cast<RuleSettings&>(sessions.settings) = request.settings;
        sessions.seed = request.seed;
        sessions.threads = request.threads;
        try {
            sessions.bankrolls = analysis::parseBankrolls(**bankroll);
        } catch (const std::invalid_argument& e) {
            return bad(std::string("--bankroll: ") + e.what());
        }
        // Shared by --target and --max-games; each writes it before its value is used.
        std::int32_t value = 0;
        if (*target) {
            if (const std::optional<std::string> problem = readPositive("--target", **target, value))
                return bad(*problem);
            sessions.target = value;
        }
        if (*maxGames) {
            if (const std::optional<std::string> problem =
                    readUpTo("--max-games", **maxGames, static_cast<std::int32_t>(analysis::kMaxGamesASession), value))
                return bad(*problem);
            sessions.maxGames = static_cast<std::uint64_t>(value);
        }
        try {
            // Checked once every field of the request is set.
            analysis::checkRequest(sessions);
        } catch (const std::invalid_argument& e) {
            return bad(e.what());
        }
    }
    const std::vector<std::string>& operands = options.operands();
    // Two operands get their own message; none, or three or more, get the general one below.
    if (operands.size() == 2) return bad("--stats non scrive un REPORT: indica solo un FILE o una CARTELLA");
    if (operands.size() != 1) return bad("indica un FILE o una CARTELLA");
    read.json = *json;
    read.path = operands[0];
    return std::nullopt;
}

}  // namespace

int runStats(int argc, char** argv)
{
    StatsOptions options;
    if (const std::optional<int> status = readCommandLine(argc, argv, options)) return *status;
    analysis::PermanenceRequest& request = options.request;
    ProgressLine line;
    try {
        const fs::path path = platform::pathFromUtf8(options.path);
        std::error_code ec;
        // With error_code, a missing path is not a folder and falls through to the single-file
        // case. Its error then comes from the analysis, through the catch.
        if (fs::is_directory(fs::status(path, ec))) {
            SpinFolder folder = splitSpinLists(listSpinFiles(path));
            // Files that were passed over are noted on standard error; only the spin lists are
            // analysed.
            if (!folder.passedOver.empty()) std::cerr << kName << ": " << passedOverNote(folder.passedOver) << "\n";
            request.files = std::move(folder.spinLists);
        } else
            request.files = {path};
        // --bankroll replaces the permanence report entirely and shows no progress line.
        if (options.sessions) {
            // One file's sessions at a time, as quintaro-simulate plays one.
            const std::vector<analysis::RecordFolderEntry> entries =
                analysis::playRecordFolder({*options.sessions, request.randomRecords}, request.files);
            writeStandardOutput(options.json ? analysis::recordFolderJson(entries)
                                             : analysis::recordFolderText(entries));
            return kSucceeded;
        }
        const analysis::PermanenceReport report = analysis::analysePermanence(request, {}, [&](double fraction) {
            // The fraction becomes a whole percentage, with the part after the point dropped:
            // 0.456 shows as 45 %.
            line.show(std::to_string(static_cast<int>(fraction * 100)) + " %   ");
        });
        // The progress line is closed before the report is written to standard output.
        line.finish();
        writeStandardOutput(options.json ? analysis::permanenceJson(report) : analysis::permanenceText(report));
    } catch (const std::exception& e) {
        line.finish();
        return failure(kName, e);
    }
    return kSucceeded;
}

}  // namespace quintaro::tools
