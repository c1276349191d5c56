// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The risk analysis's summary as the windows list it: one name and one value a row, numbers as the reports write them.
#include <QList>
#include <QPair>
#include <QString>

#include "analysis/summary.h"

class QTableWidget;

namespace quintaro::ui {

QString decimalText(double value, int places);
QString percentText(double share, int places);
// "low - high", as percentages or decimals.
QString intervalText(double low, double high, int places, bool asPercent);

// Every figure of the summary after the games and the seed: outcomes, spins, balances, stakes.
QList<QPair<QString, QString>> summaryRows(const analysis::Summary& summary);

// The rows into a two-column table, replacing what it held; each row gets its help text as tooltip.
void showRows(QTableWidget* table, const QList<QPair<QString, QString>>& rows);

}  // namespace quintaro::ui
