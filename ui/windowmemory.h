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

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

// Where the top left corner of a frame of size outer goes inside room: at
// `wanted` when the frame fits there, else moved in, its top and left edges
// (the title bar) kept inside before the others.
QPoint insideRoom(QPoint wanted, QSize outer, const QRect& room);
// A frame of size outer in the middle of room, its top left corner inside it.
QPoint centredIn(QSize outer, const QRect& room);

// The window's own rectangle (inside its frame) for a window of `size` whose
// frame, `frame` thick, is to start at `at`: when the frame there overlaps one
// of `rooms` (the screens' free room), on the one it overlaps most, else in the
// middle of `home`; fitted to that room unless keepSize, and inside it.
QRect framePlace(std::optional<QPoint> at, QSize size, QMargins frame, const QList<QRect>& rooms, const QRect& home,
                 bool keepSize = false);

// A window's place as saveGeometry() kept it.
struct RememberedPlace {
    QPoint frameTopLeft;
    QSize size;                     // inside the frame, not maximised
    std::optional<QMargins> frame;  // as thick as it was, when that was sane
    bool maximized = false;
};
// Nothing for bytes cut short, of another kind, or a size that is not positive.
std::optional<RememberedPlace> readPlace(const QByteArray& saved);

// Puts the window's frame, title bar included, at frameTopLeft (in the middle of
// its screen when none) inside the free room of the screens, its size fitted to
// it unless keepSize; and once more when the system tells how thick the frame
// really is. frameHint: how thick the frame is thought to be, until then.
void placeFrame(QWidget* window, std::optional<QPoint> frameTopLeft, bool keepSize = false,
                std::optional<QMargins> frameHint = {});
// Moves a window beside the window it was opened from, which it would hide otherwise.
void placeBesideOwner(QWidget* window);

// The window's content in a scroll area that fills it: what cannot shrink
// scrolls. The layout returned is the content's.
QVBoxLayout* scrollingContent(QWidget* window);

// The places and sizes of the windows, the last folder of each file dialog and
// the inputs of the analysis windows, in a file of the program's own (never the
// settings file). The main window holds the one in use; the windows reach it
// through the static calls, which do nothing (and remember nothing) without it.
// A file that is not a regular one (a device, a pipe, a folder, a link to one)
// is neither read nor written; one larger than kMaxFileBytes is not read, and
// written anew.
class WindowMemory : public QObject {
    Q_OBJECT

public:
    static constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

    explicit WindowMemory(const QString& file);
    ~WindowMemory() override;  // keeps what the windows still open show
    WindowMemory(const WindowMemory&) = delete;
    WindowMemory& operator=(const WindowMemory&) = delete;

    // The memory's file, beside the settings file.
    static QString fileBeside(const std::filesystem::path& settingsFile);

    // Gives the window its last place and size while its frame still lies on a
    // screen, else wanted fitted to the screen, beside the window it was opened
    // from (in the middle of the screen without one), and keeps them whenever it
    // is hidden or closed. True when they were the last ones.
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

    static QSettings* store();

    std::unique_ptr<QSettings> settings_;  // none for a file that is not a regular one
    std::vector<Kept> kept_;
};

}  // namespace quintaro::ui
