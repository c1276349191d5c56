// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Grafico della cassa": the balance of the game against its spins, following the game while open.

#include <QWidget>

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/attack.h"
#include "engine/trace.h"
#include "reportpdf.h"

class QAreaSeries;
class QChart;
class QChartView;
class QHBoxLayout;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace quintaro {
class GameController;
}

namespace quintaro::ui {

enum class FileKind;

// A game played apart from the main one (a game of the risk analysis), shown as it ended.
struct FinishedGame {
    BalanceTrace trace;
    RuleSettings rules;                           // its stops draw the chart's lines
    QString title;                                // of the window
    QString caption;                              // above the chart: the game's outcome and figures
    QList<std::pair<QString, QString>> settings;  // what was run, for its report
};

// It reads the controller's trace on a timer and redraws only when the game
// moved, so automatic play at any speed costs it at most one redraw a tick.
// A finished game is drawn once and never touches the main game.
class BalanceChartWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRedrawInterval = 33;  // ms: about 30 redraws a second at most

    explicit BalanceChartWindow(const GameController& game, QWidget* parent = nullptr);
    explicit BalanceChartWindow(std::unique_ptr<const FinishedGame> game, QWidget* parent = nullptr);
    ~BalanceChartWindow() override;

    // Times the chart was drawn from the trace.
    int redraws() const { return redraws_; }
    QChart* chart() const { return chart_; }
    // The game's settings, its figures and the chart as a report.
    AnalysisReport report() const;

    // Draws the trace now, changed or not.
    void redraw();

    // The value written by the highest (or the lowest) mark, and where, in chart coordinates.
    QString markText(bool highest) const;
    QRectF markRect(bool highest) const;
    // What the tooltip says at a point of the chart: the spin and its balance, or nothing off the plot.
    QString tipAt(QPointF position) const;

public slots:
    // The timer's tick: redraws when the game changed since the last drawing.
    void redrawIfChanged();
    void saveImage();
    void exportCsv();
    void saveReport();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the last drawing showed; any difference means the chart is stale.
    struct Drawn {
        std::uint64_t generation = 0;
        std::int64_t spins = -1;
        std::int32_t stopWin = 0;
        std::int32_t stopLoss = 0;
        bool operator==(const Drawn&) const = default;
    };
    Drawn current() const;
    void build();
    void buildAxes();
    void buildSeries();
    void buildChartView();
    QHBoxLayout* buildButtons();
    const BalanceTrace& trace() const;
    std::int32_t stopWin() const;
    std::int32_t stopLoss() const;
    void placeLabels();
    double labelRoom() const;

    class MarkLabel;
    std::unique_ptr<MarkLabel> highestLabel_;
    std::unique_ptr<MarkLabel> lowestLabel_;
    double roomFor_ = 0;  // the plot's height the axis's room was worked out for
    bool replacing_ = false;
    bool placeBeside_ = false;
    // A file of kind to write, asked for and confirmed; empty when the user gives up.
    QString chooseTarget(FileKind kind);

    const GameController* game_ = nullptr;          // the main game, followed live
    std::unique_ptr<const FinishedGame> finished_;  // or a game apart
    Drawn drawn_;
    int redraws_ = 0;

    QChart* chart_ = nullptr;
    QChartView* chartView = nullptr;
    QLabel* captionLabel = nullptr;
    QValueAxis* axisX = nullptr;
    QValueAxis* axisY = nullptr;
    QLineSeries* seriesCassa = nullptr;
    QLineSeries* bandHigh = nullptr;
    QLineSeries* bandLow = nullptr;
    QAreaSeries* seriesBand = nullptr;
    QLineSeries* seriesStopWin = nullptr;
    QLineSeries* seriesStopLoss = nullptr;
    QScatterSeries* seriesMax = nullptr;
    QScatterSeries* seriesMin = nullptr;
    QPushButton* saveImageButton = nullptr;
    QPushButton* exportCsvButton = nullptr;
    QPushButton* saveReportButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTimer* redrawTimer = nullptr;
};

}  // namespace quintaro::ui
