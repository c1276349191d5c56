// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' memory file as a hostile user or a broken disk leaves it.
#include <gtest/gtest.h>

#include <QAction>
#include <QDataStream>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "harness.h"
#include "laptop_screen.h"
#include "tests/test_files.h"
#include "ui/bankrollwindow.h"
#include "ui/simulationwindow.h"
#include "ui/windowmemory.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace quintaro::uitest {
namespace {

namespace fs = std::filesystem;

// What saveGeometry() writes, for a frame and the window inside it.
QByteArray savedGeometry(QRect frame, QRect window, bool maximized = false)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed so the integers and rectangles keep one layout whatever the
    // running Qt would pick by default.
    out.setVersion(QDataStream::Qt_4_0);
    // The frame rectangle comes before the window rectangle and the window rectangle is written
    // again at the end. The header ahead of them is 4 + 2 + 2 = 8 bytes, and each rectangle is
    // four 32-bit integers, 16 bytes.
    out << quint32{0x1D9D0CB} << quint16{3} << quint16{0} << frame << window << qint32{0} << quint8{maximized}
        << quint8{0} << qint32{1366} << window;
    return bytes;
}

// A main window over a temporary folder whose memory file the test writes first.
struct Start {
    // Every path lies in the temporary folder, so each Start is separate from every other.
    // Settings are written with their defaults, while the memory file next to them is only named,
    // leaving each test to decide whether it exists and what it holds.
    Start()
    {
        paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
        paths.backtestFolder = ui::toPath(dir.filePath(QStringLiteral("permanenze")));
        paths.backtestReport = ui::toPath(dir.filePath(QStringLiteral("report.txt")));
        paths.startFolder = ui::toPath(dir.path());
        writeSettings(paths.settingsFile, Settings{});
        memory = dir.filePath(QStringLiteral("config/Quintaro-finestre.ini"));
    }
    std::unique_ptr<ui::MainWindow> open() const
    {
        // The window reads the memory file as it starts, so every test here writes that file
        // before calling open.
        auto window = std::make_unique<ui::MainWindow>(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
        window->show();
        return window;
    }
    // Writes the bytes as given rather than through QSettings, so a test can leave text that
    // QSettings would never write.
    void write(const std::string& text) const { testing::writeBytes(ui::toPath(memory), text); }

    // Holds everything the test makes and is removed with it when the Start goes.
    QTemporaryDir dir;
    GamePaths paths;
    QString memory;
    ui::Messages::Script script;
};

// The action must create the sessions window as a child of the main window, since it is looked up
// by object name right after.
ui::BankrollWindow* openSessions(const ui::MainWindow& window)
{
    part<QAction>(&window, "SessioniCapitale1")->trigger();
    return part<ui::BankrollWindow>(&window, "frmSessioni");
}

TEST(WindowMemoryFile, SavedGeometryIsReadAsQtWritesItAndRefusedWhenCutOrEmpty)
{
    QWidget shown;
    shown.setGeometry(100, 50, 900, 600);
    // Bytes from a real widget's saveGeometry come first, so the reader is checked against Qt's
    // own output and not only against savedGeometry's.
    const std::optional<ui::RememberedPlace> written = ui::readPlace(shown.saveGeometry());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size, QSize(900, 600));
    // The frame's top-left plus its left and top thickness gives the window's own corner, here 92
    // + 8 and 19 + 31, that is 100, 50.
    EXPECT_EQ(written->frameTopLeft + QPoint(written->frame->left(), written->frame->top()), QPoint(100, 50));

    // The margins are 100 − 92 = 8 left and 50 − 19 = 31 top, with (92 + 916) − (100 + 900) = 8
    // right and (19 + 639) − (50 + 600) = 8 bottom.
    const QByteArray framed = savedGeometry({92, 19, 916, 639}, {100, 50, 900, 600});
    struct Case {
        const char* what;
        QByteArray saved;
        bool read;
        QSize size;
    };
    // left(8) keeps only the header, and left(30) keeps the 24 bytes of the header and frame plus
    // 6 bytes of the window rectangle. The huge case is still read, but its size comes back capped
    // at 1 << 20, which is 1048576 each way.
    const Case cases[] = {
        {"framed", framed, true, {900, 600}},
        {"cut to 8 bytes", framed.left(8), false, {}},
        {"cut inside the rectangles", framed.left(30), false, {}},
        {"empty", QByteArray(), false, {}},
        {"another kind", QByteArray(framed).replace(0, 1, "\x2A"), false, {}},
        {"zero size", savedGeometry({0, 0, 0, 0}, {10, 10, 0, 0}), false, {}},
        {"negative size", savedGeometry({0, 0, 10, 10}, {10, 10, -50, -40}), false, {}},
        {"huge",
         savedGeometry({0, 0, 2147483000, 2147483000}, {0, 0, 2147483000, 2147483000}),
         true,
         {1 << 20, 1 << 20}},
    };
    for (const Case& c : cases) {
        const std::optional<ui::RememberedPlace> place = ui::readPlace(c.saved);
        ASSERT_EQ(place.has_value(), c.read) << c.what;
        // A refused case has no size to compare.
        if (!place) continue;
        EXPECT_EQ(place->size, c.size) << c.what;
    }
    // The frame's thickness comes back when it is sane, and not when it is not.
    EXPECT_EQ(ui::readPlace(framed)->frame, QMargins(8, 31, 8, 8));
    EXPECT_EQ(ui::readPlace(framed)->frameTopLeft, QPoint(92, 19));
    // Here the left margin would be 100 + 100000 = 100100 and the right one 800000 − 1000 =
    // 799000, so the size is read but no frame comes back.
    EXPECT_FALSE(ui::readPlace(savedGeometry({-100000, 0, 900000, 600}, {100, 50, 900, 600}))->frame.has_value());
}

TEST(WindowMemoryFile, HostileGeometryGivesTheDefaultSizeOrOneFittedToTheScreen)
{
    // The cases are sized for the laptop's free room, where a remembered 900 × 600 fits whole.
    if (!onLaptopScreen()) GTEST_SKIP() << "the offscreen screen here is the plugin's 800 × 800";
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QSize fresh;
    {
        // A start with no memory file gives the size every refused case must fall back to.
        Start start;
        const auto window = start.open();
        fresh = openSessions(*window)->size();
    }
    const QMargins frame(8, 31, 8, 8);
    // Asks fittedSize itself for the largest size readPlace keeps, so both oversized cases must
    // land on the same fitted size.
    const QSize fitted = ui::fittedSize({1 << 20, 1 << 20}, room, frame);
    struct Case {
        const char* what;
        QByteArray saved;
        QSize size;  // empty: as a fresh start
    };
    const QByteArray sane = savedGeometry({92, 19, 916, 639}, {100, 50, 900, 600});
    // The frames add 16 to the width and 31 + 8 = 39 to the height. In the huge case the window is
    // 2147483000 − 16 = 2147482984 wide and 2147483000 − 39 = 2147482961 high.
    const Case cases[] = {
        {"sane", sane, {900, 600}},
        {"cut to 8 bytes", sane.left(8), {}},
        {"zero size", savedGeometry({0, 0, 16, 39}, {8, 31, 0, 0}), {}},
        {"negative size", savedGeometry({0, 0, 16, 39}, {8, 31, -300, -200}), {}},
        {"larger than the screen", savedGeometry({0, 0, 3016, 2039}, {8, 31, 3000, 2000}), fitted},
        {"huge", savedGeometry({0, 0, 2147483000, 2147483000}, {8, 31, 2147482984, 2147482961}), fitted},
        {"off every screen", savedGeometry({5000, 5000, 916, 639}, {5008, 5031, 900, 600}), {}},
    };
    for (const Case& c : cases) {
        // A fresh Start for each case keeps one case's saved file out of the next.
        Start start;
        {
            // The scope closes the QSettings, which writes the file before the window opens and
            // reads it.
            QSettings memory(start.memory, QSettings::IniFormat);
            memory.setValue(QStringLiteral("sessioni/geometria"), c.saved);
        }
        const auto window = start.open();
        const ui::BankrollWindow* w = openSessions(*window);
        EXPECT_EQ(w->size(), c.size.isEmpty() ? fresh : c.size) << c.what;
        // Whatever size a case ends with, the outer frame must lie inside the screen's free room.
        EXPECT_TRUE(room.contains(outerFrame(w))) << c.what;
    }
    // A sane place comes back where it was, and one partly off the screen is moved onto it.
    Start start;
    {
        QSettings memory(start.memory, QSettings::IniFormat);
        memory.setValue(QStringLiteral("sessioni/geometria"), sane);
        // This frame begins left of and above the screen's origin. The window is expected moved so
        // that its frame's corner sits at the room's corner, which puts the window itself 8 right
        // and 31 down from it.
        memory.setValue(QStringLiteral("simulazione/geometria"),
                        savedGeometry({-300, -100, 916, 639}, {-292, -69, 900, 600}));
    }
    const auto window = start.open();
    // The sane place comes back at its very position, not only its size.
    EXPECT_EQ(openSessions(*window)->geometry(), QRect(100, 50, 900, 600));
    part<QAction>(window.get(), "Simulazione1")->trigger();
    EXPECT_EQ(part<QWidget>(window.get(), "frmSimulazione")->geometry(),
              QRect(room.topLeft() + QPoint(8, 31), QSize(900, 600)));
}

TEST(WindowMemoryFile, RememberedInputsOutOfRangeOrNotNumbersFallBackToTheFieldsDefaults)
{
    struct Case {
        const char* file;
        const char* window;  // the menu item
        const char* field;
        const char* shown;
    };
    // 2147483648 is one past the largest 32-bit int. The exponent form 12e3 is refused, while
    // spaces around 2500 are taken.
    const Case cases[] = {
        {"[sessioni]\ntxtObiettivo=99999999999999\n", "SessioniCapitale1", "txtObiettivo", "1000"},
        {"[sessioni]\ntxtObiettivo=-5\n", "SessioniCapitale1", "txtObiettivo", "1000"},
        {"[sessioni]\ntxtObiettivo=250\n", "SessioniCapitale1", "txtObiettivo", "250"},
        {"[sessioni]\ntxtPartiteMax=abc\n", "SessioniCapitale1", "txtPartiteMax", "1000"},
        {"[sessioni]\ntxtPartiteMax=1000001\n", "SessioniCapitale1", "txtPartiteMax", "1000"},
        {"[sessioni]\ntxtSessioni=2147483648\n", "SessioniCapitale1", "txtSessioni", "10000"},
        {"[simulazione]\ntxtPartite=2147483648\n", "Simulazione1", "txtPartite", "100000"},
        {"[simulazione]\ntxtPartite=12e3\n", "Simulazione1", "txtPartite", "100000"},
        {"[simulazione]\ntxtPartite= 2500 \n", "Simulazione1", "txtPartite", "2500"},
        // A line with commas comes back as a list: taken as the line it was.
        {"[sessioni]\ntxtCapitali=500,1500\n", "SessioniCapitale1", "txtCapitali", "500,1500"},
    };
    for (const Case& c : cases) {
        Start start;
        start.write(c.file);
        const auto window = start.open();
        part<QAction>(window.get(), c.window)->trigger();
        const QWidget* field = part(window.get(), c.field);
        // A spin box is read by its value and any other field as a line edit's text, so both kinds
        // are compared as text.
        const auto* spin = qobject_cast<const QSpinBox*>(field);
        const QString shown = spin ? QString::number(spin->value()) : qobject_cast<const QLineEdit*>(field)->text();
        EXPECT_EQ(shown, QLatin1String(c.shown)) << c.file;
    }
    // An option that is neither on nor off leaves the group as it starts.
    Start start;
    // Both radio buttons hold text that is neither on nor off.
    start.write("[simulazione]\nrbFile=abc\nrbGeneratore=abc\n");
    const auto window = start.open();
    part<QAction>(window.get(), "Simulazione1")->trigger();
    EXPECT_FALSE(part<QRadioButton>(window.get(), "rbFile")->isChecked());
}

TEST(WindowMemoryFile, AFileOverOneMegabyteIsNotReadAndIsWrittenAnewSmall)
{
    Start start;
    // The sessioni value would show as 250 if the file were read. Padding lines under another
    // section grow the text until it is larger than kMaxFileBytes.
    std::string text = "[sessioni]\ntxtObiettivo=250\n[zavorra]\n";
    while (text.size() <= ui::WindowMemory::kMaxFileBytes) text += "riga" + std::to_string(text.size()) + "=xxxxxxxx\n";
    start.write(text);
    ::testing::internal::CaptureStderr();
    {
        const auto window = start.open();
        ui::BankrollWindow* w = openSessions(*window);
        // 1000 rather than 250 shows that the oversized file was not read.
        EXPECT_EQ(part<QSpinBox>(w, "txtObiettivo")->value(), 1000);
        part<QSpinBox>(w, "txtObiettivo")->setValue(300);
        // Closing the window writes the memory file with the new value 300.
        w->close();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("grande di 1 MB"), std::string::npos) << said;
    // Under 4096 bytes shows that the file was written anew rather than added to the padding.
    EXPECT_LT(fs::file_size(ui::toPath(start.memory)), 4096u);
    const auto window = start.open();
    // A second start reads back the 300 saved by the first.
    EXPECT_EQ(part<QSpinBox>(openSessions(*window), "txtObiettivo")->value(), 300);
}

// A memory file that is not a regular file, made by the test in its own folder.
enum class Kind { Folder, LinkToFolder, Fifo, LinkToFifo, Device, LinkToDevice };

struct NotRegular {
    Kind kind;
    const char* name;
};

// googletest prints a parameter through this, so failures name the kind.
void PrintTo(const NotRegular& kind, std::ostream* out) { *out << kind.name; }

class NotARegularFile : public ::testing::TestWithParam<NotRegular> {};

// Gives each instantiated test its kind's name, so the names must stay valid identifiers.
std::string kindName(const ::testing::TestParamInfo<NotRegular>& info) { return info.param.name; }

TEST_P(NotARegularFile, IsNeitherReadNorWrittenAndSaidOnce)
{
    const Kind kind = GetParam().kind;
    Start start;
    const fs::path memory = ui::toPath(start.memory);
    const fs::path elsewhere = ui::toPath(start.dir.filePath(QStringLiteral("altrove")));
    const bool linked = kind == Kind::LinkToFolder || kind == Kind::LinkToFifo || kind == Kind::LinkToDevice;
#ifdef _WIN32
    if (linked) GTEST_SKIP() << "a link needs a privilege here";
#endif
    // For the link kinds the odd file is made elsewhere and the memory path becomes a symbolic
    // link to it. For the other kinds it is made at the memory path itself.
    const fs::path thing = linked ? elsewhere : memory;
    if (kind == Kind::Folder || kind == Kind::LinkToFolder) {
        fs::create_directories(thing);
    } else {
#ifdef _WIN32
        GTEST_SKIP() << "no pipes or device nodes in the file system here";
#else
        if (kind == Kind::Fifo || kind == Kind::LinkToFifo) {
            ASSERT_EQ(mkfifo(thing.c_str(), 0600), 0);
        } else {
            if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
            // The numbers of the null device, so that even a reader that went ahead would find an end.
            if (mknod(thing.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                GTEST_SKIP() << "this system lets no device node be made here";
        }
#endif
    }
    if (linked) fs::create_symlink(thing, memory);
    // Read through links, so for a link kind this records what the link points to. The last checks
    // compare against it.
    const fs::file_type before = fs::status(thing).type();

#ifndef _WIN32
    // A start that reads the pipe would wait for a writer for ever: one comes after a while,
    // so that such a start fails rather than hangs.
    std::atomic<bool> started{false}, writerCame{false};
    std::thread writer;
    if (before == fs::file_type::fifo) {
        writer = std::thread([&] {
            // The writer first waits up to five seconds for the start to return on its own.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!started && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!started) {
                // With O_NONBLOCK, opening a FIFO for writing succeeds only when a reader has it
                // open. That open also releases a reader blocked in its own open, and writerCame
                // records that one was there.
                const int fd = ::open(thing.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    writerCame = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
#endif
    ::testing::internal::CaptureStderr();
    {
        const auto window = start.open();
#ifndef _WIN32
        // Set once the start has returned, which ends the writer's loops.
        started = true;
        if (writer.joinable()) writer.join();
        EXPECT_FALSE(writerCame) << "the start waited on the pipe";
#endif
        ui::BankrollWindow* w = openSessions(*window);
        EXPECT_EQ(part<QSpinBox>(w, "txtObiettivo")->value(), 1000);
        part<QSpinBox>(w, "txtObiettivo")->setValue(300);
        // Moving, changing a value and closing all give the window something to save, so the write
        // path meets the odd file too.
        w->move(40, 40);
        w->close();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string told = "un file normale";  // ASCII: Windows says it in its own code page
    const std::size_t first = said.find(told);
    EXPECT_NE(first, std::string::npos) << said;
    // A second search from just past the first match finds no repeat of the message.
    EXPECT_EQ(said.find(told, first + 1), std::string::npos) << said;
    // Left as it was: a link still a link to the same thing, which is still what it was.
    EXPECT_EQ(fs::symlink_status(memory).type(), linked ? fs::file_type::symlink : before);
    EXPECT_EQ(fs::status(thing).type(), before);
    if (before == fs::file_type::directory) {
        // A folder must stay empty, which shows that nothing was written into it.
        EXPECT_TRUE(fs::is_empty(thing));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         ::testing::Values(NotRegular{Kind::Folder, "Folder"},
                                           NotRegular{Kind::LinkToFolder, "LinkToFolder"},
                                           NotRegular{Kind::Fifo, "Fifo"}, NotRegular{Kind::LinkToFifo, "LinkToFifo"},
                                           NotRegular{Kind::Device, "Device"},
                                           NotRegular{Kind::LinkToDevice, "LinkToDevice"}),
                         kindName);

}  // namespace
}  // namespace quintaro::uitest
