// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>

#include "analysis/permanence.h"
#include "analysis/permanencereport.h"
#include "harness.h"
#include "tests/test_files.h"
#include "ui/permanencewindow.h"

namespace quintaro::uitest {
namespace {

using namespace quintaro::analysis;
using Kind = ui::Messages::Kind;

ui::PermanenceWindow* openPermanence(const Harness& h)
{
    // The window is found by its object name after the menu action is triggered. The result is
    // null if no such window exists.
    h.child<QAction>("Permanenza1")->trigger();
    return h.window->findChild<ui::PermanenceWindow*>(QStringLiteral("frmPermanenza"));
}

// The shipped record without its byte-order mark and header line, as a spin list.
QString shippedRecord(const Harness& h)
{
    // The published file is read from the recorded-spins directory.
    const std::string published =
        testing::readBytes(std::filesystem::path(QUINTARO_RECORDED_SPINS) / "online-table-4462.csv");
    const QString file = h.dir.filePath("online-table-4462.csv");
    // Everything up to and including the first newline is dropped, which removes both the
    // byte-order mark and the header. The rest is written as a copy in the harness directory.
    testing::writeBytes(ui::toPath(file), published.substr(published.find('\n') + 1));
    return file;
}

void analyse(ui::PermanenceWindow* w, const QString& source, int records, const QString& seed)
{
    // The source path, the number of random records and the seed are set before Analizza is
    // clicked. Callers then wait for the result, since it can arrive after the click returns.
    part<QLineEdit>(w, "txtSorgente")->setText(source);
    part<QSpinBox>(w, "txtPermanenze")->setValue(records);
    part<QLineEdit>(w, "txtSeme")->setText(seed);
    QTest::mouseClick(part(w, "cmdAnalizza"), Qt::LeftButton);
}

}  // namespace

TEST(PermanenceWindow, OpensFromTheAnalysisMenuAfterTheOtherItems)
{
    Harness h;
    QMenu* menu = h.child<QMenu>("Analisi1");
    const QList<QAction*> actions = menu->actions();
    // The lookup returns the action's index in the menu, or -1 when no action has that object
    // name.
    const auto at = [&](const char* name) {
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->objectName() == QLatin1String(name)) return i;
        return -1;
    };
    // This ASSERT stops the test before actions[-1] would be read further down.
    ASSERT_GE(at("Permanenza1"), 0);
    EXPECT_GT(at("Permanenza1"), at("Simulazione1"));
    EXPECT_GT(at("Permanenza1"), at("Confronto1"));
    EXPECT_GT(at("Permanenza1"), at("Tavolo1"));
    // The trailing ellipsis character marks an item that opens a further window.
    EXPECT_EQ(actions[at("Permanenza1")]->text(), QStringLiteral("Analisi della permanenza\u2026"));
    ui::PermanenceWindow* w = openPermanence(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Analisi della permanenza");
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->isVisible());
    // No game file imported yet.
    EXPECT_FALSE(part(w, "cmdFileImportato")->isEnabled());
    // Pressing Analizza with nothing chosen says what is missing.
    QTest::mouseClick(part(w, "cmdAnalizza"), Qt::LeftButton);
    // The message is caught by the harness script instead of being shown.
    EXPECT_EQ(h.script.texts(Kind::Message), QStringList{"Scegli un file di boules o una cartella"});
    // The same window comes back from the menu.
    EXPECT_EQ(openPermanence(h), w);
    // It fits a 1366 x 768 screen with its task bar, the frame included, and can be resized.
    EXPECT_LE(w->frameGeometry().width(), 1366);
    // 728 is the 768-pixel screen height less the 40 pixels the test leaves for the task bar.
    EXPECT_LE(w->frameGeometry().height(), 728);
    EXPECT_LT(w->minimumSizeHint().width(), 1366);
    EXPECT_LT(w->minimumSizeHint().height(), 728);
    // A minimum size that differs from the maximum size leaves the window resizable.
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    // Every button and field says what it does.
    for (const char* name :
         {"txtSorgente", "cmdScegliFile", "cmdScegliCartella", "cmdFileImportato", "txtPermanenze", "txtSeme",
          "txtMaxPuntata", "cmdAnalizza", "cmdAnnulla", "cbBlocco", "cmdEsporta", "cmdSalvaImmagine", "cmdSalvaPdf"})
        EXPECT_FALSE(part(w, name)->toolTip().isEmpty()) << name;
}

TEST(PermanenceWindow, TheShippedRecordInOneScreen)
{
    Harness h;
    const QString file = shippedRecord(h);
    // The file imported in the game is offered.
    h.script.files = {file};
    h.click("cmdImporta");
    ui::PermanenceWindow* w = openPermanence(h);
    ASSERT_TRUE(part(w, "cmdFileImportato")->isEnabled());
    // The source field is cleared first so that its new text can only come from the button.
    part<QLineEdit>(w, "txtSorgente")->clear();
    QTest::mouseClick(part(w, "cmdFileImportato"), Qt::LeftButton);
    // The field may show native separators, so they are converted back before the comparison.
    EXPECT_EQ(QDir::fromNativeSeparators(part<QLineEdit>(w, "txtSorgente")->text()), file);
    analyse(w, file, 200, "7");
    WAIT_UNTIL(w->report() != nullptr, 30000);
    EXPECT_FALSE(w->running());
    // A finished run leaves the progress bar at its maximum.
    EXPECT_EQ(part<QProgressBar>(w, "pbAvanzamento")->value(), part<QProgressBar>(w, "pbAvanzamento")->maximum());

    // The same figures as the core's on the same record.
    PermanenceRequest request;
    // The same request is built here and passed straight to the core, so the window's figures can
    // be compared with it.
    request.files = {ui::toPath(file)};
    request.randomRecords = 200;
    request.seed = 7;
    request.settings = h.game().settings();
    const PermanenceReport core = analysePermanence(request);
    const RecordReport* shown = w->shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->stats.counts, core.files[0].stats.counts);
    EXPECT_EQ(shown->method.finalCassa, core.files[0].method.finalCassa);
    // This matches the number of spins named in the file's name.
    EXPECT_EQ(shown->stats.spins, 4462);

    // The tests in words.
    EXPECT_TRUE(part<QLabel>(w, "lblUniformita")->text().contains("chi quadro"));
    EXPECT_TRUE(part<QLabel>(w, "lblRipetizioni")
                    ->text()
                    .startsWith(QString::number(core.files[0].stats.repeats) + " contro 120,6 attese"));
    // The test of the absence is for any number; the exact chance only for one named beforehand.
    const QString absence = part<QLabel>(w, "lblAssenza")->text();
    // The label must give the p-value for any number first, then the simulated one, then the exact
    // chance for a number chosen beforehand, in that order.
    EXPECT_TRUE(absence.contains("; per un numero qualsiasi p = 0,")) << absence.toStdString();
    EXPECT_TRUE(absence.contains("(simulazione, "));
    EXPECT_GT(absence.indexOf("per un numero scelto in anticipo sarebbe p = "), absence.indexOf("(simulazione"));
    EXPECT_TRUE(absence.endsWith("(esatta)"));
    // The summary on top: the record's warnings against its random records'.
    EXPECT_EQ(part<QLabel>(w, "lblSintesi")->text(), QString::fromStdString(summaryWords(core.files[0])));
    EXPECT_TRUE(part<QLabel>(w, "lblSintesi")->text().contains(" di 200 permanenze casuali"));
    EXPECT_TRUE(part<QLabel>(w, "lblDopoRipetizione")->text().contains("su una ruota equa 62,7 %"));
    EXPECT_TRUE(part<QLabel>(w, "lblMetodo")
                    ->text()
                    .contains("Cassa finale " + QString::number(core.files[0].method.record.finalCassa)));

    // The bar chart of the 37 numbers with the expected line and its band.
    QChart* counts = w->countsChart();
    QBarSeries* bars = nullptr;
    QStringList lines;
    for (QAbstractSeries* s : counts->series()) {
        // The single bar series and the names of all line series are collected.
        if (auto* b = qobject_cast<QBarSeries*>(s)) bars = b;
        if (auto* l = qobject_cast<QLineSeries*>(s)) lines << l->name();
    }
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().size(), 1);
    QBarSet* set = bars->barSets().front();
    ASSERT_EQ(set->count(), 37);
    for (int n = 0; n < 37; ++n) EXPECT_EQ(set->at(n), static_cast<double>(core.files[0].stats.counts[n]));
    // The third line series has an empty name.
    EXPECT_EQ(lines, (QStringList{"Attese", "Banda al 95 %", ""}));
    // The values reach a screen reader too.
    EXPECT_TRUE(
        part(w, "grUscite")
            ->accessibleDescription()
            .contains(
                QStringLiteral("0: %1, 1: %2,").arg(core.files[0].stats.counts[0]).arg(core.files[0].stats.counts[1])));

    // The record's final balance over the histogram of the random ones.
    QChart* balances = w->balanceChart();
    int areas = 0;
    double recordAt = 0;
    for (QAbstractSeries* s : balances->series()) {
        // The balance chart must hold exactly one area series, which is the histogram of the
        // random records.
        areas += qobject_cast<QAreaSeries*>(s) != nullptr;
        // The record's result is drawn as a line whose first point sits at its final balance on
        // the x axis.
        if (auto* l = qobject_cast<QLineSeries*>(s)) recordAt = l->points().front().x();
    }
    EXPECT_EQ(areas, 1);
    EXPECT_EQ(recordAt, static_cast<double>(core.files[0].method.record.finalCassa));

    // CSV and PNG go to the files chosen.
    h.script.files << h.dir.filePath("uscite.csv") << h.dir.filePath("grafici.png");
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    const std::string csv = testing::readBytes(ui::toPath(h.dir.filePath("uscite.csv")));
    // The first 36 bytes are the 3-byte UTF-8 mark, the 32-character header and a carriage return.
    EXPECT_EQ(csv.substr(0, 36),
              "\xEF\xBB\xBF"
              "Numero;Uscite;Attese;Max assenza\r");
    // Rows end in CRLF and are separated by semicolons. The expected count is 4462 / 37 ≈ 120.59,
    // written "120,59".
    EXPECT_NE(csv.find("\r\n0;" + std::to_string(core.files[0].stats.counts[0]) + ";120,59;"), std::string::npos);
    QTest::mouseClick(part(w, "cmdSalvaImmagine"), Qt::LeftButton);
    EXPECT_FALSE(QImage(h.dir.filePath("grafici.png")).isNull());
    // The PDF report: what was run, the tests in words and both charts.
    const ui::AnalysisReport report = w->pdfReport();
    EXPECT_EQ(report.title, "Analisi della permanenza");
    EXPECT_EQ(report.charts.size(), 2);
    // Settings and figures are stored as pairs of label and value.
    EXPECT_TRUE(report.settings.contains({QStringLiteral("Seme"), QStringLiteral("7")}));
    EXPECT_TRUE(report.figures.contains({QStringLiteral("Ripetizioni"), part<QLabel>(w, "lblRipetizioni")->text()}));
    h.script.files << h.dir.filePath("rapporto.pdf");
    QTest::mouseClick(part(w, "cmdSalvaPdf"), Qt::LeftButton);
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("rapporto.pdf"))).substr(0, 5), "%PDF-");
    // None of the three exports may have raised an error.
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
    // Every line of the tests shows whole: a wrapped label is as tall as its lines.
    for (const char* name : {"lblSintesi", "lblDopoRipetizione", "lblAssenza", "lblMetodo"}) {
        auto* label = part<QLabel>(w, name);
        // A label shorter than heightForWidth at its own width would clip its wrapped lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
    }
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmPermanenza.png")));
}

TEST(PermanenceWindow, AFolderShowsEachFileAndAllTogether)
{
    Harness h;
    const QString folder = h.dir.filePath("cartella");
    QDir().mkpath(folder);
    // a.txt holds three spins with one repeat (the two 1s), and b.txt holds one spin.
    testing::writeBytes(ui::toPath(folder + "/a.txt"), "1\r\n1\r\n2\r\n");
    testing::writeBytes(ui::toPath(folder + "/b.txt"), "3\r\n");
    ui::PermanenceWindow* w = openPermanence(h);
    h.script.files = {folder};
    QTest::mouseClick(part(w, "cmdScegliCartella"), Qt::LeftButton);
    EXPECT_EQ(part<QLineEdit>(w, "txtSorgente")->text(), folder);
    analyse(w, folder, 10, "1");
    WAIT_UNTIL(w->report() != nullptr, 30000);
    auto* blocks = part<QComboBox>(w, "cbBlocco");
    // The blocks list has one entry per file plus a final entry for all of them together.
    ASSERT_EQ(blocks->count(), 3);
    EXPECT_EQ(blocks->itemText(2), "Tutti i file (2)");
    // The combined entry is shown first, with 3 + 1 = 4 spins.
    EXPECT_EQ(w->shown()->stats.spins, 4);
    // So short a record is said to be: its uniformity comes from the random records.
    EXPECT_TRUE(part<QLabel>(w, "lblSintesi")->text().contains("Attenzione: con meno di 185 boules"));
    EXPECT_TRUE(part<QLabel>(w, "lblUniformita")->text().contains(" di 10 permanenze casuali)"));
    blocks->setCurrentIndex(0);
    // Entry 0 is a.txt, with its three spins.
    EXPECT_EQ(w->shown()->stats.spins, 3);
    // a.txt has one repeat against an expected 0,1 (2/37 ≈ 0.054, rounded to one decimal).
    EXPECT_TRUE(part<QLabel>(w, "lblRipetizioni")->text().startsWith("1 contro 0,1 attese"));
}

TEST(PermanenceWindow, TheRawShippedFileGetsTheReadersMessage)
{
    Harness h;
    ui::PermanenceWindow* w = openPermanence(h);
    const QString raw =
        QString::fromStdString((std::filesystem::path(QUINTARO_RECORDED_SPINS) / "online-table-raw.csv").string());
    analyse(w, raw, 10, "1");
    WAIT_UNTIL(!h.script.texts(Kind::Error).isEmpty(), 30000);
    // The error names the file and the row where reading failed.
    EXPECT_TRUE(h.script.texts(Kind::Error).front().contains("online-table-raw.csv: riga "));
    EXPECT_EQ(w->report(), nullptr);
    // After the failure there is no report, and Analizza is enabled again for a new run.
    EXPECT_TRUE(part(w, "cmdAnalizza")->isEnabled());
}

TEST(PermanenceWindow, CancelStopsALongRun)
{
    Harness h;
    const QString file = h.dir.filePath("lungo.txt");
    std::string spins;
    // 50000 spins with values 0..36 from this formula make a record long enough for the run not to
    // end at once.
    for (int i = 0; i < 50000; ++i) spins += std::to_string((i * 7 + i / 37) % 37) + "\n";
    testing::writeBytes(ui::toPath(file), spins);
    ui::PermanenceWindow* w = openPermanence(h);
    // 100000 random records keep the run going while the test cancels it.
    analyse(w, file, 100000, "3");
    // The run is still going right after the click, so it runs outside the click handler.
    EXPECT_TRUE(w->running());
    EXPECT_TRUE(part(w, "cmdAnnulla")->isEnabled());
    // The test waits for some progress so that the cancel lands in the middle of the run.
    WAIT_UNTIL(part<QProgressBar>(w, "pbAvanzamento")->value() > 0, 30000);
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(!w->running(), 5000);
    EXPECT_EQ(part<QLabel>(w, "lblAvanzamento")->text(), "Annullata");
    // A cancelled run reports no error and leaves no report.
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
    EXPECT_EQ(w->report(), nullptr);
}

}  // namespace quintaro::uitest
