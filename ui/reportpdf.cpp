// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportpdf.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "appinfo.h"
#include "engine/rulesettings.h"
#include "messages.h"
#include "savestep.h"

namespace quintaro::ui {

namespace {

constexpr int kResolution = 300;       // dots an inch: sharp print, small files
constexpr qreal kMaxPictureRatio = 4;  // a window's pixel as at most 4 × 4 dots
const QColor kShade(238, 238, 238);
const QColor kRule(170, 170, 170);
const QColor kFaint(90, 90, 90);

QDateTime madeAt(const AnalysisReport& report)
{
    return report.made.isValid() ? report.made : QDateTime::currentDateTime();
}

QString dateText(const QDateTime& made)
{
    return QLocale(QLocale::Italian, QLocale::Italy).toString(made, QStringLiteral("d MMMM yyyy, HH:mm"));
}

QString programLine(const QDateTime& made)
{
    return QStringLiteral("Quintaro %1, %2").arg(programVersion(), dateText(made));
}

QFont reportFont(qreal points, bool bold)
{
    QFont font = windowFont(12, bold);
    font.setPointSizeF(points);
    return font;
}

// One piece of a page, laid out before anything is drawn, so that pages break
// between pieces and each page knows how many there are.
struct Block {
    qreal height = 0;
    qreal spaceAfter = 0;
    // Taken together with the next block's height when pages are broken, so a heading never ends a
    // page alone.
    bool keepWithNext = false;  // a heading stays with what it heads
    std::function<void(QPainter&, qreal top)> draw;
};

class PageLayout {
public:
    PageLayout(QPdfWriter& writer, qreal width, qreal height) : writer_(writer), width_(width), height_(height) {}

    qreal width() const { return width_; }
    // At the 300-dot resolution this is about 4.17 dots, so "10 * unit()" is a 10-point gap
    // whatever the writer's resolution.
    qreal unit() const { return writer_.resolution() / 72.0; }  // one point in device dots

    qreal textHeight(const QFont& font, const QString& text, qreal width) const
    {
        const QFontMetricsF metrics(font, &writer_);
        // The rectangle is made very tall so that only the width limits the text; the height
        // returned is that of the word-wrapped lines.
        return metrics.boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap, text).height();
    }

    void text(const QString& text, const QFont& font, qreal spaceAfter, bool heading = false, QColor colour = Qt::black)
    {
        Block block;
        block.height = textHeight(font, text, width_);
        block.spaceAfter = spaceAfter;
        block.keepWithNext = heading;
        // The measured height is captured so the drawing rectangle is exactly the one the page
        // break was worked out for.
        block.draw = [this, text, font, colour, h = block.height](QPainter& painter, qreal top) {
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QRectF(0, top, width_, h), Qt::TextWordWrap, text);
        };
        blocks_.push_back(std::move(block));
    }

    // Label and value a row, the rows shaded in turn; a page may break between rows.
    void table(const QList<std::pair<QString, QString>>& rows, const QFont& font)
    {
        const QFontMetricsF metrics(font, &writer_);
        // Labels share one column sized to the widest label, capped at 42% of the page so long
        // labels wrap instead of crushing the values. Example: page 2000 dots, widest label 1000:
        // min(1000, 840) + 2 × 10.4 ≈ 861 for labels, 2000 − 861 − 21 ≈ 1118 for values.
        const qreal pad = 2.5 * unit();
        qreal labels = 0;
        for (const auto& row : rows) labels = std::max(labels, metrics.horizontalAdvance(row.first));
        const qreal labelWidth = std::min(labels, width_ * 0.42) + 2 * pad;
        const qreal valueWidth = width_ - labelWidth - 2 * pad;
        for (int i = 0; i < rows.size(); ++i) {
            const auto& [label, value] = rows[i];
            Block block;
            block.height =
                std::max(textHeight(font, label, labelWidth - 2 * pad), textHeight(font, value, valueWidth)) + 2 * pad;
            // Only the last row carries space after it, so the rows of a table sit flush against
            // each other.
            block.spaceAfter = i + 1 == rows.size() ? 10 * unit() : 0;
            block.draw = [=, this, h = block.height](QPainter& painter, qreal top) {
                // Rows 0, 2, 4 … are shaded; every row gets a rule under it.
                if (i % 2 == 0) painter.fillRect(QRectF(0, top, width_, h), kShade);
                painter.setPen(kRule);
                painter.drawLine(QPointF(0, top + h), QPointF(width_, top + h));
                painter.setFont(font);
                painter.setPen(Qt::black);
                painter.drawText(QRectF(pad, top + pad, labelWidth - 2 * pad, h), Qt::TextWordWrap, label);
                painter.drawText(QRectF(labelWidth + pad, top + pad, valueWidth, h), Qt::TextWordWrap, value);
            };
            blocks_.push_back(std::move(block));
        }
    }

    // The widget as it is drawn on the screen, scaled to the page's width, or
    // smaller when it would be taller than a page.
    // Its accessible name below it, so that the text of the page says what it shows.
    void picture(QWidget* widget, const QFont& captionFont)
    {
        const QSize size = widget->size();
        if (size.isEmpty()) return;
        // The smaller of fitting the width and fitting 85% of the page height. Example: an 800 ×
        // 600 widget on a 2000 × 2900 area gives min(2.5, 2465 / 600 ≈ 4.1) = 2.5.
        const qreal scale = std::min(width_ / size.width(), height_ * 0.85 / size.height());
        const QString caption = widget->accessibleName();
        const qreal captionHeight = caption.isEmpty() ? 0 : textHeight(captionFont, caption, width_) + 2 * unit();
        Block block;
        block.height = size.height() * scale + captionHeight;
        block.spaceAfter = 8 * unit();
        block.draw = [=, this](QPainter& painter, qreal top) {
            // Drawn as a picture at the page's resolution: the charts' own items
            // (legends, clipped labels) do not all survive a vector printer.
            const qreal ratio = std::clamp(scale, 1.0, kMaxPictureRatio);
            QImage picture(size * ratio, QImage::Format_RGB32);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::white);
            {
                QPainter sharp(&picture);
                // The widget is rendered when the page is printed, not when the block is added, so
                // it must still exist and shows its state at print time.
                widget->render(&sharp, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
            // Lossless: the lines and letters of a chart blur in JPEG.
            painter.setRenderHint(QPainter::LosslessImageRendering);
            painter.drawImage(
                QRectF((width_ - size.width() * scale) / 2, top, size.width() * scale, size.height() * scale), picture);
            if (caption.isEmpty()) return;
            painter.setFont(captionFont);
            painter.setPen(kFaint);
            painter.drawText(QRectF(0, top + size.height() * scale + 2 * unit(), width_, captionHeight),
                             Qt::AlignHCenter | Qt::TextWordWrap, caption);
        };
        blocks_.push_back(std::move(block));
    }

    // Every block on its page, then each page drawn with its foot line.
    void print(QPainter& painter, const QString& foot, const QFont& footFont)
    {
        // The foot takes its wrapped height plus 6 points from the bottom of every page; blocks
        // may only use what is above it.
        const qreal footHeight = textHeight(footFont, foot, width_) + 6 * unit();
        const qreal room = height_ - footHeight;
        std::vector<std::vector<std::pair<const Block*, qreal>>> pages(1);
        qreal y = 0;
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            const Block& block = blocks_[i];
            qreal needed = block.height;
            // Example: with room 2800 and y at 2700, a heading of 60 with a 17 gap before a
            // 70-high row needs 147, so it goes to the next page with the row.
            if (block.keepWithNext && i + 1 < blocks_.size()) needed += block.spaceAfter + blocks_[i + 1].height;
            // The y > 0 test places a block taller than the room on an empty page anyway, instead
            // of opening page after page for it.
            if (y > 0 && y + needed > room) {
                pages.emplace_back();
                y = 0;
            }
            // Tops are relative to each page; nothing is drawn until all blocks are placed, so the
            // total page count is known for "pagina x di y".
            pages.back().emplace_back(&block, y);
            y += block.height + block.spaceAfter;
        }
        for (std::size_t p = 0; p < pages.size(); ++p) {
            // The first page is already open from QPainter::begin; each later page is opened
            // before its blocks are drawn.
            if (p > 0) writer_.newPage();
            for (const auto& [block, top] : pages[p]) block->draw(painter, top);
            painter.setPen(kRule);
            painter.drawLine(QPointF(0, room + 2 * unit()), QPointF(width_, room + 2 * unit()));
            painter.setFont(footFont);
            painter.setPen(kFaint);
            const QRectF line(0, room + 4 * unit(), width_, footHeight);
            painter.drawText(line, Qt::AlignLeft | Qt::TextWordWrap, foot);
            // The same rectangle as the foot text, aligned right, puts the page number on the
            // foot's first line.
            painter.drawText(line, Qt::AlignRight, QStringLiteral("pagina %1 di %2").arg(p + 1).arg(pages.size()));
        }
    }

private:
    QPdfWriter& writer_;
    qreal width_;
    qreal height_;
    std::vector<Block> blocks_;
};

QByteArray reportBytes(const QString& path, const AnalysisReport& report)
{
    // Taken once, so the heading and every page's foot show the same time.
    const QDateTime made = madeAt(report);
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&bytes);
        writer.setResolution(kResolution);
        // Margins are left 18, top 15, right 18, bottom 12 mm; writer.width() and height() below
        // are the area inside them, in dots.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 15, 18, 12),
                                         QPageLayout::Millimeter));
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("Quintaro %1").arg(programVersion()));
        QPainter painter;
        // The message carries the path; saveReportPdf catches it and shows it to the user.
        if (!painter.begin(&writer))
            throw std::runtime_error(QStringLiteral("Impossibile preparare il rapporto %1").arg(path).toStdString());
        PageLayout page(writer, writer.width(), writer.height());
        const qreal pt = page.unit();
        page.text(report.title, reportFont(18, true), 3 * pt);
        page.text(QStringLiteral("Rapporto di ") + programLine(made), reportFont(10, false), 12 * pt, false, kFaint);
        // Each section and its heading are left out when it has nothing to show; the heading is
        // marked to stay with the first row.
        if (!report.settings.isEmpty()) {
            page.text(QStringLiteral("Impostazioni"), reportFont(13, true), 4 * pt, true);
            page.table(report.settings, reportFont(10, false));
        }
        if (!report.figures.isEmpty()) {
            page.text(QStringLiteral("Risultati"), reportFont(13, true), 4 * pt, true);
            page.table(report.figures, reportFont(10, false));
        }
        if (!report.charts.isEmpty()) {
            page.text(QStringLiteral("Grafici"), reportFont(13, true), 4 * pt, true);
            for (QWidget* chart : report.charts) page.picture(chart, reportFont(9, false));
        }
        // Every page's foot repeats the title with the program and date line.
        page.print(painter, report.title + QStringLiteral(" - ") + programLine(made), reportFont(8, false));
        painter.end();
    }
    return bytes.data();
}

}  // namespace

void writeReportPdf(const QString& path, const AnalysisReport& report)
{
    // Drawn whole in memory first: the file is only touched by a finished document.
    const QByteArray bytes = reportBytes(path, report);
    // The whole document is handed to writeText as one piece of bytes.
    writeText(path, [&bytes](const ReportWriter& write) {
        write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
}

QString reportCaption(const AnalysisReport& report)
{
    QStringList settings;
    // Settings become one line of "label: value" pairs joined by "; ", between the title and the
    // program line.
    for (const auto& [label, value] : report.settings) settings << label + QStringLiteral(": ") + value;
    QStringList lines{report.title};
    if (!settings.isEmpty()) lines << settings.join(QStringLiteral("; "));
    lines << programLine(madeAt(report));
    return lines.join(QLatin1Char('\n'));
}

QPixmap captionedPicture(const AnalysisReport& report, QSize size, const std::function<QPixmap(QSize)>& draw)
{
    const QString caption = reportCaption(report);
    // The text grows with the picture's height, never below 12: a 1100-high picture gives 20; the
    // margin is the font's pixel size.
    QFont font = windowFont(std::max(12, size.height() / 55), false);
    const int margin = font.pixelSize();
    const QFontMetrics metrics(font);
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, size.width() - 2 * margin, size.height()), Qt::TextWordWrap, caption);
    // The caption takes at most a third of the height: a 900-high picture keeps at least 600 for
    // the drawing.
    const int captionHeight = std::min(bounds.height() + margin, size.height() / 3);
    const QSize pictureSize(size.width(), size.height() - captionHeight);
    // The drawing is asked for at the reduced size, so it is made for the space left rather than
    // squeezed into it.
    const QPixmap picture = draw(pictureSize);

    QPixmap whole(size);
    whole.fill(Qt::white);
    QPainter painter(&whole);
    painter.drawPixmap(QRect(QPoint(0, 0), pictureSize), picture);
    painter.setPen(QColor(60, 60, 60));
    // A rule separates the drawing from the caption, inset by the margin on both sides.
    painter.drawLine(margin, pictureSize.height(), size.width() - margin, pictureSize.height());
    painter.setFont(font);
    painter.drawText(QRect(margin, pictureSize.height() + margin / 2, size.width() - 2 * margin, captionHeight),
                     Qt::TextWordWrap, caption);
    return whole;
}

QList<std::pair<QString, QString>> ruleRows(const RuleSettings& rules)
{
    QList<std::pair<QString, QString>> rows;
    // One row per kRuleSettings entry, in its order: an entry with a member pointer shows that
    // number; one without shows the risk mode, and any mode but Alto reads "Basso".
    for (const RuleSettingInfo& info : kRuleSettings) {
        const QString label = QString::fromUtf8(info.label.data(), static_cast<qsizetype>(info.label.size()));
        if (info.field)
            rows.append({label, QString::number(rules.*info.field)});
        else
            rows.append({label, rules.risk == RiskMode::Alto ? QStringLiteral("Alto") : QStringLiteral("Basso")});
    }
    return rows;
}

void saveReportPdf(QWidget* parent, const AnalysisReport& report)
{
    // No choice, as when the dialog is cancelled, means nothing is written.
    const std::optional<QString> chosen = chooseFileToSave(parent, FileKind::Pdf);
    if (!chosen) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        writeReportPdf(*chosen, report);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        // The wait cursor is restored before the error box so the box does not show it; only
        // std::exception is caught here.
        QApplication::restoreOverrideCursor();
        Messages::error(parent, QString::fromStdString(e.what()));
    }
}

}  // namespace quintaro::ui
