// SPDX-License-Identifier: GPL-3.0-or-later
#include "summaryrows.h"

#include <QTableWidget>

#include "analysis/numbers.h"
#include "helptexts.h"

namespace quintaro::ui {

using namespace analysis;

// Puts a dot every three digits into the first run of digits, after any leading non-digits such as
// a minus sign, and stops at the next non-digit, so decimals stay as they are. "-1234567": start
// 1, end 8, dots go in at 5 then at 2, giving "-1.234.567"; "123" gets none, since 0 is not past
// start.
QString withThousands(const QString& number)
{
    QString out = number;
    qsizetype start = 0;
    while (start < out.size() && !out[start].isDigit()) ++start;
    qsizetype end = start;
    while (end < out.size() && out[end].isDigit()) ++end;
    // Inserting from the right keeps the positions still to come valid.
    for (qsizetype at = end - 3; at > start; at -= 3) out.insert(at, QLatin1Char('.'));
    return out;
}

// Italian language and country.
QLocale italianNumbers() { return QLocale(QLocale::Italian, QLocale::Italy); }

// Formatted by the analysis library, then grouped.
QString decimalText(double value, int places)
{
    return withThousands(QString::fromStdString(analysis::decimal(value, places)));
}

// The share formatted by the analysis library, then grouped like any other number.
QString percentText(double share, int places)
{
    return withThousands(QString::fromStdString(analysis::percent(share, places)));
}

QString intervalText(double low, double high, int places, bool asPercent)
{
    return asPercent ? percentText(low, places) + QStringLiteral(" - ") + percentText(high, places)
                     : decimalText(low, places) + QStringLiteral(" - ") + decimalText(high, places);
}

QList<QPair<QString, QString>> summaryRows(const Summary& s)
{
    QList<QPair<QString, QString>> rows;
    const auto add = [&](const QString& name, const QString& value) { rows.append({name, value}); };
    // One count per outcome, in the order of the Outcome values.
    for (std::size_t o = 0; o < kOutcomes; ++o) {
        const QString name = QString::fromUtf8(outcomeName(static_cast<Outcome>(o)).data());
        const ShareFigure& f = s.outcomes[o];
        add(QStringLiteral("Partite ") + name, countText(f.count));
        // With no games only the counts appear: a share and its interval would have nothing to
        // rest on.
        if (s.games > 0)
            add(QStringLiteral("Quota ") + name, percentText(f.share, 3) + QStringLiteral(" (95 %: ") +
                                                     intervalText(f.low, f.high, 3, true) + QStringLiteral(")"));
    }
    // Figures that are absent leave no row.
    const auto spinRows = [&](const QString& name, const std::optional<SpinFigures>& f) {
        if (!f) return;
        add(QStringLiteral("Boules ") + name, QStringLiteral("media %1, mediana %2, p90 %3, p99 %4, max %5")
                                                  .arg(decimalText(f->mean, 1))
                                                  .arg(countText(f->median))
                                                  .arg(countText(f->p90))
                                                  .arg(countText(f->p99))
                                                  .arg(countText(f->max)));
    };
    spinRows(QStringLiteral("per partita"), s.spins);
    for (std::size_t o = 0; o < kOutcomes; ++o)
        spinRows(QStringLiteral("partite ") + QString::fromUtf8(outcomeName(static_cast<Outcome>(o)).data()),
                 s.spinsByOutcome[o]);
    // Optional figures, like those below, add a row only when present.
    if (s.finalCassa)
        add(QStringLiteral("Cassa finale media"), decimalText(s.finalCassa->value, 2) + QStringLiteral(" (95 %: ") +
                                                      intervalText(s.finalCassa->low, s.finalCassa->high, 2, false) +
                                                      QStringLiteral(")"));
    if (s.lowestCassa)
        add(QStringLiteral("Max scoperto"), QStringLiteral("mediana %1, p90 %2, p99 %3, peggiore %4")
                                                .arg(countText(s.lowestCassa->median))
                                                .arg(countText(s.lowestCassa->p90))
                                                .arg(countText(s.lowestCassa->p99))
                                                .arg(countText(s.lowestCassa->worst)));
    if (s.capReachedShare) add(QStringLiteral("Partite alla max puntata"), percentText(*s.capReachedShare, 3));
    add(QStringLiteral("Pezzi puntati"), countText(s.chipsStaked));
    if (s.resultPerChip)
        add(QStringLiteral("Risultato per pezzo puntato"),
            percentText(s.resultPerChip->value, 4) + QStringLiteral(" (95 %: ") +
                intervalText(s.resultPerChip->low, s.resultPerChip->high, 4, true) + QStringLiteral(")"));
    // Always present, whatever the run.
    add(QStringLiteral("Esatto per i pieni"), percentText(Summary::kExactResultPerChip, 4));
    return rows;
}

void showRows(QTableWidget* table, const QList<QPair<QString, QString>>& rows)
{
    // Exactly these rows: a shorter list drops the rows left over from the last fill.
    table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        // The row's meaning under the pointer on both cells, in the guide's words.
        const QString tip = helpText(rows[i].first);
        for (int column = 0; column < 2; ++column) {
            // The table takes ownership of each item, replacing whatever was in that cell.
            auto* item = new QTableWidgetItem(column == 0 ? rows[i].first : rows[i].second);
            item->setToolTip(tip);
            table->setItem(i, column, item);
        }
    }
}

}  // namespace quintaro::ui
