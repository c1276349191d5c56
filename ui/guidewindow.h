// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Guida di Quintaro": the program's guide in Italian, compiled into the program.
#include <QString>
#include <QStringList>
#include <QWidget>

class QTextBrowser;

namespace quintaro::ui {

// The guide is built from the HTML sections under :/guida, in the order of their
// file names; each starts with its <h2> title and is listed in the contents.
// A section's {{key}} is replaced by that key's help text (helptexts.h), so the
// guide and the tooltips say the same thing.
class GuideWindow : public QWidget {
    Q_OBJECT

public:
    struct Section {
        QString anchor;  // the file name without its order and extension: "20-finestra.html" gives "finestra"
        QString title;
    };

    explicit GuideWindow(QWidget* parent = nullptr);

    // The whole guide as one page; the keys without a help text are added to missing.
    static QString html(QStringList* missing = nullptr);
    static QList<Section> sections();

    // Opens the one guide of the program (or brings it forward) at an anchor, or at the top.
    static GuideWindow* open(QWidget* from, const QString& anchor = QString());

    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

// F1 in the window opens the guide at the anchor of the window's section.
void addGuideKey(QWidget* window, const QString& guideAnchor);

}  // namespace quintaro::ui
