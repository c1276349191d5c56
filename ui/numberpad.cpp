// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberpad.h"

#include <QPalette>
#include <QPushButton>

#include "engine/history.h"
#include "formparts.h"

namespace quintaro::ui {

namespace {
QColor numberColourOn(int number, const QPalette& palette)
{
    // numberColour's -1 is drawn green and 1 red; any other value keeps the palette's text colour.
    switch (numberColour(number)) {
    case -1: return QColor(0, 128, 0);
    case 1: return QColor(255, 0, 0);
    default: return palette.color(QPalette::WindowText);
    }
}
}  // namespace

NumberPad::NumberPad(QWidget* panel) : QObject(panel)
{
    setObjectName(QStringLiteral("numberPad"));
    // Laid out as the table: 0 on top, then twelve rows of three.
    for (int index = 1; index <= 37; ++index) {
        const int number = numberOfButton(index);
        // For example, number 14 is in column 13 % 3 = 1 and row 13 / 3 = 4, so its key sits at
        // (64, 302); 0 sits at x 64, over the middle column.
        const QRect where = number == 0 ? QRect(64, 102, 33, 33)
                                        : QRect(24 + 40 * ((number - 1) % 3), 142 + 40 * ((number - 1) / 3), 33, 33);
        const QByteArray name = "SpeedButton" + QByteArray::number(index);
        QPushButton* key = ui::buttonAt(panel, name.constData(), QString::number(number), where);
        // The keys take no focus, so a click leaves the keyboard focus where it was.
        key->setFocusPolicy(Qt::NoFocus);
        QPalette palette = key->palette();
        palette.setColor(QPalette::ButtonText, numberColourOn(number, palette));
        key->setPalette(palette);
        connect(key, &QPushButton::clicked, this, [this, number] { emit numberPressed(number); });
        // Kept by number, not by button index, so button(number) needs no conversion.
        buttons_[static_cast<std::size_t>(number)] = key;
    }
}

int NumberPad::numberOfButton(int index)
{
    // SpeedButton8..10 carry 10..12 and SpeedButton11..13 carry 7..9.
    if (index >= 8 && index <= 10) return index + 2;
    // For example, index 11 gives 7, index 8 gives 10 and index 14 gives 13, like every index
    // outside 8 to 13.
    if (index >= 11 && index <= 13) return index - 4;
    return index - 1;
}

}  // namespace quintaro::ui
