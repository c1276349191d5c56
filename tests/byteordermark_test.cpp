// SPDX-License-Identifier: GPL-3.0-or-later
// A UTF-8 byte-order mark before the first line of a spin list, through every reader of spin lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "analysis/backtest.h"
#include "analysis/simulation.h"
#include "fake_view.h"
#include "files/spinfolder.h"
#include "files/spinlist.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

const std::string kMark = "\xEF\xBB\xBF";

std::string describe(const analysis::GameRecord& g)
{
    std::ostringstream out;
    out << g.spins << ';' << g.finalCassa << ';' << g.lowestCassa << ';' << g.highestCassa << ';' << g.highestStake
        << ';' << g.chipsStaked << ';' << analysis::outcomeName(g.outcome) << '\n';
    return out.str();
}

std::string describe(const AttackEngine& e)
{
    std::ostringstream out;
    out << e.spinCount << ';' << e.cassa << ';' << e.lowestCassa << ';' << e.highestCassa << ';' << e.highestStake
        << ';' << e.betListText();
    return out.str();
}

// A game whose import, played one spin a step, and whose turbo run read the file.
class Game {
public:
    explicit Game(const TempDir& dir)
    {
        writeBytes(dir / "Quintaro.ini",
                   "REVISIONE = 3\r\nSTOP WIN = 50000\r\nSTOP LOSS = 50000\r\nMAX PUNTATA = 64\r\n");
        controller = std::make_unique<GameController>(
            view, std::make_unique<FixedSpins>(std::vector<int>{}),
            GamePaths{dir / "Quintaro.ini", dir / "permanenze", dir / "report.txt", dir.path()});
        controller->startUp(RiskMode::Basso);
    }
    void import(const fs::path& file)
    {
        view.openAnswers.push_back(file.string());
        controller->importFile();
    }

    FakeView view;
    std::unique_ptr<GameController> controller;
};

// Each reader's whole account of one file: what it played, or its error.
using Reader = std::function<std::string(const fs::path& file, const TempDir& dir)>;

std::string stepImport(const fs::path& file, const TempDir& dir)
{
    Game game(dir);
    game.import(file);
    std::string played;
    for (int guard = 0; guard < 100000 && !game.controller->importFileName().empty(); ++guard) {
        const std::size_t before = game.controller->history().count();
        game.controller->step();
        // A line that is not a number is passed over with a silent step.
        played += game.controller->history().count() > before ? game.controller->history().entry(0) + "," : "-,";
    }
    return played + describe(game.controller->engine());
}

std::string turboFiles(const fs::path& file, const TempDir& dir)
{
    Game game(dir);
    game.import(file);
    try {
        game.controller->turboFile();
    } catch (const std::exception& e) {
        return std::string("errore: ") + e.what();
    }
    return describe(game.controller->engine());
}

std::string backtest(const fs::path& file, const TempDir&)
{
    AttackEngine engine;
    std::string report;
    try {
        writeBacktestReport(engine, {file}, [&report](std::string_view text) { report += text; }, {});
    } catch (const std::exception& e) {
        return std::string("errore: ") + e.what();
    }
    return report;
}

analysis::SimulationRequest fileRequest(const fs::path& file)
{
    analysis::SimulationRequest request;
    request.settings.stopWin = 20;
    request.settings.stopLoss = 30;
    request.spinFile = file;
    return request;
}

std::string simulation(const fs::path& file, const TempDir&)
{
    analysis::SimulationRequest request = fileRequest(file);
    request.keepGames = true;
    std::string games;
    try {
        for (const analysis::GameRecord& g : analysis::simulate(request).games) games += describe(g);
    } catch (const std::exception& e) {
        return std::string("errore: ") + e.what();
    }
    return games;
}

std::string replay(const fs::path& file, const TempDir&)
{
    try {
        return describe(analysis::replayGame(fileRequest(file), 1));
    } catch (const std::exception& e) {
        return std::string("errore: ") + e.what();
    }
}

// quintaro-simulate --spins, as a user runs it: its standard output, or its status and standard error.
std::string simulateTool(const fs::path& file, const TempDir& dir)
{
    const fs::path out = dir / "tool.out", err = dir / "tool.err";
    const std::string arguments = " --spins " + file.string() + " --stop-win 20 --stop-loss 30 --json --threads 1";
#ifdef _WIN32
    const std::string command = fs::path(QUINTARO_SIMULATE_TOOL).make_preferred().string() + arguments + " >" +
                                out.string() + " 2>" + err.string() + " <NUL";
    const int status = std::system(command.c_str());
#else
    const std::string command =
        std::string(QUINTARO_SIMULATE_TOOL) + arguments + " >" + out.string() + " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    if (status != 0) return "errore " + std::to_string(status) + ": " + readBytes(err);
    return readBytes(out);
}

struct NamedReader {
    const char* name;
    Reader read;
    bool bulk;  // a line that is not a number ends it with an error, rather than being passed over
};

const NamedReader kReaders[] = {
    {"importa e un passo alla volta", stepImport, false},
    {"Turbo files", turboFiles, true},
    {"back-test", backtest, true},
    {"simulazione da un file", simulation, true},
    {"partita rigiocata dal file", replay, true},
    {"quintaro-simulate --spins", simulateTool, true},
};

std::string numbers(const char* lineEnd)
{
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string((i * 7 + i / 5) % 37) + lineEnd;
    return text;
}

TEST(ByteOrderMark, EveryReaderPlaysTheFileAsTheSameFileWithoutIt)
{
    const fs::path real = fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv";
    ASSERT_TRUE(fs::exists(real)) << real;
    const std::string published = readBytes(real);
    ASSERT_TRUE(published.starts_with(kMark));
    const struct {
        const char* name;
        std::string bytes;  // without the mark
    } files[] = {
        {"CR LF", numbers("\r\n")},
        {"LF", numbers("\n")},
        {"una riga sola", "17"},
        {"vuoto", ""},
        {"la tabella registrata", published.substr(kMark.size())},
    };
    for (const NamedReader& reader : kReaders) {
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(reader.name) + ", " + f.name);
            TempDir dir;
            const fs::path file = dir / "boules.txt";
            writeBytes(file, f.bytes);
            const std::string plain = reader.read(file, dir);
            writeBytes(file, kMark + f.bytes);
            EXPECT_EQ(reader.read(file, dir), plain);
        }
    }
}

// The recorded table's first line is its header: the readers of whole files name it
// as it reads, without the mark. The step reader, whose lines end at CR, passes
// over it in the table written with CR LF, and plays the rest.
TEST(ByteOrderMark, TheRecordedTableNamesItsHeaderPlainly)
{
    const fs::path real = fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv";
    ASSERT_TRUE(fs::exists(real)) << real;
    for (const NamedReader& reader : kReaders) {
        SCOPED_TRACE(reader.name);
        TempDir dir;
        if (reader.bulk) {
            const std::string result = reader.read(real, dir);
            EXPECT_NE(result.find(": riga 1: \"timeseries\" non è un numero da 0 a 36"), std::string::npos) << result;
            EXPECT_EQ(result.find("\\xEF"), std::string::npos) << result;
        } else {
            std::string crlf;
            for (const char c : readBytes(real)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            writeBytes(dir / "tabella.txt", crlf);
            const std::string result = reader.read(dir / "tabella.txt", dir);
            EXPECT_TRUE(result.starts_with("-,1,")) << result.substr(0, 40);
            EXPECT_NE(result.find(",4462;"), std::string::npos) << result.substr(result.size() - 60);
        }
    }
}

// Only the whole mark at the very start is passed over: a piece of one, or one
// further on, is a line that is not a number.
TEST(ByteOrderMark, OnlyAWholeMarkAtTheStartIsPassedOver)
{
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"\xEF\xBB"
         "7\n",
         ": riga 1: \"\\xEF\\xBB7\" non è"},
        {"7\n" + kMark + "8\n", ": riga 2: \"\\xEF\\xBB\\xBF8\" non è"},
        {kMark + kMark + "7\n", ": riga 1: \"\\xEF\\xBB\\xBF7\" non è"},
    };
    for (const auto& c : cases) {
        for (const NamedReader& reader : kReaders) {
            if (!reader.bulk) continue;
            SCOPED_TRACE(std::string(reader.name) + ", " + c.error);
            TempDir dir;
            const fs::path file = dir / "boules.txt";
            writeBytes(file, c.bytes);
            const std::string result = reader.read(file, dir);
            EXPECT_NE(result.find(c.error), std::string::npos) << result;
        }
    }
}

}  // namespace
