// SPDX-License-Identifier: GPL-3.0-or-later
#include "icon.h"

#include <QHash>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <algorithm>

namespace quintaro::ui {

namespace {
// The pockets clockwise from the zero, as on a single-zero wheel: after the
// zero the colours alternate red and black all the way round.
constexpr int kPockets = 37;

const QColor kWood(110, 58, 26);
const QColor kDarkWood(70, 34, 14);
const QColor kGold(212, 170, 60);
const QColor kGreen(0, 128, 0);
const QColor kRed(200, 0, 0);
const QColor kBlack(20, 20, 20);
const QColor kBall(250, 250, 250);

// Drawn on a 32-unit square; the wheel's centre lies well below the square so
// that only the arc of pockets around the zero fills it.
void paintWheel(QPainter& p)
{
    const QPointF centre(16.0, 46.0);
    const double rimInner = 40.0;
    const double pocketOuter = 37.0;
    const double pocketInner = 25.0;
    const double step = 360.0 / kPockets;

    p.fillRect(QRectF(0, 0, 32, 32), kWood);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawEllipse(centre, rimInner, rimInner);

    // The zero is centred straight above the wheel's centre (90 degrees in Qt's
    // counter-clockwise angles); clockwise pockets have falling angles.
    const QRectF outer(centre.x() - pocketOuter, centre.y() - pocketOuter, 2 * pocketOuter, 2 * pocketOuter);
    for (int i = 0; i < kPockets; ++i) {
        const double middle = 90.0 - i * step;
        QPainterPath pocket;
        pocket.moveTo(centre);
        pocket.arcTo(outer, middle - step / 2 + 0.6, step - 1.2);
        pocket.closeSubpath();
        p.setBrush(i == 0 ? kGreen : (i % 2 == 1 ? kRed : kBlack));
        p.drawPath(pocket);
    }

    // The cone in the middle covers the inner ends of the pockets.
    p.setBrush(kDarkWood);
    p.drawEllipse(centre, pocketInner, pocketInner);
    p.setBrush(kGold);
    p.drawEllipse(centre, pocketInner - 2.0, pocketInner - 2.0);
    p.setBrush(kWood);
    p.drawEllipse(centre, pocketInner - 4.0, pocketInner - 4.0);

    // The ball rests in the pocket just clockwise of the zero.
    const double ballAngle = qDegreesToRadians(90.0 - step);
    const double ballRadius = (pocketOuter + pocketInner) / 2 + 2.0;
    const QPointF ball(centre.x() + ballRadius * qCos(ballAngle), centre.y() - ballRadius * qSin(ballAngle));
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(ball + QPointF(0.4, 0.4), 3.4, 3.4);
    p.setBrush(kBall);
    p.drawEllipse(ball, 3.0, 3.0);
}
// The 256 most frequent colours become the palette and every other pixel takes
// the nearest of them: at icon sizes that keeps the flat areas exact, where a
// fixed colour cube would dither them.
QImage toPalette(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    QList<QPair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QRgb> table;
    for (const auto& entry : byCount) {
        if (table.size() == 256) break;
        table.append(entry.second);
    }
    return image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}
}  // namespace

QImage wheelImage(int size)
{
    // Drawn large and scaled down, so that the small sizes stay smooth.
    constexpr int kOversample = 4;
    QImage large(size * kOversample, size * kOversample, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    {
        QPainter p(&large);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size * kOversample / 32.0, size * kOversample / 32.0);
        paintWheel(p);
    }
    const QImage small =
        large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    return toPalette(small);
}

QIcon applicationIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(wheelImage(16)));
    icon.addPixmap(QPixmap::fromImage(wheelImage(32)));
    return icon;
}

QIcon tickIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 128, 0), size / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double s = size;
    const QPointF tick[] = {{0.15 * s, 0.55 * s}, {0.40 * s, 0.80 * s}, {0.85 * s, 0.22 * s}};
    p.drawPolyline(tick, 3);
    return QIcon(pixmap);
}

}  // namespace quintaro::ui
