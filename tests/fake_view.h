// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A recording GameView and a fixed spin generator for the controller's tests.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controller.h"

namespace quintaro::testing {

// Records what the controller asks of the window and answers from queues.
class FakeView final : public GameView {
public:
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    int beeps = 0;
    int stops = 0;
    int figureRefreshes = 0;
    GameState shownGame;  // the game as the last refresh handed it
    RiskMode shownRisk = RiskMode::Basso;
    int parameterRefreshes = 0;
    // The stop notice as the last refresh left it.
    bool noticeWon = false;
    bool noticeLost = false;
    int countdowns = 0;
    std::vector<bool> historyVisibility;
    bool stopAtBet = true;
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<bool> overwriteAnswers;
    std::vector<std::string> questions;
    std::vector<std::string> dialogFolders;
    std::function<void()> onStop;  // run at each stop of automatic play

    void showMessage(const std::string& text) override { messages.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
    void beep() override { ++beeps; }
    void stopAutoPlay() override
    {
        ++stops;
        if (onStop) onStop();
    }
    bool stopAtBetTicked() const override { return stopAtBet; }
    void showFigures(const GameState& game, RiskMode risk) override
    {
        ++figureRefreshes;
        shownGame = game;
        shownRisk = risk;
    }
    void showStopNotice(bool won, bool lost) override
    {
        noticeWon = won;
        noticeLost = lost;
    }
    void showParameters() override { ++parameterRefreshes; }
    void setHistoryVisible(bool visible) override { historyVisibility.push_back(visible); }
    std::optional<std::string> chooseSaveFile(const std::string& folder) override
    {
        dialogFolders.push_back(folder);
        return take(saveAnswers);
    }
    std::optional<std::string> chooseOpenFile(const std::string& folder) override
    {
        dialogFolders.push_back(folder);
        return take(openAnswers);
    }
    bool askOverwrite(const std::string& question) override
    {
        questions.push_back(question);
        if (overwriteAnswers.empty()) return true;
        const bool answer = overwriteAnswers.front();
        overwriteAnswers.pop_front();
        return answer;
    }
    void showInfoCountdown() override { ++countdowns; }

private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& answers)
    {
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Yields the given numbers and then fails, so that a test notices any draw it
// did not plan for; counts reseeds.
class FixedSpins final : public SpinGenerator {
public:
    explicit FixedSpins(std::vector<int> numbers, int* reseeds = nullptr)
        : numbers_(std::move(numbers)), reseeds_(reseeds)
    {}
    int draw() override
    {
        if (next_ == numbers_.size()) throw std::runtime_error("sequenza di prova esaurita");
        return numbers_[next_++];
    }
    void reseed() override
    {
        if (reseeds_) ++*reseeds_;
    }

private:
    std::vector<int> numbers_;
    std::size_t next_ = 0;
    int* reseeds_;
};

}  // namespace quintaro::testing
