#include "historymodel.h"

namespace quintaro::ui {

HistoryModel::HistoryModel(SpinHistory& history, QObject* parent) : QAbstractListModel(parent), history_(history)
{
    history_.setObserver(this);
}

HistoryModel::~HistoryModel() { history_.setObserver(nullptr); }

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return static_cast<int>(history_.count());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return QString::fromStdString(history_.entry(static_cast<std::size_t>(index.row())));
}

void HistoryModel::historyAboutToInsertFront() { beginInsertRows(QModelIndex(), 0, 0); }

void HistoryModel::historyInsertedFront() { endInsertRows(); }

void HistoryModel::historyAboutToClear() { beginResetModel(); }

void HistoryModel::historyCleared() { endResetModel(); }

}  // namespace quintaro::ui
