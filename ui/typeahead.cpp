// SPDX-License-Identifier: GPL-3.0-or-later
#include "typeahead.h"

#include <QApplication>
#include <QKeyEvent>

namespace quintaro::ui {

// Filters every event of the application, so keys are seen before any widget gets them, for as
// long as this object lives.
TypeAhead::TypeAhead() { qApp->installEventFilter(this); }

TypeAhead::~TypeAhead() { qApp->removeEventFilter(this); }

QString TypeAhead::kept() const
{
    QString text;
    // Return is the only kept key that is not a digit; its text is "\r", so it is written out as
    // "\n" here.
    for (const Key& k : keys_) text += k.key == Qt::Key_Return ? QStringLiteral("\n") : k.text;
    return text;
}

void TypeAhead::replay(QWidget* target) const
{
    if (!target) return;
    // Posted, not sent: they come after the spin that opened the box, and before the keys
    // typed since it closed.
    for (const Key& k : keys_)
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, k.key, Qt::NoModifier, k.text));
}

bool TypeAhead::eventFilter(QObject* watched, QEvent* event)
{
    // Once an Enter has been kept, every later key passes through untouched.
    if (closed_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    QWidget* modal = QApplication::activeModalWidget();
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys bound for the active modal widget or one of its children count; keys for other
    // windows pass.
    if (!modal || !widget || (widget != modal && !modal->isAncestorOf(widget)))
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shortcuts with Ctrl or Alt are never kept and still act on the box.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    const QString text = key->text();
    if (text.size() == 1 && text[0].isDigit()) {
        keys_.append({key->key(), text});
        // Returning true swallows the digit, so the box never sees it.
        return true;
    }
    // An Enter with no digits before it is not kept; either way false is returned, so the box
    // still gets it.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !keys_.isEmpty()) {
        keys_.append({Qt::Key_Return, QStringLiteral("\r")});
        closed_ = true;
    }
    return false;
}

}  // namespace quintaro::ui
