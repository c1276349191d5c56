// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the program keeps its files for the user running it, where its file dialogs open, and Qt's file names as paths.
#include <QString>

#include <filesystem>

#include "game/controller.h"

namespace quintaro::ui {

// A path from Qt's text in the form the file system takes.
std::filesystem::path toPath(const QString& text);

// Where the program keeps its settings and finds the back-test folder, for the
// user running it. Needs the application's name to be set.
GamePaths userPaths();

// The user's documents folder, or the home folder when there is none.
QString documentsFolder();

// folder when a dialog may open in it: an existing folder that is not the
// program's own (its executable's folder or one inside it); the documents
// folder otherwise.
QString dialogFolder(const QString& folder);

// The folder the spin lists' dialogs open in: the one in which any of them last
// chose a spin list or a folder of them, in this run or an earlier one; else
// fallback, else the documents folder. Never one of the program's own.
QString spinListFolder(const QString& fallback = QString());
// Keeps the folder of chosen, or chosen itself when it is a folder, as the spin lists' folder.
void rememberSpinListFolder(const QString& chosen);

}  // namespace quintaro::ui
