// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one worker thread of an analysis window: it starts a piece of work, cancels it, brings
// what it reports back to the event thread and is joined before the window goes.
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "analysis/simulation.h"

namespace quintaro::ui {

// One piece of work at a time. What it posts runs on the receiver's event loop; what a run
// given up posts is dropped, and a receiver destroyed meanwhile drops it all.
class Worker {
public:
    // Hands a call to the event thread, from the worker.
    using Post = std::function<void(std::function<void()>)>;

    explicit Worker(QObject* receiver) : receiver_(receiver) {}
    ~Worker() { abandon(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // A piece of work is going, or its end has not been taken yet.
    bool running() const { return worker_.joinable(); }

    // work(stop, post) posts what it has to show; what it throws comes back as onFailed(message).
    template <class Work, class OnFailed>
    void run(Work work, OnFailed onFailed)
    {
        const std::uint64_t run = ++run_;
        worker_ =
            std::jthread([this, run, work = std::move(work), onFailed = std::move(onFailed)](std::stop_token stop) {
                const Post post = [this, run](std::function<void()> call) {
                    QMetaObject::invokeMethod(
                        receiver_,
                        [this, run, call = std::move(call)] {
                            if (run == run_) call();
                        },
                        Qt::QueuedConnection);
                };
                try {
                    work(stop, post);
                } catch (const std::exception& e) {
                    const QString message = QString::fromStdString(e.what());
                    post([onFailed, message] { onFailed(message); });
                }
            });
    }

    // work(stop, progress) returns a std::shared_ptr of its result; onDone takes it.
    template <class Work, class OnProgress, class OnDone, class OnFailed>
    void start(Work work, OnProgress onProgress, OnDone onDone, OnFailed onFailed)
    {
        run(
            [work = std::move(work), onProgress = std::move(onProgress), onDone = std::move(onDone)](
                std::stop_token stop, const Post& post) {
                auto result = work(std::move(stop), [post, onProgress](const analysis::Progress& p) {
                    post([onProgress, p] { onProgress(p); });
                });
                post([onDone, result] { onDone(result); });
            },
            std::move(onFailed));
    }

    // The work stops within milliseconds and still reports what it finished.
    void cancel()
    {
        if (running()) worker_.request_stop();
    }
    // Waits for a worker whose end has come back.
    void finish()
    {
        if (worker_.joinable()) worker_.join();
    }
    // Stops the work and drops all it would still report.
    void abandon()
    {
        ++run_;
        if (!worker_.joinable()) return;
        worker_.request_stop();
        worker_.join();
    }

private:
    QObject* receiver_;
    std::jthread worker_;
    std::uint64_t run_ = 0;  // read and written on the event thread only
};

}  // namespace quintaro::ui
