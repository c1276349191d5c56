// SPDX-License-Identifier: GPL-3.0-or-later
// The guide, the tooltips, Qt's own texts in Italian and the keys of the commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBrowser>

#include <limits>

#include "harness.h"
#include "ui/comparisonwindow.h"
#include "ui/guidewindow.h"
#include "ui/helptexts.h"
#include "ui/permanencewindow.h"
#include "ui/simulationwindow.h"
#include "ui/tablewindow.h"
#include "ui/translations.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

// Window shortcuts reach only the active window.
void activate(QWidget* window)
{
    // The offscreen platform does not always hand the focus to a second window on its own.
    window->activateWindow();
    // If the window is not active within one second, it is made active by force. ASSERT_EQ in this
    // void helper ends only the helper, so the calling test goes on after a failure here.
    if (!QTest::qWaitForWindowActive(window, 1000)) QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window);
}

// Returns the first visible guide child of the main window, or null when there is none. A closed
// guide still counted as a child is skipped.
ui::GuideWindow* shownGuide(const Harness& h)
{
    for (ui::GuideWindow* guide : h.window->findChildren<ui::GuideWindow*>()) {
        if (guide->isVisible()) return guide;
    }
    return nullptr;
}

TEST(Guide, EverySectionHasATitleAndEveryKeyItsText)
{
    const QList<ui::GuideWindow::Section> sections = ui::GuideWindow::sections();
    // At least eight sections are required.
    ASSERT_GE(sections.size(), 8);
    QSet<QString> anchors;
    for (const auto& s : sections) {
        SCOPED_TRACE(s.anchor.toStdString());
        EXPECT_FALSE(s.title.isEmpty());
        // Checked before the insert, so a repeated anchor fails here.
        EXPECT_FALSE(anchors.contains(s.anchor));
        anchors.insert(s.anchor);
    }
    QStringList missing;
    // html() fills missing with keys it found no text for. An empty list and no "{{" left in the
    // output together mean every key got its text.
    const QString html = ui::GuideWindow::html(&missing);
    EXPECT_EQ(missing, QStringList());
    EXPECT_FALSE(html.contains(QStringLiteral("{{")));
    // The windows' F1 opens at these.
    for (const char* anchor : {"simulazione", "confronto", "permanenza", "grafico", "tavolo"})
        EXPECT_TRUE(html.contains(QStringLiteral("<a name=\"%1\">").arg(QLatin1String(anchor)))) << anchor;
    // The sentence of a tooltip is the guide's own.
    EXPECT_TRUE(html.contains(ui::helpText(QStringLiteral("Button1")).toHtmlEscaped()));
    EXPECT_TRUE(html.contains(QStringLiteral("−1/37")));
}

TEST(Guide, OpensFromTheMenuAndFromF1AndEscapeClosesIt)
{
    Harness h;
    auto* menu = h.child<QMenu>("Aiuto1");
    const QList<QAction*> menus = h.window->menuBar()->actions();
    // Beside "&Analisi", after it; "&Menu" stays first.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&Menu");
    EXPECT_EQ(menus[1]->text(), "&Analisi");
    EXPECT_EQ(menus[2]->menu(), menu);
    QAction* guide = h.child<QAction>("Guida1");
    EXPECT_EQ(guide->text(), "Guida di Quintaro");
    EXPECT_EQ(guide->shortcut(), QKeySequence(Qt::Key_F1));

    guide->trigger();
    ui::GuideWindow* w = shownGuide(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Guida di Quintaro");
    const QString text = w->browser()->toPlainText();
    EXPECT_TRUE(text.contains("Il metodo in parole semplici"));
    EXPECT_TRUE(text.contains("Turbo 50.000 boules"));
    EXPECT_TRUE(text.contains("Perché nessuna impostazione batte la ruota"));
    activate(w);
    QTest::keyClick(w->browser(), Qt::Key_Escape);
    // qWaitFor without a timeout waits Qt's default five seconds for the close to take effect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownGuide(h) == nullptr; }));

    activate(h.window.get());
    // F1 from a control of the main window opens the guide at its top, scroll position 0.
    QTest::keyClick(h.child("lstEstratti"), Qt::Key_F1);
    w = shownGuide(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->browser()->verticalScrollBar()->value(), 0);
    // One guide at a time.
    guide->trigger();
    // Triggering the action while a guide is open leaves a single guide child, not a second one.
    EXPECT_EQ(h.window->findChildren<ui::GuideWindow*>().size(), 1);
}

TEST(Guide, F1InAnAnalysisWindowOpensItAtThatWindow)
{
    Harness h;
    h.child<QAction>("Simulazione1")->trigger();
    auto* simulation = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(simulation, nullptr);
    activate(simulation);
    QTest::keyClick(part(simulation, "txtSeme"), Qt::Key_F1);
    ui::GuideWindow* w = shownGuide(h);
    ASSERT_NE(w, nullptr);
    // The vertical scroll position stands for where the window's section lies; above 0 means the
    // guide did not open at its top.
    const int atSimulation = w->browser()->verticalScrollBar()->value();
    EXPECT_GT(atSimulation, 0);
    // Both windows are closed so that the next shownGuide can only find the guide opened by the
    // next F1.
    w->close();
    simulation->close();

    h.child<QAction>("Confronto1")->trigger();
    auto* comparison = h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto"));
    ASSERT_NE(comparison, nullptr);
    activate(comparison);
    QTest::keyClick(part(comparison, "txtSeme"), Qt::Key_F1);
    w = shownGuide(h);
    ASSERT_NE(w, nullptr);
    // Its section comes after the simulation's.
    const int atComparison = w->browser()->verticalScrollBar()->value();
    // The comparison's section lies further down than the simulation's.
    EXPECT_GT(atComparison, atSimulation);
    w->close();
    comparison->close();

    h.child<QAction>("Permanenza1")->trigger();
    auto* permanence = h.window->findChild<ui::PermanenceWindow*>(QStringLiteral("frmPermanenza"));
    ASSERT_NE(permanence, nullptr);
    activate(permanence);
    QTest::keyClick(part(permanence, "txtSeme"), Qt::Key_F1);
    w = shownGuide(h);
    ASSERT_NE(w, nullptr);
    // The permanence window's section is compared only with the comparison's.
    EXPECT_GT(w->browser()->verticalScrollBar()->value(), atComparison);
    w->close();
    permanence->close();

    h.child<QAction>("Tavolo1")->trigger();
    auto* table = h.child<ui::TableWindow>("frmTavolo");
    activate(table);
    QTest::keyClick(part(table, "chkPrimoPiano"), Qt::Key_F1);
    w = shownGuide(h);
    ASSERT_NE(w, nullptr);
    // The table's section is checked only against the comparison's position, not against the
    // permanence window's.
    EXPECT_GT(w->browser()->verticalScrollBar()->value(), atComparison);
}

// Every control a user can point at says what it is.
TEST(ToolTips, EveryControlOfTheMainWindowHasOne)
{
    Harness h;
    int checked = 0;
    for (QWidget* w : h.child("client")->findChildren<QWidget*>()) {
        // Buttons, line edits, scroll bars and list views count as controls. Labels count only
        // when named "lbl…", except lblSSx and lblDDx.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QScrollBar*>(w) || qobject_cast<QListView*>(w);
        const bool value = qobject_cast<QLabel*>(w) && w->objectName().startsWith("lbl") &&
                           w->objectName() != "lblSSx" && w->objectName() != "lblDDx";
        // The folder back-test's button is never shown; the list view's own scroll bars are part of it.
        if (!(control || value) || w->objectName().isEmpty() || w->objectName() == "Button3" ||
            w->objectName() == "flb")
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(w->toolTip().isEmpty());
        ++checked;
    }
    // A lower bound on how many widgets were checked, so the test fails if the loop finds fewer
    // controls than expected.
    EXPECT_GE(checked, 37 + 20);
    EXPECT_EQ(h.child("cmdAnnulla")->toolTip(), ui::helpText("cmdAnnulla"));
    EXPECT_TRUE(h.child("cmdRandom")->toolTip().contains("file importato"));
    // A figure's caption says what it is; the figure says it too, under its whole value.
    EXPECT_EQ(h.child("txtMinCassa")->toolTip(), ui::helpText("lblMinCassa"));
    EXPECT_TRUE(h.child("lblMinCassa")->toolTip().endsWith(ui::helpText("lblMinCassa")));
}

// For each row, column 0 holds the row's name. helpText(name) must be non-empty, and both columns
// must carry it as their tip; afterwards every name in mustHave must appear among the rows.
void expectRowTips(const QTableWidget* table, const QStringList& mustHave)
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString name = table->item(row, 0)->text();
        names << name;
        SCOPED_TRACE(name.toStdString());
        const QString tip = ui::helpText(name);
        EXPECT_FALSE(tip.isEmpty());
        EXPECT_EQ(table->item(row, 0)->toolTip(), tip);
        EXPECT_EQ(table->item(row, 1)->toolTip(), tip);
    }
    for (const QString& name : mustHave) EXPECT_TRUE(names.contains(name)) << name.toStdString();
}

// Short games with low stops: every outcome happens, so every kind of row is there.
TEST(ToolTips, EveryRowOfTheAnalysisTablesHasOne)
{
    Harness h;
    const QStringList everyOutcome = {
        "Partite",
        "Partite vinta",
        "Partite persa",
        "Partite limite",
        "Quota vinta",
        "Quota persa",
        "Quota limite",
        "Boules per partita",
        "Boules partite vinta",
        "Boules partite persa",
        "Boules partite limite",
        "Cassa finale media",
        "Max scoperto",
        "Partite alla max puntata",
        "Pezzi puntati",
        "Risultato per pezzo puntato",
        "Esatto per i pieni",
        "Seme",
    };

    h.child<QAction>("Simulazione1")->trigger();
    auto* simulation = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    // 2000 games with stop win 20, stop loss 60, limit 80 and seed 5 give the comparison below its
    // settings.
    part<QSpinBox>(simulation, "txtPartite")->setValue(2000);
    part<QSpinBox>(simulation, "txtStopWin")->setValue(20);
    part<QSpinBox>(simulation, "txtStopLoss")->setValue(60);
    part<QSpinBox>(simulation, "txtLimite")->setValue(80);
    part<QLineEdit>(simulation, "txtSeme")->setText("5");
    QTest::mouseClick(part(simulation, "cmdAvvia"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return simulation->result() != nullptr && !simulation->running(); }, 30000));
    expectRowTips(part<QTableWidget>(simulation, "tblRisultati"), everyOutcome);

    h.child<QAction>("Confronto1")->trigger();
    auto* comparison = h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto"));
    auto* first = part<QComboBox>(comparison, "cbParametro1");
    first->setCurrentIndex(first->findText("Stop win"));
    part<QLineEdit>(comparison, "txtValori1")->setText("20,30");
    auto* second = part<QComboBox>(comparison, "cbParametro2");
    second->setCurrentIndex(second->findText("(nessuno)"));
    part<QSpinBox>(comparison, "txtStopWin")->setValue(20);
    part<QSpinBox>(comparison, "txtStopLoss")->setValue(60);
    part<QSpinBox>(comparison, "txtLimite")->setValue(80);
    part<QSpinBox>(comparison, "txtPartite")->setValue(500);
    part<QLineEdit>(comparison, "txtSeme")->setText("5");
    QTest::mouseClick(part(comparison, "cmdAvvia"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return comparison->result() != nullptr && !comparison->running(); }, 60000));
    // With the two values "20,30" there are two cells; the one that is not the reference is
    // selected, so its table gains the difference rows added below.
    const int other = comparison->result()->reference == 0 ? 1 : 0;
    comparison->selectCell(other);
    QStringList withDifferences = everyOutcome;
    // Rows that appear only in a comparison cell's table.
    withDifferences << "Impostazioni"
                    << "Riferimento"
                    << "Differenza quota vinte"
                    << "Differenza cassa finale";
    expectRowTips(part<QTableWidget>(comparison, "tblCella"), withDifferences);
}

// Qt's own words in Italian once its catalogue is loaded, as at the program's start.
TEST(QtTranslations, StandardButtonsAndTheFileDialogSpeakItalian)
{
    // installQtTranslations returns false when Qt's Italian catalogue is not found.
    ASSERT_TRUE(ui::installQtTranslations(*qApp)) << "Qt's qtbase_it.qm was not found";
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Open | QMessageBox::Save | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Open)->text(), "Apri");
    EXPECT_EQ(box.button(QMessageBox::Save)->text(), "Salva");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Annulla");

    // Qt's own dialog, as the offscreen platform and Wine show it; never executed.
    QFileDialog dialog(nullptr, QStringLiteral("Salva con nome"));
    // Without this, no widget-based dialog would be built, and its button box and "Cerca in:"
    // label could not be found.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The children exist before the dialog is shown.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Annulla");
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), "Cerca in:");

    // Escape cancels it, as it does the message boxes (see the messages' tests).
    dialog.show();
    // Shown just for this key press; Escape must hide the dialog and leave it rejected.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Ctrl+Z, Ctrl+O and Ctrl+S do what "Annulla", "Importa" and "Salva boules" do;
// "&Menu" shows only the key it always had.
TEST(Keys, TheCommandsUsualKeys)
{
    {
        // FixedSpins gets the same three numbers that the pad then enters; Ctrl+Z removes one,
        // leaving two in the history and "2" on the label.
        Harness h({3, 3, 8});
        h.clickPad({3, 3, 8});
        activate(h.window.get());
        QWidget* history = h.child("lstEstratti");
        // The focus is on the history list rather than an edit field, so Ctrl+Z reaches the
        // window's command.
        history->setFocus();
        QTest::keyClick(history, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(h.window->controller().history().count(), 2u);
        EXPECT_EQ(h.text("lblBoules"), "2");

        // In an edit field Ctrl+Z undoes the typing, not a spin.
        auto* field = h.child<QLineEdit>("txtEstratto");
        field->setFocus();
        QTest::keyClicks(field, "12");
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(h.window->controller().history().count(), 2u);
        // The history still holds two spins, while the field's typing was undone.
        EXPECT_NE(field->text(), "12");
    }
    {
        Harness h;
        activate(h.window.get());
        QWidget* history = h.child("lstEstratti");
        // One Ctrl+O and one Ctrl+S each record exactly one dialog of their kind.
        QTest::keyClick(history, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(h.script.texts(Kind::OpenDialog).size(), 1);
        QTest::keyClick(history, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(h.script.texts(Kind::SaveDialog).size(), 1);
    }
    Harness h;
    // These four actions carry no shortcut, so Ctrl+O and Ctrl+S above come from elsewhere;
    // Azzera1 carries Ctrl+N.
    for (const char* name : {"Importbubles2", "SaveBubles1", "Info1", "Exit1"})
        EXPECT_TRUE(h.child<QAction>(name)->shortcut().isEmpty()) << name;
    EXPECT_EQ(h.child<QAction>("Azzera1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

}  // namespace
}  // namespace quintaro::uitest
