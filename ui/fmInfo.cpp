/*
 * Builds and runs the information dialog that presents the program, with a fixed-size read-only
 * text over a strip holding a countdown label and a "Chiudi" button. The constructor lays out the
 * widgets and calls FormCreate to load the countdown start; the window is then put into one of two
 * modes. In countdown mode the one-second timer counts down and reveals "Chiudi" when it runs out.
 * In about mode "Chiudi" shows at once and the timer is never started. The static helpers build
 * the window on the stack for each showing, so every showing starts fresh.
 */
#include "fmInfo.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "appinfo.h"
#include "messages.h"

using quintaro::ui::contactAddress;
using quintaro::ui::Messages;
using quintaro::ui::windowFont;

namespace {
// The client area is 886 by 403 pixels, and its bottom 47 pixels are the strip; the text takes the
// 356 pixels above it.
constexpr int kClientWidth = 886;
constexpr int kClientHeight = 403;
constexpr int kStripHeight = 47;

// The welcome text, with the contact address from contactAddress() put in place of %1.
QString presentation()
{
    return QStringLiteral(
               "Benvenuto in Quintaro!\n\n"
               "Quintaro gioca e segue alla roulette a un solo zero il metodo \"attacco sul pieno\": "
               "un numero che esce due volte di seguito entra nella lista dei numeri da puntare e viene "
               "giocato secco, con la stessa posta su ogni numero, finché non esce di nuovo o per "
               "al massimo 36 boules. La posta cresce di un pezzo ogni 36 pezzi di scoperto, fino alla "
               "massima puntata che scegli tra i parametri.\n\n"
               "I numeri puoi inserirli tu dal tastierino o dal campo manuale, farli estrarre al programma "
               "alla velocità che preferisci, oppure riprodurre una permanenza registrata in un file, "
               "un numero alla volta o tutta d'un fiato.\n\n"
               "Quintaro è uno strumento di studio: non promette vincite.\n\n"
               "Per domande, suggerimenti o segnalazioni scrivi a %1. Buon divertimento!")
        .arg(contactAddress());
}
}  // namespace

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the usual title-bar
// buttons.
TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Info"));
    setFont(windowFont(19, false));
    setFixedSize(kClientWidth, kClientHeight);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 0, kClientWidth, kClientHeight - kStripHeight);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With both scroll bars off, the presentation has to fit in the 886 by 356 box at the 19-pixel
    // window font.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memoPalette = Memo1->palette();
    // The text area's base takes the button colour, so the memo reads as part of the panel and not
    // as an input field.
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    Memo1->setPalette(memoPalette);
    Memo1->setPlainText(presentation());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, kClientHeight - kStripHeight, kClientWidth, kStripHeight);

    lblTimer = new QLabel(Panel1);
    lblTimer->setObjectName(QStringLiteral("lblTimer"));
    lblTimer->move(272, 16);

    cmdClose = new QPushButton(QStringLiteral("Chiudi"), Panel1);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(392, 8, 75, 33);
    // Hidden until the countdown ends or aboutMode shows it.
    cmdClose->hide();
    connect(cmdClose, &QPushButton::clicked, this, &TfrmInfo::cmdCloseClick);

    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(1000);
    connect(tmr, &QTimer::timeout, this, &TfrmInfo::tmrTimer);

    // Centred on the screen, not on the main window, which may not be shown yet.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The fixed size is used because the frame geometry is not known before the window is
        // shown; the title bar is not counted.
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    FormCreate();
}

void TfrmInfo::FormCreate()
{
    // The label shows the start value before the first tick.
    countdown_ = kCountdownStart;
    lblTimer->setText(QString::number(countdown_));
    lblTimer->adjustSize();
}

void TfrmInfo::showCountdown(QWidget* parent)
{
    // The window lives only for the call to Messages::info and is destroyed when that call
    // returns.
    TfrmInfo window(parent);
    window.startCountdown();
    Messages::info(window);
}

void TfrmInfo::showAbout(QWidget* parent)
{
    TfrmInfo window(parent);
    window.aboutMode();
    Messages::info(window);
}

void TfrmInfo::startCountdown()
{
    countingDown_ = true;
    tmr->start();
}

void TfrmInfo::aboutMode()
{
    countingDown_ = false;
    cmdClose->show();
    lblTimer->hide();
    cmdClose->setFocus();
}

void TfrmInfo::tmrTimer()
{
    // The value is shown before it is decremented, so the first tick repeats 15 and the fifteenth
    // shows 1; that tick brings countdown_ to 0, about 15 seconds after startCountdown.
    lblTimer->setText(QString::number(countdown_));
    lblTimer->adjustSize();
    countdown_ -= 1;
    // Only the transition to exactly 0 stops the timer; ticks do not come once it is stopped.
    if (countdown_ == 0) {
        tmr->stop();
        cmdClose->show();
        lblTimer->hide();
    }
}

void TfrmInfo::cmdCloseClick() { accept(); }

void TfrmInfo::keyPressEvent(QKeyEvent* event)
{
    // The window has no Cancel: it closes by "Chiudi" or by the system, never by Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Every key other than Escape keeps QDialog's handling.
    QDialog::keyPressEvent(event);
}
