#pragma once

#include <QWidget>

#include <memory>
#include <thread>

#include "analysis/simulation.h"
#include "analysis/summary.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

// "Simulazione di molte partite": many games of the method on worker threads,
// with the summary as a table and two charts. The window is not modal: the
// game goes on behind it.
class TfrmSimulazione : public QWidget {
    Q_OBJECT

public:
    // The fields start from the game's settings and risk option.
    TfrmSimulazione(const quintaro::analysis::GameSettings& settings, QWidget* parent = nullptr);
    ~TfrmSimulazione() override;

    bool running() const { return worker_.joinable(); }
    // The last finished run, or nothing.
    const quintaro::analysis::SimulationResult* result() const { return result_.get(); }
    const quintaro::analysis::Summary& summary() const { return summary_; }
    QChart* histogramChart() const;
    QChart* survivalChart() const;

public slots:
    void cmdAvviaClick();
    void cmdAnnullaClick();
    void cmdSfogliaClick();
    void cmdEsportaClick();
    void cmdSalvaGraficiClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void showProgress(const quintaro::analysis::Progress& progress);
    void finished(std::shared_ptr<quintaro::analysis::SimulationResult> result);
    void failed(const QString& message);
    void setRunning(bool running);
    void fillTable();
    void fillCharts();
    void stopWorker();

    QSpinBox* txtPartite = nullptr;
    QSpinBox* txtLimite = nullptr;
    QSpinBox* txtStopWin = nullptr;
    QSpinBox* txtStopLoss = nullptr;
    QSpinBox* txtMaxPuntata = nullptr;
    QComboBox* cbRischio = nullptr;
    QLineEdit* txtSeme = nullptr;
    QRadioButton* rbGeneratore = nullptr;
    QRadioButton* rbFile = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* cmdSfoglia = nullptr;
    QPushButton* cmdAvvia = nullptr;
    QPushButton* cmdAnnulla = nullptr;
    QProgressBar* pbAvanzamento = nullptr;
    QLabel* lblAvanzamento = nullptr;
    QTableWidget* tblRisultati = nullptr;
    QWidget* pnlGrafici = nullptr;
    QChartView* chvIstogramma = nullptr;
    QChartView* chvSopravvivenza = nullptr;
    QPushButton* cmdEsporta = nullptr;
    QPushButton* cmdSalvaGrafici = nullptr;

    std::jthread worker_;
    std::uint64_t run_ = 0;  // progress of an older run is ignored
    std::uint64_t requested_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::shared_ptr<quintaro::analysis::SimulationResult> result_;
    quintaro::analysis::Summary summary_;
};
