// SPDX-License-Identifier: GPL-3.0-or-later
// The one reading of a spin line, and where the controller's steps take their spins from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_view.h"
#include "files/linereader.h"
#include "files/spinlist.h"
#include "game/spinsource.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

// The bytes are not copied: literals, or strings that outlive the reader.
std::unique_ptr<LineReader> memoryLines(std::string_view bytes, unsigned char endByte = kBulkEndByte)
{
    // The default end byte is the bulk reader's; the step tests pass kStepEndByte, under which
    // byte 26 ends the text.
    return std::make_unique<LineReader>(std::make_unique<MemorySource>(bytes), endByte);
}

// Each line as its spin, or as the error it would end a whole-file run with.
std::vector<std::string> readAll(const std::string& bytes)
{
    const std::unique_ptr<LineReader> reader = memoryLines(bytes);
    // "p.txt" only names the file in the error messages; no file is opened.
    SpinLineReader spins(*reader, "p.txt");
    std::vector<std::string> seen;
    // Unlike nextSpin, next() goes on past a bad line, so every line shows up in seen.
    while (spins.next()) {
        const std::optional<std::uint8_t> n = spins.spin();
        seen.push_back(n ? std::to_string(*n) : spins.error().what());
    }
    return seen;
}

// Spaces around a number and a leading mark are passed over, and the mark never shows in the
// quoted text; a last line with no line end still counts, and a blank line is an error quoting "".
TEST(SpinLineReader, ReadsEachLineAsAWheelNumberOrItsError)
{
    const struct {
        std::string bytes;
        std::vector<std::string> seen;
    } cases[] = {
        {"3\r\n        0\r\n               36\r\n", {"3", "0", "36"}},
        {"\xEF\xBB\xBF"
         "7\n8",
         {"7", "8"}},
        {"\xEF\xBB\xBFx\n", {"p.txt: riga 1: \"x\" non è un numero da 0 a 36"}},
        {"37\n-1\n\n 5 \n",
         {"p.txt: riga 1: \"37\" non è un numero da 0 a 36", "p.txt: riga 2: \"-1\" non è un numero da 0 a 36",
          "p.txt: riga 3: \"\" non è un numero da 0 a 36", "5"}},
        {"", {}},
        {"\xEF\xBB\xBF", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(readAll(c.bytes), c.seen) << printableText(c.bytes);
}

TEST(SpinLineReader, NextSpinThrowsAtTheFirstLineThatIsNotASpin)
{
    const std::unique_ptr<LineReader> reader = memoryLines("4\r\n12\r\nventi\r\n5\r\n");
    SpinLineReader spins(*reader, "p.txt");
    // nextSpin returns plain numbers until the third line, where it throws, and line() counts from
    // 1.
    EXPECT_EQ(spins.nextSpin(), 4);
    EXPECT_EQ(spins.nextSpin(), 12);
    try {
        spins.nextSpin();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        EXPECT_EQ(e.line(), 3u);
        EXPECT_STREQ(e.what(), "p.txt: riga 3: \"venti\" non è un numero da 0 a 36");
    }
}

TEST(SpinLineReader, AFileChangedUnderTheReaderIsTheCauseNotItsLine)
{
    TempDir dir;
    const fs::path file = dir / "p.txt";
    writeBytes(file, "4\r\nx\r\n");
    const std::unique_ptr<LineReader> reader = openBulkReader(file);
    SpinLineReader spins(*reader, file);
    EXPECT_EQ(spins.nextSpin(), 4);
    std::ofstream(file, std::ios::binary | std::ios::app) << "5\r\n";
    try {
        spins.nextSpin();
        FAIL() << "no error";
    } catch (const SpinLineError& e) {
        FAIL() << e.what();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("è stato cambiato durante la lettura"), std::string::npos) << e.what();
    }
}

TEST(SpinSource, TheGeneratorUntilAnImportThenALineAStep)
{
    TempDir dir;
    // FixedSpins supplies 17, the spin expected while no file is imported.
    FixedSpins generator({17});
    SpinSource source;
    EXPECT_EQ(source.from(), SpinSource::From::Generator);
    EXPECT_TRUE(source.fileName().empty());
    SpinSource::Next next = source.next(generator);
    EXPECT_EQ(next.outcome, SpinSource::Outcome::Spin);
    EXPECT_EQ(next.number, 17);

    // The step reader: byte 26 ends the file.
    source.importFrom(dir / "p.txt", memoryLines("3\r\nx\r\n40\r\n8\r\n\x1a"
                                                 "5\r\n",
                                                 kStepEndByte));
    EXPECT_EQ(source.from(), SpinSource::From::ImportFile);
    EXPECT_EQ(source.fileName(), (dir / "p.txt").string());
    EXPECT_TRUE(source.readerOpen());
    std::vector<std::string> steps;
    for (int i = 0; i < 5; ++i) {
        next = source.next(generator);
        switch (next.outcome) {
        case SpinSource::Outcome::Spin: steps.push_back(std::to_string(next.number)); break;
        case SpinSource::Outcome::NotASpin: steps.push_back("-"); break;
        case SpinSource::Outcome::ImportEnded: steps.push_back("fine"); break;
        }
    }
    // Each line is one step even when it is not a spin: "x" and "40" give NotASpin, and the end at
    // byte 26 leaves "5" unread, so the fifth step is fine.
    EXPECT_EQ(steps, (std::vector<std::string>{"3", "-", "-", "8", "fine"}));
}

TEST(SpinSource, TheNameAndTheReaderEndApart)
{
    TempDir dir;
    FixedSpins generator({21});
    SpinSource source;
    source.importFrom(dir / "p.txt", memoryLines("3\r\n", kStepEndByte));

    // As after a file turbo run: the name stays, the steps find the import over.
    source.closeReader();
    EXPECT_EQ(source.from(), SpinSource::From::ImportFile);
    EXPECT_FALSE(source.readerOpen());
    // The name stays, yet with the reader closed the next step finds the import over rather than
    // taking a generator spin.
    EXPECT_EQ(source.next(generator).outcome, SpinSource::Outcome::ImportEnded);

    // As after an import of a missing file: random spins, a reader still open left so.
    source.importFrom(dir / "q.txt", memoryLines("3\r\n", kStepEndByte));
    source.useGenerator();
    EXPECT_EQ(source.from(), SpinSource::From::Generator);
    EXPECT_TRUE(source.fileName().empty());
    // useGenerator clears the name but leaves the reader open, and the step still takes 21 from
    // the generator.
    EXPECT_TRUE(source.readerOpen());
    EXPECT_EQ(source.next(generator).number, 21);
}

// The spins counted ahead are those the steps take, whatever the lines hold; the
// source counts them as it hands them out.
TEST(SpinSource, SpinsCountedAheadAreThoseTheStepsTake)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t spins;
    };
    std::string long_;
    // These are 10,000 lines of i % 37, all from 0 to 36, with LF on every third; then "x" is not
    // counted and " 7 " is, giving 10,001.
    for (int i = 0; i < 10'000; ++i) long_ += std::to_string(i % 37) + (i % 3 == 0 ? "\n" : "\r\n");
    long_ += "x\r\n 7 \r\n";
    // A last line without its line end still counts; of 3, x, 40, -1, a blank and 8, only 3 and 8
    // count; "  5", "+6" and "$7" all count.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"plain", "3\r\n17\r\n0\r\n", 3},
        {"no end of line at the end", "3\r\n17", 2},
        {"lines off the wheel", "3\r\nx\r\n40\r\n-1\r\n\r\n8\r\n", 2},
        {"spaces and a sign", "  5\r\n+6\r\n$7\r\n", 3},
        {"byte 26 ends it",
         "3\r\n8\r\n\x1a"
         "5\r\n",
         2},
        {"long, with runs of plain lines", long_, 10'001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / "p.txt", c.bytes);
        // The count made ahead from the file must equal the spins the steps below take from the
        // same file.
        EXPECT_EQ(countStepSpins(dir / "p.txt"), std::optional<std::uint64_t>(c.spins));

        SpinSource source;
        FixedSpins generator({});
        source.importFrom(dir / "p.txt", openStepReader(dir / "p.txt"));
        std::uint64_t taken = 0;
        for (SpinSource::Next next = source.next(generator); next.outcome != SpinSource::Outcome::ImportEnded;
             next = source.next(generator)) {
            if (next.outcome == SpinSource::Outcome::Spin) ++taken;
            // spinsTaken must match after each step, not just in the total at the end.
            ASSERT_EQ(source.spinsTaken(), taken);
        }
        EXPECT_EQ(taken, c.spins);
    }
    TempDir dir;
    // A missing file throws, since std::nullopt is kept for a stopped count.
    EXPECT_THROW(countStepSpins(dir / "missing.txt"), std::exception);
    std::stop_source stopped;
    stopped.request_stop();
    writeBytes(dir / "p.txt", "1\r\n");
    // A stop that is already requested gives std::nullopt even for a one-spin file.
    EXPECT_EQ(countStepSpins(dir / "p.txt", stopped.get_token()), std::nullopt);
}

}  // namespace
