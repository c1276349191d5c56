// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/permanence.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

#include "analysis/backtest.h"
#include "analysis/lanes.h"
#include "analysis/orderedpool.h"
#include "analysis/spinstream.h"
#include "analysis/summary.h"
#include "files/linereader.h"
#include "files/savefile.h"
#include "files/spinlist.h"

namespace quintaro::analysis {

namespace fs = std::filesystem;

namespace {
constexpr double kHit = 1.0 / kNumbers;

constexpr std::array<bool, kNumbers> kRed = [] {
    std::array<bool, kNumbers> red{};
    for (const int n : {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}) red[n] = true;
    return red;
}();

constexpr std::array<Colour, kNumbers> kColours = [] {
    std::array<Colour, kNumbers> colours{};
    for (int n = 1; n < kNumbers; ++n) colours[n] = kRed[n] ? Colour::Red : Colour::Black;
    return colours;
}();
}  // namespace

Colour colourOf(int number)
{
    if (number <= 0 || number >= kNumbers) return Colour::None;
    return kRed[number] ? Colour::Red : Colour::Black;
}

std::optional<double> RecordStats::zeroShare() const
{
    if (spins == 0) return std::nullopt;
    return static_cast<double>(zeros()) / static_cast<double>(spins);
}

std::array<std::int64_t, kNumbers> RecordCounter::filled(std::int64_t value)
{
    std::array<std::int64_t, kNumbers> a;
    a.fill(value);
    return a;
}

PValue simulatedP(std::uint64_t asExtreme, std::uint64_t random)
{
    return {static_cast<double>(asExtreme + 1) / static_cast<double>(random + 1), PMethod::Simulation, asExtreme,
            random};
}

void RecordCounter::add(const std::uint8_t* spins, std::size_t count)
{
    if (count == 0) return;
    const std::int64_t start = spins_;
    // On locals, in two passes, the repeats apart so that they vectorise: stores
    // through the members would alias the spins' bytes and be reloaded at every spin.
    std::array<std::int64_t, kNumbers> counts = counts_, last = last_, longest = longest_;
    std::int64_t at = spins_;
    std::int64_t run = run_, longestRun = longestRun_;
    Colour runColour = runColour_, longestRunColour = longestRunColour_;
    // One loop: the absences' chain through memory and the colour's chain overlap.
    for (std::size_t i = 0; i < count; ++i, ++at) {
        const int n = spins[i];
        ++counts[n];
        longest[n] = std::max(longest[n], at - last[n] - 1);
        last[n] = at;
        const Colour colour = kColours[n];
        // Without branches: a colour changing at random defeats any prediction.
        const std::int64_t same = -static_cast<std::int64_t>(colour == runColour);
        const std::int64_t coloured = -static_cast<std::int64_t>(colour != Colour::None);
        run = ((run & same) + 1) & coloured;
        runColour = colour;
        if (run > longestRun) {
            longestRun = run;
            longestRunColour = colour;
        }
    }
    counts_ = counts;
    last_ = last;
    longest_ = longest;
    spins_ = at;

    std::int64_t repeats = spins[0] == previous_;
    for (std::size_t i = 1; i < count; ++i) repeats += spins[i] == spins[i - 1];
    repeats_ += repeats;

    // A repeat lists its number, as the method does; the number's next spin settles the listing.
    std::array<std::int64_t, kNumbers> listedAt = listedAt_;
    std::int64_t listings = 0, hits = 0, nextHits = 0;
    int previous = previous_;
    for (std::size_t i = 0; i < count; ++i) {
        const int n = spins[i];
        const std::int64_t where = start + static_cast<std::int64_t>(i);
        if (listedAt[n] >= 0) [[unlikely]] {
            const std::int64_t after = where - listedAt[n];
            ++listings;
            if (after <= kListedSpins) {
                ++hits;
                // Only the last kListedSpins spins' listings can be cut short by the end.
                if (!recentHits_.empty() && recentHits_.front() < where - 4 * kListedSpins) {
                    std::erase_if(recentHits_, [where](std::int64_t listed) { return listed < where - kListedSpins; });
                }
                recentHits_.push_back(listedAt[n]);
            }
            nextHits += after == 1;
            listedAt[n] = -1;
        }
        if (n == previous) [[unlikely]]
            listedAt[n] = where;
        previous = n;
    }
    listedAt_ = listedAt;
    listings_ += listings;
    listingHits_ += hits;
    nextHits_ += nextHits;
    previous_ = spins[count - 1];

    run_ = run;
    runColour_ = runColour;
    longestRun_ = longestRun;
    longestRunColour_ = longestRunColour;
}

RecordStats RecordCounter::finish() const
{
    RecordStats s;
    s.spins = spins_;
    s.counts = counts_;
    s.pairs = std::max<std::int64_t>(spins_ - 1, 0);
    s.repeats = repeats_;
    for (int n = 0; n < kNumbers; ++n) s.longestAbsence[n] = std::max(longest_[n], spins_ - last_[n] - 1);
    s.longestColourRun = longestRun_;
    s.longestColour = longestRunColour_;
    s.nextHits = nextHits_;
    s.listings = listings_;
    s.listingHits = listingHits_;
    // Only listings whose whole stretch lies in the record count: a hit inside a stretch the
    // end cuts short would count where a miss there cannot. Those still open are misses.
    const auto whole = [&](std::int64_t at) { return spins_ - 1 - at >= kListedSpins; };
    for (const std::int64_t at : listedAt_) s.listings += at >= 0 && whole(at);
    for (const std::int64_t at : recentHits_) {
        if (!whole(at)) {
            --s.listings;
            --s.listingHits;
        }
    }
    const bool lastRepeats = previous_ >= 0 && listedAt_[static_cast<std::size_t>(previous_)] == spins_ - 1;
    s.followedRepeats = repeats_ - lastRepeats;
    return pool(std::span<const RecordStats>(&s, 1));
}

double chiSquareUpperP(double value, int degrees)
{
    return boost::math::cdf(boost::math::complement(boost::math::chi_squared(degrees), std::max(value, 0.0)));
}

double twoSidedNormalP(double z)
{
    return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(boost::math::normal(), std::fabs(z))));
}

double twoSidedBinomialP(std::int64_t count, std::int64_t trials, double chance)
{
    if (trials <= 0) return 1;
    const boost::math::binomial law(static_cast<double>(trials), chance);
    const auto k = static_cast<double>(count);
    const double low = boost::math::cdf(law, k);
    const double high = count == 0 ? 1.0 : boost::math::cdf(boost::math::complement(law, k - 1));
    return std::min(1.0, 2 * std::min(low, high));
}

double fairListingChance() { return -std::expm1(static_cast<double>(kListedSpins) * std::log1p(-kHit)); }

namespace {
// The sum over j >= from of (-1)^j C(m - j length, j) x^j, x = e^logX: the closed form
// of the chance of no run (Feller). Its terms shrink at once when x m is below 1.
double runSum(std::int64_t m, std::int64_t length, double logX, std::int64_t from)
{
    double sum = 0;
    for (std::int64_t j = from; j * (length + 1) <= m; ++j) {
        const std::int64_t a = m - j * length;
        double logTerm = static_cast<double>(j) * logX;
        for (std::int64_t i = 0; i < j; ++i)
            logTerm += std::log(static_cast<double>(a - i)) - std::log(static_cast<double>(i + 1));
        const double term = std::exp(logTerm);
        sum += j % 2 == 0 ? term : -term;
        if (term < 1e-18 * std::max(std::fabs(sum), 1e-300) || term == 0) break;
    }
    return sum;
}

// The chance of a run of at least length misses in trials trials by the closed form,
// where its terms fall from the first (an expected number of such runs up to 1);
// nothing elsewhere. No run: B(n) - s^L B(n - L), B(m) the sum above from j = 0.
std::optional<double> runProbabilityClosed(std::int64_t trials, std::int64_t length, double miss)
{
    const double logTail = static_cast<double>(length) * std::log(miss);
    const double logX = std::log1p(-miss) + logTail;
    if (static_cast<double>(trials - length) * std::exp(logX) > 1) return std::nullopt;
    // 1 - B(n) without the 1, so that small chances keep their digits.
    const double chance =
        -runSum(trials, length, logX, 1) + std::exp(logTail) * runSum(trials - length, length, logX, 0);
    return std::clamp(chance, 0.0, 1.0);
}
}  // namespace

std::vector<double> runProbabilities(std::span<const std::int64_t> trials, std::int64_t length, double miss)
{
    std::vector<double> chances(trials.size(), 0.0);
    if (length <= 0) {
        std::fill(chances.begin(), chances.end(), 1.0);
        return chances;
    }
    // The closed form where it is quick and sound, else the recursion: the trial
    // counts left in increasing order, so that one pass up to the largest gives them all.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < trials.size(); ++i) {
        if (trials[i] < length) continue;  // too short: 0
        if (const std::optional<double> closed = runProbabilityClosed(trials[i], length, miss))
            chances[i] = *closed;
        else
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return trials[x] < trials[y]; });
    std::size_t next = 0;
    if (order.empty()) return chances;
    // b[k]: the chance of such a run within the first k trials. It first comes up
    // at trial k > length when trials k-length+1..k miss, trial k-length hits and
    // there was none by trial k-length-1; sums only, so small chances keep their digits.
    const double tail = std::pow(miss, static_cast<double>(length));
    const double step = (1 - miss) * tail;
    // b over the last length + 1 trials, a ring: slot is trial k's, and it holds
    // trial k - length - 1's until it is overwritten.
    const auto window = static_cast<std::size_t>(length) + 1;
    std::vector<double> b(window, 0.0);
    double current = tail;  // b at trial length
    std::size_t slot = static_cast<std::size_t>(length);
    b[slot] = current;
    const auto advance = [&](std::size_t by) { slot = slot + by >= window ? slot + by - window : slot + by; };
    std::int64_t k = length;  // b is known up to trial k, current is b at k
    const auto deliver = [&] {
        while (next < order.size() && trials[order[next]] == k) chances[order[next++]] = std::min(current, 1.0);
    };
    deliver();
    while (next < order.size()) {
        // Four trials at a time up to the next trial asked for: their four increments
        // read b at trials already known (length + 1 back, and length >= 4; before
        // trial length the ring holds 0), so the chain of additions is a quarter as long.
        const std::int64_t stop = trials[order[next]];
        if (length >= 4 && k + 4 <= stop) {
            advance(1);
            const std::size_t s1 = slot;
            advance(1);
            const std::size_t s2 = slot;
            advance(1);
            const std::size_t s3 = slot;
            advance(1);
            const std::size_t s4 = slot;
            const double d1 = step * (1 - b[s1]), d2 = step * (1 - b[s2]), d3 = step * (1 - b[s3]),
                         d4 = step * (1 - b[s4]);
            const double d12 = d1 + d2;
            b[s1] = current + d1;
            b[s2] = current + d12;
            b[s3] = current + (d12 + d3);
            current += d12 + (d3 + d4);
            b[s4] = current;
            k += 4;
        } else {
            ++k;
            advance(1);
            current += step * (1 - b[slot]);  // b at trial k - length - 1
            b[slot] = current;
        }
        deliver();
    }
    return chances;
}

double runProbability(std::int64_t trials, std::int64_t length, double miss)
{
    return runProbabilities(std::span<const std::int64_t>(&trials, 1), length, miss).front();
}

RecordStats pool(std::span<const RecordStats> records)
{
    RecordStats s;
    for (const RecordStats& r : records) {
        s.spins += r.spins;
        s.pairs += r.pairs;
        s.repeats += r.repeats;
        s.followedRepeats += r.followedRepeats;
        s.nextHits += r.nextHits;
        s.listings += r.listings;
        s.listingHits += r.listingHits;
        for (int n = 0; n < kNumbers; ++n) {
            s.counts[n] += r.counts[n];
            s.longestAbsence[n] = std::max(s.longestAbsence[n], r.longestAbsence[n]);
        }
        if (r.longestColourRun > s.longestColourRun) {
            s.longestColourRun = r.longestColourRun;
            s.longestColour = r.longestColour;
        }
    }
    if (s.spins > 0) {
        const double expected = static_cast<double>(s.spins) / kNumbers;
        double chi = 0;
        for (const std::int64_t c : s.counts) {
            chi += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected);
            s.sumOfSquares += c * c;
        }
        s.chiSquare = chi / expected;
        s.chiSquareP = chiSquareUpperP(*s.chiSquare, kChiSquareDegrees);
        s.uniformity = PValue{*s.chiSquareP};
    }
    // On a fair wheel the repeat indicators of neighbouring pairs are pairwise
    // independent, so the count's variance is exactly that of a binomial.
    s.repeatsExpected = static_cast<double>(s.pairs) * kHit;
    if (s.pairs > 0) {
        const double sd = std::sqrt(static_cast<double>(s.pairs) * kHit * (1 - kHit));
        s.repeatsZ = (static_cast<double>(s.repeats) - s.repeatsExpected) / sd;
        s.repeatsP = twoSidedBinomialP(s.repeats, s.pairs, kHit);
        const ShareFigure share = wilson(static_cast<std::uint64_t>(s.repeats), static_cast<std::uint64_t>(s.pairs));
        s.repeatsRatio = share.share / kHit;
        s.repeatsRatioLow = share.low / kHit;
        s.repeatsRatioHigh = share.high / kHit;
    }
    if (s.listings > 0) s.listingP = twoSidedBinomialP(s.listingHits, s.listings, fairListingChance());
    if (s.spins > 0) {
        s.longestNumber = 0;
        for (int n = 1; n < kNumbers; ++n) {
            if (s.longestAbsence[n] > s.longestAbsence[s.longestNumber]) s.longestNumber = n;
        }
        s.longestSpins = s.longestAbsence[s.longestNumber];
        std::vector<std::int64_t> lengths;
        for (const RecordStats& r : records) lengths.push_back(r.spins);
        // 1 - the product of (1 - p) in logarithms: a tiny chance keeps its digits.
        double logNone = 0;
        for (const double p : runProbabilities(lengths, s.longestSpins)) logNone += std::log1p(-p);
        s.longestOneNumberP = -std::expm1(logNone);
    }
    return s;
}

std::string tailWords(double rank)
{
    if (rank < 2.5) return "nella coda bassa";
    if (rank > 97.5) return "nella coda alta";
    return "ordinario";
}

namespace {
// What the back-test writes for a balance that leaves its range: the file and the line.
void playNamingOverflow(AttackEngine& engine, const fs::path& file, const std::uint8_t* spins, std::size_t count)
{
    const auto start = engine.spinCount;
    try {
        playSpins(engine, spins, count, {});
    } catch (const std::overflow_error& e) {
        const auto line = engine.spinCount - start + 1;
        throw std::runtime_error(printableName(file) + ": riga " + std::to_string(line) + ": " + e.what());
    }
}
}  // namespace

RecordReport readRecord(const fs::path& file, const RuleSettings& settings)
{
    RecordReport report;
    report.file = file;
    AttackEngine engine;
    engine.setSettings(settings);
    RecordCounter counter;
    const std::unique_ptr<LineReader> reader = openBulkReader(file);
    SpinReader spins(*reader, file);
    std::vector<std::uint8_t> run(kSpinRun + LineReader::kNumberSlack);
    try {
        while (const std::size_t count = spins.read(run.data(), kSpinRun)) {
            counter.add(run.data(), count);
            playNamingOverflow(engine, file, run.data(), count);
        }
    } catch (const SpinLineError&) {
        checkReadWhole(*reader);  // a file changed under the reader is the cause, not its line
        throw;
    }
    checkReadWhole(*reader);
    report.cutAtZeroByte = reader->stoppedAtEndByte();
    report.stats = counter.finish();
    report.method.record = engine.figures();
    return report;
}

namespace {
struct FileTurn {
    std::optional<RecordReport> report;
    std::exception_ptr error;
    bool failed() const { return error != nullptr; }
};

// Random records of one file, a block of them.
struct RandomBlock {
    std::size_t file = 0;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};
// What the tests compare of one random record, drawn again from its stream.
struct RandomRecordCounts {
    std::array<std::uint32_t, kNumbers> counts{};
    std::int64_t repeats = 0;
    std::int64_t longestAbsence = 0;  // as playRandomRecord finds it, to prove the spins the same
};

struct RandomTurn {
    std::vector<GameFigures> figures;
    std::vector<std::int64_t> longestAbsence;
    std::vector<RandomRecordCounts> counts;
    bool stopped = false;
    bool failed() const { return stopped; }
};

constexpr std::uint64_t kRecordsPerBlock = 8;
// The lanes play a block's records side by side: a block fills every lane twice.
constexpr std::uint64_t kRecordsPerLaneBlock = 32;

// One random record: the method's figures and the longest absence of any number.
void playRandomRecord(const RuleSettings& settings, std::uint64_t seed, std::uint64_t stream, std::int64_t spins,
                      GameFigures& figures, std::int64_t& longest)
{
    SpinStream random(seed, stream);
    AttackEngine engine;
    engine.setSettings(settings);
    std::array<std::int64_t, kNumbers> last;
    last.fill(-1);
    std::int64_t gap = 0;
    std::array<std::uint8_t, kSpinRun> run;
    for (std::int64_t done = 0; done < spins;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(spins - done, kSpinRun));
        for (std::size_t i = 0; i < count; ++i) {
            const int n = random.draw();
            run[i] = static_cast<std::uint8_t>(n);
            const std::int64_t at = done + static_cast<std::int64_t>(i);
            gap = std::max(gap, at - last[n] - 1);
            last[n] = at;
        }
        playSpins(engine, run.data(), count, {});
        done += static_cast<std::int64_t>(count);
    }
    for (const std::int64_t l : last) gap = std::max(gap, spins - l - 1);
    figures = engine.figures();
    longest = spins > 0 ? gap : 0;
}

// The counts and repeats of random record stream, from the same spins playRandomRecord plays.
RandomRecordCounts countRandomRecord(std::uint64_t seed, std::uint64_t stream, std::int64_t spins)
{
    SpinStream random(seed, stream);
    RandomRecordCounts c;
    std::array<std::int64_t, kNumbers> last;
    last.fill(-1);
    int previous = -1;
    for (std::int64_t i = 0; i < spins; ++i) {
        const int n = random.draw();
        ++c.counts[static_cast<std::size_t>(n)];
        c.repeats += n == previous;
        previous = n;
        c.longestAbsence = std::max(c.longestAbsence, i - last[static_cast<std::size_t>(n)] - 1);
        last[static_cast<std::size_t>(n)] = i;
    }
    for (const std::int64_t l : last) c.longestAbsence = std::max(c.longestAbsence, spins - l - 1);
    if (spins == 0) c.longestAbsence = 0;
    return c;
}

std::int64_t sumOfSquares(const std::array<std::uint32_t, kNumbers>& counts)
{
    std::int64_t sum = 0;
    for (const std::uint32_t c : counts) sum += static_cast<std::int64_t>(c) * c;
    return sum;
}

void rank(MethodComparison& m)
{
    m.finalCassaRank = percentileRank(m.finalCassa, m.record.finalCassa);
    m.lowestCassaRank = percentileRank(m.lowestCassa, m.record.lowestCassa);
    m.highestStakeRank = percentileRank(m.highestStake, m.record.highestStake);
    if (!m.finalCassa.empty()) {
        const auto good = std::count_if(m.finalCassa.begin(), m.finalCassa.end(),
                                        [&](std::int64_t v) { return v >= m.record.finalCassa; });
        m.shareAtLeastAsGood = static_cast<double>(good) / static_cast<double>(m.finalCassa.size());
        m.atLeastAsGood = static_cast<std::uint64_t>(good);
    }
}

// Reads the files in their order, each with its record under the settings, into result.files.
void readFiles(const PermanenceRequest& request, unsigned threads, double weight, std::stop_token stop,
               const PermanenceProgress& progress, PermanenceReport& result)
{
    const std::size_t fileCount = request.files.size();
    // Files after a failing one are not needed: the report stops at the first in their order.
    std::atomic<std::size_t> firstFailed = std::numeric_limits<std::size_t>::max();
    runInOrder<FileTurn>(
        fileCount, threads,
        [&](std::size_t i) {
            FileTurn turn;
            if (firstFailed < i || stop.stop_requested()) return turn;  // never delivered
            try {
                turn.report = readRecord(request.files[i], request.settings);
            } catch (...) {
                turn.error = std::current_exception();
                std::size_t seen = firstFailed;
                while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
                }
            }
            return turn;
        },
        [&](std::size_t i, FileTurn& turn) {
            if (turn.error) std::rethrow_exception(turn.error);
            if (stop.stop_requested() || !turn.report) throw PermanenceStopped();
            result.files.push_back(std::move(*turn.report));
            if (progress)
                progress(weight * static_cast<double>(i + 1) /
                         static_cast<double>(std::max<std::size_t>(fileCount, 1)));
            return true;
        });
}

// Plays each file's random records, as long as the file, into its method's figures.
std::int64_t spinsDoneTotal(const PermanenceReport& result)
{
    std::int64_t total = 0;
    for (const RecordReport& file : result.files) total += file.stats.spins;
    return total;
}

void playRandomRecords(const PermanenceRequest& request, unsigned threads, double weight, std::stop_token stop,
                       const PermanenceProgress& progress, PermanenceReport& result,
                       std::vector<std::array<std::uint32_t, kNumbers>>& pooledCounts)
{
    const std::size_t fileCount = request.files.size();
    const std::uint64_t R = request.randomRecords;
    const bool lanes = currentEngine() != Engine::Scalar;
    const std::uint64_t perBlock = lanes ? kRecordsPerLaneBlock : kRecordsPerBlock;
    std::vector<RandomBlock> blocks;
    for (std::size_t f = 0; f < fileCount; ++f) {
        for (std::uint64_t r = 0; r < R; r += perBlock) blocks.push_back({f, r, std::min(perBlock, R - r)});
        MethodComparison& m = result.files[f].method;
        m.count = R;
        m.seed = request.seed;
        m.finalCassa.reserve(R);
        m.lowestCassa.reserve(R);
        m.highestStake.reserve(R);
        m.longestAbsence.reserve(R);
        m.sumOfSquares.reserve(R);
        m.repeats.reserve(R);
    }
    // The folder's random record r is random record r of each file: its counts are their sums.
    const bool pooled = fileCount > 1 && spinsDoneTotal(result) < std::numeric_limits<std::uint32_t>::max();
    if (pooled) pooledCounts.assign(R, {});
    std::vector<std::int64_t> spinsDone(fileCount + 1, 0);  // random spins before each file's records
    for (std::size_t f = 0; f < fileCount; ++f) spinsDone[f + 1] = spinsDone[f] + result.files[f].stats.spins;
    const double totalRandom = static_cast<double>(spinsDone[fileCount]) * static_cast<double>(R);
    double doneRandom = 0;
    runInOrder<RandomTurn>(
        blocks.size(), threads,
        [&](std::size_t b) {
            RandomTurn turn;
            const RandomBlock& block = blocks[b];
            const std::int64_t spins = result.files[block.file].stats.spins;
            turn.figures.resize(block.count);
            turn.longestAbsence.resize(block.count);
            turn.counts.resize(block.count);
            const std::uint64_t firstStream = static_cast<std::uint64_t>(block.file) * R + block.first;
            if (lanes) {
                const std::optional<std::size_t> played = playRecords(
                    request.settings, spins, request.seed, firstStream, turn.figures, turn.longestAbsence, stop);
                if (played) {
                    turn.stopped = *played < block.count || stop.stop_requested();
                    if (turn.stopped) return turn;
                    // The lanes play the method; the tests' counts are drawn again from each stream.
                    for (std::uint64_t k = 0; k < block.count; ++k)
                        turn.counts[k] = countRandomRecord(request.seed, firstStream + k, spins);
                    return turn;
                }
            }
            for (std::uint64_t k = 0; k < block.count; ++k) {
                if (stop.stop_requested()) {
                    turn.stopped = true;
                    return turn;
                }
                const std::uint64_t stream = static_cast<std::uint64_t>(block.file) * R + block.first + k;
                playRandomRecord(request.settings, request.seed, stream, spins, turn.figures[k],
                                 turn.longestAbsence[k]);
                turn.counts[k] = countRandomRecord(request.seed, stream, spins);
            }
            return turn;
        },
        [&](std::size_t b, RandomTurn& turn) {
            if (turn.stopped) throw PermanenceStopped();
            const RandomBlock& block = blocks[b];
            MethodComparison& m = result.files[block.file].method;
            for (std::size_t k = 0; k < turn.figures.size(); ++k) {
                // The tests' counts must come from the spins the method played.
                if (turn.counts[k].longestAbsence != turn.longestAbsence[k])
                    throw std::logic_error("permanenza casuale letta due volte in modo diverso");
                m.finalCassa.push_back(turn.figures[k].finalCassa);
                m.lowestCassa.push_back(turn.figures[k].lowestCassa);
                m.highestStake.push_back(turn.figures[k].highestStake);
                m.longestAbsence.push_back(turn.longestAbsence[k]);
                m.sumOfSquares.push_back(sumOfSquares(turn.counts[k].counts));
                m.repeats.push_back(turn.counts[k].repeats);
                if (pooled) {
                    std::array<std::uint32_t, kNumbers>& into = pooledCounts[block.first + k];
                    for (std::size_t n = 0; n < into.size(); ++n) into[n] += turn.counts[k].counts[n];
                }
            }
            doneRandom += static_cast<double>(result.files[block.file].stats.spins) * static_cast<double>(block.count);
            if (progress && totalRandom > 0) progress(weight + (1 - weight) * doneRandom / totalRandom);
            return true;
        });
}

// All files together: random record r of the folder is random record r of each file.
void joinFiles(const PermanenceRequest& request, PermanenceReport& result,
               const std::vector<std::array<std::uint32_t, kNumbers>>& pooledCounts)
{
    const std::size_t fileCount = request.files.size();
    const std::uint64_t R = request.randomRecords;
    std::vector<RecordStats> stats;
    RecordReport& all = result.all;
    all.method.count = R;
    all.method.seed = request.seed;
    GameFigures& sum = all.method.record;
    const auto join = [](GameFigures& into, const GameFigures& f, bool first) {
        into.spins += f.spins;
        into.finalCassa += f.finalCassa;
        into.lowestCassa = first ? f.lowestCassa : std::min(into.lowestCassa, f.lowestCassa);
        into.highestCassa = first ? f.highestCassa : std::max(into.highestCassa, f.highestCassa);
        into.highestStake = first ? f.highestStake : std::max(into.highestStake, f.highestStake);
    };
    for (std::size_t f = 0; f < fileCount; ++f) {
        stats.push_back(result.files[f].stats);
        join(sum, result.files[f].method.record, f == 0);
    }
    all.stats = pool(stats);
    for (std::uint64_t r = 0; r < R && fileCount > 0; ++r) {
        GameFigures joined;
        std::int64_t longest = 0, repeats = 0;
        for (std::size_t f = 0; f < fileCount; ++f) {
            const MethodComparison& m = result.files[f].method;
            join(joined, {0, m.finalCassa[r], m.lowestCassa[r], 0, m.highestStake[r]}, f == 0);
            longest = std::max(longest, m.longestAbsence[r]);
            repeats += m.repeats[r];
        }
        all.method.finalCassa.push_back(joined.finalCassa);
        all.method.lowestCassa.push_back(joined.lowestCassa);
        all.method.highestStake.push_back(joined.highestStake);
        all.method.longestAbsence.push_back(longest);
        all.method.repeats.push_back(repeats);
        // One file: the folder's counts are the file's. Beyond 32-bit counts: no uniformity
        // from the random records, and the random records' warnings without it.
        if (fileCount == 1)
            all.method.sumOfSquares.push_back(result.files[0].method.sumOfSquares[r]);
        else if (!pooledCounts.empty())
            all.method.sumOfSquares.push_back(sumOfSquares(pooledCounts[r]));
    }
}
}  // namespace

namespace {
// How many of sorted are at least value.
std::uint64_t atLeast(const std::vector<std::int64_t>& sorted, std::int64_t value)
{
    return static_cast<std::uint64_t>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), value));
}

std::vector<std::int64_t> sortedCopy(std::vector<std::int64_t> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

bool rankWarns(double rank) { return tailWords(rank) != "ordinario"; }
}  // namespace

void judge(RecordReport& r)
{
    RecordStats& s = r.stats;
    MethodComparison& m = r.method;
    rank(m);
    const std::uint64_t R = m.finalCassa.size();
    const bool squaresKnown = R > 0 && m.sumOfSquares.size() == R;
    const bool uniformityBySimulation = s.spins < kLawSpins && squaresKnown;
    const std::vector<std::int64_t> squares = sortedCopy(m.sumOfSquares), longest = sortedCopy(m.longestAbsence),
                                    finals = sortedCopy(m.finalCassa);
    if (s.spins > 0 && uniformityBySimulation) s.uniformity = simulatedP(atLeast(squares, s.sumOfSquares), R);
    if (s.spins > 0 && R > 0) s.longestAnyNumber = simulatedP(atLeast(longest, s.longestSpins), R);

    Warnings& w = r.warnings;
    w = {};
    const auto below = [](const std::optional<PValue>& p) { return p && p->p < kWarnP; };
    w.tests = int{s.uniformity.has_value()} + int{s.repeatsP.has_value()} + int{s.longestAnyNumber.has_value()} +
              int{m.finalCassaRank.has_value()};
    w.uniformity = below(s.uniformity);
    w.repeats = s.repeatsP && *s.repeatsP < kWarnP;
    w.absence = below(s.longestAnyNumber);
    w.method = m.finalCassaRank && rankWarns(*m.finalCassaRank);
    if (R < 2 || s.spins == 0) return;

    // Each random record judged as the record is, against the other random records.
    const double n = static_cast<double>(s.spins);
    std::unordered_map<std::int64_t, double> chiP, repeatsP;
    const auto others = [R](std::uint64_t atLeastIncluded) {
        return static_cast<double>(atLeastIncluded) / static_cast<double>(R);  // (k + 1) / (R - 1 + 1)
    };
    const int many = w.count();
    for (std::uint64_t i = 0; i < R; ++i) {
        int warnings = 0;
        if (squaresKnown) {
            const std::int64_t ss = m.sumOfSquares[i];
            double p = 0;
            if (uniformityBySimulation) {
                p = others(atLeast(squares, ss));
            } else if (const auto at = chiP.find(ss); at != chiP.end()) {
                p = at->second;
            } else {
                p = chiP[ss] = chiSquareUpperP(static_cast<double>(ss) * kNumbers / n - n, kChiSquareDegrees);
            }
            warnings += p < kWarnP;
        }
        if (s.pairs > 0) {
            const std::int64_t k = m.repeats[i];
            const auto at = repeatsP.find(k);
            const double p = at != repeatsP.end() ? at->second : (repeatsP[k] = twoSidedBinomialP(k, s.pairs, kHit));
            warnings += p < kWarnP;
        }
        warnings += others(atLeast(longest, m.longestAbsence[i])) < kWarnP;
        const auto low = std::lower_bound(finals.begin(), finals.end(), m.finalCassa[i]);
        const auto high = std::upper_bound(low, finals.end(), m.finalCassa[i]);
        const double rankAmongOthers =
            100 * (static_cast<double>(low - finals.begin()) + static_cast<double>(high - low - 1) / 2) /
            static_cast<double>(R - 1);
        warnings += rankWarns(rankAmongOthers);
        w.randomWithOne += warnings >= 1;
        w.randomAsMany += many > 0 && warnings >= many;
    }
    w.random = R;
    if (many > 0) w.manyP = simulatedP(w.randomAsMany, R);
}

PermanenceReport analysePermanence(const PermanenceRequest& request, std::stop_token stop,
                                   const PermanenceProgress& progress)
{
    PermanenceReport result;
    result.request = request;
    const unsigned threads = backtestThreads(request.threads);
    // The reading weighs as much as one random record per file.
    const double weight = 1.0 / static_cast<double>(1 + request.randomRecords);
    readFiles(request, threads, weight, stop, progress, result);
    std::vector<std::array<std::uint32_t, kNumbers>> pooledCounts;
    playRandomRecords(request, threads, weight, stop, progress, result, pooledCounts);
    if (stop.stop_requested()) throw PermanenceStopped();
    joinFiles(request, result, pooledCounts);
    for (RecordReport& file : result.files) judge(file);
    judge(result.all);
    if (progress) progress(1);
    return result;
}

}  // namespace quintaro::analysis
