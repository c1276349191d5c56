#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "fake_view.h"
#include "files/backtest.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

const std::string kHeader = "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n";

class BacktestTest : public ::testing::Test {
protected:
    BacktestTest()
    {
        fs::create_directories(folder);
        fs::create_directories(dir / "out");
        writeBytes(dir / "Quintaro.ini", "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
        game = std::make_unique<GameController>(view, std::make_unique<FixedSpins>(std::vector<int>{}),
                                                GamePaths{dir / "Quintaro.ini", folder, report, dir.path()});
        game->startUp(RiskMode::Basso);
    }

    std::string reportOf(const fs::path& source)
    {
        AttackEngine engine;
        std::string out;
        writeBacktestReport(engine, listSpinFiles(source), [&out](std::string_view text) { out += text; }, {});
        return out;
    }

    TempDir dir;
    fs::path folder = dir / "permanenze";
    fs::path report = dir / "out" / "QuintaroStoryUp64.txt";
    FakeView view;
    std::unique_ptr<GameController> game;
};

TEST_F(BacktestTest, EmptyFolderGivesOnlyTheHeader)
{
    game->runFolderBacktest();
    EXPECT_EQ(readBytes(report), kHeader);
    EXPECT_EQ(game->lastFolder(), folder);
}

TEST_F(BacktestTest, EachFileIsAGameOfItsOwn)
{
    writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n");
    writeBytes(folder / "B.txt", "7\r\n1\r\n");  // would repeat A's last spin if the game carried over
    writeBytes(folder / "c.txt", "");
    game->processSpin(4);
    game->processSpin(4);  // the interactive game counts for nothing in the report
    game->runFolderBacktest();
    EXPECT_EQ(readBytes(report), kHeader + "a.txt;4;34;-1;34;1\r\nB.txt;2;0;0;0;1\r\nc.txt;0;0;0;0;0\r\n");
    // The game is cleared afterwards, nothing in the history, no messages.
    EXPECT_EQ(game->engine().spinCount, 0);
    EXPECT_TRUE(game->history().empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(BacktestTest, NamesInOrderWithoutRegardToCaseAndOnlyVisibleFiles)
{
    for (const char* name : {"b.txt", "A.txt", "C.txt", "a2.txt", ".nascosto", "\xC3\xA9" "cart.txt", "Z.txt", "0a.txt"})
        writeBytes(folder / name, "1\n");
    fs::create_directory(folder / "Sotto");
    std::vector<std::string> names;
    for (const fs::path& p : listSpinFiles(folder)) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"0a.txt", "A.txt", "a2.txt", "b.txt", "C.txt", "Z.txt",
                                               "\xC3\xA9" "cart.txt"}));
}

TEST_F(BacktestTest, BadLineEndsTheRunAndKeepsTheLinesBefore)
{
    writeBytes(folder / "1.txt", "5\n5\n");
    writeBytes(folder / "2.txt", "5\n5\n8\nventi\n9\n");
    writeBytes(folder / "3.txt", "1\n");
    try {
        game->runFolderBacktest();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.file(), folder / "2.txt");
        EXPECT_EQ(e.line(), 4u);
        EXPECT_NE(std::string(e.what()).find("\"venti\""), std::string::npos);
    }
    EXPECT_EQ(readBytes(report), kHeader + "1.txt;2;0;0;0;1\r\n");
    EXPECT_EQ(game->engine().spinCount, 3);  // the figures of the failing file stay
    EXPECT_EQ(game->engine().betListText(), "5");
}

TEST_F(BacktestTest, MissingFolderLeavesTheOldReport)
{
    writeBytes(report, "vecchio");
    fs::remove(folder);
    EXPECT_THROW(game->runFolderBacktest(), std::runtime_error);
    EXPECT_EQ(readBytes(report), "vecchio");
}

TEST_F(BacktestTest, UnwritableReportLeavesTheGameAsItWas)
{
    writeBytes(folder / "a.txt", "1\n");
    writeBytes(dir / "blocco", "x");
    game->processSpin(6);
    game->processSpin(6);
    GameController blocked(view, std::make_unique<FixedSpins>(std::vector<int>{}),
                           GamePaths{dir / "Quintaro.ini", folder, dir / "blocco" / "report.txt", dir.path()});
    blocked.startUp(RiskMode::Basso);
    blocked.processSpin(6);
    blocked.processSpin(6);
    try {
        blocked.runFolderBacktest();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("report.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(dir / "blocco"), "x");
    EXPECT_EQ(blocked.engine().spinCount, 2);
    EXPECT_EQ(blocked.engine().betListText(), "6");
    EXPECT_EQ(blocked.history().count(), 2u);
}

TEST_F(BacktestTest, HostileFilesEndTheRunAtTheRightFileAndLine)
{
    writeBytes(folder / "1-vuoto.txt", "");
    writeBytes(folder / "2-riga.txt", std::string(100 * 1000 * 1000, '5'));  // one line of 100 MB
    std::string noise(1 << 16, '\0');
    std::mt19937 generator(7);
    for (char& c : noise) c = static_cast<char>(generator());
    writeBytes(folder / "3-casuale.bin", noise);
    try {
        game->runFolderBacktest();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.file(), folder / "2-riga.txt");
        EXPECT_EQ(e.line(), 1u);
        EXPECT_EQ(std::string(e.what()),
                  (folder / "2-riga.txt").string() + ": riga 1: \"" + std::string(40, '5') + "…\" non è un numero da 0 a 36");
    }
    EXPECT_EQ(readBytes(report), kHeader + "1-vuoto.txt;0;0;0;0;0\r\n");

    fs::remove(folder / "2-riga.txt");
    try {
        game->runFolderBacktest();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.file(), folder / "3-casuale.bin");
        EXPECT_EQ(e.line(), 1u);  // the first line of this noise already holds no number
    }
}

TEST_F(BacktestTest, ReportThatCannotBeWrittenWholeLeavesTheOldOne)
{
    for (int i = 0; i < 50; ++i) writeBytes(folder / (std::to_string(i) + ".txt"), "7\n7\n");
    const std::string old = kHeader + "vecchio;1;0;0;0;1\r\n";
    writeBytes(report, old);
    {
        FileSizeLimit limit(old.size() + 100);  // the disk fills up halfway through the run
        EXPECT_THROW(game->runFolderBacktest(), std::runtime_error);
    }
    EXPECT_EQ(readBytes(report), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(report.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(BacktestTest, RealRecordedFile)
{
    const fs::path real = fs::path(QUINTARO_SHARED_SPINS) / "online-table-4462.csv";
    ASSERT_TRUE(fs::exists(real)) << real;
    const std::string published = readBytes(real);
    writeBytes(folder / "online.csv", published);
    try {
        reportOf(folder);
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.line(), 1u);
        EXPECT_NE(std::string(e.what()).find("\\xEF\\xBB\\xBFtimeseries"), std::string::npos) << e.what();
    }
    // Without the byte-order mark and the header the numbers play as a spin list.
    writeBytes(folder / "online.csv", published.substr(published.find('\n') + 1));
    const std::string lines = reportOf(folder);
    EXPECT_EQ(lines.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(lines.substr(kHeader.size(), 16), "online.csv;4462;");
}

// The command-line tool, run as a user runs it.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun runTool(const std::string& arguments, const TempDir& dir)
{
    const fs::path out = dir / "tool.out", err = dir / "tool.err";
    const std::string command = std::string(QUINTARO_BACKTEST_TOOL) + " " + arguments + " >" + out.string() +
                                " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readBytes(out), readBytes(err)};
}

TEST_F(BacktestTest, ToolWritesTheSameReportAsTheWindow)
{
    writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n");
    writeBytes(folder / "b.txt", "3\n3\n3\n");
    game->runFolderBacktest();
    const ToolRun toStdout = runTool(folder.string(), dir);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, readBytes(report));

    const ToolRun toFile = runTool(folder.string() + " " + (dir / "r2.txt").string(), dir);
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(readBytes(dir / "r2.txt"), readBytes(report));

    // Options change the game as the window's do.
    writeBytes(folder / "a.txt", "5\n5\n1\n2\n");
    writeBytes(folder / "b.txt", "");
    const ToolRun capped = runTool("--risk alto --max-stake 1 " + folder.string(), dir);
    EXPECT_EQ(capped.out, kHeader + "a.txt;4;-2;-2;0;1\r\nb.txt;0;0;0;0;0\r\n");
}

TEST_F(BacktestTest, ToolExitStatuses)
{
    writeBytes(folder / "a.txt", "1\n");
    writeBytes(folder / "b.txt", "1\nx\n");
    writeBytes(dir / "old.txt", "vecchio");
    struct Case {
        std::string arguments;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"", 2, "uso:"},
        {"--risk medio " + folder.string(), 2, "uso:"},
        {"--max-stake 0 " + folder.string(), 2, "uso:"},
        {"--bogus " + folder.string(), 2, "uso:"},
        {"a b c", 2, "uso:"},
        {folder.string(), 1, "b.txt: riga 2: \"x\""},
        {(dir / "manca").string() + " " + (dir / "old.txt").string(), 1, "manca"},
        {folder.string() + " " + (dir / "old.txt" / "sotto.txt").string(), 1, "sotto.txt"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
    }
    EXPECT_EQ(readBytes(dir / "old.txt"), "vecchio");
    const ToolRun help = runTool("--help", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("--max-stake"), std::string::npos);
    EXPECT_EQ(runTool(folder.string(), dir).out, kHeader + "a.txt;1;0;0;0;1\r\n");  // the lines before stay
}

TEST_F(BacktestTest, ToolReadsOptionsAsTheSimulatorDoes)
{
    writeBytes(folder / "a.txt", "5\n5\n1\n2\n");
    const ToolRun spaced = runTool("--risk alto --max-stake 1 " + folder.string(), dir);
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    // The same parser: "=" forms, the last of a repeated option, "--" before the operands.
    for (const std::string& arguments : {"--risk=alto --max-stake=1 " + folder.string(),
                                         "--max-stake 9 --risk alto --max-stake 1 -- " + folder.string()}) {
        const ToolRun run = runTool(arguments, dir);
        EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
        EXPECT_EQ(run.out, spaced.out) << arguments;
    }
    const ToolRun missing = runTool(folder.string() + " --risk", dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--risk vuole un valore"), std::string::npos) << missing.err;
}

}  // namespace
