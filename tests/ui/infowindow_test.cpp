// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/infowindow.h"

namespace {

// Looks up a child of the window by object name, as a QWidget unless another type is asked for,
// and throws when it is missing, so a wrong name fails the test at once instead of leading to a
// null pointer.
template <typename T = QWidget>
T* child(const quintaro::ui::InfoWindow& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// A fixed size shows up as equal minimum and maximum sizes of 886 × 403; the window flags must
// keep CustomizeWindowHint and clear the system menu, close and minimise/maximise hints, so the
// title bar offers no way to close.
TEST(InfoWindow, IsAFixedWindowWithoutCloseBoxPresentingTheProgram)
{
    quintaro::ui::InfoWindow info;
    EXPECT_EQ(info.windowTitle(), "Info");
    EXPECT_EQ(info.minimumSize(), QSize(886, 403));
    EXPECT_EQ(info.maximumSize(), QSize(886, 403));
    const Qt::WindowFlags flags = info.windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));

    const auto* memo = child<QPlainTextEdit>(info, "Memo1");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->geometry(), QRect(0, 0, 886, 356));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(memo->toPlainText().contains("info@quintaro.example"));

    // As created: 15 on the label, "Chiudi" hidden, the timer stopped.
    EXPECT_EQ(child<QLabel>(info, "lblTimer")->text(), "15");
    // isHidden reads the widget's own hidden flag, so it can be checked before the window is ever
    // shown.
    EXPECT_TRUE(child(info, "cmdClose")->isHidden());
    EXPECT_FALSE(child<QTimer>(info, "tmr")->isActive());
    EXPECT_EQ(child<QTimer>(info, "tmr")->interval(), 1000);
}

TEST(InfoWindow, CountdownShowsChiudiAfterTheFifteenthTickAndNotBefore)
{
    quintaro::ui::InfoWindow info;
    // Starting the countdown must start the timer; the ticks below are then driven by hand rather
    // than waited for.
    info.startCountdown();
    EXPECT_TRUE(child<QTimer>(info, "tmr")->isActive());
    auto* label = child<QLabel>(info, "lblTimer");
    auto* close = child(info, "cmdClose");

    // Each tick shows the count before taking one off, so after the "15" of
    // the creation the ticks show 15, 14, ... 2 and 1 is never seen.
    QStringList seen;
    // Fourteen ticks, checking after each one; ASSERT stops at the first tick where "Chiudi" shows
    // or the label hides, and the streamed tick number names it.
    for (int tick = 1; tick <= 14; ++tick) {
        info.countdownTick();
        seen << label->text();
        ASSERT_TRUE(close->isHidden()) << "tick " << tick;
        ASSERT_FALSE(label->isHidden()) << "tick " << tick;
    }
    QStringList expected;
    for (int n = 15; n >= 2; --n) expected << QString::number(n);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(child<QTimer>(info, "tmr")->isActive());

    // The fifteenth tick swaps the label for the button, stops the timer and leaves the count at
    // zero.
    info.countdownTick();
    EXPECT_FALSE(close->isHidden());
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(child<QTimer>(info, "tmr")->isActive());
    EXPECT_EQ(info.countdown(), 0);
}

// Escape closes it as "Chiudi" does, and only when "Chiudi" is shown.
TEST(InfoWindow, EscapeClosesItOnlyOnceItCanBeClosed)
{
    quintaro::ui::InfoWindow info;
    info.startCountdown();
    info.show();
    // Escape right after opening leaves the window up, as it still does after fourteen ticks.
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_TRUE(info.isVisible());
    for (int tick = 0; tick < 14; ++tick) info.countdownTick();
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_TRUE(info.isVisible()) << "closed before the last tick";

    // Only once the last tick has shown "Chiudi" does Escape close it, with the Accepted result
    // that the button gives.
    info.countdownTick();
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_FALSE(info.isVisible());
    EXPECT_EQ(info.result(), QDialog::Accepted);

    quintaro::ui::InfoWindow about;
    // In about mode there is no countdown to wait for, so the first Escape closes it.
    about.aboutMode();
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());

    quintaro::ui::InfoWindow counting;
    counting.startCountdown();
    counting.show();
    // close() goes through even though "Chiudi" is still hidden and the count is running.
    counting.close();  // the system's close request is never refused
    EXPECT_FALSE(counting.isVisible());
}

TEST(InfoWindow, ChiudiClosesTheAboutWindow)
{
    quintaro::ui::InfoWindow info;
    info.aboutMode();
    info.show();
    // About mode starts no countdown, so the button can be clicked at once.
    EXPECT_FALSE(info.countingDown());
    QTest::mouseClick(child<QPushButton>(info, "cmdClose"), Qt::LeftButton);
    EXPECT_FALSE(info.isVisible());
    EXPECT_EQ(info.result(), QDialog::Accepted);
}

}  // namespace
