// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <memory>

#include "icon.h"
#include "mainwindow.h"
#include "paths.h"
#include "translations.h"

namespace {

constexpr const char* kName = "quintaro";

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Mostra questo aiuto ed esce.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Mostra la versione ed esce.")};
};

const QString kDescription = QStringLiteral(
    "Gioca e segue alla roulette a un solo zero il metodo \"attacco sul pieno\".\n"
    "Senza argomenti apre la finestra del gioco; il primo avvio mostra la finestra\n"
    "di informazioni con un conto alla rovescia di 15 secondi e poi scrive le\n"
    "impostazioni in Quintaro.ini, nella cartella di configurazione dell'utente\n"
    "(~/.config/Quintaro su Linux). F1 nel programma apre la Guida di Quintaro.");

void describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(kDescription);
    parser.addOption(options.help);
    parser.addOption(options.version);
}

// Written here rather than by QCommandLineParser, whose headings are English before
// any translation can be loaded; "uso:" as the tools write it, which the manual page reads.
QString helpText()
{
    const Options options;
    QString text = QStringLiteral("uso: %1 [--help] [--version]\n\n").arg(QLatin1String(kName)) + kDescription +
                   QStringLiteral("\n\n");
    for (const QCommandLineOption* option : {&options.help, &options.version}) {
        const QStringList names = option->names();
        text += QStringLiteral("  -%1, --%2").arg(names.at(0), names.at(1)).leftJustified(17) + option->description() +
                QLatin1Char('\n');
    }
    return text;
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    // --help and --version answer before any window system is needed, so that
    // they work without a display (the manual pages are made from them).
    {
        QCommandLineParser parser;
        Options options;
        describe(parser, options);
        parser.parse(argumentList(argc, argv));
        if (parser.isSet(options.help)) {
            print(stdout, helpText());
            return 0;
        }
        if (parser.isSet(options.version)) {
            std::printf("%s %s\n", kName, QUINTARO_VERSION);
            return 0;
        }
    }

#if defined(Q_OS_LINUX)
    // Without a display Qt would abort with a message about platform plugins.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "quintaro: nessun display disponibile; avvialo con: xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : kName);
        return 1;
    }
#endif

    QApplication app(argc, argv);
    quintaro::ui::installQtTranslations(app);
    // No organisation, so that the settings live in ~/.config/Quintaro on Linux.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Quintaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUINTARO_VERSION));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUINTARO_APP_ID));
    QApplication::setWindowIcon(quintaro::ui::applicationIcon());

    // Checked again now that Qt has taken its own options (-platform, -style ...).
    {
        QCommandLineParser parser;
        Options options;
        describe(parser, options);
        if (!parser.parse(QApplication::arguments())) {
            print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(kName), parser.errorText()));
            return 2;
        }
        if (!parser.positionalArguments().isEmpty()) {
            print(stderr, QStringLiteral("%1: argomento inatteso: %2\nProva: %1 --help\n")
                              .arg(QLatin1String(kName), parser.positionalArguments().constFirst()));
            return 2;
        }
    }

    // The window's creation starts the game, which may already show the
    // information window and a stop message before the window appears.
    quintaro::ui::MainWindow window(quintaro::ui::userPaths(), std::make_unique<quintaro::ClockSpinGenerator>());
    window.show();
    return QApplication::exec();
}
