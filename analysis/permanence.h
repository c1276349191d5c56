// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The permanence report: how a record of spins compares with a fair single-zero
// wheel, and how the method's result on it compares with random records of its length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/attack.h"

namespace quintaro::analysis {

inline constexpr int kNumbers = 37;
inline constexpr int kChiSquareDegrees = kNumbers - 1;
// Below five expected spins a number the chi-square law is poor in its tail: the
// uniformity test then ranks the record among the random records instead.
inline constexpr std::int64_t kLawSpins = 5 * kNumbers;
// A test warns below this p-value; the method's rank warns outside 2.5..97.5.
inline constexpr double kWarnP = 0.05;
// Spins a listed number stays listed without a hit.
inline constexpr std::int64_t kListedSpins = 36;

// A p-value and how it was had. A simulated one is (k + 1) / (R + 1), k of the R random
// records being at least as extreme: it can never be below 1 / (R + 1).
enum class PMethod : std::uint8_t { Law, Exact, Simulation };
struct PValue {
    double p = 1;
    PMethod method = PMethod::Law;
    std::uint64_t asExtreme = 0;  // with Simulation
    std::uint64_t random = 0;     // with Simulation
};
PValue simulatedP(std::uint64_t asExtreme, std::uint64_t random);

enum class Colour : std::uint8_t { None, Red, Black };
Colour colourOf(int number);

// The figures of one record (or of several, pooled).
struct RecordStats {
    std::int64_t spins = 0;
    std::array<std::int64_t, kNumbers> counts{};
    // Uniformity of the counts, 36 degrees of freedom; nothing without spins.
    std::optional<double> chiSquare;
    std::optional<double> chiSquareP;  // by the law
    std::int64_t sumOfSquares = 0;     // of the counts: the chi-square's exact statistic
    // The p-value the report gives: by the law, or from the random records below kLawSpins.
    std::optional<PValue> uniformity;
    std::int64_t zeros() const { return counts[0]; }
    std::optional<double> zeroShare() const;
    // A spin equal to the one before: the method's trigger. pairs is the spins
    // that had a spin before them in the same record.
    std::int64_t pairs = 0;
    std::int64_t repeats = 0;
    double repeatsExpected = 0;
    std::optional<double> repeatsZ;  // nothing without a pair
    // Two-sided, exact: on a fair wheel the differences of neighbouring spins are
    // independent, so the count is binomial (pairs, 1/37).
    std::optional<double> repeatsP;
    // Repeats over the expected, with its 95 % interval (Wilson's).
    std::optional<double> repeatsRatio, repeatsRatioLow, repeatsRatioHigh;
    // What the method gains from a repeat: repeats with a spin after them and how often
    // that spin was the number again; listings with kListedSpins spins after them in the
    // record and how many were hit within those spins.
    std::int64_t followedRepeats = 0;
    std::int64_t nextHits = 0;
    std::int64_t listings = 0;
    std::int64_t listingHits = 0;
    std::optional<double> listingP;  // two-sided, against a fair wheel's chance, binomial
    // The longest stretch without each number, its ends included.
    std::array<std::int64_t, kNumbers> longestAbsence{};
    int longestNumber = -1;  // the number with the longest absence (the lowest on a tie); -1 without spins
    std::int64_t longestSpins = 0;
    // Exact: the chance that a fair wheel keeps one number chosen in advance away as long, in
    // records as long; not the chance for the number that stayed away longest.
    std::optional<double> longestOneNumberP;
    // By simulation, from the random records where some number stayed away as long: the test.
    std::optional<PValue> longestAnyNumber;
    std::int64_t longestColourRun = 0;
    Colour longestColour = Colour::None;  // the colour of that run (the first such run's)
};

// Gathers a record's figures a run of spins at a time; each spin is 0..36.
class RecordCounter {
public:
    void add(const std::uint8_t* spins, std::size_t count);
    RecordStats finish() const;

private:
    std::int64_t spins_ = 0;
    std::array<std::int64_t, kNumbers> counts_{};
    std::array<std::int64_t, kNumbers> last_ = filled(-1);  // where each number was last seen
    std::array<std::int64_t, kNumbers> longest_{};
    std::array<std::int64_t, kNumbers> listedAt_ = filled(-1);  // where each number was last listed, unresolved
    std::int64_t repeats_ = 0;
    std::int64_t nextHits_ = 0;
    std::int64_t listings_ = 0;
    std::int64_t listingHits_ = 0;
    // Where the listings hit lately were listed: those the record's end cuts short leave the count.
    std::vector<std::int64_t> recentHits_;
    int previous_ = -1;
    Colour runColour_ = Colour::None;
    std::int64_t run_ = 0;
    std::int64_t longestRun_ = 0;
    Colour longestRunColour_ = Colour::None;

    static std::array<std::int64_t, kNumbers> filled(std::int64_t value);
};

// The distributions behind the tests.
double chiSquareUpperP(double value, int degrees);
double twoSidedNormalP(double z);
// Twice the smaller tail of a binomial (trials, chance) at count, at most 1.
double twoSidedBinomialP(std::int64_t count, std::int64_t trials, double chance);
// The chance that a listed number is hit within kListedSpins spins on a fair wheel.
double fairListingChance();
// The chance that a run of at least length misses (each of chance miss) comes up in
// trials trials: exact, by the closed form where at most one such run is expected and
// by the recursion over the trial at which the first such run ends elsewhere.
double runProbability(std::int64_t trials, std::int64_t length, double miss = 36.0 / 37.0);
// The same for several trial counts, in one pass up to the largest.
std::vector<double> runProbabilities(std::span<const std::int64_t> trials, std::int64_t length,
                                     double miss = 36.0 / 37.0);

// Pools the figures of separate records: counts added, repeats only within a
// record, absences and colour runs the longest of any record; the exact chance
// of the longest absence is that of coming up in at least one of the records.
RecordStats pool(std::span<const RecordStats> records);

// The method's figures on the record against those on random records of its length.
struct MethodComparison {
    GameFigures record;
    std::uint64_t count = 0;  // random records
    std::uint64_t seed = 0;
    // One entry a random record, in their order.
    std::vector<std::int64_t> finalCassa;
    std::vector<std::int64_t> lowestCassa;
    std::vector<std::int32_t> highestStake;
    std::vector<std::int64_t> longestAbsence;  // of any number
    std::vector<std::int64_t> sumOfSquares;    // of the counts
    std::vector<std::int64_t> repeats;
    // Percentile ranks, 0..100: the share of random records below the record, with half of the ties.
    std::optional<double> finalCassaRank;
    std::optional<double> lowestCassaRank;
    std::optional<double> highestStakeRank;
    // The share of random records whose final balance is at least the record's.
    std::optional<double> shareAtLeastAsGood;
    std::uint64_t atLeastAsGood = 0;
};

// How many of a record's tests warn, and how common that many warnings is on a fair wheel:
// the random records' own tests, each against the other random records.
struct Warnings {
    int tests = 0;
    bool uniformity = false, repeats = false, absence = false, method = false;
    int count() const { return uniformity + repeats + absence + method; }
    std::uint64_t random = 0;         // random records judged
    std::uint64_t randomWithOne = 0;  // with at least one warning
    std::uint64_t randomAsMany = 0;   // with at least as many as the record
    std::optional<PValue> manyP;      // (randomAsMany + 1) / (random + 1), with a warning
};

// "ordinario", or which tail a percentile rank lies in (outside 2.5..97.5).
std::string tailWords(double rank);

// Percentile rank of value among values, with half of the ties.
template <class T>
std::optional<double> percentileRank(const std::vector<T>& values, T value)
{
    if (values.empty()) return std::nullopt;
    std::size_t below = 0, equal = 0;
    for (const T v : values) {
        below += v < value;
        equal += v == value;
    }
    return 100.0 * (static_cast<double>(below) + static_cast<double>(equal) / 2) / static_cast<double>(values.size());
}

struct PermanenceRequest {
    std::vector<std::filesystem::path> files;  // in the back-test's order
    RuleSettings settings;
    std::uint64_t randomRecords = 1000;  // a record; 0 for none
    std::uint64_t seed = 0;
    unsigned threads = 0;  // 0: every core
};

struct RecordReport {
    std::filesystem::path file;  // empty for the pooled block
    bool cutAtZeroByte = false;  // the file's text ended at a byte 0, before its end
    RecordStats stats;
    MethodComparison method;
    Warnings warnings;
};

struct PermanenceReport {
    PermanenceRequest request;
    std::vector<RecordReport> files;
    // All files together; the method's figures added over the files (final balance, spins),
    // or the lowest / highest of them (lowest balance; highest balance and stake).
    RecordReport all;
};

// Told the share of the work done, 0..1, on the calling thread.
using PermanenceProgress = std::function<void(double fraction)>;

// Thrown when a stop request ended the work.
class PermanenceStopped : public std::runtime_error {
public:
    PermanenceStopped() : std::runtime_error("analisi interrotta") {}
};

// Reads each file once (its figures and the back-test's play of it), then plays
// the random records of each, random record r of file f from stream f * R + r of
// the seed, so the report is the same for any thread count. A file that is not a
// spin list throws as the back-test does, the first in the order of files.
PermanenceReport analysePermanence(const PermanenceRequest& request, std::stop_token stop = {},
                                   const PermanenceProgress& progress = {});

// The statistics and the method's figures of one file, read once (no random records).
RecordReport readRecord(const std::filesystem::path& file, const RuleSettings& settings);

// The simulated p-values, the ranks and the warnings of a record from its random records.
void judge(RecordReport& report);

}  // namespace quintaro::analysis
