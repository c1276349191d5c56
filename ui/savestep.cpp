// SPDX-License-Identifier: GPL-3.0-or-later
#include "savestep.h"

#include <QFileInfo>
#include <QPixmap>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        Messages::error(parent, QStringLiteral("Impossibile salvare l'immagine %1: %2").arg(path, file.errorString()));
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
