// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Tavolo": the layout of the table with the method's chips on it, following the game live.

#include <QLabel>
#include <QWidget>

#include <array>
#include <cstdint>

class QCheckBox;
class QTimer;

namespace quintaro {
class GameController;
}

namespace quintaro::ui {

// One number of the layout: its colour, the chip on it and the marks of the last spin.
class TableCell : public QLabel {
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    State state_;
};

// It reads the controller's figures on a timer and redraws only when the game
// moved, so a turbo run costs it at most one redraw a tick. It changes nothing
// in the game.
class TableWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRedrawInterval = 33;  // ms: about 30 redraws a second at most

    explicit TableWindow(const GameController& game, QWidget* parent = nullptr);

    TableCell* cell(int number) const { return cells_[static_cast<std::size_t>(number)]; }
    int redraws() const { return redraws_; }

    // Takes note of the game after a refresh of the main window, so that the
    // marks of each spin are known even when several come within one tick.
    void follow();
    // Draws the game now, changed or not.
    void redraw();

public slots:
    // The timer's tick: redraws when the game moved since the last drawing.
    void redrawIfChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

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

    const GameController& game_;
    Seen seen_;
    Marks marks_;
    Seen drawn_;
    Marks drawnMarks_;
    int redraws_ = 0;
    bool placeBeside_ = false;
    std::array<TableCell*, 37> cells_{};
    QLabel* chipsLabel = nullptr;
    QLabel* cassaLabel = nullptr;
    QLabel* stopWinLabel = nullptr;
    QLabel* stopLossLabel = nullptr;
    QLabel* lastLabel = nullptr;
    QCheckBox* onTopBox = nullptr;
    QTimer* redrawTimer = nullptr;
};

}  // namespace quintaro::ui
