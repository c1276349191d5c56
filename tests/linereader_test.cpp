#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "engine/text.h"
#include "files/linereader.h"
#include "test_files.h"

using namespace quintaro;

namespace {

// Hands out one byte per read, so every line end falls on a chunk boundary.
class TrickleSource final : public ByteSource {
public:
    explicit TrickleSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(char* buffer, std::size_t size) override
    {
        if (pos_ == bytes_.size() || size == 0) return 0;
        buffer[0] = bytes_[pos_++];
        return 1;
    }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

std::vector<std::string> linesOf(std::unique_ptr<ByteSource> source, unsigned char endByte)
{
    LineReader reader(std::move(source), endByte);
    std::vector<std::string> lines;
    Line line;
    while (reader.readLine(line)) {
        EXPECT_EQ(line.number, lines.size() + 1);
        EXPECT_EQ(line.value, readStrippedInteger(line.text)) << line.text;
        const std::size_t equals = line.text.find('=');
        EXPECT_EQ(line.valueAfterEquals,
                  equals == std::string_view::npos ? line.value : readStrippedInteger(line.text.substr(equals + 1)));
        lines.push_back(std::string(line.text));
    }
    EXPECT_TRUE(reader.atEnd());
    return lines;
}

using Lines = std::vector<std::string>;

struct SplitCase {
    std::string bytes;
    Lines step;
    Lines bulk;
};

void PrintTo(const SplitCase& c, std::ostream* os) { quintaro::testing::printBytes(c.bytes, os); }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, BothReadersSplitLinesAsExpected)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(linesOf(std::make_unique<MemorySource>(c.bytes), kStepEndByte), c.step);
    EXPECT_EQ(linesOf(std::make_unique<MemorySource>(c.bytes), kBulkEndByte), c.bulk);
    EXPECT_EQ(linesOf(std::make_unique<TrickleSource>(c.bytes), kStepEndByte), c.step);
    EXPECT_EQ(linesOf(std::make_unique<TrickleSource>(c.bytes), kBulkEndByte), c.bulk);
}

std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"3\r\n0\r\n8\r\n", {"3", "0", "8"}, {"3", "0", "8"}},
        SplitCase{"3\n0\n8", {"3", "0", "8"}, {"3", "0", "8"}},
        SplitCase{"3\r0\r8\r", {"3", "0", "8"}, {"3", "0", "8"}},
        SplitCase{"3\r\n\r\n", {"3", ""}, {"3", ""}},
        SplitCase{"", {}, {}},
        SplitCase{"\n", {""}, {""}},
        SplitCase{"\n\r", {"", ""}, {"", ""}},
        SplitCase{"\r\n\n", {"", ""}, {"", ""}},
        SplitCase{"1\r\r\n2", {"1", "", "2"}, {"1", "", "2"}},
        SplitCase{"1\x1a\r\n2", {"1"}, {"1\x1a", "2"}},
        SplitCase{"1\r\n\x1a" "2", {"1"}, {"1", "\x1a" "2"}},
        SplitCase{"\x1a", {}, {"\x1a"}},
        SplitCase{bytes("1\0 2\n3", 6), {bytes("1\0 2", 4), "3"}, {"1"}},
        SplitCase{bytes("\0", 1), {bytes("\0", 1)}, {}},
        SplitCase{"MAX = 5\r\n=\r\n7=\n", {"MAX = 5", "=", "7="}, {"MAX = 5", "=", "7="}}));

// The whole-buffer reader takes shortcuts for the usual lines; byte by byte it takes none.
TEST(LineReaderTest, ShortcutsGiveTheSameLinesAsReadingByteByByte)
{
    const std::string shapes[] = {"5",   "36",  "        0", "               8", "               17",
                                  "",    "7 ",  "\t3",       "x",               "123",
                                  "  +4", std::string(16, ' ') + "9", "1\x1a", "$1F"};
    const char* ends[] = {"\r\n", "\n", "\r", "\r\n", "\r\n", "\n\r"};
    std::mt19937 generator(2024);
    std::string bytes;
    for (int i = 0; i < 50000; ++i) {
        // Mostly saved lines, now and then anything else.
        const bool odd = generator() % 20 == 0;
        bytes += odd ? shapes[generator() % std::size(shapes)] : shapes[generator() % 5];
        bytes += odd ? ends[generator() % std::size(ends)] : "\r\n";
    }
    for (unsigned char end : {kBulkEndByte, kStepEndByte}) {
        const std::vector<std::string> whole = linesOf(std::make_unique<MemorySource>(bytes), end);
        EXPECT_EQ(whole, linesOf(std::make_unique<TrickleSource>(bytes), end));
        EXPECT_GT(whole.size(), end == kBulkEndByte ? 50000u : 100u);  // Ctrl+Z ends the step reader early
    }
}

TEST(LineReaderTest, LongLinesAreJudgedWholeButKeptShort)
{
    const std::string padded = std::string(1 << 20, ' ') + "5\r\n" + std::string(300000, 'x') + "\n7";
    LineReader reader(std::make_unique<MemorySource>(padded), kBulkEndByte);
    Line line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line.value, 5);
    EXPECT_TRUE(line.truncated);
    EXPECT_EQ(line.text.size(), LineReader::kDefaultKeep);
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_FALSE(line.value);
    EXPECT_EQ(line.number, 2u);
    EXPECT_EQ(printableLine(line), std::string(40, 'x') + "…");
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line.value, 7);
    EXPECT_FALSE(line.truncated);
    EXPECT_FALSE(reader.readLine(line));
}

TEST(LineReaderTest, OnlyRegularFilesAreOpened)
{
    for (const char* device : {"/dev/zero", "/dev/null", "/tmp"}) {
        try {
            FileSource source(device);
            ADD_FAILURE() << device << " opened";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(device), std::string::npos) << e.what();
        }
    }
}

TEST(LineReaderTest, PrintableLineEscapesWhatAMessageCannotShow)
{
    Line line;
    line.text = "\xEF\xBB\xBFtimeseries\t";
    EXPECT_EQ(printableLine(line), "\\xEF\\xBB\\xBFtimeseries\\x09");
}

}  // namespace
