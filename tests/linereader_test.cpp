// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/text.h"
#include "files/linereader.h"
#include "files/spinscan.h"
#include "test_files.h"
#include "tests/fuzz/fuzz_common.h"

using namespace quintaro;

namespace {

// Hands out one byte per read, so every line end falls on a chunk boundary.
class TrickleSource final : public ByteSource {
public:
    // Takes the bytes by value and moves them in; reading starts at offset 0.
    explicit TrickleSource(std::string bytes) : bytes_(std::move(bytes)) {}
    // Writes at most one byte per call whatever size is asked, so the reader under test must cope
    // with a CR LF pair, a byte-order mark or a digit run arriving across separate reads. It
    // returns 0 once every byte has been handed out.
    std::size_t read(char* buffer, std::size_t size) override
    {
        // The size check comes before the write, so a zero-size buffer is never touched, and a
        // zero-size call returns 0 even when bytes remain.
        if (pos_ == bytes_.size() || size == 0) return 0;
        buffer[0] = bytes_[pos_++];
        return 1;
    }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// Reads every line with the given end byte and checks each one as it comes. Numbers must count up
// from 1 with no gap. value must equal readStrippedInteger of the text. valueAfterEquals must
// equal the value of the text after the first '=', or value itself when there is no '='. Returns
// the texts in order.
std::vector<std::string> linesOf(std::unique_ptr<ByteSource> source, unsigned char endByte)
{
    LineReader reader(std::move(source), endByte);
    std::vector<std::string> lines;
    Line line;
    while (reader.readLine(line)) {
        // The Nth line read must carry number N, so the third line has number 3.
        EXPECT_EQ(line.number, lines.size() + 1);
        EXPECT_EQ(line.value, readStrippedInteger(line.text)) << line.text;
        // For "MAX = 5" the first '=' sits at offset 4, so valueAfterEquals is compared with
        // readStrippedInteger(" 5").
        const std::size_t equals = line.text.find('=');
        EXPECT_EQ(line.valueAfterEquals,
                  equals == std::string_view::npos ? line.value : readStrippedInteger(line.text.substr(equals + 1)));
        // Copied into an owned string because line.text is a view and the same Line is passed to
        // the next readLine.
        lines.push_back(std::string(line.text));
    }
    // Once readLine reports false, the reader must also say it is at the end, so false means the
    // input is used up.
    EXPECT_TRUE(reader.atEnd());
    return lines;
}

using Lines = std::vector<std::string>;

// One input and the lines expected from it under kStepEndByte (step) and under kBulkEndByte
// (bulk). The cases show where the two differ: 0x1A ends the step reader and a NUL byte ends the
// bulk reader, each keeping the text before it.
struct SplitCase {
    std::string bytes;
    Lines step;
    Lines bulk;
};

// gtest prints the parameter of a failing case with this; only the input bytes are shown.
void PrintTo(const SplitCase& c, std::ostream* os) { quintaro::testing::printBytes(c.bytes, os); }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Each case is read four ways, memory or trickle source by step or bulk end byte. The trickle
// source puts every line end, both halves of a CR LF included, on a read boundary.
TEST_P(SplitTest, BothReadersSplitLinesAsExpected)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(linesOf(std::make_unique<MemorySource>(c.bytes), kStepEndByte), c.step);
    EXPECT_EQ(linesOf(std::make_unique<MemorySource>(c.bytes), kBulkEndByte), c.bulk);
    EXPECT_EQ(linesOf(std::make_unique<TrickleSource>(c.bytes), kStepEndByte), c.step);
    EXPECT_EQ(linesOf(std::make_unique<TrickleSource>(c.bytes), kBulkEndByte), c.bulk);
}

// The explicit size keeps embedded NUL bytes, which building from a bare const char* would cut off
// at the first NUL.
std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

// CR, LF and CR LF each end a line, and a last line without an end still counts. "\n\r" is two
// empty lines, since LF then CR each end one. "1\r\r\n2" gives "1", "", "2": a lone CR ends a line
// and the CR LF after it ends an empty one. An empty input gives no lines at all. With "\x1a"
// alone, the step reader gives nothing and the bulk reader keeps it as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(SplitCase{"3\r\n0\r\n8\r\n", {"3", "0", "8"}, {"3", "0", "8"}},
                      SplitCase{"3\n0\n8", {"3", "0", "8"}, {"3", "0", "8"}},
                      SplitCase{"3\r0\r8\r", {"3", "0", "8"}, {"3", "0", "8"}},
                      SplitCase{"3\r\n\r\n", {"3", ""}, {"3", ""}}, SplitCase{"", {}, {}}, SplitCase{"\n", {""}, {""}},
                      SplitCase{"\n\r", {"", ""}, {"", ""}}, SplitCase{"\r\n\n", {"", ""}, {"", ""}},
                      SplitCase{"1\r\r\n2", {"1", "", "2"}, {"1", "", "2"}},
                      SplitCase{"1\x1a\r\n2", {"1"}, {"1\x1a", "2"}},
                      SplitCase{"1\r\n\x1a"
                                "2",
                                {"1"},
                                {"1",
                                 "\x1a"
                                 "2"}},
                      SplitCase{"\x1a", {}, {"\x1a"}}, SplitCase{bytes("1\0 2\n3", 6), {bytes("1\0 2", 4), "3"}, {"1"}},
                      SplitCase{bytes("\0", 1), {bytes("\0", 1)}, {}},
                      SplitCase{"MAX = 5\r\n=\r\n7=\n", {"MAX = 5", "=", "7="}, {"MAX = 5", "=", "7="}},
                      // A byte-order mark is passed over at the very start only, and only whole.
                      SplitCase{"\xEF\xBB\xBF"
                                "3\r\n0\r\n",
                                {"3", "0"},
                                {"3", "0"}},
                      SplitCase{"\xEF\xBB\xBF", {}, {}}, SplitCase{"\xEF\xBB\xBF\r\n", {""}, {""}},
                      SplitCase{"\xEF\xBB\xBF\x1a"
                                "5",
                                {},
                                {"\x1a"
                                 "5"}},
                      SplitCase{"\xEF\xBB"
                                "3\r",
                                {"\xEF\xBB"
                                 "3"},
                                {"\xEF\xBB"
                                 "3"}},
                      SplitCase{"\xEF", {"\xEF"}, {"\xEF"}},
                      SplitCase{"3\r\xEF\xBB\xBF"
                                "4",
                                {"3",
                                 "\xEF\xBB\xBF"
                                 "4"},
                                {"3",
                                 "\xEF\xBB\xBF"
                                 "4"}},
                      SplitCase{"\xEF\xBB\xBF\xEF\xBB\xBF", {"\xEF\xBB\xBF"}, {"\xEF\xBB\xBF"}}));

// The whole-buffer reader takes shortcuts for the usual lines; byte by byte it takes none.
TEST(LineReaderTest, ShortcutsGiveTheSameLinesAsReadingByteByByte)
{
    // The first five shapes are the usual saved lines drawn most of the time. The rest are rare
    // shapes, including "1\x1a", which stops the step reader.
    const std::string shapes[] = {"5",
                                  "36",
                                  "        0",
                                  "               8",
                                  "               17",
                                  "",
                                  "7 ",
                                  "\t3",
                                  "x",
                                  "123",
                                  "  +4",
                                  std::string(16, ' ') + "9",
                                  "1\x1a",
                                  "$1F"};
    // "\r\n" is listed three times, so odd lines still get CR LF half the time; "\n\r" adds an
    // extra empty line.
    const char* ends[] = {"\r\n", "\n", "\r", "\r\n", "\r\n", "\n\r"};
    // A fixed seed makes the same input on every run.
    std::mt19937 generator(2024);
    std::string bytes;
    for (int i = 0; i < 50000; ++i) {
        // Mostly saved lines, now and then anything else.
        const bool odd = generator() % 20 == 0;
        // Only one branch of each conditional runs, so an odd line draws one shape index from the
        // full list and one ending index from the full list. Any other line takes one of the first
        // five shapes with CR LF.
        bytes += odd ? shapes[generator() % std::size(shapes)] : shapes[generator() % 5];
        bytes += odd ? ends[generator() % std::size(ends)] : "\r\n";
    }
    // Both end bytes must give identical lines from whole-buffer and one-byte reads.
    for (unsigned char end : {kBulkEndByte, kStepEndByte}) {
        const std::vector<std::string> whole = linesOf(std::make_unique<MemorySource>(bytes), end);
        EXPECT_EQ(whole, linesOf(std::make_unique<TrickleSource>(bytes), end));
        // The bulk count can pass 50000 because each "\n\r" ending adds an empty line and 0x1A
        // does not stop it. The step reader stops at the first "1\x1a" line, so only a floor of
        // 100 is checked for it.
        EXPECT_GT(whole.size(), end == kBulkEndByte ? 50000u : 100u);  // Ctrl+Z ends the step reader early
    }
}

// Lines of the shapes a spin list may hold, mostly saved ones.
std::string mixedSpinLines(std::uint32_t seed, int count)
{
    // The first nine shapes are the saved ones drawn most of the time. They cover padding of up to
    // 100 spaces and leading zeros. The rest include three digits, values above 36, a sign, a tab,
    // a trailing space, 0x1A and "-1", which the scan cases below show the quick scan does not
    // take.
    const std::string shapes[] = {"5",
                                  "36",
                                  "        0",
                                  "               8",
                                  "               17",
                                  "07",
                                  "00",
                                  std::string(16, ' ') + "9",
                                  std::string(100, ' ') + "12",
                                  "",
                                  "7 ",
                                  "\t3",
                                  "x",
                                  "123",
                                  "37",
                                  "99",
                                  "  +4",
                                  "1\x1a",
                                  "$1F",
                                  "-1"};
    // Lone CR, "\n\r" and "\r\r\n" break the plain LF or CR LF pattern the quick scan looks for.
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::mt19937 generator(seed);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        const bool odd = generator() % 20 == 0;
        bytes += odd ? shapes[generator() % std::size(shapes)] : shapes[generator() % 9];
        // Ordinary lines end with LF one time in four, otherwise CR LF, so both plain endings mix
        // throughout.
        bytes += odd ? ends[generator() % std::size(ends)] : (generator() % 4 == 0 ? "\n" : "\r\n");
    }
    return bytes;
}

// Each line's value as readLine gives it, or as readWheelNumbers does where it can.
std::vector<std::optional<std::int32_t>> valuesOf(std::unique_ptr<ByteSource> source, bool wheelNumbers,
                                                  std::size_t* fast = nullptr)
{
    // Only the bulk end byte is used here, so 0x1A does not stop reading.
    LineReader reader(std::move(source), kBulkEndByte);
    std::vector<std::optional<std::int32_t>> values;
    // Sized for the largest request, 5000, plus LineReader::kNumberSlack extra entries beyond any
    // requested count.
    std::vector<std::uint8_t> numbers(5000 + LineReader::kNumberSlack);
    // A fixed seed repeats the same request sizes each run. Sizes from 1 to 5000 move where each
    // batch ends relative to lines the quick path refuses.
    std::mt19937 generator(9);
    Line line;
    for (;;) {
        if (wheelNumbers) {
            const std::size_t count = reader.readWheelNumbers(numbers.data(), 1 + generator() % 5000);
            // Each number taken becomes an engaged optional, as readLine's value would be for that
            // line.
            values.insert(values.end(), numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(count));
            if (fast) *fast += count;
            // While the quick path yields numbers it keeps being used. When it yields none, one
            // line goes through readLine, which takes any line, and then the quick path is tried
            // again.
            if (count != 0) continue;
        }
        if (!reader.readLine(line)) break;
        EXPECT_EQ(line.number, values.size() + 1);
        // value is empty for a line with no number, such as "x".
        values.push_back(line.value);
    }
    return values;
}

// The values must match a plain readLine pass, whether the quick path is mixed in over a memory
// source, a one-byte source or a fuzz::ChunkedSource.
TEST(LineReaderTest, WheelNumbersAreTheValuesOfTheirLines)
{
    const std::string bytes = mixedSpinLines(2025, 60000);
    const auto expected = valuesOf(std::make_unique<MemorySource>(bytes), false);
    std::size_t fast = 0;
    EXPECT_EQ(valuesOf(std::make_unique<MemorySource>(bytes), true, &fast), expected);
    // About 19 lines in 20 are saved shapes, so more than 80% of the values must come from
    // readWheelNumbers.
    EXPECT_GT(fast, expected.size() * 8 / 10);  // the saved lines go the quick way
    EXPECT_EQ(valuesOf(std::make_unique<TrickleSource>(bytes), true), expected);
    EXPECT_EQ(valuesOf(std::make_unique<fuzz::ChunkedSource>(bytes, 777), true), expected);
}

// A whole mark at the very start must change no value on either path, with any way of splitting
// the reads.
TEST(LineReaderTest, AByteOrderMarkChangesNoValueOnEitherWay)
{
    const std::string bytes = mixedSpinLines(2026, 5000);
    const auto expected = valuesOf(std::make_unique<MemorySource>(bytes), false);
    // The mark comes before the first line only, where the split cases show it is passed over.
    const std::string marked = "\xEF\xBB\xBF" + bytes;
    for (bool wheelNumbers : {false, true}) {
        SCOPED_TRACE(wheelNumbers);
        EXPECT_EQ(valuesOf(std::make_unique<MemorySource>(marked), wheelNumbers), expected);
        // The trickle source hands the three mark bytes over in three separate reads.
        EXPECT_EQ(valuesOf(std::make_unique<TrickleSource>(marked), wheelNumbers), expected);
        EXPECT_EQ(valuesOf(std::make_unique<fuzz::ChunkedSource>(marked, 2), wheelNumbers), expected);
    }
}

// Input bytes and the wheel numbers the spin scan is expected to take from its start.
struct ScanCase {
    std::string bytes;
    std::vector<std::uint8_t> numbers;
};

void PrintTo(const ScanCase& c, std::ostream* os) { quintaro::testing::printBytes(c.bytes, os); }

class SpinScanTest : public ::testing::TestWithParam<ScanCase> {};

// Each kind of scan from the start of bytes, with room for capacity numbers.
std::vector<std::uint8_t> scanned(spinscan::Kind kind, std::string_view bytes, std::size_t capacity,
                                  std::size_t* end = nullptr)
{
    // The input is laid out with kBefore zero bytes ahead and kPadding zero bytes behind, so a
    // read just outside the range lands on zero bytes within this buffer.
    std::string padded(spinscan::kBefore, '\0');
    padded += bytes;
    padded.append(spinscan::kPadding, '\0');
    // Room for capacity numbers plus spinscan::kSlack; the vector is then cut to the count the
    // scan reports.
    std::vector<std::uint8_t> out(capacity + spinscan::kSlack);
    const spinscan::Run run =
        spinscan::scan(kind, padded.data() + spinscan::kBefore, 0, bytes.size(), out.data(), capacity);
    out.resize(run.count);
    // run.end is the offset just past the last line taken.
    if (end) *end = run.end;
    return out;
}

TEST_P(SpinScanTest, EveryKindTakesTheLeadingPlainLines)
{
    const ScanCase& c = GetParam();
    // The case is first checked against fuzz::plainWheelNumbers, so a wrong case fails here
    // instead of in every kind.
    ASSERT_EQ(fuzz::plainWheelNumbers(c.bytes), c.numbers);
    // Every kind spinscan::available() lists must agree.
    for (spinscan::Kind kind : spinscan::available()) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::size_t end = 0;
        EXPECT_EQ(scanned(kind, c.bytes, 1000, &end), c.numbers);
        // end is where the line after the last one taken begins.
        std::size_t expectedEnd = 0;
        // Steps past one '\n' per number taken. For "36\n37\n1\n" with {36}, the LF is found at 2,
        // so the expected end is 3.
        for (std::size_t i = 0; i < c.numbers.size(); ++i) expectedEnd = c.bytes.find('\n', expectedEnd) + 1;
        EXPECT_EQ(end, expectedEnd);
    }
}

// Concatenates the line times times; zero or a negative count gives an empty string.
std::string repeated(const std::string& line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

using Numbers = std::vector<std::uint8_t>;

// Only lines of optional spaces, then one or two digits worth 0 to 36, then LF or CR LF are taken.
// The scan stops at the first other line, so "36\n37\n1\n" gives only 36. A last line with no end,
// a lone CR, CR CR LF, a sign, a tab, a trailing space or an empty line stops it too.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpinScanTest,
    ::testing::Values(ScanCase{"5\r\n", {5}}, ScanCase{"36\n37\n1\n", {36}},
                      ScanCase{"        0\r\n               8\r\n3\n", {0, 8, 3}},
                      ScanCase{std::string(16, ' ') + "9\r\n" + std::string(100, ' ') + "12\n", {9, 12}},
                      ScanCase{"07\r\n00\n", {7, 0}}, ScanCase{"123\n", {}}, ScanCase{"4\n5 \r\n", {4}},
                      ScanCase{"\r\n", {}}, ScanCase{"\n", {}}, ScanCase{"5\r6\n", {}}, ScanCase{"5\r\r\n", {}},
                      ScanCase{"5", {}}, ScanCase{"5\n\x1a", {5}}, ScanCase{bytes("5\n\0 7\n", 6), {5}},
                      ScanCase{"+5\n", {}}, ScanCase{"\t5\n", {}}, ScanCase{"-1\n", {}}, ScanCase{"5\x85\n", {}},
                      ScanCase{"29\n30\n36\n40\n", {29, 30, 36}}, ScanCase{"1\n2\n\n3\n", {1, 2}},
                      // Lines across the 64-byte blocks, a CR LF split between two at every place.
                      ScanCase{repeated("               8\r\n", 40), Numbers(40, 8)},
                      ScanCase{repeated("1\r\n", 50) + repeated("22\r\n", 50),
                               [] {
                                   // Fifty 1s followed by fifty 22s, matching the two repeated
                                   // runs.
                                   Numbers n;
                                   for (int i = 0; i < 100; ++i) n.push_back(i < 50 ? 1 : 22);
                                   return n;
                               }()},
                      ScanCase{repeated("33\n", 70) + "333\n", Numbers(70, 33)},
                      ScanCase{std::string(200, ' ') + "5\r\n", {5}}));

TEST(SpinScanTest, RandomListsAgreeWithTheSimpleReading)
{
    // Twenty fixed seeds give twenty different lists.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        // Saved lines only up to a random point, then anything.
        std::string bytes = mixedSpinLines(seed, 400);
        const Numbers expected = fuzz::plainWheelNumbers(bytes);
        // Each taken line is at least two bytes, so a capacity of bytes.size() never limits the
        // scan.
        for (spinscan::Kind kind : spinscan::available()) EXPECT_EQ(scanned(kind, bytes, bytes.size()), expected);
    }
}

TEST(SpinScanTest, StopsAtCapacity)
{
    // Forty 2-byte lines, then forty 18-byte lines of 15 spaces, the digit and CR LF.
    const std::string bytes = repeated("7\n", 40) + repeated("               8\r\n", 40);
    for (spinscan::Kind kind : spinscan::available()) {
        // The capacities sit around 8, 40 (where the line length changes), 64 (the block size) and
        // 80 (the total).
        for (std::size_t capacity : {0, 1, 7, 8, 9, 39, 40, 41, 63, 64, 65, 80, 100}) {
            std::size_t end = 0;
            const Numbers numbers = scanned(kind, bytes, capacity, &end);
            const std::size_t taken = std::min<std::size_t>(capacity, 80);
            EXPECT_EQ(numbers.size(), taken) << capacity;
            // For capacity 41: 41 numbers are taken and the end is 40 * 2 + 1 * 18 = 98. Capacity
            // 0 takes nothing and ends at 0.
            EXPECT_EQ(end, std::min<std::size_t>(taken, 40) * 2 + (taken > 40 ? (taken - 40) * 18 : 0)) << capacity;
            // The numbers must be exactly those of the bytes consumed.
            EXPECT_EQ(numbers, fuzz::plainWheelNumbers(bytes.substr(0, end))) << capacity;
        }
    }
}

// The plain lines each kind of the line reader's scan finds from the start of bytes, as text and value.
using FoundLines = std::vector<std::pair<std::string, int>>;

// Builds the same padded layout as scanned and asks scanLines for at most capacity plain lines
// with text of at most longest bytes. It checks that the lines follow one another with no gap and
// that each one ends just after an LF. It returns each line's text, without its end, and its
// value.
FoundLines scannedLines(spinscan::Kind kind, std::string_view bytes, std::size_t capacity, std::size_t longest,
                        std::size_t* end = nullptr)
{
    std::string padded(spinscan::kBefore, '\0');
    padded += bytes;
    padded.append(spinscan::kPadding, '\0');
    const char* const base = padded.data() + spinscan::kBefore;
    std::vector<spinscan::PlainLine> out(capacity);
    // longest limits the text length counted without the line end, spaces included.
    const spinscan::Run run = spinscan::scanLines(kind, base, 0, bytes.size(), out.data(), capacity, longest);
    FoundLines found;
    std::size_t next = 0;
    for (std::size_t i = 0; i < run.count; ++i) {
        const spinscan::PlainLine& line = out[i];
        EXPECT_EQ(line.start, next) << i;  // each line starts where the one before ended
        EXPECT_EQ(bytes[line.next - 1], '\n') << i;
        next = line.next;
        // Line offsets are relative to base, the first input byte.
        found.emplace_back(std::string(base + line.start, line.length), line.value);
    }
    // The scan's end must be the last line's next, or 0 when no line was found.
    EXPECT_EQ(run.end, next);
    if (end) *end = run.end;
    return found;
}

// The same lines read one byte at a time: spaces, one or two digits, CR LF or LF, text at most longest bytes.
FoundLines simplePlainLines(std::string_view bytes, std::size_t longest)
{
    // Same rule as the scan but with no limit on the value, so 99 is taken here too.
    FoundLines found;
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        while (i < bytes.size() && bytes[i] == ' ') ++i;
        int value = 0;
        std::size_t digits = 0;
        // Stops counting at three digits, so "100" is seen as three digits and refused, and a long
        // digit run is not walked through.
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 3; ++i, ++digits)
            value = value * 10 + (bytes[i] - '0');
        // For longest 5, "   42" (5 bytes) passes and "    42" (6 bytes) stops the reading.
        if (digits == 0 || digits > 2 || i - start > longest) return found;
        const std::size_t textEnd = i;
        // At most one CR may come before the required LF, so "5\r6" and "5\r\r\n" both stop the
        // reading.
        if (i < bytes.size() && bytes[i] == '\r') ++i;
        if (i == bytes.size() || bytes[i] != '\n') return found;
        ++i;
        found.emplace_back(std::string(bytes.substr(start, textEnd - start)), value);
    }
}

// Input, the longest text allowed, and the lines expected from it.
struct LineScanCase {
    std::string bytes;
    std::size_t longest;
    FoundLines lines;
};

void PrintTo(const LineScanCase& c, std::ostream* os) { quintaro::testing::printBytes(c.bytes, os); }

class LineScanTest : public ::testing::TestWithParam<LineScanCase> {};

TEST_P(LineScanTest, EveryKindFindsTheLeadingPlainLines)
{
    const LineScanCase& c = GetParam();
    // The case is checked first against the one-byte reading, then each kind must match it.
    ASSERT_EQ(simplePlainLines(c.bytes, c.longest), c.lines);
    for (spinscan::Kind kind : spinscan::available()) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(scannedLines(kind, c.bytes, 1000, c.longest), c.lines);
    }
}

// 300 spaces plus a digit exceeds 256 bytes while 200 spaces plus a digit fits. In the last case,
// 30 spaces and a 9 make 31 bytes, over 20. That line starts after 180 bytes of shorter lines,
// inside a later 64-byte block.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineScanTest,
    ::testing::Values(
        // Numbers above the wheel's are lines too; three digits are not.
        LineScanCase{"36\n37\n99\n100\n", 256, {{"36", 36}, {"37", 37}, {"99", 99}}},
        LineScanCase{
            "        0\r\n               8\r\n07\n", 256, {{"        0", 0}, {"               8", 8}, {"07", 7}}},
        LineScanCase{"5\r6\n", 256, {}}, LineScanCase{"5\r\r\n", 256, {}}, LineScanCase{"5 \n", 256, {}},
        LineScanCase{"\n5\n", 256, {}}, LineScanCase{"5", 256, {}}, LineScanCase{"5\n\x1a\n", 256, {{"5", 5}}},
        // The longest text is counted without the line end, spaces included.
        LineScanCase{"   42\r\n    42\r\n", 5, {{"   42", 42}}},
        LineScanCase{"1\n" + std::string(300, ' ') + "2\n", 256, {{"1", 1}}},
        LineScanCase{"1\n" + std::string(200, ' ') + "2\n", 256, {{"1", 1}, {std::string(200, ' ') + "2", 2}}},
        // A line too long stops the scan in a later block too.
        LineScanCase{repeated("               8\r\n", 10) + std::string(30, ' ') + "9\n1\n", 20,
                     FoundLines(10, {"               8", 8})}));

// The longest saved shape is 17 bytes (16 spaces and a digit), so a limit of 17 admits it but not
// the 100-space line, while 256 admits both.
TEST(LineScanTest, RandomListsAgreeWithTheSimpleReading)
{
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const std::string bytes = mixedSpinLines(seed, 400);
        for (std::size_t longest : {std::size_t{17}, std::size_t{256}}) {
            const FoundLines expected = simplePlainLines(bytes, longest);
            for (spinscan::Kind kind : spinscan::available())
                EXPECT_EQ(scannedLines(kind, bytes, bytes.size(), longest), expected) << seed;
        }
    }
}

TEST(LineScanTest, StopsAtCapacity)
{
    // Same layout as the number scan: forty "7\n" lines, then forty 18-byte lines.
    const std::string bytes = repeated("7\n", 40) + repeated("               8\r\n", 40);
    const FoundLines all = simplePlainLines(bytes, 256);
    for (spinscan::Kind kind : spinscan::available()) {
        for (std::size_t capacity : {1, 7, 39, 40, 41, 63, 64, 65, 80, 100}) {
            std::size_t end = 0;
            const FoundLines lines = scannedLines(kind, bytes, capacity, 256, &end);
            const std::size_t taken = std::min<std::size_t>(capacity, 80);
            // The lines taken must be exactly the first taken lines of the full one-byte reading.
            EXPECT_EQ(lines, FoundLines(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(taken))) << capacity;
            EXPECT_EQ(end, std::min<std::size_t>(taken, 40) * 2 + (taken > 40 ? (taken - 40) * 18 : 0)) << capacity;
        }
    }
}

// With a keep limit shorter than a plain line, the quick way cuts it as reading byte by byte does.
TEST(LineReaderTest, ShortKeepCutsPlainLinesToo)
{
    // Two hundred lines of 16-byte text (15 spaces and 8), then two hundred "5\n" lines.
    const std::string bytes = repeated("               8\r\n", 200) + repeated("5\n", 200);
    // Keep limits below, at and above the 16-byte text.
    for (std::size_t keep : {std::size_t{1}, std::size_t{4}, std::size_t{16}, std::size_t{17}}) {
        const auto read = [&](std::unique_ptr<ByteSource> source) {
            LineReader reader(std::move(source), kBulkEndByte, keep);
            std::vector<std::tuple<std::string, bool, std::optional<std::int32_t>>> lines;
            Line line;
            while (reader.readLine(line)) lines.emplace_back(std::string(line.text), line.truncated, line.value);
            return lines;
        };
        const auto whole = read(std::make_unique<MemorySource>(bytes));
        ASSERT_EQ(whole.size(), 400u);
        // The kept text is min(keep, 16) bytes, and truncated is set only when keep is under 16.
        // The value stays 8 because the whole line is judged.
        EXPECT_EQ(std::get<0>(whole.front()).size(), std::min<std::size_t>(keep, 16)) << keep;
        EXPECT_EQ(std::get<1>(whole.front()), keep < 16) << keep;
        EXPECT_EQ(std::get<2>(whole.front()), 8);
        // The one-byte reading must give the same text, truncation flag and value for all 400
        // lines.
        EXPECT_EQ(whole, read(std::make_unique<TrickleSource>(bytes))) << keep;
    }
}

TEST(LineReaderTest, LongLinesAreJudgedWholeButKeptShort)
{
    // A line of 1 MiB of spaces and 5, then a 300000-byte line of 'x', then "7" with no line end.
    const std::string padded = std::string(1 << 20, ' ') + "5\r\n" + std::string(300000, 'x') + "\n7";
    LineReader reader(std::make_unique<MemorySource>(padded), kBulkEndByte);
    Line line;
    ASSERT_TRUE(reader.readLine(line));
    // The value comes from the whole line though only kDefaultKeep bytes of text are kept.
    EXPECT_EQ(line.value, 5);
    EXPECT_TRUE(line.truncated);
    EXPECT_EQ(line.text.size(), LineReader::kDefaultKeep);
    ASSERT_TRUE(reader.readLine(line));
    // An all-'x' line has no number, so value is empty.
    EXPECT_FALSE(line.value);
    EXPECT_EQ(line.number, 2u);
    // A truncated line prints as its first 40 bytes followed by an ellipsis.
    EXPECT_EQ(printableLine(line), std::string(40, 'x') + "…");
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line.value, 7);
    // The last line is short and ends at the end of input, so it is neither cut nor lost.
    EXPECT_FALSE(line.truncated);
    EXPECT_FALSE(reader.readLine(line));
}

TEST(LineReaderTest, OnlyRegularFilesAreOpened)
{
    // A character device, the null device and a directory must each be refused.
    for (const char* device : {"/dev/zero", "/dev/null", "/tmp"}) {
        try {
            FileSource source(device);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << device << " opened";
        } catch (const std::runtime_error& e) {
            // The error message must name the path it refused.
            EXPECT_NE(std::string(e.what()).find(device), std::string::npos) << e.what();
        }
    }
}

TEST(LineReaderTest, PrintableLineEscapesWhatAMessageCannotShow)
{
    Line line;
    line.text = "\xEF\xBB\xBFtimeseries\t";
    // The mark bytes and the tab are shown as \x with two uppercase hex digits, and plain letters
    // are left as they are.
    EXPECT_EQ(printableLine(line), "\\xEF\\xBB\\xBFtimeseries\\x09");
}

}  // namespace
