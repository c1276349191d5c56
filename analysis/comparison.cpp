// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/comparison.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "analysis/lanes.h"
#include "analysis/orderedpool.h"
#include "analysis/spinstream.h"
#include "engine/text.h"

namespace quintaro::analysis {

namespace {

using Clock = std::chrono::steady_clock;

std::int32_t readValue(GridParameter parameter, std::string_view text)
{
    if (parameter == GridParameter::Risk) {
        if (const std::optional<RiskMode> risk = parseRisk(text)) return static_cast<std::int32_t>(*risk);
        throw std::invalid_argument(std::string(parameterKey(parameter)) + " vuole alto o basso, non \"" +
                                    printableText(text) + "\"");
    }
    const std::optional<std::int32_t> value = readInteger(text);
    if (!value || *value <= 0)
        throw std::invalid_argument(std::string(parameterKey(parameter)) +
                                    " vuole numeri interi maggiori di 0, fino a "
                                    "2147483647, non \"" +
                                    printableText(text) + "\"");
    return *value;
}

// The spins of one game, drawn once and read by every cell. Games longer than the
// buffer read on from a copy of the stream where the buffer ends.
class SharedSpins {
public:
    static constexpr std::int64_t kBuffered = std::int64_t{1} << 20;

    SharedSpins() : drawn_(std::make_unique<std::uint8_t[]>(kBuffered)) {}

    void start(std::uint64_t seed, std::uint64_t game)
    {
        stream_.emplace(seed, game);
        size_ = 0;
    }

    // One cell's reading of the game's spins, from the first.
    class Reader {
    public:
        explicit Reader(SharedSpins& spins) : spins_(spins), tail_(*spins.stream_) {}
        int next()
        {
            const std::int64_t i = read_++;
            if (i < spins_.size_) return spins_.drawn_[static_cast<std::size_t>(i)];
            if (spins_.size_ < kBuffered) {
                const int n = spins_.stream_->draw();
                spins_.drawn_[static_cast<std::size_t>(spins_.size_++)] = static_cast<std::uint8_t>(n);
                return n;
            }
            // Read in order, so this is the first spin past the buffer, where the shared stream stopped.
            if (i == kBuffered) tail_ = *spins_.stream_;
            return tail_.draw();
        }

    private:
        SharedSpins& spins_;
        std::int64_t read_ = 0;
        SpinStream tail_;
    };

private:
    std::unique_ptr<std::uint8_t[]> drawn_;
    std::int64_t size_ = 0;
    std::optional<SpinStream> stream_;
};

// The games of a unit of work, in all cells together, are held until it is merged.
constexpr std::uint64_t kRecordsPerUnit = 16'384;
// Few enough for a fine progress and a fair share between threads with few cells.
constexpr std::uint64_t kGamesPerUnit = 256;

// The game, as the simulation plays it from its stream; nothing when a stop came before its end.
std::optional<GameRecord> playGame(const GameSettings& settings, SharedSpins& spins, const std::stop_token& stop)
{
    Game game(settings);
    SharedSpins::Reader reader(spins);
    for (std::int64_t left = settings.maxSpins; left > 0;) {
        const std::int64_t slice = std::min(left, kSpinsBetweenChecks);
        for (std::int64_t i = 0; i < slice; ++i) {
            if (game.play(reader.next())) return game.record();
        }
        left -= slice;
        if (left > 0 && stop.stop_requested()) return std::nullopt;
    }
    return game.record();
}

// The games of a block, game by game, each in every cell.
struct Unit {
    std::vector<GameRecord> records;  // game-major: the cells of the first game, then of the next
    bool stopped = false;
    bool failed() const { return stopped; }
};

// The threads' spin buffers, each taken by the unit it plays and given back after it.
class SpinBuffers {
public:
    std::unique_ptr<SharedSpins> take()
    {
        {
            const std::lock_guard lock(lock_);
            if (!free_.empty()) {
                std::unique_ptr<SharedSpins> spins = std::move(free_.back());
                free_.pop_back();
                return spins;
            }
        }
        return std::make_unique<SharedSpins>();
    }
    void giveBack(std::unique_ptr<SharedSpins> spins)
    {
        const std::lock_guard lock(lock_);
        free_.push_back(std::move(spins));
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<SharedSpins>> free_;
};

// The unit's games from first to end in the scalar engine, each in every cell; report() after each game.
template <class Report>
Unit playUnitScalar(const std::vector<GameSettings>& settings, std::uint64_t seed, std::uint64_t first,
                    std::uint64_t end, SharedSpins& spins, const std::stop_token& stop,
                    std::atomic<std::uint64_t>& played, const Report& report)
{
    Unit out;
    out.records.reserve((end - first) * settings.size());
    for (std::uint64_t g = first; g < end && !out.stopped; ++g) {
        spins.start(seed, g);
        for (const GameSettings& s : settings) {
            const std::optional<GameRecord> game = playGame(s, spins, stop);
            if (!game || stop.stop_requested()) {
                out.stopped = true;
                break;
            }
            out.records.push_back(*game);
            played.fetch_add(1, std::memory_order_relaxed);
            report();
        }
    }
    return out;
}

// The mean of n values from the exact sums of them, of their squares and of their cubes, with its
// 95 % interval, stretched toward a skewed tail: n Σd² - (Σd)² is exact, so identical cells give a difference of
// exactly zero and no width.
Estimate meanWithInterval(Int128 sum, Int128 squares, long double cubes, std::uint64_t n)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const long double games = static_cast<long double>(n);
    const long double mean = static_cast<long double>(sum) / games;
    Estimate e{static_cast<double>(mean), kNaN, kNaN};
    if (n < 2) return e;
    const Int128 spread = static_cast<Int128>(n) * squares - sum * sum;
    const long double variance = static_cast<long double>(spread) / (games * (games - 1));
    const long double half = static_cast<long double>(kZ95) * std::sqrt(variance / games);
    long double shift = 0;
    if (spread > 0) {
        const long double squaresMean = static_cast<long double>(squares) / games;
        const long double third = cubes / games - 3 * mean * squaresMean + 2 * mean * mean * mean;
        const long double z2 = static_cast<long double>(kZ95) * kZ95;
        shift = third * (1 + 2 * z2) / (6 * variance * games);
    }
    // Widened toward the tail only: moving the whole interval by a skewness that the sample
    // itself measures noisily would miss on the other side when the difference is not skewed.
    e.low = static_cast<double>(mean - half + std::min<long double>(shift, 0));
    e.high = static_cast<double>(mean + half + std::max<long double>(shift, 0));
    return e;
}

// Splits at every separator; "a,,b" gives an empty piece.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        pieces.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return pieces;
        from = at + 1;
    }
}

}  // namespace

std::string_view parameterKey(GridParameter parameter) { return ruleSetting(parameter).name; }

std::string_view parameterLabel(GridParameter parameter) { return ruleSetting(parameter).label; }

std::optional<GridParameter> parameterFromKey(std::string_view key)
{
    for (const RuleSettingInfo& info : kRuleSettings) {
        if (info.name == key) return info.setting;
    }
    return std::nullopt;
}

std::string valueText(GridParameter parameter, std::int32_t value)
{
    if (parameter == GridParameter::Risk) return std::string(riskText(static_cast<RiskMode>(value)));
    return std::to_string(value);
}

Axis parseAxis(GridParameter parameter, std::string_view text)
{
    const std::string name(parameterKey(parameter));
    Axis axis{parameter, {}};
    if (text.empty()) throw std::invalid_argument(name + " vuole dei valori");
    if (text.find(':') != std::string_view::npos) {
        if (parameter == GridParameter::Risk)
            throw std::invalid_argument("risk vuole un elenco, alto,basso, non un intervallo");
        const std::vector<std::string_view> pieces = split(text, ':');
        if (pieces.size() != 3)
            throw std::invalid_argument(name + ": l'intervallo \"" + printableText(text) +
                                        "\" si scrive DA:A:PASSO, tre numeri");
        std::array<std::int64_t, 3> ends{};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::optional<std::int32_t> value = readInteger(pieces[i]);
            if (!value)
                throw std::invalid_argument(name + ": \"" + printableText(pieces[i]) +
                                            "\" non è un numero intero; l'intervallo si scrive DA:A:PASSO");
            ends[i] = *value;
        }
        const auto [from, to, step] = ends;
        if (step <= 0) throw std::invalid_argument(name + ": il passo dell'intervallo deve essere maggiore di 0");
        if (from <= 0) throw std::invalid_argument(name + ": i valori devono essere maggiori di 0");
        if (to < from)
            throw std::invalid_argument(name + ": l'intervallo va da " + std::to_string(from) + " a " +
                                        std::to_string(to) + ", all'indietro");
        const std::int64_t count = (to - from) / step + 1;
        if (static_cast<std::uint64_t>(count) > kMaxCells)
            throw std::invalid_argument(name + ": " + std::to_string(count) + " valori, più delle " +
                                        std::to_string(kMaxCells) + " celle possibili");
        for (std::int64_t v = from; v <= to; v += step) axis.values.push_back(static_cast<std::int32_t>(v));
        return axis;
    }
    const std::vector<std::string_view> pieces = split(text, ',');
    if (pieces.size() > kMaxCells)
        throw std::invalid_argument(name + ": più valori delle " + std::to_string(kMaxCells) + " celle possibili");
    for (const std::string_view piece : pieces) {
        if (piece.empty()) throw std::invalid_argument(name + ": un valore vuoto in \"" + printableText(text) + "\"");
        axis.values.push_back(readValue(parameter, piece));
    }
    return axis;
}

Axis parseVary(std::string_view text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        throw std::invalid_argument("--vary vuole PARAMETRO=VALORI, per esempio stop-win=10:200:10, non \"" +
                                    printableText(text) + "\"");
    const std::optional<GridParameter> parameter = parameterFromKey(text.substr(0, equals));
    if (!parameter)
        throw std::invalid_argument("--vary: parametro sconosciuto \"" + printableText(text.substr(0, equals)) +
                                    "\" (stop-win, stop-loss, max-stake o risk)");
    return parseAxis(*parameter, text.substr(equals + 1));
}

std::uint64_t cellCount(const std::vector<Axis>& axes)
{
    std::uint64_t cells = 1;
    for (const Axis& axis : axes) {
        // Saturates: a count past the limit only needs to be seen as past it.
        cells = std::min<std::uint64_t>(cells * axis.values.size(), kMaxCells + 1);
    }
    return axes.empty() ? 0 : cells;
}

void checkGrid(const std::vector<Axis>& axes)
{
    if (axes.empty()) throw std::invalid_argument("nessun parametro da variare");
    std::array<bool, kParameters> seen{};
    int numeric = 0;
    for (const Axis& axis : axes) {
        const auto p = static_cast<std::size_t>(axis.parameter);
        if (seen[p]) throw std::invalid_argument(std::string(parameterKey(axis.parameter)) + " varia due volte");
        seen[p] = true;
        if (axis.values.empty())
            throw std::invalid_argument(std::string(parameterKey(axis.parameter)) + " senza valori");
        if (axis.parameter != GridParameter::Risk) ++numeric;
    }
    if (numeric > 2)
        throw std::invalid_argument("al più due tra stop-win, stop-loss e max-stake possono variare insieme");
    if (cellCount(axes) > kMaxCells)
        throw std::invalid_argument("più di " + std::to_string(kMaxCells) + " celle: restringi gli intervalli");
}

void PairedSums::add(const GameRecord& cell, const GameRecord& reference)
{
    ++pairs;
    const int win = (cell.outcome == Outcome::Vinta ? 1 : 0) - (reference.outcome == Outcome::Vinta ? 1 : 0);
    winSum += win;
    winSquares += static_cast<std::uint64_t>(win * win);
    const Int128 cassa = static_cast<Int128>(cell.finalCassa) - reference.finalCassa;
    cassaSum += cassa;
    cassaSquares += cassa * cassa;
    const auto d = static_cast<long double>(cassa);
    cassaCubes += d * d * d;
}

Difference pairedDifference(const PairedSums& sums)
{
    Difference d;
    d.pairs = sums.pairs;
    if (sums.pairs == 0) return d;
    // A difference of -1, 0 or 1 is its own cube.
    d.stopWinShare = meanWithInterval(sums.winSum, sums.winSquares, static_cast<long double>(sums.winSum), sums.pairs);
    d.finalCassa = meanWithInterval(sums.cassaSum, sums.cassaSquares, sums.cassaCubes, sums.pairs);
    return d;
}

std::vector<GameSettings> gridSettings(const ComparisonRequest& request)
{
    checkGrid(request.axes);
    std::vector<GameSettings> cells(1, request.base);
    for (const Axis& axis : request.axes) {
        std::vector<GameSettings> wider;
        wider.reserve(cells.size() * axis.values.size());
        for (const GameSettings& cell : cells) {
            for (const std::int32_t value : axis.values) {
                GameSettings s = cell;
                setSettingValue(s, axis.parameter, value);
                wider.push_back(s);
            }
        }
        cells = std::move(wider);
    }
    return cells;
}

std::pair<std::size_t, ReferenceKind> referenceCell(const ComparisonRequest& request)
{
    const std::vector<GameSettings> cells = gridSettings(request);
    const RuleSettings wanted = request.reference ? *request.reference : static_cast<const RuleSettings&>(request.base);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (static_cast<const RuleSettings&>(cells[i]) == wanted)
            return {i, request.reference ? ReferenceKind::Chosen : ReferenceKind::Base};
    }
    if (request.reference) throw std::invalid_argument("il riferimento scelto non è una cella della griglia");
    return {0, ReferenceKind::FirstCell};
}

SimulationResult ComparisonResult::cellResult(std::size_t cell) const
{
    SimulationResult r;
    r.request.settings = cells[cell].settings;
    r.request.games = request.games;
    r.request.seed = request.seed;
    r.request.threads = request.threads;
    r.interrupted = interrupted;
    r.totals = cells[cell].totals;
    return r;
}

namespace {
// The grid's cells in their order, each with its settings and its value on every axis.
void layCells(const ComparisonRequest& request, const std::vector<GameSettings>& settings, ComparisonResult& result)
{
    const std::size_t cellsCount = settings.size();
    result.cells.resize(cellsCount);
    for (std::size_t c = 0; c < cellsCount; ++c) {
        result.cells[c].settings = settings[c];
        std::size_t stride = cellsCount;
        for (const Axis& axis : request.axes) {
            stride /= axis.values.size();
            result.cells[c].values.push_back(axis.values[(c / stride) % axis.values.size()]);
        }
    }
}

// Adds the first games of a unit to every cell one game at a time, each game in every cell or
// in none; false when the system ran short of memory on the way.
bool mergeGameByGame(const Unit& done, ComparisonResult& result, std::size_t games)
{
    const std::size_t cellsCount = result.cells.size();
    for (std::size_t g = 0; g < games; ++g) {
        const GameRecord* row = &done.records[g * cellsCount];
        // A game counts in every cell or in none: short of memory, the cells it reached give it back.
        std::size_t c = 0;
        try {
            for (; c < cellsCount; ++c) result.cells[c].totals.add(row[c]);
        } catch (const std::bad_alloc&) {
            while (c-- > 0) result.cells[c].totals.remove(row[c]);
            result.outOfMemory = true;
            return false;
        }
        for (c = 0; c < cellsCount; ++c) result.cells[c].paired.add(row[c], row[result.reference]);
        ++result.gamesDone;
    }
    return true;
}

// Threads that add a unit's games to the cells beside the calling thread, a share of the cells
// each: the cells are independent, and each still takes its games in their order. One thread
// alone cannot keep up with the games that many threads play.
class MergeTeam {
public:
    explicit MergeTeam(unsigned helpers)
    {
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                threads_.emplace_back([this, i] { serve(i + 1); });
            } catch (const std::exception&) {  // std::system_error or std::bad_alloc: the threads started share it
                break;
            }
        }
    }
    ~MergeTeam()
    {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    MergeTeam(const MergeTeam&) = delete;
    MergeTeam& operator=(const MergeTeam&) = delete;

    std::size_t parts() const { return threads_.size() + 1; }
    // Runs part(0) to part(parts() - 1), part 0 on the calling thread, and returns when all have;
    // part must not throw.
    void run(const std::function<void(std::size_t)>& part)
    {
        {
            const std::lock_guard lock(mutex_);
            job_ = &part;
            ++round_;
            pending_ = threads_.size();
        }
        wake_.notify_all();
        part(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    void serve(std::size_t index)
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || round_ != seen; });
            if (quit_) return;
            seen = round_;
            const std::function<void(std::size_t)>* job = job_;
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::uint64_t round_ = 0;
    std::size_t pending_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

// Adds a unit's games to every cell; false when the system ran short of memory on the way.
// Cell by cell, so that a cell's tallies stay in the cache over the unit's games, each part of
// the team a share of the cells; within a cell the games still go in their order, which the
// sum of cubes needs to keep its bits. failedAt holds, for each part of the team, the game
// that memory ran out on.
bool mergeUnit(const Unit& done, ComparisonResult& result, MergeTeam& team, std::vector<std::size_t>& failedAt)
{
    const std::size_t cellsCount = result.cells.size();
    const std::size_t games = done.records.size() / cellsCount;
    const std::size_t parts = std::min(team.parts(), cellsCount);
    const auto record = [&](std::size_t g, std::size_t c) -> const GameRecord& {
        return done.records[g * cellsCount + c];
    };
    const auto from = [&](std::size_t part) { return cellsCount * part / parts; };
    // Both made before either runs: making one may throw, and then no cell has the unit.
    const std::function<void(std::size_t)> addTotals = [&](std::size_t part) {
        if (part >= parts) return;
        std::size_t c = from(part);
        std::size_t g = 0;
        try {
            for (; c < from(part + 1); ++c) {
                for (g = 0; g < games; ++g) result.cells[c].totals.add(record(g, c));
            }
        } catch (const std::bad_alloc&) {
            // This part back to where the unit started.
            failedAt[part] = g;
            while (g-- > 0) result.cells[c].totals.remove(record(g, c));
            while (c-- > from(part)) {
                for (g = 0; g < games; ++g) result.cells[c].totals.remove(record(g, c));
            }
        }
    };
    const std::function<void(std::size_t)> addPaired = [&](std::size_t part) {
        if (part >= parts) return;
        for (std::size_t c = from(part); c < from(part + 1); ++c) {
            for (std::size_t g = 0; g < games; ++g)
                result.cells[c].paired.add(record(g, c), record(g, result.reference));
        }
    };
    std::fill(failedAt.begin(), failedAt.end(), games);
    team.run(addTotals);
    if (const std::size_t first = *std::min_element(failedAt.begin(), failedAt.end()); first < games) {
        // Every part back to where the unit started; then the games before the first one that
        // memory ran out on, game by game, as if it had run out there in every cell.
        for (std::size_t part = 0; part < parts; ++part) {
            if (failedAt[part] < games) continue;
            for (std::size_t c = from(part); c < from(part + 1); ++c) {
                for (std::size_t g = 0; g < games; ++g) result.cells[c].totals.remove(record(g, c));
            }
        }
        if (mergeGameByGame(done, result, first)) result.outOfMemory = true;
        return false;
    }
    team.run(addPaired);
    result.gamesDone += games;
    return true;
}
}  // namespace

ComparisonResult compare(const ComparisonRequest& request, std::stop_token stop, const ProgressCallback& progress)
{
    if (request.base.maxSpins < 1) throw std::invalid_argument("il limite di boules deve essere almeno 1");
    ComparisonResult result;
    result.request = request;
    const std::vector<GameSettings> settings = gridSettings(request);
    std::tie(result.reference, result.referenceKind) = referenceCell(request);
    const std::size_t cellsCount = settings.size();
    layCells(request, settings, result);

    // Units of whole games in every cell, fewer games the more cells, so that a unit's records stay
    // small. Totals are exact sums, so how the games are grouped changes no figure.
    const std::uint64_t perUnit = std::clamp<std::uint64_t>(kRecordsPerUnit / cellsCount, 1, kGamesPerUnit);
    const std::uint64_t units = (request.games + perUnit - 1) / perUnit;
    if (units == 0) return result;
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(runThreads(request.threads), units));

    // Games played in any cell, for the progress, which the calling thread reports
    // between games when it plays a unit itself, and as units are merged.
    std::atomic<std::uint64_t> played{0};
    const double total = static_cast<double>(request.games) * static_cast<double>(cellsCount);
    const std::thread::id caller = std::this_thread::get_id();
    auto lastProgress = Clock::now();
    const auto report = [&] {
        if (!progress || Clock::now() - lastProgress < kProgressPeriod) return;
        lastProgress = Clock::now();
        const std::uint64_t done = played.load(std::memory_order_relaxed);
        progress({done, std::min(1.0, static_cast<double>(done) / total)});
    };

    // More threads than one: the calling one only hands the units over and adds their games to
    // the cells, with a team of half the threads.
    const bool callerPlays = threads == 1;
    MergeTeam team(callerPlays ? 0 : threads / 2 - 1);
    std::vector<std::size_t> failedAt(team.parts(), 0);

    SpinBuffers buffers;
    Recycled<GameRecord> records;
    const auto work = [&](std::size_t unit) {
        const std::uint64_t first = unit * perUnit;
        const std::uint64_t end = std::min(request.games, first + perUnit);
        const bool reporting = std::this_thread::get_id() == caller;
        {
            // The lanes play the unit when they can; the games below are the scalar engine's.
            Unit out;
            out.records = records.take((end - first) * cellsCount);
            if (const std::optional<std::size_t> done =
                    playCells(settings, request.seed, first, end - first, out.records, stop, &played)) {
                out.stopped = *done < end - first || stop.stop_requested();
                if (reporting) report();
                return out;
            }
        }
        std::unique_ptr<SharedSpins> spins = buffers.take();
        Unit out = playUnitScalar(settings, request.seed, first, end, *spins, stop, played, [&] {
            if (reporting) report();
        });
        buffers.giveBack(std::move(spins));
        return out;
    };

    const auto deliver = [&](std::size_t, Unit& done) {
        if (done.stopped) return false;  // part of its games: none of them counts
        if (!mergeUnit(done, result, team, failedAt)) return false;
        records.giveBack(std::move(done.records));
        report();
        return !stop.stop_requested();
    };
    PoolOptions options;
    options.callerWorks = callerPlays;
    options.tick = report;
    try {
        runInOrder<Unit>(units, threads, work, deliver, options);
    } catch (const std::bad_alloc&) {
        // Thrown while a unit was played or handed over: the games merged before it stay.
        result.outOfMemory = true;
    }

    result.interrupted = result.gamesDone < request.games;
    if (progress)
        progress(
            {result.gamesDone * cellsCount,
             result.interrupted ? static_cast<double>(result.gamesDone) / static_cast<double>(request.games) : 1.0});
    return result;
}

}  // namespace quintaro::analysis
