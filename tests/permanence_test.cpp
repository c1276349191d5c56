// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <stop_token>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "analysis/backtest.h"
#include "analysis/lanes.h"
#include "analysis/permanence.h"
#include "analysis/permanencereport.h"
#include "analysis/spinstream.h"
#include "engine/attack.h"
#include "files/spinfolder.h"
#include "files/spinlist.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::analysis;
using quintaro::testing::readBytes;
using quintaro::testing::TempDir;
using quintaro::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

RecordStats statsOf(const std::vector<int>& spins)
{
    RecordCounter counter;
    std::vector<std::uint8_t> bytes(spins.begin(), spins.end());
    counter.add(bytes.data(), bytes.size());
    return counter.finish();
}

std::string spinList(const std::vector<int>& spins)
{
    std::string text;
    for (const int n : spins) text += std::to_string(n) + "\r\n";
    return text;
}

// The chi-square of counts against n/37 each, worked out the long way.
double chiSquareByHand(const std::array<std::int64_t, kNumbers>& counts, double spins)
{
    double sum = 0;
    for (const std::int64_t c : counts)
        sum += (static_cast<double>(c) - spins / 37) * (static_cast<double>(c) - spins / 37) / (spins / 37);
    return sum;
}

// The chance of a run of length misses among trials, by trying every sequence of hits and misses.
double runProbabilityByEnumeration(int trials, int length, double miss)
{
    double total = 0;
    for (unsigned mask = 0; mask < (1u << trials); ++mask) {  // bit set: a miss
        double chance = 1;
        int run = 0, longest = 0;
        for (int t = 0; t < trials; ++t) {
            const bool missed = (mask >> t) & 1u;
            chance *= missed ? miss : 1 - miss;
            run = missed ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= length) total += chance;
    }
    return total;
}

// The chance of a run of length misses (36/37 each) in trials, one trial at a time:
// b[k] = b[k-1] + (1/37)(36/37)^length (1 - b[k-length-1]).
double plainRecursion(std::int64_t trials, std::int64_t length)
{
    if (length > trials) return 0;
    const double tail = std::pow(36.0 / 37, static_cast<double>(length));
    std::vector<double> b(static_cast<std::size_t>(trials) + 1, 0.0);
    b[static_cast<std::size_t>(length)] = tail;
    for (std::int64_t k = length + 1; k <= trials; ++k) {
        const double before = k - length - 1 >= 0 ? b[static_cast<std::size_t>(k - length - 1)] : 0.0;
        b[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k - 1)] + tail / 37 * (1 - before);
    }
    return b[static_cast<std::size_t>(trials)];
}

}  // namespace

TEST(PermanenceStats, HandWorkedRecord)
{
    // 0 0 5 5 5 17: repeats at the second 0 and the second and third 5.
    const RecordStats s = statsOf({0, 0, 5, 5, 5, 17});
    EXPECT_EQ(s.spins, 6);
    EXPECT_EQ(s.counts[0], 2);
    EXPECT_EQ(s.counts[5], 3);
    EXPECT_EQ(s.counts[17], 1);
    EXPECT_EQ(s.counts[1], 0);
    EXPECT_EQ(s.zeros(), 2);
    EXPECT_DOUBLE_EQ(*s.zeroShare(), 2.0 / 6);
    // sum c^2 / E - n with E = 6/37: 14 * 37 / 6 - 6.
    EXPECT_NEAR(*s.chiSquare, 14.0 * 37 / 6 - 6, 1e-9);
    EXPECT_EQ(s.pairs, 5);
    EXPECT_EQ(s.repeats, 3);
    EXPECT_DOUBLE_EQ(s.repeatsExpected, 5.0 / 37);
    EXPECT_NEAR(*s.repeatsZ, (3 - 5.0 / 37) / std::sqrt(5 * (1.0 / 37) * (36.0 / 37)), 1e-12);
    // The 0 is missing only after its last spin (4), the 5 before its first (2),
    // the 17 before its first (5); a number never out is missing all 6 spins.
    EXPECT_EQ(s.longestAbsence[0], 4);
    EXPECT_EQ(s.longestAbsence[5], 2);
    EXPECT_EQ(s.longestAbsence[17], 5);
    EXPECT_EQ(s.longestAbsence[36], 6);
    EXPECT_EQ(s.longestNumber, 1);  // the lowest of those missing all along
    EXPECT_EQ(s.longestSpins, 6);
    EXPECT_DOUBLE_EQ(*s.longestOneNumberP, std::pow(36.0 / 37, 6));
    EXPECT_EQ(s.longestColourRun, 3);  // 5 5 5, red; the zeros belong to no colour
    EXPECT_EQ(s.longestColour, analysis::Colour::Red);
}

TEST(PermanenceStats, TableOfEdgeCases)
{
    std::vector<int> wheel;
    for (int n = 0; n < 37; ++n) wheel.push_back(n);
    struct Case {
        const char* name;
        std::vector<int> spins;
        std::int64_t repeats;
        std::optional<double> chi;
        int longestNumber;
        std::int64_t longestSpins;
        std::int64_t colourRun;
    };
    const std::vector<Case> cases = {
        // Each number once: perfectly even, no repeat, each missing at most 36 spins
        // in a row; 10 11, 18 19 and 28 29 are the runs of a colour.
        {"no repeats", wheel, 0, 0.0, 0, 36, 2},
        {"all repeats", std::vector<int>(10, 7), 9, 10.0 * 37 - 10, 0, 10, 10},
        {"one number only, zero", std::vector<int>(5, 0), 4, 5.0 * 37 - 5, 1, 5, 0},
        // One spin: 36 numbers missing it, chi-square (1 - 1/37)^2 * 37 + 36 / 37 = 36.
        {"a file of one spin", {3}, 0, 36.0, 0, 1, 1},
        {"an empty file", {}, 0, std::nullopt, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordStats s = statsOf(c.spins);
        EXPECT_EQ(s.spins, static_cast<std::int64_t>(c.spins.size()));
        EXPECT_EQ(s.repeats, c.repeats);
        ASSERT_EQ(s.chiSquare.has_value(), c.chi.has_value());
        if (c.chi) {
            EXPECT_NEAR(*s.chiSquare, *c.chi, 1e-9);
            EXPECT_NEAR(*s.chiSquare, chiSquareByHand(s.counts, static_cast<double>(s.spins)), 1e-9);
        }
        EXPECT_EQ(s.longestNumber, c.longestNumber);
        EXPECT_EQ(s.longestSpins, c.longestSpins);
        EXPECT_EQ(s.longestColourRun, c.colourRun);
        // A z needs a pair of spins.
        EXPECT_EQ(s.repeatsZ.has_value(), c.spins.size() >= 2);
        EXPECT_EQ(s.zeroShare().has_value(), !c.spins.empty());
    }
}

TEST(PermanenceStats, RunsOfSpinsAddUpToTheWholeRecord)
{
    std::vector<std::uint8_t> spins;
    for (int i = 0; i < 1000; ++i) spins.push_back(static_cast<std::uint8_t>((i * i + 3 * (i / 7)) % 37));
    RecordCounter whole, pieces;
    whole.add(spins.data(), spins.size());
    for (std::size_t at = 0; at < spins.size(); at += 13)
        pieces.add(spins.data() + at, std::min<std::size_t>(13, spins.size() - at));
    const RecordStats a = whole.finish(), b = pieces.finish();
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_EQ(a.repeats, b.repeats);
    EXPECT_EQ(a.longestAbsence, b.longestAbsence);
    EXPECT_EQ(a.longestColourRun, b.longestColourRun);
}

TEST(PermanenceStats, PooledRecordsKeepRepeatsAndAbsencesInsideEachRecord)
{
    // The first ends with 5 and the second starts with it: no repeat across the files.
    const RecordStats a = statsOf({1, 2, 5}), b = statsOf({5, 9, 9, 9});
    const std::vector<RecordStats> both = {a, b};
    const RecordStats all = pool(both);
    EXPECT_EQ(all.spins, 7);
    EXPECT_EQ(all.repeats, 2);
    EXPECT_EQ(all.pairs, 2 + 3);
    EXPECT_DOUBLE_EQ(all.repeatsExpected, 5.0 / 37);
    EXPECT_EQ(all.counts[5], 2);
    EXPECT_EQ(all.counts[9], 3);
    // The 9: missing the whole first record (3), and 1 before its first in the second.
    EXPECT_EQ(all.longestAbsence[9], 3);
    EXPECT_EQ(all.longestAbsence[0], 4);
    EXPECT_EQ(all.longestSpins, 4);
    // A 4-spin absence of the number comes up only in the second record.
    EXPECT_DOUBLE_EQ(*all.longestOneNumberP, std::pow(36.0 / 37, 4));
    EXPECT_EQ(all.longestColourRun, 4);  // 5 9 9 9, all red
    EXPECT_EQ(all.longestColour, analysis::Colour::Red);
}

TEST(PermanenceStats, PValuesMatchKnownValuesOfTheDistributions)
{
    // Tables of the chi-square with 36 degrees of freedom: the 95th and 99th percentiles, the median.
    EXPECT_NEAR(chiSquareUpperP(50.998, 36), 0.05, 1e-4);
    EXPECT_NEAR(chiSquareUpperP(58.619, 36), 0.01, 1e-4);
    EXPECT_NEAR(chiSquareUpperP(35.336, 36), 0.5, 1e-3);
    EXPECT_DOUBLE_EQ(chiSquareUpperP(0, 36), 1.0);
    // With 2 degrees of freedom the upper tail is exp(-x/2).
    EXPECT_NEAR(chiSquareUpperP(3, 2), std::exp(-1.5), 1e-12);
    EXPECT_NEAR(twoSidedNormalP(1.959964), 0.05, 1e-6);
    EXPECT_NEAR(twoSidedNormalP(-2.575829), 0.01, 1e-6);
    EXPECT_DOUBLE_EQ(twoSidedNormalP(0), 1.0);
}

TEST(PermanenceStats, RunProbabilityIsExact)
{
    for (const double miss : {36.0 / 37, 0.5, 0.2}) {
        for (int trials = 1; trials <= 12; ++trials) {
            for (int length = 1; length <= trials; ++length) {
                EXPECT_NEAR(runProbability(trials, length, miss), runProbabilityByEnumeration(trials, length, miss),
                            1e-12)
                    << miss << " " << trials << " " << length;
            }
        }
    }
    // Large counts against the plain recursion, one trial at a time: the closed form
    // (where at most one run is expected) and the four-trial steps (elsewhere) alike.
    for (const std::int64_t trials : {10, 100, 1000, 4462, 50000}) {
        for (std::int64_t length = 1; length <= trials; length += std::max<std::int64_t>(1, trials / 97)) {
            const double chance = runProbability(trials, length), reference = plainRecursion(trials, length);
            EXPECT_NEAR(chance, reference, 1e-9 * reference + 1e-14) << trials << " " << length;
        }
    }
    // Several counts in one pass, in any order, the too short ones included.
    const std::vector<std::int64_t> trials = {40, 3, 12, 40, 7};
    const std::vector<double> chances = runProbabilities(trials, 5);
    ASSERT_EQ(chances.size(), trials.size());
    for (std::size_t i = 0; i < trials.size(); ++i) EXPECT_DOUBLE_EQ(chances[i], runProbability(trials[i], 5)) << i;
    EXPECT_EQ(chances[1], 0.0);
    EXPECT_EQ(runProbability(10, 0), 1.0);
    EXPECT_EQ(runProbability(10, 11), 0.0);
    EXPECT_DOUBLE_EQ(runProbability(10, 10), std::pow(36.0 / 37, 10));
    // A number missing 200 spins in a row in 4,462: a few per cent, not a rarity.
    const double p = runProbability(4462, 200);
    EXPECT_GT(p, 0.3);
    EXPECT_LT(p, 0.6);
    // Tiny chances keep their digits: the recursion only adds.
    EXPECT_GT(runProbability(1000, 900), 0.0);
    EXPECT_NEAR(runProbability(1000, 900) / std::pow(36.0 / 37, 900), 1 + 100.0 / 37, 1e-9);
}

TEST(PermanenceStats, PercentileRanksAndTails)
{
    EXPECT_DOUBLE_EQ(*percentileRank<std::int64_t>({1, 2, 3, 4}, 3), 62.5);
    EXPECT_DOUBLE_EQ(*percentileRank<std::int64_t>({1, 2, 3, 4}, 0), 0.0);
    EXPECT_DOUBLE_EQ(*percentileRank<std::int64_t>({5, 5, 5, 5}, 5), 50.0);
    EXPECT_FALSE(percentileRank<std::int64_t>({}, 3));
    EXPECT_EQ(tailWords(2.4), "nella coda bassa");
    EXPECT_EQ(tailWords(2.5), "ordinario");
    EXPECT_EQ(tailWords(97.5), "ordinario");
    EXPECT_EQ(tailWords(97.6), "nella coda alta");
}

class PermanenceRun : public ::testing::Test {
protected:
    TempDir dir;
    fs::path folder = dir / "permanenze";
    void SetUp() override { fs::create_directories(folder); }
    void writeRecord(const std::string& name, const std::vector<int>& spins)
    {
        writeBytes(folder / name, spinList(spins));
    }
    std::vector<int> pseudoRandom(int count, unsigned start)
    {
        std::vector<int> spins;
        unsigned x = start;
        for (int i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            spins.push_back(static_cast<int>((x >> 16) % 37));
        }
        return spins;
    }
};

TEST_F(PermanenceRun, TheSameBytesForOneTwoAndThreeThreads)
{
    writeRecord("a.txt", pseudoRandom(3000, 1));
    writeRecord("b.txt", pseudoRandom(500, 2));
    writeRecord("c.txt", pseudoRandom(1, 3));
    PermanenceRequest request;
    request.files = listSpinFiles(folder);
    request.randomRecords = 60;
    request.seed = 4242;
    request.threads = 1;
    const std::string one = permanenceJson(analysePermanence(request));
    for (const unsigned threads : {2u, 3u}) {
        request.threads = threads;
        EXPECT_EQ(permanenceJson(analysePermanence(request)), one) << threads;
    }
    request.seed = 4243;
    EXPECT_NE(permanenceJson(analysePermanence(request)), one);
}

// The random records in the vector lanes or in the scalar engine: the same report, byte for byte.
TEST_F(PermanenceRun, TheSameBytesWithEveryEngine)
{
    const int lengths[] = {1, 2, 36, 37, 50'000};
    for (const int length : lengths) writeRecord(std::to_string(length) + ".txt", pseudoRandom(length, 11));
    PermanenceRequest request;
    request.files = listSpinFiles(folder);
    request.randomRecords = 45;
    request.seed = 31;
    const Engine before = currentEngine();
    for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        request.settings.risk = risk;
        chooseEngine(Engine::Scalar);
        request.threads = 1;
        const std::string scalar = permanenceJson(analysePermanence(request));
        for (const Engine engine : availableEngines()) {
            chooseEngine(engine);
            for (const unsigned threads : {1u, 3u}) {
                request.threads = threads;
                EXPECT_EQ(permanenceJson(analysePermanence(request)), scalar)
                    << engineName(engine) << ", " << threads << " threads";
            }
        }
    }
    chooseEngine(before);
}

TEST_F(PermanenceRun, EachRandomRecordHasItsOwnStream)
{
    writeRecord("a.txt", pseudoRandom(2000, 5));
    PermanenceRequest request;
    request.files = {folder / "a.txt"};
    request.randomRecords = 40;
    request.seed = 9;
    const PermanenceReport fewer = analysePermanence(request);
    // The random records of the first file do not depend on the files after it.
    writeRecord("b.txt", pseudoRandom(700, 6));
    request.files = listSpinFiles(folder);
    const PermanenceReport more = analysePermanence(request);
    EXPECT_EQ(more.files[0].method.finalCassa, fewer.files[0].method.finalCassa);
    EXPECT_EQ(more.files[0].method.longestAbsence, fewer.files[0].method.longestAbsence);
    // Random records of the same length differ from one another.
    const std::vector<std::int64_t>& finals = fewer.files[0].method.finalCassa;
    EXPECT_GT(std::set<std::int64_t>(finals.begin(), finals.end()).size(), 5u);
    // All together: random record r of the folder is random record r of each file.
    const MethodComparison& all = more.all.method;
    ASSERT_EQ(all.finalCassa.size(), 40u);
    for (std::size_t r = 0; r < 40; ++r) {
        EXPECT_EQ(all.finalCassa[r], more.files[0].method.finalCassa[r] + more.files[1].method.finalCassa[r]);
        EXPECT_EQ(all.lowestCassa[r],
                  std::min(more.files[0].method.lowestCassa[r], more.files[1].method.lowestCassa[r]));
    }
}

TEST_F(PermanenceRun, TheMethodsFiguresAreTheBacktests)
{
    const fs::path real = fs::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv";
    ASSERT_TRUE(fs::exists(real)) << real;
    const std::string published = readBytes(real);
    writeBytes(folder / "online.csv", published.substr(published.find('\n') + 1));
    writeRecord("z.txt", pseudoRandom(20000, 8));
    for (const RiskMode risk : {RiskMode::Basso, RiskMode::Alto}) {
        AttackEngine engine;
        engine.riskMode = risk;
        engine.stakeCap = 16;
        std::string report;
        writeBacktestReport(engine, listSpinFiles(folder), [&](std::string_view text) { report += text; }, {});
        PermanenceRequest request;
        request.files = listSpinFiles(folder);
        request.settings = engine.settings();
        request.randomRecords = 5;
        const PermanenceReport stats = analysePermanence(request);
        std::string lines = "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\n";
        for (const RecordReport& file : stats.files) {
            const GameFigures& f = file.method.record;
            lines += file.file.filename().string() + ";" + std::to_string(f.spins) + ";" +
                     std::to_string(f.finalCassa) + ";" + std::to_string(f.lowestCassa) + ";" +
                     std::to_string(f.highestCassa) + ";" + std::to_string(f.highestStake) + "\r\n";
        }
        EXPECT_EQ(lines, report);
        EXPECT_EQ(stats.files[0].stats.spins, 4462);
        EXPECT_EQ(stats.all.method.record.finalCassa,
                  stats.files[0].method.record.finalCassa + stats.files[1].method.record.finalCassa);
    }
}

TEST_F(PermanenceRun, AFileThatIsNotASpinListGetsTheReadersMessage)
{
    writeRecord("a.txt", {1, 2, 3});
    writeBytes(folder / "b.txt", "4\r\n5\r\nsei\r\n");
    writeBytes(folder / "c.txt", "x\r\n");
    PermanenceRequest request;
    request.files = listSpinFiles(folder);
    request.randomRecords = 3;
    try {
        (void)analysePermanence(request);
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        // The first bad file in the back-test's order, as the back-test tells it.
        EXPECT_EQ(e.file().filename(), "b.txt");
        EXPECT_EQ(e.line(), 3u);
        AttackEngine engine;
        try {
            writeBacktestReport(engine, request.files, [](std::string_view) {}, {});
            FAIL() << "the back-test took it";
        } catch (const SpinLineError& backtest) {
            EXPECT_STREQ(e.what(), backtest.what());
        }
    }
}

TEST_F(PermanenceRun, AStopEndsTheWork)
{
    writeRecord("a.txt", pseudoRandom(50000, 1));
    PermanenceRequest request;
    request.files = {folder / "a.txt"};
    request.randomRecords = 100000;
    std::stop_source stop;
    EXPECT_THROW((void)analysePermanence(request, stop.get_token(),
                                         [&](double fraction) {
                                             if (fraction > 0.01) stop.request_stop();
                                         }),
                 PermanenceStopped);
}

// The tool, run as a user runs it.
namespace {
using quintaro::testing::ToolRun;

ToolRun runBacktest(const std::string& arguments, const TempDir& dir)
{
    return quintaro::testing::runProgram(QUINTARO_BACKTEST_TOOL, arguments, dir);
}
}  // namespace

TEST_F(PermanenceRun, ToolRefusesBadArguments)
{
    writeRecord("a.txt", {1, 2, 3});
    const std::string f = (folder / "a.txt").string();
    const std::string report = (dir / "report.txt").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--stats " + folder.string() + " " + report, "REPORT"},
        {"--stats --trace " + report + " " + folder.string(), "--trace"},
        {"--stats", "FILE"},
        {"--stats --random-permanences -1 " + f, "--random-permanences"},
        {"--stats --random-permanences 1000001 " + f, "--random-permanences"},
        {"--stats --random-permanences dieci " + f, "--random-permanences"},
        {"--stats --seed 18446744073709551616 " + f, "--seed"},
        {"--stats --seed -3 " + f, "--seed"},
        {"--stats --json=1 " + f, "--json"},
        {"--stats=1 " + f, "--stats"},
        {"--stats --risk medio " + f, "--risk"},
        {"--stats --max-stake 0 " + f, "--max-stake"},
        {"--stats --colori " + f, "--colori"},
    };
    for (const auto& [arguments, named] : cases) {
        const ToolRun run = runBacktest(arguments, dir);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find(named), std::string::npos) << arguments << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << arguments;
    }
    EXPECT_FALSE(fs::exists(report));
}

TEST_F(PermanenceRun, ToolPrintsTheReportAsTextAndJson)
{
    writeRecord("a.txt", {0, 0, 5, 5, 5, 17});
    writeRecord("b.txt", pseudoRandom(3000, 4));
    ToolRun text = runBacktest("--stats --seed 5 --random-permanences 30 --threads 2 " + folder.string(), dir);
    ASSERT_EQ(text.status, 0) << text.err;
    // Windows writes its text lines with CR LF.
    std::erase(text.out, '\r');
    EXPECT_NE(text.out.find("File a.txt\n  Boules: 6\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Tutti i file (2)"), std::string::npos);
    EXPECT_NE(text.out.find("Ripetizioni: 3 contro 0,1 attese"), std::string::npos);
    EXPECT_NE(text.out.find("Contro 30 permanenze casuali della stessa lunghezza (seme 5)"), std::string::npos);

    const ToolRun json = runBacktest("--stats --json --seed 5 --random-permanences 30 " + folder.string(), dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j["files"].size(), 2u);
    const nlohmann::json& a = j["files"][0];
    EXPECT_EQ(a["file"], "a.txt");
    EXPECT_EQ(a["spins"], 6);
    EXPECT_EQ(a["counts"].size(), 37u);
    EXPECT_EQ(a["counts"][5], 3);
    EXPECT_EQ(a["chi_square"]["df"], 36);
    EXPECT_EQ(a["zeros"]["count"], 2);
    EXPECT_EQ(a["repeats"]["count"], 3);
    EXPECT_EQ(a["longest_absence"]["number"], 1);
    EXPECT_EQ(a["longest_absence"]["spins"], 6);
    EXPECT_EQ(a["longest_absence_by_number"].size(), 37u);
    EXPECT_EQ(a["longest_absence_by_number"][17], 5);
    EXPECT_EQ(j["all"]["spins"], 3006);
    EXPECT_EQ(j["all"]["method"]["random"]["count"], 30);
    EXPECT_EQ(j["all"]["method"]["random"]["seed"], 5);
    for (const char* key : {"final_cassa_rank", "lowest_cassa_rank", "share_at_least_as_good"})
        EXPECT_TRUE(j["all"]["method"]["random"][key].is_number()) << key;
    // The plain back-test of the folder is untouched by the new mode.
    const ToolRun plain = runBacktest(folder.string(), dir);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.substr(0, 59), "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata");
    const auto& figures = a["method"]["figures"];
    EXPECT_NE(plain.out.find("a.txt;6;" + std::to_string(figures["final_cassa"].get<std::int64_t>()) + ";"),
              std::string::npos);

    // A file that is not a spin list: the readers' message, exit status 1.
    writeBytes(folder / "c.txt", "\xEF\xBB\xBFtimeseries\r\n1\r\n");
    const ToolRun bad = runBacktest("--stats " + (folder / "c.txt").string(), dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("c.txt: riga "), std::string::npos) << bad.err;
}

namespace {
// Spins from a stream of their own, apart from the report's random records.
std::vector<int> fairSpins(std::int64_t count, std::uint64_t stream)
{
    SpinStream random(777, stream);
    std::vector<int> spins;
    for (std::int64_t i = 0; i < count; ++i) spins.push_back(random.draw());
    return spins;
}

// Faults planted in a fair record: a number three times as likely, a number never out, or a
// share of the spins written down twice.
std::vector<int> plantedSpins(const std::string& fault, std::int64_t count, std::uint64_t stream)
{
    SpinStream random(991, stream);
    std::mt19937_64 coin(stream);
    const auto chance = [&] { return static_cast<double>(coin() >> 11) * 0x1p-53; };
    const double twice = fault == "repeats 30 %" ? 0.30 : fault == "repeats 3 %" ? 0.03 : 0.0;
    std::vector<int> spins;
    while (static_cast<std::int64_t>(spins.size()) < count) {
        int n = random.draw();
        if (fault == "heavy" && chance() < 2.0 / 37) n = 17;
        while (fault == "missing" && n == 5) n = random.draw();
        spins.push_back(n);
        if (static_cast<std::int64_t>(spins.size()) < count && chance() < twice) spins.push_back(n);
        // After a true repeat the number comes once more, half the time: repeats that pay.
        if (fault == "echo" && spins.size() >= 2 && static_cast<std::int64_t>(spins.size()) < count &&
            spins[spins.size() - 2] == n && chance() < 0.5)
            spins.push_back(n);
    }
    return spins;
}
}  // namespace

TEST(PermanenceStats, TheFarTailOfTheAbsenceKeepsItsDigits)
{
    // 200,000 spins going round the wheel, the 5 left out of one stretch: its absence is
    // the longest by far, and its chance for a number chosen in advance is tiny.
    for (const std::int64_t length : {1500, 2000}) {
        SCOPED_TRACE(length);
        std::vector<int> spins;
        int next = 0;
        while (spins.size() < 200000) {
            const bool stretch = spins.size() >= 1000 && spins.size() < 1000 + static_cast<std::size_t>(length);
            if (!(stretch && next == 5)) spins.push_back(next);
            next = (next + 1) % 37;
        }
        const RecordStats s = statsOf(spins);
        ASSERT_EQ(s.longestNumber, 5);
        ASSERT_GE(s.longestSpins, length);
        // The same chance by the plain recursion in long double, one trial at a time.
        const std::int64_t trials = s.spins, run = s.longestSpins;
        const long double miss = 36.0L / 37, tail = std::pow(miss, static_cast<long double>(run));
        std::vector<long double> b(static_cast<std::size_t>(trials) + 1, 0.0L);
        b[static_cast<std::size_t>(run)] = tail;
        for (std::int64_t k = run + 1; k <= trials; ++k)
            b[static_cast<std::size_t>(k)] =
                b[static_cast<std::size_t>(k - 1)] + tail / 37 * (1 - b[static_cast<std::size_t>(k - run - 1)]);
        const auto reference = static_cast<double>(b[static_cast<std::size_t>(trials)]);
        ASSERT_GT(reference, 0.0);
        EXPECT_LT(reference, 1e-13);
        EXPECT_NEAR(*s.longestOneNumberP / reference, 1.0, 1e-9) << *s.longestOneNumberP << " " << reference;
    }
}

TEST(PermanenceStats, RepeatsAndWhatFollowsThemAgainstAFairWheel)
{
    struct Case {
        const char* name;
        std::vector<int> spins;
        std::int64_t followed, nextHits, listings, listingHits;
        std::optional<double> repeatsP;
    };
    std::vector<int> longGap = {4, 4};  // listed, then 36 spins without it: a miss
    for (int i = 0; i < 36; ++i) longGap.push_back(i % 2 == 0 ? 1 : 2);
    std::vector<int> lateHit = longGap;  // the 4 at the 37th spin after: too late
    lateHit.push_back(4);
    std::vector<int> inTime = {4, 4};
    for (int i = 0; i < 35; ++i) inTime.push_back(i % 2 == 0 ? 1 : 2);
    inTime.push_back(4);  // the 36th spin: in time
    std::vector<int> triple = {3, 3, 3};
    for (int i = 0; i < 36; ++i) triple.push_back(8 + i % 2);
    const std::vector<Case> cases = {
        // One pair: p is twice the chance of a repeat, 2/37, not a rarity.
        {"two equal spins", {7, 7}, 0, 0, 0, 0, 2.0 / 37},
        // 3 3 3, then 36 other spins: the third 3 hits the 3 listed at the second and lists
        // it again, a listing the other spins miss.
        {"a triple", triple, 2, 1, 2, 1, std::nullopt},
        {"a listing cut by the end", {9, 9, 1, 2}, 1, 0, 0, 0, std::nullopt},
        // A hit in a stretch the end cuts short counts no more than a miss there would.
        {"a hit near the end", {5, 5, 5}, 1, 1, 0, 0, std::nullopt},
        {"36 spins without it", longGap, 1, 0, 1, 0, std::nullopt},
        {"hit at the 37th spin", lateHit, 1, 0, 1, 0, std::nullopt},
        {"hit at the 36th spin", inTime, 1, 0, 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordStats s = statsOf(c.spins);
        EXPECT_EQ(s.followedRepeats, c.followed);
        EXPECT_EQ(s.nextHits, c.nextHits);
        EXPECT_EQ(s.listings, c.listings);
        EXPECT_EQ(s.listingHits, c.listingHits);
        if (c.repeatsP) {
            EXPECT_NEAR(*s.repeatsP, *c.repeatsP, 1e-12);
        }
        // Any cut into runs gives the same.
        RecordCounter pieces;
        for (const int n : c.spins) {
            const auto spin = static_cast<std::uint8_t>(n);
            pieces.add(&spin, 1);
        }
        const RecordStats p = pieces.finish();
        EXPECT_EQ(p.listings, s.listings);
        EXPECT_EQ(p.listingHits, s.listingHits);
        EXPECT_EQ(p.followedRepeats, s.followedRepeats);
    }
    // The exact binomial against the sum of its terms.
    const auto term = [](int k, int n, double q) {
        return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(q) +
                        (n - k) * std::log1p(-q));
    };
    for (const int k : {0, 1, 3, 9}) {
        double low = 0, high = 0;
        for (int i = 0; i <= 60; ++i) (i <= k ? low : high) += term(i, 60, 1.0 / 37);
        high += term(k, 60, 1.0 / 37);
        EXPECT_NEAR(twoSidedBinomialP(k, 60, 1.0 / 37), std::min(1.0, 2 * std::min(low, high)), 1e-12) << k;
    }
    EXPECT_NEAR(fairListingChance(), 1 - std::pow(36.0 / 37, 36), 1e-15);
}

TEST(PermanenceReportWords, SimulatedPValuesSayHowManyRandomRecords)
{
    const std::vector<std::pair<PValue, std::string>> cases = {
        {{0.01 / 1.01, PMethod::Simulation, 0, 100}, "p < 0,01 (nessuna di 100 permanenze casuali)"},
        {{1.0 / 1001, PMethod::Simulation, 0, 1000}, "p < 0,001 (nessuna di 1000 permanenze casuali)"},
        {{1.0 / 31, PMethod::Simulation, 0, 30}, "p < 0,034 (nessuna di 30 permanenze casuali)"},
        {{1.0 / 100001, PMethod::Simulation, 0, 100000}, "p < 0,00001 (nessuna di 100000 permanenze casuali)"},
        {simulatedP(4, 99), "p = 0,050 (simulazione, 4 di 99 permanenze casuali)"},
        {{0.0004, PMethod::Law}, "p < 0,001"},
        {{0.25, PMethod::Exact}, "p = 0,250 (esatta)"},
    };
    for (const auto& [p, words] : cases) EXPECT_EQ(pText(p), words);
    EXPECT_DOUBLE_EQ(simulatedP(0, 100).p, 1.0 / 101);
}

TEST_F(PermanenceRun, FairRecordsAreFlaggedAtTheStatedRates)
{
    // A few hundred fair records of each length, each against its own 199 random records: so
    // many that a rank outside 2.5..97.5 comes 1 time in 20.
    constexpr int kRecords = 500;
    for (const std::int64_t length : {2, 10, 30, 100, 400}) {
        SCOPED_TRACE(length);
        const fs::path lengthFolder = folder / std::to_string(length);
        fs::create_directories(lengthFolder);
        for (int i = 0; i < kRecords; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "r%04d.txt", i);
            writeBytes(lengthFolder / name,
                       spinList(fairSpins(length, static_cast<std::uint64_t>(length * 10000 + i))));
        }
        PermanenceRequest request;
        request.files = listSpinFiles(lengthFolder);
        request.randomRecords = 199;
        request.seed = 12;
        request.threads = 4;
        const PermanenceReport report = analysePermanence(request);
        ASSERT_EQ(report.files.size(), static_cast<std::size_t>(kRecords));
        std::map<std::string, int> flagged;
        double statedOne = 0;
        for (const RecordReport& r : report.files) {
            const RecordStats& s = r.stats;
            const Warnings& w = r.warnings;
            EXPECT_EQ(w.tests, length >= 2 ? 4 : 3);
            ASSERT_TRUE(s.uniformity && s.repeatsP && s.longestAnyNumber);
            EXPECT_EQ(s.uniformity->method, length < kLawSpins ? PMethod::Simulation : PMethod::Law);
            flagged["uniformity 5 %"] += s.uniformity->p < 0.05;
            flagged["uniformity 1 %"] += s.uniformity->p < 0.01;
            flagged["uniformity, words"] += uniformityWords(s).find("non uniforme") != std::string::npos;
            flagged["repeats 5 %"] += *s.repeatsP < 0.05;
            flagged["repeats 1 %"] += *s.repeatsP < 0.01;
            flagged["absence 5 %"] += s.longestAnyNumber->p < 0.05;
            flagged["method 5 %"] += w.method;
            flagged["summary 5 %"] += w.manyP && w.manyP->p < 0.05;
            flagged["any warning"] += w.count() > 0;
            // The warnings the words name are the figures'.
            EXPECT_EQ(w.uniformity, s.uniformity->p < 0.05);
            EXPECT_EQ(w.absence, s.longestAnyNumber->p < 0.05);
            statedOne += static_cast<double>(w.randomWithOne) / static_cast<double>(w.random);
        }
        const auto rateAtMost = [&](const std::string& test, double rate) {
            const double sd = std::sqrt(rate * (1 - rate) / kRecords);
            EXPECT_LE(flagged[test], kRecords * (rate + 3 * sd)) << test;
        };
        for (const char* test : {"uniformity 5 %", "repeats 5 %", "absence 5 %", "method 5 %", "summary 5 %"})
            rateAtMost(test, 0.05);
        for (const char* test : {"uniformity 1 %", "uniformity, words", "repeats 1 %"}) rateAtMost(test, 0.01);
        // The summary's "about 1 in N" is the share of fair records with a warning.
        statedOne /= kRecords;
        const double sd = std::sqrt(statedOne * (1 - statedOne) / kRecords);
        EXPECT_NEAR(flagged["any warning"], kRecords * statedOne, kRecords * 4 * sd + 2) << statedOne;
        // Each test still warns sometimes: none of them is dead. (Below a few hundred spins
        // some number is nearly always missing all along, which is no fault.)
        if (length >= 400) {
            for (const char* test : {"uniformity 5 %", "repeats 5 %", "absence 5 %", "method 5 %"})
                EXPECT_GT(flagged[test], 0) << test;
        }
    }
}

TEST_F(PermanenceRun, PlantedFaultsAreNamed)
{
    struct Case {
        const char* fault;
        std::int64_t spins;
        std::vector<std::string> warned;  // in the summary's words
        std::vector<std::string> words;   // in the text of the report
    };
    const std::vector<Case> cases = {
        {"heavy", 2000, {"uniformità"}, {"non uniforme, lontana da una ruota equa"}},
        {"missing", 1000, {"assenza"}, {"il 5, 1000 boules; per un numero qualsiasi p < 0,005 (nessuna di 200"}},
        {"repeats 30 %", 1000, {"ripetizioni"}, {"boules scritte due volte", "non lo aiutano"}},
        {"repeats 3 %", 4000, {"ripetizioni"}, {"più ripetizioni del caso"}},
        {"echo", 4000, {"ripetizioni"}, {"lo aiutano", "più spesso che su una ruota equa, a vantaggio del metodo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const fs::path file = folder / (std::string(c.fault) + ".txt");
        writeBytes(file, spinList(plantedSpins(c.fault, c.spins, 3)));
        PermanenceRequest request;
        request.files = {file};
        request.randomRecords = 200;
        request.seed = 5;
        const PermanenceReport report = analysePermanence(request);
        const std::string summary = summaryWords(report.files[0]);
        for (const std::string& w : c.warned) EXPECT_NE(summary.find(w), std::string::npos) << summary;
        const std::string text = permanenceText(report);
        for (const std::string& w : c.words) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
        EXPECT_EQ(text.find("= <"), std::string::npos);
    }
    // The same records without the fault: nothing named.
    for (const char* fault : {"heavy", "missing", "repeats 30 %"}) {
        const fs::path file = folder / (std::string("fair ") + fault + ".txt");
        writeBytes(file, spinList(plantedSpins("none", 1000, 3)));
        PermanenceRequest request;
        request.files = {file};
        request.randomRecords = 200;
        request.seed = 5;
        const PermanenceReport report = analysePermanence(request);
        EXPECT_EQ(report.files[0].warnings.count(), 0) << summaryWords(report.files[0]);
    }
}

TEST_F(PermanenceRun, AShortRecordIsJudgedAgainstItsRandomRecords)
{
    writeRecord("due.txt", {7, 7});
    PermanenceRequest request;
    request.files = {folder / "due.txt"};
    request.randomRecords = 1000;
    request.seed = 3;
    const PermanenceReport report = analysePermanence(request);
    const RecordReport& r = report.files[0];
    // Two equal spins come in 1 record of 37: no law's far tail.
    ASSERT_TRUE(r.stats.uniformity);
    EXPECT_EQ(r.stats.uniformity->method, PMethod::Simulation);
    EXPECT_NEAR(r.stats.uniformity->p, 1.0 / 37, 0.012);
    EXPECT_EQ(uniformityWords(r.stats).find("lontana"), std::string::npos) << uniformityWords(r.stats);
    EXPECT_NEAR(*r.stats.repeatsP, 2.0 / 37, 1e-12);
    ASSERT_TRUE(smallRecordWords(r));
    const std::string text = permanenceText(report);
    EXPECT_NE(text.find("  Attenzione: con meno di 185 boules"), std::string::npos) << text;
    EXPECT_NE(text.find("In sintesi:\n  due.txt: "), std::string::npos) << text;
    const nlohmann::json j = nlohmann::json::parse(permanenceJson(report));
    const nlohmann::json& file = j["files"][0];
    EXPECT_EQ(file["chi_square"]["p_method"], "simulation");
    EXPECT_EQ(file["chi_square"]["random"], 1000);
    EXPECT_EQ(file["chi_square"]["p"].get<double>(), (file["chi_square"]["as_extreme"].get<double>() + 1) / 1001);
    EXPECT_EQ(file["summary"]["small_record"], true);
    EXPECT_EQ(file["longest_absence"]["p_this_number_means"], "a number chosen in advance");
    // Without random records nothing is simulated, and the words say what is missing.
    request.randomRecords = 0;
    const PermanenceReport bare = analysePermanence(request);
    EXPECT_EQ(bare.files[0].stats.uniformity->method, PMethod::Law);
    EXPECT_NE(smallRecordWords(bare.files[0])->find("solo approssimato"), std::string::npos);
    EXPECT_NE(absenceWords(bare.files[0].stats).find("ci vogliono le permanenze casuali"), std::string::npos);
    EXPECT_EQ(bare.files[0].warnings.tests, 2);
}
