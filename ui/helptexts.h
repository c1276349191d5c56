// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one home of every short explanation: the tooltips and the guide take the same sentences.
#include <QString>
#include <QStringList>

namespace quintaro::ui {

// The sentence for a key: a main-window widget's object name or an analysis table's row name.
// Empty for a key that has none.
QString helpText(const QString& key);

// Every key that has a sentence, for the tests.
QStringList helpKeys();

}  // namespace quintaro::ui
