// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The information window "Info": the presentation of the program, with the first start's countdown.
#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quintaro::ui {

// Shown once with a countdown on the first run, and at once closable from "About".
class InfoWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCountdownStart = 15;

    explicit InfoWindow(QWidget* parent = nullptr);

    // Create, show modally and destroy, in either mode.
    static void showCountdown(QWidget* parent);
    static void showAbout(QWidget* parent);

    // Countdown mode: the timer runs and "Chiudi" appears after the last tick.
    void startCountdown();
    // About mode: closable at once, the timer never runs.
    void aboutMode();

    bool countingDown() const { return countingDown_; }
    int countdown() const { return countdown_; }

public slots:
    // One second less; at 0 the timer stops and "Chiudi" appears.
    void countdownTick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void resetCountdown();

    QPlainTextEdit* presentationText;
    QFrame* bottomStrip;
    QLabel* countdownLabel;
    QPushButton* closeButton;
    QTimer* countdownTimer;
    int countdown_ = 0;
    bool countingDown_ = false;
};

}  // namespace quintaro::ui
