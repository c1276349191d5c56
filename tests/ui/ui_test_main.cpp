// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "laptop_screen.h"

int main(int argc, char* argv[])
{
    // Headless unless told otherwise, also when ctest lists the tests.
    std::unique_ptr<QApplication> app;
    {
        QTemporaryDir screen;
        quintaro::uitest::useLaptopScreen(screen.filePath(QStringLiteral("schermo.json")));
        app = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
