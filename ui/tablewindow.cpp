// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablewindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "engine/history.h"
#include "engine/text.h"
#include "files/platform.h"
#include "game/controller.h"
#include "game/spinsource.h"
#include "game/tablemoney.h"
#include "guidewindow.h"
#include "helptexts.h"
#include "summaryrows.h"
#include "windowmemory.h"
#include "worker.h"

namespace quintaro::ui {

namespace {
// A number stays on the list for this many losing spins.
constexpr int kLosingSpinsListed = 36;

// Cell felt and the strip's badges take this colour from numberColour: -1 gives green, 1 red, and
// any other value near-black; showLast writes it out as an HTML colour name.
QColor feltOf(int number)
{
    switch (numberColour(number)) {
    case -1: return QColor(0, 128, 0);
    case 1: return QColor(200, 24, 24);
    default: return QColor(32, 32, 32);
    }
}

// Plain count with no thousands' dots; only exactly 1 takes the singular, e.g. 2 gives "2 pezzi".
// Used in cell sentences and the bet and chip lines.
QString chips(std::int64_t count)
{
    return count == 1 ? QStringLiteral("1 pezzo") : QStringLiteral("%1 pezzi").arg(count);
}

// Same wording as chips but grouped the Italian way, e.g. 1500 gives "1.500 pezzi", for the money
// lines where counts grow large.
QString groupedChips(std::int64_t count)
{
    const QString n = italianNumbers().toString(static_cast<qlonglong>(count));
    return count == 1 ? QStringLiteral("1 pezzo") : n + QStringLiteral(" pezzi");
}

// Cents become euros with two decimals and Italian grouping, e.g. 123456 gives "1.234,56 €".
QString euros(std::int64_t cents)
{
    return italianNumbers().toString(static_cast<double>(cents) / 100.0, 'f', 2) + QStringLiteral(" €");
}

// The file of an import as the player knows it: its name alone.
QString shownName(const std::string& file)
{
    // Only the last path component is kept, then passed through printableName before it is shown.
    return QString::fromStdString(printableName(platform::pathFromUtf8(file).filename()));
}

// Ctrl+Z exactly: with Shift or Alt also held the key is left alone, so Ctrl+Shift+Z is not taken
// as undo. Shared by keyPressEvent and eventFilter so both paths agree.
bool isUndoKey(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier) &&
           !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
}
}  // namespace

// The object name "cellaN" gives each of the cells a distinct name.
TableCell::TableCell(int number, QWidget* parent) : QAbstractButton(parent), number_(number)
{
    setObjectName(QStringLiteral("cella%1").arg(number));
    // Like the pad's buttons: a click never takes the keys from the number being typed.
    setFocusPolicy(Qt::NoFocus);
    // The Expanding policy lets the grid stretch cells past the size hints below.
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Runs with a default state equal to state_; setState still writes the texts because the
    // accessible name is still empty.
    setState({});
}

// Preferred 130×30; the cell may shrink to 100×24.
QSize TableCell::sizeHint() const { return {130, 30}; }

QSize TableCell::minimumSizeHint() const { return {100, 24}; }

QString TableCell::sentence() const
{
    // stake and left are only meaningful for a listed number; redraw leaves them at zero
    // otherwise.
    if (!state_.listed) return QStringLiteral("%1: non in gioco").arg(number_);
    return QStringLiteral("%1: in gioco, %2, restano %3").arg(number_).arg(chips(state_.stake)).arg(state_.left);
}

void TableCell::setState(const State& state)
{
    // sentence() never returns an empty string, so the accessible name is empty only before the
    // first call. That first call must fill name, description and tooltip even for a default
    // state.
    const bool first = accessibleName().isEmpty();
    // redraw calls setState on every cell each time it runs; equal states stop here and cost no
    // text rebuild and no repaint.
    if (state == state_ && !first) return;
    state_ = state;
    const QString said = sentence();
    QString marks;
    if (state_.last) marks += QStringLiteral("; ultimo numero uscito");
    if (state_.hit) marks += QStringLiteral("; vinto");
    if (state_.joined) marks += QStringLiteral("; appena entrato in gioco");
    if (state_.dropped) marks += QStringLiteral("; appena uscito dal gioco");
    // The name carries only the sentence; the description and tooltip add the last spin's marks.
    // The tooltip adds the "cellaTavolo" help only for listed numbers, and the play help for every
    // cell.
    setAccessibleName(said);
    setAccessibleDescription(said + marks);
    QString tip = said + marks;
    if (state_.listed) tip += QStringLiteral(".\n") + helpText(QStringLiteral("cellaTavolo"));
    tip += QStringLiteral("\n") + helpText(QStringLiteral("cellaGioca"));
    setToolTip(tip);
    update();
}

void TableCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1.5 px so the antialiased edge of the rounded felt stays inside the widget. The
    // window colour is filled first so the corners outside the rounding are repainted too.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(Qt::NoPen);
    painter.setBrush(feltOf(number_));
    painter.drawRoundedRect(box, 4, 4);

    // The number on the left, the chip in the middle, its spins left and the
    // last spin's word on the right.
    const qreal numberWidth = box.width() * 0.28;
    // The box splits into 28% for the number, 24% for the chip and the rest for the text, less a 3
    // px right margin. For a 130 px cell the box is 127 wide: number 35.56, chip 30.48, text
    // 57.96.
    const qreal chipWidth = box.width() * 0.24;
    const QRectF numberBox(box.left(), box.top(), numberWidth, box.height());
    const QRectF chipBox(numberBox.right(), box.top(), chipWidth, box.height());
    const QRectF textBox(chipBox.right(), box.top() + 2, box.right() - chipBox.right() - 3, box.height() - 4);
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Only 0 spans the whole top row of the grid, so its number is centred on the whole box rather
    // than in the left part.
    painter.drawText(number_ == 0 ? box : numberBox, Qt::AlignCenter, QString::number(number_));

    // Checked in this order because follow marks a number that won as joined too (it stays
    // listed). Testing hit first makes a win read "vinto", not "nuovo".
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
        // The chip fits both the height less 8 and the chip column less 4. In a 127×27 box:
        // min(19, 26.48) gives 19.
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
        // "restano" sits centred when there is no word, and at the top when the word needs the
        // bottom of the same box.
        painter.drawText(textBox, (word.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop) | Qt::AlignHCenter,
                         QStringLiteral("restano %1").arg(state_.left));
    }

    // One ring for the last spin, gold when it won, dashed for a number that left.
    if (state_.last || state_.dropped) {
        // follow never marks a number both dropped and last, and hit implies last. So the ring is
        // a solid 4 px gold (win) or white (last), or a dashed 2 px grey (dropped).
        const QColor ring = state_.hit ? QColor(255, 215, 0) : state_.last ? Qt::white : QColor(170, 170, 170);
        painter.setPen(QPen(ring, state_.last ? 4 : 2, state_.last ? Qt::SolidLine : Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 4, 4);
    }
    if (!word.isEmpty()) {
        small.setBold(true);
        painter.setFont(small);
        painter.setPen(state_.hit ? QColor(255, 215, 0) : Qt::white);
        // For a listed number the word goes under "restano"; otherwise it has the text box to
        // itself.
        painter.drawText(textBox, (state_.listed ? Qt::AlignBottom : Qt::AlignVCenter) | Qt::AlignHCenter, word);
    }
}

// counter_ counts an import file's spins for showImport. The layout runs top to bottom: import
// line, stop warning, grid, entry row and its notice, last-numbers strip, bet and chip lines, last
// number, cassa and stops row, money row and its lines, on-top box.
TableWindow::TableWindow(const GameController& game, QWidget* parent)
    : QWidget(parent, Qt::Window), game_(game), counter_(std::make_unique<Worker>(this))
{
    setObjectName(QStringLiteral("frmTavolo"));
    setWindowTitle(QStringLiteral("Tavolo"));
    setAttribute(Qt::WA_DeleteOnClose);
    addGuideKey(this, QStringLiteral("tavolo"));

    // Each label's tooltip is looked up by its object name and set only when a help text exists.
    auto figure = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (const QString tip = helpText(QLatin1String(name)); !tip.isEmpty()) label->setToolTip(tip);
        return label;
    };
    // Red, bold and wrapping, and hidden until the code that owns the label gives it something to
    // say.
    auto warning = [](QLabel* label) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
        label->setPalette(palette);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setWordWrap(true);
        label->hide();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);
    importLabel = figure("lblImportTavolo");
    importLabel->hide();
    layout->addWidget(importLabel);
    stopLabel = figure("lblStopTavolo");
    warning(stopLabel);
    stopLabel->setAccessibleDescription(QStringLiteral("Avviso di stop"));
    layout->addWidget(stopLabel);

    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // As the table and the pad: 0 on top, then twelve rows of three.
    for (int number = 0; number <= kHighestNumber; ++number) {
        auto* cell = new TableCell(number, this);
        cells_[static_cast<std::size_t>(number)] = cell;
        connect(cell, &QAbstractButton::clicked, this, [this, number] { play(number); });
        if (number == 0)
            grid->addWidget(cell, 0, 0, 1, 3);
        else
            grid->addWidget(cell, 1 + (number - 1) / 3, (number - 1) % 3);
    }
    // Stretch factor 1 gives the grid every spare pixel of height.
    layout->addLayout(grid, 1);

    auto* entry = new QHBoxLayout;
    auto* entryCaption = new QLabel(QStringLiteral("Numero uscito:"), this);
    numberField = new QLineEdit(this);
    numberField->setObjectName(QStringLiteral("txtNumeroTavolo"));
    numberField->setAccessibleName(QStringLiteral("Numero uscito"));
    numberField->setToolTip(helpText(QStringLiteral("txtNumeroTavolo")));
    // At most two digits get in, so the field never holds more than 99. Values past the wheel's
    // highest number are turned away by playTyped.
    numberField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), numberField));
    numberField->setMaxLength(2);
    numberField->setFixedWidth(numberField->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 16);
    // Watched so that Ctrl+Z typed here reaches askUndo instead of the field's own undo.
    numberField->installEventFilter(this);
    entryCaption->setBuddy(numberField);
    connect(numberField, &QLineEdit::returnPressed, this, &TableWindow::playTyped);
    undoButton = new QPushButton(QStringLiteral("Annulla"), this);
    undoButton->setObjectName(QStringLiteral("cmdAnnullaTavolo"));
    undoButton->setToolTip(helpText(QStringLiteral("cmdAnnullaTavolo")));
    // Clicking Annulla leaves the keys with the number field.
    undoButton->setFocusPolicy(Qt::NoFocus);
    connect(undoButton, &QPushButton::clicked, this, &TableWindow::askUndo);
    entry->addWidget(entryCaption);
    entry->addWidget(numberField);
    entry->addWidget(undoButton);
    entry->addStretch(1);
    layout->addLayout(entry);
    entryNotice = figure("lblAvvisoNumero");
    warning(entryNotice);
    layout->addWidget(entryNotice);
    lastStrip = figure("lblUltimiNumeri");
    lastStrip->setTextFormat(Qt::RichText);
    layout->addWidget(lastStrip);

    betLabel = figure("lblDaPuntareTavolo");
    betLabel->setWordWrap(true);
    layout->addWidget(betLabel);
    chipsLabel = figure("lblSulTavolo");
    QFont bold = chipsLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    chipsLabel->setFont(bold);
    layout->addWidget(chipsLabel);
    lastLabel = figure("lblUltimo");
    cassaLabel = figure("lblCassaTavolo");
    stopWinLabel = figure("lblAlloStopWin");
    stopLossLabel = figure("lblAlloStopLoss");
    layout->addWidget(lastLabel);
    auto* row = new QHBoxLayout;
    row->addWidget(cassaLabel);
    row->addStretch(1);
    row->addWidget(stopWinLabel);
    row->addStretch(1);
    row->addWidget(stopLossLabel);
    layout->addLayout(row);

    auto* money = new QHBoxLayout;
    auto* capitalCaption = new QLabel(QStringLiteral("Capitale"), this);
    capitalField = new QLineEdit(this);
    capitalField->setObjectName(QStringLiteral("txtCapitale"));
    capitalField->setAccessibleName(QStringLiteral("Capitale"));
    capitalField->setToolTip(helpText(QStringLiteral("txtCapitale")));
    capitalField->setFixedWidth(capitalField->fontMetrics().horizontalAdvance(QStringLiteral("100.000,00")) + 16);
    capitalCaption->setBuddy(capitalField);
    capitalUnit = new QLabel(this);
    capitalUnit->setObjectName(QStringLiteral("lblUnitaCapitale"));
    auto* valueCaption = new QLabel(QStringLiteral("Valore del pezzo"), this);
    chipValueField = new QLineEdit(this);
    chipValueField->setObjectName(QStringLiteral("txtValorePezzo"));
    chipValueField->setAccessibleName(QStringLiteral("Valore del pezzo"));
    chipValueField->setToolTip(helpText(QStringLiteral("txtValorePezzo")));
    chipValueField->setFixedWidth(chipValueField->fontMetrics().horizontalAdvance(QStringLiteral("100,00")) + 16);
    valueCaption->setBuddy(chipValueField);
    money->addWidget(capitalCaption);
    money->addWidget(capitalField);
    money->addWidget(capitalUnit);
    money->addStretch(1);
    money->addWidget(valueCaption);
    money->addWidget(chipValueField);
    money->addWidget(new QLabel(QStringLiteral("€"), this));
    layout->addLayout(money);
    moneyLabel = figure("lblDenaro");
    moneyLabel->setWordWrap(true);
    layout->addWidget(moneyLabel);
    coverLabel = figure("lblCopertura");
    warning(coverLabel);
    layout->addWidget(coverLabel);
    // The timer redraws only when the game's figures change, and these texts are not among them.
    // Edits to capital or chip value therefore redraw at once.
    connect(capitalField, &QLineEdit::textChanged, this, &TableWindow::redraw);
    connect(chipValueField, &QLineEdit::textChanged, this, &TableWindow::redraw);

    onTopBox = new QCheckBox(QStringLiteral("Sempre in primo piano"), this);
    onTopBox->setObjectName(QStringLiteral("chkPrimoPiano"));
    onTopBox->setToolTip(helpText(QStringLiteral("chkPrimoPiano")));
    connect(onTopBox, &QCheckBox::toggled, this, &TableWindow::setStayOnTop);
    layout->addWidget(onTopBox);
    setTabOrder(numberField, capitalField);
    setTabOrder(capitalField, chipValueField);
    setTabOrder(chipValueField, onTopBox);
    numberField->setFocus();

    // Started in showEvent and stopped in hideEvent, so only a visible window polls.
    redrawTimer = new QTimer(this);
    redrawTimer->setInterval(kRedrawInterval);
    connect(redrawTimer, &QTimer::timeout, this, &TableWindow::redrawIfChanged);
    // Beside the main window the first time, then where the player left it; narrow
    // enough, frame included, to stand beside a browser on a laptop.
    placeBeside_ = !WindowMemory::keepGeometry(this, QStringLiteral("tavolo"), QSize(440, 680));
    WindowMemory::keepInputs(this, QStringLiteral("tavolo"), {onTopBox, capitalField, chipValueField});
    // Draws once before the first show, so no label starts out empty.
    redraw();
}

TableWindow::~TableWindow() = default;

// A count held for an earlier import does not count; only one made for the current import number
// does.
bool TableWindow::importCounted() const { return counted_ && countedImport_ == game_.importCount(); }

TableWindow::Seen TableWindow::current() const
{
    const AttackEngine& engine = game_.engine();
    Seen seen;
    seen.spins = engine.spinCount;
    // Before any spin the last number is -1, so no cell gets the last-spin ring.
    seen.lastNumber = engine.spinCount > 0 ? engine.currentNumber : -1;
    seen.cassa = engine.cassa;
    seen.stake = engine.stake;
    seen.stopWin = engine.stopWin;
    seen.stopLoss = engine.stopLoss;
    seen.age.fill(-1);
    for (const BetEntry& entry : engine.betList) {
        // Entries failing isWheelNumber are skipped, so every index into age stays inside its 37
        // slots.
        if (isWheelNumber(entry.number)) seen.age[static_cast<std::size_t>(entry.number)] = entry.age;
    }
    seen.imports = game_.importCount();
    seen.importTaken = game_.importSpinsTaken();
    seen.importOpen = game_.importOpen();
    seen.importName = game_.importFileName();
    seen.endedName = game_.endedImportName();
    seen.historyCount = game_.history().count();
    return seen;
}

void TableWindow::follow()
{
    const Seen now = current();
    // Nothing moved: seen_ and marks_ stay as they are.
    if (now == seen_) return;
    // An import or its count moving alone leaves the last spin's marks as they were.
    if (now.spins == seen_.spins && now.age == seen_.age && now.cassa == seen_.cassa) {
        seen_ = now;
        return;
    }
    Marks marks;
    // Marks are known only when exactly one spin came after what was seen. On the first look
    // (spins starts at -1), a jump of several spins or an undo, every mark stays false. E.g. 17
    // listed, spin 17: hit and joined. 8 leaves the list: dropped. 22 enters: joined.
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
    // Compared against what was last drawn, not against seen_. A follow() from outside may already
    // have moved seen_ without drawing.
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
            // A number listed with age 24 shows 36 - 24 = 12 spins left.
            state.left = kLosingSpinsListed - now.age[at];
        }
        state.last = number == now.lastNumber;
        state.hit = marks_.hit[at];
        state.joined = marks_.joined[at];
        state.dropped = marks_.dropped[at];
        cells_[at]->setState(state);
    }

    betLabel->setText(listed == 0 ? QStringLiteral("Da puntare: nessun numero")
                                  : QStringLiteral("Da puntare: %1, %2 per numero")
                                        .arg(QString::fromStdString(game_.engine().betListText()), chips(now.stake)));
    // E.g. five numbers at 2 chips: "Sul tavolo: 10 pezzi (5 numeri × 2 pezzi)". showMoney later
    // appends the euro value to this text, so it must be set first.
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
        // The won flag is the hit mark that the loop just gave the last number's cell.
        const bool won = cells_[static_cast<std::size_t>(now.lastNumber)]->state().hit;
        lastLabel->setText(
            QStringLiteral("Ultimo numero: %1%2").arg(now.lastNumber).arg(won ? QStringLiteral(", vinto") : QString()));
    }
    cassaLabel->setText(QStringLiteral("Cassa: %1").arg(now.cassa));
    // Distance to the stop win: stopWin 100 with cassa 60 leaves 40. Zero or less counts as
    // reached.
    const std::int64_t toWin = now.stopWin - now.cassa;
    stopWinLabel->setText(toWin > 0 ? QStringLiteral("Allo stop win: %1").arg(toWin)
                                    : QStringLiteral("Stop win raggiunto"));
    // stopLoss is added, not subtracted: with 200 and cassa -150, 50 remain; at -200 the stop is
    // reached. Both stops can show at once, joined by " · ".
    const std::int64_t toLoss = now.cassa + now.stopLoss;
    stopLossLabel->setText(toLoss > 0 ? QStringLiteral("Allo stop loss: %1").arg(toLoss)
                                      : QStringLiteral("Stop loss raggiunto"));
    QStringList stops;
    if (toWin <= 0) stops << QStringLiteral("Hai Vinto: stop win raggiunto");
    if (toLoss <= 0) stops << QStringLiteral("Hai perso: stop loss raggiunto");
    stopLabel->setText(stops.join(QStringLiteral(" · ")));
    stopLabel->setVisible(!stops.isEmpty());
    showLast();
    showImport(now);
    showMoney(now, listed);
    // Recorded so that redrawIfChanged does nothing until the game or the marks differ again.
    drawn_ = now;
    drawnMarks_ = marks_;
    ++redraws_;
}

void TableWindow::showLast()
{
    // The history is read from its end, so the strip runs newest first and holds at most
    // kLastShown numbers.
    const std::span<const std::uint8_t> all = game_.history().numbersOldestFirst();
    const std::size_t shown = std::min<std::size_t>(all.size(), kLastShown);
    QString strip;
    QStringList said;
    for (std::size_t i = 0; i < shown; ++i) {
        const int n = all[all.size() - 1 - i];
        strip +=
            QStringLiteral(" <span style=\"background-color:%1; color:white; font-weight:bold\">&nbsp;%2&nbsp;</span>")
                .arg(feltOf(n).name())
                .arg(n);
        said << QString::number(n);
    }
    if (shown == 0) {
        lastStrip->setText(QStringLiteral("Ultimi numeri: nessuno"));
        lastStrip->setAccessibleName(lastStrip->text());
        return;
    }
    lastStrip->setText(QStringLiteral("Ultimi numeri:") + strip);
    // The picture's words, newest first, for whoever cannot see the colours.
    lastStrip->setAccessibleName(QStringLiteral("Ultimi numeri: ") + said.join(QStringLiteral(", ")));
}

void TableWindow::showImport(const Seen& now)
{
    // No import running: the label names the import that ended, or hides when there is none.
    if (now.importName.empty()) {
        importLabel->setVisible(!now.endedName.empty());
        if (!now.endedName.empty())
            importLabel->setText(shownName(now.endedName) + QStringLiteral(": Fine Estrazione"));
        return;
    }
    importLabel->show();
    const QString name = shownName(now.importName);
    // A closed import still named leaves nothing to take; the next step ends it.
    if (!now.importOpen) {
        // After a file turbo run: the next step ends the import.
        importLabel->setText(name + QStringLiteral(": restano 0 boules"));
        return;
    }
    // No count yet, or a count for an earlier import: counting starts, and the line shows
    // "counting" or the count's error.
    if (!counted_ || countedImport_ != now.imports) {
        countImport();
        importLabel->setText(countError_.isEmpty() ? name + QStringLiteral(": conto le boules…")
                                                   : name + QStringLiteral(": ") + countError_);
        return;
    }
    // Clamped at zero when more spins were taken than counted. E.g. count 1200 with 1199 taken
    // gives "resta 1 boule"; 1500 with none taken gives "restano 1.500 boules".
    const std::uint64_t left = *counted_ > now.importTaken ? *counted_ - now.importTaken : 0;
    importLabel->setText(
        left == 1
            ? name + QStringLiteral(": resta 1 boule")
            : name +
                  QStringLiteral(": restano %1 boules").arg(italianNumbers().toString(static_cast<qulonglong>(left))));
}

void TableWindow::countImport()
{
    const std::uint64_t import = seen_.imports;
    // showImport calls this on every redraw while the count is missing. The guard keeps a running
    // or failed count for the same import from being started again.
    if (countingImport_ == import) return;
    countingImport_ = import;
    countError_.clear();
    const std::filesystem::path file = platform::pathFromUtf8(seen_.importName);
    // A long file is counted off the event thread; the steps meanwhile are counted by the game.
    counter_->abandon();
    counter_->run(
        [this, file, import](std::stop_token stop, const Worker::Post& post) {
            // No value means nothing is posted, e.g. when the stop token ends the count.
            const std::optional<std::uint64_t> spins = countStepSpins(file, stop);
            if (!spins) return;
            // The count is stored together with the import number it was made for. A result for an
            // older import is then told apart by importCounted and showImport.
            post([this, import, spins] {
                counter_->finish();
                counted_ = spins;
                countedImport_ = import;
                redraw();
            });
        },
        [this](const QString& message) {
            counter_->finish();
            countError_ = message;
            redraw();
        });
}

void TableWindow::showMoney(const Seen& now, std::int64_t listed)
{
    const std::string capitalText = capitalField->text().toStdString();
    const std::string valueText = chipValueField->text().toStdString();
    std::optional<std::int64_t> chipCents;
    QString problem;
    // A blank chip value means the player counts in chips and the capital unit reads "pezzi". A
    // value that does not read as cents in 1..kMaxChipCents is a problem, though the unit still
    // shows € since the player meant euros.
    if (!blankAmount(valueText)) {
        chipCents = readEuroCents(valueText);
        if (!chipCents || *chipCents <= 0 || *chipCents > kMaxChipCents) {
            chipCents.reset();
            problem = QStringLiteral("Valore del pezzo non valido: scrivi per esempio 0,10 o 2 (in euro).");
        }
    }
    const bool inEuros = chipCents.has_value() || !problem.isEmpty();
    capitalUnit->setText(inEuros ? QStringLiteral("€") : QStringLiteral("pezzi"));
    std::optional<std::int64_t> capital;
    // The capital is read only when the chip value is fine: as euro cents when a chip value is
    // set, as a chip count otherwise.
    if (!blankAmount(capitalText) && problem.isEmpty()) {
        capital = chipCents ? readEuroCents(capitalText) : readChipCount(capitalText);
        if (!capital)
            problem = chipCents
                          ? QStringLiteral("Capitale non valido: scrivi gli euro portati, per esempio 300 o 50,50.")
                          : QStringLiteral("Capitale non valido: scrivi i pezzi portati, per esempio 500.");
    }
    // Hidden first on every call, so a shortfall that is gone stops being shown.
    coverLabel->hide();
    // A missing capital goes in as 0. Only the stake's euro value, appended to the chip line, is
    // used from hand in that case.
    const MoneyOnHand hand = moneyOnHand({capital.value_or(0), chipCents}, now.cassa, listed, now.stake);
    if (hand.stakeCents && listed > 0)
        chipsLabel->setText(chipsLabel->text() + QStringLiteral(" = ") + euros(*hand.stakeCents));
    if (!problem.isEmpty()) {
        moneyLabel->setText(problem);
        moneyLabel->show();
        return;
    }
    // With a blank capital the money line hides and nothing more is said.
    moneyLabel->setVisible(capital.has_value());
    if (!capital) return;
    const QString onHand =
        hand.cents ? groupedChips(hand.chips) + QStringLiteral(" = ") + euros(*hand.cents) : groupedChips(hand.chips);
    moneyLabel->setText(QStringLiteral("Denaro in mano: ") + onHand);
    // Only a shortfall goes on: the warning states the money on hand against the next stake, in
    // chips and, when known, euros.
    if (hand.covers) return;
    const QString stake = hand.stakeCents
                              ? groupedChips(hand.stakeChips) + QStringLiteral(" = ") + euros(*hand.stakeCents)
                              : groupedChips(hand.stakeChips);
    coverLabel->setText(
        QStringLiteral("Attenzione: il denaro in mano (%1) non copre la prossima puntata (%2).").arg(onHand, stake));
    coverLabel->show();
}

void TableWindow::play(int number)
{
    entryNotice->hide();
    emit numberChosen(number);
    // Redraws straight away if the game moved by now, instead of waiting for the next tick.
    redrawIfChanged();
}

void TableWindow::playTyped()
{
    const QString text = numberField->text();
    // Enter on an empty field plays nothing.
    if (text.isEmpty()) return;
    const int number = text.toInt();
    // E.g. "40" gets the notice and stays selected.
    if (number > kHighestNumber) {
        // Kept and selected: the next digit typed replaces it.
        entryNotice->setText(QStringLiteral("%1 non è un numero della ruota: scrivi da 0 a 36.").arg(text));
        entryNotice->show();
        numberField->selectAll();
        return;
    }
    numberField->clear();
    play(number);
}

void TableWindow::askUndo()
{
    entryNotice->hide();
    emit undoAsked();
    redrawIfChanged();
}

void TableWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys that no field took: digits go to the number, wherever the pointer is.
    if (isUndoKey(event)) {
        // Reached when no child took Ctrl+Z.
        askUndo();
        return;
    }
    const QString text = event->text();
    // A lone digit without Ctrl is appended to the number field and gives it focus. Enter or
    // Return plays what was typed.
    if (text.size() == 1 && text[0].isDigit() && !(event->modifiers() & Qt::ControlModifier)) {
        numberField->setFocus();
        numberField->insert(text);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        playTyped();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TableWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Z in the number field undoes the spin, not the typing.
    if (watched == numberField && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        isUndoKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        if (event->type() == QEvent::KeyPress) askUndo();
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
    // Only the first show that the window system did not start places the window. A spontaneous
    // show, such as a restore, keeps where it is.
    if (placeBeside_ && !event->spontaneous()) {
        placeBeside_ = false;
        placeBesideOwner(this);
    }
    // Catches up with whatever the game did while the window was hidden, then resumes polling.
    redrawIfChanged();
    redrawTimer->start();
    numberField->setFocus();
    QWidget::showEvent(event);
}

void TableWindow::hideEvent(QHideEvent* event)
{
    // A hidden window stops polling.
    redrawTimer->stop();
    QWidget::hideEvent(event);
}

}  // namespace quintaro::ui
