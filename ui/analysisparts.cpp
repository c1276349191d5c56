// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysisparts.h"

#include <QPushButton>
#include <QSpinBox>

namespace quintaro::ui {

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* pressed = new QPushButton(text, parent);
    pressed->setObjectName(QLatin1String(name));
    pressed->setAutoDefault(false);
    return pressed;
}

}  // namespace quintaro::ui
