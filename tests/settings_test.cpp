// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "engine/rulesettings.h"
#include "files/settings.h"
#include "game/controller.h"
#include "test_files.h"

using namespace quintaro;
using namespace quintaro::testing;
namespace fs = std::filesystem;

namespace {

// The exact bytes the first start-up writes, with CRLF endings. The parse cases below put "R" on
// the first line and still parse, so that line's content does not change the values.
const std::string kDefaultFile = "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n";

struct ParseCase {
    const char* name;
    std::string bytes;
    Settings expected;
};

class ParseSettingsTest : public ::testing::TestWithParam<ParseCase> {};

// Values are taken by line position, not by key. In "keys in another order", line two says MAX
// PUNTATA = 5, yet 5 lands in the first field, giving {5, 6, 7}.
TEST_P(ParseSettingsTest, ValuesByLinePosition) { EXPECT_EQ(parseSettings(GetParam().bytes), GetParam().expected); }

// The traced cases show the rules. A missing or unparsable value falls back to 20, 10 and 10. A
// stake cap of 0 or below becomes 10, while the stops keep 0 and -5. A Ctrl+Z byte ends the file:
// in "R, STOP WIN = 5, then \x1a", the later line is ignored and the result is {5, 10, 10}. Spaces
// around a value are accepted, but "7 = 8" falls back to 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSettingsTest,
    ::testing::Values(
        ParseCase{"defaults", kDefaultFile, {50, 1000, 64}},
        ParseCase{"word", "REVISIONE = 3\r\nSTOP WIN = molti\r\nSTOP LOSS = 7\r\nMAX PUNTATA = 9\r\n", {20, 7, 9}},
        ParseCase{"first line only", "REVISIONE = 3\r\n", {20, 10, 10}}, ParseCase{"empty", "", {20, 10, 10}},
        ParseCase{"keys in another order",
                  "REVISIONE = 3\r\nMAX PUNTATA = 5\r\nSTOP WIN = 6\r\nSTOP LOSS = 7\r\n",
                  {5, 6, 7}},
        ParseCase{"LF only", "REVISIONE = 3\nSTOP WIN = 80\nSTOP LOSS = 900\nMAX PUNTATA = 32\n", {80, 900, 32}},
        ParseCase{"zero cap", "R\r\nSTOP WIN = 1\r\nSTOP LOSS = 2\r\nMAX PUNTATA = 0\r\n", {1, 2, 10}},
        ParseCase{"negative cap", "R\r\nSTOP WIN = 1\r\nSTOP LOSS = 2\r\nMAX PUNTATA = -3\r\n", {1, 2, 10}},
        ParseCase{"stops without range test", "R\r\nSTOP WIN = 0\r\nSTOP LOSS = -5\r\nMAX PUNTATA = 3\r\n", {0, -5, 3}},
        ParseCase{"no equals sign", "R\r\n 45 \r\nx=y=3\r\n$10\r\n", {45, 10, 16}},
        ParseCase{"Ctrl+Z ends the file", "R\r\nSTOP WIN = 5\r\n\x1aSTOP LOSS = 6\r\n", {5, 10, 10}},
        ParseCase{"long lines",
                  "R\r\n" + std::string(5000, ' ') + "STOP WIN = 80" + std::string(5000, ' ') +
                      "\r\nSTOP LOSS = 7 = 8\r\n=" + std::string(5000, '0') + "9\r\n",
                  {80, 10, 9}}),
    [](const auto& param) {
        // gtest accepts only letters, digits and underscores in parameter names, so "Ctrl+Z ends
        // the file" becomes "Ctrl_Z_ends_the_file".
        std::string name = param.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// start builds a controller over the fake view with an empty spin list and paths under the
// TempDir. The ini sits in folders that do not exist yet, so the first start-up must create them
// to write the defaults.
class SettingsControllerTest : public ::testing::Test {
protected:
    void start()
    {
        game = std::make_unique<GameController>(view, std::make_unique<FixedSpins>(std::vector<int>{}),
                                                GamePaths{ini, dir / "p", dir / "r.txt", dir.path()});
        game->startUp(RiskMode::Basso);
    }

    // dir must stay declared before ini, because ini's initializer reads dir; swapping them would
    // use a TempDir not yet built.
    TempDir dir;
    fs::path ini = dir / "config" / "Quintaro" / "Quintaro.ini";
    FakeView view;
    std::unique_ptr<GameController> game;
};

TEST_F(SettingsControllerTest, FirstRunShowsTheCountdownThenWritesTheDefaults)
{
    start();
    EXPECT_EQ(view.countdowns, 1);
    EXPECT_EQ(view.beeps, 1);
    EXPECT_EQ(readBytes(ini), kDefaultFile);
    EXPECT_EQ(game->engine().stakeCap, 64);

    // A second controller on the same ini shows no countdown once the file is there. The second
    // and third paths are left empty here.
    FakeView second;
    GameController again(second, std::make_unique<FixedSpins>(std::vector<int>{}), {ini, {}, {}, dir.path()});
    again.startUp(RiskMode::Basso);
    EXPECT_EQ(second.countdowns, 0);
}

TEST_F(SettingsControllerTest, ZeroStopWinIsWonAtTheFirstRefresh)
{
    fs::create_directories(ini.parent_path());
    // The parser accepts 0 for a stop, so a stop win of 0 is reached at the first refresh and "Hai
    // Vinto" is the only message.
    writeBytes(ini, "REVISIONE = 3\r\nSTOP WIN = 0\r\nSTOP LOSS = 1000\r\nMAX PUNTATA = 64\r\n");
    start();
    EXPECT_EQ(view.messages, std::vector<std::string>{"Hai Vinto"});
}

TEST_F(SettingsControllerTest, InvalidValuesAreRefusedAndNothingIsWritten)
{
    start();
    const auto written = fs::last_write_time(ini);
    // Fifteen refused attempts in all. The first message belongs to Stop Win and the last to the
    // stake cap, following the loop order. A trailing space is refused, although a leading one is
    // accepted below.
    for (Parameter p : {Parameter::StopWin, Parameter::StopLoss, Parameter::StakeCap}) {
        for (const char* text : {"0", "-5", "64 ", "", "tanti"}) {
            EXPECT_FALSE(game->confirmParameter(p, text)) << text;
        }
    }
    EXPECT_EQ(view.messages.back(), "Il valore di massima puntata a tappeto non è valido");
    EXPECT_EQ(view.messages.front(), "Il valore di Stop Win non è valido");
    EXPECT_EQ(readBytes(ini), kDefaultFile);
    // An unchanged write time shows the file was not even rewritten with the same bytes.
    EXPECT_EQ(fs::last_write_time(ini), written);
    EXPECT_EQ(game->engine().stakeCap, 64);
}

TEST_F(SettingsControllerTest, ConfirmedValueRewritesAllThree)
{
    start();
    // The leading space is accepted here, although "64 " with a trailing one is refused above.
    EXPECT_TRUE(game->confirmParameter(Parameter::StopLoss, " 300"));
    EXPECT_EQ(view.messages.back(), "Stoploss salvato");
    EXPECT_TRUE(game->confirmParameter(Parameter::StakeCap, "200"));
    EXPECT_EQ(view.messages.back(), "Massima puntata a tappeto salvata");
    EXPECT_EQ(game->engine().stakeCap, 200);
    // Confirming one parameter rewrites the whole file, with the header and the current three
    // values.
    EXPECT_EQ(readBytes(ini), "REVISIONE = 3\r\nSTOP WIN = 50\r\nSTOP LOSS = 300\r\nMAX PUNTATA = 200\r\n");
    EXPECT_TRUE(game->confirmParameter(Parameter::StopWin, "75"));
    EXPECT_EQ(view.messages.back(), "Stop Win salvato");
    EXPECT_EQ(*readSettings(ini), (Settings{75, 300, 200}));
}

TEST_F(SettingsControllerTest, UnwritableFileShowsTheErrorAndKeepsTheOldValues)
{
    // The folder of the file is a regular file: nothing can be created there.
    writeBytes(dir / "blocco", "x");
    // Reassigned before start, since start reads ini when it builds the controller.
    ini = dir / "blocco" / "Quintaro.ini";
    start();
    // Start-up reports the unwritable file once and goes on: the figures are refreshed once and no
    // number has been drawn yet.
    ASSERT_EQ(view.errors.size(), 1u);  // start-up reports it and goes on
    EXPECT_NE(view.errors[0].find("Quintaro.ini"), std::string::npos);
    EXPECT_EQ(view.figureRefreshes, 1);
    EXPECT_EQ(game->engine().previousNumber, -1);

    // A confirm whose write fails throws and leaves the in-memory cap at 64.
    EXPECT_THROW(game->confirmParameter(Parameter::StakeCap, "200"), std::runtime_error);
    EXPECT_EQ(game->engine().stakeCap, 64);
    EXPECT_EQ(readBytes(dir / "blocco"), "x");
}

TEST_F(SettingsControllerTest, FailedWriteLeavesTheOldFileByteForByte)
{
    start();
    {
        QUINTARO_LIMIT_FILE_SIZE(20);  // the new file cannot be written whole
        EXPECT_THROW(game->confirmParameter(Parameter::StopWin, "99"), std::runtime_error);
    }
    EXPECT_EQ(readBytes(ini), kDefaultFile);
    EXPECT_EQ(game->engine().stopWin, 50);
    // Only the ini remains in its folder, so the write's temporary was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(ini.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// The one description of the rule settings: the risk's text both ways, and each setting's value reached through it.
TEST(RuleSettingsTable, RiskTextAndSettingValuesGoBothWays)
{
    // Each risk round-trips through its text. parseRisk is exact: another case, a trailing space,
    // an empty word or an unknown one gives no value.
    for (const RiskMode risk : {RiskMode::Alto, RiskMode::Basso}) EXPECT_EQ(parseRisk(riskText(risk)), risk);
    for (const std::string_view word : {"ALTO", "Basso", "", "alto ", "medio"}) EXPECT_FALSE(parseRisk(word)) << word;

    RuleSettings rules;
    // Indexed by each setting's enum value, so the order here must follow that enum. With 7, 300,
    // 9 and Alto, the result is RuleSettings{Alto, 7, 300, 9}.
    const std::int32_t values[] = {7, 300, 9, static_cast<std::int32_t>(RiskMode::Alto)};
    for (const RuleSettingInfo& info : kRuleSettings) {
        setSettingValue(rules, info.setting, values[static_cast<std::size_t>(info.setting)]);
    }
    EXPECT_EQ(rules, (RuleSettings{RiskMode::Alto, 7, 300, 9}));
    for (const RuleSettingInfo& info : kRuleSettings) {
        EXPECT_EQ(settingValue(rules, info.setting), values[static_cast<std::size_t>(info.setting)]) << info.name;
        // A default-built RuleSettings must report each table row's defaultValue.
        EXPECT_EQ(settingValue(RuleSettings{}, info.setting), info.defaultValue) << info.name;
    }
}

}  // namespace
