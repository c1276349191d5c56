// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis windows' worker: what a run posts reaches the event thread, in order, unless
// a newer run or the window's end came first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ui/worker.h"

namespace {

using quintaro::ui::Worker;

// Lets queued calls run until done() holds or two seconds pass.
void processUntil(const std::function<bool()>& done)
{
    // Two seconds bound every wait, so a post that never arrives fails a check instead of hanging
    // the test.
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(WorkerTest, PostsComeBackOnTheEventThreadInOrder)
{
    QObject receiver;
    Worker worker(&receiver);
    QStringList seen;
    bool onEventThread = true;
    worker.run(
        [&seen, &onEventThread](std::stop_token, const Worker::Post& post) {
            for (const char* word : {"uno", "due", "tre"})
                post([&seen, &onEventThread, word] {
                    // Stays true only if every posted call ran on the application's own thread.
                    onEventThread = onEventThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                    seen << QString::fromLatin1(word);
                });
        },
        [](const QString&) {});
    processUntil([&] { return seen.size() == 3; });
    EXPECT_EQ(seen, (QStringList{QStringLiteral("uno"), QStringLiteral("due"), QStringLiteral("tre")}));
    EXPECT_TRUE(onEventThread);
    EXPECT_TRUE(worker.running()) << "the thread is joined only when its end is taken";
    // finish joins the finished thread, after which running turns false.
    worker.finish();
    EXPECT_FALSE(worker.running());
}

TEST(WorkerTest, ANewerRunDropsWhatTheOlderOneStillPosts)
{
    QObject receiver;
    Worker worker(&receiver);
    QStringList seen;
    // The first run is stopped by the second's start and posts only then.
    worker.run(
        [&seen](std::stop_token stop, const Worker::Post& post) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            post([&seen] { seen << QStringLiteral("vecchia"); });
        },
        [](const QString&) {});
    worker.run(
        [&seen](std::stop_token, const Worker::Post& post) { post([&seen] { seen << QStringLiteral("nuova"); }); },
        [](const QString&) {});
    processUntil([&] { return seen.contains(QStringLiteral("nuova")); });
    // One more pass lets anything still queued from the older run arrive, so its absence is
    // checked after it had its chance.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList{QStringLiteral("nuova")});
    worker.finish();
}

TEST(WorkerTest, AbandonDropsWhatIsStillQueued)
{
    QObject receiver;
    Worker worker(&receiver);
    bool shown = false;
    worker.run([&shown](std::stop_token, const Worker::Post& post) { post([&shown] { shown = true; }); },
               [](const QString&) {});
    // abandon comes before any event processing, while the post is still queued, and the later
    // pass must not deliver it.
    worker.abandon();
    EXPECT_FALSE(worker.running());
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST(WorkerTest, CancelStopsTheWorkWhichStillReportsWhatItFinished)
{
    QObject receiver;
    Worker worker(&receiver);
    std::shared_ptr<int> result;
    double lastFraction = -1;
    worker.start(
        [](std::stop_token stop, const quintaro::analysis::ProgressCallback& progress) {
            int steps = 0;
            while (!stop.stop_requested()) {
                ++steps;
                // Progress is reported once, on the first step, so the fraction seen must be 0.25.
                if (steps == 1) progress({1, 0.25});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return std::make_shared<int>(steps);
        },
        [&lastFraction](const quintaro::analysis::Progress& p) { lastFraction = p.fraction; },
        [&result](const std::shared_ptr<int>& done) { result = done; }, [](const QString&) {});
    processUntil([&] { return lastFraction >= 0; });
    EXPECT_DOUBLE_EQ(lastFraction, 0.25);
    // The work leaves its loop at the stop request and still returns its step count, which reaches
    // the result callback.
    worker.cancel();
    processUntil([&] { return result != nullptr; });
    ASSERT_NE(result, nullptr);
    EXPECT_GE(*result, 1);
    worker.finish();
}

TEST(WorkerTest, WhatTheWorkThrowsComesBackAsItsMessage)
{
    QObject receiver;
    Worker worker(&receiver);
    QString message;
    bool done = false;
    worker.start(
        [](std::stop_token, const quintaro::analysis::ProgressCallback&) -> std::shared_ptr<int> {
            throw std::runtime_error("permanenza.txt, riga 3: 37 non è un numero della roulette");
        },
        [](const quintaro::analysis::Progress&) {}, [&done](const std::shared_ptr<int>&) { done = true; },
        [&message](const QString& m) { message = m; });
    processUntil([&] { return !message.isEmpty(); });
    EXPECT_EQ(message, QStringLiteral("permanenza.txt, riga 3: 37 non è un numero della roulette"));
    // A thrown exception goes only to the message callback and never to the result one.
    EXPECT_FALSE(done);
    worker.finish();
}

}  // namespace
