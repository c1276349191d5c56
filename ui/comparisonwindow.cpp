// SPDX-License-Identifier: GPL-3.0-or-later
#include "comparisonwindow.h"

#include <QApplication>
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
#include <QLineEdit>
#include <QLineSeries>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>

#include "analysis/numbers.h"
#include "analysis/spinstream.h"
#include "analysisparts.h"
#include "messages.h"
#include "savestep.h"
#include "simulationwindow.h"
#include "summaryrows.h"

namespace quintaro::ui {

using namespace analysis;

namespace {

constexpr int kMaxGamesACell = 1'000'000;
constexpr int kProgressSteps = 1000;
constexpr GridParameter kAllParameters[] = {GridParameter::StopWin, GridParameter::StopLoss, GridParameter::MaxStake, GridParameter::Risk};

// From the worst of the grid to the best: every measure shown is better when higher.
const QColor kScaleStops[] = {QColor(244, 109, 67), QColor(255, 255, 191), QColor(102, 189, 99)};

QColor scaleColour(double t)
{
    t = std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0);
    const double at = t * 2;
    const int i = std::min(1, static_cast<int>(at));
    const double f = at - i;
    const QColor& a = kScaleStops[i];
    const QColor& b = kScaleStops[i + 1];
    const auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// A sensible grid for each parameter, offered when it is chosen.
QString defaultValues(GridParameter parameter)
{
    switch (parameter) {
    case GridParameter::StopWin: return QStringLiteral("10:100:10");
    case GridParameter::StopLoss: return QStringLiteral("500,1000,2000,3000");
    case GridParameter::MaxStake: return QStringLiteral("8,16,32,64,128,256");
    case GridParameter::Risk: break;
    }
    return QStringLiteral("alto,basso");
}

QString label(GridParameter parameter) { return QString::fromUtf8(parameterLabel(parameter).data()); }

QString valueLabel(GridParameter parameter, std::int32_t value)
{
    return QString::fromStdString(valueText(parameter, value));
}

QString rulesText(const RuleSettings& s)
{
    return QStringLiteral("stop win %1, stop loss %2, max puntata %3, rischio %4")
        .arg(s.stopWin)
        .arg(s.stopLoss)
        .arg(s.stakeCap)
        .arg(s.risk == RiskMode::Alto ? QStringLiteral("alto") : QStringLiteral("basso"));
}

QComboBox* parameterBox(QWidget* parent, const char* name, bool withNone)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    if (withNone) box->addItem(QStringLiteral("(nessuno)"), -1);
    for (const GridParameter p : kAllParameters) box->addItem(label(p), static_cast<int>(p));
    return box;
}

// The chosen cell keeps its colour, framed, where a highlight would hide what it shows.
class FramedSelection : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        const bool selected = plain.state & QStyle::State_Selected;
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, plain, index);
        if (!selected) return;
        painter->save();
        painter->setPen(QPen(Qt::black, 3));
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
};

}  // namespace

// The colours of the heat map from its lowest value to its highest, with both written at the ends.
class ColourScale : public QWidget {
public:
    explicit ColourScale(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pnlScala"));
        setMinimumHeight(38);
        setRange({}, {});
    }
    void setRange(const QString& lowest, const QString& highest)
    {
        lowest_ = lowest;
        highest_ = highest;
        setAccessibleName(lowest.isEmpty() ? QStringLiteral("Scala dei colori")
                                           : QStringLiteral("Scala dei colori: da %1 a %2").arg(lowest, highest));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect bar(8, 4, width() - 16, 14);
        QLinearGradient gradient(bar.topLeft(), bar.topRight());
        for (int i = 0; i <= 10; ++i) gradient.setColorAt(i / 10.0, scaleColour(i / 10.0));
        painter.fillRect(bar, gradient);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(bar.adjusted(0, 0, -1, -1));
        const QRect text(bar.left(), bar.bottom() + 2, bar.width(), height() - bar.bottom() - 2);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, lowest_.isEmpty() ? QString() : QStringLiteral("peggiore ") + lowest_);
        painter.drawText(text, Qt::AlignRight | Qt::AlignTop, highest_.isEmpty() ? QString() : highest_ + QStringLiteral(" migliore"));
    }

private:
    QString lowest_;
    QString highest_;
};

ComparisonWindow::ComparisonWindow(const GameSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), run_(this)
{
    setObjectName(QStringLiteral("frmConfronto"));
    setWindowTitle(QStringLiteral("Confronto delle impostazioni"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    settingsFields().show(settings);
    setRunning(false);
    resize(1280, 860);
}

ComparisonWindow::~ComparisonWindow() = default;

void ComparisonWindow::buildControls()
{
    auto* rows = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);

    auto* gridBox = new QGroupBox(QStringLiteral("Griglia"), this);
    gridBox->setObjectName(QStringLiteral("grpGriglia"));
    auto* gridForm = new QFormLayout(gridBox);
    firstParameterBox = parameterBox(gridBox, "cbParametro1", false);
    firstValuesField = new QLineEdit(defaultValues(GridParameter::StopWin), gridBox);
    firstValuesField->setObjectName(QStringLiteral("txtValori1"));
    firstValuesField->setAccessibleName(QStringLiteral("Valori del primo parametro"));
    secondParameterBox = parameterBox(gridBox, "cbParametro2", true);
    secondParameterBox->setCurrentIndex(1 + static_cast<int>(GridParameter::StopLoss));
    secondValuesField = new QLineEdit(defaultValues(GridParameter::StopLoss), gridBox);
    secondValuesField->setObjectName(QStringLiteral("txtValori2"));
    secondValuesField->setAccessibleName(QStringLiteral("Valori del secondo parametro"));
    auto* hint = new QLabel(QStringLiteral("Valori: DA:A:PASSO oppure A,B,C; per il rischio alto,basso."), gridBox);
    hint->setObjectName(QStringLiteral("lblSintassi"));
    gridForm->addRow(QStringLiteral("&Primo parametro (righe)"), firstParameterBox);
    gridForm->addRow(QStringLiteral("&Valori"), firstValuesField);
    gridForm->addRow(QStringLiteral("S&econdo parametro (colonne)"), secondParameterBox);
    gridForm->addRow(QStringLiteral("Va&lori"), secondValuesField);
    gridForm->addRow(hint);
    top->addWidget(gridBox, 2);

    auto* fixed = new QGroupBox(QStringLiteral("Impostazioni fisse"), this);
    fixed->setObjectName(QStringLiteral("grpFisse"));
    auto* fixedForm = new QFormLayout(fixed);
    stopWinBox = numberBox(fixed, "txtStopWin", 1, INT_MAX, 50);
    stopLossBox = numberBox(fixed, "txtStopLoss", 1, INT_MAX, 1000);
    stakeCapBox = numberBox(fixed, "txtMaxPuntata", 1, INT_MAX, 64);
    riskBox = SettingsFields::riskChooser(fixed);
    spinLimitBox = numberBox(fixed, "txtLimite", 1, INT_MAX, 100000);
    gamesBox = numberBox(fixed, "txtPartite", 1, kMaxGamesACell, 10000);
    seedField = new QLineEdit(fixed);
    seedField->setObjectName(QStringLiteral("txtSeme"));
    seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    fixedForm->addRow(QStringLiteral("Stop&win"), stopWinBox);
    fixedForm->addRow(QStringLiteral("Stop&loss"), stopLossBox);
    fixedForm->addRow(QStringLiteral("&Max puntata"), stakeCapBox);
    fixedForm->addRow(QStringLiteral("&Rischio"), riskBox);
    fixedForm->addRow(QStringLiteral("Limite di &boules per partita"), spinLimitBox);
    fixedForm->addRow(QStringLiteral("P&artite per cella"), gamesBox);
    fixedForm->addRow(QStringLiteral("Se&me"), seedField);
    top->addWidget(fixed, 1);

    auto* runBox = new QVBoxLayout;
    startButton = button(this, "cmdAvvia", QStringLiteral("&Avvia"));
    cancelButton = button(this, "cmdAnnulla", QStringLiteral("A&nnulla"));
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("pbAvanzamento"));
    progressBar->setRange(0, kProgressSteps);
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Avanzamento"));
    progressLabel = new QLabel(this);
    progressLabel->setObjectName(QStringLiteral("lblAvanzamento"));
    progressLabel->setWordWrap(true);
    runBox->addWidget(startButton);
    runBox->addWidget(cancelButton);
    runBox->addWidget(progressBar);
    runBox->addWidget(progressLabel);
    runBox->addStretch();
    top->addLayout(runBox, 1);

    auto* middle = new QHBoxLayout;
    rows->addLayout(middle, 1);
    mapPanel = new QWidget(this);
    mapPanel->setObjectName(QStringLiteral("pnlMappa"));
    auto* mapRows = new QVBoxLayout(mapPanel);
    mapRows->setContentsMargins(0, 0, 0, 0);
    auto* measureRow = new QHBoxLayout;
    auto* measureCaption = new QLabel(QStringLiteral("Mi&sura"), mapPanel);
    measureBox = new QComboBox(mapPanel);
    measureBox->setObjectName(QStringLiteral("cbMisura"));
    for (std::size_t m = 0; m < kMeasures; ++m)
        measureBox->addItem(QString::fromUtf8(measureLabel(static_cast<Measure>(m)).data()), static_cast<int>(m));
    measureCaption->setBuddy(measureBox);
    axesLabel = new QLabel(mapPanel);
    axesLabel->setObjectName(QStringLiteral("lblAssi"));
    measureRow->addWidget(measureCaption);
    measureRow->addWidget(measureBox);
    measureRow->addWidget(axesLabel, 1);
    mapRows->addLayout(measureRow);
    heatMap = new QTableWidget(0, 0, mapPanel);
    heatMap->setObjectName(QStringLiteral("tblMappa"));
    heatMap->setAccessibleName(QStringLiteral("Mappa di calore"));
    heatMap->setEditTriggers(QAbstractItemView::NoEditTriggers);
    heatMap->setSelectionMode(QAbstractItemView::SingleSelection);
    heatMap->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    heatMap->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    heatMap->setItemDelegate(new FramedSelection(heatMap));
    mapRows->addWidget(heatMap, 2);
    scale = new ColourScale(mapPanel);
    mapRows->addWidget(scale);
    referenceLabel = new QLabel(mapPanel);
    referenceLabel->setObjectName(QStringLiteral("lblRiferimento"));
    referenceLabel->setWordWrap(true);
    mapRows->addWidget(referenceLabel);
    chartView = new QChartView(new QChart, mapPanel);
    chartView->setObjectName(QStringLiteral("chvLinea"));
    chartView->setAccessibleName(QStringLiteral("La misura al variare del parametro"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(220);
    chartView->hide();
    mapRows->addWidget(chartView, 3);
    middle->addWidget(mapPanel, 3);

    auto* cellPanel = new QVBoxLayout;
    cellTable = new QTableWidget(0, 2, this);
    cellTable->setObjectName(QStringLiteral("tblCella"));
    cellTable->setAccessibleName(QStringLiteral("Riepilogo della cella"));
    cellTable->setHorizontalHeaderLabels({QStringLiteral("Risultato"), QStringLiteral("Valore")});
    cellTable->verticalHeader()->hide();
    cellTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    cellTable->horizontalHeader()->setStretchLastSection(true);
    cellTable->setWordWrap(true);
    cellTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    openButton = button(this, "cmdApriSimulazione", QStringLiteral("Apri nella &simulazione..."));
    cellPanel->addWidget(cellTable, 1);
    cellPanel->addWidget(openButton);
    middle->addLayout(cellPanel, 2);

    auto* bottom = new QHBoxLayout;
    rows->addLayout(bottom);
    exportButton = button(this, "cmdEsporta", QStringLiteral("Esporta &CSV..."));
    pictureButton = button(this, "cmdSalvaImmagine", QStringLiteral("Salva &immagine PNG..."));
    bottom->addStretch();
    bottom->addWidget(exportButton);
    bottom->addWidget(pictureButton);

    const auto offerDefaults = [](QComboBox* box, QLineEdit* field) {
        const int p = box->currentData().toInt();
        field->setEnabled(p >= 0);
        if (p >= 0) field->setText(defaultValues(static_cast<GridParameter>(p)));
    };
    connect(firstParameterBox, &QComboBox::currentIndexChanged, this,
            [=, this] { offerDefaults(firstParameterBox, firstValuesField); });
    connect(secondParameterBox, &QComboBox::currentIndexChanged, this,
            [=, this] { offerDefaults(secondParameterBox, secondValuesField); });
    connect(measureBox, &QComboBox::currentIndexChanged, this, [this] {
        fillHeatMap();
        fillChart();
    });
    connect(heatMap, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        const QTableWidgetItem* item = heatMap->item(row, column);
        if (item) selectCell(item->data(Qt::UserRole).toInt());
    });
    connect(startButton, &QPushButton::clicked, this, &ComparisonWindow::start);
    connect(cancelButton, &QPushButton::clicked, this, &ComparisonWindow::cancel);
    connect(openButton, &QPushButton::clicked, this, &ComparisonWindow::openInSimulation);
    connect(exportButton, &QPushButton::clicked, this, &ComparisonWindow::exportCells);
    connect(pictureButton, &QPushButton::clicked, this, &ComparisonWindow::savePicture);
}

Measure ComparisonWindow::measure() const { return static_cast<Measure>(measureBox->currentData().toInt()); }

void ComparisonWindow::setRunning(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{firstParameterBox, firstValuesField, secondParameterBox,
                                                      stopWinBox, stopLossBox, stakeCapBox, riskBox, spinLimitBox,
                                                      gamesBox, seedField, startButton})
        w->setEnabled(!busy);
    secondValuesField->setEnabled(!busy && secondParameterBox->currentData().toInt() >= 0);
    cancelButton->setEnabled(busy);
    exportButton->setEnabled(!busy && result_ != nullptr);
    pictureButton->setEnabled(!busy && result_ != nullptr);
    openButton->setEnabled(result_ != nullptr && selected_ >= 0);
}

void ComparisonWindow::start()
{
    if (running()) return;
    ComparisonRequest request;
    request.base = settingsFields().read();
    request.games = static_cast<std::uint64_t>(gamesBox->value());
    const auto refuse = [this](const QString& text, QWidget* focus) {
        QApplication::beep();
        Messages::message(this, text);
        focus->setFocus();
    };
    const std::pair<QComboBox*, QLineEdit*> chosen[] = {{firstParameterBox, firstValuesField},
                                                       {secondParameterBox, secondValuesField}};
    try {
        for (const auto& [box, field] : chosen) {
            const int p = box->currentData().toInt();
            if (p < 0) continue;
            try {
                request.axes.push_back(parseAxis(static_cast<GridParameter>(p), field->text().trimmed().toStdString()));
            } catch (const std::invalid_argument& e) {
                refuse(QString::fromStdString(e.what()), field);
                return;
            }
        }
        checkGrid(request.axes);
    } catch (const std::invalid_argument& e) {
        refuse(QString::fromStdString(e.what()), secondParameterBox);
        return;
    }
    const std::string seed = seedField->text().trimmed().toStdString();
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

    requested_ = request.games * cellCount(request.axes);
    started_ = std::chrono::steady_clock::now();
    progressBar->setValue(0);
    progressLabel->setText(QStringLiteral("Avvio..."));
    run_.start(
        [request](std::stop_token stop, const ProgressCallback& progress) {
            try {
                auto done = std::make_shared<Finished>();
                done->result = compare(request, std::move(stop), progress);
                done->summaries = summarizeCells(done->result);
                return done;
            } catch (const std::bad_alloc&) {
                // Not even the cells could be made or summed up; short of memory later, compare keeps them.
                throw std::runtime_error("Impossibile fare il confronto: memoria insufficiente.");
            }
        },
        [this](const Progress& p) { showProgress(p); }, [this](const std::shared_ptr<Finished>& done) { finished(done); },
        [this](const QString& message) { failed(message); });
    setRunning(true);
}

void ComparisonWindow::cancel()
{
    // The games finished in every cell come back as a result.
    run_.cancel();
}

void ComparisonWindow::showProgress(const Progress& p)
{
    progressBar->setValue(static_cast<int>(p.fraction * kProgressSteps));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    QString text = QStringLiteral("%1 di %2 partite").arg(p.gamesDone).arg(requested_);
    if (p.fraction > 0.001 && p.fraction < 1)
        text += QStringLiteral(", ") + QString::fromStdString(duration(elapsed * (1 - p.fraction) / p.fraction)) +
                QStringLiteral(" rimanenti");
    progressLabel->setText(text);
}

void ComparisonWindow::finished(const std::shared_ptr<Finished>& done)
{
    run_.finish();
    summaries_ = std::move(done->summaries);
    result_ = std::shared_ptr<const ComparisonResult>(done, &done->result);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    QString text = QStringLiteral("%1 celle di %2 partite in %3")
                       .arg(result_->cells.size())
                       .arg(result_->gamesDone)
                       .arg(QString::fromStdString(duration(elapsed)));
    if (result_->outOfMemory)
        text = QStringLiteral("Interrotto per memoria insufficiente: ") + text;
    else if (result_->interrupted)
        text = QStringLiteral("Annullato: ") + text;
    progressLabel->setText(text);
    if (!result_->interrupted) progressBar->setValue(kProgressSteps);
    selected_ = -1;
    fillHeatMap();
    fillChart();
    selectCell(static_cast<int>(result_->reference));
    setRunning(false);
}

void ComparisonWindow::failed(const QString& message)
{
    run_.finish();
    progressLabel->setText(QString());
    setRunning(false);
    Messages::error(this, message);
}

void ComparisonWindow::fillHeatMap()
{
    heatMap->clear();
    if (!result_) return;
    const std::vector<Axis>& axes = result_->request.axes;
    const Measure m = measure();
    const int rowCount = static_cast<int>(axes[0].values.size());
    const int columnCount = axes.size() > 1 ? static_cast<int>(axes[1].values.size()) : 1;
    heatMap->setRowCount(rowCount);
    heatMap->setColumnCount(columnCount);
    QStringList rowNames, columnNames;
    for (const std::int32_t v : axes[0].values) rowNames << valueLabel(axes[0].parameter, v);
    if (axes.size() > 1) {
        for (const std::int32_t v : axes[1].values) columnNames << valueLabel(axes[1].parameter, v);
    } else {
        columnNames << QString::fromUtf8(measureLabel(m).data());
    }
    heatMap->setVerticalHeaderLabels(rowNames);
    heatMap->setHorizontalHeaderLabels(columnNames);
    axesLabel->setText(axes.size() > 1 ? QStringLiteral("righe: %1, colonne: %2").arg(label(axes[0].parameter),
                                                                                     label(axes[1].parameter))
                                       : QStringLiteral("righe: %1").arg(label(axes[0].parameter)));

    std::vector<std::optional<Estimate>> values;
    double lowest = INFINITY, highest = -INFINITY;
    for (const Summary& s : summaries_) {
        values.push_back(measureValue(s, m));
        if (values.back() && std::isfinite(values.back()->value)) {
            lowest = std::min(lowest, values.back()->value);
            highest = std::max(highest, values.back()->value);
        }
    }
    for (std::size_t c = 0; c < values.size(); ++c) {
        const std::optional<Estimate>& e = values[c];
        const bool reference = c == result_->reference;
        QString text = e ? QString::fromStdString(measureText(m, e->value)) : QStringLiteral("-");
        if (reference) text += QStringLiteral(" *");
        auto* item = new QTableWidgetItem(text);
        item->setData(Qt::UserRole, static_cast<int>(c));
        item->setTextAlignment(Qt::AlignCenter);
        if (e && highest > lowest) item->setBackground(scaleColour((e->value - lowest) / (highest - lowest)));
        else if (e) item->setBackground(scaleColour(0.5));
        item->setForeground(QColor(Qt::black));
        QString tip = rulesText(result_->cells[c].settings);
        if (e && std::isfinite(e->low))
            tip += QStringLiteral("\n95 %: ") + QString::fromStdString(measureText(m, e->low)) + QStringLiteral(" - ") +
                   QString::fromStdString(measureText(m, e->high));
        if (reference) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            tip += QStringLiteral("\ncella di riferimento");
        }
        item->setToolTip(tip);
        const int row = static_cast<int>(c) / columnCount, column = static_cast<int>(c) % columnCount;
        heatMap->setItem(row, column, item);
    }
    if (lowest <= highest)
        scale->setRange(QString::fromStdString(measureText(m, lowest)), QString::fromStdString(measureText(m, highest)));
    else
        scale->setRange({}, {});
    referenceLabel->setText(QStringLiteral("* riferimento: %1 (%2). Differenze sulle stesse partite nel riepilogo "
                                           "della cella.")
                                .arg(rulesText(result_->cells[result_->reference].settings),
                                     QString::fromStdString(referenceText(*result_))));
}

void ComparisonWindow::fillChart()
{
    const bool shown = result_ && result_->request.axes.size() == 1 && result_->request.axes[0].parameter != GridParameter::Risk;
    chartView->setVisible(shown);
    if (!shown) return;
    const Axis& axis = result_->request.axes[0];
    const Measure m = measure();
    // Shares are drawn as percentages.
    const double factor = m == Measure::StopWinShare || m == Measure::ResultPerChip ? 100.0 : 1.0;
    struct Point {
        double x;
        Estimate e;
        bool reference;
    };
    std::vector<Point> points;
    for (std::size_t c = 0; c < summaries_.size(); ++c) {
        if (const std::optional<Estimate> e = measureValue(summaries_[c], m))
            points.push_back({static_cast<double>(axis.values[c]), *e, c == result_->reference});
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });

    auto* chart = new QChart;
    // Decimal commas and no thousands' dots on the axes, as in the heat map and the table.
    QLocale italian(QLocale::Italian, QLocale::Italy);
    italian.setNumberOptions(QLocale::OmitGroupSeparator);
    chart->setLocale(italian);
    chart->setLocalizeNumbers(true);
    chart->setTitle(QStringLiteral("%1 per %2").arg(QString::fromUtf8(measureLabel(m).data()), label(axis.parameter)));
    auto* line = new QLineSeries(chart);
    line->setName(QString::fromUtf8(measureLabel(m).data()));
    auto* low = new QLineSeries(chart);
    auto* high = new QLineSeries(chart);
    low->setName(QStringLiteral("intervallo al 95 %"));
    QPen dashed(QColor(120, 120, 120));
    dashed.setStyle(Qt::DashLine);
    low->setPen(dashed);
    high->setPen(dashed);
    auto* reference = new QScatterSeries(chart);
    reference->setName(QStringLiteral("riferimento"));
    reference->setMarkerSize(11);
    for (const Point& p : points) {
        line->append(p.x, factor * p.e.value);
        if (std::isfinite(p.e.low)) {
            low->append(p.x, factor * p.e.low);
            high->append(p.x, factor * p.e.high);
        }
        if (p.reference) reference->append(p.x, factor * p.e.value);
    }
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{line, low, high, reference}) chart->addSeries(s);
    auto* x = new QValueAxis;
    x->setTitleText(label(axis.parameter));
    x->setLabelFormat(QStringLiteral("%.0f"));
    auto* y = new QValueAxis;
    y->setTitleText(QString::fromUtf8(measureLabel(m).data()));
    y->setLabelFormat(factor == 100.0 ? QStringLiteral("%.1f %%") : QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{line, low, high, reference}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // Both ends of every interval in sight, and the ends of the grid off the frame.
    double bottom = INFINITY, topmost = -INFINITY;
    for (const Point& p : points) {
        for (const double v : {p.e.value, p.e.low, p.e.high}) {
            if (!std::isfinite(v)) continue;
            bottom = std::min(bottom, factor * v);
            topmost = std::max(topmost, factor * v);
        }
    }
    if (!points.empty()) {
        const double margin = std::max(1.0, points.back().x - points.front().x) * 0.03;
        x->setRange(points.front().x - margin, points.back().x + margin);
        const double room = std::max(topmost - bottom, std::max(1e-9, std::abs(topmost)) * 0.01) * 0.05;
        y->setRange(bottom - room, topmost + room);
        x->applyNiceNumbers();
        y->applyNiceNumbers();
    }
    chart->legend()->markers(high).front()->setVisible(false);
    QChart* old = chartView->chart();
    chartView->setChart(chart);
    delete old;
}

void ComparisonWindow::selectCell(int cell)
{
    if (!result_ || cell < 0 || cell >= static_cast<int>(result_->cells.size())) return;
    selected_ = cell;
    fillCellTable();
    setRunning(running());
}

void ComparisonWindow::fillCellTable()
{
    const auto c = static_cast<std::size_t>(selected_);
    const ComparisonCell& cell = result_->cells[c];
    const Summary& s = summaries_[c];
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("Impostazioni"), rulesText(cell.settings)});
    rows.append({QStringLiteral("Partite"), QString::number(s.games)});
    rows.append({QStringLiteral("Seme"), QString::number(result_->request.seed)});
    rows.append(summaryRows(s));
    if (c == result_->reference) {
        rows.append({QStringLiteral("Riferimento"), QStringLiteral("questa cella")});
    } else {
        const Difference d = pairedDifference(cell.paired);
        rows.append({QStringLiteral("Riferimento"), rulesText(result_->cells[result_->reference].settings)});
        if (d.stopWinShare) {
            rows.append({QStringLiteral("Differenza quota vinte"),
                         percentText(d.stopWinShare->value, 2) + QStringLiteral(" (95 %: ") +
                             intervalText(d.stopWinShare->low, d.stopWinShare->high, 2, true) +
                             QStringLiteral(", %1 partite appaiate)").arg(d.pairs)});
            rows.append({QStringLiteral("Differenza cassa finale"),
                         decimalText(d.finalCassa->value, 2) + QStringLiteral(" (95 %: ") +
                             intervalText(d.finalCassa->low, d.finalCassa->high, 2, false) + QStringLiteral(")")});
        }
    }
    showRows(cellTable, rows);
}

void ComparisonWindow::openInSimulation()
{
    if (!result_ || selected_ < 0) return;
    // Beside the comparison, not inside it: it stays open when the comparison is closed.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    auto* window = new SimulationWindow(result_->cells[static_cast<std::size_t>(selected_)].settings, owner);
    window->setGames(static_cast<int>(std::min<std::uint64_t>(result_->request.games, INT_MAX)), result_->request.seed);
    window->show();
    simulation_ = window;
}

void ComparisonWindow::exportCells()
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, QString());
    if (!chosen) return;
    saveText(this, *chosen, [this](const ReportWriter& write) { writeCellsCsv(*result_, summaries_, write); });
}

void ComparisonWindow::savePicture()
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, QString());
    if (!chosen) return;
    // The map with its scale, and the chart when there is one, as the window shows them.
    ui::savePicture(this, mapPanel->grab(), *chosen);
}

void ComparisonWindow::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and its games dropped with the window.
    run_.abandon();
    QWidget::closeEvent(event);
}

}  // namespace quintaro::ui
