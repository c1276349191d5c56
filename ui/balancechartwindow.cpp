// SPDX-License-Identifier: GPL-3.0-or-later
#include "balancechartwindow.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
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
#include "messages.h"
#include "paths.h"
#include "savestep.h"
#include "windowmemory.h"

namespace quintaro::ui {

namespace {
const QColor kCassaColour(0, 0, 160);
const QColor kBandColour(120, 150, 230, 110);
const QColor kStopWinColour(0, 128, 0);
const QColor kStopLossColour(255, 0, 0);

// A round whole-number step giving about `ticks` steps over span.
double tickStep(double span, int ticks)
{
    const double rough = span / ticks;
    return static_cast<double>(analysis::roundStep([rough](std::int64_t step) { return static_cast<double>(step) >= rough; }));
}

void setAxis(QValueAxis* axis, double low, double high, int ticks)
{
    const double step = tickStep(high - low, ticks);
    // The axis lays its ticks out at every change: with the wider of the two
    // steps in force while the range changes, no state between has more ticks
    // than the old or the new one.
    axis->setTickInterval(std::max(step, axis->tickInterval()));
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
    series->setMarkerSize(10);
    series->setPointLabelsVisible(true);
    series->setPointLabelsClipping(false);
    return series;
}

// The one point of a mark, labelled with its balance.
void place(QScatterSeries* series, bool shown, std::int64_t spin, std::int64_t cassa)
{
    if (!shown) {
        series->clear();
        return;
    }
    series->replace(QList<QPointF>{QPointF(static_cast<double>(spin), static_cast<double>(cassa))});
    series->setPointLabelsFormat(QString::number(cassa));
}
}  // namespace

BalanceChartWindow::BalanceChartWindow(const GameController& game, QWidget* parent)
    : QWidget(parent, Qt::Window), game_(&game)
{
    setWindowTitle(QStringLiteral("Grafico della cassa"));
    build();
}

BalanceChartWindow::BalanceChartWindow(std::unique_ptr<const FinishedGame> game, QWidget* parent)
    : QWidget(parent, Qt::Window), finished_(std::move(game))
{
    setWindowTitle(finished_->title);
    build();
}

const BalanceTrace& BalanceChartWindow::trace() const { return game_ ? game_->trace() : finished_->trace; }

std::int32_t BalanceChartWindow::stopWin() const { return game_ ? game_->engine().stopWin : finished_->stopWin; }

std::int32_t BalanceChartWindow::stopLoss() const { return game_ ? game_->engine().stopLoss : finished_->stopLoss; }

void BalanceChartWindow::build()
{
    setObjectName(QStringLiteral("frmGrafico"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Never what keeps the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    chart_ = new QChart;
    chart_->setObjectName(QStringLiteral("chart"));
    chart_->legend()->setAlignment(Qt::AlignBottom);

    axisX = new QValueAxis(chart_);
    axisX->setObjectName(QStringLiteral("axisX"));
    axisX->setTitleText(QStringLiteral("Boules"));
    axisX->setLabelFormat(QStringLiteral("%.0f"));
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

    // Drawn first, so that the balance line lies over its band.
    bandHigh = line(chart_, "bandHigh", QString(), kBandColour, Qt::SolidLine);
    bandLow = line(chart_, "bandLow", QString(), kBandColour, Qt::SolidLine);
    seriesBand = new QAreaSeries(bandHigh, bandLow);
    seriesBand->setObjectName(QStringLiteral("seriesBand"));
    seriesBand->setName(QStringLiteral("Min e max"));
    seriesBand->setColor(kBandColour);
    seriesBand->setBorderColor(kBandColour);
    seriesCassa = line(chart_, "seriesCassa", QStringLiteral("Cassa"), kCassaColour, Qt::SolidLine);
    seriesStopWin = line(chart_, "seriesStopWin", QStringLiteral("Stop win"), kStopWinColour, Qt::DashLine);
    seriesStopLoss = line(chart_, "seriesStopLoss", QStringLiteral("Stop loss"), kStopLossColour, Qt::DashLine);
    seriesMax = mark(chart_, "seriesMax", QStringLiteral("Max Cassa"), kStopWinColour);
    seriesMin = mark(chart_, "seriesMin", QStringLiteral("Max scoperto"), kStopLossColour);
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{
             seriesBand, seriesCassa, seriesStopWin, seriesStopLoss, seriesMax, seriesMin}) {
        chart_->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }

    chartView = new QChartView(chart_, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setAccessibleName(QStringLiteral("Grafico della cassa"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(760, 460);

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
    redrawTimer->setInterval(kRedrawInterval);
    connect(redrawTimer, &QTimer::timeout, this, &BalanceChartWindow::redrawIfChanged);

    redraw();
    adjustSize();
    WindowMemory::keepGeometry(this, finished_ ? QStringLiteral("partita") : QStringLiteral("grafico"), size());
}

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
        cassa.append(QPointF(last, static_cast<double>(bucket.last)));
        if (band) {
            high.append({QPointF(first, static_cast<double>(bucket.highest)),
                         QPointF(last, static_cast<double>(bucket.highest))});
            low.append({QPointF(first, static_cast<double>(bucket.lowest)),
                        QPointF(last, static_cast<double>(bucket.lowest))});
        }
    }
    seriesCassa->replace(cassa);
    bandHigh->replace(high);
    bandLow->replace(low);
    for (QLegendMarker* marker : chart_->legend()->markers(seriesBand)) marker->setVisible(band);

    const auto spins = static_cast<double>(std::max<std::int64_t>(trace.spins(), 1));
    const auto stopWin = static_cast<double>(this->stopWin());
    const double stopLoss = -static_cast<double>(this->stopLoss());
    seriesStopWin->replace(QList<QPointF>{QPointF(0, stopWin), QPointF(spins, stopWin)});
    seriesStopLoss->replace(QList<QPointF>{QPointF(0, stopLoss), QPointF(spins, stopLoss)});

    const bool played = trace.spins() > 0;
    place(seriesMax, played, trace.highestSpin(), trace.highest());
    place(seriesMin, played, trace.lowestSpin(), trace.lowest());

    setAxis(axisX, 0, spins, 8);
    const double top = std::max(static_cast<double>(trace.highest()), stopWin);
    const double bottom = std::min(static_cast<double>(trace.lowest()), stopLoss);
    // Room above and below for the marks' labels.
    const double margin = std::max((top - bottom) * 0.06, 1.0);
    setAxis(axisY, bottom - margin, top + margin, 8);

    drawn_ = current();
    ++redraws_;
}

void BalanceChartWindow::showEvent(QShowEvent* event)
{
    redrawIfChanged();
    if (game_) redrawTimer->start();
    QWidget::showEvent(event);
}

void BalanceChartWindow::hideEvent(QHideEvent* event)
{
    redrawTimer->stop();
    QWidget::hideEvent(event);
}

QString BalanceChartWindow::chooseTarget(FileKind kind)
{
    const QString folder = game_ ? QString::fromStdString(game_->lastFolder().string()) : QString();
    return chooseFileToSave(this, kind, folder).value_or(QString());
}

void BalanceChartWindow::saveImage()
{
    const QString path = chooseTarget(FileKind::Png);
    if (path.isEmpty()) return;
    redraw();
    savePicture(this, chartView->grab(), path);
}

void BalanceChartWindow::exportCsv()
{
    const QString path = chooseTarget(FileKind::Csv);
    if (path.isEmpty()) return;
    saveText(this, path, [this](const ReportWriter& write) {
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
        report.settings = {{QStringLiteral("Stop win"), QString::number(finished_->stopWin)},
                           {QStringLiteral("Stop loss"), QString::number(finished_->stopLoss)}};
    const BalanceTrace& shown = trace();
    if (finished_ && !finished_->caption.isEmpty()) report.figures.append({QStringLiteral("Partita"), finished_->caption});
    report.figures.append({QStringLiteral("Boules"), QString::number(shown.spins())});
    if (!shown.empty()) {
        report.figures.append({QStringLiteral("Cassa"), QString::number(shown[shown.size() - 1].last)});
        report.figures.append({QStringLiteral("Max Cassa"), QStringLiteral("%1 (boule %2)").arg(shown.highest()).arg(shown.highestSpin())});
        report.figures.append({QStringLiteral("Max scoperto"), QStringLiteral("%1 (boule %2)").arg(shown.lowest()).arg(shown.lowestSpin())});
    }
    report.charts.append(chartView);
    return report;
}

void BalanceChartWindow::saveReport()
{
    // The chart as it stands now, not as the last tick left it.
    if (current() != drawn_) redraw();
    const QString folder = game_ ? QString::fromStdString(game_->lastFolder().string()) : QString();
    saveReportPdf(this, report(), folder);
}

}  // namespace quintaro::ui
