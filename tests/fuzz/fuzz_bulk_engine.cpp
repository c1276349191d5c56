// SPDX-License-Identifier: GPL-3.0-or-later
// A whole spin list through the bulk reader and the engine, under the invariants
// of the game, against the same list read a line at a time.
#include <memory>

#include "engine/attack.h"
#include "files/spinlist.h"
#include "files/spinscan.h"
#include "fuzz_common.h"

using namespace quintaro;
using namespace quintaro::fuzz;

namespace {
void checkGame(const AttackEngine& e)
{
    FUZZ_CHECK(e.partialLoss <= 0);
    FUZZ_CHECK(e.lowestCassa <= 0 && 0 <= e.highestCassa);
    FUZZ_CHECK(e.lowestCassa <= e.cassa && e.cassa <= e.highestCassa);
    FUZZ_CHECK(e.stake <= e.stakeCap);
    FUZZ_CHECK(e.highestStake <= e.stakeCap);
    bool listed[kHighestNumber + 1] = {};
    for (const BetEntry& entry : e.betList) {
        FUZZ_CHECK(isWheelNumber(entry.number));
        FUZZ_CHECK(!listed[entry.number]);
        listed[entry.number] = true;
        FUZZ_CHECK(entry.age >= 0 && entry.age < 36);
    }
}

struct Played {
    AttackEngine engine;
    std::uint64_t badLine = 0;  // 0 when the whole list played
    std::string message;
};

Played playBulk(const AttackEngine& start, std::unique_ptr<ByteSource> source)
{
    Played p{start, 0, {}};
    LineReader reader(std::move(source), kBulkEndByte);
    try {
        playSpinLines(p.engine, reader, "fuzz", [&p] { checkGame(p.engine); });
    } catch (const SpinLineError& e) {
        p.badLine = e.line();
        p.message = e.what();
    }
    return p;
}

// The plain way: every line read whole, then judged.
Played playLineByLine(const AttackEngine& start, std::string_view bytes)
{
    Played p{start, 0, {}};
    LineReader reader(std::make_unique<MemorySource>(bytes), kBulkEndByte);
    Line line;
    while (reader.readLine(line)) {
        if (!line.value || !isWheelNumber(*line.value)) {
            p.badLine = line.number;
            // A first line that opens with UTF-16's mark is told as such.
            const bool utf16 =
                line.number == 1 && (line.text.starts_with("\xFF\xFE") || line.text.starts_with("\xFE\xFF"));
            p.message = SpinLineError("fuzz", line.number, printableLine(line), utf16).what();
            break;
        }
        p.engine.currentNumber = *line.value;
        ++p.engine.spinCount;
        p.engine.settleSpin();
        p.engine.selectNumbers();
    }
    return p;
}

bool sameGame(const AttackEngine& a, const AttackEngine& b)
{
    return a.spinCount == b.spinCount && a.cassa == b.cassa && a.partialLoss == b.partialLoss && a.stake == b.stake &&
           a.lowestCassa == b.lowestCassa && a.highestCassa == b.highestCassa && a.highestStake == b.highestStake &&
           a.previousNumber == b.previousNumber && a.betListText() == b.betListText();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    AttackEngine engine;
    // The first two bytes choose the risk and the cap, the rest is the file.
    engine.riskMode = (data[0] & 1) ? RiskMode::Alto : RiskMode::Basso;
    engine.stakeCap = 1 + (data[0] >> 1) * 256 + data[1];
    const std::string_view bytes = bytesOf(data + 2, size - 2);

    const Played bulk = playBulk(engine, std::make_unique<MemorySource>(bytes));
    checkGame(bulk.engine);
    const Played plain = playLineByLine(engine, bytes);
    FUZZ_CHECK(sameGame(bulk.engine, plain.engine));
    FUZZ_CHECK(bulk.badLine == plain.badLine && bulk.message == plain.message);
    // Where the reads end does not change the game.
    const Played chunked = playBulk(engine, std::make_unique<ChunkedSource>(bytes, 1 + data[1] % 97));
    FUZZ_CHECK(sameGame(chunked.engine, plain.engine) && chunked.message == plain.message);

    // Every way of scanning finds the same leading plain lines, those a simple reading finds.
    const std::vector<std::uint8_t> expected = plainWheelNumbers(bytes);
    std::string padded(spinscan::kBefore, '\0');
    padded += bytes;
    padded.append(spinscan::kPadding, '\0');
    for (spinscan::Kind kind : spinscan::available()) {
        std::vector<std::uint8_t> out(bytes.size() + spinscan::kSlack);
        const spinscan::Run run =
            spinscan::scan(kind, padded.data() + spinscan::kBefore, 0, bytes.size(), out.data(), bytes.size());
        out.resize(run.count);
        FUZZ_CHECK(out == expected);
    }
    return 0;
}
