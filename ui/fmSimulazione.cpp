/*
 * Runs many simulated games on a background thread and shows their summary as a table and two
 * charts. cmdAvviaClick reads the form into a SimulationRequest, increments run_ and starts a
 * std::jthread that calls simulate. Progress, the result or an exception come back to the GUI
 * thread through queued invokeMethod calls, and each one acts only while its run number still
 * equals run_. finished stores and summarises the result, then fillTable and fillCharts rebuild
 * the views. setRunning keeps the enabled state of each control in step with whether a run is
 * active and whether a result exists, and closeEvent and the destructor stop and join the thread
 * before the window goes away.
 */
#include "fmSimulazione.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <charconv>
#include <chrono>
#include <cmath>
#include <climits>
#include <exception>

#include "analysis/report.h"
#include "analysis/spinstream.h"
#include "files/savefile.h"
#include "messages.h"
#include "paths.h"

using namespace quintaro::analysis;
using quintaro::RiskMode;
using quintaro::ui::Messages;

namespace {

// Also the upper limit of the Partite spin box, so the number of lines kept stays bounded.
constexpr int kMaxGames = 10'000'000;  // each game's line is kept for the export
// Resolution of the progress bar: a fraction of 0.4567 becomes 456 of 1000, because showProgress
// truncates.
constexpr int kProgressSteps = 1000;
// Number of points asked of survivalCurve for the line chart.
constexpr std::size_t kSurvivalPoints = 400;
// Indexed by outcome number, the same index fillCharts uses for each stacked bar set.
const QColor kOutcomeColours[kOutcomes] = {QColor(0, 128, 0), QColor(255, 0, 0), QColor(128, 128, 128)};

// An Italian decimal, as the summary writes it.
QString decimal(double value, int places)
{
    // Infinite or NaN values, for example an average with nothing to average, print as a dash
    // instead of a number.
    if (!std::isfinite(value)) return QStringLiteral("-");
    QString text = QString::number(value, 'f', places);
    // Rounding can leave a sign on zero: -0.001 with 2 places gives "-0.00", which parses as 0, so
    // the minus is dropped and the result is "0,00".
    if (text.toDouble() == 0) text.remove(QLatin1Char('-'));  // no "-0,00"
    // Only the decimal point is swapped, and QString::number adds no grouping, so 1234.5 with 1
    // place becomes "1234,5".
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// The share is a fraction: 0.12345 with 3 places gives "12,345 %".
QString percent(double share, int places) { return decimal(100 * share, places) + QStringLiteral(" %"); }

QString interval(double low, double high, int places, bool asPercent)
{
    return asPercent ? percent(low, places) + QStringLiteral(" - ") + percent(high, places)
                     : decimal(low, places) + QStringLiteral(" - ") + decimal(high, places);
}

QString duration(double seconds)
{
    // Adding 0.5 before truncating rounds to the nearest second for non-negative input: 59.4 gives
    // "59 s", while 59.6 gives 60, which becomes "1 min 0 s".
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) return QStringLiteral("%1 s").arg(whole);
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
}

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range is set before the value, because QSpinBox starts at 0..99 and would otherwise
    // clamp a default such as 100000 to 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* pressed = new QPushButton(text, parent);
    pressed->setObjectName(QLatin1String(name));
    // Keeps the button from becoming an auto-default one that Enter in a field could press.
    pressed->setAutoDefault(false);
    return pressed;
}

}  // namespace

TfrmSimulazione::TfrmSimulazione(const GameSettings& settings, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSimulazione"));
    setWindowTitle(QStringLiteral("Simulazione di molte partite"));
    // Closing the window deletes it, and the destructor then joins any worker still running.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    // The boxes accept nothing below 1, so a zero or negative setting is shown as 1.
    txtStopWin->setValue(std::max(1, settings.stopWin));
    txtStopLoss->setValue(std::max(1, settings.stopLoss));
    txtMaxPuntata->setValue(std::max(1, settings.stakeCap));
    // Index 0 is Alto and 1 is Basso, the order given to addItems in buildControls and read back
    // in cmdAvviaClick.
    cbRischio->setCurrentIndex(settings.risk == RiskMode::Alto ? 0 : 1);
    // maxSpins is 64-bit while the box holds an int, so it is clamped: 5'000'000'000 shows as
    // INT_MAX and 0 shows as 1.
    txtLimite->setValue(static_cast<int>(std::clamp<std::int64_t>(settings.maxSpins, 1, INT_MAX)));
    // Needs the widgets from buildControls; with no result_ yet, both export buttons start
    // disabled.
    setRunning(false);
    resize(1200, 800);
}

// The worker's lambdas capture this, so the thread must be stopped and joined before any member is
// destroyed.
TfrmSimulazione::~TfrmSimulazione() { stopWorker(); }

void TfrmSimulazione::buildControls()
{
    auto* rows = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);

    auto* parameters = new QGroupBox(QStringLiteral("Parametri"), this);
    parameters->setObjectName(QStringLiteral("grpParametri"));
    auto* form = new QFormLayout(parameters);
    txtPartite = numberBox(parameters, "txtPartite", 1, kMaxGames, 100000);
    txtLimite = numberBox(parameters, "txtLimite", 1, INT_MAX, 100000);
    txtStopWin = numberBox(parameters, "txtStopWin", 1, INT_MAX, 50);
    txtStopLoss = numberBox(parameters, "txtStopLoss", 1, INT_MAX, 1000);
    txtMaxPuntata = numberBox(parameters, "txtMaxPuntata", 1, INT_MAX, 64);
    cbRischio = new QComboBox(parameters);
    cbRischio->setObjectName(QStringLiteral("cbRischio"));
    cbRischio->addItems({QStringLiteral("Alto"), QStringLiteral("Basso")});
    txtSeme = new QLineEdit(parameters);
    txtSeme->setObjectName(QStringLiteral("txtSeme"));
    txtSeme->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    form->addRow(QStringLiteral("&Partite"), txtPartite);
    form->addRow(QStringLiteral("&Limite di boules per partita"), txtLimite);
    form->addRow(QStringLiteral("Stop&win"), txtStopWin);
    form->addRow(QStringLiteral("Stop&loss"), txtStopLoss);
    form->addRow(QStringLiteral("&Max puntata"), txtMaxPuntata);
    form->addRow(QStringLiteral("&Rischio"), cbRischio);
    form->addRow(QStringLiteral("S&eme"), txtSeme);
    top->addWidget(parameters);

    auto* source = new QGroupBox(QStringLiteral("Boules"), this);
    source->setObjectName(QStringLiteral("grpBoules"));
    auto* sourceRows = new QVBoxLayout(source);
    rbGeneratore = new QRadioButton(QStringLiteral("dal &generatore casuale"), source);
    rbGeneratore->setObjectName(QStringLiteral("rbGeneratore"));
    rbGeneratore->setChecked(true);
    rbFile = new QRadioButton(QStringLiteral("da un &file di boules, una partita dopo l'altra"), source);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    auto* fileRow = new QHBoxLayout;
    txtFile = new QLineEdit(source);
    txtFile->setObjectName(QStringLiteral("txtFile"));
    txtFile->setAccessibleName(QStringLiteral("File di boules"));
    cmdSfoglia = button(source, "cmdSfoglia", QStringLiteral("&Sfoglia..."));
    fileRow->addWidget(txtFile);
    fileRow->addWidget(cmdSfoglia);
    sourceRows->addWidget(rbGeneratore);
    sourceRows->addWidget(rbFile);
    sourceRows->addLayout(fileRow);
    sourceRows->addStretch();
    auto* runRow = new QHBoxLayout;
    cmdAvvia = button(source, "cmdAvvia", QStringLiteral("&Avvia"));
    cmdAnnulla = button(source, "cmdAnnulla", QStringLiteral("A&nnulla"));
    runRow->addWidget(cmdAvvia);
    runRow->addWidget(cmdAnnulla);
    sourceRows->addLayout(runRow);
    pbAvanzamento = new QProgressBar(source);
    pbAvanzamento->setObjectName(QStringLiteral("pbAvanzamento"));
    pbAvanzamento->setRange(0, kProgressSteps);
    pbAvanzamento->setValue(0);
    pbAvanzamento->setAccessibleName(QStringLiteral("Avanzamento"));
    lblAvanzamento = new QLabel(source);
    lblAvanzamento->setObjectName(QStringLiteral("lblAvanzamento"));
    sourceRows->addWidget(pbAvanzamento);
    sourceRows->addWidget(lblAvanzamento);
    top->addWidget(source, 1);

    auto* middle = new QHBoxLayout;
    rows->addLayout(middle, 1);
    // Starts with no rows; fillTable sets the row count after each run.
    tblRisultati = new QTableWidget(0, 2, this);
    tblRisultati->setObjectName(QStringLiteral("tblRisultati"));
    tblRisultati->setHorizontalHeaderLabels({QStringLiteral("Risultato"), QStringLiteral("Valore")});
    tblRisultati->verticalHeader()->hide();
    tblRisultati->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblRisultati->horizontalHeader()->setStretchLastSection(true);
    tblRisultati->setWordWrap(true);
    tblRisultati->setEditTriggers(QAbstractItemView::NoEditTriggers);
    middle->addWidget(tblRisultati, 1);

    pnlGrafici = new QWidget(this);
    pnlGrafici->setObjectName(QStringLiteral("pnlGrafici"));
    auto* charts = new QVBoxLayout(pnlGrafici);
    charts->setContentsMargins(0, 0, 0, 0);
    // Placeholder charts; fillCharts replaces them and deletes these.
    chvIstogramma = new QChartView(new QChart, pnlGrafici);
    chvIstogramma->setObjectName(QStringLiteral("chvIstogramma"));
    chvIstogramma->setAccessibleName(QStringLiteral("Istogramma della cassa finale"));
    chvSopravvivenza = new QChartView(new QChart, pnlGrafici);
    chvSopravvivenza->setObjectName(QStringLiteral("chvSopravvivenza"));
    chvSopravvivenza->setAccessibleName(QStringLiteral("Partite ancora in corso"));
    for (QChartView* view : {chvIstogramma, chvSopravvivenza}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(220);
        charts->addWidget(view);
    }
    middle->addWidget(pnlGrafici, 1);

    auto* bottom = new QHBoxLayout;
    rows->addLayout(bottom);
    cmdEsporta = button(this, "cmdEsporta", QStringLiteral("Esporta &CSV..."));
    cmdSalvaGrafici = button(this, "cmdSalvaGrafici", QStringLiteral("Salva gra&fici PNG..."));
    bottom->addStretch();
    bottom->addWidget(cmdEsporta);
    bottom->addWidget(cmdSalvaGrafici);

    connect(cmdAvvia, &QPushButton::clicked, this, &TfrmSimulazione::cmdAvviaClick);
    connect(cmdAnnulla, &QPushButton::clicked, this, &TfrmSimulazione::cmdAnnullaClick);
    connect(cmdSfoglia, &QPushButton::clicked, this, &TfrmSimulazione::cmdSfogliaClick);
    connect(cmdEsporta, &QPushButton::clicked, this, &TfrmSimulazione::cmdEsportaClick);
    connect(cmdSalvaGrafici, &QPushButton::clicked, this, &TfrmSimulazione::cmdSalvaGraficiClick);
    // Switching the source only changes which inputs are enabled, so the current running state is
    // passed back in unchanged.
    connect(rbFile, &QRadioButton::toggled, this, [this] { setRunning(running()); });
}

QChart* TfrmSimulazione::histogramChart() const { return chvIstogramma->chart(); }

QChart* TfrmSimulazione::survivalChart() const { return chvSopravvivenza->chart(); }

void TfrmSimulazione::setRunning(bool busy)
{
    // In file mode cmdAvviaClick reads neither the game count nor the seed, so those fields are
    // disabled, and the file fields are disabled otherwise.
    const bool fromFile = rbFile->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txtLimite, txtStopWin, txtStopLoss, txtMaxPuntata, cbRischio,
                                                      rbGeneratore, rbFile, cmdAvvia})
        w->setEnabled(!busy);
    txtPartite->setEnabled(!busy && !fromFile);
    txtSeme->setEnabled(!busy && !fromFile);
    txtFile->setEnabled(!busy && fromFile);
    cmdSfoglia->setEnabled(!busy && fromFile);
    cmdAnnulla->setEnabled(busy);
    // Export needs both a result and an idle worker, because result_ is replaced when a run
    // finishes.
    cmdEsporta->setEnabled(!busy && result_ != nullptr);
    cmdSalvaGrafici->setEnabled(!busy && result_ != nullptr);
}

void TfrmSimulazione::cmdAvviaClick()
{
    // Guards against a second start while a worker is still running.
    if (running()) return;
    SimulationRequest request;
    request.settings.risk = cbRischio->currentIndex() == 0 ? RiskMode::Alto : RiskMode::Basso;
    request.settings.stopWin = txtStopWin->value();
    request.settings.stopLoss = txtStopLoss->value();
    request.settings.stakeCap = txtMaxPuntata->value();
    request.settings.maxSpins = txtLimite->value();
    // Every game is kept because cmdEsportaClick writes result_->games line by line.
    request.keepGames = true;
    if (rbFile->isChecked()) {
        // A blank path stops the start here, before run_ or the progress display change.
        if (txtFile->text().trimmed().isEmpty()) {
            QApplication::beep();
            Messages::message(this, QStringLiteral("Scegli il file di boules"));
            return;
        }
        request.spinFile = quintaro::ui::toPath(txtFile->text().trimmed());
    } else {
        request.games = static_cast<std::uint64_t>(txtPartite->value());
        const std::string seed = txtSeme->text().trimmed().toStdString();
        // The clock seed is the default, and from_chars overwrites it only when digits were typed.
        request.seed = clockSeed();
        if (!seed.empty()) {
            // Parses an unsigned decimal with no sign or spaces: "12a" stops at 'a' and fails the
            // end check, a leading "-" is an error, and a value above the 64-bit range reports
            // result_out_of_range.
            const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
            if (error != std::errc() || end != seed.data() + seed.size()) {
                QApplication::beep();
                Messages::message(this, QStringLiteral("Il seme deve essere un numero intero da 0 a 18446744073709551615"));
                txtSeme->setFocus();
                return;
            }
        } else {
            // Shown, so that the run can be repeated.
            txtSeme->setPlaceholderText(QStringLiteral("vuoto: dall'orologio (l'ultimo: %1)").arg(request.seed));
        }
    }

    // Each start gets a new number, so posts still queued from an earlier run no longer match run_
    // and are ignored.
    const std::uint64_t run = ++run_;
    requested_ = request.games;
    started_ = std::chrono::steady_clock::now();
    pbAvanzamento->setValue(0);
    lblAvanzamento->setText(QStringLiteral("Avvio..."));
    // Move-assigning a std::jthread requests stop on any thread it still held and joins it before
    // taking the new one.
    worker_ = std::jthread([this, run, request](std::stop_token stop) {
        // Progress and the result come back through the event loop; a window
        // destroyed meanwhile drops them, and it waits for this thread first.
        try {
            // The callback runs on the worker thread; it copies p into a lambda that Qt queues
            // onto this window's thread.
            auto result = std::make_shared<SimulationResult>(simulate(request, stop, [this, run](const Progress& p) {
                QMetaObject::invokeMethod(this, [this, run, p] {
                    // run_ is compared on the GUI thread, where the queued lambda runs, so a later
                    // start or a close silences this post.
                    if (run == run_) showProgress(p);
                }, Qt::QueuedConnection);
            }));
            // The shared_ptr lets the queued lambda carry the result without copying the whole
            // SimulationResult.
            QMetaObject::invokeMethod(this, [this, run, result] {
                if (run == run_) finished(result);
            }, Qt::QueuedConnection);
        } catch (const std::exception& e) {
            const QString message = QString::fromStdString(e.what());
            QMetaObject::invokeMethod(this, [this, run, message] {
                if (run == run_) failed(message);
            }, Qt::QueuedConnection);
        }
    });
    // Called after the thread exists, so running() and the enabled states agree.
    setRunning(true);
}

void TfrmSimulazione::stopWorker()
{
    // Does nothing when no thread was started or it has already been joined.
    if (!worker_.joinable()) return;
    worker_.request_stop();
    // Blocks the GUI thread until simulate notices the stop token and returns.
    worker_.join();
}

void TfrmSimulazione::cmdAnnullaClick()
{
    // The workers stop within milliseconds; the games finished come back as a result.
    if (running()) worker_.request_stop();
}

void TfrmSimulazione::showProgress(const Progress& p)
{
    // Truncates toward zero: 0.9999 gives 999, and only finished sets the full 1000.
    pbAvanzamento->setValue(static_cast<int>(p.fraction * kProgressSteps));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    QString text = rbFile->isChecked() ? QStringLiteral("%1 partite").arg(p.gamesDone)
                                       : QStringLiteral("%1 di %2 partite").arg(p.gamesDone).arg(requested_);
    // Remaining time is projected linearly from the elapsed time: 20 s at 0.25 gives 20 × 0.75 /
    // 0.25 = 60 s, shown as "1 min 0 s". Fractions at or below 0.001 are skipped to avoid dividing
    // by zero and wild early estimates.
    if (p.fraction > 0.001 && p.fraction < 1)
        text += QStringLiteral(", ") + duration(elapsed * (1 - p.fraction) / p.fraction) + QStringLiteral(" rimanenti");
    lblAvanzamento->setText(text);
}

void TfrmSimulazione::finished(std::shared_ptr<SimulationResult> result)
{
    // This post is the worker's last act, so the join returns promptly and leaves worker_ free for
    // the next start.
    if (worker_.joinable()) worker_.join();
    result_ = std::move(result);
    // The summary is cached because fillTable and fillCharts both read it.
    summary_ = summarize(result_->totals);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    QString text = QStringLiteral("%1 partite in %2").arg(result_->gamesDone()).arg(duration(elapsed));
    if (result_->interrupted) text = QStringLiteral("Annullata: ") + text;
    lblAvanzamento->setText(text);
    // An interrupted run leaves the bar where the last progress report put it.
    if (!result_->interrupted) pbAvanzamento->setValue(kProgressSteps);
    fillTable();
    fillCharts();
    setRunning(false);
}

void TfrmSimulazione::failed(const QString& message)
{
    // Joined as in finished, so a new run can start after an error.
    if (worker_.joinable()) worker_.join();
    lblAvanzamento->setText(QString());
    setRunning(false);
    Messages::error(this, message);
}

void TfrmSimulazione::fillTable()
{
    const Summary& s = summary_;
    QList<QPair<QString, QString>> rows;
    const auto add = [&](const QString& name, const QString& value) { rows.append({name, value}); };
    add(QStringLiteral("Partite"), QString::number(s.games));
    // A file run has no seed to repeat, so the row is left out.
    if (!result_->request.spinFile) add(QStringLiteral("Seme"), QString::number(result_->request.seed));
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        const QString name = QString::fromUtf8(outcomeName(static_cast<Outcome>(o)).data());
        const ShareFigure& f = s.outcomes[o];
        add(QStringLiteral("Partite ") + name, QString::number(f.count));
        // Share rows need at least one game; with zero games the shares would be meaningless.
        if (s.games > 0)
            add(QStringLiteral("Quota ") + name,
                percent(f.share, 3) + QStringLiteral(" (95 %: ") + interval(f.low, f.high, 3, true) + QStringLiteral(")"));
    }
    // Empty optionals add no row, so a figure with no data simply disappears from the table.
    const auto spinRows = [&](const QString& name, const std::optional<SpinFigures>& f) {
        if (!f) return;
        add(QStringLiteral("Boules ") + name,
            QStringLiteral("media %1, mediana %2, p90 %3, p99 %4, max %5")
                .arg(decimal(f->mean, 1))
                .arg(f->median)
                .arg(f->p90)
                .arg(f->p99)
                .arg(f->max));
    };
    spinRows(QStringLiteral("per partita"), s.spins);
    for (std::size_t o = 0; o < kOutcomes; ++o)
        spinRows(QStringLiteral("partite ") + QString::fromUtf8(outcomeName(static_cast<Outcome>(o)).data()),
                 s.spinsByOutcome[o]);
    if (s.finalCassa)
        add(QStringLiteral("Cassa finale media"), decimal(s.finalCassa->value, 2) + QStringLiteral(" (95 %: ") +
                                                     interval(s.finalCassa->low, s.finalCassa->high, 2, false) +
                                                     QStringLiteral(")"));
    if (s.lowestCassa)
        add(QStringLiteral("Max scoperto"), QStringLiteral("mediana %1, p90 %2, p99 %3, peggiore %4")
                                                .arg(s.lowestCassa->median)
                                                .arg(s.lowestCassa->p90)
                                                .arg(s.lowestCassa->p99)
                                                .arg(s.lowestCassa->worst));
    if (s.capReachedShare) add(QStringLiteral("Partite alla max puntata"), percent(*s.capReachedShare, 3));
    add(QStringLiteral("Pezzi puntati"), QString::number(s.chipsStaked));
    if (s.resultPerChip)
        add(QStringLiteral("Risultato per pezzo puntato"),
            percent(s.resultPerChip->value, 4) + QStringLiteral(" (95 %: ") +
                interval(s.resultPerChip->low, s.resultPerChip->high, 4, true) + QStringLiteral(")"));
    // A fixed reference row placed next to the measured result per chip for comparison.
    add(QStringLiteral("Esatto per i pieni"), percent(Summary::kExactResultPerChip, 4));

    // The row count is set before filling; the table takes ownership of each new item.
    tblRisultati->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        tblRisultati->setItem(i, 0, new QTableWidgetItem(rows[i].first));
        tblRisultati->setItem(i, 1, new QTableWidgetItem(rows[i].second));
    }
}

void TfrmSimulazione::fillCharts()
{
    // The histogram: final balances, one stacked colour an outcome.
    auto* histogram = new QChart;
    histogram->setTitle(QStringLiteral("Cassa finale"));
    auto* bars = new QStackedBarSeries(histogram);
    QStringList categories;
    // Each category is labelled with the start of its bin.
    for (const HistogramBin& bin : summary_.histogram) categories << QString::number(bin.from);
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        auto* set = new QBarSet(QString::fromUtf8(outcomeName(static_cast<Outcome>(o)).data()));
        set->setColor(kOutcomeColours[o]);
        // Each set holds one count per bin for its outcome, and the stacked series piles these
        // into a single column per bin.
        for (const HistogramBin& bin : summary_.histogram) *set << static_cast<double>(bin.games[o]);
        bars->append(set);
    }
    histogram->addSeries(bars);
    // A width of 1.0 makes adjacent bins touch, as in a histogram.
    bars->setBarWidth(1.0);
    auto* bins = new QBarCategoryAxis;
    bins->append(categories);
    bins->setLabelsAngle(-90);
    QFont small = bins->labelsFont();
    small.setPixelSize(9);
    bins->setLabelsFont(small);
    bins->setTitleText(QStringLiteral("Cassa finale (inizio della classe)"));
    auto* games = new QValueAxis;
    games->setLabelFormat(QStringLiteral("%.0f"));
    games->setTitleText(QStringLiteral("Partite"));
    games->applyNiceNumbers();
    histogram->addAxis(bins, Qt::AlignBottom);
    histogram->addAxis(games, Qt::AlignLeft);
    bars->attachAxis(bins);
    bars->attachAxis(games);
    QChart* old = chvIstogramma->chart();
    chvIstogramma->setChart(histogram);
    // setChart releases the previous chart without deleting it, so it is deleted here to avoid
    // leaking one chart per run.
    delete old;

    // The survival curve: the share of games still running after each number of spins.
    auto* survival = new QChart;
    survival->setTitle(QStringLiteral("Partite ancora in corso"));
    survival->legend()->hide();
    auto* line = new QLineSeries(survival);
    for (const SurvivalPoint& p : survivalCurve(result_->totals, kSurvivalPoints))
        line->append(static_cast<double>(p.spins), 100 * p.share);
    survival->addSeries(line);
    auto* spins = new QValueAxis;
    spins->setLabelFormat(QStringLiteral("%.0f"));
    spins->setTitleText(QStringLiteral("Boules"));
    auto* share = new QValueAxis;
    share->setRange(0, 100);
    share->setLabelFormat(QStringLiteral("%.0f %%"));
    share->setTitleText(QStringLiteral("Partite in corso"));
    survival->addAxis(spins, Qt::AlignBottom);
    survival->addAxis(share, Qt::AlignLeft);
    line->attachAxis(spins);
    line->attachAxis(share);
    old = chvSopravvivenza->chart();
    chvSopravvivenza->setChart(survival);
    delete old;
}

void TfrmSimulazione::cmdSfogliaClick()
{
    // Opens the dialog in the folder of the file already named, or with no folder when the field
    // is empty.
    const QString folder = txtFile->text().isEmpty() ? QString() : QFileInfo(txtFile->text()).absolutePath();
    if (const std::optional<QString> chosen = Messages::openFile(this, folder)) txtFile->setText(*chosen);
}

void TfrmSimulazione::cmdEsportaClick()
{
    if (!result_) return;
    const std::optional<QString> chosen = Messages::saveFile(this, QString());
    if (!chosen) return;
    try {
        // commit is reached only if every write succeeded; an exception skips it and is reported
        // to the user.
        quintaro::AtomicFile file(quintaro::ui::toPath(*chosen));
        writeGamesCsv(result_->games, [&](std::string_view text) { file.write(text); });
        file.commit();
    } catch (const std::exception& e) {
        Messages::error(this, QString::fromStdString(e.what()));
    }
}

void TfrmSimulazione::cmdSalvaGraficiClick()
{
    if (!result_) return;
    const std::optional<QString> chosen = Messages::saveFile(this, QString());
    if (!chosen) return;
    // Both charts in one picture, as the window shows them.
    if (!pnlGrafici->grab().save(*chosen, "PNG"))
        Messages::error(this, QStringLiteral("Impossibile salvare ") + *chosen);
}

void TfrmSimulazione::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and its games dropped with the window.
    ++run_;
    // Incrementing run_ first means that anything the worker posts before it is joined is ignored.
    stopWorker();
    // The base handler accepts the close, and WA_DeleteOnClose then deletes the window.
    QWidget::closeEvent(event);
}
