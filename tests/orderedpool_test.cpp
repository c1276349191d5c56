// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <stop_token>
#include <thread>
#include <vector>

#include "analysis/backtest.h"
#include "analysis/orderedpool.h"

using namespace quintaro;

namespace {

// The simulation's way of running the pool: helpers only, a stop, and ticks on the caller while it waits.
TEST(OrderedPoolTest, AStopEndsTheRunWithTheItemsStartedAndTicksGoOnWhileWaiting)
{
    struct Item {
        std::size_t i;
        std::thread::id by;
        bool failed() const { return false; }
    };
    const std::thread::id caller = std::this_thread::get_id();
    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        std::stop_source stop;
        std::atomic<std::size_t> started{0};
        std::vector<std::size_t> delivered;
        bool byCaller = false;
        int ticks = 0;
        const auto work = [&](std::size_t i) {
            ++started;
            if (i == 20) stop.request_stop();
            // Slow enough that the caller waits longer than a progress period for the first item.
            std::this_thread::sleep_for(i == 0 ? 3 * kProgressPeriod : std::chrono::milliseconds(1));
            return Item{i, std::this_thread::get_id()};
        };
        const auto deliver = [&](std::size_t i, const Item& item) {
            delivered.push_back(i);
            byCaller = byCaller || item.by == caller;
            return true;
        };
        PoolOptions options;
        options.callerWorks = false;
        options.ahead = 64;
        options.stop = stop.get_token();
        options.tick = [&] { ++ticks; };
        runInOrder<Item>(1000, threads, work, deliver, options);
        EXPECT_FALSE(byCaller);
        // Every item started is handed over, in order, and none after a stop starts beyond those running.
        ASSERT_EQ(delivered.size(), started.load());
        for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
        EXPECT_GE(delivered.size(), 21u);
        EXPECT_LE(delivered.size(), options.ahead);  // claims never run further ahead
        EXPECT_GE(ticks, 2);                         // while waiting for item 0, and after the deliveries
    }
}

// One clamp for every run: 0 takes the cores, more than the limit are taken as the limit.
TEST(OrderedPoolTest, OneClampForEveryRun)
{
    EXPECT_EQ(runThreads(1), 1u);
    EXPECT_EQ(runThreads(kMaxThreads), kMaxThreads);
    EXPECT_EQ(runThreads(kMaxThreads + 1), kMaxThreads);
    EXPECT_EQ(runThreads(std::numeric_limits<unsigned>::max()), kMaxThreads);
    EXPECT_GE(runThreads(0), 1u);
    EXPECT_EQ(backtestThreads(1000), kMaxThreads);
}

}  // namespace
