// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/linereader.h"

namespace quintaro::fuzz {

// A broken invariant: say which and stop, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

// Views libFuzzer's unsigned bytes as chars without copying, so the view is valid only while the
// caller's data is.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Hands out the bytes in chunks of a chosen size, to move every line end across reads.
class ChunkedSource final : public ByteSource {
public:
    // A chunk of 0 is raised to 1, because a source that hands out nothing on every call would
    // never move the bytes on.
    ChunkedSource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
    std::size_t read(char* buffer, std::size_t size) override
    {
        // Each read hands out the smallest of the asked size, the chunk and what is left: with
        // size 4096, chunk 5 and 3 bytes left it returns 3, and it returns 0 once every byte is
        // out.
        const std::size_t n = std::min({size, chunk_, bytes_.size()});
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t chunk_;
};

// Owns a copy of the line's text, so a list of these stays valid after the reader is gone and two
// reads can be compared with the defaulted ==.
struct SeenLine {
    std::string text;
    bool truncated;
    std::optional<std::int32_t> value;
    bool operator==(const SeenLine&) const = default;
};

// Reads every line and checks each one on the way: numbers run 1, 2, 3 with no gap, no kept text
// is longer than kDefaultKeep, and an uncut line's two values agree with a fresh reading of its
// text.
inline std::vector<SeenLine> linesOf(std::unique_ptr<ByteSource> source, unsigned char endByte)
{
    LineReader reader(std::move(source), endByte);
    std::vector<SeenLine> lines;
    Line line;
    while (reader.readLine(line)) {
        FUZZ_CHECK(line.number == lines.size() + 1);
        FUZZ_CHECK(line.text.size() <= LineReader::kDefaultKeep);
        // A truncated line holds only part of its text, so rereading that part could not be
        // expected to give the reader's values.
        if (!line.truncated) {
            FUZZ_CHECK(line.value == readStrippedInteger(line.text));
            const std::size_t equals = line.text.find('=');
            // With no '=' in the line, valueAfterEquals must equal value. Otherwise only the text
            // after the first '=' is read: for "a=12" the value after equals is 12.
            FUZZ_CHECK(
                line.valueAfterEquals ==
                (equals == std::string_view::npos ? line.value : readStrippedInteger(line.text.substr(equals + 1))));
        }
        // Truncated lines are recorded too, so that two readers must also agree on where lines are
        // cut.
        lines.push_back({std::string(line.text), line.truncated, line.value});
    }
    return lines;
}

// The numbers of the leading lines made of spaces, a wheel number of one or two
// digits and CR LF or LF, read one byte at a time.
inline std::vector<std::uint8_t> plainWheelNumbers(std::string_view bytes)
{
    // The scan stops at the first line that breaks the pattern, and returns the numbers of the
    // lines before it.
    std::vector<std::uint8_t> numbers;
    std::size_t i = 0;
    for (;;) {
        while (i < bytes.size() && bytes[i] == ' ') ++i;
        unsigned value = 0;
        std::size_t digits = 0;
        // At most three digits are read, so a longer run such as "1234" is caught by the digit
        // count without scanning on. A leading zero counts as a digit: "05" gives 5, "005" gives
        // nothing.
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 3; ++i, ++digits)
            value = value * 10 + unsigned(bytes[i] - '0');
        // " 36\n" gives 36. "37\n", a line of spaces only, and "100\n" all end the scan here.
        if (digits == 0 || digits > 2 || value > 36) return numbers;
        // At most one CR is skipped, and only directly before the LF. A lone CR, or any other byte
        // after the digits, ends the scan on the next test.
        if (i < bytes.size() && bytes[i] == '\r') ++i;
        // A last line with no LF is not counted, so "7" alone gives no numbers while "7\n" gives
        // {7}.
        if (i == bytes.size() || bytes[i] != '\n') return numbers;
        ++i;
        numbers.push_back(static_cast<std::uint8_t>(value));
    }
}

}  // namespace quintaro::fuzz
