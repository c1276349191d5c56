// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A label that acts as a link: it reports a click of the left button.
#include <QLabel>

namespace quintaro::ui {

// A label that reports a click of the left button released over it.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quintaro::ui
