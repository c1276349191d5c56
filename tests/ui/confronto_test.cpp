// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>

#include <limits>

#include "analysis/comparison.h"
#include "analysis/comparisonreport.h"
#include "analysis/numbers.h"
#include "harness.h"
#include "tests/test_files.h"
#include "ui/comparisonwindow.h"
#include "ui/simulationwindow.h"

namespace quintaro::uitest {
namespace {

using namespace quintaro::analysis;
using Kind = ui::Messages::Kind;

ui::ComparisonWindow* openComparison(const Harness& h)
{
    // Triggers the menu action, then finds the window by object name among the main window's
    // children. The result is null if none was made.
    h.child<QAction>("Confronto1")->trigger();
    return h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto"));
}

void chooseGrid(ui::ComparisonWindow* w, const QString& first, const QString& firstValues, const QString& second,
                const QString& secondValues)
{
    // Each combo is set before its field, because choosing a parameter fills the field with
    // default values that would replace the text set here.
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
    // The values 1 and 2 give two cells. With stops at the int maximum, neither stop can end a
    // game.
    chooseGrid(w, "Max puntata", "1,2", "(nessuno)", "");
    part<QSpinBox>(w, "txtStopWin")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtStopLoss")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtLimite")->setValue(2'000'000);
    part<QSpinBox>(w, "txtPartite")->setValue(400);
}

void run(ui::ComparisonWindow* w)
{
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // Retries the condition until a result exists and the run has stopped, for up to 60 000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(w->result() != nullptr && !w->running(), 60000);
}

// Returns column 1's text for the row whose column 0 holds the label, or an empty string if no row
// has it.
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
    // The base risk and stop win are set in the main window, so the new window can be checked to
    // take them.
    h.click("rgAlto");
    h.child<QLineEdit>("txtStopWin")->setText("30");
    h.click("cmdSW");
    ui::ComparisonWindow* w = openComparison(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Confronto delle impostazioni");
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(part<QSpinBox>(w, "txtStopWin")->value(), 30);
    EXPECT_EQ(part<QComboBox>(w, "cbRischio")->currentText(), "Alto");
    // Before any run, export and opening a cell are off.
    EXPECT_FALSE(part(w, "cmdEsporta")->isEnabled());
    EXPECT_FALSE(part(w, "cmdApriSimulazione")->isEnabled());
    // Choosing a parameter offers values for it; "(nessuno)" leaves one parameter.
    auto* second = part<QComboBox>(w, "cbParametro2");
    second->setCurrentIndex(second->findText("Rischio"));
    EXPECT_EQ(part<QLineEdit>(w, "txtValori2")->text(), "alto,basso");
    // Index 0 is "(nessuno)", which disables the second values field.
    second->setCurrentIndex(0);
    EXPECT_FALSE(part(w, "txtValori2")->isEnabled());
    // A second trigger returns the same window and does not create another one.
    EXPECT_EQ(openComparison(h), w);
    EXPECT_EQ(h.window->findChildren<ui::ComparisonWindow*>().size(), 1);
}

TEST(ComparisonWindow, SmallGridHeadlessHoldsTheCoresValuesInItsHeatMap)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // Three stop wins (20, 40, 60) by two risks make six cells. Base stop win 40 lies in the grid,
    // so that row holds the reference.
    chooseGrid(w, "Stop win", "20:60:20", "Rischio", "alto,basso");
    part<QSpinBox>(w, "txtStopWin")->setValue(40);
    part<QSpinBox>(w, "txtPartite")->setValue(400);
    part<QLineEdit>(w, "txtSeme")->setText("9");
    run(w);
    EXPECT_EQ(part<QProgressBar>(w, "pbAvanzamento")->value(), part<QProgressBar>(w, "pbAvanzamento")->maximum());
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("6 celle di 400 partite in"));

    ComparisonRequest request;
    request.axes = {parseAxis(GridParameter::StopWin, "20:60:20"), parseAxis(GridParameter::Risk, "alto,basso")};
    request.base.stopWin = 40;
    request.games = 400;
    request.seed = 9;
    // The core run with identical settings must match the window's result and summaries through
    // the JSON report.
    const ComparisonResult core = compare(request);
    const std::vector<Summary> summaries = summarizeCells(core);
    EXPECT_EQ(comparisonJson(*w->result(), w->summaries()), comparisonJson(core, summaries));
    // Cells are row-major: cell 3 is row 1, column 1.
    ASSERT_EQ(core.reference, 3u);  // stop win 40, risk basso

    // Rows are the stop wins, columns the risks; each cell writes its value, the reference marked.
    auto* map = part<QTableWidget>(w, "tblMappa");
    ASSERT_EQ(map->rowCount(), 3);
    ASSERT_EQ(map->columnCount(), 2);
    EXPECT_EQ(map->verticalHeaderItem(2)->text(), "60");
    EXPECT_EQ(map->horizontalHeaderItem(0)->text(), "alto");
    // Each cell's text is the formatted core value, with " *" on cell 3 only. The cells holding
    // the lowest and highest values are remembered by index.
    const auto expectValues = [&](Measure m) {
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        std::size_t lowestCell = 0, highestCell = 0;
        for (std::size_t c = 0; c < 6; ++c) {
            const double v = measureValue(summaries[c], m)->value;
            const QString text = QString::fromStdString(measureText(m, v)) + (c == 3 ? " *" : "");
            EXPECT_EQ(map->item(static_cast<int>(c / 2), static_cast<int>(c % 2))->text(), text) << c;
            if (v < lowest) lowest = v, lowestCell = c;
            // With strict comparisons, ties keep the earliest cell.
            if (v > highest) highest = v, highestCell = c;
        }
        // The scale runs from the worst cell's colour to the best one's, and says so.
        const QColor worst = map->item(static_cast<int>(lowestCell / 2), static_cast<int>(lowestCell % 2))->background().color();
        const QColor best = map->item(static_cast<int>(highestCell / 2), static_cast<int>(highestCell % 2))->background().color();
        // The lowest cell leans red and the highest leans green, and the scale's accessible name
        // states both end values.
        EXPECT_GT(worst.red(), worst.green());
        EXPECT_GT(best.green(), best.red());
        EXPECT_EQ(part(w, "pnlScala")->accessibleName(),
                  QStringLiteral("Scala dei colori: da %1 a %2")
                      .arg(QString::fromStdString(measureText(m, lowest)), QString::fromStdString(measureText(m, highest))));
    };
    expectValues(Measure::StopWinShare);
    auto* measures = part<QComboBox>(w, "cbMisura");
    measures->setCurrentIndex(measures->findText("Cassa finale media"));
    expectValues(Measure::FinalCassa);
    measures->setCurrentIndex(measures->findText("Risultato per pezzo"));
    expectValues(Measure::ResultPerChip);
    EXPECT_FALSE(w->lineChart()->isVisible());  // two parameters vary

    // The reference's summary shows first; a click shows another cell's, with its differences.
    EXPECT_EQ(w->selectedCell(), 3);
    // Item (2, 0) is cell 2·2+0 = 4: stop win 60, risk alto.
    const QRect at = map->visualItemRect(map->item(2, 0));
    QTest::mouseClick(map->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    EXPECT_EQ(w->selectedCell(), 4);
    EXPECT_EQ(cellRow(w, "Impostazioni"), "stop win 60, stop loss 1000, max puntata 64, rischio alto");
    EXPECT_EQ(cellRow(w, "Partite vinta"), QString::number(summaries[4].outcomes[0].count));
    // Each difference row begins with the paired estimate against the reference, then its 95 %
    // interval.
    const Difference d = pairedDifference(core.cells[4].paired);
    EXPECT_TRUE(cellRow(w, "Differenza quota vinte")
                    .startsWith(QString::fromStdString(percent(d.stopWinShare->value, 2)) + " (95 %: "));
    EXPECT_TRUE(cellRow(w, "Differenza cassa finale")
                    .startsWith(QString::fromStdString(decimal(d.finalCassa->value, 2)) + " (95 %: "));

    // The cells as CSV and the map as a picture, through the windows' save step.
    std::string expected;
    writeCellsCsv(core, summaries, [&](std::string_view text) { expected += text; });
    // Paths are queued in the order of the two save clicks: CSV, then PNG.
    h.script.files << h.dir.filePath("celle.csv") << h.dir.filePath("mappa.png");
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    // The exported bytes must equal the core's CSV text.
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("celle.csv"))), expected);
    QTest::mouseClick(part(w, "cmdSalvaImmagine"), Qt::LeftButton);
    // The picture file must load as a valid image, and no error may have been shown.
    EXPECT_FALSE(QImage(h.dir.filePath("mappa.png")).isNull());
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmConfronto.png")));

    // The chosen cell opens in the simulation window with its settings, games and seed.
    QTest::mouseClick(part(w, "cmdApriSimulazione"), Qt::LeftButton);
    // Exactly one simulation window opens, carrying cell 4's settings, the game count and the
    // seed.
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
    QTRY_VERIFY_WITH_TIMEOUT(s->result() != nullptr && !s->running(), 30000);
    // With the same seed, it must replay cell 4's games: the same wins and chips staked.
    EXPECT_EQ(s->summary().outcomes[0].count, summaries[4].outcomes[0].count);
    EXPECT_EQ(s->summary().chipsStaked, summaries[4].chipsStaked);
}

TEST(ComparisonWindow, OneParameterDrawsTheMeasureAgainstIt)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // Cells keep the typed order 800, 200, 400, and the chart must sort them by stop loss.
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
        // The y value is the share as a percentage, so 0.25 plots at 25.
        EXPECT_DOUBLE_EQ(points[i].y(), 100 * s.outcomes[0].share);
    }
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmConfronto-linea.png")));
}

TEST(ComparisonWindow, BadGridsGetAMessageAndStartNothing)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    // Each case gives the two parameters, a seed text, and part of the single expected message.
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
        {"Stop win", "1:200:1", "Stop loss", "1:100:1", "", "più di 10000 celle"},
        {"Rischio", "medio", "(nessuno)", "", "", "alto o basso"},
        {"Stop win", "10,20", "(nessuno)", "", "sette", "Il seme deve essere"},
    };
    for (const auto& c : cases) {
        chooseGrid(w, c.first, c.firstValues, c.second, c.secondValues);
        part<QLineEdit>(w, "txtSeme")->setText(c.seed);
        // Old messages are cleared so each case must raise exactly one of its own and start no
        // run.
        h.script.shown.clear();
        QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
        EXPECT_FALSE(w->running()) << c.message;
        const QStringList messages = h.script.texts(Kind::Message);
        ASSERT_EQ(messages.size(), 1) << c.message;
        EXPECT_TRUE(messages.front().contains(QString::fromUtf8(c.message))) << messages.front().toStdString();
    }
    // None of the cases leaves a result.
    EXPECT_EQ(w->result(), nullptr);
}

TEST(ComparisonWindow, CancelKeepsTheFirstGamesOfEveryCell)
{
    Harness h;
    ui::ComparisonWindow* w = openComparison(h);
    slowGrid(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // The total of 800 games (2 × 400) appears once progress is reported, so cancelling comes
    // mid-run.
    QTRY_VERIFY_WITH_TIMEOUT(part<QLabel>(w, "lblAvanzamento")->text().contains(" di 800 partite"), 30000);
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->result() != nullptr && !w->running(), 10000);
    EXPECT_TRUE(w->result()->interrupted);
    EXPECT_LT(w->result()->gamesDone, 400u);
    // A cancelled run keeps the same count of finished games, below 400, in every cell.
    for (const ComparisonCell& cell : w->result()->cells) EXPECT_EQ(cell.totals.games(), w->result()->gamesDone);
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Annullato: "));
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());
}

TEST(ComparisonWindow, ClosingDuringARunStopsIt)
{
    Harness h;
    // The QPointer nulls itself when the window is deleted, which the wait below relies on.
    QPointer<ui::ComparisonWindow> w = openComparison(h);
    slowGrid(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    EXPECT_TRUE(w->running());
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 5000);
    // A reopened window starts with no result.
    EXPECT_EQ(openComparison(h)->result(), nullptr);
}

}  // namespace
}  // namespace quintaro::uitest
