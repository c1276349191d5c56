// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>

#include "harness.h"
#include "tests/test_files.h"
#include "ui/balancechartwindow.h"
#include "ui/savestep.h"
#include "ui/simulationwindow.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;
using ui::FileKind;

// withExtension adds the extension of the given kind only when the typed name's last part has no
// extension of its own.
TEST(SaveDialog, TheKindsExtensionGoesOnANameTypedWithoutOne)
{
    struct Case {
        QString typed;
        FileKind kind;
        QString written;
    };
    // A trailing dot counts as no extension, so "rapporto." becomes "rapporto.pdf". Only the part
    // after the last slash is examined. An extension of another kind is kept as typed, and a
    // matching extension in capitals is not added again.
    const Case cases[] = {
        {"grafico", FileKind::Png, "grafico.png"},
        {"/tmp/i miei file/celle", FileKind::Csv, "/tmp/i miei file/celle.csv"},
        {"rapporto.", FileKind::Pdf, "rapporto.pdf"},
        {"cartella.v2/grafico", FileKind::Png, "cartella.v2/grafico.png"},  // a dot in a folder is no extension
        {"dati.txt", FileKind::Png, "dati.txt"},                            // as typed: the user chose it
        {"Grafico.PNG", FileKind::Png, "Grafico.PNG"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::withExtension(c.typed, c.kind), c.written) << c.typed.toStdString();
}

TEST(SaveDialog, TheBalanceChartsFilesGetTheirExtensionsAndItsDialogsTheirFolder)
{
    Harness h;
    h.clickPad({7, 7, 12, 7});
    h.child<QAction>("GraficoCassa1")->trigger();
    ASSERT_TRUE(QDir(h.dir.path()).mkdir(QStringLiteral("grafici")));
    const QString folder = h.dir.filePath(QStringLiteral("grafici"));
    // Three names without an extension, consumed in order by the image, CSV and PDF buttons below.
    h.script.files << folder + "/cassa" << folder + "/cassa" << folder + "/cassa";
    h.click("cmdSalvaImmagine");
    h.click("cmdEsportaCsv");
    h.click("cmdSalvaPdf");
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty()) << h.script.texts(Kind::Error).join(" ").toStdString();
    EXPECT_EQ(QImage(folder + "/cassa.png", "PNG").isNull(), false);
    // 34 bytes are the three bytes of the UTF-8 byte order mark plus the 31 characters of the
    // semicolon-separated header.
    EXPECT_EQ(testing::readBytes(ui::toPath(folder + "/cassa.csv")).substr(0, 34),
              "\xEF\xBB\xBF"
              "Boule;Min Cassa;Max Cassa;Cassa");
    EXPECT_EQ(testing::readBytes(ui::toPath(folder + "/cassa.pdf")).substr(0, 5), "%PDF-");
    // Nothing is written under the name exactly as typed.
    EXPECT_FALSE(QFileInfo::exists(folder + "/cassa"));
    // Each kind's first dialog opens in the user's documents, not in the game's folder of spin lists.
    const QString documents = ui::documentsFolder();
    // Each of the three kinds shows its first dialog in the documents folder, even though the
    // earlier ones saved into "grafici".
    EXPECT_EQ(qtPaths(h.script.texts(Kind::SaveDialog)), (QStringList{documents, documents, documents}));

    // The question is about the name written: "cassa" stands for the picture saved before.
    const std::string picture = testing::readBytes(ui::toPath(folder + "/cassa.png"));
    // "cassa" typed again becomes cassa.png, which already exists. The overwrite question is
    // asked, and the queued false answers no to it.
    h.script.files << folder + "/cassa";
    h.script.answers.push_back(false);
    h.click("cmdSalvaImmagine");
    EXPECT_EQ(h.script.texts(Kind::Question), QStringList{"File già presente. Vuoi sostituire?"});
    // Declining leaves the earlier picture's bytes untouched.
    EXPECT_EQ(testing::readBytes(ui::toPath(folder + "/cassa.png")), picture);
    // The repeated PNG dialog now opens in the folder where the last picture went.
    EXPECT_EQ(h.script.texts(Kind::SaveDialog).back(), folder);
}

TEST(SaveDialog, TheSimulationsPictureAndLinesGetTheirExtensions)
{
    Harness h;
    h.child<QAction>("Simulazione1")->trigger();
    auto* w = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(w, nullptr);
    part<QSpinBox>(w, "txtPartite")->setValue(100);
    part<QLineEdit>(w, "txtSeme")->setText("8");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 30000);
    h.script.files << h.dir.filePath("grafici") << h.dir.filePath("stampa") << h.dir.filePath("partite");
    QTest::mouseClick(part(w, "cmdSalvaGrafici"), Qt::LeftButton);
    QTest::mouseClick(part(w, "cmdSalvaStampa"), Qt::LeftButton);
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    WAIT_UNTIL(!w->running(), 30000);
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty()) << h.script.texts(Kind::Error).join(" ").toStdString();
    EXPECT_FALSE(QImage(h.dir.filePath("grafici.png"), "PNG").isNull());
    EXPECT_EQ(QImage(h.dir.filePath("stampa.png"), "PNG").size(), QSize(1600, 1000));
    // 11 bytes are the three-byte byte order mark plus the 8 characters of "Partita;".
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("partite.csv"))).substr(0, 11),
              "\xEF\xBB\xBF"
              "Partita;");
    // Each kind's first dialog opens in the user's documents, a later one where the last file went.
    const QString documents = ui::documentsFolder();
    // The second dialog is also a PNG one, so it opens where the first picture was saved. The CSV
    // dialog is that kind's first, so it opens in documents.
    EXPECT_EQ(h.script.texts(Kind::SaveDialog), (QStringList{documents, h.dir.path(), documents}));
}

}  // namespace
}  // namespace quintaro::uitest
