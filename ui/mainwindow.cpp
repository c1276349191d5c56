// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "appinfo.h"
#include "balancechartwindow.h"
#include "bankrollwindow.h"
#include "comparisonwindow.h"
#include "permanencewindow.h"
#include "guidewindow.h"
#include "fittedlabel.h"
#include "historymodel.h"
#include "icon.h"
#include "infowindow.h"
#include "messages.h"
#include "paths.h"
#include "simulationwindow.h"
#include "tablewindow.h"
#include "typeahead.h"
#include "windowmemory.h"

namespace quintaro::ui {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }

QString qs(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

// The spin lists' dialogs open first in the folder they last chose a file in, in an earlier run too.
GamePaths startingWhereLastLeft(GamePaths paths)
{
    paths.startFolder = toPath(spinListFolder(qs(paths.startFolder)));
    return paths;
}
}  // namespace

MainWindow::MainWindow(GamePaths paths, std::unique_ptr<SpinGenerator> generator, QWidget* parent)
    : QMainWindow(parent),
      memory_(std::make_unique<WindowMemory>(WindowMemory::fileBeside(paths.settingsFile))),
      controller_(
          std::make_unique<GameController>(*this, std::move(generator), startingWhereLastLeft(std::move(paths))))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quintaro"));
    setWindowIcon(applicationIcon());

    autoPlayTimer = new QTimer(this);
    autoPlayTimer->setObjectName(QStringLiteral("tmr"));
    autoPlayTimer->setInterval(1000);
    connect(autoPlayTimer, &QTimer::timeout, this, &MainWindow::autoPlayTick);

    buildMenu();
    buildAnalysisMenu();
    buildHelpMenu();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFont(windowFont(19, true));
    setCentralWidget(client);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    rows->addLayout(columns, 1);
    // Built inside the client so that captions measure themselves in its font.
    columns->addWidget(buildEntryPanel(client));
    columns->addWidget(buildGamePanel(client), 1);
    rows->addWidget(buildContactStrip(client));

    buildTabOrder();
    buildKeys();
    addToolTips();

    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Centred on the screen's free room at its own size; on a screen less tall, the title bar stays on it.
    placeFrame(this, std::nullopt, true);
    historyList->setFocus();

    const RiskMode risk = riskButtons->checkedId() == 0 ? RiskMode::Alto : RiskMode::Basso;
    guarded([&] { controller_->startUp(risk); });
}

MainWindow::~MainWindow()
{
    // The list must let go of the model before the history it reads goes.
    historyList->setModel(nullptr);
}

template <typename Command>
void MainWindow::guarded(Command command)
{
    try {
        command();
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The analysis windows close with this one: work still going there would be lost unasked.
    QStringList busy;
    for (const SimulationWindow* w : findChildren<SimulationWindow*>())
        if (w->running() && !busy.contains(w->windowTitle())) busy << w->windowTitle();
    for (const ComparisonWindow* w : findChildren<ComparisonWindow*>())
        if (w->running() && !busy.contains(w->windowTitle())) busy << w->windowTitle();
    if (!busy.isEmpty()) {
        const QString windows =
            QStringLiteral("\u00AB") + busy.join(QStringLiteral("\u00BB e \u00AB")) + QStringLiteral("\u00BB");
        const QString question =
            busy.size() == 1 ? QStringLiteral(
                                   "Nella finestra %1 un lavoro è ancora in corso: chiudendo il programma andrà perso. "
                                   "Vuoi chiudere?")
                                   .arg(windows)
                             : QStringLiteral(
                                   "Nelle finestre %1 ci sono lavori ancora in corso: chiudendo il programma andranno "
                                   "persi. Vuoi chiudere?")
                                   .arg(windows);
        if (!Messages::question(this, question)) {
            event->ignore();
            return;
        }
    }
    autoPlayTimer->stop();
    if (balanceChart) balanceChart->close();
    if (table) table->close();
    QMainWindow::closeEvent(event);
}

// --- GameView ---

void MainWindow::showMessage(const std::string& text) { Messages::message(this, qs(text)); }

void MainWindow::showStopMessage(const std::string& text)
{
    // A number typed while the box stands, the Enter that closes it included, is
    // played once it closes, in the field it was meant for.
    QPointer<QWidget> typedInto = QApplication::focusWidget();
    if (!typedInto || (typedInto->window() == this && typedInto != manualField)) typedInto = manualField;
    const TypeAhead keys;
    Messages::message(this, qs(text));
    keys.replay(typedInto);
}

void MainWindow::showError(const std::string& text) { Messages::error(this, qs(text)); }

void MainWindow::beep() { QApplication::beep(); }

void MainWindow::stopAutoPlay() { autoPlayTimer->stop(); }

bool MainWindow::stopAtBetTicked() const { return stopAtBetBox->isChecked(); }

void MainWindow::showFigures(const GameState& game, RiskMode risk)
{
    stakeLabel->hide();
    betListLabel->hide();
    if (!game.betList.empty()) {
        stakeLabel->show();
        betListLabel->show();
        stakeLabel->setFigure(QString::number(game.stake));
        betListLabel->setFigure(qs(game.betListText()));
    }
    spinCountLabel->setFigure(QString::number(game.spinCount));
    cassaLabel->setFigure(QString::number(game.cassa));
    partialLossLabel->setFigure(QString::number(game.partialLoss));
    highestCassaLabel->setFigure(QString::number(game.highestCassa));
    lowestCassaLabel->setFigure(QString::number(game.lowestCassa));
    highestStakeLabel->setFigure(QString::number(game.highestStake));
    // The partial loss is the deficit only with "Alto".
    const bool alto = risk == RiskMode::Alto;
    partialLossCaption->setVisible(alto);
    partialLossLabel->setVisible(alto);
    if (table) table->follow();
}

void MainWindow::showStopNotice(bool won, bool lost)
{
    QStringList stops;
    if (won) stops << QStringLiteral("Hai Vinto: stop win raggiunto");
    if (lost) stops << QStringLiteral("Hai perso: stop loss raggiunto");
    stopNotice->setText(stops.join(QStringLiteral(" · ")));
    stopNotice->adjustSize();
    stopNotice->setVisible(won || lost);
}

void MainWindow::showParameters()
{
    const AttackEngine& game = controller_->engine();
    stopWinField->setText(QString::number(game.stopWin));
    stopLossField->setText(QString::number(game.stopLoss));
    stakeCapField->setText(QString::number(game.stakeCap));
}

void MainWindow::setHistoryVisible(bool visible) { historyList->setVisible(visible); }

std::optional<std::string> MainWindow::chooseSaveFile(const std::string& folder)
{
    // The last folder of any window's spin lists' dialog, else the game's.
    // In the system's own form, as the game hands its folder.
    std::optional<QString> chosen = Messages::saveFile(this, QDir::toNativeSeparators(spinListFolder(qs(folder))));
    if (!chosen) return std::nullopt;
    rememberSpinListFolder(*chosen);
    return chosen->toStdString();
}

std::optional<std::string> MainWindow::chooseOpenFile(const std::string& folder)
{
    std::optional<QString> chosen = Messages::openFile(this, QDir::toNativeSeparators(spinListFolder(qs(folder))));
    if (!chosen) return std::nullopt;
    rememberSpinListFolder(*chosen);
    return chosen->toStdString();
}

bool MainWindow::askOverwrite(const std::string& question) { return Messages::question(this, qs(question)); }

void MainWindow::showInfoCountdown() { InfoWindow::showCountdown(this); }

// --- Commands ---

void MainWindow::playNumber(int number)
{
    guarded([&] { controller_->processSpin(number); });
}

void MainWindow::enterManualSpin()
{
    const std::string text = manualField->text().toStdString();
    guarded([&] { controller_->manualEntry(text); });
    manualField->clear();
    manualField->setFocus();
}

void MainWindow::undoSpin()
{
    guarded([&] { controller_->undo(); });
}

void MainWindow::playNextSpin()
{
    guarded([&] { controller_->step(); });
}

void MainWindow::importSpins()
{
    guarded([&] { controller_->importFile(); });
}

void MainWindow::startAutoPlay()
{
    autoPlayTimer->setInterval(speedBar->value());
    autoPlayTimer->start();
}

void MainWindow::setAutoPlaySpeed(int interval)
{
    // setInterval restarts a running timer with the new period and leaves a stopped one stopped.
    autoPlayTimer->setInterval(interval);
}

void MainWindow::autoPlayTick()
{
    guarded([&] { controller_->step(); });
}

void MainWindow::turboRandom()
{
    guarded([&] { controller_->turboRandom(); });
}

void MainWindow::turboFile()
{
    guarded([&] { controller_->turboFile(); });
}

void MainWindow::runFolderBacktest()
{
    guarded([&] { controller_->runFolderBacktest(); });
    // Its folder, once listed, is where the spin lists' dialogs open next.
    const std::filesystem::path& folder = controller_->paths().backtestFolder;
    if (controller_->lastFolder() == folder) rememberSpinListFolder(qs(folder));
}

void MainWindow::confirm(Parameter which, QLineEdit* edit)
{
    bool saved = true;
    guarded([&] { saved = controller_->confirmParameter(which, edit->text().toStdString()); });
    if (!saved) edit->setFocus();
}

void MainWindow::confirmStopWin() { confirm(Parameter::StopWin, stopWinField); }

void MainWindow::confirmStopLoss() { confirm(Parameter::StopLoss, stopLossField); }

void MainWindow::confirmStakeCap() { confirm(Parameter::StakeCap, stakeCapField); }

void MainWindow::chooseRisk(int item)
{
    // Applies from the next spin; the display is left as it is.
    controller_->setRiskMode(item == 0 ? RiskMode::Alto : RiskMode::Basso);
}

void MainWindow::writeToContact()
{
    // Whether a mail program opens is not examined, as with any link.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + contactAddress()));
}

void MainWindow::resetGame()
{
    guarded([&] { controller_->reset(); });
}

void MainWindow::saveSpins()
{
    guarded([&] { controller_->saveHistory(); });
}

void MainWindow::showAbout() { InfoWindow::showAbout(this); }

void MainWindow::openBalanceChart()
{
    // One chart window at a time; a new one opens fresh at its own size.
    if (!balanceChart) balanceChart = new BalanceChartWindow(*controller_, this);
    balanceChart->show();
    balanceChart->raise();
    balanceChart->activateWindow();
}

void MainWindow::openTable()
{
    // One table at a time.
    if (!table) {
        table = new TableWindow(*controller_, this);
        // Played as the pad and "Annulla" play them: the same spin whichever window it came from.
        connect(table, &TableWindow::numberChosen, this, &MainWindow::playNumber);
        connect(table, &TableWindow::undoAsked, this, &MainWindow::undoSpin);
    }
    table->show();
    table->raise();
    table->activateWindow();
}

void MainWindow::openSimulation()
{
    // One window at a time; it starts from the settings and the risk option in force.
    if (!simulation) simulation = new SimulationWindow({controller_->engine().settings()}, this);
    simulation->show();
    simulation->raise();
    simulation->activateWindow();
}

void MainWindow::openGuide() { GuideWindow::open(this); }

void MainWindow::openComparison()
{
    // One window at a time; the settings that do not vary start from those in force.
    if (!comparison) comparison = new ComparisonWindow({controller_->engine().settings()}, this);
    comparison->show();
    comparison->raise();
    comparison->activateWindow();
}

void MainWindow::openPermanence()
{
    // One window at a time; it starts from the settings in force and the file imported in the game.
    if (!permanence)
        permanence = new PermanenceWindow(controller_->engine().settings(), controller_->importFileName(), this);
    permanence->show();
    permanence->raise();
    permanence->activateWindow();
}

void MainWindow::openBankroll()
{
    // One window at a time; the games' settings start from those in force.
    if (!bankroll) bankroll = new BankrollWindow({controller_->engine().settings()}, this);
    bankroll->show();
    bankroll->raise();
    bankroll->activateWindow();
}

}  // namespace quintaro::ui
