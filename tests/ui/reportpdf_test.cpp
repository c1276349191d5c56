// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>

#include <stdexcept>

#include "harness.h"
#include "ui/balancechartwindow.h"
#include "ui/comparisonwindow.h"
#include "ui/reportpdf.h"
#include "ui/simulationwindow.h"

namespace quintaro::uitest {
namespace {

using Kind = ui::Messages::Kind;

// A fixed creation time, so that the date on page 1 and in the caption can be checked word for
// word as "5 marzo 2026, 14:07".
const QDateTime kMade(QDate(2026, 3, 5), QTime(14, 7));

// A poppler tool's output on a PDF; the test stops where the tool is missing
// (the Windows build's tests under Wine have none).
QString poppler(const char* tool, QStringList arguments)
{
    // findExecutable searches the PATH and gives an empty string when the tool is not installed.
    // The exception then ends the test with the reason, rather than letting it compare empty
    // output.
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty()) throw std::runtime_error(std::string(tool) + " is missing: install poppler-utils");
    QProcess process;
    process.start(program, arguments);
    // Waits up to a minute. A timeout and a non-zero exit code both throw, with whatever the tool
    // wrote to standard error.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error(std::string(tool) + " failed: " + process.readAllStandardError().toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

#ifdef Q_OS_WIN
// GTEST_SKIP returns from the test body, so each test that starts with this macro ends as skipped
// before any tool is looked for. On other systems the macro expands to an empty expression.
#define NEEDS_POPPLER() GTEST_SKIP() << "no poppler-utils on Windows"
#else
#define NEEDS_POPPLER() (void)0
#endif

// Gives the PDF's text as pdftotext extracts it. Page 0 means every page; a page above 0 limits
// the extraction to that page alone. For example, pdfText(path, 3) runs "pdftotext -enc UTF-8 -f 3
// -l 3 path -".
QString pdfText(const QString& path, int page = 0)
{
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // An output name of "-" sends the text to standard output, which poppler() returns.
    return poppler("pdftotext", arguments << path << QStringLiteral("-"));
}

int pdfPages(const QString& path)
{
    const QString info = poppler("pdfinfo", {path});
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        // pdfinfo prints a line such as "Pages:          3". mid(6) drops the six characters of
        // "Pages:", and trimmed() leaves "3".
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    }
    // No "Pages:" line gives 0, which the callers' ASSERT_GE(pages, 2) turns into a failure.
    return 0;
}

// The page of each picture in the PDF.
QList<int> pdfPicturePages(const QString& path)
{
    QList<int> pages;
    // pdfimages -list prints a row of column titles and a rule of dashes, then one row per image.
    // The first column of each image row is its page number.
    const QStringList lines = poppler("pdfimages", {QStringLiteral("-list"), path}).split(QLatin1Char('\n'));
    // mid(2) skips the two header lines.
    for (const QString& line : lines.mid(2)) {
        // SectionSkipEmpty takes the first field even though the rows are padded with leading
        // spaces for alignment.
        if (!line.trimmed().isEmpty()) pages << line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toInt();
    }
    return pages;
}

// A report long enough for two pages at least, with a chart that carries a word of its own.
struct LongReport {
    LongReport()
    {
        // The label's text and accessible name are words that appear only with the chart, so the
        // tests can find where the chart landed in the PDF.
        chart.setText(QStringLiteral("linea"));
        chart.setAccessibleName(QStringLiteral("tracciato di prova"));
        // Gives the label a definite size to be pictured at.
        chart.resize(600, 400);
        report.title = QStringLiteral("Simulazione di molte partite");
        report.settings = {{QStringLiteral("Seme"), QStringLiteral("20260417")},
                           {QStringLiteral("File di boules"), QStringLiteral("più-lunghe.txt")},
                           {QStringLiteral("Stop win"), QStringLiteral("50")}};
        // Ninety rows make the table run past the first page. Each value is i × 7, so row 1 reads
        // "valore 7" and row 90 reads "valore 630"; both are checked below.
        for (int i = 1; i <= 90; ++i)
            report.figures.append({QStringLiteral("Riga %1").arg(i), QStringLiteral("valore %1").arg(i * 7)});
        // The report points at the member label, so it is usable only while this LongReport lives.
        report.charts = {&chart};
        report.made = kMade;
    }
    QLabel chart;
    ui::AnalysisReport report;
};

TEST(ReportPdf, A4PagesWhoseTextHoldsTheSettingsTheSeedAndTheTable)
{
    NEEDS_POPPLER();
    QTemporaryDir dir;
    LongReport fixture;
    const QString path = dir.filePath(QStringLiteral("rapporto.pdf"));
    ui::writeReportPdf(path, fixture.report);

    const int pages = pdfPages(path);
    ASSERT_GE(pages, 2);
    // pdfinfo's "Page size" line names the paper format in brackets when it recognises one.
    EXPECT_TRUE(poppler("pdfinfo", {path}).contains(QLatin1String("(A4)")));
    const QString first = pdfText(path, 1);
    for (const char* expected :
         {"Simulazione di molte partite", "Impostazioni", "Seme", "20260417", "più-lunghe.txt", "Risultati", "Riga 1",
          "valore 7", "5 marzo 2026, 14:07", "Quintaro " QUINTARO_VERSION, "pagina 1 di"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(expected))) << expected << " not on page 1:\n"
                                                                 << first.toStdString();
    // The table goes on over the pages, and the chart, named below it, comes after it.
    EXPECT_EQ(pdfPicturePages(path), QList<int>{pages});
    // The page footer counts pages. On the last page of, say, 3, it reads "pagina 3 di 3".
    const QString last = pdfText(path, pages);
    EXPECT_TRUE(last.contains(QStringLiteral("pagina %1 di %1").arg(pages))) << last.toStdString();
    EXPECT_TRUE(last.contains(QLatin1String("tracciato di prova"))) << last.toStdString();
    const QString all = pdfText(path);
    EXPECT_TRUE(all.contains(QLatin1String("Riga 90"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("valore 630")));
    // Both indices come from the whole text, so the last table row must come before the chart's
    // name.
    EXPECT_LT(all.indexOf(QLatin1String("Riga 90")), all.indexOf(QLatin1String("tracciato di prova")));
}

TEST(ReportPdf, ATargetThatCannotBeWrittenLeavesNoFileAndSaysWhy)
{
    QTemporaryDir dir;
    // The empty folder "cartella" is the second target: a path that names a directory rather than
    // a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cartella")));
    LongReport fixture;
    struct Case {
        QString target;
        QString reason;  // empty: the system's own words
    };
    // The first case has a parent folder that does not exist, so only the message's start is
    // checked. The second case must also end with the given reason.
    const Case cases[] = {{dir.filePath(QStringLiteral("manca/rapporto.pdf")), QString()},
                          {dir.filePath(QStringLiteral("cartella")), QStringLiteral("è una cartella")}};
    // Lists hidden and system entries too, so any temporary or partial file left by a failed write
    // shows up as a difference.
    const auto entries = [&dir] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    for (const Case& c : cases) {
        try {
            ui::writeReportPdf(c.target, fixture.report);
            ADD_FAILURE() << "written: " << c.target.toStdString();
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            // The path in the message may use native separators or be written as given; either
            // form is accepted.
            EXPECT_TRUE(
                message.startsWith(QStringLiteral("Impossibile scrivere ") + QDir::toNativeSeparators(c.target)) ||
                message.startsWith(QStringLiteral("Impossibile scrivere ") + c.target))
                << e.what();
            if (!c.reason.isEmpty()) {
                EXPECT_TRUE(message.endsWith(c.reason)) << e.what();
            }
        }
        // The folder's contents must be the same after each failed write as before any of them.
        EXPECT_EQ(entries(), before) << c.target.toStdString();
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("cartella"))).isEmpty());
    }
}

TEST(ReportPdf, CaptionAndPrintPictureSayWhatWasRunAndWhen)
{
    LongReport fixture;
    // With the figures cleared, the caption is still made from the title, the settings and the
    // time made.
    fixture.report.figures.clear();
    // The caption has three lines. The first is the title. The second holds the settings as "name:
    // value" pairs joined by "; ". The third gives the program and version, then the date.
    EXPECT_EQ(ui::reportCaption(fixture.report),
              QString::fromUtf8("Simulazione di molte partite\n"
                                "Seme: 20260417; File di boules: più-lunghe.txt; Stop win: 50\n"
                                "Quintaro " QUINTARO_VERSION ", 5 marzo 2026, 14:07"));

    // The picture keeps its size; what it shows is laid out above the caption.
    QSize asked;
    // The callback receives the room left above the caption. It records that room and fills all of
    // it with blue, so the drawn area can be told apart from the caption strip.
    const QPixmap picture = ui::captionedPicture(fixture.report, QSize(1600, 1000), [&asked](QSize room) {
        asked = room;
        QPixmap drawn(room);
        drawn.fill(Qt::blue);
        return drawn;
    });
    EXPECT_EQ(picture.size(), QSize(1600, 1000));
    // The drawing gets the full width. Its height lies between 800 and 1000, so the caption takes
    // less than a fifth of the height but some of it.
    EXPECT_EQ(asked.width(), 1600);
    EXPECT_GT(asked.height(), 800);
    EXPECT_LT(asked.height(), 1000);
    const QImage image = picture.toImage();
    // The last row of the drawn area is still blue, so the drawing sits at the top with the
    // caption below it.
    EXPECT_EQ(image.pixelColor(800, asked.height() - 1), QColor(Qt::blue));
    // The caption's strip holds dark text on white.
    int dark = 0;
    // Starts two rows under the drawing and counts every pixel darker than mid-lightness in the
    // strip.
    for (int y = asked.height() + 2; y < 1000; ++y) {
        for (int x = 0; x < 1600; ++x) dark += image.pixelColor(x, y).lightness() < 128;
    }
    // More than 500 dark pixels means text was actually drawn in the strip.
    EXPECT_GT(dark, 500);
    EXPECT_EQ(image.pixelColor(1599, 999), QColor(Qt::white));
    // Kept for looking at after a run.
    EXPECT_TRUE(picture.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/didascalia.png")));
}

// The window's report through its button, with the file chosen in the save dialog.
QString savedReport(Harness& h, QWidget* w, const char* name)
{
    const QString path = h.dir.filePath(QLatin1String(name));
    auto* save = part<QPushButton>(w, "cmdSalvaPdf");
    EXPECT_TRUE(save->isEnabled());
    // Queues the answer to the next save dialog; the click below consumes it.
    h.script.files << path;
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty()) << h.script.texts(Kind::Error).join(" ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << name;
    // Kept beside the test binary, to be looked at after a run.
    const QString kept = QStringLiteral(QUINTARO_SCREENSHOT_DIR "/") + QLatin1String(name);
    // QFile::copy does not overwrite an existing file, so the copy from an earlier run is removed
    // first.
    QFile::remove(kept);
    QFile::copy(path, kept);
    return path;
}

TEST(ReportPdf, TheSimulationAndItsGamesInTheBalanceChart)
{
    NEEDS_POPPLER();
    Harness h;
    h.child<QAction>("Simulazione1")->trigger();
    auto* w = h.window->findChild<ui::SimulationWindow*>(QStringLiteral("frmSimulazione"));
    ASSERT_NE(w, nullptr);
    // The "&" marks D as the button's keyboard mnemonic.
    EXPECT_EQ(part<QPushButton>(w, "cmdSalvaPdf")->text(), "Salva rapporto P&DF...");
    // There is nothing to report before a run has finished.
    EXPECT_FALSE(part(w, "cmdSalvaPdf")->isEnabled());
    part<QSpinBox>(w, "txtPartite")->setValue(300);
    part<QSpinBox>(w, "txtStopWin")->setValue(40);
    part<QLineEdit>(w, "txtSeme")->setText("31337");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 30000);

    const ui::AnalysisReport report = w->report();
    EXPECT_EQ(report.title, "Simulazione di molte partite");
    // Two charts in the report should give two pictures in the PDF.
    EXPECT_EQ(report.charts.size(), 2);
    const QString saved = savedReport(h, w, "simulazione.pdf");
    EXPECT_EQ(pdfPicturePages(saved).size(), 2);
    const QString text = pdfText(saved);
    for (const char* expected :
         {"Simulazione di molte partite", "Seme", "31337", "Partite richieste", "Stop win", "40", "Partite vinta",
          "Risultato per pezzo puntato", "Istogramma della cassa finale", "Partite ancora in corso"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();

    // The print-size picture keeps its size, with the same caption at its foot.
    const QString print = h.dir.filePath(QStringLiteral("stampa.png"));
    // The print-size picture's dialog takes this PNG path.
    h.script.files << print;
    QTest::mouseClick(part(w, "cmdSalvaStampa"), Qt::LeftButton);
    const QImage printed(print, "PNG");
    // The print picture is 1600 × 1000, the same size captionedPicture was asked for in the test
    // above.
    EXPECT_EQ(printed.size(), QSize(1600, 1000));
    EXPECT_TRUE(printed.save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/stampa-con-didascalia.png")));
    EXPECT_TRUE(ui::reportCaption(report).contains(QStringLiteral("Seme: 31337")));

    // A game opened from the run carries the run's settings and its number.
    w->openGame(0);
    // Replayed on the worker: the chart opens once the game is played.
    ASSERT_TRUE(
        QTest::qWaitFor([w] { return w->findChild<ui::BalanceChartWindow*>(QStringLiteral("frmGrafico")); }, 30000));
    auto* chart = w->findChild<ui::BalanceChartWindow*>(QStringLiteral("frmGrafico"));
    // The window opened from the run's first game saves its own report.
    const QString game = pdfText(savedReport(h, chart, "partita.pdf"));
    for (const char* expected :
         {"Grafico della cassa: partita 1", "Seme", "31337", "Partita", "Max scoperto", "Boules"})
        EXPECT_TRUE(game.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << game.toStdString();
}

TEST(ReportPdf, TheComparisonAndTheLiveBalanceChart)
{
    NEEDS_POPPLER();
    Harness h;
    h.child<QAction>("Confronto1")->trigger();
    auto* w = h.window->findChild<ui::ComparisonWindow*>(QStringLiteral("frmConfronto"));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(part(w, "cmdSalvaPdf")->isEnabled());
    auto* first = part<QComboBox>(w, "cbParametro1");
    // Only Stop win varies, over 20 and 60. The second parameter is set to none.
    first->setCurrentIndex(first->findText("Stop win"));
    part<QLineEdit>(w, "txtValori1")->setText("20,60");
    auto* second = part<QComboBox>(w, "cbParametro2");
    second->setCurrentIndex(second->findText("(nessuno)"));
    part<QSpinBox>(w, "txtPartite")->setValue(200);
    part<QLineEdit>(w, "txtSeme")->setText("4242");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 60000);

    const QString text = pdfText(savedReport(h, w, "confronto.pdf"));
    for (const char* expected : {"Confronto delle impostazioni", "Primo parametro (righe)", "Stop win: 20, 60",
                                 "Stop loss", "Partite per cella", "200", "Seme", "4242", "Riferimento", "Quota vinte",
                                 "Mappa di calore", "La misura al variare del parametro"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();
    // Stop win varies: it is no fixed setting.
    EXPECT_FALSE(w->report().settings.contains(std::pair<QString, QString>("Stop win", "50")));

    h.clickPad({7, 7, 12, 7});
    h.child<QAction>("GraficoCassa1")->trigger();
    auto* chart = h.child<ui::BalanceChartWindow>("frmGrafico");
    // The balance chart opened from the main window's action saves a report of its own.
    const QString live = pdfText(savedReport(h, chart, "cassa.pdf"));
    for (const char* expected :
         {"Grafico della cassa", "Stop loss", "1000", "Max puntata", "Rischio", "Boules", "Max Cassa"})
        EXPECT_TRUE(live.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << live.toStdString();
}

}  // namespace
}  // namespace quintaro::uitest
