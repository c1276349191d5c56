#include "files/spinlist.h"

#include <stdexcept>

#include "engine/text.h"
#include "files/linereader.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

SpinLineError::SpinLineError(const fs::path& file, std::uint64_t line, const std::string& text)
    : std::runtime_error(printableName(file) + ": riga " + std::to_string(line) + ": \"" + text +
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

void playSpinFile(AttackEngine& engine, const fs::path& path, const NewBetHook& onNewBet)
{
    const std::unique_ptr<LineReader> reader = openBulkReader(path);
    const AttackEngine before = engine;
    const auto checkWhole = [&] {
        try {
            checkReadWhole(*reader);
        } catch (...) {
            engine = before;
            throw;
        }
    };
    try {
        playSpinLines(engine, *reader, path, onNewBet);
    } catch (const SpinLineError&) {
        checkWhole();  // a file changed under the reader is the cause, not its line
        throw;
    }
    checkWhole();
}

void checkReadWhole(LineReader& reader) { reader.source().checkWhole(); }

void playSpinLines(AttackEngine& engine, LineReader& reader, const fs::path& file, const NewBetHook& onNewBet)
{
    Line line;
    try {
        while (reader.readLine(line)) {
            if (!line.value || !isWheelNumber(*line.value))
                throw SpinLineError(file, line.number, printableLine(line));
            engine.currentNumber = *line.value;
            ++engine.spinCount;
            engine.settleSpin();
            if (engine.selectNumbers() && onNewBet) onNewBet();
        }
    } catch (const std::overflow_error& e) {
        --engine.spinCount;  // the spin that could not be settled does not count
        throw std::runtime_error(printableName(file) + ": riga " + std::to_string(line.number) + ": " + e.what());
    }
}

}  // namespace quintaro
