// SPDX-License-Identifier: GPL-3.0-or-later
#include "guidewindow.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "helptexts.h"

// A resource in a static library is linked in only when something names it.
static void loadGuideResource() { Q_INIT_RESOURCE(guida); }

namespace quintaro::ui {

namespace {

// Section paths are built as this folder, a slash and the file name, so every file is read from
// the compiled-in resource.
const QString kFolder = QStringLiteral(":/guida");

QStringList sectionFiles()
{
    loadGuideResource();
    // Sorting by name is a plain string comparison. The numeric prefixes therefore set the order
    // only when they have the same width: "9-a.html" sorts after "10-b.html".
    return QDir(kFolder).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

QString readSection(const QString& file)
{
    QFile in(kFolder + QLatin1Char('/') + file);
    // A file that cannot be opened gives an empty string. Its title and its body are then empty,
    // and the page is still built.
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(in.readAll());
}

QString anchorOf(const QString& file)
{
    QString name = file;
    // Only a leading run of digits followed by a dash is removed. A name without that prefix keeps
    // its whole stem: "05-tavolo.html" gives "tavolo", and "tavolo.html" gives "tavolo" too.
    name.remove(QRegularExpression(QStringLiteral("^[0-9]+-")));
    name.chop(5);  // ".html"
    return name;
}

QString titleOf(const QString& text)
{
    // The lazy match with DotMatchesEverything takes the first <h2> even when its title runs over
    // several lines. simplified() then folds those line breaks into single spaces. A section
    // without <h2> gets an empty title.
    static const QRegularExpression heading(QStringLiteral("<h2>(.*?)</h2>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = heading.match(text);
    return match.hasMatch() ? match.captured(1).simplified() : QString();
}

// The guide is the program's own text: only the help texts need escaping.
QString fillKeys(const QString& text, QStringList* missing)
{
    // A key is any text between double braces that holds no brace itself. The text between matches
    // is copied unchanged, and each match is replaced by its escaped help text.
    static const QRegularExpression key(QStringLiteral("\\{\\{([^{}]+)\\}\\}"));
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : key.globalMatch(text)) {
        out += text.mid(from, m.capturedStart() - from);
        const QString said = helpText(m.captured(1));
        // An unknown key puts nothing in the page. It is appended to missing once for each place
        // it appears, so a key used twice is listed twice.
        if (said.isEmpty() && missing) missing->append(m.captured(1));
        out += said.toHtmlEscaped();
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

// The QPointer turns null when the window is deleted on close, so the next open builds a new
// window.
QPointer<GuideWindow> theGuide;

}  // namespace

QList<GuideWindow::Section> GuideWindow::sections()
{
    QList<Section> list;
    for (const QString& file : sectionFiles()) list.append({anchorOf(file), titleOf(readSection(file))});
    return list;
}

QString GuideWindow::html(QStringList* missing)
{
    QString page = QStringLiteral("<html><body><h1>Guida di Quintaro</h1><p><b>Indice</b></p><ol>");
    const QStringList files = sectionFiles();
    for (const QString& file : files)
        page += QStringLiteral("<li><a href=\"#%1\">%2</a></li>").arg(anchorOf(file), titleOf(readSection(file)));
    page += QStringLiteral("</ol>");
    for (const QString& file : files)
        page += QStringLiteral("<a name=\"%1\"></a>").arg(anchorOf(file)) + fillKeys(readSection(file), missing);
    page += QStringLiteral("</body></html>");
    return page;
}

GuideWindow::GuideWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmGuida"));
    setWindowTitle(QStringLiteral("Guida di Quintaro"));
    // Closing deletes the window. A later open therefore rebuilds the page from the resource
    // rather than reusing the old one.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(780, 640);

    auto* rows = new QVBoxLayout(this);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("txtGuida"));
    browser_->setAccessibleName(QStringLiteral("Guida di Quintaro"));
    // Links to other pages open outside the program, while the "#anchor" links of the contents
    // scroll within this browser.
    browser_->setOpenExternalLinks(true);
    browser_->setHtml(html());
    rows->addWidget(browser_, 1);

    auto* closeButton = new QPushButton(QStringLiteral("Chiudi"), this);
    closeButton->setObjectName(QStringLiteral("cmdChiudi"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton);
    rows->addLayout(buttons);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

GuideWindow* GuideWindow::open(QWidget* from, const QString& anchor)
{
    if (!theGuide) {
        // Owned by the main window, so that it never keeps the program running on its own.
        QWidget* owner = from ? from->window() : nullptr;
        while (owner && owner->parentWidget()) owner = owner->parentWidget()->window();
        theGuide = new GuideWindow(owner);
    }
    theGuide->show();
    theGuide->raise();
    theGuide->activateWindow();
    // After show, so that the page is laid out at the window's width.
    if (anchor.isEmpty())
        theGuide->browser_->verticalScrollBar()->setValue(0);
    else
        theGuide->browser_->scrollToAnchor(anchor);
    return theGuide;
}

void addGuideKey(QWidget* window, const QString& guideAnchor)
{
    // The shortcut belongs to window and uses Qt's default window context. F1 therefore acts only
    // while that window is active.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), window);
    help->setObjectName(QStringLiteral("keyGuida"));
    // Connecting with window as the context object ends the connection when the window is
    // destroyed. This keeps the captured pointer from being called after that.
    QObject::connect(help, &QShortcut::activated, window,
                     [window, guideAnchor] { GuideWindow::open(window, guideAnchor); });
}

}  // namespace quintaro::ui
