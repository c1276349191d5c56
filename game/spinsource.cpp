// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/spinsource.h"

#include <chrono>
#include <vector>

namespace quintaro {

void ClockSpinGenerator::reseed()
{
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The seed is the milliseconds into the current day, always below 86,400,000, so two reseeds
    // at the same millisecond of any day give the same spins.
    engine_.seed(static_cast<std::mt19937::result_type>(now % (24LL * 60 * 60 * 1000)));
}

void SpinSource::importFrom(const std::filesystem::path& path, std::unique_ptr<LineReader> reader)
{
    // Dropped before reader_ is replaced, since the line reader was built on *reader_ and must not
    // outlive it.
    lines_.reset();
    reader_ = std::move(reader);
    lines_.emplace(*reader_, path);
    fileName_ = path.string();
    from_ = From::ImportFile;
    spinsTaken_ = 0;
    ++imports_;
}

void SpinSource::closeReader()
{
    // The same order: the line reader goes before the reader it was built on.
    lines_.reset();
    reader_.reset();
}

void SpinSource::useGenerator()
{
    from_ = From::Generator;
    fileName_.clear();
}

SpinSource::Next SpinSource::next(SpinGenerator& generator)
{
    if (from_ == From::Generator) return {Outcome::Spin, generator.draw()};
    // An import whose reader was closed, as after a file turbo run, gets the default Next,
    // ImportEnded.
    if (!reader_) return {};
    // Checked before each line: a file deleted or cut short since it was opened ends the import.
    reader_->source().check();
    if (lines_->atEnd()) return {};
    lines_->next();
    const std::optional<std::uint8_t> n = lines_->spin();
    // A line that is not a wheel number leaves spinsTaken_ unchanged.
    if (!n) return {Outcome::NotASpin};
    ++spinsTaken_;
    return {Outcome::Spin, *n};
}

std::optional<std::uint64_t> countStepSpins(const std::filesystem::path& path, std::stop_token stop)
{
    const std::unique_ptr<LineReader> reader = openStepReader(path);
    std::vector<std::uint8_t> numbers(kSpinRun + LineReader::kNumberSlack);
    std::uint64_t count = 0;
    Line line;
    for (std::uint64_t round = 0;; ++round) {
        // The stop is checked only at rounds 0, 64, 128 and so on, so most rounds skip it.
        if ((round & 63) == 0 && stop.stop_requested()) return std::nullopt;
        const std::size_t plain = reader->readWheelNumbers(numbers.data(), kSpinRun);
        if (plain > 0) {
            count += plain;
            continue;
        }
        // With no plain run left, one line is read the general way; false means the file has
        // ended.
        if (!reader->readLine(line)) return count;
        if (line.value && isWheelNumber(*line.value)) ++count;
    }
}

}  // namespace quintaro
