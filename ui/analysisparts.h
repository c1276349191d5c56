// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the analysis windows share: their number boxes and buttons, and the worker thread that runs their work.
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <thread>

#include "analysis/simulation.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quintaro::ui {

QSpinBox* numberBox(QWidget* parent, const char* name, int minimum, int maximum, int value);

// A button in a layout that Enter in a field does not press.
QPushButton* button(QWidget* parent, const char* name, const QString& text);

// The fields of a game's settings, which each window builds and lays out in its own order.
struct SettingsFields {
    QSpinBox* spinLimit = nullptr;
    QSpinBox* stopWin = nullptr;
    QSpinBox* stopLoss = nullptr;
    QSpinBox* stakeCap = nullptr;
    QComboBox* risk = nullptr;

    // The risk chooser, "Alto" then "Basso".
    static QComboBox* riskChooser(QWidget* parent);
    // Values outside the fields' ranges are brought into them.
    void show(const analysis::GameSettings& settings) const;
    analysis::GameSettings read() const;
};

// One piece of work at a time on a worker thread. Its progress, its result and its
// failure come back through the receiver's event loop; those of a run given up are
// dropped, and a receiver destroyed meanwhile drops them all.
class BackgroundRun {
public:
    explicit BackgroundRun(QObject* receiver) : receiver_(receiver) {}
    ~BackgroundRun() { abandon(); }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool running() const { return worker_.joinable(); }

    // work(stop, progress) returns a std::shared_ptr of its result; onDone takes it.
    template <class Work, class OnProgress, class OnDone, class OnFailed>
    void start(Work work, OnProgress onProgress, OnDone onDone, OnFailed onFailed)
    {
        const std::uint64_t run = ++run_;
        worker_ = std::jthread([this, run, work, onProgress, onDone, onFailed](std::stop_token stop) {
            const auto post = [this, run](auto call) {
                QMetaObject::invokeMethod(receiver_, [this, run, call] {
                    if (run == run_) call();
                }, Qt::QueuedConnection);
            };
            try {
                auto result = work(stop, [post, onProgress](const analysis::Progress& p) {
                    post([onProgress, p] { onProgress(p); });
                });
                post([onDone, result] { onDone(result); });
            } catch (const std::exception& e) {
                const QString message = QString::fromStdString(e.what());
                post([onFailed, message] { onFailed(message); });
            }
        });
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
