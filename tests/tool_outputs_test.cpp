// SPDX-License-Identifier: GPL-3.0-or-later
// The tools against outputs that go away, fill up or are never read, and against input and
// settings that they must refuse plainly: what was played is still told, in Italian, with
// the right status, and no temporary file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_files.h"

using quintaro::testing::readBytes;
using quintaro::testing::TempDir;
using quintaro::testing::ToolRun;
using quintaro::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// A bash script run in dir with the tools in $T and $B; it sends its output to out and err.
ToolRun runBash(const std::string& script, const TempDir& dir)
{
    fs::remove(dir / "out");
    fs::remove(dir / "err");
    writeBytes(dir / "case.sh", "cd '" + dir.path().string() + "' || exit 99\nT='" + QUINTARO_SIMULATE_TOOL + "'\nB='" +
                                    QUINTARO_BACKTEST_TOOL + "'\n" + script + "\n");
    const int raw = std::system(("bash '" + (dir / "case.sh").string() + "'").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readBytes(dir / "out"), readBytes(dir / "err")};
}

bool hiddenFileIn(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".quintaro-", 0) == 0) return true;
    }
    return false;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
#endif

TEST(ToolOutputs, HostileOutputsInputsAndSettings)
{
#ifdef _WIN32
    GTEST_SKIP() << "bash, process substitution, FIFOs and /dev/full";
#else
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    TempDir dir;
    // A back-test report far larger than a pipe holds: long names, one line each.
    fs::create_directory(dir / "lunghi");
    for (int i = 0; i < 600; ++i)
        writeBytes(dir / "lunghi" / (std::to_string(1000 + i) + std::string(180, 'x') + ".txt"), "7\n7\n12\n");
    writeBytes(dir / "utf16.txt", std::string("\xFF\xFE"
                                              "3\0\r\0\n\0"
                                              "5\0\r\0\n\0",
                                              14));
    writeBytes(dir / "cut.txt", std::string("7\n7\n\0"
                                            "12\n",
                                            8));
    writeBytes(dir / "whole.txt", "7\n7\n12\n");
    fs::create_directory(dir / "utf16");
    writeBytes(dir / "utf16" / "a.txt", readBytes(dir / "utf16.txt"));
    const std::string redirect = " >out 2>err </dev/null";
    const std::string sessions = "$T --bankroll 1000,2000 --sessions 3000 --seed 1";
    const std::string head = ">(head -c 100 >/dev/null)";  // a reader that goes away

    struct Case {
        const char* name;
        std::string script;
        int status;
        std::string err;  // part of standard error
        std::function<void(const ToolRun&)> check;
    };
    const auto table = [](const ToolRun& run) {
        EXPECT_NE(run.out.find("Sessioni contro un capitale: 3000 sessioni"), std::string::npos) << run.out;
    };
    const auto saidOnce = [](const std::string& what) {
        return [what](const ToolRun& run) { EXPECT_EQ(occurrences(run.err, what), 1u) << run.err; };
    };
    const std::string brokenPipe = "chi legge ha chiuso la pipe";
    const std::vector<Case> cases = {
        // A reader that goes away: the write fails, the table still comes.
        {"--sessions-csv into a reader that goes away", sessions + " --sessions-csv " + head + redirect, 1, brokenPipe,
         table},
        {"--games-csv into a reader that goes away", "$T --games 20000 --seed 1 --games-csv " + head + redirect, 1,
         brokenPipe,
         [](const ToolRun& run) {
             EXPECT_NE(run.out.find("Attacco sul pieno: 20000 partite simulate"), std::string::npos) << run.out;
         }},
        {"--cells-csv into a reader that goes away",
         "$T --vary stop-win=1:400:1 --games 5 --seed 1 --cells-csv " + head + redirect, 1, brokenPipe,
         [](const ToolRun& run) { EXPECT_NE(run.out.find("Stop win"), std::string::npos) << run.out; }},
        {"the back-test's report into a FIFO whose reader goes away",
         "mkfifo tubo && { head -c 100 tubo >/dev/null & } && $B lunghi tubo" + redirect + "; s=$?; wait; exit $s",
         1,
         "tubo: " + brokenPipe,
         {}},
        {"standard output into a reader that goes away",
         "$T --bankroll 1:1000000:1000 --sessions 5 --seed 1 2>err </dev/null | head -c 10 >out; exit ${PIPESTATUS[0]}",
         1,
         "Impossibile scrivere sullo standard output: " + brokenPipe,
         {}},
        // Standard error into a pipe nobody reads: the CSVs are whole and no temporary is left.
        {"--sessions-csv with standard error unread", sessions + " --sessions-csv s.csv 2> >(true) >out", 0, "",
         [&](const ToolRun& run) {
             table(run);
             EXPECT_EQ(occurrences(readBytes(dir / "s.csv"), "\r\n"), 6001u);
         }},
        {"--games-csv with both outputs unread",
         "{ sleep 1; $T --games 50000 --seed 1 --games-csv g.csv 2>&1; echo $? >status; } | true; exit $(cat status)",
         1, "", [&](const ToolRun&) { EXPECT_EQ(occurrences(readBytes(dir / "g.csv"), "\r\n"), 50001u); }},
        {"--cells-csv with both outputs unread",
         "{ sleep 1; $T --vary stop-win=10,20 --games 3000 --seed 1 --cells-csv c.csv 2>&1; echo $? >status; } | true; "
         "exit $(cat status)",
         1, "", [&](const ToolRun&) { EXPECT_EQ(occurrences(readBytes(dir / "c.csv"), "\r\n"), 3u); }},
        // One translation of a full disk, told once.
        {"the table into a full standard output", sessions + " >/dev/full 2>err", 1,
         "Impossibile scrivere sullo standard output: disco pieno",
         [&](const ToolRun& run) {
             saidOnce("disco pieno")(run);
             EXPECT_EQ(run.err.find("errore di lettura"), std::string::npos) << run.err;
         }},
        {"the summary into a full standard output", "$T --games 100 --seed 1 >/dev/full 2>err", 1,
         "Impossibile scrivere sullo standard output: disco pieno", saidOnce("disco pieno")},
        // The largest number of games said as the one range, whichever end is passed.
        {"no games a session", "$T --bankroll 3000 --max-games 0" + redirect, 2,
         "--max-games vuole un numero intero da 1 a 1000000", saidOnce("1000000")},
        {"too many games a session", "$T --bankroll 3000 --max-games 1000001" + redirect, 2,
         "--max-games vuole un numero intero da 1 a 1000000", saidOnce("1000000")},
        // A file saved as UTF-16.
        {"a UTF-16 spin file",
         "$T --spins utf16.txt" + redirect,
         1,
         "utf16.txt: riga 1: il file è in UTF-16: va salvato come testo semplice",
         {}},
        {"a UTF-16 file in the back-test", "$B utf16" + redirect, 1, "a.txt: riga 1: il file è in UTF-16", {}},
        // A record cut at a byte 0 says so, and only that one.
        {"a record cut at a byte 0", "$B --stats cut.txt" + redirect, 0, "",
         [](const ToolRun& run) {
             EXPECT_NE(run.out.find("File cut.txt (letto fino al primo byte 0"), std::string::npos) << run.out;
             EXPECT_NE(run.out.find("  Boules: 2\n"), std::string::npos) << run.out;
         }},
        {"a whole record", "$B --stats whole.txt" + redirect, 0, "",
         [](const ToolRun& run) {
             EXPECT_NE(run.out.find("File whole.txt\n"), std::string::npos) << run.out;
             EXPECT_EQ(run.out.find("byte 0"), std::string::npos) << run.out;
         }},
        // The engine asked for by name: only the scalar one, or none.
        {"an engine in capitals",
         "QUINTARO_ENGINE=SCALAR $T --games 10 --seed 1" + redirect,
         2,
         "QUINTARO_ENGINE vale scalar o vuoto, non \"SCALAR\"",
         {}},
        {"an engine of another name",
         "QUINTARO_ENGINE=avx512 $T --games 10 --seed 1" + redirect,
         2,
         "QUINTARO_ENGINE vale scalar o vuoto, non \"avx512\"",
         {}},
        {"the engine left empty", "QUINTARO_ENGINE= $T --games 10 --seed 1" + redirect, 0, "", {}},
        // A share of 0 has its interval's lower end at exactly 0.
        {"no session ruined", "$T --bankroll 1000000000 --sessions 100 --seed 1 --json" + redirect, 0, "",
         [](const ToolRun& run) {
             const nlohmann::json all = nlohmann::json::parse(run.out);
             EXPECT_EQ(all[0]["outcomes"]["rovinata"]["count"], 0);
             EXPECT_EQ(all[0]["outcomes"]["rovinata"]["low"].get<double>(), 0.0);
         }},
        {"no game at the limit", "$T --games 200 --seed 1 --max-spins 2000000 --json" + redirect, 0, "",
         [](const ToolRun& run) {
             const nlohmann::json json = nlohmann::json::parse(run.out);
             EXPECT_EQ(json["outcomes"]["limite"]["count"], 0);
             EXPECT_EQ(json["outcomes"]["limite"]["low"].get<double>(), 0.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "tubo");
        const ToolRun run = runBash(c.script, dir);
        EXPECT_EQ(run.status, c.status) << run.err;
        // "a|b": both parts.
        for (std::size_t from = 0;;) {
            const std::size_t bar = c.err.find('|', from);
            const std::string part = c.err.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        if (c.check) c.check(run);
        EXPECT_FALSE(hiddenFileIn(dir.path()));
    }
#endif
}

// A Ctrl+C that comes once the sessions are played, while the table is being written, is
// still told by the status; the table is the whole run's.
TEST(ToolOutputs, CtrlCAfterThePlayStillEndsWith130)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX spawn, pipes and kill";
#else
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // A thousand bankrolls: a table larger than the pipe holds, so that the tool waits on it.
    std::vector<std::string> args = {
        QUINTARO_SIMULATE_TOOL, "--bankroll", "1000:1000000:1000", "--sessions", "20", "--seed", "1"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGINT);
    std::string out;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    EXPECT_EQ(out.rfind("Sessioni contro un capitale: 20 sessioni", 0), 0u) << out.substr(0, 200);
    EXPECT_EQ(out.find("Interrotta"), std::string::npos);
    EXPECT_NE(out.find("\n     1000000 "), std::string::npos);
#endif
}

}  // namespace
