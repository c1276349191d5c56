// SPDX-License-Identifier: GPL-3.0-or-later
#include "fittedlabel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace quintaro::ui {

namespace {
// Below this two lines are smaller than any one line the box could still hold.
constexpr int kSmallest = 6;
// Kept clear on either side: antialiasing reaches a little past a glyph's advance.
constexpr int kSideRoom = 1;

// The room a line takes, its advance or its ink, whichever is wider.
int widthOf(const QFontMetrics& metrics, const QString& line)
{
    return std::max(metrics.horizontalAdvance(line), metrics.boundingRect(line).width()) + 2 * kSideRoom;
}
}  // namespace

FittedLabel::FittedLabel(QWidget* parent, int readable, bool twoLines)
    : QLabel(parent), readable_(readable), twoLines_(twoLines)
{
    setWordWrap(false);
}

void FittedLabel::setFigure(const QString& text)
{
    setText(text);
    setToolTip(explanation_.isEmpty() || text.isEmpty() ? text + explanation_
                                                        : text + QLatin1Char('\n') + explanation_);
    setAccessibleDescription(text);
}

void FittedLabel::setExplanation(const QString& explanation)
{
    explanation_ = explanation;
    setFigure(text());
}

FittedLabel::Fit FittedLabel::fit() const
{
    const QString whole = text();
    const QRect box = contentsRect();
    QFont font = this->font();
    const int largest = std::max(font.pixelSize(), kSmallest);
    const auto oneLine = [&](int size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        return widthOf(metrics, whole) <= box.width() && metrics.ascent() <= box.height();
    };
    for (int size = largest; size >= std::min(readable_, largest); --size) {
        if (oneLine(size)) return {font, {whole}};
    }
    // Broken after the "-" that makes the longer line shortest; the digits need
    // no room below the baseline of the second.
    if (twoLines_) {
        for (int size = largest; size >= kSmallest; --size) {
            font.setPixelSize(size);
            const QFontMetrics metrics(font);
            if (metrics.lineSpacing() + metrics.ascent() > box.height()) continue;
            qsizetype best = -1;
            int bestWidth = 0;
            for (qsizetype at = whole.indexOf(QLatin1Char('-')); at >= 0;
                 at = whole.indexOf(QLatin1Char('-'), at + 1)) {
                const int width = std::max(widthOf(metrics, whole.left(at + 1)), widthOf(metrics, whole.mid(at + 1)));
                if (best < 0 || width < bestWidth) {
                    best = at;
                    bestWidth = width;
                }
            }
            if (best >= 0 && bestWidth <= box.width()) return {font, {whole.left(best + 1), whole.mid(best + 1)}};
        }
    }
    for (int size = std::min(readable_, largest) - 1; size > 1; --size) {
        if (oneLine(size)) return {font, {whole}};
    }
    font.setPixelSize(1);
    return {font, {whole}};
}

void FittedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const Fit shown = fit();
    painter.setFont(shown.font);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown.lines.join(QLatin1Char('\n')));
}

}  // namespace quintaro::ui
