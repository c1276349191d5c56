#include "engine/text.h"

namespace quintaro {

namespace {
std::optional<std::int32_t> scan(std::string_view text, bool stripped)
{
    IntegerScanner scanner(stripped);
    scanner.feed(text);
    return scanner.result();
}
}  // namespace

std::optional<std::int32_t> readInteger(std::string_view text) { return scan(text, false); }

std::optional<std::int32_t> readStrippedInteger(std::string_view text) { return scan(text, true); }

std::string_view strip(std::string_view text)
{
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace quintaro
