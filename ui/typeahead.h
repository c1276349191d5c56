// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The number a player types while a message box is open, handed on once it closes.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quintaro::ui {

// While one lives, the digits typed into a modal box are kept from it, and an Enter
// after them is kept too (it still closes the box). replay() types them, in order, into
// the field that had the keys before the box, once the spin that opened the box is done.
class TypeAhead : public QObject {
    Q_OBJECT

public:
    TypeAhead();
    ~TypeAhead() override;
    TypeAhead(const TypeAhead&) = delete;
    TypeAhead& operator=(const TypeAhead&) = delete;

    // The keys kept, as text: digits and "\n" for the Enter.
    QString kept() const;
    // Posts the keys kept to target; nothing when it is gone.
    void replay(QWidget* target) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        int key;
        QString text;
    };
    QList<Key> keys_;
    bool closed_ = false;  // an Enter kept: what follows goes where it was typed
};

}  // namespace quintaro::ui
