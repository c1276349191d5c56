// SPDX-License-Identifier: GPL-3.0-or-later
#include "heatmap.h"

#include <QApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace quintaro::ui {

namespace {

// From far below the scale's centre to far above it, through a neutral grey. Neither end is
// "good": a higher final balance is still a loss, so the ends carry no green and no red.
const QColor kScaleStops[] = {QColor(94, 156, 206), QColor(228, 228, 228), QColor(236, 150, 60)};

// The chosen cell keeps its colour, framed, where a highlight would hide what it shows.
// A value wider than its cell is written in a smaller font, down to one still legible;
// past that it is cut, and the cell's tooltip holds it whole.
class FramedSelection : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr double kSmallestPoints = 6.5;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const bool selected = plain.state & QStyle::State_Selected;
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // The style keeps a margin on each side of the text, and the grid takes a pixel.
        plain.font = fittingFont(plain.font, plain.text, option.rect.width() - 12);
        plain.fontMetrics = QFontMetrics(plain.font);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
        if (!selected) return;
        painter->save();
        painter->setPen(QPen(Qt::black, 3));
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }

    static QFont fittingFont(QFont font, const QString& text, int width)
    {
        if (width <= 0 || font.pointSizeF() <= 0) return font;
        const int wide = QFontMetrics(font).horizontalAdvance(text);
        if (wide <= width) return font;
        font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() * width / wide));
        return font;
    }
};

}  // namespace

QColor scaleColour(double t)
{
    t = std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0);
    const double at = t * 2;
    const int i = std::min(1, static_cast<int>(at));
    const double f = at - i;
    const QColor& a = kScaleStops[i];
    const QColor& b = kScaleStops[i + 1];
    const auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor neutralColour() { return kScaleStops[1]; }

QTableWidget* heatMapTable(QWidget* parent)
{
    auto* heatMap = new QTableWidget(0, 0, parent);
    heatMap->setObjectName(QStringLiteral("tblMappa"));
    heatMap->setAccessibleName(QStringLiteral("Mappa di calore"));
    heatMap->setEditTriggers(QAbstractItemView::NoEditTriggers);
    heatMap->setSelectionMode(QAbstractItemView::SingleSelection);
    heatMap->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    heatMap->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Rows as low as a line of text, so that a grid of 20 rows fits a laptop's screen without scrolling.
    heatMap->verticalHeader()->setMinimumSectionSize(heatMap->fontMetrics().height() + 1);
    heatMap->horizontalHeader()->setMinimumSectionSize(24);
    heatMap->setItemDelegate(new FramedSelection(heatMap));
    return heatMap;
}

void ColourScale::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect bar(8, 6, width() - 16, 14);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    for (int i = 0; i <= 10; ++i) gradient.setColorAt(i / 10.0, scaleColour(i / 10.0));
    painter.fillRect(bar, gradient);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    if (lower_.isEmpty()) return;
    // The grid's ends, where the bar holds them; the centre, where the reference stands.
    for (const double at : marks_) {
        const int x = bar.left() + static_cast<int>(std::lround(at * (bar.width() - 1)));
        painter.drawLine(x, bar.top() - 4, x, bar.bottom() + 3);
    }
    const int middle = bar.left() + bar.width() / 2;
    painter.drawLine(middle, bar.top(), middle, bar.bottom());
    const QRect text(bar.left(), bar.bottom() + 4, bar.width(), height() - bar.bottom() - 4);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, lower_);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop, centre_);
    painter.drawText(text, Qt::AlignRight | Qt::AlignTop, higher_);
}

}  // namespace quintaro::ui
