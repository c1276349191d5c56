// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two charts of the risk analysis: the final balance's histogram and the share of games still running.

#include <QPixmap>
#include <QWidget>

#include <vector>

#include "analysis/simulation.h"
#include "analysis/summary.h"

class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QLogValueAxis;
class QStackedBarSeries;
class QValueAxis;

namespace quintaro::ui {

// The charts keep their series and axes for life and only refill them, so that
// a running analysis can redraw them a few times a second without flicker.
class SimulationCharts : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t kSurvivalPoints = 400;
    // A zero count stands below the count axis: a logarithm has no place for it.
    static constexpr double kNoGames = 1e-3;

    explicit SimulationCharts(QWidget* parent = nullptr);

    using QWidget::show;
    // Both charts from these figures alone; with no games, empty charts that say so.
    void fill(const analysis::Totals& totals, const analysis::Summary& summary);

    QChart* histogramChart() const;
    QChart* survivalChart() const;

    // Both charts as one picture: as shown, or laid out afresh at size.
    QPixmap picture(QSize size = QSize());

    // What the tooltips say over a bar (a bin's games of one outcome) and over the curve.
    QString barText(int bin, int outcome) const;
    QString curveText(double spins) const;

private:
    QChart* buildHistogram();
    QChart* buildSurvival();
    void draw(const std::vector<analysis::HistogramBin>& bins, const std::vector<analysis::SurvivalPoint>& curve);
    void drawHistogram();
    void drawSurvival();
    void placeEmptyTexts();

    std::vector<analysis::HistogramBin> bins_;
    std::vector<analysis::SurvivalPoint> curve_;

    QChartView* histogramView = nullptr;
    QChartView* survivalView = nullptr;
    QStackedBarSeries* bars = nullptr;
    QBarSet* outcomeSets[analysis::kOutcomes] = {};
    QCategoryAxis* cassaAxis = nullptr;
    QLogValueAxis* gamesAxis = nullptr;
    QLineSeries* runningLine = nullptr;
    QValueAxis* spinsAxis = nullptr;
    QValueAxis* shareAxis = nullptr;
    QGraphicsSimpleTextItem* noHistogram = nullptr;
    QGraphicsSimpleTextItem* noSurvival = nullptr;
};

}  // namespace quintaro::ui
