// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

#include <QDir>
#include <QStandardPaths>

namespace quintaro::ui {

std::filesystem::path toPath(const QString& text)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(text).toStdWString());
#else
    return std::filesystem::path(text.toStdString());
#endif
}

GamePaths userPaths()
{
    GamePaths paths;
    // The user's own configuration folder: the system folder is not writable by users.
    paths.settingsFile =
        toPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Quintaro.ini"));
#ifdef Q_OS_WIN
    paths.backtestFolder = toPath(QStringLiteral("H:\\SistemiRoulette\\permanenze"));
    paths.backtestReport = toPath(QStringLiteral("H:\\SistemiRoulette\\Quintaro\\QuintaroStoryUp64.txt"));
#else
    paths.backtestFolder = toPath(QDir::homePath() + QStringLiteral("/SistemiRoulette/permanenze"));
    paths.backtestReport = toPath(QDir::homePath() + QStringLiteral("/SistemiRoulette/Quintaro/QuintaroStoryUp64.txt"));
#endif
    paths.startFolder = toPath(QDir::currentPath());
    return paths;
}

}  // namespace quintaro::ui
