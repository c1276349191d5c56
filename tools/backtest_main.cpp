// Plays every spin list of a folder and writes the semicolon-separated report,
// as the program's hidden back-test does.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/attack.h"
#include "engine/text.h"
#include "files/backtest.h"
#include "tools/cli.h"

namespace fs = std::filesystem;
using namespace quintaro;

namespace {
constexpr const char* kUsage = "uso: quintaro-backtest [--risk alto|basso] [--max-stake N] CARTELLA [REPORT]";

void printHelp()
{
    std::cout << kUsage << "\n\n"
              << "Gioca l'attacco sul pieno su ogni file di boules di CARTELLA, in ordine di nome,\n"
              << "ciascuno da una partita nuova, e scrive il report separato da \";\" in REPORT\n"
              << "(o sullo standard output se REPORT manca).\n\n"
              << "  --risk alto|basso   rischio: alto punta sulla perdita dell'attacco, basso sulla cassa (basso)\n"
              << "  --max-stake N       massima puntata per numero, N > 0 (64)\n"
              << "  --help              questo aiuto\n\n"
              << "Uscita: 0 riuscito, 1 errore di file o riga non valida, 2 argomenti errati.\n";
}

int usage(const std::string& problem) { return tools::usage("quintaro-backtest", kUsage, problem); }

// Shows files done of total on a terminal once the run has taken a moment.
class Progress {
public:
    Progress() : enabled_(::isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}
    void operator()(std::size_t done, std::size_t total)
    {
        if (!enabled_) return;
        if (!shown_ && std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(500)) return;
        shown_ = true;
        std::fprintf(stderr, "\r%zu di %zu file", done, total);
        std::fflush(stderr);
    }
    void finish() const
    {
        if (shown_) std::fputs("\n", stderr);
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};
}  // namespace

int main(int argc, char** argv)
{
    AttackEngine engine;
    tools::Options options(argc, argv);
    const auto risk = options.value("--risk");
    const auto maxStake = options.value("--max-stake");
    if (const std::optional<std::string> problem = options.parse()) return usage(*problem);
    if (options.help()) {
        printHelp();
        return 0;
    }
    if (*risk) {
        if (**risk == "alto")
            engine.riskMode = RiskMode::Alto;
        else if (**risk == "basso")
            engine.riskMode = RiskMode::Basso;
        else
            return usage("--risk vuole alto o basso, non \"" + **risk + "\"");
    }
    if (*maxStake) {
        const std::optional<std::int32_t> cap = readInteger(**maxStake);
        if (!cap || *cap <= 0) return usage("--max-stake vuole un numero intero maggiore di 0");
        engine.stakeCap = *cap;
    }
    const std::vector<std::string>& operands = options.operands();
    if (operands.empty() || operands.size() > 2) return usage("indica una CARTELLA e, se vuoi, un REPORT");

    Progress progress;
    try {
        const std::vector<fs::path> files = listSpinFiles(operands[0]);
        const NewBetHook noHook;
        const BacktestProgress onFile = [&progress](std::size_t done, std::size_t total) { progress(done, total); };
        if (operands.size() == 2) {
            writeBacktestReportFile(engine, files, operands[1], noHook, onFile);
        } else {
            std::ios::sync_with_stdio(false);
            const ReportWriter toStdout = [](std::string_view text) {
                std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
                if (!std::cout) throw std::runtime_error("Impossibile scrivere il report sullo standard output");
            };
            writeBacktestReport(engine, files, toStdout, noHook, onFile);
        }
        progress.finish();
    } catch (const std::exception& e) {
        progress.finish();
        std::cout.flush();
        std::cerr << "quintaro-backtest: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
