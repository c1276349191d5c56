// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: spin entry on the left, the attack, the statistics and the parameters on the right.
#include <QMainWindow>
#include <QPointer>

#include <memory>

#include "game/controller.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;

namespace quintaro::ui {

class BalanceChartWindow;
class TableWindow;
class FittedLabel;
class HistoryModel;
class LinkLabel;
class NumberPad;
class SimulationWindow;
class ComparisonWindow;
class PermanenceWindow;
class WindowMemory;
class BankrollWindow;

// It shows the game that its controller runs and hands the user's commands to it.
// Every widget keeps its object name: the tests find the widgets by it.
// The panels are built in mainwindow_panels.cpp, the commands are in mainwindow.cpp.
class MainWindow : public QMainWindow, public GameView {
    Q_OBJECT

public:
    // Width of the central client area. The constructor resizes the frame to this width and to
    // kClientHeight plus the menu bar's hinted height, so the two constants leave the menu bar
    // out.
    static constexpr int kClientWidth = 921;
    static constexpr int kClientHeight = 712;

    // The window memory is made first, from the settings file's folder. The controller gets the
    // paths with their start folder swapped for the last spin-list folder. The panels are built
    // before controller_->startUp, which gets the risk from whichever radio button is checked at
    // that moment: "Basso" unless the build changes.
    MainWindow(GamePaths paths, std::unique_ptr<SpinGenerator> generator, QWidget* parent = nullptr);
    // Detaches historyList from its model first, because history_ reads controller_->history() and
    // both are destroyed after the body runs.
    ~MainWindow() override;

    // A reference into controller_, which lives exactly as long as the window.
    GameController& controller() { return *controller_; }

    // GameView
    void showMessage(const std::string& text) override;
    // Keys typed while the box is open, the closing Enter included, are replayed into the widget
    // that had focus. If that widget is gone or belongs to this window, they go to manualField.
    void showStopMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void beep() override;
    void stopAutoPlay() override;
    bool stopAtBetTicked() const override;
    // Hides the stake and the bet list while the bet list is empty. Shows the partial loss only
    // under RiskMode::Alto. Tells an open table window to follow the new figures.
    void showFigures(const GameState& game, RiskMode risk) override;
    void showStopNotice(bool won, bool lost) override;
    void showParameters() override;
    void setHistoryVisible(bool visible) override;
    std::optional<std::string> chooseSaveFile(const std::string& folder) override;
    std::optional<std::string> chooseOpenFile(const std::string& folder) override;
    bool askOverwrite(const std::string& question) override;
    void showInfoCountdown() override;

public slots:
    // The single entry point for a chosen number: the number pad and the table window's
    // numberChosen both land here.
    void playNumber(int number);
    void enterManualSpin();
    void undoSpin();
    void playNextSpin();
    void importSpins();
    void startAutoPlay();
    // The interval is in milliseconds, straight from speedBar's value (1 to 2500).
    void setAutoPlaySpeed(int interval);
    // Does the same controller step as playNextSpin, once per timer period.
    void autoPlayTick();
    void turboRandom();
    void turboFile();
    void runFolderBacktest();
    void confirmStopWin();
    void confirmStopLoss();
    void confirmStakeCap();
    // Button id 0 is "Alto" and id 1 is "Basso", as riskButtons assigns them.
    void chooseRisk(int item);
    void writeToContact();
    void resetGame();
    void saveSpins();
    void showAbout();
    void openBalanceChart();
    void openTable();
    void openSimulation();
    void openComparison();
    void openPermanence();
    void openGuide();
    void openBankroll();

protected:
    // Asks before closing while a simulation or comparison window still reports running. Ignoring
    // the event keeps everything open.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildAnalysisMenu();
    void buildHelpMenu();
    void buildKeys();
    void addToolTips();
    QFrame* buildEntryPanel(QWidget* client);
    QFrame* buildGamePanel(QWidget* client);
    QFrame* buildContactStrip(QWidget* client);
    void buildAutomaticPanel(QFrame* parent);
    void buildManualPanel(QFrame* parent);
    void buildAttackPanel(QFrame* parent);
    void buildStatisticsPanel(QFrame* parent);
    void buildParametersPanel(QFrame* parent);
    void buildTabOrder();
    // Moves focus back to the field only when confirmParameter returns false. If it throws, saved
    // stays true and the focus stays where it is.
    void confirm(Parameter which, QLineEdit* field);
    // Runs a command; an error of the layers below is shown and the program goes on.
    template <typename Command>
    void guarded(Command command);

    // First made and last gone: the windows still open are kept in it when the program ends.
    std::unique_ptr<WindowMemory> memory_;
    // Declared after memory_ and before history_. Members are destroyed in reverse order, so the
    // model goes first, then the controller, then the memory.
    std::unique_ptr<GameController> controller_;
    // Created in buildEntryPanel over controller_->history(); the list shows it through this
    // model.
    std::unique_ptr<HistoryModel> history_;

    // Child of the window, created with a 1000 ms period. startAutoPlay resets the period from
    // speedBar before starting.
    QTimer* autoPlayTimer = nullptr;

    QAction* resetAction = nullptr;
    QAction* importAction = nullptr;
    QAction* saveSpinsAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* exitAction = nullptr;
    QMenu* analysisMenu = nullptr;
    QAction* simulationAction = nullptr;
    QAction* balanceChartAction = nullptr;
    // A QPointer goes null when its window object is destroyed, and the open* methods then build a
    // new window.
    QPointer<BalanceChartWindow> balanceChart;  // while open
    QAction* tableAction = nullptr;
    QPointer<TableWindow> table;  // while open
    QPointer<SimulationWindow> simulation;
    QAction* comparisonAction = nullptr;
    QPointer<ComparisonWindow> comparison;
    QAction* permanenceAction = nullptr;
    QPointer<PermanenceWindow> permanence;
    QMenu* helpMenu = nullptr;
    QAction* guideAction = nullptr;
    QAction* bankrollAction = nullptr;
    QPointer<BankrollWindow> bankroll;

    // Left panel
    QFrame* entryPanel = nullptr;
    QFrame* automaticPanel = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* randomButton = nullptr;
    // Vertical, so its minimum sits at the top beside the "Max" caption. A value of 1 means a 1 ms
    // period, the fastest play.
    QScrollBar* speedBar = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QFrame* manualPanel = nullptr;
    QLineEdit* manualField = nullptr;
    QPushButton* manualButton = nullptr;
    NumberPad* numberPad = nullptr;
    QLabel* redCaption = nullptr;
    QLabel* blackCaption = nullptr;
    QListView* historyList = nullptr;
    QPushButton* undoButton = nullptr;

    // Right panel
    QFrame* gamePanel = nullptr;
    FittedLabel* betListLabel = nullptr;
    FittedLabel* stakeLabel = nullptr;
    // Hidden, like folderBacktestButton. The folder back-test is reached only through that hidden
    // button.
    QListWidget* backtestFiles = nullptr;
    QPushButton* folderBacktestButton = nullptr;
    FittedLabel* spinCountLabel = nullptr;
    FittedLabel* cassaLabel = nullptr;
    // Filled in by the statistics loop so that showFigures can hide the caption together with its
    // value.
    QLabel* partialLossCaption = nullptr;
    FittedLabel* partialLossLabel = nullptr;
    FittedLabel* highestCassaLabel = nullptr;
    FittedLabel* lowestCassaLabel = nullptr;
    FittedLabel* highestStakeLabel = nullptr;
    QPushButton* turboRandomButton = nullptr;
    QPushButton* turboFileButton = nullptr;
    QLineEdit* stopWinField = nullptr;
    QLineEdit* stopLossField = nullptr;
    QLineEdit* stakeCapField = nullptr;
    QPushButton* stopWinConfirm = nullptr;
    QPushButton* stopLossConfirm = nullptr;
    QPushButton* stakeCapConfirm = nullptr;
    QGroupBox* riskGroup = nullptr;
    // Ids 0 and 1 map to Alto and Basso in chooseRisk and in the constructor's startUp call.
    QButtonGroup* riskButtons = nullptr;
    QCheckBox* stopAtBetBox = nullptr;

    // Contact strip
    QFrame* contactStrip = nullptr;
    LinkLabel* contactLink = nullptr;
    // Its text comes from showStopNotice, which joins both stop messages with a middle dot when
    // both hold.
    QLabel* stopNotice = nullptr;  // while the game stands at a stop
};

}  // namespace quintaro::ui
