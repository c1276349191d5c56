// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/permanence_cli.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/backtest.h"
#include "analysis/permanence.h"
#include "analysis/permanencereport.h"
#include "analysis/spinstream.h"
#include "files/spinfolder.h"
#include "tools/cli.h"

namespace quintaro::tools {

namespace fs = std::filesystem;

namespace {
constexpr const char* kName = "quintaro-backtest";
constexpr const char* kUsage =
    "uso: quintaro-backtest --stats [--random-permanences R] [--seed S] [--json] [--risk alto|basso]\n"
    "                       [--max-stake N] [--threads T] FILE|CARTELLA";
constexpr std::uint64_t kMostRandomRecords = 1'000'000;

int bad(const std::string& problem) { return usage(kName, kUsage, problem); }

std::optional<std::uint64_t> readUnsigned(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}
}  // namespace

bool asksForStats(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--stats") == 0 || std::strncmp(argv[i], "--stats=", 8) == 0) return true;
    }
    return false;
}

int runStats(int argc, char** argv)
{
    Options options(argc, argv);
    (void)options.flag("--stats");
    const bool* json = options.flag("--json");
    const auto records = options.value("--random-permanences");
    const auto seed = options.value("--seed");
    const auto risk = options.value("--risk");
    const auto maxStake = options.value("--max-stake");
    const auto threadCount = options.value("--threads");
    const auto trace = options.value("--trace");
    if (const std::optional<std::string> problem = options.parse()) return bad(*problem);
    if (options.help()) {
        std::cout << kUsage << "\n\n"
                  << "Il rapporto sulla permanenza di FILE, o di ogni file di CARTELLA in ordine di nome e di\n"
                  << "tutti insieme: uscite per numero con il test del chi quadro, zeri, ripetizioni con z e p,\n"
                  << "assenze più lunghe, serie più lunga di un colore, e il risultato del metodo contro R\n"
                  << "permanenze casuali della stessa lunghezza.\n\n"
                  << "  --random-permanences R  permanenze casuali per file, da 0 a 1000000 (1000)\n"
                  << "  --seed S                seme, da 0 a 18446744073709551615 (dall'orologio, stampato)\n"
                  << "  --json                  rapporto in JSON invece che in testo\n"
                  << "  --risk, --max-stake, --threads come per il back-test\n\n"
                  << "Uscita: 0 riuscito, 1 errore di file o riga non valida, 2 argomenti errati.\n";
        if (!std::cout.flush()) {
            std::cerr << kName << ": Impossibile scrivere sullo standard output\n";
            return 1;
        }
        return 0;
    }
    if (*trace) return bad("--stats non va con --trace");
    analysis::PermanenceRequest request;
    AttackEngine engine;
    if (const std::optional<std::string> problem = readRisk(*risk, engine.riskMode)) return bad(*problem);
    if (*maxStake) {
        if (const std::optional<std::string> problem = readPositive("--max-stake", **maxStake, engine.stakeCap))
            return bad(*problem);
    }
    if (*threadCount) {
        std::int32_t count = 0;
        if (const std::optional<std::string> problem = readPositive("--threads", **threadCount, count))
            return bad(*problem);
        request.threads = static_cast<unsigned>(count);
    }
    if (*records) {
        const std::optional<std::uint64_t> r = readUnsigned(**records);
        if (!r || *r > kMostRandomRecords)
            return bad("--random-permanences vuole un numero intero da 0 a " + std::to_string(kMostRandomRecords));
        request.randomRecords = *r;
    }
    request.seed = analysis::clockSeed();
    if (*seed) {
        const std::optional<std::uint64_t> s = readUnsigned(**seed);
        if (!s) return bad("--seed vuole un numero intero da 0 a 18446744073709551615");
        request.seed = *s;
    }
    const std::vector<std::string>& operands = options.operands();
    if (operands.size() == 2) return bad("--stats non scrive un REPORT: indica solo un FILE o una CARTELLA");
    if (operands.size() != 1) return bad("indica un FILE o una CARTELLA");
    request.settings = engine.settings();

    ProgressLine line;
    try {
        const fs::path path = platform::pathFromUtf8(operands[0]);
        std::error_code ec;
        if (fs::is_directory(fs::status(path, ec)))
            request.files = listSpinFiles(path);
        else
            request.files = {path};
        const analysis::PermanenceReport report = analysis::analysePermanence(request, {}, [&](double fraction) {
            line.show(std::to_string(static_cast<int>(fraction * 100)) + " %   ");
        });
        line.finish();
        std::cout << (*json ? analysis::permanenceJson(report) : analysis::permanenceText(report)) << std::flush;
        if (!std::cout) throw std::runtime_error("Impossibile scrivere sullo standard output");
    } catch (const std::exception& e) {
        line.finish();
        std::cerr << kName << ": " << reasonOf(e) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace quintaro::tools
