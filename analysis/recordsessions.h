// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sessions against a bankroll on a recorded list of spins: the record played in order, game after
// game and session after session, and the same sessions on random records of its length.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "analysis/bankroll.h"
#include "files/fingerprint.h"

namespace quintaro::analysis {

// One bankroll's sessions on one record, in order. A session ends at ruin, target or game limit;
// the next one starts with a fresh bankroll on the first spin the last one did not play. The
// session still going where the record ends is unfinished and apart from the others.
struct RecordPlay {
    std::vector<SessionRecord> sessions;  // the finished ones, when kept
    BankrollTotals totals;                // of the finished ones
    std::optional<SessionRecord> unfinished;
    std::uint64_t ruined() const { return totals.outcomes[static_cast<std::size_t>(SessionOutcome::Rovinata)]; }
};

// Plays spins (each 0..36) under request's settings, target and game limit; request.sessions
// is not used. The sessions are kept when keep is true.
RecordPlay playRecord(const BankrollRequest& request, std::span<const std::uint8_t> spins, std::int64_t bankroll,
                      bool keep = true);

// Where a record's share ruined lies among the random records'.
struct RandomComparison {
    std::uint64_t records = 0;          // random records played
    std::uint64_t withoutSessions = 0;  // of them, those where no session finished: no share
    std::uint64_t below = 0;            // shares ruined below the record's
    std::uint64_t equal = 0;
    std::vector<double> shares;  // the share ruined of each random record with a session, in order
    // 0..100, the share of random records below the record, half the ties counted; nothing
    // without a share on both sides.
    std::optional<double> rank() const;
};

struct RecordBankroll {
    std::int64_t bankroll = 0;
    RecordPlay play;
    RandomComparison random;
};

struct RecordSessionsRequest {
    BankrollRequest sessions;         // settings, bankrolls, target, game limit, threads; seed of the random records
    std::uint64_t randomRecords = 0;  // played as long as the record
    std::uint64_t firstStream = 0;    // random record r is stream firstStream + r of the seed
};

struct RecordSessionsResult {
    RecordSessionsRequest request;
    std::int64_t spins = 0;                 // the record's
    std::vector<RecordBankroll> bankrolls;  // in the request's order
    std::uint64_t randomDone = 0;
    bool interrupted = false;  // a stop before every random record was played
};

// Random record r is stream firstStream + r of the seed, as the permanence report draws its random records of
// a single file. The record's sessions are played first, then the random records on worker
// threads; a stop keeps the random records finished before it, in their order, so the result
// is the same for any thread count. Throws std::invalid_argument for a request that
// checkRequest() refuses.
RecordSessionsResult playRecordSessions(const RecordSessionsRequest& request, std::span<const std::uint8_t> spins,
                                        std::stop_token stop = {}, const ProgressCallback& progress = {});

// The record's sessions as a run of sessions, for the sessions' summaries and charts: request.sessions
// is the most sessions any bankroll played.
BankrollResult recordAsSessions(const RecordSessionsResult& result);
// The record's place among the random records in words: "-" without one.
std::string recordRankWords(const RandomComparison& comparison);
// The share ruined below which a part (0..1) of the random records' shares lies, nearest rank; nothing without one.
std::optional<double> randomShareQuantile(const RandomComparison& comparison, double part);

// The spins of a spin list and what was read of the file. Throws SpinLineError at a line that is
// not 0..36, and when the file changed while it was read.
struct RecordFile {
    std::vector<std::uint8_t> spins;
    std::optional<FileFingerprint> fingerprint;
};
RecordFile readRecordFile(const std::filesystem::path& file);

// One record of a folder and its sessions.
struct RecordFolderEntry {
    std::filesystem::path file;
    std::optional<FileFingerprint> fingerprint;
    RecordSessionsResult result;
};

// Each file read and played as playRecordSessions plays one, its random records those the permanence
// report draws for it: file f's random record r is stream f * R + r. A stop ends the run after the
// file it came in, which is interrupted.
std::vector<RecordFolderEntry> playRecordFolder(const RecordSessionsRequest& request,
                                                const std::vector<std::filesystem::path>& files,
                                                std::stop_token stop = {});
// The files' tables one after the other, and their JSON: one object a file, its bankrolls'
// objects as for a single file.
std::string recordFolderText(const std::vector<RecordFolderEntry>& entries);
std::string recordFolderJson(const std::vector<RecordFolderEntry>& entries);

// A table for a reader: the head, one line a bankroll, and what the figures do not say.
std::string recordSessionsText(const RecordSessionsResult& result, const std::filesystem::path& file);
// The sessions' JSON, one object a bankroll, with the record's source, sessions and random comparison.
std::string recordSessionsJson(const RecordSessionsResult& result, const std::filesystem::path& file,
                               const std::optional<FileFingerprint>& fingerprint);
// The sessions' CSV: bankroll by bankroll, the unfinished session last with "interrotta".
std::string recordSessionsCsv(const RecordSessionsResult& result);

}  // namespace quintaro::analysis
