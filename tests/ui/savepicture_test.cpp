// SPDX-License-Identifier: GPL-3.0-or-later
// Every window that saves a picture says, in Italian, why one could not be written.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>

#include <filesystem>
#include <functional>
#include <iostream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/text.h"
#include "harness.h"
#include "tests/test_files.h"
#include "ui/balancechartwindow.h"
#include "ui/comparisonwindow.h"
#include "ui/simulationwindow.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;
namespace fs = std::filesystem;

// Brings a window to where it can save a picture; gives the window and its button.
struct PictureWindow {
    // Shown in the failure trace to tell the cases apart.
    const char* name;
    // Gives the window ready to save, or nullptr when its run did not finish in time.
    std::function<QWidget*(const Harness&)> open;
    // Object name of the button that saves the picture.
    const char* button;
};

QWidget* balanceChart(const Harness& h)
{
    h.clickPad({7, 7, 12});
    h.child<QAction>("GraficoCassa1")->trigger();
    // Takes the first BalanceChartWindow among the main window's children.
    return h.window->findChild<ui::BalanceChartWindow*>();
}

QWidget* simulation(const Harness& h)
{
    h.child<QAction>("Simulazione1")->trigger();
    auto* w = h.window->findChild<ui::SimulationWindow*>();
    part<QSpinBox>(w, "txtPartite")->setValue(50);
    part<QLineEdit>(w, "txtSeme")->setText("7");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // A timeout gives nullptr, which the test's ASSERT_NE reports.
    if (!QTest::qWaitFor([w] { return w->result() != nullptr && !w->running(); }, 30000)) return nullptr;
    return w;
}

QWidget* comparison(const Harness& h)
{
    h.child<QAction>("Confronto1")->trigger();
    auto* w = h.window->findChild<ui::ComparisonWindow*>();
    auto* first = part<QComboBox>(w, "cbParametro1");
    first->setCurrentIndex(first->findText("Stop win"));
    part<QLineEdit>(w, "txtValori1")->setText("25,50");
    part<QSpinBox>(w, "txtPartite")->setValue(100);
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    if (!QTest::qWaitFor([w] { return w->result() != nullptr && !w->running(); }, 30000)) return nullptr;
    return w;
}

// The simulation appears twice because it has two picture buttons; each case opens a fresh window.
const PictureWindow kWindows[] = {
    {"grafico della cassa", balanceChart, "cmdSalvaImmagine"},
    {"simulazione, grafici", simulation, "cmdSalvaGrafici"},
    {"simulazione, per la stampa", simulation, "cmdSalvaStampa"},
    {"confronto", comparison, "cmdSalvaImmagine"},
};

TEST(SavePicture, EveryWindowSaysWhyAPictureCannotBeWritten)
{
    const struct {
        const char* name;
        std::function<QString(const Harness&)> target;  // empty: cannot be made here
        const char* why;
    } targets[] = {
        {"folder missing", [](const Harness& h) { return h.dir.filePath("manca/grafico.png"); },
         "file o cartella inesistente"},
        {"a folder",
         [](const Harness& h) {
             // Named as a picture, so that no extension is added to it.
             QDir(h.dir.path()).mkdir("cartella.png");
             return h.dir.filePath("cartella.png");
         },
         "è una cartella"},
#ifndef _WIN32  // a file that its owner may not write
        {"write-protected file",
         [](const Harness& h) {
             // geteuid() == 0 means the process runs as root, which can write the file despite its
             // permissions, so the case cannot be made.
             if (::geteuid() == 0) return QString();  // root writes any file
             const QString file = h.dir.filePath("chiuso.png");
             testing::writeBytes(ui::toPath(file), "tenuto");
             // Leaves only the owner's read bit, so opening the file for writing is refused.
             fs::permissions(ui::toPath(file), fs::perms::owner_read);
             return file;
         },
         "permesso negato"},
#endif
    };
    // Every window meets every failing target, each time in a new Harness, so no error box from an
    // earlier case is counted.
    for (const PictureWindow& window : kWindows) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(window.name) + ", " + target.name);
            Harness h;
            QWidget* w = window.open(h);
            ASSERT_NE(w, nullptr);
            const QString file = target.target(h);
            if (file.isEmpty()) {
                // The case is reported as skipped on standard output, and the loop goes on with
                // the next one.
                std::cout << "[ SKIPPED  ] case \"" << target.name << "\": root may write it\n";
                continue;
            }
            h.script.files << file;
            QTest::mouseClick(part(w, window.button), Qt::LeftButton);
            const QStringList errors = h.script.texts(Kind::Error);
            // Exactly one error box per failed save.
            ASSERT_EQ(errors.size(), 1);
            // The message is "Impossibile scrivere", the file's printable name, a colon, then the
            // Italian reason and a final full stop.
            EXPECT_EQ(errors.front(), "Impossibile scrivere " +
                                          QString::fromStdString(printableName(ui::toPath(file))) + ": " +
                                          QString::fromUtf8(target.why) + ".");
            // The reason must be a specific one, not a generic "Unknown" text.
            EXPECT_FALSE(errors.front().contains("Unknown")) << errors.front().toStdString();
        }
    }
}

}  // namespace
}  // namespace quintaro::uitest
