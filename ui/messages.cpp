// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "appinfo.h"
#include "infowindow.h"

namespace quintaro::ui {

namespace {
// The Script in force, set by its constructor and cleared by its destructor. Each public function
// below checks it first and, while it is set, records the box and answers it instead of showing
// anything.
Messages::Script* script = nullptr;

// Records a box that proposes no file name. It is reached only while script is set, because every
// caller checks that first.
void record(Messages::Kind kind, const QString& text) { script->shown.push_back({kind, text, QString()}); }

std::optional<QString> scriptedFile(Messages::Kind kind, const QString& folder, const QString& name = QString())
{
    // The folder goes in text and the proposed name in name, so a test can check where a dialog
    // opened and what it offered.
    script->shown.push_back({kind, folder, name});
    // An empty queue and an empty queued name both give nullopt, as a cancelled dialog does. For
    // example, files = {"a.txt", ""} answers the first dialog with a.txt and cancels the second
    // and every later one.
    const QString answer = script->files.isEmpty() ? QString() : script->files.takeFirst();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

std::unique_ptr<QMessageBox> plainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                      const QString& text)
{
    // NoButton, so the OK added below is the box's only button; being both default and escape,
    // Enter and Escape each just close the box.
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);  // paths and lines of files are shown as they are
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

// The spin lists' dialogs neither filter, add an extension nor ask anything:
// the game controller decides what a missing or existing file means. The
// windows' own files get a filter and an extension; the caller asks before
// replacing one.
std::unique_ptr<QFileDialog> fileDialog(QWidget* parent, const QString& folder, QFileDialog::AcceptMode mode,
                                        const QString& filter = QString(), const QString& suffix = QString(),
                                        const QString& name = QString())
{
    // Titled as Windows titles them; Qt's own catalogue says "Salva come".
    const QString title = mode == QFileDialog::AcceptSave ? QStringLiteral("Salva con nome") : QStringLiteral("Apri");
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    // Set apart: given as one path, a folder that is missing would become the proposed name.
    dialog->setDirectory(folder);
    dialog->setAcceptMode(mode);
    // AnyFile accepts a name whether or not the file exists, also when opening, so the caller sees
    // names that are missing too.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    // An empty filter, suffix or name leaves the dialog as it is, so the open dialog, which passes
    // none of them, shows every file and takes the name as typed.
    if (!filter.isEmpty()) dialog->setNameFilter(filter);
    if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
    if (!name.isEmpty()) dialog->selectFile(name);
    return dialog;
}

std::optional<QString> runFileDialog(QFileDialog& dialog)
{
    // A rejected dialog, or one that hands back no file, gives nullopt; otherwise the first
    // selected file is returned.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}
}  // namespace

// A Script created while another exists takes its place as the one in force.
Messages::Script::Script() { script = this; }

Messages::Script::~Script()
{
    // Clears the pointer only if this Script is still the one in force, so destroying an older
    // Script after a newer one took over leaves the newer one working.
    if (script == this) script = nullptr;
}

// Gives the text of every recorded box of that kind, in the order shown; for file dialogs the text
// is the folder they opened in.
QStringList Messages::Script::texts(Kind kind) const
{
    QStringList result;
    for (const Shown& box : shown) {
        if (box.kind == kind) result.append(box.text);
    }
    return result;
}

std::unique_ptr<QMessageBox> Messages::messageBox(QWidget* parent, const QString& text)
{
    return plainBox(parent, QMessageBox::NoIcon, applicationTitle(), text);
}

std::unique_ptr<QMessageBox> Messages::questionBox(QWidget* parent, const QString& text)
{
    // The title is fixed, unlike the other boxes, which take the application's title.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Warning"), text,
                                             QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    QPushButton* yes = box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    // Yes is the default, so Enter goes on; No is the escape button, so Escape stops, as question
    // expects.
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    return box;
}

std::unique_ptr<QMessageBox> Messages::errorBox(QWidget* parent, const QString& text)
{
    // The text passes through errorText here and in error, so the box shown and the text recorded
    // agree.
    return plainBox(parent, QMessageBox::Critical, applicationTitle(), errorText(text));
}

QString Messages::errorText(const QString& message)
{
    // Compares the last character's code with the full stop. "File non trovato" ends in 'o', which
    // sorts after '.', so it becomes "File non trovato."; "Fine!" ends in '!', which sorts before
    // it, so it stays as it is. An empty message stays empty.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void Messages::message(QWidget* parent, const QString& text)
{
    // With a script the message is only recorded; nothing waits for a click.
    if (script) return record(Kind::Message, text);
    messageBox(parent, text)->exec();
}

bool Messages::question(QWidget* parent, const QString& text)
{
    if (script) {
        record(Kind::Question, text);
        // The question is recorded first, then answered from the front of the queue; once the
        // queue is empty every answer is Yes.
        if (script->answers.empty()) return true;
        const bool answer = script->answers.front();
        script->answers.pop_front();
        return answer;
    }
    std::unique_ptr<QMessageBox> box = questionBox(parent, text);
    // No, by its button or by Escape, stops; closing the box any other way goes on.
    bool no = false;
    // The flag is set only by the escape button's clicked signal, so the result does not depend on
    // what exec returns.
    QObject::connect(box->escapeButton(), &QAbstractButton::clicked, [&no] { no = true; });
    box->exec();
    return !no;
}

void Messages::error(QWidget* parent, const QString& text)
{
    if (script) return record(Kind::Error, errorText(text));
    errorBox(parent, text)->exec();
}

std::optional<QString> Messages::saveFile(QWidget* parent, const QString& folder, const QString& filter,
                                          const QString& suffix, const QString& name)
{
    // Only the folder and the proposed name are recorded; the filter and the suffix are not.
    if (script) return scriptedFile(Kind::SaveDialog, folder, name);
    // The dialog built here lives until the end of the full expression, so runFileDialog uses it
    // while it still exists.
    return runFileDialog(*saveDialog(parent, folder, filter, suffix, name));
}

std::unique_ptr<QFileDialog> Messages::saveDialog(QWidget* parent, const QString& folder, const QString& filter,
                                                  const QString& suffix, const QString& name)
{
    // The same dialog saveFile runs, so a test can check its filter, suffix and proposed name
    // without opening it.
    return fileDialog(parent, folder, QFileDialog::AcceptSave, filter, suffix, name);
}

std::optional<QString> Messages::openFile(QWidget* parent, const QString& folder)
{
    if (script) return scriptedFile(Kind::OpenDialog, folder);
    return runFileDialog(*fileDialog(parent, folder, QFileDialog::AcceptOpen));
}

std::optional<QString> Messages::openFolder(QWidget* parent, const QString& folder)
{
    // Recorded as an open dialog and answered from the same files queue, so a test lists file and
    // folder choices together in texts(Kind::OpenDialog).
    if (script) return scriptedFile(Kind::OpenDialog, folder);
    // Qt's own folder picker with no title; the empty result a cancel gives becomes nullopt.
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), folder);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

void Messages::info(InfoWindow& window)
{
    if (script) {
        // The kind records whether the window was counting down, and its title is the text.
        // onInfo, when set, then stands in for the modal loop, for example to press the window's
        // buttons.
        record(window.countingDown() ? Kind::InfoCountdown : Kind::InfoAbout, window.windowTitle());
        if (script->onInfo) script->onInfo(window);
        return;
    }
    window.exec();
}

}  // namespace quintaro::ui
