// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace quillet {

// The answers to "save changes before closing?".
enum class SaveChoice { save, discard, cancel };

// A question with answers of its own, one button each, in the order given. A label may mark
// its Alt key with "&".
struct Question {
    QString title;
    QString text;
    QStringList answers;
    int default_answer = 0;  // what Return chooses
    int escape_answer = 0;   // what Escape, or closing the question, chooses
};

// What a text dialog says of the text typed so far: a sentence for under the field, and
// whether the dialog may close with that text.
struct TextCheck {
    bool accepted = false;
    QString message;
};

// A small dialog with one text field: a label naming it, a sentence under it that follows
// what is typed, and an accept and a Cancel button. A label may mark its Alt key with "&".
struct TextQuestion {
    QString title;
    QString label;
    QString accept_label;
    QString text; // in the field at first, selected
    std::function<TextCheck(const QString &typed)> check;
};

// The object name of the sentence under a text dialog's field.
inline constexpr auto TEXT_DIALOG_MESSAGE = "message";

// Every modal dialog and message box of the editor goes through this seam, so tests can answer
// them without ever blocking on a real modal window.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // Returns the chosen path, or an empty string when the user cancels.
    virtual QString open_file_name(QWidget *parent) = 0;
    // `default_suffix` (without the dot) is appended to a name typed without one; replacing an
    // existing file is confirmed by the dialog itself.
    virtual QString save_file_name(QWidget *parent, const QString &default_suffix) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    // Save (the default, Return), Don't Save, or Cancel (Escape, or closing the question).
    virtual SaveChoice ask_save_changes(QWidget *parent, const QString &title,
                                        const QString &text) = 0;
    // Returns the index in question.answers of the chosen answer.
    virtual int ask(QWidget *parent, const Question &question) = 0;
    // Returns the text the dialog closed with, which `check` accepted; nothing when the user
    // cancels (Escape, or closing the dialog). A text that `check` refuses keeps it open.
    virtual std::optional<QString> ask_text(QWidget *parent, const TextQuestion &question) = 0;
};

// The process-wide seam; the real Qt dialogs unless a test installed its own.
Dialogs &dialogs();

// Installs `replacement` (not owned; nullptr restores the real dialogs) and returns the previous one.
Dialogs *set_dialogs(Dialogs *replacement);

} // namespace quillet
