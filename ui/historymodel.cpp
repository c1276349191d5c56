// SPDX-License-Identifier: GPL-3.0-or-later
#include "historymodel.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <climits>

namespace quintaro::ui {

HistoryModel::HistoryModel(SpinHistory& history, QObject* parent) : QAbstractListModel(parent), history_(history)
{
    for (int n = 0; n <= kHighestNumber; ++n)
        texts_[static_cast<std::size_t>(n)] = QString::fromStdString(entryText(n));
    history_.setObserver(this);
}

HistoryModel::~HistoryModel() { history_.setObserver(nullptr); }

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    // A view counts its rows in an int; spins past that are kept but not listed.
    return history_.count() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(history_.count());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return texts_[static_cast<std::size_t>(history_.number(static_cast<std::size_t>(index.row())))];
}

void HistoryModel::historyAboutToInsertFront() { beginInsertRows(QModelIndex(), 0, 0); }

void HistoryModel::historyInsertedFront() { endInsertRows(); }

void HistoryModel::historyAboutToReset() { beginResetModel(); }

void HistoryModel::historyReset() { endResetModel(); }

HistoryView::HistoryView(QWidget* parent) : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerPixel);
    // Reaching the end of the laid-out rows brings in the ones below them.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        const QScrollBar* bar = verticalScrollBar();
        if (layoutBehind() && bar->sliderPosition() >= bar->maximum()) scheduleDelayedItemsLayout();
    });
}

int HistoryView::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

void HistoryView::setModel(QAbstractItemModel* model)
{
    laidOut_ = 0;
    QListView::setModel(model);
}

void HistoryView::reset()
{
    // The layout of the old rows is gone; the next one covers the new list.
    laidOut_ = 0;
    QListView::reset();
}

void HistoryView::doItemsLayout()
{
    QListView::doItemsLayout();
    laidOut_ = rows();
}

void HistoryView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // One row at the top of a list already laid out: the rows keep their places.
    if (parent == rootIndex() && start == 0 && end == 0 && laidOut_ > 0) {
        QAbstractItemView::rowsInserted(parent, start, end);
        viewport()->update();
        keepFilled();
        return;
    }
    QListView::rowsInserted(parent, start, end);
}

void HistoryView::keepFilled()
{
    if (!layoutBehind()) return;
    // Laid out again each time the list doubles, so that the scroll bar stays near the truth
    // at a cost that, spread over the spins, does not grow with the history.
    if (rows() / 2 >= laidOut_) {
        scheduleDelayedItemsLayout();
        return;
    }
    // The laid-out rows end above the bottom of the view only while the list is short.
    const int rowHeight = sizeHintForRow(0);
    if (rowHeight <= 0 || static_cast<long long>(laidOut_) * rowHeight < verticalOffset() + viewport()->height())
        scheduleDelayedItemsLayout();
}

void HistoryView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    keepFilled();
}

void HistoryView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (index.isValid() && index.row() >= laidOut_ && layoutBehind()) doItemsLayout();
    QListView::scrollTo(index, hint);
}

QModelIndex HistoryView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (layoutBehind()) {
        const int current = currentIndex().isValid() ? currentIndex().row() : 0;
        const int rowHeight = qMax(1, sizeHintForRow(0));
        const int page = viewport()->height() / rowHeight + 1;
        bool beyond = false;
        switch (cursorAction) {
        case MoveEnd: beyond = true; break;
        case MoveDown:
        case MoveNext: beyond = current + 1 >= laidOut_; break;
        case MovePageDown: beyond = current + page >= laidOut_; break;
        default: break;
        }
        if (beyond) doItemsLayout();
    }
    return QListView::moveCursor(cursorAction, modifiers);
}

}  // namespace quintaro::ui
