// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulationcharts.h"

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "analysis/numbers.h"
#include "summaryrows.h"

namespace quintaro::ui {

using namespace analysis;

namespace {

const QColor kOutcomeColours[kOutcomes] = {QColor(0, 128, 0), QColor(255, 0, 0), QColor(128, 128, 128)};
constexpr std::int64_t kCassaLabels = 8;  // at most, so that "-10000" still fits beside its neighbours
constexpr std::int64_t kSpinTicks = 6;
// Below one game, so that a bin of a single game still shows as a bar.
constexpr double kGamesFloor = 0.5;

QString outcomeText(std::size_t outcome)
{
    return QString::fromUtf8(outcomeName(static_cast<Outcome>(outcome)).data());
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) == (b < 0)) ? q + 1 : q;
}

QGraphicsSimpleTextItem* emptyText(QChart* chart)
{
    auto* text = new QGraphicsSimpleTextItem(QStringLiteral("nessuna partita"), chart);
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    text->setFont(font);
    text->setBrush(QColor(110, 110, 110));
    return text;
}

QChartView* chartView(QWidget* parent, QChart* chart, const char* name, const QString& accessibleName)
{
    auto* view = new QChartView(chart, parent);
    view->setObjectName(QLatin1String(name));
    view->setAccessibleName(accessibleName);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(180);
    return view;
}

}  // namespace

SimulationCharts::SimulationCharts(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlGrafici"));

    QChart* histogram = buildHistogram();
    QChart* survival = buildSurvival();

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    histogramView = chartView(this, histogram, "chvIstogramma", QStringLiteral("Istogramma della cassa finale"));
    survivalView = chartView(this, survival, "chvSopravvivenza", QStringLiteral("Partite ancora in corso"));
    rows->addWidget(histogramView);
    rows->addWidget(survivalView);

    connect(bars, &QStackedBarSeries::hovered, this, [this](bool status, int index, QBarSet* set) {
        const auto* found = std::find(std::begin(outcomeSets), std::end(outcomeSets), set);
        if (status && found != std::end(outcomeSets))
            QToolTip::showText(QCursor::pos(), barText(index, static_cast<int>(found - std::begin(outcomeSets))),
                               histogramView);
        else
            QToolTip::hideText();
    });
    connect(runningLine, &QLineSeries::hovered, this, [this](const QPointF& point, bool state) {
        if (state)
            QToolTip::showText(QCursor::pos(), curveText(point.x()), survivalView);
        else
            QToolTip::hideText();
    });
    for (QChart* chart : {histogram, survival})
        connect(chart, &QChart::plotAreaChanged, this, &SimulationCharts::placeEmptyTexts);

    draw({}, {});
}

QChart* SimulationCharts::buildHistogram()
{
    // The final balance: one colour an outcome, the counts on a logarithmic axis,
    // because the stop-win games outnumber the stop-loss ones by tens and those
    // ended by the spin limit are often a handful: on a linear axis both would vanish.
    auto* histogram = new QChart;
    histogram->setTitle(QStringLiteral("Cassa finale"));
    histogram->setLocale(italianNumbers());
    histogram->setLocalizeNumbers(true);
    // Beside the plot: the window has more room across than down.
    histogram->legend()->setAlignment(Qt::AlignRight);
    bars = new QStackedBarSeries(histogram);
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        outcomeSets[o] = new QBarSet(outcomeText(o), bars);
        outcomeSets[o]->setColor(kOutcomeColours[o]);
        // No outline: an empty class's bar lies below the axis, and its outline would show there.
        outcomeSets[o]->setPen(Qt::NoPen);
        bars->append(outcomeSets[o]);
    }
    bars->setBarWidth(1.0);
    histogram->addSeries(bars);
    // The bars stand at 0, 1, 2...: the axis puts each balance's label where its class lies.
    cassaAxis = new QCategoryAxis(histogram);
    cassaAxis->setObjectName(QStringLiteral("axisCassa"));
    cassaAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    gamesAxis = new QLogValueAxis(histogram);
    gamesAxis->setObjectName(QStringLiteral("axisPartite"));
    gamesAxis->setBase(10);
    gamesAxis->setLabelFormat(QStringLiteral("%.0f"));
    gamesAxis->setTitleText(QStringLiteral("Partite (log)"));
    histogram->addAxis(cassaAxis, Qt::AlignBottom);
    histogram->addAxis(gamesAxis, Qt::AlignLeft);
    bars->attachAxis(cassaAxis);
    bars->attachAxis(gamesAxis);
    noHistogram = emptyText(histogram);
    return histogram;
}

QChart* SimulationCharts::buildSurvival()
{
    // The share of games still running after each number of spins.
    auto* survival = new QChart;
    survival->setTitle(QStringLiteral("Partite ancora in corso"));
    survival->setLocale(italianNumbers());
    survival->setLocalizeNumbers(true);
    survival->legend()->hide();
    runningLine = new QLineSeries(survival);
    survival->addSeries(runningLine);
    spinsAxis = new QValueAxis(survival);
    spinsAxis->setObjectName(QStringLiteral("axisBoules"));
    spinsAxis->setLabelFormat(QStringLiteral("%.0f"));
    spinsAxis->setTitleText(QStringLiteral("Boules"));
    spinsAxis->setTickType(QValueAxis::TicksDynamic);
    spinsAxis->setTickAnchor(0);
    spinsAxis->setTickInterval(1);
    shareAxis = new QValueAxis(survival);
    shareAxis->setObjectName(QStringLiteral("axisInCorso"));
    shareAxis->setRange(0, 100);
    // Localised labels take what follows the number as it stands: one "%", not printf's "%%".
    shareAxis->setLabelFormat(QStringLiteral("%.0f %"));
    shareAxis->setTitleText(QStringLiteral("In corso"));  // the chart's title says of what
    survival->addAxis(spinsAxis, Qt::AlignBottom);
    survival->addAxis(shareAxis, Qt::AlignLeft);
    runningLine->attachAxis(spinsAxis);
    runningLine->attachAxis(shareAxis);
    noSurvival = emptyText(survival);
    return survival;
}

QChart* SimulationCharts::histogramChart() const { return histogramView->chart(); }

QChart* SimulationCharts::survivalChart() const { return survivalView->chart(); }

void SimulationCharts::fill(const Totals& totals, const Summary& summary)
{
    draw(summary.histogram, survivalCurve(totals, kSurvivalPoints));
}

void SimulationCharts::draw(const std::vector<HistogramBin>& bins, const std::vector<SurvivalPoint>& curve)
{
    bins_ = bins;
    curve_ = curve;
    drawHistogram();
    drawSurvival();
    placeEmptyTexts();
}

void SimulationCharts::drawHistogram()
{
    const auto n = static_cast<qsizetype>(bins_.size());
    std::uint64_t tallest = 0;
    for (const HistogramBin& bin : bins_) {
        std::uint64_t games = 0;
        for (std::uint64_t count : bin.games) games += count;
        tallest = std::max(tallest, games);
    }
    // Emptied from the top of the stacks down, then filled from the bottom up: a
    // class whose lowest bar is missing would stand on a logarithm of zero.
    for (std::size_t o = kOutcomes; o-- > 0;) {
        if (outcomeSets[o]->count() > 0) outcomeSets[o]->remove(0, outcomeSets[o]->count());
    }
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        QList<qreal> values;
        values.reserve(n);
        for (const HistogramBin& bin : bins_)
            values << (bin.games[o] > 0 ? static_cast<qreal>(bin.games[o]) : kNoGames);
        outcomeSets[o]->append(values);
    }

    for (const QString& label : cassaAxis->categoriesLabels()) cassaAxis->remove(label);
    cassaAxis->setStartValue(-0.5);
    if (n > 0) {
        // Labels at round balances, each a whole number of classes apart, at the
        // place of its balance inside its class.
        const std::int64_t width = bins_.front().to - bins_.front().from + 1;
        const std::int64_t lowest = bins_.front().from;
        const std::int64_t highest = bins_.back().to;
        const std::int64_t span = highest - lowest + 1;
        const std::int64_t step =
            roundStep([&](std::int64_t s) { return s % width == 0 && s >= ceilDiv(span, kCassaLabels - 1); });
        for (std::int64_t value = ceilDiv(lowest, step) * step; value <= highest; value += step) {
            const double at = (static_cast<double>(value - lowest) + 0.5) / static_cast<double>(width) - 0.5;
            cassaAxis->append(countText(value), at);
        }
    }
    // An axis without a single label loses its place, its title drifting to the chart's corner.
    // Its grid line falls on the plot's edge.
    if (n == 0) cassaAxis->append(QStringLiteral(" "), 0.5);
    cassaAxis->setRange(-0.5, n > 0 ? static_cast<double>(n) - 0.5 : 0.5);
    gamesAxis->setRange(kGamesFloor, std::max(10.0, 2.0 * static_cast<double>(tallest)));
    histogramChart()->legend()->setVisible(n > 0);
    noHistogram->setVisible(n == 0);
}

void SimulationCharts::drawSurvival()
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(curve_.size()));
    for (const SurvivalPoint& p : curve_) points.append(QPointF(static_cast<double>(p.spins), 100 * p.share));
    runningLine->replace(points);

    // Whole spins at round steps, however short the games.
    const std::int64_t longest = curve_.empty() ? 10 : std::max<std::int64_t>(curve_.back().spins, 1);
    const std::int64_t step = roundStep([&](std::int64_t s) { return s >= ceilDiv(longest, kSpinTicks); });
    // The axis lays its ticks out at every change: the wider step is in force
    // while the range changes, so no state between has more ticks than either end.
    spinsAxis->setTickInterval(std::max(static_cast<double>(step), spinsAxis->tickInterval()));
    spinsAxis->setRange(0, static_cast<double>(ceilDiv(longest, step) * step));
    spinsAxis->setTickInterval(static_cast<double>(step));
    noSurvival->setVisible(curve_.empty());
}

void SimulationCharts::placeEmptyTexts()
{
    for (QGraphicsSimpleTextItem* text : {noHistogram, noSurvival}) {
        const QRectF area = static_cast<QChart*>(text->parentItem())->plotArea();
        const QRectF box = text->boundingRect();
        // Between grid lines rather than across the middle one.
        text->setPos(area.center().x() - box.width() / 2, area.top() + area.height() * 3 / 8 - box.height() / 2);
    }
}

QString SimulationCharts::barText(int bin, int outcome) const
{
    if (bin < 0 || static_cast<std::size_t>(bin) >= bins_.size() || outcome < 0 ||
        static_cast<std::size_t>(outcome) >= kOutcomes)
        return {};
    const HistogramBin& b = bins_[static_cast<std::size_t>(bin)];
    std::uint64_t all = 0;
    for (const HistogramBin& each : bins_) {
        for (std::uint64_t count : each.games) all += count;
    }
    const std::uint64_t games = b.games[static_cast<std::size_t>(outcome)];
    const QString range = b.from == b.to
                              ? QStringLiteral("Cassa finale %1").arg(countText(b.from))
                              : QStringLiteral("Cassa finale da %1 a %2").arg(countText(b.from), countText(b.to));
    return range + QStringLiteral("\n%1: %2 %3 (%4 di tutte)")
                       .arg(outcomeText(static_cast<std::size_t>(outcome)))
                       .arg(countText(games))
                       .arg(games == 1 ? QStringLiteral("partita") : QStringLiteral("partite"))
                       .arg(QString::fromStdString(percent(static_cast<double>(games) / static_cast<double>(all), 2)));
}

QString SimulationCharts::curveText(double spins) const
{
    if (curve_.empty()) return {};
    // The curve's point nearest to where the pointer touched it.
    const auto after = std::lower_bound(curve_.begin(), curve_.end(), spins, [](const SurvivalPoint& p, double x) {
        return static_cast<double>(p.spins) < x;
    });
    auto nearest = after == curve_.end() ? std::prev(after) : after;
    if (after != curve_.begin() && after != curve_.end() &&
        spins - static_cast<double>(std::prev(after)->spins) < static_cast<double>(after->spins) - spins)
        nearest = std::prev(after);
    return QStringLiteral("Dopo %1 boules: %2 delle partite ancora in corso")
        .arg(countText(nearest->spins))
        .arg(QString::fromStdString(percent(nearest->share, 2)));
}

QPixmap SimulationCharts::picture(QSize size)
{
    if (!size.isValid() || size.isEmpty()) return grab();
    // A copy laid out at that size, never shown, so that the window does not move.
    SimulationCharts twin;
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.resize(size);
    twin.draw(bins_, curve_);
    twin.QWidget::show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return twin.grab();
}

}  // namespace quintaro::ui
