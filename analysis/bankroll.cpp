// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/bankroll.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "analysis/lanes.h"
#include "analysis/orderedpool.h"
#include "analysis/spinstream.h"
#include "engine/text.h"

namespace quintaro::analysis {

namespace {

using Clock = std::chrono::steady_clock;
// Sessions in one unit of work when the sessions are played one at a time. A unit is the piece
// handed to runInOrder and delivered whole or not at all. With 1000 sessions this gives 63 units,
// the last one holding 8 sessions.
constexpr std::uint64_t kSessionsPerUnit = 16;
// The lanes play a unit's sessions side by side: enough of them that few lanes wait for the
// longest, and units enough for every thread.
constexpr std::uint64_t kMostSessionsPerLaneUnit = 512;
// With lanes a unit holds sessions / (4 × threads), kept between these two bounds. For example,
// 100000 sessions on 8 threads give 3125, which is cut to 512, while 1000 sessions on 8 threads
// give 31, which is raised to 64.
constexpr std::uint64_t kLeastSessionsPerLaneUnit = 64;

// Session s's games from the generator: game place j from stream sessionGameStream(s, j).
class GeneratorSpins {
public:
    // A session's games depend only on the seed and the session number. That is why replaySession
    // can rebuild any session that playSessions played on its own.
    GeneratorSpins(std::uint64_t seed, std::uint64_t session) : seed_(seed), session_(session) {}
    // The generator never runs out of games, so a session played from it ends only at a ruin, at
    // the target or after maxGames games.
    static bool has(std::uint64_t) { return true; }
    // Each game place gets a new stream, and emplace replaces the previous game's stream. draw may
    // only be called after start.
    void start(std::uint64_t place) { stream_.emplace(seed_, sessionGameStream(session_, place)); }
    int draw() { return stream_->draw(); }
    // Nothing caps a generated game below the rule's own spin limit.
    static std::int64_t limit(std::int64_t maxSpins) { return maxSpins; }

private:
    std::uint64_t seed_;
    std::uint64_t session_;
    std::optional<SpinStream> stream_;
};

// Games given spin by spin.
class GivenSpins {
public:
    // Only a view of the games is kept, so the games must outlive this object.
    explicit GivenSpins(std::span<const std::vector<int>> games) : games_(games) {}
    // A place past the given games makes playPath and replayAlone end the session as Limite.
    bool has(std::uint64_t place) const { return place < games_.size(); }
    void start(std::uint64_t place)
    {
        game_ = &games_[place];
        at_ = 0;
    }
    // There is no bounds check here, because callers draw at most limit() spins from a game.
    int draw() { return (*game_)[at_++]; }
    std::int64_t limit(std::int64_t maxSpins) const
    {
        // A given game never plays past its own spins. With maxSpins 1000 and a game of 300 spins,
        // 300 spins are played.
        return std::min(maxSpins, static_cast<std::int64_t>(game_->size()));
    }

private:
    std::span<const std::vector<int>> games_;
    const std::vector<int>* game_ = nullptr;
    std::size_t at_ = 0;
};

// Played means the session ended at the target, at the game limit or when its games ran out.
// AllRuined means even the largest bankroll failed to cover a stake. Stopped leaves path.end as it
// was.
enum class PathEnd : std::uint8_t { Played, AllRuined, Stopped };

// Plays the session's games without ruin, noting where each bankroll up to largest would be
// ruined; stops at the first spin that ruins even largest.
template <class Spins>
PathEnd playPath(const BankrollRequest& request, Spins& source, std::int64_t largest, SessionPath& path,
                 const std::stop_token& stop)
{
    // The path is reused from session to session, so the points of the previous session are
    // dropped here.
    path.points.clear();
    // result is the money won over the finished games, relative to the bankroll. lowest is the
    // lowest relative money seen. peak is the largest bankroll that has been needed so far.
    std::int64_t result = 0, lowest = 0, staked = 0, spins = 0, peak = 0;
    const auto finish = [&](PathEnd how, SessionOutcome outcome, std::int64_t games) {
        path.end = {outcome, games, spins, result, lowest, staked};
        path.spins = spins;
        return how;
    };
    for (std::uint64_t j = 0; j < request.maxGames; ++j) {
        const auto games = static_cast<std::int64_t>(j);
        // The source has no game at this place, so the games played so far are what the session
        // played.
        if (!source.has(j)) return finish(PathEnd::Played, SessionOutcome::Limite, games);
        source.start(j);
        // Each game starts from a fresh engine. Only the money carries over, through result.
        AttackEngine engine;
        engine.setSettings(request.settings);
        bool over = false;
        // The spins are played in slices of kSpinsBetweenChecks, so a stop request is only checked
        // between slices.
        for (std::int64_t left = source.limit(request.settings.maxSpins); left > 0 && !over;) {
            const std::int64_t slice = std::min(left, kSpinsBetweenChecks);
            for (std::int64_t i = 0; i < slice; ++i) {
                // This is the whole stake of the coming spin: every number on the bet list at the
                // current stake.
                const std::int64_t charge = static_cast<std::int64_t>(engine.betList.size()) * engine.stake;
                if (charge > 0) {
                    // A bankroll b covers this spin when b + result + cassa ≥ charge, that is,
                    // when b ≥ need. For example, a charge of 10 with result + cassa at −25 gives
                    // a need of 35, so 34 is ruined here and 35 plays on.
                    const std::int64_t need = charge - (result + engine.cassa);
                    // Only a new peak is recorded, so the needs in path.points strictly rise,
                    // which is what the upper_bound in outcomeFor relies on. The first spin a
                    // bankroll cannot cover always shows up as a point. Its need is larger than
                    // every need before it, because those were all covered.
                    if (need > peak) [[unlikely]] {
                        peak = need;
                        // The point is taken before the spin, with the money and the lowest money
                        // relative to the bankroll, so outcomeFor only has to add the bankroll.
                        path.points.push_back({need, games + 1, spins, result + engine.cassa,
                                               std::min(lowest, result + engine.lowestCassa), staked});
                        // Once a need is larger than the largest bankroll, every bankroll already
                        // has its ruin point, and playing on would change no outcome.
                        if (need > largest) return finish(PathEnd::AllRuined, SessionOutcome::Rovinata, games + 1);
                    }
                }
                // The spin is played only after its stake has been checked against the bankrolls.
                engine.playSpin(source.draw());
                staked += charge;
                ++spins;
                // A won or lost game ends before its spin limit, and the next game starts.
                if (engine.isWon() || engine.isLost()) {
                    over = true;
                    break;
                }
            }
            left -= slice;
            // Only asked while spins remain; a finished game is checked after its money is added.
            if (left > 0 && !over && stop.stop_requested()) return PathEnd::Stopped;
        }
        // The game's lowest cassa, offset by the money won before it, can lower the session's
        // lowest money.
        lowest = std::min(lowest, result + engine.lowestCassa);
        result += engine.cassa;
        // The target is a gain over the bankroll, so it is compared with the relative result.
        if (result >= request.target) return finish(PathEnd::Played, SessionOutcome::Obiettivo, games + 1);
        // A session of many short games must not hold up a stop either.
        if (stop.stop_requested()) return PathEnd::Stopped;
    }
    // Every one of maxGames games was played without reaching the target.
    return finish(PathEnd::Played, SessionOutcome::Limite, static_cast<std::int64_t>(request.maxGames));
}

// upper_bound gives the first point whose need is larger than the bankroll, which is the first
// spin that bankroll cannot cover. With points needing 35 and 80, a bankroll of 50 is ruined at
// the point needing 80, while a bankroll of 80 covers both and takes the session's end.
SessionRecord outcomeFor(const SessionPath& path, std::int64_t bankroll)
{
    const auto ruin = std::upper_bound(path.points.begin(), path.points.end(), bankroll,
                                       [](std::int64_t b, const RuinPoint& p) { return b < p.need; });
    if (ruin != path.points.end())
        return {SessionOutcome::Rovinata, ruin->games, ruin->spins, bankroll + ruin->money,
                bankroll + ruin->lowest,  ruin->staked};
    // If no point ruins this bankroll, it plays the whole path, and its money is the path's end
    // figures shifted by the bankroll.
    SessionRecord r = path.end;
    r.finalMoney += bankroll;
    r.lowestMoney += bankroll;
    return r;
}

// The session for one bankroll, spin by spin, as the rule says it: a spin is played only when
// the money on hand covers its whole stake. Nothing when stopped.
template <class Spins>
std::optional<SessionTrace> replayAlone(const BankrollRequest& request, Spins& source, std::int64_t bankroll,
                                        const std::stop_token& stop = {}, const ProgressCallback& progress = {})
{
    // Unlike playPath, money here is absolute: it starts at the bankroll.
    SessionTrace t;
    std::int64_t money = bankroll, lowest = bankroll, staked = 0, spins = 0;
    const auto end = [&](SessionOutcome outcome, std::uint64_t games, std::int64_t left) {
        t.record = {outcome, static_cast<std::int64_t>(games), spins, left, lowest, staked};
        if (progress) progress({games, 1.0});
        return t;
    };
    // When there is neither a stop token that can be stopped nor a progress callback, stopped()
    // never reads the clock and never returns true. So the callers that pass neither may take the
    // result with *.
    const bool watched = stop.stop_possible() || progress;
    auto lastReport = Clock::now();
    // Asked after each game and every so many spins of a long one: true when stopped.
    const auto stopped = [&](std::uint64_t games) {
        if (!watched) return false;
        if (stop.stop_requested()) return true;
        if (progress && Clock::now() - lastReport >= kProgressPeriod) {
            lastReport = Clock::now();
            progress({games, static_cast<double>(games) / static_cast<double>(request.maxGames)});
        }
        return false;
    };
    for (std::uint64_t j = 0; j < request.maxGames; ++j) {
        if (!source.has(j)) return end(SessionOutcome::Limite, j, money);
        source.start(j);
        AttackEngine engine;
        engine.setSettings(request.settings);
        const std::int64_t limit = source.limit(request.settings.maxSpins);
        for (std::int64_t k = 0; k < limit; ++k) {
            const std::int64_t charge = static_cast<std::int64_t>(engine.betList.size()) * engine.stake;
            const std::int64_t onHand = money + engine.cassa;
            // The ruin spin is not played. The money on hand at that moment is both the last entry
            // of moneyAfterGame and the final money.
            if (onHand < charge) {
                t.moneyAfterGame.push_back(onHand);
                return end(SessionOutcome::Rovinata, j + 1, onHand);
            }
            engine.playSpin(source.draw());
            staked += charge;
            ++spins;
            lowest = std::min(lowest, money + engine.cassa);
            if (engine.isWon() || engine.isLost()) break;
            // Within a long game, the stop is asked every kSpinsBetweenChecks spins.
            if ((k + 1) % kSpinsBetweenChecks == 0 && stopped(j)) return std::nullopt;
        }
        money += engine.cassa;
        t.moneyAfterGame.push_back(money);
        // The target counts from the bankroll. For example, a bankroll of 500 with a target of 100
        // ends the session once the money reaches 600.
        if (money - bankroll >= request.target) return end(SessionOutcome::Obiettivo, j + 1, money);
        if (stopped(j + 1)) return std::nullopt;
    }
    return end(SessionOutcome::Limite, request.maxGames, money);
}

// The whole text must be digits of one number. Empty text, trailing characters, zero, negative
// values and values above kMaxBankroll all throw.
std::int64_t readBankroll(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0 || value > kMaxBankroll)
        throw std::invalid_argument("il capitale \"" + printableText(text) +
                                    "\" non è un numero intero da 1 a 1000000000000");
    return value;
}

// Empty pieces are kept: "a::b" gives "a", "", "b", a trailing separator gives an empty last
// piece, and empty text gives one empty piece. Callers reject the empty ones.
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

// The figures of a count from one walk over its values.
SpinFigures countFigures(const Tally& tally)
{
    // The walk takes the entries in ascending order of value, as taking the maximum from the last
    // entry shows. It needs a count above zero, which summarizeBankroll makes sure of before
    // calling it.
    const auto list = tally.entries();
    const std::uint64_t n = tally.count();
    Int128 sum = 0;
    // The sum is kept in Int128 so that value × count over many sessions cannot overflow.
    for (const auto& [value, count] : list) sum += static_cast<Int128>(value) * count;
    SpinFigures f;
    f.mean = static_cast<double>(static_cast<long double>(sum) / static_cast<long double>(n));
    // Nearest ranks, as Tally::quantile() takes them.
    std::int64_t* const targets[] = {&f.median, &f.p90, &f.p99};
    // The rank of each figure is ceil(n × perMille / 1000), and at least 1. With n = 10 the median
    // is rank 5, the 90th figure rank 9, and the 99th figure rank 10.
    const unsigned perMille[] = {500, 900, 990};
    std::size_t next = 0;
    std::uint64_t seen = 0;
    for (const auto& [value, count] : list) {
        seen += count;
        // A while loop is used because one value with a large count can reach several ranks at
        // once.
        while (next < 3 && seen >= std::max<std::uint64_t>(1, (n * perMille[next] + 999) / 1000))
            *targets[next++] = value;
    }
    f.max = list.back().first;
    return f;
}

// The same figures, read from a tally kept in bins rather than value by value.
SpinFigures countFigures(const BinnedTally& tally)
{
    SpinFigures f;
    f.mean = static_cast<double>(static_cast<long double>(tally.sum()) / static_cast<long double>(tally.count()));
    const auto q = tally.quantiles(std::array<unsigned, 3>{500, 900, 990});
    f.median = q[0];
    f.p90 = q[1];
    f.p99 = q[2];
    f.max = tally.highest();
    return f;
}

// The records of a unit of sessions, session-major.
struct Unit {
    // Each session takes nb records in a row, one per bankroll in the order of request.bankrolls,
    // so session k of the unit starts at k × nb.
    std::vector<SessionRecord> records;
    std::uint64_t spins = 0;
    bool stopped = false;
    bool failed() const { return stopped; }
};

}  // namespace

// Limite falls out of the switch, so any value not named there is also given "limite".
std::string_view sessionOutcomeName(SessionOutcome outcome)
{
    switch (outcome) {
    case SessionOutcome::Rovinata: return "rovinata";
    case SessionOutcome::Obiettivo: return "obiettivo";
    case SessionOutcome::Limite: break;
    }
    return "limite";
}

// Two forms are read here. "FROM:TO:STEP" gives a range: "100:450:200" gives 100 and 300. A list
// separated by commas is sorted and freed of repeats: "300,100,300" gives 100 and 300.
std::vector<std::int64_t> parseBankrolls(std::string_view text)
{
    if (text.empty()) throw std::invalid_argument("nessun capitale");
    std::vector<std::int64_t> out;
    if (text.find(':') != std::string_view::npos) {
        const std::vector<std::string_view> pieces = split(text, ':');
        if (pieces.size() != 3)
            throw std::invalid_argument("i capitali \"" + printableText(text) +
                                        "\" si scrivono DA:A:PASSO, tre numeri");
        const std::int64_t from = readBankroll(pieces[0]), to = readBankroll(pieces[1]), step = readBankroll(pieces[2]);
        if (to < from)
            throw std::invalid_argument("i capitali vanno da " + std::to_string(from) + " a " + std::to_string(to) +
                                        ", all'indietro");
        // The count is checked before the loop, so a range that is too large is refused without
        // building it first. For example, 1:1000000:1 asks for a million bankrolls.
        if (static_cast<std::uint64_t>((to - from) / step) + 1 > kMaxBankrolls)
            throw std::invalid_argument("più di " + std::to_string(kMaxBankrolls) + " capitali: allarga il passo");
        for (std::int64_t b = from; b <= to; b += step) out.push_back(b);
        return out;
    }
    const std::vector<std::string_view> pieces = split(text, ',');
    for (const std::string_view piece : pieces) {
        // An empty piece, as in "100,,200" or with a trailing comma, is refused rather than
        // skipped.
        if (piece.empty()) throw std::invalid_argument("un capitale vuoto in \"" + printableText(text) + "\"");
        out.push_back(readBankroll(piece));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > kMaxBankrolls)
        throw std::invalid_argument("più di " + std::to_string(kMaxBankrolls) + " capitali");
    return out;
}

// The bankrolls must strictly rise. playPath takes the last one as the largest, and the count of
// paired violations compares each bankroll with the one before it. Zero sessions pass this check
// and make an empty result.
void checkRequest(const BankrollRequest& request)
{
    const std::vector<std::int64_t>& b = request.bankrolls;
    if (b.empty()) throw std::invalid_argument("nessun capitale");
    if (b.size() > kMaxBankrolls) throw std::invalid_argument("più di " + std::to_string(kMaxBankrolls) + " capitali");
    if (!std::is_sorted(b.begin(), b.end()) || std::adjacent_find(b.begin(), b.end()) != b.end())
        throw std::invalid_argument("i capitali vanno dal più piccolo al più grande, ciascuno una volta");
    if (b.front() < 1 || b.back() > kMaxBankroll) throw std::invalid_argument("i capitali vanno da 1 a 1000000000000");
    if (request.target < 1 || request.target > kMaxBankroll)
        throw std::invalid_argument("l'obiettivo va da 1 a 1000000000000");
    if (request.maxGames < 1 || request.maxGames > kMaxGamesASession)
        throw std::invalid_argument("le partite di una sessione vanno da 1 a " + std::to_string(kMaxGamesASession));
    if (request.sessions > kMaxSessions) throw std::invalid_argument("troppe sessioni");
    if (request.settings.maxSpins < 1) throw std::invalid_argument("il limite di boules deve essere almeno 1");
}

// The room is reserved first, so a failing reserve throws before anything is counted. After the
// games are added, addRest cannot throw.
void BankrollTotals::add(const SessionRecord& s, std::int64_t bankroll)
{
    spins.reserve(s.spins);
    lowestMoney.reserve(s.lowestMoney);
    depth.reserve(bankroll - s.lowestMoney);
    games.add(s.games);  // unchanged when it cannot grow
    addRest(s, bankroll);
}

// This part cannot fail. Squares and products are summed in Int128 for the variance and ratio
// estimates in summarizeBankroll.
void BankrollTotals::addRest(const SessionRecord& s, std::int64_t bankroll) noexcept
{
    ++outcomes[static_cast<std::size_t>(s.outcome)];
    spins.add(s.spins);
    lowestMoney.add(s.lowestMoney);
    depth.add(bankroll - s.lowestMoney);
    finalSum += s.finalMoney;
    finalSquares += static_cast<Int128>(s.finalMoney) * s.finalMoney;
    const Int128 result = static_cast<Int128>(s.finalMoney) - bankroll;
    staked += s.chipsStaked;
    stakedSquares += static_cast<Int128>(s.chipsStaked) * s.chipsStaked;
    resultTimesStaked += result * s.chipsStaked;
}

// records is one session's row, with one record per bankroll, lined up with totals and bankrolls.
// On a false return, every total is as it was before the call.
bool addSessions(std::span<BankrollTotals> totals, std::span<const SessionRecord> records,
                 std::span<const std::int64_t> bankrolls)
{
    // Room first, where nothing is counted yet; then the games, taken back on a failure; the rest
    // cannot fail.
    std::size_t b = 0;
    try {
        for (std::size_t r = 0; r < totals.size(); ++r) {
            totals[r].spins.reserve(records[r].spins);
            totals[r].lowestMoney.reserve(records[r].lowestMoney);
            totals[r].depth.reserve(bankrolls[r] - records[r].lowestMoney);
        }
        // b counts the bankrolls whose games were added, so a throw from a reserve (with b still
        // 0) takes nothing back.
        for (; b < totals.size(); ++b) totals[b].games.add(records[b].games);
    } catch (const std::bad_alloc&) {
        while (b-- > 0) totals[b].games.remove(records[b].games);
        return false;
    }
    for (b = 0; b < totals.size(); ++b) totals[b].addRest(records[b], bankrolls[b]);
    return true;
}

BankrollResult playSessions(const BankrollRequest& request, std::stop_token stop, const ProgressCallback& progress,
                            const SessionSink& onSessions, const BankrollLiveCallback& live)
{
    checkRequest(request);
    BankrollResult result;
    result.request = request;
    const std::size_t nb = request.bankrolls.size();
    result.totals.resize(nb);
    result.deepest.resize(nb);
    const std::int64_t largest = request.bankrolls.back();

    // Lanes are used only when the engine is not Scalar and the lanes play these settings exactly.
    const bool lanes = currentEngine() != Engine::Scalar && lanesPlayExactly(request.settings);
    const std::uint64_t perUnit = lanes
                                      ? std::clamp<std::uint64_t>(request.sessions / (4 * runThreads(request.threads)),
                                                                  kLeastSessionsPerLaneUnit, kMostSessionsPerLaneUnit)
                                      : kSessionsPerUnit;
    // The division rounds up, so the last unit holds the sessions that are left over.
    const std::uint64_t units = (request.sessions + perUnit - 1) / perUnit;
    if (units == 0) return result;
    // There are never more threads than units, because a thread without a unit would have nothing
    // to do.
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(runThreads(request.threads), units));

    // Counted from every thread with relaxed atomics, since it is read only to show progress.
    std::atomic<std::uint64_t> started{0};  // sessions played, for the progress between deliveries
    // report touches lastProgress without a lock, so work calls it only on the thread that called
    // playSessions.
    const std::thread::id caller = std::this_thread::get_id();
    auto lastProgress = Clock::now();
    auto lastLive = Clock::now();
    const auto total = static_cast<double>(request.sessions);
    const auto report = [&] {
        if (!progress || Clock::now() - lastProgress < kProgressPeriod) return;
        lastProgress = Clock::now();
        const std::uint64_t done = started.load(std::memory_order_relaxed);
        progress({done, std::min(1.0, static_cast<double>(done) / total)});
    };

    // Units can be played on any thread, in any order. Only deliver sees them in unit order.
    const auto work = [&](std::size_t unit) {
        Unit out;
        const std::uint64_t first = unit * perUnit;
        const std::uint64_t end = std::min(request.sessions, first + perUnit);
        out.records.reserve((end - first) * nb);
        const bool reporting = std::this_thread::get_id() == caller;
        if (lanes) {
            std::vector<SessionPath> paths(end - first);
            // When the lanes give a count, they either played the whole unit or were stopped. When
            // they give no count, the unit is played one session at a time below.
            const std::optional<std::size_t> played = playSessionPaths(request, first, paths, stop, &started);
            if (played && *played == paths.size() && !stop.stop_requested()) {
                for (const SessionPath& path : paths) {
                    out.spins += static_cast<std::uint64_t>(path.spins);
                    for (const std::int64_t b : request.bankrolls) out.records.push_back(outcomeFor(path, b));
                }
                if (reporting) report();
                return out;
            }
            // Part of a unit counts as none of it, so the unit is only marked as stopped.
            if (played) {
                out.stopped = true;
                return out;
            }
        }
        // One path is reused for every session of the unit, which is why playPath clears its
        // points.
        SessionPath path;
        for (std::uint64_t s = first; s < end; ++s) {
            GeneratorSpins spins(request.seed, s);
            // A session that played to its end is still dropped if a stop came in meanwhile, so
            // that a stopped unit never counts.
            if (playPath(request, spins, largest, path, stop) == PathEnd::Stopped || stop.stop_requested()) {
                out.stopped = true;
                break;
            }
            out.spins += static_cast<std::uint64_t>(path.spins);
            for (const std::int64_t b : request.bankrolls) out.records.push_back(outcomeFor(path, b));
            started.fetch_add(1, std::memory_order_relaxed);
            if (reporting) report();
        }
        return out;
    };

    const auto deliver = [&](std::size_t unit, const Unit& done) {
        if (done.stopped) return false;  // part of its sessions: none of them counts
        // Kept first: when the memory runs out here, nothing of the unit is counted.
        if (request.keepSessions)
            result.sessions.insert(result.sessions.end(), done.records.begin(), done.records.end());
        const std::uint64_t first = unit * perUnit;
        // Each session takes nb records, so the division gives the unit's number of sessions.
        const std::size_t count = done.records.size() / nb;
        for (std::size_t k = 0; k < count; ++k) {
            const SessionRecord* row = &done.records[k * nb];
            const std::uint64_t s = first + k;
            // Totals are added one session at a time, so a lack of memory keeps every earlier
            // session under every bankroll.
            if (!addSessions(result.totals, {row, nb}, request.bankrolls)) {
                // The sessions before it stay, under every bankroll.
                result.outOfMemory = true;
                // The kept sessions are cut back to the sessions that were counted.
                if (request.keepSessions) result.sessions.resize((result.sessionsDone + k) * nb);
                // onSessions still sees the first k sessions of this unit, the ones that were
                // counted.
                if (onSessions && k > 0) onSessions(first, std::span(done.records).first(k * nb));
                result.sessionsDone += k;
                return false;
            }
            for (std::size_t b = 0; b < nb; ++b) {
                std::optional<DeepestSession>& deepest = result.deepest[b];
                // The comparison is strict, so on a tie the earlier session stays the deepest.
                if (!deepest || row[b].lowestMoney < deepest->lowestMoney)
                    deepest = DeepestSession{s, row[b].lowestMoney};
                // This counts adjacent pairs where the larger bankroll is ruined and the next
                // smaller one is not.
                if (b > 0 && row[b].outcome == SessionOutcome::Rovinata &&
                    row[b - 1].outcome != SessionOutcome::Rovinata)
                    ++result.pairedViolations;
            }
        }
        if (onSessions) onSessions(first, done.records);
        result.sessionsDone += count;
        result.spinsPlayed += done.spins;
        report();
        // The live totals are given at most once per kLivePeriod.
        if (live && Clock::now() - lastLive >= kLivePeriod) {
            lastLive = Clock::now();
            live(result.totals, result.sessionsDone);
        }
        // Returning false ends the run, and the units after this one are not delivered.
        return !stop.stop_requested();
    };
    try {
        runInOrder<Unit>(units, threads, work, deliver);
    } catch (const std::bad_alloc&) {
        // Thrown while a unit was played or handed over: the sessions counted before it stay.
        result.outOfMemory = true;
        if (request.keepSessions) result.sessions.resize(result.sessionsDone * nb);
    }

    // Interrupted covers a stop, a lack of memory and a unit that was only partly played.
    result.interrupted = result.sessionsDone < request.sessions;
    if (progress)
        progress({result.sessionsDone, result.interrupted ? static_cast<double>(result.sessionsDone) / total : 1.0});
    return result;
}

SessionTrace replaySession(const BankrollRequest& request, std::uint64_t session, std::int64_t bankroll)
{
    // With no stop token and no progress, replayAlone cannot return nothing, so the * is always
    // given a value.
    return *replaySession(request, session, bankroll, {}, {});
}

std::optional<SessionTrace> replaySession(const BankrollRequest& request, std::uint64_t session, std::int64_t bankroll,
                                          const std::stop_token& stop, const ProgressCallback& progress)
{
    checkRequest(request);
    // The message names the session counting from 1.
    if (session >= request.sessions)
        throw SessionNumberError("la sessione " + std::to_string(session + 1) + " non c'è, le sessioni sono " +
                                 std::to_string(request.sessions));
    GeneratorSpins spins(request.seed, session);
    return replayAlone(request, spins, bankroll, stop, progress);
}

std::vector<SessionRecord> sessionOnSpins(const BankrollRequest& request, std::span<const std::vector<int>> games)
{
    checkRequest(request);
    GivenSpins spins(games);
    SessionPath path;
    (void)playPath(request, spins, request.bankrolls.back(), path, {});
    std::vector<SessionRecord> out;
    for (const std::int64_t b : request.bankrolls) out.push_back(outcomeFor(path, b));
    return out;
}

SessionTrace replayOnSpins(const BankrollRequest& request, std::span<const std::vector<int>> games,
                           std::int64_t bankroll)
{
    checkRequest(request);
    GivenSpins spins(games);
    // As in replaySession, the replay cannot be stopped here, so it always gives a trace.
    return *replayAlone(request, spins, bankroll);
}

BankrollSummary summarizeBankroll(const BankrollTotals& totals, std::int64_t bankroll)
{
    BankrollSummary s;
    s.bankroll = bankroll;
    const std::uint64_t n = totals.sessions();
    s.sessions = n;
    s.chipsStaked = totals.staked;
    // With no sessions, only the bankroll, the count and the chips staked are filled in.
    if (n == 0) return s;
    for (std::size_t o = 0; o < kSessionOutcomes; ++o) s.outcomes[o] = wilson(totals.outcomes[o], n);
    s.games = countFigures(totals.games);
    s.spins = countFigures(totals.spins);
    s.finalMoney = meanEstimate(totals.finalSum, totals.finalSquares, n);
    LowestFigures lowest;
    // The money that a share of the sessions never went below, read from the lowest money and
    // from the depth that share did not pass: both are true bounds, each exact where its bins
    // are, so the larger is the nearer.
    const std::array<unsigned, 3> ranks{500, 900, 990};
    const auto money = totals.lowestMoney.quantiles(ranks, true);
    const auto depth = totals.depth.quantiles(ranks);
    std::array<std::int64_t, 3> q{};
    // Each reading is a lower bound, and the larger of the two is kept. For example, a
    // lowest-money figure of 400, with a bankroll of 1000 and a depth of 500, gives max(400, 500)
    // = 500.
    for (std::size_t i = 0; i < q.size(); ++i) q[i] = std::max(money[i], bankroll - depth[i]);
    lowest.median = q[0];
    lowest.p90 = q[1];
    lowest.p99 = q[2];
    lowest.worst = totals.lowestMoney.lowest();
    s.lowestMoney = lowest;
    if (totals.staked > 0) {
        // The results are the final money minus the bankroll, so their sum is Σfinal − B·n.
        const Int128 resultSum = totals.finalSum - static_cast<Int128>(bankroll) * static_cast<Int128>(n);
        // Σ(result²) from the final money's sums: result = final - B.
        const Int128 resultSquares = totals.finalSquares - 2 * static_cast<Int128>(bankroll) * totals.finalSum +
                                     static_cast<Int128>(bankroll) * bankroll * static_cast<Int128>(n);
        // The estimate is made only when chips were staked, since the ratio divides by them.
        s.resultPerChip =
            ratioEstimate(resultSum, resultSquares, totals.resultTimesStaked, totals.staked, totals.stakedSquares, n);
    }
    return s;
}

std::vector<BankrollSummary> summarizeBankrolls(const BankrollResult& result)
{
    std::vector<BankrollSummary> out;
    // The totals and request.bankrolls are paired by index, so they keep the order of the
    // bankrolls.
    for (std::size_t b = 0; b < result.totals.size(); ++b)
        out.push_back(summarizeBankroll(result.totals[b], result.request.bankrolls[b]));
    return out;
}

// The summaries are taken in ascending bankroll order. above is the first bankroll whose whole
// ruin interval lies under share, and the scan stops there. below is the last earlier bankroll
// whose interval lies wholly over share. Intervals that straddle share set neither, and bankrolls
// with no sessions are skipped. For example, with a share of 0.05 and intervals [0.2, 0.3], [0.04,
// 0.07] and [0.01, 0.03], below is 0 and above is 2.
RiskBracket bankrollForRisk(const std::vector<BankrollSummary>& summaries, double share)
{
    RiskBracket bracket;
    bracket.risk = share;
    const auto ruin = [&](std::size_t i) {
        return summaries[i].outcomes[static_cast<std::size_t>(SessionOutcome::Rovinata)];
    };
    for (std::size_t i = 0; i < summaries.size() && !bracket.above; ++i) {
        if (summaries[i].sessions == 0) continue;
        if (ruin(i).high < share)
            bracket.above = i;
        else if (ruin(i).low > share)
            bracket.below = i;
    }
    // Smaller bankrolls were tried unless the very first one is already under the risk. Larger
    // ones count as tried only when some bankroll reached it.
    bracket.triedSmaller = !(bracket.above && *bracket.above == 0);
    bracket.triedLarger = bracket.above.has_value();
    return bracket;
}

}  // namespace quintaro::analysis
