// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A report of an analysis window to keep: an A4 PDF in Italian, and the caption of its print-size picture.
#include <QDateTime>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <utility>

#include "engine/attack.h"

class QWidget;

namespace quintaro::ui {

struct AnalysisReport {
    QString title;                                // the window's title, e.g. "Simulazione di molte partite"
    QList<std::pair<QString, QString>> settings;  // what was run: label, value (settings, games, seed, file...)
    QList<std::pair<QString, QString>> figures;   // the summary table: label, value
    QList<QWidget*> charts;                       // drawn one below the other, scaled to the page width
    // When the report was made; the current time when invalid. Fixed by the tests,
    // so that the pictures stay the same.
    QDateTime made;
};

// Writes the A4 PDF whole or not at all; throws std::runtime_error with an Italian message naming the file.
void writeReportPdf(const QString& path, const AnalysisReport& report);

// The caption under a print-size picture: title, settings, date, program version, in a few lines.
QString reportCaption(const AnalysisReport& report);

// A picture of size with the report's caption at its foot; draw lays the picture
// out in the room left above it.
QPixmap captionedPicture(const AnalysisReport& report, QSize size, const std::function<QPixmap(QSize)>& draw);

// A game's rules as a report's settings: stop win, stop loss, largest stake, risk.
QList<std::pair<QString, QString>> ruleRows(const RuleSettings& rules);

// The save step of the windows: a file asked for, the question before replacing
// one, the PDF written; an error box says why not.
void saveReportPdf(QWidget* parent, const AnalysisReport& report);

}  // namespace quintaro::ui
