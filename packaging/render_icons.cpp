// Build step: paints the program's icon offscreen into the sizes of the
// desktop's icon theme, so that the installed icons and the window's share
// one drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "ui/icon.h"

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s CARTELLA NOME DIMENSIONE...\n", argc > 0 ? argv[0] : "render_icons");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "dimensione non valida: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        const QImage image = quintaro::ui::wheelImage(size);
        if (!QDir().mkpath(folder) || image.size() != QSize(size, size) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "impossibile scrivere %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
