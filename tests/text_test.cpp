// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine/text.h"
#include "files/platform.h"
#include "test_files.h"

using quintaro::printableName;
using quintaro::printableText;
using quintaro::readInteger;
using quintaro::readStrippedInteger;
using quintaro::strip;

namespace {

// One text with what each reader must give for it; an empty optional means the reader refuses the
// text.
struct IntegerCase {
    std::string text;
    std::optional<int> unstripped;  // read as it stands
    std::optional<int> stripped;    // read after stripping
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing parameter;
// it shows only the text, quoted, passed through printBytes because several cases hold NUL,
// control or non-ASCII bytes.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << '"';
    quintaro::testing::printBytes(c.text, os);
    *os << '"';
}

// Value-parameterized fixture: each IntegerCase in the table below becomes a test of its own.
class ReadIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

// Each text is checked three ways: as it stands, after stripping, and stripped reading against
// reading the output of strip, so the two paths cannot drift apart.
TEST_P(ReadIntegerTest, ReadsAsTheProgramReadsEveryText)
{
    const IntegerCase& c = GetParam();
    // The text is streamed in quotes so that leading or trailing spaces show in the failure
    // message.
    EXPECT_EQ(readInteger(c.text), c.unstripped) << '"' << c.text << '"';
    EXPECT_EQ(readStrippedInteger(c.text), c.stripped) << '"' << c.text << '"';
    // The scanner's stripped mode must agree with stripping first.
    EXPECT_EQ(readStrippedInteger(c.text), readInteger(strip(c.text)));
}

// An empty optional, used in the table for every refused reading.
const std::optional<int> none;

// Traced cases: "  +5" is read even as it stands, but a trailing space or a leading tab is
// accepted only after stripping. Hex takes a $ prefix in either case; "$FFFFFFFF" wraps to -1,
// nine significant digits are refused, and leading zeros do not count. Decimal is bounded by int:
// 2147483647 passes and 2147483648 does not, and -2147483648 is written as -2147483647 - 1 because
// 2147483648 is not an int literal. The NUL case needs its explicit length 4, or the literal would
// end at the NUL; stripping removes that NUL, so 36 is read. The byte-order mark is not stripped,
// so it refuses "1" either way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIntegerTest,
    ::testing::Values(IntegerCase{"  +5", 5, 5}, IntegerCase{"5 ", none, 5}, IntegerCase{"\t5", none, 5},
                      IntegerCase{"$1f", 31, 31}, IntegerCase{"$1F", 31, 31}, IntegerCase{"$FFFFFFFF", -1, -1},
                      IntegerCase{"$100000000", none, none}, IntegerCase{"$0000000012345678", 0x12345678, 0x12345678},
                      IntegerCase{"2147483647", 2147483647, 2147483647}, IntegerCase{"2147483648", none, none},
                      IntegerCase{"-2147483648", -2147483647 - 1, -2147483647 - 1},
                      IntegerCase{"-2147483649", none, none}, IntegerCase{"99999999999999999999", none, none},
                      IntegerCase{"", none, none}, IntegerCase{"+", none, none}, IntegerCase{"$", none, none},
                      IntegerCase{"12a", none, none}, IntegerCase{"-$1", none, none}, IntegerCase{"5 5", none, none},
                      IntegerCase{"+ 5", none, none}, IntegerCase{"007", 7, 7}, IntegerCase{"-0", 0, 0},
                      IntegerCase{std::string("\0"
                                              "36\r",
                                              4),
                                  none, 36},
                      IntegerCase{"\xEF\xBB\xBF"
                                  "1",
                                  none, none},
                      IntegerCase{"   ", none, none}));

// Bytes at or below the space are removed from both ends only; the space inside "12 3" survives.
TEST(StripTest, RemovesSpacesAndControlBytesAtBothEndsOnly)
{
    EXPECT_EQ(strip(std::string(" \t\x01 12 3\r\n\x1a", 11)), "12 3");
    // The literal is split because "\x7F5" would read the 5 as another hex digit.
    EXPECT_EQ(strip("\x7F"
                    "5"),
              "\x7F"
              "5");  // DEL is above the space
    // A text made only of strippable bytes becomes empty.
    EXPECT_EQ(strip(" \n "), "");
}

// The table keeps printable ASCII and well-formed UTF-8 letters and symbols as they are.
// Everything else is written as \x with two upper-case hex digits: the backslash, C0 and C1
// controls, DEL, bidirectional and line-breaking characters, the byte-order mark, every malformed
// UTF-8 sequence, and NUL.
TEST(PrintableTextTest, KeepsWhatShowsAndEscapesWhatCouldDriveTheOutput)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // The backslash is escaped too, as \x5C, so that any backslash in the output starts an escape
    // and none can be taken for a plain byte.
    const Case cases[] = {
        {"permanenza 1.txt", "permanenza 1.txt"},
        {"perché così.txt", "perché così.txt"},                              // Italian letters
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB2", "\xE2\x82\xAC \xF0\x9F\x8E\xB2"},  // euro sign, a die
        {"a\\b", "a\\x5Cb"},                                                 // the escape itself
        {"\x1b[2J\r\n\t", "\\x1B[2J\\x0D\\x0A\\x09"},                        // terminal codes and line ends
        {"\x7f", "\\x7F"},
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},  // the 8-bit CSI
        {"\xE2\x80\xAE"
         "txt.exe",
         "\\xE2\\x80\\xAEtxt.exe"},  // right-to-left override
        {"\xEF\xBB\xBF"
         "1",
         "\\xEF\\xBB\\xBF1"},                          // byte-order mark
        {"\xE2\x80\xA8", "\\xE2\\x80\\xA8"},           // line separator
        {"\xE9t\xE9", "\\xE9t\\xE9"},                  // Latin-1, not UTF-8
        {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\xE2\x82", "\\xE2\\x82"},                    // cut short
        {std::string("a\0b", 3), "a\\x00b"},
    };
    // On POSIX a name is these same bytes, so printableName must give the same result as
    // printableText for each case.
    for (const Case& c : cases) {
        EXPECT_EQ(printableText(c.bytes), c.shown) << c.shown;
#ifndef _WIN32  // Windows names are UTF-16, made from these bytes by its code page
        EXPECT_EQ(printableName(c.bytes), c.shown) << c.shown;
#endif
    }
#ifdef _WIN32
    // The separator shown as it is, each part escaped.
    EXPECT_EQ(printableName(quintaro::platform::pathFromUtf8("C:\\perch\xC3\xA9\\a\x1b[2J.txt")),
              "C:\\perch\xC3\xA9\\a\\x1B[2J.txt");
#endif
}

}  // namespace
