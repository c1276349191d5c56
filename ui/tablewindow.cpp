// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablewindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/history.h"
#include "game/controller.h"
#include "guidewindow.h"
#include "helptexts.h"
#include "windowmemory.h"

namespace quintaro::ui {

namespace {
// A number stays on the list for this many losing spins.
constexpr int kLosingSpinsListed = 36;

QColor feltOf(int number)
{
    switch (numberColour(number)) {
    case -1: return QColor(0, 128, 0);
    case 1: return QColor(200, 24, 24);
    default: return QColor(32, 32, 32);
    }
}

QString chips(std::int64_t count)
{
    return count == 1 ? QStringLiteral("1 pezzo") : QStringLiteral("%1 pezzi").arg(count);
}
}  // namespace

TableCell::TableCell(int number, QWidget* parent) : QLabel(parent), number_(number)
{
    setObjectName(QStringLiteral("cella%1").arg(number));
    setMinimumSize(110, 28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setState({});
}

QString TableCell::sentence() const
{
    if (!state_.listed) return QStringLiteral("%1: non in gioco").arg(number_);
    return QStringLiteral("%1: in gioco, %2, restano %3").arg(number_).arg(chips(state_.stake)).arg(state_.left);
}

void TableCell::setState(const State& state)
{
    const bool first = accessibleName().isEmpty();
    if (state == state_ && !first) return;
    state_ = state;
    const QString said = sentence();
    QString marks;
    if (state_.last) marks += QStringLiteral("; ultimo numero uscito");
    if (state_.hit) marks += QStringLiteral("; vinto");
    if (state_.joined) marks += QStringLiteral("; appena entrato in gioco");
    if (state_.dropped) marks += QStringLiteral("; appena uscito dal gioco");
    setAccessibleName(said);
    setAccessibleDescription(said + marks);
    QString tip = said + marks;
    if (state_.listed) tip += QStringLiteral(".\n") + helpText(QStringLiteral("cellaTavolo"));
    setToolTip(tip);
    update();
}

void TableCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(Qt::NoPen);
    painter.setBrush(feltOf(number_));
    painter.drawRoundedRect(box, 4, 4);

    // The number on the left, the chip in the middle, its spins left and the
    // last spin's word on the right.
    const qreal numberWidth = box.width() * 0.33;
    const qreal chipWidth = box.width() * 0.27;
    const QRectF numberBox(box.left(), box.top(), numberWidth, box.height());
    const QRectF chipBox(numberBox.right(), box.top(), chipWidth, box.height());
    const QRectF textBox(chipBox.right(), box.top() + 2, box.right() - chipBox.right() - 3, box.height() - 4);
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(number_ == 0 ? box : numberBox, Qt::AlignCenter, QString::number(number_));

    QString word;
    if (state_.hit)
        word = QStringLiteral("vinto");
    else if (state_.joined)
        word = QStringLiteral("nuovo");
    else if (state_.dropped)
        word = QStringLiteral("uscito");
    QFont small = this->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    if (state_.listed) {
        const qreal diameter = std::min(box.height() - 8, chipWidth - 4);
        const QRectF chip(chipBox.center().x() - diameter / 2, chipBox.center().y() - diameter / 2, diameter, diameter);
        painter.setPen(QPen(QColor(120, 90, 0), 2));
        painter.setBrush(QColor(250, 204, 40));
        painter.drawEllipse(chip);
        QFont chipFont = this->font();
        chipFont.setBold(true);
        painter.setFont(chipFont);
        painter.setPen(Qt::black);
        painter.drawText(chip, Qt::AlignCenter, QString::number(state_.stake));
        painter.setFont(small);
        painter.setPen(Qt::white);
        painter.drawText(textBox, (word.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop) | Qt::AlignHCenter,
                         QStringLiteral("restano %1").arg(state_.left));
    }

    // One ring for the last spin, gold when it won, dashed for a number that left.
    if (state_.last || state_.dropped) {
        const QColor ring = state_.hit ? QColor(255, 215, 0) : state_.last ? Qt::white : QColor(170, 170, 170);
        painter.setPen(QPen(ring, state_.last ? 4 : 2, state_.last ? Qt::SolidLine : Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 4, 4);
    }
    if (!word.isEmpty()) {
        small.setBold(true);
        painter.setFont(small);
        painter.setPen(state_.hit ? QColor(255, 215, 0) : Qt::white);
        painter.drawText(textBox, (state_.listed ? Qt::AlignBottom : Qt::AlignVCenter) | Qt::AlignHCenter, word);
    }
}

TableWindow::TableWindow(const GameController& game, QWidget* parent) : QWidget(parent, Qt::Window), game_(game)
{
    setObjectName(QStringLiteral("frmTavolo"));
    setWindowTitle(QStringLiteral("Tavolo"));
    setAttribute(Qt::WA_DeleteOnClose);
    addGuideKey(this, QStringLiteral("tavolo"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // As the table and the pad: 0 on top, then twelve rows of three.
    for (int number = 0; number <= kHighestNumber; ++number) {
        auto* cell = new TableCell(number, this);
        cells_[static_cast<std::size_t>(number)] = cell;
        if (number == 0)
            grid->addWidget(cell, 0, 0, 1, 3);
        else
            grid->addWidget(cell, 1 + (number - 1) / 3, (number - 1) % 3);
    }
    layout->addLayout(grid, 1);

    auto figure = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    chipsLabel = figure("lblSulTavolo");
    QFont bold = chipsLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    chipsLabel->setFont(bold);
    chipsLabel->setToolTip(helpText(QStringLiteral("lblSulTavolo")));
    lastLabel = figure("lblUltimo");
    cassaLabel = figure("lblCassaTavolo");
    stopWinLabel = figure("lblAlloStopWin");
    stopWinLabel->setToolTip(helpText(QStringLiteral("lblAlloStopWin")));
    stopLossLabel = figure("lblAlloStopLoss");
    stopLossLabel->setToolTip(helpText(QStringLiteral("lblAlloStopLoss")));
    layout->addWidget(chipsLabel);
    layout->addWidget(lastLabel);
    auto* row = new QHBoxLayout;
    row->addWidget(cassaLabel);
    row->addStretch(1);
    row->addWidget(stopWinLabel);
    row->addStretch(1);
    row->addWidget(stopLossLabel);
    layout->addLayout(row);

    onTopBox = new QCheckBox(QStringLiteral("Sempre in primo piano"), this);
    onTopBox->setObjectName(QStringLiteral("chkPrimoPiano"));
    onTopBox->setToolTip(helpText(QStringLiteral("chkPrimoPiano")));
    connect(onTopBox, &QCheckBox::toggled, this, &TableWindow::setStayOnTop);
    layout->addWidget(onTopBox);

    redrawTimer = new QTimer(this);
    redrawTimer->setInterval(kRedrawInterval);
    connect(redrawTimer, &QTimer::timeout, this, &TableWindow::redrawIfChanged);
    redraw();
    // Beside the main window the first time, then where the player left it.
    placeBeside_ = !WindowMemory::keepGeometry(this, QStringLiteral("tavolo"), QSize(480, 700));
    WindowMemory::keepInputs(this, QStringLiteral("tavolo"), {onTopBox});
}

TableWindow::Seen TableWindow::current() const
{
    const AttackEngine& engine = game_.engine();
    Seen seen;
    seen.spins = engine.spinCount;
    seen.lastNumber = engine.spinCount > 0 ? engine.currentNumber : -1;
    seen.cassa = engine.cassa;
    seen.stake = engine.stake;
    seen.stopWin = engine.stopWin;
    seen.stopLoss = engine.stopLoss;
    seen.age.fill(-1);
    for (const BetEntry& entry : engine.betList) {
        if (isWheelNumber(entry.number)) seen.age[static_cast<std::size_t>(entry.number)] = entry.age;
    }
    return seen;
}

void TableWindow::follow()
{
    const Seen now = current();
    if (now == seen_) return;
    Marks marks;
    marks.known = seen_.spins >= 0 && now.spins == seen_.spins + 1;
    if (marks.known) {
        for (std::size_t at = 0; at < now.age.size(); ++at) {
            const bool before = seen_.age[at] >= 0;
            const bool listed = now.age[at] >= 0;
            const bool hit = static_cast<int>(at) == now.lastNumber && before;
            marks.hit[at] = hit;
            marks.joined[at] = listed && (!before || hit);
            marks.dropped[at] = before && !listed && !hit;
        }
    }
    seen_ = now;
    marks_ = marks;
}

void TableWindow::redrawIfChanged()
{
    follow();
    if (seen_ != drawn_ || marks_ != drawnMarks_) redraw();
}

void TableWindow::redraw()
{
    follow();
    const Seen& now = seen_;
    std::int64_t listed = 0;
    for (int number = 0; number <= kHighestNumber; ++number) {
        const auto at = static_cast<std::size_t>(number);
        TableCell::State state;
        state.listed = now.age[at] >= 0;
        if (state.listed) {
            ++listed;
            state.stake = now.stake;
            state.left = kLosingSpinsListed - now.age[at];
        }
        state.last = number == now.lastNumber;
        state.hit = marks_.hit[at];
        state.joined = marks_.joined[at];
        state.dropped = marks_.dropped[at];
        cells_[at]->setState(state);
    }

    const std::int64_t onTable = listed * now.stake;
    chipsLabel->setText(
        listed == 0 ? QStringLiteral("Sul tavolo: nessuna puntata")
                    : QStringLiteral("Sul tavolo: %1 (%2 × %3)")
                          .arg(chips(onTable))
                          .arg(listed == 1 ? QStringLiteral("1 numero") : QStringLiteral("%1 numeri").arg(listed))
                          .arg(chips(now.stake)));
    if (now.lastNumber < 0) {
        lastLabel->setText(QStringLiteral("Nessuna boule giocata"));
    } else {
        const bool won = cells_[static_cast<std::size_t>(now.lastNumber)]->state().hit;
        lastLabel->setText(
            QStringLiteral("Ultimo numero: %1%2").arg(now.lastNumber).arg(won ? QStringLiteral(", vinto") : QString()));
    }
    cassaLabel->setText(QStringLiteral("Cassa: %1").arg(now.cassa));
    const std::int64_t toWin = now.stopWin - now.cassa;
    stopWinLabel->setText(toWin > 0 ? QStringLiteral("Allo stop win: %1").arg(toWin)
                                    : QStringLiteral("Stop win raggiunto"));
    const std::int64_t toLoss = now.cassa + now.stopLoss;
    stopLossLabel->setText(toLoss > 0 ? QStringLiteral("Allo stop loss: %1").arg(toLoss)
                                      : QStringLiteral("Stop loss raggiunto"));
    drawn_ = now;
    drawnMarks_ = marks_;
    ++redraws_;
}

void TableWindow::setStayOnTop(bool on)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a window's flags hides it; show it again where it was.
    if (visible) show();
}

void TableWindow::showEvent(QShowEvent* event)
{
    if (placeBeside_ && !event->spontaneous()) {
        placeBeside_ = false;
        placeBesideOwner(this);
    }
    redrawIfChanged();
    redrawTimer->start();
    QWidget::showEvent(event);
}

void TableWindow::hideEvent(QHideEvent* event)
{
    redrawTimer->stop();
    QWidget::hideEvent(event);
}

}  // namespace quintaro::ui
