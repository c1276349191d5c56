// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTextBrowser>
#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <limits>
#include <random>

#include "analysis/bankroll.h"
#include "analysis/bankrollreport.h"
#include "analysis/numbers.h"
#include "analysis/recordsessions.h"
#include "harness.h"
#include "laptop_screen.h"
#include "tests/test_files.h"
#include "ui/bankrollwindow.h"
#include "ui/guidewindow.h"
#include "ui/summaryrows.h"

namespace quintaro::uitest {
namespace {

using namespace quintaro::analysis;
using Kind = ui::Messages::Kind;

// Triggers the menu action, then looks the window up by object name among the main window's
// children. Triggering it again therefore returns the window already open, as the first test
// checks. The result is null if no child has that name.
ui::BankrollWindow* openSessions(const Harness& h)
{
    h.child<QAction>("SessioniCapitale1")->trigger();
    return h.window->findChild<ui::BankrollWindow*>(QStringLiteral("frmSessioni"));
}

// Clicks cmdAvvia and waits up to 60 s for a result with neither a run nor a replay in progress.
// The end of a run starts a replay of the first session, so waiting only for the result would
// leave the test racing that replay.
void run(ui::BankrollWindow* w)
{
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running() && !w->replaying(), 60000);
}

// Walks the chart's series in order and casts the first one whose name matches. It returns null
// when no name matches or when the first match is not a QLineSeries, so the callers' ASSERT_NE
// covers both cases.
QLineSeries* seriesNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* s : chart->series()) {
        if (s->name() == name) return qobject_cast<QLineSeries*>(s);
    }
    return nullptr;
}

// Checks where the action sits in the menu and that the window takes stop-win and risk from the
// main window. Also checks its starting buttons, its size limits, and that a malformed list of
// bankrolls is reported without starting.
TEST(BankrollWindow, OpensFromTheAnalysisMenuAfterTheOtherItemsWithTheGameSettings)
{
    Harness h;
    const QList<QAction*> items = h.child<QMenu>("Analisi1")->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.back(), h.child<QAction>("SessioniCapitale1"));
    EXPECT_EQ(items.back()->text(), QString::fromUtf8("Sessioni e capitale…"));
    // These are set on the main window before the window opens, so the checks below show the
    // window copies them at opening: 30 and "Alto".
    h.click("rgAlto");
    h.child<QLineEdit>("txtStopWin")->setText("30");
    h.click("cmdSW");
    ui::BankrollWindow* w = openSessions(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Sessioni e capitale");
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(part<QSpinBox>(w, "txtStopWin")->value(), 30);
    EXPECT_EQ(part<QComboBox>(w, "cbRischio")->currentText(), "Alto");
    // With no result and nothing running, export, PDF and cancel all start disabled.
    EXPECT_FALSE(part(w, "cmdEsporta")->isEnabled());
    EXPECT_FALSE(part(w, "cmdSalvaPdf")->isEnabled());
    EXPECT_FALSE(part(w, "cmdAnnulla")->isEnabled());
    // A second trigger yields the same pointer rather than a new window.
    EXPECT_EQ(openSessions(h), w);
    // Inside 1366 x 728 with its frame, and resizable.
    EXPECT_LE(w->frameGeometry().width(), 1366);
    EXPECT_LE(w->frameGeometry().height(), 728);
    EXPECT_LE(w->minimumSizeHint().height(), 700);
    // A minimum size that differs from the maximum means the user can resize the window.
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    // At its first size nothing scrolls, on a screen that holds that size (the laptop's; the
    // plugin's 800 × 800 under Wine fits the window to it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* content = part<QScrollArea>(w, "scrContenuto");
    // Scroll bars are checked only on a screen that holds the first size. On a smaller screen the
    // window is fitted to it, and scrolling may then be expected.
    if (onLaptopScreen()) {
        EXPECT_FALSE(content->verticalScrollBar()->isVisible());
        EXPECT_FALSE(content->horizontalScrollBar()->isVisible());
    }

    // A bad list of bankrolls is told and plays nothing.
    part<QLineEdit>(w, "txtCapitali")->setText("1000,,2000");
    // The count is taken before the click so the assertion is on exactly one new message, whatever
    // the harness showed earlier.
    const qsizetype before = h.script.texts(Kind::Message).size();
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    ASSERT_EQ(h.script.texts(Kind::Message).size(), before + 1);
    EXPECT_TRUE(h.script.texts(Kind::Message).back().contains("un capitale vuoto"));
    EXPECT_FALSE(w->running());
    // The result stays null because nothing was played.
    EXPECT_EQ(w->result(), nullptr);
}

// Runs the generator on five bankrolls with a fixed seed. It then plays the same request straight
// through playSessions and compares the window's table, curve, band, bars, replayed session, CSV,
// picture and PDF with that core result.
TEST(BankrollWindow, HeadlessRunShowsTheCoresFiguresCurveAndSessions)
{
    Harness h;
    ui::BankrollWindow* w = openSessions(h);
    // Read as the five bankrolls listed in the request below, 500 to 2500 in steps of 500, which
    // is why the label says "5 capitali".
    part<QLineEdit>(w, "txtCapitali")->setText("500:2500:500");
    part<QSpinBox>(w, "txtObiettivo")->setValue(300);
    part<QSpinBox>(w, "txtPartiteMax")->setValue(60);
    part<QSpinBox>(w, "txtSessioni")->setValue(300);
    part<QLineEdit>(w, "txtSeme")->setText("4");
    run(w);
    EXPECT_EQ(part<QProgressBar>(w, "pbAvanzamento")->value(), part<QProgressBar>(w, "pbAvanzamento")->maximum());
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("300 sessioni per 5 capitali in"));
    // With its figures in, the window still shows everything at its first size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (onLaptopScreen()) {
        // The content's minimum hint fits inside the window and the panel fills it exactly, so the
        // scroll area has nothing to scroll.
        EXPECT_LE(part(w, "pnlContenuto")->minimumSizeHint().height(), w->height());
        EXPECT_LE(part(w, "pnlContenuto")->minimumSizeHint().width(), w->width());
        EXPECT_EQ(part(w, "pnlContenuto")->size(), w->size());
        EXPECT_FALSE(part<QScrollArea>(w, "scrContenuto")->verticalScrollBar()->isVisible());
    }

    BankrollRequest request;
    request.bankrolls = {500, 1000, 1500, 2000, 2500};
    request.target = 300;
    request.maxGames = 60;
    request.sessions = 300;
    request.seed = 4;
    // Keeping every session lets the core result serve the CSV writer (core.sessions) and the
    // per-session comparison (core.session) below.
    request.keepSessions = true;
    const BankrollResult core = playSessions(request);
    const std::vector<BankrollSummary> summaries = summarizeBankrolls(core);
    // One equality on the JSON of result plus summaries shows the window ran the same computation
    // as the core with the same seed.
    EXPECT_EQ(bankrollJson(*w->result(), w->summaries()), bankrollJson(core, summaries));

    // The table: one row a bankroll with its share ruined and interval.
    auto* table = part<QTableWidget>(w, "tblCifre");
    ASSERT_EQ(table->rowCount(), 5);
    for (int b = 0; b < 5; ++b) {
        // outcomes[0] is the figure shown as the ruined share, in column 1 and in the report's
        // "Rovinate".
        const ShareFigure& ruin = summaries[static_cast<std::size_t>(b)].outcomes[0];
        EXPECT_EQ(table->item(b, 0)->text(), ui::countText(request.bankrolls[static_cast<std::size_t>(b)]));
        EXPECT_EQ(table->item(b, 1)->text(), QString::fromStdString(percent(ruin.share, 2)));
        EXPECT_EQ(table->item(b, 2)->text(),
                  QString::fromStdString(percent(ruin.low, 2) + " - " + percent(ruin.high, 2)));
    }
    // The label must contain the line riskLine builds from the same summaries with 0.05.
    EXPECT_TRUE(part<QLabel>(w, "lblRischio")->text().contains(QString::fromStdString(riskLine(summaries, 0.05))));

    // The curve: a point a bankroll, in per cent, inside its band.
    QChart* risk = w->riskChart()->chart();
    QLineSeries* curve = seriesNamed(risk, "rovinate");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->count(), 5);
    // Keeps the last area series found; the chart is expected to hold just one, the band around
    // the curve.
    QAreaSeries* band = nullptr;
    for (QAbstractSeries* s : risk->series()) {
        if (auto* a = qobject_cast<QAreaSeries*>(s)) band = a;
    }
    ASSERT_NE(band, nullptr);
    for (int b = 0; b < 5; ++b) {
        // Points are in per cent: a share of 0.12 is drawn at 12. The band's two edges must
        // enclose each point.
        EXPECT_DOUBLE_EQ(curve->at(b).y(), 100 * summaries[static_cast<std::size_t>(b)].outcomes[0].share);
        EXPECT_LE(band->lowerSeries()->at(b).y(), curve->at(b).y());
        EXPECT_GE(band->upperSeries()->at(b).y(), curve->at(b).y());
    }

    // The games a session lasts, for the bankroll chosen: every session in some bar.
    part<QComboBox>(w, "cbCapitale")->setCurrentIndex(2);
    EXPECT_EQ(w->selectedBankroll(), 2);
    auto* bars = qobject_cast<QBarSeries*>(w->gamesChart()->chart()->series().front());
    ASSERT_NE(bars, nullptr);
    double counted = 0;
    for (int i = 0; i < bars->barSets().front()->count(); ++i) counted += bars->barSets().front()->at(i);
    // The bar heights add up to the 300 sessions, so each session falls in exactly one bar.
    EXPECT_EQ(counted, 300);

    // One session game by game, by number and the deepest, as the core replays it.
    part<QSpinBox>(w, "txtSessione")->setValue(17);
    WAIT_UNTIL(!w->replaying(), 20000);
    const SessionTrace seventeen = replaySession(request, 16, 1500);
    EXPECT_EQ(w->shownSession().moneyAfterGame, seventeen.moneyAfterGame);
    QLineSeries* money = seriesNamed(w->sessionChart()->chart(), "capitale dopo la partita");
    ASSERT_NE(money, nullptr);
    // The series has one point more than the games, because it starts with the money before the
    // first game: 1500 at index 0.
    ASSERT_EQ(money->count(), static_cast<int>(seventeen.moneyAfterGame.size()) + 1);
    EXPECT_EQ(money->at(0).y(), 1500);
    EXPECT_EQ(money->at(money->count() - 1).y(), static_cast<double>(seventeen.record.finalMoney));
    // cmdPiuProfonda jumps to the deepest session of the selected bankroll. The spin box then
    // shows that session's 0-based index plus one.
    QTest::mouseClick(part(w, "cmdPiuProfonda"), Qt::LeftButton);
    WAIT_UNTIL(!w->replaying(), 20000);
    const DeepestSession deepest = *core.deepest[2];
    EXPECT_EQ(part<QSpinBox>(w, "txtSessione")->value(), static_cast<int>(deepest.session + 1));
    EXPECT_EQ(w->shownSession().record.lowestMoney, deepest.lowestMoney);
    EXPECT_EQ(w->shownSession().record, core.session(deepest.session, 2));

    // The sessions as CSV and the charts as a picture, through the windows' save step.
    std::string expected;
    // The expected CSV is built by feeding core.sessions through the same writer into a string.
    // finish is called first so whatever the writer emits at the end is included.
    SessionsCsvWriter lines(request.bankrolls, [&](std::string_view text) { expected += text; });
    lines.add(0, core.sessions);
    lines.finish();
    // The harness hands these paths to the next two save dialogs, queued in the order the saves
    // are clicked below: the CSV, then the picture.
    h.script.files << h.dir.filePath("sessioni.csv") << h.dir.filePath("grafici.png");
    QTest::mouseClick(part(w, "cmdEsporta"), Qt::LeftButton);
    // The file must be three fixed leading bytes followed by exactly the writer's text.
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("sessioni.csv"))), std::string("\xEF\xBB\xBF") + expected);
    QTest::mouseClick(part(w, "cmdSalvaImmagine"), Qt::LeftButton);
    EXPECT_FALSE(QImage(h.dir.filePath("grafici.png")).isNull());
    // Neither save may have reported an error.
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());

    // The PDF report: the run's settings, the bankroll each risk needs, a row a bankroll, two charts.
    const ui::AnalysisReport report = w->report();
    EXPECT_EQ(report.title, "Sessioni e capitale");
    // Settings show the bankrolls with "." between thousands, as in 1.000.
    EXPECT_TRUE(report.settings.contains(std::pair<QString, QString>("Capitali", "500, 1.000, 1.500, 2.000, 2.500")));
    EXPECT_TRUE(report.settings.contains(std::pair<QString, QString>("Seme", "4")));
    // Two lines come first, then one per bankroll. figures[0] is the risk line and figures[2] is
    // the first bankroll, 500.
    ASSERT_EQ(report.figures.size(), 2 + 5);
    EXPECT_EQ(report.figures[0].first + ": " + report.figures[0].second,
              QString::fromStdString(riskLine(summaries, 0.05)));
    EXPECT_EQ(report.figures[2].first, "Capitale 500");
    EXPECT_TRUE(report.figures[2].second.startsWith(
        "Rovinate " + QString::fromStdString(percent(summaries[0].outcomes[0].share, 2))));
    EXPECT_EQ(report.charts.size(), 2);
    h.script.files << h.dir.filePath("sessioni.pdf");
    QTest::mouseClick(part(w, "cmdSalvaPdf"), Qt::LeftButton);
    // Only the first five bytes are compared, enough to tell the file is a PDF.
    EXPECT_EQ(testing::readBytes(ui::toPath(h.dir.filePath("sessioni.pdf"))).substr(0, 5), "%PDF-");
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
    EXPECT_TRUE(w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmSessioni.png")));
}

// The session count is the largest int, so the run can only end through cmdAnnulla. Checks the
// live figures, that the main game still answers, and the interrupted result.
TEST(BankrollWindow, CancelKeepsTheFirstWholeSessionsAndTheGameGoesOn)
{
    Harness h;
    ui::BankrollWindow* w = openSessions(h);
    part<QLineEdit>(w, "txtCapitali")->setText("1000,100000");
    part<QSpinBox>(w, "txtSessioni")->setValue(std::numeric_limits<int>::max());
    part<QLineEdit>(w, "txtSeme")->setText("1");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    ASSERT_TRUE(w->running());
    EXPECT_FALSE(part(w, "cmdAvvia")->isEnabled());
    EXPECT_TRUE(part(w, "cmdAnnulla")->isEnabled());
    // Live figures come while it runs.
    WAIT_UNTIL(part<QTableWidget>(w, "tblCifre")->item(0, 1) != nullptr &&
                   part<QTableWidget>(w, "tblCifre")->item(0, 1)->text() != "-",
               20000);
    // The game is not held up by the window.
    h.clickPad({5});
    // A pad click raises spinCount to 1 while the run goes on, so the window's work does not block
    // the main window's event loop.
    EXPECT_EQ(h.game().spinCount, 1);
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running() && !w->replaying(), 20000);
    // The result is marked interrupted and keeps the sessions done before the cancel; that count
    // is above zero because live figures had already appeared.
    EXPECT_TRUE(w->result()->interrupted);
    EXPECT_GT(w->result()->sessionsDone, 0u);
    // The progress label switches to its cancelled form.
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Annullato: "));
    // Too many sessions to keep for the CSV: the tool writes those.
    EXPECT_FALSE(part(w, "cmdEsporta")->isEnabled());
}

// Checks that replaying a very long session leaves a GUI timer firing, and that cancelling a
// second replay restores the run's label and buttons.
TEST(BankrollWindow, ALongReplayLeavesTheEventLoopTurningAndAnnullaDropsIt)
{
    Harness h;
    ui::BankrollWindow* w = openSessions(h);
    // Sessions no bankroll ends early: 300,000 games each, a second or more to replay.
    constexpr int kGames = 300'000;
    // A bankroll this large and the largest target mean no session ends early. Each one lasts
    // exactly kGames games, as checked after the replay.
    part<QLineEdit>(w, "txtCapitali")->setText("1000000000000");
    part<QSpinBox>(w, "txtObiettivo")->setValue(std::numeric_limits<int>::max());
    part<QSpinBox>(w, "txtPartiteMax")->setValue(kGames);
    part<QSpinBox>(w, "txtSessioni")->setValue(2);
    part<QLineEdit>(w, "txtSeme")->setText("3");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    WAIT_UNTIL(w->result() != nullptr && !w->running(), 120000);

    // The run's end starts the first session's replay on the worker; the event loop keeps turning.
    ASSERT_TRUE(w->replaying());
    // During the replay cancel is enabled and the session box still accepts input.
    EXPECT_TRUE(part(w, "cmdAnnulla")->isEnabled());
    EXPECT_TRUE(part(w, "txtSessione")->isEnabled());
    EXPECT_EQ(part<QLabel>(w, "lblSessione")->text(), "Sessione 1: calcolo in corso...");
    // A 10 ms timer counts ticks during a 300 ms wait and until the replay ends. At least three
    // ticks shows the event loop kept turning.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QTest::qWait(300);
    // The screenshot is taken only if the replay is still in progress, so it shows the in-progress
    // state.
    if (w->replaying()) w->grab().save(QStringLiteral(QUINTARO_SCREENSHOT_DIR "/frmSessioni-sessione.png"));
    WAIT_UNTIL(!w->replaying(), 120000);
    timer.stop();
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(w->shownSession().record, w->result()->session(0, 0));
    EXPECT_EQ(w->shownSession().moneyAfterGame.size(), static_cast<std::size_t>(kGames));
    // The run panel says the run's end again.
    const QString runLine = part<QLabel>(w, "lblAvanzamento")->text();
    // After the replay, the run label again reports the run: 2 sessions for 1 bankroll.
    EXPECT_TRUE(runLine.startsWith("2 sessioni per 1 capitali in")) << runLine.toStdString();
    EXPECT_FALSE(part(w, "cmdAnnulla")->isEnabled());

    // Another session, given up at once: nothing drawn, said so, and the window as before.
    part<QSpinBox>(w, "txtSessione")->setValue(2);
    // Changing the session number starts its replay at once, and the run label is taken over by
    // "Sessione 2".
    ASSERT_TRUE(w->replaying());
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Sessione 2"));
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(!w->replaying(), 20000);
    EXPECT_TRUE(w->shownSession().moneyAfterGame.empty());
    EXPECT_EQ(part<QLabel>(w, "lblSessione")->text(), "Sessione 2: annullata");
    // After the cancel, no money series is kept, and the run label returns exactly to the text
    // saved before.
    EXPECT_EQ(part<QLabel>(w, "lblAvanzamento")->text(), runLine);
    EXPECT_FALSE(part(w, "cmdAnnulla")->isEnabled());
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());
    EXPECT_TRUE(h.script.texts(Kind::Error).isEmpty());
}

// A record of spins as a spin list; the same numbers for every run.
std::filesystem::path writeRecord(const quintaro::testing::TempDir& dir, std::size_t count)
{
    // The fixed seed 44 gives the same numbers on every run. Each draw is reduced to a value from
    // 0 to 36 and written on its own line.
    std::mt19937 draw(44);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += std::to_string(draw() % 37) + "\n";
    // The file name is fixed, so a second call in the same directory overwrites it.
    const std::filesystem::path file = dir / "tavolo.txt";
    quintaro::testing::writeBytes(file, text);
    return file;
}

void chooseRecord(ui::BankrollWindow* w, const std::filesystem::path& file, int randoms)
{
    // Index 1 of cbOrigine turns on the path and random-count fields and turns off txtSessioni, as
    // the test below checks. It is set before the other two fields.
    part<QComboBox>(w, "cbOrigine")->setCurrentIndex(1);
    part<QLineEdit>(w, "txtPermanenzaSessioni")->setText(QString::fromStdString(file.string()));
    part<QSpinBox>(w, "txtCasualiSessioni")->setValue(randoms);
}

// Runs on a record file and compares with playRecordSessions on the same file read directly: the
// 15-column table, the "permanenza" curve and the quantile band. Switching back then shows the
// 12-column generator table.
TEST(BankrollWindow, OnARecordTheTableAndBandAreTheRecordSessionsOfTheSameFile)
{
    Harness h;
    const quintaro::testing::TempDir dir;
    const std::filesystem::path file = writeRecord(dir, 3000);
    ui::BankrollWindow* w = openSessions(h);
    // The file and its random records only count on a record; the sessions' count only on the generator.
    EXPECT_FALSE(part(w, "txtPermanenzaSessioni")->isEnabled());
    EXPECT_FALSE(part(w, "txtCasualiSessioni")->isEnabled());
    EXPECT_TRUE(part(w, "txtSessioni")->isEnabled());
    // Each record control must carry a tooltip.
    for (const char* name : {"cbOrigine", "txtPermanenzaSessioni", "cmdSfogliaSessioni", "txtCasualiSessioni"})
        EXPECT_FALSE(part(w, name)->toolTip().isEmpty()) << name;
    chooseRecord(w, file, 30);
    EXPECT_TRUE(part(w, "txtPermanenzaSessioni")->isEnabled());
    EXPECT_FALSE(part(w, "txtSessioni")->isEnabled());
    part<QLineEdit>(w, "txtCapitali")->setText("30,200,2000");
    part<QSpinBox>(w, "txtObiettivo")->setValue(40);
    part<QSpinBox>(w, "txtPartiteMax")->setValue(20);
    part<QLineEdit>(w, "txtSeme")->setText("9");
    run(w);
    ASSERT_NE(w->recordResult(), nullptr);

    BankrollRequest request;
    // Settings are copied from the window's record result, so the direct call plays with the same
    // game settings; their maxSpins matches txtLimite.
    request.settings = w->recordResult()->request.sessions.settings;
    EXPECT_EQ(request.settings.maxSpins, part<QSpinBox>(w, "txtLimite")->value());
    request.bankrolls = {30, 200, 2000};
    request.target = 40;
    request.maxGames = 20;
    request.seed = 9;
    const RecordFile read = readRecordFile(file);
    // The 30 here is the count of random records set by chooseRecord, matching randomDone below.
    const RecordSessionsResult want = playRecordSessions({request, 30}, read.spins);
    EXPECT_EQ(w->recordResult()->randomDone, 30u);
    EXPECT_FALSE(w->recordResult()->interrupted);

    const auto* table = part<QTableWidget>(w, "tblCifre");
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 15);
    EXPECT_EQ(table->horizontalHeaderItem(14)->text(), "Tra le casuali");
    std::uint64_t ruinedSomewhere = 0;
    QChart* risk = w->riskChart()->chart();
    QAreaSeries* band = nullptr;
    for (QAbstractSeries* s : risk->series())
        if (s->name() == QString::fromUtf8("casuali, 5°-95° percentile")) band = qobject_cast<QAreaSeries*>(s);
    ASSERT_NE(band, nullptr);
    QLineSeries* curve = seriesNamed(risk, "permanenza");
    ASSERT_NE(curve, nullptr);
    for (int row = 0; row < 3; ++row) {
        const RecordBankroll& b = want.bankrolls[static_cast<std::size_t>(row)];
        const BankrollSummary s = summarizeBankroll(b.play.totals, b.bankroll);
        // Asserting at least one session guards the per-cent division below against zero.
        ASSERT_GT(s.sessions, 0u) << b.bankroll;
        ruinedSomewhere += b.play.ruined();
        const auto cell = [&](int c) { return table->item(row, c)->text(); };
        EXPECT_EQ(cell(0), ui::countText(b.bankroll));
        EXPECT_EQ(cell(1), ui::percentText(s.outcomes[static_cast<std::size_t>(SessionOutcome::Rovinata)].share, 2));
        EXPECT_EQ(cell(3), ui::percentText(s.outcomes[static_cast<std::size_t>(SessionOutcome::Obiettivo)].share, 2));
        EXPECT_EQ(cell(12), ui::countText(static_cast<long long>(b.play.totals.sessions())));
        // Column 13 gives the unfinished session's spins followed by " boules", or "no" when every
        // session finished.
        EXPECT_EQ(cell(13), b.play.unfinished ? ui::countText(b.play.unfinished->spins) + " boules" : "no");
        EXPECT_EQ(cell(14), QString::fromStdString(recordRankWords(b.random)));
        EXPECT_EQ(w->recordResult()->bankrolls[static_cast<std::size_t>(row)].random.shares, b.random.shares);
        // The curve is ruined sessions over sessions, in per cent: 3 ruined out of 60 gives 5.
        EXPECT_DOUBLE_EQ(curve->at(row).y(),
                         100.0 * static_cast<double>(b.play.ruined()) / static_cast<double>(b.play.totals.sessions()));
        // The band's edges are the 5% and 95% quantiles of the shares from the random records.
        EXPECT_DOUBLE_EQ(band->lowerSeries()->at(row).y(), 100 * *randomShareQuantile(b.random, 0.05));
        EXPECT_DOUBLE_EQ(band->upperSeries()->at(row).y(), 100 * *randomShareQuantile(b.random, 0.95));
    }
    EXPECT_GT(ruinedSomewhere, 0u);  // the fixture reaches the ruins, not only shares of 0
    // Sessions on a record are not replayed by the generator.
    EXPECT_FALSE(part(w, "cmdPiuProfonda")->isEnabled());
    // Export stays available on a record, unlike cmdPiuProfonda.
    EXPECT_TRUE(part(w, "cmdEsporta")->isEnabled());
    // The PDF report names the record rather than a count of sessions.
    const ui::AnalysisReport report = w->report();
    // Returns the first value under that name, or an empty string when there is none; the
    // "Sessioni" check relies on that.
    const auto setting = [&](const QString& name) {
        for (const auto& [key, value] : report.settings)
            if (key == name) return value;
        return QString();
    };
    EXPECT_TRUE(setting("Permanenza registrata").contains("tavolo.txt"));
    // 3000 spins are shown as "3.000 boules".
    EXPECT_TRUE(setting("Permanenza registrata").endsWith("3.000 boules"));
    EXPECT_EQ(setting("Permanenze casuali"), "30");
    EXPECT_TRUE(setting("Sessioni").isEmpty());

    // Back to the generator: the ordinary table and no band of random records.
    part<QComboBox>(w, "cbOrigine")->setCurrentIndex(0);
    part<QSpinBox>(w, "txtSessioni")->setValue(50);
    run(w);
    // A generator run clears the record result, and the table drops back to 12 columns.
    EXPECT_EQ(w->recordResult(), nullptr);
    EXPECT_EQ(table->columnCount(), 12);
    EXPECT_NE(seriesNamed(w->riskChart()->chart(), "rovinate"), nullptr);
}

// Cancels during the random-records phase and reports a missing file as an error. Also checks that
// the record choice survives closing and reopening the window.
TEST(BankrollWindow, OnARecordAnnullaStopsTheRandomRecordsAndAMissingFileIsSaid)
{
    Harness h;
    const quintaro::testing::TempDir dir;
    ui::BankrollWindow* w = openSessions(h);
    // 100000 random records make the phase long enough for the cancel to land inside it.
    chooseRecord(w, writeRecord(dir, 3000), 100000);
    part<QLineEdit>(w, "txtCapitali")->setText("100:5000:100");
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    ASSERT_TRUE(w->running());
    // Waits for the progress label to name the random phase, so the cancel stops that phase and
    // not the record's own play.
    WAIT_UNTIL(part<QLabel>(w, "lblAvanzamento")->text().contains("permanenze casuali"), 20000);
    QTest::mouseClick(part(w, "cmdAnnulla"), Qt::LeftButton);
    WAIT_UNTIL(w->recordResult() != nullptr && !w->running(), 20000);
    EXPECT_TRUE(w->recordResult()->interrupted);
    EXPECT_LT(w->recordResult()->randomDone, 100000u);
    EXPECT_TRUE(part<QLabel>(w, "lblAvanzamento")->text().startsWith("Annullato: "));
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());

    const qsizetype before = h.script.texts(Kind::Error).size();
    part<QLineEdit>(w, "txtPermanenzaSessioni")->setText(QString::fromStdString((dir / "manca.txt").string()));
    QTest::mouseClick(part(w, "cmdAvvia"), Qt::LeftButton);
    // Waits for exactly one new error with the run over; reading the missing file is reported
    // rather than starting a run.
    WAIT_UNTIL(h.script.texts(Kind::Error).size() == before + 1 && !w->running(), 20000);
    EXPECT_TRUE(h.script.texts(Kind::Error).back().contains("manca.txt"))
        << h.script.texts(Kind::Error).back().toStdString();
    EXPECT_TRUE(part(w, "cmdAvvia")->isEnabled());

    // The record's choice comes back with the window.
    const QPointer<ui::BankrollWindow> closed = w;
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.isNull());
    w = openSessions(h);
    ASSERT_NE(w, nullptr);
    // The source index, the path, the random count and the fields' enabled state all come back.
    EXPECT_EQ(part<QComboBox>(w, "cbOrigine")->currentIndex(), 1);
    EXPECT_TRUE(part<QLineEdit>(w, "txtPermanenzaSessioni")->text().endsWith("manca.txt"));
    EXPECT_EQ(part<QSpinBox>(w, "txtCasualiSessioni")->value(), 100000);
    EXPECT_TRUE(part(w, "txtPermanenzaSessioni")->isEnabled());
    EXPECT_FALSE(part(w, "txtSessioni")->isEnabled());
}

TEST(BankrollWindow, F1OpensTheGuideAtItsSection)
{
    Harness h;
    ui::BankrollWindow* w = openSessions(h);
    w->activateWindow();
    // If the window is not active within a second it is made active directly, so F1 reaches it.
    if (!QTest::qWaitForWindowActive(w, 1000)) QApplication::setActiveWindow(w);
    QTest::keyClick(part(w, "txtSeme"), Qt::Key_F1);
    ui::GuideWindow* guide = nullptr;
    // Takes the last visible GuideWindow among the main window's children.
    for (ui::GuideWindow* g : h.window->findChildren<ui::GuideWindow*>()) {
        if (g->isVisible()) guide = g;
    }
    ASSERT_NE(guide, nullptr);
    // A scroll position above zero shows the guide opened at a section below its top.
    EXPECT_GT(guide->browser()->verticalScrollBar()->value(), 0);
    const QString text = guide->browser()->toPlainText();
    EXPECT_TRUE(text.contains("Sessioni e capitale"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("bastano per tutta la puntata di quel colpo")));
}

}  // namespace
}  // namespace quintaro::uitest
