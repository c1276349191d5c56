// SPDX-License-Identifier: GPL-3.0-or-later
// The settings reader against a plain reading of the same lines.
#include <string>
#include <vector>

#include "engine/text.h"
#include "files/settings.h"
#include "fuzz_common.h"

using namespace quintaro;
using namespace quintaro::fuzz;

namespace {
// Lines end at CR LF, CR or LF; Ctrl+Z ends the text.
std::vector<std::string> plainLines(std::string_view bytes)
{
    // With no Ctrl+Z, find returns npos and substr keeps every byte.
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // A CR directly followed by LF is one line end, so "a\r\nb" gives two lines and not
            // three. A lone CR still ends a line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    // An unterminated last line counts only if it has text: "a\n" gives one line, not an empty
    // second one.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// Reads the line at index as the settings reader should: the text after the first '=' if there is
// one, stripped, then read as an integer. With "StopWin=75" the result is 75. A missing line or
// unreadable text gives the fallback.
std::int32_t expected(const std::vector<std::string>& lines, std::size_t index, std::int32_t fallback)
{
    if (index >= lines.size()) return fallback;
    std::string_view text = lines[index];
    if (auto equals = text.find('='); equals != std::string_view::npos) text.remove_prefix(equals + 1);
    return readInteger(strip(text)).value_or(fallback);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = bytesOf(data, size);
    const Settings read = parseSettings(bytes);
    const std::vector<std::string> lines = plainLines(bytes);
    FUZZ_CHECK(read.stopWin == expected(lines, 1, kReadingDefaults.stopWin));
    FUZZ_CHECK(read.stopLoss == expected(lines, 2, kReadingDefaults.stopLoss));
    std::int32_t cap = expected(lines, 3, kReadingDefaults.stakeCap);
    // A cap of zero or below, read or defaulted, is replaced by the default, so "0" and "-5" both
    // give kReadingDefaults.stakeCap.
    if (cap <= 0) cap = kReadingDefaults.stakeCap;
    FUZZ_CHECK(read.stakeCap == cap);
    FUZZ_CHECK(read.stakeCap > 0);
    // What is written reads back the same.
    FUZZ_CHECK(parseSettings(settingsText(read)) == read);
    return 0;
}
