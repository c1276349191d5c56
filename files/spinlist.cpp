#include "files/spinlist.h"

#include "analysis/trace.h"
#include "files/linereader.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

SpinLineError::SpinLineError(const fs::path& file, std::uint64_t line, const std::string& text)
    : std::runtime_error(file.string() + ": riga " + std::to_string(line) + ": \"" + text +
                         "\" non è un numero da 0 a 36"),
      file_(file),
      line_(line)
{
}

void saveSpinList(const fs::path& path, const SpinHistory& history)
{
    std::string content;
    for (const std::string& text : history.oldestFirst()) {
        content += text;
        content += "\r\n";
    }
    saveFileAtomically(path, content);
}

void playSpinFile(AttackEngine& engine, const fs::path& path, const NewBetHook& onNewBet, BalanceTrace* trace)
{
    playSpinLines(engine, *openBulkReader(path), path, onNewBet, trace);
}

void playSpinLines(AttackEngine& engine, LineReader& reader, const fs::path& file, const NewBetHook& onNewBet,
                   BalanceTrace* trace)
{
    Line line;
    while (reader.readLine(line)) {
        if (!line.value || !isWheelNumber(*line.value)) throw SpinLineError(file, line.number, printableLine(line));
        engine.currentNumber = *line.value;
        ++engine.spinCount;
        engine.settleSpin();
        if (trace) trace->add(engine.cassa);
        if (engine.selectNumbers() && onNewBet) onNewBet();
    }
}

}  // namespace quintaro
