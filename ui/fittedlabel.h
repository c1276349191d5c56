// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A figure label that always shows its text whole in its fixed box.
#include <QLabel>
#include <QStringList>

namespace quintaro::ui {

// Its own font when the text fits on one line; else a smaller one, down to a
// readable size; then, when allowed, two lines broken after a "-", smaller
// again if need be; at last one line as small as it takes. text() stays the
// whole text, which the tooltip and the accessible description repeat.
class FittedLabel : public QLabel {
    Q_OBJECT

public:
    // readable: the smallest pixel size tried on one line before two lines.
    FittedLabel(QWidget* parent, int readable, bool twoLines);

    // The text, and the tooltip and description that repeat it.
    void setFigure(const QString& text);
    // What the figure is, said in the tooltip under the figure itself.
    void setExplanation(const QString& explanation);

    struct Fit {
        QFont font;
        QStringList lines;
    };
    // How the text is drawn in the box as it is now.
    Fit fit() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int readable_;
    bool twoLines_;
    QString explanation_;
};

}  // namespace quintaro::ui
