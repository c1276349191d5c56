// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's title, version, contact address and window font.
#include <QFont>
#include <QString>
#include <QStringList>

namespace quintaro::ui {

// The title of every message box; the windows keep their own captions.
inline QString applicationTitle() { return QStringLiteral("Quintaro - attacco sul pieno"); }

// The program's version, as --version prints it.
QString programVersion();

// The project's contact, shown in the contact strip and the information window.
inline QString contactAddress() { return QStringLiteral("info@quintaro.example"); }

// Times New Roman where the machine has it, else its metric twin from
// fonts-liberation2, so that captions fit the fixed geometry either way.
inline QFont windowFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace quintaro::ui
