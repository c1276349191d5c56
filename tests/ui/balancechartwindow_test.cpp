// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QAreaSeries>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolTip>
#include <QChartView>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>

#include "engine/trace.h"
#include "harness.h"
#include "ui/balancechartwindow.h"
#include "ui/windowmemory.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

// Spin and balance as a QPointF, to compare with the series' points.
QPointF point(std::int64_t spin, std::int64_t cassa) { return {static_cast<double>(spin), static_cast<double>(cassa)}; }

// Looks a series up by objectName. It throws when none matches so the test fails plainly, and
// qobject_cast gives null if the series is of another type.
template <typename T>
T* seriesNamed(const ui::BalanceChartWindow& chart, const char* name)
{
    for (QAbstractSeries* series : chart.chart()->series()) {
        if (series->objectName() == QLatin1String(name)) return qobject_cast<T*>(series);
    }
    throw std::runtime_error(std::string("no series named ") + name);
}

QValueAxis* axis(const ui::BalanceChartWindow& chart, Qt::Orientation orientation)
{
    // Takes the first axis of that orientation, so the chart must have one.
    return qobject_cast<QValueAxis*>(chart.chart()->axes(orientation).front());
}

// Opens the chart through its menu action and returns the window of that name. A second call
// returns the same window.
ui::BalanceChartWindow* openChart(const Harness& h)
{
    h.child<QAction>("GraficoCassa1")->trigger();
    return h.child<ui::BalanceChartWindow>("frmGrafico");
}

TEST(ChartWindow, OwnMenuBesideTheOriginalOne)
{
    Harness h;
    const QList<QAction*> menus = h.window->menuBar()->actions();
    // Three top-level menus, with the chart's entry under Analisi.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&Menu");
    EXPECT_EQ(menus[1]->text(), "&Analisi");
    EXPECT_EQ(menus[2]->text(), "A&iuto");
    QStringList items;
    for (const QAction* action : menus[1]->menu()->actions()) items << action->text();
    EXPECT_TRUE(items.contains("Grafico della cassa")) << items.join(", ").toStdString();
}

TEST(ChartWindow, HoldsTheTraceOfThePadSpins)
{
    Harness h;
    h.clickPad({7, 7, 12, 7});
    ui::BalanceChartWindow* chart = openChart(h);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_TRUE(chart->isWindow());
    EXPECT_EQ(chart->size(), chart->sizeHint());  // at the size of its contents

    const QList<QPointF> cassa = seriesNamed<QLineSeries>(*chart, "seriesCassa")->points();
    // One point more than the spins: the line starts at spin 0 with a balance of 0.
    EXPECT_EQ(cassa, (QList<QPointF>{{0, 0}, {1, 0}, {2, 0}, {3, -1}, {4, 34}}));
    // One spin a bucket: no band.
    auto* band = seriesNamed<QAreaSeries>(*chart, "seriesBand");
    // At width 1 every bucket's lowest equals its highest, so the band has no points and its
    // legend entry is hidden.
    EXPECT_TRUE(band->upperSeries()->points().isEmpty());
    EXPECT_FALSE(chart->chart()->legend()->markers(band).front()->isVisible());

    auto* high = seriesNamed<QScatterSeries>(*chart, "seriesMax");
    auto* low = seriesNamed<QScatterSeries>(*chart, "seriesMin");
    EXPECT_EQ(high->points(), QList<QPointF>{QPointF(4, 34)});
    EXPECT_EQ(chart->markText(true), "34");
    EXPECT_EQ(low->points(), QList<QPointF>{QPointF(3, -1)});
    EXPECT_EQ(chart->markText(false), "-1");
    // The stop lines run flat from spin 0 to the last spin, at the 50 and -1000 of the settings
    // file.
    EXPECT_EQ(seriesNamed<QLineSeries>(*chart, "seriesStopWin")->points(), (QList<QPointF>{{0, 50}, {4, 50}}));
    EXPECT_EQ(seriesNamed<QLineSeries>(*chart, "seriesStopLoss")->points(), (QList<QPointF>{{0, -1000}, {4, -1000}}));

    auto* axisY = axis(*chart, Qt::Vertical);
    EXPECT_EQ(axisY->titleText(), "Cassa");
    // The vertical axis must take in both stop lines, beyond the balances themselves.
    EXPECT_LT(axisY->min(), -1000);
    EXPECT_GT(axisY->max(), 50);
    auto* axisX = axis(*chart, Qt::Horizontal);
    EXPECT_EQ(axisX->titleText(), "Boules");
    EXPECT_LE(axisX->min(), 0);
    EXPECT_GE(axisX->max(), 4);
}

TEST(ChartWindow, TurboRunShowsTheBandOfEachBucket)
{
    Harness h(std::vector<int>(kRandomTurboSpins, 1));
    h.clickPad({17, 17});
    ui::BalanceChartWindow* chart = openChart(h);
    h.click("Button1");
    // The redraw is asked for directly instead of waiting for the chart's timer.
    chart->redrawIfChanged();

    const BalanceTrace& trace = h.window->controller().trace();
    ASSERT_EQ(trace.width(), 16);
    const QList<QPointF> cassa = seriesNamed<QLineSeries>(*chart, "seriesCassa")->points();
    ASSERT_EQ(cassa.size(), static_cast<qsizetype>(trace.size()) + 1);
    auto* band = seriesNamed<QAreaSeries>(*chart, "seriesBand");
    const QList<QPointF> upper = band->upperSeries()->points();
    const QList<QPointF> lower = band->lowerSeries()->points();
    // The upper edge has two points per bucket, at its first and last spin, so each band step is
    // flat across the bucket. The balance line has one point per bucket, at its last spin, after
    // the starting point.
    ASSERT_EQ(upper.size(), 2 * static_cast<qsizetype>(trace.size()));
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const auto at = static_cast<qsizetype>(i);
        EXPECT_EQ(cassa[at + 1], point(trace.lastSpin(i), trace[i].last)) << i;
        EXPECT_EQ(upper[2 * at], point(trace.firstSpin(i), trace[i].highest)) << i;
        EXPECT_EQ(upper[2 * at + 1], point(trace.lastSpin(i), trace[i].highest)) << i;
        // Only the odd points of the lower edge are checked, those at each bucket's last spin.
        EXPECT_EQ(lower[2 * at + 1], point(trace.lastSpin(i), trace[i].lowest)) << i;
    }
    EXPECT_TRUE(chart->chart()->legend()->markers(band).front()->isVisible());
    EXPECT_EQ(seriesNamed<QScatterSeries>(*chart, "seriesMin")->points(), QList<QPointF>{QPointF(2 + 36, -36)});
    // The minimum's label must read as the main window's minimum label does.
    EXPECT_EQ(chart->markText(false), h.text("lblMinCassa"));
    EXPECT_GE(axis(*chart, Qt::Horizontal)->max(), 2 + kRandomTurboSpins);
}

TEST(ChartWindow, RedrawsAtMostOnceATickAndOnlyWhenTheGameMoved)
{
    Harness h(std::vector<int>(500, 4));
    ui::BalanceChartWindow* chart = openChart(h);
    auto* timer = chart->findChild<QTimer*>(QStringLiteral("tmrRedraw"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // With integer division 1000/31 is 32 ms, so the chart redraws at most about 31 times a
    // second.
    EXPECT_GE(timer->interval(), 1000 / 31);
    const int opened = chart->redraws();

    // Automatic play, tick by tick: 500 spins between two ticks of the chart.
    for (int i = 0; i < 500; ++i) h.window->autoPlayTick();
    // Autoplay ticks alone do not redraw the chart; only redrawIfChanged does.
    EXPECT_EQ(chart->redraws(), opened);
    chart->redrawIfChanged();
    EXPECT_EQ(chart->redraws(), opened + 1);
    // 500 spins at width 1 plus the starting point.
    EXPECT_EQ(seriesNamed<QLineSeries>(*chart, "seriesCassa")->points().size(), 501);
    chart->redrawIfChanged();  // nothing new
    EXPECT_EQ(chart->redraws(), opened + 1);

    // "Azzera" is a change too, even to a game of as many spins as before.
    h.child<QAction>("Azzera1")->trigger();
    // Reset leaves the length no longer than before, but the trace's generation changes, so the
    // chart draws again.
    chart->redrawIfChanged();
    EXPECT_EQ(chart->redraws(), opened + 2);
    EXPECT_EQ(seriesNamed<QLineSeries>(*chart, "seriesCassa")->points(), QList<QPointF>{QPointF(0, 0)});
    EXPECT_TRUE(seriesNamed<QScatterSeries>(*chart, "seriesMax")->points().isEmpty());

    chart->hide();
    // A hidden chart stops its timer.
    EXPECT_FALSE(timer->isActive());
}

TEST(ChartWindow, SavesThePictureAndTheBuckets)
{
    Harness h;
    h.clickPad({7, 7, 12, 7});
    ui::BalanceChartWindow* chart = openChart(h);
    const QString png = h.dir.filePath(QStringLiteral("cassa.png"));
    const QString csv = h.dir.filePath(QStringLiteral("cassa.csv"));
    // The scripted dialogs hand out these names in order: the picture first, then the table.
    h.script.files << png << csv;
    h.click("cmdSalvaImmagine");
    h.click("cmdEsportaCsv");
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());

    const QImage picture(png, "PNG");
    ASSERT_FALSE(picture.isNull());
    // The picture is taken at device pixels, so its size is the view's size times the pixel ratio.
    EXPECT_EQ(picture.size(), h.child("chartView")->size() * chart->devicePixelRatio());
    picture.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/chartwindow.png"));

    QFile exported(csv);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // A byte-order mark first, for the spreadsheets.
    EXPECT_EQ(exported.readAll(),
              "\xEF\xBB\xBF"
              "Boule;Min Cassa;Max Cassa;Cassa\r\n1;0;0;0\r\n2;0;0;0\r\n3;-1;-1;-1\r\n4;34;34;34\r\n");

    // An existing file is replaced only when the user says so; an unwritable one says why.
    h.script.files << csv;
    // The overwrite question is answered no, so only the question's text is checked.
    h.script.answers.push_back(false);
    h.click("cmdEsportaCsv");
    EXPECT_EQ(h.script.texts(Kind::Question), QStringList{"File già presente. Vuoi sostituire?"});
    // A folder that does not exist: exactly one error, naming the path with native separators.
    h.script.files << h.dir.filePath(QStringLiteral("manca/cassa.png"));
    h.click("cmdSalvaImmagine");
    ASSERT_EQ(h.script.texts(Kind::Error).size(), 1);
    EXPECT_TRUE(
        h.script.texts(Kind::Error).front().contains(QDir::toNativeSeparators(QStringLiteral("manca/cassa.png"))));
}

TEST(ChartWindow, OpensBesideTheMainWindowWithinTheScreen)
{
    // Example: the owner's right edge is 600, and 600 + 700 = 1300 ≤ 1366, so the chart goes at x
    // 600, level with the owner's top. In the second case there is no room on the right, so x is
    // 700 - 600 = 100. In the third, right (466) and left (300) are both too narrow. The wider
    // right side is used, x is pushed to 1366 - 800 = 566, and y to 728 - 700 = 28. A chart larger
    // than the screen gets its top left corner at the screen's.
    const QRect screen(0, 0, 1366, 728);
    const struct {
        QRect owner;
        QSize chart;
        QPoint at;
    } cases[] = {
        {{100, 50, 500, 600}, {700, 560}, {600, 50}},   // room on the right
        {{700, 40, 500, 600}, {600, 560}, {100, 40}},   // only on the left
        {{300, 100, 600, 500}, {800, 700}, {566, 28}},  // on neither: the wider side, pushed onto the screen
        {{0, 0, 600, 500}, {1400, 800}, {0, 0}},        // larger than the screen: its top left corner on it
    };
    for (const auto& c : cases) {
        const QPoint at = ui::besideOwner(c.owner, c.chart, screen);
        EXPECT_EQ(at, c.at) << c.owner.x() << " " << c.chart.width();
        const QRect placed(at, c.chart);
        // No overlap and a full fit are required only when both widths fit side by side and the
        // height fits.
        if (c.chart.width() + c.owner.width() <= screen.width() && c.chart.height() <= screen.height()) {
            EXPECT_FALSE(placed.intersects(c.owner)) << c.owner.x();
            EXPECT_TRUE(screen.contains(placed)) << c.owner.x();
        }
    }

    // The real window, on the real screen, lands where the rule puts it.
    Harness h;
    h.window->move(0, 0);
    ui::BalanceChartWindow* chart = openChart(h);
    // The available geometry leaves out the parts of the screen the system keeps.
    const QRect room = chart->screen()->availableGeometry();
    EXPECT_EQ(chart->frameGeometry().topLeft(),
              ui::besideOwner(h.window->frameGeometry(), chart->frameGeometry().size(), room));
    if (h.window->frameGeometry().width() + chart->frameGeometry().width() <= room.width()) {
        EXPECT_FALSE(chart->frameGeometry().intersects(h.window->frameGeometry()));
    }
}

// Each line of the legend has a colour of its own, and the marks' values sit where nothing else is drawn.
TEST(ChartWindow, LegendColoursDifferAndTheMarksValuesStayInsideThePlot)
{
    Harness h;
    h.clickPad({7, 7, 12, 7});  // the highest balance on the last spin, at the plot's right edge
    ui::BalanceChartWindow* chart = openChart(h);
    // Pending layout requests are handled first, so plotArea and mapToPosition work on the final
    // geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    chart->redraw();
    QList<QColor> colours;
    for (const char* name : {"seriesCassa", "seriesStopWin", "seriesStopLoss"})
        colours << seriesNamed<QLineSeries>(*chart, name)->color();
    for (const char* name : {"seriesMax", "seriesMin"}) colours << seriesNamed<QScatterSeries>(*chart, name)->color();
    // All five series are compared in pairs, so any two equal colours fail.
    for (qsizetype i = 0; i < colours.size(); ++i)
        for (qsizetype j = i + 1; j < colours.size(); ++j) EXPECT_NE(colours[i], colours[j]) << i << " " << j;

    const QRectF plot = chart->chart()->plotArea();
    auto* cassa = seriesNamed<QLineSeries>(*chart, "seriesCassa");
    for (const bool highest : {true, false}) {
        // The highest balance is on the last spin, at the right edge, and its label box must still
        // lie inside the plot.
        const QRectF box = chart->markRect(highest);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_TRUE(plot.contains(box)) << highest;
        // Above the highest balance (below the lowest) no point of the balance line lies.
        const QPointF mark = chart->chart()->mapToPosition(
            seriesNamed<QScatterSeries>(*chart, highest ? "seriesMax" : "seriesMin")->points().front(), cassa);
        if (highest) {
            // Screen y grows downwards, so a box above the mark has a smaller bottom.
            EXPECT_LT(box.bottom(), mark.y());
        } else {
            EXPECT_GT(box.top(), mark.y());
        }
        for (const QPointF& p : cassa->points()) EXPECT_FALSE(box.contains(chart->chart()->mapToPosition(p, cassa)));
    }
    chart->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmGrafico.png"));

    // The tooltip under the pointer: the spin and its balance.
    QChartView* view = h.child<QChartView>("chartView");
    const QPointF third = chart->chart()->mapToPosition(QPointF(3, -1), cassa);
    // The tip names the spin nearest the pointer; a point left of the plot gives an empty string.
    EXPECT_EQ(chart->tipAt(third), "Boule 3: cassa -1");
    EXPECT_EQ(chart->tipAt(QPointF(plot.left() - 20, plot.center().y())), QString());
    // The same point, turned into viewport coordinates, must raise the real tooltip.
    QTest::mouseMove(view->viewport(), view->mapFromScene(chart->chart()->mapToScene(third)));
    EXPECT_EQ(QToolTip::text(), "Boule 3: cassa -1");
}

TEST(ChartWindow, TheTooltipOfABandGivesItsSpinsAndBalances)
{
    Harness h(std::vector<int>(kRandomTurboSpins, 1));
    h.clickPad({17, 17});
    ui::BalanceChartWindow* chart = openChart(h);
    h.click("Button1");
    chart->redraw();
    const BalanceTrace& trace = h.window->controller().trace();
    ASSERT_GT(trace.width(), 1);
    const std::size_t i = 3;
    // The pointer sits halfway through bucket 3's spins. The expected text depends only on that
    // bucket, so a balance of 0 serves for the height.
    const double middle = static_cast<double>(trace.firstSpin(i) + trace.lastSpin(i)) / 2;
    const QPointF at =
        chart->chart()->mapToPosition(QPointF(middle, 0), seriesNamed<QLineSeries>(*chart, "seriesCassa"));
    EXPECT_EQ(chart->tipAt(at), QStringLiteral("Boules da %1 a %2: cassa da %3 a %4, alla fine %5")
                                    .arg(trace.firstSpin(i))
                                    .arg(trace.lastSpin(i))
                                    .arg(trace[i].lowest)
                                    .arg(trace[i].highest)
                                    .arg(trace[i].last));
}

TEST(ChartWindow, OneAtATimeAndClosedWithTheMainWindow)
{
    Harness h;
    ui::BalanceChartWindow* chart = openChart(h);
    // Opening again returns the same window, not a second one.
    EXPECT_EQ(openChart(h), chart);
    QPointer<ui::BalanceChartWindow> watched(chart);
    h.window->close();
    EXPECT_FALSE(chart->isVisible());
    // Closing the main window hides the chart and queues its deletion; flushing the deferred
    // deletes lets the QPointer see it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());  // nothing of it is kept for the next opening
}

}  // namespace
}  // namespace quintaro::uitest
