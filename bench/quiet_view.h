// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A GameView that shows nothing, for driving the controller in the benchmarks.
#include <optional>
#include <string>

#include "game/controller.h"

namespace quintaro {

// A view that shows nothing and opens the file it is given, for timing the
// controller without a window.
class QuietView final : public GameView {
public:
    void showMessage(const std::string&) override {}
    void showError(const std::string&) override {}
    void beep() override {}
    void stopAutoPlay() override {}
    bool stopAtBetTicked() const override { return false; }
    void showFigures(const GameState&, RiskMode) override {}
    void showStopNotice(bool, bool) override {}
    void showParameters() override {}
    void setHistoryVisible(bool) override {}
    std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseOpenFile(const std::string&) override { return file; }
    bool askOverwrite(const std::string&) override { return true; }
    void showInfoCountdown() override {}
    std::optional<std::string> file;
};

}  // namespace quintaro
