// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ordered pool: items worked on several threads, their results handed over one by one in the order of the items.
// Every run on worker threads (simulation, comparison, bankroll, back-test, permanence) goes through it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quintaro {

// More threads than this gain nothing on any machine the program runs on, and
// each costs a stack: a larger count asked for is taken as this one.
inline constexpr unsigned kMaxThreads = 256;

// A long loop looks at its stop every so many spins: seldom enough to cost nothing, often enough
// to stop within milliseconds.
inline constexpr std::int64_t kSpinsBetweenChecks = std::int64_t{1} << 16;
// How often the progress is reported, at most.
inline constexpr auto kProgressPeriod = std::chrono::milliseconds(50);
// How often a run's live totals are handed over, at most: summing them up costs more than a progress.
inline constexpr auto kLivePeriod = std::chrono::milliseconds(500);

// Buffers that a run's items fill and hand back once their results are taken, so that a run
// allocates a few of them and not one an item: a buffer allocated on a worker and freed on the
// calling thread makes the allocator hand its pages back to the system and fault them in again,
// which stalls every thread of the process.
template <class T>
class Recycled {
public:
    // A buffer of size elements, their values unspecified.
    std::vector<T> take(std::size_t size)
    {
        std::vector<T> buffer;
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
            }
        }
        buffer.resize(size);
        return buffer;
    }
    void giveBack(std::vector<T>&& buffer) noexcept
    {
        try {
            const std::lock_guard lock(mutex_);
            free_.push_back(std::move(buffer));
        } catch (...) {  // no room to keep it: it is freed
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<T>> free_;
};

// The threads for a run: asked, or one per core for 0; never more than kMaxThreads.
inline unsigned runThreads(unsigned asked)
{
    const unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads, kMaxThreads);
}

// What a run may add to the plain pool.
struct PoolOptions {
    // false: the calling thread only hands results over (and ticks), threads helpers do the work.
    bool callerWorks = true;
    // Items started ahead of the first one not handed over; 0 takes twice the threads.
    std::size_t ahead = 0;
    // After a stop no item starts; the run ends with the results of the items started.
    std::optional<std::stop_token> stop;
    // Called on the calling thread after each result handed over and, while it waits,
    // every kProgressPeriod: for progress and live figures between results.
    std::function<void()> tick;
};

// Runs work(i) for i from 0 to count on threads threads (the calling one among them unless
// options say otherwise), and hands each result to deliver in the order of i, on the
// calling thread. deliver returns false to end the run; a result whose failed() is true
// ends it after it, so no later item is started.
// Results wait for their turn in a window of a few items, which bounds memory.
// Whole on purpose: every lambda below shares the one mutex and its state, and the locking reads
// only with all of them in view.
template <class Result, class Work, class Deliver>
void runInOrder(std::size_t count, unsigned threads, const Work& work, const Deliver& deliver,
                const PoolOptions& options = {})
{
    const std::size_t window = options.ahead != 0 ? options.ahead : 2 * std::size_t{threads};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Result> ready;
    std::size_t claimed = 0;    // items started
    std::size_t delivered = 0;  // items handed to deliver
    std::size_t end = count;    // no item from here on is started
    bool over = false;
    std::exception_ptr failure;  // thrown on a helper (the system short of memory): ends the run
    const auto stopped = [&] { return options.stop && options.stop->stop_requested(); };
    // Wakes the threads waiting for a turn; declared after the mutex, which it takes.
    std::optional<std::stop_callback<std::function<void()>>> wake;
    if (options.stop) {
        wake.emplace(*options.stop, std::function<void()>([&] {
            {
                const std::lock_guard lock(mutex);
            }
            changed.notify_all();
        }));
    }

    // Under the lock: the next item to start, or count when none may start now.
    const auto claim = [&] {
        if (over || claimed >= end || claimed >= delivered + window || stopped()) return count;
        return claimed++;
    };
    const auto finish = [&](std::size_t i, Result&& result) {
        if (result.failed()) end = std::min(end, i + 1);
        ready.emplace(i, std::move(result));
    };
    const auto worker = [&] {
        std::unique_lock lock(mutex);
        try {
            while (true) {
                std::size_t i;
                changed.wait(lock, [&] { return (i = claim()) != count || over || claimed >= end || stopped(); });
                if (i == count) return;
                lock.unlock();
                Result result = work(i);
                lock.lock();
                finish(i, std::move(result));
                changed.notify_all();
            }
        } catch (...) {
            // An exception must not leave a thread: the calling one throws it.
            if (!lock.owns_lock()) lock.lock();
            if (!failure) failure = std::current_exception();
            over = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    const auto stopHelpers = [&] {
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        changed.notify_all();
        for (std::thread& t : helpers) t.join();
    };
    const auto tick = [&](std::unique_lock<std::mutex>& lock) {
        if (!options.tick) return;
        lock.unlock();
        options.tick();
        lock.lock();
    };
    try {
        const unsigned first = options.callerWorks ? 1 : 0;
        for (unsigned t = first; t < threads && t < count; ++t) {
            try {
                helpers.emplace_back(worker);
            } catch (const std::exception& e) {  // std::system_error, or std::bad_alloc for its state
                if (helpers.empty() && !options.callerWorks)
                    throw std::runtime_error(std::string("Impossibile avviare i thread di calcolo: ") + e.what());
                break;  // no thread to be had: the ones started share the work
            }
        }
        std::unique_lock lock(mutex);
        for (std::size_t next = 0; next < count; ++next) {
            // After a stop, an item never started has no result to wait for.
            const auto nothingToCome = [&] { return next >= claimed && (stopped() || over); };
            while (!ready.contains(next)) {
                if (failure) std::rethrow_exception(failure);
                if (nothingToCome()) break;
                if (std::size_t i; options.callerWorks && (i = claim()) != count) {
                    // Waiting for the next result, this thread plays an item of its own.
                    lock.unlock();
                    Result result = work(i);
                    lock.lock();
                    finish(i, std::move(result));
                    changed.notify_all();
                } else if (options.tick) {
                    const bool woken = changed.wait_for(
                        lock, kProgressPeriod, [&] { return ready.contains(next) || failure || nothingToCome(); });
                    if (!woken) tick(lock);
                } else {
                    changed.wait(lock);
                }
            }
            if (failure) std::rethrow_exception(failure);
            if (!ready.contains(next)) break;
            Result result = std::move(ready.at(next));
            ready.erase(next);
            delivered = next + 1;
            changed.notify_all();
            lock.unlock();
            const bool more = deliver(next, result) && !result.failed();
            lock.lock();
            if (!more) break;
            tick(lock);
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
    stopHelpers();
}

}  // namespace quintaro
