// SPDX-License-Identifier: GPL-3.0-or-later
#include "infowindow.h"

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

namespace quintaro::ui {

namespace {
// The window's fixed client size; the presentation fills everything above the bottom strip, so 403
// − 47 leaves 356 pixels of height for the text.
constexpr int kClientWidth = 886;
constexpr int kClientHeight = 403;
constexpr int kStripHeight = 47;

// The address from contactAddress() is put in place of %1.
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

// Qt::CustomizeWindowHint with only the title hint asks for a title bar without the usual close
// button, so the window's own controls decide when it closes.
InfoWindow::InfoWindow(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Info"));
    setFont(windowFont(19, false));
    setFixedSize(kClientWidth, kClientHeight);

    presentationText = new QPlainTextEdit(this);
    presentationText->setObjectName(QStringLiteral("Memo1"));
    presentationText->setGeometry(0, 0, kClientWidth, kClientHeight - kStripHeight);
    presentationText->setReadOnly(true);
    presentationText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The dialog cannot be resized, so the text is laid out to fit without scroll bars.
    presentationText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    presentationText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text's background takes the button colour, so the read-only text reads as part of the
    // window rather than as an input field.
    QPalette memoPalette = presentationText->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    presentationText->setPalette(memoPalette);
    presentationText->setPlainText(presentation());

    bottomStrip = new QFrame(this);
    bottomStrip->setObjectName(QStringLiteral("Panel1"));
    bottomStrip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bottomStrip->setGeometry(0, kClientHeight - kStripHeight, kClientWidth, kStripHeight);

    countdownLabel = new QLabel(bottomStrip);
    countdownLabel->setObjectName(QStringLiteral("lblTimer"));
    countdownLabel->move(272, 16);

    closeButton = new QPushButton(QStringLiteral("Chiudi"), bottomStrip);
    closeButton->setObjectName(QStringLiteral("cmdClose"));
    closeButton->setGeometry(392, 8, 75, 33);
    // Hidden until the countdown ends or aboutMode() shows it; keyPressEvent checks this same
    // visibility.
    closeButton->hide();
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    countdownTimer = new QTimer(this);
    countdownTimer->setObjectName(QStringLiteral("tmr"));
    countdownTimer->setInterval(1000);
    connect(countdownTimer, &QTimer::timeout, this, &InfoWindow::countdownTick);

    // Centred on the screen, not on the main window, which may not be shown yet.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    // The label starts at kCountdownStart in both modes; aboutMode() only hides it.
    resetCountdown();
}

void InfoWindow::resetCountdown()
{
    countdown_ = kCountdownStart;
    countdownLabel->setText(QString::number(countdown_));
    countdownLabel->adjustSize();
}

// The window lives on the stack, so it is destroyed when this returns.
void InfoWindow::showCountdown(QWidget* parent)
{
    InfoWindow window(parent);
    window.startCountdown();
    Messages::info(window);
}

void InfoWindow::showAbout(QWidget* parent)
{
    InfoWindow window(parent);
    window.aboutMode();
    Messages::info(window);
}

// The countdown is not reset here; the constructor has already set it to the start value.
void InfoWindow::startCountdown()
{
    countingDown_ = true;
    countdownTimer->start();
}

void InfoWindow::aboutMode()
{
    countingDown_ = false;
    closeButton->show();
    countdownLabel->hide();
    closeButton->setFocus();
}

// The label shows the value before the decrement. From 15, the first tick shows 15 again and
// leaves 14. On the fifteenth tick, about fifteen seconds after the start, the label gets 1,
// countdown_ reaches 0, and the label is hidden at once.
void InfoWindow::countdownTick()
{
    countdownLabel->setText(QString::number(countdown_));
    countdownLabel->adjustSize();
    countdown_ -= 1;
    if (countdown_ == 0) {
        countdownTimer->stop();
        closeButton->show();
        countdownLabel->hide();
    }
}

void InfoWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window as "Chiudi" does, and only once "Chiudi" is there:
    // during the countdown the window cannot be closed from its own controls.
    if (event->key() == Qt::Key_Escape) {
        // Escape is accepted even while "Chiudi" is hidden. Passing it on would let QDialog's own
        // handling close the window early.
        event->accept();
        if (!closeButton->isHidden()) accept();
        return;
    }
    // Other keys keep the dialog's usual handling.
    QDialog::keyPressEvent(event);
}

}  // namespace quintaro::ui
