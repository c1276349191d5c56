#include "files/backtest.h"

#include <algorithm>
#include <string>

#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
unsigned char lowered(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool nameBefore(const fs::path& a, const fs::path& b)
{
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    const auto byLowered = [](char p, char q) { return lowered(p) < lowered(q); };
    const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), byLowered);
    const bool greater = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), byLowered);
    return less || (!greater && x < y);  // names equal but for case keep a fixed order
}

}  // namespace

std::vector<fs::path> listSpinFiles(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw std::runtime_error("Impossibile leggere la cartella " + folder.string() + ": " + ec.message());
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (!entry.is_regular_file(ec)) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), nameBefore);
    return files;
}

void writeBacktestReport(AttackEngine& engine, const std::vector<fs::path>& files, const ReportWriter& write,
                         const NewBetHook& onNewBet, const BacktestProgress& progress, BalanceTrace* trace,
                         const FileTraceSink& onTrace)
{
    write("File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n");
    std::size_t done = 0;
    for (const fs::path& file : files) {
        // Each file is a game of its own: nothing carries over from the one before.
        engine.resetGame();
        engine.previousNumber = -1;
        if (trace) trace->clear();
        playSpinFile(engine, file, onNewBet, trace);
        write(file.filename().string() + ';' + std::to_string(engine.spinCount) + ';' + std::to_string(engine.cassa) +
              ';' + std::to_string(engine.lowestCassa) + ';' + std::to_string(engine.highestCassa) + ';' +
              std::to_string(engine.highestStake) + "\r\n");
        if (trace && onTrace) onTrace(file, *trace);
        engine.resetGame();
        if (trace) trace->clear();
        if (progress) progress(++done, files.size());
    }
}

void writeBacktestReportFile(AttackEngine& engine, const std::vector<fs::path>& files, const fs::path& report,
                             const NewBetHook& onNewBet, const BacktestProgress& progress, BalanceTrace* trace,
                             const FileTraceSink& onTrace)
{
    AtomicFile out(report);
    bool writeFailed = false;
    const ReportWriter write = [&](std::string_view text) {
        try {
            out.write(text);
        } catch (...) {
            writeFailed = true;
            throw;
        }
    };
    try {
        writeBacktestReport(engine, files, write, onNewBet, progress, trace, onTrace);
    } catch (...) {
        if (!writeFailed) out.commit();  // a bad line: the lines before it make the report
        throw;
    }
    out.commit();
}

}  // namespace quintaro
