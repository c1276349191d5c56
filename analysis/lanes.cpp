// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/lanes.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "analysis/orderedpool.h"
#include "analysis/spinstream.h"

// The lanes need GCC's vector extensions and x86's features chosen at run time (on
// Windows with the unaligned vector moves the build asks of the assembler).
#if defined(__GNUC__) && defined(__x86_64__)
#define QUINTARO_LANES 1
#include <immintrin.h>
#endif

namespace quintaro::analysis {

namespace {

// The rules in lanes of 32 bits: a stake of 36 · cap must stay within the exact division,
// the balance, a spin's move and the stops within 2^29, the clock of the list (a tick a spin
// at most) shifted by 6 bits within 31.
constexpr std::int32_t kLaneCap = 1820;
constexpr std::int64_t kLaneBalance = std::int64_t{1} << 29;
constexpr std::int64_t kLaneSpins = (std::int64_t{1} << 25) - 64;
constexpr int kWheelNumbers = kHighestNumber + 1;

std::atomic<int> chosen{-1};

Engine fastestEngine()
{
    const std::vector<Engine> engines = availableEngines();
    return engines.back();
}

Engine engineFromEnvironment()
{
    const char* wanted = std::getenv("QUINTARO_ENGINE");
    if (wanted && std::strcmp(wanted, "scalar") == 0) return Engine::Scalar;
    return fastestEngine();
}

std::size_t playScalar(const GameSettings& settings, std::uint64_t seed, std::uint64_t first, std::span<GameRecord> out,
                       const std::stop_token& stop, std::atomic<std::uint64_t>* done)
{
    std::size_t finished = 0;
    std::uint64_t unreported = 0;
    for (; finished < out.size() && !stop.stop_requested(); ++finished) {
        SpinStream spins(seed, first + finished);
        const std::optional<GameRecord> game = playRandomGame(settings, spins, stop);
        if (!game) break;
        out[finished] = *game;
        // Short games are reported in batches: the counter is shared by every thread.
        if (done && (++unreported == 64 || game->spins >= 4096)) {
            done->fetch_add(unreported, std::memory_order_relaxed);
            unreported = 0;
        }
    }
    if (done) done->fetch_add(unreported, std::memory_order_relaxed);
    return finished;
}

}  // namespace

std::string_view engineName(Engine engine)
{
    switch (engine) {
    case Engine::Avx2: return "avx2";
    case Engine::Avx512: return "avx512";
    case Engine::Scalar: break;
    }
    return "scalare";
}

std::vector<Engine> availableEngines()
{
    std::vector<Engine> engines{Engine::Scalar};
#if defined(QUINTARO_LANES)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) engines.push_back(Engine::Avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        engines.push_back(Engine::Avx512);
#endif
    return engines;
}

Engine currentEngine()
{
    int engine = chosen.load(std::memory_order_relaxed);
    if (engine < 0) {
        engine = static_cast<int>(engineFromEnvironment());
        chosen.store(engine, std::memory_order_relaxed);
    }
    return static_cast<Engine>(engine);
}

void chooseEngine(Engine engine)
{
    const std::vector<Engine> engines = availableEngines();
    if (std::find(engines.begin(), engines.end(), engine) == engines.end()) engine = Engine::Scalar;
    chosen.store(static_cast<int>(engine), std::memory_order_relaxed);
}

bool lanesPlayExactly(const GameSettings& settings)
{
    const std::int64_t stops =
        std::max(std::abs(std::int64_t{settings.stopWin}), std::abs(std::int64_t{settings.stopLoss}));
    return settings.stakeCap >= 1 && settings.stakeCap <= kLaneCap &&
           stops + 37 * std::int64_t{settings.stakeCap} < kLaneBalance && settings.maxSpins >= 1 &&
           settings.maxSpins < kLaneSpins;
}

#if defined(QUINTARO_LANES)

namespace {

constexpr int kStepsBetweenFlushes = 4096;  // a lane stakes at most 3 · 1,820 chips a step

// The lanes' games, lane by lane, where the kernel leaves them for the rare paths.
template <int L>
struct Book {
    // Where a lane's stream is: AVX2 takes the 32-bit halves of its two registers of
    // streams in the order 0, 1, 4, 5, 2, 3, 6, 7, which saves it a shuffle a step.
    static constexpr int stream(int lane)
    {
        if constexpr (L == 8) return (lane & 1) | ((lane & 2) << 1) | ((lane & 4) >> 1);
        return lane;
    }
    alignas(64) std::uint64_t state[L];
    alignas(64) std::uint64_t increment[L];
    alignas(64) std::int32_t number[L];  // the spin drawn, for a redraw
    alignas(64) std::int32_t previous[L];
    alignas(64) std::int32_t cassa[L];
    alignas(64) std::int32_t partial[L];  // "Alto" only
    alignas(64) std::int32_t stake[L];
    alignas(64) std::int32_t listed[L];  // 4: the slots and a fourth, the previous number
    alignas(64) std::int32_t clock[L];   // losing spins of the game with something listed
    // The listed numbers, oldest first: expiry clock << 6 | number, -1 when empty.
    alignas(64) std::int32_t slot[3][L];
    alignas(64) std::int32_t lowest[L];
    alignas(64) std::int32_t highest[L];
    alignas(64) std::int32_t highestStake[L];
    alignas(64) std::int32_t spins[L];
    alignas(64) std::int32_t staked[L];  // since the last flush
    alignas(64) std::int32_t atCap[L];   // -1: a bet at the largest stake
    alignas(64) std::int32_t off[L];     // 64 for a lane without a game: it never lists a number
    // Only for games read from spins drawn beforehand, each lane with the rules of its cell:
    alignas(64) std::int32_t stopWin[L];
    alignas(64) std::int32_t lossLine[L];
    alignas(64) std::int32_t limit[L];
    alignas(64) std::int32_t cap[L];
    alignas(64) std::int32_t alto[L];       // -1 for "Alto"
    alignas(64) std::int32_t base[L];       // where the game's spins start
    alignas(64) std::int32_t available[L];  // how many of them are drawn
    // Only for sessions: the stake less the game's balance past which the session's need is new.
    alignas(64) std::int32_t needLine[L];
    // Only for random records: where each number was last drawn, lane-minor, and the longest absence.
    alignas(64) std::int32_t lastSeen[kWheelNumbers * L];
    alignas(64) std::int32_t longest[L];
};

constexpr int kBasso = 0;
constexpr int kAlto = 1;
constexpr int kCells = 2;
constexpr int kSession = 4;  // added to kBasso or kAlto
constexpr int kAbsence = 8;  // added to kBasso or kAlto

// A random record's balance, within this band, stays in the lanes: with a spin's move and the
// lowest and highest balance inside 2^29.
constexpr std::int32_t kRecordBand = std::int32_t{1} << 27;

// pcg32's next output and bounded draw from a lane's stream, as SpinStream::draw() does.
std::uint32_t nextOutput(std::uint64_t& state, std::uint64_t increment)
{
    const std::uint64_t old = state;
    state = old * kStreamMultiplier + increment;
    return std::rotr(static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27), static_cast<int>(old >> 59));
}

int drawFrom(std::uint64_t& state, std::uint64_t increment)
{
    constexpr std::uint32_t kRejected = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % 37);
    for (;;) {
        const std::uint32_t r = nextOutput(state, increment);
        if (r >= kRejected) return static_cast<int>(r % 37);
    }
}

// A lane's game as the scalar engine holds it, and back.
template <int L>
AttackEngine engineOf(const Book<L>& b, int lane, const GameSettings& rules)
{
    AttackEngine e;
    e.setSettings(rules);
    e.previousNumber = b.previous[lane];
    e.currentNumber = b.previous[lane];
    e.spinCount = b.spins[lane];
    e.cassa = b.cassa[lane];
    e.partialLoss = rules.risk == RiskMode::Alto ? b.partial[lane] : 0;
    e.stake = b.stake[lane];
    e.lowestCassa = b.lowest[lane];
    e.highestCassa = b.highest[lane];
    e.highestStake = b.highestStake[lane];
    const int listed = b.listed[lane];
    for (int i = 0; i < std::min(listed, 3); ++i) {
        const std::int32_t slot = b.slot[i][lane];
        e.betList.push_back({slot & 63, b.clock[lane] + 36 - (slot >> 6)});
    }
    if (listed > 3) e.betList.push_back({b.previous[lane], 0});
    return e;
}

template <int L>
void intoBook(Book<L>& b, int lane, const AttackEngine& e)
{
    b.previous[lane] = e.previousNumber;
    b.spins[lane] = static_cast<std::int32_t>(e.spinCount);
    b.cassa[lane] = static_cast<std::int32_t>(e.cassa);
    b.partial[lane] = static_cast<std::int32_t>(e.partialLoss);
    b.stake[lane] = e.stake;
    b.lowest[lane] = static_cast<std::int32_t>(e.lowestCassa);
    b.highest[lane] = static_cast<std::int32_t>(e.highestCassa);
    b.highestStake[lane] = e.highestStake;
    b.listed[lane] = static_cast<std::int32_t>(e.betList.size());
    for (int i = 0; i < 3; ++i) {
        b.slot[i][lane] = -1;
        if (static_cast<std::size_t>(i) < e.betList.size()) {
            const BetEntry& entry = e.betList[static_cast<std::size_t>(i)];
            b.slot[i][lane] = ((b.clock[lane] + 36 - entry.age) << 6) | entry.number;
        }
    }
}

// A fresh game in a lane, its state in the book; the caller sets its rules and stream.
template <int L>
void clearGame(Book<L>& b, int lane)
{
    b.listed[lane] = 0;
    b.slot[0][lane] = b.slot[1][lane] = b.slot[2][lane] = -1;
    b.cassa[lane] = b.partial[lane] = b.stake[lane] = b.clock[lane] = 0;
    b.lowest[lane] = b.highest[lane] = b.highestStake[lane] = 0;
    b.spins[lane] = b.staked[lane] = b.atCap[lane] = 0;
    b.base[lane] = b.available[lane] = 0;
}

// A lane without a game: it never lists a number, and its rules never end a game.
template <int L>
void idle(Book<L>& b, int lane)
{
    b.state[Book<L>::stream(lane)] = 0;
    b.increment[Book<L>::stream(lane)] = 1;
    b.previous[lane] = 64;
    b.off[lane] = 64;
    b.stopWin[lane] = b.limit[lane] = b.cap[lane] = 1;
    b.lossLine[lane] = -1;
    b.alto[lane] = 0;
    b.needLine[lane] = std::numeric_limits<std::int32_t>::max();
    // A record's lanes read the table in every lane, with a game or not.
    for (int n = 0; n < kWheelNumbers; ++n) b.lastSeen[n * L + lane] = -1;
    b.longest[lane] = 0;
}

// GCC 12's AVX-512 intrinsics fill their unused mask operand with a self-initialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // a GCC warning clang does not know
#endif
#define LANE_WIDTH 16
#define LANE_TARGET "avx512f,avx512bw,avx512dq,avx512vl"
namespace avx512 {
#include "analysis/lanekernel.inc"
}
#undef LANE_WIDTH
#undef LANE_TARGET
#define LANE_WIDTH 8
#define LANE_TARGET "avx2"
namespace avx2 {
#include "analysis/lanekernel.inc"
}
#undef LANE_WIDTH
#undef LANE_TARGET

// Starts and ends the lanes' games, and plays in scalar what the lanes cannot: a fourth listed
// number until the list is back to three, the spins past the buffer, and the last few games.
// Its jobs are games, one a record; with several cells, each game in every cell, game-major,
// a group of games at a time with their spins drawn once into a buffer that every cell reads.
template <int L>
class Driver {
public:
    // longest, when given: random records, played to the spin limit whatever their balance, each
    // with the longest absence of any number.
    Driver(std::span<const GameSettings> cells, bool reading, std::uint64_t seed, std::uint64_t first,
           std::span<GameRecord> out, const std::stop_token& stop, std::atomic<std::uint64_t>* done,
           std::span<std::int64_t> longest = {})
        : cells_(cells),
          records_(!longest.empty()),
          longest_(longest),
          reading_(reading),
          seed_(seed),
          first_(first),
          out_(out),
          stop_(stop),
          done_(done),
          finished_(out.size(), 0)
    {
        const std::size_t games = out.size() / cells.size();
        groupGames_ = reading ? std::clamp<std::size_t>((kGroupJobs + cells.size() - 1) / cells.size(), 1,
                                                        std::max<std::size_t>(games, 1))
                              : out.size();
        // Not cleared: only what is drawn is read (a gather takes 4 bytes, hence the 3 past the end).
        if (reading) buffer_.reset(new std::uint8_t[groupGames_ * kBuffered + 4]);
    }

    std::int32_t stopWin() const { return cells_[0].stopWin; }
    std::int32_t lossLine() const { return -cells_[0].stopLoss; }
    std::int32_t spinLimit() const { return static_cast<std::int32_t>(cells_[0].maxSpins); }
    std::int32_t stakeCap() const { return cells_[0].stakeCap; }
    const std::uint8_t* spins() const { return buffer_.get(); }

    // Fills every lane with the next group's games; false when there is none left or a stop came.
    bool startGroup(Book<L>& b)
    {
        const std::size_t games = out_.size() / cells_.size();
        if (stopped_ || groupFirst_ + groupSize_ >= games) return false;
        groupFirst_ += groupSize_;
        groupSize_ = std::min(groupGames_, games - groupFirst_);
        next_ = 0;
        jobs_ = groupSize_ * cells_.size();
        if (reading_) {
            streams_.clear();
            drawn_.assign(groupSize_, 0);
            for (std::size_t i = 0; i < groupSize_; ++i) {
                streams_.emplace_back(seed_, first_ + groupFirst_ + i);
                extend(b, i, false);
            }
        }
        for (int lane = 0; lane < L; ++lane) start(b, lane);
        return true;
    }

    // With only a few lanes left playing, the scalar engine is faster: it plays them to their
    // end. False when the group is over (or a stop came).
    bool keepLanes(Book<L>& b)
    {
        if (active_ > kScalarTail || next_ < jobs_) return true;
        for (int lane = 0; lane < L; ++lane) {
            if (b.off[lane] != 0) continue;
            AttackEngine engine = toEngine(b, lane);
            if (!playOn(b, lane, engine, false)) return false;
            finish(lane, engine, b);
            b.off[lane] = 64;
        }
        return false;
    }

    void redraw(Book<L>& b, unsigned lanes)
    {
        for (; lanes != 0; lanes &= lanes - 1) {
            const int lane = std::countr_zero(lanes);
            b.number[lane] = drawFrom(b.state[Book<L>::stream(lane)], b.increment[Book<L>::stream(lane)]);
        }
    }

    bool settle(Book<L>& b, unsigned lanes)
    {
        for (; lanes != 0; lanes &= lanes - 1) {
            const int lane = std::countr_zero(lanes);
            if (!ended(b, lane)) {
                if (records_ && (b.cassa[lane] >= kRecordBand || b.cassa[lane] <= -kRecordBand)) {
                    // Out of the lanes' band: on in scalar to the end.
                    AttackEngine engine = toEngine(b, lane);
                    if (!playOn(b, lane, engine, false)) return false;
                    finish(lane, engine, b);
                    start(b, lane);
                    continue;
                }
                if (reading_ && b.spins[lane] == b.available[lane]) {
                    if (drawn_[slot_[lane]] < kBuffered) {
                        extend(b, slot_[lane], true);
                    } else {
                        // Past the buffer: on in scalar to the end, from where the buffer's stream stopped.
                        AttackEngine engine = toEngine(b, lane);
                        if (!playOn(b, lane, engine, false)) return false;
                        finish(lane, engine, b);
                        start(b, lane);
                        continue;
                    }
                }
                if (b.listed[lane] <= 3) continue;
                // A fourth number listed: on in scalar while more than three are.
                AttackEngine engine = toEngine(b, lane);
                if (!playOn(b, lane, engine, true)) return false;
                if (!ended(engine, lane)) {
                    fromEngine(b, lane, engine);
                    continue;
                }
                finish(lane, engine, b);
            } else {
                finish(lane, toEngine(b, lane), b);
            }
            start(b, lane);
        }
        return keepLanes(b);
    }

    bool flush(Book<L>& b)
    {
        for (int lane = 0; lane < L; ++lane) {
            staked_[lane] += b.staked[lane];
            b.staked[lane] = 0;
            if (b.off[lane] != 0) b.spins[lane] = 0;
        }
        report();
        if (stop_.stop_requested()) {
            stopped_ = true;
            return false;
        }
        return true;
    }

    // Games from the first one that were finished (in every cell).
    std::size_t finished() const
    {
        report();
        const std::size_t first =
            stopped_ ? static_cast<std::size_t>(std::find(finished_.begin(), finished_.end(), 0) - finished_.begin())
                     : out_.size();
        return first / cells_.size();
    }

private:
    void start(Book<L>& b, int lane)
    {
        clearGame(b, lane);
        staked_[lane] = 0;
        tail_[lane].reset();
        if (next_ < jobs_) {
            const std::size_t job = next_++;
            const std::size_t game = job / cells_.size();
            record_[lane] = (groupFirst_ + game) * cells_.size() + job % cells_.size();
            const GameSettings& rules = cells_[job % cells_.size()];
            rules_[lane] = &rules;
            b.previous[lane] = -1;
            b.off[lane] = 0;
            if (records_) {
                for (int n = 0; n < kWheelNumbers; ++n) b.lastSeen[n * L + lane] = -1;
                b.longest[lane] = 0;
            }
            if (reading_) {
                slot_[lane] = game;
                b.base[lane] = static_cast<std::int32_t>(game * kBuffered);
                b.available[lane] = static_cast<std::int32_t>(drawn_[game]);
                b.stopWin[lane] = rules.stopWin;
                b.lossLine[lane] = -rules.stopLoss;
                b.limit[lane] = static_cast<std::int32_t>(rules.maxSpins);
                b.cap[lane] = rules.stakeCap;
                b.alto[lane] = rules.risk == RiskMode::Alto ? -1 : 0;
            } else {
                const StreamStart s = streamStart(seed_, first_ + groupFirst_ + game);
                b.state[Book<L>::stream(lane)] = s.state;
                b.increment[Book<L>::stream(lane)] = s.increment;
            }
            ++active_;
        } else {
            idle(b, lane);
        }
    }

    // More of a game's spins into the buffer, doubling what it holds.
    void extend(Book<L>& b, std::size_t game, bool lanes)
    {
        const std::size_t from = drawn_[game];
        const std::size_t to = std::min<std::size_t>(kBuffered, std::max<std::size_t>(2 * from, kFirstDrawn));
        std::uint8_t* spins = buffer_.get() + game * kBuffered;
        for (std::size_t i = from; i < to; ++i) spins[i] = static_cast<std::uint8_t>(streams_[game].draw());
        drawn_[game] = to;
        if (!lanes) return;
        for (int lane = 0; lane < L; ++lane) {
            if (b.off[lane] == 0 && slot_[lane] == game) b.available[lane] = static_cast<std::int32_t>(to);
        }
    }

    int draw(Book<L>& b, int lane, std::int64_t at)
    {
        if (records_) {
            const int n = drawFrom(b.state[Book<L>::stream(lane)], b.increment[Book<L>::stream(lane)]);
            std::int32_t& seen = b.lastSeen[n * L + lane];
            b.longest[lane] = std::max(b.longest[lane], static_cast<std::int32_t>(at) - seen - 1);
            seen = static_cast<std::int32_t>(at);
            return n;
        }
        if (!reading_) return drawFrom(b.state[Book<L>::stream(lane)], b.increment[Book<L>::stream(lane)]);
        const std::size_t game = slot_[lane];
        const auto i = static_cast<std::size_t>(at);
        if (i >= drawn_[game] && drawn_[game] < kBuffered) extend(b, game, true);
        if (i < drawn_[game]) return buffer_[game * kBuffered + i];
        // Read in order, so this is the first spin past the buffer, where the game's stream stopped.
        if (!tail_[lane]) tail_[lane] = streams_[game];
        return tail_[lane]->draw();
    }

    bool ended(const Book<L>& b, int lane) const
    {
        const GameSettings& rules = *rules_[lane];
        if (records_) return b.spins[lane] >= rules.maxSpins;
        return b.cassa[lane] >= rules.stopWin || b.cassa[lane] <= -rules.stopLoss || b.spins[lane] >= rules.maxSpins;
    }
    bool ended(const AttackEngine& engine, int lane) const
    {
        if (records_) return engine.spinCount >= rules_[lane]->maxSpins;
        return engine.isWon() || engine.isLost() || engine.spinCount >= rules_[lane]->maxSpins;
    }

    AttackEngine toEngine(Book<L>& b, int lane)
    {
        AttackEngine e = engineOf(b, lane, *rules_[lane]);
        staked_[lane] += b.staked[lane];
        b.staked[lane] = 0;
        atCap_[lane] = b.atCap[lane] != 0;
        return e;
    }

    void fromEngine(Book<L>& b, int lane, const AttackEngine& e)
    {
        intoBook(b, lane, e);
        b.atCap[lane] = atCap_[lane] ? -1 : 0;
    }

    // Plays the lane's game on in scalar, as Game::play() does, to its end or, when
    // untilThree, until at most three numbers are listed within the buffer; false on a stop.
    bool playOn(Book<L>& b, int lane, AttackEngine& e, bool untilThree)
    {
        std::int64_t sinceCheck = 0;
        const auto backInLanes = [&] {
            return untilThree && e.betList.size() <= 3 &&
                   (!reading_ || e.spinCount < static_cast<std::int64_t>(kBuffered));
        };
        while (!ended(e, lane) && !backInLanes()) {
            const int n = draw(b, lane, e.spinCount);
            const auto listed = static_cast<std::int64_t>(e.betList.size());
            staked_[lane] += listed * e.stake;
            atCap_[lane] = atCap_[lane] || (listed > 0 && e.stake >= e.stakeCap);
            e.playSpin(n);
            if (++sinceCheck == kSpinsBetweenChecks) {
                sinceCheck = 0;
                if (stop_.stop_requested()) {
                    stopped_ = true;
                    return false;
                }
            }
        }
        if (reading_ && !ended(e, lane)) {
            // The lanes read the next spin before they look at what is drawn.
            if (static_cast<std::size_t>(e.spinCount) >= drawn_[slot_[lane]]) extend(b, slot_[lane], true);
            b.available[lane] = static_cast<std::int32_t>(drawn_[slot_[lane]]);
        }
        return true;
    }

    void finish(int lane, const AttackEngine& e, const Book<L>& b)
    {
        if (records_) {
            std::int32_t gap = b.longest[lane];
            const auto spins = static_cast<std::int32_t>(e.spinCount);
            for (int n = 0; n < kWheelNumbers; ++n) gap = std::max(gap, spins - b.lastSeen[n * L + lane] - 1);
            longest_[record_[lane]] = gap;
        }
        const Outcome outcome = e.isWon() ? Outcome::Vinta : e.isLost() ? Outcome::Persa : Outcome::Limite;
        GameRecord record{e.figures(), staked_[lane], outcome};
        record.betAtCap = atCap_[lane];
        out_[record_[lane]] = record;
        finished_[record_[lane]] = 1;
        ++unreported_;
        --active_;
    }

    void report() const
    {
        if (done_ && unreported_ != 0) done_->fetch_add(unreported_, std::memory_order_relaxed);
        unreported_ = 0;
    }

    static constexpr int kScalarTail = 2;
    // A game's spins held for its cells; a game longer reads on from its stream.
    static constexpr std::size_t kBuffered = std::size_t{1} << 14;
    static constexpr std::size_t kFirstDrawn = 512;
    // Jobs enough in a group that few lanes wait for its longest game.
    static constexpr std::size_t kGroupJobs = 256;

    std::span<const GameSettings> cells_;
    bool records_;
    std::span<std::int64_t> longest_;
    bool reading_;
    std::uint64_t seed_;
    std::uint64_t first_;
    std::span<GameRecord> out_;
    const std::stop_token& stop_;
    std::atomic<std::uint64_t>* done_;
    std::vector<std::uint8_t> finished_;
    std::size_t groupGames_ = 0;
    std::size_t groupFirst_ = 0;
    std::size_t groupSize_ = 0;
    std::size_t jobs_ = 0;
    std::size_t next_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::vector<std::size_t> drawn_;
    std::vector<SpinStream> streams_;
    int active_ = 0;
    bool stopped_ = false;
    mutable std::uint64_t unreported_ = 0;
    std::size_t record_[L] = {};
    std::size_t slot_[L] = {};
    const GameSettings* rules_[L] = {};
    std::optional<SpinStream> tail_[L];
    std::int64_t staked_[L] = {};
    bool atCap_[L] = {};
};

template <int L, class Kernel>
std::size_t playWith(std::span<const GameSettings> cells, bool reading, std::uint64_t seed, std::uint64_t first,
                     std::span<GameRecord> out, const std::stop_token& stop, std::atomic<std::uint64_t>* done,
                     Kernel kernel)
{
    Driver<L> driver(cells, reading, seed, first, out, stop, done);
    Book<L> book;
    while (driver.startGroup(book)) {
        if (driver.keepLanes(book)) kernel(book, driver);
    }
    return driver.finished();
}

// Plays sessions against a bankroll, a session a lane, its games one after another in that lane;
// the kernel hands over a lane whenever the session's need may be new, and the driver notes the
// ruin points and plays in scalar what the lanes cannot, as playGames()'s driver does.
template <int L>
class SessionDriver {
public:
    SessionDriver(const BankrollRequest& request, std::uint64_t first, std::span<SessionPath> out,
                  const std::stop_token& stop, std::atomic<std::uint64_t>* done)
        : rules_(request.settings),
          bankrolls_(request.bankrolls),
          seed_(request.seed),
          target_(request.target),
          maxGames_(request.maxGames),
          first_(first),
          out_(out),
          stop_(stop),
          done_(done),
          finished_(out.size(), 0)
    {}

    std::int32_t stopWin() const { return rules_.stopWin; }
    std::int32_t lossLine() const { return -rules_.stopLoss; }
    std::int32_t spinLimit() const { return static_cast<std::int32_t>(rules_.maxSpins); }
    std::int32_t stakeCap() const { return rules_.stakeCap; }
    static const std::uint8_t* spins() { return nullptr; }

    // Every lane takes a session; false once all of them were started.
    bool startGroup(Book<L>& b)
    {
        if (begun_) return false;
        begun_ = true;
        for (int lane = 0; lane < L; ++lane) nextSession(b, lane);
        return true;
    }

    // With only a few sessions left playing, the scalar engine is faster: it plays them to their end.
    bool keepLanes(Book<L>& b)
    {
        if (active_ > kScalarTail || next_ < out_.size()) return true;
        for (int lane = 0; lane < L; ++lane) {
            while (b.off[lane] == 0) {
                AttackEngine engine = toEngine(b, lane);
                const On how = playOn(b, lane, engine, false);
                if (how == On::Stopped) return false;
                if (how == On::GameOver) endGame(b, lane, engine);
                // A session of many short games must not hold up a stop either.
                if (stop_.stop_requested()) {
                    stopped_ = true;
                    return false;
                }
            }
        }
        return false;
    }

    void redraw(Book<L>& b, unsigned lanes)
    {
        for (; lanes != 0; lanes &= lanes - 1) {
            const int lane = std::countr_zero(lanes);
            b.number[lane] = drawFrom(b.state[Book<L>::stream(lane)], b.increment[Book<L>::stream(lane)]);
        }
    }

    bool settle(Book<L>& b, unsigned lanes)
    {
        for (; lanes != 0; lanes &= lanes - 1) {
            const int lane = std::countr_zero(lanes);
            if (ended(b.cassa[lane], b.spins[lane])) {
                AttackEngine engine = toEngine(b, lane);
                endGame(b, lane, engine);
            } else if (b.listed[lane] > 3) {
                // A fourth number listed: on in scalar while more than three are.
                AttackEngine engine = toEngine(b, lane);
                const On how = playOn(b, lane, engine, true);
                if (how == On::Stopped) return false;
                if (how == On::Back) intoBook(b, lane, engine);
                if (how == On::GameOver) endGame(b, lane, engine);
            } else {
                const std::int64_t charge = std::int64_t{b.listed[lane]} * b.stake[lane];
                (void)need(b, lane, charge, b.cassa[lane], b.lowest[lane], b.spins[lane],
                           staked_[lane] + b.staked[lane]);
            }
        }
        return keepLanes(b);
    }

    bool flush(Book<L>& b)
    {
        for (int lane = 0; lane < L; ++lane) {
            staked_[lane] += b.staked[lane];
            b.staked[lane] = 0;
            if (b.off[lane] != 0) b.spins[lane] = 0;
        }
        report();
        if (stop_.stop_requested()) {
            stopped_ = true;
            return false;
        }
        return true;
    }

    // Sessions from the first one that were finished.
    std::size_t finished() const
    {
        report();
        if (!stopped_) return out_.size();
        return static_cast<std::size_t>(std::find(finished_.begin(), finished_.end(), 0) - finished_.begin());
    }

private:
    enum class On : std::uint8_t { Stopped, Back, GameOver, Ruined };

    // A session where it stands between its games, money counted from the bankroll.
    struct Session {
        std::size_t index = 0;  // in out_
        std::uint64_t place = 0;
        std::int64_t result = 0;
        std::int64_t lowest = 0;
        std::int64_t staked = 0;
        std::int64_t spins = 0;
        std::size_t unruined = 0;  // the first bankroll not ruined yet
    };

    bool ended(std::int64_t cassa, std::int64_t spins) const
    {
        return cassa >= rules_.stopWin || cassa <= -rules_.stopLoss || spins >= rules_.maxSpins;
    }

    void nextSession(Book<L>& b, int lane)
    {
        if (next_ >= out_.size()) {
            clearGame(b, lane);  // an idle lane's balance stays at 0
            idle(b, lane);
            return;
        }
        sessions_[lane] = Session{next_++};
        out_[sessions_[lane].index].points.clear();
        ++active_;
        startGame(b, lane);
    }

    void startGame(Book<L>& b, int lane)
    {
        const Session& s = sessions_[lane];
        clearGame(b, lane);
        staked_[lane] = 0;
        b.previous[lane] = -1;
        b.off[lane] = 0;
        const StreamStart start = streamStart(seed_, sessionGameStream(first_ + s.index, s.place));
        b.state[Book<L>::stream(lane)] = start.state;
        b.increment[Book<L>::stream(lane)] = start.increment;
        setLine(b, lane);
    }

    // The lanes compare the stake less the game's balance with the need line, the first bankroll
    // not ruined plus the session's result: a line beyond the 32-bit lane is held at a value the
    // lanes' own stay well inside.
    void setLine(Book<L>& b, int lane)
    {
        const Session& s = sessions_[lane];
        constexpr std::int64_t kFar = std::int64_t{1} << 30;
        b.needLine[lane] = static_cast<std::int32_t>(std::clamp(bankrolls_[s.unruined] + s.result, -kFar, kFar));
    }

    // Before a spin of the game whose stake is charge: notes a ruin point when the need ruins a
    // bankroll not ruined before (only those points matter to the bankrolls asked for); false
    // when even the largest one is ruined there, which ends the session.
    bool need(Book<L>& b, int lane, std::int64_t charge, std::int64_t cassa, std::int64_t lowest, std::int64_t spins,
              std::int64_t staked)
    {
        if (charge <= 0) return true;
        Session& s = sessions_[lane];
        const std::int64_t need = charge - (s.result + cassa);
        if (need <= bankrolls_[s.unruined]) return true;
        s.unruined =
            static_cast<std::size_t>(std::lower_bound(bankrolls_.begin(), bankrolls_.end(), need) - bankrolls_.begin());
        SessionPath& path = out_[s.index];
        const auto games = static_cast<std::int64_t>(s.place) + 1;
        path.points.push_back(
            {need, games, s.spins + spins, s.result + cassa, std::min(s.lowest, s.result + lowest), s.staked + staked});
        if (s.unruined == bankrolls_.size()) {
            path.end = {SessionOutcome::Rovinata, games, s.spins + spins, s.result, s.lowest, s.staked + staked};
            path.spins = s.spins + spins;
            endSession(b, lane);
            return false;
        }
        setLine(b, lane);
        return true;
    }

    void endGame(Book<L>& b, int lane, const AttackEngine& e)
    {
        Session& s = sessions_[lane];
        s.lowest = std::min(s.lowest, s.result + e.lowestCassa);
        s.result += e.cassa;
        s.spins += e.spinCount;
        s.staked += staked_[lane];
        ++s.place;
        const bool reached = s.result >= target_;
        if (!reached && s.place < maxGames_) {
            startGame(b, lane);
            return;
        }
        SessionPath& path = out_[s.index];
        path.end = {reached ? SessionOutcome::Obiettivo : SessionOutcome::Limite,
                    static_cast<std::int64_t>(s.place),
                    s.spins,
                    s.result,
                    s.lowest,
                    s.staked};
        path.spins = s.spins;
        endSession(b, lane);
    }

    void endSession(Book<L>& b, int lane)
    {
        finished_[sessions_[lane].index] = 1;
        ++unreported_;
        --active_;
        nextSession(b, lane);
    }

    AttackEngine toEngine(Book<L>& b, int lane)
    {
        AttackEngine e = engineOf(b, lane, rules_);
        staked_[lane] += b.staked[lane];
        b.staked[lane] = 0;
        return e;
    }

    // Plays the lane's game on in scalar, as the scalar session loop does: to its end, to the
    // end of the session, or, when untilThree, until at most three numbers are listed.
    On playOn(Book<L>& b, int lane, AttackEngine& e, bool untilThree)
    {
        std::int64_t sinceCheck = 0;
        while (!ended(e.cassa, e.spinCount)) {
            const std::int64_t charge = static_cast<std::int64_t>(e.betList.size()) * e.stake;
            if (!need(b, lane, charge, e.cassa, e.lowestCassa, e.spinCount, staked_[lane])) return On::Ruined;
            if (untilThree && e.betList.size() <= 3) return On::Back;
            const int n = drawFrom(b.state[Book<L>::stream(lane)], b.increment[Book<L>::stream(lane)]);
            staked_[lane] += charge;
            e.playSpin(n);
            if (++sinceCheck == kSpinsBetweenChecks) {
                sinceCheck = 0;
                if (stop_.stop_requested()) {
                    stopped_ = true;
                    return On::Stopped;
                }
            }
        }
        return On::GameOver;
    }

    void report() const
    {
        if (done_ && unreported_ != 0) done_->fetch_add(unreported_, std::memory_order_relaxed);
        unreported_ = 0;
    }

    // The scalar engine plays about a quarter of the lanes' spins in the same time.
    static constexpr int kScalarTail = L / 4;

    GameSettings rules_;
    std::span<const std::int64_t> bankrolls_;
    std::uint64_t seed_;
    std::int64_t target_;
    std::uint64_t maxGames_;
    std::uint64_t first_;
    std::span<SessionPath> out_;
    const std::stop_token& stop_;
    std::atomic<std::uint64_t>* done_;
    std::vector<std::uint8_t> finished_;
    std::size_t next_ = 0;
    int active_ = 0;
    bool begun_ = false;
    bool stopped_ = false;
    mutable std::uint64_t unreported_ = 0;
    Session sessions_[L] = {};
    std::int64_t staked_[L] = {};
};

}  // namespace

#endif

std::size_t playGames(const GameSettings& settings, std::uint64_t seed, std::uint64_t first, std::span<GameRecord> out,
                      const std::stop_token& stop, std::atomic<std::uint64_t>* done, [[maybe_unused]] Engine engine)
{
#if defined(QUINTARO_LANES)
    if (lanesPlayExactly(settings) && !stop.stop_requested() && !out.empty()) {
        const std::span<const GameSettings> one(&settings, 1);
        const bool alto = settings.risk == RiskMode::Alto;
        if (engine == Engine::Avx512) {
            return playWith<16>(one, false, seed, first, out, stop, done, [alto](auto& book, auto& driver) {
                alto ? avx512::playLanes<kAlto>(book, driver) : avx512::playLanes<kBasso>(book, driver);
            });
        }
        if (engine == Engine::Avx2) {
            return playWith<8>(one, false, seed, first, out, stop, done, [alto](auto& book, auto& driver) {
                alto ? avx2::playLanes<kAlto>(book, driver) : avx2::playLanes<kBasso>(book, driver);
            });
        }
    }
#endif
    return playScalar(settings, seed, first, out, stop, done);
}

std::optional<std::size_t> playSessionPaths(const BankrollRequest& request, std::uint64_t first,
                                            std::span<SessionPath> out, const std::stop_token& stop,
                                            std::atomic<std::uint64_t>* done, Engine engine)
{
#if defined(QUINTARO_LANES)
    if (engine == Engine::Scalar || !lanesPlayExactly(request.settings) || request.bankrolls.empty())
        return std::nullopt;
    if (out.empty() || stop.stop_requested()) return std::size_t{0};
    const bool alto = request.settings.risk == RiskMode::Alto;
    const auto run = [&]<int L>(auto kernel) {
        SessionDriver<L> driver(request, first, out, stop, done);
        Book<L> book;
        while (driver.startGroup(book)) {
            if (driver.keepLanes(book)) kernel(book, driver);
        }
        return driver.finished();
    };
    if (engine == Engine::Avx512) {
        return run.template operator()<16>([alto](auto& book, auto& driver) {
            alto ? avx512::playLanes<kAlto + kSession>(book, driver)
                 : avx512::playLanes<kBasso + kSession>(book, driver);
        });
    }
    return run.template operator()<8>([alto](auto& book, auto& driver) {
        alto ? avx2::playLanes<kAlto + kSession>(book, driver) : avx2::playLanes<kBasso + kSession>(book, driver);
    });
#else
    (void)request, (void)first, (void)out, (void)stop, (void)done, (void)engine;
    return std::nullopt;
#endif
}

std::optional<std::size_t> playRecords(const RuleSettings& settings, std::int64_t spins, std::uint64_t seed,
                                       std::uint64_t first, std::span<GameFigures> figures,
                                       std::span<std::int64_t> longest, const std::stop_token& stop, Engine engine)
{
#if defined(QUINTARO_LANES)
    GameSettings rules;
    static_cast<RuleSettings&>(rules) = settings;
    rules.stopWin = kRecordBand;
    rules.stopLoss = kRecordBand;
    rules.maxSpins = spins;
    if (engine == Engine::Scalar || !lanesPlayExactly(rules) || figures.size() != longest.size()) return std::nullopt;
    if (figures.empty() || stop.stop_requested()) return std::size_t{0};
    std::vector<GameRecord> out(figures.size());
    const std::span<const GameSettings> one(&rules, 1);
    const bool alto = settings.risk == RiskMode::Alto;
    const auto run = [&]<int L>(auto kernel) {
        Driver<L> driver(one, false, seed, first, out, stop, nullptr, longest);
        Book<L> book;
        while (driver.startGroup(book)) {
            if (driver.keepLanes(book)) kernel(book, driver);
        }
        return driver.finished();
    };
    const std::size_t finished = engine == Engine::Avx512
                                     ? run.template operator()<16>([alto](auto& book, auto& driver) {
                                           alto ? avx512::playLanes<kAlto + kAbsence>(book, driver)
                                                : avx512::playLanes<kBasso + kAbsence>(book, driver);
                                       })
                                     : run.template operator()<8>([alto](auto& book, auto& driver) {
                                           alto ? avx2::playLanes<kAlto + kAbsence>(book, driver)
                                                : avx2::playLanes<kBasso + kAbsence>(book, driver);
                                       });
    for (std::size_t r = 0; r < finished; ++r) figures[r] = out[r];
    return finished;
#else
    (void)settings, (void)spins, (void)seed, (void)first, (void)figures, (void)longest, (void)stop, (void)engine;
    return std::nullopt;
#endif
}

std::optional<std::size_t> playCells(std::span<const GameSettings> cells, std::uint64_t seed, std::uint64_t first,
                                     std::size_t games, std::span<GameRecord> out, const std::stop_token& stop,
                                     std::atomic<std::uint64_t>* done, Engine engine)
{
#if defined(QUINTARO_LANES)
    if (engine == Engine::Scalar || cells.empty() || out.size() != games * cells.size()) return std::nullopt;
    for (const GameSettings& cell : cells) {
        if (!lanesPlayExactly(cell)) return std::nullopt;
    }
    if (games == 0 || stop.stop_requested()) return std::size_t{0};
    if (engine == Engine::Avx512)
        return playWith<16>(cells, true, seed, first, out, stop, done,
                            [](auto& book, auto& driver) { avx512::playLanes<kCells>(book, driver); });
    return playWith<8>(cells, true, seed, first, out, stop, done,
                       [](auto& book, auto& driver) { avx2::playLanes<kCells>(book, driver); });
#else
    (void)cells, (void)seed, (void)first, (void)games, (void)out, (void)stop, (void)done, (void)engine;
    return std::nullopt;
#endif
}

}  // namespace quintaro::analysis

#if defined(QUINTARO_LANES)
#pragma GCC diagnostic pop
#endif
