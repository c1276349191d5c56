// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowmemory.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "paths.h"

namespace quintaro::ui {

namespace {

// The WindowMemory made last. The static calls reach the settings through it, and only that same
// object's destructor clears it.
WindowMemory* active = nullptr;

// Each field is stored under key/objectName, so two fields of one window with the same object name
// share one value.
QString fieldKey(const QString& key, const QWidget* field) { return key + QStringLiteral("/") + field->objectName(); }

// A remembered window larger than this on a side is taken as this large, to be fitted to the screen.
constexpr int kLargestSide = 1 << 20;
// A frame thicker than this on a side was not a window's frame.
constexpr qint64 kThickestFrame = 200;

// The frame's margins as the system tells them; none while it has not (or draws no frame).
QMargins knownFrame(const QWidget* window)
{
    // Both rectangles are in screen coordinates, so each margin is a difference of edges: a frame
    // at (100,70)-(917,700) around (108,101)-(909,692) gives 8,31,8,8. Without a frame they
    // coincide and give all zeros.
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

const QWidget* ownerOf(const QWidget* window)
{
    // The top-level window of the parent, not the parent itself, so a dialog opened from a nested
    // widget is placed by its whole window.
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

QMargins estimatedFrame(const QWidget* window, const std::optional<QMargins>& hint)
{
    // Tried in order: the frame the window reports, then the caller's hint, then the frame its
    // shown owner reports, and last kLeastFrame.
    if (const QMargins known = knownFrame(window); !known.isNull()) return known;
    if (hint) return *hint;
    if (const QWidget* owner = ownerOf(window); owner && owner->isVisible()) {
        if (const QMargins known = knownFrame(owner); !known.isNull()) return known;
    }
    return kLeastFrame;
}

// Room for a common frame at least, so that a new window takes the same size whatever frame
// the system draws, and before it tells.
QMargins atLeastCommon(QMargins frame)
{
    // Each side is raised separately: a frame of 0,20,0,0 becomes 8,31,8,8, while one of
    // 10,40,10,10 stays as it is.
    return {std::max(frame.left(), kLeastFrame.left()), std::max(frame.top(), kLeastFrame.top()),
            std::max(frame.right(), kLeastFrame.right()), std::max(frame.bottom(), kLeastFrame.bottom())};
}

QList<QRect> screenRooms()
{
    QList<QRect> rooms;
    // availableGeometry leaves out task bars and docks, so windows are kept off them.
    for (const QScreen* screen : QGuiApplication::screens()) rooms << screen->availableGeometry();
    return rooms;
}

QRect homeRoom(const QWidget* window, QSize outer)
{
    const QWidget* owner = ownerOf(window);
    // The owner's screen is preferred, so a dialog opens on the screen of the window it came from.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all the room is exactly the frame's outer size at the origin, so fitting
    // then leaves the size as it is.
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), outer);
}

// The room that most of a frame at `at` of size outer lies on, if any: counted in 64 bits,
// for a place and size read from a file may be anything.
std::optional<QRect> roomUnder(QPoint at, QSize outer, const QList<QRect>& rooms)
{
    std::optional<QRect> best;
    qint64 most = 0;
    // Right and bottom are one past the frame's last column and row.
    const qint64 left = at.x(), top = at.y(), right = left + outer.width(), bottom = top + outer.height();
    for (const QRect& room : rooms) {
        const qint64 wide = std::min<qint64>(right, qint64{room.x()} + room.width()) - std::max<qint64>(left, room.x());
        const qint64 high =
            std::min<qint64>(bottom, qint64{room.y()} + room.height()) - std::max<qint64>(top, room.y());
        // A 1000x800 frame at (1800,100) on screens spanning x 0..1919 and 1920..3839 overlaps 120
        // columns of the first and 880 of the second, so the second wins. On a tie the earlier
        // room stays, and a frame that only touches a room gets nothing.
        if (wide > 0 && high > 0 && wide * high > most) {
            most = wide * high;
            best = room;
        }
    }
    return best;
}

// Places the window once more when the system has told how thick its frame really is, unless
// it was moved or resized meanwhile: the first place was worked out with a frame guessed.
class FrameWatch : public QObject {
public:
    static void watch(QWidget* window, std::optional<QPoint> at, bool keepSize)
    {
        // At most one watch per window: it is found again by its object name among the window's
        // direct children, and a later placement only resets it.
        auto* watch = static_cast<FrameWatch*>(window->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
        if (!watch) watch = new FrameWatch(window);
        watch->at_ = at;
        watch->keepSize_ = keepSize;
        // The geometry just set is remembered, so a move or resize before the frame is known
        // cancels the second placement.
        watch->placed_ = window->geometry();
        watch->done_ = false;
        // A hidden window starts polling at its next Show event instead.
        if (window->isVisible()) watch->begin();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // done_ stops a later hide and show from placing the window again once the frame has been
        // acted on.
        if (watched == window_ && event->type() == QEvent::Show && !done_) begin();
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kPolls = 150;  // every 20 ms: three seconds
    static inline const QString kName = QStringLiteral("quintaroFrameWatch");

    // Parented to the window, so it is deleted with it, and its member timer with it.
    explicit FrameWatch(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(kName);
        window->installEventFilter(this);
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &FrameWatch::poll);
    }

    void begin()
    {
        polls_ = 0;
        timer_.start();
    }

    void poll()
    {
        const QMargins frame = knownFrame(window_);
        // No margins yet: polling goes on for up to kPolls ticks, then stops and leaves the first
        // placement as it is.
        if (frame.isNull()) {
            if (++polls_ >= kPolls) timer_.stop();
            return;
        }
        timer_.stop();
        done_ = true;
        // The watch is done even when the window was moved, resized, maximised or made full screen
        // meanwhile; such a window is left where it is.
        if (window_->geometry() != placed_ || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        // The same steps as placeFrame, now with the frame the system reports instead of an
        // estimate.
        const QRect home = homeRoom(window_, window_->size().grownBy(frame));
        QList<QRect> rooms = screenRooms();
        if (rooms.isEmpty()) rooms << home;
        window_->setGeometry(framePlace(at_, window_->size(), frame, rooms, home, keepSize_));
    }

    QWidget* window_;
    QTimer timer_;
    std::optional<QPoint> at_;
    bool keepSize_ = false;
    QRect placed_;
    int polls_ = 0;
    bool done_ = false;
};

// Coordinates are inclusive, as in QRect, so width is right - left + 1: left 100 and right 899
// give 800. The sums are worked in 64 bits, so extreme values read from a file cannot overflow.
struct SavedRect {
    qint32 left = 0, top = 0, right = 0, bottom = 0;
    qint64 width() const { return qint64{right} - left + 1; }
    qint64 height() const { return qint64{bottom} - top + 1; }
};

// Four 32-bit integers in the order left, top, right, bottom.
QDataStream& operator>>(QDataStream& in, SavedRect& r) { return in >> r.left >> r.top >> r.right >> r.bottom; }

void sayOnce(const QString& text)
{
    // Converted to the local 8-bit encoding and flushed at once, so the message is written out
    // immediately.
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// The text a remembered value was written as: a line that holds a comma comes back as a list.
QString textOf(const QVariant& value)
{
    // Joining the list {"3","5"} with "," gives back the text "3,5".
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

}  // namespace

QSize fittedSize(QSize wanted, QRect available, QMargins frame)
{
    // Room for the window's own rectangle once the frame is taken off: a 1920x1040 room with
    // 8,31,8,8 leaves 1904x1001, so a wanted 2000x900 becomes 1904x900. The result is never below
    // 1x1, even in a room smaller than the frame.
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

QPoint besideOwner(const QRect& owner, QSize outer, const QRect& room)
{
    // right is the first column past the owner; left puts the window's right edge against the
    // owner's left edge.
    const int right = owner.right() + 1, left = owner.left() - outer.width();
    int x = right;
    // When the left side does not fit either, the side with more free columns wins. For an owner
    // spanning 300..1500 in a room 0..1919, that is 300 on the left against 419 on the right, so
    // right, and insideRoom then pulls the frame back in.
    if (right + outer.width() > room.right() + 1) {
        // The side with more room; past the screen's edge on neither.
        x = left >= room.left() || owner.left() - room.left() > room.right() - owner.right() ? left : right;
    }
    // The frame's top is aligned with the owner's frame top before the whole frame is moved inside
    // the room.
    return insideRoom({x, owner.top()}, outer, room);
}

QPoint insideRoom(QPoint wanted, QSize outer, const QRect& room)
{
    // Worked in 64 bits. The upper bound is applied first and the room's start last, so a frame
    // larger than the room is pinned at the start: room x 0 width 1000, frame 1200 wide at 50
    // gives min(50,-200) = -200, then max(0,-200) = 0.
    const auto along = [](qint64 at, qint64 length, qint64 from, qint64 size) {
        return static_cast<int>(std::max(from, std::min(at, from + size - length)));
    };
    return {along(wanted.x(), outer.width(), room.x(), room.width()),
            along(wanted.y(), outer.height(), room.y(), room.height())};
}

QPoint centredIn(QSize outer, const QRect& room)
{
    // A frame larger than the room gets offset 0, not a negative one: 1000 wide in a room 800 wide
    // starts at room.x().
    return {room.x() + std::max(0, (room.width() - outer.width()) / 2),
            room.y() + std::max(0, (room.height() - outer.height()) / 2)};
}

QRect framePlace(std::optional<QPoint> at, QSize size, QMargins frame, const QList<QRect>& rooms, const QRect& home,
                 bool keepSize)
{
    // A given corner is used only when its frame overlaps some screen; then it is kept but moved
    // inside that screen, else the window is centred on home.
    const std::optional<QRect> under = at ? roomUnder(*at, size.grownBy(frame), rooms) : std::nullopt;
    const QRect room = under.value_or(home);
    // The size is fitted first, so the frame's outer size used to place it is the final one.
    const QSize fitted = keepSize ? size : fittedSize(size, room, frame);
    const QSize outer = fitted.grownBy(frame);
    const QPoint corner = under ? insideRoom(*at, outer, room) : centredIn(outer, room);
    // The corner found is the frame's; adding the left and top margins gives the window's own
    // rectangle, so a frame corner (100,70) with 8,31 puts the window at (108,101).
    return {corner + QPoint(frame.left(), frame.top()), fitted};
}

std::optional<RememberedPlace> readPlace(const QByteArray& saved)
{
    // As QWidget::saveGeometry() writes it, versions 1 to 3.
    QDataStream in(saved);
    // A fixed stream version keeps the integers' reading independent of the running Qt's default.
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    in >> magic >> major >> minor;
    // The magic number and a major version from 1 to 3 turn away bytes of another kind; bytes cut
    // short leave the status other than Ok.
    if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || major > 3) return std::nullopt;
    SavedRect frame, normal;
    qint32 screen = 0;
    quint8 maximized = 0, fullScreen = 0;
    in >> frame >> normal >> screen >> maximized >> fullScreen;
    qint32 screenWidth = 0;
    // Version 2 adds the screen width, read only to reach the fields after it. Version 3 adds the
    // shown rectangle, which otherwise is taken as the normal one.
    if (major > 1) in >> screenWidth;
    SavedRect shown = normal;
    if (major > 2) in >> shown;
    // One check after all reads is enough, because a failed read leaves the stream's status set.
    if (in.status() != QDataStream::Ok || normal.width() <= 0 || normal.height() <= 0) return std::nullopt;
    RememberedPlace place;
    // Capped at kLargestSide so the cast to int cannot overflow; placing the window later fits it
    // to the screen.
    place.size = QSize(static_cast<int>(std::min<qint64>(normal.width(), kLargestSide)),
                       static_cast<int>(std::min<qint64>(normal.height(), kLargestSide)));
    // Each margin is the distance between the frame rectangle and the shown one: frame left 100
    // and shown left 108 give 8.
    const qint64 sides[] = {qint64{shown.left} - frame.left, qint64{shown.top} - frame.top,
                            qint64{frame.right} - shown.right, qint64{frame.bottom} - shown.bottom};
    // Kept only when every side lies in 0..kThickestFrame; otherwise frame stays empty and
    // kLeastFrame stands in.
    if (std::all_of(std::begin(sides), std::end(sides),
                    [](qint64 side) { return side >= 0 && side <= kThickestFrame; }))
        place.frame = QMargins(static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                               static_cast<int>(sides[3]));
    // Full screen is treated as maximised.
    place.maximized = maximized != 0 || fullScreen != 0;
    // The floor at INT_MIN stops the corner from wrapping when the saved edge is near the lowest
    // int.
    const QMargins thick = place.frame.value_or(kLeastFrame);
    // The frame's corner of the window as it is when not maximised.
    place.frameTopLeft = QPoint(static_cast<int>(std::max<qint64>(INT_MIN, qint64{normal.left} - thick.left())),
                                static_cast<int>(std::max<qint64>(INT_MIN, qint64{normal.top} - thick.top())));
    return place;
}

void placeFrame(QWidget* window, std::optional<QPoint> frameTopLeft, bool keepSize, std::optional<QMargins> frameHint)
{
    // The frame is estimated here; FrameWatch places the window again once the system reports the
    // real one.
    const QMargins frame = estimatedFrame(window, frameHint);
    const QRect home = homeRoom(window, window->size().grownBy(frame));
    QList<QRect> rooms = screenRooms();
    // With no screens reported, the home rectangle alone serves as the room.
    if (rooms.isEmpty()) rooms << home;
    // The window's own rectangle, whether or not it has been made yet: its frame is drawn around it.
    window->setGeometry(framePlace(frameTopLeft, window->size(), frame, rooms, home, keepSize));
    // Started after setGeometry, so the watch records the geometry just set.
    FrameWatch::watch(window, frameTopLeft, keepSize);
}

void placeBesideOwner(QWidget* window)
{
    const QWidget* owner = ownerOf(window);
    // Without a shown owner the window is left where it is.
    if (!owner || !owner->isVisible()) return;
    const QMargins frame = estimatedFrame(window, std::nullopt);
    const QRect room = homeRoom(window, window->size().grownBy(frame));
    // Fitted against at least a common frame; this size only serves to work out the corner, for
    // placeFrame fits the window's own size again.
    const QSize size = fittedSize(window->size(), room, atLeastCommon(frame));
    placeFrame(window, besideOwner(owner->frameGeometry(), size.grownBy(frame), room));
}

QVBoxLayout* scrollingContent(QWidget* window)
{
    auto* outer = new QVBoxLayout(window);
    // No margins, so the scroll area fills the window.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("scrContenuto"));
    // widgetResizable lets the content follow the viewport's size and scroll once it cannot shrink
    // further.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlContenuto"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Callers fill this layout, which belongs to the content widget, not to the window.
    return new QVBoxLayout(content);
}

WindowMemory::WindowMemory(const QString& file)
{
    // The newest instance becomes the one the static calls use, even when it then refuses its
    // file.
    active = this;
    namespace fs = std::filesystem;
    const fs::path path = toPath(file);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);  // of what a link leads to
    // When status fails it stays unknown, and the file goes on to be opened as usual.
    if (fs::status_known(status) && fs::exists(status) && !fs::is_regular_file(status)) {
        // Reading a pipe would wait for a writer, a device may never end, and writing would put
        // a regular file in place of either.
        sayOnce(QStringLiteral("Quintaro: la memoria delle finestre %1 non è un file normale: non la leggo e non la "
                               "scrivo, le finestre si aprono come la prima volta.")
                    .arg(QDir::toNativeSeparators(file)));
        return;
    }
    // When the size cannot be read the file stays; an oversized one is removed, so QSettings
    // starts empty and writes it anew.
    if (fs::is_regular_file(status) && fs::file_size(path, error) > kMaxFileBytes && !error) {
        sayOnce(QStringLiteral("Quintaro: la memoria delle finestre %1 è più grande di 1 MB: non la leggo e la "
                               "scrivo da capo.")
                    .arg(QDir::toNativeSeparators(file)));
        fs::remove(path, error);
    }
    // Reached only past the checks; after an early return settings_ stays null, and save() and
    // store() give nothing.
    settings_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

WindowMemory::~WindowMemory()
{
    // Windows still visible at this point have had no Hide event since they were last shown, so
    // they are saved here.
    for (const Kept& k : kept_) {
        if (k.window && k.window->isVisible()) save(k);
    }
    // Cleared only while this is still the active one, so a newer instance is not cut off.
    if (active == this) active = nullptr;
}

// Null without an active memory, or when it refused its file.
QSettings* WindowMemory::store() { return active ? active->settings_.get() : nullptr; }

QString WindowMemory::fileBeside(const std::filesystem::path& settingsFile)
{
    const QString folder = QString::fromStdU16String(settingsFile.parent_path().u16string());
    return QDir(folder).filePath(QStringLiteral("Quintaro-finestre.ini"));
}

WindowMemory::Kept* WindowMemory::kept(QWidget* window)
{
    // Entries of destroyed windows are dropped first, so the list does not grow with windows gone
    // for good.
    std::erase_if(kept_, [](const Kept& k) { return k.window.isNull(); });
    for (Kept& k : kept_) {
        if (k.window == window) return &k;
    }
    // A window seen for the first time gets an empty entry and this filter, which saves it on
    // Hide.
    kept_.push_back({window, {}, {}, {}});
    window->installEventFilter(this);
    // The pointer holds only until the next push_back into kept_.
    return &kept_.back();
}

bool WindowMemory::keepGeometry(QWidget* window, const QString& key, QSize wanted)
{
    const QSettings* settings = store();
    const std::optional<RememberedPlace> place =
        settings ? readPlace(settings->value(key + QStringLiteral("/geometria")).toByteArray()) : std::nullopt;
    // Kept on a screen since removed, or off every screen now: as a new window.
    const bool restored =
        place && roomUnder(place->frameTopLeft, place->size.grownBy(place->frame.value_or(kLeastFrame)), screenRooms());
    if (restored) {
        window->resize(place->size);
        // The saved frame serves as the hint until the system reports the real one.
        placeFrame(window, place->frameTopLeft, false, place->frame);
        // Maximised after placing, so the normal geometry underneath is the remembered one.
        if (place->maximized) window->setWindowState(window->windowState() | Qt::WindowMaximized);
    } else {
        // A new window gets wanted fitted to its home screen with at least kLeastFrame.
        window->resize(fittedSize(wanted, homeRoom(window, wanted), kLeastFrame));
        const QWidget* owner = ownerOf(window);
        if (owner && owner->isVisible())
            placeBesideOwner(window);
        else
            placeFrame(window, std::nullopt);
    }
    // Kept even when nothing was restored, so its place is saved when it next hides.
    if (active) active->kept(window)->key = key;
    return restored;
}

void WindowMemory::keepInputs(QWidget* window, const QString& key, const QList<QWidget*>& fields)
{
    // Without an active memory the fields keep their starting values and nothing is kept.
    if (!active) return;
    Kept* k = active->kept(window);
    k->inputsKey = key;
    // Fields given earlier are forgotten; only those of the latest call are saved.
    k->inputs.clear();
    const QSettings* settings = store();
    for (QWidget* field : fields) {
        k->inputs.append(field);
        const QVariant value = settings ? settings->value(fieldKey(key, field)) : QVariant();
        if (!value.isValid()) continue;
        // A value the field could not hold, or not a number where one is wanted, leaves the field as it starts.
        const QString text = textOf(value);
        bool number = false;
        // Parsed in 64 bits, so a value like 99999999999 fails the range checks instead of
        // wrapping.
        const qlonglong count = text.trimmed().toLongLong(&number);
        if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            // A value out of range, such as 150 for a spin box of 0..100, is ignored, not clamped.
            if (number && count >= spin->minimum() && count <= spin->maximum()) spin->setValue(static_cast<int>(count));
        } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
            QString shown = text;
            int at = 0;
            // Checked against maxLength and the validator on a copy, since validate() may change
            // the text it is given; only an Acceptable result is set.
            const bool fits = shown.size() <= line->maxLength() &&
                              (!line->validator() || line->validator()->validate(shown, at) == QValidator::Acceptable);
            if (fits) line->setText(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
            // The index is stored, so an index past the present list leaves the choice as it is.
            if (number && count >= 0 && count < combo->count()) combo->setCurrentIndex(static_cast<int>(count));
        } else if (auto* option = qobject_cast<QAbstractButton*>(field)) {
            // Only the exact texts true and false are taken.
            const bool on = text == QLatin1String("true");
            if (!on && text != QLatin1String("false")) continue;
            // An option of a group is set by choosing it, never by clearing it.
            if (on || !qobject_cast<QRadioButton*>(option)) option->setChecked(on);
        }
    }
}

QString WindowMemory::lastFolder(const QString& dialogKey, const QString& fallback)
{
    const QSettings* settings = store();
    if (!settings) return fallback;
    const QString folder = settings->value(QStringLiteral("cartelle/") + dialogKey).toString();
    // A folder that no longer exists gives the fallback.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : fallback;
}

void WindowMemory::rememberFolder(const QString& dialogKey, const QString& chosenFile)
{
    QSettings* settings = store();
    if (!settings || chosenFile.isEmpty()) return;
    // Only the absolute folder of the chosen file is kept, and it is written out at once.
    settings->setValue(QStringLiteral("cartelle/") + dialogKey, QFileInfo(chosenFile).absolutePath());
    settings->sync();
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    // Closing a window also hides it, so each close saves it too.
    if (event->type() == QEvent::Hide) {
        for (const Kept& k : kept_) {
            // The filter only looks: the event goes on to the window.
            if (k.window == watched) save(k);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowMemory::save(const Kept& k)
{
    // Nothing is written when the file was refused.
    if (!settings_) return;
    // These are the bytes readPlace parses the next time.
    if (!k.key.isEmpty()) settings_->setValue(k.key + QStringLiteral("/geometria"), k.window->saveGeometry());
    for (const QPointer<QWidget>& field : k.inputs) {
        // Fields destroyed before their window are skipped.
        if (!field) continue;
        QVariant value;
        if (auto* spin = qobject_cast<QSpinBox*>(field))
            value = spin->value();
        else if (auto* line = qobject_cast<QLineEdit*>(field))
            value = line->text();
        else if (auto* combo = qobject_cast<QComboBox*>(field))
            value = combo->currentIndex();
        else if (auto* option = qobject_cast<QAbstractButton*>(field))
            value = option->isChecked();
        // A widget of any other kind gives no value and stores nothing.
        if (value.isValid()) settings_->setValue(fieldKey(k.inputsKey, field), value);
    }
    // Synced after every save, so the file matches the last hidden window.
    settings_->sync();
}

}  // namespace quintaro::ui
