// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulationwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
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
#include "analysisparts.h"
#include "files/savefile.h"
#include "messages.h"
#include "paths.h"
#include "savestep.h"
#include "simulationcharts.h"
#include "summaryrows.h"

namespace quintaro::ui {

using namespace analysis;

namespace {

constexpr int kMaxGames = 10'000'000;  // each game's line is kept for the export
constexpr int kProgressSteps = 1000;
constexpr QSize kPrintSize(1600, 1000);

QString duration(double seconds) { return QString::fromStdString(analysis::duration(seconds)); }

}  // namespace

SimulationWindow::SimulationWindow(const GameSettings& settings, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSimulazione"));
    setWindowTitle(QStringLiteral("Simulazione di molte partite"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    stopWinBox->setValue(std::max(1, settings.stopWin));
    stopLossBox->setValue(std::max(1, settings.stopLoss));
    stakeCapBox->setValue(std::max(1, settings.stakeCap));
    riskBox->setCurrentIndex(settings.risk == RiskMode::Alto ? 0 : 1);
    spinLimitBox->setValue(static_cast<int>(std::clamp<std::int64_t>(settings.maxSpins, 1, INT_MAX)));
    setRunning(false);
    resize(1200, 800);
}

SimulationWindow::~SimulationWindow() { stopWorker(); }

void SimulationWindow::setGames(int games, std::uint64_t seed)
{
    gamesBox->setValue(games);
    seedField->setText(QString::number(seed));
}

void SimulationWindow::buildControls()
{
    auto* rows = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);

    auto* parameters = new QGroupBox(QStringLiteral("Parametri"), this);
    parameters->setObjectName(QStringLiteral("grpParametri"));
    auto* form = new QFormLayout(parameters);
    gamesBox = numberBox(parameters, "txtPartite", 1, kMaxGames, 100000);
    spinLimitBox = numberBox(parameters, "txtLimite", 1, INT_MAX, 100000);
    stopWinBox = numberBox(parameters, "txtStopWin", 1, INT_MAX, 50);
    stopLossBox = numberBox(parameters, "txtStopLoss", 1, INT_MAX, 1000);
    stakeCapBox = numberBox(parameters, "txtMaxPuntata", 1, INT_MAX, 64);
    riskBox = new QComboBox(parameters);
    riskBox->setObjectName(QStringLiteral("cbRischio"));
    riskBox->addItems({QStringLiteral("Alto"), QStringLiteral("Basso")});
    seedField = new QLineEdit(parameters);
    seedField->setObjectName(QStringLiteral("txtSeme"));
    seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    form->addRow(QStringLiteral("&Partite"), gamesBox);
    form->addRow(QStringLiteral("&Limite di boules per partita"), spinLimitBox);
    form->addRow(QStringLiteral("Stop&win"), stopWinBox);
    form->addRow(QStringLiteral("Stop&loss"), stopLossBox);
    form->addRow(QStringLiteral("&Max puntata"), stakeCapBox);
    form->addRow(QStringLiteral("&Rischio"), riskBox);
    form->addRow(QStringLiteral("S&eme"), seedField);
    top->addWidget(parameters);

    auto* source = new QGroupBox(QStringLiteral("Boules"), this);
    source->setObjectName(QStringLiteral("grpBoules"));
    auto* sourceRows = new QVBoxLayout(source);
    generatorOption = new QRadioButton(QStringLiteral("dal &generatore casuale"), source);
    generatorOption->setObjectName(QStringLiteral("rbGeneratore"));
    generatorOption->setChecked(true);
    fileOption = new QRadioButton(QStringLiteral("da un &file di boules, una partita dopo l'altra"), source);
    fileOption->setObjectName(QStringLiteral("rbFile"));
    auto* fileRow = new QHBoxLayout;
    spinFileField = new QLineEdit(source);
    spinFileField->setObjectName(QStringLiteral("txtFile"));
    spinFileField->setAccessibleName(QStringLiteral("File di boules"));
    browseButton = button(source, "cmdSfoglia", QStringLiteral("&Sfoglia..."));
    fileRow->addWidget(spinFileField);
    fileRow->addWidget(browseButton);
    sourceRows->addWidget(generatorOption);
    sourceRows->addWidget(fileOption);
    sourceRows->addLayout(fileRow);
    sourceRows->addStretch();
    auto* runRow = new QHBoxLayout;
    startButton = button(source, "cmdAvvia", QStringLiteral("&Avvia"));
    cancelButton = button(source, "cmdAnnulla", QStringLiteral("A&nnulla"));
    runRow->addWidget(startButton);
    runRow->addWidget(cancelButton);
    sourceRows->addLayout(runRow);
    progressBar = new QProgressBar(source);
    progressBar->setObjectName(QStringLiteral("pbAvanzamento"));
    progressBar->setRange(0, kProgressSteps);
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Avanzamento"));
    progressLabel = new QLabel(source);
    progressLabel->setObjectName(QStringLiteral("lblAvanzamento"));
    sourceRows->addWidget(progressBar);
    sourceRows->addWidget(progressLabel);
    top->addWidget(source, 1);

    auto* middle = new QHBoxLayout;
    rows->addLayout(middle, 1);
    resultsTable = new QTableWidget(0, 2, this);
    resultsTable->setObjectName(QStringLiteral("tblRisultati"));
    resultsTable->setHorizontalHeaderLabels({QStringLiteral("Risultato"), QStringLiteral("Valore")});
    resultsTable->verticalHeader()->hide();
    resultsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    resultsTable->horizontalHeader()->setStretchLastSection(true);
    resultsTable->setWordWrap(true);
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    middle->addWidget(resultsTable, 1);

    charts = new SimulationCharts(this);
    middle->addWidget(charts, 1);

    auto* bottom = new QHBoxLayout;
    rows->addLayout(bottom);
    exportButton = button(this, "cmdEsporta", QStringLiteral("Esporta &CSV..."));
    saveChartsButton = button(this, "cmdSalvaGrafici", QStringLiteral("Salva gra&fici PNG..."));
    savePrintButton = button(this, "cmdSalvaStampa",
                             QStringLiteral("Salva per la s&tampa (%1 × %2)...").arg(kPrintSize.width()).arg(kPrintSize.height()));
    bottom->addStretch();
    bottom->addWidget(exportButton);
    bottom->addWidget(saveChartsButton);
    bottom->addWidget(savePrintButton);

    connect(startButton, &QPushButton::clicked, this, &SimulationWindow::start);
    connect(cancelButton, &QPushButton::clicked, this, &SimulationWindow::cancel);
    connect(browseButton, &QPushButton::clicked, this, &SimulationWindow::browseSpinFile);
    connect(exportButton, &QPushButton::clicked, this, &SimulationWindow::exportGames);
    connect(saveChartsButton, &QPushButton::clicked, this, &SimulationWindow::saveCharts);
    connect(savePrintButton, &QPushButton::clicked, this, &SimulationWindow::savePrintCharts);
    connect(fileOption, &QRadioButton::toggled, this, [this] { setRunning(running()); });
}

QChart* SimulationWindow::histogramChart() const { return charts->histogramChart(); }

QChart* SimulationWindow::survivalChart() const { return charts->survivalChart(); }

void SimulationWindow::setRunning(bool busy)
{
    const bool fromFile = fileOption->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{spinLimitBox, stopWinBox, stopLossBox, stakeCapBox, riskBox,
                                                      generatorOption, fileOption, startButton})
        w->setEnabled(!busy);
    gamesBox->setEnabled(!busy && !fromFile);
    seedField->setEnabled(!busy && !fromFile);
    spinFileField->setEnabled(!busy && fromFile);
    browseButton->setEnabled(!busy && fromFile);
    cancelButton->setEnabled(busy);
    exportButton->setEnabled(!busy && result_ != nullptr);
    saveChartsButton->setEnabled(!busy && result_ != nullptr);
    savePrintButton->setEnabled(!busy && result_ != nullptr);
}

void SimulationWindow::start()
{
    if (running()) return;
    SimulationRequest request;
    request.settings.risk = riskBox->currentIndex() == 0 ? RiskMode::Alto : RiskMode::Basso;
    request.settings.stopWin = stopWinBox->value();
    request.settings.stopLoss = stopLossBox->value();
    request.settings.stakeCap = stakeCapBox->value();
    request.settings.maxSpins = spinLimitBox->value();
    request.keepGames = true;
    if (fileOption->isChecked()) {
        if (spinFileField->text().trimmed().isEmpty()) {
            QApplication::beep();
            Messages::message(this, QStringLiteral("Scegli il file di boules"));
            return;
        }
        request.spinFile = toPath(spinFileField->text().trimmed());
    } else {
        request.games = static_cast<std::uint64_t>(gamesBox->value());
        const std::string seed = seedField->text().trimmed().toStdString();
        request.seed = clockSeed();
        if (!seed.empty()) {
            const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
            if (error != std::errc() || end != seed.data() + seed.size()) {
                QApplication::beep();
                Messages::message(this, QStringLiteral("Il seme deve essere un numero intero da 0 a 18446744073709551615"));
                seedField->setFocus();
                return;
            }
        } else {
            // Shown, so that the run can be repeated.
            seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio (l'ultimo: %1)").arg(request.seed));
        }
    }

    const std::uint64_t run = ++run_;
    requested_ = request.games;
    started_ = std::chrono::steady_clock::now();
    progressBar->setValue(0);
    progressLabel->setText(QStringLiteral("Avvio..."));
    worker_ = std::jthread([this, run, request](std::stop_token stop) {
        // Progress and the result come back through the event loop; a window
        // destroyed meanwhile drops them, and it waits for this thread first.
        try {
            auto result = std::make_shared<SimulationResult>(simulate(request, stop, [this, run](const Progress& p) {
                QMetaObject::invokeMethod(this, [this, run, p] {
                    if (run == run_) showProgress(p);
                }, Qt::QueuedConnection);
            }));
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
    setRunning(true);
}

void SimulationWindow::stopWorker()
{
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
}

void SimulationWindow::cancel()
{
    // The workers stop within milliseconds; the games finished come back as a result.
    if (running()) worker_.request_stop();
}

void SimulationWindow::showProgress(const Progress& p)
{
    progressBar->setValue(static_cast<int>(p.fraction * kProgressSteps));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    QString text = fileOption->isChecked() ? QStringLiteral("%1 partite").arg(p.gamesDone)
                                       : QStringLiteral("%1 di %2 partite").arg(p.gamesDone).arg(requested_);
    if (p.fraction > 0.001 && p.fraction < 1)
        text += QStringLiteral(", ") + duration(elapsed * (1 - p.fraction) / p.fraction) + QStringLiteral(" rimanenti");
    progressLabel->setText(text);
}

void SimulationWindow::finished(std::shared_ptr<SimulationResult> result)
{
    if (worker_.joinable()) worker_.join();
    result_ = std::move(result);
    summary_ = summarize(result_->totals);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    QString text = QStringLiteral("%1 partite in %2").arg(result_->gamesDone()).arg(duration(elapsed));
    if (result_->interrupted) text = QStringLiteral("Annullata: ") + text;
    progressLabel->setText(text);
    if (!result_->interrupted) progressBar->setValue(kProgressSteps);
    fillTable();
    fillCharts();
    setRunning(false);
}

void SimulationWindow::failed(const QString& message)
{
    if (worker_.joinable()) worker_.join();
    progressLabel->setText(QString());
    setRunning(false);
    Messages::error(this, message);
}

void SimulationWindow::fillTable()
{
    const Summary& s = summary_;
    QList<QPair<QString, QString>> rows;
    const auto add = [&](const QString& name, const QString& value) { rows.append({name, value}); };
    add(QStringLiteral("Partite"), QString::number(s.games));
    if (!result_->request.spinFile) add(QStringLiteral("Seme"), QString::number(result_->request.seed));
    rows.append(summaryRows(s));
    showRows(resultsTable, rows);
}

void SimulationWindow::fillCharts() { charts->show(result_->totals, summary_); }

void SimulationWindow::browseSpinFile()
{
    const QString folder = spinFileField->text().isEmpty() ? QString() : QFileInfo(spinFileField->text()).absolutePath();
    if (const std::optional<QString> chosen = Messages::openFile(this, folder)) spinFileField->setText(*chosen);
}

void SimulationWindow::exportGames()
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, QString());
    if (!chosen) return;
    saveText(this, *chosen, [this](const ReportWriter& write) { writeGamesCsv(result_->games, write); });
}

void SimulationWindow::saveCharts() { saveChartsAt(QSize()); }

void SimulationWindow::savePrintCharts() { saveChartsAt(kPrintSize); }

void SimulationWindow::saveChartsAt(QSize size)
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, QString());
    if (!chosen) return;
    // Both charts in one picture, as the window shows them or laid out at size.
    savePicture(this, charts->picture(size), *chosen);
}

void SimulationWindow::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and its games dropped with the window.
    ++run_;
    stopWorker();
    QWidget::closeEvent(event);
}

}  // namespace quintaro::ui
