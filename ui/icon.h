// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's icon and the tick of the confirm buttons, painted in code.
#include <QIcon>
#include <QImage>

namespace quintaro::ui {

// A close-up of the wheel, the ball beside the green zero pocket, drawn at
// size × size in a palette of at most 256 colours.
QImage wheelImage(int size);

// The program's icon at 16 × 16 and 32 × 32.
QIcon applicationIcon();

// The green tick of the parameter confirm buttons.
QIcon tickIcon(int size);

}  // namespace quintaro::ui
