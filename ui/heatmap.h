// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The heat map of a comparison: its table of cells, their colours and the scale that reads them.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class QTableWidget;

namespace quintaro::ui {

// The colour at t, from 0 (far below the scale's centre) through the centre (0.5) to 1.
QColor scaleColour(double t);
// Where the scale puts a cell "come il riferimento".
QColor neutralColour();

// Where a value falls on the scale: the centre in the middle, spread away from it at an end.
struct ScalePlace {
    double centre = 0;
    double spread = 0;
    double at(double value) const { return spread > 0 ? 0.5 + 0.5 * (value - centre) / spread : 0.5; }
};

// The map's table, "tblMappa", empty: its cells keep their colours when chosen.
QTableWidget* heatMapTable(QWidget* parent);

// The colours of the heat map around their centre (the reference cell's value, or zero), with
// what each end means and the grid's lowest and highest values marked where they fall.
class ColourScale : public QWidget {
public:
    explicit ColourScale(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pnlScala"));
        setMinimumHeight(44);
        clear();
    }
    void clear() { set({}, {}, {}, 0.5, 0.5); }
    // lowest and highest are at the fractions lowMark and highMark of the bar.
    void set(const QString& lowest, const QString& centre, const QString& highest, double lowMark, double highMark)
    {
        lower_ = lowest.isEmpty() ? QString() : QStringLiteral("più bassa: ") + lowest;
        centre_ = centre;
        higher_ = highest.isEmpty() ? QString() : QStringLiteral("più alta: ") + highest;
        marks_ = {lowMark, highMark};
        setAccessibleName(lowest.isEmpty()
                              ? QStringLiteral("Scala dei colori")
                              : QStringLiteral("Scala dei colori: %1; al centro %2; %3").arg(lower_, centre_, higher_));
        update();
    }
    QStringList texts() const { return {lower_, centre_, higher_}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString lower_;
    QString centre_;
    QString higher_;
    std::array<double, 2> marks_{0.5, 0.5};
};

}  // namespace quintaro::ui
