// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <limits>
#include <set>

#include "harness.h"
#include "ui/helptexts.h"
#include "ui/comparisonwindow.h"
#include "ui/fittedlabel.h"
#include "ui/icon.h"
#include "ui/infowindow.h"
#include "ui/simulationwindow.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

// Reads every row of the list's model, not only the rows the view draws, so a long history is read
// whole.
QStringList historyRows(const Harness& h)
{
    QStringList rows;
    const QAbstractItemModel* model = h.child<QListView>("lstEstratti")->model();
    for (int row = 0; row < model->rowCount(); ++row) rows << model->index(row, 0).data().toString();
    return rows;
}

TEST(MainWindow, OpensWithTheFirstRefreshShown)
{
    // A default harness: all figures at "0", bet and stake labels hidden, the fields at 50, 1000
    // and 64, the focus on the history list and no dialog shown by the script.
    Harness h;
    EXPECT_EQ(h.window->windowTitle(), "Quintaro");
    EXPECT_EQ(h.window->centralWidget()->size(), QSize(921, 712));
    for (const char* value : {"lblBoules", "lblCassa", "lblMaxCassa", "lblMinCassa", "lblMaxPuntata"}) {
        EXPECT_EQ(h.text(value), "0") << value;
    }
    EXPECT_FALSE(h.shown("lblDaGiocare"));
    EXPECT_FALSE(h.shown("lblPuntata"));
    // "Basso" is chosen, so the partial loss row stays hidden.
    EXPECT_FALSE(h.shown("Label9"));
    EXPECT_FALSE(h.shown("lblPerditaParziale"));
    EXPECT_EQ(h.child<QLineEdit>("txtStopWin")->text(), "50");
    EXPECT_EQ(h.child<QLineEdit>("txtStoploss")->text(), "1000");
    EXPECT_EQ(h.child<QLineEdit>("txtMaxPuntata")->text(), "64");
    EXPECT_EQ(h.window->focusWidget(), h.child("lstEstratti"));
    EXPECT_TRUE(h.script.shown.empty());
}

TEST(MainWindow, PadSpinsReachTheLabels)
{
    Harness h;
    // Two 7s in a row make 7 the number to bet, with a stake of 1.
    h.clickPad({7, 7});
    EXPECT_TRUE(h.shown("lblDaGiocare"));
    EXPECT_TRUE(h.shown("lblPuntata"));
    EXPECT_EQ(h.text("lblDaGiocare"), "7");
    EXPECT_EQ(h.text("lblPuntata"), "1");

    // The 12 takes the cassa to its low of -1 and the next 7 lifts it to 34 after four boules;
    // with the bet settled, its labels hide again.
    h.clickPad({12, 7});
    EXPECT_EQ(h.text("lblBoules"), "4");
    EXPECT_EQ(h.text("lblCassa"), "34");
    EXPECT_EQ(h.text("lblMaxCassa"), "34");
    EXPECT_EQ(h.text("lblMinCassa"), "-1");
    EXPECT_EQ(h.text("lblMaxPuntata"), "1");
    EXPECT_FALSE(h.shown("lblDaGiocare"));
    EXPECT_FALSE(h.shown("lblPuntata"));
}

TEST(MainWindow, AltoShowsThePartialLossRowAtTheNextRefresh)
{
    Harness h;
    // Choosing Alto changes the game's risk mode at once, but the partial loss row waits for the
    // next refresh, which the three pad spins bring.
    h.click("rgAlto");
    EXPECT_EQ(h.game().riskMode, RiskMode::Alto);
    EXPECT_FALSE(h.shown("Label9"));
    EXPECT_FALSE(h.shown("lblPerditaParziale"));

    h.clickPad({5, 5, 9});
    EXPECT_TRUE(h.shown("Label9"));
    EXPECT_TRUE(h.shown("lblPerditaParziale"));
    EXPECT_EQ(h.text("lblPerditaParziale"), "-1");

    // Going back to Basso leaves the row shown; only resetGame hides it again.
    h.click("rgBasso");
    EXPECT_TRUE(h.shown("Label9"));
    h.window->resetGame();
    EXPECT_FALSE(h.shown("Label9"));
    EXPECT_FALSE(h.shown("lblPerditaParziale"));
}

TEST(MainWindow, ReachingStopWinShowsHaiVintoAndStopsAutoPlay)
{
    Harness h;
    QLineEdit* stopWin = h.child<QLineEdit>("txtStopWin");
    stopWin->setText("30");
    h.click("cmdSW");
    EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"Stop Win salvato"});
    EXPECT_EQ(h.game().stopWin, 30);

    // Without the stop at the bet, only the win can stop the timer.
    h.child<QCheckBox>("chkFerma")->setChecked(false);
    h.click("cmdSimula");
    // Reseeds are counted from here, so only a reseed caused by reaching the stop win is measured.
    const int reseedsBefore = h.reseeds;
    // Three spins leave the cassa below 30, so the timer runs on and only the save message has
    // been shown.
    h.clickPad({7, 7, 12});
    EXPECT_TRUE(h.child<QTimer>("tmr")->isActive());
    EXPECT_EQ(h.script.texts(Kind::Message).size(), 1);

    // The fourth spin brings the cassa to 34, past the stop win of 30: "Hai Vinto" is shown, the
    // timer stops and one reseed follows.
    h.clickPad({7});
    EXPECT_EQ(h.text("lblCassa"), "34");
    EXPECT_EQ(h.script.texts(Kind::Message), (QStringList{"Stop Win salvato", "Hai Vinto"}));
    EXPECT_FALSE(h.child<QTimer>("tmr")->isActive());
    EXPECT_EQ(h.reseeds, reseedsBefore + 1);
}

TEST(MainWindow, PadButtonsCarryTheirNumbersAndColours)
{
    // Name, number: the pad is laid out like the table, its names are not.
    const std::pair<const char*, int> pad[] = {
        {"SpeedButton1", 0},   {"SpeedButton2", 1},   {"SpeedButton3", 2},   {"SpeedButton4", 3},
        {"SpeedButton5", 4},   {"SpeedButton6", 5},   {"SpeedButton7", 6},   {"SpeedButton8", 10},
        {"SpeedButton9", 11},  {"SpeedButton10", 12}, {"SpeedButton11", 7},  {"SpeedButton12", 8},
        {"SpeedButton13", 9},  {"SpeedButton14", 13}, {"SpeedButton15", 14}, {"SpeedButton16", 15},
        {"SpeedButton17", 16}, {"SpeedButton18", 17}, {"SpeedButton19", 18}, {"SpeedButton20", 19},
        {"SpeedButton21", 20}, {"SpeedButton22", 21}, {"SpeedButton23", 22}, {"SpeedButton24", 23},
        {"SpeedButton25", 24}, {"SpeedButton26", 25}, {"SpeedButton27", 26}, {"SpeedButton28", 27},
        {"SpeedButton29", 28}, {"SpeedButton30", 29}, {"SpeedButton31", 30}, {"SpeedButton32", 31},
        {"SpeedButton33", 32}, {"SpeedButton34", 33}, {"SpeedButton35", 34}, {"SpeedButton36", 35},
        {"SpeedButton37", 36},
    };
    // The red numbers of the wheel; 0 is green and any other number uses the window's text colour.
    const std::set<int> red = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};

    Harness h;
    const QColor windowText = h.window->palette().color(QPalette::WindowText);
    const QWidget* panel = h.child("Panel5");
    for (const auto& [name, number] : pad) {
        SCOPED_TRACE(name);
        QPushButton* key = h.child<QPushButton>(name);
        EXPECT_EQ(key->parentWidget(), panel);
        EXPECT_EQ(key->text(), QString::number(number));
        const QColor expected = number == 0 ? QColor(0, 128, 0) : red.count(number) ? QColor(255, 0, 0) : windowText;
        EXPECT_EQ(key->palette().color(QPalette::ButtonText), expected);
        // The pad buttons take no focus, so Tab never stops on them.
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
        // 0 sits alone above three columns 40 pixels apart; for example 10 gives (10 - 1) % 3 = 0
        // and (10 - 1) / 3 = 3, so it is placed at (24, 262).
        const QPoint place =
            number == 0 ? QPoint(64, 102) : QPoint(24 + 40 * ((number - 1) % 3), 142 + 40 * ((number - 1) / 3));
        EXPECT_EQ(key->geometry(), QRect(place, QSize(33, 33)));

        // Clicking each button must add exactly one spin, of that button's number.
        const std::size_t before = h.window->controller().history().count();
        h.click(name);
        ASSERT_EQ(h.window->controller().history().count(), before + 1);
        EXPECT_EQ(h.game().currentNumber, number);
    }
}

TEST(MainWindow, HistoryListShowsTheGameNewestFirst)
{
    Harness h;
    h.clickPad({3, 0, 8});
    // The newest spin comes first, and the rows are compared exactly as the model writes them,
    // leading spaces included.
    EXPECT_EQ(historyRows(h), (QStringList{"               8", "        0", "3"}));

    // Undo takes off the newest row only and lowers the boules count with it.
    h.click("cmdAnnulla");
    EXPECT_EQ(historyRows(h), (QStringList{"        0", "3"}));
    EXPECT_EQ(h.text("lblBoules"), "2");

    // Reset empties the list and the count; a spin after it starts a new list.
    h.child<QAction>("Azzera1")->trigger();
    EXPECT_TRUE(historyRows(h).isEmpty());
    EXPECT_EQ(h.text("lblBoules"), "0");

    h.clickPad({36});
    EXPECT_EQ(historyRows(h), QStringList{"36"});
}

TEST(MainWindow, ManualFieldPlaysOnlyWheelNumbersAndAlwaysEmptiesItself)
{
    struct Case {
        const char* text;
        bool viaEnter;
        // The number the case must play, or -1 where the input must be refused.
        int played;  // -1: nothing played
    };
    // A leading space is accepted but a trailing one is not; 37, -1, a word and an empty field are
    // all refused.
    const Case cases[] = {
        {"7", false, 7},  {" 5", true, 5},   {"0", true, 0},      {"36", false, 36}, {"5 ", false, -1},
        {"37", true, -1}, {"-1", false, -1}, {"sette", true, -1}, {"", false, -1},
    };
    Harness h;
    QLineEdit* field = h.child<QLineEdit>("txtEstratto");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The focus is moved away before each case, so the check after it shows the field taking
        // the focus back.
        h.child("lstEstratti")->setFocus();
        field->setText(QString::fromLatin1(c.text));
        const std::size_t before = h.window->controller().history().count();
        if (c.viaEnter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            h.click("cmdMan");
        if (c.played >= 0) {
            EXPECT_EQ(h.window->controller().history().count(), before + 1);
            EXPECT_EQ(h.game().currentNumber, c.played);
        } else {
            EXPECT_EQ(h.window->controller().history().count(), before);
        }
        // Whether the input was played or refused, the field is emptied.
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_EQ(h.window->focusWidget(), field);
    }
    // Refused input brings no message at all.
    EXPECT_TRUE(h.script.shown.empty());
}

TEST(MainWindow, InvalidParameterGivesTheFocusBackAndValidOneIsStored)
{
    Harness h;
    QLineEdit* stopLoss = h.child<QLineEdit>("txtStoploss");
    h.child("lstEstratti")->setFocus();
    stopLoss->setText("0");
    // An invalid stop loss of 0 shows its message, returns the focus to the field and keeps the
    // stored 1000.
    QTest::keyClick(stopLoss, Qt::Key_Return);
    EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"Il valore di Stoploss non è valido"});
    EXPECT_EQ(h.window->focusWidget(), stopLoss);
    EXPECT_EQ(h.game().stopLoss, 1000);

    h.child("lstEstratti")->setFocus();
    h.child<QLineEdit>("txtMaxPuntata")->setText("200");
    h.click("cmdMaxPuntata");
    EXPECT_EQ(h.script.texts(Kind::Message).back(), "Massima puntata a tappeto salvata");
    EXPECT_EQ(h.game().stakeCap, 200);
    // A valid value is stored and the focus is not moved back into its field.
    EXPECT_NE(h.window->focusWidget(), h.child("txtMaxPuntata"));
}

TEST(MainWindow, SpeedBarSetsTheTimerAndTicksPlay)
{
    // The harness is given the spins 4 and 9, drawn in that order by the tick and by cmdRandom
    // below.
    Harness h({4, 9});
    QTimer* tmr = h.child<QTimer>("tmr");
    QScrollBar* sb = h.child<QScrollBar>("sb");
    EXPECT_FALSE(tmr->isActive());

    sb->setValue(250);
    h.click("cmdSimula");
    EXPECT_TRUE(tmr->isActive());
    EXPECT_EQ(tmr->interval(), 250);
    // Moving the bar while the timer runs changes its interval without stopping it.
    sb->setValue(40);
    EXPECT_TRUE(tmr->isActive());
    EXPECT_EQ(tmr->interval(), 40);

    h.window->autoPlayTick();
    h.click("cmdRandom");
    // The tick drew 4 and cmdRandom drew 9, so 9 heads the list.
    EXPECT_EQ(historyRows(h), (QStringList{"9", "               4"}));

    h.click("cmdStop");
    EXPECT_FALSE(tmr->isActive());
    // While stopped, the bar still sets the interval but does not start the timer.
    sb->setValue(1);
    EXPECT_FALSE(tmr->isActive());
    EXPECT_EQ(tmr->interval(), 1);
}

TEST(MainWindow, NewBetStopsAutoPlayOnlyWhenAsked)
{
    for (bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        Harness h({7, 7});
        h.child<QCheckBox>("chkFerma")->setChecked(ticked);
        h.click("cmdSimula");
        // The first tick plays a 7 and the timer goes on; the second makes 7 the number to bet,
        // and only then does chkFerma decide whether the timer stops.
        h.window->autoPlayTick();
        EXPECT_TRUE(h.child<QTimer>("tmr")->isActive());
        h.window->autoPlayTick();
        EXPECT_EQ(h.text("lblDaGiocare"), "7");
        EXPECT_EQ(h.child<QTimer>("tmr")->isActive(), !ticked);
    }
}

TEST(MainWindow, ControllerErrorsAreShownAndThePlayGoesOn)
{
    // With no spins given the first draw fails, and Button2 fails with nothing imported; both
    // errors are shown in order and the window goes on, as the pad spin after them shows.
    Harness h;  // no spins: the first draw fails
    h.click("cmdRandom");
    h.click("Button2");  // nothing imported yet
    EXPECT_EQ(h.script.texts(Kind::Error),
              (QStringList{"sequenza di prova esaurita.",
                           "Nessun file importato: scegli prima un file di boules con \"Importa\""}));
    EXPECT_TRUE(h.shown("lstEstratti"));

    h.clickPad({17});
    EXPECT_EQ(h.text("lblBoules"), "1");
}

TEST(MainWindow, SaveAndImportGoThroughTheWindowsDialogs)
{
    Harness h;
    const QString file = h.dir.filePath("partita.txt");
    h.clickPad({3, 0, 8});
    // script.files holds the name the next file dialog returns.
    h.script.files = {file};
    h.child<QAction>("SaveBubles1")->trigger();
    ASSERT_TRUE(QFile::exists(file));
    // The folder and the file as the system writes them: C:\... on Windows.
    EXPECT_EQ(h.script.texts(Kind::SaveDialog), QStringList{QDir::toNativeSeparators(h.dir.path())});
    EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"File " + QDir::toNativeSeparators(file) + " save"});

    // Saving over it again asks first; No leaves everything as it was.
    h.script.files = {file};
    // The answer No is given to the overwrite question, so the count of messages stays at the one
    // from the first save.
    h.script.answers = {false};
    h.child<QAction>("SaveBubles1")->trigger();
    EXPECT_EQ(h.script.texts(Kind::Question), QStringList{"File già presente. Vuoi sostituire?"});
    EXPECT_EQ(h.script.texts(Kind::Message).size(), 1);

    h.child<QAction>("Azzera1")->trigger();
    h.script.files = {file};
    h.click("cmdImporta");
    // After reset and import, three draws replay the saved spins in their order, giving the same
    // list as before.
    for (int i = 0; i < 3; ++i) h.click("cmdRandom");
    EXPECT_EQ(historyRows(h), (QStringList{"               8", "        0", "3"}));

    // The menu item is the same command; cancelling it changes nothing.
    h.child<QAction>("Importbubles2")->trigger();
    EXPECT_EQ(h.script.texts(Kind::OpenDialog).size(), 2);
    // The second import returned no file, so the imported file name still points to the first
    // file's path.
    EXPECT_EQ(h.window->controller().importFileName(), ui::toPath(file).string());
}

TEST(MainWindow, MenuHoldsTheCommandsInOrder)
{
    Harness h;
    // The original menu first; the program's own tools and its guide follow in menus of their own.
    const QList<QAction*> menus = h.window->menuBar()->actions();
    // Three menus in the bar, the first being the one whose items are listed below.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus.front()->text(), "&Menu");
    ASSERT_NE(menus.front()->menu(), nullptr);
    QStringList items;
    for (const QAction* action : menus.front()->menu()->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"Azzera", "-", "Importa boules", "Salva boules", "-", "About", "-", "Exit"}));
    EXPECT_EQ(h.child<QAction>("Azzera1")->shortcut(), QKeySequence("Ctrl+N"));

    // Exit closes the main window.
    h.child<QAction>("Exit1")->trigger();
    EXPECT_FALSE(h.window->isVisible());
}

TEST(MainWindow, TabOrderFollowsThePanels)
{
    Harness h;
    // The window is made active so Tab moves the focus between its widgets.
    QApplication::setActiveWindow(h.window.get());
    h.child("lstEstratti")->setFocus();
    // Tab stops at the chosen risk item only.
    const QStringList expected = {
        "lstEstratti", "cmdAnnulla",    "txtEstratto",   "cmdMan",      "sb",    "cmdSimula",   "cmdStop", "cmdRandom",
        "cmdImporta",  "Button1",       "Button2",       "txtStopWin",  "cmdSW", "txtStoploss", "cmdSL",   "chkFerma",
        "rgBasso",     "txtMaxPuntata", "cmdMaxPuntata", "lstEstratti",
    };
    // Starting on the list, one Tab per expected name after the first; the last Tab must wrap
    // round to the list again.
    QStringList order = {QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, expected);

    // Once Alto is chosen, Tab from chkFerma stops on rgAlto instead of rgBasso.
    h.click("rgAlto");
    h.child("chkFerma")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "rgAlto");
}

TEST(MainWindow, TickButtonsAreNamedForScreenReaders)
{
    // An icon alone gives a screen reader nothing to say.
    Harness h;
    const std::pair<const char*, const char*> ticks[] = {
        {"cmdSW", "Conferma Stopwin"}, {"cmdSL", "Conferma Stoploss"}, {"cmdMaxPuntata", "Conferma Max puntata"}};
    for (const auto& [name, spoken] : ticks) {
        SCOPED_TRACE(name);
        QPushButton* tick = h.child<QPushButton>(name);
        // The tick buttons show only an icon, no text, so the accessible name is all a screen
        // reader has.
        EXPECT_TRUE(tick->text().isEmpty());
        EXPECT_FALSE(tick->icon().isNull());
        EXPECT_EQ(tick->accessibleName(), QString::fromUtf8(spoken));
    }
}

TEST(MainWindow, LeftPanelAndContactStripKeepTheirSizeOnResize)
{
    Harness h;
    h.window->resize(1200, 900);
    // Posted events are delivered and the layout activated so the new size is laid out before it
    // is measured.
    QApplication::sendPostedEvents();
    h.window->centralWidget()->layout()->activate();
    const QSize client = h.window->centralWidget()->size();
    // The left panel keeps its width of 494 and the bottom strip its height of 24 across the whole
    // width, while Panel2 takes all the rest; the list inside keeps its place and size.
    EXPECT_EQ(h.child("Panel3")->width(), 494);
    EXPECT_EQ(h.child("Panel10")->height(), 24);
    EXPECT_EQ(h.child("Panel10")->width(), client.width());
    EXPECT_EQ(h.child("Panel2")->geometry(), QRect(494, 0, client.width() - 494, client.height() - 24));
    EXPECT_EQ(h.child("lstEstratti")->geometry(), QRect(350, 57, 126, 553));
}

// Receives the links the window asks the desktop to open.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    // Every URL handed to open, in the order received.
    QList<QUrl> opened;

public slots:
    // The slot is invoked by the name given to setUrlHandler, so the two must match.
    void open(const QUrl& url) { opened << url; }
};

TEST(MainWindow, ContactLabelOpensAMailLink)
{
    Harness h;
    LinkCatcher catcher;
    // The mailto handler is set only around the click and unset before the checks, so no link
    // reaches the desktop.
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    QTest::mouseClick(h.child("Label19"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("mailto");
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("mailto:info@quintaro.example")});
    EXPECT_EQ(h.text("Label19"), "info@quintaro.example");
    // The label shows a pointing hand as a link does.
    EXPECT_EQ(h.child("Label19")->cursor().shape(), Qt::PointingHandCursor);
}

TEST(MainWindow, AboutOpensClosableWithoutCountdown)
{
    bool closeShown = false;
    bool timerShown = true;
    bool timerRunning = true;
    bool closeFocused = false;
    // The callback is run with the information window the harness opens and copies out what it
    // finds; each flag starts at the opposite of the value expected, so a callback that never runs
    // fails the checks.
    Harness h({}, Start::WithSettings, [&](ui::InfoWindow& info) {
        closeShown = !info.findChild<QWidget*>("cmdClose")->isHidden();
        timerShown = !info.findChild<QWidget*>("lblTimer")->isHidden();
        timerRunning = info.findChild<QTimer*>("tmr")->isActive();
        closeFocused = info.focusWidget() == info.findChild<QWidget*>("cmdClose");
    });
    h.child<QAction>("Info1")->trigger();
    EXPECT_EQ(h.script.texts(Kind::InfoAbout), QStringList{"Info"});
    EXPECT_TRUE(closeShown);
    EXPECT_TRUE(closeFocused);
    EXPECT_FALSE(timerShown);
    EXPECT_FALSE(timerRunning);
}

TEST(MainWindow, FirstRunShowsTheCountdownBeforeTheWindow)
{
    bool mainShown = true;
    bool timerRunning = false;
    bool closeShown = true;
    QString label;
    // As above, the flags and the empty label start opposite to what is expected, and the callback
    // also records whether the main window was already visible.
    Harness h({}, Start::FirstRun, [&](ui::InfoWindow& info) {
        mainShown = info.parentWidget()->isVisible();
        timerRunning = info.findChild<QTimer*>("tmr")->isActive();
        closeShown = !info.findChild<QWidget*>("cmdClose")->isHidden();
        label = info.findChild<QLabel*>("lblTimer")->text();
    });
    EXPECT_EQ(h.script.texts(Kind::InfoCountdown), QStringList{"Info"});
    EXPECT_FALSE(mainShown);
    EXPECT_TRUE(timerRunning);
    EXPECT_FALSE(closeShown);
    EXPECT_EQ(label, "15");
    // The first run leaves a settings file behind.
    EXPECT_TRUE(std::filesystem::exists(h.paths.settingsFile));
}

TEST(MainWindow, HiddenBacktestButtonWritesTheReport)
{
    Harness h;
    // The back-test button and flb start hidden; the back test is called directly.
    EXPECT_TRUE(h.child("Button3")->isHidden());
    EXPECT_TRUE(h.child("flb")->isHidden());

    // With the folder missing, one error is shown and no report is written.
    h.window->runFolderBacktest();  // the folder is missing
    ASSERT_EQ(h.script.texts(Kind::Error).size(), 1);
    EXPECT_FALSE(std::filesystem::exists(h.paths.backtestReport));

    std::filesystem::create_directories(h.paths.backtestFolder);
    QFile spins(h.dir.filePath("permanenze/a.txt"));
    ASSERT_TRUE(spins.open(QIODevice::WriteOnly));
    // One spin file, a.txt, with CRLF line ends holding 7, 7, 12, 7.
    spins.write("7\r\n7\r\n12\r\n7\r\n");
    spins.close();
    // A pad spin played beforehand is gone from the history after the back test.
    h.clickPad({5});
    h.window->runFolderBacktest();
    QFile report(QString::fromStdString(h.paths.backtestReport.string()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // Semicolon-separated with CRLF ends: the file's four spins give 4 boules, cassa 34, a low of
    // -1, a high of 34 and a highest stake of 1, as the same spins gave on the pad.
    EXPECT_EQ(report.readAll(),
              "File;Boules;Cassa finale;Max scoperto;Max Cassa;Max puntata\r\na.txt;4;34;-1;34;1\r\n");
    EXPECT_EQ(h.script.texts(Kind::Error).size(), 1);
    EXPECT_EQ(h.window->controller().history().count(), 0u);

    // The spin list dialogs open in the back-test folder from now on.
    h.child<QAction>("SaveBubles1")->trigger();
    // After a back test the save dialog opens in the back-test folder.
    EXPECT_EQ(h.script.texts(Kind::SaveDialog), QStringList{QString::fromStdString(h.paths.backtestFolder.string())});
}

// The figure labels as drawn: every character of the text, no line wider than the
// box, the font no smaller than readable, and nothing drawn on the sides' edges.
void expectWhole(ui::FittedLabel* label, int readable, int maxLines)
{
    // The fit holds the font and the lines the label draws its text with.
    const ui::FittedLabel::Fit fit = label->fit();
    // Joined without any separator the lines must give back the text, so wrapping neither drops
    // nor adds a character.
    EXPECT_EQ(fit.lines.join(QString()), label->text());
    EXPECT_LE(fit.lines.size(), maxLines);
    EXPECT_GE(fit.font.pixelSize(), readable);
    const QFontMetrics metrics(fit.font);
    for (const QString& line : fit.lines)
        EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
    // Full line spacing between the lines plus the ascent of the last one must fit the label's
    // height.
    EXPECT_LE((fit.lines.size() - 1) * metrics.lineSpacing() + metrics.ascent(), label->height());
    // The whole figure first, then what it is.
    EXPECT_TRUE(label->toolTip().startsWith(label->text())) << label->toolTip().toStdString();
    EXPECT_TRUE(label->toolTip().endsWith(ui::helpText(label->objectName()))) << label->toolTip().toStdString();
    EXPECT_EQ(label->accessibleDescription(), label->text());
    const QImage drawn = label->grab().toImage();
    // The bottom-middle pixel is taken as background; the right column must match it on every row,
    // and the left column only where the text is centred.
    const QRgb background = drawn.pixel(drawn.width() / 2, drawn.height() - 1);
    const bool centred = (label->alignment() & Qt::AlignHCenter) != 0;
    for (int y = 0; y < drawn.height(); ++y) {
        EXPECT_EQ(drawn.pixel(drawn.width() - 1, y), background) << "cut at the right, row " << y;
        if (centred) {
            EXPECT_EQ(drawn.pixel(0, y), background) << "cut at the left, row " << y;
        }
    }
}

// A list of any length, a stake and figures at their largest: each label keeps its
// place and size and shows its whole text, one line at its own font while it fits.
TEST(MainWindow, FigureLabelsShowTheirWholeTextAtEverySize)
{
    Harness h;
    h.click("rgAlto");
    auto* betList = h.child<ui::FittedLabel>("lblDaGiocare");
    auto* stake = h.child<ui::FittedLabel>("lblPuntata");
    const QRect betListPlace = betList->geometry();
    const QRect stakePlace = stake->geometry();
    // The labels' places are fixed before the loop and rechecked after each refresh.
    EXPECT_EQ(betListPlace, QRect(8, 32, 377, 59));
    EXPECT_EQ(stakePlace, QRect(32, 38, 116, 45));
    // The two-digit numbers first: the widest lists of each length.
    std::vector<int> widest;
    for (int n = 10; n <= 36; ++n) widest.push_back(n);
    for (int n = 0; n <= 9; ++n) widest.push_back(n);
    int twoLinesFrom = 0;
    for (std::size_t count = 1; count <= widest.size(); ++count) {
        SCOPED_TRACE(count);
        AttackEngine& game = h.game();
        game.betList.clear();
        for (std::size_t i = 0; i < count; ++i) game.betList.push_back({widest[i], 0});
        // The stake doubles with each extra number, 1 << (count - 1), capped at the int32 maximum
        // once the shift passes it.
        game.stake = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::numeric_limits<std::int32_t>::max(), std::int64_t{1} << (count - 1)));
        h.window->showFigures(game, game.riskMode);
        ASSERT_TRUE(h.shown("lblDaGiocare"));
        EXPECT_EQ(betList->text(), QString::fromStdString(game.betListText()));
        expectWhole(betList, 16, 2);
        expectWhole(stake, 16, 1);
        EXPECT_EQ(betList->geometry(), betListPlace);
        EXPECT_EQ(stake->geometry(), stakePlace);
        if (count == 1) {
            // A single number is drawn at 53 pixels, and its stake at 40.
            EXPECT_EQ(betList->fit().font.pixelSize(), 53);
            EXPECT_EQ(stake->fit().font.pixelSize(), 40);
        }
        const int lines = static_cast<int>(betList->fit().lines.size());
        // twoLinesFrom records the first count that needs two lines; every longer list must use
        // two, and shorter ones keep one line at 28 pixels or more.
        if (lines == 2 && twoLinesFrom == 0) twoLinesFrom = static_cast<int>(count);
        // One line, however small, until it no longer fits at the readable size.
        if (twoLinesFrom != 0) {
            EXPECT_EQ(lines, 2);
        } else {
            EXPECT_GE(betList->fit().font.pixelSize(), 28);
        }
    }
    // At least seven numbers still fit on one line.
    EXPECT_GT(twoLinesFrom, 6);

    // The statistics at the ends of their range.
    AttackEngine& game = h.game();
    // Every figure at the end of its integer range, the widest texts they can take.
    game.spinCount = std::numeric_limits<std::int64_t>::max();
    game.cassa = std::numeric_limits<std::int64_t>::min();
    game.partialLoss = std::numeric_limits<std::int64_t>::min();
    game.highestCassa = std::numeric_limits<std::int64_t>::max();
    game.lowestCassa = std::numeric_limits<std::int64_t>::min();
    game.highestStake = std::numeric_limits<std::int32_t>::max();
    h.window->showFigures(game, game.riskMode);
    for (const char* name :
         {"lblBoules", "lblCassa", "lblPerditaParziale", "lblMaxCassa", "lblMinCassa", "lblMaxPuntata"}) {
        SCOPED_TRACE(name);
        auto* value = h.child<ui::FittedLabel>(name);
        // Each figure label keeps its 190 × 22 and shows its whole value at 10 pixels or more.
        EXPECT_EQ(value->size(), QSize(190, 22));
        expectWhole(value, 10, 1);
    }
    // The lowest int64 cassa is shown in full, sign included.
    EXPECT_EQ(h.text("lblCassa"), "-9223372036854775808");
}

// The list of six numbers that used to lose both ends, as the player sees it.
TEST(MainWindow, SixNumbersToBetAreReadWhole)
{
    Harness h;
    // Each pair of equal spins adds that number to the bet list, giving six numbers.
    for (int n : {31, 22, 33, 14, 25, 30}) h.clickPad({n, n});
    EXPECT_EQ(h.text("lblDaGiocare"), "31-22-33-14-25-30");
    expectWhole(h.child<ui::FittedLabel>("lblDaGiocare"), 28, 1);
    // The window is also saved as an image to the screenshot folder given at build time.
    EXPECT_TRUE(h.window->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmMain-sei-numeri.png")));
}

// Closing the main window closes the analysis windows: while one of them works it
// asks first, and No keeps everything going; with nothing at work it asks nothing.
TEST(MainWindow, ClosingAsksFirstWhileAnAnalysisWindowWorks)
{
    {
        // In its own block, so this harness is gone before the next one starts: with nothing at
        // work, Exit asks nothing.
        Harness h;
        h.child<QAction>("Simulazione1")->trigger();
        h.child<QAction>("Confronto1")->trigger();
        h.child<QAction>("Exit1")->trigger();
        EXPECT_TRUE(h.script.texts(Kind::Question).isEmpty());
        EXPECT_FALSE(h.window->isVisible());
    }

    Harness h;
    h.child<QAction>("Simulazione1")->trigger();
    auto* simulation = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(simulation, nullptr);
    // Games that never end in the test's time.
    part<QSpinBox>(simulation, "txtPartite")->setValue(3);
    part<QSpinBox>(simulation, "txtStopWin")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(simulation, "txtStopLoss")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(simulation, "txtLimite")->setValue(std::numeric_limits<int>::max());
    QTest::mouseClick(part(simulation, "cmdAvvia"), Qt::LeftButton);
    ASSERT_TRUE(simulation->running());

    h.script.answers = {false};
    h.window->close();
    // With one window at work, the question names that window alone; answering No keeps the main
    // window open and the work running.
    EXPECT_EQ(h.script.texts(Kind::Question),
              QStringList{"Nella finestra «Simulazione di molte partite» un lavoro è ancora in corso: chiudendo il "
                          "programma andrà perso. Vuoi chiudere?"});
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_TRUE(simulation->isVisible());
    EXPECT_TRUE(simulation->running());

    // A second window at work, with Max puntata taking the values 1 and 2.
    h.child<QAction>("Confronto1")->trigger();
    auto* comparison = h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto"));
    ASSERT_NE(comparison, nullptr);
    auto* first = part<QComboBox>(comparison, "cbParametro1");
    first->setCurrentIndex(first->findText("Max puntata"));
    part<QLineEdit>(comparison, "txtValori1")->setText("1,2");
    part<QSpinBox>(comparison, "txtStopWin")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(comparison, "txtStopLoss")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(comparison, "txtLimite")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(comparison, "txtPartite")->setValue(3);
    QTest::mouseClick(part(comparison, "cmdAvvia"), Qt::LeftButton);
    ASSERT_TRUE(comparison->running());
    h.script.answers = {false};
    h.child<QAction>("Exit1")->trigger();
    ASSERT_EQ(h.script.texts(Kind::Question).size(), 2);
    // With both at work, the question names both windows in the plural form.
    EXPECT_EQ(h.script.texts(Kind::Question).back(),
              "Nelle finestre «Simulazione di molte partite» e «Confronto delle impostazioni» ci sono lavori ancora in "
              "corso: chiudendo il programma andranno persi. Vuoi chiudere?");
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_TRUE(comparison->running());

    // Yes: the window closes, and its analysis windows with it.
    h.script.answers = {true};
    h.window->close();
    // The third question is the one answered Yes, after which the main window is no longer
    // visible.
    EXPECT_EQ(h.script.texts(Kind::Question).size(), 3);
    EXPECT_FALSE(h.window->isVisible());
}

TEST(MainWindow, ScreenshotsOfBothWindows)
{
    // A bet list too long for its box at 53 pixels, drawn smaller to show whole.
    Harness h;
    h.click("rgAlto");
    // Twelve pairs give the list 1 to 12, and the 0 after them leaves it standing.
    for (int n = 1; n <= 12; ++n) h.clickPad({n, n});
    h.clickPad({0});
    EXPECT_EQ(h.text("lblDaGiocare"), "1-2-3-4-5-6-7-8-9-10-11-12");
    const QFontInfo font(h.child("lblCassa")->font());
    // The figure labels use one of the two serif families, bold, at 16 pixels.
    EXPECT_TRUE(font.family() == "Times New Roman" || font.family() == "Liberation Serif")
        << font.family().toStdString();
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_TRUE(font.bold());

    const QPixmap main = h.window->grab();
    EXPECT_EQ(main.size(), h.window->size());
    EXPECT_TRUE(main.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmMain.png")));

    ui::InfoWindow info;
    info.aboutMode();
    info.show();
    const QPixmap about = info.grab();
    // The image of the about window has the window's fixed size of 886 × 403.
    EXPECT_EQ(about.size(), QSize(886, 403));
    EXPECT_TRUE(about.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmInfo.png")));

    ui::InfoWindow counting;
    counting.startCountdown();
    counting.show();
    EXPECT_TRUE(counting.grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmInfo-countdown.png")));
    // The wheel icon at 32 and 16 pixels, scaled up to 256 so the small images can be seen.
    EXPECT_TRUE(ui::wheelImage(32).scaled(256, 256).save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/icon32.png")));
    EXPECT_TRUE(ui::wheelImage(16).scaled(256, 256).save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/icon16.png")));
}

}  // namespace
}  // namespace quintaro::uitest

#include "mainwindow_test.moc"
