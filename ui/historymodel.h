// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The history list's model and view, which read the game's history without copying it.
#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include <array>

#include "engine/history.h"

namespace quintaro::ui {

// The game's spin history as the list view sees it, newest first; it reads
// the numbers of the history itself and keeps no copy of them.
class HistoryModel final : public QAbstractListModel, private SpinHistory::Observer {
public:
    explicit HistoryModel(SpinHistory& history, QObject* parent = nullptr);
    ~HistoryModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void historyAboutToInsertFront() override;
    void historyInsertedFront() override;
    void historyAboutToReset() override;
    void historyReset() override;

    SpinHistory& history_;
    std::array<QString, kHighestNumber + 1> texts_;  // shared by every row of a number
};

// A list view whose work per spin does not grow with the history.
//
// A plain list view lays out every row again after each insertion, which in a
// long game costs more than the spin itself. Here the rows are all one height,
// so the rows laid out before a spin keep their places when a new one comes in
// at the top: only the oldest rows fall below the laid-out part, out of sight,
// and the layout is redone when they are wanted (scrolling to the end, moving
// the cursor there) or when the laid-out rows no longer fill the view.
// Per-pixel scrolling keeps scrolling free of the per-row walks the per-item
// mode makes.
class HistoryView final : public QListView {
public:
    explicit HistoryView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void reset() override;
    void doItemsLayout() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Rows the current layout covers; the rest are below the view's reach until the next one.
    int laidOutRows() const { return laidOut_; }

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rows() const;
    bool layoutBehind() const { return laidOut_ < rows(); }
    // Lays out again when rows that should be in sight are not laid out.
    void keepFilled();

    int laidOut_ = 0;
};

}  // namespace quintaro::ui
