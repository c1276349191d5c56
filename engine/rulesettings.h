// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Each rule setting described once: its names, its range, its default and where it is kept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/attack.h"

namespace quintaro {

// The risk as reports, the tools' options and the grid write it.
constexpr std::string_view riskText(RiskMode risk) { return risk == RiskMode::Alto ? "alto" : "basso"; }

// The risk from its text; no value for any other word.
constexpr std::optional<RiskMode> parseRisk(std::string_view text)
{
    for (const RiskMode mode : {RiskMode::Alto, RiskMode::Basso}) {
        if (text == riskText(mode)) return mode;
    }
    return std::nullopt;
}

// In the order the grid and its reports list them.
enum class RuleSetting : std::uint8_t { StopWin, StopLoss, StakeCap, Risk };

struct RuleSettingInfo {
    RuleSetting setting;
    std::string_view name;       // on the command line and in the grid: "stop-win"
    std::string_view label;      // in the grid's reports: "Stop win"
    std::string_view formLabel;  // in the windows' forms, with its mnemonic
    std::string_view fileKey;    // in the settings file; empty when the file does not keep it
    std::int32_t minimum = 1;    // the range of a number; the risk takes its two words instead
    std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    std::int32_t defaultValue = 0;      // the risk's as its code
    std::int32_t fileDefault = 0;       // what a settings file line without a readable value gives
    std::int32_t RuleSettings::*field;  // none for the risk, which is not a number
};

inline constexpr RuleSettings kDefaultRules{};

inline constexpr std::array<RuleSettingInfo, 4> kRuleSettings = {{
    {RuleSetting::StopWin, "stop-win", "Stop win", "Stop&win", "STOP WIN", 1, std::numeric_limits<std::int32_t>::max(),
     kDefaultRules.stopWin, 20, &RuleSettings::stopWin},
    {RuleSetting::StopLoss, "stop-loss", "Stop loss", "Stop&loss", "STOP LOSS", 1,
     std::numeric_limits<std::int32_t>::max(), kDefaultRules.stopLoss, 10, &RuleSettings::stopLoss},
    {RuleSetting::StakeCap, "max-stake", "Max puntata", "&Max puntata", "MAX PUNTATA", 1,
     std::numeric_limits<std::int32_t>::max(), kDefaultRules.stakeCap, 10, &RuleSettings::stakeCap},
    {RuleSetting::Risk, "risk", "Rischio", "&Rischio", "", 0, 0, static_cast<std::int32_t>(kDefaultRules.risk), 0,
     nullptr},
}};

constexpr const RuleSettingInfo& ruleSetting(RuleSetting setting)
{
    return kRuleSettings[static_cast<std::size_t>(setting)];
}

// The setting's value, the risk as its code.
constexpr std::int32_t settingValue(const RuleSettings& rules, RuleSetting setting)
{
    const RuleSettingInfo& info = ruleSetting(setting);
    return info.field ? rules.*info.field : static_cast<std::int32_t>(rules.risk);
}

constexpr void setSettingValue(RuleSettings& rules, RuleSetting setting, std::int32_t value)
{
    const RuleSettingInfo& info = ruleSetting(setting);
    if (info.field)
        rules.*info.field = value;
    else
        rules.risk = static_cast<RiskMode>(value);
}

}  // namespace quintaro
