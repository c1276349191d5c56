// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The game controller: the spin pipeline, the sources of spins, undo, the turbo runs; it reaches the window through GameView.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/attack.h"
#include "engine/history.h"
#include "engine/trace.h"
#include "files/linereader.h"
#include "game/spinsource.h"

namespace quintaro {

// All the controller needs of the window. Tests answer it with a recording fake.
class GameView {
public:
    virtual ~GameView() = default;
    virtual void showMessage(const std::string& text) = 0;
    // "Hai Vinto" and "Hai perso", on the spin that reaches the stop.
    virtual void showStopMessage(const std::string& text) { showMessage(text); }
    virtual void showError(const std::string& text) = 0;
    virtual void beep() = 0;
    virtual void stopAutoPlay() = 0;
    virtual bool stopAtBetTicked() const = 0;
    // The bet list, the stake, the statistics and, with the risk that decides
    // whether it is shown, the "Perdita parziale" row.
    virtual void showFigures(const GameState& game, RiskMode risk) = 0;
    // Whether the game stands at its stop win or stop loss, after every refresh:
    // the box tells it on the spin that reaches the stop, this shows it for as
    // long as it holds without taking the keys of the spins typed after it.
    virtual void showStopNotice(bool won, bool lost) = 0;
    // The three parameter fields.
    virtual void showParameters() = 0;
    virtual void setHistoryVisible(bool visible) = 0;
    // A chosen file, or nothing when the user cancels.
    virtual std::optional<std::string> chooseSaveFile(const std::string& folder) = 0;
    virtual std::optional<std::string> chooseOpenFile(const std::string& folder) = 0;
    // The overwrite question; false only for No.
    virtual bool askOverwrite(const std::string& question) = 0;
    // The information window with its countdown, modal.
    virtual void showInfoCountdown() = 0;
};

struct GamePaths {
    std::filesystem::path settingsFile;
    std::filesystem::path backtestFolder;
    std::filesystem::path backtestReport;
    std::filesystem::path startFolder;  // where the file dialogs open first
};

enum class Parameter { StopWin, StopLoss, StakeCap };

inline constexpr int kRandomTurboSpins = 50001;

class GameController {
public:
    GameController(GameView& view, std::unique_ptr<SpinGenerator> generator, GamePaths paths);

    // The window's creation: settings, seed, first refresh.
    void startUp(RiskMode initialRisk);

    AttackEngine& engine() { return engine_; }
    const AttackEngine& engine() const { return engine_; }
    SpinHistory& history() { return history_; }
    const SpinHistory& history() const { return history_; }
    // The balance after every spin of the game since it was last cleared.
    const BalanceTrace& trace() const { return trace_; }
    const std::string& importFileName() const { return spins_.fileName(); }
    bool importOpen() const { return spins_.readerOpen(); }
    // The spins the steps took from the file of the current import.
    std::uint64_t importSpinsTaken() const { return spins_.spinsTaken(); }
    // One more at every import that opens a file.
    std::uint64_t importCount() const { return spins_.imports(); }
    // The file whose end the last step reached, until the next import; empty otherwise.
    const std::string& endedImportName() const { return endedImport_; }
    const std::filesystem::path& lastFolder() const { return lastFolder_; }
    const GamePaths& paths() const { return paths_; }

    // The one pipeline of a shown spin; numbers outside 0..36 are ignored.
    void processSpin(int n);
    // The next number of the current source, -1 when there is none.
    int nextSpin();
    void step();
    // The manual field, read unstripped; true when a spin was played.
    bool manualEntry(const std::string& text);
    void undo();
    void reset();
    void refreshDisplay();
    void setRiskMode(RiskMode mode) { engine_.riskMode = mode; }

    void saveHistory();
    void importFile();

    void turboRandom();
    void turboFile();
    void runFolderBacktest();

    // The confirm button of a parameter field; false when the value is invalid.
    bool confirmParameter(Parameter which, const std::string& text);

private:
    void loadSettings();
    // A spin through the pipeline without the refresh.
    void playSpin(int n);
    void stopImport();
    void endImport();
    void closeReader();
    // The next step's spin; a failed read of the import ends it.
    SpinSource::Next takeNext();
    void newBet();
    std::filesystem::path chosen(const std::string& name);

    GameView& view_;
    std::unique_ptr<SpinGenerator> generator_;
    GamePaths paths_;
    SpinHistory history_;
    AttackEngine engine_{&history_};
    BalanceTrace trace_;
    SpinSource spins_;
    std::filesystem::path lastFolder_;
    std::string endedImport_;
    // The stop conditions at the last refresh: the box is for the spin that reaches a stop.
    bool shownWon_ = false;
    bool shownLost_ = false;
};

}  // namespace quintaro
