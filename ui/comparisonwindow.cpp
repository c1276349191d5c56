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
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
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
#include "engine/rulesettings.h"
#include "analysisparts.h"
#include "messages.h"
#include "savestep.h"
#include "simulationwindow.h"
#include "guidewindow.h"
#include "heatmap.h"
#include "summaryrows.h"
#include "windowmemory.h"

namespace quintaro::ui {

using namespace analysis;

namespace {

// Top of the range that the games-per-cell box accepts; showProgress multiplies the games by the
// number of cells, so the total can reach this times the cell count.
constexpr int kMaxGamesACell = 1'000'000;
// Sets the order of the parameter boxes' items, of the words windowWords rewrites, and of the rule
// rows that report() lines up by position. The index arithmetic in buildGridBox only holds while
// each enum's value equals its place here.
constexpr GridParameter kAllParameters[] = {GridParameter::StopWin, GridParameter::StopLoss, GridParameter::StakeCap,
                                            GridParameter::Risk};

// A sensible grid for each parameter, offered when it is chosen.
QString defaultValues(GridParameter parameter)
{
    // Risk has no case of its own that returns. It drops to the return after the switch, so
    // "alto,basso" is also what any value not listed gets.
    switch (parameter) {
    // Written in the from:to:step form that the hint label describes. The other defaults use the
    // comma list.
    case GridParameter::StopWin: return QStringLiteral("10:100:10");
    case GridParameter::StopLoss: return QStringLiteral("500,1000,2000,3000");
    case GridParameter::StakeCap: return QStringLiteral("8,16,32,64,128,256");
    case GridParameter::Risk: break;
    }
    return QStringLiteral("alto,basso");
}

// The name of a parameter as the boxes, headers, chart titles and report show it.
QString label(GridParameter parameter) { return QString::fromUtf8(parameterLabel(parameter).data()); }

// The core names the parameters as the tool takes them ("stop-win"); the window as its boxes
// do ("Stop win"). What the user typed, quoted in the message, stays as typed.
QString windowWords(const QString& message)
{
    // Splitting on double quotes puts the unquoted text at the even indices and the quoted text at
    // the odd ones. For example, `bad stop-win "stop-win"` gives ["bad stop-win ", "stop-win",
    // ""], and only pieces 0 and 2 are rewritten. The \b anchors keep a key from matching inside a
    // longer word.
    QStringList pieces = message.split(QLatin1Char('"'));
    for (qsizetype i = 0; i < pieces.size(); i += 2) {
        for (const GridParameter p : kAllParameters)
            pieces[i].replace(
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(QString::fromUtf8(parameterKey(p).data()))),
                label(p));
    }
    QString out = pieces.join(QLatin1Char('"'));
    // The core's message may start in lower case. Only the first character is raised, and a
    // leading quote is left as it is.
    if (!out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

// The text of a value of measure m, with thousands separators added to what measureText gives.
QString measureWords(Measure m, double value) { return withThousands(QString::fromStdString(measureText(m, value))); }

// The text of one grid value as its parameter shows it. This is used for the map headers and the
// report's axis lists.
QString valueLabel(GridParameter parameter, std::int32_t value)
{
    return QString::fromStdString(valueText(parameter, value));
}

// One line naming the four rules a cell can vary. The tooltips, the cell table, the reference
// label and the report all use it. The risk text is given with an explicit length, so it need not
// be terminated.
QString rulesText(const RuleSettings& s)
{
    return QStringLiteral("stop win %1, stop loss %2, max puntata %3, rischio %4")
        .arg(s.stopWin)
        .arg(s.stopLoss)
        .arg(s.stakeCap)
        .arg(QLatin1String(riskText(s.risk).data(), static_cast<qsizetype>(riskText(s.risk).size())));
}

// Each item's data is the parameter's enum value as an int. The optional "(nessuno)" item carries
// -1, which connectControls, setRunning and start read as "no second axis".
QComboBox* parameterBox(QWidget* parent, const char* name, bool withNone)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    if (withNone) box->addItem(QStringLiteral("(nessuno)"), -1);
    for (const GridParameter p : kAllParameters) box->addItem(label(p), static_cast<int>(p));
    return box;
}

}  // namespace

// Builds every widget before fields.fill and the input memory run, since both write into those
// widgets.
ComparisonWindow::ComparisonWindow(const GameSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), run_(this)
{
    setObjectName(QStringLiteral("frmConfronto"));
    setWindowTitle(QStringLiteral("Confronto delle impostazioni"));
    addGuideKey(this, QStringLiteral("confronto"));
    // Qt deletes the window once it is closed, so closeEvent is where a run still going gets
    // stopped.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    fields.fill(settings);
    // The game's settings are the game's; the grid and the rest are as the last run left them.
    WindowMemory::keepInputs(this, QStringLiteral("confronto"),
                             {firstParameterBox, firstValuesField, secondParameterBox, secondValuesField,
                              fields.spinLimit, gamesBox, seedField});
    // Called after the inputs are restored. This way the second values field's enabled state
    // follows the restored second box, and the export buttons start disabled while there is no
    // result.
    setRunning(false);
    WindowMemory::keepGeometry(this, QStringLiteral("confronto"), QSize(1280, 680));
}

ComparisonWindow::~ComparisonWindow() = default;

// connectControls has to come last, because its connections and lambdas use widgets that the build
// helpers create.
void ComparisonWindow::buildControls()
{
    auto* rows = scrollingContent(this);
    auto* top = new QHBoxLayout;
    rows->addLayout(top);
    buildGridBox(top);
    buildFixedBox(top);
    buildRunBox(top);

    auto* middle = new QHBoxLayout;
    rows->addLayout(middle, 1);
    buildMapColumn(middle);
    buildCellPanel(middle);
    buildButtonsRow(rows);
    connectControls();
}

// Builds the two parameter boxes and their value fields. Their texts are parsed by parseAxis in
// start().
void ComparisonWindow::buildGridBox(QHBoxLayout* top)
{
    auto* gridBox = new QGroupBox(QStringLiteral("Griglia"), this);
    gridBox->setObjectName(QStringLiteral("grpGriglia"));
    auto* gridForm = new QFormLayout(gridBox);
    firstParameterBox = parameterBox(gridBox, "cbParametro1", false);
    firstValuesField = new QLineEdit(defaultValues(GridParameter::StopWin), gridBox);
    firstValuesField->setObjectName(QStringLiteral("txtValori1"));
    firstValuesField->setAccessibleName(QStringLiteral("Valori del primo parametro"));
    secondParameterBox = parameterBox(gridBox, "cbParametro2", true);
    // Index 0 is "(nessuno)", so a parameter's item sits one place after its position in
    // kAllParameters. No connections exist yet, so the matching values text is set by hand on the
    // next line instead of by offerDefaults.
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
}

// Holds the rules that stay fixed across the grid, plus the games per cell and the seed, which
// apply to every cell.
void ComparisonWindow::buildFixedBox(QHBoxLayout* top)
{
    auto* fixed = new QGroupBox(QStringLiteral("Impostazioni fisse"), this);
    fixed->setObjectName(QStringLiteral("grpFisse"));
    auto* fixedForm = new QFormLayout(fixed);
    fields = SettingsFields::build(fixed);
    gamesBox = numberBox(fixed, "txtPartite", 1, kMaxGamesACell, 10000);
    seedField = new QLineEdit(fixed);
    seedField->setObjectName(QStringLiteral("txtSeme"));
    // An empty seed makes start() take clockSeed(); the placeholder is later updated with the seed
    // actually used.
    seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    fields.addRows(fixedForm);
    fixedForm->addRow(QStringLiteral("P&artite per cella"), gamesBox);
    fixedForm->addRow(QStringLiteral("Se&me"), seedField);
    top->addWidget(fixed, 1);
}

// The status line wraps, because it can hold the progress count, the time left, or a cancellation
// or out-of-memory note.
void ComparisonWindow::buildRunBox(QHBoxLayout* top)
{
    auto* runBox = new QVBoxLayout;
    runPanel.build(this);
    runPanel.line->setWordWrap(true);
    runBox->addWidget(runPanel.start);
    runBox->addWidget(runPanel.cancel);
    runBox->addWidget(runPanel.bar);
    runBox->addWidget(runPanel.line);
    runBox->addStretch();
    top->addLayout(runBox, 1);
}

// Everything placed in mapPanel ends up in the PNG, because savePicture grabs that panel. The
// report also lists the heat map, the scale and the reference label from it.
void ComparisonWindow::buildMapColumn(QHBoxLayout* middle)
{
    // The chooser stays out of the map's panel, which is what "Salva immagine PNG" saves.
    auto* mapColumn = new QVBoxLayout;
    auto* measureRow = new QHBoxLayout;
    auto* measureCaption = new QLabel(QStringLiteral("Mi&sura"), this);
    measureBox = new QComboBox(this);
    measureBox->setObjectName(QStringLiteral("cbMisura"));
    // The item data is the measure's index, which measure() casts back. The data and the Measure
    // values therefore agree for 0 up to kMeasures-1.
    for (std::size_t m = 0; m < kMeasures; ++m)
        measureBox->addItem(QString::fromUtf8(measureLabel(static_cast<Measure>(m)).data()), static_cast<int>(m));
    measureCaption->setBuddy(measureBox);
    measureRow->addWidget(measureCaption);
    measureRow->addWidget(measureBox);
    measureRow->addStretch(1);
    mapColumn->addLayout(measureRow);
    mapPanel = new QWidget(this);
    mapPanel->setObjectName(QStringLiteral("pnlMappa"));
    auto* mapRows = new QVBoxLayout(mapPanel);
    mapRows->setContentsMargins(0, 0, 0, 0);
    axesLabel = new QLabel(mapPanel);
    axesLabel->setObjectName(QStringLiteral("lblAssi"));
    axesLabel->setWordWrap(true);
    mapRows->addWidget(axesLabel);
    heatMap = heatMapTable(mapPanel);
    mapRows->addWidget(heatMap, 2);
    scale = new ColourScale(mapPanel);
    mapRows->addWidget(scale);
    perChipLabel = new QLabel(mapPanel);
    perChipLabel->setObjectName(QStringLiteral("lblPerPezzo"));
    perChipLabel->setWordWrap(true);
    mapRows->addWidget(perChipLabel);
    referenceLabel = new QLabel(mapPanel);
    referenceLabel->setObjectName(QStringLiteral("lblRiferimento"));
    referenceLabel->setWordWrap(true);
    mapRows->addWidget(referenceLabel);
    // A placeholder chart. Each fillChart call swaps in a new chart and deletes the one it
    // replaces.
    chartView = new QChartView(new QChart, mapPanel);
    chartView->setObjectName(QStringLiteral("chvLinea"));
    chartView->setAccessibleName(QStringLiteral("La misura al variare del parametro"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(220);
    // Hidden until fillChart finds a one-axis grid on a parameter other than risk.
    chartView->hide();
    mapRows->addWidget(chartView, 3);
    mapColumn->addWidget(mapPanel, 1);
    // The map takes most of the width, so that a wide grid keeps its values legible.
    middle->addLayout(mapColumn, 2);
}

// A read-only two-column table. fillCellTable fills it from cellRows() for the cell that
// selectCell chose.
void ComparisonWindow::buildCellPanel(QHBoxLayout* middle)
{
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
    openButton = layoutButton(this, "cmdApriSimulazione", QStringLiteral("Apri nella &simulazione..."));
    cellPanel->addWidget(cellTable, 1);
    cellPanel->addWidget(openButton);
    middle->addLayout(cellPanel, 1);
}

// These buttons need a finished result; setRunning enables them only when result_ is set and no
// run is going.
void ComparisonWindow::buildButtonsRow(QVBoxLayout* rows)
{
    auto* bottom = new QHBoxLayout;
    rows->addLayout(bottom);
    exportButton = layoutButton(this, "cmdEsporta", QStringLiteral("Esporta &CSV..."));
    pictureButton = layoutButton(this, "cmdSalvaImmagine", QStringLiteral("Salva &immagine PNG..."));
    bottom->addStretch();
    bottom->addWidget(exportButton);
    bottom->addWidget(pictureButton);
    reportButton = layoutButton(this, "cmdSalvaPdf", QStringLiteral("Salva rapporto P&DF..."));
    bottom->addWidget(reportButton);
}

// Wires the widgets. A change of measure redraws from the stored summaries without running
// anything again.
void ComparisonWindow::connectControls()
{
    // A value of -1 is the "(nessuno)" item, which only the second box has. It disables the field
    // and keeps its text. Any other choice replaces whatever values were typed with that
    // parameter's defaults.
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
    // The item's UserRole holds the cell index that heatMapItem stored, so no row/column
    // arithmetic is needed here. The item is null when the table has just been cleared.
    connect(heatMap, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        const QTableWidgetItem* item = heatMap->item(row, column);
        if (item) selectCell(item->data(Qt::UserRole).toInt());
    });
    connect(runPanel.start, &QPushButton::clicked, this, &ComparisonWindow::start);
    connect(runPanel.cancel, &QPushButton::clicked, this, &ComparisonWindow::cancel);
    connect(openButton, &QPushButton::clicked, this, &ComparisonWindow::openInSimulation);
    connect(exportButton, &QPushButton::clicked, this, &ComparisonWindow::exportCells);
    connect(pictureButton, &QPushButton::clicked, this, &ComparisonWindow::savePicture);
    connect(reportButton, &QPushButton::clicked, this, &ComparisonWindow::saveReport);
}

// Casts back the index stored as item data in buildMapColumn.
Measure ComparisonWindow::measure() const { return static_cast<Measure>(measureBox->currentData().toInt()); }

// Enables each input only when idle. selectCell also calls this with the current running state,
// just to refresh the open button.
void ComparisonWindow::setRunning(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{firstParameterBox, firstValuesField, secondParameterBox,
                                                      fields.stopWin, fields.stopLoss, fields.stakeCap, fields.risk,
                                                      fields.spinLimit, gamesBox, seedField, runPanel.start})
        w->setEnabled(!busy);
    // The second values field also stays off while "(nessuno)" is chosen.
    secondValuesField->setEnabled(!busy && secondParameterBox->currentData().toInt() >= 0);
    runPanel.cancel->setEnabled(busy);
    exportButton->setEnabled(!busy && result_ != nullptr);
    pictureButton->setEnabled(!busy && result_ != nullptr);
    reportButton->setEnabled(!busy && result_ != nullptr);
    // Does not test busy. It does not need to, because start() clears result_ before the run
    // begins, and that keeps the button off until finished() sets a result again.
    openButton->setEnabled(result_ != nullptr && selected_ >= 0);
}

// Checks every input before anything is cleared, so a refused request leaves the previous result
// on screen.
void ComparisonWindow::start()
{
    if (running()) return;
    ComparisonRequest request;
    request.base = fields.read();
    request.games = static_cast<std::uint64_t>(gamesBox->value());
    const auto refuse = [this](const QString& text, QWidget* focus) {
        QApplication::beep();
        Messages::message(this, text);
        focus->setFocus();
    };
    const std::pair<QComboBox*, QLineEdit*> chosen[] = {{firstParameterBox, firstValuesField},
                                                        {secondParameterBox, secondValuesField}};
    // The inner catch puts focus on the field whose values failed to parse and stops before
    // checkGrid. The outer catch takes errors from checkGrid about the grid as a whole and focuses
    // the second box.
    try {
        for (const auto& [box, field] : chosen) {
            const int p = box->currentData().toInt();
            // Skipped only for "(nessuno)", so a one-axis grid carries just the first axis.
            if (p < 0) continue;
            try {
                request.axes.push_back(parseAxis(static_cast<GridParameter>(p), field->text().trimmed().toStdString()));
            } catch (const std::invalid_argument& e) {
                refuse(windowWords(QString::fromStdString(e.what())), field);
                return;
            }
        }
        // Reached only when every chosen axis parsed. Its errors reach the outer catch below.
        checkGrid(request.axes);
    } catch (const std::invalid_argument& e) {
        refuse(windowWords(QString::fromStdString(e.what())), secondParameterBox);
        return;
    }
    const std::string seed = seedField->text().trimmed().toStdString();
    // The clock seed is set first. from_chars overwrites it only on success, and any failure
    // returns before the request is used.
    request.seed = clockSeed();
    if (!seed.empty()) {
        // from_chars accepts neither a sign nor surrounding text, and too large a value gives an
        // error code. The end check catches trailing text: "12ab" stops at 'a' and is refused.
        const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
        if (error != std::errc() || end != seed.data() + seed.size()) {
            refuse(QStringLiteral("Il seme deve essere un numero intero da 0 a 18446744073709551615"), seedField);
            return;
        }
    } else {
        // Shown, so that the run can be repeated.
        seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio (l'ultimo: %1)").arg(request.seed));
    }

    // Clears the old map, chart and cell table before the progress starts, so no stale result sits
    // beside the new run.
    clearResult();
    // The total that showProgress counts against. For example, 10,000 games on a 10 by 4 grid
    // makes 40 cells, so 400,000 games.
    requested_ = request.games * cellCount(request.axes);
    runPanel.begin(QStringLiteral("Avvio..."));
    // The work function captures its own copy of request, so anything edited in the window after
    // this point does not reach the run.
    run_.start(
        [request](std::stop_token stop, const ProgressCallback& progress) {
            try {
                // The result and its summaries travel in one shared object. finished() moves the
                // summaries out and aliases result_ into the same object.
                auto done = std::make_shared<Finished>();
                done->result = compare(request, std::move(stop), progress);
                done->summaries = summarizeCells(done->result);
                return done;
            } catch (const std::bad_alloc&) {
                // Not even the cells could be made or summed up; short of memory later, compare keeps them.
                throw std::runtime_error("Impossibile fare il confronto: memoria insufficiente.");
            }
        },
        [this](const Progress& p) { showProgress(p); },
        [this](const std::shared_ptr<Finished>& done) { finished(done); },
        [this](const QString& message) { failed(message); });
    // Comes after run_.start, so the inputs lock only once the run has actually been started.
    setRunning(true);
}

// When result_ is null, fillHeatMap empties the map and its labels and fillChart hides the chart.
void ComparisonWindow::clearResult()
{
    result_.reset();
    summaries_.clear();
    selected_ = -1;
    fillHeatMap();
    fillChart();
    cellTable->setRowCount(0);
}

void ComparisonWindow::cancel()
{
    // The games finished in every cell come back as a result.
    run_.cancel();
}

// The fraction drives the bar. The text counts games across all cells against requested_. The time
// estimate is added only when the run panel can give one.
void ComparisonWindow::showProgress(const Progress& p)
{
    runPanel.setProgress(p.fraction);
    QString text = QStringLiteral("%1 di %2 partite").arg(countText(p.gamesDone), countText(requested_));
    if (const QString left = runPanel.timeLeft(p.fraction); !left.isEmpty()) text += QStringLiteral(", ") + left;
    runPanel.line->setText(text);
}

// Ends the run before taking its result. result_ shares ownership of done but points at
// done->result, so the Finished object lives as long as result_ does.
void ComparisonWindow::finished(const std::shared_ptr<Finished>& done)
{
    run_.finish();
    summaries_ = std::move(done->summaries);
    result_ = std::shared_ptr<const ComparisonResult>(done, &done->result);
    const double elapsed = runPanel.elapsed();
    QString text = QStringLiteral("%1 celle di %2 partite in %3")
                       .arg(countText(result_->cells.size()))
                       .arg(countText(result_->gamesDone))
                       .arg(QString::fromStdString(duration(elapsed)));
    // Running out of memory takes the place of the plain cancellation note, because both can mark
    // a result as interrupted.
    if (result_->outOfMemory)
        text = QStringLiteral("Interrotto per memoria insufficiente: ") + text;
    else if (result_->interrupted)
        text = QStringLiteral("Annullato: ") + text;
    runPanel.line->setText(text);
    // A cancelled run leaves the bar where its progress stopped, instead of showing it full.
    if (!result_->interrupted) runPanel.bar->setValue(RunPanel::kSteps);
    // Reset before the map and chart are refilled. selectCell then picks the reference cell and
    // fills the cell table.
    selected_ = -1;
    fillHeatMap();
    fillChart();
    selectCell(static_cast<int>(result_->reference));
    setRunning(false);
}

// Leaves result_ null, as clearResult set it, so export, picture and report stay disabled after
// the failure.
void ComparisonWindow::failed(const QString& message)
{
    run_.finish();
    runPanel.line->setText(QString());
    setRunning(false);
    Messages::error(this, message);
}

namespace {
// One cell of the map: its value, its colour on the scale and a tip with the paired difference.
QTableWidgetItem* heatMapItem(const ComparisonResult& result, std::size_t c, const std::optional<Estimate>& e,
                              Measure m, const QString& measureName, const ScalePlace& place)
{
    // The reference cell is shown with " *", in bold and with a note in its tip. The reference
    // label under the map explains the star.
    const bool reference = c == result.reference;
    const QString value = e ? measureWords(m, e->value) : QStringLiteral("-");
    auto* item = new QTableWidgetItem(reference ? value + QStringLiteral(" *") : value);
    // Read back by the currentCellChanged handler to know which cell was chosen.
    item->setData(Qt::UserRole, static_cast<int>(c));
    item->setTextAlignment(Qt::AlignCenter);
    // Fixed black, so the text stays readable on every scale colour whatever the palette.
    item->setForeground(QColor(Qt::black));
    QString tip = measureName + QStringLiteral(": ") + value;
    if (e && std::isfinite(e->low))
        tip += QStringLiteral(" (95 %: ") + measureWords(m, e->low) + QStringLiteral(" - ") + measureWords(m, e->high) +
               QStringLiteral(")");
    tip += QStringLiteral("\n") + rulesText(result.cells[c].settings);
    // A difference the paired games cannot tell from none is drawn as none.
    bool likeReference = reference;
    // Only the stop-win share and the final cassa have paired differences. Every other measure
    // always gets its scale colour.
    const Difference d = pairedDifference(result.cells[c].paired);
    const std::optional<Estimate>& paired = m == Measure::StopWinShare ? d.stopWinShare
                                            : m == Measure::FinalCassa ? d.finalCassa
                                                                       : std::optional<Estimate>{};
    if (paired && !reference) {
        const bool share = m == Measure::StopWinShare;
        const QString interval = intervalText(paired->low, paired->high, share ? 2 : 1, share);
        // One game paired gives no interval: nothing tells the two cells apart.
        likeReference = !(paired->low > 0) && !(paired->high < 0);
        tip += likeReference
                   ? QStringLiteral(
                         "\ncome il riferimento: la differenza sulle stesse partite (95 %: %1) "
                         "comprende lo 0")
                         .arg(interval)
                   : QStringLiteral(
                         "\n%1 del riferimento: la differenza sulle stesse partite (95 %: %2) "
                         "non comprende lo 0")
                         .arg(paired->low > 0 ? QStringLiteral("più alta") : QStringLiteral("più bassa"), interval);
    }
    // Cells with no estimate keep the default background. A paired difference that contains zero
    // gets the neutral colour instead of its place on the scale. For the reference cell this
    // happens whenever its own paired difference exists.
    if (e) item->setBackground(likeReference && paired ? neutralColour() : scaleColour(place.at(e->value)));
    if (reference) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        tip += QStringLiteral("\ncella di riferimento");
    }
    item->setToolTip(tip);
    return item;
}

// One point of the line chart: the parameter value on x, the estimate of the measure, and whether
// the point is the reference cell.
struct ChartPoint {
    double x;
    Estimate e;
    bool reference;
};

// The cells of a one-parameter grid that have the measure, in the parameter's order.
std::vector<ChartPoint> chartPoints(const ComparisonResult& result, const std::vector<Summary>& summaries, Measure m)
{
    // With a single axis, cell c is the grid's c-th value, so the summaries line up with
    // axis.values.
    const Axis& axis = result.request.axes[0];
    std::vector<ChartPoint> points;
    for (std::size_t c = 0; c < summaries.size(); ++c) {
        if (const std::optional<Estimate> e = measureValue(summaries[c], m))
            points.push_back({static_cast<double>(axis.values[c]), *e, c == result.reference});
    }
    // Values can be typed in any order, such as "30,10,20", and the line has to run left to right.
    // The stable sort keeps repeated values in cell order.
    std::stable_sort(points.begin(), points.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
    return points;
}

// The y range covers each point's value and both ends of its interval. Non-finite ends are
// skipped.
void fitAxes(QValueAxis& x, QValueAxis& y, const std::vector<ChartPoint>& points, double factor)
{
    // Both ends of every interval in sight, and the ends of the grid off the frame.
    double bottom = INFINITY, topmost = -INFINITY;
    for (const ChartPoint& p : points) {
        for (const double v : {p.e.value, p.e.low, p.e.high}) {
            if (!std::isfinite(v)) continue;
            bottom = std::min(bottom, factor * v);
            topmost = std::max(topmost, factor * v);
        }
    }
    if (!points.empty()) {
        // The parameter's axis ends with the grid, its ticks at round values inside it.
        const double first = points.front().x, last = points.back().x;
        // At least 1, so that a one-point grid still gets a tick test that can succeed.
        const double span = std::max(1.0, last - first);
        // roundStep is given a test that holds once six steps cover the span. For 10:100:10, the
        // span is 90, so the step must be 15 or more.
        x.setTickInterval(static_cast<double>(
            roundStep([span](std::int64_t step) { return static_cast<double>(step) * 6.0 >= span; })));
        // A single point gets one unit either side, so the axis does not collapse.
        if (last > first)
            x.setRange(first, last);
        else
            x.setRange(first - 1, last + 1);
        // The padding is 5% of the spread, with a floor of 1% of the top. For example, a flat line
        // at 50 gets 0.025 each side before applyNiceNumbers rounds it.
        const double room = std::max(topmost - bottom, std::max(1e-9, std::abs(topmost)) * 0.01) * 0.05;
        y.setRange(bottom - room, topmost + room);
        y.applyNiceNumbers();
    }
}
}  // namespace

// Rebuilds the whole table from result_ and summaries_ for the chosen measure. It is called on
// each new result and on each change of measure.
void ComparisonWindow::fillHeatMap()
{
    heatMap->clear();
    heatMap->setRowCount(0);
    heatMap->setColumnCount(0);
    if (!result_) {
        axesLabel->clear();
        scale->clear();
        perChipLabel->clear();
        referenceLabel->clear();
        return;
    }
    const Measure m = measure();
    const QString measureName = QString::fromUtf8(measureLabel(m).data());
    const int columnCount = fillHeatMapHeaders(measureName);

    // The scale's centre: the reference cell, or zero for the result per chip, which
    // every cell loses; its half-width the farthest cell from it, the same on both sides.
    std::vector<std::optional<Estimate>> values;
    for (const Summary& s : summaries_) values.push_back(measureValue(s, m));
    const std::optional<Estimate>& atReference = values[result_->reference];
    // The result per chip is centred on zero, and so is any measure the reference cell lacks.
    const bool onZero = m == Measure::ResultPerChip;
    const double centre = onZero || !atReference ? 0.0 : atReference->value;
    double lowest = INFINITY, highest = -INFINITY;
    for (const std::optional<Estimate>& e : values) {
        if (!e || !std::isfinite(e->value)) continue;
        lowest = std::min(lowest, e->value);
        highest = std::max(highest, e->value);
    }
    // The half-width is symmetric. With a reference of 40 and cells from 10 to 55, it is max(15,
    // 30) = 30, so the scale spans 10 to 70 around 40.
    const ScalePlace place{centre, std::max(highest - centre, centre - lowest)};
    const auto position = [&place](double v) { return place.at(v); };

    for (std::size_t c = 0; c < values.size(); ++c) {
        QTableWidgetItem* item = heatMapItem(*result_, c, values[c], m, measureName, place);
        // Cells are laid out row by row, with the first axis as rows. With 3 columns, cell 7 goes
        // to row 2, column 1.
        const int row = static_cast<int>(c) / columnCount, column = static_cast<int>(c) % columnCount;
        heatMap->setItem(row, column, item);
    }
    // True only when at least one cell had a finite value. Otherwise the scale is emptied.
    if (lowest <= highest)
        scale->set(measureWords(m, lowest),
                   onZero ? QStringLiteral("zero: ") + measureWords(m, 0)
                          : QStringLiteral("come il riferimento: ") + measureWords(m, centre),
                   measureWords(m, highest), position(lowest), position(highest));
    else
        scale->clear();
    fillPerChipLine();
    referenceLabel->setText(QStringLiteral("* riferimento: %1 (%2). Differenze sulle stesse partite nel riepilogo "
                                           "della cella.")
                                .arg(rulesText(result_->cells[result_->reference].settings),
                                     QString::fromStdString(referenceText(*result_))));
}

// Sizes the table and names its rows and columns. It returns the column count, which fillHeatMap
// uses to place the cells.
int ComparisonWindow::fillHeatMapHeaders(const QString& measureName)
{
    const std::vector<Axis>& axes = result_->request.axes;
    const int rowCount = static_cast<int>(axes[0].values.size());
    // A one-axis grid is drawn as a single column, headed by the measure's name.
    const int columnCount = axes.size() > 1 ? static_cast<int>(axes[1].values.size()) : 1;
    heatMap->setRowCount(rowCount);
    heatMap->setColumnCount(columnCount);
    QStringList rowNames, columnNames;
    for (const std::int32_t v : axes[0].values) rowNames << valueLabel(axes[0].parameter, v);
    if (axes.size() > 1) {
        for (const std::int32_t v : axes[1].values) columnNames << valueLabel(axes[1].parameter, v);
    } else {
        columnNames << measureName;
    }
    heatMap->setVerticalHeaderLabels(rowNames);
    heatMap->setHorizontalHeaderLabels(columnNames);
    axesLabel->setText(
        measureName + QStringLiteral(", ") +
        (axes.size() > 1
             ? QStringLiteral("righe: %1, colonne: %2").arg(label(axes[0].parameter), label(axes[1].parameter))
             : QStringLiteral("righe: %1").arg(label(axes[0].parameter))));
    return columnCount;
}

// Summarises the result per chip across all cells, and counts how many intervals contain the
// wheel's exact value.
void ComparisonWindow::fillPerChipLine()
{
    // Whatever the measure shown: no setting escapes what the wheel takes of every chip.
    double lowest = INFINITY, highest = -INFINITY;
    std::size_t cells = 0, holding = 0;
    const double exact = Summary::kExactResultPerChip;
    for (const Summary& s : summaries_) {
        if (!s.resultPerChip || !std::isfinite(s.resultPerChip->value)) continue;
        ++cells;
        lowest = std::min(lowest, s.resultPerChip->value);
        highest = std::max(highest, s.resultPerChip->value);
        // The negated comparisons make an interval with a NaN end count as containing the exact
        // value.
        if (!(s.resultPerChip->low > exact) && !(s.resultPerChip->high < exact)) ++holding;
    }
    const QString wheel = percentText(exact, 2);
    if (cells == 0) {
        perChipLabel->setText(
            QStringLiteral("Nessuna cella ha puntato un pezzo. La ruota rende %1 di ogni pezzo puntato, "
                           "con qualunque impostazione.")
                .arg(wheel));
        return;
    }
    // A single value is shown on its own instead of as a range from a value to itself.
    const QString range = lowest == highest
                              ? percentText(lowest, 2)
                              : QStringLiteral("da %1 a %2").arg(percentText(lowest, 2), percentText(highest, 2));
    perChipLabel->setText(
        QStringLiteral("Risultato per pezzo puntato in ogni cella: %1 (in %2 celle su %3 l'intervallo al "
                       "95 % comprende %4). Il %4 della ruota vale per tutte: nessuna impostazione lo "
                       "supera, cambia solo quanto spesso e quanto si vince o si perde.")
            .arg(range, countText(holding), countText(cells), wheel));
}

void ComparisonWindow::fillChart()
{
    // The chart appears only for a one-axis grid whose parameter is not the risk. Otherwise it is
    // hidden and left as it is.
    const bool shown =
        result_ && result_->request.axes.size() == 1 && result_->request.axes[0].parameter != GridParameter::Risk;
    chartView->setVisible(shown);
    if (!shown) return;
    const Axis& axis = result_->request.axes[0];
    const Measure m = measure();
    // Shares are drawn as percentages.
    const double factor = m == Measure::StopWinShare || m == Measure::ResultPerChip ? 100.0 : 1.0;
    const std::vector<ChartPoint> points = chartPoints(*result_, summaries_, m);

    auto* chart = new QChart;
    // Decimal commas and thousands' dots on the axes, as in the heat map and the table.
    chart->setLocale(italianNumbers());
    chart->setLocalizeNumbers(true);
    chart->setTitle(QStringLiteral("%1 per %2").arg(QString::fromUtf8(measureLabel(m).data()), label(axis.parameter)));
    // All four series are built from the same sorted points. The interval lines get a point only
    // where the lower end is finite.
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
    for (const ChartPoint& p : points) {
        line->append(p.x, factor * p.e.value);
        if (std::isfinite(p.e.low)) {
            low->append(p.x, factor * p.e.low);
            high->append(p.x, factor * p.e.high);
        }
        if (p.reference) reference->append(p.x, factor * p.e.value);
    }
    // The series and axes must belong to the chart before attachAxis can link them, hence the
    // order below.
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{line, low, high, reference}) chart->addSeries(s);
    auto* x = new QValueAxis;
    x->setObjectName(QStringLiteral("axisParametro"));
    x->setTitleText(label(axis.parameter));
    x->setLabelFormat(QStringLiteral("%.0f"));
    x->setTickType(QValueAxis::TicksDynamic);
    // Anchors the dynamic ticks at zero, so each tick falls on a multiple of the interval chosen
    // in fitAxes.
    x->setTickAnchor(0);
    auto* y = new QValueAxis;
    y->setObjectName(QStringLiteral("axisMisura"));
    y->setTitleText(QString::fromUtf8(measureLabel(m).data()));
    // Localised labels take what follows the number as it stands: one "%", not printf's "%%".
    y->setLabelFormat(factor == 100.0 ? QStringLiteral("%.1f %") : QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{line, low, high, reference}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    fitAxes(*x, *y, points, factor);
    // The low series already names the dashed interval in the legend, so the high series' marker
    // is hidden to avoid a second entry.
    chart->legend()->markers(high).front()->setVisible(false);
    // Beside the plot, which keeps the height its axis's title needs.
    chart->legend()->setAlignment(Qt::AlignRight);
    // The old chart is deleted only after the view holds the new one, so the view never points at
    // a deleted chart.
    QChart* old = chartView->chart();
    chartView->setChart(chart);
    delete old;
}

// Ignores calls when there is no result or the index is out of range. It refreshes the open button
// without changing the running state.
void ComparisonWindow::selectCell(int cell)
{
    if (!result_ || cell < 0 || cell >= static_cast<int>(result_->cells.size())) return;
    selected_ = cell;
    fillCellTable();
    setRunning(running());
}

void ComparisonWindow::fillCellTable() { showRows(cellTable, cellRows()); }

// Expects result_ and a valid selected_, which both of its callers ensure. The rows start with the
// settings, games and seed, then add the summary and the comparison with the reference.
QList<QPair<QString, QString>> ComparisonWindow::cellRows() const
{
    const auto c = static_cast<std::size_t>(selected_);
    const ComparisonCell& cell = result_->cells[c];
    const Summary& s = summaries_[c];
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("Impostazioni"), rulesText(cell.settings)});
    rows.append({QStringLiteral("Partite"), countText(s.games)});
    rows.append({QStringLiteral("Seme"), QString::number(result_->request.seed)});
    rows.append(summaryRows(s));
    if (c == result_->reference) {
        rows.append({QStringLiteral("Riferimento"), QStringLiteral("questa cella")});
    } else {
        const Difference d = pairedDifference(cell.paired);
        rows.append({QStringLiteral("Riferimento"), rulesText(result_->cells[result_->reference].settings)});
        // Both difference rows are added when the paired share difference exists, and the final
        // cassa difference is read alongside it.
        if (d.stopWinShare) {
            rows.append({QStringLiteral("Differenza quota vinte"),
                         percentText(d.stopWinShare->value, 2) + QStringLiteral(" (95 %: ") +
                             intervalText(d.stopWinShare->low, d.stopWinShare->high, 2, true) +
                             QStringLiteral(", %1 partite appaiate)").arg(countText(d.pairs))});
            rows.append({QStringLiteral("Differenza cassa finale"),
                         decimalText(d.finalCassa->value, 2) + QStringLiteral(" (95 %: ") +
                             intervalText(d.finalCassa->low, d.finalCassa->high, 2, false) + QStringLiteral(")")});
        }
    }
    return rows;
}

// Opens the simulation with the selected cell's settings, the same games and the same seed, so
// that cell's run can be repeated there.
void ComparisonWindow::openInSimulation()
{
    if (!result_ || selected_ < 0) return;
    // Beside the comparison, not inside it: it stays open when the comparison is closed.
    QWidget* owner = parentWidget() ? parentWidget() : this;
    auto* window = new SimulationWindow(result_->cells[static_cast<std::size_t>(selected_)].settings, owner);
    // The count is clamped to INT_MAX because setGames takes an int.
    window->setGames(static_cast<int>(std::min<std::uint64_t>(result_->request.games, INT_MAX)), result_->request.seed);
    window->show();
    simulation_ = window;
}

// Does nothing when there is no result or the file dialog is cancelled.
void ComparisonWindow::exportCells()
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Csv);
    if (!chosen) return;
    saveCsv(this, *chosen, [this](const ReportWriter& write) { writeCellsCsv(*result_, summaries_, write); });
}

void ComparisonWindow::savePicture()
{
    if (!result_) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Png);
    if (!chosen) return;
    // The map with its scale, and the chart when there is one, as the window shows them.
    ui::savePicture(this, mapPanel->grab(), *chosen);
}

// Returns just the title when there is no result. Otherwise it gathers the axes, the unvaried
// rules, the run's figures, the selected cell's rows and the widgets to draw.
AnalysisReport ComparisonWindow::report() const
{
    AnalysisReport report;
    report.title = windowTitle();
    if (!result_) return report;
    const ComparisonRequest& request = result_->request;
    const auto add = [&report](const QString& name, const QString& value) { report.settings.append({name, value}); };
    const char* const axisNames[] = {"Primo parametro (righe)", "Secondo parametro (colonne)"};
    for (std::size_t a = 0; a < request.axes.size() && a < 2; ++a) {
        QStringList values;
        for (const std::int32_t v : request.axes[a].values) values << valueLabel(request.axes[a].parameter, v);
        add(QLatin1String(axisNames[a]),
            label(request.axes[a].parameter) + QStringLiteral(": ") + values.join(QStringLiteral(", ")));
    }
    // The settings that the grid does not vary.
    const auto varied = [&request](GridParameter p) {
        return std::any_of(request.axes.begin(), request.axes.end(),
                           [p](const Axis& axis) { return axis.parameter == p; });
    };
    // ruleRows gives them in the order of kAllParameters.
    const QList<std::pair<QString, QString>> rules = ruleRows(request.base);
    // Bounded by both lists, so a shorter ruleRows list cannot be read past its end.
    for (std::size_t p = 0; p < std::size(kAllParameters) && p < static_cast<std::size_t>(rules.size()); ++p) {
        if (!varied(kAllParameters[p])) report.settings.append(rules[static_cast<int>(p)]);
    }
    add(QStringLiteral("Limite di boules per partita"), QString::number(request.base.maxSpins));
    add(QStringLiteral("Partite per cella"), QString::number(request.games));
    add(QStringLiteral("Seme"), QString::number(request.seed));
    if (result_->interrupted)
        add(QStringLiteral("Esecuzione"),
            QStringLiteral("annullata dopo %1 partite per cella").arg(result_->gamesDone));
    add(QStringLiteral("Riferimento"), rulesText(result_->cells[result_->reference].settings));
    add(QStringLiteral("Misura della mappa"), measureBox->currentText());
    if (selected_ >= 0) report.figures = cellRows();
    report.charts = {heatMap, scale, referenceLabel};
    // The chart goes into the report only when fillChart left it visible.
    if (!chartView->isHidden()) report.charts.append(chartView);
    return report;
}

void ComparisonWindow::saveReport()
{
    // Checks the same conditions as the button's enabled state, so a direct call cannot save while
    // a run is going or when there is nothing to save.
    if (result_ && !running()) saveReportPdf(this, report());
}

void ComparisonWindow::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and its games dropped with the window.
    run_.abandon();
    QWidget::closeEvent(event);
}

}  // namespace quintaro::ui
