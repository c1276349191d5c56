// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program remembers of its own windows between runs, and windows that fit the screen.
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

class QSettings;
class QVBoxLayout;
class QWidget;

namespace quintaro::ui {

// The room a window's frame takes at least, where the system has not told yet:
// a common title bar and border.
inline constexpr QMargins kLeastFrame(8, 31, 8, 8);

// The size for a window that wants `wanted` on a screen whose free room is
// `available`, its frame taking `frame` around it.
QSize fittedSize(QSize wanted, QRect available, QMargins frame);

// Where a window whose frame is `outer` goes beside the owner's frame, inside
// `room`: to its right, else to its left, else on the side with more room,
// never past the screen's edge.
QPoint besideOwner(const QRect& owner, QSize outer, const QRect& room);
// Moves a window beside the window it was opened from, which it would hide otherwise.
void placeBesideOwner(QWidget* window);

// The window's content in a scroll area that fills it: what cannot shrink
// scrolls. The layout returned is the content's.
QVBoxLayout* scrollingContent(QWidget* window);

// The places and sizes of the windows, the last folder of each file dialog and
// the inputs of the analysis windows, in a file of the program's own (never the
// settings file). The main window holds the one in use; the windows reach it
// through the static calls, which do nothing (and remember nothing) without it.
class WindowMemory : public QObject {
    Q_OBJECT

public:
    explicit WindowMemory(const QString& file);
    ~WindowMemory() override;  // keeps what the windows still open show
    WindowMemory(const WindowMemory&) = delete;
    WindowMemory& operator=(const WindowMemory&) = delete;

    // The memory's file, beside the settings file.
    static QString fileBeside(const std::filesystem::path& settingsFile);

    // Gives the window its last place and size, or wanted fitted to its screen
    // and in the middle of it, and keeps them whenever it is hidden or closed.
    // True when they were the last ones: a caller may place a new window otherwise.
    static bool keepGeometry(QWidget* window, const QString& key, QSize wanted);
    // Gives the fields (spin boxes, line edits, combo boxes, checkable buttons)
    // their last values, and keeps them with the window's geometry.
    static void keepInputs(QWidget* window, const QString& key, const QList<QWidget*>& fields);
    // The folder the dialog of key last chose a file in; fallback when none.
    static QString lastFolder(const QString& dialogKey, const QString& fallback = QString());
    // Keeps the folder of the file chosen in the dialog of key.
    static void rememberFolder(const QString& dialogKey, const QString& chosenFile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Kept {
        QPointer<QWidget> window;
        QString key;
        QString inputsKey;
        QList<QPointer<QWidget>> inputs;
    };
    Kept* kept(QWidget* window);
    void save(const Kept& kept);

    std::unique_ptr<QSettings> settings_;
    std::vector<Kept> kept_;
};

}  // namespace quintaro::ui
