// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "analysis/report.h"
#include "engine/text.h"
#include "engine/trace.h"
#include "ui/balancechartwindow.h"
#include "harness.h"
#include "tests/test_files.h"
#include "ui/simulationwindow.h"
#include "ui/summaryrows.h"

namespace quintaro::uitest {
namespace {

using namespace quintaro::analysis;
using Kind = ui::Messages::Kind;
namespace fs = std::filesystem;

// Tests the simulation window end to end through the harness's main window. The window opens from
// the menu with the game's settings and runs simulations on a worker while it shows a results
// table and two charts. It exports the games as CSV, saves the charts and opens single games in
// balance chart windows, and it refuses bad input. Figures are checked against the core's
// simulate, summarize, survivalCurve, writeGamesCsv and replayGame run with the same request, so
// the window must agree figure for figure. Dialogs are answered by h.script, whose queued file
// names and yes or no answers are used in order, and whose texts by kind record every message
// shown. Runs are asynchronous, so each test waits with WAIT_UNTIL before reading.
ui::SimulationWindow* openSimulation(const Harness& h)
{
    h.child<QAction>("Simulazione1")->trigger();
    return h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
}

// Returns the second column of the first row whose first column equals the name. A missing row and
// an empty value both read as an empty string.
QString cell(ui::SimulationWindow* w, const QString& name)
{
    const QTableWidget* table = part<QTableWidget>(w, "tblRisultati");
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == name) return table->item(row, 1)->text();
    }
    return {};
}

// Games long enough that a run lasts well beyond the first progress report.
void slowGames(ui::SimulationWindow* w)
{
    part<QSpinBox>(w, "txtPartite")->setValue(500);
    // Stop win and stop loss at the largest int put both stops out of reach, so each of the 500
    // games runs on toward the 5,000,000-spin limit.
    part<QSpinBox>(w, "txtStopWin")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtStopLoss")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtLimite")->setValue(5'000'000);
}

TEST(SimulationWindow, OpensFromItsOwnMenuWithTheGameSettings)
{
    Harness h;
    QStringList titles;
    for (const QAction* entry : h.window->menuBar()->actions()) titles << entry->text();
    EXPECT_EQ(titles, (QStringList{"&Menu", "&Analisi", "A&iuto"}));
    EXPECT_EQ(h.child<QAction>("Simulazione1")->text(), QString::fromUtf8("Simulazione di molte partite…"));

    // High risk and a stop win of 30 set in the main window must show up in the new window; the
    // other fields show the main game's current values.
    h.click("rgAlto");
    h.child<QLineEdit>("txtStopWin")->setText("30");
    h.click("cmdSW");
    ui::SimulationWindow* w = openSimulation(h);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // A separate top-level window that is not modal, so the main window stays usable during a run.
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(part<QSpinBox>(w, "txtStopWin")->value(), 30);
    EXPECT_EQ(part<QSpinBox>(w, "txtStopLoss")->value(), 1000);
    EXPECT_EQ(part<QSpinBox>(w, "txtMaxPuntata")->value(), 64);
    EXPECT_EQ(part<QComboBox>(w, "cbRischio")->currentText(), "Alto");
    // Export is disabled until a run has a result.
    EXPECT_FALSE(part(w, "cmdEsporta")->isEnabled());
    // Asked again, the same window comes to the front.
    EXPECT_EQ(openSimulation(h), w);
    EXPECT_EQ(h.window->findChildren<ui::SimulationWindow*>().size(), 1);
}

TEST(SimulationWindow, SmallRunShowsTheNumbersOfTheCore)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    part<QSpinBox>(w, "txtPartite")->setValue(3000);
    part<QLineEdit>(w, "txtSeme")->setText("42");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // The click returns while the run goes on the worker, with cancel enabled and start disabled.
    EXPECT_TRUE(w->running());
    EXPECT_TRUE(part(w, "cmdAnnulla")->isEnabled());
    EXPECT_FALSE(part(w, "cmdAvvia")->isEnabled());
    WAIT_UNTIL(w->result() != nullptr, 30000);
    EXPECT_FALSE(w->running());
    EXPECT_EQ(part<QProgressBar>(w, "pbAvanzamento")->value(), part<QProgressBar>(w, "pbAvanzamento")->maximum());
    // Counts in the progress label use the Italian thousands dot.
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("3.000 partite in"));

    // The same request in the core gives the same figures.
    SimulationRequest request;
    request.games = 3000;
    request.seed = 42;
    // keepGames makes the core keep each game's record, which the CSV comparison below needs.
    // Comparing the two JSON reports checks every reported figure at once.
    request.keepGames = true;
    const SimulationResult core = simulate(request);
    const Summary summary = summarize(core.totals);
    EXPECT_EQ(jsonReport(*w->result(), w->summary()), jsonReport(core, summary));
    // Counts with thousands' dots; the seed, which is typed back in, without.
    EXPECT_EQ(cell(w, "Partite"), "3.000");
    EXPECT_EQ(cell(w, "Seme"), "42");
    EXPECT_EQ(cell(w, "Partite vinta"), ui::countText(summary.outcomes[0].count));
    EXPECT_EQ(cell(w, "Pezzi puntati"), ui::countText(summary.chipsStaked));
    EXPECT_EQ(cell(w, "Esatto per i pieni"), "-2,7027 %");

    // The histogram holds the bins of the summary, a stacked set an outcome; an
    // empty one lies below the logarithmic count axis.
    const QList<QAbstractSeries*> bars = w->histogramChart()->series();
    ASSERT_EQ(bars.size(), 1);
    const QList<QBarSet*> sets = static_cast<QStackedBarSeries*>(bars.front())->barSets();
    ASSERT_EQ(sets.size(), 3);
    const auto* counts = qobject_cast<QLogValueAxis*>(w->histogramChart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(counts, nullptr);
    for (int o = 0; o < 3; ++o) {
        // Bar set labels are the outcome names, in the outcome enum's order.
        EXPECT_EQ(sets[o]->label(), QString::fromUtf8(outcomeName(static_cast<Outcome>(o)).data()));
        ASSERT_EQ(static_cast<std::size_t>(sets[o]->count()), summary.histogram.size());
        for (int i = 0; i < sets[o]->count(); ++i) {
            const std::uint64_t games =
                summary.histogram[static_cast<std::size_t>(i)].games[static_cast<std::size_t>(o)];
            if (games > 0)
                EXPECT_EQ(sets[o]->at(i), static_cast<double>(games));
            else
                EXPECT_LT(sets[o]->at(i), counts->min());
        }
    }
    EXPECT_NE(sets[0]->color(), sets[1]->color());
    // The survival curve holds the core's points, in per cent.
    const QList<QAbstractSeries*> lines = w->survivalChart()->series();
    ASSERT_EQ(lines.size(), 1);
    const QList<QPointF> points = static_cast<QLineSeries*>(lines.front())->points();
    // The core builds the curve with the same 400 argument the window is expected to use.
    const std::vector<SurvivalPoint> curve = survivalCurve(core.totals, 400);
    ASSERT_EQ(static_cast<std::size_t>(points.size()), curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_EQ(points[static_cast<int>(i)].x(), static_cast<double>(curve[i].spins));
        // x is the spin count and y the share of games still running, times 100.
        EXPECT_DOUBLE_EQ(points[static_cast<int>(i)].y(), 100 * curve[i].share);
    }

    // The per-game lines and the charts go to the files chosen.
    std::string expected;
    // writeGamesCsv hands its text to the callback in pieces; joined, they are the expected file
    // body.
    writeGamesCsv(core.games, [&](std::string_view text) { expected += text; });
    // Two names queued, taken in order: the export's file first, then the charts' picture.
    h.script.files << h.dir.filePath("partite.csv") << h.dir.filePath("grafici.png");
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    // The export plays the games again on a worker and writes them as they come.
    WAIT_UNTIL(!w->running(), 30000);
    // After the export's replay, the stored result still holds no per-game records.
    EXPECT_TRUE(w->result()->games.empty());
    // The tool's lines after a byte-order mark, for the spreadsheets.
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("partite.csv"))), std::string("\xEF\xBB\xBF") + expected);
    // Only the first 24 characters are compared, the count with its dot included.
    EXPECT_EQ(part<QLabel>(w, "lblAvanzamento")->text().left(24), "Esportate 3.000 partite ");
    QTest::mouseClick(part(w, "cmdSalvaGrafici"), Qt::LeftButton);
    const QImage picture(h.dir.filePath("grafici.png"));
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmSimulazione.png")));
}

TEST(SimulationWindow, CancelKeepsTheGamesFinishedWhileTheGameGoesOn)
{
    std::vector<int> spins;
    // Harness takes these spins for the main window's game.
    for (int i = 0; i < 5000; ++i) spins.push_back(i % 37);  // no repeats: automatic play never stops at a bet
    Harness h(spins);
    ui::SimulationWindow* w = openSimulation(h);
    slowGames(w);
    h.child<QScrollBar>("sb")->setValue(1);
    // Automatic play is started in the main window before the run, so both go at once.
    h.click("cmdSimula");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(part<QProgressBar>(w, "pbAvanzamento")->value() > 0, 30000);
    // The progress label counts the finished games against the 500 asked for.
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().contains(" di 500 partite, "));
    // Automatic play went on in the main window meanwhile.
    EXPECT_GT(h.game().spinCount, 0);
    // Automatic play is stopped before the run is cancelled.
    h.click("cmdStop");

    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 5000);
    // A cancelled run is marked interrupted and holds fewer games than asked for.
    EXPECT_TRUE(w->result()->interrupted);
    EXPECT_LT(w->result()->gamesDone(), 500u);
    // The window keeps the totals, never the games.
    EXPECT_TRUE(w->result()->games.empty());
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Annullata: "));
    // Fewer than 500 games have no thousands dot, so plain QString::number matches the table.
    EXPECT_EQ(cell(w, "Partite"), QString::number(w->result()->gamesDone()));
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());
}

TEST(SimulationWindow, ClosingDuringARunStopsIt)
{
    Harness h;
    // The QPointer turns null when the window is deleted, so the wait below proves that closing
    // destroys the window even mid-run.
    QPointer<ui::SimulationWindow> w = openSimulation(h);
    slowGames(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(part<QLabel>(w, "lblAvanzamento")->text().contains(" di 500 partite"), 30000);
    w->close();
    WAIT_UNTIL(w.isNull(), 5000);
    // A new window starts afresh.
    ui::SimulationWindow* again = openSimulation(h);
    ASSERT_NE(again, nullptr);
    // Reopening builds a fresh window with no result.
    EXPECT_EQ(again->result(), nullptr);
}

TEST(SimulationWindow, GamesFromASpinFileAndItsErrors)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    part<QSpinBox>(w, "txtStopWin")->setValue(30);
    part<QSpinBox>(w, "txtStopLoss")->setValue(3);
    part<QRadioButton>(w, "rbFile")->setChecked(true);
    // With spins from a file, the game count field is disabled.
    EXPECT_FALSE(part(w, "txtPartite")->isEnabled());

    // No file chosen yet.
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"Scegli il file di boules"});

    const QString file = h.dir.filePath("p.txt");
    // Seven spins with CRLF line endings.
    testing::writeBytes(ui::toPath(file), "7\r\n7\r\n12\r\n7\r\n5\r\n5\r\n1\r\n");
    h.script.files << file;
    // The queued name answers the browse dialog and fills the file field.
    QTest::mouseClick(part(w, "cmdSfoglia"), Qt::LeftButton);
    EXPECT_EQ(part<QLineEdit>(w, "txtFile")->text(), file);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 30000);
    // The games, cut again from the file, as the export writes them.
    const QString csv = h.dir.filePath("partite.csv");
    h.script.files << csv;
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    WAIT_UNTIL(!w->running(), 30000);
    // The seven spins give two rows, one vinta and one limite, after the header.
    EXPECT_EQ(testing::readBytes(ui::toPath(csv)), std::string("\xEF\xBB\xBF") + kGamesCsvHeader +
                                                       "\r\n1;vinta;4;34;-1;34;1;2\r\n2;limite;3;-1;-1;0;1;1\r\n");
    // A run from a file has no seed, so its cell is empty.
    EXPECT_EQ(cell(w, "Seme"), "");

    // The third line is not a number, so the run fails with an error naming riga 3.
    testing::writeBytes(ui::toPath(file), "1\n2\nx\n");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(!h.script.texts(Kind::Error).isEmpty(), 30000);
    EXPECT_TRUE(h.script.texts(Kind::Error).front().contains("riga 3"))
        << h.script.texts(Kind::Error).front().toStdString();
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());
    // The last good result stays.
    EXPECT_EQ(w->result()->gamesDone(), 2u);
}

TEST(SimulationWindow, BadSeedIsRefused)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    part<QLineEdit>(w, "txtSeme")->setText("sette");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // The seed is refused before any run starts, with a single message.
    EXPECT_FALSE(w->running());
    ASSERT_EQ(h.script.texts(Kind::Message).size(), 1);
    EXPECT_TRUE(h.script.texts(Kind::Message).front().startsWith("Il seme deve essere"));
}

TEST(SimulationWindow, AsksBeforeReplacingAnExportedFile)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    part<QSpinBox>(w, "txtPartite")->setValue(50);
    part<QLineEdit>(w, "txtSeme")->setText("7");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 30000);

    const QString csv = h.dir.filePath("partite.csv");
    const QString png = h.dir.filePath("grafici.png");
    // Both targets already exist, so each save must ask before replacing.
    testing::writeBytes(ui::toPath(csv), "tenuto");
    testing::writeBytes(ui::toPath(png), "tenuto");
    // No: both files stay as they were.
    h.script.files << csv << png;
    // Two noes, one for the export and one for the chart save.
    h.script.answers.push_back(false);
    h.script.answers.push_back(false);
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    QTest::mouseClick(part(w, "cmdSalvaGrafici"), Qt::LeftButton);
    EXPECT_EQ(h.script.texts(Kind::Question),
              (QStringList{"File già presente. Vuoi sostituire?", "File già presente. Vuoi sostituire?"}));
    EXPECT_EQ(testing::readBytes(ui::toPath(csv)), "tenuto");
    EXPECT_EQ(testing::readBytes(ui::toPath(png)), "tenuto");

    // Yes: each is replaced, whole.
    h.script.files << csv << png;
    h.script.answers.push_back(true);
    h.script.answers.push_back(true);
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    // The replacing export runs on the worker, so the test waits for it to end before saving the
    // charts.
    WAIT_UNTIL(!w->running(), 30000);
    QTest::mouseClick(part(w, "cmdSalvaGrafici"), Qt::LeftButton);
    // Two questions a round, four in all.
    EXPECT_EQ(h.script.texts(Kind::Question).size(), 4);
    SimulationRequest request;
    request.games = 50;
    request.seed = 7;
    request.keepGames = true;
    std::string expected;
    // The expected CSV comes from a fresh core run of the same 50 games with seed 7.
    writeGamesCsv(simulate(request).games, [&](std::string_view text) { expected += text; });
    EXPECT_EQ(testing::readBytes(ui::toPath(csv)), std::string("\xEF\xBB\xBF") + expected);
    EXPECT_FALSE(QImage(png, "PNG").isNull());
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
}

// While a run goes the table and both charts show the games finished so far, and
// they are exactly the figures of a run of those games; a huge run, cancelled,
// shows the games it finished.
TEST(SimulationWindow, LiveFiguresWhileAHugeRunGoesAndItsCancel)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    part<QSpinBox>(w, "txtPartite")->setValue(9'000'000);
    part<QLineEdit>(w, "txtSeme")->setText("5");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // Nine million games run long enough to catch the live figures, up to 60 seconds after the
    // start.
    WAIT_UNTIL(w->summary().games > 0, 60000);
    // Still running, so the figures read below are partial.
    ASSERT_TRUE(w->running());
    const Summary live = w->summary();
    ASSERT_NE(w->totals(), nullptr);
    // The live totals and the live summary count the same games, and the table shows them.
    EXPECT_EQ(w->totals()->games(), live.games);
    EXPECT_EQ(cell(w, "Partite"), ui::countText(live.games));
    EXPECT_EQ(cell(w, "Partite vinta"), ui::countText(live.outcomes[0].count));
    double binned = 0;
    const QList<QAbstractSeries*> bars = w->histogramChart()->series();
    ASSERT_EQ(bars.size(), 1);
    for (const QBarSet* set : static_cast<QStackedBarSeries*>(bars.front())->barSets())
        for (int i = 0; i < set->count(); ++i)
            if (set->at(i) >= 1) binned += set->at(i);  // an empty class is drawn below the log axis's floor
    // Every finished game lies in one bin of one set, so the non-empty bars add up to the live
    // game count.
    EXPECT_EQ(binned, static_cast<double>(live.games));
    ASSERT_EQ(w->survivalChart()->series().size(), 1);
    EXPECT_GT(static_cast<QLineSeries*>(w->survivalChart()->series().front())->count(), 1);

    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 5000);
    EXPECT_TRUE(w->result()->interrupted);
    // The run went on after the live read, so the cancelled result has at least as many games.
    EXPECT_GE(w->result()->gamesDone(), live.games);
    EXPECT_TRUE(
        part<QLabel>(w, "lblAvanzamento")
            ->text()
            .startsWith(QStringLiteral("Annullata: %1 partite in ").arg(ui::countText(w->result()->gamesDone()))));
    EXPECT_EQ(cell(w, "Partite"), ui::countText(w->result()->gamesDone()));

    SimulationRequest request;
    request.games = live.games;
    request.seed = 5;
    const SimulationResult same = simulate(request);
    // A fresh run of exactly the live number of games with seed 5 summarizes to the live summary,
    // so the live figures were those of the first games of the run.
    EXPECT_EQ(jsonReport(same, live), jsonReport(same, summarize(same.totals)));
}

// The game's trace as the chart window draws it: from 0, then each bucket's last balance.
QList<QPointF> drawnTrace(const BalanceTrace& trace)
{
    // Starts at the origin, spin 0 and balance 0, and adds one point per bucket at its last spin
    // and last balance; an empty trace gives only the origin.
    QList<QPointF> points{QPointF(0, 0)};
    for (std::size_t i = 0; i < trace.size(); ++i)
        points.append(QPointF(static_cast<double>(trace.lastSpin(i)), static_cast<double>(trace[i].last)));
    return points;
}

// Finds the balance line by its object name and throws when the chart has none.
QLineSeries* cassaLine(const ui::BalanceChartWindow* chart)
{
    for (QAbstractSeries* series : chart->chart()->series()) {
        if (series->objectName() == "seriesCassa") return static_cast<QLineSeries*>(series);
    }
    throw std::runtime_error("no balance line");
}

// The deepest game opens in one click, any game by its number, each in a chart
// window of its own with its figures, and the main game is not touched.
TEST(SimulationWindow, GamesOpenInTheBalanceChart)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    // Opening a game is disabled until a run has a result.
    EXPECT_FALSE(part(w, "cmdApriPartita")->isEnabled());
    part<QSpinBox>(w, "txtPartite")->setValue(3000);
    part<QLineEdit>(w, "txtSeme")->setText("42");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 30000);

    SimulationRequest request;
    request.games = 3000;
    request.seed = 42;
    request.keepGames = true;
    const SimulationResult core = simulate(request);
    // The index of the game with the lowest balance; min_element picks the first on a tie.
    const auto deepest = static_cast<std::size_t>(
        std::min_element(core.games.begin(), core.games.end(),
                         [](const GameRecord& a, const GameRecord& b) { return a.lowestCassa < b.lowestCassa; }) -
        core.games.begin());
    const auto* list = part<QComboBox>(w, "cbPartite");
    // The list holds 10 entries; the deepest game comes first and is selected, and the longest is
    // the sixth.
    ASSERT_EQ(list->count(), 10);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_TRUE(list->itemText(0).startsWith(QStringLiteral("Più profonda: partita %1, ").arg(deepest + 1)))
        << list->itemText(0).toStdString();
    EXPECT_TRUE(list->itemText(5).startsWith(QStringLiteral("Più lunga: partita ")));

    const struct {
        const char* button;
        int number;  // from 1; 0 for the deepest, chosen in the list
    } opened[] = {{"cmdApriPartita", 0}, {"cmdApriNumero", 17}};
    for (const auto& o : opened) {
        // Numbers count from 1, so game 17 is index 16.
        const std::size_t game = o.number == 0 ? deepest : static_cast<std::size_t>(o.number - 1);
        SCOPED_TRACE(game);
        if (o.number != 0) part<QSpinBox>(w, "txtNumeroPartita")->setValue(o.number);
        // The new chart window is the one child not present before the click.
        const auto before = w->findChildren<ui::BalanceChartWindow*>();
        QTest::mouseClick(part(w, o.button), Qt::LeftButton);
        // Replayed on the worker: the chart opens when the game is played.
        WAIT_UNTIL(w->findChildren<ui::BalanceChartWindow*>().size() > before.size(), 30000);
        EXPECT_FALSE(w->running());
        const auto after = w->findChildren<ui::BalanceChartWindow*>();
        ASSERT_EQ(after.size(), before.size() + 1);
        ui::BalanceChartWindow* chart = nullptr;
        for (ui::BalanceChartWindow* c : after) {
            if (!before.contains(c)) chart = c;
        }
        ASSERT_NE(chart, nullptr);
        EXPECT_TRUE(chart->isVisible());
        const GameRecord& g = core.games[game];
        const QString outcome = QString::fromUtf8(outcomeName(g.outcome).data());
        EXPECT_EQ(chart->windowTitle(),
                  QStringLiteral("Grafico della cassa: partita %1 (%2)").arg(game + 1).arg(outcome));
        const QString caption = chart->findChild<QLabel*>(QStringLiteral("lblPartita"))->text();
        EXPECT_TRUE(caption.contains(QStringLiteral("%1 dopo %2 boules, cassa finale %3, max scoperto %4")
                                         .arg(outcome)
                                         .arg(ui::countText(g.spins))
                                         .arg(ui::countText(g.finalCassa))
                                         .arg(ui::countText(g.lowestCassa))))
            << caption.toStdString();
        auto trace = std::make_unique<BalanceTrace>();
        // The core replays the same game into a trace, and the drawn line must equal it point for
        // point.
        replayGame(request, game, trace.get());
        const QList<QPointF> points = cassaLine(chart)->points();
        EXPECT_EQ(points, drawnTrace(*trace));
        // The line ends at the game's last spin and final balance.
        EXPECT_EQ(points.back(), QPointF(static_cast<double>(g.spins), static_cast<double>(g.finalCassa)));
        if (o.number == 0) {
            EXPECT_TRUE(chart->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmGrafico-partita.png")));
        }
    }
    // The main game made no spins, and the chart windows are not direct children of the main
    // window.
    EXPECT_EQ(h.game().spinCount, 0);
    EXPECT_TRUE(h.window->findChildren<ui::BalanceChartWindow*>(Qt::FindDirectChildrenOnly).isEmpty());
}

// An export can be cancelled while it plays the games again: the old file stays.
TEST(SimulationWindow, CancelledExportLeavesTheOldFile)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    slowGames(w);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(part<QLabel>(w, "lblAvanzamento")->text().contains(" di 500 partite"), 30000);
    // Until some games are done, however slow the build: the bar follows the games
    // finished in any block (3 % of 500 is 15 games).
    WAIT_UNTIL(part<QProgressBar>(w, "pbAvanzamento")->value() >= 30, 120000);
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 30000);
    // More than 2 games, so the export has enough to replay before it is cancelled.
    ASSERT_GT(w->result()->gamesDone(), 2u) << "the games take too long for this machine";

    const QString csv = h.dir.filePath("partite.csv");
    testing::writeBytes(ui::toPath(csv), "tenuto");
    h.script.files << csv;
    // The yes lets the export start replacing, so the cancel lands while its worker runs.
    h.script.answers.push_back(true);
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    // While the export runs, start and open are disabled.
    EXPECT_TRUE(w->running());
    EXPECT_FALSE(part(w, "cmdAvvia")->isEnabled());
    EXPECT_FALSE(part(w, "cmdApriPartita")->isEnabled());
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(!w->running(), 5000);
    // The cancelled export writes nothing, and the old file keeps its bytes.
    EXPECT_EQ(part<QLabel>(w, "lblAvanzamento")->text(), "Esportazione annullata: il file non è stato scritto");
    EXPECT_EQ(testing::readBytes(ui::toPath(csv)), "tenuto");
    EXPECT_TRUE(part(w, "cmdEsporta")->isEnabled());
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
}

// Above the sanity limit a run is refused with the limit in the message.
TEST(SimulationWindow, MoreThanABillionGamesAreRefused)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    // One over the limit; the spin box holds it, so the refusal comes from the start button.
    part<QSpinBox>(w, "txtPartite")->setValue(1'000'000'001);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    EXPECT_FALSE(w->running());
    EXPECT_EQ(h.script.texts(Kind::Message),
              QStringList{"Le partite possono essere al più 1.000.000.000 (un miliardo)"});
}

}  // namespace
}  // namespace quintaro::uitest

namespace quintaro::uitest {
namespace {

// After a run from a file, its games are shown or exported only from that very
// file: one changed since is refused with the reason, and nothing is opened or written.
TEST(SimulationWindow, ReplaysAndExportRefuseASpinFileChangedAfterTheRun)
{
    // Ten spins with CRLF endings; these settings cut them into three games.
    const std::string spins = "7\r\n7\r\n12\r\n7\r\n5\r\n5\r\n1\r\n9\r\n9\r\n30\r\n";
    // Each case pairs a change made to the file after the run with the phrase its error must
    // carry.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* why;
    } changes[] = {
        {"fewer games", [](const fs::path& f) { testing::writeBytes(f, "7\r\n7\r\n12\r\n7\r\n"); },
         "è stato cambiato dopo la simulazione"},
        {"other spins of the same size, its time put back",
         [&](const fs::path& f) {
             // One byte changed at the same size, with the write time put back, so only the
             // contents differ.
             const auto time = fs::last_write_time(f);
             std::string other = spins;
             other[0] = '8';
             testing::writeBytes(f, other);
             fs::last_write_time(f, time);
         },
         "è stato cambiato dopo la simulazione"},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, "non c'è più"},
    };
    // Every change is tried with each of the three actions that read the file again.
    const char* actions[] = {"cmdApriNumero", "cmdApriPartita", "cmdEsporta"};
    for (const auto& change : changes) {
        for (const char* action : actions) {
            SCOPED_TRACE(std::string(change.name) + ", " + action);
            // A fresh harness and run for each of the nine pairs, so no pair sees another's state.
            Harness h;
            ui::SimulationWindow* w = openSimulation(h);
            part<QSpinBox>(w, "txtStopWin")->setValue(30);
            part<QSpinBox>(w, "txtStopLoss")->setValue(3);
            part<QRadioButton>(w, "rbFile")->setChecked(true);
            const QString file = h.dir.filePath("p.txt");
            testing::writeBytes(ui::toPath(file), spins);
            part<QLineEdit>(w, "txtFile")->setText(file);
            QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
            WAIT_UNTIL(w->result() != nullptr, 30000);
            ASSERT_EQ(w->result()->gamesDone(), 3u);
            const QString shownBefore = cell(w, "Partite");

            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's last tick
            change.change(ui::toPath(file));
            const QString csv = h.dir.filePath("partite.csv");
            testing::writeBytes(ui::toPath(csv), "tenuto");
            h.script.files << csv;
            // Game 2 is chosen for opening by number.
            part<QSpinBox>(w, "txtNumeroPartita")->setValue(2);
            QTest::mouseClick(part(w, action), Qt::LeftButton);
            // The error shows first, then the worker must stop before the checks.
            WAIT_UNTIL(!h.script.texts(Kind::Error).isEmpty(), 30000);
            WAIT_UNTIL(!w->running(), 30000);
            const QStringList errors = h.script.texts(Kind::Error);
            // A single error, starting with the file's printable name.
            ASSERT_EQ(errors.size(), 1) << errors.join("|").toStdString();
            EXPECT_TRUE(
                errors.front().startsWith("Il file " + QString::fromStdString(printableName(ui::toPath(file))) + " "))
                << errors.front().toStdString();
            EXPECT_TRUE(errors.front().contains(QString::fromUtf8(change.why))) << errors.front().toStdString();
            EXPECT_TRUE(errors.front().contains("avvia di nuovo la simulazione")) << errors.front().toStdString();
            // No chart opened and the CSV left untouched.
            EXPECT_TRUE(w->findChildren<ui::BalanceChartWindow*>().isEmpty());
            EXPECT_EQ(testing::readBytes(ui::toPath(csv)), "tenuto");
            // The run's figures stay as they were, and so do its buttons.
            EXPECT_EQ(cell(w, "Partite"), shownBefore);
            EXPECT_EQ(w->result()->gamesDone(), 3u);
            EXPECT_TRUE(part(w, "cmdEsporta")->isEnabled());
            EXPECT_TRUE(part(w, "cmdApriNumero")->isEnabled());
        }
    }
}

// "Apri la partita n." plays the game on the worker: the window stays live, the bar
// and "Annulla" work, a cancelled replay opens nothing, and the next one opens its chart.
TEST(SimulationWindow, AReplayGoesOnTheWorkerAndCanBeCancelled)
{
    Harness h;
    ui::SimulationWindow* w = openSimulation(h);
    // Three games that never stop before the limit.
    part<QSpinBox>(w, "txtPartite")->setValue(3);
    part<QLineEdit>(w, "txtSeme")->setText("3");
    part<QSpinBox>(w, "txtStopWin")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtStopLoss")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtLimite")->setValue(20'000'000);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // Both a result and a stopped worker, so the replay below starts from an idle window.
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 60000);
    ASSERT_EQ(w->result()->gamesDone(), 3u);

    // A game of 20 million spins: cancelled at once.
    part<QSpinBox>(w, "txtNumeroPartita")->setValue(1);
    QTest::mouseClick(part(w, "cmdApriNumero"), Qt::LeftButton);
    // The replay runs on the worker: the click returns at once with cancel enabled and start, open
    // and export disabled.
    EXPECT_TRUE(w->running());
    EXPECT_TRUE(part(w, "cmdAnnulla")->isEnabled());
    EXPECT_FALSE(part(w, "cmdAvvia")->isEnabled());
    EXPECT_FALSE(part(w, "cmdApriNumero")->isEnabled());
    EXPECT_FALSE(part(w, "cmdEsporta")->isEnabled());
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Partita 1"));
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(!w->running(), 5000);
    // A cancelled replay reports that and opens no chart.
    EXPECT_EQ(part<QLabel>(w, "lblAvanzamento")->text(), "Partita 1: annullata");
    EXPECT_TRUE(w->findChildren<ui::BalanceChartWindow*>().isEmpty());
    EXPECT_TRUE(part(w, "cmdApriNumero")->isEnabled());
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());

    // Played to its end it opens in its chart, with the spins of the game.
    QTest::mouseClick(part(w, "cmdApriNumero"), Qt::LeftButton);
    WAIT_UNTIL(!w->findChildren<ui::BalanceChartWindow*>().isEmpty(), 60000);
    EXPECT_FALSE(w->running());
    // The game ran to its 20.000.000-spin limit, and the bar ends full.
    EXPECT_EQ(part<QLabel>(w, "lblAvanzamento")->text(), "Partita 1: 20.000.000 boules");
    EXPECT_EQ(part<QProgressBar>(w, "pbAvanzamento")->value(), part<QProgressBar>(w, "pbAvanzamento")->maximum());
}

}  // namespace
}  // namespace quintaro::uitest
