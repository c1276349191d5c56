// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "windowmemory.h"

namespace quintaro::ui {

namespace {
// The spin lists' dialogs of every window share one folder.
constexpr const char* kSpinListDialogs = "boules";

// True when folder is inside or is one of the program's own folders, where
// nothing the user saves belongs (on Windows the install folder).
bool isProgramFolder(const QString& folder)
{
    const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    const QString candidate = QFileInfo(folder).canonicalFilePath();
    if (program.isEmpty() || candidate.isEmpty()) return false;
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    return candidate.compare(program, kCase) == 0 || candidate.startsWith(program + QLatin1Char('/'), kCase);
}
}  // namespace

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
    // Not the working folder: started from a shortcut or a menu, that is the program's own.
    paths.startFolder = toPath(documentsFolder());
    return paths;
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return QDir::cleanPath(documents);
    return QDir::homePath();
}

QString dialogFolder(const QString& folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !isProgramFolder(folder)) return QDir::cleanPath(folder);
    return documentsFolder();
}

QString spinListFolder(const QString& fallback)
{
    return dialogFolder(WindowMemory::lastFolder(QLatin1String(kSpinListDialogs), fallback));
}

void rememberSpinListFolder(const QString& chosen)
{
    // A folder is kept as itself, not as its parent.
    const QFileInfo info(chosen);
    WindowMemory::rememberFolder(QLatin1String(kSpinListDialogs),
                                 info.isDir() ? QDir(chosen).filePath(QStringLiteral("boules")) : chosen);
}

}  // namespace quintaro::ui
