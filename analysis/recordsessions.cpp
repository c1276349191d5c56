// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/recordsessions.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "analysis/bankrollreport.h"
#include "analysis/numbers.h"
#include "analysis/orderedpool.h"
#include "analysis/permanence.h"
#include "analysis/spinstream.h"
#include "engine/attack.h"
#include "engine/rulesettings.h"
#include "engine/text.h"
#include "files/linereader.h"
#include "files/spinlist.h"

namespace quintaro::analysis {

namespace {

using Json = nlohmann::ordered_json;

// One session's record with the index of the first spin it did not play, where the next session
// starts; finished is false only when the record ran out during the session.
struct Played {
    SessionRecord record;
    std::size_t next = 0;  // the first spin not played
    bool finished = true;
};

// One session from spin at: a spin is played only while the money on hand covers its whole
// stake, which is known before the spin comes, so a ruin at the record's very end still counts.
Played playOne(const BankrollRequest& request, std::span<const std::uint8_t> spins, std::size_t at,
               std::int64_t bankroll)
{
    // money is the session's bankroll between games; lowest follows money plus the running game's
    // cassa after every spin; staked and played add up over all games of the session.
    std::int64_t money = bankroll, lowest = bankroll, staked = 0, played = 0;
    // The lambda captures at by reference, so the Played it builds always carries the index just
    // past the last spin this session played.
    const auto end = [&](SessionOutcome outcome, std::uint64_t games, std::int64_t left, bool finished) {
        return Played{{outcome, static_cast<std::int64_t>(games), played, left, lowest, staked}, at, finished};
    };
    // Each game is a fresh AttackEngine with the request's settings, and a session plays at most
    // maxGames of them.
    for (std::uint64_t j = 0; j < request.maxGames; ++j) {
        AttackEngine engine;
        engine.setSettings(request.settings);
        for (std::int64_t k = 0; k < request.settings.maxSpins; ++k) {
            // The stake the next spin would take, the number of bets times the stake per bet,
            // known before the spin is drawn.
            const std::int64_t charge = static_cast<std::int64_t>(engine.betList.size()) * engine.stake;
            // What the player could still pay: the money before this game plus what the game has
            // won or lost so far.
            const std::int64_t onHand = money + engine.cassa;
            // Ruin counts the current game even when none of its spins was played; the spin at at
            // is left for the next session, so finished is true.
            if (onHand < charge) return end(SessionOutcome::Rovinata, j + 1, onHand, true);
            // The record ends mid-session: the current game counts only if it played a spin, so a
            // record ending just as game j was about to start gives j games.
            if (at == spins.size()) return end(SessionOutcome::Limite, k > 0 ? j + 1 : j, onHand, false);
            engine.playSpin(spins[at++]);
            staked += charge;
            ++played;
            lowest = std::min(lowest, money + engine.cassa);
            // A game ends when it is won or lost, or when the inner loop reaches maxSpins.
            if (engine.isWon() || engine.isLost()) break;
        }
        money += engine.cassa;
        // The target is checked only between games, against the starting bankroll: bankroll 1000
        // and target 200 end the session once money reaches 1200.
        if (money - bankroll >= request.target) return end(SessionOutcome::Obiettivo, j + 1, money, true);
    }
    // Every allowed game was played without ruin or target: the session ends at the game limit.
    return end(SessionOutcome::Limite, request.maxGames, money, true);
}

// A share ruined as an exact fraction, for comparisons without rounding.
struct Share {
    std::uint64_t ruined = 0;
    std::uint64_t sessions = 0;
};
int compare(const Share& a, const Share& b)
{
    // Cross-multiplying in 128 bits compares ruined/sessions with no division and no overflow of
    // the 64-bit products: 1/3 against 2/6 gives 6 against 6, equal.
    const Int128 left = static_cast<Int128>(a.ruined) * b.sessions;
    const Int128 right = static_cast<Int128>(b.ruined) * a.sessions;
    return left < right ? -1 : left > right ? 1 : 0;
}

// Random records are played and delivered in blocks of this many; R = 10 gives blocks of 4, 4 and
// 2.
constexpr std::uint64_t kRecordsPerBlock = 4;

// One block's partial counts, one RandomComparison a bankroll in the request's order; records
// counts the random records every bankroll finished, and stopped marks a block cut short by a
// stop.
struct RandomBlock {
    std::vector<RandomComparison> comparisons;  // one a bankroll
    std::uint64_t records = 0;
    bool stopped = false;
    bool failed() const { return stopped; }
};

// Right-aligns text in width columns; a longer text is kept whole and pushes the columns after it.
std::string padLeft(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// totals get one entry a bankroll, in the request's order; the request's session count becomes the
// largest count any bankroll finished.
BankrollResult recordAsSessions(const RecordSessionsResult& result)
{
    BankrollResult r;
    r.request = result.request.sessions;
    for (const RecordBankroll& b : result.bankrolls) {
        r.totals.push_back(b.play.totals);
        r.sessionsDone = std::max(r.sessionsDone, b.play.totals.sessions());
    }
    r.request.sessions = r.sessionsDone;
    // deepest gets one default entry a bankroll so its size matches totals.
    r.deepest.resize(r.totals.size());
    return r;
}

namespace {

// One session's figures under the JSON keys used for the unfinished session.
Json recordJson(const SessionRecord& s)
{
    return {{"games", s.games},
            {"spins", s.spins},
            {"final_money", s.finalMoney},
            {"lowest_money", s.lowestMoney},
            {"chips_staked", s.chipsStaked}};
}

}  // namespace

std::string recordRankWords(const RandomComparison& c)
{
    // No rank when no random record finished a session.
    const std::optional<double> rank = c.rank();
    if (!rank) return "-";
    const std::string tail = tailWords(*rank);
    // The rank is written with one decimal before tailWords' verdict on it.
    std::string words = decimal(*rank, 1) + "° percentile, " + tail;
    // The share ruined: its low tail is the lucky one.
    if (tail == "nella coda bassa") words += " (meno rovine del solito)";
    if (tail == "nella coda alta") words += " (più rovine del solito)";
    return words;
}

std::optional<double> randomShareQuantile(const RandomComparison& comparison, double part)
{
    if (comparison.shares.empty()) return std::nullopt;
    // A copy is partly sorted, so comparison.shares keeps the random records' order.
    std::vector<double> sorted = comparison.shares;
    const auto n = sorted.size();
    const auto rank = static_cast<std::size_t>(std::ceil(std::clamp(part, 0.0, 1.0) * static_cast<double>(n)));
    const std::size_t at = rank == 0 ? 0 : rank - 1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
    return sorted[at];
}

// Sessions are played back to back over the record, each starting at the spin the previous one did
// not play.
RecordPlay playRecord(const BankrollRequest& request, std::span<const std::uint8_t> spins, std::int64_t bankroll,
                      bool keep)
{
    RecordPlay out;
    // Every game's first spin costs nothing, so each session plays at least one spin.
    for (std::size_t at = 0; at < spins.size();) {
        const Played p = playOne(request, spins, at, bankroll);
        at = p.next;
        // The unfinished session is kept apart and ends the loop; it enters neither totals nor
        // sessions.
        if (!p.finished) {
            out.unfinished = p.record;
            break;
        }
        // Random records pass keep as false, so only their totals are built.
        out.totals.add(p.record, bankroll);
        if (keep) out.sessions.push_back(p.record);
    }
    return out;
}

std::optional<double> RandomComparison::rank() const
{
    // Random records without a finished session have no share and leave the denominator.
    const std::uint64_t shared = records - withoutSessions;
    if (shared == 0) return std::nullopt;
    // Half the ties count as below: 90 shared records with 60 below and 10 equal give (60 + 5) /
    // 90 × 100 ≈ 72.2.
    return 100.0 * (static_cast<double>(below) + static_cast<double>(equal) / 2) / static_cast<double>(shared);
}

RecordSessionsResult playRecordSessions(const RecordSessionsRequest& request, std::span<const std::uint8_t> spins,
                                        std::stop_token stop, const ProgressCallback& progress)
{
    const BankrollRequest& sessions = request.sessions;
    checkRequest(sessions);
    RecordSessionsResult result;
    result.request = request;
    result.spins = static_cast<std::int64_t>(spins.size());
    // The record's own share ruined for each bankroll, the reference every random record is
    // compared with.
    std::vector<Share> shares;
    for (const std::int64_t b : sessions.bankrolls) {
        RecordBankroll& one = result.bankrolls.emplace_back();
        one.bankroll = b;
        one.play = playRecord(sessions, spins, b);
        shares.push_back({one.play.ruined(), one.play.totals.sessions()});
    }
    const std::uint64_t R = request.randomRecords;
    const std::size_t nb = shares.size();
    // Blocks round up, so a last partial block still runs; R = 0 gives no block and no random
    // play.
    const std::uint64_t blocks = (R + kRecordsPerBlock - 1) / kRecordsPerBlock;
    // No more threads than blocks.
    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(runThreads(sessions.threads), blocks));
    // Each block reuses one spin buffer of the record's length; random record r always comes from
    // stream firstStream + r of the seed, so its spins depend on r alone, not on the block or
    // thread that plays it.
    const auto work = [&](std::size_t block) {
        RandomBlock out;
        out.comparisons.resize(nb);
        std::vector<std::uint8_t> random(spins.size());
        const std::uint64_t first = block * kRecordsPerBlock;
        for (std::uint64_t r = first; r < std::min(R, first + kRecordsPerBlock); ++r) {
            SpinStream stream(sessions.seed, request.firstStream + r);
            for (std::uint8_t& n : random) n = static_cast<std::uint8_t>(stream.draw());
            // Every bankroll plays the same random record.
            for (std::size_t b = 0; b < nb; ++b) {
                // A stop is checked before each bankroll's play; the block returns marked stopped
                // and its counts are thrown away in deliver.
                if (stop.stop_requested()) {
                    out.stopped = true;
                    return out;
                }
                const RecordPlay play = playRecord(sessions, random, sessions.bankrolls[b], false);
                RandomComparison& c = out.comparisons[b];
                ++c.records;
                const Share share{play.ruined(), play.totals.sessions()};
                // A random record with no finished session is counted apart and adds no share.
                if (share.sessions == 0)
                    ++c.withoutSessions;
                else
                    c.shares.push_back(static_cast<double>(share.ruined) / static_cast<double>(share.sessions));
                // below and equal are counted only when both the random record and the record have
                // a share.
                if (share.sessions > 0 && shares[b].sessions > 0) {
                    const int order = compare(share, shares[b]);
                    c.below += order < 0;
                    c.equal += order == 0;
                }
            }
            // A record counts as done only after all bankrolls played it.
            ++out.records;
        }
        return out;
    };
    // Blocks reach deliver in block order, so the merged counts and shares are the same for any
    // thread count.
    const auto deliver = [&](std::size_t, const RandomBlock& done) {
        if (done.stopped) return false;  // part of its records: none of them counts
        for (std::size_t b = 0; b < nb; ++b) {
            RandomComparison& c = result.bankrolls[b].random;
            const RandomComparison& d = done.comparisons[b];
            c.records += d.records;
            c.withoutSessions += d.withoutSessions;
            c.below += d.below;
            c.equal += d.equal;
            // Appending block by block keeps shares in random-record order.
            c.shares.insert(c.shares.end(), d.shares.begin(), d.shares.end());
        }
        result.randomDone += done.records;
        // R is above zero here, since deliver is reached only when there are blocks.
        if (progress) progress({result.randomDone, static_cast<double>(result.randomDone) / static_cast<double>(R)});
        // Returns false for a stopped block, and once a stop is asked.
        return !stop.stop_requested();
    };
    PoolOptions options;
    options.stop = stop;
    if (blocks > 0) runInOrder<RandomBlock>(blocks, threads, work, deliver, options);
    // interrupted stays false when no random record was asked for.
    result.interrupted = result.randomDone < R;
    return result;
}

RecordFile readRecordFile(const std::filesystem::path& file)
{
    auto source = std::make_unique<FileSource>(file);
    source->keepChecksum();
    // The source is owned by the reader from the next line on; the raw pointer reads its
    // fingerprint after the reading and stays valid while the reader lives.
    const FileSource* kept = source.get();
    LineReader reader(std::move(source), kBulkEndByte);
    SpinReader spins(reader, file);
    RecordFile out;
    std::vector<std::uint8_t> run(kSpinRun + LineReader::kNumberSlack);
    try {
        // Each read fills up to kSpinRun spins and only the count returned is copied; the loop
        // ends when read returns zero.
        while (const std::size_t count = spins.read(run.data(), kSpinRun))
            out.spins.insert(out.spins.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(count));
    } catch (const SpinLineError&) {
        checkReadWhole(reader);  // a file changed under the reader is the cause, not its line
        throw;
    }
    // A file that changed during a read with no bad line is caught here too.
    checkReadWhole(reader);
    out.fingerprint = kept->fingerprint();
    return out;
}

std::vector<RecordFolderEntry> playRecordFolder(const RecordSessionsRequest& request,
                                                const std::vector<std::filesystem::path>& files, std::stop_token stop)
{
    std::vector<RecordFolderEntry> out;
    for (std::size_t f = 0; f < files.size(); ++f) {
        RecordFile read = readRecordFile(files[f]);
        RecordSessionsRequest one = request;
        // Each file gets its own run of streams: with R = 100, file 2 draws streams 200 to 299.
        one.firstStream = static_cast<std::uint64_t>(f) * request.randomRecords;
        out.push_back({files[f], read.fingerprint, playRecordSessions(one, read.spins, stop)});
        // A file whose random records all finished before the stop does not end the run; the next
        // file then stops at once and is the last one kept.
        if (out.back().result.interrupted && stop.stop_requested()) break;
    }
    return out;
}

std::string recordFolderText(const std::vector<RecordFolderEntry>& entries)
{
    std::string out;
    for (const RecordFolderEntry& e : entries) {
        // A blank line between tables.
        if (!out.empty()) out += "\n";
        out += recordSessionsText(e.result, e.file);
    }
    return out;
}

std::string recordFolderJson(const std::vector<RecordFolderEntry>& entries)
{
    Json all = Json::array();
    for (const RecordFolderEntry& e : entries)
        all.push_back({{"file", printableName(e.file)},
                       {"bankrolls", Json::parse(recordSessionsJson(e.result, e.file, e.fingerprint))}});
    return all.dump(2) + "\n";
}

std::string recordSessionsText(const RecordSessionsResult& result, const std::filesystem::path& file)
{
    const BankrollRequest& r = result.request.sessions;
    const GameSettings& settings = r.settings;
    // The head: file, spins, target and game limit, then the settings and the random records'
    // count and seed.
    std::string out = "Sessioni sulla permanenza " + printableName(file) + ": " + std::to_string(result.spins) +
                      " boules, obiettivo +" + std::to_string(r.target) + ", al più " + std::to_string(r.maxGames) +
                      (r.maxGames == 1 ? " partita\n" : " partite\n");
    out += "Stop win " + std::to_string(settings.stopWin) + ", stop loss " + std::to_string(settings.stopLoss) +
           ", max puntata " + std::to_string(settings.stakeCap) + ", rischio " + std::string(riskText(settings.risk)) +
           ", limite " + std::to_string(settings.maxSpins) + " boules\n";
    out += "Permanenze casuali: " + std::to_string(result.randomDone) + " lunghe quanto il file, seme " +
           std::to_string(r.seed) + "\n";
    if (result.interrupted)
        out += "Interrotta: giocate " + std::to_string(result.randomDone) + " permanenze casuali di " +
               std::to_string(result.request.randomRecords) + "\n";
    out +=
        "\n    Capitale  Sessioni  Rovinate  Obiettivo  Limite  Rovinata  al 95 %            Interrotta"
        "  Tra le casuali\n";
    for (const RecordBankroll& b : result.bankrolls) {
        // summarizeBankroll gives the ruined share with its 95 % interval from the finished
        // sessions.
        const BankrollSummary s = summarizeBankroll(b.play.totals, b.bankroll);
        const auto count = [&](SessionOutcome o) {
            return std::to_string(b.play.totals.outcomes[static_cast<std::size_t>(o)]);
        };
        const ShareFigure& ruin = s.outcomes[static_cast<std::size_t>(SessionOutcome::Rovinata)];
        std::string line = padLeft(std::to_string(b.bankroll), 12) + padLeft(std::to_string(s.sessions), 10) +
                           padLeft(count(SessionOutcome::Rovinata), 10) +
                           padLeft(count(SessionOutcome::Obiettivo), 11) + padLeft(count(SessionOutcome::Limite), 8);
        std::string interval = "-";
        // Without a finished session the share and interval are dashes.
        if (s.sessions > 0) interval = percent(ruin.low, 1) + " - " + percent(ruin.high, 1);
        line += padLeft(s.sessions > 0 ? percent(ruin.share, 1) : "-", 10) + "  " + interval +
                std::string(interval.size() < 19 ? 19 - interval.size() : 1, ' ');
        // The unfinished session shows the spins it played; "no" when the record ended between
        // sessions.
        line += padLeft(b.play.unfinished ? std::to_string(b.play.unfinished->spins) + " boules" : "no", 10);
        out += line + "  " + recordRankWords(b.random) + "\n";
    }
    out +=
        "\nTra le casuali: il percentile della quota rovinata della permanenza tra quelle delle permanenze\n"
        "casuali (senza le casuali in cui nessuna sessione è finita).\n";
    out +=
        "Ogni capitale gioca la stessa permanenza dall'inizio: un capitale più grande può giocare meno\n"
        "sessioni, più lunghe. La sessione interrotta dalla fine della permanenza non entra nelle quote.\n"
        "Poche sessioni danno intervalli larghi: il percentile dice se la quota di rovine è comune tra\n"
        "permanenze casuali della stessa lunghezza, non se la ruota è giusta.\n";
    return out;
}

std::string recordSessionsJson(const RecordSessionsResult& result, const std::filesystem::path& file,
                               const std::optional<FileFingerprint>& fingerprint)
{
    // The record's sessions go through the sessions' own JSON first, one object a bankroll in
    // order; record-specific keys are then added to each object.
    const BankrollResult asSessions = recordAsSessions(result);
    Json all = Json::parse(bankrollJson(asSessions, summarizeBankrolls(asSessions)));
    Json source = {{"file", printableName(file)}, {"spins", result.spins}};
    if (fingerprint)
        source["fingerprint"] = {{"size", fingerprint->size},
                                 {"modified", fingerprint->modified},
                                 {"bytes_read", fingerprint->bytesRead},
                                 {"checksum", fingerprint->checksum}};
    else
        source["fingerprint"] = nullptr;
    // Bounded by both sizes, so a shorter JSON array leaves the remaining bankrolls without record
    // keys.
    for (std::size_t i = 0; i < result.bankrolls.size() && i < all.size(); ++i) {
        const RecordBankroll& b = result.bankrolls[i];
        Json& json = all[i];
        json["parameters"]["source"] = "permanenza";
        json["parameters"]["streams"] = "record-in-order";
        json["interrupted"] = result.interrupted;
        // The same source object goes into every bankroll; fingerprint is null when none was read.
        json["source"] = source;
        json["sessions_played"] = b.play.totals.sessions();
        json["unfinished"] = b.play.unfinished ? recordJson(*b.play.unfinished) : Json(nullptr);
        const std::optional<double> rank = b.random.rank();
        json["random"] = {{"count", b.random.records},
                          {"seed", result.request.sessions.seed},
                          {"without_sessions", b.random.withoutSessions},
                          {"below", b.random.below},
                          {"equal", b.random.equal},
                          {"ruined_rank", rank ? Json(*rank) : Json(nullptr)},
                          {"verdict", rank ? Json(tailWords(*rank)) : Json(nullptr)}};
    }
    return all.dump(2) + "\n";
}

std::string recordSessionsCsv(const RecordSessionsResult& result)
{
    // Semicolon-separated with CRLF line ends.
    std::string out = std::string(kSessionsCsvHeader) + "\r\n";
    const auto row = [&](std::uint64_t number, std::int64_t bankroll, std::string_view outcome,
                         const SessionRecord& s) {
        out += std::to_string(number);
        out += ';';
        out += std::to_string(bankroll);
        out += ';';
        out += outcome;
        for (const std::int64_t v : {s.games, s.spins, s.finalMoney, s.lowestMoney, s.chipsStaked}) {
            out += ';';
            out += std::to_string(v);
        }
        out += "\r\n";
    };
    for (const RecordBankroll& b : result.bankrolls) {
        // Numbers restart at 1 for each bankroll; the unfinished session takes the next one.
        std::uint64_t n = 0;
        for (const SessionRecord& s : b.play.sessions) row(++n, b.bankroll, sessionOutcomeName(s.outcome), s);
        if (b.play.unfinished) row(++n, b.bankroll, "interrotta", *b.play.unfinished);
    }
    return out;
}

}  // namespace quintaro::analysis
