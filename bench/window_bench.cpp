// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic play through the real main window, offscreen: its pace at the
// fastest speed with an empty, a long and a very long history, the memory the
// history takes per spin, and an undo of the very long game.
//
// usage: quintaro_window_bench [--rounds N] [--seconds S] [--undos N]
//
// The windows take turns, one round each, so that the noise of a shared
// machine falls on all of them alike; the figures are medians over the rounds.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/settings.h"
#include "game/controller.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/paths.h"

using namespace quintaro;

namespace {

class SeededSpins final : public SpinGenerator {
public:
    explicit SeededSpins(unsigned seed) : engine_(seed) {}
    int draw() override { return wheel_(engine_); }
    void reseed() override {}

private:
    std::mt19937 engine_;
    std::uniform_int_distribution<int> wheel_{0, kHighestNumber};
};

// Bytes the heap hands out, mapped blocks included.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void settle()
{
    // A delayed layout runs from a zero timer, its repaint after it.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Game {
    std::size_t history = 0;  // spins filled in before the rounds
    std::unique_ptr<quintaro::ui::MainWindow> window;
    std::vector<double> rates;
};

std::unique_ptr<quintaro::ui::MainWindow> openWindow(const QTemporaryDir& dir, unsigned seed)
{
    GamePaths paths;
    paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("Quintaro.ini")));
    paths.backtestFolder = ui::toPath(dir.filePath(QStringLiteral("permanenze")));
    paths.backtestReport = ui::toPath(dir.filePath(QStringLiteral("report.txt")));
    paths.startFolder = ui::toPath(dir.path());
    auto window = std::make_unique<quintaro::ui::MainWindow>(paths, std::make_unique<SeededSpins>(seed));
    window->show();
    // As a player leaves it running: no stop at the bet, stops out of reach, fastest speed.
    window->findChild<QCheckBox*>(QStringLiteral("chkFerma"))->setChecked(false);
    window->findChild<QScrollBar*>(QStringLiteral("sb"))->setValue(1);
    AttackEngine& engine = window->controller().engine();
    engine.stopWin = std::numeric_limits<std::int32_t>::max();
    engine.stopLoss = std::numeric_limits<std::int32_t>::max();
    settle();
    return window;
}

// Without letting the window catch up: the list lays itself out afterwards.
void fill(quintaro::ui::MainWindow& window, std::size_t spins, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> wheel(0, kHighestNumber);
    for (std::size_t i = 0; i < spins; ++i) window.controller().processSpin(wheel(engine));
}

// Spins a second of automatic play at the timer's shortest interval.
double playRate(quintaro::ui::MainWindow& window, double seconds)
{
    const std::int64_t before = window.controller().engine().spinCount;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    window.startAutoPlay();
    loop.exec();
    window.stopAutoPlay();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    settle();
    return static_cast<double>(window.controller().engine().spinCount - before) / elapsed;
}

struct Options {
    int rounds = 5;
    double seconds = 2.0;
    int undos = 3;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + flag);
        const char* value = argv[++i];
        if (flag == "--rounds")
            options.rounds = std::max(1, std::atoi(value));
        else if (flag == "--seconds")
            options.seconds = std::max(0.1, std::atof(value));
        else if (flag == "--undos")
            options.undos = std::max(0, std::atoi(value));
        else
            throw std::invalid_argument("unknown option " + flag);
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\nusage: %s [--rounds N] [--seconds S] [--undos N]\n", e.what(), argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    writeSettings(ui::toPath(dir.filePath(QStringLiteral("Quintaro.ini"))), Settings{});
    // Any box the game would show is recorded instead of waiting for a click.
    ui::Messages::Script boxes;

    std::vector<Game> games(3);
    games[0].history = 0;
    games[1].history = 100'000;
    games[2].history = 1'000'000;
    double bytesPerSpin = 0;
    for (std::size_t g = 0; g < games.size(); ++g) {
        Game& game = games[g];
        game.window = openWindow(dir, 1000u + static_cast<unsigned>(g));
        const std::size_t heapBefore = heapInUse();
        QElapsedTimer clock;
        clock.start();
        fill(*game.window, game.history, 77u + static_cast<unsigned>(g));
        settle();
        if (game.history > 0) {
            std::printf("filled %zu spins through the controller in %.1f s\n", game.history,
                        static_cast<double>(clock.elapsed()) / 1000);
        }
        if (g + 1 == games.size()) {
            bytesPerSpin = static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(game.history);
        }
    }

    for (int round = 0; round < options.rounds; ++round) {
        for (Game& game : games) {
            // The empty game starts each round empty again.
            if (game.history == 0) {
                game.window->resetGame();
                settle();
            }
            game.rates.push_back(playRate(*game.window, options.seconds));
        }
    }

    std::printf("\nautomatic play at 1 ms, %d rounds of %.1f s (spins a second)\n", options.rounds, options.seconds);
    const double base = median(games[0].rates);
    for (const Game& game : games) {
        std::printf("  history %8zu: median %7.1f  ratio to empty %.3f  rounds:", game.history, median(game.rates),
                    median(game.rates) / base);
        for (double r : game.rates) std::printf(" %.0f", r);
        std::printf("\n");
    }
    std::printf("\nhistory memory: %.1f bytes per spin (heap growth over %zu spins, list laid out)\n", bytesPerSpin,
                games.back().history);

    if (options.undos > 0) {
        quintaro::ui::MainWindow& window = *games.back().window;
        std::vector<double> undos;
        for (int i = 0; i < options.undos; ++i) {
            const std::size_t spins = window.controller().history().count();
            QElapsedTimer clock;
            clock.start();
            window.undoSpin();
            settle();
            undos.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
            if (window.controller().history().count() + 1 != spins) {
                std::fprintf(stderr, "undo left %zu spins of %zu\n", window.controller().history().count(), spins);
                return 1;
            }
        }
        std::printf("\nundo of %zu spins, shown: median %.3f s  runs:", window.controller().history().count(),
                    median(undos));
        for (double u : undos) std::printf(" %.3f", u);
        std::printf("\n");
    }
    if (!boxes.shown.empty()) std::printf("\n(%zu boxes would have been shown)\n", boxes.shown.size());
    return 0;
}
