// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/spinlist.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/text.h"
#include "engine/trace.h"
#include "files/linereader.h"
#include "files/savefile.h"

namespace quintaro {

namespace fs = std::filesystem;

SpinLineError::SpinLineError(const fs::path& file, std::uint64_t line, const std::string& text, bool utf16)
    : std::runtime_error(printableName(file) + ": riga " + std::to_string(line) + ": " +
                         (utf16 ? std::string("il file è in UTF-16: va salvato come testo semplice (UTF-8 o ANSI), "
                                              "un numero per riga")
                                : "\"" + text + "\" non è un numero da 0 a 36")),
      file_(file),
      line_(line)
{}

void saveSpinList(const fs::path& path, const SpinHistory& history)
{
    std::string content;
    for (const std::string& text : history.oldestFirst()) {
        content += text;
        content += "\r\n";
    }
    saveFileAtomically(path, content);
}

namespace {
// Runs of spins read on a thread of their own into a few slots, taken in file order.
class SpinsAhead {
public:
    SpinsAhead(LineReader& reader, const fs::path& file)
        : spins_(reader, file), slots_(kSlots), thread_([this] { readAll(); })
    {}

    ~SpinsAhead()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    SpinsAhead(const SpinsAhead&) = delete;
    SpinsAhead& operator=(const SpinsAhead&) = delete;

    // The next run, empty at the end; the reading's error comes after the runs before it.
    std::span<const std::uint8_t> next()
    {
        std::unique_lock lock(mutex_);
        if (holding_) {
            ++taken_;  // the run handed out last time is played: its slot may be filled again
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return filled_ > taken_; });
        holding_ = true;
        const Slot& slot = slots_[taken_ % kSlots];
        if (slot.error) std::rethrow_exception(slot.error);
        return {slot.spins.data(), slot.count};
    }

private:
    static constexpr std::size_t kSlots = 4;
    static constexpr std::size_t kRun = 16 * 1024;
    struct Slot {
        std::array<std::uint8_t, kRun + LineReader::kNumberSlack> spins;
        std::size_t count = 0;
        std::exception_ptr error;
    };

    void readAll()
    {
        for (std::size_t i = 0;; ++i) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || i - taken_ < kSlots; });
                if (stop_) return;
            }
            Slot& slot = slots_[i % kSlots];
            bool last = false;
            try {
                slot.count = spins_.read(slot.spins.data(), kRun);
                last = slot.count == 0;
            } catch (...) {
                slot.count = 0;
                slot.error = std::current_exception();
                last = true;
            }
            {
                std::lock_guard lock(mutex_);
                filled_ = i + 1;
            }
            changed_.notify_all();
            if (last) return;
        }
    }

    SpinReader spins_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;  // slots filled so far, counted over the whole file
    std::size_t taken_ = 0;   // slots played so far
    bool holding_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

// Plays through play, turning a balance that leaves its range into an error
// naming the file and the line: in a whole-file run each line is one spin.
template <class Play>
void namingOverflow(AttackEngine& engine, const fs::path& file, const Play& play)
{
    const auto start = engine.spinCount;
    try {
        play();
    } catch (const std::overflow_error& e) {
        // The spin that could not be settled is not counted: it is the next line.
        const auto line = engine.spinCount - start + 1;
        throw std::runtime_error(printableName(file) + ": riga " + std::to_string(line) + ": " + e.what());
    }
}
}  // namespace

void playSpinFile(AttackEngine& engine, const fs::path& path, const NewBetHook& onNewBet, ReadAhead readAhead,
                  const StopAsk& stopped, BalanceTrace* trace)
{
    const std::unique_ptr<LineReader> reader = openBulkReader(path);
    const AttackEngine before = engine;
    // On the heap: a trace is about 100 KB, more than a thread's stack may grow by
    // when the address space is tight.
    std::unique_ptr<BalanceTrace> traceBefore;
    if (trace) traceBefore = std::make_unique<BalanceTrace>(*trace);
    const auto checkWhole = [&] {
        try {
            checkReadWhole(*reader);
        } catch (...) {
            engine = before;
            if (trace) *trace = *traceBefore;
            throw;
        }
    };
    try {
        std::optional<SpinsAhead> ahead;  // joins its thread before the reader goes
        if (readAhead == ReadAhead::Yes) {
            try {
                ahead.emplace(*reader, path);
            } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
                // No thread to be had: the same spins, read on this one.
            }
        }
        if (!ahead) {
            playSpinLines(engine, *reader, path, onNewBet, stopped, trace);
        } else {
            SpinsAhead& spins = *ahead;
            namingOverflow(engine, path, [&] {
                while (true) {
                    const std::span<const std::uint8_t> run = spins.next();
                    if (run.empty()) break;
                    playSpins(engine, run.data(), run.size(), onNewBet, trace);
                    if (stopped && stopped()) return;
                }
            });
        }
    } catch (const SpinLineError&) {
        checkWhole();  // a file changed under the reader is the cause, not its line
        throw;
    }
    if (stopped && stopped()) return;  // ended early: its figures are not wanted
    checkWhole();
}

void checkReadWhole(LineReader& reader) { reader.source().checkWhole(); }

SpinReader::SpinReader(LineReader& reader, fs::path file) : lines_(reader, std::move(file)) {}

std::size_t SpinReader::read(std::uint8_t* out, std::size_t capacity)
{
    if (bad_) throw *bad_;
    std::size_t count = 0;
    while (count < capacity) {
        count += lines_.lines().readWheelNumbers(out + count, capacity - count);
        if (count == capacity || !lines_.next()) break;
        const std::optional<std::uint8_t> n = lines_.spin();
        if (!n) {
            bad_.emplace(lines_.error());
            if (count == 0) throw *bad_;
            break;
        }
        out[count++] = *n;
    }
    return count;
}

void playSpins(AttackEngine& engine, const std::uint8_t* spins, std::size_t count, const NewBetHook& onNewBet,
               BalanceTrace* trace)
{
    for (std::size_t i = 0; i < count; ++i) {
        const bool listed = engine.playSpin(spins[i], [&] {
            if (trace) trace->add(engine.cassa);
        });
        if (listed && onNewBet) onNewBet();
    }
}

void playSpinLines(AttackEngine& engine, LineReader& reader, const fs::path& file, const NewBetHook& onNewBet,
                   const StopAsk& stopped, BalanceTrace* trace)
{
    SpinReader spins(reader, file);
    std::uint8_t run[kSpinRun + LineReader::kNumberSlack];
    namingOverflow(engine, file, [&] {
        while (const std::size_t count = spins.read(run, kSpinRun)) {
            playSpins(engine, run, count, onNewBet, trace);
            if (stopped && stopped()) return;
        }
    });
}

}  // namespace quintaro
