// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: paints the program's icon offscreen into the sizes of the
// desktop's icon theme, or into one Windows .ico holding every size, so that
// the installed icons and the window's share one drawing.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>

#include <cstdio>
#include <cstdlib>

#include "ui/icon.h"

namespace {

// An .ico: a header, one 16-byte entry per size, then each size as PNG, which
// Windows reads in icons since Vista.
QByteArray icoFile(const QList<QImage>& images)
{
    QList<QByteArray> pngs;
    for (const QImage& image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // One image that cannot be encoded makes the whole result empty, which main reports as a
        // file it could not write.
        if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG")) return {};
        pngs << png;
    }
    QByteArray out;
    const auto put16 = [&out](int value) {
        out.append(static_cast<char>(value & 0xff)).append(static_cast<char>((value >> 8) & 0xff));
    };
    const auto put32 = [&](qint64 value) {
        put16(static_cast<int>(value & 0xffff));
        put16(static_cast<int>((value >> 16) & 0xffff));
    };
    // The 6-byte ICO header: a reserved zero, type 1 for an icon, then the number of entries.
    put16(0);
    put16(1);
    put16(static_cast<int>(images.size()));
    // The first image's data starts right after the header and every 16-byte entry: with three
    // sizes, at 6 + 48 = 54.
    qint64 offset = 6 + 16 * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // Width and height each take one byte, where 0 stands for 256; main makes sure each image
        // is square.
        out.append(static_cast<char>(size >= 256 ? 0 : size)).append(static_cast<char>(size >= 256 ? 0 : size));
        // No palette colour count, and the reserved byte.
        out.append('\0').append('\0');
        // One colour plane and 32 bits per pixel, matching the ARGB32 images saved above.
        put16(1);
        put16(32);
        put32(pngs[i].size());
        put32(offset);
        offset += pngs[i].size();
    }
    for (const QByteArray& png : pngs) out += png;
    return out;
}

}  // namespace

int main(int argc, char* argv[])
{
    // With --ico, argv[2] is the .ico file; without it argv[1] is the folder and argv[2] the
    // icon's name. Sizes start at argv[3] in both forms, so argc < 4 means no size was given.
    const bool ico = argc > 1 && QByteArray(argv[1]) == "--ico";
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s CARTELLA NOME DIMENSIONE...\n     %s --ico FILE.ico DIMENSIONE...\n",
                     argc > 0 ? argv[0] : "render_icons", argc > 0 ? argv[0] : "render_icons");
        return 2;
    }
    // Set before QGuiApplication is built, so that it paints without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication app(argc, argv);
    // CARTELLA, or the .ico file.
    const QString root = QString::fromLocal8Bit(argv[ico ? 2 : 1]);
    QList<QImage> images;
    for (int i = 3; i < argc; ++i) {
        // atoi gives 0 for a word, which the range check then refuses; 256 is the largest size an
        // .ico entry can hold.
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 256) {
            std::fprintf(stderr, "dimensione non valida: %s\n", argv[i]);
            return 2;
        }
        const QImage image = quintaro::ui::wheelImage(size);
        // Refuses a drawing that did not come out at the size asked for, rather than installing it
        // under the wrong folder.
        if (image.size() != QSize(size, size)) {
            std::fprintf(stderr, "l'icona non ha la dimensione %d\n", size);
            return 1;
        }
        if (ico) {
            images << image;
            continue;
        }
        // For example root "share/icons" and size 48 give share/icons/hicolor/48x48/apps, and the
        // file <name>.png inside it.
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, QString::fromLocal8Bit(argv[2]));
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "impossibile scrivere %s\n", qPrintable(file));
            return 1;
        }
    }
    if (ico) {
        const QByteArray bytes = icoFile(images);
        QFile file(root);
        // An empty byte array means an encoding failed; the size of the write and the flush are
        // checked too, so a short write also gives status 1.
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
            std::fprintf(stderr, "impossibile scrivere %s\n", qPrintable(root));
            return 1;
        }
    }
    return 0;
}
