// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Simulazione di molte partite": the risk analysis in a window of its own.

#include <QWidget>

#include <memory>
#include <thread>

#include "analysis/simulation.h"
#include "analysis/summary.h"

class QChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace quintaro::ui {

class SimulationCharts;

// Many games of the method on worker threads, with the summary as a table and two charts. The window is not modal: the
// game goes on behind it.
class SimulationWindow : public QWidget {
    Q_OBJECT

public:
    // The fields start from the game's settings and risk option.
    SimulationWindow(const analysis::GameSettings& settings, QWidget* parent = nullptr);
    ~SimulationWindow() override;

    // The games and the seed of the next run, as a comparison's cell played them.
    void setGames(int games, std::uint64_t seed);

    bool running() const { return worker_.joinable(); }
    // The last finished run, or nothing.
    const analysis::SimulationResult* result() const { return result_.get(); }
    const analysis::Summary& summary() const { return summary_; }
    QChart* histogramChart() const;
    QChart* survivalChart() const;

public slots:
    void start();
    void cancel();
    void browseSpinFile();
    void exportGames();
    void saveCharts();
    // At a print size, whatever the window's.
    void savePrintCharts();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void showProgress(const analysis::Progress& progress);
    void finished(std::shared_ptr<analysis::SimulationResult> result);
    void failed(const QString& message);
    void setRunning(bool running);
    void fillTable();
    void fillCharts();
    void stopWorker();
    void saveChartsAt(QSize size);

    QSpinBox* gamesBox = nullptr;
    QSpinBox* spinLimitBox = nullptr;
    QSpinBox* stopWinBox = nullptr;
    QSpinBox* stopLossBox = nullptr;
    QSpinBox* stakeCapBox = nullptr;
    QComboBox* riskBox = nullptr;
    QLineEdit* seedField = nullptr;
    QRadioButton* generatorOption = nullptr;
    QRadioButton* fileOption = nullptr;
    QLineEdit* spinFileField = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    QTableWidget* resultsTable = nullptr;
    SimulationCharts* charts = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* saveChartsButton = nullptr;
    QPushButton* savePrintButton = nullptr;

    std::jthread worker_;
    std::uint64_t run_ = 0;  // progress of an older run is ignored
    std::uint64_t requested_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::shared_ptr<analysis::SimulationResult> result_;
    analysis::Summary summary_;
};

}  // namespace quintaro::ui
