// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the program keeps its files for the user running it, and Qt's file names as paths.
#include <QString>

#include <filesystem>

#include "game/controller.h"

namespace quintaro::ui {

// A path from Qt's text in the form the file system takes.
std::filesystem::path toPath(const QString& text);

// Where the program keeps its settings and finds the back-test folder, for the
// user running it. Needs the application's name to be set.
GamePaths userPaths();

}  // namespace quintaro::ui
