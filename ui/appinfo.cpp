// SPDX-License-Identifier: GPL-3.0-or-later
#include "appinfo.h"

namespace quintaro::ui {

QString programVersion() { return QStringLiteral(QUINTARO_VERSION); }

}  // namespace quintaro::ui
