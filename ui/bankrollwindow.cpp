// SPDX-License-Identifier: GPL-3.0-or-later
#include "bankrollwindow.h"

#include <QApplication>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QGraphicsLayout>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "analysis/bankrollreport.h"
#include "analysis/numbers.h"
#include "analysis/spinstream.h"
#include "guidewindow.h"
#include "helptexts.h"
#include "paths.h"
#include "reportpdf.h"
#include "windowmemory.h"
#include "messages.h"
#include "savestep.h"
#include "summaryrows.h"

namespace quintaro::ui {

using namespace analysis;

namespace {

// The most bars the games chart may show: fillGamesChart widens its bins until the range of game
// counts fits in this many.
constexpr std::size_t kGameBins = 30;
// Index of the ruined outcome in a summary's outcomes array, taken from the enum's value. The
// table's two ruin columns and the risk chart read their figures from it.
constexpr std::size_t kRuined = static_cast<std::size_t>(SessionOutcome::Rovinata);

// Every chart of the window is made here, so all of them share the Italian number format, the
// tight margins and the legend at the bottom. The chart has no owner until replaceChart hands it
// to a view.
QChart* italianChart(const QString& title)
{
    auto* chart = new QChart;
    // Decimal commas and thousands' dots, as in the table.
    chart->setLocale(italianNumbers());
    chart->setLocalizeNumbers(true);
    chart->setTitle(title);
    // Room for the plot in a window that fits a small screen.
    chart->setMargins(QMargins(4, 4, 4, 4));
    // The layout's own margins are cleared as well as the chart's, which leaves only the 4-pixel
    // margins set above around the plot.
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

// The view starts with an empty, untitled chart so it can be laid out and shown before any data.
// The fill functions replace that chart on each drawing.
QChartView* chartView(QWidget* parent, const char* name, const QString& accessibleName)
{
    auto* view = new QChartView(italianChart(QString()), parent);
    view->setObjectName(QLatin1String(name));
    view->setAccessibleName(accessibleName);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(300, 150);
    return view;
}

// The view takes the new chart before the old one is deleted, so it never points at a freed chart.
// Deleting the old chart also frees the series and axes that were created with it as their parent.
// Without the delete, every redraw would leave a chart behind.
void replaceChart(QChartView* view, QChart* chart)
{
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

// The axis has no owner until a caller adds it to a chart with addAxis.
QValueAxis* valueAxis(const QString& title, const QString& format)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(format);
    return axis;
}

// The series joins the chart before it is attached to the axes. Every caller adds both axes with
// addAxis before calling this.
void attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y)
{
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// Money is shown with one decimal, as in the table's final-bankroll column.
QString money(double value) { return decimalText(value, 1); }

// The table's base column count. It matches the twelve titles of columnTitles, and fillFigures
// pads every row to it before a record's three extra columns.
constexpr int kColumns = 12;

// The order of these titles must match the order in which fillFigures appends a row's cells.
// Capitale is column 0, and report() skips it when it names the other columns.
QStringList columnTitles()
{
    return {QStringLiteral("Capitale"),
            QStringLiteral("Rovinate"),
            QStringLiteral("Rovinate 95 %"),
            QStringLiteral("Obiettivo"),
            QStringLiteral("Limite"),
            QStringLiteral("Partite media"),
            QStringLiteral("Partite mediana / p90 / p99 / max"),
            QStringLiteral("Boules media"),
            QStringLiteral("Capitale finale (95 %)"),
            QStringLiteral("Capitale minimo mediana / p90 / p99 / peggiore"),
            QStringLiteral("Pezzi puntati"),
            QStringLiteral("Risultato per pezzo (95 %)")};
}

}  // namespace

// The order of steps matters. The widgets are built first, then filled from the game's settings.
// setRunning sets which controls are enabled, and the three charts are drawn empty because there
// is no result yet. Only after that are the remembered session inputs restored. WA_DeleteOnClose
// deletes the window when it is closed, and the destructor then drops any run still going.
BankrollWindow::BankrollWindow(const GameSettings& settings, QWidget* parent) : QWidget(parent, Qt::Window), run_(this)
{
    setObjectName(QStringLiteral("frmSessioni"));
    setWindowTitle(QStringLiteral("Sessioni e capitale"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    fields.fill(settings);
    setRunning(false);
    fillRiskChart();
    fillGamesChart();
    fillSessionChart();
    addGuideKey(this, QStringLiteral("sessioni"));
    // The game's settings are the game's; the sessions' own inputs are as the last run left them.
    WindowMemory::keepInputs(this, QStringLiteral("sessioni"),
                             {bankrollsField, targetBox, maxGamesBox, sessionsBox, fields.spinLimit, seedField,
                              sourceBox, recordField, randomBox});
    // Called again after keepInputs, because the restored source may differ from the default one.
    // This makes the enabled state of the session-count and record widgets follow the source that
    // came back.
    showSource();
    // Inside a 1366 x 728 screen with its frame; larger on request.
    WindowMemory::keepGeometry(this, QStringLiteral("sessioni"), QSize(1300, 682));
}

// A run or replay still going is abandoned when the window goes, just as on close.
BankrollWindow::~BankrollWindow() { run_.abandon(); }

// The three groups of the top row are built first, then the charts, the results and the buttons.
// connectControls comes last because it connects widgets made by all the builders before it.
void BankrollWindow::buildControls()
{
    auto* rows = scrollingContent(this);
    rows->setSpacing(4);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);
    buildSessionGroup(top);
    buildRulesGroup(top);
    buildRunBox(top);
    buildChartsPanel(rows);
    buildResultArea(rows);
    buildButtonsRow(rows);
    connectControls();
}

void BankrollWindow::buildSessionGroup(QHBoxLayout* top)
{
    auto* sessionGroup = new QGroupBox(QStringLiteral("Sessioni"), this);
    sessionGroup->setObjectName(QStringLiteral("grpSessioni"));
    auto* sessionForm = new QFormLayout(sessionGroup);
    // The default is a range in the DA:A:PASSO form. start() passes the text to parseBankrolls,
    // which decides what the text means.
    bankrollsField = new QLineEdit(QStringLiteral("1000:10000:1000"), sessionGroup);
    bankrollsField->setObjectName(QStringLiteral("txtCapitali"));
    bankrollsField->setToolTip(QStringLiteral("Un elenco A,B,C oppure un intervallo DA:A:PASSO"));
    targetBox = numberBox(sessionGroup, "txtObiettivo", 1, INT_MAX, 1000);
    // The box's upper bound is the engine's kMaxGamesASession, narrowed to int for the spin box.
    maxGamesBox = numberBox(sessionGroup, "txtPartiteMax", 1, static_cast<int>(kMaxGamesASession), 1000);
    sessionsBox = numberBox(sessionGroup, "txtSessioni", 1, INT_MAX, 10000);
    seedField = new QLineEdit(sessionGroup);
    seedField->setObjectName(QStringLiteral("txtSeme"));
    // An empty field makes start() take a seed from the clock. start() then writes that seed into
    // this placeholder so the run can be repeated.
    seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    sessionForm->addRow(QStringLiteral("&Capitali (A,B,C o DA:A:PASSO)"), bankrollsField);
    sessionForm->addRow(QStringLiteral("&Obiettivo (guadagno)"), targetBox);
    sessionForm->addRow(QStringLiteral("&Partite al più per sessione"), maxGamesBox);
    sessionForm->addRow(QStringLiteral("Se&ssioni"), sessionsBox);
    sessionForm->addRow(QStringLiteral("Se&me"), seedField);
    // The stretch factors 3, 2 and 2 share the top row between the sessions form, the rules form
    // and the run column.
    top->addWidget(sessionGroup, 3);
}

// Where the spins come from, in the run's column: the sessions' form keeps its height, and so
// the charts theirs.
void BankrollWindow::buildSourceRows(QVBoxLayout* runBox)
{
    sourceBox = new QComboBox(this);
    sourceBox->setObjectName(QStringLiteral("cbOrigine"));
    sourceBox->setAccessibleName(QStringLiteral("Origine delle boules"));
    // The item order matters: recordChosen treats index 1 as the recorded sequence and index 0 as
    // the generator.
    sourceBox->addItems({QStringLiteral("Generatore"), QStringLiteral("Permanenza registrata")});
    recordField = new QLineEdit(this);
    recordField->setObjectName(QStringLiteral("txtPermanenzaSessioni"));
    recordField->setAccessibleName(QStringLiteral("Permanenza registrata"));
    recordField->setPlaceholderText(QStringLiteral("file di boules"));
    recordButton = layoutButton(this, "cmdSfogliaSessioni", QStringLiteral("Sfo&glia..."));
    // How many random sequences the record is compared against, from 0 to 100000. startRecord
    // passes the value on as the request's randomRecords.
    randomBox = numberBox(this, "txtCasualiSessioni", 0, 100000, 200);
    auto* sourceCaption = new QLabel(QStringLiteral("Origin&e"), this);
    sourceCaption->setBuddy(sourceBox);
    auto* randomCaption = new QLabel(QStringLiteral("Permanen&ze casuali"), this);
    randomCaption->setBuddy(randomBox);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(sourceCaption);
    sourceRow->addWidget(sourceBox, 1);
    sourceRow->addWidget(randomCaption);
    sourceRow->addWidget(randomBox);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(recordField, 1);
    fileRow->addWidget(recordButton);
    runBox->addLayout(sourceRow);
    runBox->addLayout(fileRow);
    // The tooltips come from helpText keyed by each widget's object name, so renaming a widget
    // loses its help text.
    for (QWidget* w : std::initializer_list<QWidget*>{sourceBox, recordField, recordButton, randomBox})
        w->setToolTip(helpText(w->objectName()));
}

void BankrollWindow::buildRulesGroup(QHBoxLayout* top)
{
    auto* rulesGroup = new QGroupBox(QStringLiteral("Impostazioni delle partite"), this);
    rulesGroup->setObjectName(QStringLiteral("grpImpostazioni"));
    auto* rulesForm = new QFormLayout(rulesGroup);
    // The game-rule widgets live in this group. The constructor fills them from the game's
    // settings, start() reads them into the request, and setRunning locks them during a run.
    fields = SettingsFields::build(rulesGroup);
    fields.addRows(rulesForm);
    top->addWidget(rulesGroup, 2);
}

void BankrollWindow::buildRunBox(QHBoxLayout* top)
{
    auto* runBox = new QVBoxLayout;
    runPanel.build(this);
    // No word wrap here or below: a wrapped label makes the scrolling content as tall as its
    // preferred height rather than its least one, and the window would scroll at its first size.
    runPanel.line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    runBox->addWidget(runPanel.start);
    runBox->addWidget(runPanel.cancel);
    runBox->addWidget(runPanel.bar);
    runBox->addWidget(runPanel.line);
    buildSourceRows(runBox);
    // The stretch keeps the run controls at the top of the column when the row is taller than they
    // are.
    runBox->addStretch();
    top->addLayout(runBox, 2);
}

void BankrollWindow::buildChartsPanel(QVBoxLayout* rows)
{
    // savePicture grabs this panel. The picture therefore holds the risk chart and whichever tab
    // page is showing.
    chartsPanel = new QWidget(this);
    chartsPanel->setObjectName(QStringLiteral("pnlGrafici"));
    auto* charts = new QHBoxLayout(chartsPanel);
    charts->setContentsMargins(0, 0, 0, 0);
    riskView = chartView(chartsPanel, "chvRovina", QStringLiteral("Rischio di rovina per capitale"));
    charts->addWidget(riskView, 1);
    // The tab order is relied on elsewhere. Tab 0 is the games histogram and tab 1 is the single
    // session. showDeepestSession switches to tab 1, and report() picks the chart by this index.
    tabs = new QTabWidget(chartsPanel);
    tabs->setObjectName(QStringLiteral("tabGrafici"));
    auto* gamesPage = new QWidget(tabs);
    auto* gamesRows = new QVBoxLayout(gamesPage);
    gamesRows->setContentsMargins(2, 2, 2, 2);
    gamesView = chartView(gamesPage, "chvPartite", QStringLiteral("Partite per sessione"));
    gamesRows->addWidget(gamesView);
    tabs->addTab(gamesPage, QStringLiteral("&Durata delle sessioni"));
    auto* sessionPage = new QWidget(tabs);
    auto* sessionRows = new QVBoxLayout(sessionPage);
    sessionRows->setContentsMargins(2, 2, 2, 2);
    auto* chooser = new QHBoxLayout;
    auto* sessionCaption = new QLabel(QStringLiteral("Sessio&ne"), sessionPage);
    // The range stays 1 to 1 until finished() widens it to the number of sessions played.
    sessionBox = numberBox(sessionPage, "txtSessione", 1, 1, 1);
    sessionCaption->setBuddy(sessionBox);
    deepestButton = layoutButton(sessionPage, "cmdPiuProfonda", QStringLiteral("La più pro&fonda"));
    sessionLabel = new QLabel(sessionPage);
    sessionLabel->setObjectName(QStringLiteral("lblSessione"));
    sessionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    chooser->addWidget(sessionCaption);
    chooser->addWidget(sessionBox);
    chooser->addWidget(deepestButton);
    chooser->addWidget(sessionLabel, 1);
    sessionRows->addLayout(chooser);
    sessionView = chartView(sessionPage, "chvSessione", QStringLiteral("Il capitale partita per partita"));
    sessionRows->addWidget(sessionView, 1);
    tabs->addTab(sessionPage, QStringLiteral("&Una sessione"));
    auto* side = new QVBoxLayout;
    auto* bankrollRow = new QHBoxLayout;
    auto* bankrollCaption = new QLabel(QStringLiteral("Capi&tale nei grafici"), chartsPanel);
    // clearForRun fills this box with the request's bankrolls, in order. Item i therefore matches
    // summaries_[i], result totals i and table row i.
    bankrollBox = new QComboBox(chartsPanel);
    bankrollBox->setObjectName(QStringLiteral("cbCapitale"));
    bankrollCaption->setBuddy(bankrollBox);
    bankrollRow->addWidget(bankrollCaption);
    bankrollRow->addWidget(bankrollBox, 1);
    side->addLayout(bankrollRow);
    side->addWidget(tabs, 1);
    charts->addLayout(side, 1);
    // The charts get five parts of the column's stretch, against the table's two.
    rows->addWidget(chartsPanel, 5);
}

void BankrollWindow::buildResultArea(QVBoxLayout* rows)
{
    riskLabel = new QLabel(this);
    riskLabel->setObjectName(QStringLiteral("lblRischio"));
    riskLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    riskLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(riskLabel);

    // The table starts with no rows. fillFigures sets the row count to the number of summaries and
    // adds three columns for a record run.
    figuresTable = new QTableWidget(0, kColumns, this);
    figuresTable->setObjectName(QStringLiteral("tblCifre"));
    figuresTable->setAccessibleName(QStringLiteral("Cifre per capitale"));
    figuresTable->setHorizontalHeaderLabels(columnTitles());
    figuresTable->verticalHeader()->hide();
    figuresTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    figuresTable->horizontalHeader()->setStretchLastSection(true);
    figuresTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figuresTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    figuresTable->setSelectionMode(QAbstractItemView::SingleSelection);
    figuresTable->setWordWrap(false);
    // Rows are sized from the font with 8 pixels of padding, since word wrap is off and each cell
    // holds one line.
    figuresTable->verticalHeader()->setDefaultSectionSize(figuresTable->fontMetrics().height() + 8);
    figuresTable->setMinimumHeight(90);
    rows->addWidget(figuresTable, 2);
}

void BankrollWindow::buildButtonsRow(QVBoxLayout* rows)
{
    auto* bottom = new QHBoxLayout;
    rows->addLayout(bottom);
    exportButton = layoutButton(this, "cmdEsporta", QStringLiteral("Esporta &CSV..."));
    pictureButton = layoutButton(this, "cmdSalvaImmagine", QStringLiteral("Salva &immagine PNG..."));
    reportButton = layoutButton(this, "cmdSalvaPdf", QStringLiteral("Salva rapporto P&DF..."));
    bottom->addStretch();
    bottom->addWidget(exportButton);
    bottom->addWidget(pictureButton);
    bottom->addWidget(reportButton);
}

void BankrollWindow::connectControls()
{
    connect(runPanel.start, &QPushButton::clicked, this, &BankrollWindow::start);
    connect(runPanel.cancel, &QPushButton::clicked, this, &BankrollWindow::cancel);
    connect(exportButton, &QPushButton::clicked, this, &BankrollWindow::exportSessions);
    connect(pictureButton, &QPushButton::clicked, this, &BankrollWindow::savePicture);
    connect(reportButton, &QPushButton::clicked, this, &BankrollWindow::saveReport);
    connect(recordButton, &QPushButton::clicked, this, &BankrollWindow::chooseRecord);
    connect(sourceBox, &QComboBox::currentIndexChanged, this, &BankrollWindow::showSource);
    connect(deepestButton, &QPushButton::clicked, this, &BankrollWindow::showDeepestSession);
    connect(bankrollBox, &QComboBox::currentIndexChanged, this, &BankrollWindow::selectBankroll);
    connect(sessionBox, &QSpinBox::valueChanged, this, &BankrollWindow::showSession);
    // Only the row argument of currentCellChanged is used. Picking a table row selects the same
    // place in bankrollBox, whose change signal then calls selectBankroll. A row of -1, meaning no
    // current cell, is ignored.
    connect(figuresTable, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0) bankrollBox->setCurrentIndex(row);
    });
}

// busy disables the inputs during a generator or record run. showSource runs after that loop
// because it has the last word on the session-count box and the record widgets. Cancel is also
// enabled during a replay. The export, picture, report and bankroll controls need a finished
// result. result_->sessions is read only when done is true, so result_ is never null there.
void BankrollWindow::setRunning(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{bankrollsField, targetBox, maxGamesBox, sessionsBox, seedField,
                                                      fields.stopWin, fields.stopLoss, fields.stakeCap, fields.risk,
                                                      fields.spinLimit, runPanel.start, sourceBox})
        w->setEnabled(!busy);
    showSource();
    runPanel.cancel->setEnabled(busy || replaying_);
    const bool done = !busy && result_ != nullptr;
    // Export needs either a record or sessions that were kept. The latter are present only when
    // the run's keepSessions held.
    exportButton->setEnabled(done && (record_ || !result_->sessions.empty()));
    pictureButton->setEnabled(done);
    reportButton->setEnabled(done);
    bankrollBox->setEnabled(done);
    // A record's sessions are not played again one by one: the chart of one session is the generator's.
    for (QWidget* w : std::initializer_list<QWidget*>{sessionBox, deepestButton}) w->setEnabled(done && !record_);
}

// Index 1 of sourceBox is "Permanenza registrata".
bool BankrollWindow::recordChosen() const { return sourceBox->currentIndex() == 1; }

void BankrollWindow::showSource()
{
    // Everything is off while a run goes. Otherwise the session count belongs to the generator,
    // and the file and random-count widgets belong to the record.
    const bool idle = !running();
    sessionsBox->setEnabled(idle && !recordChosen());
    for (QWidget* w : std::initializer_list<QWidget*>{recordField, recordButton, randomBox})
        w->setEnabled(idle && recordChosen());
}

void BankrollWindow::chooseRecord()
{
    // The dialog opens in the remembered folder of sequence files, and the chosen file's folder is
    // remembered for next time. Giving up changes nothing.
    if (const std::optional<QString> chosen = Messages::openFile(this, spinListFolder())) {
        recordField->setText(*chosen);
        rememberSpinListFolder(*chosen);
    }
}

// A second click during a run is ignored. A replay still going is abandoned because the new run
// needs the worker, and replaying_ is cleared so that setRunning and cancel see no replay.
void BankrollWindow::start()
{
    if (running()) return;
    if (replaying_) {
        run_.abandon();
        replaying_ = false;
    }
    BankrollRequest request;
    request.settings = fields.read();
    request.target = targetBox->value();
    request.maxGames = static_cast<std::uint64_t>(maxGamesBox->value());
    request.sessions = static_cast<std::uint64_t>(sessionsBox->value());
    // Each refusal beeps, shows the text, puts the focus back on the offending field and leaves
    // without starting anything.
    const auto refuse = [this](const QString& text, QWidget* focus) {
        QApplication::beep();
        Messages::message(this, text);
        focus->setFocus();
    };
    try {
        // parseBankrolls reports bad text by throwing std::invalid_argument. Its message is shown
        // to the user as it stands.
        request.bankrolls = parseBankrolls(bankrollsField->text().trimmed().toStdString());
    } catch (const std::invalid_argument& e) {
        refuse(QString::fromStdString(e.what()), bankrollsField);
        return;
    }
    const std::string seed = seedField->text().trimmed().toStdString();
    // The clock seed is the default. from_chars overwrites it only for a number that fills the
    // whole text. A sign, a trailing "x" or a value too large for the seed's type gives an error
    // code or an end short of the text's end, and the run is refused.
    request.seed = clockSeed();
    if (!seed.empty()) {
        const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
        if (error != std::errc() || end != seed.data() + seed.size()) {
            refuse(QStringLiteral("Il seme deve essere un numero intero da 0 a 18446744073709551615"), seedField);
            return;
        }
    } else {
        // Shown, so that the run can be repeated.
        seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio (l'ultimo: %1)").arg(request.seed));
    }
    // Sessions are kept for export only when every bankroll's sessions together stay within
    // kMaxKeptRecords. For example, 10 bankrolls of 10000 sessions make 100000 records to compare
    // with the limit.
    request.keepSessions = request.sessions * request.bankrolls.size() <= kMaxKeptRecords;
    // A record run needs a file name. Its request is the same one the generator would use, with
    // startRecord adding the random count.
    if (recordChosen()) {
        if (recordField->text().trimmed().isEmpty()) {
            refuse(QStringLiteral("Scegli un file di boules"), recordField);
            return;
        }
        startRecord(request);
        return;
    }

    // requested_ becomes the session count, which is the "of N" in showProgress.
    clearForRun(request, request.sessions, QStringLiteral("Avvio..."));
    // The first callable runs on the worker. post sends callables back to this window. The live
    // callback holds request by reference, which stays valid because it is only called inside
    // playSessions, while the worker callable and its copy of request exist. The summaries are
    // made on the worker and posted by value. Any that arrive after finished() has set result_ are
    // dropped.
    run_.run(
        [this, request](std::stop_token stop, const Worker::Post& post) {
            // The live figures are summed up on the worker, twice a second; the window drops
            // those that come after the run's end.
            const BankrollLiveCallback live = [this, &request, post](const std::vector<BankrollTotals>& totals,
                                                                     std::uint64_t) {
                std::vector<BankrollSummary> shown;
                for (std::size_t b = 0; b < totals.size(); ++b)
                    shown.push_back(summarizeBankroll(totals[b], request.bankrolls[b]));
                post([this, shown] {
                    if (running() && !result_) showLive(shown);
                });
            };
            const ProgressCallback progress = [this, post](const Progress& p) { post([this, p] { showProgress(p); }); };
            // One shared block carries the result and its summaries to the window thread.
            // finished() keeps it alive through result_.
            auto done = std::make_shared<Finished>();
            done->result = playSessions(request, std::move(stop), progress, {}, live);
            done->summaries = summarizeBankrolls(done->result);
            post([this, done] { finished(done); });
        },
        [this](const QString& message) { failed(message); });
    // Called after the run is handed to the worker, so the inputs are locked for its whole length.
    setRunning(true);
}

// Both sources start alike: the last run's figures go and the charts are drawn empty.
void BankrollWindow::clearForRun(const BankrollRequest& request, std::uint64_t requested, const QString& opening)
{
    requested_ = requested;
    request_ = request;
    result_.reset();
    record_.reset();
    summaries_.clear();
    selected_ = -1;
    bankrollBox->blockSignals(true);
    bankrollBox->clear();
    for (const std::int64_t b : request.bankrolls) bankrollBox->addItem(countText(b));
    bankrollBox->blockSignals(false);
    trace_ = {};
    fillFigures();
    fillRiskChart();
    fillGamesChart();
    fillSessionChart();
    runPanel.begin(opening);
}

void BankrollWindow::startRecord(const BankrollRequest& request)
{
    // The random count is read here, on the window thread, together with the file path, before the
    // worker starts.
    const RecordSessionsRequest asked{request, static_cast<std::uint64_t>(randomBox->value())};
    const std::filesystem::path file = toPath(recordField->text().trimmed());
    clearForRun(request, asked.randomRecords, QStringLiteral("Lettura del file..."));
    run_.run(
        [this, asked, file](std::stop_token stop, const Worker::Post& post) {
            const RecordFile read = readRecordFile(file);
            const ProgressCallback progress = [this, post](const Progress& p) {
                post([this, p] { showRecordProgress(p); });
            };
            // The record result is kept shared so finished() can hold it as record_.
            // recordAsSessions recasts it as a bankroll result, so the same summaries, table and
            // risk chart serve both sources.
            auto record = std::make_shared<RecordSessionsResult>(playRecordSessions(asked, read.spins, stop, progress));
            auto done = std::make_shared<Finished>();
            done->result = recordAsSessions(*record);
            done->summaries = summarizeBankrolls(done->result);
            done->record = std::move(record);
            post([this, done] { finished(done); });
        },
        [this](const QString& message) { failed(message); });
    setRunning(true);
}

// Here gamesDone counts random sequences done, out of requested_, which startRecord set to the
// random count.
void BankrollWindow::showRecordProgress(const Progress& p)
{
    runPanel.setProgress(p.fraction);
    QString text = QStringLiteral("%1 di %2 permanenze casuali").arg(countText(p.gamesDone), countText(requested_));
    if (const QString left = runPanel.timeLeft(p.fraction); !left.isEmpty()) text += QStringLiteral(", ") + left;
    runPanel.line->setText(text);
}

void BankrollWindow::cancel()
{
    // The first whole sessions come back as a result; a replay comes back as nothing.
    run_.cancel();
}

// Here gamesDone counts sessions. With 2500 of 10000 done, the line reads "2500 di 10000
// sessioni", with countText formatting the numbers, and the time left is added when runPanel can
// estimate it.
void BankrollWindow::showProgress(const Progress& p)
{
    runPanel.setProgress(p.fraction);
    QString text = QStringLiteral("%1 di %2 sessioni").arg(countText(p.gamesDone), countText(requested_));
    if (const QString left = runPanel.timeLeft(p.fraction); !left.isEmpty()) text += QStringLiteral(", ") + left;
    runPanel.line->setText(text);
}

// Only the table and the risk chart follow a run live. The games and session charts need result_,
// which exists only after finished().
void BankrollWindow::showLive(const std::vector<BankrollSummary>& summaries)
{
    summaries_ = summaries;
    fillFigures();
    fillRiskChart();
}

// result_ is an aliasing pointer: it points at done's result but shares ownership of the whole
// block. The summaries and record stay valid while it lives. After a cancel, the line starts with
// "Annullato" and the bar is not filled. The session box is widened with its signals blocked so no
// replay starts early. Its upper end is at least 1, so a run cancelled before any session still
// gets a valid range.
void BankrollWindow::finished(const std::shared_ptr<Finished>& done)
{
    run_.finish();
    summaries_ = std::move(done->summaries);
    result_ = std::shared_ptr<const BankrollResult>(done, &done->result);
    record_ = done->record;
    const double elapsed = runPanel.elapsed();
    QString text = record_ ? QStringLiteral("%1 boules, %2 permanenze casuali per %3 capitali in %4")
                                 .arg(countText(record_->spins), countText(record_->randomDone))
                                 .arg(result_->request.bankrolls.size())
                                 .arg(QString::fromStdString(duration(elapsed)))
                           : QStringLiteral("%1 sessioni per %2 capitali in %3")
                                 .arg(countText(result_->sessionsDone))
                                 .arg(result_->request.bankrolls.size())
                                 .arg(QString::fromStdString(duration(elapsed)));
    const bool interrupted = record_ ? record_->interrupted : result_->interrupted;
    if (interrupted) text = QStringLiteral("Annullato: ") + text;
    runPanel.line->setText(text);
    if (!interrupted) runPanel.bar->setValue(RunPanel::kSteps);
    sessionBox->blockSignals(true);
    sessionBox->setRange(1, static_cast<int>(std::max<std::uint64_t>(1, result_->sessionsDone)));
    sessionBox->blockSignals(false);
    // Enabling comes after result_ is set, because setRunning checks result_ to enable export,
    // picture and report.
    setRunning(false);
    fillFigures();
    fillRiskChart();
    // With no item current, place 0 is chosen. selectBankroll draws the games chart and replays
    // the session in the box for a generator run.
    selectBankroll(std::max(0, bankrollBox->currentIndex()));
}

// A failing replay also ends here, so replaying_ is cleared too. Whatever result_ held before the
// failure stays shown.
void BankrollWindow::failed(const QString& message)
{
    run_.finish();
    replaying_ = false;
    runPanel.line->setText(QString());
    setRunning(false);
    Messages::error(this, message);
}

// One risk line is written for each share of kRiskShares. A record run adds a note on how the
// record is played. A generator run with several bankrolls adds the paired check: a session ruined
// with one bankroll but saved with a smaller one is counted as a violation.
void BankrollWindow::fillFigures()
{
    QStringList lines;
    if (!summaries_.empty()) {
        for (const double share : kRiskShares) lines << QString::fromStdString(riskLine(summaries_, share));
        if (record_)
            lines << QStringLiteral(
                "Ogni capitale gioca la stessa permanenza dall'inizio: un capitale più grande può giocare meno "
                "sessioni, più lunghe; la sessione interrotta dalla fine della permanenza non entra nelle quote.");
        else if (result_ && result_->request.bankrolls.size() > 1)
            lines << (result_->pairedViolations == 0
                          ? QStringLiteral("Stesse sessioni per ogni capitale: nessuna rovinata con un capitale e "
                                           "salva con uno più piccolo.")
                          : QStringLiteral("Attenzione: %1 sessioni rovinate con un capitale e salve con uno più "
                                           "piccolo.")
                                .arg(result_->pairedViolations));
    }
    riskLabel->setText(lines.join(QLatin1Char('\n')));
    // On a record, how many sessions each bankroll played, the one cut by the record's end and the
    // record's place among the random records.
    figuresTable->setColumnCount(record_ ? kColumns + 3 : kColumns);
    if (record_)
        figuresTable->setHorizontalHeaderLabels(columnTitles()
                                                << QStringLiteral("Sessioni") << QStringLiteral("Interrotta")
                                                << QStringLiteral("Tra le casuali"));
    figuresTable->setRowCount(static_cast<int>(summaries_.size()));
    for (std::size_t i = 0; i < summaries_.size(); ++i) {
        const BankrollSummary& s = summaries_[i];
        QStringList cells{countText(s.bankroll)};
        // A bankroll with no sessions shows only its bankroll, with dashes in the other base
        // columns. The games, spins and money figures are read only when sessions exist.
        if (s.sessions > 0) {
            const ShareFigure& ruin = s.outcomes[kRuined];
            // The four figures are shown as "median / p90 / p99 / max" of the session lengths in
            // games.
            const auto counts = [](const SpinFigures& f) {
                return QStringLiteral("%1 / %2 / %3 / %4")
                    .arg(countText(f.median), countText(f.p90), countText(f.p99), countText(f.max));
            };
            cells << percentText(ruin.share, 2) << intervalText(ruin.low, ruin.high, 2, true)
                  << percentText(s.outcomes[static_cast<std::size_t>(SessionOutcome::Obiettivo)].share, 2)
                  << percentText(s.outcomes[static_cast<std::size_t>(SessionOutcome::Limite)].share, 2)
                  << decimalText(s.games->mean, 1) << counts(*s.games) << decimalText(s.spins->mean, 0)
                  << money(s.finalMoney->value) + QStringLiteral(" (") +
                         intervalText(s.finalMoney->low, s.finalMoney->high, 1, false) + QStringLiteral(")")
                  << QStringLiteral("%1 / %2 / %3 / %4")
                         .arg(countText(s.lowestMoney->median), countText(s.lowestMoney->p90),
                              countText(s.lowestMoney->p99), countText(s.lowestMoney->worst))
                  << countText(static_cast<long long>(s.chipsStaked));
            // A missing result per chip is shown as "-". When present, it is followed by its 95 %
            // interval and the exact value for comparison.
            cells << (s.resultPerChip ? percentText(s.resultPerChip->value, 3) + QStringLiteral(" (") +
                                            intervalText(s.resultPerChip->low, s.resultPerChip->high, 3, true) +
                                            QStringLiteral("; esatto ") + percentText(Summary::kExactResultPerChip, 3) +
                                            QStringLiteral(")")
                                      : QStringLiteral("-"));
        }
        while (cells.size() < kColumns) cells << QStringLiteral("-");
        // The padding above keeps the three record cells in columns 12 to 14 even for a bankroll
        // without sessions. The record's bankrolls are read by the same index i as the summaries.
        if (record_) {
            const RecordBankroll& b = record_->bankrolls[i];
            cells << countText(static_cast<long long>(b.play.totals.sessions()))
                  << (b.play.unfinished ? countText(b.play.unfinished->spins) + QStringLiteral(" boules")
                                        : QStringLiteral("no"))
                  << QString::fromStdString(recordRankWords(b.random));
        }
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The last base column and the row's last cell are left-aligned, and every other cell
            // is right-aligned. On a record row of 15 cells, columns 11 and 14 are on the left.
            item->setTextAlignment(c == kColumns - 1 || c == cells.size() - 1 ? Qt::AlignLeft | Qt::AlignVCenter
                                                                              : Qt::AlignRight | Qt::AlignVCenter);
            figuresTable->setItem(static_cast<int>(i), c, item);
        }
    }
}

// A whole new chart is built on each call and swapped in by replaceChart. Shares become
// percentages. top follows the highest upper bound, so the y axis holds the entire 95 % band.
void BankrollWindow::fillRiskChart()
{
    QChart* chart = italianChart(
        record_ ? QStringLiteral("Rovinate per capitale: la permanenza, il suo intervallo al 95 % e le casuali")
                : QStringLiteral("Rischio di rovina per capitale, con l'intervallo al 95 %"));
    auto* line = new QLineSeries(chart);
    line->setName(record_ ? QStringLiteral("permanenza") : QStringLiteral("rovinate"));
    auto* low = new QLineSeries(chart);
    auto* high = new QLineSeries(chart);
    double top = 0;
    for (const BankrollSummary& s : summaries_) {
        if (s.sessions == 0) continue;
        const ShareFigure& f = s.outcomes[kRuined];
        const auto b = static_cast<double>(s.bankroll);
        line->append(b, 100 * f.share);
        low->append(b, 100 * f.low);
        high->append(b, 100 * f.high);
        top = std::max(top, 100 * f.high);
    }
    // The area takes the upper line first and the lower one second. Those two lines are only its
    // edges and are not added to the chart themselves.
    auto* band = new QAreaSeries(high, low);
    band->setName(QStringLiteral("intervallo al 95 %"));
    band->setColor(QColor(70, 130, 180, 70));
    band->setBorderColor(QColor(70, 130, 180, 120));
    auto* x = valueAxis(QStringLiteral("Capitale"), QStringLiteral("%.0f"));
    auto* y = valueAxis(QStringLiteral("Rovinate (%)"), QStringLiteral("%.1f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    attach(chart, band, x, y);
    if (record_) {
        // The random records' 5th to 95th percentile of the share ruined, beside the record's curve.
        auto* randomLow = new QLineSeries(chart);
        auto* randomHigh = new QLineSeries(chart);
        auto* randomMiddle = new QLineSeries(chart);
        randomMiddle->setName(QStringLiteral("mediana casuali"));
        for (const RecordBankroll& b : record_->bankrolls) {
            // Bankrolls without a 5th percentile, such as those with no random sequences, are
            // skipped. For the rest, the 95th percentile and the median are read as present too.
            const std::optional<double> low5 = randomShareQuantile(b.random, 0.05);
            if (!low5) continue;
            const auto at = static_cast<double>(b.bankroll);
            randomLow->append(at, 100 * *low5);
            randomHigh->append(at, 100 * *randomShareQuantile(b.random, 0.95));
            randomMiddle->append(at, 100 * *randomShareQuantile(b.random, 0.5));
            top = std::max(top, 100 * *randomShareQuantile(b.random, 0.95));
        }
        auto* randomBand = new QAreaSeries(randomHigh, randomLow);
        randomBand->setName(QStringLiteral("casuali, 5°-95° percentile"));
        randomBand->setColor(QColor(230, 140, 40, 60));
        randomBand->setBorderColor(QColor(230, 140, 40, 140));
        QPen middlePen(QColor(200, 110, 20));
        middlePen.setStyle(Qt::DotLine);
        middlePen.setWidth(2);
        randomMiddle->setPen(middlePen);
        // The series are attached in drawing order, with the bands first and the record or ruined
        // line last, so the line sits on top.
        attach(chart, randomBand, x, y);
        attach(chart, randomMiddle, x, y);
    }
    attach(chart, line, x, y);
    line->setPointsVisible(true);
    const std::vector<std::int64_t>& listed = request_.bankrolls;
    if (!listed.empty()) {
        const double from = static_cast<double>(listed.front()), to = static_cast<double>(listed.back());
        // The margin is 3 % of the span between the first and last listed bankrolls, with a span
        // of at least 1. For 1000 and 10000 it is 270, giving 730 to 10270 before nice numbers,
        // and the lower end is never below 0.
        const double margin = std::max(1.0, to - from) * 0.03;
        x->setRange(std::max(0.0, from - margin), to + margin);
        x->applyNiceNumbers();
    }
    // The y range is at least 0 to 1 and otherwise 8 % above top. A top of 40 % gives 43.2 before
    // nice numbers.
    y->setRange(0, std::max(1.0, top * 1.08));
    y->applyNiceNumbers();
    // The risks the table names a bankroll for, as level lines.
    for (const double share : kRiskShares) {
        // A level line is drawn only when its share fits under the nice maximum, and only when
        // bankrolls are listed. Each line spans the final x range and stays out of the legend.
        if (listed.empty() || 100 * share > y->max()) continue;
        auto* level = new QLineSeries(chart);
        level->setName(QStringLiteral("%1 %").arg(100 * share, 0, 'f', 0));
        QPen dashed(QColor(120, 120, 120));
        dashed.setStyle(Qt::DashLine);
        level->setPen(dashed);
        level->append(x->min(), 100 * share);
        level->append(x->max(), 100 * share);
        attach(chart, level, x, y);
        chart->legend()->markers(level).front()->setVisible(false);
    }
    replaceChart(riskView, chart);
}

// The histogram is drawn only for a selected bankroll of a finished result. Game counts are binned
// by (games - 1) / width, so bin k covers k·width+1 to (k+1)·width.
void BankrollWindow::fillGamesChart()
{
    const BankrollTotals* totals =
        result_ && selected_ >= 0 ? &result_->totals[static_cast<std::size_t>(selected_)] : nullptr;
    QString title = QStringLiteral("Partite per sessione");
    if (totals)
        title +=
            QStringLiteral(", capitale ") + countText(result_->request.bankrolls[static_cast<std::size_t>(selected_)]);
    QChart* chart = italianChart(title);
    chart->legend()->hide();
    auto* bars = new QBarSeries(chart);
    auto* set = new QBarSet(QStringLiteral("sessioni"));
    QStringList categories;
    if (totals && !totals->games.empty()) {
        const std::int64_t lowest = totals->games.lowest(), highest = totals->games.highest();
        // The width is the one roundStep picks for which the bins from lowest to highest number at
        // most kGameBins. From 1 to 1000 games, width 50 gives 999/50 - 0 + 1 = 20 bins, but width
        // 20 would give 50.
        const std::int64_t width = roundStep([&](std::int64_t w) {
            return (highest - 1) / w - (lowest - 1) / w + 1 <= static_cast<std::int64_t>(kGameBins);
        });
        const std::int64_t first = (lowest - 1) / width;
        const auto used = static_cast<std::size_t>((highest - 1) / width - first + 1);
        std::vector<std::uint64_t> counts(used);
        for (const auto& [games, count] : totals->games.entries())
            counts[static_cast<std::size_t>((games - 1) / width - first)] += count;
        for (std::size_t i = 0; i < used; ++i) {
            // Labels follow the bins. With width 50, the first bin reads "1-50" and the next
            // "51-100". A width of 1 shows each count alone.
            const std::int64_t from = (first + static_cast<std::int64_t>(i)) * width + 1, to = from + width - 1;
            categories << (width == 1 ? QString::number(from) : QStringLiteral("%1-%2").arg(from).arg(to));
            *set << static_cast<double>(counts[i]);
        }
    }
    bars->append(set);
    chart->addSeries(bars);
    auto* x = new QBarCategoryAxis;
    // With no data the axis gets one "-" category, so it is never empty. Labels are slanted when
    // there are more than 12 bars.
    x->append(categories.isEmpty() ? QStringList{QStringLiteral("-")} : categories);
    x->setTitleText(QStringLiteral("Partite giocate nella sessione"));
    x->setLabelsAngle(categories.size() > 12 ? -60 : 0);
    auto* y = valueAxis(QStringLiteral("Sessioni"), QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    // The y range reaches 5 % above the tallest bar, and at least to 1.05 for an empty set.
    double most = 1;
    for (int i = 0; i < set->count(); ++i) most = std::max(most, set->at(i));
    y->setRange(0, most * 1.05);
    y->applyNiceNumbers();
    replaceChart(gamesView, chart);
}

void BankrollWindow::fillSessionChart()
{
    // The chart is filled only for a selected bankroll of a finished result whose replay brought
    // back a trace. Otherwise the axes stay bare and the label is cleared.
    const bool shown = result_ && selected_ >= 0 && !trace_.moneyAfterGame.empty();
    const std::int64_t bankroll = shown ? result_->request.bankrolls[static_cast<std::size_t>(selected_)] : 0;
    QChart* chart = italianChart(QString());
    auto* line = new QLineSeries(chart);
    line->setName(QStringLiteral("capitale dopo la partita"));
    auto* start = new QLineSeries(chart);
    start->setName(QStringLiteral("capitale iniziale"));
    auto* goal = new QLineSeries(chart);
    goal->setName(QStringLiteral("obiettivo"));
    auto* x = valueAxis(QStringLiteral("Partita"), QStringLiteral("%.0f"));
    auto* y = valueAxis(QStringLiteral("Capitale"), QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    if (shown) {
        // The goal line sits at the bankroll plus the target. For a bankroll of 1000 and a target
        // of 1000 it is drawn at 2000.
        const std::int64_t target = bankroll + result_->request.target;
        // The line starts at game 0 with the starting bankroll, so game g's point is the money
        // after that game.
        line->append(0, static_cast<double>(bankroll));
        // The y axis always starts at 0 and reaches at least the goal, rising with the highest
        // money reached. The range ends 5 % above that.
        std::int64_t lowest = 0, highest = target;
        for (std::size_t g = 0; g < trace_.moneyAfterGame.size(); ++g) {
            line->append(static_cast<double>(g + 1), static_cast<double>(trace_.moneyAfterGame[g]));
            highest = std::max(highest, trace_.moneyAfterGame[g]);
        }
        const auto games = static_cast<double>(trace_.moneyAfterGame.size());
        start->append(0, static_cast<double>(bankroll));
        start->append(games, static_cast<double>(bankroll));
        goal->append(0, static_cast<double>(target));
        goal->append(games, static_cast<double>(target));
        // The x range is at least 0 to 1. Nice numbers are applied only past 5 games.
        x->setRange(0, std::max(1.0, games));
        if (games > 5) x->applyNiceNumbers();
        y->setRange(static_cast<double>(lowest), static_cast<double>(highest) * 1.05);
        y->applyNiceNumbers();
    }
    QPen dashed(QColor(120, 120, 120));
    dashed.setStyle(Qt::DashLine);
    start->setPen(dashed);
    QPen dotted(QColor(60, 150, 60));
    dotted.setStyle(Qt::DashDotLine);
    goal->setPen(dotted);
    attach(chart, start, x, y);
    attach(chart, goal, x, y);
    attach(chart, line, x, y);
    replaceChart(sessionView, chart);
    if (!shown) {
        sessionLabel->setText(QString());
        return;
    }
    // The label and its tooltip are filled from the replayed session's own record of outcome,
    // games, spins, final money and lowest money.
    const SessionRecord& r = trace_.record;
    sessionLabel->setText(QStringLiteral("%1: %2 partite, %3 boules, finale %4, minimo %5")
                              .arg(QString::fromUtf8(sessionOutcomeName(r.outcome).data()), countText(r.games),
                                   countText(r.spins), countText(r.finalMoney), countText(r.lowestMoney)));
    sessionLabel->setToolTip(QStringLiteral("Sessione %1 con il capitale %2: capitale finale %3, capitale minimo %4")
                                 .arg(sessionBox->value())
                                 .arg(countText(bankroll), countText(r.finalMoney), countText(r.lowestMoney)));
    sessionLabel->setAccessibleDescription(sessionLabel->toolTip());
}

// A place outside the result's bankrolls is ignored. Setting the combo to a different index sends
// its change signal back here with the same place. The session shown in the box is then replayed
// for the new bankroll.
void BankrollWindow::selectBankroll(int place)
{
    if (!result_ || place < 0 || place >= static_cast<int>(result_->request.bankrolls.size())) return;
    selected_ = place;
    if (bankrollBox->currentIndex() != place) bankrollBox->setCurrentIndex(place);
    fillGamesChart();
    showSession(sessionBox->value());
}

void BankrollWindow::showSession(int number)
{
    // Records are not replayed, and a number beyond the sessions played is ignored.
    if (!result_ || record_ || selected_ < 0 || number < 1 ||
        static_cast<std::uint64_t>(number) > result_->sessionsDone)
        return;
    // When the box differs, setting it makes valueChanged call this again with matching values, so
    // the replay starts once.
    if (sessionBox->value() != number) {
        sessionBox->setValue(number);  // comes back here
        return;
    }
    startReplay(number);
}

// The run's line and bar are saved only when no replay is already going. A chain of replays
// therefore restores the run's text, not a replay's.
void BankrollWindow::startReplay(int number)
{
    // The latest choice wins: a replay still going is dropped.
    if (replaying_) {
        run_.abandon();
    } else {
        runLine_ = runPanel.line->text();
        runBar_ = runPanel.bar->value();
    }
    replaying_ = true;
    trace_ = {};
    fillSessionChart();
    sessionLabel->setText(QStringLiteral("Sessione %1: calcolo in corso...").arg(number));
    runPanel.begin(QStringLiteral("Sessione %1...").arg(number));
    // A session may run to a million games of up to 2^31 spins: played on the worker from its own
    // streams, whatever the run around it.
    const BankrollRequest request = result_->request;
    const std::int64_t bankroll = request.bankrolls[static_cast<std::size_t>(selected_)];
    run_.run(
        [this, request, number, bankroll](const std::stop_token& stop, const Worker::Post& post) {
            const auto progress = [this, post, number](const Progress& p) {
                post([this, number, p] { showReplayProgress(number, p); });
            };
            // The trace is posted inside a shared pointer to const, so the posted callable only
            // copies the pointer. An empty optional means the replay was cancelled.
            auto trace = std::make_shared<const std::optional<SessionTrace>>(
                replaySession(request, static_cast<std::uint64_t>(number) - 1, bankroll, stop, progress));
            post([this, number, trace] { replayed(number, *trace); });
        },
        [this](const QString& message) { failed(message); });
    // setRunning(false) rather than true: the inputs stay usable during a replay, and cancel stays
    // enabled because replaying_ is set.
    setRunning(false);
}

// A replay's progress is counted in games, against the request's maximum games per session.
void BankrollWindow::showReplayProgress(int number, const Progress& p)
{
    runPanel.setProgress(p.fraction);
    QString text = QStringLiteral("Sessione %1: %2 di %3 partite")
                       .arg(number)
                       .arg(countText(static_cast<long long>(p.gamesDone)),
                            countText(static_cast<long long>(result_->request.maxGames)));
    if (const QString left = runPanel.timeLeft(p.fraction); !left.isEmpty()) text += QStringLiteral(", ") + left;
    runPanel.line->setText(text);
}

// The run's line and bar come back first. A cancelled replay only marks the label, and the chart
// stays empty.
void BankrollWindow::replayed(int number, const std::optional<SessionTrace>& trace)
{
    run_.finish();
    replaying_ = false;
    runPanel.line->setText(runLine_);
    runPanel.bar->setValue(runBar_);
    setRunning(false);
    if (!trace) {
        sessionLabel->setText(QStringLiteral("Sessione %1: annullata").arg(number));
        return;
    }
    trace_ = *trace;
    fillSessionChart();
}

// Each bankroll's deepest session is optional, and nothing happens without one. Its zero-based
// index becomes the box's 1-based number. When the box already holds that number it sends no
// signal, so showSession is called directly.
void BankrollWindow::showDeepestSession()
{
    if (!result_ || record_ || selected_ < 0) return;
    const std::optional<DeepestSession>& deepest = result_->deepest[static_cast<std::size_t>(selected_)];
    if (!deepest) return;
    tabs->setCurrentIndex(1);
    const int number = static_cast<int>(deepest->session + 1);
    if (sessionBox->value() == number)
        showSession(number);
    else
        sessionBox->setValue(number);
}

// The guard matches the export button's enabling. A record writes its own CSV, and a generator run
// writes the sessions it kept, one bankroll column set per listed bankroll.
void BankrollWindow::exportSessions()
{
    if (!result_ || (!record_ && result_->sessions.empty())) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Csv);
    if (!chosen) return;
    if (record_) {
        saveCsv(this, *chosen, [this](const ReportWriter& write) { write(recordSessionsCsv(*record_)); });
        return;
    }
    saveCsv(this, *chosen, [this](const ReportWriter& write) {
        SessionsCsvWriter lines(result_->request.bankrolls, write);
        lines.add(0, result_->sessions);
        lines.finish();
    });
}

// The grab holds the risk chart beside the tab page that is showing.
void BankrollWindow::savePicture()
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Png);
    if (!chosen) return;
    ui::savePicture(this, chartsPanel->grab(), *chosen);
}

// Without a result the report holds only the title. Otherwise it lists the run's settings, the
// risk lines and one row per table row. The record row reads the file field as it is now.
AnalysisReport BankrollWindow::report() const
{
    AnalysisReport report;
    report.title = windowTitle();
    if (!result_) return report;
    const BankrollRequest& r = result_->request;
    const auto add = [&report](const QString& name, const QString& value) { report.settings.append({name, value}); };
    QStringList bankrolls;
    for (const std::int64_t b : r.bankrolls) bankrolls << countText(b);
    add(QStringLiteral("Capitali"), bankrolls.join(QStringLiteral(", ")));
    add(QStringLiteral("Obiettivo"), QStringLiteral("+") + countText(r.target));
    add(QStringLiteral("Partite al più per sessione"), countText(r.maxGames));
    if (record_) {
        add(QStringLiteral("Permanenza registrata"),
            recordField->text().trimmed() + QStringLiteral(", %1 boules").arg(countText(record_->spins)));
        add(QStringLiteral("Permanenze casuali"), countText(record_->randomDone));
    } else {
        add(QStringLiteral("Sessioni"), countText(r.sessions));
    }
    report.settings.append(ruleRows(r.settings));
    add(QStringLiteral("Limite di boules per partita"), QString::number(r.settings.maxSpins));
    add(QStringLiteral("Seme"), QString::number(r.seed));
    if (record_ && record_->interrupted)
        add(QStringLiteral("Esecuzione"),
            QStringLiteral("annullata dopo %1 permanenze casuali di %2")
                .arg(countText(record_->randomDone), countText(record_->request.randomRecords)));
    else if (result_->interrupted)
        add(QStringLiteral("Esecuzione"),
            QStringLiteral("annullata dopo %1 sessioni").arg(countText(result_->sessionsDone)));
    // Each risk line is split at its first ": " into a name and a value.
    for (const double share : kRiskShares) {
        const std::string line = riskLine(summaries_, share);
        const std::size_t colon = line.find(": ");
        report.figures.append(
            {QString::fromStdString(line.substr(0, colon)), QString::fromStdString(line.substr(colon + 2))});
    }
    // Each table row becomes one entry named "Capitale" and the row's bankroll. It joins every
    // later column's header and cell as "header value" pairs separated by "; ".
    for (int row = 0; row < figuresTable->rowCount(); ++row) {
        QStringList parts;
        for (int c = 1; c < figuresTable->columnCount(); ++c)
            parts << figuresTable->horizontalHeaderItem(c)->text() + QStringLiteral(" ") +
                         figuresTable->item(row, c)->text();
        report.figures.append(
            {QStringLiteral("Capitale ") + figuresTable->item(row, 0)->text(), parts.join(QStringLiteral("; "))});
    }
    // The risk chart goes with whichever of the two tab charts is showing.
    report.charts = {riskView, tabs->currentIndex() == 0 ? gamesView : sessionView};
    return report;
}

void BankrollWindow::saveReport()
{
    // Nothing is saved while a run is going or before a result exists.
    if (result_ && !running()) saveReportPdf(this, report());
}

void BankrollWindow::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and its sessions dropped with the window.
    run_.abandon();
    QWidget::closeEvent(event);
}

}  // namespace quintaro::ui
