// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The number pad of the "Manuale" panel: 37 buttons laid out as the table, one signal with the number pressed.
#include <QObject>

#include <array>

class QPushButton;
class QWidget;

namespace quintaro::ui {

// The buttons are children of the panel given, named SpeedButton1 to SpeedButton37
// in a numbering that is not the table's.
class NumberPad : public QObject {
    Q_OBJECT

public:
    explicit NumberPad(QWidget* panel);

    // The number that button SpeedButtonK carries, K from 1 to 37.
    static int numberOfButton(int index);
    QPushButton* button(int number) const { return buttons_[static_cast<std::size_t>(number)]; }

signals:
    void numberPressed(int number);

private:
    std::array<QPushButton*, 37> buttons_{};  // by number
};

}  // namespace quintaro::ui
