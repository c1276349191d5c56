// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <string>
#include <vector>

#include "harness.h"
#include "ui/tablewindow.h"
#include "ui/windowmemory.h"

namespace quintaro::uitest {
namespace {

// Opens the table through the main window's "Tavolo1" action and looks the window up by its object
// name "frmTavolo". It then asks for one redraw, so the labels match the game as it stands before
// the test reads them. The tests below also call redrawIfChanged after each play and before each
// read.
ui::TableWindow* openTable(const Harness& h)
{
    h.child<QAction>("Tavolo1")->trigger();
    auto* table = h.child<ui::TableWindow>("frmTavolo");
    table->redrawIfChanged();
    return table;
}

// A hidden label reads as an empty string, so an empty expectation in the tests means the line is
// not shown at all, not that it shows blank text.
QString shown(const ui::TableWindow* table, const char* name)
{
    return part<QLabel>(table, name)->isHidden() ? QString() : part<QLabel>(table, name)->text();
}

// What the game and every window show of it, to compare two ways of playing.
struct Seen {
    // The engine's history entries copied in index order, where index 0 is the most recent spin
    // (see the later checks of entry(0)).
    std::vector<std::string> history;
    // Main-window label texts followed by table label texts and cell descriptions, always in the
    // same fixed order, so two Seen values can be compared position by position.
    std::vector<QString> labels;
    // Defaulting <=> also declares a defaulted ==, so EXPECT_EQ compares history and labels member
    // by member.
    auto operator<=>(const Seen&) const = default;
};

Seen seenIn(const Harness& h, const ui::TableWindow* table)
{
    Seen seen;
    for (std::size_t i = 0; i < h.window->controller().history().count(); ++i)
        seen.history.push_back(h.window->controller().history().entry(i));
    // Main-window labels are read with h.text, whether or not they are hidden.
    for (const char* name : {"lblDaGiocare", "lblPuntata", "lblBoules", "lblCassa", "lblMaxCassa", "lblMinCassa"})
        seen.labels.push_back(h.text(name));
    // Table labels go through shown, so a hidden line counts as empty in both games being
    // compared.
    for (const char* name : {"lblSulTavolo", "lblDaPuntareTavolo", "lblUltimiNumeri", "lblCassaTavolo", "lblUltimo"})
        seen.labels.push_back(shown(table, name));
    // Every cell from 0 up to and including kHighestNumber adds its accessible description, which
    // carries the last, joined and hit flags as text.
    for (int n = 0; n <= kHighestNumber; ++n) seen.labels.push_back(table->cell(n)->accessibleDescription());
    return seen;
}

// A newline becomes a Return key click, and every other character is sent on its own, so "12\n"
// types 1, then 2, then presses Enter.
void typeInto(QWidget* where, const QString& keys)
{
    for (const QChar c : keys) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(where, Qt::Key_Return);
        else
            QTest::keyClicks(where, QString(c));
    }
}

// The accessible name is the short sentence: number, whether it is in play, its chips and the
// spins it has left.
std::string said(const ui::TableWindow& table, int number)
{
    return table.cell(number)->accessibleName().toStdString();
}

// The description repeats the name and appends the cell's flags after semicolons, for example
// "ultimo numero uscito" or "vinto".
std::string described(const ui::TableWindow& table, int number)
{
    return table.cell(number)->accessibleDescription().toStdString();
}

TEST(TableWindow, FollowsANumberFromItsListingToItsHit)
{
    Harness h;
    ui::TableWindow* table = openTable(h);
    EXPECT_EQ(h.text("lblSulTavolo").toStdString(), "Sul tavolo: nessuna puntata");
    EXPECT_EQ(table->findChild<QLabel*>("lblUltimo")->text().toStdString(), "Nessuna boule giocata");

    // Two spins of 5: the repeat lists 5 with one chip and 36 spins left, and it is both the last
    // number out and just joined.
    h.clickPad({5, 5});
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 5), "5: in gioco, 1 pezzo, restano 36");
    EXPECT_EQ(described(*table, 5), "5: in gioco, 1 pezzo, restano 36; ultimo numero uscito; appena entrato in gioco");
    EXPECT_TRUE(table->cell(5)->state().joined);
    EXPECT_EQ(said(*table, 17), "17: non in gioco");
    EXPECT_EQ(h.text("lblSulTavolo").toStdString(), "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)");

    // A losing spin of 17 ages 5 from 36 to 35 and clears its joined and last flags. With one chip
    // lost, the cassa falls to -1.
    h.clickPad({17});
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 5), "5: in gioco, 1 pezzo, restano 35");
    EXPECT_FALSE(table->cell(5)->state().last);
    EXPECT_FALSE(table->cell(5)->state().joined);
    EXPECT_TRUE(table->cell(17)->state().last);
    EXPECT_FALSE(table->cell(17)->state().hit);
    EXPECT_EQ(h.text("lblCassaTavolo").toStdString(), "Cassa: -1");

    // Now 5 hits. It leaves the listing, and the cassa goes from -1 to 34, a gain of 35 on the
    // single chip. No bet is left on the table.
    h.clickPad({5});
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 5), "5: non in gioco");
    EXPECT_EQ(described(*table, 5), "5: non in gioco; ultimo numero uscito; vinto");
    EXPECT_TRUE(table->cell(5)->state().hit);
    EXPECT_EQ(h.text("lblUltimo").toStdString(), "Ultimo numero: 5, vinto");
    EXPECT_EQ(h.text("lblSulTavolo").toStdString(), "Sul tavolo: nessuna puntata");
    EXPECT_EQ(h.text("lblCassaTavolo").toStdString(), "Cassa: 34");
    EXPECT_EQ(h.text("lblAlloStopWin").toStdString(), "Allo stop win: 16");
    EXPECT_EQ(h.text("lblAlloStopLoss").toStdString(), "Allo stop loss: 1034");

    // A hit on a number that also repeats the spin before lists it again at once.
    h.clickPad({5});
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 5), "5: in gioco, 1 pezzo, restano 36");
    EXPECT_TRUE(table->cell(5)->state().joined);
}

// Games worked by hand: the chips on the table, the stake and the spins each number has left.
TEST(TableWindow, ChipsOnTheTableAreTheListedNumbersTimesTheStake)
{
    // One hand-worked game: the spins to play, the expected "Sul tavolo" line, and pairs of a
    // number with its expected accessible name.
    struct Case {
        std::vector<int> spins;
        std::string onTable;
        std::vector<std::pair<int, std::string>> cells;
    };
    // Traced from the first case: 5,5 lists 5 at 36. Each 7 then ages it once, to 34, and the
    // second 7 lists 7 at 36. In the third case, the spin of 1 leaves 5 at 33, and the hit on 6
    // leaves it there.
    const std::vector<Case> cases = {
        {{5, 5, 7, 7},
         "Sul tavolo: 2 pezzi (2 numeri × 1 pezzo)",
         {{5, "5: in gioco, 1 pezzo, restano 34"}, {7, "7: in gioco, 1 pezzo, restano 36"}}},
        // Three numbers listed, then ten losing spins: the deficit reaches 36 and the stake 2.
        {{5, 5, 6, 6, 7, 7, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13},
         "Sul tavolo: 6 pezzi (3 numeri × 2 pezzi)",
         {{5, "5: in gioco, 2 pezzi, restano 22"},
          {6, "6: in gioco, 2 pezzi, restano 24"},
          {7, "7: in gioco, 2 pezzi, restano 26"},
          {13, "13: non in gioco"}}},
        // A spin won by 6 ages neither 6 (hit, gone) nor 5.
        {{5, 5, 6, 6, 1, 6},
         "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)",
         {{5, "5: in gioco, 1 pezzo, restano 33"}, {6, "6: non in gioco"}}},
    };
    // Each case starts from a fresh Harness, so nothing played in one case carries into the next.
    for (const Case& c : cases) {
        Harness h;
        ui::TableWindow* table = openTable(h);
        for (int n : c.spins) h.clickPad({n});
        table->redrawIfChanged();
        EXPECT_EQ(h.text("lblSulTavolo").toStdString(), c.onTable) << c.onTable;
        for (const auto& [number, sentence] : c.cells) EXPECT_EQ(said(*table, number), sentence) << c.onTable;
        // The cassa is checked against the engine's own value, not a worked number, so this line
        // tests only that the table copies it.
        EXPECT_EQ(h.text("lblCassaTavolo"), QStringLiteral("Cassa: %1").arg(h.game().cassa));
    }
}

TEST(TableWindow, TurboRunAndResetRedrawIt)
{
    // The spin source is filled with kRandomTurboSpins ones, so every number the run draws is 1.
    Harness h(std::vector<int>(kRandomTurboSpins, 1));
    ui::TableWindow* table = openTable(h);
    h.clickPad({17, 17, 23, 23});
    table->redrawIfChanged();
    const int before = table->redraws();
    // The whole batch runs on this one click. A single redrawIfChanged afterwards must add exactly
    // one redraw, not one per spin.
    h.click("Button1");
    table->redrawIfChanged();
    EXPECT_EQ(table->redraws(), before + 1);
    // 50,001 ones: 17 and 23 expired long ago, 1 is listed after every spin and hit by the next.
    const AttackEngine& game = h.game();
    ASSERT_GT(game.spinCount, 4);
    EXPECT_EQ(said(*table, 17), "17: non in gioco");
    // Whether 1 is listed depends on where the run stopped, so the cell is compared with the
    // engine's isListed rather than a fixed answer.
    EXPECT_EQ(table->cell(1)->state().listed, game.isListed(1));
    EXPECT_EQ(h.text("lblCassaTavolo"), QStringLiteral("Cassa: %1").arg(game.cassa));
    EXPECT_TRUE(table->cell(1)->state().last);
    // Many spins since the last drawing: no claim about what the last one did.
    EXPECT_FALSE(table->cell(1)->state().hit);
    EXPECT_FALSE(table->cell(23)->state().dropped);

    // "Azzera1" resets the game. After it, the table must show no bets, cassa 0 and no last
    // number.
    h.child<QAction>("Azzera1")->trigger();
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 1), "1: non in gioco");
    EXPECT_FALSE(table->cell(1)->state().last);
    EXPECT_EQ(h.text("lblSulTavolo").toStdString(), "Sul tavolo: nessuna puntata");
    EXPECT_EQ(h.text("lblCassaTavolo").toStdString(), "Cassa: 0");
    // With the game unchanged since the last redraw, redrawIfChanged must leave the redraw counter
    // as it was.
    const int afterReset = table->redraws();
    table->redrawIfChanged();
    EXPECT_EQ(table->redraws(), afterReset) << "redrawn although the game did not move";
}

TEST(TableWindow, ChangesNothingInTheGame)
{
    const std::vector<int> spins = {5, 5, 6, 6, 1, 6, 9, 9, 9, 30, 5, 0, 0, 12};
    // Plays the same spins in a fresh game, with or without the table open and redrawing after
    // each spin. It returns the engine's figures, bet list, stake and partial loss, and the main
    // window's "lblDaGiocare" text.
    auto play = [&](bool withTable) {
        Harness h;
        ui::TableWindow* table = withTable ? openTable(h) : nullptr;
        for (int n : spins) {
            h.clickPad({n});
            if (table) table->redrawIfChanged();
        }
        const AttackEngine& game = h.game();
        return std::make_tuple(game.figures(), game.betListText(), game.stake, game.partialLoss,
                               h.text("lblDaGiocare"));
    };
    // Equal tuples show that opening and redrawing the table leaves the game and the main window's
    // figures as they would be without it.
    EXPECT_EQ(play(true), play(false));
}

TEST(TableWindow, StaysOnTopWhenAskedAndDrawsTheLayout)
{
    Harness h;
    ui::TableWindow* table = openTable(h);
    h.clickPad({5, 5, 17, 17, 17});
    table->redrawIfChanged();
    // Ticking "chkPrimoPiano" sets Qt::WindowStaysOnTopHint. Changing window flags hides a Qt
    // widget, so the visibility check shows the window was shown again.
    table->findChild<QCheckBox*>("chkPrimoPiano")->setChecked(true);
    EXPECT_TRUE(table->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(table->isVisible());
    table->findChild<QCheckBox*>("chkPrimoPiano")->setChecked(false);
    EXPECT_FALSE(table->windowFlags() & Qt::WindowStaysOnTopHint);

    // 0 above, then twelve rows of three as on the table.
    EXPECT_EQ(table->cell(0)->geometry().width() > 2 * table->cell(1)->geometry().width(), true);
    EXPECT_LT(table->cell(0)->y(), table->cell(1)->y());
    EXPECT_EQ(table->cell(1)->y(), table->cell(3)->y());
    EXPECT_LT(table->cell(1)->x(), table->cell(2)->x());
    EXPECT_LT(table->cell(3)->y(), table->cell(4)->y());
    // The grabbed picture is saved to the screenshot folder and then sampled for colours.
    const QImage picture = table->grab().toImage();
    picture.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/tavolo.png"));
    // The whole frame, border included, must stay at most 728 pixels high.
    EXPECT_LE(table->frameGeometry().height(), 728);
    // The felt of 5 is red, that of 17 black.
    const QPoint red = table->cell(5)->geometry().topLeft() + QPoint(6, 6);
    const QPoint black = table->cell(17)->geometry().topLeft() + QPoint(6, 6);
    EXPECT_GT(picture.pixelColor(red).red(), 150);
    EXPECT_LT(picture.pixelColor(black).red(), 80);
}

TEST(TableWindow, ItsPlaceAndStayingOnTopComeBackAfterARestart)
{
    // The settings file lives in a temporary folder, so the two windows below share it and no
    // other run can see it.
    QTemporaryDir dir;
    GamePaths paths;
    paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
    paths.startFolder = ui::toPath(dir.path());
    writeSettings(paths.settingsFile, Settings{});
    const QRect placed(300, 20, 500, 690);
    {
        ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
        window.show();
        part<QAction>(&window, "Tavolo1")->trigger();
        auto* table = part<ui::TableWindow>(&window, "frmTavolo");
        part<QCheckBox>(table, "chkPrimoPiano")->setChecked(true);
        part<QLineEdit>(table, "txtCapitale")->setText(QStringLiteral("300"));
        part<QLineEdit>(table, "txtValorePezzo")->setText(QStringLiteral("0,50"));
        table->setGeometry(placed);
        // The table is closed with its place, on-top choice and both money fields already set.
        table->close();
    }
    ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
    window.show();
    part<QAction>(&window, "Tavolo1")->trigger();
    auto* table = part<ui::TableWindow>(&window, "frmTavolo");
    // A window kept on top may come back a border's width off on some platforms.
    EXPECT_EQ(table->geometry().size(), placed.size());
    // The place may differ by at most 4 pixels in x plus y combined; the size must match exactly.
    EXPECT_LE((table->geometry().topLeft() - placed.topLeft()).manhattanLength(), 4) << table->geometry().x();
    EXPECT_TRUE(part<QCheckBox>(table, "chkPrimoPiano")->isChecked());
    EXPECT_TRUE(table->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(part<QLineEdit>(table, "txtCapitale")->text(), QStringLiteral("300"));
    EXPECT_EQ(part<QLineEdit>(table, "txtValorePezzo")->text(), QStringLiteral("0,50"));
    // The money line is worked out again from the restored fields: a capital of 300 € at 0,50 € a
    // chip is 600 chips.
    EXPECT_EQ(part<QLabel>(table, "lblDenaro")->text(), QStringLiteral("Denaro in mano: 600 pezzi = 300,00 €"));
}

TEST(TableWindow, OpensBesideTheMainWindow)
{
    Harness h;
    // The main window is moved to the screen's corner, so the table has room beside it.
    h.window->move(0, 0);
    ui::TableWindow* table = openTable(h);
    const QRect room = table->screen()->availableGeometry();
    // The expected spot comes from besideOwner, given the main window's frame, the table's frame
    // size and the screen's available area.
    EXPECT_EQ(table->frameGeometry().topLeft(),
              ui::besideOwner(h.window->frameGeometry(), table->frameGeometry().size(), room));
}

// A cell pressed with the mouse or through the accessibility interface plays its
// number as the pad does: the same history, figures and windows.
TEST(TableWindow, ACellPlaysItsNumberAsThePadDoes)
{
    const std::vector<int> spins = {17, 17, 5, 17, 0, 0, 36, 17};
    Harness byPad;
    ui::TableWindow* padTable = openTable(byPad);
    for (int n : spins) byPad.clickPad({n});
    // redraw, unlike redrawIfChanged, draws whether or not the game moved, so both tables are
    // surely up to date before they are compared.
    padTable->redraw();

    Harness byTable;
    ui::TableWindow* table = openTable(byTable);
    for (std::size_t i = 0; i < spins.size(); ++i) {
        ui::TableCell* cell = table->cell(spins[i]);
        // Even-indexed spins are played with a mouse click on the cell, odd ones with the
        // accessibility press action, so both routes are covered in one game.
        if (i % 2 == 0) {
            QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center());
        } else {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(cell);
            ASSERT_NE(reader, nullptr);
            ASSERT_NE(reader->actionInterface(), nullptr);
            EXPECT_EQ(reader->role(), QAccessible::Button);
            EXPECT_EQ(reader->text(QAccessible::Name), cell->accessibleName());
            reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // Each press must be counted by the engine, waiting up to 2000 ms, before the next one is
        // made, so the history ends in the same order as the pad game.
        WAIT_UNTIL(byTable.game().spinCount == static_cast<std::int64_t>(i) + 1, 2000);
    }
    table->redraw();
    // entry(0) is the newest spin, and the last spin in the list is 17.
    EXPECT_EQ(byTable.window->controller().history().entry(0), entryText(17));
    EXPECT_EQ(seenIn(byTable, table), seenIn(byPad, padTable));
    EXPECT_EQ(byTable.game().figures(), byPad.game().figures());
    // Each of the 8 recent numbers brings two "&nbsp;" into the rich-text label, so 16 show that
    // all eight are listed.
    EXPECT_EQ(shown(table, "lblUltimiNumeri").count(QStringLiteral("&nbsp;")), 2 * 8);
    // The accessible name lists the spins newest first: the list above, read backwards.
    EXPECT_EQ(part<QLabel>(table, "lblUltimiNumeri")->accessibleName().toStdString(),
              "Ultimi numeri: 17, 36, 0, 0, 17, 5, 17, 17");
    EXPECT_EQ(shown(table, "lblDaPuntareTavolo").toStdString(),
              "Da puntare: " + byTable.game().betListText() + ", 1 pezzo per numero");
}

TEST(TableWindow, DigitsAndEnterTypedInItPlayTheNumber)
{
    Harness h;
    ui::TableWindow* table = openTable(h);
    auto* field = part<QLineEdit>(table, "txtNumeroTavolo");
    // Number then Enter plays the number at once and empties the field for the next one.
    typeInto(field, QStringLiteral("5\n"));
    EXPECT_EQ(h.game().spinCount, 1);
    EXPECT_EQ(h.window->controller().history().entry(0), entryText(5));
    EXPECT_TRUE(field->text().isEmpty());

    // Out of the wheel: said, kept selected, nothing played; letters never enter.
    typeInto(field, QStringLiteral("37\n"));
    EXPECT_EQ(h.game().spinCount, 1);
    EXPECT_EQ(shown(table, "lblAvvisoNumero").toStdString(), "37 non è un numero della ruota: scrivi da 0 a 36.");
    // The x is refused and only 3 remains, so 3 is played as the second spin and the out-of-range
    // warning goes away.
    typeInto(field, QStringLiteral("x3\n"));
    EXPECT_EQ(h.game().spinCount, 2);
    EXPECT_EQ(h.window->controller().history().entry(0), entryText(3));
    EXPECT_TRUE(shown(table, "lblAvvisoNumero").isEmpty());

    // Digits typed on the window itself, not in the field, go to the number.
    typeInto(table, QStringLiteral("12\n"));
    EXPECT_EQ(h.window->controller().history().entry(0), entryText(12));

    // Ctrl+Z in the field, and "Annulla", undo the spin, as in the main window.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z takes back 12, leaving two spins with 3 as the newest.
    EXPECT_EQ(h.game().spinCount, 2);
    EXPECT_EQ(h.window->controller().history().entry(0), entryText(3));
    // "cmdAnnullaTavolo" takes back 3 as well, so only the first 5 is left.
    QTest::mouseClick(part<QPushButton>(table, "cmdAnnullaTavolo"), Qt::LeftButton);
    EXPECT_EQ(h.game().spinCount, 1);
    table->redrawIfChanged();
    EXPECT_EQ(part<QLabel>(table, "lblUltimiNumeri")->accessibleName().toStdString(), "Ultimi numeri: 5");
    // None of these steps, the refused 37 included, raised a message box.
    EXPECT_TRUE(h.script.texts(ui::Messages::Kind::Message).isEmpty());
}

// The stop's box comes once, on the spin that reaches it; the numbers typed after it
// are all played, in order, with the stop said in both windows.
TEST(TableWindow, AfterTheStopLossNumbersTypedQuicklyAreAllPlayed)
{
    Harness h;
    ui::TableWindow* table = openTable(h);
    auto* field = part<QLineEdit>(table, "txtNumeroTavolo");
    // Saving a stop loss of 2 through "cmdSL" raises the first scripted message, "Stoploss
    // salvato".
    part<QLineEdit>(h.window.get(), "txtStoploss")->setText(QStringLiteral("2"));
    h.click("cmdSL");
    // Spins 2,2 list 2, and 3 then loses one chip, so the cassa is -1, not yet at the stop.
    typeInto(field, QStringLiteral("2\n2\n3\n"));
    EXPECT_FALSE(h.shown("lblAvvisoStop"));
    typeInto(field, QStringLiteral("4\n"));  // cassa -2: the stop loss
    EXPECT_EQ(h.script.texts(ui::Messages::Kind::Message), (QStringList{"Stoploss salvato", "Hai perso"}));
    // Ten numbers typed in one go after the stop; every one must be played.
    const std::vector<int> typed = {9, 10, 0, 33, 9, 21, 36, 1, 14, 27};
    QString keys;
    for (int n : typed) keys += QString::number(n) + QLatin1Char('\n');
    typeInto(field, keys);
    // The 4 spins up to the stop plus the 10 typed after it.
    ASSERT_EQ(h.game().spinCount, 4 + 10);
    for (std::size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(h.window->controller().history().entry(typed.size() - 1 - i), entryText(typed[i])) << i;
    // Still just the two messages: the ten spins played past the stop raise no second box.
    EXPECT_EQ(h.script.texts(ui::Messages::Kind::Message).size(), 2);
    EXPECT_TRUE(h.shown("lblAvvisoStop"));
    EXPECT_EQ(h.text("lblAvvisoStop").toStdString(), "Hai perso: stop loss raggiunto");
    table->redrawIfChanged();
    EXPECT_EQ(shown(table, "lblStopTavolo").toStdString(), "Hai perso: stop loss raggiunto");
    h.window->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/principale-allo-stop.png"));

    // A reset clears the stop line in both windows.
    h.child<QAction>("Azzera1")->trigger();
    table->redrawIfChanged();
    EXPECT_FALSE(h.shown("lblAvvisoStop"));
    EXPECT_TRUE(shown(table, "lblStopTavolo").isEmpty());
}

// Without a script the box is real and modal. The number the player types while it
// stands, with the Enter that closes it, is played once it closes, before the next one.
TEST(TableWindow, ANumberTypedWhileTheStopBoxStandsIsPlayedOnceItCloses)
{
    QTemporaryDir dir;
    GamePaths paths;
    paths.settingsFile = ui::toPath(dir.filePath(QStringLiteral("config/Quintaro.ini")));
    paths.startFolder = ui::toPath(dir.path());
    writeSettings(paths.settingsFile, Settings{});
    // No script is given to this window, so the stop's box below is a real modal QMessageBox.
    ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
    window.show();
    part<QAction>(&window, "Tavolo1")->trigger();
    auto* table = part<ui::TableWindow>(&window, "frmTavolo");
    auto* field = part<QLineEdit>(table, "txtNumeroTavolo");
    // The stop loss is set on the engine directly, so no "salvato" box comes first.
    window.controller().engine().stopLoss = 2;
    // As in the scripted test, 2,2,3 leaves the cassa at -1.
    typeInto(field, QStringLiteral("2\n2\n3\n"));

    QString boxSaid;
    // A zero-delay timer fires only when an event loop runs, which here is the stop box's own
    // modal loop. It records the box's text, then types 9 and Enter into whatever has focus in the
    // box.
    QTimer::singleShot(0, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        boxSaid = box->text();
        typeInto(box->focusWidget() ? box->focusWidget() : box, QStringLiteral("9\n"));
    });
    // Never left open, whatever happens above.
    QTimer::singleShot(5000, &window, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    // The box opens during this typing, and the timer above answers it before the expectations
    // below are read.
    typeInto(field, QStringLiteral("4\n"));  // cassa -2: the stop loss, and its box
    EXPECT_EQ(boxSaid, QStringLiteral("Hai perso"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Waits up to 2000 ms for the 9 typed into the box to be played as the fifth spin.
    WAIT_UNTIL(window.controller().engine().spinCount == 5, 2000);
    typeInto(field, QStringLiteral("10\n"));
    const SpinHistory& history = window.controller().history();
    ASSERT_EQ(history.count(), 6u);
    // Newest first: 10 typed after the box, then the 9 from inside it, then the five spins before
    // it.
    const std::vector<int> played = {10, 9, 4, 3, 2, 2};
    for (std::size_t i = 0; i < played.size(); ++i) EXPECT_EQ(history.entry(i), entryText(played[i])) << i;
    EXPECT_TRUE(field->text().isEmpty());
}

// Games worked by hand: the money on hand, the chips on the table and whether the money covers them.
TEST(TableWindow, MoneyOnHandAndTheCoverWarning)
{
    // A hand-worked case: its name, spins, the two money fields as typed, and the expected money,
    // table and cover lines.
    struct Case {
        const char* name;
        std::vector<int> spins;
        const char* capital;
        const char* chipValue;
        std::string money;  // empty when not shown
        std::string onTable;
        std::string cover;  // empty when covered
    };
    // Traced: with no chip value the capital counts chips. With a value it counts euros: 0,80 € at
    // 0,20 € is 4 chips, less the 2 lost, leaves 2 chips = 0,40 €. With 0,79 € the rest is 0,39 €,
    // only 1 whole chip, short of the 2 on the table. Likewise 1.000 € at 2 € is 500 chips; 5,5,5
    // wins 35, giving 535 chips = 1.070,00 €.
    const std::vector<Case> cases = {
        {"not followed", {5, 5}, "", "", "", "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)", ""},
        {"chips, covered exactly",
         {5, 5},
         "1",
         "",
         "Denaro in mano: 1 pezzo",
         "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)",
         ""},
        {"chips, not covered",
         {5, 5},
         "0",
         "",
         "Denaro in mano: 0 pezzi",
         "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)",
         "Attenzione: il denaro in mano (0 pezzi) non copre la prossima puntata (1 pezzo)."},
        // Two losing spins of 5 (7 listed by the second): cassa -2, two numbers at 1 chip.
        {"euros, covered exactly",
         {5, 5, 7, 7},
         "0,80",
         "0,20",
         "Denaro in mano: 2 pezzi = 0,40 €",
         "Sul tavolo: 2 pezzi (2 numeri × 1 pezzo) = 0,40 €",
         ""},
        {"euros, not covered",
         {5, 5, 7, 7},
         "0,79",
         "0,20",
         "Denaro in mano: 1 pezzo = 0,39 €",
         "Sul tavolo: 2 pezzi (2 numeri × 1 pezzo) = 0,40 €",
         "Attenzione: il denaro in mano (1 pezzo = 0,39 €) non copre la prossima puntata (2 pezzi = 0,40 €)."},
        {"a win, in thousands",
         {5, 5, 5},
         "1.000",
         "2",
         "Denaro in mano: 535 pezzi = 1.070,00 €",
         "Sul tavolo: 1 pezzo (1 numero × 1 pezzo) = 2,00 €",
         ""},
        {"the chip's value alone", {5, 5}, "", "1", "", "Sul tavolo: 1 pezzo (1 numero × 1 pezzo) = 1,00 €", ""},
        {"a value written the English way",
         {5, 5},
         "100",
         "0.10",
         "Valore del pezzo non valido: scrivi per esempio 0,10 o 2 (in euro).",
         "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)",
         ""},
        {"a capital in chips with cents",
         {5, 5},
         "10,5",
         "",
         "Capitale non valido: scrivi i pezzi portati, per esempio 500.",
         "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)",
         ""},
    };
    // SCOPED_TRACE tags every failure with the case name, since several cases share the same
    // spins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ui::TableWindow* table = openTable(h);
        for (int n : c.spins) h.clickPad({n});
        part<QLineEdit>(table, "txtCapitale")->setText(QString::fromUtf8(c.capital));
        part<QLineEdit>(table, "txtValorePezzo")->setText(QString::fromUtf8(c.chipValue));
        table->redrawIfChanged();
        EXPECT_EQ(shown(table, "lblDenaro").toStdString(), c.money);
        EXPECT_EQ(shown(table, "lblSulTavolo").toStdString(), c.onTable);
        EXPECT_EQ(shown(table, "lblCopertura").toStdString(), c.cover);
        // The game and the main window never hear of the money.
        EXPECT_EQ(h.text("lblCassa"), QString::number(h.game().cassa));
    }
}

TEST(TableWindow, TheImportedFileAndItsSpinsLeft)
{
    Harness h;
    ui::TableWindow* table = openTable(h);
    EXPECT_TRUE(shown(table, "lblImportTavolo").isEmpty());
    const QString big = h.dir.filePath(QStringLiteral("permanenza.txt"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1236 lines cycling through 0 to 36, then a line "fine"; the label counts 1.236 boules,
        // so the last line is not among them.
        for (int i = 0; i < 1236; ++i) file.write(QByteArray::number(i % 37) + "\r\n");
        file.write("fine\r\n");
    }
    h.script.files = {big};
    h.click("cmdImporta");
    // Counting the file finishes some time after the import click. The comma expression redraws,
    // then reads importCounted, on each poll for up to 5000 ms.
    WAIT_UNTIL((table->redrawIfChanged(), table->importCounted()), 5000);
    EXPECT_EQ(shown(table, "lblImportTavolo").toStdString(), "permanenza.txt: restano 1.236 boules");
    // Two random spins drawn from the file bring the count from 1.236 to 1.234.
    h.click("cmdRandom");
    h.click("cmdRandom");
    table->redrawIfChanged();
    EXPECT_EQ(shown(table, "lblImportTavolo").toStdString(), "permanenza.txt: restano 1.234 boules");
    // The pad's spins are not the file's.
    h.clickPad({8});
    table->redrawIfChanged();
    EXPECT_EQ(shown(table, "lblImportTavolo").toStdString(), "permanenza.txt: restano 1.234 boules");
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Quintaro"));

    const QString small = h.dir.filePath(QStringLiteral("corta.txt"));
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Three lines, one of them not a number; the first count shown is 2 boules.
        file.write("3\r\nx\r\n7\r\n");
    }
    h.script.files = {small};
    h.click("cmdImporta");
    const std::vector<std::string> expected = {"corta.txt: restano 2 boules", "corta.txt: resta 1 boule",
                                               "corta.txt: resta 1 boule", "corta.txt: restano 0 boules",
                                               "corta.txt: Fine Estrazione"};
    WAIT_UNTIL((table->redrawIfChanged(), table->importCounted()), 5000);
    // Each expected text is checked first, then one more random spin is drawn, walking the short
    // file to its end.
    for (const std::string& text : expected) {
        EXPECT_EQ(shown(table, "lblImportTavolo").toStdString(), text);
        h.click("cmdRandom");
        table->redrawIfChanged();
    }
    // Reaching the end raises the one scripted message, "Fine Estrazione".
    EXPECT_EQ(h.script.texts(ui::Messages::Kind::Message), QStringList{"Fine Estrazione"});
    // After the end, random spins again; the end is still said until the next import.
    EXPECT_EQ(shown(table, "lblImportTavolo").toStdString(), "corta.txt: Fine Estrazione");
}

// With every optional line showing, the window still fits beside a browser on a laptop.
TEST(TableWindow, CompactEnoughToStandBesideABrowser)
{
    QTemporaryDir dir;
    Harness h;
    ui::TableWindow* table = openTable(h);
    const QString file = h.dir.filePath(QStringLiteral("permanenza.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("3\r\n");
    }
    h.script.files = {file};
    h.click("cmdImporta");
    // A stop loss of 1, which the losing spin of 1 at the end of the pad spins below makes the
    // stop line show.
    part<QLineEdit>(h.window.get(), "txtStoploss")->setText(QStringLiteral("1"));
    h.click("cmdSL");
    h.clickPad({5, 5, 6, 6, 7, 7, 1});
    part<QLineEdit>(table, "txtCapitale")->setText(QStringLiteral("0,10"));
    part<QLineEdit>(table, "txtValorePezzo")->setText(QStringLiteral("0,10"));
    // 40 is outside the wheel, so the number warning line shows.
    typeInto(part<QLineEdit>(table, "txtNumeroTavolo"), QStringLiteral("40\n"));
    table->redrawIfChanged();
    // Each optional line must be showing, so the size checks below hold with the window at its
    // tallest.
    for (const char* name : {"lblImportTavolo", "lblStopTavolo", "lblAvvisoNumero", "lblDenaro", "lblCopertura"})
        EXPECT_FALSE(shown(table, name).isEmpty()) << name;
    // kLeastFrame is added so the bounds of 480 by 728 apply to the window with its border.
    const QSize framed = table->size().grownBy(ui::kLeastFrame);
    EXPECT_LE(framed.width(), 480);
    EXPECT_LE(framed.height(), 728);
    // The minimum size hint must fit inside the present size, so the layout is not squeezed below
    // what it asks for.
    const QSize least = table->minimumSizeHint();
    EXPECT_LE(least.height(), table->height());
    EXPECT_LE(least.width(), table->width());
    table->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/tavolo-compatto.png"));
}

}  // namespace
}  // namespace quintaro::uitest
