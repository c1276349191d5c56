// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>

#include <cmath>
#include <vector>

#include "harness.h"
#include "tests/test_files.h"
#include "ui/simulationcharts.h"
#include "ui/simulationwindow.h"
#include "ui/summaryrows.h"

namespace quintaro::uitest {
namespace {

using namespace quintaro::analysis;
using Kind = ui::Messages::Kind;

// Tests the simulation panel's two charts. One is a stacked histogram of final balances, with one
// bar set per outcome. The other is a survival curve of the games still running after each number
// of spins. Hand-made games go through totalsOf and summarize, and the tests then compare what
// fill drew (axes, bar values, curve points, tooltips, the empty-chart caption) with the Summary's
// histogram bins. The helpers axis, bars and line fetch a chart's single axis or first series and
// throw or return null when the layout differs, so a wrong chart shape fails loudly. The last test
// drives the simulation window through the harness, whose script answers the save dialogs and
// replace questions in order.
struct Game {
    Outcome outcome;
    std::int64_t spins;
    std::int64_t cassa;
};

// Each game becomes one record whose two extreme balances are the final balance clamped at zero on
// either side, so a win of 50 gives 0 and 50 and a loss of -1000 gives -1000 and 0. The staked
// figure is 10 a spin, so 12 spins give 120.
Totals totalsOf(const std::vector<Game>& games)
{
    Totals totals;
    for (const Game& g : games)
        totals.add(GameRecord(g.spins, g.cassa, std::min<std::int64_t>(g.cassa, 0), std::max<std::int64_t>(g.cassa, 0),
                              10 * g.spins, 1, g.outcome));
    return totals;
}

// Returns the only axis of that orientation, cast to T. It throws when there is none, when there
// are several, or when the one axis is of another class, so a caller checks the count and the kind
// of axis in one step.
template <typename T>
T* axis(QChart* chart, Qt::Orientation orientation)
{
    const QList<QAbstractAxis*> axes = chart->axes(orientation);
    if (axes.size() != 1) throw std::runtime_error("not one axis");
    T* found = qobject_cast<T*>(axes.front());
    if (!found) throw std::runtime_error("an axis of another kind");
    return found;
}

// QList::value gives a null pointer on a chart with no series, and qobject_cast gives null for a
// series of another type, so callers check for null before use.
QStackedBarSeries* bars(QChart* chart) { return qobject_cast<QStackedBarSeries*>(chart->series().value(0)); }

QLineSeries* line(QChart* chart) { return qobject_cast<QLineSeries*>(chart->series().value(0)); }

// The "nessuna partita" of a chart, shown or not.
bool saysNoGames(QChart* chart)
{
    // Only the chart's direct child items are scanned, and the first simple text reading "nessuna
    // partita" decides through its visibility. A chart that never made that caption throws rather
    // than reading as one with games.
    for (const QGraphicsItem* item : chart->childItems()) {
        const auto* text = dynamic_cast<const QGraphicsSimpleTextItem*>(item);
        if (text && text->text() == QStringLiteral("nessuna partita")) return text->isVisible();
    }
    throw std::runtime_error("no text for an empty chart");
}

// One histogram spread: the suffix of the test's name, the games to sum, and the exact horizontal
// labels expected in Italian number format.
struct AxisCase {
    const char* name;
    std::vector<Game> games;
    QStringList labels;
};

class HistogramAxis : public ::testing::TestWithParam<AxisCase> {};

// The labels are round balances, each where its class stands, whatever the spread.
TEST_P(HistogramAxis, LabelsAreRoundBalancesAtTheirClasses)
{
    const Totals totals = totalsOf(GetParam().games);
    const Summary summary = summarize(totals);
    ui::SimulationCharts charts;
    charts.fill(totals, summary);
    // The horizontal axis must be a category axis; its labels sit at each category's end value
    // because of the on-value label position checked below.
    auto* cassa = axis<QCategoryAxis>(charts.histogramChart(), Qt::Horizontal);
    EXPECT_EQ(cassa->categoriesLabels(), GetParam().labels);
    EXPECT_EQ(cassa->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);
    // The range from -0.5 to bins - 0.5 puts each bin index at the centre of its bar; 7 bins give
    // -0.5 to 6.5.
    EXPECT_DOUBLE_EQ(cassa->min(), -0.5);
    EXPECT_DOUBLE_EQ(cassa->max(), static_cast<double>(summary.histogram.size()) - 0.5);
    for (const QString& label : cassa->categoriesLabels()) {
        const double at = cassa->endValue(label);
        ASSERT_GE(at, -0.5);
        // Rounding a label's position to the nearest index gives the bin it stands over: 2.6 + 0.5
        // floors to 3.
        const auto bin = static_cast<std::size_t>(std::floor(at + 0.5));
        ASSERT_LT(bin, summary.histogram.size()) << label.toStdString();
        bool whole = false;
        // The Italian locale reads dots as thousands separators, so "-1.000" parses as the whole
        // number -1000, which must lie within that bin's from-to range.
        const qlonglong value = ui::italianNumbers().toLongLong(label, &whole);
        EXPECT_TRUE(whole) << label.toStdString();
        EXPECT_GE(value, summary.histogram[bin].from) << label.toStdString();
        EXPECT_LE(value, summary.histogram[bin].to) << label.toStdString();
    }
    // With games present, the empty caption is hidden and the legend is shown.
    EXPECT_FALSE(saysNoGames(charts.histogramChart()));
    EXPECT_TRUE(charts.histogramChart()->legend()->isVisible());
}

// The expected labels show the step widening with the spread: 5 for balances from 50 to 83, 200
// for -1000 to 60, and 200.000 for -1.000.000 to 250.000. A single game gets a single label.
INSTANTIATE_TEST_SUITE_P(
    Spreads, HistogramAxis,
    ::testing::Values(AxisCase{"OneGame", {{Outcome::Vinta, 12, 50}}, {"50"}},
                      AxisCase{"AllOneOutcome",
                               {{Outcome::Vinta, 12, 50}, {Outcome::Vinta, 30, 57}, {Outcome::Vinta, 9, 83}},
                               {"50", "55", "60", "65", "70", "75", "80"}},
                      // Two spikes far apart: stop win at 50, stop loss at 1000, one game ended by the limit.
                      AxisCase{"TwoSpikes",
                               {{Outcome::Vinta, 10, 50},
                                {Outcome::Vinta, 30, 60},
                                {Outcome::Persa, 100, -1000},
                                {Outcome::Limite, 200, -20}},
                               {"-1.000", "-800", "-600", "-400", "-200", "0"}},
                      AxisCase{"DeepLosses",
                               {{Outcome::Vinta, 10, 99}, {Outcome::Persa, 100, -1150}, {Outcome::Persa, 100, -1003}},
                               {"-1.000", "-800", "-600", "-400", "-200", "0"}},
                      AxisCase{"LargeBalances",
                               {{Outcome::Vinta, 10, 250'000}, {Outcome::Persa, 10, -1'000'000}},
                               {"-1.000.000", "-800.000", "-600.000", "-400.000", "-200.000", "0", "200.000"}}),
    [](const ::testing::TestParamInfo<AxisCase>& c) { return std::string(c.param.name); });

TEST(SimulationCharts, BarsHoldEachOutcomesGamesWithTheEmptyOnesBelowTheAxis)
{
    const Totals totals = totalsOf({{Outcome::Vinta, 10, 50},
                                    {Outcome::Vinta, 30, 60},
                                    {Outcome::Persa, 100, -1000},
                                    {Outcome::Limite, 200, -20}});
    const Summary summary = summarize(totals);
    ui::SimulationCharts charts;
    charts.fill(totals, summary);
    // The four games fill all three outcomes, so the stacked series must hold one bar set for
    // each.
    QStackedBarSeries* series = bars(charts.histogramChart());
    ASSERT_NE(series, nullptr);
    const QList<QBarSet*> sets = series->barSets();
    ASSERT_EQ(sets.size(), 3);
    auto* games = axis<QLogValueAxis>(charts.histogramChart(), Qt::Vertical);
    // A single game still rises above the bottom of the axis.
    EXPECT_LT(games->min(), 1);
    EXPECT_GE(games->max(), 2);
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        // Bars are drawn with no outline pen.
        EXPECT_EQ(sets[static_cast<int>(o)]->pen().style(), Qt::NoPen);
        for (std::size_t i = 0; i < summary.histogram.size(); ++i) {
            const std::uint64_t count = summary.histogram[i].games[o];
            const double drawn = sets[static_cast<int>(o)]->at(static_cast<int>(i));
            // A non-empty bin draws its exact count. An empty one gets a value below the log
            // axis's minimum, since a logarithmic axis has no place for zero, so nothing shows for
            // it.
            if (count > 0)
                EXPECT_EQ(drawn, static_cast<double>(count)) << o << " " << i;
            else
                EXPECT_LT(drawn, games->min()) << o << " " << i;
        }
    }
    // Neighbouring outcome sets differ in colour.
    EXPECT_NE(sets[0]->color(), sets[1]->color());
    EXPECT_NE(sets[1]->color(), sets[2]->color());
}

// Qt's warnings while alive, such as a logarithm of zero met by the count axis.
class Warnings {
public:
    // The constructor installs keep and saves the handler it replaces, and the destructor puts
    // that handler back, so capture lasts exactly as long as the guard's scope. The list in seen
    // is one function-level static shared by every instance and test, which is why a test clears
    // it before making a guard.
    Warnings() { previous_ = qInstallMessageHandler(&Warnings::keep); }
    ~Warnings() { qInstallMessageHandler(previous_); }
    static QStringList& seen()
    {
        static QStringList texts;
        return texts;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Debug and info messages are dropped, as is any message containing the plugin notice, and
        // everything else is recorded. The saved handler is not called, so captured messages stay
        // out of the normal output.
        if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QStringLiteral("This plugin does not support")))
            seen() << text;
    }
    QtMessageHandler previous_;
};

TEST(SimulationCharts, RedrawnInPlaceWithNewFigures)
{
    Warnings::seen().clear();
    const Warnings warnings;
    ui::SimulationCharts charts;
    charts.show();
    const Totals first = totalsOf({{Outcome::Vinta, 10, 50}, {Outcome::Persa, 100, -1000}});
    // The first fill builds the series; their pointers are kept to check that later fills reuse
    // them.
    charts.fill(first, summarize(first));
    QStackedBarSeries* series = bars(charts.histogramChart());
    QLineSeries* curve = line(charts.survivalChart());

    const Totals later = totalsOf(
        {{Outcome::Vinta, 10, 50}, {Outcome::Persa, 100, -1000}, {Outcome::Vinta, 400, 70}, {Outcome::Vinta, 7, 51}});
    const Summary summary = summarize(later);
    charts.fill(later, summary);
    // The second fill must update the same series objects, so pointers held from before stay
    // valid.
    EXPECT_EQ(bars(charts.histogramChart()), series);
    EXPECT_EQ(line(charts.survivalChart()), curve);
    ASSERT_EQ(static_cast<std::size_t>(series->barSets()[0]->count()), summary.histogram.size());
    // The three wins, 50, 51 and 70, share the last bin, and the one loss sits in the first.
    EXPECT_EQ(series->barSets()[0]->at(static_cast<int>(summary.histogram.size()) - 1), 3.0);
    // The curve ends at the longest game, 400 spins, where no game is still running, and the spin
    // axis ends there too.
    EXPECT_EQ(curve->points().back(), QPointF(400, 0));
    EXPECT_DOUBLE_EQ(axis<QValueAxis>(charts.survivalChart(), Qt::Horizontal)->max(), 400);

    // Back to no games: the old figures go.
    charts.fill(Totals{}, summarize(Totals{}));
    // Emptying clears the bar values and the curve points, and the category axis keeps a single
    // blank label.
    EXPECT_EQ(series->barSets()[0]->count(), 0);
    EXPECT_TRUE(curve->points().isEmpty());
    EXPECT_EQ(axis<QCategoryAxis>(charts.histogramChart(), Qt::Horizontal)->categoriesLabels(), QStringList{" "});
    // Processing events lets the deferred layout and painting of the cleared charts run, so any
    // warning they raise is counted.
    QApplication::processEvents();
    EXPECT_EQ(Warnings::seen().size(), 0) << Warnings::seen().value(0).toStdString();
}

TEST(SimulationCharts, NoGamesSaySoOnCleanAxes)
{
    ui::SimulationCharts charts;
    // Resized first, so the screenshot below has a fixed size.
    charts.resize(600, 500);
    charts.fill(Totals{}, summarize(Totals{}));
    for (QChart* chart : {charts.histogramChart(), charts.survivalChart()}) {
        EXPECT_TRUE(saysNoGames(chart));
        // Each axis belongs to the chart's series, so that its title stays beside it.
        for (QAbstractAxis* a : chart->axes()) EXPECT_TRUE(chart->series().front()->attachedAxes().contains(a));
    }
    EXPECT_FALSE(charts.histogramChart()->legend()->isVisible());
    auto* spins = axis<QValueAxis>(charts.survivalChart(), Qt::Horizontal);
    // Even with no games, the spin axis uses dynamic ticks at a whole interval and a span above
    // its zero start.
    EXPECT_EQ(spins->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(spins->tickInterval(), std::round(spins->tickInterval()));
    EXPECT_DOUBLE_EQ(spins->min(), 0);
    EXPECT_GT(spins->max(), spins->min());
    // grab renders the widget, and the picture goes to the directory given by the
    // QUINTARO_SCREENSHOT_DIR macro.
    EXPECT_TRUE(charts.grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/pnlGrafici-vuoto.png")));
}

// The longest game in spins, with the tick interval and axis end expected for it.
struct SpinAxisCase {
    std::int64_t longest;
    double interval;
    double end;
};

class SpinAxis : public ::testing::TestWithParam<SpinAxisCase> {};

// Whole spins at round steps, from a game of one spin to the longest limit.
TEST_P(SpinAxis, TicksAreWholeRoundSpins)
{
    // A one-spin win beside a limit game of the chosen length, so the axis must span from 1 up to
    // the longest game.
    const Totals totals = totalsOf({{Outcome::Limite, GetParam().longest, -3}, {Outcome::Vinta, 1, 50}});
    ui::SimulationCharts charts;
    charts.fill(totals, summarize(totals));
    auto* spins = axis<QValueAxis>(charts.survivalChart(), Qt::Horizontal);
    EXPECT_EQ(spins->tickType(), QValueAxis::TicksDynamic);
    EXPECT_DOUBLE_EQ(spins->tickAnchor(), 0);
    // The end is the longest game rounded up to a whole number of intervals: 7 spins with steps of
    // 2 end at 8, 2664 with steps of 500 end at 3000, and 100000 with steps of 20000 end at
    // exactly 100000.
    EXPECT_DOUBLE_EQ(spins->tickInterval(), GetParam().interval);
    EXPECT_DOUBLE_EQ(spins->min(), 0);
    EXPECT_DOUBLE_EQ(spins->max(), GetParam().end);
    // Labels print with no decimals, so every tick reads as a whole spin.
    EXPECT_EQ(spins->labelFormat(), QStringLiteral("%.0f"));
    EXPECT_FALSE(saysNoGames(charts.survivalChart()));
    charts.resize(600, 500);
    EXPECT_TRUE(
        charts.grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/pnlGrafici-%1.png").arg(GetParam().longest)));
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpinAxis,
                         ::testing::Values(SpinAxisCase{1, 1, 1}, SpinAxisCase{3, 1, 3}, SpinAxisCase{7, 2, 8},
                                           SpinAxisCase{2664, 500, 3000}, SpinAxisCase{100000, 20000, 100000}),
                         [](const ::testing::TestParamInfo<SpinAxisCase>& c) {
                             // Each case is named by its length, for example Longest2664, which
                             // also names its screenshot.
                             return "Longest" + std::to_string(c.param.longest);
                         });

TEST(SimulationCharts, HoveringABarOrThePointsShowsTheirFigures)
{
    const Totals totals = totalsOf({{Outcome::Vinta, 10, 50},
                                    {Outcome::Vinta, 30, 60},
                                    {Outcome::Persa, 100, -1000},
                                    {Outcome::Limite, 200, -20}});
    ui::SimulationCharts charts;
    charts.show();
    charts.fill(totals, summarize(totals));
    QStackedBarSeries* series = bars(charts.histogramChart());
    // Set 0 holds vinta and set 1 holds persa, in outcome order.
    const QList<QBarSet*> sets = series->barSets();

    // Classes 50 wide from -1000: the two games won lie in the class of 50 to 99.
    emit series->hovered(true, 21, sets[0]);
    // Bin 21 starts at -1000 + 21 × 50 = 50, and the two wins out of four games are 50,00 %.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Cassa finale da 50 a 99\nvinta: 2 partite (50,00 % di tutte)"));
    emit series->hovered(true, 0, sets[1]);
    // The one loss out of four, in the first class from -1.000 to -951, is 25,00 %.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Cassa finale da -1.000 a -951\npersa: 1 partita (25,00 % di tutte)"));
    emit series->hovered(true, 0, sets[0]);
    // An empty bar still gets a tooltip, with 0 games and 0,00 %.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Cassa finale da -1.000 a -951\nvinta: 0 partite (0,00 % di tutte)"));

    // The curve's point nearest to the pointer: after 100 spins only the game of 200 runs.
    QLineSeries* curve = line(charts.survivalChart());
    emit curve->hovered(QPointF(99.6, 30), true);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Dopo 100 boules: 25,00 % delle partite ancora in corso"));
    emit curve->hovered(QPointF(0.2, 99), true);
    // A pointer at 0.2 snaps to the point at 0, where every game is running; one at 250 snaps to
    // the last point, 200, where none is.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Dopo 0 boules: 100,00 % delle partite ancora in corso"));
    emit curve->hovered(QPointF(250, 0), true);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Dopo 200 boules: 0,00 % delle partite ancora in corso"));
}

TEST(SimulationCharts, ARealRunReadsAsNumbers)
{
    SimulationRequest request;
    // Default settings apart from the game count and seed, so the figures are the same on every
    // run.
    request.games = 20000;
    request.seed = 1;
    const SimulationResult result = simulate(request);
    const Summary summary = summarize(result.totals);
    ui::SimulationCharts charts;
    charts.resize(700, 640);
    charts.show();
    charts.fill(result.totals, summary);
    const QStringList labels = axis<QCategoryAxis>(charts.histogramChart(), Qt::Horizontal)->categoriesLabels();
    // Both spikes, the stop loss's below -1000 and the stop win's above 50, lie inside the labelled span;
    // the labels are whole numbers with Italian thousands' dots ("-1.000").
    ASSERT_GE(labels.size(), 4);
    const QLocale italian = ui::italianNumbers();
    bool whole = true;
    for (const QString& label : labels) {
        italian.toLongLong(label, &whole);
        EXPECT_TRUE(whole) << label.toStdString();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("-1.000"))) << labels.join(' ').toStdString();
    // The labels span the bins with at most one 200 step short at either end.
    EXPECT_LE(italian.toLongLong(labels.front()) - 200, summary.histogram.front().from);
    EXPECT_GE(italian.toLongLong(labels.back()) + 200, summary.histogram.back().to);
    EXPECT_TRUE(charts.grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/pnlGrafici-20000.png")));
    // picture renders at the size asked for, whatever the widget's own size of 700 by 640.
    const QPixmap print = charts.picture(QSize(1600, 1000));
    EXPECT_EQ(print.size(), QSize(1600, 1000));
    EXPECT_TRUE(print.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/pnlGrafici-stampa.png")));
}

TEST(SimulationWindow, SavesTheChartsAtThePrintSizeAskingBeforeReplacing)
{
    Harness h;
    h.child<QAction>("Simulazione1")->trigger();
    auto* w = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(w, nullptr);
    auto* print = w->findChild<QPushButton*>(QStringLiteral("cmdSalvaStampa"));
    ASSERT_NE(print, nullptr);
    // Printing is disabled until a run has a result.
    EXPECT_FALSE(print->isEnabled());
    w->findChild<QSpinBox*>(QStringLiteral("txtPartite"))->setValue(200);
    w->findChild<QLineEdit*>(QStringLiteral("txtSeme"))->setText(QStringLiteral("3"));
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdAvvia")), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr, 30000);
    ASSERT_TRUE(print->isEnabled());

    const QString png = h.dir.filePath(QStringLiteral("stampa.png"));
    // The script's queued file name answers the save dialog. The print size is fixed at 1600 by
    // 1000.
    h.script.files << png;
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(QImage(png, "PNG").size(), QSize(1600, 1000));
    // A second save to the same path asks first, and the queued yes lets it replace the file at
    // the panel's on-screen size.
    h.script.files << png;
    h.script.answers.push_back(true);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdSalvaGrafici")), Qt::LeftButton);
    EXPECT_EQ(QImage(png, "PNG").size(), w->findChild<QWidget*>(QStringLiteral("pnlGrafici"))->size());

    // Not replaced when the answer is no.
    testing::writeBytes(ui::toPath(png), "tenuto");
    h.script.files << png;
    h.script.answers.push_back(false);
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(testing::readBytes(ui::toPath(png)), "tenuto");
    // Two questions were asked, for the second and third saves; the first found no file there.
    EXPECT_EQ(h.script.texts(Kind::Question).size(), 2);
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
}

}  // namespace
}  // namespace quintaro::uitest
