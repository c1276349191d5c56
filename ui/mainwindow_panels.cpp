// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus and panels, each widget placed by pixel.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>

#include "appinfo.h"
#include "fittedlabel.h"
#include "formparts.h"
#include "helptexts.h"
#include "historymodel.h"
#include "icon.h"
#include "linklabel.h"
#include "mainwindow.h"
#include "numberpad.h"

namespace quintaro::ui {

namespace {
// The entry panel's fixed width. The stop notice in the contact strip also starts 8 pixels past
// it, so it lines up with the right panel.
constexpr int kLeftWidth = 494;
// Fixed height of the contact strip beneath both columns.
constexpr int kStripHeight = 24;
// Read by FixedRowDelegate. Together with setUniformItemSizes it gives every history row this
// height.
constexpr int kHistoryItemHeight = 22;

// The smallest sizes in pixels that a figure takes on one line; the numbers to
// bet go on two lines below it, whose largest size is about this one.
constexpr int kReadableBetList = 28;
// Handed to FittedLabel as its readable size, for the stake shown on one line.
constexpr int kReadableStake = 16;
// The same for each of the six statistics values.
constexpr int kReadableStatistic = 10;

// A figure of the game in its fixed box, in the window's bold font at pixelSize
// whenever it fits there.
FittedLabel* figureLabel(QWidget* parent, const char* name, const QRect& where, Qt::Alignment alignment, int pixelSize,
                         int readable, bool twoLines)
{
    // The readable size and the two-line choice go to FittedLabel. This function only names,
    // aligns, sets the font and places the label.
    auto* shown = new FittedLabel(parent, readable, twoLines);
    shown->setObjectName(QLatin1String(name));
    shown->setAlignment(alignment);
    shown->setFont(windowFont(pixelSize, true));
    shown->setGeometry(where);
    // A fixed size, so a long figure never grows its box; fitting the text inside is up to
    // FittedLabel.
    shown->setFixedSize(where.size());
    return shown;
}

// Every row of the history list is 22 pixels high, whatever the font.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Keeps the width the base delegate measures and replaces only the height.
        return {QStyledItemDelegate::sizeHint(option, index).width(), kHistoryItemHeight};
    }
};
}  // namespace

void MainWindow::buildMenu()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Menu"));
    menu->setObjectName(QStringLiteral("Menu1"));
    // Adds, names and connects one entry of "&Menu", and returns the action so the caller can
    // store it or give it a shortcut.
    auto item = [&](const char* name, const QString& text, void (MainWindow::*command)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    resetAction = item("Azzera1", QStringLiteral("Azzera"), &MainWindow::resetGame);
    // Ctrl+N sits on the menu entry itself, unlike the keys made in buildKeys.
    resetAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    menu->addSeparator();
    importAction = item("Importbubles2", QStringLiteral("Importa boules"), &MainWindow::importSpins);
    saveSpinsAction = item("SaveBubles1", QStringLiteral("Salva boules"), &MainWindow::saveSpins);
    menu->addSeparator();
    aboutAction = item("Info1", QStringLiteral("About"), &MainWindow::showAbout);
    menu->addSeparator();
    // Connected to close(), so leaving through the menu passes through closeEvent and its question
    // about running work.
    exitAction = menu->addAction(QStringLiteral("Exit"));
    exitAction->setObjectName(QStringLiteral("Exit1"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
}

// The program's own tools, in a menu of its own beside "&Menu", which stays as it is.
void MainWindow::buildAnalysisMenu()
{
    // Each entry opens its window through the matching open* slot, which keeps at most one of
    // each.
    analysisMenu = menuBar()->addMenu(QStringLiteral("&Analisi"));
    analysisMenu->setObjectName(QStringLiteral("Analisi1"));
    simulationAction = analysisMenu->addAction(QStringLiteral("Simulazione di molte partite\u2026"));
    simulationAction->setObjectName(QStringLiteral("Simulazione1"));
    connect(simulationAction, &QAction::triggered, this, &MainWindow::openSimulation);
    comparisonAction = analysisMenu->addAction(QStringLiteral("Confronto delle impostazioni\u2026"));
    comparisonAction->setObjectName(QStringLiteral("Confronto1"));
    connect(comparisonAction, &QAction::triggered, this, &MainWindow::openComparison);
    balanceChartAction = analysisMenu->addAction(QStringLiteral("Grafico della cassa"));
    balanceChartAction->setObjectName(QStringLiteral("GraficoCassa1"));
    connect(balanceChartAction, &QAction::triggered, this, &MainWindow::openBalanceChart);
    tableAction = analysisMenu->addAction(QStringLiteral("Tavolo\u2026"));
    tableAction->setObjectName(QStringLiteral("Tavolo1"));
    connect(tableAction, &QAction::triggered, this, &MainWindow::openTable);
    permanenceAction = analysisMenu->addAction(QStringLiteral("Analisi della permanenza\u2026"));
    permanenceAction->setObjectName(QStringLiteral("Permanenza1"));
    connect(permanenceAction, &QAction::triggered, this, &MainWindow::openPermanence);
    bankrollAction = analysisMenu->addAction(QStringLiteral("Sessioni e capitale\u2026"));
    bankrollAction->setObjectName(QStringLiteral("SessioniCapitale1"));
    connect(bankrollAction, &QAction::triggered, this, &MainWindow::openBankroll);
}

// Beside "&Analisi"; "&Menu" keeps only the entries it was given.
void MainWindow::buildHelpMenu()
{
    // F1 for the guide is set on this action, so the menu shows it.
    helpMenu = menuBar()->addMenu(QStringLiteral("A&iuto"));
    helpMenu->setObjectName(QStringLiteral("Aiuto1"));
    guideAction = helpMenu->addAction(QStringLiteral("Guida di Quintaro"));
    guideAction->setObjectName(QStringLiteral("Guida1"));
    guideAction->setShortcut(QKeySequence(Qt::Key_F1));
    connect(guideAction, &QAction::triggered, this, &MainWindow::openGuide);
}

// The usual keys of the commands, as window shortcuts rather than on the menu's
// entries, so that "&Menu" shows what it always showed. Ctrl+Z in an edit field
// stays the field's own undo: the field takes it first.
void MainWindow::buildKeys()
{
    // One row per key: its object name, its sequence, and the slot it triggers.
    const struct {
        const char* name;
        QKeySequence key;
        void (MainWindow::*command)();
    } keys[] = {
        {"keyAnnulla", QKeySequence(Qt::CTRL | Qt::Key_Z), &MainWindow::undoSpin},
        {"keyImporta", QKeySequence(Qt::CTRL | Qt::Key_O), &MainWindow::importSpins},
        {"keySalva", QKeySequence(Qt::CTRL | Qt::Key_S), &MainWindow::saveSpins},
    };
    for (const auto& k : keys) {
        // Parented to the window, so each key works anywhere in it while an inner widget does not
        // use the key first.
        auto* shortcut = new QShortcut(k.key, this);
        shortcut->setObjectName(QLatin1String(k.name));
        connect(shortcut, &QShortcut::activated, this, k.command);
    }
}

// Every control says what it is, in the guide's words; each caption of the
// statistics says what its value says.
void MainWindow::addToolTips()
{
    // A key matching a FittedLabel gets setExplanation, and any other widget with that name gets a
    // tooltip. Keys with no matching child are skipped.
    for (const QString& key : helpKeys()) {
        if (auto* figure = findChild<FittedLabel*>(key))
            figure->setExplanation(helpText(key));
        else if (auto* widget = findChild<QWidget*>(key))
            widget->setToolTip(helpText(key));
    }
    const QString pad = helpText(QStringLiteral("numero"));
    // Pad buttons SpeedButton1 to SpeedButton37 all share the "numero" text. Each must exist,
    // since findChild's result is used without a check.
    for (int index = 1; index <= 37; ++index)
        findChild<QWidget*>(QStringLiteral("SpeedButton%1").arg(index))->setToolTip(pad);
    // Pairs each caption with the help key of the value beside it. For example, "Label15" takes
    // helpText("txtStopWin").
    const std::pair<const char*, const char*> captions[] = {
        {"txtBoules", "lblBoules"},     {"txtCassa", "lblCassa"},       {"Label9", "lblPerditaParziale"},
        {"txtMaxCassa", "lblMaxCassa"}, {"txtMinCassa", "lblMinCassa"}, {"Label10", "lblMaxPuntata"},
        {"Label15", "txtStopWin"},      {"Label16", "txtStoploss"},     {"Label17", "txtMaxPuntata"},
    };
    for (const auto& [captionName, valueName] : captions)
        findChild<QWidget*>(QLatin1String(captionName))->setToolTip(helpText(QLatin1String(valueName)));
}

QFrame* MainWindow::buildEntryPanel(QWidget* client)
{
    // Given no geometry, since the columns layout places it.
    entryPanel = panel(client, "Panel3", {});
    entryPanel->setFixedWidth(kLeftWidth);
    label(entryPanel, "Label1", QStringLiteral("Inserimento permanenza"), {1, 6, kLeftWidth - 2, 30}, Qt::AlignCenter)
        ->setFont(windowFont(24, true));

    buildAutomaticPanel(entryPanel);
    buildManualPanel(entryPanel);

    redCaption = caption(entryPanel, "lblSSx", QStringLiteral("Rosso"), {358, 41}, 11);
    blackCaption = caption(entryPanel, "lblDDx", QStringLiteral("Nero"), {0, 41}, 11);
    // Puts the caption's right edge at x 458 whatever its measured width. A 40-pixel caption lands
    // at x 418.
    blackCaption->move(458 - blackCaption->width(), 41);

    historyList = new HistoryView(entryPanel);
    historyList->setObjectName(QStringLiteral("lstEstratti"));
    historyList->setGeometry(350, 57, 126, 553);
    // With uniform sizes the view measures only one row, which the fixed-height delegate makes
    // exact.
    historyList->setUniformItemSizes(true);
    historyList->setItemDelegate(new FixedRowDelegate(historyList));
    historyList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    historyList->setTextElideMode(Qt::ElideNone);
    // Built here, after the constructor's initializer list has made controller_, so history() is
    // ready.
    history_ = std::make_unique<HistoryModel>(controller_->history());
    historyList->setModel(history_.get());

    undoButton = buttonAt(entryPanel, "cmdAnnulla", QStringLiteral("Annulla"), {356, 615, 113, 41});
    connect(undoButton, &QPushButton::clicked, this, &MainWindow::undoSpin);
    return entryPanel;
}

void MainWindow::buildAutomaticPanel(QFrame* parent)
{
    // Geometry relative to entryPanel; the manual panel sits 168 pixels to its right.
    automaticPanel = panel(parent, "Panel6", {8, 41, 161, 625});
    titleBar(automaticPanel, "Label2", QStringLiteral("Automatico"), 0);

    importButton = buttonAt(automaticPanel, "cmdImporta", QStringLiteral("Importa"), {32, 40, 89, 33});
    connect(importButton, &QPushButton::clicked, this, &MainWindow::importSpins);
    randomButton = buttonAt(automaticPanel, "cmdRandom", QStringLiteral("Random"), {32, 80, 89, 33});
    // "Random" does one controller step, the same one a timer tick does.
    connect(randomButton, &QPushButton::clicked, this, &MainWindow::playNextSpin);

    caption(automaticPanel, "Label3", QStringLiteral("Velocità"), {43, 121});
    caption(automaticPanel, "Label4", QStringLiteral("Max"), {9, 148});
    caption(automaticPanel, "Label5", QStringLiteral("Min"), {9, 492});

    speedBar = new QScrollBar(Qt::Vertical, automaticPanel);
    speedBar->setObjectName(QStringLiteral("sb"));
    speedBar->setGeometry(56, 153, 41, 360);
    // The range is a period in milliseconds. The starting value 1000 matches the interval the
    // constructor gives the timer.
    speedBar->setRange(1, 2500);
    speedBar->setSingleStep(10);
    speedBar->setPageStep(100);
    speedBar->setValue(1000);
    // Strong focus lets Tab reach it and the arrow keys move it 10 ms a step.
    speedBar->setFocusPolicy(Qt::StrongFocus);
    connect(speedBar, &QScrollBar::valueChanged, this, &MainWindow::setAutoPlaySpeed);

    startButton = buttonAt(automaticPanel, "cmdSimula", QStringLiteral("Start"), {32, 521, 89, 41});
    connect(startButton, &QPushButton::clicked, this, &MainWindow::startAutoPlay);
    stopButton = buttonAt(automaticPanel, "cmdStop", QStringLiteral("Stop"), {32, 569, 89, 41});
    // Wired to stopAutoPlay, the GameView method the controller also calls.
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::stopAutoPlay);
}

void MainWindow::buildManualPanel(QFrame* parent)
{
    manualPanel = panel(parent, "Panel5", {176, 41, 161, 625});
    titleBar(manualPanel, "Label6", QStringLiteral("Manuale"), 0);

    // Return in the field and the "Enter" button both play its text, then clear it and focus it
    // again.
    manualField = field(manualPanel, "txtEstratto", {24, 56, 49, 30});
    connect(manualField, &QLineEdit::returnPressed, this, &MainWindow::enterManualSpin);
    manualButton = buttonAt(manualPanel, "cmdMan", QStringLiteral("Enter"), {80, 56, 65, 35});
    connect(manualButton, &QPushButton::clicked, this, &MainWindow::enterManualSpin);

    // Every pad press goes through playNumber, like the table window's numbers.
    numberPad = new NumberPad(manualPanel);
    connect(numberPad, &NumberPad::numberPressed, this, &MainWindow::playNumber);
}

QFrame* MainWindow::buildGamePanel(QWidget* client)
{
    // No geometry; it takes the columns layout's stretch of 1.
    gamePanel = panel(client, "Panel2", {});
    buildAttackPanel(panel(gamePanel, "Panel1", {10, 8, 407, 241}));
    buildStatisticsPanel(panel(gamePanel, "Panel9", {10, 256, 407, 233}));
    buildParametersPanel(panel(gamePanel, "Panel8", {9, 496, 408, 185}));
    return gamePanel;
}

void MainWindow::buildAttackPanel(QFrame* parent)
{
    // Spans the parent's width less a pixel each side: 407 gives 405.
    label(parent, "Label7", QStringLiteral("Gestione attacco sul pieno"), {1, 4, parent->width() - 2, 26},
          Qt::AlignHCenter | Qt::AlignTop);

    // White box holding the numbers to bet, read by the player before each stake.
    QFrame* betBox = whiteBox(parent, "Panel21", {8, 32, 393, 97});
    titleBar(betBox, "Label8", QStringLiteral("Numeri da puntare"), 21);
    // One line from the top centre; a list too long for it is drawn smaller, then on
    // two lines: the player must read every number to bet.
    betListLabel = figureLabel(betBox, "lblDaGiocare", {8, 32, 377, 59}, Qt::AlignHCenter | Qt::AlignTop, 53,
                               kReadableBetList, true);

    QFrame* stakeBox = whiteBox(parent, "pnlZero", {112, 136, 177, 97});
    titleBar(stakeBox, "Label12", QStringLiteral("Pezzi da puntare"), 21);
    // A 40-pixel figure centred in a 116 by 45 box, single line.
    stakeLabel = figureLabel(stakeBox, "lblPuntata", {32, 38, 116, 45}, Qt::AlignCenter, 40, kReadableStake, false);

    // The folder back-test has no visible control.
    backtestFiles = new QListWidget(parent);
    backtestFiles->setObjectName(QStringLiteral("flb"));
    backtestFiles->setGeometry(8, 136, 97, 97);
    backtestFiles->hide();
    // Placed and wired but hidden, so only a click made from code runs the back-test.
    folderBacktestButton = buttonAt(parent, "Button3", QStringLiteral("Button3"), {300, 160, 75, 25});
    folderBacktestButton->hide();
    connect(folderBacktestButton, &QPushButton::clicked, this, &MainWindow::runFolderBacktest);
}

void MainWindow::buildStatisticsPanel(QFrame* parent)
{
    titleBar(parent, "Label13", QStringLiteral("Statistiche"), 21);

    // Value points at the member to fill, so the loop both builds each row and stores its label.
    struct Row {
        const char* captionName;
        const char* text;
        FittedLabel** value;
        const char* valueName;
    };
    const Row rows[] = {
        {"txtBoules", "Boules", &spinCountLabel, "lblBoules"},
        {"txtCassa", "Cassa", &cassaLabel, "lblCassa"},
        {"Label9", "Perdita parziale", &partialLossLabel, "lblPerditaParziale"},
        {"txtMaxCassa", "Max Cassa", &highestCassaLabel, "lblMaxCassa"},
        {"txtMinCassa", "Max scoperto", &lowestCassaLabel, "lblMinCassa"},
        {"Label10", "Max puntata", &highestStakeLabel, "lblMaxPuntata"},
    };
    // One top per row; each value sits 2 pixels below its caption.
    const int tops[] = {32, 56, 80, 107, 134, 158};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        QLabel* captionLabel = label(parent, rows[i].captionName, QString::fromUtf8(rows[i].text),
                                     {8, tops[i], 190, 24}, Qt::AlignRight | Qt::AlignTop);
        FittedLabel* value = figureLabel(parent, rows[i].valueName, {208, tops[i] + 2, 190, 22},
                                         Qt::AlignLeft | Qt::AlignTop, 16, kReadableStatistic, false);
        // Shows 0 until the first showFigures call.
        value->setFigure(QStringLiteral("0"));
        *rows[i].value = value;
        // The row is found by comparing member addresses, so reordering rows leaves
        // partialLossCaption right.
        if (rows[i].value == &partialLossLabel) partialLossCaption = captionLabel;
    }

    turboFileButton = buttonAt(parent, "Button2", QStringLiteral("Turbo files"), {14, 185, 187, 41});
    connect(turboFileButton, &QPushButton::clicked, this, &MainWindow::turboFile);
    turboRandomButton = buttonAt(parent, "Button1", QStringLiteral("Turbo 50.000 boules"), {206, 185, 187, 41});
    connect(turboRandomButton, &QPushButton::clicked, this, &MainWindow::turboRandom);
}

void MainWindow::buildParametersPanel(QFrame* parent)
{
    titleBar(parent, "Label14", QStringLiteral("Parametri"), 21);

    caption(parent, "Label15", QStringLiteral("Stopwin"), {8, 40});
    caption(parent, "Label16", QStringLiteral("Stoploss"), {8, 80});
    caption(parent, "Label17", QStringLiteral("Max puntata"), {8, 120});

    stopWinField = field(parent, "txtStopWin", {126, 38, 62, 30});
    stopLossField = field(parent, "txtStoploss", {126, 78, 62, 30});
    stakeCapField = field(parent, "txtMaxPuntata", {126, 118, 62, 30});
    connect(stopWinField, &QLineEdit::returnPressed, this, &MainWindow::confirmStopWin);
    connect(stopLossField, &QLineEdit::returnPressed, this, &MainWindow::confirmStopLoss);
    connect(stakeCapField, &QLineEdit::returnPressed, this, &MainWindow::confirmStakeCap);

    // One 20-pixel icon shared by all three confirm buttons.
    const QIcon tick = tickIcon(20);
    // The tick alone says nothing to a screen reader: each button is named for what it confirms.
    auto confirmButton = [&](const char* name, const QString& spoken, int top) {
        // Empty text, so the button shows only the tick.
        QPushButton* pressed = buttonAt(parent, name, QString(), {190, top, 31, 32});
        pressed->setIcon(tick);
        pressed->setIconSize(QSize(20, 20));
        pressed->setAccessibleName(spoken);
        return pressed;
    };
    stopWinConfirm = confirmButton("cmdSW", QStringLiteral("Conferma Stopwin"), 37);
    stopLossConfirm = confirmButton("cmdSL", QStringLiteral("Conferma Stoploss"), 77);
    stakeCapConfirm = confirmButton("cmdMaxPuntata", QStringLiteral("Conferma Max puntata"), 117);
    connect(stopWinConfirm, &QPushButton::clicked, this, &MainWindow::confirmStopWin);
    connect(stopLossConfirm, &QPushButton::clicked, this, &MainWindow::confirmStopLoss);
    connect(stakeCapConfirm, &QPushButton::clicked, this, &MainWindow::confirmStakeCap);

    riskGroup = new QGroupBox(QStringLiteral("Rischio:"), parent);
    riskGroup->setObjectName(QStringLiteral("rg"));
    riskGroup->setGeometry(240, 32, 153, 121);
    riskButtons = new QButtonGroup(riskGroup);
    const char* items[] = {"Alto", "Basso"};
    // Ids follow the items array: 0 for Alto at y 32, 1 for Basso at y 80.
    for (int i = 0; i < 2; ++i) {
        auto* item = new QRadioButton(QLatin1String(items[i]), riskGroup);
        item->setObjectName(QStringLiteral("rg") + QLatin1String(items[i]));
        item->setGeometry(10, 32 + 48 * i, 135, 26);
        riskButtons->addButton(item, i);
    }
    // Tab stops at the chosen item only; the arrow keys move between the two.
    connect(riskButtons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // Only the checked button keeps strong focus; the other takes focus by click only.
        riskButtons->button(id)->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    });
    // Emits idToggled, which gives "Basso" strong focus. "Alto" never toggled here, so its focus
    // policy is set just below.
    riskButtons->button(1)->setChecked(true);
    riskButtons->button(0)->setFocusPolicy(Qt::ClickFocus);
    // idClicked fires only on a user click, not on setChecked, so the start-up risk goes to the
    // controller through the constructor instead.
    connect(riskButtons, &QButtonGroup::idClicked, this, &MainWindow::chooseRisk);

    stopAtBetBox = new QCheckBox(QStringLiteral("Ferma la simulazione al momento della puntata"), parent);
    stopAtBetBox->setObjectName(QStringLiteral("chkFerma"));
    // Tall enough for the descenders of its 19-pixel caption.
    stopAtBetBox->setGeometry(2, 160, 404, 22);
    // Starts ticked, so stopAtBetTicked returns true until the user clears it.
    stopAtBetBox->setChecked(true);
}

QFrame* MainWindow::buildContactStrip(QWidget* client)
{
    contactStrip = new QFrame(client);
    contactStrip->setObjectName(QStringLiteral("Panel10"));
    // Sunken 2-pixel panel spanning the full width below both columns.
    contactStrip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    contactStrip->setLineWidth(2);
    contactStrip->setFixedHeight(kStripHeight);
    caption(contactStrip, "Label18", QStringLiteral("per info:"), {16, 5}, 13);

    contactLink = new LinkLabel(contactAddress(), contactStrip);
    contactLink->setObjectName(QStringLiteral("Label19"));
    QFont linkFont = windowFont(13, true);
    linkFont.setUnderline(true);
    contactLink->setFont(linkFont);
    QPalette palette = contactLink->palette();
    // Blue, underlined and with a pointing cursor, so the label looks like a link.
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    contactLink->setPalette(palette);
    contactLink->setCursor(Qt::PointingHandCursor);
    contactLink->move(64, 5);
    // Sized after the font is set, so its width fits the underlined 13-pixel text.
    contactLink->adjustSize();
    connect(contactLink, &LinkLabel::clicked, this, &MainWindow::writeToContact);
    // Told by a box once, on the spin that reaches the stop; said here while it holds.
    stopNotice = new QLabel(contactStrip);
    stopNotice->setObjectName(QStringLiteral("lblAvvisoStop"));
    stopNotice->setFont(windowFont(13, true));
    QPalette red = stopNotice->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    stopNotice->setPalette(red);
    // Under the right panel, clear of the contact address.
    stopNotice->move(kLeftWidth + 8, 5);
    // Shown only by showStopNotice while a stop holds.
    stopNotice->hide();
    return contactStrip;
}

void MainWindow::buildTabOrder()
{
    // The Tab sequence. Both risk buttons are listed, but the unchecked one has click focus only,
    // so Tab passes it by.
    QWidget* order[] = {
        historyList,
        undoButton,
        manualField,
        manualButton,
        speedBar,
        startButton,
        stopButton,
        randomButton,
        importButton,
        turboRandomButton,
        turboFileButton,
        stopWinField,
        stopWinConfirm,
        stopLossField,
        stopLossConfirm,
        stopAtBetBox,
        riskButtons->button(0),
        riskButtons->button(1),
        stakeCapField,
        stakeCapConfirm,
    };
    // Chains each pair, so Tab moves from order[i-1] to order[i] all along the array.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace quintaro::ui
