// SPDX-License-Identifier: GPL-3.0-or-later
// quintaro-simulate --bankroll: its arguments, its outputs and its stop.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "analysis/bankroll.h"
#include "analysis/recordsessions.h"
#include "test_files.h"

using quintaro::testing::readBytes;
using quintaro::testing::TempDir;
using quintaro::testing::writeBytes;
namespace fs = std::filesystem;
using namespace quintaro::analysis;

namespace {

using quintaro::testing::ToolRun;

// Runs the simulate tool with the given argument line in dir and returns its exit status and
// captured output.
ToolRun runTool(const std::string& arguments, const TempDir& dir)
{
    return quintaro::testing::runProgram(QUINTARO_SIMULATE_TOOL, arguments, dir);
}

// A folder of records with --stats --bankroll: each file's sessions as the analysis plays them,
// and the options that only go with --bankroll refused without it.
TEST(BankrollTool, StatsWithBankrollPlaysEachFileOfAFolder)
{
    TempDir dir;
    fs::create_directories(dir / "tavoli");
    const std::string folder = (dir / "tavoli").string();
    // Fixed seed, so both files hold the same draws on every run; each draw % 37 gives a number
    // from 0 to 36.
    std::mt19937 draw(9);
    for (const char* name : {"a.txt", "b.txt"}) {
        std::string text;
        // 1200 numbers a file, one a line.
        for (int i = 0; i < 1200; ++i) text += std::to_string(draw() % 37) + "\n";
        writeBytes(dir / "tavoli" / name, text);
    }
    // The backtest tool, not the simulate tool, run over the whole folder.
    const ToolRun run = quintaro::testing::runProgram(
        QUINTARO_BACKTEST_TOOL,
        "--stats --bankroll 100,400 --target 80 --max-games 30 --random-permanences 6 --seed 4 --json \"" + folder +
            "\"",
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The request the options describe, played here through the library for comparison.
    BankrollRequest request;
    request.bankrolls = {100, 400};
    request.target = 80;
    request.maxGames = 30;
    request.seed = 4;
    const std::vector<RecordFolderEntry> want =
        playRecordFolder({request, 6}, {dir / "tavoli" / "a.txt", dir / "tavoli" / "b.txt"});
    const nlohmann::json got = nlohmann::json::parse(run.out);
    // One JSON entry per file, in the order a then b.
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
        const nlohmann::json expected =
            nlohmann::json::parse(recordSessionsJson(want[f].result, want[f].file, want[f].fingerprint));
        EXPECT_EQ(got[f]["file"], want[f].file.string());
        // Each entry's bankrolls part equals the library's JSON for that file.
        EXPECT_EQ(got[f]["bankrolls"], expected) << f;
    }
    // Without --bankroll the bankroll-only options are refused, and so is a bankroll of 0.
    for (const std::string line : {"--stats --target 80", "--stats --max-games 3", "--stats --bankroll 0"}) {
        const ToolRun refused =
            quintaro::testing::runProgram(QUINTARO_BACKTEST_TOOL, line + " \"" + folder + "\"", dir);
        // A refusal is status 2 with nothing on stdout.
        EXPECT_EQ(refused.status, 2) << line << "\n" << refused.err;
        EXPECT_TRUE(refused.out.empty()) << line;
    }
}

TEST(BankrollTool, ArgumentErrorsEndWithStatus2BeforeAnythingIsPlayed)
{
    TempDir dir;
    // A two-spin record for the cases that need --spins.
    writeBytes(dir / "p.txt", "1\n2\n");
    const std::string folder = dir.path().string();
    // Never created: each case fails in argument checking, before any output is opened.
    const std::string csv = (dir / "s.csv").string();
    // Each case pairs an argument line with a piece of the message it must produce.
    const struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"--bankroll", "--bankroll vuole un valore"},
        {"--bankroll 0", "non è un numero intero da 1"},
        {"--bankroll 1000,,2000", "un capitale vuoto"},
        {"--bankroll 5000:1000:1000", "all'indietro"},
        {"--bankroll 1:100000:1", "più di 1000 capitali"},
        {"--bankroll 3000 --target 0", "--target vuole un numero intero maggiore di 0"},
        {"--bankroll 3000 --max-games 1000001", "--max-games vuole un numero intero da 1 a 1000000"},
        {"--bankroll 3000 --sessions -4", "--sessions vuole"},
        {"--target 500", "--target vale solo con --bankroll"},
        {"--sessions-csv " + csv, "--sessions-csv vale solo con --bankroll"},
        {"--replay-session 3 --seed 1", "--replay-session vale solo con --bankroll"},
        {"--bankroll 3000 --vary stop-win=10,20", "--bankroll non va con --vary"},
        {"--bankroll 3000 --cells-csv " + csv, "--bankroll non va con --vary"},
        {"--bankroll 3000 --replay 2 --seed 1", "--bankroll e --replay"},
        {"--bankroll 3000 --games 10", "--bankroll e --games"},
        {"--bankroll 3000 --games-csv " + csv, "--bankroll e --games-csv"},
        {"--bankroll 3000 --sessions 10 --spins " + (dir / "p.txt").string(), "--sessions e --spins"},
        {"--bankroll 3000 --replay-session 2 --seed 1 --spins " + (dir / "p.txt").string(),
         "--replay-session e --spins"},
        {"--bankroll 3000 --random-permanences 5", "--random-permanences vale solo con --bankroll e --spins"},
        {"--random-permanences 5", "--random-permanences vale solo con --bankroll"},
        {"--bankroll 3000 --spins " + (dir / "p.txt").string() + " --sessions-csv " + (dir / "p.txt").string(),
         "--sessions-csv è il file di boules"},
        {"--bankroll 3000 --random-permanences x --spins " + (dir / "p.txt").string(), "da 0 a 100000"},
        {"--bankroll 3000 --random-permanences 100001 --spins " + (dir / "p.txt").string(), "da 0 a 100000"},
        {"--bankroll 3000 --sessions-csv " + folder, "è una cartella"},
        {"--bankroll 3000 --replay-session 2", "vuole il seme delle sessioni"},
        {"--bankroll 3000,4000 --replay-session 2 --seed 1", "un capitale solo"},
        {"--bankroll 3000 --replay-session 2 --seed 1 --json", "--replay-session non va con"},
        {"--bankroll 3000 --replay-session 11 --sessions 10 --seed 1", "la sessione non c'è"},
        {"--bankroll 3000 --risk medio", "--risk vuole alto o basso"},
        {"--bankroll 3000 --seed x", "--seed vuole"},
    };
    // Every case: status 2, its message and the usage line on stderr, and nothing on stdout.
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.arguments, dir);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find("uso: quintaro-simulate"), std::string::npos) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
    // Even the --sessions-csv cases open no file before the arguments are checked.
    EXPECT_FALSE(fs::exists(dir / "s.csv"));
}

TEST(BankrollTool, JsonCsvAndReplayTellTheSameSessions)
{
    TempDir dir;
    const std::string csv = (dir / "s.csv").string();
    // 200 sessions of at most 30 games under two bankrolls, with a stop-loss passed through to the
    // rules.
    const std::string options =
        "--bankroll 800,3000 --target 400 --max-games 30 --sessions 200 --seed 9 --stop-loss 700";
    // JSON on stdout and the per-session CSV from one run on three threads.
    const ToolRun run = runTool(options + " --json --threads 3 --sessions-csv " + csv, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json all = nlohmann::json::parse(run.out);
    // One object a bankroll, in the order given.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["bankroll"], 800);
    EXPECT_EQ(all[1]["bankroll"], 3000);
    // Every object repeats the request's figures.
    for (const nlohmann::json& b : all) {
        EXPECT_EQ(b["target"], 400);
        EXPECT_EQ(b["max_games"], 30);
        EXPECT_EQ(b["sessions"], 200);
        EXPECT_EQ(b["seed"], 9);
        EXPECT_EQ(b["parameters"]["stop_loss"], 700);
        std::uint64_t counted = 0;
        for (const char* o : {"rovinata", "obiettivo", "limite"}) {
            const nlohmann::json& f = b["outcomes"][o];
            counted += f["count"].get<std::uint64_t>();
            // Each outcome's share lies within its own interval.
            EXPECT_LE(f["low"].get<double>(), f["share"].get<double>()) << o;
            EXPECT_GE(f["high"].get<double>(), f["share"].get<double>()) << o;
        }
        // The three outcomes account for all 200 sessions.
        EXPECT_EQ(counted, 200u);
        for (const char* key : {"games", "spins"})
            for (const char* k : {"mean", "median", "p90", "p99", "max"}) EXPECT_TRUE(b[key].contains(k)) << key << k;
        for (const char* k : {"median", "p90", "p99", "worst"}) EXPECT_TRUE(b["lowest_money"].contains(k)) << k;
        EXPECT_TRUE(b["final_money"].contains("low"));
        // The exact result per chip the JSON reports is -1/37.
        EXPECT_EQ(b["result_per_chip"]["exact"].get<double>(), -1.0 / 37);
    }
    // The larger bankroll is ruined less often on the same sessions.
    EXPECT_GT(all[0]["outcomes"]["rovinata"]["count"].get<int>(), all[1]["outcomes"]["rovinata"]["count"].get<int>());
    // Every object holds the same brackets, one a risk, read from the intervals beside them.
    for (const nlohmann::json& b : all) EXPECT_EQ(b["bankroll_for_risk"], all[0]["bankroll_for_risk"]);
    // Two risks, each with its own bracket.
    ASSERT_EQ(all[0]["bankroll_for_risk"].size(), 2u);
    // The bracket is read again from the intervals: above is the first bankroll whose upper end is
    // under the risk, below the last one before that whose lower end is over it.
    for (const nlohmann::json& risk : all[0]["bankroll_for_risk"]) {
        const double share = risk["risk"].get<double>();
        nlohmann::json above = nullptr, below = nullptr;
        for (const nlohmann::json& b : all) {
            const nlohmann::json& ruin = b["outcomes"]["rovinata"];
            if (above.is_null() && ruin["high"].get<double>() < share) above = b["bankroll"];
            if (above.is_null() && ruin["low"].get<double>() > share) below = b["bankroll"];
        }
        EXPECT_EQ(risk["above"], above) << share;
        EXPECT_EQ(risk["below"], below) << share;
        // tried_larger holds when an above was found; tried_smaller holds unless above is the
        // first bankroll, which includes the case where no above was found.
        EXPECT_EQ(risk["tried_larger"], !above.is_null()) << share;
        EXPECT_EQ(risk["tried_smaller"], above != all[0]["bankroll"]) << share;
    }

    // The header, with CRLF line ends.
    const std::string lines = readBytes(csv);
    ASSERT_EQ(
        lines.rfind("Sessione;Capitale;Esito;Partite;Boules;Capitale finale;Capitale minimo;Pezzi puntati\r\n", 0), 0u);
    std::istringstream rows(lines);
    std::string row;
    std::getline(rows, row);
    std::vector<std::string> seventh;
    std::int64_t staked3000 = 0;
    // After the header, rows alternate 800 and 3000 for each session, so odd i are the 3000 rows;
    // their last field, chips staked, must sum to that object's chips_staked.
    for (int i = 0; std::getline(rows, row); ++i) {
        ASSERT_EQ(row.back(), '\r');
        // Session 7's two rows, 800 first, then 3000.
        if (row.rfind("7;", 0) == 0) seventh.push_back(row);
        if (i % 2 == 1) staked3000 += std::stoll(row.substr(row.find_last_of(';') + 1));
    }
    EXPECT_EQ(staked3000, all[1]["chips_staked"].get<std::int64_t>());
    ASSERT_EQ(seventh.size(), 2u);

    // Session 7 under 3000, replayed alone: its last money is its CSV line's final money.
    const ToolRun replay = runTool(
        "--bankroll 3000 --target 400 --max-games 30 --sessions 200 --seed 9 --stop-loss 700 --replay-session 7", dir);
    ASSERT_EQ(replay.status, 0) << replay.err;
    // The replay is a CSV of money per game, beginning with game 0 at the bankroll.
    ASSERT_EQ(replay.out.rfind("Partita;Capitale\r\n0;3000\r\n", 0), 0u) << replay.out;
    std::istringstream cells(seventh[1]);
    std::vector<std::string> field;
    for (std::string f; std::getline(cells, f, ';');) field.push_back(f);
    // By the header, field 3 is the games and field 5 the final money.
    const std::string games = field[3], finalMoney = field[5];
    // The line of the last game carries the CSV row's final money.
    EXPECT_NE(replay.out.find("\r\n" + games + ";" + finalMoney + "\r\n"), std::string::npos) << replay.out;
    // stderr names session 7 and its outcome, field 2 of the row.
    EXPECT_NE(replay.err.find("sessione 7: " + field[2]), std::string::npos) << replay.err;

    // A session of one game says so in the singular.
    const ToolRun single = runTool("--bankroll 3000 --max-games 1 --sessions 2 --seed 9 --replay-session 1", dir);
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_NE(single.err.find(", 1 partita, "), std::string::npos) << single.err;

    // The text table: one line a bankroll, the same on one thread.
    const ToolRun text = runTool(options + " --threads 1", dir);
    ASSERT_EQ(text.status, 0);
    const ToolRun text2 = runTool(options + " --threads 2", dir);
    // The text must not depend on the thread count.
    EXPECT_EQ(text.out, text2.out);
    // The bankroll is right-aligned in 12 characters: 9 spaces before 800, 8 before 3000.
    EXPECT_NE(text.out.find("\n         800 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n        3000 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Capitale per un rischio di rovina sotto il 5 %"), std::string::npos);
}

// The shipped online table, its header line taken off, as the README's example plays it.
TEST(BankrollTool, SessionsOnARecordTellItsSourceSessionsAndPercentile)
{
    TempDir dir;
    // The recorded spins shipped with the tests, whose first line is a header.
    const std::string whole = readBytes(fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv");
    // Drops everything up to and including the first newline.
    const std::string body = whole.substr(whole.find('\n') + 1);
    writeBytes(dir / "table.csv", body);
    const std::string record = (dir / "table.csv").string();
    const std::string csv = (dir / "s.csv").string();
    // Sessions on the record itself, plus 40 random permanences seeded 1.
    const std::string options = "--bankroll 100,500,3000 --spins " + record + " --random-permanences 40 --seed 1";
    const ToolRun run = runTool(options + " --json --sessions-csv " + csv, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json all = nlohmann::json::parse(run.out);
    ASSERT_EQ(all.size(), 3u);
    std::size_t csvRows = 0;
    for (const nlohmann::json& b : all) {
        // The source: 4462 spins and a fingerprint whose size is the bytes written.
        EXPECT_EQ(b["source"]["spins"], 4462);
        EXPECT_EQ(b["source"]["fingerprint"]["size"], body.size());
        EXPECT_EQ(b["parameters"]["source"], "permanenza");
        std::uint64_t counted = 0;
        for (const char* o : {"rovinata", "obiettivo", "limite"})
            counted += b["outcomes"][o]["count"].get<std::uint64_t>();
        // On a record the sessions played depend on the bankroll, so the outcomes are summed
        // against sessions_played.
        EXPECT_EQ(counted, b["sessions_played"].get<std::uint64_t>());
        EXPECT_EQ(b["random"]["count"], 40);
        EXPECT_EQ(b["random"]["seed"], 1);
        // One CSV row per finished session, plus one when an unfinished session is reported.
        csvRows += counted + (b["unfinished"].is_null() ? 0 : 1);
    }
    // The smallest bankroll plays the most sessions and is ruined the most.
    EXPECT_GE(all[0]["sessions_played"].get<int>(), all[2]["sessions_played"].get<int>());
    EXPECT_GE(all[0]["outcomes"]["rovinata"]["count"].get<int>(), all[2]["outcomes"]["rovinata"]["count"].get<int>());
    std::istringstream rows(readBytes(csv));
    std::string row;
    std::size_t lines = 0;
    while (std::getline(rows, row)) ++lines;
    // One more line for the header.
    EXPECT_EQ(lines, csvRows + 1);

    const ToolRun table = runTool(options, dir);
    ASSERT_EQ(table.status, 0) << table.err;
    // The text names the record's spin count and a percentile.
    EXPECT_NE(table.out.find("4462 boules"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("percentile"), std::string::npos) << table.out;

    const ToolRun header = runTool(
        "--bankroll 100 --spins " + (fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv").string(), dir);
    EXPECT_EQ(header.status, 1);
    EXPECT_NE(header.err.find("riga 1"), std::string::npos) << header.err;
}

TEST(BankrollTool, CtrlCPrintsTheTableOfTheFirstWholeSessions)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX spawn and kill; a console's Ctrl+C cannot be sent to a program under Wine here";
#else
    // Two runs: one with 2,000,000,000 sessions that cannot finish in time, one whose single game
    // has stops and a spin limit so high that it keeps playing.
    const struct {
        std::vector<std::string> args;
        std::uint64_t sessions;
    } runs[] = {
        {{"--bankroll", "2000,50000", "--sessions", "2000000000", "--seed", "1", "--json", "--threads", "2"},
         2000000000},
        // One game that never ends: the stop must not wait for the end of the session.
        {{"--bankroll", "1000000000", "--stop-win", "2000000000", "--stop-loss", "2000000000", "--max-spins",
          "2000000000", "--max-games", "1", "--sessions", "3", "--seed", "1", "--json", "--threads", "1"},
         3},
    };
    for (const auto& run : runs) {
        TempDir dir;
        const std::string out = (dir / "out").string(), err = (dir / "err").string();
        // stdout and stderr go to files that are read after the exit.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // SIGINT is reset to its default action in the child, so an ignored SIGINT inherited from
        // the test runner cannot keep the signal from the tool.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<std::string> args = run.args;
        // argv[0] is the tool's path, used both as the program to spawn and as its first argument.
        args.insert(args.begin(), QUINTARO_SIMULATE_TOOL);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // Half a second for the tool to start playing before the interrupt.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto interrupted = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
        int raw = 0;
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        // The stop must come within 5 seconds, even in the middle of a game.
        EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5)) << run.args[1];
        // The tool must exit by itself rather than be killed by the signal.
        ASSERT_TRUE(WIFEXITED(raw)) << readBytes(err);
        // 130 is 128 plus 2, the number of SIGINT.
        EXPECT_EQ(WEXITSTATUS(raw), 130);
        const nlohmann::json all = nlohmann::json::parse(readBytes(out));
        // The sessions reported must be fewer than asked, the same count in every object, each
        // marked interrupted.
        const std::uint64_t sessions = all[0]["sessions"].get<std::uint64_t>();
        EXPECT_LT(sessions, run.sessions);
        for (const nlohmann::json& b : all) {
            EXPECT_EQ(b["interrupted"], true);
            EXPECT_EQ(b["sessions"], sessions);
        }
    }
#endif
}

}  // namespace
