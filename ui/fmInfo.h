#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The information window: a presentation of the program, shown once with a
// countdown on the first run and at once closable from "About".
class TfrmInfo : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCountdownStart = 15;

    explicit TfrmInfo(QWidget* parent = nullptr);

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
    void tmrTimer();
    void cmdCloseClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();

    QPlainTextEdit* Memo1;
    QFrame* Panel1;
    QLabel* lblTimer;
    QPushButton* cmdClose;
    QTimer* tmr;
    int countdown_ = 0;
    bool countingDown_ = false;
};
