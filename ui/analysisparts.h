// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the analysis windows share: their number boxes and buttons, the fields of a game's
// settings and the run box (their worker is in worker.h).
#include <QString>

#include <chrono>

#include "analysis/simulation.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quintaro::ui {

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value);

// A button in a layout that Enter in a field does not press.
QPushButton* layoutButton(QWidget* parent, const char* name, const QString& text);

// The fields of a game's settings, which each window builds and lays out in its own order.
struct SettingsFields {
    QSpinBox* spinLimit = nullptr;
    QSpinBox* stopWin = nullptr;
    QSpinBox* stopLoss = nullptr;
    QSpinBox* stakeCap = nullptr;
    QComboBox* risk = nullptr;

    // The five fields as children of parent, with their ranges and defaults; made in this
    // order, which is their order for Tab, or with the spin limit first.
    enum class Order { SpinLimitLast, SpinLimitFirst };
    static SettingsFields build(QWidget* parent, Order order = Order::SpinLimitLast);
    // Their rows: "Stopwin", "Stoploss", "Max puntata", "Rischio", "Limite di boules per partita".
    void addRows(QFormLayout* form) const;
    // The risk chooser, "Alto" then "Basso".
    static QComboBox* riskChooser(QWidget* parent);
    // Values outside the fields' ranges are brought into them.
    void fill(const analysis::GameSettings& settings) const;
    analysis::GameSettings read() const;
};

// The run box: start and cancel, the progress bar and the line below it that tells the time
// left. Its parts are made as children of one parent, in that order; each window lays them out.
struct RunPanel {
    static constexpr int kSteps = 1000;  // of the progress bar

    QPushButton* start = nullptr;
    QPushButton* cancel = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* line = nullptr;
    std::chrono::steady_clock::time_point started;

    void build(QWidget* parent, const char* startName = "cmdAvvia",
               const QString& startText = QStringLiteral("&Avvia"));
    // A run starts now: the bar empty, the line saying text.
    void begin(const QString& text);
    // The bar at fraction of its length.
    void setProgress(double fraction) const;
    // The seconds since the run began.
    double elapsed() const;
    // "3 minuti rimanenti" while fraction tells them, else nothing.
    QString timeLeft(double fraction) const;
};

}  // namespace quintaro::ui
