// A whole spin list through the bulk reader and the engine, under the invariants of the game.
#include <memory>

#include "engine/attack.h"
#include "files/spinlist.h"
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    AttackEngine engine;
    // The first two bytes choose the risk and the cap, the rest is the file.
    engine.riskMode = (data[0] & 1) ? RiskMode::Alto : RiskMode::Basso;
    engine.stakeCap = 1 + (data[0] >> 1) * 256 + data[1];
    LineReader reader(std::make_unique<MemorySource>(bytesOf(data + 2, size - 2)), kBulkEndByte);
    try {
        playSpinLines(engine, reader, "fuzz", [&engine] { checkGame(engine); });
    } catch (const SpinLineError&) {
        // A bad line ends the run; the game reached so far must still hold.
    }
    checkGame(engine);
    return 0;
}
