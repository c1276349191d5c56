// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QValueAxis>

#include <limits>

#include "analysis/comparison.h"
#include "analysis/comparisonreport.h"
#include "analysis/numbers.h"
#include "harness.h"
#include "tests/test_files.h"
#include "ui/comparisonwindow.h"
#include "ui/simulationwindow.h"
#include "ui/summaryrows.h"

namespace quintaro::uitest {
namespace {

using namespace quintaro::analysis;
using Kind = ui::Messages::Kind;

// Triggers the menu action, then finds the window by its object name among the main window's
// children. The result is null if the action made no window, and a second call returns the same
// window, as the first test checks.
ui::ComparisonWindow* openComparison(const Harness& h)
{
    h.child<QAction>("Confronto1")->trigger();
    return h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto"));
}

void chooseGrid(ui::ComparisonWindow* w, const QString& first, const QString& firstValues, const QString& second,
                const QString& secondValues)
{
    // Each combo is set before its values field because choosing a parameter writes default values
    // into the field (Rischio gives "alto,basso"), which would otherwise overwrite the text set
    // here.
    auto* firstBox = part<QComboBox>(w, "cbParametro1");
    firstBox->setCurrentIndex(firstBox->findText(first));
    part<QLineEdit>(w, "txtValori1")->setText(firstValues);
    auto* secondBox = part<QComboBox>(w, "cbParametro2");
    secondBox->setCurrentIndex(secondBox->findText(second));
    part<QLineEdit>(w, "txtValori2")->setText(secondValues);
}

// Two cells of 400 games that never stop: a run lasts well beyond the first progress report.
void slowGrid(ui::ComparisonWindow* w)
{
    // The values 1 and 2 give the two cells. With stop win and stop loss at the int maximum,
    // neither stop can be reached.
    chooseGrid(w, "Max puntata", "1,2", "(nessuno)", "");
    part<QSpinBox>(w, "txtStopWin")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtStopLoss")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtLimite")->setValue(2'000'000);
    part<QSpinBox>(w, "txtPartite")->setValue(400);
}

// Waits up to 60 000 ms for a result to exist and for the run to have stopped.
void run(ui::ComparisonWindow* w)
{
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 60000);
}

// Finds a row of the cell table by its label in column 0 and returns column 1's text. When no row
// has that label it returns an empty string, so the caller's comparison fails instead of reading
// past the table.
QString cellRow(QWidget* w, const QString& name)
{
    const QTableWidget* table = part<QTableWidget>(w, "tblCella");
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == name) return table->item(row, 1)->text();
    }
    return {};
}

TEST(ComparisonWindow, OpensFromTheAnalysisMenuWithTheGameSettings)
{
    Harness h;
    EXPECT_EQ(h.child<QAction>("Confronto1")->text(), QString::fromUtf8("Confronto delle impostazioni…"));
    EXPECT_TRUE(h.child<QMenu>("Analisi1")->actions().contains(h.child<QAction>("Confronto1")));
    // The main window's risk and stop win are set first, so the comparison window can be checked
    // to open with them as its base settings.
    h.click("rgAlto");
    h.child<QLineEdit>("txtStopWin")->setText("30");
    h.click("cmdSW");
    ui::ComparisonWindow* w = openComparison(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Confronto delle impostazioni");
    EXPECT_TRUE(w->isVisible());
    // The window is modeless and top-level, so it does not block the main window.
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(part<QSpinBox>(w, "txtStopWin")->value(), 30);
    EXPECT_EQ(part<QComboBox>(w, "cbRischio")->currentText(), "Alto");
    // With no run yet, there are no cells to export or open, and both buttons are off.
    EXPECT_FALSE(part(w, "cmdEsporta")->isEnabled());
    EXPECT_FALSE(part(w, "cmdApriSimulazione")->isEnabled());
    // Choosing a parameter offers values for it; "(nessuno)" leaves one parameter.
    auto* second = part<QComboBox>(w, "cbParametro2");
    second->setCurrentIndex(second->findText("Rischio"));
    EXPECT_EQ(part<QLineEdit>(w, "txtValori2")->text(), "alto,basso");
    // Index 0 is "(nessuno)". Choosing it disables the second values field.
    second->setCurrentIndex(0);
    EXPECT_FALSE(part(w, "txtValori2")->isEnabled());
    // A second trigger reuses the open window: the same pointer comes back and only one
    // ComparisonWindow child exists.
    EXPECT_EQ(openComparison(h), w);
    EXPECT_EQ(h.window->findChildren<ui::ComparisonWindow*>().size(), 1);
}

TEST(ComparisonWindow, SmallGridHeadlessHoldsTheCoresValuesInItsHeatMap)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // "20:60:20" reads as start:end:step and gives stop wins 20, 40 and 60. With two risks that
    // makes 3 × 2 = 6 cells, the count the progress label must report.
    chooseGrid(w, "Stop win", "20:60:20", "Rischio", "alto,basso");
    part<QSpinBox>(w, "txtStopWin")->setValue(40);
    part<QSpinBox>(w, "txtPartite")->setValue(400);
    part<QLineEdit>(w, "txtSeme")->setText("9");
    run(w);
    EXPECT_EQ(part<QProgressBar>(w, "pbAvanzamento")->value(), part<QProgressBar>(w, "pbAvanzamento")->maximum());
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("6 celle di 400 partite in"));

    // The same grid, base stop win, game count and seed are run straight through the core. Through
    // the JSON report, the window's result and summaries must then match it exactly.
    ComparisonRequest request;
    request.axes = {parseAxis(GridParameter::StopWin, "20:60:20"), parseAxis(GridParameter::Risk, "alto,basso")};
    request.base.stopWin = 40;
    request.games = 400;
    request.seed = 9;
    const ComparisonResult core = compare(request);
    const std::vector<Summary> summaries = summarizeCells(core);
    EXPECT_EQ(comparisonJson(*w->result(), w->summaries()), comparisonJson(core, summaries));
    // Cells are row-major with the first axis as rows, so cell 3 is row 3/2 = 1 (stop win 40) and
    // column 3%2 = 1 (basso).
    ASSERT_EQ(core.reference, 3u);  // stop win 40, risk basso

    // Rows are the stop wins, columns the risks; each cell writes its value, the reference marked.
    auto* map = part<QTableWidget>(w, "tblMappa");
    ASSERT_EQ(map->rowCount(), 3);
    ASSERT_EQ(map->columnCount(), 2);
    EXPECT_EQ(map->verticalHeaderItem(2)->text(), "60");
    EXPECT_EQ(map->horizontalHeaderItem(0)->text(), "alto");
    // For one measure, each cell's text must be the core value formatted with thousands
    // separators, plus " *" on reference cell 3 only. The lowest and highest values are kept for
    // the scale check.
    const auto expectValues = [&](Measure m) {
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (std::size_t c = 0; c < 6; ++c) {
            const double v = measureValue(summaries[c], m)->value;
            const QString text = ui::withThousands(QString::fromStdString(measureText(m, v))) + (c == 3 ? " *" : "");
            // Cell c sits at row c/2, column c%2. For example, cell 4 is row 2, column 0: stop win
            // 60 with risk alto.
            EXPECT_EQ(map->item(static_cast<int>(c / 2), static_cast<int>(c % 2))->text(), text) << c;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // The scale says what its ends are, and the grid's values at them.
        const QString name = part(w, "pnlScala")->accessibleName();
        EXPECT_TRUE(name.contains(QStringLiteral("più bassa: ") +
                                  ui::withThousands(QString::fromStdString(measureText(m, lowest)))))
            << name.toStdString();
        EXPECT_TRUE(name.contains(QStringLiteral("più alta: ") +
                                  ui::withThousands(QString::fromStdString(measureText(m, highest)))))
            << name.toStdString();
    };
    // The measure combo is switched by its label, and after each switch every cell must be
    // rewritten for the new measure.
    expectValues(Measure::StopWinShare);
    auto* measures = part<QComboBox>(w, "cbMisura");
    measures->setCurrentIndex(measures->findText("Cassa finale media"));
    expectValues(Measure::FinalCassa);
    measures->setCurrentIndex(measures->findText("Risultato per pezzo"));
    expectValues(Measure::ResultPerChip);
    EXPECT_FALSE(w->lineChart()->isVisible());  // two parameters vary

    // The reference's summary shows first; a click shows another cell's, with its differences.
    EXPECT_EQ(w->selectedCell(), 3);
    // Clicking the centre of item (2, 0) selects cell 2·2+0 = 4, whose settings row must read stop
    // win 60, risk alto.
    const QRect at = map->visualItemRect(map->item(2, 0));
    QTest::mouseClick(map->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    EXPECT_EQ(w->selectedCell(), 4);
    EXPECT_EQ(cellRow(w, "Impostazioni"), "stop win 60, stop loss 1000, max puntata 64, rischio alto");
    EXPECT_EQ(cellRow(w, "Partite vinta"), ui::countText(summaries[4].outcomes[0].count));
    // The difference rows compare cell 4's paired games with the reference's. Each row starts with
    // the estimate, followed by its 95 % interval.
    const Difference d = pairedDifference(core.cells[4].paired);
    EXPECT_TRUE(cellRow(w, "Differenza quota vinte")
                    .startsWith(QString::fromStdString(percent(d.stopWinShare->value, 2)) + " (95 %: "));
    EXPECT_TRUE(cellRow(w, "Differenza cassa finale")
                    .startsWith(QString::fromStdString(decimal(d.finalCassa->value, 2)) + " (95 %: "));

    // The cells as CSV and the map as a picture, through the windows' save step.
    std::string expected;
    writeCellsCsv(core, summaries, [&](std::string_view text) { expected += text; });
    // Two paths are queued on the harness script, in the order of the two save clicks below: CSV
    // first, then PNG.
    h.script.files << h.dir.filePath("celle.csv") << h.dir.filePath("mappa.png");
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    // The exported file must be the core's CSV preceded by the UTF-8 byte order mark EF BB BF.
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("celle.csv"))), std::string("\xEF\xBB\xBF") + expected);
    QTest::mouseClick(part(w, "cmdSalvaImmagine"), Qt::LeftButton);
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
    // The picture is the map's panel: its head, the map, the scale and the lines under it, not the chooser.
    const QImage saved = QImage(h.dir.filePath("mappa.png")).convertToFormat(QImage::Format_RGB32);
    QWidget* panel = part(w, "pnlMappa");
    // The picture is the panel at the device pixel ratio. For example, a 300×200 panel on a ratio
    // of 2 gives a 600×400 image.
    ASSERT_EQ(saved.size(), panel->size() * panel->devicePixelRatio());
    // The measure chooser lies outside the panel, so the picture leaves it out, while the map, the
    // scale and both label lines are inside.
    EXPECT_FALSE(panel->isAncestorOf(part(w, "cbMisura")));
    for (const char* inside : {"tblMappa", "pnlScala", "lblPerPezzo", "lblAssi"})
        EXPECT_TRUE(panel->isAncestorOf(part(w, inside))) << inside;
    // The map's rectangle within the panel, cut from the saved picture, must equal a fresh grab of
    // the map alone.
    const QRect mapArea(map->mapTo(panel, QPoint(0, 0)), map->size());
    EXPECT_EQ(saved.copy(mapArea), map->grab().toImage().convertToFormat(QImage::Format_RGB32));
    // Saves a view of the whole window into the directory named by QUINTARO_SCREENSHOT_DIR.
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmConfronto.png")));

    // The chosen cell opens in the simulation window with its settings, games and seed.
    QTest::mouseClick(part(w, "cmdApriSimulazione"), Qt::LeftButton);
    // Opening the cell must create exactly one simulation window, holding cell 4's stop win and
    // risk along with the comparison's game count and seed.
    QList<ui::SimulationWindow*> simulations = h.window->findChildren<ui::SimulationWindow*>();
    ASSERT_EQ(simulations.size(), 1);
    ui::SimulationWindow* s = simulations.front();
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(part<QSpinBox>(s, "txtStopWin")->value(), 60);
    EXPECT_EQ(part<QComboBox>(s, "cbRischio")->currentText(), "Alto");
    EXPECT_EQ(part<QSpinBox>(s, "txtPartite")->value(), 400);
    EXPECT_EQ(part<QLineEdit>(s, "txtSeme")->text(), "9");
    // Its run is the cell's games.
    QTest::mouseClick(part(s, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(s->result() != nullptr && !s->running(), 30000);
    // With the same seed, the simulation must replay cell 4's games: the same number of wins and
    // the same chips staked.
    EXPECT_EQ(s->summary().outcomes[0].count, summaries[4].outcomes[0].count);
    EXPECT_EQ(s->summary().chipsStaked, summaries[4].chipsStaked);
}

// Returns the background colour of a row's cell in column 0, which is the only column in the
// one-parameter grid below.
QColor background(const QTableWidget* map, int row) { return map->item(row, 0)->background().color(); }

// A fixed grid of one column: the reference (stop win 50), a copy of it, a close neighbour and two far ones.
TEST(ComparisonWindow, HeatMapIsCentredOnTheReferenceAndGreysWhatItCannotTellApart)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // Five stop wins in one column. Row 0 turns out to be the reference, and row 1 repeats its
    // value.
    chooseGrid(w, "Stop win", "50,50,45,10,200", "(nessuno)", "");
    part<QSpinBox>(w, "txtPartite")->setValue(500);
    part<QLineEdit>(w, "txtSeme")->setText("11");
    run(w);
    ASSERT_EQ(w->result()->reference, 0u);
    // The reference's colour is the neutral one, and every cell that cannot be told apart from the
    // reference must share it.
    const QColor neutral = background(part<QTableWidget>(w, "tblMappa"), 0);
    auto* map = part<QTableWidget>(w, "tblMappa");
    auto* measures = part<QComboBox>(w, "cbMisura");
    for (const Measure m : {Measure::StopWinShare, Measure::FinalCassa}) {
        SCOPED_TRACE(measureLabel(m));
        measures->setCurrentIndex(measures->findText(QString::fromUtf8(measureLabel(m).data())));
        EXPECT_EQ(background(map, 0), neutral);
        // The copy differs by exactly 0 on every game.
        EXPECT_EQ(background(map, 1), neutral);
        EXPECT_TRUE(map->item(1, 0)->toolTip().contains("come il riferimento"))
            << map->item(1, 0)->toolTip().toStdString();
        int apart = 0;
        for (int row = 1; row < 5; ++row) {
            // For rows 1 to 4, the paired difference with the reference gives an interval. Zero
            // inside it (low ≤ 0 ≤ high) means the cell cannot be told apart from the reference.
            const Difference d = pairedDifference(w->result()->cells[static_cast<std::size_t>(row)].paired);
            const Estimate e = m == Measure::StopWinShare ? *d.stopWinShare : *d.finalCassa;
            const bool holdsZero = e.low <= 0 && e.high >= 0;
            const QColor colour = background(map, row);
            const QString tip = map->item(row, 0)->toolTip();
            // Colour and tooltip must both follow that interval in each direction: neutral and
            // "come il riferimento" exactly when zero lies inside.
            EXPECT_EQ(colour == neutral, holdsZero) << row;
            EXPECT_EQ(tip.contains("come il riferimento"), holdsZero) << row << tip.toStdString();
            if (holdsZero) continue;
            ++apart;
            // Above the reference one way, below it the other; neither is called better.
            if (e.low > 0) {
                // An interval wholly above zero must show red and "più alta". For example, a share
                // difference from 0.02 to 0.08 qualifies; an interval wholly below zero shows
                // blue.
                EXPECT_GT(colour.red(), colour.blue()) << row;
                EXPECT_TRUE(tip.contains("più alta del riferimento")) << tip.toStdString();
            } else {
                EXPECT_GT(colour.blue(), colour.red()) << row;
                EXPECT_TRUE(tip.contains("più bassa del riferimento")) << tip.toStdString();
            }
        }
        // At least one row must differ from the reference, so the red or blue branch is exercised.
        EXPECT_GE(apart, 1);
        const QString scale = part(w, "pnlScala")->accessibleName();
        EXPECT_TRUE(scale.contains("più bassa: ") && scale.contains("più alta: ") &&
                    scale.contains("come il riferimento"))
            << scale.toStdString();
        // The scale states only direction; it must never call either end better or worse.
        for (const char* judged : {"migliore", "peggiore"}) EXPECT_FALSE(scale.contains(judged)) << scale.toStdString();
    }
    // A stop win of 10 wins far more often than 50: its share sits above the reference.
    measures->setCurrentIndex(measures->findText("Quota vinte"));
    // Row 3 is stop win 10 and row 4 is stop win 200: one must sit above the reference's share and
    // the other below it.
    EXPECT_GT(background(map, 3).red(), background(map, 3).blue());
    EXPECT_GT(background(map, 4).blue(), background(map, 4).red());

    // Every cell loses per chip: on a scale centred on zero all of them lie on the side below it.
    measures->setCurrentIndex(measures->findText("Risultato per pezzo"));
    // For result per chip the scale is centred on zero instead of the reference, so every losing
    // row is blue, the reference included.
    for (int row = 0; row < 5; ++row) EXPECT_GT(background(map, row).blue(), background(map, row).red()) << row;
    EXPECT_TRUE(part(w, "pnlScala")->accessibleName().contains("zero: 0,00 %"));

    // Under the map, whatever the measure: every cell's result per chip, and the wheel's for all.
    double lowest = 1, highest = -1;
    int holding = 0;
    for (const Summary& sm : w->summaries()) {
        lowest = std::min(lowest, sm.resultPerChip->value);
        highest = std::max(highest, sm.resultPerChip->value);
        // The bool adds 0 or 1, counting the cells whose interval holds
        // Summary::kExactResultPerChip.
        holding += sm.resultPerChip->low <= Summary::kExactResultPerChip &&
                   sm.resultPerChip->high >= Summary::kExactResultPerChip;
    }
    // An unrelated measure is selected to show that the line under the map does not depend on the
    // measure.
    measures->setCurrentIndex(measures->findText("Max scoperto p99"));
    const QString line = part<QLabel>(w, "lblPerPezzo")->text();
    EXPECT_TRUE(
        line.contains(QStringLiteral("da %1 a %2").arg(ui::percentText(lowest, 2), ui::percentText(highest, 2))))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("in %1 celle su 5").arg(holding))) << line.toStdString();
    EXPECT_TRUE(line.contains("Il -2,70 % della ruota vale per tutte")) << line.toStdString();
}

// Values wider than their cells are written smaller, never cut to "-1…", and the tooltip holds each whole.
TEST(ComparisonWindow, AWideGridKeepsEveryValueWholeWhenMaximised)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // Twenty stop wins by twenty stop losses makes 400 cells, with only 30 games each.
    chooseGrid(w, "Stop win", "10:200:10", "Stop loss", "100:2000:100");
    part<QSpinBox>(w, "txtPartite")->setValue(30);
    part<QLineEdit>(w, "txtSeme")->setText("2");
    run(w);
    auto* measures = part<QComboBox>(w, "cbMisura");
    measures->setCurrentIndex(measures->findText("Cassa finale media"));
    auto* map = part<QTableWidget>(w, "tblMappa");
    ASSERT_EQ(map->rowCount(), 20);
    ASSERT_EQ(map->columnCount(), 20);
    // Posted layout requests are flushed after each resize, so the column widths are current
    // before they are read.
    w->resize(1366, 728);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int wide = map->columnWidth(0);
    w->resize(1000, 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The map grows and shrinks with the window.
    EXPECT_LT(map->columnWidth(0), wide);  // the map grows and shrinks with the window
    w->resize(1366, 728);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStyleOptionViewItem option;
    option.initFrom(map);
    for (int row = 0; row < 20; ++row) {
        for (int column = 0; column < 20; ++column) {
            const QTableWidgetItem* item = map->item(row, column);
            // The reference marker is stripped first, so every tooltip, the reference's included,
            // must start with the measure name and the whole value.
            const QString value = item->text().remove(QStringLiteral(" *"));
            EXPECT_TRUE(item->toolTip().startsWith(QStringLiteral("Cassa finale media: ") + value))
                << item->toolTip().toStdString();
        }
    }
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmConfronto-20x20.png")));
}

TEST(ComparisonWindow, ANewRunClearsTheOldResultAtOnce)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // A finished two-cell run fills the map and shows the line chart, so the next run has
    // something to clear.
    chooseGrid(w, "Stop win", "20,40", "(nessuno)", "");
    part<QSpinBox>(w, "txtPartite")->setValue(50);
    run(w);
    ASSERT_EQ(part<QTableWidget>(w, "tblMappa")->rowCount(), 2);
    ASSERT_TRUE(w->lineChart()->isVisibleTo(w));
    slowGrid(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // The slow grid keeps the run going right after the click.
    ASSERT_TRUE(w->running());
    // Before the first progress report: nothing of the old run is left to be read as the new one's.
    EXPECT_EQ(w->result(), nullptr);
    EXPECT_EQ(part<QTableWidget>(w, "tblMappa")->rowCount(), 0);
    EXPECT_EQ(part<QTableWidget>(w, "tblCella")->rowCount(), 0);
    EXPECT_FALSE(w->lineChart()->isVisibleTo(w));
    EXPECT_TRUE(part<QLabel>(w, "lblPerPezzo")->text().isEmpty());
    EXPECT_TRUE(part<QLabel>(w, "lblRiferimento")->text().isEmpty());
    // With no result, the scale's accessible name falls back to the bare label.
    EXPECT_EQ(part(w, "pnlScala")->accessibleName(), "Scala dei colori");
    EXPECT_FALSE(part(w, "cmdSalvaImmagine")->isEnabled());
    EXPECT_FALSE(part(w, "cmdApriSimulazione")->isEnabled());
    // Cancelling and waiting ensures the test ends with no run in progress.
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 10000);
}

TEST(ComparisonWindow, OneParameterDrawsTheMeasureAgainstIt)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // The values are entered unsorted. Cells keep the typed order 800, 200, 400, while the chart
    // must order its points by stop loss.
    chooseGrid(w, "Stop loss", "800,200,400", "(nessuno)", "");
    part<QSpinBox>(w, "txtPartite")->setValue(300);
    part<QLineEdit>(w, "txtSeme")->setText("4");
    run(w);
    EXPECT_EQ(part<QTableWidget>(w, "tblMappa")->columnCount(), 1);
    EXPECT_EQ(part<QTableWidget>(w, "tblMappa")->rowCount(), 3);
    // The game's stop loss of 1000 is not in the grid: the first cell is the reference, and the window says so.
    EXPECT_EQ(w->result()->referenceKind, ReferenceKind::FirstCell);
    EXPECT_TRUE(part<QLabel>(w, "lblRiferimento")->text().contains("stop loss 800"));
    EXPECT_TRUE(part<QLabel>(w, "lblRiferimento")->text().contains("non sono nella griglia"));
    ASSERT_TRUE(w->lineChart()->isVisible());
    const QList<QAbstractSeries*> series = w->lineChart()->chart()->series();
    ASSERT_GE(series.size(), 1);
    const QList<QPointF> points = static_cast<QLineSeries*>(series.front())->points();
    ASSERT_EQ(points.size(), 3);
    // Cell 1 has stop loss 200, cell 2 has 400 and cell 0 has 800.
    const std::size_t byStopLoss[] = {1, 2, 0};  // the cells in the order of their stop loss
    for (int i = 0; i < 3; ++i) {
        const Summary& s = w->summaries()[byStopLoss[i]];
        EXPECT_EQ(points[i].x(), static_cast<double>(w->result()->cells[byStopLoss[i]].settings.stopLoss));
        // The y value is the stop-win share as a percentage: a share of 0.25 plots at 25.
        EXPECT_DOUBLE_EQ(points[i].y(), 100 * s.outcomes[0].share);
    }
    // The parameter's axis ends where the grid does, not at the next round number.
    ASSERT_EQ(w->lineChart()->chart()->axes(Qt::Horizontal).size(), 1);
    auto* x = qobject_cast<QValueAxis*>(w->lineChart()->chart()->axes(Qt::Horizontal).front());
    ASSERT_NE(x, nullptr);
    // The axis spans exactly the grid's smallest and largest stop loss, 200 to 800.
    EXPECT_EQ(x->min(), 200);
    EXPECT_EQ(x->max(), 800);
    EXPECT_EQ(x->titleText(), "Stop loss");
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmConfronto-linea.png")));
}

TEST(ComparisonWindow, BadGridsGetAMessageAndStartNothing)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // Each case gives the two parameter choices, a seed text, and a part of the one message it
    // must produce.
    const struct {
        const char* first;
        const char* firstValues;
        const char* second;
        const char* secondValues;
        const char* seed;
        const char* message;
    } cases[] = {
        {"Stop win", "200:10:10", "(nessuno)", "", "", "all'indietro"},
        {"Stop win", "", "(nessuno)", "", "", "vuole dei valori"},
        {"Stop win", "10:50:0", "(nessuno)", "", "", "passo"},
        {"Stop win", "10,20", "Stop win", "30", "", "varia due volte"},
        {"Stop win", "1:200:1", "Stop loss", "1:100:1", "", "Più di 10000 celle"},
        {"Rischio", "medio", "(nessuno)", "", "", "Rischio vuole alto o basso, non \"medio\""},
        {"Stop loss", "100:50:10", "(nessuno)", "", "", "Stop loss: l'intervallo va da 100 a 50"},
        {"Max puntata", "8,x", "(nessuno)", "", "", "Max puntata vuole numeri interi"},
        {"Stop win", "", "(nessuno)", "", "", "Stop win vuole dei valori"},
        {"Stop win", "10,20", "(nessuno)", "", "sette", "Il seme deve essere"},
    };
    // The same window is reused for every case, and none of them may start a run.
    for (const auto& c : cases) {
        chooseGrid(w, c.first, c.firstValues, c.second, c.secondValues);
        part<QLineEdit>(w, "txtSeme")->setText(c.seed);
        // Clears earlier messages so each case is judged only on its own message, of which there
        // must be exactly one.
        h.script.shown.clear();
        QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
        EXPECT_FALSE(w->running()) << c.message;
        const QStringList messages = h.script.texts(Kind::Message);
        ASSERT_EQ(messages.size(), 1) << c.message;
        EXPECT_TRUE(messages.front().contains(QString::fromUtf8(c.message))) << messages.front().toStdString();
        // The parameters as the window names them, not as the command line does.
        for (const char* key : {"stop-win", "stop-loss", "max-stake", "risk"})
            EXPECT_FALSE(messages.front().contains(QLatin1String(key))) << messages.front().toStdString();
    }
    // After all the rejected grids, the window still holds no result.
    EXPECT_EQ(w->result(), nullptr);
}

TEST(ComparisonWindow, CancelKeepsTheFirstGamesOfEveryCell)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    slowGrid(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // Waits until progress reports a total of 800 games (2 cells × 400), so at least one report
    // has arrived before cancelling.
    WAIT_UNTIL(part<QLabel>(w, "lblAvanzamento")->text().contains(" di 800 partite"), 30000);
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 10000);
    EXPECT_TRUE(w->result()->interrupted);
    EXPECT_LT(w->result()->gamesDone, 400u);
    // After a cancel, every cell holds the same number of finished games, below 400, so the cells
    // stay paired game by game.
    for (const ComparisonCell& cell : w->result()->cells) EXPECT_EQ(cell.totals.games(), w->result()->gamesDone);
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Annullato: "));
    // Start is enabled again for a new run.
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());
}

TEST(ComparisonWindow, ClosingDuringARunStopsIt)
{
    Harness h;
    // The QPointer becomes null once the window is deleted, and the wait below relies on that to
    // see that closing mid-run destroys the window.
    QPointer<ui::ComparisonWindow> w = openComparison(h);
    slowGrid(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    EXPECT_TRUE(w->running());
    w->close();
    WAIT_UNTIL(w.isNull(), 5000);
    // Reopening creates a fresh window with no result from the stopped run.
    EXPECT_EQ(openComparison(h)->result(), nullptr);
}

}  // namespace
}  // namespace quintaro::uitest
