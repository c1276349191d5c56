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
#include <QSettings>
#include <QSpinBox>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <optional>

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

// Each case gives a wanted client size, the screen's free room and the expected fitted size, with
// the frame's margins also fitting round the client. In the second case 1280 stays because it fits
// in 1366 less 16, while 860 is cut to 728 less 31 and 8, which is 689. In the third case both
// shrink, to 1093 less 16 and 614 less 39.
TEST(WindowFit, SizesAreBoundedByTheScreensFreeRoomLessTheFrame)
{
    struct Case {
        QSize wanted;
        QRect available;
        QSize fitted;
    };
    // Left, top, right and bottom margins of the frame; the wide top one is where a title bar
    // sits.
    const QMargins frame(8, 31, 8, 8);
    const Case cases[] = {
        {{1200, 680}, {0, 0, 1366, 728}, {1200, 680}},    // a laptop with a taskbar
        {{1280, 860}, {0, 0, 1366, 728}, {1280, 689}},    // too tall: as tall as the room
        {{1280, 680}, {0, 0, 1093, 614}, {1077, 575}},    // the same laptop at 125 %
        {{700, 500}, {1366, 0, 1920, 1040}, {700, 500}},  // a second screen, roomy
    };
    // The wanted width is printed so that a failing case can be told apart from the others.
    for (const Case& c : cases) EXPECT_EQ(ui::fittedSize(c.wanted, c.available, frame), c.fitted) << c.wanted.width();
}

TEST(WindowFit, AFrameIsPlacedInsideTheScreensFreeRoomTitleBarFirst)
{
    const QList<QRect> laptop{{0, 0, 1366, 728}};
    const QList<QRect> twoScreens{{0, 0, 1366, 728}, {1366, 0, 1920, 1040}};
    const QList<QRect> taskbarOnTop{{0, 40, 1366, 728}};
    const QMargins thin(1, 20, 1, 5);  // a window manager's frame
    struct Case {
        const char* what;
        // The frame's outer top-left as remembered, or none when the window has no place yet;
        // "where it was" shows that the client then lands at this point plus the left and top
        // margins.
        std::optional<QPoint> at;
        QSize size;
        QMargins frame;
        QList<QRect> rooms;
        // When set, the size is kept even if the framed window is taller than the room, so its
        // frame may stick out; the containment check below is skipped for such cases.
        bool keepSize;
        QRect placed;
    };
    // Traced: "past the bottom right" has an outer size of 402 x 325, so it can start no further
    // right than 1366-402=964, putting the client at 965, and its top can be no lower than
    // 728-325=403, putting the client at 423. Off every screen or with no place, it is centred:
    // (1366-402)/2=482 and 201, plus the margins. "a common frame" shows kLeastFrame as 8, 31, 8
    // and 8, leaving 1350 x 689.
    const Case cases[] = {
        {"where it was", QPoint(100, 50), {400, 300}, thin, laptop, false, {101, 70, 400, 300}},
        {"title bar above the top", QPoint(100, -20), {400, 300}, thin, laptop, false, {101, 20, 400, 300}},
        {"past the bottom right", QPoint(1200, 600), {400, 300}, thin, laptop, false, {965, 423, 400, 300}},
        {"off every screen", QPoint(5000, 5000), {400, 300}, thin, laptop, false, {483, 221, 400, 300}},
        {"no place: in the middle", std::nullopt, {400, 300}, thin, laptop, false, {483, 221, 400, 300}},
        {"larger than the screen", QPoint(0, 0), {3000, 2000}, thin, laptop, false, {1, 20, 1364, 703}},
        {"huge", QPoint(0, 0), {1 << 20, 1 << 20}, thin, laptop, false, {1, 20, 1364, 703}},
        {"far off, huge",
         QPoint(-2147483000, -2147483000),
         {1 << 20, 1 << 20},
         thin,
         laptop,
         false,
         {1, 20, 1364, 703}},
        {"taller than the room at its own size", std::nullopt, {921, 737}, thin, laptop, true, {222, 20, 921, 737}},
        {"on the second screen", QPoint(1500, 100), {800, 600}, thin, twoScreens, false, {1501, 120, 800, 600}},
        {"mostly on the second", QPoint(1200, 100), {800, 600}, thin, twoScreens, false, {1367, 120, 800, 600}},
        {"taskbar on top", QPoint(10, 0), {400, 300}, thin, taskbarOnTop, false, {11, 60, 400, 300}},
        {"a common frame", QPoint(0, 0), {1366, 728}, ui::kLeastFrame, laptop, false, {8, 31, 1350, 689}},
    };
    for (const Case& c : cases) {
        // Every case also passes its first room as a separate argument; in the centred laptop
        // cases that is where the window ends up.
        const QRect placed = ui::framePlace(c.at, c.size, c.frame, c.rooms, c.rooms.front(), c.keepSize);
        EXPECT_EQ(placed, c.placed) << c.what;
        bool inside = false;
        // The client grown by the frame must lie wholly inside at least one room; a frame
        // straddling two screens counts as outside.
        for (const QRect& room : c.rooms) inside = inside || room.contains(placed.marginsAdded(c.frame));
        if (!c.keepSize) {
            EXPECT_TRUE(inside) << c.what;
        }
    }

    // Beside the owner's frame: to its right, to its left, or on the side with more room, inside.
    struct Beside {
        QRect owner;
        QSize outer;
        QPoint at;
    };
    // Traced: a 400-wide window has no room right of an owner ending at 1366, so it goes left to
    // 800-400=400. If neither side holds 482, the right side, with 222 against 221 free, is chosen
    // and the window is pulled in to 1366-482=884. The top is clamped into the room, either from
    // -30 to 0 or from 600 to 728-300=428.
    const Beside besides[] = {
        {{0, 0, 600, 500}, {400, 300}, {600, 0}},       {{800, 100, 566, 500}, {400, 300}, {400, 100}},
        {{221, 0, 923, 762}, {482, 705}, {884, 0}},     {{100, -30, 600, 500}, {400, 300}, {700, 0}},
        {{100, 600, 600, 500}, {400, 300}, {700, 428}},
    };
    for (const Beside& b : besides)
        EXPECT_EQ(ui::besideOwner(b.owner, b.outer, laptop.front()), b.at) << b.owner.x() << "," << b.owner.y();
}

// The window's outer edge with a common frame round it, and whether the window
// shrinks to a smaller screen's room, its content scrolling where it cannot.
void expectFits(QWidget* w, const char* name)
{
    // ASSERT stops only this helper; the calling test goes on to the next window.
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isVisible()) << name;
    const QRect screen(QPoint(0, 0), kLaptopScreen);
    const QRect outer = outerFrame(w);
    EXPECT_TRUE(screen.contains(outer)) << name << ": " << outer.x() << "," << outer.y() << " " << outer.width()
                                        << " x " << outer.height();
    // A window whose minimum equals its maximum has a fixed size and could never shrink to a
    // smaller screen.
    EXPECT_NE(w->minimumSize(), w->maximumSize()) << name << " cannot be resized";
    const QSize smaller(1024, 560);
    w->resize(smaller);
    // Events are processed so that the layouts and scroll areas react before the size is read and
    // the shot is taken.
    QApplication::processEvents();
    EXPECT_EQ(w->size(), smaller) << name << " does not shrink to a 1024 x 600 screen";
    w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/piccola-%1.png").arg(QLatin1String(name)));
}

TEST(WindowFit, EveryWindowsFrameLiesWithinALaptopScreen)
{
    // Positions and sizes here depend on the offscreen screen that main sets to the laptop's size
    // before the QApplication is made.
    if (QGuiApplication::primaryScreen()->geometry().size() != kLaptopScreen)
        GTEST_SKIP() << "not on the offscreen laptop screen";
    // The callback gets the about window, shows it, checks that its size with a common frame round
    // it fits the laptop screen, and hides it again.
    Harness h({}, Start::WithSettings, [](ui::InfoWindow& info) {
        info.show();
        const QRect outer = info.geometry().marginsAdded(ui::kLeastFrame);
        EXPECT_LE(outer.width(), kLaptopScreen.width());
        EXPECT_LE(outer.height(), kLaptopScreen.height());
        info.hide();
    });
    h.child<QAction>("Info1")->trigger();
    // Exactly one about message must be recorded, which shows that the action ran through the
    // script.
    ASSERT_EQ(h.script.texts(Kind::InfoAbout).size(), 1);

    h.child<QAction>("Simulazione1")->trigger();
    auto* simulation = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(simulation, nullptr);
    // At its first size nothing scrolls; smaller, the content does.
    auto* content = part<QScrollArea>(simulation, "scrContenuto");
    // Pending layout requests are delivered first, so that the scroll bars reflect the window's
    // first size rather than a layout still to come.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(content->verticalScrollBar()->isVisible());
    EXPECT_FALSE(content->horizontalScrollBar()->isVisible());
    part<QSpinBox>(simulation, "txtPartite")->setValue(50);
    part<QLineEdit>(simulation, "txtSeme")->setText("5");
    QTest::mouseClick(part(simulation, "cmdAvvia"), Qt::LeftButton);
    // A fixed seed and 50 games; this waits up to 30 s until a result exists and the run has
    // stopped.
    WAIT_UNTIL(simulation->result() != nullptr && !simulation->running(), 30000);
    // This opens the first game's balance chart as a child of the simulation window, which is
    // looked up by name below.
    simulation->openGame(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [simulation] { return simulation->findChild<ui::BalanceChartWindow*>(QStringLiteral("frmGrafico")); }, 30000));
    expectFits(simulation->findChild<ui::BalanceChartWindow*>(QStringLiteral("frmGrafico")), "partita");
    expectFits(simulation, "simulazione");
    // expectFits has just shrunk the simulation window to 1024 x 560, so both scroll bars must now
    // show.
    EXPECT_TRUE(content->verticalScrollBar()->isVisible());
    EXPECT_TRUE(content->horizontalScrollBar()->isVisible());

    h.child<QAction>("Confronto1")->trigger();
    expectFits(h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto")), "confronto");
    h.child<QAction>("GraficoCassa1")->trigger();
    // This is the main window's own chart, not the game chart that was opened from the simulation
    // window.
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
    // All paths lie in one temporary folder, so both runs below read the same window memory.
    paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
    paths.backtestFolder = ui::toPath(dir.filePath(QStringLiteral("permanenze")));
    paths.backtestReport = ui::toPath(dir.filePath(QStringLiteral("report.txt")));
    paths.startFolder = ui::toPath(dir.path());
    writeSettings(paths.settingsFile, Settings{});
    // The bytes of the default settings are kept so that the test can show the window memory is
    // stored elsewhere.
    const std::string settingsBefore = testing::readBytes(paths.settingsFile);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("boules/vecchie")));
    const QString spins = dir.filePath(QStringLiteral("boules/vecchie/tavolo.txt"));
    // The import folder to remember is this file's folder, not the start folder.
    testing::writeBytes(ui::toPath(spins), "7\r\n7\r\n12\r\n");
    const QRect placed(140, 60, 1010, 590);

    {
        ui::Messages::Script script;
        ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
        window.show();
        // This queues the path that the next open dialog returns.
        script.files << spins;
        part<QAbstractButton>(&window, "cmdImporta")->click();
        // On the first run the import dialog starts in the start folder.
        EXPECT_EQ(qtPaths(script.texts(Kind::OpenDialog)), QStringList{dir.path()});

        part<QAction>(&window, "Simulazione1")->trigger();
        auto* simulation = part<ui::SimulationWindow>(&window, "frmSimulazione");
        // A place chosen so that, even with a common frame round it, it stays inside the laptop's
        // free room.
        simulation->setGeometry(placed);
        part<QSpinBox>(simulation, "txtPartite")->setValue(1234);
        part<QSpinBox>(simulation, "txtLimite")->setValue(777);
        part<QLineEdit>(simulation, "txtSeme")->setText("99");
        part<QRadioButton>(simulation, "rbFile")->setChecked(true);
        part<QLineEdit>(simulation, "txtFile")->setText(spins);
        part<QSpinBox>(simulation, "txtStopWin")->setValue(5);  // the game's, not remembered
        // Closing stores this window's place and inputs.
        simulation->close();

        part<QAction>(&window, "Confronto1")->trigger();
        auto* comparison = part<ui::ComparisonWindow>(&window, "frmConfronto");
        auto* first = part<QComboBox>(comparison, "cbParametro1");
        // The item is chosen by its text, so the test does not depend on the combo box's item
        // order.
        first->setCurrentIndex(first->findText("Max puntata"));
        part<QLineEdit>(comparison, "txtValori1")->setText("4,8,16");
        comparison->move(30, 20);
        // Still open when the program ends: kept as it is then.
    }
    // The window memory is a separate file beside the settings file, written by the time the first
    // main window is destroyed.
    const QString memoryFile = dir.filePath(QStringLiteral("config/Quintaro-finestre.ini"));
    EXPECT_TRUE(QFile::exists(memoryFile));
    // The settings file keeps its four lines as they were.
    EXPECT_EQ(testing::readBytes(paths.settingsFile), settingsBefore);

    ui::Messages::Script script;
    // A second main window on the same paths stands for a restart.
    ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
    window.show();
    script.files << QString();
    part<QAbstractButton>(&window, "cmdImporta")->click();
    // The dialog now starts in the folder of the file imported before.
    EXPECT_EQ(qtPaths(script.texts(Kind::OpenDialog)), QStringList{dir.filePath(QStringLiteral("boules/vecchie"))});

    part<QAction>(&window, "Simulazione1")->trigger();
    auto* simulation = part<ui::SimulationWindow>(&window, "frmSimulazione");
    // A place is fitted to the screen: the laptop's holds the one remembered.
    if (onLaptopScreen()) {
        EXPECT_EQ(simulation->geometry(), placed);
    }
    EXPECT_EQ(part<QSpinBox>(simulation, "txtPartite")->value(), 1234);
    EXPECT_EQ(part<QSpinBox>(simulation, "txtLimite")->value(), 777);
    EXPECT_EQ(part<QLineEdit>(simulation, "txtSeme")->text(), "99");
    EXPECT_TRUE(part<QRadioButton>(simulation, "rbFile")->isChecked());
    EXPECT_EQ(part<QLineEdit>(simulation, "txtFile")->text(), spins);
    // The stop value of 5 was not kept; the window opens with 50.
    EXPECT_EQ(part<QSpinBox>(simulation, "txtStopWin")->value(), 50);

    part<QAction>(&window, "Confronto1")->trigger();
    auto* comparison = part<ui::ComparisonWindow>(&window, "frmConfronto");
    if (onLaptopScreen()) {
        // The comparison window was still open when the first main window ended, and its place
        // came back.
        EXPECT_EQ(comparison->pos(), QPoint(30, 20));
    }
    EXPECT_EQ(part<QComboBox>(comparison, "cbParametro1")->currentText(), "Max puntata");
    EXPECT_EQ(part<QLineEdit>(comparison, "txtValori1")->text(), "4,8,16");
}

// Under a window manager the frame comes some time after the window is shown, and the
// window may be placed once more then: waits until the frame has stayed put for a while.
bool settled(const QWidget* w)
{
    // The frame is taken to have arrived once the frame geometry differs from the client geometry;
    // the wait gives up after 5 s.
    if (!QTest::qWaitFor([w] { return w->isVisible() && w->frameGeometry() != w->geometry(); }, 5000)) return false;
    QRect last = w->frameGeometry();
    // The frame is polled every 50 ms, at most 50 times (2.5 s). Six unchanged polls in a row, 300
    // ms, count as settled; any move resets the count.
    for (int still = 0, waited = 0; waited < 50; ++waited) {
        QTest::qWait(50);
        still = w->frameGeometry() == last ? still + 1 : 0;
        last = w->frameGeometry();
        if (still == 6) return true;
    }
    return false;
}

void expectFramedInside(QWidget* w, const char* name)
{
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(settled(w)) << name << " has no frame";
    // The frame is compared with the free room of the screen the window is on, which under this
    // window manager leaves out the taskbar.
    const QRect room = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(room.contains(frame)) << name << ": frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                      << " x " << frame.height();
    // grabWindow(0) grabs the whole screen, so the saved shot shows the frame and the taskbar too.
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(QUINTARO_SCREENSHOT_DIR "/gestore-%1.png").arg(QLatin1String(name)));
}

// Run by the window_frames_wm test, under Xvfb with a window manager that keeps 40 pixels
// for a taskbar.
TEST(WindowFrames, EveryWindowsFrameLiesInsideTheWorkAreaUnderAWindowManager)
{
    if (qEnvironmentVariableIsEmpty("QUINTARO_WINDOW_MANAGER"))
        GTEST_SKIP() << "needs a window manager: the window_frames_wm test runs it under Xvfb and openbox";
    // Only on xcb do real frames come from the window manager.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(room, QRect(0, 0, 1366, 728));
    {
        Harness h;
        ui::MainWindow* main = h.window.get();
        // The main window must settle before its frame is read, or a late placement could move it.
        ASSERT_TRUE(settled(main));
        // At its own size, in the middle across; taller than the room, its title bar at the top.
        EXPECT_EQ(main->width(), ui::MainWindow::kClientWidth);
        // The height is checked on the central widget, so anything else the main window holds is
        // not counted.
        EXPECT_EQ(main->centralWidget()->height(), ui::MainWindow::kClientHeight);
        const QRect frame = main->frameGeometry();
        EXPECT_EQ(frame.top(), room.top());
        // The left and right gaps may differ by one pixel, since an odd leftover cannot be split
        // evenly.
        EXPECT_LE(std::abs((frame.left() - room.left()) - (room.right() - frame.right())), 1);
        const struct {
            const char* action;
            const char* window;
        } windows[] = {{"GraficoCassa1", "frmGrafico"},    {"Tavolo1", "frmTavolo"},
                       {"Simulazione1", "frmSimulazione"}, {"Confronto1", "frmConfronto"},
                       {"Permanenza1", "frmPermanenza"},   {"SessioniCapitale1", "frmSessioni"}};
        for (const auto& w : windows) {
            h.child<QAction>(w.action)->trigger();
            // expectFramedInside waits for each new window's frame to settle before checking it.
            expectFramedInside(h.child(w.window), w.window);
        }
    }

    // Remembered places that no longer fit: above the top, too large, huge.
    QTemporaryDir dir;
    GamePaths paths;
    paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
    paths.backtestFolder = ui::toPath(dir.filePath(QStringLiteral("permanenze")));
    paths.backtestReport = ui::toPath(dir.filePath(QStringLiteral("report.txt")));
    paths.startFolder = ui::toPath(dir.path());
    writeSettings(paths.settingsFile, Settings{});
    {
        // A plain widget's saveGeometry produces the stored values, which are written under the
        // keys for the table, chart and sessions windows.
        QWidget stray;
        // QSettings is written out when it is destroyed at the end of this block, before the main
        // window reads it.
        QSettings memory(dir.filePath(QStringLiteral("config/Quintaro-finestre.ini")), QSettings::IniFormat);
        // A frame whose top lies 60 pixels above the screen.
        stray.setGeometry(300, -60, 480, 600);
        memory.setValue(QStringLiteral("tavolo/geometria"), stray.saveGeometry());
        stray.setGeometry(0, 0, 3000, 2000);
        memory.setValue(QStringLiteral("grafico/geometria"), stray.saveGeometry());
        stray.setGeometry(0, 0, 1 << 20, 1 << 20);
        memory.setValue(QStringLiteral("sessioni/geometria"), stray.saveGeometry());
    }
    ui::Messages::Script script;
    ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
    window.show();
    ASSERT_TRUE(settled(&window));
    for (const auto& [action, name] : {std::pair{"Tavolo1", "frmTavolo"}, std::pair{"GraficoCassa1", "frmGrafico"},
                                       std::pair{"SessioniCapitale1", "frmSessioni"}}) {
        part<QAction>(&window, action)->trigger();
        // The temporary string lives until the end of the full expression, so its c_str stays
        // valid throughout the call.
        expectFramedInside(part(&window, name), (std::string(name) + "-ricordata").c_str());
    }
}

}  // namespace
}  // namespace quintaro::uitest
