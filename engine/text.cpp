// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/text.h"

namespace quintaro {

namespace {
std::optional<std::int32_t> scan(std::string_view text, bool stripped)
{
    // A fresh scanner each call, judged by its state after the last byte: readInteger(" 42") gives
    // 42 but readInteger("42 ") gives none, while readStrippedInteger accepts both.
    IntegerScanner scanner(stripped);
    scanner.feed(text);
    return scanner.result();
}
}  // namespace

std::optional<std::int32_t> readInteger(std::string_view text) { return scan(text, false); }

std::optional<std::int32_t> readStrippedInteger(std::string_view text) { return scan(text, true); }

std::string_view strip(std::string_view text)
{
    // Every byte up to and including the space counts, controls among them; the cast keeps bytes
    // of 0x80 and up from counting. The returned view points into the same text and is empty when
    // all of it is blank.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace quintaro

namespace quintaro {

namespace {
// Characters that show nothing or change how the text around them is shown.
bool invisible(char32_t c)
{
    // These are code points, not bytes: C1 controls, zero-width characters, line and paragraph
    // separators, direction marks and embeddings, the byte order mark and tag characters among
    // them.
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF || (c >= 0xE0000 && c <= 0xE007F);
}

// The length of the well-formed UTF-8 sequence at the start of bytes, 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, char32_t& c)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        // Reached for ASCII, for a continuation byte in lead position, and for leads that could
        // only start overlong or out-of-range sequences.
        return 0;
    }
    // The size is checked before any byte past the lead is read; the narrowed second-byte range
    // rejects overlong forms, surrogates and values past U+10FFFF.
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
        // Example: E2 82 AC builds 0x02, then 0x82, then 0x20AC, and the length is 3.
        c = (c << 6) | (at(i) & 0x3F);
    }
    return length;
}
}  // namespace

std::string printableText(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    const auto escape = [&out](unsigned char c) {
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    };
    while (!bytes.empty()) {
        const auto c = static_cast<unsigned char>(bytes.front());
        if (c < 0x80) {
            // The backslash is escaped too, so an \x in the output always stands for an escaped
            // byte.
            if (c >= 0x20 && c < 0x7F && c != '\\')
                out.push_back(static_cast<char>(c));
            else
                escape(c);
            bytes.remove_prefix(1);
            continue;
        }
        char32_t code = 0;
        const std::size_t length = sequenceLength(bytes, code);
        // Only the first byte of a broken sequence is escaped; the bytes after it are judged again
        // on their own, so a lone lead C3 becomes \xC3.
        if (length == 0) {
            escape(c);
            bytes.remove_prefix(1);
            continue;
        }
        if (invisible(code)) {
            // An invisible character has every one of its bytes escaped, not just its lead.
            for (std::size_t i = 0; i < length; ++i) escape(static_cast<unsigned char>(bytes[i]));
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string printableName(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    const std::string_view bytes(reinterpret_cast<const char*>(name.data()), name.size());
    // Where the backslash is the separator it is never a byte of a name: shown as it is.
    if constexpr (std::filesystem::path::preferred_separator == '\\') {
        std::string shown;
        for (std::size_t start = 0;;) {
            const std::size_t end = bytes.find('\\', start);
            // With npos as the length, substr takes the rest; a trailing backslash leaves an empty
            // last piece.
            shown += printableText(bytes.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) return shown;
            shown += '\\';
            start = end + 1;
        }
    } else {
        return printableText(bytes);
    }
}

}  // namespace quintaro
