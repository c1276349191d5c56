// SPDX-License-Identifier: GPL-3.0-or-later
#include "savestep.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

#include <exception>

#include "messages.h"
#include "paths.h"

namespace quintaro::ui {

std::optional<QString> chooseFileToSave(QWidget* parent, const QString& folder)
{
    const std::optional<QString> chosen = Messages::saveFile(parent, folder);
    if (!chosen) return std::nullopt;
    if (QFileInfo::exists(*chosen) && !Messages::question(parent, QStringLiteral("File già presente. Vuoi sostituire?")))
        return std::nullopt;
    return chosen;
}

void savePicture(QWidget* parent, const QPixmap& picture, const QString& path)
{
    // Made in memory, then written as every other file of the program, which says why it could not be.
    QByteArray png;
    QBuffer buffer(&png);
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

}  // namespace quintaro::ui
