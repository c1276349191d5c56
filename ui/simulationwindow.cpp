// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulationwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <charconv>
#include <chrono>
#include <cmath>
#include <climits>
#include <exception>

#include "analysis/numbers.h"
#include "analysis/report.h"
#include "analysis/spinstream.h"
#include "balancechartwindow.h"
#include "engine/text.h"
#include "analysisparts.h"
#include "files/savefile.h"
#include "messages.h"
#include "paths.h"
#include "savestep.h"
#include "simulationcharts.h"
#include "guidewindow.h"
#include "summaryrows.h"
#include "windowmemory.h"

namespace quintaro::ui {

using namespace analysis;

namespace {

// The size a print save lays the charts out at; the same numbers also go into that button's
// caption, so the two cannot differ.
constexpr QSize kPrintSize(1600, 1000);

// Elapsed seconds as text for the status line, from the analysis library's formatter.
QString duration(double seconds) { return QString::fromStdString(analysis::duration(seconds)); }

}  // namespace

SimulationWindow::SimulationWindow(const GameSettings& settings, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSimulazione"));
    setWindowTitle(QStringLiteral("Simulazione di molte partite"));
    addGuideKey(this, QStringLiteral("simulazione"));
    // Deleted once closed; closeEvent and the destructor first abandon any run whose posted
    // callbacks still capture this window.
    setAttribute(Qt::WA_DeleteOnClose);
    // Every widget must exist before fields.fill and keepInputs reach them.
    buildControls();
    fields.fill(settings);
    // The game's settings are the game's; the rest is as the last run left it.
    WindowMemory::keepInputs(this, QStringLiteral("simulazione"),
                             {gamesBox, fields.spinLimit, seedField, generatorOption, fileOption, spinFileField});
    // It reads which source option is checked, so it must follow keepInputs, which may bring back
    // the file option; with no result yet it also leaves the export, save and game-opening
    // controls disabled.
    setRunning(false);
    WindowMemory::keepGeometry(this, QStringLiteral("simulazione"), QSize(1280, 680));
}

// Abandons any run still going before the members its posted callbacks touch are destroyed.
SimulationWindow::~SimulationWindow() { worker_.abandon(); }

// Only fills the two fields: no run starts and the source option is left as it is, so with the
// file option checked start() uses neither.
void SimulationWindow::setGames(int games, std::uint64_t seed)
{
    gamesBox->setValue(games);
    seedField->setText(QString::number(seed));
}

// Parameters beside the source box on top, then the table and the charts, then the buttons;
// connectControls comes last because it needs every widget pointer set.
void SimulationWindow::buildControls()
{
    auto* rows = scrollingContent(this);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);
    buildParametersBox(top);
    buildSourceBox(top);
    buildResultArea(rows);
    buildButtonsRow(rows);
    connectControls();
}

void SimulationWindow::buildParametersBox(QHBoxLayout* top)
{
    auto* parameters = new QGroupBox(QStringLiteral("Parametri"), this);
    parameters->setObjectName(QStringLiteral("grpParametri"));
    // Two columns, so that the charts below keep their height on a laptop's screen.
    auto* formColumns = new QHBoxLayout(parameters);
    auto* form = new QFormLayout;
    auto* moreForm = new QFormLayout;
    formColumns->addLayout(form);
    formColumns->addSpacing(12);
    formColumns->addLayout(moreForm);
    // The box takes up to INT_MAX, 2147483647, but start() refuses more than kMaxGames,
    // 1000000000.
    gamesBox = numberBox(parameters, "txtPartite", 1, INT_MAX, 100000);
    // Its widgets are put into the two forms one by one below.
    fields = SettingsFields::build(parameters, SettingsFields::Order::SpinLimitFirst);
    seedField = new QLineEdit(parameters);
    seedField->setObjectName(QStringLiteral("txtSeme"));
    // An empty seed makes start() take one from the clock.
    seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    form->addRow(QStringLiteral("&Partite"), gamesBox);
    form->addRow(QStringLiteral("&Limite di boules per partita"), fields.spinLimit);
    form->addRow(QStringLiteral("Stop&win"), fields.stopWin);
    form->addRow(QStringLiteral("Stop&loss"), fields.stopLoss);
    moreForm->addRow(QStringLiteral("&Max puntata"), fields.stakeCap);
    moreForm->addRow(QStringLiteral("&Rischio"), fields.risk);
    moreForm->addRow(QStringLiteral("S&eme"), seedField);
    top->addWidget(parameters);
}

void SimulationWindow::buildSourceBox(QHBoxLayout* top)
{
    auto* source = new QGroupBox(QStringLiteral("Boules"), this);
    source->setObjectName(QStringLiteral("grpBoules"));
    auto* sourceRows = new QVBoxLayout(source);
    generatorOption = new QRadioButton(QStringLiteral("dal &generatore casuale"), source);
    generatorOption->setObjectName(QStringLiteral("rbGeneratore"));
    // The generator is the default source; the file field and Browse stay disabled until the file
    // option is chosen.
    generatorOption->setChecked(true);
    fileOption = new QRadioButton(QStringLiteral("da un &file di boules, una partita dopo l'altra"), source);
    fileOption->setObjectName(QStringLiteral("rbFile"));
    auto* fileRow = new QHBoxLayout;
    spinFileField = new QLineEdit(source);
    spinFileField->setObjectName(QStringLiteral("txtFile"));
    spinFileField->setAccessibleName(QStringLiteral("File di boules"));
    browseButton = layoutButton(source, "cmdSfoglia", QStringLiteral("&Sfoglia..."));
    fileRow->addWidget(spinFileField);
    fileRow->addWidget(browseButton);
    sourceRows->addWidget(generatorOption);
    sourceRows->addWidget(fileOption);
    sourceRows->addLayout(fileRow);
    sourceRows->addStretch();
    auto* runRow = new QHBoxLayout;
    // The start and cancel buttons, the bar and the status line, laid out here under the choice of
    // source.
    runPanel.build(source);
    runRow->addWidget(runPanel.start);
    runRow->addWidget(runPanel.cancel);
    sourceRows->addLayout(runRow);
    sourceRows->addWidget(runPanel.bar);
    sourceRows->addWidget(runPanel.line);
    // Stretch 1: the source box takes the width the parameters leave.
    top->addWidget(source, 1);
}

void SimulationWindow::buildResultArea(QVBoxLayout* rows)
{
    auto* middle = new QHBoxLayout;
    rows->addLayout(middle, 1);
    // No rows yet: showRows sets their count on every fill.
    resultsTable = new QTableWidget(0, 2, this);
    resultsTable->setObjectName(QStringLiteral("tblRisultati"));
    resultsTable->setHorizontalHeaderLabels({QStringLiteral("Risultato"), QStringLiteral("Valore")});
    resultsTable->verticalHeader()->hide();
    resultsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    resultsTable->horizontalHeader()->setStretchLastSection(true);
    resultsTable->setWordWrap(true);
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    middle->addWidget(resultsTable, 1);

    // The table and the charts both have stretch 1, so they share the middle row's width equally.
    charts = new SimulationCharts(this);
    middle->addWidget(charts, 1);
}

void SimulationWindow::buildButtonsRow(QVBoxLayout* rows)
{
    auto* bottom = new QHBoxLayout;
    rows->addLayout(bottom);
    auto* watch = new QGroupBox(QStringLiteral("Guarda una partita nel grafico della cassa"), this);
    watch->setObjectName(QStringLiteral("grpPartita"));
    auto* watchRow = new QHBoxLayout(watch);
    standoutBox = new QComboBox(watch);
    standoutBox->setObjectName(QStringLiteral("cbPartite"));
    standoutBox->setAccessibleName(QStringLiteral("Partite più profonde e più lunghe"));
    // Its entries are long: elided, so that the buttons beside it keep their captions whole.
    standoutBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    standoutBox->setMinimumContentsLength(20);
    openStandoutButton = layoutButton(watch, "cmdApriPartita", QStringLiteral("Apri nel &grafico"));
    // One-based, as the user counts games; fillStandouts sets its maximum from the last run.
    gameNumberBox = numberBox(watch, "txtNumeroPartita", 1, INT_MAX, 1);
    gameNumberBox->setAccessibleName(QStringLiteral("Numero della partita"));
    openNumberButton = layoutButton(watch, "cmdApriNumero", QStringLiteral("Apri la partita n&."));
    watchRow->addWidget(standoutBox, 1);
    watchRow->addWidget(openStandoutButton);
    watchRow->addSpacing(12);
    watchRow->addWidget(gameNumberBox);
    watchRow->addWidget(openNumberButton);
    bottom->addWidget(watch, 1);
    exportButton = layoutButton(this, "cmdEsporta", QStringLiteral("Esporta &CSV..."));
    saveChartsButton = layoutButton(this, "cmdSalvaGrafici", QStringLiteral("Salva gra&fici PNG..."));
    savePrintButton = layoutButton(
        this, "cmdSalvaStampa",
        QStringLiteral("Salva per la s&tampa (%1 × %2)...").arg(kPrintSize.width()).arg(kPrintSize.height()));
    saveReportButton = layoutButton(this, "cmdSalvaPdf", QStringLiteral("Salva rapporto P&DF..."));
    bottom->addStretch();
    bottom->addWidget(exportButton);
    bottom->addWidget(saveChartsButton);
    bottom->addWidget(savePrintButton);
    bottom->addWidget(saveReportButton);
}

void SimulationWindow::connectControls()
{
    connect(runPanel.start, &QPushButton::clicked, this, &SimulationWindow::start);
    connect(runPanel.cancel, &QPushButton::clicked, this, &SimulationWindow::cancel);
    connect(browseButton, &QPushButton::clicked, this, &SimulationWindow::browseSpinFile);
    connect(exportButton, &QPushButton::clicked, this, &SimulationWindow::exportGames);
    connect(saveChartsButton, &QPushButton::clicked, this, &SimulationWindow::saveCharts);
    connect(savePrintButton, &QPushButton::clicked, this, &SimulationWindow::savePrintCharts);
    connect(saveReportButton, &QPushButton::clicked, this, &SimulationWindow::saveReport);
    // Choosing either radio button toggles this one, so the enabled state is worked out again with
    // the busy flag as it was.
    connect(fileOption, &QRadioButton::toggled, this, [this] { setRunning(running()); });
    connect(openStandoutButton, &QPushButton::clicked, this, [this] {
        // The guard covers an empty list; each entry's data is the game's zero-based index.
        if (standoutBox->currentIndex() >= 0) openGame(standoutBox->currentData().toULongLong());
    });
    connect(openNumberButton, &QPushButton::clicked, this,
            [this] { openGame(static_cast<std::uint64_t>(gameNumberBox->value()) - 1); });
}

QChart* SimulationWindow::histogramChart() const { return charts->histogramChart(); }

QChart* SimulationWindow::survivalChart() const { return charts->survivalChart(); }

void SimulationWindow::setRunning(bool busy)
{
    // While busy only Cancel is enabled among these controls; otherwise games and seed serve the
    // generator, the file field and Browse serve the file, and exports and saves need a finished
    // result.
    const bool fromFile = fileOption->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{fields.spinLimit, fields.stopWin, fields.stopLoss, fields.stakeCap,
                                         fields.risk, generatorOption, fileOption, runPanel.start})
        w->setEnabled(!busy);
    gamesBox->setEnabled(!busy && !fromFile);
    seedField->setEnabled(!busy && !fromFile);
    spinFileField->setEnabled(!busy && fromFile);
    browseButton->setEnabled(!busy && fromFile);
    runPanel.cancel->setEnabled(busy);
    exportButton->setEnabled(!busy && result_ != nullptr);
    saveChartsButton->setEnabled(!busy && result_ != nullptr);
    savePrintButton->setEnabled(!busy && result_ != nullptr);
    saveReportButton->setEnabled(!busy && result_ != nullptr);
    // Opening a game also needs a game done: a run cancelled before its first game leaves these
    // disabled.
    const bool games = !busy && result_ != nullptr && result_->gamesDone() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{standoutBox, openStandoutButton, gameNumberBox, openNumberButton})
        w->setEnabled(games);
}

void SimulationWindow::start()
{
    // A second click, or a call while a replay or an export runs, is ignored.
    if (running()) return;
    SimulationRequest request;
    request.settings = fields.read();
    if (fileOption->isChecked()) {
        // A blank path beeps, says so and starts nothing, as the checks below do.
        if (spinFileField->text().trimmed().isEmpty()) {
            QApplication::beep();
            Messages::message(this, QStringLiteral("Scegli il file di boules"));
            return;
        }
        request.spinFile = toPath(spinFileField->text().trimmed());
    } else {
        request.games = static_cast<std::uint64_t>(gamesBox->value());
        // The box allows up to INT_MAX, so this check is what holds a run to kMaxGames.
        if (request.games > kMaxGames) {
            QApplication::beep();
            Messages::message(
                this, QStringLiteral("Le partite possono essere al più %1 (un miliardo)").arg(countText(kMaxGames)));
            gamesBox->setFocus();
            return;
        }
        const std::string seed = seedField->text().trimmed().toStdString();
        // The clock's seed is the default, overwritten only when the field has text.
        request.seed = clockSeed();
        if (!seed.empty()) {
            // Only decimal digits pass: from_chars rejects "-1" (no sign for an unsigned type),
            // "12x" (it stops before the x) and 18446744073709551616 (out of range); the field
            // keeps what was typed.
            const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
            if (error != std::errc() || end != seed.data() + seed.size()) {
                QApplication::beep();
                Messages::message(this,
                                  QStringLiteral("Il seme deve essere un numero intero da 0 a 18446744073709551615"));
                seedField->setFocus();
                return;
            }
        } else {
            // Shown, so that the run can be repeated.
            seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio (l'ultimo: %1)").arg(request.seed));
        }
    }

    // The total in the progress line's "of N games"; a file run leaves it unused.
    requested_ = request.games;
    // The last result stays until this run ends: a run that fails brings it back.
    request_ = request;
    // Clears the table and the charts; the table now shows the new request's seed while result_ is
    // untouched.
    totals_.reset();
    summary_ = Summary{};
    fillTable();
    fillCharts();
    runPanel.begin(QStringLiteral("Avvio..."));
    // Progress lines read as a run's, not as an export's.
    exporting_ = false;
    // Summed up on the worker, off the event thread: twice a second and once at the end.
    launch([this, request](const std::stop_token& stop, const Worker::Post& post) {
        // Each live snapshot is copied into a shared const Totals and summed up here, so the event
        // thread only swaps pointers and fills the widgets.
        const auto live = [this, post](const Totals& totals) {
            auto shown = std::make_shared<const Totals>(totals);
            Summary summary = summarize(*shown);
            post([this, shown, summary] { showLive(shown, summary); });
        };
        // The empty game sink: no game is handed out one by one, unlike in exportGames.
        auto result = std::make_shared<SimulationResult>(simulate(request, stop, progressTo(post), {}, live));
        Summary summary = summarize(result->totals);
        // The final summary is made here as well, and travels to finished() with the result.
        post([this, result, summary] { finished(result, summary); });
    });
}

ProgressCallback SimulationWindow::progressTo(const Worker::Post& post)
{
    // Each report is copied into a posted call, so showProgress runs on the window's thread.
    return [this, post](const Progress& p) { post([this, p] { showProgress(p); }); };
}

void SimulationWindow::launch(std::function<void(const std::stop_token&, const Worker::Post&)> work)
{
    // Whatever the work throws reaches failed() as a message.
    worker_.run(std::move(work), [this](const QString& message) { failed(message); });
    // Disables the inputs and enables Cancel for each kind of work: run, replay or export.
    setRunning(true);
}

void SimulationWindow::cancel()
{
    // The workers stop within milliseconds; the games finished come back as a result.
    worker_.cancel();
}

void SimulationWindow::showProgress(const Progress& p)
{
    runPanel.setProgress(p.fraction);
    // A file run has no known total, so only the count shows; a run from the generator and any
    // export show "done of requested_".
    QString text = fileOption->isChecked() && !exporting_
                       ? QStringLiteral("%1 partite").arg(countText(p.gamesDone))
                       : QStringLiteral("%1 di %2 partite").arg(countText(p.gamesDone), countText(requested_));
    if (exporting_) text = QStringLiteral("Esportazione: ") + text;
    // The time left is added only when the panel can give one.
    if (const QString left = runPanel.timeLeft(p.fraction); !left.isEmpty()) text += QStringLiteral(", ") + left;
    runPanel.line->setText(text);
}

void SimulationWindow::showLive(std::shared_ptr<const Totals> totals, const Summary& summary)
{
    // Live totals replace those shown; result_ and resultSummary_ still hold the last finished
    // run.
    totals_ = std::move(totals);
    summary_ = summary;
    fillTable();
    fillCharts();
}

void SimulationWindow::finished(std::shared_ptr<SimulationResult> result, const Summary& summary)
{
    worker_.finish();
    result_ = std::move(result);
    // An aliasing shared_ptr: it points at the result's totals and keeps the whole result alive,
    // without copying the totals.
    totals_ = std::shared_ptr<const Totals>(result_, &result_->totals);
    // Kept apart from summary_ so failed() can show this run again after a later run fails.
    resultSummary_ = summary;
    summary_ = summary;
    const double elapsed = runPanel.elapsed();
    QString text = QStringLiteral("%1 partite in %2").arg(countText(result_->gamesDone())).arg(duration(elapsed));
    if (result_->interrupted) text = QStringLiteral("Annullata: ") + text;
    runPanel.line->setText(text);
    // A cancelled run leaves the bar where it stopped; only a whole one fills it.
    if (!result_->interrupted) runPanel.bar->setValue(RunPanel::kSteps);
    fillTable();
    fillCharts();
    // Before setRunning, whose game-opening controls depend on gamesDone.
    fillStandouts();
    setRunning(false);
}

void SimulationWindow::fillStandouts()
{
    standoutBox->clear();
    const auto add = [this](const QString& kind, const StandoutGame& g) {
        // The text counts games from 1; the item's data keeps the zero-based index openGame takes.
        standoutBox->addItem(QStringLiteral("%1: partita %2, %3, %4 boules, max scoperto %5")
                                 .arg(kind)
                                 .arg(g.game + 1)
                                 .arg(QString::fromUtf8(outcomeName(g.record.outcome).data()))
                                 .arg(countText(g.record.spins))
                                 .arg(countText(g.record.lowestCassa)),
                             QVariant::fromValue<qulonglong>(g.game));
    };
    // Deepest games first, then longest; a game in both lists is listed twice.
    for (const StandoutGame& g : result_->standouts.deepest) add(QStringLiteral("Più profonda"), g);
    for (const StandoutGame& g : result_->standouts.longest) add(QStringLiteral("Più lunga"), g);
    // gamesDone clamped to 1..INT_MAX: 5 games done allow 1 to 5, that is indices 0 to 4; 0 games
    // still gives 1, the box's minimum.
    gameNumberBox->setMaximum(
        static_cast<int>(std::min<std::uint64_t>(std::max<std::uint64_t>(result_->gamesDone(), 1), INT_MAX)));
}

SimulationRequest SimulationWindow::replayRequest() const
{
    // Starts from the finished run's request, with its settings, seed and source.
    SimulationRequest request = result_->request;
    if (request.spinFile) {
        request.fileGames = result_->gamesDone();
        // Its games are those of the run only while the file is the one it read.
        request.spinFileAsRead = result_->spinFileRead;
    } else {
        // A run of 100000 cancelled after 4000 games replays, and exports, those 4000 only.
        request.games = result_->gamesDone();
    }
    return request;
}

void SimulationWindow::openGame(std::uint64_t game)
{
    // No result to replay from, or the worker busy: nothing happens.
    if (!result_ || running()) return;
    const SimulationRequest request = replayRequest();
    try {
        // Anything it throws is shown as an error and nothing is launched.
        checkSpinFileAtAGlance(request);
    } catch (const std::exception& e) {
        Messages::error(this, QString::fromStdString(e.what()));
        return;
    }
    // A game may run to the spin limit, 2^31 spins: played on the worker, with its progress and "Annulla".
    runPanel.begin(QStringLiteral("Partita %1...").arg(game + 1));
    launch([this, request, game](const std::stop_token& stop, const Worker::Post& post) {
        // Made on the worker, filled with the game's trace by replayGame, and handed whole to
        // replayed().
        auto shown = std::make_shared<FinishedGame>();
        const auto progress = [this, post, game](const ReplayProgress& p) {
            post([this, game, p] { showReplayProgress(game, p); });
        };
        const std::optional<GameRecord> played = replayGame(request, game, &shown->trace, stop, progress);
        // The record, empty when the replay was cancelled, and the trace reach the window
        // together.
        post([this, game, played, shown] { replayed(game, played, shown); });
    });
}

void SimulationWindow::showReplayProgress(std::uint64_t game, const ReplayProgress& p)
{
    runPanel.setProgress(p.fraction);
    // No spins yet means the replay is still going through the file's earlier games.
    runPanel.line->setText(p.spins > 0 ? QStringLiteral("Partita %1: %2 boules").arg(game + 1).arg(countText(p.spins))
                                       : QStringLiteral("Partita %1: le partite prima nel file...").arg(game + 1));
}

void SimulationWindow::replayed(std::uint64_t game, const std::optional<GameRecord>& played,
                                const std::shared_ptr<FinishedGame>& shown)
{
    // setRunning comes before the cancelled case returns, so the controls come back either way.
    worker_.finish();
    setRunning(false);
    if (!played) {
        runPanel.line->setText(QStringLiteral("Partita %1: annullata").arg(game + 1));
        return;
    }
    runPanel.bar->setValue(RunPanel::kSteps);
    runPanel.line->setText(QStringLiteral("Partita %1: %2 boules").arg(game + 1).arg(countText(played->spins)));
    const QString outcome = QString::fromUtf8(outcomeName(played->outcome).data());
    // The rules come from the finished run, not from the fields, which may have changed since.
    shown->rules = result_->request.settings;
    shown->title = QStringLiteral("Grafico della cassa: partita %1 (%2)").arg(game + 1).arg(outcome);
    shown->caption = QStringLiteral(
                         "Partita %1 della simulazione: %2 dopo %3 boules, cassa finale %4, max scoperto %5, "
                         "max cassa %6, max puntata %7, pezzi puntati %8")
                         .arg(game + 1)
                         .arg(outcome)
                         .arg(countText(played->spins))
                         .arg(countText(played->finalCassa))
                         .arg(countText(played->lowestCassa))
                         .arg(countText(played->highestCassa))
                         .arg(countText(played->highestStake))
                         .arg(countText(played->chipsStaked));
    // The run's settings as a report lists them, with the game's number added as one more row.
    shown->settings = report().settings;
    shown->settings.append({QStringLiteral("Partita"), QString::number(game + 1)});
    // The game is moved out of the shared object into the window's own; parented to this window,
    // Qt deletes it with this one.
    auto* chart = new BalanceChartWindow(std::make_unique<FinishedGame>(std::move(*shown)), this);
    chart->show();
    // raise and activateWindow bring the new chart in front of this window.
    chart->raise();
    chart->activateWindow();
}

void SimulationWindow::exported(bool whole, std::uint64_t games)
{
    worker_.finish();
    exporting_ = false;
    const double elapsed = runPanel.elapsed();
    // A stopped export is reported as a file not written; only a whole one fills the bar.
    runPanel.line->setText(
        whole ? QStringLiteral("Esportate %1 partite in %2").arg(countText(games)).arg(duration(elapsed))
              : QStringLiteral("Esportazione annullata: il file non è stato scritto"));
    if (whole) runPanel.bar->setValue(RunPanel::kSteps);
    setRunning(false);
}

void SimulationWindow::failed(const QString& message)
{
    worker_.finish();
    // After a failed export, progress lines read as a run's again.
    exporting_ = false;
    runPanel.line->setText(QString());
    // A failed run brings the last finished one back: its request for the seed row, its totals and
    // its summary; with no earlier result the cleared table stays.
    if (result_) {
        request_ = result_->request;
        totals_ = std::shared_ptr<const Totals>(result_, &result_->totals);
        summary_ = resultSummary_;
        fillTable();
        fillCharts();
    }
    setRunning(false);
    Messages::error(this, message);
}

void SimulationWindow::fillTable()
{
    const Summary& s = summary_;
    QList<QPair<QString, QString>> rows;
    const auto add = [&](const QString& name, const QString& value) { rows.append({name, value}); };
    add(QStringLiteral("Partite"), countText(s.games));
    // The seed row only for generator runs; during a run it shows the new request's seed.
    if (!request_.spinFile) add(QStringLiteral("Seme"), QString::number(request_.seed));
    rows.append(summaryRows(s));
    showRows(resultsTable, rows);
}

// No totals, as at the start of a run, fills the charts from an empty Totals.
void SimulationWindow::fillCharts() { charts->fill(totals_ ? *totals_ : Totals{}, summary_); }

void SimulationWindow::browseSpinFile()
{
    // The typed file's folder when it has one of the user's, else the spin lists' folder.
    const QFileInfo typed(spinFileField->text());
    const QString folder = !spinFileField->text().isEmpty() && typed.absoluteDir().exists()
                               ? dialogFolder(typed.absolutePath())
                               : spinListFolder();
    if (const std::optional<QString> chosen = Messages::openFile(this, folder)) {
        spinFileField->setText(*chosen);
        rememberSpinListFolder(*chosen);
    }
}

void SimulationWindow::exportGames()
{
    if (!result_ || running()) return;
    // The games are played again, on every core, and written in their order as
    // they come: no run keeps them all, whatever their number.
    const SimulationRequest request = replayRequest();
    try {
        // A file that cannot be replayed is reported before the user picks where to save.
        checkSpinFileAtAGlance(request);
    } catch (const std::exception& e) {
        Messages::error(this, QString::fromStdString(e.what()));
        return;
    }
    // Cancelling the save dialog starts nothing.
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Csv);
    if (!chosen) return;
    // The export's total for the progress line: the games the run finished.
    requested_ = result_->gamesDone();
    exporting_ = true;
    runPanel.begin(QStringLiteral("Esportazione..."));
    // The path is copied into the work, which outlives this call.
    launch([this, request, path = *chosen](const std::stop_token& stop, const Worker::Post& post) {
        bool whole = false;
        std::uint64_t games = 0;
        // A stopped export throws, so that the old file stays as it was.
        struct Stopped {};
        try {
            writeCsv(path, [&](const ReportWriter& write) {
                GamesCsvWriter lines(write);
                const SimulationResult played = simulate(
                    request, stop, progressTo(post), [&lines](std::span<const GameRecord> kept) { lines.add(kept); });
                if (played.interrupted) throw Stopped{};
                lines.finish();
                games = played.gamesDone();
            });
            // Set only when writeCsv returned; only Stopped is caught, so any other exception
            // leaves the work and reaches failed() through launch.
            whole = true;
        } catch (const Stopped&) {
        }
        // games stays 0 for a stopped export.
        post([this, whole, games] { exported(whole, games); });
    });
}

// An invalid QSize: the charts as the window lays them out.
void SimulationWindow::saveCharts() { saveChartsAt(QSize()); }

void SimulationWindow::savePrintCharts() { saveChartsAt(kPrintSize); }

void SimulationWindow::saveChartsAt(QSize size)
{
    // No finished result, nothing to save.
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Png);
    if (!chosen) return;
    // Both charts in one picture, as the window shows them or laid out at size
    // with what was run written below them.
    if (!size.isValid()) return savePicture(this, charts->picture(), *chosen);
    // The callback draws the charts into whatever room captionedPicture leaves them.
    savePicture(this, captionedPicture(report(), size, [this](QSize room) { return charts->picture(room); }), *chosen);
}

AnalysisReport SimulationWindow::report() const
{
    AnalysisReport report;
    report.title = windowTitle();
    // With no finished run the report has its title only.
    if (!result_) return report;
    const SimulationRequest& request = result_->request;
    const auto add = [&report](const QString& label, const QString& value) { report.settings.append({label, value}); };
    if (request.spinFile) {
        add(QStringLiteral("Boules"), QStringLiteral("da un file di boules"));
        add(QStringLiteral("File di boules"), QString::fromStdString(printableName(*request.spinFile)));
    } else {
        add(QStringLiteral("Boules"), QStringLiteral("dal generatore casuale"));
        add(QStringLiteral("Partite richieste"), QString::number(request.games));
        add(QStringLiteral("Seme"), QString::number(request.seed));
    }
    if (result_->interrupted)
        add(QStringLiteral("Esecuzione"), QStringLiteral("annullata dopo %1 partite").arg(result_->gamesDone()));
    add(QStringLiteral("Limite di boules per partita"), QString::number(request.settings.maxSpins));
    report.settings.append(ruleRows(request.settings));
    // What the window shows once no run is going: the last run's summary.
    report.figures.append({QStringLiteral("Partite"), QString::number(summary_.games)});
    report.figures.append(summaryRows(summary_));
    // Chart views are looked up by object name; one not found is left out.
    for (const char* name : {"chvIstogramma", "chvSopravvivenza"}) {
        if (auto* view = charts->findChild<QWidget*>(QLatin1String(name))) report.charts.append(view);
    }
    return report;
}

void SimulationWindow::saveReport()
{
    // Only with a finished result, and never while work runs.
    if (result_ && !running()) saveReportPdf(this, report());
}

void SimulationWindow::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and its games dropped with the window.
    worker_.abandon();
    // The base handler accepts the event; with WA_DeleteOnClose the window is then deleted.
    QWidget::closeEvent(event);
}

}  // namespace quintaro::ui
