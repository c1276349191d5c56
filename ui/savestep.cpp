// SPDX-License-Identifier: GPL-3.0-or-later
#include "savestep.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

#include <exception>
#include <string_view>

#include "messages.h"
#include "paths.h"
#include "windowmemory.h"

namespace quintaro::ui {

namespace {

// The file extension of a kind, with the filter line that the save dialog shows for it.
struct KindText {
    const char* extension;
    const char* filter;
};

// FileKind::Pdf breaks out of the switch and shares the closing return with any value the switch
// does not list, so all of these get the PDF text.
KindText kindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Png: return {"png", "Immagini PNG (*.png)"};
    case FileKind::Csv: return {"csv", "File CSV (*.csv)"};
    case FileKind::Pdf: break;
    }
    return {"pdf", "Documenti PDF (*.pdf)"};
}

}  // namespace

QString withExtension(const QString& path, FileKind kind)
{
    // An empty path, or one whose name already has any suffix, is returned untouched: for Csv,
    // "dati.txt" stays as it is, while "conti" becomes "conti.csv".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    const QString extension = QLatin1String(kindText(kind).extension);
    // A name ending in a dot has an empty suffix, so "conti." gets only the extension and becomes
    // "conti.csv", not "conti..csv".
    return path.endsWith(QLatin1Char('.')) ? path + extension : path + QLatin1Char('.') + extension;
}

QString reportName(const QWidget* window)
{
    QString name = window->objectName();
    // "frmSimulazione" loses its first three letters and becomes "simulazione"; a window named
    // just "frm" or nothing falls back to "quintaro".
    if (name.startsWith(QLatin1String("frm"))) name.remove(0, 3);
    return name.isEmpty() ? QStringLiteral("quintaro") : name.toLower();
}

std::optional<QString> chooseFileToSave(QWidget* parent, FileKind kind)
{
    const KindText text = kindText(kind);
    const QWidget* window = parent->window();
    // The key joins the window's object name and the extension, so a window's PNG and CSV dialogs
    // remember separate folders.
    const QString key = window->objectName() + QLatin1Char('/') + QLatin1String(text.extension);
    const QString folder = dialogFolder(WindowMemory::lastFolder(key, documentsFolder()));
    const QString name = reportName(window) + QLatin1Char('.') + QLatin1String(text.extension);
    const std::optional<QString> typed =
        Messages::saveFile(parent, folder, QLatin1String(text.filter), QLatin1String(text.extension), name);
    if (!typed) return std::nullopt;
    // Asked about the name that will be written, extension included.
    const QString chosen = withExtension(*typed, kind);
    // The folder is remembered before the replace question, so it is kept even when the user then
    // refuses to replace the file.
    WindowMemory::rememberFolder(key, chosen);
    if (QFileInfo::exists(chosen) && !Messages::question(parent, QStringLiteral("File già presente. Vuoi sostituire?")))
        return std::nullopt;
    return chosen;
}

// This variant adds no extension and remembers no folder; it only asks before an existing file is
// replaced.
std::optional<QString> chooseFileToSave(QWidget* parent, const QString& folder)
{
    const std::optional<QString> chosen = Messages::saveFile(parent, folder);
    if (!chosen) return std::nullopt;
    if (QFileInfo::exists(*chosen) &&
        !Messages::question(parent, QStringLiteral("File già presente. Vuoi sostituire?")))
        return std::nullopt;
    return chosen;
}

void savePicture(QWidget* parent, const QPixmap& picture, const QString& path)
{
    // Made in memory, then written as every other file of the program, which says why it could not be.
    QByteArray png;
    QBuffer buffer(&png);
    // A null picture is caught first, so the message can tell an empty picture apart from a failed
    // PNG encoding.
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        Messages::error(parent, QStringLiteral("Impossibile salvare l'immagine %1: %2")
                                    .arg(QDir::toNativeSeparators(path),
                                         picture.isNull() ? QStringLiteral("l'immagine è vuota")
                                                          : QStringLiteral("non è stato possibile farne un PNG")));
        return;
    }
    try {
        saveFileAtomically(toPath(path), std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    } catch (const std::exception& e) {
        Messages::error(parent, QString::fromStdString(e.what()));
    }
}

void writeText(const QString& path, const std::function<void(const ReportWriter&)>& produce)
{
    // commit is reached only when produce returns without throwing; any exception from produce or
    // write passes to the caller.
    AtomicFile file(toPath(path));
    produce([&file](std::string_view text) { file.write(text); });
    file.commit();
}

void saveText(QWidget* parent, const QString& path, const std::function<void(const ReportWriter&)>& produce)
{
    try {
        writeText(path, produce);
    } catch (const std::exception& e) {
        Messages::error(parent, QString::fromStdString(e.what()));
    }
}

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::function<void(const ReportWriter&)> markedFirst(const std::function<void(const ReportWriter&)>& produce)
{
    // produce is captured by reference, so the returned function must run while the caller's
    // argument is still alive, as it does within writeCsv and saveCsv.
    return [&produce](const ReportWriter& write) {
        write(kByteOrderMark);
        produce(write);
    };
}
}  // namespace

void writeCsv(const QString& path, const std::function<void(const ReportWriter&)>& produce)
{
    writeText(path, markedFirst(produce));
}

void saveCsv(QWidget* parent, const QString& path, const std::function<void(const ReportWriter&)>& produce)
{
    // This goes through saveText, so a failed write ends in an error box instead of an exception.
    saveText(parent, path, markedFirst(produce));
}

}  // namespace quintaro::ui
