// SPDX-License-Identifier: GPL-3.0-or-later
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quintaro::ui {

bool installQtTranslations(QCoreApplication& application)
{
    // Qt's own translations folder is tried first, then the "translations" folder beside the
    // program; the first folder that holds the catalogue wins.
    const QString folders[] = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
    };
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QStringLiteral("qtbase_it"), folder))
            return QCoreApplication::installTranslator(translator);
        // A translator that did not load is deleted here, not left as an unused child of the
        // application.
        delete translator;
    }
    return false;
}

}  // namespace quintaro::ui
