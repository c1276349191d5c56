// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fake_view.h"
#include "files/spinlist.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

class SpinFileTest : public ::testing::Test {
protected:
    // Writes an ini with the settings the tests rely on, then builds the controller over the
    // temporary folder, with its random source built from a hundred 30s, so every random step
    // below is expected to play entryText(30); startUp runs before any test body touches the game.
    SpinFileTest()
    {
        writeBytes(dir / "Quintaro.ini",
                   "REVISIONE = 3\r\nSTOP WIN = 50000\r\nSTOP LOSS = 50000\r\nMAX PUNTATA = 64\r\n");
        game = std::make_unique<GameController>(
            view, std::make_unique<FixedSpins>(std::vector<int>(100, 30)),
            GamePaths{dir / "Quintaro.ini", dir / "permanenze", dir / "report.txt", dir.path()});
        game->startUp(RiskMode::Basso);
    }

    // The path is queued as the answer to the next open dialog, so importFile picks it up without
    // a user.
    void import(const fs::path& path)
    {
        view.openAnswers.push_back(path.string());
        game->importFile();
    }
    // The numbers that the next steps play, until the import ends.
    std::vector<std::string> stepAll()
    {
        std::vector<std::string> played;
        // The loop ends when importFileName becomes empty, which the tests expect right after
        // "Fine Estrazione"; the guard caps it at 100000 steps so a reader that never ends fails
        // an expectation instead of hanging.
        for (int guard = 0; guard < 100000 && !game->importFileName().empty(); ++guard) {
            const std::size_t before = game->history().count();
            game->step();
            // entry(0) is the newest entry, so a step that grew the history records what it
            // played, and a step that added nothing records "-".
            played.push_back(game->history().count() > before ? game->history().entry(0) : "-");
        }
        return played;
    }

    // Every file a test makes lives here; the failed-save test counts this folder's entries to
    // prove nothing was left behind.
    TempDir dir;
    FakeView view;
    std::unique_ptr<GameController> game;
};

// Expected entry texts, also the exact lines saveHistory writes: 3 has no padding, 0 has eight
// spaces before it and 8 has fifteen.
const std::string k3 = "3", k0 = "        0", k8 = "               8";

TEST_F(SpinFileTest, SaveWritesTheEntryTextsOldestFirst)
{
    for (int n : {3, 0, 8}) game->processSpin(n);
    view.saveAnswers.push_back((dir / "giro.txt").string());
    game->saveHistory();
    // Lines are written oldest first, each ending in CRLF, the last one included.
    EXPECT_EQ(readBytes(dir / "giro.txt"), k3 + "\r\n" + k0 + "\r\n" + k8 + "\r\n");
    EXPECT_EQ(view.messages.back(), "File " + (dir / "giro.txt").string() + " save");
    EXPECT_EQ(view.beeps, 1);
    EXPECT_TRUE(view.questions.empty());
    // The save dialog opens in dir.path(), the fourth member of the GamePaths given in the
    // fixture.
    EXPECT_EQ(view.dialogFolders.back(), dir.path().string());
}

TEST_F(SpinFileTest, SaveOfAnEmptyHistoryGivesAnEmptyFile)
{
    view.saveAnswers.push_back((dir / "vuoto.txt").string());
    game->saveHistory();
    ASSERT_TRUE(fs::exists(dir / "vuoto.txt"));
    // An empty history gives a zero-byte file, not a lone CRLF.
    EXPECT_EQ(fs::file_size(dir / "vuoto.txt"), 0u);
}

TEST_F(SpinFileTest, OverwriteAskedAndNoLeavesTheFile)
{
    writeBytes(dir / "old.txt", "12\r\n");
    game->processSpin(5);
    view.saveAnswers.push_back((dir / "old.txt").string());
    view.overwriteAnswers.push_back(false);
    game->saveHistory();
    // Saving over an existing file asks once; answering no writes nothing and shows no message.
    EXPECT_EQ(view.questions, std::vector<std::string>{"File già presente. Vuoi sostituire?"});
    EXPECT_EQ(readBytes(dir / "old.txt"), "12\r\n");
    EXPECT_TRUE(view.messages.empty());

    view.saveAnswers.push_back((dir / "old.txt").string());
    view.overwriteAnswers.push_back(true);
    // The same save answered yes replaces "12" with the one spin played.
    game->saveHistory();
    EXPECT_EQ(readBytes(dir / "old.txt"), "5\r\n");
}

TEST_F(SpinFileTest, FailedSaveKeepsTheOldFileAndTheGame)
{
    writeBytes(dir / "old.txt", "12\r\n");
    // Twenty spins make the text longer than the 16-byte limit set below, so the write fails
    // partway.
    for (int i = 0; i < 20; ++i) game->processSpin(i);
    view.saveAnswers.push_back((dir / "old.txt").string());
    {
        // The limit holds only inside this block; the save must throw and old.txt must keep its
        // bytes.
        QUINTARO_LIMIT_FILE_SIZE(16);  // the disk fills up halfway through the save
        EXPECT_THROW(game->saveHistory(), std::runtime_error);
    }
    EXPECT_EQ(readBytes(dir / "old.txt"), "12\r\n");

    // A folder under a regular file can never be written, whoever runs the test.
    view.saveAnswers.push_back((dir / "old.txt" / "sub.txt").string());
    try {
        game->saveHistory();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The error text has to name the file that could not be written.
        EXPECT_NE(std::string(e.what()).find("sub.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(dir / "old.txt"), "12\r\n");
    // Neither failed save touches the history or the engine.
    EXPECT_EQ(game->history().count(), 20u);
    EXPECT_EQ(game->engine().spinCount, 20);
    EXPECT_TRUE(view.messages.empty());
    // Only Quintaro.ini and old.txt remain, so neither failed save left a partial or temporary
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no leftovers
}

TEST_F(SpinFileTest, SavedFilePlaysBackStepByStep)
{
    for (int n : {3, 0, 8}) game->processSpin(n);
    view.saveAnswers.push_back((dir / "giro.txt").string());
    game->saveHistory();
    game->engine().stopWin = 50000;

    import(dir / "giro.txt");
    EXPECT_TRUE(game->importOpen());
    // Importing empties the history but keeps spinCount at 3 from the spins played before.
    EXPECT_TRUE(game->history().empty());  // cleared, the figures stay
    EXPECT_EQ(game->engine().spinCount, 3);
    // Three steps replay 3, 0 and 8, and a fourth, silent step finds the end and closes the
    // import.
    EXPECT_EQ(stepAll(), (std::vector<std::string>{k3, k0, k8, "-"}));
    EXPECT_EQ(view.messages.back(), "Fine Estrazione");
    EXPECT_FALSE(game->importOpen());
    // With the import over, step goes back to the random source.
    game->step();  // random again
    EXPECT_EQ(game->history().entry(0), entryText(30));
}

TEST_F(SpinFileTest, MissingImportFileKeepsSpinsRandom)
{
    import(dir / "manca.txt");
    EXPECT_EQ(view.messages.back(), "File " + (dir / "manca.txt").string() + " not found");
    // An empty importFileName means no import was started.
    EXPECT_TRUE(game->importFileName().empty());
    EXPECT_EQ(view.beeps, 1);
    game->step();
    EXPECT_EQ(game->history().entry(0), entryText(30));
}

TEST_F(SpinFileTest, StepReaderCases)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> played;  // "-" for a silent tick, the last one ends the import
    };
    const std::string k5 = "5", k14 = "14";
    // Traces: "blank last line" plays 3 and 5, the blank line is a silent tick, then the end is
    // another; "off the wheel" skips 37 and -1 silently and still plays a final 5 with no line
    // end; Ctrl+Z stops reading, so 14 is never played.
    const Case cases[] = {
        {"empty", "", {"-"}},
        {"LF only", "3\n5\n14\n", {k3, k5, k14, "-"}},
        {"blank last line", "3\r\n5\r\n\r\n", {k3, k5, "-", "-"}},
        {"not a number", "3\r\nx\r\n3\r\n", {k3, "-", k3, "-"}},
        {"off the wheel", "37\r\n-1\r\n5", {"-", "-", k5, "-"}},
        {"Ctrl+Z before the last line",
         "3\r\n5\r\n\x1a"
         "14\r\n",
         {k3, k5, "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir / "permanenza.txt", c.bytes);
        import(dir / "permanenza.txt");
        const int beeps = view.beeps;
        const std::size_t messages = view.messages.size();
        EXPECT_EQ(stepAll(), c.played);
        // Each case adds exactly one message and one beep, those of the end, so skipped lines stay
        // silent.
        EXPECT_EQ(view.messages.size(), messages + 1);  // the skipped lines are silent
        EXPECT_EQ(view.messages.back(), "Fine Estrazione");
        EXPECT_EQ(view.beeps, beeps + 1);
    }
}

TEST_F(SpinFileTest, SkippedLineDoesNotBreakARepeat)
{
    writeBytes(dir / "p.txt", "3\r\nx\r\n3\r\n");
    import(dir / "p.txt");
    stepAll();
    // The bet on 3 comes from the two 3s, so the skipped line between them does not break the
    // pair, and it adds no spin, leaving spinCount at 2.
    EXPECT_EQ(game->engine().betListText(), "3");
    EXPECT_EQ(game->engine().spinCount, 2);
}

TEST_F(SpinFileTest, RealRecordedFileSkipsOnlyTheHeaderAndTheBlankLine)
{
    const fs::path real = fs::path(QUINTARO_RECORDED_SPINS) / "online-table-raw.csv";
    ASSERT_TRUE(fs::exists(real)) << real;
    import(real);
    ASSERT_TRUE(game->importOpen());
    const std::vector<std::string> played = stepAll();
    std::size_t spins = 0, silent = 0;
    // Each "-" counts as a silent tick and any other entry as a spin.
    for (const std::string& p : played) (p == "-" ? silent : spins)++;
    EXPECT_EQ(spins, 2372u);
    EXPECT_EQ(silent, 3u);  // the header, the blank line, and the end of the file
    // The first line of the file is the header, so the first tick is silent.
    EXPECT_EQ(played.front(), "-");
    // The oldest entry, the first spin of the file, is 1.
    EXPECT_EQ(game->history().entry(game->history().count() - 1), entryText(1));
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(SpinFileTest, FileTurboPlaysTheWholeFileAgainEachTime)
{
    std::string hundred;
    // i % 37 keeps every line on the wheel: 0 to 36 twice, then 0 to 25.
    for (int i = 0; i < 100; ++i) hundred += std::to_string(i % 37) + "\r\n";
    writeBytes(dir / "cento.txt", hundred);
    import(dir / "cento.txt");
    game->step();
    game->step();
    game->step();
    EXPECT_EQ(game->engine().spinCount, 3);

    game->turboFile();
    EXPECT_FALSE(game->importOpen());
    EXPECT_EQ(game->importFileName(), (dir / "cento.txt").string());
    EXPECT_EQ(game->engine().spinCount, 103);
    EXPECT_EQ(game->history().count(), 3u);  // the run adds nothing to the history
    game->turboFile();
    EXPECT_EQ(game->engine().spinCount, 203);
    // Each run hides the history and shows it again, so two runs give false, true, false, true.
    EXPECT_EQ(view.historyVisibility, (std::vector<bool>{false, true, false, true}));

    // With the reader closed by the run, a step ends the import.
    game->step();
    EXPECT_EQ(view.messages.back(), "Fine Estrazione");
    EXPECT_TRUE(game->importFileName().empty());
}

TEST_F(SpinFileTest, BadLineEndsTheFileTurboWithEverySpinBeforeApplied)
{
    writeBytes(dir / "p.txt", "7\n7\n12\n\n7\n");
    import(dir / "p.txt");
    const int refreshes = view.figureRefreshes;
    try {
        game->turboFile();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.line(), 4u);
        EXPECT_EQ(std::string(e.what()), (dir / "p.txt").string() + ": riga 4: \"\" non è un numero da 0 a 36");
    }
    // The three spins before the bad line stay applied: 7, 7 and 12.
    EXPECT_EQ(game->engine().spinCount, 3);
    EXPECT_EQ(game->engine().cassa, -1);
    // The figures are not refreshed, the reader is closed and the history is shown again.
    EXPECT_EQ(view.figureRefreshes, refreshes);  // not refreshed
    EXPECT_FALSE(game->importOpen());
    EXPECT_EQ(view.historyVisibility.back(), true);

    // importFileName is still set, so turboFile reads the rewritten file from the start: 7 is
    // applied, bringing spinCount to 4, and 40 throws.
    writeBytes(dir / "p.txt", "7\n40\n");
    EXPECT_THROW(game->turboFile(), SpinLineError);
    EXPECT_EQ(game->engine().spinCount, 4);
}

TEST_F(SpinFileTest, ImportDeletedOrCutShortWhileSteppedEndsWithAMessage)
{
    std::string many;
    // Twenty thousand lines keep the file far from read after a single step, so the next step must
    // still read from it.
    for (int i = 0; i < 20000; ++i) many += std::to_string(i % 37) + "\r\n";
    for (const char* what : {"truncated", "deleted"}) {
        SCOPED_TRACE(what);
        writeBytes(dir / "p.txt", many);
        import(dir / "p.txt");
        game->step();
        if (std::string(what) == "deleted" && runningUnderWine())
            GTEST_SKIP() << "Wine keeps a deleted file's name and contents until its last handle closes";
        if (std::string(what) == "deleted")
            fs::remove(dir / "p.txt");
        else
            fs::resize_file(dir / "p.txt", 10);
        // The next step throws once the file is gone or cut to 10 bytes, and it ends the import.
        EXPECT_THROW(game->step(), std::runtime_error);
        EXPECT_TRUE(game->importFileName().empty());
        EXPECT_FALSE(game->importOpen());
        const std::int64_t spins = game->engine().spinCount;
        // After the failure, step falls back to the random source and adds one spin.
        game->step();  // random again, no error
        EXPECT_EQ(game->engine().spinCount, spins + 1);
    }
}

TEST_F(SpinFileTest, SaveKeepsTheFilesModeAndLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes and symbolic links; on Windows the save keeps the file's attributes (platform tests)";
#endif
    game->processSpin(4);
    writeBytes(dir / "vero.txt", "1\r\n");
    fs::permissions(dir / "vero.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The save goes through link.txt, so it must write vero.txt, keep the link a link and keep
    // vero.txt's owner read-write, group read mode.
    fs::create_symlink(dir / "vero.txt", dir / "link.txt");
    view.saveAnswers.push_back((dir / "link.txt").string());
    game->saveHistory();
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(readBytes(dir / "vero.txt"), entryText(4) + "\r\n");
    EXPECT_EQ(fs::status(dir / "vero.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(view.messages.back(), "File " + (dir / "link.txt").string() + " save");
}

TEST_F(SpinFileTest, WriteProtectedFileIsNotReplaced)
{
#ifndef _WIN32
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
    writeBytes(dir / "protetto.txt", "1\r\n");
    // Only the owner may read, so the save must throw and leave the file and the messages as they
    // were.
    fs::permissions(dir / "protetto.txt", fs::perms::owner_read);
    game->processSpin(4);
    view.saveAnswers.push_back((dir / "protetto.txt").string());
    EXPECT_THROW(game->saveHistory(), std::runtime_error);
    EXPECT_EQ(readBytes(dir / "protetto.txt"), "1\r\n");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SpinFileTest, ImportOfAPipeFailsInsteadOfHanging)
{
#ifdef _WIN32
    GTEST_SKIP() << "no named pipes in Windows folders; devices are refused in the platform tests";
#else
    // A FIFO with no writer; import must throw rather than wait on it.
    ASSERT_EQ(::mkfifo((dir / "tubo").c_str(), 0600), 0);
    EXPECT_THROW(import(dir / "tubo"), std::runtime_error);
    EXPECT_FALSE(game->importOpen());
#endif
}

// A file that cannot be opened changes nothing: not the history, not the figures,
// not an import in progress, which goes on with its next line.
TEST_F(SpinFileTest, FailedImportLeavesTheHistoryAndTheImportAsTheyWere)
{
    struct Case {
        const char* name;
        std::function<fs::path()> make;  // empty path: the case cannot be made here
        const char* error;
    };
    // Each case makes its target on demand and gives a fragment the error text must contain.
    const Case cases[] = {
        {"folder",
         [&] {
             fs::create_directory(dir / "cartella");
             return dir / "cartella";
         },
         "è una cartella"},
#ifndef _WIN32  // no FIFOs in Windows folders, and no file that its owner cannot read
        {"FIFO",
         [&] {
             EXPECT_EQ(::mkfifo((dir / "tubo").c_str(), 0600), 0);
             return dir / "tubo";
         },
         "non è un file normale"},
        {"unreadable file",
         [&] {
             // An empty path tells the loop below to skip this case.
             if (::geteuid() == 0) return fs::path();  // root reads any file
             writeBytes(dir / "chiuso.txt", "1\r\n");
             fs::permissions(dir / "chiuso.txt", fs::perms::none);
             return dir / "chiuso.txt";
         },
         "permesso negato"},
#endif
    };
    // Every case runs twice: once with no import, once with an import one step in, so the failed
    // import must leave a running one intact.
    for (const bool importing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (importing ? " during an import" : ""));
            game->reset();
            writeBytes(dir / "giro.txt", "4\r\n4\r\n9\r\n");
            // Either way the history holds a single 4: the first line of giro.txt, or a spin
            // played by hand.
            if (importing) {
                import(dir / "giro.txt");
                game->step();
            } else {
                game->processSpin(4);
            }
            const fs::path target = c.make();
            if (target.empty()) {
                std::cout << "[ SKIPPED  ] case \"" << c.name << "\": root can read it\n";
                continue;
            }
            const std::string importName = game->importFileName();
            const std::int64_t spins = game->engine().spinCount;
            try {
                import(target);
                FAIL() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            EXPECT_EQ(game->history().count(), 1u);
            EXPECT_EQ(game->history().entry(0), entryText(4));
            EXPECT_EQ(game->engine().spinCount, spins);
            EXPECT_EQ(game->importFileName(), importName);
            EXPECT_EQ(game->importOpen(), importing);
            game->step();  // the next line of the import, or a random spin
            // When importing, the next line of giro.txt is the second 4; otherwise the random
            // source gives 30.
            EXPECT_EQ(game->history().entry(0), entryText(importing ? 4 : 30));
            EXPECT_EQ(game->engine().betListText(), importing ? "4" : "");  // the two 4s of the import pair
            // The target is removed so the next round can make it again.
            fs::remove_all(target);
        }
    }
}

TEST_F(SpinFileTest, FileChangedDuringATurboRunCountsForNothing)
{
    writeBytes(dir / "p.txt", "6\r\n6\r\n1\r\n2\r\n");
    import(dir / "p.txt");
    // Two 17s before the run give a bet on 17 that the run must not disturb.
    game->processSpin(17);
    game->processSpin(17);
    // A copy of the engine, to compare against after the failed run.
    const AttackEngine before = game->engine();
    const int refreshes = view.figureRefreshes;
    // The new bet on 6 stops automatic play while the file is read: append to it then.
    view.onStop = [&] { writeBytes(dir / "p.txt", readBytes(dir / "p.txt") + "3\r\n"); };
    try {
        game->turboFile();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Il file " + (dir / "p.txt").string() + " è stato cambiato durante la lettura");
    }
    // The whole run counts for nothing: spinCount, cassa, the bet on 17 and previousNumber all
    // match the state before it, and the figures are not refreshed.
    EXPECT_EQ(game->engine().spinCount, before.spinCount);
    EXPECT_EQ(game->engine().cassa, before.cassa);
    EXPECT_EQ(game->engine().betListText(), "17");
    EXPECT_EQ(game->engine().previousNumber, 17);
    EXPECT_EQ(view.figureRefreshes, refreshes);
    EXPECT_EQ(view.historyVisibility.back(), true);
}

TEST_F(SpinFileTest, NamesInMessagesAreEscaped)
{
    // The name holds an escape byte, a bell byte and a newline.
    const fs::path odd = dir / "a\x1b]0;titolo\x07\nb.txt";
    import(odd);
    // Control bytes show as \x and two upper-case hex digits, so the message keeps to one line.
    EXPECT_EQ(view.messages.back(), "File " + (dir.path() / "").string() + "a\\x1B]0;titolo\\x07\\x0Ab.txt not found");
    game->processSpin(5);
    view.saveAnswers.push_back((dir / "perché.txt").string());
    game->saveHistory();
    // Non-ASCII letters such as é are printed as they are.
    EXPECT_EQ(view.messages.back(), "File " + (dir / "perché.txt").string() + " save");  // printable letters stay
}

}  // namespace
