// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Analisi della permanenza": a record of spins against a fair wheel, and the method on it against chance.

#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

#include "analysis/permanence.h"
#include "analysisparts.h"
#include "reportpdf.h"
#include "worker.h"

class QBarSet;
class QChart;
class QChartView;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace quintaro::ui {

// Not modal: the game goes on behind it.
class PermanenceWindow : public QWidget {
    Q_OBJECT

public:
    // The fields start from the game's settings; importedFile (UTF-8, maybe empty) is the game's imported spin file.
    PermanenceWindow(const RuleSettings& settings, const std::string& importedFile, QWidget* parent = nullptr);
    ~PermanenceWindow() override;

    bool running() const { return run_.running(); }
    const analysis::PermanenceReport* report() const { return report_.get(); }
    // The block shown: a file's, or all files' together.
    const analysis::RecordReport* shown() const;
    QChart* countsChart() const;
    QChart* balanceChart() const;
    // The block shown as a report to keep.
    AnalysisReport pdfReport() const;

public slots:
    void start();
    void cancel();
    void chooseFile();
    void chooseFolder();
    void useImported();
    void exportCsv();
    void savePicture();
    void saveReport();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QGroupBox* buildSourceBox();
    QGroupBox* buildParametersBox(const RuleSettings& settings);
    QHBoxLayout* buildBlockRow();
    void buildChartsPanel();
    QGroupBox* buildTestsBox();
    QHBoxLayout* buildSaveRow();
    void connectControls();
    void addToolTips();
    void finished(const std::shared_ptr<analysis::PermanenceReport>& report);
    void failed(const QString& message);
    void setRunning(bool busy);
    void showBlock();
    void fillCounts(const analysis::RecordReport& block);
    void fillBalances(const analysis::RecordReport& block);

    QLineEdit* sourceField = nullptr;
    QPushButton* fileButton = nullptr;
    QPushButton* folderButton = nullptr;
    QPushButton* importedButton = nullptr;
    QSpinBox* randomBox = nullptr;
    QLineEdit* seedField = nullptr;
    QComboBox* riskBox = nullptr;
    QSpinBox* stakeCapBox = nullptr;
    RunPanel runPanel;
    QComboBox* blockBox = nullptr;
    QChartView* countsView = nullptr;
    QChartView* balanceView = nullptr;
    QLabel* summaryLabel = nullptr;
    QLabel* uniformityLabel = nullptr;
    QLabel* zerosLabel = nullptr;
    QLabel* repeatsLabel = nullptr;
    QLabel* afterRepeatLabel = nullptr;
    QLabel* absenceLabel = nullptr;
    QLabel* colourLabel = nullptr;
    QLabel* methodLabel = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* pictureButton = nullptr;
    QPushButton* reportButton = nullptr;
    QWidget* chartsPanel = nullptr;

    RuleSettings settings_;
    std::string imported_;
    std::shared_ptr<analysis::PermanenceReport> report_;
    Worker run_;  // last: it joins its worker before the rest goes
};

}  // namespace quintaro::ui
