// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The risk analysis's summary as the windows list it: one name and one value a row, numbers as the reports write them.
#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>

#include <concepts>

#include "analysis/summary.h"

class QTableWidget;

namespace quintaro::ui {

// The Italian thousands' dots in the whole part of a number already written: "-35371473,5" is
// "-35.371.473,5". The reports and CSV files keep their numbers without them.
QString withThousands(const QString& number);
template <std::integral T>
QString countText(T value)
{
    return withThousands(QString::number(value));
}

// What a chart's axes write their numbers in (with setLocalizeNumbers): decimal commas, thousands' dots.
QLocale italianNumbers();

// Both with thousands' dots.
QString decimalText(double value, int places);
QString percentText(double share, int places);
// "low - high", as percentages or decimals.
QString intervalText(double low, double high, int places, bool asPercent);

// Every figure of the summary after the games and the seed: outcomes, spins, balances, stakes.
QList<QPair<QString, QString>> summaryRows(const analysis::Summary& summary);

// The rows into a two-column table, replacing what it held; each row gets its help text as tooltip.
void showRows(QTableWidget* table, const QList<QPair<QString, QString>>& rows);

}  // namespace quintaro::ui
