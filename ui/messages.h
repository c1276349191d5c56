// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every message box and file dialog of the program, answerable in advance by the tests.
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace quintaro::ui {

class InfoWindow;

// Every box and dialog of the program goes through here, so that a test can
// answer them in advance and never waits in a modal loop.
class Messages {
public:
    enum class Kind { Message, Question, Error, SaveDialog, OpenDialog, InfoCountdown, InfoAbout };

    struct Shown {
        Kind kind;
        QString text;  // the message, or the folder a file dialog opened in
        QString name;  // the file name a save dialog proposed
    };

    // While one exists, nothing is shown: each box is recorded and answered
    // from the queues instead.
    class Script {
    public:
        Script();
        ~Script();
        Script(const Script&) = delete;
        Script& operator=(const Script&) = delete;

        std::vector<Shown> shown;
        std::deque<bool> answers;  // questions; Yes when none is left
        QStringList files;         // file dialogs; an empty name, or none left, cancels
        // Runs in place of the information window's modal loop.
        std::function<void(InfoWindow&)> onInfo;

        QStringList texts(Kind kind) const;
    };

    static void message(QWidget* parent, const QString& text);
    // The warning question (before replacing a file, before closing on work going): false only when the answer is No.
    static bool question(QWidget* parent, const QString& text);
    static void error(QWidget* parent, const QString& text);
    // With a filter, only such files are shown, and a name typed without an
    // extension gets suffix; name, when given, is proposed in the name field.
    static std::optional<QString> saveFile(QWidget* parent, const QString& folder, const QString& filter = QString(),
                                           const QString& suffix = QString(), const QString& name = QString());
    static std::optional<QString> openFile(QWidget* parent, const QString& folder);
    // A folder to read, recorded and answered as an open dialog.
    static std::optional<QString> openFolder(QWidget* parent, const QString& folder);
    // Shows the information window modally in the mode it was set to.
    static void info(InfoWindow& window);

    // The boxes as they are shown, built apart so that their buttons can be checked.
    static std::unique_ptr<QMessageBox> messageBox(QWidget* parent, const QString& text);
    static std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const QString& text);
    static std::unique_ptr<QMessageBox> errorBox(QWidget* parent, const QString& text);
    // The save dialog as saveFile shows it.
    static std::unique_ptr<QFileDialog> saveDialog(QWidget* parent, const QString& folder,
                                                   const QString& filter = QString(), const QString& suffix = QString(),
                                                   const QString& name = QString());

    // An error's message ends with a full stop unless its last character sorts
    // at or before it.
    static QString errorText(const QString& message);
};

}  // namespace quintaro::ui
