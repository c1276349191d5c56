// SPDX-License-Identifier: GPL-3.0-or-later
// The peak memory of a long risk analysis in the real window, offscreen, against
// the idle window, and, for scale, the same games kept in memory as the window
// kept them for its export before.
//
// usage: quintaro_simulation_memory [window|kept] [GAMES]   (default: window 10000000)
//
// One process a mode: the peak (VmHWM) never goes down, so each mode starts afresh.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "analysis/simulation.h"
#include "ui/simulationwindow.h"

using namespace quintaro;

namespace {

// The process's peak resident memory in KiB, from Linux's /proc; 0 elsewhere.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "window";
    const std::uint64_t games = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000'000;
    if ((mode != "window" && mode != "kept") || games == 0 || games > ui::SimulationWindow::kMaxGames) {
        std::fprintf(stderr, "usage: quintaro_simulation_memory [window|kept] [GAMES]\n");
        return 2;
    }

    auto* window = new ui::SimulationWindow(analysis::GameSettings{});
    window->show();
    for (int i = 0; i < 20; ++i) app.processEvents();
    const long idle = peakKiB();

    QElapsedTimer clock;
    clock.start();
    if (mode == "kept") {
        analysis::SimulationRequest request;
        request.games = games;
        request.seed = 1;
        request.keepGames = true;
        const analysis::SimulationResult result = analysis::simulate(request);
        std::printf("kept games: %zu\n", result.games.size());
    } else {
        window->findChild<QSpinBox*>(QStringLiteral("txtPartite"))->setValue(static_cast<int>(games));
        window->findChild<QLineEdit*>(QStringLiteral("txtSeme"))->setText(QStringLiteral("1"));
        window->findChild<QPushButton*>(QStringLiteral("cmdAvvia"))->click();
        while (window->result() == nullptr) {
            app.processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
    }
    const long peak = peakKiB();
    std::printf("mode %s, %llu games in %.1f s: idle window %.1f MB, peak %.1f MB, %.1f MB more\n", mode.c_str(),
                static_cast<unsigned long long>(games), static_cast<double>(clock.elapsed()) / 1000.0,
                static_cast<double>(idle) / 1024.0, static_cast<double>(peak) / 1024.0,
                static_cast<double>(peak - idle) / 1024.0);
    delete window;
    return 0;
}
