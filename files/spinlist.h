// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Spin lists: saving the history as one, and playing one through the engine line by line or as a whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/attack.h"
#include "engine/history.h"
#include "files/linereader.h"

namespace quintaro {

// A line of a spin list that is not a wheel number ends a whole-file run.
class SpinLineError : public std::runtime_error {
public:
    // utf16: the line starts the file with UTF-16's byte-order mark, which the message names.
    SpinLineError(const std::filesystem::path& file, std::uint64_t line, const std::string& text, bool utf16 = false);
    const std::filesystem::path& file() const { return file_; }
    std::uint64_t line() const { return line_; }

private:
    std::filesystem::path file_;
    std::uint64_t line_;
};

// Saves the history as a spin list: oldest spin first, one entry text a line, CR LF.
void saveSpinList(const std::filesystem::path& path, const SpinHistory& history);

// Called each time a number joins the bet list.
using NewBetHook = std::function<void()>;

class BalanceTrace;

// A spin list read a line at a time, each line as a wheel number: the one
// reading of a spin line that the step, the whole-file runs and the replays share.
class SpinLineReader {
public:
    // file names the source in the error.
    SpinLineReader(LineReader& reader, std::filesystem::path file) : reader_(reader), file_(std::move(file)) {}

    // True when no line is left.
    bool atEnd() { return reader_.atEnd(); }
    // Reads the next line; false at the end.
    bool next() { return reader_.readLine(line_); }
    // The wheel number of the line read; nothing when the line holds none.
    std::optional<std::uint8_t> spin() const
    {
        if (!line_.value || !isWheelNumber(*line_.value)) return std::nullopt;
        return static_cast<std::uint8_t>(*line_.value);
    }
    // The line read, as a line that is not 0..36 is reported.
    SpinLineError error() const
    {
        const bool utf16 =
            line_.number == 1 && (line_.text.starts_with("\xFF\xFE") || line_.text.starts_with("\xFE\xFF"));
        return SpinLineError(file_, line_.number, printableLine(line_), utf16);
    }
    // The spin of the next line; nothing at the end. A line that is not 0..36
    // throws SpinLineError, unless the file changed under the reader: that is
    // the cause, not its line, and its error is thrown instead.
    std::optional<std::uint8_t> nextSpin()
    {
        if (!next()) return std::nullopt;
        if (const std::optional<std::uint8_t> n = spin()) return n;
        reader_.source().checkWhole();
        throw error();
    }

    LineReader& lines() { return reader_; }

private:
    LineReader& reader_;
    std::filesystem::path file_;
    Line line_;
};

// The spins of a spin list a run at a time, for the whole-file plays.
class SpinReader {
public:
    // file names the source in the error.
    SpinReader(LineReader& reader, std::filesystem::path file);
    // Up to capacity spins in file order, into out, which holds capacity +
    // LineReader::kNumberSlack bytes; 0 at the end. A line that is not 0..36
    // throws SpinLineError, once the spins before it have been handed out.
    std::size_t read(std::uint8_t* out, std::size_t capacity);

private:
    SpinLineReader lines_;
    std::optional<SpinLineError> bad_;
};

// Spins handed from a reader to the engine at a time.
inline constexpr std::size_t kSpinRun = 4096;

// Plays spins through the engine as the whole-file runs do.
// A trace, when given, takes the balance after every spin.
void playSpins(AttackEngine& engine, const std::uint8_t* spins, std::size_t count, const NewBetHook& onNewBet,
               BalanceTrace* trace = nullptr);

// Whether a file is read on a second thread while the calling one plays it.
enum class ReadAhead : bool { No, Yes };

// Asked now and then during a play; true ends it early, the spins so far applied.
using StopAsk = std::function<bool()>;

// Plays every line of a spin list through the engine without showing it, on
// the calling thread, which also calls onNewBet.
// Throws SpinLineError at the first line that is not 0..36, and an error with the
// line when the balance would leave its range; the spins before stay applied.
// A file that changed while it was read counts for nothing: the engine is put
// back as it was, the trace too, and the error names the file.
void playSpinFile(AttackEngine& engine, const std::filesystem::path& path, const NewBetHook& onNewBet,
                  ReadAhead readAhead = ReadAhead::No, const StopAsk& stopped = {}, BalanceTrace* trace = nullptr);
// The same from a reader, without the check of the file at the end; file names
// the source in the error.
void playSpinLines(AttackEngine& engine, LineReader& reader, const std::filesystem::path& file,
                   const NewBetHook& onNewBet, const StopAsk& stopped = {}, BalanceTrace* trace = nullptr);
// The check at the end of a whole-file run: throws when what the reader read is
// no longer, whole, the file it opened.
void checkReadWhole(LineReader& reader);

}  // namespace quintaro
