// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Simulazione di molte partite": the risk analysis in a window of its own.

#include <QWidget>

#include <functional>
#include <memory>
#include <thread>

#include "analysis/simulation.h"
#include "analysis/summary.h"
#include "analysisparts.h"
#include "reportpdf.h"
#include "worker.h"

class QChart;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace quintaro::ui {

class SimulationCharts;
struct FinishedGame;

// Many games of the method on worker threads, with the summary as a table and two charts. The window is not modal: the
// game goes on behind it.
class SimulationWindow : public QWidget {
    Q_OBJECT

public:
    // The fields start from the game's settings and risk option.
    SimulationWindow(const analysis::GameSettings& settings, QWidget* parent = nullptr);
    ~SimulationWindow() override;

    // The games cap of the window: beyond it a run would take days.
    static constexpr std::uint64_t kMaxGames = 1'000'000'000;
    // The games and the seed of the next run, as a comparison's cell played them.
    void setGames(int games, std::uint64_t seed);

    // A run, an export or a replay is going.
    bool running() const { return worker_.running(); }
    // The last finished run, or nothing.
    const analysis::SimulationResult* result() const { return result_.get(); }
    // What the table and the charts show: the last run, or the games of the run going so far.
    const analysis::Summary& summary() const { return summary_; }
    const analysis::Totals* totals() const { return totals_.get(); }
    QChart* histogramChart() const;
    QChart* survivalChart() const;
    // The last finished run as a report: its settings, its summary and both charts.
    AnalysisReport report() const;

public slots:
    void start();
    void cancel();
    void browseSpinFile();
    void exportGames();
    void saveCharts();
    // At a print size, whatever the window's.
    void savePrintCharts();
    void saveReport();
    // Opens game (numbered from 0) of the last run in a chart window of its own.
    void openGame(std::uint64_t game);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildParametersBox(QHBoxLayout* top);
    void buildSourceBox(QHBoxLayout* top);
    void buildResultArea(QVBoxLayout* rows);
    void buildButtonsRow(QVBoxLayout* rows);
    void connectControls();
    void showProgress(const analysis::Progress& progress);
    void showLive(std::shared_ptr<const analysis::Totals> totals, const analysis::Summary& summary);
    void finished(std::shared_ptr<analysis::SimulationResult> result, const analysis::Summary& summary);
    void exported(bool whole, std::uint64_t games);
    void showReplayProgress(std::uint64_t game, const analysis::ReplayProgress& progress);
    // A replay ended: the game in a chart window of its own, or nothing when it was cancelled.
    void replayed(std::uint64_t game, const std::optional<analysis::GameRecord>& played,
                  const std::shared_ptr<FinishedGame>& shown);
    void failed(const QString& message);
    void fillStandouts();
    // The run's games as they were played: a stopped run's, only those it kept.
    analysis::SimulationRequest replayRequest() const;
    void setRunning(bool running);
    void fillTable();
    void fillCharts();
    void saveChartsAt(QSize size);
    // Runs work on the worker thread; what it throws comes back as failed().
    void launch(std::function<void(const std::stop_token&, const Worker::Post&)> work);
    analysis::ProgressCallback progressTo(const Worker::Post& post);

    QSpinBox* gamesBox = nullptr;
    SettingsFields fields;  // of the games' rules
    QLineEdit* seedField = nullptr;
    QRadioButton* generatorOption = nullptr;
    QRadioButton* fileOption = nullptr;
    QLineEdit* spinFileField = nullptr;
    QPushButton* browseButton = nullptr;
    RunPanel runPanel;
    QTableWidget* resultsTable = nullptr;
    SimulationCharts* charts = nullptr;
    QComboBox* standoutBox = nullptr;
    QPushButton* openStandoutButton = nullptr;
    QSpinBox* gameNumberBox = nullptr;
    QPushButton* openNumberButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* saveChartsButton = nullptr;
    QPushButton* savePrintButton = nullptr;
    QPushButton* saveReportButton = nullptr;

    Worker worker_{this};  // what an older run posts is dropped
    std::uint64_t requested_ = 0;
    bool exporting_ = false;
    analysis::SimulationRequest request_;  // of the run going or shown
    std::shared_ptr<analysis::SimulationResult> result_;
    std::shared_ptr<const analysis::Totals> totals_;
    analysis::Summary summary_;
    analysis::Summary resultSummary_;  // of result_, made on the worker with it
};

}  // namespace quintaro::ui
