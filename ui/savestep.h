// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one way the windows save a file: a name asked for, the question before replacing a file, the file written whole.
#include <QString>

#include <functional>
#include <optional>

#include "files/savefile.h"

class QPixmap;
class QWidget;

namespace quintaro::ui {

// The kinds of file the windows write of their own.
enum class FileKind { Png, Csv, Pdf };

// A file to write, chosen in the save dialog opened in folder; an existing one
// only when the user agrees to replace it. Nothing when the user gives up.
std::optional<QString> chooseFileToSave(QWidget* parent, const QString& folder);

// The same for a file of kind: the dialog shows only such files, opens in the
// folder that the window's dialog for them last chose a file in (else in the
// user's documents, never in the spin lists' folder or the program's), proposes
// the window's report name, and a name typed without an extension gets the kind's.
std::optional<QString> chooseFileToSave(QWidget* parent, FileKind kind);

// The name a window's reports are proposed under, without extension: its name
// without the "frm" of the windows ("simulazione" for frmSimulazione).
QString reportName(const QWidget* window);

// The path with the kind's extension when its name has none.
QString withExtension(const QString& path, FileKind kind);

// The picture as PNG, written whole or not at all; an error box says why not.
void savePicture(QWidget* parent, const QPixmap& picture, const QString& path);

// The text that produce hands to its writer, written whole or not at all; throws
// why not. Touches no widget, so a worker thread may call it.
void writeText(const QString& path, const std::function<void(const ReportWriter&)>& produce);

// The text that produce hands to its writer, written whole or not at all; an error box says why not.
void saveText(QWidget* parent, const QString& path, const std::function<void(const ReportWriter&)>& produce);

// As writeText and saveText for the windows' CSV files: a UTF-8 byte-order mark
// first, so that spreadsheets read the accented letters as such.
void writeCsv(const QString& path, const std::function<void(const ReportWriter&)>& produce);
void saveCsv(QWidget* parent, const QString& path, const std::function<void(const ReportWriter&)>& produce);

}  // namespace quintaro::ui
