// SPDX-License-Identifier: GPL-3.0-or-later
// Where the file dialogs open and what they propose: the documents folder first,
// the spin lists' folder shared by their dialogs, the reports' folders apart from
// it, never the program's own folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "analysis/permanencereport.h"
#include "harness.h"
#include "tests/test_files.h"
#include "ui/balancechartwindow.h"
#include "ui/permanencewindow.h"
#include "ui/savestep.h"
#include "ui/simulationwindow.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

const std::string kMark = "\xEF\xBB\xBF";

// HOME pointed at a fresh folder for the test, with or without a documents folder.
class TemporaryHome {
public:
    // Saves HOME and XDG_CONFIG_HOME, and whether the latter was set at all, before changing them.
    // The destructor needs that flag to tell an empty value from an absent one.
    explicit TemporaryHome(bool withDocuments)
        : oldHome_(qgetenv("HOME")),
          oldConfig_(qgetenv("XDG_CONFIG_HOME")),
          hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        // The temporary folder already exists here: home is declared before the saved values, so
        // it is built before the body runs.
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");  // its user-dirs.dirs would name another documents folder
        // Only this subfolder decides which of the two expected folders the first test checks.
        if (withDocuments) QDir(home.path()).mkdir(QStringLiteral("Documents"));
    }
    // The body runs before the members are destroyed, so HOME is restored while the temporary
    // folder still exists, and the folder is removed afterwards.
    ~TemporaryHome()
    {
        qputenv("HOME", oldHome_);
        // When XDG_CONFIG_HOME was absent beforehand it is left unset, as the constructor left it.
        if (hadConfig_) qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    // A copy's destructor would restore the environment a second time.
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QTemporaryDir home;

private:
    QByteArray oldHome_;
    QByteArray oldConfig_;
    bool hadConfig_;
};

// Triggers the named action, then searches the main window's descendants for a W with that object
// name. Unlike part, it returns null rather than throwing when nothing matches.
template <typename W>
W* opened(const Harness& h, const char* action, const char* name)
{
    h.child<QAction>(action)->trigger();
    return h.window->findChild<W*>(QLatin1String(name));
}

// Starts a run of 50 games with seed "8" and returns at once, so callers must wait on result() and
// running() themselves.
ui::SimulationWindow* simulated(const Harness& h)
{
    auto* w = opened<ui::SimulationWindow>(h, "Simulazione1", "frmSimulazione");
    part<QSpinBox>(w, "txtPartite")->setValue(50);
    part<QLineEdit>(w, "txtSeme")->setText("8");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    return w;
}

}  // namespace

// The body runs twice, without and then with a Documents folder, each time under a fresh
// TemporaryHome.
TEST(Folders, TheFirstDialogsOpenInTheDocumentsFolderOrTheHomeAndProposeTheReportsName)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows names the documents folder itself, whatever HOME says";
#endif
    for (const bool withDocuments : {false, true}) {
        SCOPED_TRACE(withDocuments ? "with Documents" : "without Documents");
        const TemporaryHome temporary(withDocuments);
        // canonicalPath resolves any symbolic links in the temporary folder's path, giving the
        // single form that the equalities below compare against.
        const QString home = QDir(temporary.home.path()).canonicalPath();
        const QString expected = withDocuments ? home + QStringLiteral("/Documents") : home;
        EXPECT_EQ(ui::documentsFolder(), expected);
        // startFolder is in the program's own path type, so the expected folder is converted with
        // toPath before the comparison.
        EXPECT_EQ(ui::userPaths().startFolder, ui::toPath(expected));

        // The Harness is declared after TemporaryHome, so the window is built under the temporary
        // HOME and destroyed before HOME is restored.
        Harness h;
        ui::SimulationWindow* w = simulated(h);
        WAIT_UNTIL(w->result() != nullptr && !w->running(), 30000);
        QTest::mouseClick(part(w, "cmdSalvaPdf"), Qt::LeftButton);
        QTest::mouseClick(part(opened<ui::PermanenceWindow>(h, "Permanenza1", "frmPermanenza"), "cmdScegliFile"),
                          Qt::LeftButton);
        // The script records the dialogs in the order they were asked for: the PDF save from
        // cmdSalvaPdf, then the spin-list open from cmdScegliFile.
        ASSERT_EQ(h.script.shown.size(), 2u);
        EXPECT_EQ(h.script.shown[0].kind, Kind::SaveDialog);
        EXPECT_EQ(h.script.shown[0].text, expected);
        // The same name that reportName gives frmSimulazione in the next test, with the PDF
        // extension added.
        EXPECT_EQ(h.script.shown[0].name, QStringLiteral("simulazione.pdf"));
        // A spin list's dialog too: none was chosen yet.
        EXPECT_EQ(h.script.shown[1].kind, Kind::OpenDialog);
        EXPECT_EQ(h.script.shown[1].text, expected);

        // The dialog itself: the folder as its folder, the report's name as the name, and accepted as proposed.
        const std::unique_ptr<QFileDialog> dialog = ui::Messages::saveDialog(
            nullptr, expected, QStringLiteral("Documenti PDF (*.pdf)"), QStringLiteral("pdf"), h.script.shown[0].name);
        EXPECT_EQ(dialog->directory().absolutePath(), expected);
        static_cast<QDialog*>(dialog.get())->accept();  // the file dialog's own, as its Save button does
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // The accepted file is the proposed folder joined with the proposed name.
        EXPECT_EQ(dialog->selectedFiles(), QStringList{expected + QStringLiteral("/simulazione.pdf")});
    }
}

// Only the object name of a plain QWidget is set, so reportName is decided by that name alone; an
// empty name falls back to "quintaro".
TEST(Folders, EachWindowProposesItsOwnReportName)
{
    QWidget window;
    struct Case {
        const char* objectName;
        const char* proposed;
    };
    // One window is reused and renamed on each pass.
    for (const Case c :
         {Case{"frmSimulazione", "simulazione"}, Case{"frmConfronto", "confronto"}, Case{"frmSessioni", "sessioni"},
          Case{"frmPermanenza", "permanenza"}, Case{"frmGrafico", "grafico"}, Case{"", "quintaro"}}) {
        window.setObjectName(QLatin1String(c.objectName));
        EXPECT_EQ(ui::reportName(&window), QLatin1String(c.proposed)) << c.objectName;
    }
}

TEST(Folders, TheSpinListsFolderIsSharedAndTheReportsFoldersAreApart)
{
    Harness h;
    const QString documents = ui::documentsFolder();
    QDir top(h.dir.path());
    // Three separate folders inside h.dir: spin lists, another folder of the user's choosing, and
    // reports.
    for (const char* sub : {"boules", "altre", "rapporti"}) ASSERT_TRUE(top.mkdir(QLatin1String(sub)));
    const QString spins = h.dir.filePath("boules"), others = h.dir.filePath("altre"),
                  reports = h.dir.filePath("rapporti");
    // The last file dialog shown: its folder, and the name it proposed.
    const auto last = [&h]() -> ui::Messages::Shown {
        for (auto it = h.script.shown.rbegin(); it != h.script.shown.rend(); ++it)
            if (it->kind == Kind::SaveDialog || it->kind == Kind::OpenDialog) return *it;
        return {Kind::Message, QStringLiteral("no dialog"), QString()};
    };
    // Dialogs are handed native separators, backslashes on Windows, so paths are converted before
    // being compared with Qt's forward-slash paths.
    const auto lastDialog = [&last] { return QDir::fromNativeSeparators(last().text); };

    // Four spins are entered so that "Salva boules" has something to write.
    h.clickPad({7, 7, 12, 7});
    // Answers are queued before the dialog they answer; each dialog below takes the next one in
    // order.
    h.script.files << spins + "/lista.txt";
    h.child<QAction>("SaveBubles1")->trigger();
    // The first spin-list save opens in startFolder, which the harness sets to h.dir.
    EXPECT_EQ(lastDialog(), h.dir.path());
    EXPECT_EQ(last().name, QString());  // "Salva boules" proposes nothing
    ASSERT_TRUE(QFileInfo::exists(spins + "/lista.txt"));

    // The balance chart's files never go to the spin lists unless chosen there.
    auto* chart = opened<ui::BalanceChartWindow>(h, "GraficoCassa1", "frmGrafico");
    h.script.files << reports + "/grafico" << reports + "/cassa";
    QTest::mouseClick(part(chart, "cmdSalvaImmagine"), Qt::LeftButton);
    // The spin list was saved elsewhere, yet the chart's first dialog still opens in the documents
    // folder.
    EXPECT_EQ(lastDialog(), documents);
    EXPECT_EQ(last().name, QStringLiteral("grafico.png"));
    QTest::mouseClick(part(chart, "cmdEsportaCsv"), Qt::LeftButton);
    EXPECT_EQ(lastDialog(), documents);
    EXPECT_EQ(last().name, QStringLiteral("grafico.csv"));
    ASSERT_TRUE(QFileInfo::exists(reports + "/grafico.png"));
    // The windows' CSV start with a byte-order mark, for the spreadsheets.
    EXPECT_EQ(testing::readBytes(ui::toPath(reports + "/cassa.csv")).substr(0, kMark.size() + 5), kMark + "Boule");
    // An empty answer chooses nothing; the dialog still opens in reports, where the last chart
    // file went.
    h.script.files << QString();
    QTest::mouseClick(part(chart, "cmdSalvaImmagine"), Qt::LeftButton);
    EXPECT_EQ(lastDialog(), reports);

    // The permanence window's dialogs open where the game's last chose, and the game's where they last chose.
    auto* permanence = opened<ui::PermanenceWindow>(h, "Permanenza1", "frmPermanenza");
    h.script.files << others;
    QTest::mouseClick(part(permanence, "cmdScegliCartella"), Qt::LeftButton);
    // The permanence window's folder dialog opens where the game last saved a spin list.
    EXPECT_EQ(lastDialog(), spins);
    h.script.files << QString();
    h.click("cmdImporta");
    // The game's import opens at "altre", the folder just chosen in the permanence window.
    EXPECT_EQ(lastDialog(), others);
    h.script.files << QString();
    h.child<QAction>("SaveBubles1")->trigger();
    EXPECT_EQ(lastDialog(), others);
    h.script.files << QString();
    QTest::mouseClick(part(chart, "cmdEsportaCsv"), Qt::LeftButton);
    // The chart keeps its own folder, whatever the spin-list dialogs chose meanwhile.
    EXPECT_EQ(lastDialog(), reports);

    // A spin list chosen in the program's own folder: the next dialogs open in the documents instead.
    h.script.files << QCoreApplication::applicationDirPath() + "/lista.txt" << QString() << QString();
    QTest::mouseClick(part(permanence, "cmdScegliFile"), Qt::LeftButton);
    h.click("cmdImporta");
    EXPECT_EQ(lastDialog(), documents);
    QTest::mouseClick(part(permanence, "cmdScegliCartella"), Qt::LeftButton);
    EXPECT_EQ(lastDialog(), documents);
    // No error box appeared anywhere in the sequence; on failure their texts are printed joined.
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty()) << h.script.texts(Kind::Error).join(" ").toStdString();
}

TEST(Folders, APermanenceFolderReadsItsSpinListsAndNamesTheFilesPassedOver)
{
    Harness h;
    ASSERT_TRUE(QDir(h.dir.path()).mkdir(QStringLiteral("permanenze")));
    const QString folder = h.dir.filePath("permanenze");
    const auto write = [&folder](const char* name, const std::string& bytes) {
        testing::writeBytes(ui::toPath(folder + "/" + name), bytes);
    };
    write("a.txt", "7\r\n7\r\n12\r\n7\r\n3\r\n0\r\n");
    write("b.txt", "32\n15\n19\n4\n21\n2\n25\n");
    auto* w = opened<ui::PermanenceWindow>(h, "Permanenza1", "frmPermanenza");
    const auto analysed = [&]() -> std::string {
        part<QLineEdit>(w, "txtSorgente")->setText(folder);
        part<QSpinBox>(w, "txtPermanenze")->setValue(20);
        part<QLineEdit>(w, "txtSeme")->setText("7");
        QTest::mouseClick(part(w, "cmdAnalizza"), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !w->running(); }, 30000) || !w->report()) return "no report";
        return analysis::permanenceText(*w->report());
    };
    // A baseline taken with only the two spin lists present.
    const std::string alone = analysed();
    ASSERT_EQ(w->report()->files.size(), 2u);
    EXPECT_TRUE(h.script.texts(Kind::Message).isEmpty());

    // Three files named like the windows' own reports are added to the folder.
    write("cassa.csv", kMark + "Boule;Min Cassa;Max Cassa;Cassa\r\n1;0;0;0\r\n");
    write("grafico.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    write("permanenza.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // The report is unchanged, and a single message names the three skipped files.
    EXPECT_EQ(analysed(), alone);
    EXPECT_EQ(h.script.texts(Kind::Message),
              QStringList{"Saltati perché non sono liste di boules: cassa.csv, grafico.png, permanenza.pdf"});
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty()) << h.script.texts(Kind::Error).join(" ").toStdString();
}

}  // namespace quintaro::uitest
