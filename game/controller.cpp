// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/controller.h"

#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "analysis/backtest.h"
#include "engine/rulesettings.h"
#include "engine/text.h"
#include "files/platform.h"
#include "files/settings.h"
#include "files/spinfolder.h"
#include "files/spinlist.h"

namespace quintaro {

namespace fs = std::filesystem;

namespace {
// Shows the history list again however a run ends.
class HistoryHidden {
public:
    explicit HistoryHidden(GameView& view) : view_(view) { view_.setHistoryVisible(false); }
    ~HistoryHidden() { view_.setHistoryVisible(true); }
    HistoryHidden(const HistoryHidden&) = delete;
    HistoryHidden& operator=(const HistoryHidden&) = delete;

private:
    GameView& view_;
};

struct ParameterTexts {
    RuleSetting setting;
    std::int32_t Settings::*stored;
    const char* saved;
    const char* invalid;
};

ParameterTexts textsOf(Parameter which)
{
    switch (which) {
    case Parameter::StopWin:
        return {RuleSetting::StopWin, &Settings::stopWin, "Stop Win salvato", "Il valore di Stop Win non è valido"};
    case Parameter::StopLoss:
        return {RuleSetting::StopLoss, &Settings::stopLoss, "Stoploss salvato", "Il valore di Stoploss non è valido"};
    case Parameter::StakeCap: break;
    }
    return {RuleSetting::StakeCap, &Settings::stakeCap, "Massima puntata a tappeto salvata",
            "Il valore di massima puntata a tappeto non è valido"};
}

// The settings file holds the three values; the risk option is the window's.
Settings fileSettingsOf(const AttackEngine& engine)
{
    const RuleSettings rules = engine.settings();
    return {rules.stopWin, rules.stopLoss, rules.stakeCap};
}

void applyFileSettings(AttackEngine& engine, const Settings& settings)
{
    RuleSettings rules = engine.settings();
    rules.stopWin = settings.stopWin;
    rules.stopLoss = settings.stopLoss;
    rules.stakeCap = settings.stakeCap;
    engine.setSettings(rules);
}
}  // namespace

GameController::GameController(GameView& view, std::unique_ptr<SpinGenerator> generator, GamePaths paths)
    : view_(view), generator_(std::move(generator)), paths_(std::move(paths)), lastFolder_(paths_.startFolder)
{}

void GameController::startUp(RiskMode initialRisk)
{
    engine_.betList.clear();
    try {
        loadSettings();
    } catch (const std::exception& e) {
        // The game still starts, with the values reached.
        view_.showError(e.what());
    }
    generator_->reseed();
    spins_.useGenerator();
    engine_.stake = 0;
    refreshDisplay();
    engine_.previousNumber = -1;
    engine_.riskMode = initialRisk;
}

void GameController::loadSettings()
{
    const Settings defaults;
    applyFileSettings(engine_, defaults);
    if (std::optional<Settings> read = readSettings(paths_.settingsFile)) {
        applyFileSettings(engine_, *read);
        return;
    }
    view_.beep();
    view_.showInfoCountdown();
    writeSettings(paths_.settingsFile, defaults);
}

void GameController::refreshDisplay()
{
    view_.showFigures(engine_.state(), engine_.riskMode);
    const bool won = engine_.isWon();
    const bool lost = engine_.isLost();
    // Noted before any box: a refresh run inside the box's own event loop sees this one's state.
    const bool newlyWon = won && !shownWon_;
    const bool newlyLost = lost && !shownLost_;
    shownWon_ = won;
    shownLost_ = lost;
    view_.showStopNotice(won, lost);
    // The box comes once, on the spin that reaches the stop; later spins while the
    // stop holds get only the notice, so the keys typed for them are never taken by a box.
    if (won) {
        view_.stopAutoPlay();
        if (newlyWon) view_.showStopMessage("Hai Vinto");
        generator_->reseed();
    }
    if (lost) {
        view_.stopAutoPlay();
        if (newlyLost) view_.showStopMessage("Hai perso");
        generator_->reseed();
    }
    view_.showParameters();
}

void GameController::newBet()
{
    if (view_.stopAtBetTicked()) view_.stopAutoPlay();
}

void GameController::processSpin(int n)
{
    if (!isWheelNumber(n)) return;
    playSpin(n);
    refreshDisplay();
}

void GameController::playSpin(int n)
{
    // Shown in the history only once settled: a spin that cannot be settled leaves no trace.
    const bool listed = engine_.playSpin(n, [&] {
        history_.addToHistory(n);
        trace_.add(engine_.cassa);
    });
    if (listed) newBet();
}

void GameController::closeReader() { spins_.closeReader(); }

void GameController::stopImport()
{
    closeReader();
    view_.stopAutoPlay();
    spins_.useGenerator();
}

void GameController::endImport()
{
    endedImport_ = spins_.fileName();
    stopImport();
    view_.beep();
    view_.showMessage("Fine Estrazione");
}

SpinSource::Next GameController::takeNext()
{
    SpinSource::Next next;
    try {
        next = spins_.next(*generator_);
    } catch (...) {
        // A file that cannot be read any more ends the import instead of failing on every tick.
        if (spins_.from() == SpinSource::From::ImportFile) stopImport();
        throw;
    }
    // With no reader open (after a file turbo run or a failed open) the import is over too.
    if (next.outcome == SpinSource::Outcome::ImportEnded) endImport();
    return next;
}

int GameController::nextSpin()
{
    const SpinSource::Next next = takeNext();
    return next.outcome == SpinSource::Outcome::Spin ? next.number : -1;
}

void GameController::step()
{
    const SpinSource::Next next = takeNext();
    if (next.outcome == SpinSource::Outcome::Spin) processSpin(next.number);
}

bool GameController::manualEntry(const std::string& text)
{
    const std::optional<std::int32_t> value = readInteger(text);
    if (!value || !isWheelNumber(*value)) return false;
    processSpin(*value);
    return true;
}

void GameController::undo()
{
    if (history_.empty()) return;
    const std::span<const std::uint8_t> kept = history_.numbersOldestFirst();
    const std::vector<std::uint8_t> replay(kept.begin(), kept.end() - 1);
    {
        // The list is shown again once, rebuilt, instead of following every replayed spin.
        SpinHistory::Batch batch(history_);
        engine_.resetGame();
        trace_.clear();  // rebuilt by the replay
        // The replay must rebuild the game the history shows, so the undone spin
        // may not pair with the first replayed one.
        engine_.previousNumber = -1;
        for (const std::uint8_t n : replay) playSpin(n);
    }
    // One refresh for the state reached: a stop message at most once, not once per replayed spin.
    refreshDisplay();
}

void GameController::reset()
{
    engine_.resetGame();
    trace_.clear();
    refreshDisplay();
}

fs::path GameController::chosen(const std::string& name)
{
    fs::path path = fs::absolute(platform::pathFromUtf8(name)).lexically_normal();
    lastFolder_ = path.parent_path();
    return path;
}

void GameController::saveHistory()
{
    const std::optional<std::string> name = view_.chooseSaveFile(lastFolder_.string());
    if (!name) return;
    const fs::path path = chosen(*name);
    std::error_code ec;
    if (fs::exists(path, ec) && !view_.askOverwrite("File già presente. Vuoi sostituire?")) return;
    saveSpinList(path, history_);
    view_.beep();
    view_.showMessage("File " + printableName(path) + " save");
}

void GameController::importFile()
{
    const std::optional<std::string> name = view_.chooseOpenFile(lastFolder_.string());
    if (!name) return;
    const fs::path path = chosen(*name);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        view_.beep();
        view_.showMessage("File " + printableName(path) + " not found");
        spins_.useGenerator();
        return;
    }
    // Opened first: a file that cannot be opened leaves the history and the import as they were.
    std::unique_ptr<LineReader> reader = openStepReader(path);
    history_.clear();
    spins_.importFrom(path, std::move(reader));
    endedImport_.clear();
}

void GameController::turboRandom()
{
    {
        HistoryHidden hidden(view_);
        // Settlement only: no number joins the bet list and previousNumber stays, so
        // the numbers already listed play out and then only the count moves; the
        // history keeps the spins the user saw, not 50,001 random ones.
        for (int i = 0; i < kRandomTurboSpins; ++i) {
            engine_.settleAndCount(generator_->draw());
            trace_.add(engine_.cassa);
        }
        refreshDisplay();
    }
    // Cleared after the refresh: the window goes on showing the highest stake of
    // the run until the next refresh shows the highest one since it.
    engine_.highestStake = 0;
}

void GameController::turboFile()
{
    HistoryHidden hidden(view_);
    closeReader();
    if (spins_.from() == SpinSource::From::Generator)
        throw std::runtime_error("Nessun file importato: scegli prima un file di boules con \"Importa\"");
    // The file is read on a second thread while this one plays it, in order.
    playSpinFile(
        engine_, platform::pathFromUtf8(spins_.fileName()), [this] { newBet(); }, ReadAhead::Yes, {}, &trace_);
    refreshDisplay();
}

void GameController::runFolderBacktest()
{
    std::vector<fs::path> files = listSpinFiles(paths_.backtestFolder);
    lastFolder_ = paths_.backtestFolder;
    checkReportPlace(paths_.backtestFolder, files, paths_.backtestReport);
    // What the program itself saved there (a CSV, a picture, a PDF) is no spin list: passed over, and said so.
    const SpinFolder folder = splitSpinLists(std::move(files));
    writeBacktestReportFile(
        engine_, folder.spinLists, paths_.backtestReport, [this] { newBet(); }, {}, 0, NonRegularTarget::Refuse,
        &trace_);
    if (!folder.passedOver.empty()) view_.showMessage(passedOverNote(folder.passedOver, kNoteNames));
}

bool GameController::confirmParameter(Parameter which, const std::string& text)
{
    const ParameterTexts texts = textsOf(which);
    const std::optional<std::int32_t> value = readInteger(text);
    if (!value || *value <= 0) {
        view_.beep();
        view_.showMessage(texts.invalid);
        return false;
    }
    // Written first: a file that cannot be written leaves the old value in force.
    Settings changed = fileSettingsOf(engine_);
    changed.*texts.stored = *value;
    writeSettings(paths_.settingsFile, changed);
    RuleSettings rules = engine_.settings();
    setSettingValue(rules, texts.setting, *value);
    engine_.setSettings(rules);
    view_.beep();
    view_.showMessage(texts.saved);
    return true;
}

}  // namespace quintaro
