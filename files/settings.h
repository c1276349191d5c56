// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings file: the stop win, the stop loss and the largest stake kept between runs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/rulesettings.h"

namespace quintaro {

// The three parameters kept between runs.
struct Settings {
    std::int32_t stopWin = kDefaultRules.stopWin;
    std::int32_t stopLoss = kDefaultRules.stopLoss;
    std::int32_t stakeCap = kDefaultRules.stakeCap;

    bool operator==(const Settings&) const = default;
};

// What a line without a readable value gives.
inline constexpr Settings kReadingDefaults{ruleSetting(RuleSetting::StopWin).fileDefault,
                                           ruleSetting(RuleSetting::StopLoss).fileDefault,
                                           ruleSetting(RuleSetting::StakeCap).fileDefault};

// Values by line position: line 1 is the revision, lines 2 to 4 the three values.
Settings parseSettings(std::string_view bytes);

// The four lines of the file, CR LF each.
std::string settingsText(const Settings& settings);

// No value when the file does not exist; throws when it cannot be read.
std::optional<Settings> readSettings(const std::filesystem::path& path);

// Whole or not at all; creates the folder when missing. Throws with the path and the reason.
void writeSettings(const std::filesystem::path& path, const Settings& settings);

}  // namespace quintaro
