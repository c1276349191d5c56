// SPDX-License-Identifier: GPL-3.0-or-later
#include "permanencewindow.h"

#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/numbers.h"
#include "analysis/permanencereport.h"
#include "analysis/spinstream.h"
#include "files/platform.h"
#include "files/spinfolder.h"
#include "guidewindow.h"
#include "messages.h"
#include "paths.h"
#include "reportpdf.h"
#include "savestep.h"
#include "windowmemory.h"

namespace quintaro::ui {

using namespace analysis;
namespace fs = std::filesystem;

namespace {
// The balance chart's class width is chosen so that its range spans fewer than this many widths.
constexpr int kBins = 30;

// Keeps a wrapped label at least as tall as its lines at its width: the scrolling
// content would squeeze it to one line otherwise.
void pinHeight(QLabel* label)
{
    // The height the wrapped text needs at the label's present width. A zero or negative answer is
    // ignored, and the minimum is set only when it differs.
    const int needed = label->heightForWidth(label->width());
    if (needed > 0 && label->minimumHeight() != needed) label->setMinimumHeight(needed);
}

// Event filter that re-pins a label's height on every resize, since the height wrapped text needs
// changes with its width.
class WrappedHeight : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) pinHeight(static_cast<QLabel*>(watched));
        // Returns false, so the label still handles its own resize after the filter.
        return false;
    }
};

QLabel* wordsLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(parent);
    // The filter is a child of its label, so it is deleted with it.
    label->installEventFilter(new WrappedHeight(label));
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(caption);
    // Expanding across, so each label takes the spare width of its grid column and wraps as little
    // as it can.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QChartView* chartView(QWidget* parent, const char* name, const QString& caption)
{
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* view = new QChartView(chart, parent);
    view->setObjectName(QLatin1String(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setAccessibleName(caption);
    // Keeps each chart large enough to read when the scrolling content is narrow.
    view->setMinimumSize(300, 240);
    return view;
}

void clearChart(QChart* chart)
{
    // removeAllSeries deletes the series. Axes taken off with removeAxis are handed back to the
    // caller, so they are deleted here; otherwise each new report would leave the old axes behind.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// Builds every part, then lays them out, connects them, restores the kept inputs, and only then
// enables controls and fills the results. Both setRunning and showBlock read fields that the build
// steps create.
PermanenceWindow::PermanenceWindow(const RuleSettings& settings, const std::string& importedFile, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings), imported_(importedFile), run_(this)
{
    setObjectName(QStringLiteral("frmPermanenza"));
    setWindowTitle(QStringLiteral("Analisi della permanenza"));
    addGuideKey(this, QStringLiteral("permanenza"));
    // Closing the window deletes it; closeEvent first drops any run still going.
    setAttribute(Qt::WA_DeleteOnClose);

    QGroupBox* source = buildSourceBox();
    QGroupBox* parameters = buildParametersBox(settings);
    QHBoxLayout* blockRow = buildBlockRow();
    buildChartsPanel();
    QGroupBox* tests = buildTestsBox();
    QHBoxLayout* saveRow = buildSaveRow();

    auto* layout = scrollingContent(this);
    layout->addWidget(source);
    layout->addWidget(parameters);
    layout->addLayout(blockRow);
    // Stretch 1, so any extra height goes to the charts.
    layout->addWidget(chartsPanel, 1);
    layout->addWidget(tests);
    layout->addLayout(saveRow);

    connectControls();
    // The number of random records and the seed are as the last run left them.
    WindowMemory::keepInputs(this, QStringLiteral("permanenza"), {randomBox, seedField});
    addToolTips();
    // The imported file, when there is one, is the proposed source from the start.
    if (!imported_.empty()) sourceField->setText(QString::fromStdString(imported_));
    // There is no report yet, so this leaves the saving buttons and the block box disabled.
    setRunning(false);
    // With no report, this shows dashes and empty charts whose titles tell the user what to do.
    showBlock();
    // Within a 1366 x 768 screen with its task bar, the frame included.
    WindowMemory::keepGeometry(this, QStringLiteral("permanenza"), QSize(1240, 660));
}

QGroupBox* PermanenceWindow::buildSourceBox()
{
    auto* source = new QGroupBox(QStringLiteral("Permanenza"), this);
    sourceField = new QLineEdit(source);
    sourceField->setObjectName(QStringLiteral("txtSorgente"));
    sourceField->setAccessibleName(QStringLiteral("File o cartella di boules"));
    sourceField->setPlaceholderText(QStringLiteral("un file di boules o una cartella di file"));
    fileButton = layoutButton(source, "cmdScegliFile", QStringLiteral("&File..."));
    folderButton = layoutButton(source, "cmdScegliCartella", QStringLiteral("&Cartella..."));
    importedButton = layoutButton(source, "cmdFileImportato", QStringLiteral("File &importato"));
    // The imported-file button is usable only when the window was given a file.
    importedButton->setEnabled(!imported_.empty());
    auto* sourceRow = new QHBoxLayout(source);
    sourceRow->addWidget(sourceField, 1);
    sourceRow->addWidget(fileButton);
    sourceRow->addWidget(folderButton);
    sourceRow->addWidget(importedButton);
    return source;
}

QGroupBox* PermanenceWindow::buildParametersBox(const RuleSettings& settings)
{
    auto* parameters = new QGroupBox(QStringLiteral("Metodo e permanenze casuali"), this);
    // From 0 to 100000 random records, 1000 by default; 0 plays the method on no random record.
    randomBox = numberBox(parameters, "txtPermanenze", 0, 100000, 1000);
    seedField = new QLineEdit(parameters);
    seedField->setObjectName(QStringLiteral("txtSeme"));
    seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio"));
    seedField->setAccessibleName(QStringLiteral("Seme"));
    riskBox = SettingsFields::riskChooser(parameters);
    // Index 0 is Alto and any other is Basso, the same mapping start reads back.
    riskBox->setCurrentIndex(settings.risk == RiskMode::Alto ? 0 : 1);
    // The stake cap runs from 1 up to the largest int, starting from the game's setting.
    stakeCapBox = numberBox(parameters, "txtMaxPuntata", 1, INT_MAX, settings.stakeCap);
    runPanel.build(parameters, "cmdAnalizza", QStringLiteral("&Analizza"));
    auto* grid = new QGridLayout(parameters);
    // Each caption is its field's buddy, so the caption's & key moves the focus to the field.
    const auto captioned = [parameters](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, parameters);
        label->setBuddy(field);
        return label;
    };
    grid->addWidget(captioned(QStringLiteral("&Permanenze casuali:"), randomBox), 0, 0);
    grid->addWidget(randomBox, 0, 1);
    grid->addWidget(captioned(QStringLiteral("&Seme:"), seedField), 0, 2);
    grid->addWidget(seedField, 0, 3);
    grid->addWidget(captioned(QStringLiteral("&Rischio:"), riskBox), 0, 4);
    grid->addWidget(riskBox, 0, 5);
    grid->addWidget(captioned(QStringLiteral("&Max puntata:"), stakeCapBox), 0, 6);
    grid->addWidget(stakeCapBox, 0, 7);
    grid->addWidget(runPanel.start, 0, 8);
    grid->addWidget(runPanel.cancel, 0, 9);
    // The progress bar sits under the first four columns and the progress line under the rest.
    grid->addWidget(runPanel.bar, 1, 0, 1, 4);
    grid->addWidget(runPanel.line, 1, 4, 1, 6);
    // Only the seed's column stretches, so the number fields keep their width.
    grid->setColumnStretch(3, 1);
    return parameters;
}

QHBoxLayout* PermanenceWindow::buildBlockRow()
{
    blockBox = new QComboBox(this);
    blockBox->setObjectName(QStringLiteral("cbBlocco"));
    blockBox->setAccessibleName(QStringLiteral("File mostrato"));
    auto* blockRow = new QHBoxLayout;
    auto* blockCaption = new QLabel(QStringLiteral("&Mostra:"), this);
    blockCaption->setBuddy(blockBox);
    blockRow->addWidget(blockCaption);
    blockRow->addWidget(blockBox, 1);
    return blockRow;
}

void PermanenceWindow::buildChartsPanel()
{
    chartsPanel = new QWidget(this);
    chartsPanel->setObjectName(QStringLiteral("pnlGrafici"));
    countsView = chartView(chartsPanel, "grUscite", QStringLiteral("Uscite per numero"));
    balanceView = chartView(chartsPanel, "grCasse", QStringLiteral("Cassa finale contro le permanenze casuali"));
    auto* chartsRow = new QHBoxLayout(chartsPanel);
    chartsRow->setContentsMargins(0, 0, 0, 0);
    // The counts chart gets twice the width of the balance chart.
    chartsRow->addWidget(countsView, 2);
    chartsRow->addWidget(balanceView, 1);
}

QGroupBox* PermanenceWindow::buildTestsBox()
{
    auto* tests = new QGroupBox(QStringLiteral("I test"), this);
    summaryLabel = wordsLabel(tests, "lblSintesi", QStringLiteral("In sintesi"));
    uniformityLabel = wordsLabel(tests, "lblUniformita", QStringLiteral("Uniformità"));
    zerosLabel = wordsLabel(tests, "lblZeri", QStringLiteral("Zeri"));
    repeatsLabel = wordsLabel(tests, "lblRipetizioni", QStringLiteral("Ripetizioni"));
    afterRepeatLabel = wordsLabel(tests, "lblDopoRipetizione", QStringLiteral("Dopo una ripetizione"));
    absenceLabel = wordsLabel(tests, "lblAssenza", QStringLiteral("Assenza più lunga"));
    colourLabel = wordsLabel(tests, "lblColore", QStringLiteral("Serie più lunga di un colore"));
    methodLabel = wordsLabel(tests, "lblMetodo", QStringLiteral("Il metodo"));
    auto* form = new QGridLayout(tests);
    int row = 0;
    for (const auto& [caption, label] :
         {std::pair{QStringLiteral("In sintesi:"), summaryLabel},
          std::pair{QStringLiteral("Uniformità:"), uniformityLabel}, std::pair{QStringLiteral("Zeri:"), zerosLabel},
          std::pair{QStringLiteral("Ripetizioni:"), repeatsLabel},
          std::pair{QStringLiteral("Dopo una ripetizione:"), afterRepeatLabel},
          std::pair{QStringLiteral("Assenza più lunga:"), absenceLabel},
          std::pair{QStringLiteral("Colore:"), colourLabel}, std::pair{QStringLiteral("Il metodo:"), methodLabel}}) {
        auto* title = new QLabel(caption, tests);
        // Captions are aligned to the top, so they stay level with the first line of a label that
        // wraps.
        form->addWidget(title, row, 0, Qt::AlignTop);
        form->addWidget(label, row, 1);
        ++row;
    }
    form->setColumnStretch(1, 1);
    return tests;
}

QHBoxLayout* PermanenceWindow::buildSaveRow()
{
    exportButton = layoutButton(this, "cmdEsporta", QStringLiteral("&Esporta CSV..."));
    pictureButton = layoutButton(this, "cmdSalvaImmagine", QStringLiteral("Salva &immagine..."));
    reportButton = layoutButton(this, "cmdSalvaPdf", QStringLiteral("Salva rapporto P&DF..."));
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(exportButton);
    saveRow->addWidget(pictureButton);
    saveRow->addWidget(reportButton);
    return saveRow;
}

void PermanenceWindow::connectControls()
{
    connect(fileButton, &QPushButton::clicked, this, &PermanenceWindow::chooseFile);
    connect(folderButton, &QPushButton::clicked, this, &PermanenceWindow::chooseFolder);
    connect(importedButton, &QPushButton::clicked, this, &PermanenceWindow::useImported);
    connect(runPanel.start, &QPushButton::clicked, this, &PermanenceWindow::start);
    connect(runPanel.cancel, &QPushButton::clicked, this, &PermanenceWindow::cancel);
    connect(blockBox, &QComboBox::currentIndexChanged, this, [this] { showBlock(); });
    connect(exportButton, &QPushButton::clicked, this, &PermanenceWindow::exportCsv);
    connect(pictureButton, &QPushButton::clicked, this, &PermanenceWindow::savePicture);
    connect(reportButton, &QPushButton::clicked, this, &PermanenceWindow::saveReport);
}

void PermanenceWindow::addToolTips()
{
    const std::pair<QWidget*, const char*> tips[] = {
        {sourceField, "Il file di boules da analizzare, o una cartella: ogni suo file e tutti insieme."},
        {fileButton, "Sceglie un file di boules."},
        {folderButton, "Sceglie una cartella di file di boules, letti in ordine di nome come nel back-test."},
        {importedButton, "Analizza il file importato nella partita."},
        {randomBox, "Quante permanenze casuali della stessa lunghezza giocare con il metodo (0: nessuna)."},
        {seedField, "Il seme delle permanenze casuali: lo stesso seme dà lo stesso rapporto."},
        {riskBox, "Il rischio del metodo, come nel back-test."},
        {stakeCapBox, "La massima puntata per numero del metodo."},
        {runPanel.start, "Calcola il rapporto sulla permanenza scelta."},
        {runPanel.cancel, "Ferma il calcolo."},
        {blockBox, "Il file di cui mostrare il rapporto, o tutti i file insieme."},
        {exportButton, "Scrive in CSV le uscite, le attese e l'assenza più lunga di ogni numero."},
        {pictureButton, "Scrive i due grafici in PNG."},
        {reportButton, "Scrive il rapporto in PDF: che cosa è stato calcolato, i test e i grafici."},
    };
    // Read as UTF-8, since several tips contain accented letters.
    for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

PermanenceWindow::~PermanenceWindow() = default;

QChart* PermanenceWindow::countsChart() const { return countsView->chart(); }
QChart* PermanenceWindow::balanceChart() const { return balanceView->chart(); }

const RecordReport* PermanenceWindow::shown() const
{
    // Null until a run has finished, and never null after that.
    if (!report_) return nullptr;
    const int i = blockBox->currentIndex();
    // An index within the files picks that file's report. Any other index, that is the "Tutti i
    // file" entry or -1 for an empty box, gives the report of all files together.
    if (i >= 0 && i < static_cast<int>(report_->files.size())) return &report_->files[static_cast<std::size_t>(i)];
    return &report_->all;
}

void PermanenceWindow::chooseFile()
{
    // Opens where the last spin list was chosen and remembers the new choice, so the next dialog,
    // in any window, opens there.
    if (const std::optional<QString> chosen = Messages::openFile(this, spinListFolder())) {
        sourceField->setText(*chosen);
        rememberSpinListFolder(*chosen);
    }
}

void PermanenceWindow::chooseFolder()
{
    // The same as chooseFile, but for a whole folder, which is kept as itself.
    if (const std::optional<QString> chosen = Messages::openFolder(this, spinListFolder())) {
        sourceField->setText(*chosen);
        rememberSpinListFolder(*chosen);
    }
}

void PermanenceWindow::useImported()
{
    if (!imported_.empty()) sourceField->setText(QString::fromStdString(imported_));
}

void PermanenceWindow::start()
{
    // A second press while a run is going does nothing.
    if (run_.running()) return;
    const QString source = sourceField->text().trimmed();
    if (source.isEmpty()) {
        Messages::message(this, QStringLiteral("Scegli un file di boules o una cartella"));
        sourceField->setFocus();
        return;
    }
    PermanenceRequest request;
    request.settings = settings_;
    // The game's rules, with this window's risk and stake cap in place of the game's.
    request.settings.risk = riskBox->currentIndex() == 0 ? RiskMode::Alto : RiskMode::Basso;
    request.settings.stakeCap = stakeCapBox->value();
    request.randomRecords = static_cast<std::uint64_t>(randomBox->value());
    const std::string seed = seedField->text().trimmed().toStdString();
    // The clock's seed is set first and is used as it is when the field is empty; a typed seed
    // overwrites it below.
    request.seed = clockSeed();
    if (!seed.empty()) {
        const auto [end, error] = std::from_chars(seed.data(), seed.data() + seed.size(), request.seed);
        // The whole text must be one unsigned 64-bit number: "12a" fails because parsing stops
        // early, "-1" is not accepted, and a number above the maximum is out of range.
        if (error != std::errc() || end != seed.data() + seed.size()) {
            Messages::message(this, QStringLiteral("Il seme deve essere un numero intero da 0 a 18446744073709551615"));
            seedField->setFocus();
            return;
        }
    } else {
        // Shown, so that the run can be repeated.
        seedField->setPlaceholderText(QStringLiteral("vuoto: dall'orologio (l'ultimo: %1)").arg(request.seed));
    }
    const fs::path path = toPath(source);
    runPanel.begin(QStringLiteral("Avvio..."));
    // Filled by the worker before its report comes: the files of a folder that are not spin lists.
    auto passedOver = std::make_shared<std::vector<fs::path>>();
    run_.start(
        [request, path, passedOver](std::stop_token stop, const ProgressCallback& progress) {
            PermanenceRequest work = request;
            std::error_code ec;
            if (fs::is_directory(fs::status(path, ec))) {
                // Only the files that are spin lists are analysed; the rest are kept for the note.
                SpinFolder folder = splitSpinLists(listSpinFiles(path));
                work.files = std::move(folder.spinLists);
                *passedOver = std::move(folder.passedOver);
            } else {
                work.files = {path};
            }
            // Each fraction the analysis reports is passed on as a progress step with the
            // fraction.
            return std::make_shared<PermanenceReport>(analysePermanence(work, std::move(stop), [&](double fraction) {
                progress({0, fraction});
            }));
        },
        [this](const Progress& p) {
            runPanel.setProgress(p.fraction);
            // The time left is shown only when timeLeft has one to give.
            if (const QString left = runPanel.timeLeft(p.fraction); !left.isEmpty()) runPanel.line->setText(left);
        },
        [this, passedOver](const std::shared_ptr<PermanenceReport>& report) {
            finished(report);
            // After the report is on screen, a note lists the files of the folder that were passed
            // over.
            if (!passedOver->empty()) Messages::message(this, qs(passedOverNote(*passedOver, kNoteNames)));
        },
        [this](const QString& message) { failed(message); });
    // Disables the inputs only once the run has been started.
    setRunning(true);
}

void PermanenceWindow::cancel() { run_.cancel(); }

void PermanenceWindow::finished(const std::shared_ptr<PermanenceReport>& report)
{
    // The run is marked finished before anything else, so running() is false again.
    run_.finish();
    report_ = report;
    const double elapsed = runPanel.elapsed();
    // The bar is set to full.
    runPanel.bar->setValue(RunPanel::kSteps);
    runPanel.line->setText(QStringLiteral("%1 file, %2 boules, in %3")
                               .arg(report_->files.size())
                               .arg(report_->all.stats.spins)
                               .arg(qs(duration(elapsed))));
    {
        // Signals are blocked, so clearing and refilling the box does not call showBlock once per
        // item; it is called once at the end.
        const QSignalBlocker quiet(blockBox);
        blockBox->clear();
        for (const RecordReport& file : report_->files)
            blockBox->addItem(QString::fromStdString(printableName(file.file.filename())));
        // The "Tutti i file" entry is added only when there are several files. Selecting the last
        // entry therefore shows the combined report for several files, or the only file when there
        // is one.
        if (report_->files.size() > 1)
            blockBox->addItem(QStringLiteral("Tutti i file (%1)").arg(report_->files.size()));
        blockBox->setCurrentIndex(blockBox->count() - 1);
    }
    setRunning(false);
    showBlock();
}

void PermanenceWindow::failed(const QString& message)
{
    run_.finish();
    runPanel.bar->setValue(0);
    // A stop asked for is no error.
    runPanel.line->setText(message == QLatin1String(PermanenceStopped().what()) ? QStringLiteral("Annullata")
                                                                                : QString());
    setRunning(false);
    // Any other failure is reported as an error after the controls are enabled again.
    if (message != QLatin1String(PermanenceStopped().what())) Messages::error(this, message);
}

void PermanenceWindow::setRunning(bool busy)
{
    // Every input that shapes a run is locked while it goes.
    for (QWidget* w :
         {static_cast<QWidget*>(sourceField), static_cast<QWidget*>(fileButton), static_cast<QWidget*>(folderButton),
          static_cast<QWidget*>(randomBox), static_cast<QWidget*>(seedField), static_cast<QWidget*>(riskBox),
          static_cast<QWidget*>(stakeCapBox), static_cast<QWidget*>(runPanel.start)})
        w->setEnabled(!busy);
    importedButton->setEnabled(!busy && !imported_.empty());
    runPanel.cancel->setEnabled(busy);
    // Saving and choosing a block need a report, and no run going.
    exportButton->setEnabled(!busy && report_ != nullptr);
    pictureButton->setEnabled(!busy && report_ != nullptr);
    reportButton->setEnabled(!busy && report_ != nullptr);
    blockBox->setEnabled(!busy && report_ != nullptr);
}

void PermanenceWindow::showBlock()
{
    const RecordReport* block = shown();
    // With no report, every test shows a dash and both charts are emptied, with titles that ask
    // for a run.
    if (!block) {
        for (QLabel* l : {summaryLabel, uniformityLabel, zerosLabel, repeatsLabel, afterRepeatLabel, absenceLabel,
                          colourLabel, methodLabel})
            l->setText(QStringLiteral("-"));
        clearChart(countsChart());
        clearChart(balanceChart());
        countsChart()->setTitle(QStringLiteral("Uscite per numero: scegli una permanenza e premi Analizza"));
        balanceChart()->setTitle(QStringLiteral("Cassa finale contro le permanenze casuali"));
        return;
    }
    const RecordStats& s = block->stats;
    QString summary = qs(summaryWords(*block));
    // The warning about a small record is added to the summary only when smallRecordWords gives
    // one.
    if (const std::optional<std::string> small = smallRecordWords(*block))
        summary += QStringLiteral(". Attenzione: ") + qs(*small);
    summaryLabel->setText(summary);
    uniformityLabel->setText(qs(uniformityWords(s)));
    // zeroShare is empty when there are no spins. Otherwise the count of zeros is shown with its
    // share, and the expected share is 1/kNumbers, both to two decimals.
    zerosLabel->setText(s.zeroShare() ? QStringLiteral("%1 (%2, atteso %3)")
                                            .arg(s.zeros())
                                            .arg(qs(percent(*s.zeroShare(), 2)))
                                            .arg(qs(percent(1.0 / kNumbers, 2)))
                                      : QStringLiteral("nessuna boule"));
    repeatsLabel->setText(qs(repeatsWords(s)));
    afterRepeatLabel->setText(qs(afterRepeatWords(s)));
    absenceLabel->setText(qs(absenceWords(s)));
    // A longest run of 0 means no colour appeared, so no colour is named.
    colourLabel->setText(
        s.longestColourRun > 0
            ? QStringLiteral("%1 di fila (%2)").arg(s.longestColourRun).arg(qs(colourName(s.longestColour)))
            : QStringLiteral("nessuna"));
    const GameFigures& f = block->method.record;
    QString method = QStringLiteral("Boules %1, Cassa finale %2, Max scoperto %3, Max Cassa %4, Max puntata %5")
                         .arg(f.spins)
                         .arg(f.finalCassa)
                         .arg(f.lowestCassa)
                         .arg(f.highestCassa)
                         .arg(f.highestStake);
    // The comparison with random records is added only when some were played.
    if (block->method.count > 0) {
        method += QStringLiteral(". Contro %1 permanenze casuali (seme %2): ")
                      .arg(block->method.count)
                      .arg(block->method.seed) +
                  qs(methodWords(*block));
        // The percentile of the lowest Cassa is added only when the report has one.
        if (block->method.lowestCassaRank)
            method += QStringLiteral("; max scoperto al %1° percentile, %2")
                          .arg(qs(decimal(*block->method.lowestCassaRank, 1)))
                          .arg(qs(tailWords(*block->method.lowestCassaRank)));
    }
    methodLabel->setText(method);
    // The heights are pinned after the new texts are set: the filter runs only on a resize, and a
    // new text can need more lines at the same width.
    for (QLabel* l : {summaryLabel, uniformityLabel, zerosLabel, repeatsLabel, afterRepeatLabel, absenceLabel,
                      colourLabel, methodLabel})
        pinHeight(l);
    fillCounts(*block);
    fillBalances(*block);
}

void PermanenceWindow::fillCounts(const RecordReport& block)
{
    QChart* chart = countsChart();
    clearChart(chart);
    const RecordStats& s = block.stats;
    // The count each number should have, and 1.96 standard deviations of a binomial count with
    // 36/kNumbers as the chance of missing. For example, with 37 numbers and 3700 spins, that is
    // 100 and about 19.3, a band from 80.7 to 119.3.
    const double expected = static_cast<double>(s.spins) / kNumbers;
    const double band = 1.96 * std::sqrt(static_cast<double>(s.spins) * (1.0 / kNumbers) * (36.0 / kNumbers));
    chart->setTitle(QStringLiteral("Uscite per numero: attese %1, banda al 95 % da %2 a %3")
                        .arg(qs(decimal(expected, 1)))
                        .arg(qs(decimal(std::max(0.0, expected - band), 1)))
                        .arg(qs(decimal(expected + band, 1))));
    auto* set = new QBarSet(QStringLiteral("Uscite"));
    std::int64_t most = 0;
    for (int n = 0; n < kNumbers; ++n) {
        *set << static_cast<double>(s.counts[n]);
        most = std::max(most, s.counts[n]);
    }
    // A screen reader reads the bars' values from the view's description.
    QStringList values;
    for (int n = 0; n < kNumbers; ++n) values << QStringLiteral("%1: %2").arg(n).arg(s.counts[n]);
    // The bars themselves are not read out, so every number's count goes into the description.
    countsView->setAccessibleDescription(QStringLiteral("Uscite per numero, ") + values.join(QStringLiteral(", ")));
    auto* bars = new QBarSeries;
    bars->append(set);
    bars->setBarWidth(0.8);
    chart->addSeries(bars);
    // A number axis rather than categories, so that the lines share it; every other
    // number is labelled, as 37 labels do not fit in the width of a bar.
    auto* numberAxis = new QValueAxis;
    // Bar n is centred on n, so half a unit on each side shows the first and last bars whole.
    numberAxis->setRange(-0.5, kNumbers - 0.5);
    numberAxis->setTickType(QValueAxis::TicksDynamic);
    numberAxis->setTickAnchor(0);
    // Ticks every 2, anchored at 0, so the labels read 0, 2, 4 and so on.
    numberAxis->setTickInterval(2);
    numberAxis->setLabelFormat(QStringLiteral("%d"));
    numberAxis->setGridLineVisible(false);
    QFont small = numberAxis->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    numberAxis->setLabelsFont(small);
    chart->addAxis(numberAxis, Qt::AlignBottom);
    bars->attachAxis(numberAxis);
    auto* countAxis = new QValueAxis;
    // 8 % above the higher of the tallest bar and the band's top, so the dashed line is never cut
    // off. It is at least 1, so a record with no spins still has a range; applyNiceNumbers then
    // rounds the ends.
    countAxis->setRange(0, std::max(1.0, std::max(static_cast<double>(most), expected + band) * 1.08));
    countAxis->applyNiceNumbers();
    countAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(countAxis, Qt::AlignLeft);
    bars->attachAxis(countAxis);
    // Draws a horizontal line across the whole number axis at height y, on both axes.
    const auto line = [&](const QString& name, double y, Qt::PenStyle style) {
        auto* series = new QLineSeries;
        series->setName(name);
        series->append(-0.5, y);
        series->append(kNumbers - 0.5, y);
        QPen pen(QColor(200, 40, 40));
        pen.setWidth(2);
        pen.setStyle(style);
        series->setPen(pen);
        chart->addSeries(series);
        series->attachAxis(numberAxis);
        series->attachAxis(countAxis);
        return series;
    };
    line(QStringLiteral("Attese"), expected, Qt::SolidLine);
    auto* high = line(QStringLiteral("Banda al 95 %"), expected + band, Qt::DashLine);
    // The lower band line has no name, and its legend marker is hidden, so the band appears once
    // in the legend.
    auto* low = line(QString(), std::max(0.0, expected - band), Qt::DashLine);
    (void)high;
    chart->legend()->markers(low).front()->setVisible(false);
}

void PermanenceWindow::fillBalances(const RecordReport& block)
{
    QChart* chart = balanceChart();
    clearChart(chart);
    const MethodComparison& m = block.method;
    // With no random records there is nothing to compare, so only the title, with the record's
    // final Cassa, is shown.
    if (m.finalCassa.empty()) {
        chart->setTitle(QStringLiteral("Cassa finale %1: nessuna permanenza casuale").arg(m.record.finalCassa));
        balanceView->setAccessibleDescription(chart->title());
        return;
    }
    // The far tails (a few records in a hundred lose thousands) would squeeze the
    // rest into a bar or two: the outer 5 % on each side joins the classes at the ends.
    std::vector<std::int64_t> sorted = m.finalCassa;
    std::sort(sorted.begin(), sorted.end());
    // 5 % on each side: with 1000 records the tail is 50, so the range runs from sorted[50] to
    // sorted[949]. Below 20 records the tail is 0 and the extremes are used.
    const std::size_t tail = sorted.size() / 20;
    // The range is widened to include this record's final Cassa, so its line always falls inside
    // the chart.
    const std::int64_t from = std::min(sorted[tail], m.record.finalCassa);
    const std::int64_t to = std::max(sorted[sorted.size() - 1 - tail], m.record.finalCassa);
    // roundStep gives the class width, tested here so that the range spans fewer than kBins
    // widths.
    const std::int64_t width = roundStep([&](std::int64_t step) { return (to - from) / step < kBins; });
    // from rounded down to a multiple of width, negatives included. For example, with a width of
    // 50, -130 gives -150 and 130 gives 100.
    const std::int64_t start = from >= 0 ? from / width * width : -((-from + width - 1) / width) * width;
    // With start -150, to 420 and width 50, that is 570 / 50 + 1 = 12 classes, covering -150 to
    // 450.
    const auto binCount = static_cast<std::size_t>((to - start) / width + 1);
    std::vector<std::int64_t> bins(binCount, 0);
    for (const std::int64_t v : m.finalCassa)
        ++bins[static_cast<std::size_t>((std::clamp(v, from, to) - start) / width)];
    chart->setTitle(QStringLiteral("Cassa finale di %1 permanenze casuali").arg(m.finalCassa.size()));
    balanceView->setAccessibleDescription(
        QStringLiteral("Cassa finale di questa permanenza %1, tra le casuali da %2 a %3")
            .arg(m.record.finalCassa)
            .arg(sorted.front())
            .arg(sorted.back()));
    // The tip appears only when tails were folded into the end classes.
    balanceView->setToolTip(tail > 0 ? QStringLiteral("Le permanenze più lontane stanno nelle classi ai lati")
                                     : QString());
    // The area's edges are not the chart's series: the chart owns them all the same.
    auto* upper = new QLineSeries(chart);
    auto* lower = new QLineSeries(chart);
    std::int64_t most = 0;
    // Each class gives two points at the same height, so the upper edge draws flat-topped steps.
    for (std::size_t b = 0; b < binCount; ++b) {
        const double left = static_cast<double>(start + static_cast<std::int64_t>(b) * width);
        upper->append(left, static_cast<double>(bins[b]));
        upper->append(left + static_cast<double>(width), static_cast<double>(bins[b]));
        most = std::max(most, bins[b]);
    }
    // A flat base at 0 across the same span as the steps, so the area is filled from 0 up to each
    // class.
    lower->append(static_cast<double>(start), 0);
    lower->append(static_cast<double>(start + static_cast<std::int64_t>(binCount) * width), 0);
    auto* area = new QAreaSeries(upper, lower);
    area->setName(QStringLiteral("Permanenze casuali"));
    area->setColor(QColor(90, 130, 200));
    area->setBorderColor(QColor(40, 70, 140));
    chart->addSeries(area);
    auto* record = new QLineSeries;
    record->setName(QStringLiteral("Questa permanenza: %1").arg(m.record.finalCassa));
    record->append(static_cast<double>(m.record.finalCassa), 0);
    // The record's line rises 5 % above the tallest class.
    record->append(static_cast<double>(m.record.finalCassa), static_cast<double>(most) * 1.05);
    QPen pen(QColor(200, 40, 40));
    pen.setWidth(3);
    record->setPen(pen);
    chart->addSeries(record);
    auto* cassaAxis = new QValueAxis;
    cassaAxis->setRange(static_cast<double>(start),
                        static_cast<double>(start + static_cast<std::int64_t>(binCount) * width));
    cassaAxis->setLabelFormat(QStringLiteral("%d"));
    cassaAxis->setTitleText(QStringLiteral("Cassa finale"));
    auto* countAxis = new QValueAxis;
    // 10 % of headroom above the tallest class.
    countAxis->setRange(0, static_cast<double>(most) * 1.1);
    countAxis->setLabelFormat(QStringLiteral("%d"));
    countAxis->setTitleText(QStringLiteral("Permanenze"));
    chart->addAxis(cassaAxis, Qt::AlignBottom);
    chart->addAxis(countAxis, Qt::AlignLeft);
    // Both series use the same two axes, so the record's line falls on the classes' scale.
    for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(area), static_cast<QAbstractSeries*>(record)}) {
        series->attachAxis(cassaAxis);
        series->attachAxis(countAxis);
    }
}

void PermanenceWindow::exportCsv()
{
    const RecordReport* block = shown();
    // Nothing to export before a run.
    if (!block) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Csv);
    if (!chosen) return;
    saveCsv(this, *chosen, [block](const ReportWriter& write) {
        // Fields are separated by semicolons and lines end with CR LF; the expected count is the
        // same on every row.
        write("Numero;Uscite;Attese;Max assenza\r\n");
        const double expected = static_cast<double>(block->stats.spins) / kNumbers;
        for (int n = 0; n < kNumbers; ++n)
            write(std::to_string(n) + ";" + std::to_string(block->stats.counts[n]) + ";" + decimal(expected, 2) + ";" +
                  std::to_string(block->stats.longestAbsence[n]) + "\r\n");
    });
}

void PermanenceWindow::savePicture()
{
    if (!shown()) return;
    const std::optional<QString> chosen = chooseFileToSave(this, FileKind::Png);
    if (!chosen) return;
    // The whole charts panel is captured, so both charts end up in one picture.
    ui::savePicture(this, chartsPanel->grab(), *chosen);
}

AnalysisReport PermanenceWindow::pdfReport() const
{
    AnalysisReport report;
    report.title = windowTitle();
    const RecordReport* block = shown();
    // Before a run, the PDF has a title and nothing else.
    if (!block) return report;
    const PermanenceRequest& request = report_->request;
    const auto add = [&report](const QString& label, const QString& value) { report.settings.append({label, value}); };
    add(QStringLiteral("Permanenza"), blockBox->currentText());
    add(QStringLiteral("File"), QString::number(report_->files.size()));
    add(QStringLiteral("Permanenze casuali"), QString::number(request.randomRecords));
    add(QStringLiteral("Seme"), QString::number(request.seed));
    // The rules listed are those the run used, not the ones the fields show now.
    report.settings.append(ruleRows(request.settings));
    report.figures.append({QStringLiteral("Boules"), QString::number(block->stats.spins)});
    for (const auto& [caption, label] :
         {std::pair{QStringLiteral("In sintesi"), summaryLabel},
          std::pair{QStringLiteral("Uniformità"), uniformityLabel}, std::pair{QStringLiteral("Zeri"), zerosLabel},
          std::pair{QStringLiteral("Ripetizioni"), repeatsLabel},
          std::pair{QStringLiteral("Dopo una ripetizione"), afterRepeatLabel},
          std::pair{QStringLiteral("Assenza più lunga"), absenceLabel},
          std::pair{QStringLiteral("Colore"), colourLabel}, std::pair{QStringLiteral("Il metodo"), methodLabel}})
        report.figures.append({caption, label->text()});
    report.charts = {countsView, balanceView};
    return report;
}

void PermanenceWindow::saveReport()
{
    // Saves only when there is a report and no run is going.
    if (shown() && !running()) saveReportPdf(this, pdfReport());
}

void PermanenceWindow::closeEvent(QCloseEvent* event)
{
    // A run still going is stopped and dropped with the window.
    run_.abandon();
    QWidget::closeEvent(event);
}

}  // namespace quintaro::ui
