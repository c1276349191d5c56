// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Tavolo": the layout of the table with the method's chips on it, following the game live and taking its numbers.

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quintaro {
class GameController;
}

namespace quintaro::ui {

class Worker;

// One number of the layout: its colour, the chip on it and the marks of the last spin.
// Pressing it plays the number.
class TableCell : public QAbstractButton {
    Q_OBJECT

public:
    struct State {
        bool listed = false;
        std::int32_t stake = 0;  // chips on the number this spin
        std::int32_t left = 0;   // spins it stays at most
        bool last = false;       // the number of the last spin
        bool hit = false;        // the last spin won on it
        bool joined = false;     // listed by the last spin
        bool dropped = false;    // left the list on the last spin without a win
        bool operator==(const State&) const = default;
    };

    TableCell(int number, QWidget* parent);
    int number() const { return number_; }
    const State& state() const { return state_; }
    void setState(const State& state);
    // What a person reads off the cell, e.g. "17: in gioco, 2 pezzi, restano 12".
    QString sentence() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    State state_;
};

// It reads the controller's figures on a timer and redraws only when the game
// moved, so a turbo run costs it at most one redraw a tick. What the player
// plays here goes out as signals to the window that owns the game, which plays
// it as its own pad does.
class TableWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRedrawInterval = 33;  // ms: about 30 redraws a second at most
    static constexpr int kLastShown = 10;       // numbers in the strip of the last spins

    explicit TableWindow(const GameController& game, QWidget* parent = nullptr);
    ~TableWindow() override;

    TableCell* cell(int number) const { return cells_[static_cast<std::size_t>(number)]; }
    int redraws() const { return redraws_; }
    // The spins of the file of the latest import are counted.
    bool importCounted() const;

    // Takes note of the game after a refresh of the main window, so that the
    // marks of each spin are known even when several come within one tick.
    void follow();
    // Draws the game now, changed or not.
    void redraw();

signals:
    void numberChosen(int number);
    void undoAsked();

public slots:
    // The timer's tick: redraws when the game moved since the last drawing.
    void redrawIfChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the window needs of the game; any difference means it is stale.
    struct Seen {
        std::int64_t spins = -1;
        std::int32_t lastNumber = -1;
        std::int64_t cassa = 0;
        std::int32_t stake = 0;
        std::int32_t stopWin = 0;
        std::int32_t stopLoss = 0;
        std::array<std::int32_t, 37> age{};  // -1 when not listed
        std::uint64_t imports = 0;
        std::uint64_t importTaken = 0;
        bool importOpen = false;
        std::string importName;
        std::string endedName;
        std::size_t historyCount = 0;
        bool operator==(const Seen&) const = default;
    };
    // The last spin's marks, known when the spin before it was seen.
    struct Marks {
        bool known = false;
        std::array<bool, 37> hit{};
        std::array<bool, 37> joined{};
        std::array<bool, 37> dropped{};
        bool operator==(const Marks&) const = default;
    };
    Seen current() const;
    void setStayOnTop(bool on);
    void play(int number);
    void playTyped();
    void askUndo();
    void countImport();
    void showImport(const Seen& now);
    void showMoney(const Seen& now, std::int64_t listed);
    void showLast();

    const GameController& game_;
    Seen seen_;
    Marks marks_;
    Seen drawn_;
    Marks drawnMarks_;
    int redraws_ = 0;
    bool placeBeside_ = false;
    // The spins of the file of import number countedImport_.
    std::optional<std::uint64_t> counted_;
    std::uint64_t countedImport_ = 0;
    std::uint64_t countingImport_ = 0;
    QString countError_;
    std::unique_ptr<Worker> counter_;
    std::array<TableCell*, 37> cells_{};
    QLabel* importLabel = nullptr;
    QLabel* stopLabel = nullptr;
    QLineEdit* numberField = nullptr;
    QPushButton* undoButton = nullptr;
    QLabel* entryNotice = nullptr;
    QLabel* lastStrip = nullptr;
    QLabel* betLabel = nullptr;
    QLabel* chipsLabel = nullptr;
    QLabel* cassaLabel = nullptr;
    QLabel* stopWinLabel = nullptr;
    QLabel* stopLossLabel = nullptr;
    QLabel* lastLabel = nullptr;
    QLineEdit* capitalField = nullptr;
    QLabel* capitalUnit = nullptr;
    QLineEdit* chipValueField = nullptr;
    QLabel* moneyLabel = nullptr;
    QLabel* coverLabel = nullptr;
    QCheckBox* onTopBox = nullptr;
    QTimer* redrawTimer = nullptr;
};

}  // namespace quintaro::ui
