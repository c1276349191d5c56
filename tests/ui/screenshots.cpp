// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of the windows shown in the README and the metainfo, made from
// the real windows, offscreen, over a fixed game: the same pictures every run.
//
//   quintaro-screenshots FOLDER                   writes FOLDER/*.png
//   quintaro-screenshots --check FOLDER METAINFO  fails when a picture in FOLDER,
//       or the size the metainfo gives it, no longer matches its window's size
//
// Controls are found by their object names, so that this file depends on the
// windows' classes as little as it can.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <pcg_random.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "files/settings.h"
#include "ui/guidewindow.h"
#include "ui/mainwindow.h"
#include "ui/tablewindow.h"
#include "ui/messages.h"
#include "ui/paths.h"
#include "laptop_screen.h"

namespace {

// The spins of a picture: a pcg32 stream from a fixed seed, the same on every
// system. A reseed starts the stream again.
class SeededSpins final : public quintaro::SpinGenerator {
public:
    explicit SeededSpins(std::uint64_t seed) : seed_(seed), random_(seed) {}
    int draw() override { return static_cast<int>(random_(quintaro::kHighestNumber + 1)); }
    void reseed() override { random_.seed(seed_); }

private:
    std::uint64_t seed_;
    pcg32 random_;
};

bool writing = false;  // the pictures, rather than a check of their sizes

[[noreturn]] void fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The main window of a new game with the default settings, in a folder of its
// own; every box it would show is answered instead.
class Game {
public:
    explicit Game(std::uint64_t seed)
    {
        if (!dir.isValid()) fail(QStringLiteral("no temporary folder"));
        quintaro::GamePaths paths;
        paths.settingsFile = quintaro::ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
        paths.backtestFolder = quintaro::ui::toPath(dir.filePath(QStringLiteral("permanenze")));
        paths.backtestReport = quintaro::ui::toPath(dir.filePath(QStringLiteral("report.txt")));
        paths.startFolder = quintaro::ui::toPath(dir.path());
        quintaro::writeSettings(paths.settingsFile, quintaro::Settings{});
        window = std::make_unique<quintaro::ui::MainWindow>(paths, std::make_unique<SeededSpins>(seed));
        window->show();
        settle();
    }

    template <typename T = QWidget>
    T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        if (!found) fail(QStringLiteral("no control named %1").arg(QLatin1String(name)));
        return found;
    }
    void click(const char* name) const
    {
        child<QAbstractButton>(name)->click();
        settle();
    }
    void trigger(const char* actionName) const
    {
        child<QAction>(actionName)->trigger();
        settle();
    }
    // No box may have told or asked the user anything (file dialogs are the
    // scene's own): a picture with a box pending would not show the game meant.
    void checkQuiet() const
    {
        using Kind = quintaro::ui::Messages::Kind;
        for (const quintaro::ui::Messages::Shown& box : script.shown) {
            if (box.kind == Kind::Message || box.kind == Kind::Question || box.kind == Kind::Error)
                fail(QStringLiteral("the game showed: ") + box.text);
        }
    }

    QTemporaryDir dir;
    quintaro::ui::Messages::Script script;
    std::unique_ptr<quintaro::ui::MainWindow> window;
};

struct Scene {
    std::uint64_t seed;
    std::function<QWidget*(Game&)> show;  // the window to picture
};

// A game in progress: "Random" until, after 60 spins at least, two numbers are
// on the bet list and the balance is below 0 (with this seed: 158 spins, a
// stake of 2).
QWidget* mainWindow(Game& game)
{
    for (int spins = 1;; ++spins) {
        if (spins > 1000) fail(QStringLiteral("no game as wanted in 1000 spins"));
        game.click("cmdRandom");
        if (spins >= 60 && game.child<QLabel>("lblDaGiocare")->text().contains(QLatin1Char('-')) &&
            game.child<QLabel>("lblCassa")->text().toInt() < 0)
            break;
    }
    game.checkQuiet();
    return game.window.get();
}

// The simulation window after a finished run of 10,000 games from a fixed seed.
QWidget* simulationWindow(Game& game)
{
    game.trigger("Simulazione1");
    auto* window = game.child<QWidget>("frmSimulazione");
    game.child<QSpinBox>("txtPartite")->setValue(10000);
    game.child<QLineEdit>("txtSeme")->setText(QStringLiteral("2026"));
    // The window tells how long the run took, in whole seconds: only a run
    // shorter than half a second gives the same picture every time. A check
    // of the sizes (in a sanitizer build too) takes the first run.
    for (int attempt = 1;; ++attempt) {
        game.click("cmdAvvia");
        QDeadlineTimer deadline(120'000);
        while (!game.child<QAbstractButton>("cmdAvvia")->isEnabled()) {
            if (deadline.hasExpired()) fail(QStringLiteral("the simulation did not end in 2 minutes"));
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        settle();
        const QString done = game.child<QLabel>("lblAvanzamento")->text();
        if (!writing || done.endsWith(QStringLiteral(" in 0 s"))) break;
        if (attempt == 5) fail(QStringLiteral("the simulation never ended within half a second: ") + done);
    }
    game.checkQuiet();
    return window;
}

// The balance chart after "Turbo files" over 20,000 spins of the fixed stream.
QWidget* balanceChart(Game& game)
{
    const QString file = game.dir.filePath(QStringLiteral("boules.txt"));
    {
        std::ofstream out(quintaro::ui::toPath(file), std::ios::binary);
        SeededSpins spins(2026);
        for (int i = 0; i < 20000; ++i) out << spins.draw() << "\r\n";
        if (!out.flush()) fail(QStringLiteral("cannot write ") + file);
    }
    game.script.files << file;
    game.click("cmdImporta");
    game.click("Button2");
    game.trigger("GraficoCassa1");
    // The run's end may tell "Hai Vinto" or "Hai perso": that box belongs to the
    // main window, not to the chart pictured.
    auto* window = game.child<QWidget>("frmGrafico");
    settle();
    return window;
}

// The permanence window after its report on 4,462 spins of the fixed stream, with 1,000 random records.
QWidget* permanenceWindow(Game& game)
{
    const QString file = game.dir.filePath(QStringLiteral("permanenza.txt"));
    {
        std::ofstream out(quintaro::ui::toPath(file), std::ios::binary);
        SeededSpins spins(2026);
        for (int i = 0; i < 4462; ++i) out << spins.draw() << "\r\n";
        if (!out.flush()) fail(QStringLiteral("cannot write ") + file);
    }
    game.trigger("Permanenza1");
    auto* window = game.child<QWidget>("frmPermanenza");
    game.child<QLineEdit>("txtSorgente")->setText(file);
    game.child<QLineEdit>("txtSeme")->setText(QStringLiteral("2026"));
    game.click("cmdAnalizza");
    QDeadlineTimer deadline(120'000);
    while (!game.child<QAbstractButton>("cmdAnalizza")->isEnabled()) {
        if (deadline.hasExpired()) fail(QStringLiteral("the permanence report did not end in 2 minutes"));
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    settle();
    game.checkQuiet();
    return window;
}

// The comparison of stop win against stop loss, 3 × 3 cells of 2,000 games
// each from a fixed seed; retried as the simulation is, for its time.
QWidget* comparisonWindow(Game& game)
{
    game.trigger("Confronto1");
    auto* window = game.child<QWidget>("frmConfronto");
    auto* first = game.child<QComboBox>("cbParametro1");
    first->setCurrentIndex(first->findText(QStringLiteral("Stop win")));
    game.child<QLineEdit>("txtValori1")->setText(QStringLiteral("25,50,100"));
    auto* second = game.child<QComboBox>("cbParametro2");
    second->setCurrentIndex(second->findText(QStringLiteral("Stop loss")));
    game.child<QLineEdit>("txtValori2")->setText(QStringLiteral("500,1000,2000"));
    game.child<QSpinBox>("txtPartite")->setValue(2000);
    game.child<QLineEdit>("txtSeme")->setText(QStringLiteral("2026"));
    for (int attempt = 1;; ++attempt) {
        game.click("cmdAvvia");
        QDeadlineTimer deadline(120'000);
        while (!game.child<QAbstractButton>("cmdAvvia")->isEnabled()) {
            if (deadline.hasExpired()) fail(QStringLiteral("the comparison did not end in 2 minutes"));
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        settle();
        const QString done = window->findChild<QLabel*>(QStringLiteral("lblAvanzamento"))->text();
        if (!writing || done.endsWith(QStringLiteral(" in 0 s"))) break;
        if (attempt == 5) fail(QStringLiteral("the comparison never ended within half a second: ") + done);
    }
    game.checkQuiet();
    return window;
}

// The table window opened at the start of the main window's game, so that it
// saw every spin and marks the last one.
QWidget* tableWindow(Game& game)
{
    game.trigger("Tavolo1");
    auto* window = game.child<quintaro::ui::TableWindow>("frmTavolo");
    mainWindow(game);
    // Drawn now rather than at the next tick of its timer.
    window->redraw();
    settle();
    return window;
}

// The compact table as a player at an online live table keeps it: beside a stand-in
// browser on a laptop's screen of 1366 × 768, above its taskbar, the frames drawn as
// a window manager draws them. The game steps through a recorded file, with money
// followed in euros.
QWidget* tableBesideBrowser(Game& game)
{
    const QString file = game.dir.filePath(QStringLiteral("permanenza.txt"));
    {
        std::ofstream out(quintaro::ui::toPath(file), std::ios::binary);
        // The spins of the main window's picture, played from a file.
        SeededSpins spins(5);
        for (int i = 0; i < 1500; ++i) out << spins.draw() << "\r\n";
        if (!out.flush()) fail(QStringLiteral("cannot write ") + file);
    }
    game.script.files << file;
    game.click("cmdImporta");
    game.trigger("Tavolo1");
    auto* table = game.child<quintaro::ui::TableWindow>("frmTavolo");
    table->findChild<QLineEdit*>(QStringLiteral("txtCapitale"))->setText(QStringLiteral("50"));
    table->findChild<QLineEdit*>(QStringLiteral("txtValorePezzo"))->setText(QStringLiteral("0,10"));
    for (int spins = 1;; ++spins) {
        if (spins > 1000) fail(QStringLiteral("no game as wanted in 1000 spins of the file"));
        game.click("cmdRandom");
        if (spins >= 60 && game.child<QLabel>("lblDaGiocare")->text().contains(QLatin1Char('-')) &&
            game.child<QLabel>("lblCassa")->text().toInt() < 0)
            break;
    }
    QDeadlineTimer deadline(60'000);
    while (!table->importCounted()) {
        if (deadline.hasExpired()) fail(QStringLiteral("the file's spins were not counted in a minute"));
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    table->redraw();
    settle();
    game.checkQuiet();

    const QSize screen(1366, 768);
    constexpr int kTaskbar = 40, kTitle = 31, kBorder = 8;
    const QPixmap inside = table->grab();
    const QRect tableFrame(screen.width() - inside.width() - 2 * kBorder, 0, inside.width() + 2 * kBorder,
                           inside.height() + kTitle + kBorder);
    const QRect browser(0, 0, tableFrame.left(), screen.height() - kTaskbar);
    QPixmap desk(screen);
    desk.fill(QColor(40, 56, 72));
    QPainter painter(&desk);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    auto frame = [&](const QRect& outer, const QString& title) {
        painter.fillRect(outer, QColor(222, 222, 222));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QColor(120, 120, 120));
        painter.drawRect(outer.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(outer.left() + 12, outer.top(), outer.width() - 24, kTitle), Qt::AlignVCenter, title);
    };
    frame(browser, QStringLiteral("Roulette dal vivo - browser"));
    const QRect page = browser.adjusted(kBorder, kTitle, -kBorder, -kBorder);
    painter.fillRect(page, Qt::white);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(90, 90, 90));
    painter.drawRoundedRect(QRect(page.left() + 10, page.top() + 6, page.width() - 20, 24), 10, 10);
    painter.drawText(QRect(page.left() + 24, page.top() + 6, page.width() - 40, 24), Qt::AlignVCenter,
                     QStringLiteral("https://casino.example/roulette-dal-vivo"));
    const QRect video(page.left(), page.top() + 38, page.width(), page.height() - 38);
    painter.fillRect(video, QColor(14, 60, 30));
    const int radius = std::min(video.width(), video.height()) / 3;
    painter.setPen(QPen(QColor(200, 170, 90), 6));
    painter.setBrush(QColor(60, 30, 20));
    painter.drawEllipse(video.center(), radius, radius);
    painter.setBrush(QColor(20, 100, 40));
    painter.drawEllipse(video.center(), radius / 2, radius / 2);
    painter.setPen(Qt::white);
    font.setPointSizeF(font.pointSizeF() * 1.6);
    painter.setFont(font);
    painter.drawText(video.adjusted(0, 0, 0, -20), Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("il video del tavolo dal vivo"));
    font = QApplication::font();
    frame(tableFrame, table->windowTitle());
    painter.drawPixmap(tableFrame.left() + kBorder, tableFrame.top() + kTitle, inside);
    painter.fillRect(QRect(0, screen.height() - kTaskbar, screen.width(), kTaskbar), QColor(24, 24, 24));
    painter.end();

    auto* picture = new QLabel(game.window.get(), Qt::Window);
    picture->setObjectName(QStringLiteral("schermoPortatile"));
    picture->setPixmap(desk);
    picture->setFixedSize(screen);
    return picture;
}

// The guide at its figures, as F1 and "Aiuto" open it.
QWidget* guide(Game& game)
{
    game.trigger("Guida1");
    auto* window = game.child<quintaro::ui::GuideWindow>("frmGuida");
    quintaro::ui::GuideWindow::open(game.window.get(), QStringLiteral("cifre"));
    settle();
    return window;
}

// "Sessioni e capitale" after 1,000 sessions against ten bankrolls from a fixed seed, with the
// deepest session of 3,000 chips drawn.
QWidget* bankrollWindow(Game& game)
{
    game.trigger("SessioniCapitale1");
    auto* window = game.child<QWidget>("frmSessioni");
    game.child<QLineEdit>("txtCapitali")->setText(QStringLiteral("1000:10000:1000"));
    game.child<QSpinBox>("txtSessioni")->setValue(1000);
    game.child<QLineEdit>("txtSeme")->setText(QStringLiteral("2026"));
    // The time of the run is shown in whole seconds: as for the simulation, only one under half a second repeats.
    for (int attempt = 1;; ++attempt) {
        game.click("cmdAvvia");
        QDeadlineTimer deadline(120'000);
        while (!game.child<QAbstractButton>("cmdAvvia")->isEnabled()) {
            if (deadline.hasExpired()) fail(QStringLiteral("the sessions did not end in 2 minutes"));
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        settle();
        const QString done = game.child<QLabel>("lblAvanzamento")->text();
        if (!writing || done.endsWith(QStringLiteral(" in 0 s"))) break;
        if (attempt == 5) fail(QStringLiteral("the sessions never ended within half a second: ") + done);
    }
    game.child<QComboBox>("cbCapitale")->setCurrentIndex(2);
    game.click("cmdPiuProfonda");
    game.checkQuiet();
    return window;
}

const std::map<QString, Scene>& scenes()
{
    static const std::map<QString, Scene> all{
        {QStringLiteral("finestra-principale"), {5, mainWindow}},
        {QStringLiteral("simulazione"), {2026, simulationWindow}},
        {QStringLiteral("grafico-della-cassa"), {2026, balanceChart}},
        {QStringLiteral("analisi-della-permanenza"), {2026, permanenceWindow}},
        {QStringLiteral("tavolo"), {5, tableWindow}},
        {QStringLiteral("tavolo-accanto-al-browser"), {5, tableBesideBrowser}},
        {QStringLiteral("confronto"), {2026, comparisonWindow}},
        {QStringLiteral("guida"), {2026, guide}},
        {QStringLiteral("sessioni-e-capitale"), {2026, bankrollWindow}},
    };
    return all;
}

// The width and height the metainfo gives each picture, by its name.
std::map<QString, QSize> metainfoSizes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read ") + path);
    std::map<QString, QSize> sizes;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("image")) continue;
        const QSize size(xml.attributes().value(QLatin1String("width")).toInt(),
                         xml.attributes().value(QLatin1String("height")).toInt());
        const QString url = xml.readElementText();
        sizes[url.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0)] = size;
    }
    if (xml.hasError()) fail(path + QStringLiteral(": ") + xml.errorString());
    return sizes;
}

QString sizeText(QSize size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

int run(const QStringList& arguments)
{
    const bool check = arguments.size() == 3 && arguments[0] == QLatin1String("--check");
    writing = !check;
    if (!check && arguments.size() != 1) {
        std::fputs("uso: quintaro-screenshots CARTELLA | --check CARTELLA METAINFO\n", stderr);
        return 2;
    }
    const QDir folder(arguments[check ? 1 : 0]);
    std::map<QString, QSize> declared;
    if (check) declared = metainfoSizes(arguments[2]);
    if (!check && !folder.mkpath(QStringLiteral("."))) fail(QStringLiteral("cannot make ") + folder.path());

    int mismatches = 0;
    for (const auto& [name, scene] : scenes()) {
        Game game(scene.seed);
        const QImage picture = scene.show(game)->grab().toImage();
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!check) {
            // Quality 0 is zlib's strongest compression, which loses nothing.
            if (!picture.save(path, "PNG", 0)) fail(QStringLiteral("cannot write ") + path);
            std::printf("%s: %s\n", qPrintable(path), qPrintable(sizeText(picture.size())));
            continue;
        }
        const QImage committed(path);
        const auto problem = [&](const QString& what, const char* remedy = "rerun scripts/screenshots") {
            std::fprintf(stderr, "%s: %s; %s\n", qPrintable(path), qPrintable(what), remedy);
            ++mismatches;
        };
        if (committed.isNull()) {
            problem(QStringLiteral("missing or unreadable"));
            continue;
        }
        if (committed.size() != picture.size())
            problem(QStringLiteral("%1, the window is %2").arg(sizeText(committed.size()), sizeText(picture.size())));
        const auto entry = declared.find(name);
        if (entry == declared.end())
            problem(QStringLiteral("not in the metainfo"), "list it there");
        else if (entry->second != committed.size())
            problem(QStringLiteral("%1 in the metainfo, the picture is %2")
                        .arg(sizeText(entry->second), sizeText(committed.size())),
                    "give the metainfo the picture's size");
    }
    if (check && declared.size() != scenes().size()) {
        std::fprintf(stderr, "the metainfo lists %zu screenshots, there are %zu\n", declared.size(), scenes().size());
        ++mismatches;
    }
    return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Nothing of the user's: whatever Qt would keep goes to a test location.
    QStandardPaths::setTestModeEnabled(true);
    std::unique_ptr<QApplication> made;
    {
        QTemporaryDir screen;
        quintaro::uitest::useLaptopScreen(screen.filePath(QStringLiteral("schermo.json")));
        made = std::make_unique<QApplication>(argc, argv);
    }
    try {
        return run(QApplication::arguments().mid(1));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quintaro-screenshots: %s\n", e.what());
        return 1;
    }
}
