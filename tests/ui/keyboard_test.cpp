// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "harness.h"
#include "ui/infowindow.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

// Return and the keypad's Enter; each test below runs once for each of the two keys.
constexpr Qt::Key kEnterKeys[] = {Qt::Key_Return, Qt::Key_Enter};

// Enter on a focused button presses it, as Space does.
TEST(EnterKey, PressesTheFocusedButtonOfTheMainWindow)
{
    // One button to press: before prepares the fresh harness before the key, and check verifies
    // what pressing the button must have done.
    struct Case {
        const char* button;
        std::function<void(Harness&)> before;
        std::function<void(const Harness&)> check;
    };
    // cmdRandom draws the 17 the harness is given; cmdAnnulla undoes one of two pad spins; cmdSW
    // stores 77 with its message; cmdMaxPuntata rejects 0, keeps 64 and says so; cmdMan plays the
    // 12 typed in the field.
    const Case cases[] = {
        {"cmdRandom", [](Harness&) {},
         [](const Harness& h) {
             EXPECT_EQ(h.window->controller().history().count(), 1u);
             EXPECT_EQ(h.game().currentNumber, 17);
         }},
        {"cmdAnnulla",
         [](Harness& h) {
             h.clickPad({3, 3});
         },
         [](const Harness& h) {
             EXPECT_EQ(h.window->controller().history().count(), 1u);
             EXPECT_EQ(h.text("lblBoules"), "1");
         }},
        {"cmdSW", [](Harness& h) { h.child<QLineEdit>("txtStopWin")->setText("77"); },
         [](const Harness& h) {
             EXPECT_EQ(h.game().stopWin, 77);
             EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"Stop Win salvato"});
         }},
        {"cmdMaxPuntata", [](Harness& h) { h.child<QLineEdit>("txtMaxPuntata")->setText("0"); },
         [](const Harness& h) {
             EXPECT_EQ(h.game().stakeCap, 64);
             EXPECT_EQ(h.script.texts(Kind::Message),
                       QStringList{"Il valore di massima puntata a tappeto non è valido"});
         }},
        {"cmdMan", [](Harness& h) { h.child<QLineEdit>("txtEstratto")->setText("12"); },
         [](const Harness& h) { EXPECT_EQ(h.game().currentNumber, 12); }},
    };
    // Every key with every case, each on a new Harness so nothing played or stored in one case
    // carries over; SCOPED_TRACE names the button and key of a failure.
    for (const Qt::Key key : kEnterKeys) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (key == Qt::Key_Enter ? " keypad Enter" : " Return"));
            Harness h({17});
            c.before(h);
            auto* button = h.child<QPushButton>(c.button);
            button->setFocus();
            // Confirms that the focus really sits on the button, so the key event is the only
            // thing that can have pressed it.
            ASSERT_EQ(h.window->focusWidget(), button);
            QTest::keyClick(button, key);
            c.check(h);
        }
    }
}

// In the fields Enter keeps its own meaning and presses no button besides.
TEST(EnterKey, InAFieldConfirmsOnlyThatField)
{
    // txtStoploss gets a new text but no confirmation, so Return in txtStopWin must store only 80:
    // stop loss stays at its default 1000, one message is shown, and no spin is played by any
    // button.
    Harness h({17});
    auto* field = h.child<QLineEdit>("txtStopWin");
    h.child<QLineEdit>("txtStoploss")->setText("5");
    field->setFocus();
    field->setText("80");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(h.game().stopWin, 80);
    EXPECT_EQ(h.game().stopLoss, 1000);
    EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"Stop Win salvato"});
    EXPECT_EQ(h.window->controller().history().count(), 0u);
}

TEST(EnterKey, PressesChiudiInTheInformationWindow)
{
    for (const Qt::Key key : kEnterKeys) {
        SCOPED_TRACE(key == Qt::Key_Enter ? "keypad Enter" : "Return");
        ui::InfoWindow about;
        about.aboutMode();
        about.show();
        auto* chiudi = about.findChild<QPushButton*>(QStringLiteral("cmdClose"));
        // The about window opens with "Chiudi" focused, so the key needs no setFocus to reach it.
        ASSERT_EQ(about.focusWidget(), chiudi);
        QTest::keyClick(chiudi, key);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);

        // While counting down nothing closes it; once "Chiudi" shows, Enter on it does.
        ui::InfoWindow counting;
        counting.startCountdown();
        counting.show();
        auto* close = counting.findChild<QPushButton*>(QStringLiteral("cmdClose"));
        ASSERT_NE(close, nullptr);
        // The key sent to the dialog itself while it counts down closes nothing.
        QTest::keyClick(&counting, key);
        EXPECT_TRUE(counting.isVisible());
        // Ticking kCountdownStart times runs the countdown out, which shows "Chiudi".
        for (int tick = 0; tick < ui::InfoWindow::kCountdownStart; ++tick) counting.countdownTick();
        // The button was hidden when the window opened, so it is given the focus before the key is
        // sent to it.
        close->setFocus();
        QTest::keyClick(close, key);
        EXPECT_FALSE(counting.isVisible());
        EXPECT_EQ(counting.result(), QDialog::Accepted);
    }
}

}  // namespace
}  // namespace quintaro::uitest
