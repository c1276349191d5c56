#pragma once

#include <QAbstractListModel>

#include "engine/history.h"

namespace quintaro::ui {

// The game's spin history as the list view sees it, newest first; it reads
// the history itself and keeps no copy of it.
class HistoryModel final : public QAbstractListModel, private SpinHistory::Observer {
public:
    explicit HistoryModel(SpinHistory& history, QObject* parent = nullptr);
    ~HistoryModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void historyAboutToInsertFront() override;
    void historyInsertedFront() override;
    void historyAboutToClear() override;
    void historyCleared() override;

    SpinHistory& history_;
};

}  // namespace quintaro::ui
