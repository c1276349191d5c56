// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "analysis/simulation.h"
#include "engine/trace.h"
#include "test_files.h"

using quintaro::testing::readBytes;
using quintaro::testing::TempDir;
using quintaro::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

using quintaro::testing::ToolRun;

// Runs the binary named by QUINTARO_SIMULATE_TOOL with these arguments, and returns its exit
// status, standard output and standard error.
ToolRun runTool(const std::string& arguments, const TempDir& dir)
{
    return quintaro::testing::runProgram(QUINTARO_SIMULATE_TOOL, arguments, dir);
}

// For text and for JSON, the single-thread run is the reference: two and three threads must give
// the same bytes, so results cannot depend on how games are split among threads.
TEST(SimulateTool, SameSeedSameBytesOnAnyThreadCount)
{
    TempDir dir;
    for (const char* format : {"", " --json"}) {
        const ToolRun one = runTool(std::string("--games 3000 --seed 77 --threads 1") + format, dir);
        ASSERT_EQ(one.status, 0) << one.err;
        for (const char* threads : {"2", "3"}) {
            const ToolRun other = runTool(std::string("--games 3000 --seed 77 --threads ") + threads + format, dir);
            EXPECT_EQ(other.status, 0);
            EXPECT_EQ(other.out, one.out) << threads << format;
        }
        // The timing goes to standard error.
        EXPECT_NE(one.err.find("3000 partite in"), std::string::npos);
    }
    const nlohmann::json json = nlohmann::json::parse(runTool("--games 500 --seed 5 --json --risk alto", dir).out);
    EXPECT_EQ(json["games"], 500);
    EXPECT_EQ(json["seed"], 5);
    EXPECT_EQ(json["parameters"]["risk"], "alto");
    EXPECT_EQ(json["interrupted"], false);
    // A clock seed is printed, and repeats the run.
    const ToolRun clock = runTool("--games 200 --json", dir);
    const std::uint64_t seed = nlohmann::json::parse(clock.out)["seed"].get<std::uint64_t>();
    EXPECT_EQ(runTool("--games 200 --json --seed " + std::to_string(seed), dir).out, clock.out);
}

// QUINTARO_ENGINE=scalar forces the scalar engine: the same bytes as the lanes give.
TEST(SimulateTool, ScalarEngineGivesTheSameBytes)
{
    TempDir dir;
    // Sets or removes QUINTARO_ENGINE in the test's own environment, which the child inherits. On
    // Windows, _putenv_s with an empty value removes the variable.
    const auto run = [&](bool scalar, const std::string& arguments) {
#ifdef _WIN32
        _putenv_s("QUINTARO_ENGINE", scalar ? "scalar" : "");
#else
        if (scalar)
            setenv("QUINTARO_ENGINE", "scalar", 1);
        else
            unsetenv("QUINTARO_ENGINE");
#endif
        const ToolRun result = runTool(arguments, dir);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };
    for (const char* risk : {"alto", "basso"}) {
        const std::string games = std::string("--games 5000 --seed 12345 --risk ") + risk + " --games-csv ";
        const std::string lanes = run(false, games + (dir / "lanes.csv").string() + " --json");
        const std::string scalar = run(true, games + (dir / "scalar.csv").string() + " --json");
        EXPECT_EQ(lanes, scalar) << risk;
        EXPECT_EQ(readBytes(dir / "lanes.csv"), readBytes(dir / "scalar.csv")) << risk;
        // More than 20 bytes a game, so the two files compared really hold game lines and are not
        // both empty.
        EXPECT_GT(readBytes(dir / "lanes.csv").size(), 5000u * 20);
    }
    // stop-win 10:100:30 gives 10, 40, 70 and 100; with two risks that makes eight cells.
    const std::string grid =
        "--vary stop-win=10:100:30 --vary risk=alto,basso --games 800 --seed 9 --max-stake 5 --cells-csv ";
    const std::string lanes = run(false, grid + (dir / "lanes-cells.csv").string());
    const std::string scalar = run(true, grid + (dir / "scalar-cells.csv").string());
    EXPECT_EQ(lanes, scalar);
    EXPECT_EQ(readBytes(dir / "lanes-cells.csv"), readBytes(dir / "scalar-cells.csv"));
    // Sessions against a bankroll: the report, the JSON, the sessions' lines and a replay.
    for (const char* risk : {"alto", "basso"}) {
        // 50:3000:50 gives 60 bankrolls. The size check below asks for at least ten bytes for each
        // of the 300 sessions at each bankroll.
        const std::string sessions = std::string("--bankroll 50:3000:50 --sessions 300 --seed 7 --target 500 --risk ") +
                                     risk + " --sessions-csv ";
        for (const char* json : {"", " --json"}) {
            const std::string lanesOut = run(false, sessions + (dir / "lanes-s.csv").string() + json);
            const std::string scalarOut = run(true, sessions + (dir / "scalar-s.csv").string() + json);
            EXPECT_EQ(lanesOut, scalarOut) << risk << json;
            EXPECT_EQ(readBytes(dir / "lanes-s.csv"), readBytes(dir / "scalar-s.csv")) << risk << json;
            EXPECT_GT(readBytes(dir / "lanes-s.csv").size(), 300u * 60 * 10);
        }
        const std::string replay =
            std::string("--bankroll 400 --sessions 300 --seed 7 --replay-session 17 --risk ") + risk;
        EXPECT_EQ(run(false, replay), run(true, replay)) << risk;
    }
    // The last call clears the variable, so later tests in this process run without it.
    run(false, "--games 1");  // leaves the variable unset
}

// Each option is echoed in the JSON parameters, and no game may pass 30 spins. The CSV holds a
// header and one line per game: 41 CRLFs for 40 games, the last line starting "40;".
TEST(SimulateTool, OptionsReachTheGames)
{
    TempDir dir;
    const fs::path csv = dir / "partite.csv";
    const ToolRun run = runTool(
        "--games 40 --seed 3 --max-spins 30 --stop-win 20 --stop-loss 10 --max-stake 2 "
        "--json --games-csv " +
            csv.string(),
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["parameters"]["max_spins"], 30);
    EXPECT_EQ(json["parameters"]["stop_win"], 20);
    EXPECT_EQ(json["parameters"]["stop_loss"], 10);
    EXPECT_EQ(json["parameters"]["max_stake"], 2);
    EXPECT_LE(json["spins"]["max"].get<int>(), 30);
    const std::string lines = readBytes(csv);
    ASSERT_EQ(lines.rfind("Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati\r\n", 0),
              0u);
    std::size_t count = 0;
    // Each search starts after the CRLF found before, so every line end is counted once.
    for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) ++count;
    EXPECT_EQ(count, 41u);
    EXPECT_NE(lines.find("\r\n40;"), std::string::npos);
}

// The seven spins make two games of 4 and 3 spins. The first is won with a final cassa of 34; the
// second ends "limite" at -1.
TEST(SimulateTool, GamesFromASpinFile)
{
    TempDir dir;
    writeBytes(dir / "p.txt", "7\r\n7\r\n12\r\n7\r\n5\r\n5\r\n1\r\n");
    const ToolRun run = runTool(
        "--spins " + (dir / "p.txt").string() + " --stop-win 30 --stop-loss 3 --games-csv " + (dir / "g.csv").string(),
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Boules dal file "), std::string::npos);
    EXPECT_EQ(readBytes(dir / "g.csv"),
              "Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati\r\n"
              "1;vinta;4;34;-1;34;1;2\r\n2;limite;3;-1;-1;0;1;1\r\n");
}

// Argument errors end with status 2 and the usage line. File errors, such as a bad line, a missing
// file or a path below a regular file, end with 1. In both, nothing is written to standard output.
TEST(SimulateTool, ErrorsAndExitStatuses)
{
    TempDir dir;
    writeBytes(dir / "bad.txt", "1\n2\nx\n");
    writeBytes(dir / "old.csv", "vecchio");
    struct Case {
        std::string arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"--games", 2, "--games vuole un valore"},
        {"--games 0", 2, "--games vuole un numero intero maggiore di 0"},
        {"--games tre", 2, "--games vuole un numero intero"},
        {"--max-spins -4", 2, "--max-spins vuole"},
        {"--stop-win 0", 2, "--stop-win vuole"},
        {"--stop-loss x", 2, "--stop-loss vuole"},
        {"--max-stake 0", 2, "--max-stake vuole"},
        {"--threads 0", 2, "--threads vuole"},
        {"--risk medio", 2, "--risk vuole alto o basso, non \"medio\""},
        {"--seed -1", 2, "--seed vuole"},
        {"--seed 18446744073709551616", 2, "--seed vuole"},
        {"--bogus", 2, "opzione sconosciuta --bogus"},
        {"avanti", 2, "argomento in più avanti"},
        {"--spins a.txt --games 3", 2, "non vanno insieme"},
        {"--spins a.txt --seed 3", 2, "non vanno insieme"},
        {"--spins " + (dir / "bad.txt").string(), 1, "bad.txt: riga 3: \"x\""},
        {"--spins " + (dir / "manca.txt").string(), 1, "manca.txt"},
        {"--games 10 --games-csv " + (dir / "old.csv" / "sotto.csv").string(), 1, "sotto.csv"},
        {"--spins " + (dir / "bad.txt").string() + " --games-csv " + (dir / "old.csv").string(), 1, "riga 3"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find("uso: quintaro-simulate"), std::string::npos) << c.arguments;
        }
        EXPECT_EQ(run.out, "") << c.arguments;
    }
    // A failed run leaves an old per-game file as it was.
    EXPECT_EQ(readBytes(dir / "old.csv"), "vecchio");

    // Help goes to standard output with status 0, and must name every option and the exit-status
    // section.
    const ToolRun help = runTool("--help", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--games ", "--max-spins", "--stop-win", "--stop-loss", "--max-stake", "--risk",
                               "--seed", "--threads", "--spins", "--json", "--games-csv", "Uscita:"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// --replay G prints game G's balance trace, as the core replays it alone, in the
// back-test trace's format, with the game's figures on standard error.
TEST(SimulateTool, ReplayPrintsTheTraceOfOneGame)
{
    TempDir dir;
    const ToolRun all = runTool("--games 3000 --seed 77 --risk alto --games-csv " + (dir / "g.csv").string(), dir);
    ASSERT_EQ(all.status, 0) << all.err;
    const std::string lines = readBytes(dir / "g.csv");
    for (int number : {1, 17, 3000}) {
        SCOPED_TRACE(number);
        const ToolRun run = runTool("--games 3000 --seed 77 --risk alto --replay " + std::to_string(number), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        quintaro::analysis::SimulationRequest request;
        request.games = 3000;
        request.seed = 77;
        request.settings.risk = quintaro::RiskMode::Alto;
        auto trace = std::make_unique<quintaro::BalanceTrace>();
        const quintaro::analysis::GameRecord game =
            replayGame(request, static_cast<std::uint64_t>(number - 1), trace.get());
        EXPECT_EQ(run.out, std::string(quintaro::kTraceHeader) + "\r\n" + quintaro::traceLines(*trace));
        // The game is the one of the per-game lines.
        const std::string line = "\r\n" + std::to_string(number) + ";" + std::string(outcomeName(game.outcome)) + ";" +
                                 std::to_string(game.spins) + ";" + std::to_string(game.finalCassa) + ";";
        EXPECT_NE(lines.find(line), std::string::npos) << line;
        EXPECT_NE(
            run.err.find("partita " + std::to_string(number) + ": " + std::string(outcomeName(game.outcome)) + ", " +
                         std::to_string(game.spins) + " boules, cassa finale " + std::to_string(game.finalCassa)),
            std::string::npos)
            << run.err;
    }

    // A game cut from a spin file: 5 5 1 after a won game, the 5 listed and lost once.
    writeBytes(dir / "p.txt", "7\r\n7\r\n12\r\n7\r\n5\r\n5\r\n1\r\n");
    const std::string file = "--spins " + (dir / "p.txt").string() + " --stop-win 30 --stop-loss 3 ";
    const ToolRun cut = runTool(file + "--replay 2", dir);
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, "Boule;Min Cassa;Max Cassa;Cassa\r\n1;0;0;0\r\n2;0;0;0\r\n3;-1;-1;-1\r\n");

    struct Case {
        std::string arguments;
        std::string err;
    };
    // Each refusal ends with status 2 before anything is played. The spin file gives only two
    // games, so game 3 is refused.
    const Case refused[] = {
        {"--games 10 --seed 1 --replay 11", "--replay 11: la partita non c'è, le partite sono 10"},
        {"--seed 1 --replay 0", "--replay vuole un numero intero maggiore di 0"},
        {"--seed 1 --replay due", "--replay vuole un numero intero"},
        {"--games 10 --replay 3", "--replay vuole il seme"},
        {"--seed 1 --replay 2 --json", "--replay non va con"},
        {"--seed 1 --replay 2 --games-csv " + (dir / "x.csv").string(), "--replay non va con"},
        {file + "--replay 3", "la partita 3 non c'è: il file "},
    };
    for (const Case& c : refused) {
        const ToolRun run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_NE(run.err.find("uso: quintaro-simulate"), std::string::npos) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
    // The refused --games-csv run never created its file.
    EXPECT_FALSE(fs::exists(dir / "x.csv"));
    writeBytes(dir / "bad.txt", "1\n2\nx\n");
    // A bad spin file is a file error, status 1, even with --replay.
    const ToolRun bad = runTool("--spins " + (dir / "bad.txt").string() + " --replay 1", dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("riga 3"), std::string::npos) << bad.err;
}

#ifndef _WIN32
// A shell command run in dir, with the tool's path in $T; it sends its output to out and err.
ToolRun runShell(const std::string& command, const TempDir& dir)
{
    fs::remove(dir / "out");
    fs::remove(dir / "err");
    const std::string line =
        "cd '" + dir.path().string() + "' && T='" + QUINTARO_SIMULATE_TOOL + "' && { " + command + "; }";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readBytes(dir / "out"), readBytes(dir / "err")};
}

// Uses the same ".quintaro-" prefix as the writer's temporaries.
bool hiddenFileIn(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".quintaro-", 0) == 0) return true;
    }
    return false;
}
#endif

// Targets that are inputs of the same run, limits and closed streams: each either
// refused before anything is played or done in full, and nothing the user had is lost.
TEST(SimulateTool, HostileTargetsAndLimits)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX shell, links, /dev/full, FIFOs and ulimit";
#else
    TempDir dir;
    const std::string spins = "7\r\n7\r\n12\r\n7\r\n5\r\n5\r\n1\r\n";
    const std::string csv =
        "Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati\r\n"
        "1;vinta;4;34;-1;34;1;2\r\n2;limite;3;-1;-1;0;1;1\r\n";
    // s.txt is the spin file. The copies have a name with byte 0xFF and a name with an escape
    // byte; there is also a symbolic link and a hard link to s.txt, a folder and a FIFO.
    writeBytes(dir / "s.txt", spins);
    writeBytes(dir / "s\xFF.txt", spins);
    writeBytes(dir / "s\x1B[2J.txt", spins);
    fs::create_symlink("s.txt", dir / "link.csv");
    fs::create_hard_link(dir / "s.txt", dir / "hard.csv");
    fs::create_directory(dir / "cartella");
    ASSERT_EQ(::mkfifo((dir / "tubo").c_str(), 0600), 0);
    const std::string game = " --stop-win 30 --stop-loss 3";
    const std::string redirect = " >out 2>err </dev/null";
    // The same run on one thread, for the runs that must give the same summary.
    const ToolRun oneThread = runShell("$T --games 5000 --seed 9 --threads 1" + redirect, dir);
    ASSERT_EQ(oneThread.status, 0) << oneThread.err;
#if defined(__SANITIZE_ADDRESS__)
    // With GCC the sanitizer is known from its macro; with clang, from __has_feature.
    const bool addressLimit = false;  // the sanitizer's shadow memory needs more address space than any limit leaves
#elif defined(__has_feature)
    const bool addressLimit = !__has_feature(address_sanitizer);
#else
    const bool addressLimit = true;
#endif

    struct Case {
        const char* name;
        std::string command;
        int status;
        std::string err;  // part of standard error
        std::function<void(const ToolRun&)> check;
    };
    // Shared check for refusals: no output, the usage line, and the spin file unchanged.
    const auto refused = [&](const ToolRun& run) {
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("uso: quintaro-simulate"), std::string::npos);
        EXPECT_EQ(readBytes(dir / "s.txt"), spins);
    };
    const auto sameAsOneThread = [&](const ToolRun& run) { EXPECT_EQ(run.out, oneThread.out); };
    // The stdout case uses >> so the shell does not truncate s.txt before the tool starts. The
    // tool must still see that its standard output is the spin file. 2>&- starts the tool with
    // standard error closed. In the FIFO case, cat reads in the background; s=$? keeps the tool's
    // status while wait lets cat finish.
    const std::vector<Case> cases = {
        {"the spin file as the CSV", "$T --spins s.txt --games-csv s.txt" + redirect, 2, "è il file di boules",
         refused},
        {"the spin file through a link", "$T --spins s.txt --games-csv link.csv" + redirect, 2, "è il file di boules",
         refused},
        {"the spin file through a hard link", "$T --spins s.txt --games-csv hard.csv" + redirect, 2,
         "è il file di boules", refused},
        {"the spin file as standard output", "$T --spins s.txt >>s.txt 2>err </dev/null", 2, "è il file di boules",
         refused},
        {"an empty CSV name", "$T --games 10 --games-csv ''" + redirect, 2, "--games-csv vuole il nome di un file",
         refused},
        {"a folder as the CSV", "$T --games 10 --games-csv cartella" + redirect, 2, "è una cartella", refused},
        {"the CSV into standard output's file", "$T --spins s.txt --games-csv /dev/stdout" + redirect, 2,
         "si sovrapporrebbero", refused},
        {"a flag with a word", "$T --json=abc" + redirect, 2, "--json non vuole un valore", refused},
        {"a flag with a number", "$T --json=3" + redirect, 2, "--json non vuole un valore", refused},
        {"a flag with a negative number", "$T --json=-1" + redirect, 2, "--json non vuole un valore", refused},
        {"help with a value", "$T --help=x" + redirect, 2, "--help non vuole un valore", refused},
        {"games out of range", "$T --games 1000000000000" + redirect, 2,
         "--games vuole un numero intero maggiore di 0, fino a 2147483647", refused},
        {"stop win out of range", "$T --stop-win 2147483648" + redirect, 2,
         "--stop-win vuole un numero intero maggiore di 0, fino a 2147483647", refused},
        {"help into a full output", "$T --help >/dev/full 2>err", 1, "disco pieno", {}},
        {"standard error closed", "$T --spins s.txt" + game + " --games-csv g.csv >out 2>&- </dev/null", 0, "",
         [&](const ToolRun& run) {
             EXPECT_NE(run.out.find("Attacco sul pieno: 2 partite simulate"), std::string::npos);
             EXPECT_EQ(readBytes(dir / "g.csv"), csv);
         }},
        {"a name that is not UTF-8, in JSON", "$T --json --spins 's\xFF.txt'" + redirect, 0, "",
         [](const ToolRun& run) {
             EXPECT_EQ(nlohmann::json::parse(run.out)["parameters"]["spin_file"], "s\\xFF.txt");
         }},
        {"a name that would drive a terminal", "$T --spins \"$(printf 's\\033[2J.txt')\"" + redirect, 0, "",
         [](const ToolRun& run) {
             EXPECT_NE(run.out.find("Boules dal file s\\x1B[2J.txt\n"), std::string::npos) << run.out;
         }},
        {"one game", "$T --games 1 --seed 4" + redirect, 0, "1 partita in",
         [](const ToolRun& run) { EXPECT_EQ(run.out.rfind("Attacco sul pieno: 1 partita simulata\n", 0), 0u); }},
        {"the CSV into a pipe before the summary",
         "$T --spins s.txt" + game + " --games-csv /dev/stdout 2>err | cat >out", 0, "",
         [&](const ToolRun& run) { EXPECT_EQ(run.out.rfind(csv + "Attacco sul pieno: 2 partite", 0), 0u); }},
        {"the CSV into a FIFO",
         "cat tubo >letto & $T --spins s.txt" + game + " --games-csv tubo" + redirect + "; s=$?; wait; exit $s", 0, "",
         [&](const ToolRun&) { EXPECT_EQ(readBytes(dir / "letto"), csv); }},
        {"a CSV that cannot be written", "$T --games 3000 --seed 9 --games-csv /dev/full" + redirect, 1,
         "/dev/full: disco pieno",
         [](const ToolRun& run) { EXPECT_NE(run.out.find("Attacco sul pieno: 3000 partite"), std::string::npos); }},
        {"millions of threads asked for", "$T --games 5000 --seed 9 --threads 2147483647" + redirect, 0, "",
         sameAsOneThread},
    };
    // Cases run one after another in the same dir, so files such as g.csv and letto are left for
    // later checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runShell(c.command, dir);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.check) c.check(run);
    }
    // After every case, nothing was written inside the folder, the FIFO is still a FIFO, and no
    // temporary is left.
    EXPECT_FALSE(fs::exists(dir / "cartella" / "g.csv"));
    EXPECT_EQ(fs::status(dir / "tubo").type(), fs::file_type::fifo);
    EXPECT_FALSE(hiddenFileIn(dir.path()));

    // Under an address-space limit threads fail to start: the ones started do the
    // work, or the run ends with a reason; it never aborts.
    if (!addressLimit) {
        std::cout << "[ SKIPPED  ] threads under ulimit -v: the address sanitizer needs the whole address space\n";
        return;
    }
    // 293 blocks of games: as many threads asked for, far more than the limit lets start.
    const std::string many = "$T --games 300000 --max-spins 100 --seed 9";
    const ToolRun reference = runShell(many + " --threads 1" + redirect, dir);
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const char* limit : {"150000", "300000", "600000"}) {
        SCOPED_TRACE(limit);
        // ulimit -v counts KiB. At each limit the run must either match the single-thread output
        // or end with status 1 and "memoria insufficiente".
        const ToolRun run =
            runShell(std::string("ulimit -v ") + limit + " && " + many + " --threads 1000" + redirect, dir);
        if (run.status == 0)
            EXPECT_EQ(run.out, reference.out);
        else
            EXPECT_TRUE(run.status == 1 && run.err.find("memoria insufficiente") != std::string::npos) << run.err;
    }
#endif
}

#ifndef _WIN32
// Starts the tool with its standard streams in dir; SIGINT ignored when asked.
pid_t spawnTool(std::vector<std::string> args, const TempDir& dir, bool ignoreInterrupt = false)
{
    // Standard output and error go to dir/out and dir/err, truncated at each spawn.
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    // A signal ignored before exec stays ignored in the new program, as nohup does it.
    void (*previous)(int) = std::signal(SIGINT, ignoreInterrupt ? SIG_IGN : SIG_DFL);
    if (!ignoreInterrupt) {
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    args.insert(args.begin(), QUINTARO_SIMULATE_TOOL);
    std::vector<char*> argv;
    // The pointers point into args, which outlives the posix_spawn call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // environ passes the test's environment on, including QUINTARO_ENGINE when it is set.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    std::signal(SIGINT, previous);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // A failed spawn gives -1, which the callers catch with ASSERT_GT.
    return spawned == 0 ? pid : -1;
}
#endif

// On a terminal the progress line shows the share of games won so far with its interval.
TEST(SimulateTool, ProgressLineShowsTheShareWonAsItGoes)
{
#ifdef _WIN32
    GTEST_SKIP() << "a pseudo-terminal through script(1)";
#else
    // script(1) gives the tool a pseudo-terminal. 2>/dev/tty sends the tool's standard error to
    // that terminal, and script copies it into out. The summary goes to its own file, separate
    // from the progress line.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    TempDir dir;
    // script gives the tool a terminal for standard error; the summary goes to a file. Games
    // enough for a second or more in the lanes: the line shows from 0.3 s, the share from 0.5 s.
    const ToolRun run = runShell(
        "script -qec \"$T --games 2000000 --seed 3 --threads 1 >summary 2>/dev/tty\" /dev/null "
        ">out 2>err",
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" partite/s, vinte "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" % (95 %: "), std::string::npos) << run.out;
    EXPECT_NE(readBytes(dir / "summary").find("2000000 partite simulate"), std::string::npos);
#endif
}

TEST(SimulateTool, SecondCtrlCEndsAtOnceAndLeavesNoTemporaryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX spawn and kill; a console's Ctrl+C cannot be sent to a program under Wine here";
#else
    TempDir dir;
    writeBytes(dir / "old.csv", "vecchio");
    // Two billion games cannot end within the test, so the run is still writing when the signals
    // come.
    const pid_t pid =
        spawnTool({"--games", "2000000000", "--seed", "1", "--games-csv", (dir / "old.csv").string()}, dir);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(hiddenFileIn(dir.path()));  // the CSV is being written
    kill(pid, SIGINT);
    // Apart, or the system merges them into one; close, so that the second comes before the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_FALSE(hiddenFileIn(dir.path()));
    // Killed by SIGINT, the run must leave the old CSV untouched. An exit status of 130, which is
    // 128 + SIGINT, means the first signal had already ended it normally.
    if (WIFSIGNALED(raw)) {
        EXPECT_EQ(WTERMSIG(raw), SIGINT);
        EXPECT_TRUE(readBytes(dir / "old.csv") == "vecchio");
    } else {
        // The first had ended the run, CSV and all, before the second came.
        std::cout << "[ NOTE     ] the second SIGINT came after the end of the run\n";
        EXPECT_EQ(WEXITSTATUS(raw), 130);
    }
#endif
}

TEST(SimulateTool, IgnoredSigintStaysIgnored)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signal dispositions";
#else
    TempDir dir;
    // The third argument makes the child inherit SIGINT as ignored.
    const pid_t pid = spawnTool({"--games", "2000000000", "--seed", "1"}, dir, true);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int raw = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    EXPECT_EQ(waitpid(pid, &raw, WNOHANG), 0) << "ended by an ignored SIGINT";
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM);
    // Ended by SIGTERM, the run prints no summary.
    EXPECT_EQ(readBytes(dir / "out"), "");
#endif
}

TEST(SimulateTool, CtrlCPrintsTheSummaryOfTheGamesFinished)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX spawn and kill; a console's Ctrl+C cannot be sent to a program under Wine here";
#else
    TempDir dir;
    const std::string out = (dir / "out.json").string(), err = (dir / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string tool = QUINTARO_SIMULATE_TOOL;
    std::vector<std::string> args = {tool, "--games", "2000000000", "--seed", "1", "--json"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No spawn attributes are given, so the child takes the runner's signal dispositions as they
    // are.
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << readBytes(err);
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    // The partial summary is valid JSON, marked interrupted, with fewer games than asked. Its won,
    // lost and "limite" counts add up to the games played.
    const nlohmann::json json = nlohmann::json::parse(readBytes(out));
    EXPECT_EQ(json["interrupted"], true);
    EXPECT_LT(json["games"].get<std::uint64_t>(), 2000000000u);
    std::uint64_t counted = 0;
    for (const char* outcome : {"vinta", "persa", "limite"})
        counted += json["outcomes"][outcome]["count"].get<std::uint64_t>();
    EXPECT_EQ(counted, json["games"].get<std::uint64_t>());
#endif
}

// The comparison of settings through the same tool.
TEST(CompareTool, ArgumentErrorsEndWithStatus2BeforeAnythingIsPlayed)
{
    TempDir dir;
    writeBytes(dir / "p.txt", "1\n2\n");
    const std::string folder = dir.path().string();
    // Each refusal ends with status 2, the usage line and no output. 1:101:1 by 1:100:1 makes 101
    // × 100 = 10100 cells, over 10000. In the last case the stop loss comes from --stop-loss and
    // the stake cap from the default 64.
    const struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"--vary", "--vary vuole un valore"},
        {"--vary stop-win=", "stop-win vuole dei valori"},
        {"--vary stop-win=200:10:10", "all'indietro"},
        {"--vary stop-win=10:200:0", "il passo dell'intervallo deve essere maggiore di 0"},
        {"--vary stop-win=1:20000:1", "20000 valori"},
        {"--vary stop-win=1:101:1 --vary stop-loss=1:100:1", "più di 10000 celle"},
        {"--vary stop-win=10 --vary stop-win=20", "stop-win varia due volte"},
        {"--vary stop-win=10 --vary stop-loss=1 --vary max-stake=2", "al più due"},
        {"--vary risk=medio", "risk vuole alto o basso"},
        {"--vary puntata=1", "parametro sconosciuto"},
        {"--vary 50", "PARAMETRO=VALORI"},
        {"--reference stop-win=50", "--reference vale solo con --vary"},
        {"--cells-csv " + (dir / "c.csv").string(), "--cells-csv vale solo con --vary"},
        {"--vary stop-win=10,20 --reference stop-win=30", "non è una cella della griglia"},
        {"--vary stop-win=10,20 --reference stop-win=10:20:10", "un valore solo"},
        {"--vary stop-win=10,20 --reference puntata=3", "--reference: parametro sconosciuto"},
        {"--vary stop-win=10 --spins " + (dir / "p.txt").string(), "--vary e --spins"},
        {"--vary stop-win=10 --games-csv " + (dir / "g.csv").string(), "--cells-csv"},
        {"--vary stop-win=10 --cells-csv " + folder, "è una cartella"},
        {"--vary stop-win=10 --games 0", "--games vuole"},
        {"--vary stop-win=10 --replay 1 --seed 1", "--replay e --vary non vanno insieme"},
        {"--vary stop-win=10,20 --reference stop-win=20,stop-win=10", "--reference: stop-win dato due volte"},
        {"--vary stop-win=10,20 --reference risk=alto,stop-win=10,risk=basso", "--reference: risk dato due volte"},
        {"--vary stop-win=10,20 --stop-loss 700 --reference stop-win=30,risk=alto",
         "non è una cella della griglia: cercava stop win 30, stop loss 700 (dalle altre opzioni), max puntata 64 "
         "(dalle altre opzioni), rischio alto"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find("uso: quintaro-simulate"), std::string::npos) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
    // No refused run created a CSV.
    EXPECT_FALSE(fs::exists(dir / "c.csv"));
    EXPECT_FALSE(fs::exists(dir / "g.csv"));
}

TEST(CompareTool, OneCellIsTheSimulationsSummaryPlusItsDifference)
{
    TempDir dir;
    const ToolRun single = runTool("--games 800 --seed 3 --stop-loss 400 --json", dir);
    const ToolRun grid = runTool("--vary stop-loss=400 --games 800 --seed 3 --json", dir);
    ASSERT_EQ(single.status, 0) << single.err;
    ASSERT_EQ(grid.status, 0) << grid.err;
    nlohmann::json cells = nlohmann::json::parse(grid.out);
    ASSERT_TRUE(cells.is_array());
    ASSERT_EQ(cells.size(), 1u);
    nlohmann::json cell = cells[0];
    // A grid of one cell is its own reference, so the difference over 800 pairs is 0.
    EXPECT_EQ(cell["reference"], true);
    EXPECT_EQ(cell["varied"]["stop_loss"], 400);
    EXPECT_EQ(cell["difference"]["pairs"], 800);
    EXPECT_EQ(cell["difference"]["final_cassa"]["value"], 0.0);
    // Without the four keys the grid adds, the cell must equal the plain run's JSON.
    for (const char* key : {"cell", "varied", "reference", "difference"}) cell.erase(key);
    EXPECT_EQ(cell, nlohmann::json::parse(single.out));
}

TEST(CompareTool, TableAndCellsCsvAreTheSameOnAnyThreadCount)
{
    TempDir dir;
    // 20:60:20 gives 20, 40 and 60; with two risks that makes six cells. The reference comes from
    // --stop-win 60 and the basso risk.
    const std::string grid =
        "--vary stop-win=20:60:20 --vary risk=alto,basso --stop-win 60 --games 700 --seed 11 --cells-csv ";
    const ToolRun one = runTool(grid + (dir / "1.csv").string() + " --threads 1", dir);
    ASSERT_EQ(one.status, 0) << one.err;
    for (const char* threads : {"2", "3"}) {
        const ToolRun other = runTool(grid + (dir / "n.csv").string() + " --threads " + threads, dir);
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(other.out, one.out) << threads;
        EXPECT_EQ(readBytes(dir / "n.csv"), readBytes(dir / "1.csv")) << threads;
    }
    EXPECT_NE(one.err.find("6 celle di 700 partite in"), std::string::npos) << one.err;

    // One aligned line a cell after the head and the column names; the reference, stop win 60 basso, marked.
    std::istringstream text(one.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Six lines of head and column names, then one line per cell.
    ASSERT_EQ(lines.size(), 6u + 6u) << one.out;
    EXPECT_EQ(lines[0], "Confronto delle impostazioni: 6 celle di 700 partite, seme 11");
    EXPECT_NE(lines[2].find("(le impostazioni date)"), std::string::npos) << lines[2];
    // Every cell line is as wide as the column-name line on index 5.
    for (std::size_t i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), lines[5].size()) << lines[i];
    // Only the last line, the reference cell, starts with '*'.
    for (std::size_t i = 6; i < lines.size(); ++i) EXPECT_EQ(lines[i][0] == '*', i == 6 + 5) << lines[i];
    EXPECT_NE(lines[6 + 5].find(" 0,00 - 0,00"), std::string::npos) << lines[6 + 5];

    const std::string csv = readBytes(dir / "1.csv");
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    // A header plus six cell lines, each ended by CRLF.
    EXPECT_EQ(rows, 7u);
    EXPECT_EQ(csv.rfind("Stop win;Stop loss;Max puntata;Rischio;", 0), 0u);
}

TEST(CompareTool, WithoutGamesEachCellPlaysTenThousand)
{
    TempDir dir;
    const ToolRun run = runTool("--vary max-stake=64 --seed 1 --json", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Each cell plays 10000 games when --games is not given.
    EXPECT_EQ(nlohmann::json::parse(run.out)[0]["games"], 10000);
}

// Signals at the moments where the tool used to hold them back or leave files behind.
TEST(CompareTool, SignalsEndTheRunWhereverItIs)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX spawn, kill and FIFOs";
#else
    // SIGQUIT asks for a core dump: none in the test's folder.
    const rlimit noCore{0, 0};
    // Set on the test process, so every child spawned below inherits the core limit.
    setrlimit(RLIMIT_CORE, &noCore);
    const std::string never = "2147483647";
    struct Case {
        const char* name;
        // Cases naming a FIFO get one that nobody reads, so opening it for writing blocks. The
        // others get a file holding "vecchio".
        std::vector<std::string> args;  // "@" stands for the file named in dir
        int signal;
        // For the SIGQUIT cases, a temporary must already exist at 500 ms.
        bool hiddenFileBefore;  // a temporary file beside the target while it runs
        int status;             // the exit status, or -the signal that ends it
    };
    const Case cases[] = {
        {"--vary, games of millions of spins",
         {"--vary", "stop-win=2147483646,2147483647", "--stop-loss", never, "--max-spins", never, "--games", "4",
          "--seed", "1", "--json"},
         SIGINT,
         false,
         130},
        {"--replay of a game of millions of spins",
         {"--replay", "1", "--seed", "1", "--stop-win", never, "--stop-loss", never, "--max-spins", never},
         SIGINT,
         false,
         130},
        {"--cells-csv a FIFO nobody reads",
         {"--vary", "stop-win=10,20", "--games", "10", "--seed", "1", "--cells-csv", "@"},
         SIGINT,
         false,
         130},
        {"--games-csv a FIFO nobody reads", {"--games", "10", "--seed", "1", "--games-csv", "@"}, SIGINT, false, 130},
        {"SIGQUIT while --games-csv is written",
         {"--games", "2000000000", "--seed", "1", "--games-csv", "@"},
         SIGQUIT,
         true,
         -SIGQUIT},
        {"SIGQUIT while --cells-csv waits",
         {"--vary", "stop-loss=500,1000", "--games", "2000000000", "--seed", "1", "--cells-csv", "@"},
         SIGQUIT,
         true,
         -SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "target.csv";
        std::vector<std::string> args = c.args;
        const bool fifo = std::string(c.name).find("FIFO") != std::string::npos;
        if (fifo) {
            ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
        } else {
            writeBytes(target, "vecchio");
        }
        for (std::string& a : args) {
            if (a == "@") a = target.string();
        }
        const pid_t pid = spawnTool(args, dir);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (c.hiddenFileBefore) {
            EXPECT_TRUE(hiddenFileIn(dir.path()));
        }
        kill(pid, c.signal);
        // Ended within a few seconds, or killed and failed.
        int raw = 0;
        pid_t ended = 0;
        // Polls 500 times every 10 ms, about 5 s in all.
        for (int i = 0; i < 500 && ended == 0; ++i) {
            ended = waitpid(pid, &raw, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            ADD_FAILURE() << "still running 5 s after the signal";
            continue;
        }
        // A negative status stands for the signal that must have ended the process.
        if (c.status < 0) {
            EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == -c.status) << readBytes(dir / "err");
        } else {
            EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == c.status) << readBytes(dir / "err");
        }
        // After each signal no temporary remains, and a regular target keeps its old bytes.
        EXPECT_FALSE(hiddenFileIn(dir.path()));
        if (!fifo) {
            EXPECT_EQ(readBytes(target), "vecchio");
        }
    }
#endif
}

TEST(CompareTool, CtrlCPrintsTheTableOfTheFirstGamesOfEveryCell)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX spawn and kill; a console's Ctrl+C cannot be sent to a program under Wine here";
#else
    TempDir dir;
    const pid_t pid =
        spawnTool({"--vary", "stop-loss=500,1000", "--games", "2000000000", "--seed", "1", "--json"}, dir);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << readBytes(dir / "err");
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const nlohmann::json cells = nlohmann::json::parse(readBytes(dir / "out"));
    // Both cells stopped at the same number of games, and each is compared with the reference over
    // those same pairs.
    ASSERT_EQ(cells.size(), 2u);
    const std::uint64_t games = cells[0]["games"].get<std::uint64_t>();
    EXPECT_LT(games, 2000000000u);
    for (const nlohmann::json& cell : cells) {
        EXPECT_EQ(cell["interrupted"], true);
        EXPECT_EQ(cell["games"], games);
        EXPECT_EQ(cell["difference"]["pairs"], games);
    }
#endif
}

}  // namespace
