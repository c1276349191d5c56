// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts the windows are built of, placed by pixel: panel, title bar, label, caption, button, field.
#include <QColor>
#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quintaro::ui {

inline constexpr int kTitleBarHeight = 25;

// A raised panel in the button colour; an empty rectangle leaves it to a layout.
QFrame* panel(QWidget* parent, const char* name, const QRect& where);

// A white panel, such as "Numeri da puntare".
QFrame* whiteBox(QWidget* parent, const char* name, const QRect& where);

// The bar across the top of a panel, in the shadow colour; pixelSize 0 keeps the panel's font.
QLabel* titleBar(QFrame* owner, const char* name, const QString& text, int pixelSize);

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& where,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// A caption placed by its top-left corner and as wide as its text.
QLabel* caption(QWidget* parent, const char* name, const QString& text, QPoint at, int pixelSize = 0);

// A button that Enter presses when it has the focus, as Space does.
QPushButton* buttonAt(QWidget* parent, const char* name, const QString& text, const QRect& where);

QLineEdit* field(QWidget* parent, const char* name, const QRect& where);

}  // namespace quintaro::ui
