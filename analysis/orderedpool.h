// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ordered pool: items worked on several threads, their results handed over one by one in the order of the items.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quintaro {

// Runs work(i) for i from 0 to count on threads threads, the calling one
// among them, and hands each result to deliver in the order of i, on the
// calling thread. deliver returns false to end the run; a result whose
// failed() is true ends it after it, so no later item is started.
// Results wait for their turn in a window of a few items, which bounds memory.
template <class Result, class Work, class Deliver>
void runInOrder(std::size_t count, unsigned threads, const Work& work, const Deliver& deliver)
{
    const std::size_t window = 2 * std::size_t{threads};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Result> ready;
    std::size_t claimed = 0;    // items started
    std::size_t delivered = 0;  // items handed to deliver
    std::size_t end = count;    // no item from here on is started
    bool over = false;
    std::exception_ptr failure;  // thrown on a helper (the system short of memory): ends the run

    // Under the lock: the next item to start, or count when none may start now.
    const auto claim = [&] {
        if (over || claimed >= end || claimed >= delivered + window) return count;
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
                changed.wait(lock, [&] { return (i = claim()) != count || over || claimed >= end; });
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
    try {
        for (unsigned t = 1; t < threads && t < count; ++t) {
            try {
                helpers.emplace_back(worker);
            } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
                break;  // no thread to be had: the ones started, this one among them, share the work
            }
        }
        std::unique_lock lock(mutex);
        for (std::size_t next = 0; next < count; ++next) {
            // Waiting for the next result, this thread plays an item of its own.
            while (!ready.contains(next)) {
                if (failure) std::rethrow_exception(failure);
                if (const std::size_t i = claim(); i != count) {
                    lock.unlock();
                    Result result = work(i);
                    lock.lock();
                    finish(i, std::move(result));
                    changed.notify_all();
                } else {
                    changed.wait(lock);
                }
            }
            Result result = std::move(ready.at(next));
            ready.erase(next);
            delivered = next + 1;
            changed.notify_all();
            lock.unlock();
            const bool more = deliver(next, result) && !result.failed();
            lock.lock();
            if (!more) break;
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
    stopHelpers();
}

}  // namespace quintaro
