// SPDX-License-Identifier: GPL-3.0-or-later
// The step reader against the bulk reader, and both against reading in any chunk size.
#include <algorithm>
#include <memory>

#include "fuzz_common.h"

using namespace quintaro;
using namespace quintaro::fuzz;

namespace {
std::vector<SeenLine> whole(std::string_view bytes, unsigned char endByte)
{
    return linesOf(std::make_unique<MemorySource>(bytes), endByte);
}

std::string_view upTo(std::string_view bytes, char end) { return bytes.substr(0, bytes.find(end)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::size_t chunk = data[0];
    const std::string_view bytes = bytesOf(data + 1, size - 1);

    const std::vector<SeenLine> step = whole(bytes, kStepEndByte);
    const std::vector<SeenLine> bulk = whole(bytes, kBulkEndByte);
    // Where a read ends does not change the lines.
    FUZZ_CHECK(linesOf(std::make_unique<ChunkedSource>(bytes, chunk), kStepEndByte) == step);
    FUZZ_CHECK(linesOf(std::make_unique<ChunkedSource>(bytes, chunk), kBulkEndByte) == bulk);
    // Each reader stops at its own end byte and nowhere else.
    FUZZ_CHECK(whole(upTo(bytes, '\x1a'), kStepEndByte) == step);
    FUZZ_CHECK(whole(upTo(bytes, '\0'), kBulkEndByte) == bulk);
    // Before the first of the two end bytes both readers give the same lines.
    const std::string_view common = bytes.substr(0, std::min(bytes.find('\x1a'), bytes.find('\0')));
    FUZZ_CHECK(whole(common, kStepEndByte) == whole(common, kBulkEndByte));
    return 0;
}
