// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the analysis windows share: their number boxes and buttons (their worker is in worker.h).
#include <QString>

#include "analysis/simulation.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quintaro::ui {

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value);

// A button in a layout that Enter in a field does not press.
QPushButton* button(QWidget* parent, const char* name, const QString& text);

// The fields of a game's settings, which each window builds and lays out in its own order.
struct SettingsFields {
    QSpinBox* spinLimit = nullptr;
    QSpinBox* stopWin = nullptr;
    QSpinBox* stopLoss = nullptr;
    QSpinBox* stakeCap = nullptr;
    QComboBox* risk = nullptr;

    // The risk chooser, "Alto" then "Basso".
    static QComboBox* riskChooser(QWidget* parent);
    // Values outside the fields' ranges are brought into them.
    void show(const analysis::GameSettings& settings) const;
    analysis::GameSettings read() const;
};

}  // namespace quintaro::ui
