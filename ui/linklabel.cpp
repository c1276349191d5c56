// SPDX-License-Identifier: GPL-3.0-or-later
#include "linklabel.h"

#include <QMouseEvent>

namespace quintaro::ui {

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only if the release is inside the label, so dragging off before releasing
    // cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

}  // namespace quintaro::ui
