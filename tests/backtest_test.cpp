// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "analysis/backtest.h"
#include "analysis/orderedpool.h"
#include "fake_view.h"
#include "files/linereader.h"
#include "files/platform.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

// Every report opens with this CRLF-ended line, and the tests compare whole report bytes against
// it followed by the expected rows.
const std::string kHeader = "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n";

class BacktestTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, with an empty spin folder, an "out" folder for the
    // report and a settings file, and a controller started at low risk that draws no spins of its
    // own.
    BacktestTest()
    {
        fs::create_directories(folder);
        fs::create_directories(dir / "out");
        // Written before the controller is built, since the controller is given this path.
        writeBytes(dir / "Quintaro.ini", "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
        game = std::make_unique<GameController>(view, std::make_unique<FixedSpins>(std::vector<int>{}),
                                                GamePaths{dir / "Quintaro.ini", folder, report, dir.path()});
        game->startUp(RiskMode::Basso);
    }

    // Plays a folder on a fresh engine, outside the controller, with no new-bet hook and the
    // default count of threads, and returns the report text it would write.
    std::string reportOf(const fs::path& source)
    {
        AttackEngine engine;
        std::string out;
        writeBacktestReport(engine, listSpinFiles(source), [&out](std::string_view text) { out += text; }, {});
        return out;
    }

    TempDir dir;
    fs::path folder = dir / "permanenze";
    // The report lies in "out", outside the spin folder, so it is never read as a spin list.
    fs::path report = dir / "out" / "QuintaroStoryUp64.txt";
    FakeView view;
    std::unique_ptr<GameController> game;
};

TEST_F(BacktestTest, EmptyFolderGivesOnlyTheHeader)
{
    // An empty folder still writes the header, and the controller remembers the folder it ran.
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
    // a.txt plays four spins and ends with cassa 34; the empty c.txt still has a row of zeros.
    // Names keep their case in the rows.
    EXPECT_EQ(readBytes(report), kHeader + "a.txt;4;34;-1;34;1\r\nB.txt;2;0;0;0;1\r\nc.txt;0;0;0;0;0\r\n");
    // The game is cleared afterwards, nothing in the history, no messages.
    EXPECT_EQ(game->engine().spinCount, 0);
    EXPECT_TRUE(game->history().empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(BacktestTest, NamesInOrderWithoutRegardToCaseAndOnlyVisibleFiles)
{
    // A hidden dot file and a name opening with non-ASCII bytes sit among plain names, with a
    // subfolder beside them.
    for (const char* name : {"b.txt", "A.txt", "C.txt", "a2.txt", ".nascosto",
                             "\xC3\xA9"
                             "cart.txt",
                             "Z.txt", "0a.txt"})
        writeBytes(folder / platform::pathFromUtf8(name), "1\n");
    fs::create_directory(folder / "Sotto");
    std::vector<std::string> names;
    for (const fs::path& p : listSpinFiles(folder)) names.push_back(p.filename().string());
    // Case is ignored when sorting ("A.txt" before "a2.txt", "b" before "C"), digits come before
    // letters, the non-ASCII name comes last, and the hidden file and the subfolder are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"0a.txt", "A.txt", "a2.txt", "b.txt", "C.txt", "Z.txt",
                                               "\xC3\xA9"
                                               "cart.txt"}));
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
    // Only the file before the failing one has a row; 3.txt is never reached.
    EXPECT_EQ(readBytes(report), kHeader + "1.txt;2;0;0;0;1\r\n");
    EXPECT_EQ(game->engine().spinCount, 3);  // the figures of the failing file stay
    // The two 5s left a bet on 5 when the run stopped at "venti".
    EXPECT_EQ(game->engine().betListText(), "5");
}

// What a run leaves: the report, the error, the game and the calls of the hook.
struct RunOutcome {
    std::string report;
    std::string error;
    std::string errorFile;
    std::uint64_t errorLine = 0;
    std::string game;
    std::size_t newBets = 0;
    bool operator==(const RunOutcome&) const = default;
};

// Plays the given files at high risk with a stake cap of 9, counting each call of the new-bet
// hook, and catches a bad line into the outcome so a run that fails can be compared like one that
// does not. The game field joins the engine's figures after the run.
RunOutcome runWith(const std::vector<fs::path>& files, unsigned threads)
{
    RunOutcome outcome;
    AttackEngine engine;
    engine.riskMode = RiskMode::Alto;
    engine.stakeCap = 9;
    try {
        writeBacktestReport(
            engine, files, [&outcome](std::string_view text) { outcome.report += text; },
            [&outcome] { ++outcome.newBets; }, {}, threads);
    } catch (const SpinLineError& e) {
        outcome.error = e.what();
        outcome.errorFile = e.file().filename().string();
        outcome.errorLine = e.line();
    }
    outcome.game = std::to_string(engine.spinCount) + ' ' + std::to_string(engine.cassa) + ' ' +
                   std::to_string(engine.lowestCassa) + ' ' + std::to_string(engine.highestStake) + ' ' +
                   std::to_string(engine.previousNumber) + ' ' + engine.betListText();
    return outcome;
}

TEST_F(BacktestTest, SameReportAndSameErrorForAnyNumberOfThreads)
{
    // A fixed seed gives the same files and spins on every run.
    std::mt19937 generator(13);
    const auto spins = [&generator](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const int n = static_cast<int>(generator() % 37);
            // About one spin in three is preceded by 15 spaces, so the leading blanks of real
            // files are played as well.
            text += (generator() % 3 == 0 ? std::string(15, ' ') : std::string()) + std::to_string(n) + "\r\n";
        }
        return text;
    };
    // One file, two files and 25 files, where the work can be spread over threads.
    for (std::size_t count : {1u, 2u, 25u}) {
        SCOPED_TRACE(count);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (std::size_t i = 0; i < count; ++i) {
            // Names alternate in case of their first letter, so the order depends on sorting that
            // ignores case.
            const std::string name = (i % 2 ? "P" : "p") + std::to_string(100 + i) + ".txt";
            // The fourth file, present only with 25 files, is empty; the others hold up to 39,999
            // spins.
            writeBytes(folder / name, i == 3 ? std::string() : spins(static_cast<int>(generator() % 40000)));
        }
        const std::vector<fs::path> files = listSpinFiles(folder);
        const RunOutcome whole = runWith(files, 1);
        // One line per file plus the header.
        EXPECT_EQ(std::count(whole.report.begin(), whole.report.end(), '\n'), static_cast<long>(count) + 1);
        EXPECT_TRUE(whole.error.empty()) << whole.error;
        EXPECT_GT(whole.newBets, 0u);
        // Two or three threads must give the same report, the same game figures and the same count
        // of new bets as one.
        for (unsigned threads : {2u, 3u}) EXPECT_EQ(runWith(files, threads), whole) << threads;

        // A bad line in a file in the middle, and in one after it.
        const std::size_t bad = count / 2;
        writeBytes(files[bad], spins(20000) + "trenta\r\n" + spins(100));
        // A later file fails too, and only the first failure in file order may be reported, even
        // if another thread reached this one first.
        if (bad + 2 < count) writeBytes(files[bad + 2], "x\r\n");
        const RunOutcome failed = runWith(files, 1);
        EXPECT_EQ(failed.errorFile, files[bad].filename().string());
        EXPECT_EQ(failed.errorLine, 20001u);
        std::size_t kept = 0;  // the header and the lines of the files before
        // Walks past bad + 1 newlines: with 25 files bad is 12, so the header and the rows of
        // files 0 to 11 stay.
        for (std::size_t i = 0; i <= bad; ++i) kept = whole.report.find('\n', kept) + 1;
        EXPECT_EQ(failed.report, whole.report.substr(0, kept));
        EXPECT_TRUE(failed.game.starts_with("20000 ")) << failed.game;  // the figures of the failing file
        for (unsigned threads : {2u, 3u}) EXPECT_EQ(runWith(files, threads), failed) << threads;
    }
}

TEST_F(BacktestTest, MissingFolderLeavesTheOldReport)
{
    writeBytes(report, "vecchio");
    // With the folder gone the run throws before the old report is touched.
    fs::remove(folder);
    EXPECT_THROW(game->runFolderBacktest(), std::runtime_error);
    EXPECT_EQ(readBytes(report), "vecchio");
}

TEST_F(BacktestTest, UnwritableReportLeavesTheGameAsItWas)
{
    writeBytes(folder / "a.txt", "1\n");
    // "blocco" is a plain file, so no report can be created beneath it.
    writeBytes(dir / "blocco", "x");
    game->processSpin(6);
    game->processSpin(6);
    // A second controller with the same settings and spin folder, whose report path goes through
    // that file.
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
    // The file standing in the report's path is left as it was.
    EXPECT_EQ(readBytes(dir / "blocco"), "x");
    // The two spins played before the failed run stay, and nothing of a.txt was played.
    EXPECT_EQ(blocked.engine().spinCount, 2);
    EXPECT_EQ(blocked.engine().betListText(), "6");
    EXPECT_EQ(blocked.history().count(), 2u);
}

TEST_F(BacktestTest, HostileFilesEndTheRunAtTheRightFileAndLine)
{
    // A single 100 MB line of digits and 64 KiB of random bytes from a fixed seed.
    const std::string line(100 * 1000 * 1000, '5');  // one line of 100 MB
    std::string noise(1 << 16, '\0');
    std::mt19937 generator(7);
    for (char& c : noise) c = static_cast<char>(generator());
    writeBytes(folder / "1-vuoto.txt", "");
    // As first lines they make no spin list: passed over, and said so.
    writeBytes(folder / "2-riga.txt", line);
    writeBytes(folder / "3-casuale.bin", noise);
    game->runFolderBacktest();
    // The empty file gets its row of zeros, while the two that do not read as spin lists are left
    // out of the report and named in the message.
    EXPECT_EQ(readBytes(report), kHeader + "1-vuoto.txt;0;0;0;0;0\r\n");
    EXPECT_EQ(view.messages.back(), "Saltati perché non sono liste di boules: 2-riga.txt, 3-casuale.bin");

    // After a spin they are bad lines inside a spin list, which end the run.
    std::string spun = "7\r\n";
    writeBytes(folder / "2-riga.txt", spun.append(line));
    // Cuts spun back to "7\r\n" so the noise follows one good spin too.
    spun.resize(3);
    writeBytes(folder / "3-casuale.bin", spun.append(noise));
    try {
        game->runFolderBacktest();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.file(), folder / "2-riga.txt");
        EXPECT_EQ(e.line(), 2u);
        // The bad line is quoted only up to 40 characters, followed by an ellipsis.
        EXPECT_EQ(std::string(e.what()), (folder / "2-riga.txt").string() + ": riga 2: \"" + std::string(40, '5') +
                                             "…\" non è un numero da 0 a 36");
    }
    // The failed run leaves the report written by the first run in this test.
    EXPECT_EQ(readBytes(report), kHeader + "1-vuoto.txt;0;0;0;0;0\r\n");

    // With the long line's file gone, the noise file is the first to fail.
    fs::remove(folder / "2-riga.txt");
    try {
        game->runFolderBacktest();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.file(), folder / "3-casuale.bin");
        EXPECT_EQ(e.line(), 2u);  // the first line of this noise already holds no number
    }
}

TEST_F(BacktestTest, ReportThatCannotBeWrittenWholeLeavesTheOldOne)
{
    // Fifty files, so the new report grows past the limit set below.
    for (int i = 0; i < 50; ++i) writeBytes(folder / (std::to_string(i) + ".txt"), "7\n7\n");
    const std::string old = kHeader + "vecchio;1;0;0;0;1\r\n";
    writeBytes(report, old);
    {
        QUINTARO_LIMIT_FILE_SIZE(old.size() + 100);  // the disk fills up halfway through the run
        EXPECT_THROW(game->runFolderBacktest(), std::runtime_error);
    }
    EXPECT_EQ(readBytes(report), old);
    // Only the old report is left in "out": nothing written partway is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(report.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(BacktestTest, RealRecordedFile)
{
    // A recorded file of real spins whose first line is a header, then one number per line.
    const fs::path real = fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv";
    ASSERT_TRUE(fs::exists(real)) << real;
    const std::string published = readBytes(real);
    writeBytes(folder / "online.csv", published);
    try {
        reportOf(folder);
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        // The byte-order mark before the header is no part of the line.
        EXPECT_EQ(e.line(), 1u);
        EXPECT_EQ(std::string(e.what()),
                  (folder / "online.csv").string() + ": riga 1: \"timeseries\" non è un numero da 0 a 36");
    }
    // Without the header the numbers play as a spin list.
    writeBytes(folder / "online.csv", published.substr(published.find('\n') + 1));
    const std::string lines = reportOf(folder);
    EXPECT_EQ(lines.substr(0, kHeader.size()), kHeader);
    // The whole file plays, with 4462 spins in its row.
    EXPECT_EQ(lines.substr(kHeader.size(), 16), "online.csv;4462;");
}

// The command-line tool, run as a user runs it; output redirects standard output.
ToolRun runTool(const std::string& arguments, const TempDir& dir, const std::string& output = "")
{
    return quintaro::testing::runProgram(QUINTARO_BACKTEST_TOOL, arguments, dir, output);
}

TEST_F(BacktestTest, ToolWritesTheSameReportAsTheWindow)
{
    writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n");
    writeBytes(folder / "b.txt", "3\n3\n3\n");
    game->runFolderBacktest();
    // With the folder alone the tool writes to standard output, and the bytes must equal the
    // window's report.
    const ToolRun toStdout = runTool(folder.string(), dir);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, readBytes(report));

    // A second operand is the file for the report.
    const ToolRun toFile = runTool(folder.string() + " " + (dir / "r2.txt").string(), dir);
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(readBytes(dir / "r2.txt"), readBytes(report));
    for (const char* threads : {"1", "3"})
        EXPECT_EQ(runTool(std::string("--threads ") + threads + " " + folder.string(), dir).out, readBytes(report));

    // Options change the game as the window's do.
    writeBytes(folder / "a.txt", "5\n5\n1\n2\n");
    writeBytes(folder / "b.txt", "");
    // High risk and a stake cap of 1 leave a.txt with cassa -2, as the window's options would.
    const ToolRun capped = runTool("--risk alto --max-stake 1 " + folder.string(), dir);
    EXPECT_EQ(capped.out, kHeader + "a.txt;4;-2;-2;0;1\r\nb.txt;0;0;0;0;0\r\n");
}

TEST_F(BacktestTest, ToolExitStatuses)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX shell, symbolic and hard links; the Wine stage checks the Windows tool's report";
#else
    // b.txt stops at its second line, and two links to it lie outside the folder.
    writeBytes(folder / "a.txt", "1\n");
    writeBytes(folder / "b.txt", "1\nx\n");
    writeBytes(dir / "old.txt", "vecchio");
    fs::create_symlink(folder / "b.txt", dir / "verso-b.txt");
    fs::create_hard_link(folder / "b.txt", dir / "stesso-b.txt");
    struct Case {
        std::string arguments;
        int status;
        const char* err;
    };
    // Usage mistakes end with status 2 and a usage message; a failure while playing or opening
    // ends with status 1.
    const Case cases[] = {
        {"", 2, "uso:"},
        {"--risk medio " + folder.string(), 2, "uso:"},
        {"--max-stake 0 " + folder.string(), 2, "uso:"},
        {"--bogus " + folder.string(), 2, "uso:"},
        {"--threads 0 " + folder.string(), 2, "uso:"},
        {"--threads " + folder.string(), 2, "uso:"},
        {"a b c", 2, "uso:"},
        {folder.string(), 1, "b.txt: riga 2: \"x\""},
        {(dir / "manca").string() + " " + (dir / "old.txt").string(), 1, "manca"},
        {folder.string() + " " + (dir / "old.txt" / "sotto.txt").string(), 1, "sotto.txt"},
        // A report that the run would read, or that the next run would read, is refused before playing.
        {folder.string() + " " + (folder / "b.txt").string(), 2, "è nella cartella"},
        {folder.string() + " " + (folder / "nuovo.csv").string(), 2, "è nella cartella"},
        {folder.string() + " " + (folder / ".nascosto.csv").string(), 2, "è nella cartella"},
        {folder.string() + " " + (dir / "verso-b.txt").string(), 2, "è nella cartella"},
        {folder.string() + " " + (dir / "stesso-b.txt").string(), 2, "è il file di boules"},
        {"--risk \"$(printf '\\033[2J')\" " + folder.string(), 2, "\"\\x1B[2J\""},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
    }
    // None of the refused or failed runs wrote over the old report or b.txt, or made a new file in
    // the folder.
    EXPECT_EQ(readBytes(dir / "old.txt"), "vecchio");
    EXPECT_EQ(readBytes(folder / "b.txt"), "1\nx\n");
    EXPECT_FALSE(fs::exists(folder / "nuovo.csv"));
    // Help goes to standard output with status 0 and nothing on standard error.
    const ToolRun help = runTool("--help", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("--max-stake"), std::string::npos);
    // b.txt fails, yet a.txt's row is still written.
    EXPECT_EQ(runTool(folder.string(), dir).out, kHeader + "a.txt;1;0;0;0;1\r\n");  // the lines before stay
#endif
}

// A report on standard output, into a device, a pipe or a link, as a shell user gives it.
TEST_F(BacktestTest, ToolOutputs)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX shell redirections, /dev/stdout, /dev/full, FIFOs and links";
#else
    writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n");
    writeBytes(folder / "b.txt", "3\n3\n3\n");
    const std::string expected = kHeader + "a.txt;4;34;-1;34;1\r\nb.txt;3;35;0;35;1\r\n";
    const std::string longName = std::string(246, 'r') + ".csv";  // 250 with its extension
    // The link points to a name that does not exist yet, relative to "out"; writing through it
    // must create creato.csv.
    fs::create_symlink("creato.csv", dir / "out" / "link.csv");
    struct Case {
        const char* name;
        std::string arguments;
        std::string output;  // how standard output is redirected, empty for a file
        int status;
        const char* err;   // part of standard error, or nullptr when empty
        fs::path written;  // the file holding the report, empty for standard output
    };
    const Case cases[] = {
        {"standard output", folder.string(), "", 0, nullptr, {}},
        {"standard output named", folder.string() + " /dev/stdout", "", 0, nullptr, {}},
        {"standard output full", folder.string(), ">/dev/full", 1, "disco pieno", {}},
        {"standard output closed", folder.string(), ">&-", 1, "non è aperto", {}},
        {"help into a full output", "--help", ">/dev/full", 1, "disco pieno", {}},
        {"full device", folder.string() + " /dev/full", "", 1, "disco pieno", {}},
        {"dangling link", folder.string() + " " + (dir / "out" / "link.csv").string(), "", 0, nullptr,
         dir / "out" / "creato.csv"},
        {"250-character name", folder.string() + " " + (dir / "out" / longName).string(), "", 0, nullptr,
         dir / "out" / longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.arguments, dir, c.output);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.err)
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, "");
        // Only runs that succeed have their report read back.
        if (c.status == 0) {
            EXPECT_EQ(c.written.empty() ? run.out : readBytes(c.written), expected);
        }
    }
    // The link is still a link after the report was written through it.
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "link.csv"));

    // Into a pipe that another program reads, as a shell redirection would.
    const fs::path fifo = dir / "out" / "tubo";
    // The reader runs in the background, the tool writes into the FIFO, and the shell waits for
    // the reader before returning the tool's status.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string command = "cat " + fifo.string() + " >" + (dir / "letto").string() + " & " +
                                QUINTARO_BACKTEST_TOOL + " " + folder.string() + " " + fifo.string() +
                                "; s=$?; wait; exit $s";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(readBytes(dir / "letto"), expected);
    // The FIFO was written into, not replaced by a plain file.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
#endif
}

// RFC 4180 records with ";" between fields.
[[maybe_unused]] std::vector<std::vector<std::string>> readCsv(std::string_view text)
{
    // Starts with one row holding one empty field. Outside quotes ";" opens a field and CRLF ends
    // the row, with a new row only when more text follows, so the final CRLF adds no empty row; a
    // bare CR or LF stays in the field.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = rows.back().back();
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, and a single one ends the quoted
            // part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            if (i + 1 < text.size()) rows.emplace_back(1);
        } else {
            field.push_back(c);
        }
    }
    return rows;
}

TEST_F(BacktestTest, NamesThatWouldBreakARowAreQuoted)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names cannot hold double quotes, CR or LF";
#else
    // Names holding the field separator, quotes, LF and CR, beside two plain names.
    const std::set<std::string> names = {
        "a;b.txt",     "detto \"x\".txt", "riga\nnuova.txt",      "ritorno\rcarrello.txt",
        "\"\";\".txt", "semplice.txt",    "spazio e, virgola.txt"};
    for (const std::string& name : names) writeBytes(folder / name, "7\n7\n");
    const std::string lines = reportOf(folder);
    const auto rows = readCsv(lines);
    // The header plus one row per file: no name broke a row apart.
    ASSERT_EQ(rows.size(), names.size() + 1);
    std::set<std::string> read;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Six fields in each row: no ";" inside a name split a field.
        EXPECT_EQ(rows[i].size(), 6u) << rows[i][0];
        read.insert(rows[i][0]);
    }
    EXPECT_EQ(read, names);
    // Every other name stays exactly as it was.
    EXPECT_NE(lines.find("\r\nsemplice.txt;2;0;0;0;1\r\n"), std::string::npos);
    EXPECT_NE(lines.find("\r\nspazio e, virgola.txt;2;0;0;0;1\r\n"), std::string::npos);
    // A name with quotes is wrapped in quotes with its own quotes doubled.
    EXPECT_NE(lines.find("\r\n\"detto \"\"x\"\".txt\";2;"), std::string::npos);
#endif
}

TEST_F(BacktestTest, NamesInMessagesCannotDriveATerminal)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names cannot hold control characters";
#else
    // A name holding terminal escape sequences and a newline.
    const std::string name = "\x1b[2J\x1b[1;1Hfalso\n.txt";
    writeBytes(folder / name, "1\nx\n");
    try {
        reportOf(folder);
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        const std::string message = e.what();
        // Control bytes appear as \x and two upper-case hex digits, so the message holds none of
        // them raw.
        EXPECT_NE(message.find("\\x1B[2J\\x1B[1;1Hfalso\\x0A.txt: riga 2"), std::string::npos) << message;
        EXPECT_EQ(message.find('\x1b'), std::string::npos);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
#endif
}

TEST_F(BacktestTest, FileChangedWhileReadGivesNoFiguresForIt)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"appended", [](const fs::path& p) { writeBytes(p, readBytes(p) + "1\n"); }},
        {"cut short", [](const fs::path& p) { fs::resize_file(p, 3); }},
        {"replaced",
         [](const fs::path& p) {
             // Written beside it and renamed over it, so the path names a new file while the old
             // one is still open.
             writeBytes(p.string() + ".new", readBytes(p));
             fs::rename(p.string() + ".new", p);
         }},
        {"deleted", [](const fs::path& p) { fs::remove(p); }},
    };
    // The bulk runs (each file of the back-test, the file turbo run) all play a
    // file through playSpinFile; the change comes at the second new bet, while
    // the file is being played.
    for (const ReadAhead ahead : {ReadAhead::No, ReadAhead::Yes}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(ahead == ReadAhead::Yes ? "read ahead" : "read in turn");
            if (runningUnderWine() &&
                (std::string_view(c.name) == "replaced" || std::string_view(c.name) == "deleted")) {
                // Wine refuses a rename over an open file and keeps a deleted one's name until it is closed.
                std::cout << "[ SKIPPED  ] case \"" << c.name << "\" under Wine\n";
                continue;
            }
            fs::remove_all(folder);
            fs::create_directories(folder);
            // Two 7s first, so a bet comes early, then a hundred more lines so the file is still
            // being read when it changes.
            std::string lines = "7\n7\n";
            for (int i = 0; i < 100; ++i) lines += "1\n";
            writeBytes(folder / "2.txt", lines);
            AttackEngine engine;
            int bets = 0;
            // The change is made on the hook's first call, once playing of the file has begun.
            const NewBetHook change = [&] {
                if (++bets == 1) c.change(folder / "2.txt");
            };
            try {
                playSpinFile(engine, folder / "2.txt", change, ahead);
                FAIL() << "no error";
            } catch (const std::runtime_error& e) {
                // The message names the file and says it changed while it was read.
                EXPECT_NE(std::string(e.what()).find((folder / "2.txt").string() + " è stato"), std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find("durante la lettura"), std::string::npos) << e.what();
            }
            EXPECT_EQ(engine.spinCount, 0);  // put back as the file found it
            EXPECT_TRUE(engine.betList.empty());
        }
    }
}

TEST_F(BacktestTest, WindowRefusesAReportItWouldRead)
{
    writeBytes(folder / "a.txt", "7\n7\n");
    // A report inside the spin folder, and on POSIX a link outside it that points to a spin file.
    std::vector<fs::path> insides = {folder / "QuintaroStoryUp64.txt"};
#ifndef _WIN32
    // A user may not make symbolic links on Windows.
    fs::create_symlink(folder / "a.txt", dir / "out" / "verso-a.txt");
    insides.push_back(dir / "out" / "verso-a.txt");
#endif
    for (const fs::path& inside : insides) {
        SCOPED_TRACE(inside);
        GameController game2(view, std::make_unique<FixedSpins>(std::vector<int>{}),
                             GamePaths{dir / "Quintaro.ini", folder, inside, dir.path()});
        game2.startUp(RiskMode::Basso);
        game2.processSpin(3);
        // Refused before anything is played, whatever was already in the game.
        EXPECT_THROW(game2.runFolderBacktest(), ReportPlaceError);
        EXPECT_EQ(game2.engine().spinCount, 1);  // nothing played
        EXPECT_EQ(readBytes(folder / "a.txt"), "7\n7\n");
    }
    // The refusal created no report inside the folder.
    EXPECT_FALSE(fs::exists(folder / "QuintaroStoryUp64.txt"));
}

TEST_F(BacktestTest, BalanceOutOfRangeEndsTheRunAtItsLine)
{
    AttackEngine engine;
    // The balance starts just above the lowest int64, with one bet on 5 at a stake of 1 and a cap
    // high enough not to limit it.
    engine.stakeCap = std::numeric_limits<std::int32_t>::max();
    engine.cassa = std::numeric_limits<std::int64_t>::min() + 100;
    engine.betList.push_back({5, 0});
    engine.stake = 1;
    LineReader reader(std::make_unique<MemorySource>("3\n4\n"), kBulkEndByte);
    try {
        playSpinLines(engine, reader, "lunga.txt", {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("lunga.txt: riga 2: la cassa uscirebbe dai limiti"), std::string::npos)
            << e.what();
    }
    // The first spin stands, the second is neither counted nor settled.
    EXPECT_EQ(engine.spinCount, 1);
    // The spin 3 misses the bet on 5 and takes one unit, so min + 100 becomes min + 99 and the
    // bet's age goes from 0 to 1.
    EXPECT_EQ(engine.cassa, std::numeric_limits<std::int64_t>::min() + 99);
    EXPECT_EQ(engine.betList[0].age, 1);
}

TEST_F(BacktestTest, ToolTracesTheBalanceOfEveryFile)
{
    writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n");
    writeBytes(folder / "b.txt", "3\n3\n3\n");  // A's last 7 would not pair: each file is a game of its own
    writeBytes(folder / "c.txt", "");
    std::string spins;
    // 5,000 spins in a fixed pattern of i * 7 modulo 37.
    for (int i = 0; i < 5000; ++i) spins += std::to_string(i * 7 % 37) + "\r\n";
    writeBytes(folder / "d.txt", spins);
    const fs::path traceFile = dir / "out" / "traccia.csv";
    const ToolRun run = runTool("--trace " + traceFile.string() + " " + folder.string(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace = readBytes(traceFile);
    const std::string small =
        "File;Boule;Min Cassa;Max Cassa;Cassa\r\n"
        "a.txt;1;0;0;0\r\na.txt;2;0;0;0\r\na.txt;3;-1;-1;-1\r\na.txt;4;34;34;34\r\n"
        "b.txt;1;0;0;0\r\nb.txt;2;0;0;0\r\nb.txt;3;35;35;35\r\n";
    EXPECT_EQ(trace.substr(0, small.size()), small);
    // 5,000 spins need buckets of two, numbered by their first spin.
    EXPECT_EQ(trace.substr(small.size(), 11), "d.txt;1;0;0");
    EXPECT_NE(trace.find("\r\nd.txt;3;"), std::string::npos);
    EXPECT_NE(trace.find("\r\nd.txt;4999;"), std::string::npos);
    // The header, four rows for a.txt, three for b.txt and 2,500 buckets of two for d.txt; the
    // empty c.txt has none.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1 + 4 + 3 + 2500);
    EXPECT_EQ(run.out, reportOf(folder));  // the report is as without the trace

    // A bad line keeps the traces of the files before it; a trace that cannot be written stops the run.
    writeBytes(folder / "b.txt", "3\nx\n");
    const ToolRun bad = runTool("--trace " + traceFile.string() + " " + folder.string(), dir);
    EXPECT_EQ(bad.status, 1);
    // The trace keeps the header and a.txt's rows, up to the file that failed.
    EXPECT_EQ(readBytes(traceFile), small.substr(0, small.find("b.txt")));
    // A trace in a missing folder fails the run with status 1, and the report is never created.
    const ToolRun unwritable =
        runTool("--trace " + (dir / "manca" / "t.csv").string() + " " + folder.string() + " " + report.string(), dir);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("t.csv"), std::string::npos) << unwritable.err;
    EXPECT_FALSE(fs::exists(report));
    // --trace without a value is a usage mistake.
    EXPECT_EQ(runTool("--trace", dir).status, 2);
}

// A trace or a report that would take the other's place, a folder in their place,
// and threads that cannot start: refused before playing or done in full, the old report kept.
TEST_F(BacktestTest, ToolKeepsTheReportFromItsOwnTraceAndFromLimits)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX shell, links, /dev/stdout and ulimit";
#else
    writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n");
    // Named piece by piece: GCC 12 warns falsely of overlaps in "x" + string here.
    for (int i = 0; i < 20; ++i) writeBytes(folder / "f" += std::to_string(i) + ".txt", "3\n3\n3\n");
    const std::string expected = reportOf(folder);
    const fs::path old = dir / "out" / "old.csv";
    fs::create_symlink("old.csv", dir / "out" / "link.csv");
    writeBytes(dir / "out" / "report.keep", "tenuto");
    // hard.csv and report.keep are one file under two names.
    fs::create_hard_link(dir / "out" / "report.keep", dir / "out" / "hard.csv");
    struct Case {
        const char* name;
        std::string arguments;
        std::string output;  // how standard output is redirected, empty for a file
        int status;
        const char* err;
    };
    const std::string f = " " + folder.string() + " ";
    const std::string o = old.string();
    const Case cases[] = {
        {"the trace as the report", "--trace " + o + f + o, "", 2, "è il report"},
        {"the trace through a link", "--trace " + (dir / "out" / "link.csv").string() + f + o, "", 2, "è il report"},
        {"the report through a hard link",
         "--trace " + (dir / "out" / "hard.csv").string() + f + (dir / "out" / "report.keep").string(), "", 2,
         "è il report"},
        {"both new, the same name",
         "--trace " + (dir / "out" / "nuovo.csv").string() + f + (dir / "out" / "." / "nuovo.csv").string(), "", 2,
         "è il report"},
        {"the trace as standard output's file", "--trace /dev/stdout" + f, ">>" + o, 2, "è lo standard output"},
        {"a folder as the trace", "--trace " + (dir / "out").string() + f + o, "", 2, "è una cartella"},
        {"a folder as the report", f + (dir / "out").string(), "", 2, "è una cartella"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are put back before each case, so each case is checked on its own.
        writeBytes(old, "vecchio");
        writeBytes(dir / "out" / "report.keep", "tenuto");
        const ToolRun run = runTool(c.arguments, dir, c.output);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Each refusal also prints the usage.
        EXPECT_NE(run.err.find("uso: quintaro-backtest"), std::string::npos) << run.err;
        EXPECT_EQ(readBytes(old), "vecchio");
        EXPECT_EQ(readBytes(dir / "out" / "report.keep"), "tenuto");
        EXPECT_FALSE(fs::exists(dir / "out" / "nuovo.csv"));
    }
    // Both into one pipe would mix their lines.
    const std::string piped = std::string(QUINTARO_BACKTEST_TOOL) + " --trace /dev/stdout" + f + "2>" +
                              (dir / "tool.err").string() + " | cat >" + (dir / "tool.out").string();
    EXPECT_EQ(std::system(piped.c_str()), 0);
    EXPECT_NE(readBytes(dir / "tool.err").find("è lo standard output"), std::string::npos);
    EXPECT_EQ(readBytes(dir / "tool.out"), "");

    // A device may take both, and the count of threads is capped, not refused.
    const ToolRun devices = runTool("--threads 2147483647 --trace /dev/null" + f + "/dev/null", dir);
    EXPECT_EQ(devices.status, 0) << devices.err;

#if defined(__SANITIZE_ADDRESS__)
    std::cout << "[ SKIPPED  ] threads under ulimit -v: the address sanitizer needs the whole address space\n";
#else
    // Threads that cannot start leave the work to those that did: the report in full.
    // Where the memory runs out depends on the machine: a sweep of limits meets it in every thread.
    for (int kb = 60000; kb <= 450000; kb += 10000) {
        const std::string limit = std::to_string(kb);
        SCOPED_TRACE(limit);
        writeBytes(old, "vecchio");
        const std::string command = "ulimit -v " + limit + " && " + QUINTARO_BACKTEST_TOOL + " --threads 1000" + f + o +
                                    " 2>" + (dir / "tool.err").string();
        const int raw = std::system(command.c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // Either the full report is written, or the run ends with status 1 for lack of memory and
        // the old report stays.
        if (status == 0) {
            EXPECT_EQ(readBytes(old), expected);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_NE(readBytes(dir / "tool.err").find("memoria insufficiente"), std::string::npos);
            EXPECT_EQ(readBytes(old), "vecchio");
        }
    }
#endif
#endif
}

// Memory that runs out on a helper thread must reach the caller as an exception, not end the program.
TEST(OrderedPoolTest, AThrowOnAHelperThreadReachesTheCaller)
{
    struct Item {
        std::size_t i;
        // No item is marked as failed, so only the throw can stop the run.
        bool failed() const { return false; }
    };
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> delivered;
    const auto work = [caller](std::size_t i) {
        // Every call on a helper thread throws; the caller's own items sleep, so helpers pick up
        // items in the meantime.
        if (std::this_thread::get_id() != caller) throw std::bad_alloc();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // leaves the helpers the next items
        return Item{i};
    };
    const auto deliver = [&delivered](std::size_t i, Item&) {
        delivered.push_back(i);
        return true;
    };
    // Sixteen items on four threads: the helper's exception is rethrown to the caller.
    EXPECT_THROW(runInOrder<Item>(16, 4, work, deliver), std::bad_alloc);
    // The run stopped before every item was delivered.
    EXPECT_LT(delivered.size(), 16u);
    // Without helpers every item is played on the caller, in order.
    delivered.clear();
    // With one thread nothing runs on a helper, so all five items are delivered in order.
    runInOrder<Item>(5, 1, work, deliver);
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST_F(BacktestTest, ToolReadsOptionsAsTheSimulatorDoes)
{
    writeBytes(folder / "a.txt", "5\n5\n1\n2\n");
    // The spaced form gives the report that the other forms must match.
    const ToolRun spaced = runTool("--risk alto --max-stake 1 " + folder.string(), dir);
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    // The same parser: "=" forms, the last of a repeated option, "--" before the operands.
    for (const std::string& arguments : {"--risk=alto --max-stake=1 " + folder.string(),
                                         "--max-stake 9 --risk alto --max-stake 1 -- " + folder.string()}) {
        const ToolRun run = runTool(arguments, dir);
        EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
        EXPECT_EQ(run.out, spaced.out) << arguments;
    }
    // An option at the end with no value is refused with status 2, and the message names the
    // option.
    const ToolRun missing = runTool(folder.string() + " --risk", dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--risk vuole un valore"), std::string::npos) << missing.err;
}

}  // namespace
