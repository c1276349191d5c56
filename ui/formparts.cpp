// SPDX-License-Identifier: GPL-3.0-or-later
#include "formparts.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "appinfo.h"

namespace quintaro::ui {

// Builds a raised frame owned by parent through Qt's parent-child ownership. The button background
// role together with auto-fill makes the frame paint its whole area in the palette's button
// colour. whiteBox relies on this: it changes only that role's colour.
QFrame* panel(QWidget* parent, const char* name, const QRect& where)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setBackgroundRole(QPalette::Button);
    frame->setAutoFillBackground(true);
    // A null rectangle, such as a default QRect(), leaves the geometry alone. Any other rectangle
    // both moves and sizes the frame.
    if (!where.isNull()) frame->setGeometry(where);
    return frame;
}

QFrame* whiteBox(QWidget* parent, const char* name, const QRect& where)
{
    // Only the Button colour of this frame's palette becomes white. Children inherit that palette,
    // so a child that paints with the Button role is white as well unless it sets its own role, as
    // titleBar does.
    QFrame* box = panel(parent, name, where);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Button, QColor(255, 255, 255));
    box->setPalette(palette);
    return box;
}

QLabel* titleBar(QFrame* owner, const char* name, const QString& text, int pixelSize)
{
    auto* bar = new QLabel(text, owner);
    bar->setObjectName(QLatin1String(name));
    bar->setAlignment(Qt::AlignCenter);
    // The bar is sized from the owner's width at the time of the call and does not follow a later
    // resize. It sits one pixel in from each side, inside the one-pixel frame line. For example,
    // an owner 300 wide gives a bar at x 1 that is 298 wide and kTitleBarHeight high.
    bar->setGeometry(1, 1, owner->width() - 2, kTitleBarHeight);
    // Panels paint with the button role, which children inherit; the bar has its own.
    bar->setBackgroundRole(QPalette::Window);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    // The Dark colour is copied into the Window role that the bar fills with. The text is forced
    // black, so it stays readable whatever WindowText the inherited palette holds.
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    palette.setColor(QPalette::WindowText, Qt::black);
    bar->setPalette(palette);
    if (pixelSize > 0) bar->setFont(windowFont(pixelSize, true));
    return bar;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& where, Qt::Alignment alignment)
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(QLatin1String(name));
    shown->setAlignment(alignment);
    shown->setGeometry(where);
    return shown;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text, QPoint at, int pixelSize)
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(QLatin1String(name));
    // The font is set before adjustSize so that the width is measured in the font actually shown.
    // Set after, a bold font would be cut.
    if (pixelSize > 0) shown->setFont(windowFont(pixelSize, true));
    shown->move(at);
    shown->adjustSize();
    return shown;
}

// The button belongs to parent and takes exactly the rectangle given, whatever the length of its
// text.
QPushButton* buttonAt(QWidget* parent, const char* name, const QString& text, const QRect& where)
{
    auto* pressed = new QPushButton(text, parent);
    pressed->setObjectName(QLatin1String(name));
    pressed->setGeometry(where);
    // Outside a dialog this makes no default button, so Enter in the fields keeps its own meaning.
    pressed->setAutoDefault(true);
    return pressed;
}

QLineEdit* field(QWidget* parent, const char* name, const QRect& where)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(where);
    return edit;
}

}  // namespace quintaro::ui
