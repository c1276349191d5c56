// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Case {
    QStringList arguments;
    bool needsDisplay;  // false: run with no display and no platform at all
    int exitCode;
    QString out;  // the whole standard output, or a part of it when partial
    bool partial;
    QString err;  // a part of standard error; empty: nothing there
};

// The standard streams are in text mode, which ends lines with CR LF on Windows.
#ifdef _WIN32
const QString kEol = QStringLiteral("\r\n");
#else
const QString kEol = QStringLiteral("\n");
#endif

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutADisplay)
{
    const QString version = QStringLiteral("quintaro " QUINTARO_VERSION) + kEol;
    const Case cases[] = {
        {{"--help"}, false, 0, "uso: quintaro [--help] [--version]" + kEol, true, {}},
        {{"-h"}, false, 0, "-v, --version", true, {}},
        {{"--version"}, false, 0, version, false, {}},
        {{"-v"}, false, 0, version, false, {}},
        {{"--partita"}, true, 2, {}, false, "Opzione sconosciuta 'partita'"},
        {{"boules.txt"}, true, 2, {}, false, "argomento inatteso: boules.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        if (c.needsDisplay) environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUINTARO_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        if (c.partial)
            EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
        else
            EXPECT_EQ(out, c.out);
        if (c.err.isEmpty())
            EXPECT_EQ(err, QString());
        else
            EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
}

}  // namespace
