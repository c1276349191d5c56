// SPDX-License-Identifier: GPL-3.0-or-later
// One file turbo run through the game controller, without a window, so that a
// script can time it as a whole program beside `wc -l`.
// usage: quintaro-turbo-file SPIN_FILE
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bench/quiet_view.h"
#include "game/controller.h"

using namespace quintaro;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("uso: quintaro-turbo-file FILE\n", stderr);
        return 2;
    }
    try {
        // Settings that never stop the game, in a folder of their own.
        const fs::path folder = fs::temp_directory_path() / "quintaro-turbo-file";
        fs::create_directories(folder);
        std::ofstream(folder / "Quintaro.ini", std::ios::binary)
            << "REVISIONE = 3\r\nSTOP WIN = 2147483647\r\nSTOP LOSS = 2147483647\r\nMAX PUNTATA = 64\r\n";
        QuietView view;
        GameController game(view, std::make_unique<ClockSpinGenerator>(),
                            GamePaths{folder / "Quintaro.ini", folder, folder / "r.txt", folder});
        game.startUp(RiskMode::Basso);
        view.file = argv[1];
        game.importFile();
        game.turboFile();
        std::printf("%lld %lld\n", static_cast<long long>(game.engine().spinCount),
                    static_cast<long long>(game.engine().cassa));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quintaro-turbo-file: %s\n", e.what());
        return 1;
    }
    return 0;
}
