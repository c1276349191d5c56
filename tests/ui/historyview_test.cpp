// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <random>
#include <vector>

#include "engine/history.h"
#include "harness.h"
#include "ui/historymodel.h"

namespace quintaro::uitest {
namespace {

// The rows the list shows, top to bottom, read off the view where they are drawn.
QStringList shownRows(QListView* list)
{
    QStringList rows;
    QWidget* area = list->viewport();
    for (int y = 2; y < area->height(); y += 22) {
        const QModelIndex index = list->indexAt(QPoint(4, y));
        if (!index.isValid()) break;
        EXPECT_TRUE(area->rect().intersects(list->visualRect(index)));
        rows << index.data().toString();
    }
    return rows;
}

// The entries the history holds from a row on, as many as the list shows.
QStringList entriesFrom(const SpinHistory& history, std::size_t first, qsizetype count)
{
    QStringList rows;
    for (std::size_t i = first; i < history.count() && rows.size() < count; ++i)
        rows << QString::fromStdString(history.entry(i));
    return rows;
}

void settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class HistoryViewTest : public ::testing::Test {
protected:
    HistoryViewTest() : list(h.child<QListView>("lstEstratti")), view(dynamic_cast<ui::HistoryView*>(list)) {}

    // Spins as the timer would bring them, the window catching up now and then.
    void play(int spins, unsigned seed)
    {
        std::mt19937 generator(seed);
        for (int i = 0; i < spins; ++i) {
            h.window->controller().processSpin(static_cast<int>(generator() % 37));
            if (i % 997 == 0) settle();
        }
        settle();
    }
    const SpinHistory& history() const { return h.window->controller().history(); }
    void scrollToEnd()
    {
        // As a user dragging the thumb down, again when the list has grown beneath it.
        for (int i = 0; i < 4; ++i) {
            list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            settle();
        }
    }
    void expectShownFrom(std::size_t first)
    {
        const QStringList shown = shownRows(list);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown, entriesFrom(history(), first, shown.size()));
    }
    // The rows shown at the bottom are the oldest, the very first spin last.
    void expectEndShown()
    {
        const QStringList shown = shownRows(list);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown,
                  entriesFrom(history(), history().count() - static_cast<std::size_t>(shown.size()), shown.size()));
    }

    Harness h;
    QListView* list;
    ui::HistoryView* view;
};

TEST_F(HistoryViewTest, IsTheListOfTheWindowWithItsRows)
{
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(list->geometry(), QRect(350, 57, 126, 553));
    h.clickPad({3, 0, 8});
    settle();
    EXPECT_EQ(shownRows(list), (QStringList{"               8", "        0", "3"}));
    EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).height(), 22);
}

TEST_F(HistoryViewTest, ShowsTopMiddleAndEndOfALongHistory)
{
    play(30'000, 7);
    const std::size_t count = history().count();
    ASSERT_EQ(count, 30'000u);
    // New spins come in without the list laying out every row again.
    const int laidOut = view->laidOutRows();
    play(40, 8);
    EXPECT_EQ(view->laidOutRows(), laidOut);
    EXPECT_LT(view->laidOutRows(), list->model()->rowCount());

    expectShownFrom(0);

    const QModelIndex middle = list->model()->index(static_cast<int>(history().count() / 2), 0);
    list->scrollTo(middle, QAbstractItemView::PositionAtTop);
    settle();
    expectShownFrom(history().count() / 2);

    scrollToEnd();
    expectEndShown();

    // The keyboard reaches the first spin too, from the top.
    list->scrollToTop();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    play(25, 9);
    QTest::keyClick(list, Qt::Key_End);
    settle();
    EXPECT_EQ(list->currentIndex().row(), list->model()->rowCount() - 1);
    EXPECT_EQ(list->currentIndex().data().toString(), QString::fromStdString(history().entry(history().count() - 1)));
    expectEndShown();
}

TEST_F(HistoryViewTest, ShowsTheHistoryAgainAfterUndoAndReset)
{
    play(5'000, 11);
    scrollToEnd();
    h.click("cmdAnnulla");
    settle();
    ASSERT_EQ(history().count(), 4'999u);
    EXPECT_EQ(list->model()->rowCount(), 4'999);
    scrollToEnd();
    expectEndShown();
    list->scrollToTop();
    settle();
    expectShownFrom(0);

    h.child<QAction>("Azzera1")->trigger();
    settle();
    EXPECT_TRUE(shownRows(list).isEmpty());
    // A short list shows each new spin at once, the oldest at the bottom.
    for (int n : {12, 0, 13}) {
        h.window->controller().processSpin(n);
        settle();
    }
    EXPECT_EQ(shownRows(list), (QStringList{"               13", "        0", "12"}));
    play(40, 12);
    expectShownFrom(0);
    // and once it is longer than the view, fills the view.
    EXPECT_GE(shownRows(list).size(), list->viewport()->height() / 22);
}

}  // namespace
}  // namespace quintaro::uitest
