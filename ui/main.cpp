#include <QApplication>

#include <cstdio>
#include <memory>

#include "fmMain.h"
#include "icon.h"
#include "paths.h"

int main(int argc, char* argv[])
{
#if defined(Q_OS_LINUX)
    // Without a display Qt would abort with a message about platform plugins.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "quintaro: nessun display disponibile; avvialo con: xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : "quintaro");
        return 1;
    }
#endif

    QApplication app(argc, argv);
    // No organisation, so that the settings live in ~/.config/Quintaro on Linux.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Quintaro"));
    QApplication::setWindowIcon(quintaro::ui::applicationIcon());

    // The window's creation starts the game, which may already show the
    // information window and a stop message before the window appears.
    TfrmMain window(quintaro::ui::userPaths(), std::make_unique<quintaro::ClockSpinGenerator>());
    window.show();
    return QApplication::exec();
}
