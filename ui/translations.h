// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt's own texts (the file dialogs, the standard buttons, the context menus) in Italian.
class QCoreApplication;

namespace quintaro::ui {

// Loads Qt's Italian catalogue from Qt's translations folder (Debian's qt6-translations-l10n;
// the "translations" folder beside the program on Windows) whatever the system's language,
// since the whole program speaks Italian. False when it is not there: Qt then speaks English.
bool installQtTranslations(QCoreApplication& application);

}  // namespace quintaro::ui
