// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Confronto delle impostazioni": a grid of settings played on the same games, as a heat map, a chart and a table.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

#include "analysis/comparison.h"
#include "analysis/comparisonreport.h"
#include "analysisparts.h"
#include "reportpdf.h"
#include "worker.h"

class QChartView;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace quintaro::ui {

class ColourScale;
class SimulationWindow;

// The comparison runs on worker threads; the window is not modal, so the game and the
// other windows go on meanwhile.
class ComparisonWindow : public QWidget {
    Q_OBJECT

public:
    // The fixed settings start from the game's.
    ComparisonWindow(const analysis::GameSettings& settings, QWidget* parent = nullptr);
    ~ComparisonWindow() override;

    bool running() const { return run_.running(); }
    // The last finished run, or nothing.
    const analysis::ComparisonResult* result() const { return result_.get(); }
    const std::vector<analysis::Summary>& summaries() const { return summaries_; }
    // The cell whose summary is shown, or -1.
    int selectedCell() const { return selected_; }
    QChartView* lineChart() const { return chartView; }
    // The last finished run as a report: the grid, the chosen cell's summary, the map and the chart.
    AnalysisReport report() const;

public slots:
    void start();
    void cancel();
    void selectCell(int cell);
    void openInSimulation();
    void exportCells();
    void savePicture();
    void saveReport();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Finished {
        analysis::ComparisonResult result;
        std::vector<analysis::Summary> summaries;
    };

    void buildControls();
    void buildGridBox(QHBoxLayout* top);
    void buildFixedBox(QHBoxLayout* top);
    void buildRunBox(QHBoxLayout* top);
    void buildMapColumn(QHBoxLayout* middle);
    void buildCellPanel(QHBoxLayout* middle);
    void buildButtonsRow(QVBoxLayout* rows);
    void connectControls();
    void setRunning(bool running);
    void showProgress(const analysis::Progress& progress);
    void finished(const std::shared_ptr<Finished>& done);
    void failed(const QString& message);
    void fillHeatMap();
    int fillHeatMapHeaders(const QString& measureName);
    void fillPerChipLine();
    void fillChart();
    void fillCellTable();
    // Every result shown of the last run goes, as a new one starts.
    void clearResult();
    QList<QPair<QString, QString>> cellRows() const;
    analysis::Measure measure() const;

    QComboBox* firstParameterBox = nullptr;
    QLineEdit* firstValuesField = nullptr;
    QComboBox* secondParameterBox = nullptr;
    QLineEdit* secondValuesField = nullptr;
    SettingsFields fields;  // of the games' rules
    QSpinBox* gamesBox = nullptr;
    QLineEdit* seedField = nullptr;
    RunPanel runPanel;
    QComboBox* measureBox = nullptr;
    QWidget* mapPanel = nullptr;
    QLabel* axesLabel = nullptr;
    QTableWidget* heatMap = nullptr;
    ColourScale* scale = nullptr;
    QLabel* referenceLabel = nullptr;
    QLabel* perChipLabel = nullptr;
    QChartView* chartView = nullptr;
    QTableWidget* cellTable = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* pictureButton = nullptr;
    QPushButton* reportButton = nullptr;

    Worker run_;
    std::uint64_t requested_ = 0;
    std::shared_ptr<const analysis::ComparisonResult> result_;
    std::vector<analysis::Summary> summaries_;
    int selected_ = -1;
    QPointer<SimulationWindow> simulation_;
};

}  // namespace quintaro::ui
