// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the automatic steps of the game take their spins from: the generator or the import file.
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stop_token>
#include <string>

#include "engine/history.h"
#include "files/linereader.h"
#include "files/spinlist.h"

namespace quintaro {

class SpinGenerator {
public:
    virtual ~SpinGenerator() = default;
    // A number uniformly in 0..36.
    virtual int draw() = 0;
    virtual void reseed() = 0;
};

// Seeded from the time of day in milliseconds.
class ClockSpinGenerator final : public SpinGenerator {
public:
    ClockSpinGenerator() { reseed(); }
    int draw() override { return distribution_(engine_); }
    void reseed() override;

private:
    std::mt19937 engine_;
    std::uniform_int_distribution<int> distribution_{0, kHighestNumber};
};

// The generator, or the import file a line a step. The import's name and its
// reader are apart on purpose: a file turbo run closes the reader and keeps the
// name, an import of a missing file clears the name and leaves the reader open.
// The pad and the manual field hand their numbers to the pipeline directly.
class SpinSource {
public:
    enum class From { Generator, ImportFile };
    // What a step takes from the source.
    enum class Outcome {
        Spin,         // number holds the spin
        NotASpin,     // a line that is not 0..36: the step is skipped without a message
        ImportEnded,  // no line left, or no reader open: the import is over
    };
    struct Next {
        Outcome outcome = Outcome::ImportEnded;
        int number = -1;
    };

    From from() const { return from_; }
    // The file of the import; empty while spins come from the generator.
    const std::string& fileName() const { return fileName_; }
    bool readerOpen() const { return reader_ != nullptr; }
    // The spins handed out from the file since it was imported.
    std::uint64_t spinsTaken() const { return spinsTaken_; }
    // The imports made so far.
    std::uint64_t imports() const { return imports_; }

    // From now on, a line of path a step, read through reader.
    void importFrom(const std::filesystem::path& path, std::unique_ptr<LineReader> reader);
    void closeReader();
    // Back to random spins; a reader still open stays so.
    void useGenerator();

    // The next spin; a read error of the import file is thrown.
    Next next(SpinGenerator& generator);

private:
    From from_ = From::Generator;
    std::string fileName_;
    std::unique_ptr<LineReader> reader_;
    std::optional<SpinLineReader> lines_;
    std::uint64_t spinsTaken_ = 0;
    std::uint64_t imports_ = 0;
};

// The spins a step would take from the file, one a line that is a wheel number,
// up to the byte that ends a step import. Throws as the step reader does; a stop
// gives up and returns nothing.
std::optional<std::uint64_t> countStepSpins(const std::filesystem::path& path, std::stop_token stop = {});

}  // namespace quintaro
