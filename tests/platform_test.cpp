// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/backtest.h"
#include "fake_view.h"
#include "files/linereader.h"
#include "files/platform.h"
#include "files/savefile.h"
#include "files/spinlist.h"
#include "game/controller.h"
#include "test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

// Counts the folder's direct entries without recursing; the save tests use it to prove that a
// failed or finished save leaves no extra file beside the target.
std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Runs the action and returns the message of any std::runtime_error it throws; other exception
// types pass through. The "no error" result contains none of the fragments the tests search for,
// so their find checks fail when nothing is thrown.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(PlatformTest, SaveOverAFileHeldOpenElsewhere)
{
    TempDir dir;
    const fs::path target = dir / "tenuto.txt";
#ifdef _WIN32
    // A program that keeps the file open for reading, with or without letting others write it.
    struct Holder {
        const char* name;
        DWORD share;
    };
    // Neither share mask includes FILE_SHARE_DELETE, so in both cases the save is expected to fail
    // rather than replace the held file.
    for (const Holder holder : {Holder{"read shared", FILE_SHARE_READ},
                                Holder{"read and write shared", FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(holder.name);
        writeBytes(target, "vecchio\r\n");
        // The handle stays open across the save and is closed only after errorOf returns, so the
        // failure happens while the file is still held.
        const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, holder.share, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const std::string error = errorOf([&] { saveFileAtomically(target, "nuovo\r\n"); });
        ::CloseHandle(held);
        // The message must name the file and say it is held open in another program. The old bytes
        // must remain, and no temporary file may be left behind.
        EXPECT_NE(error.find("tenuto.txt"), std::string::npos) << error;
        EXPECT_NE(error.find("aperto in un altro programma"), std::string::npos) << error;
        EXPECT_EQ(readBytes(target), "vecchio\r\n");
        EXPECT_EQ(entriesIn(dir.path()), 1u);  // no temporary file left
    }
    // Once the handle is closed, the same call succeeds.
    saveFileAtomically(target, "nuovo\r\n");  // closed, it can be replaced
    EXPECT_EQ(readBytes(target), "nuovo\r\n");
#else
    // A reader keeps the bytes it opened: the save replaces the file, it does not write into it.
    writeBytes(target, "vecchio\r\n");
    // The stream is opened before the save. It still reads the old bytes afterwards, which shows
    // the save gave the path a new file instead of rewriting the one the reader holds.
    std::ifstream held(target, std::ios::binary);
    saveFileAtomically(target, "nuovo\r\n");
    EXPECT_EQ(readBytes(target), "nuovo\r\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), std::istreambuf_iterator<char>()), "vecchio\r\n");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
#endif
}

TEST(PlatformTest, NamesWithAccentsAndSpaces)
{
    TempDir dir;
    const fs::path folder = dir.path() / platform::pathFromUtf8("permanenze \xC3\xA0 prova");
    fs::create_directories(folder);
    const std::vector<std::string> names = {
        "Roulette \xC3\xA0 Parigi.txt", "con  spazi .txt",
        "\xC3\x87\xC3\xA0 e l\xC3\xA0 \xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C.txt"};
    SpinHistory history;
    // Three spins, 7, 7 and 12, so each saved file is expected to hold three lines ending in CRLF.
    for (int n : {7, 7, 12}) history.addToHistory(n);
    std::string expected = "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n";
    // The expected report lists the files in this order, so each row is appended in the same loop
    // that saves the file.
    for (const std::string& name : {names[1], names[0], names[2]}) {  // the report's order
        const fs::path path = folder / platform::pathFromUtf8(name);
        saveSpinList(path, history);
        // The name read back from the filesystem must equal the UTF-8 text it was built from,
        // accents and doubled spaces included.
        EXPECT_EQ(path.filename().string(), name);
        EXPECT_EQ(readBytes(path), entryText(7) + "\r\n" + entryText(7) + "\r\n" + entryText(12) + "\r\n");
        // Each row reports three boules for the file; the remaining columns are the figures the
        // engine is expected to give for the spins 7, 7, 12.
        expected += name + ";3;-1;-1;0;1\r\n";
    }
    AttackEngine engine;
    std::string report;
    // The empty braces pass a default-constructed final argument.
    writeBacktestReport(engine, listSpinFiles(folder), [&report](std::string_view text) { report += text; }, {});
    EXPECT_EQ(report, expected);

    // Through the window's texts, which are UTF-8, as a user picks the file.
    FakeView view;
    writeBytes(dir / "Quintaro.ini", "REVISIONE = 3\r\nSTOP WIN = 500\r\nSTOP LOSS = 500\r\nMAX PUNTATA = 64\r\n");
    // The fixed spin source of ten 30s feeds live play. The steps below expect the imported file's
    // numbers instead, which shows the import took effect.
    GameController game(view, std::make_unique<FixedSpins>(std::vector<int>(10, 30)),
                        GamePaths{dir / "Quintaro.ini", folder, dir / "report.txt", dir.path()});
    game.startUp(RiskMode::Basso);
    // The picked path is handed over as a narrow string, the way a file dialog answer reaches the
    // controller.
    const std::string chosen = (folder / platform::pathFromUtf8(names[2])).string();
    view.openAnswers.push_back(chosen);
    game.importFile();
    // On failure, the last message shown by the view is printed to explain why the import did not
    // open.
    ASSERT_TRUE(game.importOpen()) << (view.messages.empty() ? "" : view.messages.back());
    game.step();
    game.step();
    EXPECT_EQ(game.engine().betListText(), "7");
    EXPECT_EQ(game.engine().spinCount, 2);
    game.turboFile();
    EXPECT_EQ(game.engine().spinCount, 5);

    // The second line holds a word where a number is expected, so playing the file must fail. The
    // error must name the accented file and the line.
    writeBytes(folder / platform::pathFromUtf8(names[0]), "5\r\nventi\r\n");
    const std::string error = errorOf([&] { playSpinFile(engine, folder / platform::pathFromUtf8(names[0]), {}); });
    EXPECT_NE(error.find(names[0] + ": riga 2"), std::string::npos) << error;
}

TEST(PlatformTest, FileReplacedWhileReadIsNoticed)
{
    TempDir dir;
    writeBytes(dir / "letto.txt", "1\r\n2\r\n");
    writeBytes(dir / "altro.txt", "3\r\n4\r\n");
    FileSource source(dir / "letto.txt");
    char buffer[2];
    // Two bytes are read, so the source is open and has consumed part of the file before the
    // replacement.
    ASSERT_EQ(source.read(buffer, sizeof buffer), 2u);
    source.check();  // still the file it opened
    std::error_code ec;
    // The rename puts a different file at the same path while the source still holds the old one.
    fs::rename(dir / "altro.txt", dir / "letto.txt", ec);
    if (ec && runningUnderWine()) GTEST_SKIP() << "Wine refuses to rename over a file that is open: " << ec.message();
    ASSERT_FALSE(ec) << ec.message();
    // After the rename, check must throw, naming the file and reporting that it was replaced.
    const std::string error = errorOf([&] { source.check(); });
    EXPECT_NE(error.find("letto.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("sostituito"), std::string::npos) << error;
}

#ifdef _WIN32
TEST(PlatformTest, WindowsDevicesAreNotRead)
{
    for (const char* device : {"NUL", "CON", "COM1"}) {
        // Each reserved device name must be refused at construction, with an error that names the
        // device.
        const std::string error = errorOf([&] { FileSource source(device); });
        EXPECT_NE(error.find(std::string("Impossibile aprire ") + device), std::string::npos) << error;
    }
}

TEST(PlatformTest, SaveKeepsTheWindowsAttributes)
{
    TempDir dir;
    const fs::path target = dir / "nascosto.txt";
    writeBytes(target, "1\r\n");
    // The hidden attribute must survive the save even though the content is replaced.
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    saveFileAtomically(target, "2\r\n");
    EXPECT_EQ(readBytes(target), "2\r\n");
    EXPECT_NE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    // Hidden and system files are left out of a back-test, as dot files are.
    writeBytes(dir / "sistema.txt", "1\r\n");
    writeBytes(dir / "visibile.txt", "1\r\n");
    ASSERT_TRUE(::SetFileAttributesW((dir / "sistema.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
    // The file hidden above is also skipped, so of the three files only the one without attributes
    // is listed.
    const std::vector<fs::path> listed = listSpinFiles(dir.path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].filename(), "visibile.txt");
}
#endif

// The tools show their progress line only where standard error is a terminal.
TEST(PlatformTest, StandardErrorIsATerminalOnlyOnATerminal)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX descriptors and pseudo-terminals";
#else
    TempDir dir;
    std::vector<int> opened;
    // Records every descriptor that opened successfully so all of them are closed at the end,
    // including the pipe's read end and the pseudo-terminal master.
    const auto keep = [&](int fd) {
        if (fd >= 0) opened.push_back(fd);
        return fd;
    };
    struct Case {
        const char* name;
        std::function<int()> open;
        bool terminal;
    };
    const Case cases[] = {
        {"a file", [&] { return keep(::open((dir / "errori.txt").c_str(), O_WRONLY | O_CREAT, 0600)); }, false},
        {"/dev/null", [&] { return keep(::open("/dev/null", O_WRONLY)); }, false},
        {"a pipe",
         [&] {
             int ends[2];
             if (::pipe(ends) != 0) return -1;
             keep(ends[0]);
             return keep(ends[1]);
         },
         false},
        {"a terminal",
         [&] {
             // The slave side of a pseudo-terminal is a real terminal device. The master must be
             // granted and unlocked before its slave name can be opened.
             const int master = keep(::posix_openpt(O_RDWR | O_NOCTTY));
             if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
             const char* name = ::ptsname(master);
             return name ? keep(::open(name, O_RDWR | O_NOCTTY)) : -1;
         },
         true},
    };
    for (const Case& c : cases) {
        const int fd = c.open();
        ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
        // Buffered stderr output is flushed first so it reaches the real stderr and not the
        // descriptor swapped in below.
        std::fflush(stderr);
        // The original stderr is duplicated so it can be restored after the check, whatever the
        // check returns.
        const int saved = ::dup(STDERR_FILENO);
        ASSERT_GE(saved, 0);
        ::dup2(fd, STDERR_FILENO);
        const bool terminal = platform::standardErrorIsTerminal();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        EXPECT_EQ(terminal, c.terminal) << c.name;
    }
    // Closing waits until every case has run, so no descriptor is reused while a case is still
    // open.
    for (int fd : opened) ::close(fd);
#endif
}

}  // namespace
