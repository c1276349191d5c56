// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

#include <memory>

#include "harness.h"
#include "laptop_screen.h"
#include "tests/test_files.h"
#include "ui/balancechartwindow.h"
#include "ui/bankrollwindow.h"
#include "ui/comparisonwindow.h"
#include "ui/infowindow.h"
#include "ui/permanencewindow.h"
#include "ui/simulationwindow.h"
#include "ui/tablewindow.h"
#include "ui/windowmemory.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

TEST(WindowFit, SizesAreBoundedByTheScreensFreeRoomLessTheFrame)
{
    struct Case {
        QSize wanted;
        QRect available;
        QSize fitted;
    };
    const QMargins frame(8, 31, 8, 8);
    const Case cases[] = {
        {{1200, 680}, {0, 0, 1366, 728}, {1200, 680}},    // a laptop with a taskbar
        {{1280, 860}, {0, 0, 1366, 728}, {1280, 689}},    // too tall: as tall as the room
        {{1280, 680}, {0, 0, 1093, 614}, {1077, 575}},    // the same laptop at 125 %
        {{700, 500}, {1366, 0, 1920, 1040}, {700, 500}},  // a second screen, roomy
    };
    for (const Case& c : cases) EXPECT_EQ(ui::fittedSize(c.wanted, c.available, frame), c.fitted) << c.wanted.width();
}

// The window's outer edge with a common frame round it, and whether the window
// shrinks to a smaller screen's room, its content scrolling where it cannot.
void expectFits(QWidget* w, const char* name)
{
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isVisible()) << name;
    const QRect screen(QPoint(0, 0), kLaptopScreen);
    // From where the frame begins, as large as a common frame makes it at least.
    const QRect outer(w->frameGeometry().topLeft(), w->size().grownBy(ui::kLeastFrame));
    EXPECT_TRUE(screen.contains(outer)) << name << ": " << outer.x() << "," << outer.y() << " " << outer.width()
                                        << " x " << outer.height();
    EXPECT_NE(w->minimumSize(), w->maximumSize()) << name << " cannot be resized";
    const QSize smaller(1024, 560);
    w->resize(smaller);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), smaller) << name << " does not shrink to a 1024 x 600 screen";
    w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/piccola-%1.png").arg(QLatin1String(name)));
}

TEST(WindowFit, EveryWindowsFrameLiesWithinALaptopScreen)
{
    if (QGuiApplication::primaryScreen()->geometry().size() != kLaptopScreen)
        GTEST_SKIP() << "not on the offscreen laptop screen";
    Harness h({}, Start::WithSettings, [](ui::InfoWindow& info) {
        info.show();
        const QRect outer = info.geometry().marginsAdded(ui::kLeastFrame);
        EXPECT_LE(outer.width(), kLaptopScreen.width());
        EXPECT_LE(outer.height(), kLaptopScreen.height());
        info.hide();
    });
    h.child<QAction>("Info1")->trigger();
    ASSERT_EQ(h.script.texts(Kind::InfoAbout).size(), 1);

    h.child<QAction>("Simulazione1")->trigger();
    auto* simulation = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(simulation, nullptr);
    // At its first size nothing scrolls; smaller, the content does.
    auto* content = part<QScrollArea>(simulation, "scrContenuto");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(content->verticalScrollBar()->isVisible());
    EXPECT_FALSE(content->horizontalScrollBar()->isVisible());
    part<QSpinBox>(simulation, "txtPartite")->setValue(50);
    part<QLineEdit>(simulation, "txtSeme")->setText("5");
    QTest::mouseClick(part(simulation, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(simulation->result() != nullptr && !simulation->running(), 30000);
    simulation->openGame(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [simulation] { return simulation->findChild<ui::BalanceChartWindow*>(QStringLiteral("frmGrafico")); }, 30000));
    expectFits(simulation->findChild<ui::BalanceChartWindow*>(QStringLiteral("frmGrafico")), "partita");
    expectFits(simulation, "simulazione");
    EXPECT_TRUE(content->verticalScrollBar()->isVisible());
    EXPECT_TRUE(content->horizontalScrollBar()->isVisible());

    h.child<QAction>("Confronto1")->trigger();
    expectFits(h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto")), "confronto");
    h.child<QAction>("GraficoCassa1")->trigger();
    expectFits(h.child<ui::BalanceChartWindow>("frmGrafico"), "grafico");
    h.child<QAction>("Tavolo1")->trigger();
    expectFits(h.child<ui::TableWindow>("frmTavolo"), "tavolo");
    h.child<QAction>("Permanenza1")->trigger();
    expectFits(h.child<ui::PermanenceWindow>("frmPermanenza"), "permanenza");
    h.child<QAction>("SessioniCapitale1")->trigger();
    expectFits(h.child<ui::BankrollWindow>("frmSessioni"), "sessioni");
}

TEST(WindowMemory, PlacesFoldersAndInputsComeBackAfterARestart)
{
    QTemporaryDir dir;
    GamePaths paths;
    paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
    paths.backtestFolder = ui::toPath(dir.filePath(QStringLiteral("permanenze")));
    paths.backtestReport = ui::toPath(dir.filePath(QStringLiteral("report.txt")));
    paths.startFolder = ui::toPath(dir.path());
    writeSettings(paths.settingsFile, Settings{});
    const std::string settingsBefore = testing::readBytes(paths.settingsFile);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("boules/vecchie")));
    const QString spins = dir.filePath(QStringLiteral("boules/vecchie/tavolo.txt"));
    testing::writeBytes(ui::toPath(spins), "7\r\n7\r\n12\r\n");
    const QRect placed(140, 60, 1010, 590);

    {
        ui::Messages::Script script;
        ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
        window.show();
        script.files << spins;
        part<QAbstractButton>(&window, "cmdImporta")->click();
        EXPECT_EQ(qtPaths(script.texts(Kind::OpenDialog)), QStringList{dir.path()});

        part<QAction>(&window, "Simulazione1")->trigger();
        auto* simulation = part<ui::SimulationWindow>(&window, "frmSimulazione");
        simulation->setGeometry(placed);
        part<QSpinBox>(simulation, "txtPartite")->setValue(1234);
        part<QSpinBox>(simulation, "txtLimite")->setValue(777);
        part<QLineEdit>(simulation, "txtSeme")->setText("99");
        part<QRadioButton>(simulation, "rbFile")->setChecked(true);
        part<QLineEdit>(simulation, "txtFile")->setText(spins);
        part<QSpinBox>(simulation, "txtStopWin")->setValue(5);  // the game's, not remembered
        simulation->close();

        part<QAction>(&window, "Confronto1")->trigger();
        auto* comparison = part<ui::ComparisonWindow>(&window, "frmConfronto");
        auto* first = part<QComboBox>(comparison, "cbParametro1");
        first->setCurrentIndex(first->findText("Max puntata"));
        part<QLineEdit>(comparison, "txtValori1")->setText("4,8,16");
        comparison->move(30, 20);
        // Still open when the program ends: kept as it is then.
    }
    const QString memoryFile = dir.filePath(QStringLiteral("config/Quintaro-finestre.ini"));
    EXPECT_TRUE(QFile::exists(memoryFile));
    // The settings file keeps its four lines as they were.
    EXPECT_EQ(testing::readBytes(paths.settingsFile), settingsBefore);

    ui::Messages::Script script;
    ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
    window.show();
    script.files << QString();
    part<QAbstractButton>(&window, "cmdImporta")->click();
    EXPECT_EQ(qtPaths(script.texts(Kind::OpenDialog)), QStringList{dir.filePath(QStringLiteral("boules/vecchie"))});

    part<QAction>(&window, "Simulazione1")->trigger();
    auto* simulation = part<ui::SimulationWindow>(&window, "frmSimulazione");
    EXPECT_EQ(simulation->geometry(), placed);
    EXPECT_EQ(part<QSpinBox>(simulation, "txtPartite")->value(), 1234);
    EXPECT_EQ(part<QSpinBox>(simulation, "txtLimite")->value(), 777);
    EXPECT_EQ(part<QLineEdit>(simulation, "txtSeme")->text(), "99");
    EXPECT_TRUE(part<QRadioButton>(simulation, "rbFile")->isChecked());
    EXPECT_EQ(part<QLineEdit>(simulation, "txtFile")->text(), spins);
    EXPECT_EQ(part<QSpinBox>(simulation, "txtStopWin")->value(), 50);

    part<QAction>(&window, "Confronto1")->trigger();
    auto* comparison = part<ui::ComparisonWindow>(&window, "frmConfronto");
    EXPECT_EQ(comparison->pos(), QPoint(30, 20));
    EXPECT_EQ(part<QComboBox>(comparison, "cbParametro1")->currentText(), "Max puntata");
    EXPECT_EQ(part<QLineEdit>(comparison, "txtValori1")->text(), "4,8,16");
}

}  // namespace
}  // namespace quintaro::uitest
