// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/dialogs.h"

#include "theme/dialog_look.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace quillet {

namespace {

// Every dialog is shown in the look of the window behind it.
int exec_themed(QDialog &dialog)
{
    theme::apply_dialog_look(&dialog);
    return dialog.exec();
}

void show_message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                  const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    exec_themed(box);
}

QString chosen_file(QFileDialog &dialog)
{
    if (exec_themed(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

class QtDialogs final : public Dialogs
{
public:
    QString open_file_name(QWidget *parent) override
    {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return chosen_file(dialog);
    }

    QString save_file_name(QWidget *parent, const QString &default_suffix) override
    {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        return chosen_file(dialog);
    }

    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        show_message(parent, QMessageBox::Information, title, text);
    }

    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        show_message(parent, QMessageBox::Warning, title, text);
    }

    void error(QWidget *parent, const QString &title, const QString &text) override
    {
        show_message(parent, QMessageBox::Critical, title, text);
    }

    SaveChoice ask_save_changes(QWidget *parent, const QString &title,
                                const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, title, text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        // Alt+D answers it from the keyboard.
        box.button(QMessageBox::Discard)->setText(QStringLiteral("&Don't Save"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (exec_themed(box)) {
        case QMessageBox::Save:
            return SaveChoice::save;
        case QMessageBox::Discard:
            return SaveChoice::discard;
        default:
            return SaveChoice::cancel;
        }
    }

    int ask(QWidget *parent, const Question &question) override
    {
        QMessageBox box(QMessageBox::Warning, question.title, question.text,
                        QMessageBox::NoButton, parent);
        QList<QAbstractButton *> buttons;
        for (qsizetype i = 0; i < question.answers.size(); ++i) {
            // One role for all keeps the buttons in the order the question gives them.
            const auto role =
                i == question.escape_answer ? QMessageBox::RejectRole : QMessageBox::ActionRole;
            QPushButton *button = box.addButton(question.answers.at(i), role);
            if (i == question.default_answer)
                box.setDefaultButton(button);
            buttons << button;
        }
        if (question.escape_answer >= 0 && question.escape_answer < buttons.size())
            box.setEscapeButton(buttons.at(question.escape_answer));
        exec_themed(box);
        const qsizetype chosen = buttons.indexOf(box.clickedButton());
        return chosen >= 0 ? int(chosen) : question.escape_answer;
    }
};

QtDialogs &qt_dialogs()
{
    static QtDialogs instance;
    return instance;
}

Dialogs *g_current = nullptr;

} // namespace

Dialogs &dialogs()
{
    return g_current ? *g_current : qt_dialogs();
}

Dialogs *set_dialogs(Dialogs *replacement)
{
    Dialogs *previous = g_current ? g_current : &qt_dialogs();
    g_current = replacement;
    return previous;
}

} // namespace quillet
