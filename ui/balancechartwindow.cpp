// SPDX-License-Identifier: GPL-3.0-or-later
#include "balancechartwindow.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "analysis/numbers.h"
#include "engine/trace.h"
#include "files/savefile.h"
#include "game/controller.h"
#include "guidewindow.h"
#include "messages.h"
#include "paths.h"
#include "savestep.h"
#include "windowmemory.h"

namespace quintaro::ui {

namespace {
const QColor kCassaColour(0, 0, 160);
// An alpha of 110 lets the balance line and the grid show through the band.
const QColor kBandColour(120, 150, 230, 110);
const QColor kStopWinColour(0, 128, 0);
const QColor kStopLossColour(220, 0, 0);
// Apart from the stop lines' colours, so that the legend tells every line from the others.
const QColor kHighestColour(230, 140, 0);
const QColor kLowestColour(140, 0, 170);
// The marks' diameter in pixels; MarkLabel's gap and labelRoom are measured from it.
constexpr int kMarkSize = 10;
constexpr int kLabelGap = 3;  // between a mark's edge and its label

// A round whole-number step giving about `ticks` steps over span.
double tickStep(double span, int ticks)
{
    // rough is the step that would give exactly `ticks` steps; analysis::roundStep is asked for a
    // step that is at least that large.
    const double rough = span / ticks;
    return static_cast<double>(
        analysis::roundStep([rough](std::int64_t step) { return static_cast<double>(step) >= rough; }));
}

void setAxis(QValueAxis* axis, double low, double high, int ticks)
{
    const double step = tickStep(high - low, ticks);
    // The axis lays its ticks out at every change: with the wider of the two
    // steps in force while the range changes, no state between has more ticks
    // than the old or the new one.
    axis->setTickInterval(std::max(step, axis->tickInterval()));
    // The ends are widened outward to whole multiples of the step: with a step of 100, the range
    // -37 to 812 becomes -100 to 900.
    axis->setRange(std::floor(low / step) * step, std::ceil(high / step) * step);
    axis->setTickInterval(step);
}

QLineSeries* line(QChart* chart, const char* name, const QString& title, const QColor& colour, Qt::PenStyle style)
{
    auto* series = new QLineSeries(chart);
    series->setObjectName(QLatin1String(name));
    series->setName(title);
    series->setPen(QPen(colour, 2, style));
    return series;
}

QScatterSeries* mark(QChart* chart, const char* name, const QString& title, const QColor& colour)
{
    auto* series = new QScatterSeries(chart);
    series->setObjectName(QLatin1String(name));
    series->setName(title);
    series->setColor(colour);
    series->setMarkerSize(kMarkSize);
    return series;
}

// The one point of a mark.
void place(QScatterSeries* series, bool shown, std::int64_t spin, std::int64_t cassa)
{
    // Clearing the series hides the mark, for a game with no spins yet.
    if (!shown) {
        series->clear();
        return;
    }
    // replace rather than append, so the mark never holds more than one point.
    series->replace(QList<QPointF>{QPointF(static_cast<double>(spin), static_cast<double>(cassa))});
}
}  // namespace

// A mark's value in a box of its own, above the highest balance or below the lowest:
// no part of the balance line lies there, and the box is kept inside the plot.
class BalanceChartWindow::MarkLabel {
public:
    MarkLabel(QChart* chart, const QColor& colour)
        : box(new QGraphicsRectItem(chart)), text(new QGraphicsSimpleTextItem(box))
    {
        // The text is a child of the box, so it moves and hides with it; the box is a child of the
        // chart's graphics item.
        box->setBrush(QColor(255, 255, 255, 230));
        box->setPen(QPen(colour, 1));
        // A z value of 10 draws the box over every series.
        box->setZValue(10);
        text->setBrush(QColor(0, 0, 0));
    }
    void set(const QString& value)
    {
        text->setText(value);
        // An empty value hides the box; rect and value then report nothing.
        box->setVisible(!value.isEmpty());
    }
    // The padding of 6 by 2 leaves 3 px on each side and 1 px above and below, matching
    // text->setPos(3, 1).
    QSizeF size() const { return text->boundingRect().size() + QSizeF(6, 2); }
    // Above the point, or below it, inside the plot.
    void placeAt(QPointF point, bool above, const QRectF& plot)
    {
        const QSizeF s = size();
        // The gap is half the mark plus kLabelGap, 5 + 3 = 8 px from the point's centre.
        const double gap = kMarkSize / 2.0 + kLabelGap;
        double x = point.x() - s.width() / 2;
        // The max with plot.left() keeps the upper bound at or above the lower one when the plot
        // is narrower than the box; std::clamp requires this.
        x = std::clamp(x, plot.left(), std::max(plot.left(), plot.right() - s.width()));
        // Above, the box's bottom edge sits 8 px over the point; below, its top edge sits 8 px
        // under it.
        double y = above ? point.y() - gap - s.height() : point.y() + gap;
        y = std::clamp(y, plot.top(), std::max(plot.top(), plot.bottom() - s.height()));
        // The rect stays at the origin and setPos moves it, so rect() maps it into the chart's
        // coordinates.
        box->setRect(QRectF(QPointF(0, 0), s));
        box->setPos(x, y);
        text->setPos(3, 1);
    }
    QRectF rect() const { return box->isVisible() ? box->mapRectToParent(box->rect()) : QRectF(); }
    QString value() const { return box->isVisible() ? text->text() : QString(); }

private:
    QGraphicsRectItem* box;
    QGraphicsSimpleTextItem* text;
};

// A live game: game_ is set and finished_ stays empty; trace, stopWin and stopLoss choose their
// source by game_.
BalanceChartWindow::BalanceChartWindow(const GameController& game, QWidget* parent)
    : QWidget(parent, Qt::Window), game_(&game)
{
    setWindowTitle(QStringLiteral("Grafico della cassa"));
    build();
    addGuideKey(this, QStringLiteral("grafico"));
}

BalanceChartWindow::BalanceChartWindow(std::unique_ptr<const FinishedGame> game, QWidget* parent)
    : QWidget(parent, Qt::Window), finished_(std::move(game))
{
    setWindowTitle(finished_->title);
    build();
    addGuideKey(this, QStringLiteral("grafico"));
}

BalanceChartWindow::~BalanceChartWindow() = default;

// The live game's trace is read on every call, so each redraw sees the spins played since the last
// one.
const BalanceTrace& BalanceChartWindow::trace() const { return game_ ? game_->trace() : finished_->trace; }

std::int32_t BalanceChartWindow::stopWin() const { return game_ ? game_->engine().stopWin : finished_->rules.stopWin; }

std::int32_t BalanceChartWindow::stopLoss() const
{
    return game_ ? game_->engine().stopLoss : finished_->rules.stopLoss;
}

void BalanceChartWindow::build()
{
    setObjectName(QStringLiteral("frmGrafico"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Never what keeps the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    buildAxes();
    buildSeries();
    buildChartView();
    QHBoxLayout* buttons = buildButtons();
    auto* rows = new QVBoxLayout(this);
    if (finished_) {
        captionLabel = new QLabel(finished_->caption, this);
        captionLabel->setObjectName(QStringLiteral("lblPartita"));
        captionLabel->setWordWrap(true);
        rows->addWidget(captionLabel);
    }
    rows->addWidget(chartView, 1);
    rows->addLayout(buttons);

    redrawTimer = new QTimer(this);
    redrawTimer->setObjectName(QStringLiteral("tmrRedraw"));
    // The timer is started only for a live game, in showEvent; each tick redraws only if current()
    // differs from what was drawn.
    redrawTimer->setInterval(kRedrawInterval);
    connect(redrawTimer, &QTimer::timeout, this, &BalanceChartWindow::redrawIfChanged);

    // The chart is drawn and sized before the saved geometry is looked up, so size() is the
    // default that keepGeometry gets.
    redraw();
    adjustSize();
    // The game's chart goes beside the main window unless it has a place of its own.
    const bool remembered =
        WindowMemory::keepGeometry(this, finished_ ? QStringLiteral("partita") : QStringLiteral("grafico"), size());
    // Acted on, and cleared, at the first show that the program itself causes.
    placeBeside_ = game_ && !remembered;
}

void BalanceChartWindow::buildAxes()
{
    chart_ = new QChart;
    chart_->setObjectName(QStringLiteral("chart"));
    chart_->legend()->setAlignment(Qt::AlignBottom);

    axisX = new QValueAxis(chart_);
    axisX->setObjectName(QStringLiteral("axisX"));
    axisX->setTitleText(QStringLiteral("Boules"));
    axisX->setLabelFormat(QStringLiteral("%.0f"));
    // Dynamic ticks fall on multiples of the interval counted from 0; the interval of 1 holds only
    // until the first setAxis.
    axisX->setTickAnchor(0);
    axisX->setTickInterval(1);
    axisX->setTickType(QValueAxis::TicksDynamic);
    axisY = new QValueAxis(chart_);
    axisY->setObjectName(QStringLiteral("axisY"));
    axisY->setTitleText(QStringLiteral("Cassa"));
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    axisY->setTickAnchor(0);
    axisY->setTickInterval(1);
    axisY->setTickType(QValueAxis::TicksDynamic);
    chart_->addAxis(axisX, Qt::AlignBottom);
    chart_->addAxis(axisY, Qt::AlignLeft);
}

void BalanceChartWindow::buildSeries()
{
    // Drawn first, so that the balance line lies over its band.
    bandHigh = line(chart_, "bandHigh", QString(), kBandColour, Qt::SolidLine);
    bandLow = line(chart_, "bandLow", QString(), kBandColour, Qt::SolidLine);
    // The area is filled between the two line series; only the area is added to the chart, not the
    // lines that bound it.
    seriesBand = new QAreaSeries(bandHigh, bandLow);
    seriesBand->setObjectName(QStringLiteral("seriesBand"));
    seriesBand->setName(QStringLiteral("Min e max"));
    seriesBand->setColor(kBandColour);
    seriesBand->setBorderColor(kBandColour);
    seriesCassa = line(chart_, "seriesCassa", QStringLiteral("Cassa"), kCassaColour, Qt::SolidLine);
    seriesStopWin = line(chart_, "seriesStopWin", QStringLiteral("Stop win"), kStopWinColour, Qt::DashLine);
    seriesStopLoss = line(chart_, "seriesStopLoss", QStringLiteral("Stop loss"), kStopLossColour, Qt::DashLine);
    seriesMax = mark(chart_, "seriesMax", QStringLiteral("Max Cassa"), kHighestColour);
    seriesMin = mark(chart_, "seriesMin", QStringLiteral("Max scoperto"), kLowestColour);
    highestLabel_ = std::make_unique<MarkLabel>(chart_, kHighestColour);
    lowestLabel_ = std::make_unique<MarkLabel>(chart_, kLowestColour);
    // Series added later are drawn over earlier ones, so the marks lie over the lines.
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{seriesBand, seriesCassa, seriesStopWin,
                                                                           seriesStopLoss, seriesMax, seriesMin}) {
        chart_->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }
}

void BalanceChartWindow::buildChartView()
{
    chartView = new QChartView(chart_, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setAccessibleName(QStringLiteral("Grafico della cassa"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(760, 460);
    // Tracking on the viewport delivers MouseMove with no button held, so that eventFilter can
    // show tooltips.
    chartView->setMouseTracking(true);
    chartView->viewport()->setMouseTracking(true);
    chartView->viewport()->installEventFilter(this);
    // The labels follow the plot whenever it is resized or relaid.
    connect(chart_, &QChart::plotAreaChanged, this, [this] { placeLabels(); });
}

QHBoxLayout* BalanceChartWindow::buildButtons()
{
    saveImageButton = new QPushButton(QStringLiteral("Salva immagine"), this);
    saveImageButton->setObjectName(QStringLiteral("cmdSalvaImmagine"));
    connect(saveImageButton, &QPushButton::clicked, this, &BalanceChartWindow::saveImage);
    exportCsvButton = new QPushButton(QStringLiteral("Esporta CSV"), this);
    exportCsvButton->setObjectName(QStringLiteral("cmdEsportaCsv"));
    connect(exportCsvButton, &QPushButton::clicked, this, &BalanceChartWindow::exportCsv);
    saveReportButton = new QPushButton(QStringLiteral("Salva rapporto PDF..."), this);
    saveReportButton->setObjectName(QStringLiteral("cmdSalvaPdf"));
    connect(saveReportButton, &QPushButton::clicked, this, &BalanceChartWindow::saveReport);
    closeButton = new QPushButton(QStringLiteral("Chiudi"), this);
    closeButton->setObjectName(QStringLiteral("cmdChiudi"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveImageButton);
    buttons->addWidget(exportCsvButton);
    buttons->addWidget(saveReportButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    return buttons;
}

// A change in the trace's generation, its spin count or either stop makes redrawIfChanged redraw.
BalanceChartWindow::Drawn BalanceChartWindow::current() const
{
    const BalanceTrace& shown = trace();
    return {shown.generation(), shown.spins(), stopWin(), stopLoss()};
}

void BalanceChartWindow::redrawIfChanged()
{
    if (current() != drawn_) redraw();
}

void BalanceChartWindow::redraw()
{
    const BalanceTrace& trace = this->trace();
    // Each bucket's band spans its spins; with one spin a bucket there is no band to show.
    const bool band = trace.width() > 1;

    QList<QPointF> cassa;
    QList<QPointF> high;
    QList<QPointF> low;
    cassa.reserve(static_cast<qsizetype>(trace.size()) + 1);
    cassa.append(QPointF(0, 0));  // every game starts from a balance of 0
    if (band) {
        high.reserve(2 * static_cast<qsizetype>(trace.size()));
        low.reserve(2 * static_cast<qsizetype>(trace.size()));
    }
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TraceBucket& bucket = trace[i];
        const auto first = static_cast<double>(trace.firstSpin(i));
        const auto last = static_cast<double>(trace.lastSpin(i));
        // Each bucket gives one balance point, at its last spin: with width 10, bucket 0 spans
        // spins 1 to 10 and gives (10, last).
        cassa.append(QPointF(last, static_cast<double>(bucket.last)));
        if (band) {
            // The band is a flat step across the bucket: for spins 11 to 20 with a highest of 40,
            // the points are (11, 40) and (20, 40).
            high.append({QPointF(first, static_cast<double>(bucket.highest)),
                         QPointF(last, static_cast<double>(bucket.highest))});
            low.append({QPointF(first, static_cast<double>(bucket.lowest)),
                        QPointF(last, static_cast<double>(bucket.lowest))});
        }
    }
    seriesCassa->replace(cassa);
    // Without a band these lists are empty, which clears any band left by an earlier drawing.
    bandHigh->replace(high);
    bandLow->replace(low);
    for (QLegendMarker* marker : chart_->legend()->markers(seriesBand)) marker->setVisible(band);

    // At least 1, so that the x axis keeps a span even before any spin.
    const auto spins = static_cast<double>(std::max<std::int64_t>(trace.spins(), 1));
    const auto stopWin = static_cast<double>(this->stopWin());
    // The stop loss is drawn as a negative balance.
    const double stopLoss = -static_cast<double>(this->stopLoss());
    seriesStopWin->replace(QList<QPointF>{QPointF(0, stopWin), QPointF(spins, stopWin)});
    seriesStopLoss->replace(QList<QPointF>{QPointF(0, stopLoss), QPointF(spins, stopLoss)});

    const bool played = trace.spins() > 0;
    place(seriesMax, played, trace.highestSpin(), trace.highest());
    place(seriesMin, played, trace.lowestSpin(), trace.lowest());
    highestLabel_->set(played ? QString::number(trace.highest()) : QString());
    lowestLabel_->set(played ? QString::number(trace.lowest()) : QString());

    setAxis(axisX, 0, spins, 8);
    // The stops are included, so that both stop lines always lie inside the axis.
    const double top = std::max(static_cast<double>(trace.highest()), stopWin);
    const double bottom = std::min(static_cast<double>(trace.lowest()), stopLoss);
    // Room above and below for the marks' labels, as the plot's height gives it.
    const double span = top - bottom;
    // A plot of 100 px or less, as before the first layout, is taken to be 400 px high.
    const double height = chart_->plotArea().height() > 100 ? chart_->plotArea().height() : 400;
    const double share = std::min(0.4, labelRoom() / height);
    // share is the part of the plot's height a label needs; margin m solves m / (span + 2m) =
    // share. With span 1000, room 40 and height 400: share 0.1, and m = 1000 * 0.1 / 0.8 = 125,
    // which beats 6% (60). The cap of 0.4 keeps 1 - 2*share at 0.2 or more, and the floor of 1
    // gives a flat trace a range.
    const double margin = std::max({span * 0.06, span * share / (1 - 2 * share), 1.0});
    setAxis(axisY, bottom - margin, top + margin, 8);
    // Kept so that placeLabels can tell when the plot has shrunk below the height this margin was
    // worked out for.
    roomFor_ = height;

    drawn_ = current();
    ++redraws_;
    placeLabels();
}

double BalanceChartWindow::labelRoom() const
{
    // The label's height, half the mark, the gap and 2 px to spare.
    return highestLabel_->size().height() + kMarkSize / 2.0 + kLabelGap + 2;
}

void BalanceChartWindow::placeLabels()
{
    const QRectF plot = chart_->plotArea();
    // A plot grown shorter than the room was worked out for gets it again.
    if (plot.height() > 100 && plot.height() < roomFor_ - 1 && !replacing_) {
        replacing_ = true;
        redraw();
        replacing_ = false;
        return;
    }
    const BalanceTrace& shown = trace();
    // With no spins both labels are already hidden by redraw.
    if (shown.spins() == 0) return;
    const auto at = [&](std::int64_t spin, std::int64_t cassa) {
        // Mapped through seriesCassa, so the point uses the axes that series is attached to.
        return chart_->mapToPosition(QPointF(static_cast<double>(spin), static_cast<double>(cassa)), seriesCassa);
    };
    highestLabel_->placeAt(at(shown.highestSpin(), shown.highest()), true, plot);
    lowestLabel_->placeAt(at(shown.lowestSpin(), shown.lowest()), false, plot);
}

QString BalanceChartWindow::markText(bool highest) const { return (highest ? highestLabel_ : lowestLabel_)->value(); }

QRectF BalanceChartWindow::markRect(bool highest) const { return (highest ? highestLabel_ : lowestLabel_)->rect(); }

QString BalanceChartWindow::tipAt(QPointF position) const
{
    if (!chart_->plotArea().contains(position)) return {};
    const BalanceTrace& shown = trace();
    // The pointer is rounded to the nearest whole spin.
    const std::int64_t spin = std::llround(chart_->mapToValue(position, seriesCassa).x());
    if (spin < 0 || spin > shown.spins()) return {};
    if (spin == 0) return QStringLiteral("Boule 0: cassa 0");
    // Spin 25 with width 10 gives (25 - 1) / 10 = 2, the bucket of spins 21 to 30.
    const auto i = static_cast<std::size_t>((spin - 1) / shown.width());
    if (i >= shown.size()) return {};
    const TraceBucket& b = shown[i];
    if (shown.width() == 1) return QStringLiteral("Boule %1: cassa %2").arg(spin).arg(b.last);
    return QStringLiteral("Boules da %1 a %2: cassa da %3 a %4, alla fine %5")
        .arg(shown.firstSpin(i))
        .arg(shown.lastSpin(i))
        .arg(b.lowest)
        .arg(b.highest)
        .arg(b.last);
}

bool BalanceChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == chartView->viewport() && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Viewport to scene to chart coordinates, because plotArea and mapToValue both work in the
        // chart's own coordinates.
        const QString tip = tipAt(chart_->mapFromScene(chartView->mapToScene(move->position().toPoint())));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(move->globalPosition().toPoint(), tip, chartView->viewport());
    }
    // The event is passed on and never consumed, so the view still handles the move.
    return QWidget::eventFilter(watched, event);
}

void BalanceChartWindow::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, such as a restore after minimising; only the
    // program's own show places the window, and only once.
    if (placeBeside_ && !event->spontaneous()) {
        placeBeside_ = false;
        placeBesideOwner(this);
    }
    // The timer is stopped while the window is hidden, so any change made meanwhile is caught
    // here.
    redrawIfChanged();
    if (game_) redrawTimer->start();
    QWidget::showEvent(event);
}

void BalanceChartWindow::hideEvent(QHideEvent* event)
{
    // No polling while nothing can be seen.
    redrawTimer->stop();
    QWidget::hideEvent(event);
}

// An empty path means the choice was cancelled.
QString BalanceChartWindow::chooseTarget(FileKind kind) { return chooseFileToSave(this, kind).value_or(QString()); }

void BalanceChartWindow::saveImage()
{
    const QString path = chooseTarget(FileKind::Png);
    if (path.isEmpty()) return;
    // Redrawn first, so the grab shows the trace as it stands now.
    redraw();
    savePicture(this, chartView->grab(), path);
}

void BalanceChartWindow::exportCsv()
{
    const QString path = chooseTarget(FileKind::Csv);
    if (path.isEmpty()) return;
    saveCsv(this, path, [this](const ReportWriter& write) {
        // The header, a CRLF line end, then one line for each row of the trace.
        std::string content(kTraceHeader);
        content += "\r\n";
        content += traceLines(trace());
        write(content);
    });
}

AnalysisReport BalanceChartWindow::report() const
{
    AnalysisReport report;
    report.title = windowTitle();
    if (game_)
        report.settings = ruleRows(game_->engine().settings());
    else if (!finished_->settings.isEmpty())
        report.settings = finished_->settings;
    else
        report.settings = ruleRows(finished_->rules).mid(0, 2);  // the stops, which its chart shows
    const BalanceTrace& shown = trace();
    if (finished_ && !finished_->caption.isEmpty())
        report.figures.append({QStringLiteral("Partita"), finished_->caption});
    report.figures.append({QStringLiteral("Boules"), QString::number(shown.spins())});
    if (!shown.empty()) {
        // The final balance is the last bucket's last value.
        report.figures.append({QStringLiteral("Cassa"), QString::number(shown[shown.size() - 1].last)});
        report.figures.append({QStringLiteral("Max Cassa"),
                               QStringLiteral("%1 (boule %2)").arg(shown.highest()).arg(shown.highestSpin())});
        report.figures.append({QStringLiteral("Max scoperto"),
                               QStringLiteral("%1 (boule %2)").arg(shown.lowest()).arg(shown.lowestSpin())});
    }
    // The view itself is handed over, for saveReportPdf to render.
    report.charts.append(chartView);
    return report;
}

void BalanceChartWindow::saveReport()
{
    // The chart as it stands now, not as the last tick left it.
    if (current() != drawn_) redraw();
    saveReportPdf(this, report());
}

}  // namespace quintaro::ui
