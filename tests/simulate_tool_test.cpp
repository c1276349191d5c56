#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "test_files.h"

using quintaro::testing::readBytes;
using quintaro::testing::TempDir;
using quintaro::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun runTool(const std::string& arguments, const TempDir& dir)
{
    const fs::path out = dir / "tool.out", err = dir / "tool.err";
#ifdef _WIN32
    // cmd.exe runs it: the tool's path with backslashes, and NUL for no input.
    const std::string command = fs::path(QUINTARO_SIMULATE_TOOL).make_preferred().string() + " " + arguments + " >" +
                                out.string() + " 2>" + err.string() + " <NUL";
    const int status = std::system(command.c_str());
#else
    const std::string command = std::string(QUINTARO_SIMULATE_TOOL) + " " + arguments + " >" + out.string() +
                                " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    return {status, readBytes(out), readBytes(err)};
}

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

TEST(SimulateTool, OptionsReachTheGames)
{
    TempDir dir;
    const fs::path csv = dir / "partite.csv";
    const ToolRun run = runTool("--games 40 --seed 3 --max-spins 30 --stop-win 20 --stop-loss 10 --max-stake 2 "
                                "--json --games-csv " + csv.string(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["parameters"]["max_spins"], 30);
    EXPECT_EQ(json["parameters"]["stop_win"], 20);
    EXPECT_EQ(json["parameters"]["stop_loss"], 10);
    EXPECT_EQ(json["parameters"]["max_stake"], 2);
    EXPECT_LE(json["spins"]["max"].get<int>(), 30);
    const std::string lines = readBytes(csv);
    ASSERT_EQ(lines.rfind("Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati\r\n", 0), 0u);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) ++count;
    EXPECT_EQ(count, 41u);
    EXPECT_NE(lines.find("\r\n40;"), std::string::npos);
}

TEST(SimulateTool, GamesFromASpinFile)
{
    TempDir dir;
    writeBytes(dir / "p.txt", "7\r\n7\r\n12\r\n7\r\n5\r\n5\r\n1\r\n");
    const ToolRun run = runTool("--spins " + (dir / "p.txt").string() + " --stop-win 30 --stop-loss 3 --games-csv " +
                                    (dir / "g.csv").string(), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Boules dal file "), std::string::npos);
    EXPECT_EQ(readBytes(dir / "g.csv"),
              "Partita;Esito;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata;Pezzi puntati\r\n"
              "1;vinta;4;34;-1;34;1;2\r\n2;limite;3;-1;-1;0;1;1\r\n");
}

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

    const ToolRun help = runTool("--help", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--games ", "--max-spins", "--stop-win", "--stop-loss", "--max-stake", "--risk",
                               "--seed", "--threads", "--spins", "--json", "--games-csv", "Uscita:"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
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
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << readBytes(err);
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const nlohmann::json json = nlohmann::json::parse(readBytes(out));
    EXPECT_EQ(json["interrupted"], true);
    EXPECT_LT(json["games"].get<std::uint64_t>(), 2000000000u);
    std::uint64_t counted = 0;
    for (const char* outcome : {"vinta", "persa", "limite"}) counted += json["outcomes"][outcome]["count"].get<std::uint64_t>();
    EXPECT_EQ(counted, json["games"].get<std::uint64_t>());
#endif
}

}  // namespace
