// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>

#include "ui/appinfo.h"
#include "ui/icon.h"
#include "ui/messages.h"

namespace {

using quintaro::ui::Messages;

TEST(Messages, ErrorTextEndsWithAFullStopWhenItsLastCharacterSortsAfterIt)
{
    const std::pair<QString, QString> cases[] = {
        {"Impossibile aprire x", "Impossibile aprire x."},
        {"Gia detto.", "Gia detto."},
        {"Attenzione!", "Attenzione!"},         // '!' sorts before '.'
        {"riga 3: \"x\"", "riga 3: \"x\""},     // so does '"'
        {"cartella /tmp/", "cartella /tmp/."},  // '/' sorts after '.'
        {"12", "12."},
        {"è", "è."},
        {"", ""},
    };
    // Each case names its input on failure, so a broken row can be told apart from the others in
    // the table.
    for (const auto& [message, shown] : cases) EXPECT_EQ(Messages::errorText(message), shown) << message.toStdString();
}

// The texts are sorted so that the comparisons do not depend on the order in which the box lays
// out its buttons.
QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (const QAbstractButton* button : box.buttons()) texts << button->text();
    texts.sort();
    return texts;
}

// Each factory is checked for its title, icon and button set. The question box uses the fixed
// title "Warning" rather than the application title.
TEST(Messages, BoxesCarryTheirTitlesIconsAndButtons)
{
    const auto message = Messages::messageBox(nullptr, "Fine Estrazione");
    EXPECT_EQ(message->windowTitle(), quintaro::ui::applicationTitle());
    EXPECT_EQ(message->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(buttonTexts(*message), QStringList{"OK"});

    const auto question = Messages::questionBox(nullptr, "File già presente. Vuoi sostituire?");
    EXPECT_EQ(question->windowTitle(), "Warning");
    EXPECT_EQ(question->icon(), QMessageBox::Warning);
    // The '&' marks each button's keyboard mnemonic. After sorting, "&No" comes before "&Yes".
    EXPECT_EQ(buttonTexts(*question), (QStringList{"&No", "&Yes"}));

    const auto error = Messages::errorBox(nullptr, "Impossibile scrivere x");
    EXPECT_EQ(error->windowTitle(), quintaro::ui::applicationTitle());
    EXPECT_EQ(error->icon(), QMessageBox::Critical);
    // The error box applies errorText to what it shows, so the full stop is added here too.
    EXPECT_EQ(error->text(), "Impossibile scrivere x.");
    EXPECT_EQ(buttonTexts(*error), QStringList{"OK"});
}

// Each case names a factory, the key pressed and the text of the button that the key must count as
// clicked.
TEST(Messages, EnterAndEscapeAnswerEachBox)
{
    struct Case {
        const char* box;
        Qt::Key key;
        const char* answer;
    };
    const Case cases[] = {
        {"message", Qt::Key_Return, "OK"},   {"message", Qt::Key_Escape, "OK"}, {"question", Qt::Key_Return, "&Yes"},
        {"question", Qt::Key_Escape, "&No"}, {"error", Qt::Key_Escape, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + (c.key == Qt::Key_Escape ? " Escape" : " Enter"));
        const std::string kind = c.box;
        // The factory is chosen by the case's name. The error kind is the fallback for any other
        // name.
        std::unique_ptr<QMessageBox> box = kind == "message"    ? Messages::messageBox(nullptr, "x")
                                           : kind == "question" ? Messages::questionBox(nullptr, "x")
                                                                : Messages::errorBox(nullptr, "x");
        // The box is shown first so that it is visible and can take the key click.
        box->show();
        QTest::keyClick(box.get(), c.key);
        EXPECT_FALSE(box->isVisible());
        // ASSERT stops this case before clickedButton() would be dereferenced if no button was
        // recorded.
        ASSERT_NE(box->clickedButton(), nullptr);
        EXPECT_EQ(box->clickedButton()->text(), c.answer);
    }
}

TEST(Messages, OnlyNoStopsTheOverwriteQuestion)
{
    // Answered from inside the real modal loop, as a user would.
    const auto answer = [](std::function<void(QMessageBox&)> act) {
        // singleShot(0) queues the action until control reaches the event loop that
        // Messages::question runs. There the box is found as the active modal widget. If no modal
        // box is up, the action is skipped and the call is left to finish some other way.
        QTimer::singleShot(0, [act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) act(*box);
        });
        return Messages::question(nullptr, QStringLiteral("File già presente. Vuoi sostituire?"));
    };
    EXPECT_TRUE(answer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }));
    EXPECT_FALSE(answer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }));
    // A click on the box's second button must give the same "No" as Escape.
    EXPECT_FALSE(answer([](QMessageBox& box) { box.buttons().at(1)->click(); }));
    // Closing the box without choosing a button still counts as yes. Only an explicit No stops the
    // overwrite.
    EXPECT_TRUE(answer([](QMessageBox& box) { box.close(); }));  // the title bar's close box
}

TEST(Messages, TextsAreShownAsTheyAre)
{
    // The tags in this text would render as bold and italic if it were read as rich text.
    const QString text = QStringLiteral("File /tmp/<b>x</b>.txt: riga 3: \"<i>5</i>\"");
    for (const auto& box : {Messages::messageBox(nullptr, text), Messages::errorBox(nullptr, text),
                            Messages::questionBox(nullptr, text)}) {
        // Plain text format makes each box show the tags literally rather than as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
    }
}

TEST(Messages, ScriptRecordsAndAnswersInsteadOfShowing)
{
    // While the script is in scope, these calls record their kind and text instead of opening
    // anything. Answers and files are used up in order.
    Messages::Script script;
    script.answers = {false};
    script.files = {"/tmp/a.txt"};
    Messages::message(nullptr, "Hai Vinto");
    // The only queued answer, false, is consumed by the first question.
    EXPECT_FALSE(Messages::question(nullptr, "Sostituire?"));
    EXPECT_TRUE(Messages::question(nullptr, "Ancora?"));  // Yes once the answers run out
    Messages::error(nullptr, "guasto");
    EXPECT_EQ(Messages::openFile(nullptr, "/home"), std::optional<QString>("/tmp/a.txt"));
    // The one queued file went to openFile, so saveFile gets no file and returns nullopt.
    EXPECT_EQ(Messages::saveFile(nullptr, "/srv"), std::nullopt);

    using Kind = Messages::Kind;
    EXPECT_EQ(script.texts(Kind::Message), QStringList{"Hai Vinto"});
    EXPECT_EQ(script.texts(Kind::Question), (QStringList{"Sostituire?", "Ancora?"}));
    // The recorded error text has already been through errorText, hence the added full stop.
    EXPECT_EQ(script.texts(Kind::Error), QStringList{"guasto."});
    // For the file dialogs, the directory passed in is what gets recorded.
    EXPECT_EQ(script.texts(Kind::OpenDialog), QStringList{"/home"});
    EXPECT_EQ(script.texts(Kind::SaveDialog), QStringList{"/srv"});
}

TEST(Icon, WheelIsDrawnInAPaletteAtBothSizes)
{
    // The wheel icon is drawn at 16 and at 32 pixels.
    for (int size : {16, 32}) {
        SCOPED_TRACE(size);
        const QImage image = quintaro::ui::wheelImage(size);
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.format(), QImage::Format_Indexed8);
        EXPECT_LE(image.colorCount(), 256);
        // The green zero pocket sits at the top centre, with the white ball beside it.
        const QColor zero = image.pixelColor(size / 2, size * 15 / 32);
        // A pixel counts as green only when its green channel is more than twice its stronger
        // other channel.
        EXPECT_GT(zero.green(), 2 * std::max(zero.red(), zero.blue())) << zero.name().toStdString();
        bool ball = false;
        // The top-right quadrant is scanned for any pixel lighter than 220, which stands for the
        // ball.
        for (int y = 0; y < size / 2; ++y) {
            for (int x = size / 2; x < size; ++x) ball = ball || image.pixelColor(x, y).lightness() > 220;
        }
        EXPECT_TRUE(ball);
    }
    const QIcon icon = quintaro::ui::applicationIcon();
    // The application icon must carry exactly the two drawn sizes, in this order.
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
}

}  // namespace
