// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Sessioni e capitale": sessions of games against a list of bankrolls, the risk of ruin against
// the bankroll, how long a session lasts, one session's money, and the table of figures.

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/bankroll.h"
#include "analysis/recordsessions.h"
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
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace quintaro::ui {

// The sessions run on worker threads; the window is not modal, so the game goes on meanwhile.
class BankrollWindow : public QWidget {
    Q_OBJECT

public:
    // More session records than this are not kept for the CSV: the tool writes them as it goes.
    static constexpr std::uint64_t kMaxKeptRecords = 2'000'000;

    explicit BankrollWindow(const analysis::GameSettings& settings, QWidget* parent = nullptr);
    ~BankrollWindow() override;

    // A run of sessions is going.
    bool running() const { return run_.running() && !replaying_; }
    // The session chosen is being played again on the worker, to be drawn.
    bool replaying() const { return replaying_; }
    // The last finished run, or nothing; on a recorded list of spins, its sessions as a run.
    const analysis::BankrollResult* result() const { return result_.get(); }
    // The last finished run on a recorded list of spins, or nothing.
    const analysis::RecordSessionsResult* recordResult() const { return record_.get(); }
    // "Permanenza registrata" is chosen rather than "Generatore".
    bool recordChosen() const;
    const std::vector<analysis::BankrollSummary>& summaries() const { return summaries_; }
    // The bankroll, by its place, whose sessions the charts show, and the session drawn (from 0).
    int selectedBankroll() const { return selected_; }
    const analysis::SessionTrace& shownSession() const { return trace_; }
    QChartView* riskChart() const { return riskView; }
    QChartView* gamesChart() const { return gamesView; }
    QChartView* sessionChart() const { return sessionView; }
    // What "Salva rapporto PDF..." writes: the run's settings, the figures and the charts shown.
    AnalysisReport report() const;

public slots:
    void start();
    void cancel();
    void selectBankroll(int place);
    void showSession(int number);  // from 1
    void showDeepestSession();
    void exportSessions();
    void savePicture();
    void saveReport();
    void chooseRecord();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Finished {
        analysis::BankrollResult result;
        std::vector<analysis::BankrollSummary> summaries;
        std::shared_ptr<const analysis::RecordSessionsResult> record;  // on a record only
    };

    void buildControls();
    void buildSessionGroup(QHBoxLayout* top);
    void buildRulesGroup(QHBoxLayout* top);
    void buildRunBox(QHBoxLayout* top);
    void buildSourceRows(QVBoxLayout* runBox);
    void buildChartsPanel(QVBoxLayout* rows);
    void buildResultArea(QVBoxLayout* rows);
    void buildButtonsRow(QVBoxLayout* rows);
    void connectControls();
    void setRunning(bool running);
    void showSource();
    void startRecord(const analysis::BankrollRequest& request);
    void clearForRun(const analysis::BankrollRequest& request, std::uint64_t requested, const QString& opening);
    void showRecordProgress(const analysis::Progress& progress);
    void showProgress(const analysis::Progress& progress);
    void showLive(const std::vector<analysis::BankrollSummary>& summaries);
    void finished(const std::shared_ptr<Finished>& done);
    void failed(const QString& message);
    void fillFigures();
    void fillRiskChart();
    void fillGamesChart();
    void fillSessionChart();
    void startReplay(int number);
    void showReplayProgress(int number, const analysis::Progress& progress);
    void replayed(int number, const std::optional<analysis::SessionTrace>& trace);

    QLineEdit* bankrollsField = nullptr;
    QSpinBox* targetBox = nullptr;
    QSpinBox* maxGamesBox = nullptr;
    QSpinBox* sessionsBox = nullptr;
    QLineEdit* seedField = nullptr;
    QComboBox* sourceBox = nullptr;
    QLineEdit* recordField = nullptr;
    QPushButton* recordButton = nullptr;
    QSpinBox* randomBox = nullptr;
    SettingsFields fields;  // of the games' rules
    RunPanel runPanel;
    QWidget* chartsPanel = nullptr;
    QChartView* riskView = nullptr;
    QTabWidget* tabs = nullptr;
    QChartView* gamesView = nullptr;
    QChartView* sessionView = nullptr;
    QComboBox* bankrollBox = nullptr;
    QSpinBox* sessionBox = nullptr;
    QPushButton* deepestButton = nullptr;
    QLabel* sessionLabel = nullptr;
    QLabel* riskLabel = nullptr;
    QTableWidget* figuresTable = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* pictureButton = nullptr;
    QPushButton* reportButton = nullptr;

    Worker run_;
    std::uint64_t requested_ = 0;
    analysis::BankrollRequest request_;  // of the run shown, live or finished
    std::shared_ptr<const analysis::BankrollResult> result_;
    std::vector<analysis::BankrollSummary> summaries_;
    std::shared_ptr<const analysis::RecordSessionsResult> record_;
    int selected_ = -1;
    analysis::SessionTrace trace_;
    bool replaying_ = false;
    // What the run panel showed before the replay took it.
    QString runLine_;
    int runBar_ = 0;
};

}  // namespace quintaro::ui
