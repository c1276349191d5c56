// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "harness.h"
#include "ui/tablewindow.h"
#include "ui/windowmemory.h"

namespace quintaro::uitest {
namespace {

ui::TableWindow* openTable(const Harness& h)
{
    h.child<QAction>("Tavolo1")->trigger();
    auto* table = h.child<ui::TableWindow>("frmTavolo");
    table->redrawIfChanged();
    return table;
}

std::string said(const ui::TableWindow& table, int number)
{
    return table.cell(number)->accessibleName().toStdString();
}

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

    h.clickPad({5, 5});
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 5), "5: in gioco, 1 pezzo, restano 36");
    EXPECT_EQ(described(*table, 5), "5: in gioco, 1 pezzo, restano 36; ultimo numero uscito; appena entrato in gioco");
    EXPECT_TRUE(table->cell(5)->state().joined);
    EXPECT_EQ(said(*table, 17), "17: non in gioco");
    EXPECT_EQ(h.text("lblSulTavolo").toStdString(), "Sul tavolo: 1 pezzo (1 numero × 1 pezzo)");

    h.clickPad({17});
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 5), "5: in gioco, 1 pezzo, restano 35");
    EXPECT_FALSE(table->cell(5)->state().last);
    EXPECT_FALSE(table->cell(5)->state().joined);
    EXPECT_TRUE(table->cell(17)->state().last);
    EXPECT_FALSE(table->cell(17)->state().hit);
    EXPECT_EQ(h.text("lblCassaTavolo").toStdString(), "Cassa: -1");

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
    struct Case {
        std::vector<int> spins;
        std::string onTable;
        std::vector<std::pair<int, std::string>> cells;
    };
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
    for (const Case& c : cases) {
        Harness h;
        ui::TableWindow* table = openTable(h);
        for (int n : c.spins) h.clickPad({n});
        table->redrawIfChanged();
        EXPECT_EQ(h.text("lblSulTavolo").toStdString(), c.onTable) << c.onTable;
        for (const auto& [number, sentence] : c.cells) EXPECT_EQ(said(*table, number), sentence) << c.onTable;
        EXPECT_EQ(h.text("lblCassaTavolo"), QStringLiteral("Cassa: %1").arg(h.game().cassa));
    }
}

TEST(TableWindow, TurboRunAndResetRedrawIt)
{
    Harness h(std::vector<int>(kRandomTurboSpins, 1));
    ui::TableWindow* table = openTable(h);
    h.clickPad({17, 17, 23, 23});
    table->redrawIfChanged();
    const int before = table->redraws();
    h.click("Button1");
    table->redrawIfChanged();
    EXPECT_EQ(table->redraws(), before + 1);
    // 50,001 ones: 17 and 23 expired long ago, 1 is listed after every spin and hit by the next.
    const AttackEngine& game = h.game();
    ASSERT_GT(game.spinCount, 4);
    EXPECT_EQ(said(*table, 17), "17: non in gioco");
    EXPECT_EQ(table->cell(1)->state().listed, game.isListed(1));
    EXPECT_EQ(h.text("lblCassaTavolo"), QStringLiteral("Cassa: %1").arg(game.cassa));
    EXPECT_TRUE(table->cell(1)->state().last);
    // Many spins since the last drawing: no claim about what the last one did.
    EXPECT_FALSE(table->cell(1)->state().hit);
    EXPECT_FALSE(table->cell(23)->state().dropped);

    h.child<QAction>("Azzera1")->trigger();
    table->redrawIfChanged();
    EXPECT_EQ(said(*table, 1), "1: non in gioco");
    EXPECT_FALSE(table->cell(1)->state().last);
    EXPECT_EQ(h.text("lblSulTavolo").toStdString(), "Sul tavolo: nessuna puntata");
    EXPECT_EQ(h.text("lblCassaTavolo").toStdString(), "Cassa: 0");
    const int afterReset = table->redraws();
    table->redrawIfChanged();
    EXPECT_EQ(table->redraws(), afterReset) << "redrawn although the game did not move";
}

TEST(TableWindow, ChangesNothingInTheGame)
{
    const std::vector<int> spins = {5, 5, 6, 6, 1, 6, 9, 9, 9, 30, 5, 0, 0, 12};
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
    EXPECT_EQ(play(true), play(false));
}

TEST(TableWindow, StaysOnTopWhenAskedAndDrawsTheLayout)
{
    Harness h;
    ui::TableWindow* table = openTable(h);
    h.clickPad({5, 5, 17, 17, 17});
    table->redrawIfChanged();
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
    const QImage picture = table->grab().toImage();
    picture.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/tavolo.png"));
    EXPECT_LE(table->frameGeometry().height(), 728);
    // The felt of 5 is red, that of 17 black.
    const QPoint red = table->cell(5)->geometry().topLeft() + QPoint(6, 6);
    const QPoint black = table->cell(17)->geometry().topLeft() + QPoint(6, 6);
    EXPECT_GT(picture.pixelColor(red).red(), 150);
    EXPECT_LT(picture.pixelColor(black).red(), 80);
}

TEST(TableWindow, ItsPlaceAndStayingOnTopComeBackAfterARestart)
{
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
        table->setGeometry(placed);
        table->close();
    }
    ui::MainWindow window(paths, std::make_unique<FixedSpins>(std::vector<int>{}));
    window.show();
    part<QAction>(&window, "Tavolo1")->trigger();
    auto* table = part<ui::TableWindow>(&window, "frmTavolo");
    // A window kept on top may come back a border's width off on some platforms.
    EXPECT_EQ(table->geometry().size(), placed.size());
    EXPECT_LE((table->geometry().topLeft() - placed.topLeft()).manhattanLength(), 4) << table->geometry().x();
    EXPECT_TRUE(part<QCheckBox>(table, "chkPrimoPiano")->isChecked());
    EXPECT_TRUE(table->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(TableWindow, OpensBesideTheMainWindow)
{
    Harness h;
    h.window->move(0, 0);
    ui::TableWindow* table = openTable(h);
    const QRect room = table->screen()->availableGeometry();
    EXPECT_EQ(table->frameGeometry().topLeft(),
              ui::besideOwner(h.window->frameGeometry(), table->frameGeometry().size(), room));
}

}  // namespace
}  // namespace quintaro::uitest
