#include "files/backtest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quintaro {

namespace fs = std::filesystem;

namespace {
char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool nameBefore(const fs::path& a, const fs::path& b)
{
    const std::string x = a.filename().string();
    const std::string y = b.filename().string();
    const bool less = std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                   [](char p, char q) { return lowered(p) < lowered(q); });
    const bool greater = std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(),
                                                      [](char p, char q) { return lowered(p) < lowered(q); });
    return less || (!greater && x < y);  // names equal but for case keep a fixed order
}

void checked(std::ostream& out, const std::string& reportName)
{
    if (!out) throw std::runtime_error("Impossibile scrivere il report " + reportName);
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

void writeBacktestReport(AttackEngine& engine, const std::vector<fs::path>& files, std::ostream& out,
                         const std::string& reportName, const NewBetHook& onNewBet, const BacktestProgress& progress)
{
    out << "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n";
    checked(out, reportName);
    std::size_t done = 0;
    for (const fs::path& file : files) {
        // Each file is a game of its own: nothing carries over from the one before.
        engine.resetGame();
        engine.previousNumber = -1;
        playSpinFile(engine, file, onNewBet);
        out << file.filename().string() << ';' << engine.spinCount << ';' << engine.cassa << ';'
            << engine.lowestCassa << ';' << engine.highestCassa << ';' << engine.highestStake << "\r\n";
        out.flush();
        checked(out, reportName);
        engine.resetGame();
        if (progress) progress(++done, files.size());
    }
}

void writeBacktestReportFile(AttackEngine& engine, const std::vector<fs::path>& files, const fs::path& report,
                             const NewBetHook& onNewBet, const BacktestProgress& progress)
{
    std::error_code ec;
    if (fs::is_directory(report, ec))
        throw std::runtime_error("Impossibile creare il report " + report.string() + ": è una cartella");
    std::ofstream out(report, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Impossibile creare il report " + report.string() + ": " + std::strerror(errno));
    writeBacktestReport(engine, files, out, report.string(), onNewBet, progress);
}

}  // namespace quintaro
