// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A main window over a temporary folder, with its boxes answered by a script, for the window tests.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "files/settings.h"
#include "tests/fake_view.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/paths.h"

// Waits until condition holds, failing the test when it does not within timeoutMs.
// Qt's QTRY_ macros only return from the test when they time out, which
// GoogleTest counts as a pass.
#define WAIT_UNTIL(condition, timeoutMs) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs)) << "waited for: " #condition

namespace quintaro::uitest {

// The control of w named name; a test that asks for one the window lacks fails with its name.
template <typename T = QWidget>
T* part(const QObject* w, const char* name)
{
    T* found = w->findChild<T*>(QLatin1String(name));
    if (!found) throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

using testing::FixedSpins;

// Folders as Qt writes them: the controller hands the dialogs native ones, with
// backslashes on Windows.
inline QStringList qtPaths(const QStringList& paths)
{
    QStringList out;
    for (const QString& path : paths) out << QDir::fromNativeSeparators(path);
    return out;
}

enum class Start { WithSettings, FirstRun };

// A main window over a temporary folder, its boxes answered by a script.
class Harness {
public:
    explicit Harness(std::vector<int> spins = {}, Start start = Start::WithSettings,
                     std::function<void(ui::InfoWindow&)> onInfo = {})
    {
        if (!dir.isValid()) throw std::runtime_error("no temporary folder");
        paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
        paths.backtestFolder = ui::toPath(dir.filePath(QStringLiteral("permanenze")));
        paths.backtestReport = ui::toPath(dir.filePath(QStringLiteral("report.txt")));
        paths.startFolder = ui::toPath(dir.path());
        if (start == Start::WithSettings) writeSettings(paths.settingsFile, Settings{});
        script.onInfo = std::move(onInfo);
        window = std::make_unique<ui::MainWindow>(paths, std::make_unique<FixedSpins>(std::move(spins), &reseeds));
        window->show();
    }

    template <typename T = QWidget>
    T* child(const char* name) const
    {
        return part<T>(window.get(), name);
    }

    QString text(const char* labelName) const { return child<QLabel>(labelName)->text(); }
    bool shown(const char* name) const { return !child(name)->isHidden(); }
    // Pressed where a user would: on the box of an option, in the middle of a button.
    void click(const char* buttonName) const
    {
        QAbstractButton* button = child<QAbstractButton>(buttonName);
        const bool option = button->isCheckable() && !qobject_cast<QPushButton*>(button);
        const QPoint at = option ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
    }
    void clickPad(std::initializer_list<int> numbers) const
    {
        for (int n : numbers) click(padName(n).c_str());
    }
    AttackEngine& game() const { return window->controller().engine(); }

    // The pad button of a number, by the names the window gives them.
    static std::string padName(int number)
    {
        int index = number + 1;
        if (number >= 7 && number <= 9) index = number + 4;
        if (number >= 10 && number <= 12) index = number - 2;
        return "SpeedButton" + std::to_string(index);
    }

    QTemporaryDir dir;
    GamePaths paths;
    ui::Messages::Script script;
    int reseeds = 0;
    std::unique_ptr<ui::MainWindow> window;
};

}  // namespace quintaro::uitest
