// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sessions against a bankroll: games of the method one after another until the money runs out,
// a target is reached or a number of games is played, for a list of bankrolls on the same games.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "analysis/simulation.h"
#include "analysis/summary.h"
#include "analysis/tally.h"

namespace quintaro::analysis {

enum class SessionOutcome : std::uint8_t { Rovinata, Obiettivo, Limite };
inline constexpr std::size_t kSessionOutcomes = 3;
// As the reports write them: "rovinata", "obiettivo", "limite".
std::string_view sessionOutcomeName(SessionOutcome outcome);

// Game place j of session s plays the stream of game number 2^62 + s * 2^24 + j of the
// simulation's generator with the same seed: no game of a simulation of fewer than 2^62 games,
// and a stream chosen by the seed, s and j alone.
inline constexpr std::uint64_t kSessionStreamBase = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kPlacesPerSession = std::uint64_t{1} << 24;
inline constexpr std::uint64_t sessionGameStream(std::uint64_t session, std::uint64_t place)
{
    return kSessionStreamBase + session * kPlacesPerSession + place;
}

inline constexpr std::uint64_t kMaxGamesASession = 1'000'000;          // below kPlacesPerSession
inline constexpr std::uint64_t kMaxSessions = std::uint64_t{1} << 38;  // the streams stay below 2^63
inline constexpr std::int64_t kMaxBankroll = 1'000'000'000'000;        // with the target, far inside 64 bits
inline constexpr std::size_t kMaxBankrolls = 1000;

// The bankrolls from "A,B,C" or "FROM:TO:STEP" (both ends included), smallest first, each once.
// Throws std::invalid_argument saying what is wrong.
std::vector<std::int64_t> parseBankrolls(std::string_view text);

struct BankrollRequest {
    GameSettings settings;                      // every game's, the spin limit included
    std::vector<std::int64_t> bankrolls{3000};  // smallest first, each once
    std::int64_t target = 1000;                 // the gain, over the bankroll, that ends a session
    std::uint64_t maxGames = 1000;              // games of a session at most
    std::uint64_t sessions = 10'000;
    std::uint64_t seed = 0;
    unsigned threads = 0;       // 0: one per core, at most kMaxThreads
    bool keepSessions = false;  // each session's record under each bankroll in the result
};

// Throws std::invalid_argument for a request that cannot be played.
void checkRequest(const BankrollRequest& request);

// One session under one bankroll. A ruined session counts the game it was ruined in among its
// games; its final money is what was left before the spin it could not cover.
struct SessionRecord {
    SessionOutcome outcome = SessionOutcome::Limite;
    std::int64_t games = 0;
    std::int64_t spins = 0;
    std::int64_t finalMoney = 0;
    std::int64_t lowestMoney = 0;  // the least money on hand after any spin, the bankroll at the start
    std::int64_t chipsStaked = 0;

    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// The sums of the sessions under one bankroll: any order of adding gives the same totals. The
// games are counted exactly (there are at most maxGames + 1 values); the spins and the lowest
// money in bins, so that the memory stays the same however many sessions are played.
struct BankrollTotals {
    std::array<std::uint64_t, kSessionOutcomes> outcomes{};
    Tally games;
    BinnedTally spins;
    // The lowest money, and the bankroll less it: the one exact where the money stays low (the
    // sessions ruined), the other where the sessions kept near the bankroll (the same depth
    // for every bankroll a session does not ruin).
    BinnedTally lowestMoney;
    BinnedTally depth;
    Int128 finalSum = 0;
    Int128 finalSquares = 0;
    Int128 staked = 0;
    Int128 stakedSquares = 0;
    Int128 resultTimesStaked = 0;  // the result is the final money less the bankroll

    // Counts the session whole or, when memory runs out (std::bad_alloc), not at all.
    void add(const SessionRecord& session, std::int64_t bankroll);
    std::uint64_t sessions() const { return games.count(); }

private:
    friend bool addSessions(std::span<BankrollTotals>, std::span<const SessionRecord>, std::span<const std::int64_t>);
    void addRest(const SessionRecord& session, std::int64_t bankroll) noexcept;
};

// Counts one session under every bankroll (records[b] under bankrolls[b]) in all of them or, when
// memory runs out, in none: false then.
bool addSessions(std::span<BankrollTotals> totals, std::span<const SessionRecord> records,
                 std::span<const std::int64_t> bankrolls);

// The session whose lowest money was least, the lower number on a tie.
struct DeepestSession {
    std::uint64_t session = 0;
    std::int64_t lowestMoney = 0;
    friend bool operator==(const DeepestSession&, const DeepestSession&) = default;
};

struct BankrollResult {
    BankrollRequest request;
    std::vector<BankrollTotals> totals;                  // one a bankroll
    std::vector<std::optional<DeepestSession>> deepest;  // one a bankroll
    std::vector<SessionRecord> sessions;                 // when kept: session-major, one a bankroll
    std::uint64_t sessionsDone = 0;
    bool interrupted = false;
    // Memory ran out: the run ended with the sessions counted under every bankroll before it.
    bool outOfMemory = false;
    // Sessions on which a bankroll was ruined and a smaller one was not: none, when every
    // bankroll played the same games.
    std::uint64_t pairedViolations = 0;
    std::uint64_t spinsPlayed = 0;  // the spins drawn and played once for all the bankrolls

    const SessionRecord& session(std::uint64_t s, std::size_t bankroll) const
    {
        return sessions[s * request.bankrolls.size() + bankroll];
    }
};

// Takes the records of sessions first, first + 1, ... in order, one a bankroll each.
using SessionSink = std::function<void(std::uint64_t first, std::span<const SessionRecord> records)>;
// Takes the totals of sessions 0 to done - 1, about every 500 ms.
using BankrollLiveCallback = std::function<void(const std::vector<BankrollTotals>& totals, std::uint64_t done)>;

// Plays each session's games once, on worker threads, and derives from them every bankroll's
// outcome: a spin is played only while the money on hand covers its whole stake (the listed
// numbers times the stake), so a bankroll is ruined at the first spin whose stake exceeds the
// bankroll plus the session's result so far. The same request gives the same result for any
// number of threads. A stop ends the run within milliseconds with the first whole sessions.
// Throws std::invalid_argument for a request that checkRequest() refuses.
BankrollResult playSessions(const BankrollRequest& request, std::stop_token stop = {},
                            const ProgressCallback& progress = {}, const SessionSink& onSessions = {},
                            const BankrollLiveCallback& live = {});

// One session under one bankroll played alone, spin by spin, with the money on hand after each game.
struct SessionTrace {
    SessionRecord record;
    std::vector<std::int64_t> moneyAfterGame;  // the last one is the final money
};

class SessionNumberError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Session s (from 0) of the request under the bankroll, from its own streams; throws
// SessionNumberError for a number beyond the sessions.
SessionTrace replaySession(const BankrollRequest& request, std::uint64_t session, std::int64_t bankroll);
// The same, ended within milliseconds by a stop (then nothing), with the session's games played
// so far about every 50 ms from the calling thread.
std::optional<SessionTrace> replaySession(const BankrollRequest& request, std::uint64_t session, std::int64_t bankroll,
                                          const std::stop_token& stop, const ProgressCallback& progress = {});

// The same two ways of playing on given spins, game by game, instead of the generator: a game
// ends at the spin limit or where its spins end, whichever comes first; the session is at its
// limit when the games run out.
std::vector<SessionRecord> sessionOnSpins(const BankrollRequest& request, std::span<const std::vector<int>> games);
SessionTrace replayOnSpins(const BankrollRequest& request, std::span<const std::vector<int>> games,
                           std::int64_t bankroll);

struct BankrollSummary {
    std::int64_t bankroll = 0;
    std::uint64_t sessions = 0;
    std::array<ShareFigure, kSessionOutcomes> outcomes{};  // with the Wilson 95 % interval
    // The rest is there when at least one session (or one chip staked) is.
    std::optional<SpinFigures> games;
    std::optional<SpinFigures> spins;
    std::optional<Estimate> finalMoney;
    std::optional<LowestFigures> lowestMoney;
    Int128 chipsStaked = 0;
    std::optional<Estimate> resultPerChip;  // the sessions' result over the chips staked
};

BankrollSummary summarizeBankroll(const BankrollTotals& totals, std::int64_t bankroll);
std::vector<BankrollSummary> summarizeBankrolls(const BankrollResult& result);

// Where the bankroll a risk of ruin needs lies among the listed ones, by their places in the
// list: above, the first whose 95 % interval's upper end is under the risk (enough); below, the
// largest before it whose interval's lower end is over the risk (not enough).
struct RiskBracket {
    double risk = 0;
    std::optional<std::size_t> below;
    std::optional<std::size_t> above;
    // False when the first listed bankroll is already enough: smaller ones may be too.
    bool triedSmaller = true;
    // False when no listed bankroll is enough: the answer lies beyond the list.
    bool triedLarger = false;
};
RiskBracket bankrollForRisk(const std::vector<BankrollSummary>& summaries, double share);

}  // namespace quintaro::analysis
