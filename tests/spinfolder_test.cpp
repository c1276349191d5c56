// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of spin lists with the program's own files beside them: the back-test
// and the permanence report read the lists, pass over the rest and say which.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/backtest.h"
#include "engine/trace.h"
#include "fake_view.h"
#include "files/spinfolder.h"
#include "files/spinlist.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

// The cases below show that this mark is passed over before the first line is judged: a marked "5"
// is a spin list, and a marked header is not.
const std::string kMark = "\xEF\xBB\xBF";
// The first bytes of the files the windows save beside a spin list.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n";
// It is built on kTraceHeader, so it follows any change to the trace's header, and its first line
// is that header, not a number.
const std::string kBalanceCsv = kMark + std::string(kTraceHeader) + "\r\n1;0;0;0\r\n";
// This is expected for the three files addTheProgramsFiles writes, both as the game's one message
// and on the tools' standard error.
const std::string kNote = "Saltati perché non sono liste di boules: cassa.csv, grafico.png, simulazione.pdf";

// Only the first line decides: an empty file, or one ended at once by byte 0, counts as a list,
// and a bad later line is left for the run to fail on.
TEST(SpinFolder, AFileIsASpinListWhenItsFirstLineIsAWheelNumber)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool spinList;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"numbers", "7\r\n12\r\n", true},
        {"spaces and tabs around", "  0 \t\r\n", true},
        {"the highest number, LF ends", "36\n1\n", true},
        {"a byte-order mark first", kMark + "5\n", true},
        {"a byte 0 ends the text at once", std::string("\0xyz\r\n", 6), true},
        {"a bad line after the first", "7\r\nx\r\n", true},
        {"a blank line at the end", "7\r\n\r\n", true},
        {"past the wheel", "37\r\n", false},
        {"negative", "-1\r\n", false},
        {"a blank first line", "\r\n7\r\n", false},
        {"a header", kMark + "timeseries\n1\n", false},
        {"a list saved as UTF-16, whose run names the encoding", std::string("\xFF\xFE\x33\0\r\0\n\0", 8), true},
        {"the same, big-endian", std::string("\xFE\xFF\0\x33\0\r\0\n", 8), true},
        {"the balance chart's CSV", kBalanceCsv, false},
        {"the back-test's report", "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n", false},
        {"a PNG picture", kPng, false},
        {"a PDF report", kPdf, false},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        const fs::path file = dir / "f.txt";
        // writeBytes truncates, so each case finds only its own bytes in the one file f.txt.
        writeBytes(file, c.bytes);
        EXPECT_EQ(startsAsSpinList(file), c.spinList) << c.what;
    }
    // One that cannot be opened is the run's to report, with its reason.
    EXPECT_TRUE(startsAsSpinList(dir / "manca.txt"));
}

TEST(SpinFolder, TheNoteNamesThePassedOverFilesInOrder)
{
    // One file takes the singular wording and its bare file name, without the folder.
    EXPECT_EQ(passedOverNote({}), "");
    EXPECT_EQ(passedOverNote({fs::path("x") / "cassa.csv"}), "Saltato perché non è una lista di boules: cassa.csv");
    EXPECT_EQ(passedOverNote({"cassa.csv", "grafico.png", "simulazione.pdf"}), kNote);
    // A window's box names a few and counts the rest.
    EXPECT_EQ(passedOverNote({"a.csv", "b.png", "c.pdf", "d.csv"}, 2),
              "Saltati perché non sono liste di boules: a.csv, b.png e altri 2");
    // With two files and a limit of 2, both are named and no "e altri 0" tail is added.
    EXPECT_EQ(passedOverNote({"a.csv", "b.png"}, 2), "Saltati perché non sono liste di boules: a.csv, b.png");
}

class SpinFolderRun : public ::testing::Test {
protected:
    SpinFolderRun()
    {
        fs::create_directories(folder);
        writeBytes(dir / "Quintaro.ini", "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
        writeBytes(folder / "a.txt", "7\r\n7\r\n12\r\n7\r\n3\r\n");
        // d.txt holds four spins, hence the "d.txt;4;" row looked for below.
        writeBytes(folder / "d.txt", "3\n3\n3\n0\n");
    }

    void addTheProgramsFiles() const
    {
        writeBytes(folder / "cassa.csv", kBalanceCsv);
        writeBytes(folder / "grafico.png", kPng);
        writeBytes(folder / "simulazione.pdf", kPdf);
    }

    // The hidden back-test of a fresh game; the messages it showed.
    std::string backtest(std::vector<std::string>& messages) const
    {
        FakeView view;
        // The generator has no spins: the back-test reads the folder's lists and writes its rows
        // to report.
        GameController game(view, std::make_unique<FixedSpins>(std::vector<int>{}),
                            GamePaths{dir / "Quintaro.ini", folder, report, dir.path()});
        game.startUp(RiskMode::Basso);
        // This drops what startUp showed, so only the back-test's own messages are returned.
        view.messages.clear();
        game.runFolderBacktest();
        messages = view.messages;
        return readBytes(report);
    }

    ToolRun tool(const std::string& arguments) const
    {
        return runProgram(QUINTARO_BACKTEST_TOOL, arguments + " " + folder.string(), dir);
    }

    // dir is declared before folder and report, which are built from it, because members start in
    // declaration order.
    TempDir dir;
    fs::path folder = dir / "permanenze";
    fs::path report = dir / "report.txt";
};

TEST_F(SpinFolderRun, TheGamesBacktestPassesOverTheProgramsFilesAndSaysWhich)
{
    std::vector<std::string> messages;
    const std::string alone = backtest(messages);
    EXPECT_TRUE(messages.empty());
    // This is an ASSERT because the last check cuts the report at d.txt's row.
    ASSERT_NE(alone.find("d.txt;4;"), std::string::npos) << alone;

    addTheProgramsFiles();
    // The program's files leave the report unchanged, byte for byte.
    EXPECT_EQ(backtest(messages), alone);
    EXPECT_EQ(messages, std::vector<std::string>{kNote});

    // A spin list with a bad line inside still ends the run there, as it always did.
    writeBytes(folder / "b.txt", "5\r\nsei\r\n");
    EXPECT_THROW(backtest(messages), SpinLineError);
    // The report keeps the rows written before b.txt failed, and d.txt, read after b.txt, never
    // gets its row.
    EXPECT_EQ(readBytes(report), alone.substr(0, alone.find("d.txt")));
}

TEST_F(SpinFolderRun, TheToolsPassOverTheProgramsFilesOnStandardErrorWithTheSameExitStatus)
{
    const ToolRun lines = tool("--risk basso");
    // The seed is fixed, so the two stats runs give output that can be compared.
    const ToolRun stats = tool("--stats --seed 16 --random-permanences 20");
    ASSERT_EQ(lines.status, 0) << lines.err;
    ASSERT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(lines.err, "");

    addTheProgramsFiles();
    const ToolRun reportBeside = tool("--risk basso");
    EXPECT_EQ(reportBeside.status, 0);
    EXPECT_EQ(reportBeside.out, lines.out);
    // One line (which Windows ends with CR LF).
    EXPECT_EQ(reportBeside.err.substr(0, reportBeside.err.find_last_not_of("\r\n") + 1), "quintaro-backtest: " + kNote);
    EXPECT_EQ(std::count(reportBeside.err.begin(), reportBeside.err.end(), '\n'), 1);
    const ToolRun statsBeside = tool("--stats --seed 16 --random-permanences 20");
    EXPECT_EQ(statsBeside.status, 0);
    EXPECT_EQ(statsBeside.out, stats.out);
    // The stats run opens its standard error with the same note, and whatever follows it is not
    // checked.
    EXPECT_EQ(statsBeside.err.substr(0, reportBeside.err.size()), reportBeside.err);

    writeBytes(folder / "b.txt", "5\r\nsei\r\n");
    const ToolRun bad = tool("--risk basso");
    // A bad line still fails the tool, and the message names the file, the line and its text.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("b.txt: riga 2: \"sei\" non è un numero da 0 a 36"), std::string::npos) << bad.err;
}

}  // namespace
