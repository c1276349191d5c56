// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The offscreen platform with a laptop's screen: 1366 × 768 less a taskbar of 40.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include "ui/windowmemory.h"

namespace quintaro::uitest {

inline constexpr QSize kLaptopScreen(1366, 728);

// Whether the windows meet the laptop's free room: where the screen's file cannot be named (under
// Wine the temporary folder is on another drive) they meet the plugin's own 800 × 800.
inline bool onLaptopScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->availableGeometry().size() == kLaptopScreen;
}

// A window's frame as the platform draws it, or a common one round the window where it draws none.
inline QRect outerFrame(const QWidget* w)
{
    return w->frameGeometry() != w->geometry() ? w->frameGeometry() : w->geometry().marginsAdded(ui::kLeastFrame);
}

// Headless unless told otherwise. Offscreen, the windows are measured against a
// laptop's free room rather than the plugin's 800 × 800; the file describing it
// is read as the application starts and may go afterwards.
inline void useLaptopScreen(const QString& configFile)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return;
    // Offscreen in any case, with the plugin's own screen where the file cannot serve.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QFile config(configFile);
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(QStringLiteral(R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": %1, "height": %2,
                                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(kLaptopScreen.width())
                     .arg(kLaptopScreen.height())
                     .toUtf8());
    config.close();
    // The platform's options are split at colons: a drive letter would cut the name.
    const QString name = QDir::current().relativeFilePath(configFile);
    if (name.contains(QLatin1Char(':'))) return;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + name.toLocal8Bit());
}

}  // namespace quintaro::uitest
