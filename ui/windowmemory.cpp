// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowmemory.h"

#include <QAbstractButton>
#include <QComboBox>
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
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace quintaro::ui {

namespace {

WindowMemory* active = nullptr;

QString fieldKey(const QString& key, const QWidget* field) { return key + QStringLiteral("/") + field->objectName(); }

}  // namespace

QSize fittedSize(QSize wanted, QRect available, QMargins frame)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

QPoint besideOwner(const QRect& owner, QSize outer, const QRect& room)
{
    const int right = owner.right() + 1, left = owner.left() - outer.width();
    int x = right;
    if (right + outer.width() > room.right() + 1) {
        // The side with more room; past the screen's edge on neither.
        x = left >= room.left() || owner.left() - room.left() > room.right() - owner.right() ? left : right;
    }
    x = std::clamp(x, room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y = std::clamp(owner.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    return {x, y};
}

void placeBesideOwner(QWidget* window)
{
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) return;
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect beside = owner->frameGeometry();
    // The window's frame, taken as thick as the owner's until it has one of its own.
    const QMargins frame(owner->geometry().left() - beside.left(), owner->geometry().top() - beside.top(),
                         beside.right() - owner->geometry().right(), beside.bottom() - owner->geometry().bottom());
    window->move(besideOwner(beside, window->size().grownBy(frame), room));  // a window's position is its frame's
}

QVBoxLayout* scrollingContent(QWidget* window)
{
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("scrContenuto"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlContenuto"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return new QVBoxLayout(content);
}

WindowMemory::WindowMemory(const QString& file) : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat))
{
    active = this;
}

WindowMemory::~WindowMemory()
{
    for (const Kept& k : kept_) {
        if (k.window && k.window->isVisible()) save(k);
    }
    if (active == this) active = nullptr;
}

QString WindowMemory::fileBeside(const std::filesystem::path& settingsFile)
{
    const QString folder = QString::fromStdU16String(settingsFile.parent_path().u16string());
    return QDir(folder).filePath(QStringLiteral("Quintaro-finestre.ini"));
}

WindowMemory::Kept* WindowMemory::kept(QWidget* window)
{
    std::erase_if(kept_, [](const Kept& k) { return k.window.isNull(); });
    for (Kept& k : kept_) {
        if (k.window == window) return &k;
    }
    kept_.push_back({window, {}, {}, {}});
    window->installEventFilter(this);
    return &kept_.back();
}

bool WindowMemory::keepGeometry(QWidget* window, const QString& key, QSize wanted)
{
    const QByteArray saved =
        active ? active->settings_->value(key + QStringLiteral("/geometria")).toByteArray() : QByteArray();
    // Restored onto the screen as it is now: a window kept on a screen since
    // removed, or larger than this one, is brought back within it.
    const bool restored = !saved.isEmpty() && window->restoreGeometry(saved);
    if (!restored) {
        const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        const QRect room = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), wanted.grownBy(kLeastFrame));
        const QSize size = fittedSize(wanted, room, kLeastFrame);
        window->resize(size);
        // The frame's top left corner, so that the whole frame is on the screen.
        const QSize framed = size.grownBy(kLeastFrame);
        window->move(room.x() + std::max(0, (room.width() - framed.width()) / 2),
                     room.y() + std::max(0, (room.height() - framed.height()) / 2));
    }
    if (active) active->kept(window)->key = key;
    return restored;
}

void WindowMemory::keepInputs(QWidget* window, const QString& key, const QList<QWidget*>& fields)
{
    if (!active) return;
    Kept* k = active->kept(window);
    k->inputsKey = key;
    k->inputs.clear();
    QSettings& settings = *active->settings_;
    for (QWidget* field : fields) {
        k->inputs.append(field);
        const QVariant value = settings.value(fieldKey(key, field));
        if (!value.isValid()) continue;
        if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            spin->setValue(value.toInt());
        } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
            line->setText(value.toString());
        } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
            const int index = value.toInt();
            if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
        } else if (auto* option = qobject_cast<QAbstractButton*>(field)) {
            // An option of a group is set by choosing it, never by clearing it.
            if (value.toBool() || !qobject_cast<QRadioButton*>(option)) option->setChecked(value.toBool());
        }
    }
}

QString WindowMemory::lastFolder(const QString& dialogKey, const QString& fallback)
{
    if (!active) return fallback;
    const QString folder = active->settings_->value(QStringLiteral("cartelle/") + dialogKey).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : fallback;
}

void WindowMemory::rememberFolder(const QString& dialogKey, const QString& chosenFile)
{
    if (!active || chosenFile.isEmpty()) return;
    active->settings_->setValue(QStringLiteral("cartelle/") + dialogKey, QFileInfo(chosenFile).absolutePath());
    active->settings_->sync();
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        for (const Kept& k : kept_) {
            if (k.window == watched) save(k);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowMemory::save(const Kept& k)
{
    if (!k.key.isEmpty()) settings_->setValue(k.key + QStringLiteral("/geometria"), k.window->saveGeometry());
    for (const QPointer<QWidget>& field : k.inputs) {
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
        if (value.isValid()) settings_->setValue(fieldKey(k.inputsKey, field), value);
    }
    settings_->sync();
}

}  // namespace quintaro::ui
