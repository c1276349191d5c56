// SPDX-License-Identifier: GPL-3.0-or-later
// The integer reader and the strip.
#include <string>

#include "engine/text.h"
#include "fuzz_common.h"

using namespace quintaro;
using namespace quintaro::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = bytesOf(data, size);
    const std::string_view stripped = strip(text);
    FUZZ_CHECK(strip(stripped) == stripped);
    FUZZ_CHECK(stripped.empty() || (static_cast<unsigned char>(stripped.front()) > ' ' &&
                                    static_cast<unsigned char>(stripped.back()) > ' '));
    FUZZ_CHECK(readStrippedInteger(text) == readInteger(stripped));

    if (const std::optional<std::int32_t> value = readInteger(text)) {
        // Whatever was read writes back and reads again as the same number.
        FUZZ_CHECK(readInteger(std::to_string(*value)) == value);
        FUZZ_CHECK(readInteger(" " + std::string(text)) == value);
        FUZZ_CHECK(!readInteger(std::string(text) + "x"));
    }
    return 0;
}
